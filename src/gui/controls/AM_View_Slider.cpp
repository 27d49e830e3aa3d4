/*
 * Turns pointer and wheel input into a parameter value and paints that value as graphics, a handle
 * and a bar. Binding port 0 decides between list and continuous behaviour, and that choice steers
 * the mouse code. Drags end in one of two mappings, relative to the press point or absolute on the
 * track, and changes go out through setParameterValueFromUser. Drawing feeds back into input: the
 * handle length measured while painting sets the travel that the mappings use. A second port is
 * polled on the timer and only affects the bar.
 */
#include "gui/controls/AM_View_Slider.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueBar.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
const int32_t kSliderValueTypes[] = {1, 2, 0};
const PortDescriptor kSliderPorts[] = {{0, "Slider Value", 3, kSliderValueTypes},
                                       {1, "Feedback", 1, AM_PortTypes::kMeter}};
// The order matters: draw() fetches colours and graphics by their index in these two tables.
const char kSliderColourSlots[3][32] = {"Background", "Border", "Value"};
const char kSliderGraphicSlots[3][32] = {"SliderBackground", "SliderValue", "SliderHandle"};

} // namespace

AM_View_Slider::AM_View_Slider(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ValueControl(inViewMan, inBounds, 1.0f, 0.0f) {
    AM_ControlRegistry::nameNewControl(*this, kSliderType, "Slider");
    setup(0, 2, kSliderPorts, 0, nullptr, 3, kSliderColourSlots[0], 3, kSliderGraphicSlots[0], false);
    setFlagItems({{"vertical", &myVertical}, {"upsideDown", &myUpsideDown}});
    myInput.setUsesEditGestures(true);
}

// ---- Ports --------------------------------------------------------------------------------------

void AM_View_Slider::valueBound(const ParamInfo &inInfo) {
    // An integer parameter makes the slider a list, which turns off relative dragging and makes
    // the wheel step by whole values.
    myList = inInfo.type == k_int;
    if (myList)
        myNames.rebuild(viewInterface(), &inInfo);
    else
        myNames.clear();
}

// The timer is started only for an accepted feedback parameter, since polling it is all that
// timerTick does.
void AM_View_Slider::otherPortBound(int inPort, const ParamInfo *inInfo) {
    if (inPort == 1 && controlmenu::accepts(kSliderPorts[1], inInfo))
        setTimerEnabled(true);
}

const void *AM_View_Slider::fetchParameterValue(int inPort) {
    return inPort == 1 ? &myFeedback : &myValue;
}

void AM_View_Slider::keepOtherValue(int inPort, float inValue) {
    // The feedback port keeps its own value: shown as the bar, never as the slider's.
    if (inPort == 1)
        myFeedback = inValue;
}

// The base class takes the value first; the rest only updates the info line, and only for a list
// on port 0. A value without a name in the table is shown as a plain integer.
void AM_View_Slider::setParameterValueFromUser(int inPort, const void *inValue) {
    AM_ViewControl::setParameterValueFromUser(inPort, inValue);
    const ParamInfo *info = inPort == 0 && myList ? getParamInfo(0) : nullptr;
    if (!info || !myViewMan || !inValue)
        return;
    AM_View_Interface *vi = viewInterface();
    AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
    line.control = this;
    line.module = vi ? vi->getModuleInfo(info->moduleIndex) : nullptr;
    AM_STD::copyCut(line.title, sizeof line.title, info->longName);
    const float value = AM_floatAt(inValue);
    if (const char *text = myNames.at(value))
        AM_STD::copyCut(line.text, sizeof line.text, text);
    else
        AM_STD::sprintv(line.text, "%d", static_cast<int>(value));
    myViewMan->getInfoLines().setInfoLineState(0, 1);
}

// ---- Mouse --------------------------------------------------------------------------------------

float AM_View_Slider::position() const {
    const float range = myMaximum - myMinimum;
    // Avoids dividing by zero when both ends are equal, as well as unusable limits.
    if (range == 0.0f || !std::isfinite(range))
        return 0.0f;
    const float pos = (myValue - myMinimum) / range;
    if (!std::isfinite(pos))
        return 0.0f;
    // With limits 0 and 10, a value of 2.5 gives 0.25, or 0.75 upside down.
    return myUpsideDown ? 1.0f - pos : pos;
}

bool AM_View_Slider::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // Without a bound parameter a secondary click falls through and acts as an ordinary press.
    if ((inModifiers & AM_Modifier::kSecondary) && getParamInfo(0)) {
        const float point[2] = {inX, inY};
        return openLearnMenu(point, false);
    }
    // Shift is read at the press only, so pressing or releasing it during a drag changes nothing.
    myFine = (inModifiers & AM_Modifier::kShift) != 0;
    // Nothing in this class clears the flag again, so a horizontal slider also stays relative
    // after its first wheel step.
    if (myVertical)
        myRelative = true;
    if (myRelative && !myList) {
        myStartValue = myValue;
        myStartPoint[0] = inX;
        myStartPoint[1] = inY;
    } else {
        absoluteDragTo(inX, inY);
    }
    // Sent even when the press left the value unchanged, as a relative press does.
    float value = myValue;
    sendParameterValue(0, &value);
    return true;
}

