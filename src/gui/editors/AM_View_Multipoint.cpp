// The wavetable editor: its blob copies and how they arrive, the wave operations the strip calls,
// rendering and peaks, point insertion and removal, and the drawing. Mouse and menus are in
// MultipointInput.cpp.
#include "gui/editors/AM_View_Multipoint.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"
#include "gui/editors/AM_View_MultiOrder.h"
#include "gui/editors/WaveSegment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Keeps the editor's own copy of a wave set in two forms, points with bends and sampled tables,
// and draws, renders or edits the one the mode selects. Incoming blobs pass through
// setParameterValue, which drops unchanged data, copies the rest, cleans it and marks the strip's
// slots dirty. The wave operations change the copy first and then send that whole blob, while
// insertPoint, removePoint and pasteFromClipboard change only the copy and leave sending to their
// caller. The clipboard and the render buffer are shared by all editors of the process.
const PortDescriptor kMultipointPorts[] = {{0, "Curve", 1, AM_PortTypes::kCurve},
                                           {1, "Wavetables", 1, AM_PortTypes::kWavetables},
                                           {2, "Select", 1, AM_PortTypes::kFloat},
                                           {3, "Mode", 1, AM_PortTypes::kInt}};
// The names stand in the order of MultipointColour, whose values are passed to getColour. A new
// colour goes into both at the same position, and the count given to setup grows with it.
const char kMultipointColourSlots[7][32] = {"Background", "Border",    "Dot",       "Line",
                                            "Text",       "SelectDot", "MorphCurve"};
const char kMultipointGraphicSlots[1][32] = {"Background"};
enum MultipointColour {
    kMultipointBackground,
    kMultipointBorder,
    kMultipointDot,
    kMultipointLine,
    kMultipointText,
    kMultipointSelectDot,
    kMultipointMorphCurve
};

// Curve and table are copied together, so a paste restores both forms whatever mode either editor
// is in.
struct WaveSetClipboard {
    CurveOscCurveSet curve;
    CurveOscSampleSet table;
    bool copied;
};
// Shared by every editor of the process (one editor thread): copy in one, paste in another.
WaveSetClipboard theClipboard{};
// renderWave and getPeakSummary both return this buffer, so a result lasts only until the next
// call of either on any editor, and the caller must not free it.
float theWaveBuffer[AM_View_Multipoint::kBufferSize];

float finiteOr0(float inValue) {
    return std::isfinite(inValue) ? inValue : 0.0f;
}

// Screen coordinates are kept within a band around the plot (a curve through huge values overflows
// to infinity), so any blob draws with coordinates the back ends take.
float band(float inValue, float inStart, float inSize) {
    // The finite test comes first because clamp would pass a NaN through. With start 5 and size
    // 100 the band runs from -95 to 205, and a NaN lands on 5.
    return std::isfinite(inValue) ? std::clamp(inValue, inStart - inSize, inStart + 2.0f * inSize) : inStart;
}

void copyRow(float (&outRows)[kWaveSetWaves][kCurvePoints], int inTo, const float *inFrom) {
    // The destination is a true array row, so sizeof covers kCurvePoints floats. Source and target
    // must not be the same row; copyWave returns before that can happen.
    std::memcpy(outRows[inTo], inFrom, sizeof outRows[inTo]);
}

} // namespace

AM_View_Multipoint::AM_View_Multipoint(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_PlotEditor(inViewMan, inBounds), myCurve(new CurveOscCurveSet{}), myTable(new CurveOscSampleSet{}) {
    AM_ControlRegistry::nameNewControl(*this, kMultiPointType, "Multipoint", 1);
    setup(AM_GuiType::kKeepsWheel, 4, kMultipointPorts, 0, nullptr, 7, kMultipointColourSlots[0], 1,
          kMultipointGraphicSlots[0], false);
    // The starting shape has four points, the same in each wave. One pointCount serves all waves,
    // which is why points are inserted into and removed from all of them together.
    static constexpr float kX[4] = {0.0f, 0.1f, 0.5f, 0.9f};
    static constexpr float kY[4] = {0.0f, 0.5f, 0.0f, -0.5f};
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int i = 0; i < 4; ++i) {
            myCurve->pointX[w][i] = kX[i];
            myCurve->pointY[w][i] = kY[i];
        }
    myCurve->pointCount = 4;
}

