/*
 * Lets the user edit four multi-segment envelopes, showing one at a time. Records arrive through
 * setParameterValue, which copies them into myEnv and makes the copy safe; mouse and menu edits
 * change the shown copy, and sendShown passes the whole record back. mouseDown picks a drag item
 * that mouseDrag and mouseUp then follow. Edit mode and snaps travel inside the record as packed
 * flags, so decodeFlags must run whenever another envelope or record is shown. The view range and
 * the pointer mode belong to the editor and are not written to the record.
 */
#include "gui/editors/AM_View_MultiStage.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The order matters: port e carries the record of myEnv[e], and timerTick finds the phase of the
// shown envelope at kEnvelopes + myShown.
const PortDescriptor kMultiStagePorts[] = {
    {0, "MSEG1", 1, AM_PortTypes::kRecord}, {1, "MSEG2", 1, AM_PortTypes::kRecord},
    {2, "MSEG3", 1, AM_PortTypes::kRecord}, {3, "MSEG4", 1, AM_PortTypes::kRecord},
    {4, "Phase1", 1, AM_PortTypes::kMeter}, {5, "Phase2", 1, AM_PortTypes::kMeter},
    {6, "Phase3", 1, AM_PortTypes::kMeter}, {7, "Phase4", 1, AM_PortTypes::kMeter}};
const char kMultiStageColourSlots[13][AM_ViewControl::kSlotNameSize] = {
    "Background", "Border",     "Dot",      "Line",      "Text",      "SelectDot", "Grid",
    "SelectLoop", "LoopRegion", "ShadeEnv", "LoopPoint", "PhaseLine", "OffLine"};
const char kMultiStageGraphicSlots[5][AM_ViewControl::kSlotNameSize] = {"Background", "EnvDrag0", "EnvDrag1",
                                                                        "EnvDrag2", "MultiEnv"};
// The index in this table is the envelope number; receive compares these strings with the name in
// a modulation message.
const char *const kSourceNames[AM_View_MultiStage::kEnvelopes] = {"MSEG1", "MSEG2", "MSEG3", "MSEG4"};

// Held once for the whole process, so an envelope copied in one editor can be pasted in another.
// The flag tells an empty clipboard from a copied envelope.
MultiStageEnv ourMultiStageClipboard{};
bool ourMultiStageClipboardFull = false;

// A record from a preset or host made safe to draw and edit: marks in range with start <= end,
// non-finite fields 0, the used points' times within 0..128 and non-decreasing.
void makeSafe(MultiStageEnv &ioEnv) {
    // Must come first, because the loop below uses endPoint as its index limit and needs finite
    // times. Times 0, 5, 3, 200 then become 0, 5, 5, 128: a point that lies too early is moved up
    // to the one before it.
    sanitizeMultiStageEnv(ioEnv);
    float previous = 0.0f;
    for (int k = 0; k <= ioEnv.endPoint; ++k) {
        float &time = ioEnv.points[k].time;
        time = std::clamp(time, previous, AM_View_MultiStage::kMaxTime);
        previous = time;
    }
}

// The constructor's envelope: 16 segments a unit apart, loop 4..12, every segment bent by -0.3.
void setEditorDefault(MultiStageEnv &outEnv) {
    // The four fields set for a point are time, value, sCurve and curve, so the values lie flat at
    // 0 and the -0.3 is the plain curve, not the S-shaped one.
    outEnv = MultiStageEnv{};
    outEnv.endPoint = 16;
    outEnv.loopStart = 4;
    outEnv.loopEnd = 12;
    for (int k = 0; k < MultiStageEnv::kLastPoint; ++k)
        outEnv.points[k] = StagePoint{float(k), 0.0f, 0.0f, -0.3f};
}

// Rounds to the nearest multiple of 1/inSteps: 1.3 with 4 steps gives int(5.7) = 5, hence 1.25.
// Adding 0.5 and cutting off rounds properly for values from 0 up, and inSteps must not be 0, so
// callers test the snap first.
float snapTo(float inValue, int inSteps, float inMax) {
    return std::min(inMax, float(int(float(inSteps) * inValue + 0.5f)) / float(inSteps));
}

} // namespace

AM_View_MultiStage::AM_View_MultiStage(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_PlotEditor(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kMultiStageType, "MultiStage", 1);
    // The counts 8, 13 and 5 are the lengths of the three tables above and must change together
    // with them.
    setup(AM_GuiType::kKeepsWheel, 8, kMultiStagePorts, 0, nullptr, 13, kMultiStageColourSlots[0], 5,
          kMultiStageGraphicSlots[0], true);
    for (MultiStageEnv &env : myEnv)
        setEditorDefault(env);
}

