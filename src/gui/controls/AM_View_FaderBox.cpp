/*
 * Shows up to sixteen faders side by side in one control, each with a range and value of its own,
 * and edits them by pointer. Port 0 carries a running step and port i + 1 belongs to the fader
 * with index i, an offset that recurs wherever the arrays are used. A press, drag or release goes
 * through setFromPointer, which finds the fader, turns the position into a value and sends it out
 * as a user change. Hit test and drawing share cell(), so they agree on where a fader lies. The
 * tick reads the step from the host and moves the highlight.
 */
#include "gui/controls/AM_View_Slider.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KindName.h"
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
// The position in this table must equal the port number: setPortParameter indexes it by port, and
// the constructor passes on just the leading entries.
const PortDescriptor kFaderBoxPorts[] = {
    {0, "Hilite Step", 1, AM_PortTypes::kMeter},   {1, "Value 1", 2, AM_PortTypes::kFloatOrXY},
    {2, "Value 2", 2, AM_PortTypes::kFloatOrXY},   {3, "Value 3", 2, AM_PortTypes::kFloatOrXY},
    {4, "Value 4", 2, AM_PortTypes::kFloatOrXY},   {5, "Value 5", 2, AM_PortTypes::kFloatOrXY},
    {6, "Value 6", 2, AM_PortTypes::kFloatOrXY},   {7, "Value 7", 2, AM_PortTypes::kFloatOrXY},
    {8, "Value 8", 2, AM_PortTypes::kFloatOrXY},   {9, "Value 9", 2, AM_PortTypes::kFloatOrXY},
    {10, "Value 10", 2, AM_PortTypes::kFloatOrXY}, {11, "Value 11", 2, AM_PortTypes::kFloatOrXY},
    {12, "Value 12", 2, AM_PortTypes::kFloatOrXY}, {13, "Value 13", 2, AM_PortTypes::kFloatOrXY},
    {14, "Value 14", 2, AM_PortTypes::kFloatOrXY}, {15, "Value 15", 2, AM_PortTypes::kFloatOrXY},
    {16, "Value 16", 2, AM_PortTypes::kFloatOrXY}};
// draw() fetches colours and graphics by their position in these two lists, so a changed order
// here must be followed there.
const char kFaderBoxColourSlots[4][32] = {"Background", "Border", "Value", "Hilite"};
const char kFaderBoxGraphicSlots[3][32] = {"SliderBackground", "SliderValue", "SliderHandle"};

} // namespace

// The fader count is held to 1 to 16, so 0 becomes 1 and 20 becomes 16. It must never be zero,
// because cell() divides by it and timerTick() takes a modulo of it.
AM_View_FaderBox::AM_View_FaderBox(AM_ViewMan *inViewMan, const AM_Rect &inBounds, int inFaders)
    : AM_ViewControl(inViewMan, inBounds), myFaders(std::clamp(inFaders, 1, kMaxFaders)) {
    nameKind(*this, "FaderBox", AM_ControlRegistry::nextInstanceNumber(kFaderBoxType), kFaderBoxType);
    // Only a box of all sixteen faders is the script's type, made and copied by its factory.
    if (myFaders != kMaxFaders)
        setFactory(nullptr);
    // All sixteen entries get the range 0 to 1, so a fader without a parameter still works: a
    // pointer a quarter of the way along gives 0.25.
    for (int i = 0; i < kMaxFaders; ++i) {
        myMinimum[i] = 0.0f;
        myMaximum[i] = 1.0f;
        myDefault[i] = 0.0f;
        myValues[i] = 0.0f;
    }
    // One step port plus one port per fader: a box of four declares ports 0 to 4.
    setup(0, myFaders + 1, kFaderBoxPorts, 0, nullptr, 4, kFaderBoxColourSlots[0], 3,
          kFaderBoxGraphicSlots[0], true);
}