AM_View_Multipoint::~AM_View_Multipoint() {
    // The strip is told first, while both copies still exist, so that it can let go of this
    // editor.
    if (myClient)
        myClient->clientGone(this);
    delete myCurve;
    delete myTable;
}

AM_Rect AM_View_Multipoint::plotRect() const {
    // The 5-pixel inset leaves room for the dots, which reach up to 3 pixels beyond their point.
    return {myGeometry.getBounds().x + 5, myGeometry.getBounds().y + 5, myGeometry.getBounds().w - 10,
            myGeometry.getBounds().h - 10};
}

bool AM_View_Multipoint::hasCopiedWaveSet() {
    return theClipboard.copied;
}

void AM_View_Multipoint::clearClipboard() {
    // Only the flag is dropped; the old contents stay in memory but can no longer be pasted.
    theClipboard.copied = false;
}

void AM_View_Multipoint::copyToClipboard() {
    theClipboard.curve = *myCurve;
    theClipboard.table = *myTable;
    theClipboard.copied = true;
}

bool AM_View_Multipoint::pasteFromClipboard() {
    if (!theClipboard.copied)
        return false;
    *myCurve = theClipboard.curve;
    *myTable = theClipboard.table;
    return true;
}

// ---- Values from the plug-in ---------------------------------------------------------------------

void AM_View_Multipoint::setParameterValue(int inPort, const void *inValue) {
    // The mode is handled entirely here and returns before the base class call further down, which
    // the other ports go through.
    if (inPort == kModePort) {
        if (!inValue)
            return;
        const float raw = AM_floatAt(inValue);
        // Adding 0.1 before truncating absorbs small rounding errors: 1.95 becomes 2. The range
        // test comes first because converting a huge or non-finite float to int is undefined; such
        // values give -1 and so the closed curve.
        const int v = std::isfinite(raw) && std::fabs(raw) < 1e6f ? static_cast<int>(raw + 0.1f) : -1;
        const int mode = v == 1 ? kOpenCurve : (v == 2 || v == 3) ? kTable : kClosedCurve;
        if (mode != myMode) {
            myMode = mode;
            // Another mode can change how every wave renders, so all slots are marked dirty.
            tellClient(-1);
        }
        invalidate();
        return;
    }
    AM_ViewControl::setParameterValue(inPort, inValue);
    const ControlPort *port = myPorts.getPort(inPort);
    if (!port || inPort > kSelectPort)
        return;
    if (inPort == kSelectPort) {
        if (!inValue || !port->parameter)
            return;
        // Positions count from the port's minimum. With a minimum of 1, a value of 3.4 gives
        // position 2.4 and rounds to wave 2; the fraction is kept in myPosition for the morph
        // curve, while editing works on the whole wave.
        const float position = finiteOr0(AM_floatAt(inValue) - port->parameter->minValue);
        myPosition = std::clamp(position, 0.0f, static_cast<float>(kWaveSetWaves - 1));
        const int wave = std::min(static_cast<int>(myPosition + 0.5f), kWaveSetWaves - 1);
        if (wave != myWave) {
            myWave = wave;
            if (myClient)
                myClient->showSelectedSlot(myWave);
        }
        invalidate();
        return;
    }
    void *copy = inPort == kCurvePort ? static_cast<void *>(myCurve) : static_cast<void *>(myTable);
    const size_t copySize = inPort == kCurvePort ? sizeof *myCurve : sizeof *myTable;
    // A pointer to the editor's own copy, which is what sendCurve and sendTable hand out, brings
    // nothing new.
    if (inValue == copy)
        return;
    if (!inValue || !port->parameter) {
        AM_STD::debugLog(
            "AM_View_Multipoint::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
        return;
    }
    // For the two blob ports maxValue carries the size in bytes. The smaller of it and the copy's
    // size is used, so the copy is never overrun. A size that is zero, negative or not a number
    // gives 0 bytes, which memcmp calls equal, and the method returns without a change.
    const float size = port->parameter->maxValue;
    const size_t bytes = size > 0.0f ? std::min(copySize, static_cast<size_t>(size)) : 0;
    if (inPort == kTablePort && size != static_cast<float>(sizeof *myTable))
        AM_STD::debugLog("oops... Wavevalues size is %d\n", static_cast<int>(size));
    // The engine's copy of what this editor just sent: nothing changed.
    if (std::memcmp(copy, inValue, bytes) == 0)
        return;
    std::memcpy(copy, inValue, bytes);
    // Cleaning has to come before tellClient, so that the strip never renders from raw values.
    if (inPort == kCurvePort)
        sanitizeCurve();
    else
        sanitizeTable();
    tellClient(-1);
}

void AM_View_Multipoint::sanitizeCurve() {
    CurveOscCurveSet &c = *myCurve;
    // The count is limited first because later loops index the rows with it. All kCurvePoints
    // entries are cleaned, not just those in use, since the morph code blends whole rows.
    c.pointCount = std::clamp(c.pointCount, 1, kCurvePoints);
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int i = 0; i < kCurvePoints; ++i) {
            c.pointX[w][i] = finiteOr0(c.pointX[w][i]);
            c.pointY[w][i] = finiteOr0(c.pointY[w][i]);
            c.curveIn[w][i] = finiteOr0(c.curveIn[w][i]);
            c.curveOut[w][i] = finiteOr0(c.curveOut[w][i]);
        }
    // Points past the new count can no longer be reached, so they are deselected to keep
    // mySelectedCount right.
    for (int i = c.pointCount; i < kCurvePoints; ++i)
        selectPoint(i, false);
}