void AM_View_MultiStage::resetClipboard() {
    ourMultiStageClipboard = MultiStageEnv{};
    ourMultiStageClipboardFull = false;
}

// Mode sits in the low byte, unit snap in the next and value snap from bit 16 up. Mode 2, unit
// snap 4 and value snap 12 give 2 + 1024 + 786432 = 787458. Snaps must stay within 0..127, the
// seven bits decodeFlags reads back.
int32_t AM_View_MultiStage::packFlags(int inMode, int inUnitSnap, int inValueSnap) {
    return inMode + 256 * inUnitSnap + 65536 * inValueSnap;
}

bool AM_View_MultiStage::portBound(int inPort) const {
    return inPort >= 0 && inPort < myPorts.getNumPorts() && myPorts[inPort].parameter != nullptr;
}

// The mode field can hold up to 7, so larger numbers from a record fall back to 2, the highest
// mode. A snap of 0 means off.
void AM_View_MultiStage::decodeFlags() {
    const int32_t flags = myEnv[myShown].editorFlags;
    myEditMode = std::min(flags & 7, 2);
    myUnitSnap = (flags >> 8) & 0x7F;
    myValueSnap = (flags >> 16) & 0x7F;
}

// Call this after changing the mode or a snap and before sendShown; otherwise the record keeps the
// old setting and the next decodeFlags brings it back.
void AM_View_MultiStage::writeFlags() {
    myEnv[myShown].editorFlags = packFlags(myEditMode, myUnitSnap, myValueSnap);
}

// Every edit ends here: the whole record of the shown envelope goes to the plug-in.
void AM_View_MultiStage::sendShown() {
    // Tells mouseUp that this press changed the record. An envelope without a bound port can still
    // be edited; the change then stays in the editor's copy and is just redrawn.
    myEditedThisPress = true;
    if (portBound(myShown))
        setParameterValueFromUser(myShown, &myEnv[myShown]);
    else
        invalidate();
}

// ---- Ports and messages ----------------------------------------------------------------------------

void AM_View_MultiStage::setPortParameter(int inPort, const ParamInfo *inInfo) {
    // The base class goes first, since the tests below look at the binding in myPorts.
    AM_ViewControl::setPortParameter(inPort, inInfo);
    if (inPort < 0 || inPort >= kEnvelopes || !inInfo || !portBound(inPort) ||
        myPorts[inPort].parameter != inInfo)
        return;
    // The lowest bound envelope is the one shown. Binding port 3 and then port 1 ends with
    // envelope 1 on view, while binding port 2 when port 0 is already bound changes nothing.
    for (int lower = 0; lower < inPort; ++lower)
        if (portBound(lower))
            return;
    myShown = inPort;
    decodeFlags();
    invalidate();
}

