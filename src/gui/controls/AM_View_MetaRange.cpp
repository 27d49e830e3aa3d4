/*
 * Lets the user see and set how far a meta pushes one parameter. Port 2 names the target and
 * resizes both offset ranges to its span, while ports 0 and 1 carry the offsets, and port 0's key
 * also finds the source axis. A press chooses a drag mode, and the drag then writes an offset or
 * the target itself. The timer polls target and source and asks for a redraw when either has
 * moved. The double-click cycle is shared by the instances; the other state belongs to one
 * control.
 */
#include "gui/controls/AM_View_MetaRange.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueBar.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const PortDescriptor kMetaRangePorts[] = {{0, "Upper", 1, AM_PortTypes::kFloat},
                                          {1, "Lower", 1, AM_PortTypes::kFloat},
                                          {2, "Param", 1, AM_PortTypes::kTarget}};
// Drawing fetches colours by position: 0 fill, 1 outline and centre line, 2 markers, 3 modulation
// line. Reordering the names would swap them.
const char kMetaRangeColourSlots[4][32] = {"Background", "Border", "Value", "MetaLine"};
const char kMetaRangeGraphicSlots[5][32] = {"MetaRangeBackground", "MetaRangeUpper", "MetaRangeLower",
                                            "MetaUniPolar", "MetaBiPolar"};
// The axes that drive metas 1 to 8.
const char *const kAxisKeys[8] = {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"};

int gCycle = 0; // shared by every meta range: 0 defaults, 1 and 2 the two reaching pairs

// The result is not clamped: 30 in 0 to 120 gives 0.25, 150 gives 1.25. An empty range gives 0,
// which keeps NaN out of coordinates.
float shareOf(float inValue, float inMinimum, float inMaximum) {
    const float range = inMaximum - inMinimum;
    if (range == 0.0f || !std::isfinite(range))
        return 0.0f;
    const float share = (inValue - inMinimum) / range;
    return std::isfinite(share) ? share : 0.0f;
}
} // namespace

AM_View_MetaRange::AM_View_MetaRange(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kMetaRangeType, "MetaRange");
    setup(0, 3, kMetaRangePorts, 0, nullptr, 4, kMetaRangeColourSlots[0], 5, kMetaRangeGraphicSlots[0], true);
}

void AM_View_MetaRange::resetClassState() {
    AM_ControlRegistry::resetInstanceNumbers(kMetaRangeType);
    gCycle = 0;
}

int AM_View_MetaRange::getCycle() {
    return gCycle;
}

void AM_View_MetaRange::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    AM_ViewControl::addChildControl(inChild, inLayerMask, true);
}

// ---- Ports --------------------------------------------------------------------------------------