void AM_View_Multipoint::sanitizeTable() {
    for (auto &row : myTable->Wavevalues)
        for (float &value : row)
            value = finiteOr0(value);
}

void AM_View_Multipoint::sendCurve() {
    setParameterValueFromUser(kCurvePort, myCurve);
}

void AM_View_Multipoint::sendTable() {
    setParameterValueFromUser(kTablePort, myTable);
}

// A negative wave number stands for all waves.
void AM_View_Multipoint::tellClient(int inWave) {
    if (!myClient)
        return;
    if (inWave >= 0) {
        myClient->markSlotDirty(inWave);
        return;
    }
    for (int w = 0; w < kWaveSetWaves; ++w)
        myClient->markSlotDirty(w);
}

// ---- Selection ---------------------------------------------------------------------------------

void AM_View_Multipoint::selectPoint(int inPoint, bool inOn) {
    // The early return when the flag already has the wanted state keeps mySelectedCount equal to
    // the number of set flags, even if a point is selected twice.
    if (inPoint < 0 || inPoint >= kCurvePoints || mySelected[inPoint] == inOn)
        return;
    mySelected[inPoint] = inOn;
    mySelectedCount += inOn ? 1 : -1;
}

void AM_View_Multipoint::clearSelection() {
    std::fill(std::begin(mySelected), std::end(mySelected), false);
    mySelectedCount = 0;
}

// ---- Wave operations ---------------------------------------------------------------------------

int AM_View_Multipoint::getSelectedWave() {
    return myWave;
}

void AM_View_Multipoint::selectWave(int inWave) {
    myWave = std::clamp(inWave, 0, kWaveSetWaves - 1);
    // A whole-number position has no fraction, so the morph curve falls exactly on the selected
    // wave.
    myPosition = static_cast<float>(myWave);
    if (const ParamInfo *select = getParamInfo(kSelectPort)) {
        // Adds back the minimum that setParameterValue subtracts.
        const float value = static_cast<float>(myWave) + select->minValue;
        setParameterValueFromUser(kSelectPort, &value);
    }
    invalidate();
}