// The range is taken over only if the port's descriptor accepts the parameter; otherwise the
// earlier range stays. The base class is told in both cases. The current value is not adjusted to
// a new range.
void AM_View_FaderBox::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort >= 1 && inPort <= myFaders && controlmenu::accepts(kFaderBoxPorts[inPort], inInfo)) {
        myMinimum[inPort - 1] = inInfo->minValue;
        myMaximum[inPort - 1] = inInfo->maxValue;
        myDefault[inPort - 1] = inInfo->defaultValue;
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

// Each port answers its own value (the step port the last step read), so key control and hover
// information show the fader they are about.
const void *AM_View_FaderBox::fetchParameterValue(int inPort) {
    // The caller gets a pointer into the box, so it sees later changes and must not outlive the
    // box.
    if (inPort >= 1 && inPort <= myFaders)
        return &myValues[inPort - 1];
    // Port numbers outside the box's range end up here as well.
    return &myStepValue;
}

// The box's own copy is updated first, then the base class gets the call, also for a null value or
// an unknown port. Nothing is clamped here, and a new step does not move the highlight, which is
// done by timerTick().
void AM_View_FaderBox::setParameterValue(int inPort, const void *inValue) {
    if (inValue && inPort >= 1 && inPort <= myFaders)
        myValues[inPort - 1] = AM_floatAt(inValue);
    else if (inValue && inPort == 0)
        myStepValue = AM_floatAt(inValue);
    AM_ViewControl::setParameterValue(inPort, inValue);
}

// ---- Geometry and mouse ---------------------------------------------------------------------------

AM_Rect AM_View_FaderBox::cell(int inIndex) const {
    const AM_Rect &b = myGeometry.getBounds();
    const auto i = static_cast<float>(inIndex), n = static_cast<float>(myFaders);
    // Vertical faders divide the width, horizontal ones the height. One unit is left free at the
    // box's edge and half a unit on both sides of a cell. With sixteen vertical faders in a width
    // of 162 the step is 10: cell 0 starts at 1.5 and is 9 wide, cell 1 starts at 11.5.
    if (myVertical) {
        const float step = (b.w - 2.0f) / n;
        return {b.x + 1.0f + 0.5f + i * step, b.y + 1.0f, step - 1.0f, b.h - 2.0f};
    }
    const float step = (b.h - 2.0f) / n;
    return {b.x + 1.0f, b.y + 1.0f + 0.5f + i * step, b.w - 2.0f, step - 1.0f};
}

// Only the axis along which the faders are lined up is tested, so a vertical fader keeps following
// a pointer that has left the box at the top or bottom. The gaps between cells belong to no fader
// and give -1.
int AM_View_FaderBox::faderAt(float inX, float inY) const {
    for (int i = 0; i < myFaders; ++i) {
        const AM_Rect c = cell(i);
        if (myVertical ? (inX >= c.x && inX < c.x + c.w) : (inY >= c.y && inY < c.y + c.h))
            return i;
    }
    return -1;
}

void AM_View_FaderBox::setFromPointer(float inX, float inY) {
    const int i = faderAt(inX, inY);
    if (i < 0)
        return;
    const AM_Rect c = cell(i);
    // The top of a vertical fader is 1, the left end of a horizontal one 0. In a cell 100 high, a
    // pointer 25 below the top gives 0.75, which in a range of -1 to 1 becomes 0.5.
    float p = myVertical ? 1.0f - (inY - c.y) / c.h : (inX - c.x) / c.w;
    // A cell with no height or width makes the division infinite or NaN, and clamp would let a NaN
    // through.
    if (!std::isfinite(p))
        return;
    p = std::clamp(p, 0.0f, 1.0f);
    float value = myMinimum[i] + (myMaximum[i] - myMinimum[i]) * p;
    // An unchanged value is not sent again, so a release on the spot of the last drag causes no
    // second change.
    if (value != myValues[i] && std::isfinite(value))
        setParameterValueFromUser(i + 1, &value);
}

// A primary press counts as handled even when it lands in a gap and changes nothing.
bool AM_View_FaderBox::mouseDown(float inX, float inY, uint32_t inModifiers) {
    if (inModifiers & AM_Modifier::kSecondary)
        return false;
    setFromPointer(inX, inY);
    return true;
}

// The fader is looked up anew at each move, so a sweep across the box sets one fader after
// another; those jumped over by a fast move keep their values.
void AM_View_FaderBox::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    setFromPointer(inX, inY);
}

void AM_View_FaderBox::mouseUp(float inX, float inY, uint32_t inModifiers) {
    setFromPointer(inX, inY);
}