void AM_View_MetaRange::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == 0 && controlmenu::accepts(kMetaRangePorts[0], inInfo)) {
        myUpper.minimum = inInfo->minValue;
        myUpper.maximum = inInfo->maxValue;
        myUpper.defaultValue = inInfo->defaultValue;
        // One zeroed byte more than is copied, so a key that fills the whole field is still
        // terminated.
        char key[kParamKeyLength + 1] = {};
        std::memcpy(key, inInfo->shortName, kParamKeyLength);
        int number = 0;
        // The tens digit selects the meta: "ML37" scans as 37, 37 / 10 is 3, and entry 2 of the
        // axis table is "X_2". A key that does not scan gives 0.
        const int meta = AM_STD::SScanf(key, "ML%d", &number) == 1 ? number / 10 : 0;
        // Only metas 1 to 8 have an axis; any other key leaves the source as it was.
        AM_View_Interface *vi = viewInterface();
        if (meta >= 1 && meta <= 8 && vi)
            mySource = vi->findParameter("PCore", kAxisKeys[meta - 1]);
    } else if (inPort == 1 && controlmenu::accepts(kMetaRangePorts[1], inInfo)) {
        myLower.minimum = inInfo->minValue;
        myLower.maximum = inInfo->maxValue;
        myLower.defaultValue = inInfo->defaultValue;
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

// Offsets go back to -100 to 100 at zero. The source stays, since it comes from port 0 and not
// from the target.
void AM_View_MetaRange::unassign() {
    myUpper = Offset{};
    myLower = Offset{};
    myTarget = nullptr;
}

void AM_View_MetaRange::setParameterValue(int inPort, const void *inValue) {
    invalidate();
    if (inPort == 0 || inPort == 1) {
        if (inValue)
            (inPort == 0 ? myUpper : myLower).value = AM_floatAt(inValue);
        AM_ViewControl::setParameterValue(inPort, inValue);
        return;
    }
    if (inPort != 2 || !inValue)
        return;
    // Port 2 carries the target's parameter id as a float. The negated test catches NaN as well as
    // negative ids.
    const float id = AM_floatAt(inValue);
    if (!(id >= 0.0f)) {
        unassign();
        return;
    }
    AM_View_Interface *vi = viewInterface();
    // As a float the limit is 2147483648, so whatever passes fits an int. An id without a
    // parameter keeps the previous target.
    const ParamInfo *target = vi && id < 2147483647.0f ? vi->getParameterInfo(static_cast<int>(id)) : nullptr;
    if (!target)
        return;
    myTarget = target;
    myTargetValue = AM_floatAt(vi->getParameterValue(target->id));
    mySymmetric = target->maxValue == -target->minValue;
    // The manager gives "ML" and "MR" the same span when the target changes; the control keeps
    // its own fields and writes no descriptor.
    const float r = target->maxValue - target->minValue;
    // An offset may move the target across its full span either way: a target of 0 to 127 gives
    // -127 to 127.
    for (Offset *offset : {&myUpper, &myLower}) {
        offset->minimum = -r;
        offset->maximum = r;
        offset->defaultValue = 0.0f;
    }
    // Values set under a wider target are pulled into the new span: 100 becomes 50 when the span
    // is 50. The base class is called directly because the fields are already up to date.
    float upper = std::clamp(myUpper.value, -r, r), lower = std::clamp(myLower.value, -r, r);
    myUpper.value = upper;
    myLower.value = lower;
    AM_ViewControl::setParameterValue(0, &upper);
    AM_ViewControl::setParameterValue(1, &lower);
}

void AM_View_MetaRange::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The editor is given myTyped as its buffer, so comparing the pointer singles out this
    // control's own edit.
    if (inMessage == AM_Message_TextEdited && inData == myTyped && (myEditState & kEditMode)) {
        int code = 0;
        // Typing 35 gives meta 3 and slot 5, hence "ML35", "MR35" and "MT35". Text that is not a
        // number binds nothing.
        if (AM_STD::SScanf(myTyped, "%d", &code) == 1 && code > 10 && code <= 88) {
            char key[16];
            const int meta = code / 10, slot = code % 10;
            AM_STD::sprintv(key, "ML%d%d", meta, slot);
            myPorts.connectParameter("Upper", "PCore", key, "generic");
            AM_STD::sprintv(key, "MR%d%d", meta, slot);
            myPorts.connectParameter("Lower", "PCore", key, "generic");
            AM_STD::sprintv(key, "MT%d%d", meta, slot);
            myPorts.connectParameter("Param", "PCore", key, "generic");
        }
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// ---- Geometry and mouse ---------------------------------------------------------------------------

float AM_View_MetaRange::markerX(const Offset &inOffset) const {
    // The inset of 3.5 is half a marker's width, so a marker at either limit stays inside. At
    // width 167 a share of 0.5 gives 3.5 + 80 = 83.5, the centre.
    return myGeometry.getBounds().x + 3.5f +
           (myGeometry.getBounds().w - 7.0f) * shareOf(inOffset.value, inOffset.minimum, inOffset.maximum);
}

float AM_View_MetaRange::targetShare() const {
    return myTarget ? shareOf(myTargetValue, myTarget->minValue, myTarget->maxValue) : 0.0f;
}

AM_Graphic *AM_View_MetaRange::scaleGraphic() const {
    return mySlots.getGraphic(mySymmetric ? 4 : 3);
}

bool AM_View_MetaRange::scaleRect(AM_Rect &outRect) const {
    AM_Graphic *scale = myTarget ? scaleGraphic() : nullptr;
    if (!scale)
        return false;
    const AM_Rect &b = myGeometry.getBounds();
    const float gw = scale->getWidth(), gh = scale->getHeight();
    // The graphic slides so that the target's present value sits on the centre line: 320 wide with
    // a share of 0.25, it starts 80 left of centre.
    outRect = {b.x + b.w / 2.0f - gw * targetShare(), b.y + (b.h - gh) / 2.0f, gw, gh};
    return true;
}

bool AM_View_MetaRange::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myDownPoint[0] = inX;
    myDownPoint[1] = inY;
    myDragMode = -1;
    const AM_Rect &b = myGeometry.getBounds();
    const float xU = markerX(myUpper), xL = markerX(myLower);
    // Squared distances to the markers' bases, the upper on the top edge and the lower on the
    // bottom edge. Under 100 means closer than 10 units, and a tie goes to the lower marker.
    // Markers are tried before the scale, which can lie beneath them.
    const float dU = (inX - xU) * (inX - xU) + (inY - b.y) * (inY - b.y);
    const float dL = (inX - xL) * (inX - xL) + (inY - (b.y + b.h)) * (inY - (b.y + b.h));
    const bool lowerNearer = dL <= dU;
    if ((lowerNearer ? dL : dU) < 100.0f) {
        myDragMode = lowerNearer ? 1 : 0;
        return true;
    }
    AM_Rect scale{};
    if (scaleRect(scale) && pointInRect(scale, inX, inY)) {
        myDragMode = 2;
        myDragStartValue = myTargetValue;
        return true;
    }
    return false;
}

void AM_View_MetaRange::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    const float travel = myGeometry.getBounds().w - 7.0f;
    // A control no wider than the markers' margins has no track to map onto.
    if (myDragMode < 0 || !(travel > 0.0f))
        return;
    if (myDragMode == 0 || myDragMode == 1) {
        Offset &offset = myDragMode == 0 ? myUpper : myLower;
        const float a = std::clamp((inX - (myGeometry.getBounds().x + 3.0f)) / travel, 0.0f, 1.0f);
        float value = offset.minimum + a * (offset.maximum - offset.minimum);
        if (value != offset.value && std::isfinite(value))
            setParameterValueFromUser(myDragMode, &value);
        return;
    }
    AM_View_Interface *vi = viewInterface();
    if (!myTarget || !vi || inX == myDownPoint[0])
        return;
    const float lo = myTarget->minValue, hi = myTarget->maxValue;
    // Dragging right brings lower values to the centre, hence the minus: for 0 to 100 and a travel
    // of 160, moving 16 right takes off 10. Counting from the press keeps rounding from adding up.
    float value = myDragStartValue - (hi - lo) / travel * (inX - myDownPoint[0]);
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, std::min(lo, hi), std::max(lo, hi));
    if (value != myTargetValue) {
        // The announced value is read back after the set. myTargetValue is not touched here;
        // timerTick notices the difference and redraws.
        vi->setParameter(myTarget->id, &value);
        vi->parameterChanged(myTarget->id, vi->getParameterValue(myTarget->id));
    }
}