// Takes one wave out and closes the gap by shifting the waves in between by one. Moving 1 to 3
// puts wave 2 at 1, wave 3 at 2 and the old wave 1 at 3; moving 3 to 1 shifts waves 1 and 2 up
// instead.
void AM_View_Multipoint::moveWave(int inFrom, int inTo) {
    const int from = std::clamp(inFrom, 0, kWaveSetWaves - 1);
    const int to = std::clamp(inTo, 0, kWaveSetWaves - 1);
    auto move = [from, to](auto &ioRows) {
        // The type is that of a whole row, so the same lambda serves table rows and point rows of
        // different lengths. The shifted ranges overlap, which is why they use memmove.
        std::remove_reference_t<decltype(ioRows[0])> moved;
        std::memcpy(&moved, &ioRows[from], sizeof moved);
        if (from < to)
            std::memmove(&ioRows[from], &ioRows[from + 1], sizeof ioRows[0] * static_cast<size_t>(to - from));
        else if (from > to)
            std::memmove(&ioRows[to + 1], &ioRows[to], sizeof ioRows[0] * static_cast<size_t>(from - to));
        std::memcpy(&ioRows[to], &moved, sizeof moved);
    };
    if (myMode == kTable) {
        move(myTable->Wavevalues);
        sendTable();
        return;
    }
    // All four arrays move alike, otherwise points would end up with the bends of another wave.
    move(myCurve->pointX);
    move(myCurve->pointY);
    move(myCurve->curveIn);
    move(myCurve->curveOut);
    sendCurve();
}

void AM_View_Multipoint::copyWave(int inFrom, int inTo) {
    const int from = std::clamp(inFrom, 0, kWaveSetWaves - 1);
    const int to = std::clamp(inTo, 0, kWaveSetWaves - 1);
    // Copying a wave onto itself changes nothing, so nothing is sent.
    if (from == to)
        return;
    if (myMode == kTable) {
        std::memcpy(myTable->Wavevalues[to], myTable->Wavevalues[from], sizeof myTable->Wavevalues[to]);
        sendTable();
        return;
    }
    copyRow(myCurve->pointX, to, myCurve->pointX[from]);
    copyRow(myCurve->pointY, to, myCurve->pointY[from]);
    copyRow(myCurve->curveIn, to, myCurve->curveIn[from]);
    copyRow(myCurve->curveOut, to, myCurve->curveOut[from]);
    sendCurve();
}

// Fills the waves between two given ones with a linear blend and returns the lower of the two,
// whichever order they came in. Between waves 2 and 6, wave 3 gets a quarter of the way, wave 4
// half and wave 5 three quarters; the outer two stay as they are. Neighbouring waves have nothing
// between them, so nothing is sent.
int AM_View_Multipoint::morphWaves(int inA, int inB) {
    int a = std::clamp(std::min(inA, inB), 0, kWaveSetWaves - 1);
    const int b = std::clamp(std::max(inA, inB), 0, kWaveSetWaves - 1);
    if (b - a < 2)
        return a;
    // The rows lie one after another in memory, so a flat pointer and a stride reach any of them.
    auto morph = [a, b](float *inRows, int inStride) {
        const float *first = inRows + a * inStride;
        const float *last = inRows + b * inStride;
        for (int k = 1; k < b - a; ++k) {
            const float f = static_cast<float>(k) / static_cast<float>(b - a);
            float *row = inRows + (a + k) * inStride;
            for (int e = 0; e < inStride; ++e)
                row[e] = first[e] + (last[e] - first[e]) * f;
        }
    };
    if (myMode == kTable) {
        morph(&myTable->Wavevalues[0][0], kWaveValues);
        sendTable();
        return a;
    }
    morph(&myCurve->pointX[0][0], kCurvePoints);
    morph(&myCurve->pointY[0][0], kCurvePoints);
    morph(&myCurve->curveIn[0][0], kCurvePoints);
    morph(&myCurve->curveOut[0][0], kCurvePoints);
    sendCurve();
    return a;
}