void AM_View_FaderBox::timerTick() {
    // The host's value, not the copy the box answers with.
    const void *value = AM_ViewControl::fetchParameterValue(0);
    if (!value)
        return;
    // The test below is written as a negated "less than" so that NaN is turned away too;
    // converting such a value to int would be undefined.
    float v = AM_floatAt(value);
    // The value truncated, taken modulo the fader count; beyond what an int holds there is no step.
    if (!(std::fabs(v) < 2147483647.0f))
        return;
    // The remainder of a negative number is negative in C++, hence the added count and second
    // modulo. With eight faders 9.7 gives 1 and -1 gives 7.
    const int idx = ((static_cast<int>(v) % myFaders) + myFaders) % myFaders;
    if (idx != myHighlighted) {
        myHighlighted = idx;
        // This also stores the step that port 0 answers with. It is refreshed only when the
        // highlight moves, so a change from 3.2 to 3.8 leaves 3.2 there.
        setParameterValue(0, &v);
    }
}

// ---- Menus --------------------------------------------------------------------------------------

bool AM_View_FaderBox::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const int command = controlmenu::ownCommand(inEntry.id);
    if (inMenuId == AM_Menu::kEditMenuId && command >= 0) {
        if (controlmenu::toggleFlag(flagItems(), command))
            invalidate();
        return true;
    }
    return false;
}

void AM_View_FaderBox::addOwnEditItems(const float *) {
    // menuCommand() toggles by position in the same flagItems() list, so both must keep using it.
    controlmenu::addFlagItems(myViewMan->getMenus(), flagItems());
}

// ---- Drawing ------------------------------------------------------------------------------------

void AM_View_FaderBox::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const AM_Rect &b = myGeometry.getBounds();
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, b, 1.0f);
    AM_ValueBar::face(inContext, b, getColour(0), getColour(1));
    AM_Graphic *valueGraphic = mySlots.getGraphic(1), *handle = mySlots.getGraphic(2);
    AM_Colour *valueColour = getColour(2), *hilite = getColour(3);
    for (int i = 0; i < myFaders; ++i) {
        const AM_Rect c = cell(i);
        const float range = myMaximum[i] - myMinimum[i];
        // Equal ends give no position and no bar.
        const bool mapped = range != 0.0f && std::isfinite(range);
        float pos = mapped ? (myValues[i] - myMinimum[i]) / range : 0.0f;
        if (!std::isfinite(pos))
            pos = 0.0f;
        if (valueGraphic)
            valueGraphic->drawDefault(inContext, c, pos);
        AM_Colour *paint = (i == myHighlighted && hilite) ? hilite : valueColour;
        AM_Rect bar{};
        if (paint && mapped &&
            AM_ValueBar::barRect({c.x + 1.0f, c.y + 1.0f, c.w - 2.0f, c.h - 2.0f}, myValues[i], myMinimum[i],
                                 range, myVertical, bar)) {
            // A highlighted bar thinner than one unit is widened around its centre, so the step
            // stays visible on a fader with hardly any bar: height 0.2 at y 50 becomes height 1 at
            // y 49.6.
            if (myVertical && i == myHighlighted && bar.h < 1.0f) {
                bar.y -= (1.0f - bar.h) / 2.0f;
                bar.h = 1.0f;
            }
            inContext->setPaint(paint);
            inContext->fillRectBlended(bar);
        }
        if (handle && handle->getWidth() > 0.0f && handle->getHeight() > 0.0f) {
            // The handle fills the cell crosswise and keeps its proportions: a 20 by 10 graphic in
            // a cell 9 wide is 4.5 high. It travels over the cell's length less its own, so at
            // both ends it stays inside.
            if (myVertical) {
                const float length = handle->getHeight() * c.w / handle->getWidth();
                handle->drawDefault(inContext, {c.x, c.y + (c.h - length) * (1.0f - pos), c.w, length}, pos);
            } else {
                const float length = handle->getWidth() * c.h / handle->getHeight();
                handle->drawDefault(inContext, {c.x + (c.w - length) * pos, c.y, length, c.h}, pos);
            }
        }
    }
}

// ---- GUI script ---------------------------------------------------------------------------------

void AM_View_FaderBox::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    propertyline::writeDirection(inFile, inName, myVertical);
}

void AM_View_FaderBox::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "direction") == 0)
        myVertical = propertyline::readsVertical(inValue);
}