void AM_View_MetaRange::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (myEditState & kEditMode) {
        if (myViewMan) {
            myTyped[0] = 0;
            myViewMan->openTextEditor(this, 0, "", myTyped, sizeof myTyped, false);
        }
        return;
    }
    const int n = myTarget ? gCycle : 0;
    const float v = myTargetValue;
    const float lo = myTarget ? myTarget->minValue : 0.0f, hi = myTarget ? myTarget->maxValue : 0.0f;
    float upper = myUpper.defaultValue, lower = myLower.defaultValue;
    // These pairs let the offsets reach the target's limits. For 0 to 100 at 30, step 1 gives
    // upper -30 and lower 70, and step 2 swaps them.
    if (n == 1) {
        upper = lo - v;
        lower = hi - v;
    } else if (n == 2) {
        lower = lo - v;
        upper = hi - v;
    }
    if (n == 2) {
        setParameterValueFromUser(1, &lower);
        setParameterValueFromUser(0, &upper);
    } else {
        setParameterValueFromUser(0, &upper);
        setParameterValueFromUser(1, &lower);
    }
    gCycle = n >= 2 ? 0 : n + 1;
}

void AM_View_MetaRange::timerTick() {
    AM_View_Interface *vi = viewInterface();
    if (!vi || !isVisible())
        return;
    bool changed = false;
    // Both parameters can change elsewhere, so each is compared with the last value seen, and one
    // redraw serves both.
    auto poll = [&](const ParamInfo *inInfo, float &ioValue) {
        if (!inInfo)
            return;
        const void *value = vi->getParameterValue(inInfo->id);
        if (value && AM_floatAt(value) != ioValue) {
            ioValue = AM_floatAt(value);
            changed = true;
        }
    };
    poll(myTarget, myTargetValue);
    poll(mySource, mySourceValue);
    if (changed)
        invalidate();
}

// Its own menu offers nothing to run; the edit menu's items are the common ones.
bool AM_View_MetaRange::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &) {
    return inMenuId != AM_Menu::kEditMenuId;
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_MetaRange::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const AM_Rect &b = myGeometry.getBounds();
    const float cx = b.x + b.w / 2.0f, cy = b.y + b.h / 2.0f;
    if (AM_Colour *background = getColour(0)) {
        inContext->setPaint(background);
        inContext->fillRectBlended(b);
    }
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, b, 1.0f);
    AM_Rect scale{};
    if (scaleRect(scale))
        scaleGraphic()->drawDefault(inContext, scale, 1.0f);
    if (AM_Colour *line = getColour(3); line && myTarget && mySource && b.w > 7.0f) {
        const float u = mySourceValue;
        // A source at or above zero uses the upper offset, a negative one the lower, each as a
        // share of its own limit. At width 167, with upper 50 of 100 and the source at 100, the
        // line runs 160 * 100 * 0.5 * 0.005 = 40 to the right.
        float k = u >= 0.0f ? myUpper.value / myUpper.maximum : myLower.value / myLower.minimum;
        if (!std::isfinite(k))
            k = 0.0f; // an offset range ending at zero
        inContext->setPaint(line);
        inContext->drawLine({cx, cy}, {cx + (b.w - 7.0f) * u * k * 0.005f, cy}, 1.0f);
    }
    if (AM_Colour *border = getColour(1)) {
        inContext->setPaint(border);
        AM_ValueBar::outline(inContext, b);
        inContext->drawLine({cx, b.y + 0.5f}, {cx, b.y + b.h - 0.5f}, 1.0f);
    }
    if (AM_Colour *value = getColour(2); value && b.w > 7.0f) {
        const float xU = markerX(myUpper), xL = markerX(myLower);
        const AM_Point upper[3] = {{xU - 3.5f, b.y}, {xU, cy}, {xU + 3.5f, b.y}};
        const AM_Point lower[3] = {{xL + 3.5f, b.y + b.h}, {xL, cy}, {xL - 3.5f, b.y + b.h}};
        inContext->setPaint(value);
        inContext->fillPolygon(upper, 3);
        inContext->fillPolygon(lower, 3);
    }
}