void AM_View_Multipoint::setClient(AM_View_MultiOrder *inStrip) {
    // The previous strip is released before the pointer is replaced. Setting the same strip again
    // skips that step, and null just detaches.
    if (myClient && myClient != inStrip)
        myClient->clientGone(this);
    myClient = inStrip;
    if (myClient)
        myClient->showSelectedSlot(myWave);
}

// ---- Rendering -----------------------------------------------------------------------------------

float *AM_View_Multipoint::renderWave(int inWave) {
    const int wave = std::clamp(inWave, 0, kWaveSetWaves - 1);
    // The buffer still holds the last render. Curve segments write only their own samples, so
    // points out of order could otherwise leave old values between them.
    std::fill(std::begin(theWaveBuffer), std::end(theWaveBuffer), 0.0f);
    if (myMode == kTable) {
        // Table values are repeated rather than interpolated to fill the buffer, and the integer
        // division keeps the index below 127.
        for (int k = 0; k < kBufferSize; ++k)
            theWaveBuffer[k] = myTable->Wavevalues[wave][127 * k / kBufferSize];
        return theWaveBuffer;
    }
    const WavePoints points = wavePoints(*myCurve, wave, myCurve->pointCount);
    // Clamping before the conversion keeps every bound inside the buffer; kBufferSize itself is
    // allowed because it only serves as an exclusive end.
    auto sampleAt = [](float inX) {
        return static_cast<int>(std::clamp(inX * kBufferSize, 0.0f, static_cast<float>(kBufferSize)));
    };
    for (int i = 0; i < points.count; ++i) {
        const SegmentEnds ends = segmentEnds(points, i, myMode);
        // The first segment starts at sample 0 and the last runs to the end of the buffer,
        // whatever x their points hold.
        const int start = i == 0 ? 0 : sampleAt(points.x[i]);
        const int end = i + 1 >= points.count ? kBufferSize : sampleAt(points.x[i + 1]);
        // Two points on the same sample give an empty range, and the test avoids dividing by zero.
        const float step = end > start ? 1.0f / static_cast<float>(end - start) : 0.0f;
        float t = 0.0f;
        // The end is exclusive because the next segment starts there. The sign is flipped because
        // curve points count downwards, as on the screen, whereas table values count upwards.
        for (int k = start; k < end; ++k, t += step)
            theWaveBuffer[k] = -segmentCubic(ends, t);
    }
    return theWaveBuffer;
}

float *AM_View_Multipoint::getPeakSummary(int inWave, int inCount) {
    // With at most kBufferSize bins, each bin receives at least one sample.
    const int n = std::clamp(inCount, 1, kBufferSize);
    renderWave(inWave);
    int start = 0;
    for (int bin = 0; bin < n; ++bin) {
        // Integer bounds spread the remainder over the bins: 10 samples in 4 bins end at 2, 5, 7
        // and 10, without gap or overlap.
        const int end = kBufferSize * (bin + 1) / n;
        // The peak keeps its sign, so a trough of -0.8 beats a crest of 0.5. Behind the first n
        // entries the buffer still holds plain samples.
        float peak = 0.0f;
        for (int k = start; k < end; ++k)
            if (std::fabs(theWaveBuffer[k]) > std::fabs(peak))
                peak = theWaveBuffer[k];
        theWaveBuffer[bin] = peak; // bin <= start: the samples still to read lie behind it
        start = end;
    }
    return theWaveBuffer;
}

// ---- Points ------------------------------------------------------------------------------------

float AM_View_Multipoint::pointScreenX(int inPoint) const {
    const AM_Rect plot = plotRect();
    // Index pointCount stands for the end of the curve, which is not stored: it sits at the right
    // edge, just as point 0 sits at the left edge regardless of its stored x.
    if (inPoint >= myCurve->pointCount)
        return plot.x + plot.w;
    const float x = inPoint <= 0 ? 0.0f : myCurve->pointX[myWave][inPoint];
    return band(plot.x + x * plot.w, plot.x, plot.w);
}