void AM_View_MultiStage::setParameterValue(int inPort, const void *inValue) {
    AM_ViewControl::setParameterValue(inPort, inValue);
    // Phase ports stop here; their values are fetched by timerTick instead.
    if (inPort < 0 || inPort >= kEnvelopes)
        return;
    if (!inValue || !portBound(inPort)) {
        AM_STD::debugLog(
            "AM_View_MultiStage::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
        return;
    }
    // The value may be the editor's own copy, whose address sendShown hands out; copying it onto
    // itself is skipped.
    if (inValue != &myEnv[inPort]) {
        // The engine's bytes stay as they are: only the editor's copy is made safe.
        const auto size = std::clamp<size_t>(size_t(std::max(0.0f, myPorts[inPort].parameter->maxValue)), 0,
                                             sizeof(MultiStageEnv));
        // The parameter's maxValue serves as the record's size in bytes, limited to the size of
        // the struct. A shorter record replaces just the front part and leaves the rest of the old
        // copy, so makeSafe has to run over the result.
        std::memcpy(&myEnv[inPort], inValue, size);
        makeSafe(myEnv[inPort]);
    }
    decodeFlags();
    invalidate();
}

void AM_View_MultiStage::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The message names a modulation source in inData and says in inValue whether it is in use. A
    // redraw is asked for only when the state of a bound envelope really changes.
    if (inMessage == AM_Message_ModSourceUsed && inData) {
        const auto *name = static_cast<const char *>(inData);
        for (int e = 0; e < kEnvelopes; ++e)
            if (std::strcmp(name, kSourceNames[e]) == 0 && portBound(e)) {
                const bool used = inValue != 0;
                if (used != myUsed[e]) {
                    myUsed[e] = used;
                    invalidate();
                }
            }
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

void AM_View_MultiStage::setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) {
    AM_ViewControl::setVisible(inVisible, inLayers, inWithSiblings);
    // The four lowest layer bits also choose the envelope, and the lowest set bit wins: layers
    // 0110 show envelope 1. With none of them set the choice stays, which also keeps countr_zero
    // from returning 32 as an index.
    const auto bits = uint32_t(inLayers) & 0xFu;
    if (!inVisible || !(inLayers & myLayerMask) || !bits)
        return;
    const int layer = std::countr_zero(bits);
    if (portBound(layer)) {
        myShown = layer;
        decodeFlags();
        invalidate();
    }
}

void AM_View_MultiStage::timerTick() {
    if (!isVisible() || myPointerMode == 0)
        return;
    const void *value = fetchParameterValue(kEnvelopes + myShown);
    if (!value)
        return;
    float phase;
    std::memcpy(&phase, value, sizeof phase);
    if (!std::isfinite(phase))
        return;
    phase = std::clamp(phase, -1.0f, kMaxTime); // the meter's range, so the pointer maps to a pixel
    // The phase is compared with the last one that caused a redraw, not with the previous tick, so
    // slow movement adds up until it shows. From 3.00 to 3.05 the fine pointer redraws and the
    // coarse one waits.
    const float threshold = myPointerMode == 1 ? 0.1f : 0.02f;
    if (std::fabs(phase - myLastPhase) > threshold) {
        myLastPhase = phase;
        invalidate();
    }
}

// ---- Geometry --------------------------------------------------------------------------------------

AM_Rect AM_View_MultiStage::plotRect() const {
    // Leaves 5 pixels at each side, 12 above for the loop marker bar and 16 below for the mode
    // buttons. Bounds of 200 by 100 give a plot of 190 by 72.
    return {myGeometry.getBounds().x + 5.0f, myGeometry.getBounds().y + 12.0f,
            myGeometry.getBounds().w - 10.0f, myGeometry.getBounds().h - 28.0f};
}

// With myStart 4, mySpan 8 and a plot 190 wide starting at x 5, time 6 lands at 2 / 8 * 190 + 5 =
// 52.5. Times out of view give positions outside the plot.
float AM_View_MultiStage::timeToX(float inTime) const {
    const AM_Rect plot = plotRect();
    return (inTime - myStart) / mySpan * plot.w + plot.x;
}

float AM_View_MultiStage::valueToY(float inValue) const {
    const AM_Rect plot = plotRect();
    return plot.y + plot.h - inValue * plot.h;
}

// Inverse of timeToX; a plot without width answers myStart rather than dividing by zero.
float AM_View_MultiStage::xToTime(float inX) const {
    const AM_Rect plot = plotRect();
    return plot.w > 0.0f ? (inX - plot.x) / plot.w * mySpan + myStart : myStart;
}

// The result is not limited, so a mouse above the plot gives more than 1; callers clamp it before
// storing.
float AM_View_MultiStage::yToValue(float inY) const {
    const AM_Rect plot = plotRect();
    return plot.h > 0.0f ? (plot.h - (inY - plot.y)) / plot.h : 0.0f;
}

void AM_View_MultiStage::setViewRange(float inSpan, float inStart) {
    const AM_Rect plot = plotRect();
    if (!(plot.w > 0.0f) || !(inSpan > 0.0f))
        return;
    // Rounds to a whole number of pixels per time unit, so the span shown can differ from the one
    // asked for: 190 pixels for 16 units round from 11.875 to 12, and mySpan becomes about 15.83.
    const float pixelsPerUnit = std::max(1.0f, std::round(plot.w / inSpan));
    mySpan = plot.w / pixelsPerUnit;
    myStart = inStart + (float(int(plot.x)) - plot.x) * mySpan / plot.w;
}

// Finds the nearest point less than 7 pixels away (49 is the square) and returns -1 if there is
// none. As a side effect it stores the offset from mouse to point in myGrab; dragPoint adds it
// back, so a point grabbed 3 pixels off centre does not jump.
int AM_View_MultiStage::hitTestPoint(float inX, float inY) {
    const MultiStageEnv &env = myEnv[myShown];
    int best = -1;
    float bestDistance = 49.0f;
    for (int k = 0; k <= env.endPoint; ++k) {
        const float dx = timeToX(env.points[k].time) - inX, dy = valueToY(env.points[k].value) - inY;
        const float distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
            myGrab[0] = dx;
            myGrab[1] = dy;
        }
    }
    return best;
}

namespace {
// Evaluates the cubic in x and y at t; t = 0 gives the start point x0, y0.
AM_Point curveAt(const SegmentCurve &inCurve, float t) {
    return {((inCurve.ax * t + inCurve.bx) * t + inCurve.cx) * t + inCurve.x0,
            ((inCurve.ay * t + inCurve.by) * t + inCurve.cy) * t + inCurve.y0};
}
} // namespace