void AM_View_Slider::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myRelative && !myList)
        relativeDragTo(inX, inY);
    else
        absoluteDragTo(inX, inY);
}

void AM_View_Slider::relativeDragTo(float inX, float inY) {
    // Distance is measured from the press point, not the last event, so rounding doesn't build up.
    // Screen y grows downwards, hence the swapped operands for vertical.
    float d = myVertical ? myStartPoint[1] - inY : inX - myStartPoint[0];
    if (myUpsideDown)
        d = -d;
    const float range = myMaximum - myMinimum;
    if (myFine)
        d *= 0.01f;
    // The factors multiply. For a vertical slider with range 1 and travel 100, moving up 20 pixels
    // gives 20 * 0.01 * 0.5 = 0.1, and with Shift 0.001. With range 127 neither of the two range
    // factors applies, so one pixel is one unit.
    if (range < 50.0f)
        d *= 0.01f;
    if (range * 1.5f <= verticalTravel())
        d *= 0.5f;
    const float value = std::clamp(myStartValue + d, myMinimum, myMaximum);
    // A NaN passes through std::clamp unchanged, so it has to be stopped here.
    if (!std::isfinite(value))
        return;
    float sent = value;
    setParameterValueFromUser(0, &sent);
}

void AM_View_Slider::absoluteDragTo(float inX, float inY) {
    const float range = myMaximum - myMinimum;
    const float travel = myVertical ? verticalTravel() : horizontalTravel();
    // Equal ends or a handle longer than the track leave nothing to map onto.
    if (range == 0.0f || !std::isfinite(range) || !(travel > 0.0f))
        return;
    // Half the handle is taken off so that the handle's centre lands under the pointer. Vertical
    // with y 0, height 102 and handle 10: travel is 90, half is 5, so pointer y 6 gives 1, 51
    // gives 0.5 and 96 gives 0.
    const float half = std::floor(myHandleLength / 2.0f);
    float p = myVertical ? 1.0f - (inY - (myGeometry.getBounds().y + 1.0f + half)) / travel
                         : (inX - (myGeometry.getBounds().x + 1.0f + half)) / travel;
    // Splits the track into range + 1 equal zones, one per entry. With range 3, 0.6 becomes
    // trunc(2.4) / 3, the entry two above the minimum; the far end gives 4 / 3, which the clamp
    // below brings back to 1.
    if (myList)
        p = std::trunc((range + 1.0f) * p) / range;
    if (!std::isfinite(p))
        return;
    p = std::clamp(p, 0.0f, 1.0f);
    float value = myUpsideDown ? myMaximum - p * range : myMinimum + p * range;
    // Dragging within one list zone therefore sends nothing more.
    if (value != myValue)
        setParameterValueFromUser(0, &value);
}