float AM_View_Multipoint::pointScreenY(int inPoint) const {
    const AM_Rect plot = plotRect();
    // An open curve ends at the bottom edge; the other modes return to the height of point 0.
    if (inPoint >= myCurve->pointCount && myMode == kOpenCurve)
        return plot.y + plot.h;
    const float y = myCurve->pointY[myWave][inPoint >= myCurve->pointCount ? 0 : inPoint];
    // Point values grow downwards: -1 is the top of the plot, 0 the middle and 1 the bottom.
    return band(plot.y + (y + 1.0f) * plot.h / 2.0f, plot.y, plot.h);
}

int AM_View_Multipoint::hitTestPoint(float inX, float inY) const {
    const int count = myCurve->pointCount;
    for (int i = 0; i <= count; ++i) {
        const float x = pointScreenX(i);
        // The end point is tested at point 0's height in every mode.
        const float y = i == count ? pointScreenY(0) : pointScreenY(i);
        // The hit area is the 5-pixel square that drawCurves paints. The lowest matching index
        // wins, and a hit on the end counts as point 0.
        if (inX >= x - 2 && inX <= x + 3 && inY >= y - 2 && inY <= y + 3)
            return i == count ? 0 : i;
    }
    return -1;
}

void AM_View_Multipoint::swapPoints(int inI, int inJ, int inWave) {
    if (inI < 0 || inJ < 0 || inI >= kCurvePoints || inJ >= kCurvePoints || inWave < 0 ||
        inWave >= kWaveSetWaves)
        return;
    std::swap(myCurve->pointX[inWave][inI], myCurve->pointX[inWave][inJ]);
    std::swap(myCurve->pointY[inWave][inI], myCurve->pointY[inWave][inJ]);
    std::swap(myCurve->curveIn[inWave][inI], myCurve->curveIn[inWave][inJ]);
    std::swap(myCurve->curveOut[inWave][inI], myCurve->curveOut[inWave][inJ]);
    // The selection belongs to the shown wave, so its flags are swapped once even when a caller
    // repeats the swap for every wave.
    if (inWave == myWave)
        std::swap(mySelected[inI], mySelected[inJ]);
}

float AM_View_Multipoint::curveValueAt(int inA, int inWave, float inX) const {
    const WavePoints points = wavePoints(*myCurve, inWave, myCurve->pointCount);
    const int a = std::clamp(inA, 0, points.count - 1);
    const SegmentEnds ends = segmentEnds(points, a, myMode == kOpenCurve ? 1 : 0, 0.0f);
    // A segment without width has no parameter for x, so its middle is taken instead of dividing
    // by zero.
    const float t = ends.x1 == ends.x0 ? 0.5f : (inX - ends.x0) / (ends.x1 - ends.x0);
    return segmentCubic(ends, t);
}

void AM_View_Multipoint::insertPoint(float inX, float inY) {
    const int count = myCurve->pointCount;
    if (count >= kCurvePoints)
        return;
    const float x = inX > 1.0f ? 0.999f : inX >= 0.0f ? inX : 0.001f; // not a number: 0.001
    const float y = std::isfinite(inY) ? std::clamp(inY, -1.0f, 1.0f) : 0.0f;
    // The selection flags are not shifted along with the points, so old ones would end up on the
    // wrong points.
    clearSelection();
    for (int w = 0; w < kWaveSetWaves; ++w) {
        // Where the point comes to rest: after the last point not beyond it, never before point 1.
        int at = count;
        // Each wave has its own x values, so the index can differ from wave to wave. In the
        // starting shape, 0.3 passes 0.9 and 0.5, stops at 0.1 and lands at index 2. An equal x
        // goes after the existing point.
        while (at > 1 && x < myCurve->pointX[w][at - 1])
            --at;
        // In the other waves the new point is placed on their existing curve. This must be read
        // before the shift, while the neighbours are still in place.
        const float value = w == myWave ? y : curveValueAt(at - 1, w, x);
        auto shift = [&](float(&ioRows)[kWaveSetWaves][kCurvePoints]) {
            std::memmove(&ioRows[w][at + 1], &ioRows[w][at], sizeof(float) * static_cast<size_t>(count - at));
        };
        shift(myCurve->pointX);
        shift(myCurve->pointY);
        shift(myCurve->curveIn);
        shift(myCurve->curveOut);
        myCurve->pointX[w][at] = x;
        myCurve->pointY[w][at] = value;
        myCurve->curveIn[w][at] = 0.0f;
        myCurve->curveOut[w][at] = 0.0f;
        if (w == myWave)
            selectPoint(at, true);
    }
    // The count grows only after the loop, because curveValueAt reads it for the waves not yet
    // widened.
    myCurve->pointCount = count + 1;
}