int AM_View_MultiStage::hitTestSegment(float inX, float inY) const {
    const MultiStageEnv &env = myEnv[myShown];
    const float time = xToTime(inX);
    if (env.endPoint < 1 || time < env.points[0].time)
        return -1;
    // Takes the first segment that ends after the mouse time, which passes over segments of no
    // length: with times 0, 2, 2, 5 and a mouse at time 2 the answer is segment 2.
    int segment = -1;
    for (int i = 0; i < env.endPoint && segment < 0; ++i)
        if (env.points[i + 1].time > time)
            segment = i;
    if (segment < 0)
        return -1;
    const StagePoint &from = env.points[segment];
    const StagePoint &to = env.points[segment + 1];
    // The curve is computed in pixels, so the distances tested below are pixels at every zoom. The
    // bend belongs to the point where the segment starts, hence the zeros for the end point.
    const StagePoint a{timeToX(from.time), valueToY(from.value), from.sCurve, from.curve};
    const StagePoint b{timeToX(to.time), valueToY(to.value), 0.0f, 0.0f};
    SegmentCurve curve;
    computeSegmentCurve(&a, &b, &curve);
    // Five boxes end to end, then four that overlap their joins, approximate the curve along its
    // length.
    static const float kPieces[9][2] = {{0.0f, 0.2f}, {0.2f, 0.4f}, {0.4f, 0.6f}, {0.6f, 0.8f}, {0.8f, 1.0f},
                                        {0.1f, 0.3f}, {0.3f, 0.5f}, {0.5f, 0.7f}, {0.7f, 0.9f}};
    for (const auto &piece : kPieces) {
        const AM_Point p = curveAt(curve, piece[0]), q = curveAt(curve, piece[1]);
        float top = std::min(p.y, q.y), bottom = std::max(p.y, q.y);
        // A nearly level piece would be too thin to hit, so it grows by 2.5 pixels both ways: a
        // flat line at y 50 is hit from 47.5 to 52.5.
        if (bottom - top < 5.0f) {
            top -= 2.5f;
            bottom += 2.5f;
        }
        if (inX >= std::min(p.x, q.x) && inX <= std::max(p.x, q.x) && inY >= top && inY <= bottom)
            return segment;
    }
    return -1;
}

// ---- Edits -----------------------------------------------------------------------------------------

bool AM_View_MultiStage::insertPoint(float inTime, float inValue) {
    MultiStageEnv &env = myEnv[myShown];
    if (env.endPoint >= MultiStageEnv::kLastPoint)
        return false;
    const float time = std::clamp(std::isfinite(inTime) ? inTime : 0.0f, 0.0f, kMaxTime);
    const float value = std::clamp(std::isfinite(inValue) ? inValue : 0.0f, 0.0f, 1.0f);
    // Starting at 1 keeps point 0 in first place. A new point goes behind those of equal time:
    // with times 0, 2, 2, 5 a point at time 2 gets index 3.
    int at = 1;
    for (int k = 1; k <= env.endPoint; ++k)
        if (env.points[k].time <= time)
            at = k + 1;
    // Moves from the end downwards so that no point is overwritten before it has been copied.
    for (int k = env.endPoint; k >= at; --k)
        env.points[k + 1] = env.points[k];
    // Copies the bend of the point before, so both halves of the split segment keep the same bend
    // settings.
    env.points[at] = env.points[at - 1];
    env.points[at].time = time;
    env.points[at].value = value;
    // The marks follow their points: a loop of 4..12 becomes 5..13 when a point is inserted at 4.
    if (env.loopStart >= at)
        ++env.loopStart;
    if (env.loopEnd >= at)
        ++env.loopEnd;
    ++env.endPoint;
    return true;
}

bool AM_View_MultiStage::removePoint(int inPoint) {
    MultiStageEnv &env = myEnv[myShown];
    // Point 0 cannot be removed. The last other point can, so callers that want to keep a segment
    // check endPoint themselves.
    if (inPoint < 1 || inPoint > env.endPoint)
        return false;
    for (int k = inPoint; k < env.endPoint; ++k)
        env.points[k] = env.points[k + 1];
    // The two tests differ on purpose at the marks themselves. In a loop of 4..12, removing 3
    // gives 3..11, while removing either 4 or 12 gives 4..11. A loop of 4..4 that loses point 4
    // would end before its start, so the start then follows to 3.
    if (inPoint < env.loopStart)
        --env.loopStart;
    if (env.loopEnd >= inPoint)
        --env.loopEnd;
    if (env.loopEnd < env.loopStart)
        env.loopStart = env.loopEnd;
    --env.endPoint;
    return true;
}