void AM_View_Slider::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    // A wheel step during a drag would overwrite the start value and point that the drag is
    // measured from.
    if (myInput.isMouseDown())
        return;
    if (myList) {
        float step = inDelta >= 0 ? 1.0f : -1.0f;
        if (myUpsideDown)
            step = -step;
        float value = std::clamp(myValue + step, myMinimum, myMaximum);
        if (value != myValue)
            setParameterValueFromUser(0, &value);
        return;
    }
    // The wheel is played as a relative drag from the centre. Both axes are offset, so a delta of
    // 3 yields a distance of 3 in either orientation, before the direction flip and scaling.
    myRelative = true;
    const float cx = std::trunc(myGeometry.getBounds().x + myGeometry.getBounds().w / 2.0f),
                cy = std::trunc(myGeometry.getBounds().y + myGeometry.getBounds().h / 2.0f);
    myStartValue = myValue;
    myStartPoint[0] = cx;
    myStartPoint[1] = cy;
    const auto n = static_cast<float>(inDelta);
    relativeDragTo(cx + n, cy - n);
}

void AM_View_Slider::timerTick() {
    const std::optional<float> polled =
        controlmenu::polledValue(getParamInfo(1), viewInterface(), isVisible());
    if (!polled)
        return;
    const float v = *polled;
    // Repaints only on a change, so a steady feedback value costs no drawing.
    if (v != myFeedback) {
        myFeedback = v;
        invalidate();
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_Slider::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const float pos = position();
    const AM_Rect &b = myGeometry.getBounds();
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, b, 1.0f);
    // The length is kept for the mouse mapping; when none is returned the previous one stays,
    // initially 0.
    if (const std::optional<float> length =
            AM_ValueBar::handle(inContext, mySlots.getGraphic(2), b, pos, myVertical, 1.0f))
        myHandleLength = *length;
    AM_ValueBar::face(inContext, b, getColour(0), getColour(1));
    if (AM_Graphic *value = mySlots.getGraphic(1))
        value->drawDefault(inContext, b, pos);
    if (AM_Colour *bar = getColour(2)) {
        inContext->setPaint(bar);
        // Inset by one pixel per side, matching the track offset in absoluteDragTo.
        const AM_Rect inner{b.x + 1.0f, b.y + 1.0f, b.w - 2.0f, b.h - 2.0f};
        // A bound feedback parameter brings its own limits, which may differ from the slider's.
        if (const ParamInfo *feedback = getParamInfo(1))
            AM_ValueBar::fill(inContext, inner, myFeedback, feedback->minValue,
                              feedback->maxValue - feedback->minValue, myVertical);
        else
            AM_ValueBar::fill(inContext, inner, myValue, myMinimum, myMaximum - myMinimum, myVertical);
    }
}

// ---- GUI script ---------------------------------------------------------------------------------

void AM_View_Slider::copySettingsTo(AM_ViewControl *inOther) {
    // A control of another type is left untouched.
    if (auto *other = dynamic_cast<AM_View_Slider *>(inOther)) {
        other->myVertical = myVertical;
        other->myUpsideDown = myUpsideDown;
    }
}

void AM_View_Slider::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    propertyline::writeDirection(inFile, inName, myVertical);
    // Written only when set; a new slider starts with it off.
    if (myUpsideDown)
        propertyline::write(inFile, inName, "order", 0, "upsideDown");
}

void AM_View_Slider::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "direction") == 0)
        myVertical = propertyline::readsVertical(inValue);
    else if (std::strcmp(inName, "order") == 0)
        myUpsideDown = std::strcmp(inValue, "upsideDown") == 0;
}