bool AM_View_Multipoint::removePoint(int inPoint) {
    const int count = myCurve->pointCount;
    // Point 0 stands at x = 0 for the oscillator: never removed.
    if (inPoint < 1 || inPoint >= count || count <= kMinPoints)
        return false;
    // Deselecting first means that the flag swapped to the end is already clear.
    selectPoint(inPoint, false);
    for (int w = 0; w < kWaveSetWaves; ++w) {
        // Swapping step by step carries the point to the last place and keeps the order of the
        // rest. Removing point 2 of 5 swaps 2 with 3 and 3 with 4, and the smaller count then cuts
        // off index 4.
        for (int i = inPoint; i < count - 1; ++i)
            swapPoints(i, i + 1, w);
        tellClient(w);
    }
    myCurve->pointCount = count - 1;
    return true;
}

// ---- Drawing -----------------------------------------------------------------------------------

void AM_View_Multipoint::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    inContext->pushClip();
    inContext->intersectClip(myGeometry.getBounds());
    myPlot = plotRect();
    AM_fillAndFrame(*inContext, myGeometry.getBounds(), getColour(kMultipointBackground),
                    getColour(kMultipointBorder));
    if (AM_Graphic *graphic = mySlots.getGraphic(0))
        graphic->drawDefault(inContext, myGeometry.getBounds());
    // The label is drawn before the waveform, so it lies beneath it; waves are numbered from 1 for
    // display.
    if (AM_Colour *text = getColour(kMultipointText)) {
        char label[16];
        AM_STD::sprintv(label, "Wave %d", myWave + 1);
        inContext->setPaint(text);
        inContext->setFontSize(32);
        inContext->drawText(label, myPlot, 1, 1);
    }
    if (myMode == kTable)
        drawTable(inContext, myPlot);
    else
        drawCurves(inContext, myPlot);
    if (myRubberBand)
        if (AM_Colour *select = getColour(kMultipointSelectDot)) {
            inContext->setPaint(select);
            inContext->strokeRect(myLimit);
        }
    inContext->popClip();
}

void AM_View_Multipoint::drawTable(AM_Context *inContext, const AM_Rect &inPlot) {
    // Position 2.25 means wave 2 with a quarter of the difference to wave 3. On the last wave both
    // rows are the same.
    const int w = std::min(static_cast<int>(myPosition), kWaveSetWaves - 1);
    const float f = myPosition - static_cast<float>(w);
    const int w2 = w + 1 < kWaveSetWaves ? w + 1 : w;
    const float centre = inPlot.y + inPlot.h / 2.0f;
    auto screenY = [&](float inValue) {
        return band(centre - inValue * inPlot.h / 2.0f, inPlot.y, inPlot.h);
    };
    const float *row = myTable->Wavevalues[w];
    const float *next = myTable->Wavevalues[w2];
    if (AM_Colour *morph = getColour(kMultipointMorphCurve)) {
        AM_Point points[kWaveValues];
        for (int k = 0; k < kWaveValues; ++k)
            points[k] = {inPlot.x + 0.5f + static_cast<float>(k) * inPlot.w / 127.0f,
                         screenY(row[k] + (next[k] - row[k]) * f)};
        inContext->setPaint(morph);
        inContext->strokePolygon(points, kWaveValues, 1.0f, false);
    }
    if (AM_Colour *line = getColour(kMultipointLine)) {
        inContext->setPaint(line);
        for (int k = 0; k < kWaveValues; ++k) {
            const float x = inPlot.x + 0.5f + static_cast<float>(k) * inPlot.w / 127.0f;
            inContext->drawLine({x, centre}, {x, screenY(row[k])}, 1.0f);
        }
    }
}