// ---- Mouse -----------------------------------------------------------------------------------------

void AM_View_MultiStage::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    const MultiStageEnv &env = myEnv[myShown];
    // Fits the whole envelope into the view, rounded up to a full unit and at least 4 wide: an end
    // at 2.3 shows 4 units.
    myRequestedSpan = std::clamp(std::ceil(env.points[env.endPoint].time), 4.0f, kMaxTime);
    myRequestedStart = 0.0f;
    setViewRange(myRequestedSpan, myRequestedStart);
    invalidate();
}

bool AM_View_MultiStage::mouseDown(float inX, float inY, uint32_t inModifiers) {
    MultiStageEnv &env = myEnv[myShown];
    myLast[0] = inX;
    myLast[1] = inY;
    myMoved = false;
    myEditedThisPress = false;
    myDragItem = kDragNone;
    const float point[2] = {inX, inY};

    // The mode buttons in the strip along the bottom.
    if (inY > myGeometry.getBounds().y + myGeometry.getBounds().h - 14.0f)
        for (int mode = 0; mode < 3; ++mode) {
            const AM_Rect &b = myButtons[mode];
            if (b.w > 0.0f && pointInRectHalfOpen(b, inX, inY)) {
                if (mode != myEditMode) {
                    myEditMode = mode;
                    writeFlags();
                    sendShown();
                }
                return false;
            }
        }

    // The loop markers in the bar along the top.
    if (inY < myGeometry.getBounds().y + 10.0f) {
        const float startX = timeToX(env.points[env.loopStart].time);
        const float endX = timeToX(env.points[env.loopEnd].time);
        // The start marker is centred 3 pixels left of its point and the end marker 3 pixels
        // right, each reaching 8 pixels. They overlap when both sit on one point; a press right of
        // that point then takes the end, so the loop can be opened again.
        if (std::fabs(inX - (startX - 3.0f)) <= 8.0f)
            myDragItem = env.loopStart == env.loopEnd && inX > startX ? kDragLoopEnd : kDragLoopStart;
        else if (std::fabs(inX - (endX + 3.0f)) <= 8.0f)
            myDragItem = kDragLoopEnd;
        if (myDragItem != kDragNone) {
            invalidate();
            return true;
        }
    }

    const int hit = hitTestPoint(inX, inY);
    if (hit >= 0) {
        mySelected = hit;
        if (inModifiers & 2u) {
            openPointMenu(point, hit);
            mySelected = -1;
            return false;
        }
        if (inModifiers & 8u) {
            if (env.endPoint <= 1)
                return false;
            if (removePoint(hit)) // never point 0
                sendShown();
            mySelected = -1;
            // The drag goes on erasing points that the mouse passes over.
            myDragItem = kDragErase;
            return true;
        }
        myShiftAtPress = (inModifiers & 1u) != 0;
        // Control swaps the two kinds of drag: it moves points in mode 2 and paints values in the
        // other modes.
        const bool paint = (myEditMode == 2) != ((inModifiers & 4u) != 0);
        myDragItem = paint ? kDragPaint : kDragMove;
        invalidate();
        return true;
    }

    if (inModifiers & 8u) {
        if (insertPoint(xToTime(inX), yToValue(inY)))
            sendShown();
        return false;
    }

    const int segment = hitTestSegment(inX, inY);
    if (segment >= 0) {
        // Keeps the stronger of the two bends and clears the other, so a drag starts from a single
        // one: sCurve 0.5 with curve -0.3 leaves 0.5 and 0.
        StagePoint &start = env.points[segment];
        if (std::fabs(start.sCurve) > std::fabs(start.curve))
            start.curve = 0.0f;
        else
            start.sCurve = 0.0f;
        myBent = segment;
        myBentS = start.sCurve;
        myBentB = start.curve;
        myControlAtPress = (inModifiers & 4u) != 0;
        myDragItem = kDragBend;
        invalidate();
        return true;
    }

    if (inModifiers & 2u) {
        openEnvelopeMenu(point);
        return false;
    }
    myDragItem = kDragView;
    return true;
}

void AM_View_MultiStage::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    switch (myDragItem) {
    case kDragMove:
        dragPoint(inX, inY);
        break;
    case kDragPaint:
        dragPaint(inX, inY);
        break;
    case kDragBend:
        dragBend(inX, inY);
        break;
    case kDragErase: {
        const int hit = hitTestPoint(inX, inY);
        if (hit > 0 && myEnv[myShown].endPoint >= 2 && removePoint(hit))
            sendShown();
        break;
    }
    case kDragView:
        dragView(inX, inY);
        return; // takes the last point itself
    // The limits passed here keep loopStart <= loopEnd <= endPoint during the drag.
    case kDragLoopStart:
        dragLoopMark(myEnv[myShown].loopStart, 0, myEnv[myShown].loopEnd, inX);
        break;
    case kDragLoopEnd:
        dragLoopMark(myEnv[myShown].loopEnd, myEnv[myShown].loopStart, myEnv[myShown].endPoint, inX);
        break;
    default:
        return;
    }
    // Updated after the handlers, because they work from the distance moved since the last call.
    myLast[0] = inX;
    myLast[1] = inY;
}

void AM_View_MultiStage::mouseUp(float inX, float inY, uint32_t inModifiers) {
    mySelected = -1;
    MultiStageEnv &env = myEnv[myShown];
    if (myDragItem == kDragBend && !myMoved && myBent >= 0 && myBent < env.endPoint) {
        // A click on a segment straightens it (with Control: all of them).
        for (int k = myControlAtPress ? 0 : myBent; k <= (myControlAtPress ? env.endPoint : myBent); ++k)
            env.points[k].sCurve = env.points[k].curve = 0.0f;
        myEditedThisPress = true;
    }
    myBent = -1;
    // The release sends the record once more only when this press changed it, so a view drag over
    // a received envelope leaves the engine's bytes alone.
    if (myEditedThisPress)
        sendShown();
    myDragItem = kDragNone;
    myEditedThisPress = false;
    invalidate();
}

void AM_View_MultiStage::dragPoint(float inX, float inY) {
    MultiStageEnv &env = myEnv[myShown];
    const int u = mySelected;
    if (u < 0 || u > env.endPoint)
        return;
    StagePoint &point = env.points[u];
    const AM_Rect plot = plotRect();
    float value = std::clamp(yToValue(inY + myGrab[1]), 0.0f, 1.0f);
    const float lower = u > 0 ? env.points[u - 1].time : 0.0f;
    // In mode 1 the later points move along, so the next one is no limit.
    const float upper = u == env.endPoint ? kMaxTime : myEditMode == 1 ? kMaxTime : env.points[u + 1].time;
    // Point 0 stays at time 0. The inner max keeps the upper limit from falling below the lower
    // one, which std::clamp does not allow.
    auto limit = [&](float inTime) {
        return u == 0 ? 0.0f : std::clamp(inTime, lower, std::max(lower, upper));
    };
    float time = limit(xToTime(inX + myGrab[0]));
    if (!std::isfinite(value) || !std::isfinite(time) || (time == point.time && value == point.value))
        return;
    // Keep the point in view.
    if (timeToX(time) > plot.x + plot.w)
        myStart = myRequestedStart = time - mySpan;
    else if (timeToX(time) < plot.x)
        myStart = myRequestedStart = time;
    if (!myShiftAtPress) {
        // With snap 4 and neighbours at 1.1 and 1.2, time 1.15 snaps to 1.25 and is then brought
        // back to 1.2.
        if (myUnitSnap > 0)
            time = limit(snapTo(time, myUnitSnap, kMaxTime)); // snapped, then between its neighbours again
        if (myValueSnap > 0)
            value = snapTo(value, myValueSnap, 1.0f);
    }
    // Shifts this point and those after it by the same amount: moving the first of 1, 2, 3 to 1.5
    // gives 1.5, 2.5, 3.5. Points that reach kMaxTime gather there.
    if (myEditMode == 1) {
        const float shift = time - point.time;
        for (int k = u; k <= env.endPoint; ++k)
            env.points[k].time = std::min(kMaxTime, env.points[k].time + shift);
    } else {
        point.time = time;
    }
    point.value = value;
    sendShown();
}

void AM_View_MultiStage::dragPaint(float inX, float inY) {
    MultiStageEnv &env = myEnv[myShown];
    int target = -1;
    // Of several points within 6 pixels of the mouse, the last one is painted.
    for (int k = 0; k <= env.endPoint; ++k)
        if (std::fabs(timeToX(env.points[k].time) - inX) <= 6.0f)
            target = k;
    const float value = std::clamp(yToValue(inY), 0.0f, 1.0f);
    if (target >= 0 && env.points[target].value != value) {
        env.points[target].value = value;
        sendShown();
    }
}