void AM_View_Multipoint::drawCurves(AM_Context *inContext, const AM_Rect &inPlot) {
    const int count = myCurve->pointCount;
    const int mode = myMode == kOpenCurve ? 1 : 0;
    auto screen = [&](const SegmentEnds &inEnds, float inT) {
        const float x = inEnds.x0 + (inEnds.x1 - inEnds.x0) * inT;
        return AM_Point{
            band(inPlot.x + x * inPlot.w, inPlot.x, inPlot.w) + 0.5f,
            band(inPlot.y + (segmentCubic(inEnds, inT) + 1.0f) * inPlot.h / 2.0f, inPlot.y, inPlot.h)};
    };
    // The finest subdivision below is 25 lines, which needs 26 points; a finer one needs a larger
    // array.
    AM_Point points[26];
    if (AM_Colour *morphColour = getColour(kMultipointMorphCurve)) {
        const int w = std::min(static_cast<int>(myPosition), kWaveSetWaves - 1);
        const float f = myPosition - static_cast<float>(w);
        // The last wave wraps to the first, but myPosition is clamped to that wave, so the
        // fraction is 0 and the first adds nothing.
        const int w2 = (w + 1) % kWaveSetWaves;
        float mixed[4][kCurvePoints];
        const float(*rows[4])[kCurvePoints] = {myCurve->pointX, myCurve->pointY, myCurve->curveIn,
                                               myCurve->curveOut};
        for (int a = 0; a < 4; ++a)
            for (int i = 0; i < kCurvePoints; ++i)
                mixed[a][i] = rows[a][w][i] + (rows[a][w2][i] - rows[a][w][i]) * f;
        const WavePoints morph{mixed[0], mixed[1], mixed[2], mixed[3], count};
        inContext->setPaint(morphColour);
        for (int i = 0; i < count; ++i) {
            const SegmentEnds ends = segmentEnds(morph, i, mode);
            for (int s = 0; s <= 10; ++s)
                points[s] = screen(ends, static_cast<float>(s) * 0.1f);
            inContext->strokePolygon(points, 11, 1.0f, false);
        }
    }
    if (AM_Colour *line = getColour(kMultipointLine)) {
        const WavePoints edited = wavePoints(*myCurve, myWave, count);
        inContext->setPaint(line);
        for (int i = 0; i < count; ++i) {
            const SegmentEnds ends = segmentEnds(edited, i, mode);
            const float d = std::fabs(ends.x1 - ends.x0) * inPlot.w;
            // The number of lines follows the width on screen. On a plot 400 pixels wide, a
            // segment from 0.1 to 0.5 spans 160 pixels and gets 25 lines, one of 4 pixels gets 8,
            // and a vertical one needs a single line.
            const int lines = d == 0.0f ? 1 : d < 10.0f ? 8 : d <= 80.0f ? 10 : 25;
            for (int s = 0; s <= lines; ++s)
                points[s] = screen(ends, static_cast<float>(s) / static_cast<float>(lines));
            inContext->strokePolygon(points, lines + 1, 1.0f, false);
        }
    }
    AM_Colour *dot = getColour(kMultipointDot);
    AM_Colour *selected = getColour(kMultipointSelectDot);
    for (int i = 0; i <= count; ++i) {
        // The extra dot at the end takes its selection from point 0, matching what hitTestPoint
        // returns for it.
        AM_Colour *colour = isSelected(i == count ? 0 : i) ? selected : dot;
        if (!colour)
            continue;
        inContext->setPaint(colour);
        inContext->fillRectBlended({pointScreenX(i) - 2, pointScreenY(i) - 2, 5, 5});
    }
}