void AM_View_MultiStage::dragBend(float inX, float inY) {
    MultiStageEnv &env = myEnv[myShown];
    if (myBent < 0 || myBent >= env.endPoint)
        return;
    if (inX != myLast[0] || inY != myLast[1])
        myMoved = true;
    // A pixel is worth 0.01, and the sums are deliberately stored unclamped: after 150 pixels up
    // from 0 the curve stands at 1, and the first 50 pixels back change nothing.
    myBentS += (myLast[0] - inX) * 0.01f;
    myBentB += (myLast[1] - inY) * 0.01f;
    const float s = std::clamp(myBentS, -1.0f, 1.0f), b = std::clamp(myBentB, -1.0f, 1.0f);
    for (int k = myControlAtPress ? 0 : myBent; k <= (myControlAtPress ? env.endPoint : myBent); ++k) {
        env.points[k].sCurve = s;
        env.points[k].curve = b;
    }
    sendShown();
}

void AM_View_MultiStage::dragView(float inX, float inY) {
    const AM_Rect plot = plotRect();
    if (!(plot.w > 0.0f))
        return;
    // Four pixels make one step of a quarter unit. myLast[1] moves on only when the span changes,
    // so two drags of 3 pixels still add up to a step.
    const int steps = int((myLast[1] - inY) / 4.0f); // up widens
    const float span = std::clamp(myRequestedSpan + 0.25f * float(steps), 1.0f, kMaxTime);
    if (span != myRequestedSpan) {
        const float change = span - myRequestedSpan;
        // Keeps the time under the mouse in place while zooming: with the mouse in the middle,
        // widening by 2 units moves the start back by 1.
        myRequestedStart += (plot.x - inX) * change / plot.w;
        myRequestedSpan = span;
        myLast[1] = inY;
    }
    myRequestedStart += myRequestedSpan * (myLast[0] - inX) / plot.w;
    myRequestedStart = std::clamp(myRequestedStart, 0.0f, kMaxTime - myRequestedSpan);
    myLast[0] = inX;
    // The requested span and start stay unrounded, so the rounding in setViewRange does not build
    // up over a long drag.
    setViewRange(myRequestedSpan, myRequestedStart);
    invalidate();
}

void AM_View_MultiStage::dragLoopMark(int &ioMark, int inLow, int inHigh, float inX) {
    const MultiStageEnv &env = myEnv[myShown];
    const float time = xToTime(inX);
    int mark = ioMark;
    // A mark moves once the mouse has passed a point. With points a unit apart, dragging left from
    // 8 to 5.4 stops at 6, and dragging right from 4 to 6.3 also stops at 6.
    if (inX < myLast[0]) {
        for (int k = inLow; k < ioMark; ++k)
            if (env.points[k].time > time) {
                mark = k;
                break;
            }
    } else {
        for (int k = ioMark + 1; k <= inHigh; ++k)
            if (env.points[k].time < time)
                mark = k;
    }
    if (mark != ioMark) {
        ioMark = mark;
        sendShown();
    }
}

// ---- Menus -----------------------------------------------------------------------------------------

namespace {
struct Choice {
    const char *text;
    int number;
};
const Choice kUnitSnaps[] = {
    {"Unit snap off", 0}, {"Unit snap 3", 3}, {"Unit snap 4", 4}, {"Unit snap 6", 6}, {"Unit snap 8", 8}};
const Choice kValueSnaps[] = {{"Value snap off", 0}, {"Value snap 12", 12}, {"Value snap 24", 24},
                              {"Value snap 36", 36}, {"Value snap 48", 48}, {"Value snap 15", 15}};
const Choice kPointers[] = {{"Pointer off", 0}, {"Pointer coarse", 1}, {"Pointer fine", 2}};
} // namespace

void AM_View_MultiStage::openPointMenu(const float *inPoint, int inPoint_) {
    if (!myViewMan)
        return;
    const MultiStageEnv &env = myEnv[myShown];
    // Remembered for runCommand, which receives the command but not the point.
    myMenuPoint = inPoint_;
    myViewMan->getMenus().begin(this, inPoint, 0);
    if (env.endPoint > 1 && inPoint_ != 0)
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kRemovePoint), "remove point", 0, 0, nullptr);
    if (inPoint_ < env.loopEnd)
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kLoopStart), "loop start", 0, 0, nullptr);
    if (inPoint_ > env.loopStart)
        myViewMan->getMenus().addItem(0, AM_Menu::ownCode(kLoopEnd), "loop end", 0, 0, nullptr);
    myViewMan->runPopupMenu(0);
}

void AM_View_MultiStage::openEnvelopeMenu(const float *inPoint) {
    if (!myViewMan)
        return;
    AM_ViewMan &vm = *myViewMan;
    const MultiStageEnv &env = myEnv[myShown];
    // A group of choices, the current one checked.
    const auto addChoices = [&vm](int inCommand, const auto &inChoices, int inCurrent) {
        for (const Choice &c : inChoices)
            vm.getMenus().addItem(0, AM_Menu::ownCode(inCommand), c.text, c.number,
                                  AM_Menu::checkFlags(c.number == inCurrent), nullptr);
    };
    beginOwnMenu(inPoint, ourMultiStageClipboardFull);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kHalfSize), "half size", 0, 0, nullptr);
    // Offered only while the doubled end still fits within 128.
    if (env.points[env.endPoint].time <= 64.0f)
        vm.getMenus().addItem(0, AM_Menu::ownCode(kDoubleSize), "double size", 0, 0, nullptr);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kUpsideDown), "upside down", 0, 0, nullptr);
    vm.getMenus().addSeparator();
    addChoices(kUnitSnap, kUnitSnaps, myUnitSnap);
    vm.getMenus().addSeparator();
    addChoices(kValueSnap, kValueSnaps, myValueSnap);
    vm.getMenus().addSeparator();
    if (myUnitSnap > 0 || myValueSnap > 0)
        vm.getMenus().addItem(0, AM_Menu::ownCode(kQuantize), "quantize to snap", 0, 0, nullptr);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kUnitSpacing), "unit spacing", 0, 0, nullptr);
    vm.getMenus().addItem(0, AM_Menu::ownCode(kEvenSpacing), "even spacing", 0, 0, nullptr);
    vm.getMenus().addSeparator();
    addChoices(kPointer, kPointers, myPointerMode);
    vm.runPopupMenu(0);
}

bool AM_View_MultiStage::ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) {
    // The entry's value is the number of the chosen snap or pointer; the other commands ignore it.
    runCommand(inCommand, int(inEntry.value));
    return true;
}

bool AM_View_MultiStage::runCommand(int inCommand, int inNumber) {
    MultiStageEnv &env = myEnv[myShown];
    StagePoint *points = env.points;
    const int last = env.endPoint;
    // Cases that change the record break and reach sendShown at the end; copying, the pointer mode
    // and refused commands return before it.
    switch (inCommand) {
    case kCopy:
        ourMultiStageClipboard = env;
        ourMultiStageClipboardFull = true;
        return true;
    case kPaste:
        if (!ourMultiStageClipboardFull)
            return false;
        env = ourMultiStageClipboard;
        // The pasted record brings its own flags, so mode and snaps change with it and have to be
        // decoded again.
        makeSafe(env);
        decodeFlags();
        break;
    case kHalfSize:
    case kDoubleSize:
        for (int k = 0; k <= last; ++k)
            points[k].time = std::min(kMaxTime, points[k].time * (inCommand == kHalfSize ? 0.5f : 2.0f));
        break;
    case kUpsideDown:
        for (int k = 0; k <= last; ++k)
            points[k].value = 1.0f - points[k].value;
        break;
    case kUnitSnap:
    case kValueSnap:
        (inCommand == kUnitSnap ? myUnitSnap : myValueSnap) = std::clamp(inNumber, 0, 0x7F);
        writeFlags();
        break;
    case kQuantize:
        // Rounding keeps the times in order, so neighbours need no check, though close points can
        // end at the same time.
        for (int k = 0; k <= last; ++k) {
            if (myUnitSnap > 0)
                points[k].time = std::clamp(snapTo(points[k].time, myUnitSnap, kMaxTime), 0.0f, kMaxTime);
            if (myValueSnap > 0)
                points[k].value = std::clamp(snapTo(points[k].value, myValueSnap, 1.0f), 0.0f, 1.0f);
        }
        break;
    case kUnitSpacing:
        for (int k = 0; k <= last; ++k)
            points[k].time = float(k);
        break;
    case kEvenSpacing: {
        if (last < 2)
            return false;
        // The first point goes to 0 and the last keeps its time: five points ending at 8 land on
        // 0, 2, 4, 6, 8.
        const float unit = points[last].time / float(last);
        for (int k = 0; k <= last; ++k)
            points[k].time = float(k) * unit;
        break;
    }
    case kPointer:
        myPointerMode = std::clamp(inNumber, 0, 2);
        invalidate();
        return true;
    case kRemovePoint:
        if (!removePoint(myMenuPoint))
            return false;
        break;
    case kLoopStart:
        // The index dates from the opening of the menu, so it is checked against the present
        // endPoint.
        if (myMenuPoint < 0 || myMenuPoint > last)
            return false;
        env.loopStart = std::min(myMenuPoint, env.loopEnd);
        break;
    case kLoopEnd:
        if (myMenuPoint < 0 || myMenuPoint > last)
            return false;
        env.loopEnd = std::max(myMenuPoint, env.loopStart);
        break;
    default:
        return false;
    }
    sendShown();
    return true;
}
