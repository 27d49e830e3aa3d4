/*
 * Turns vertical mouse movement into values for port 0 and draws the current value as a position
 * from 0 to 1. mouseDown keeps the start point and start value, and dragTo, reached from mouseDrag
 * and from the wheel, works out the new value from them and hands it to setParameterValueFromUser.
 * The menu port decides whether a press drags or opens the list of entries, and a picked entry
 * comes back through menuCommand as a value for port 1. One group of settings steers both dragging
 * and drawing; the edit menu, the property records and the script lines change it.
 */
#include "gui/controls/AM_View_Knob.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/ControlMenuCodes.h"
#include "gui/controls/PropertyLines.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

namespace {
// The row order is the port number: the handlers below test for port 1, and a parameter for the
// menu is checked against row 1.
const PortDescriptor kKnobPorts[] = {{0, "Knob Value", 2, AM_PortTypes::kFloatOrXY},
                                     {1, "Menu", 1, AM_PortTypes::kInt}};
// The order matters to draw(), which fetches background, foreground and pointer as slots 0, 1 and
// 2.
const char kKnobGraphicSlots[3][32] = {"KnobBackground", "KnobForeGround", "KnobForePointer"};

// Value names of the blend-mode records, ending with an empty entry.
const char kBlendNames[12][32] = {"selected", "normal",      "multiply",   "screen",     "overlay", "darken",
                                  "lighten",  "colourdodge", "colourburn", "difference", "colour",  ""};

// Rounded to hundredths, halves away from zero.
float roundHundredths(float inValue) {
    // The sign is taken off first because truncation goes towards zero: -1.237 becomes 123.7, then
    // 124.2, then 124, and returns as -1.24.
    const float magnitude = std::trunc(std::fabs(inValue) * 100.0f + 0.5f) * 0.01f;
    return inValue < 0.0f ? -magnitude : magnitude;
}
// A step of 0 gives false, so an unset snap never holds the knob. A value of 0 is a multiple of
// any finite step other than 0.
bool isMultipleOf(float inValue, float inStep) {
    return inStep != 0.0f && std::isfinite(inStep) && std::fmod(inValue, inStep) == 0.0f;
}
// A script's percentage as drawing takes it: finite and within reach of the knob.
float drawablePercent(float inPercent, float inFallback) {
    // NaN must be caught before the clamp, which would pass it through; infinities take the
    // fallback as well.
    return std::isfinite(inPercent) ? std::clamp(inPercent, -1000.0f, 1000.0f) : inFallback;
}
} // namespace

AM_View_Knob::AM_View_Knob(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ValueControl(inViewMan, inBounds, 100.0f, 50.0f) {
    AM_ControlRegistry::nameNewControl(*this, kKnobType, "Knob");
    setup(0, 2, kKnobPorts, 0, nullptr, 0, nullptr, 3, kKnobGraphicSlots[0], false);
    myInput.setUsesEditGestures(true);
}

// The step and the period share one field, and the modulo flag says which it is, so at most one of
// quantizeStep() and moduloPeriod() is above zero. Zero, negative and NaN settings switch both
// off.
float AM_View_Knob::quantizeStep() const {
    return (!mySettings.modulo && mySettings.quantize > 0.0f) ? mySettings.quantize : 0.0f;
}
float AM_View_Knob::moduloPeriod() const {
    return (mySettings.modulo && mySettings.quantize > 0.0f) ? mySettings.quantize : 0.0f;
}

// ---- Ports --------------------------------------------------------------------------------------

void AM_View_Knob::valueBound(const ParamInfo &) {
    // The step depends on the bound range, so it is taken anew at each binding. A range of 100
    // matches no row of kDragSteps and gets 1.
    myDragStep = dragStepFor(myMaximum - myMinimum);
}

void AM_View_Knob::otherPortBound(int inPort, const ParamInfo *inInfo) {
    // A null info skips the type check and reaches bind() too; a parameter the check refuses is
    // not handed to the menu.
    if (inPort == 1 && (!inInfo || controlmenu::accepts(kKnobPorts[1], inInfo))) {
        myMenu.bind(viewInterface(), inInfo);
        if (!inInfo)
            invalidate();
    }
}

void AM_View_Knob::keepOtherValue(int inPort, float inValue) {
    if (inPort == 1)
        myMenu.setValue(inValue);
}

void AM_View_Knob::otherValueTaken(int inPort) {
    if (inPort == 1)
        myMenu.showInLabel(this);
}

void AM_View_Knob::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    // The base adds the child first, so it is already in place when the menu port looks at it as a
    // possible label.
    AM_ViewControl::addChildControl(inChild, inLayerMask, inPlaceRelative);
    myMenu.adoptLabel(inChild);
}

// While the menu entry disables the knob, keys are refused just as drags and the wheel are.
bool AM_View_Knob::acceptsKeyControl() const {
    return myMenu.enabled && AM_ViewControl::acceptsKeyControl();
}

// ---- Mouse --------------------------------------------------------------------------------------

bool AM_View_Knob::openValueMenu(const float *inPoint) {
    myViewMan->getMenus().begin(this, inPoint, 0);
    const int current = myMenu.texts.indexOf(myMenu.value);
    // Stays 0 when the current value matches no entry; otherwise it holds the item that the popup
    // is run with.
    int ticked = 0;
    for (int i = 0; i < myMenu.texts.size(); ++i) {
        // The item code carries the entry's index, not its value; menuCommand adds the list's
        // minimum to get the value.
        const int item =
            myViewMan->getMenus().addItem(0, AM_Menu::itemCode(i, AM_Menu::kValueKind), myMenu.texts.entry(i),
                                          0, AM_Menu::checkFlags(i == current), nullptr);
        if (i == current)
            ticked = item;
    }
    myViewMan->getMenus().addSeparator();
    addLearnItems(true);
    return myViewMan->runPopupMenu(ticked);
}

bool AM_View_Knob::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myDownPoint[0] = myLastPoint[0] = inX;
    myDownPoint[1] = myLastPoint[1] = inY;
    // Cleared before the early returns below, so a press that opens a menu or resets the value
    // leaves no drag behind.
    myDragging = false;
    if (!myViewMan)
        return false;
    const float point[2] = {inX, inY};
    const bool context = (inModifiers & AM_Modifier::kSecondary) != 0;
    // Without a bound list a secondary click can only offer the learn menu, and that needs a
    // parameter on port 0.
    if (context && !myMenu.bound) {
        if (!getParamInfo(0))
            return false;
        return openLearnMenu(point, true);
    }
    if (!myMenu.enabled || context)
        return openValueMenu(point);

    if (mySettings.touchSelect && myMenu.bound)
        if (const char *page = myMenu.currentText())
            myViewMan->selectPage(page);
    // A Control click sets the default and ends here: no start value is taken and no drag begins.
    if (inModifiers & AM_Modifier::kControl) {
        float value = myDefault;
        setParameterValueFromUser(0, &value);
        return false;
    }
    // Fixed for the whole drag at the press, so pressing or letting go of Shift later changes
    // nothing. A custom scale of exactly 0.01 selects fine mode too.
    myFine = (inModifiers & AM_Modifier::kShift) || mySettings.customScale == 0.01f;
    myStartValue = myValue;
    float value = myValue;
    sendParameterValue(0, &value);
    myDragging = true;
    return true;
}

void AM_View_Knob::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    myLastPoint[0] = inX;
    myLastPoint[1] = inY;
    if (myDragging)
        dragTo(inY);
}

void AM_View_Knob::dragTo(float inY) {
    // Screen y grows downwards, so moving up gives a positive distance. Each candidate is counted
    // from the start of the drag, not from the last event, so rounding does not add up.
    const float dy = myDownPoint[1] - inY;
    const float range = myMaximum - myMinimum;
    const float scale = mySettings.customScale;
    float candidate;
    if (myFine) {
        // Fine mode moves 0.01 per pixel, or a whole unit per pixel where the drag step is above
        // 9, as it is for ranges over 1000.
        candidate = myStartValue + (myDragStep <= 9.0f ? dy * 0.01f : dy);
    } else if (scale != 0.0f) {
        // The custom scale moves in whole quanta that shrink with the range. With a range of 100,
        // a scale of 0.3 and 5 pixels, 1.5 is cut to 1 quantum, so the value rises by 1.
        const float quantum = range >= 50.0f ? 1.0f : range >= 25.0f ? 0.5f : range >= 11.0f ? 0.2f : 0.1f;
        candidate = myStartValue + quantum * std::trunc(scale * dy / quantum);
    } else {
        // A range of 100 has a drag step of 1, so 10 pixels move the value by 5 and 200 pixels
        // cross the whole range.
        candidate = myStartValue + dy * 0.5f * myDragStep;
    }
    if (!std::isfinite(candidate))
        return; // a custom scale a script made NaN or huge moves nothing
    const float snap = mySettings.customSnap;
    // On a multiple of the snap, up to three drag events are swallowed so the value rests there.
    // The next one takes the pointer's full distance, since the candidate is counted from the
    // start.
    if (!myFine && snap != 0.0f && isMultipleOf(myValue, snap) && mySnapHold > 0) {
        --mySnapHold;
        return;
    }
    candidate = std::clamp(candidate, myMinimum, myMaximum);
    if (candidate != myValue) {
        float value = roundHundredths(candidate);
        // Moves at most one step per event, counted from the current value: at 10 with a step of
        // 5, a candidate of 17 gives 15 and one of 13 stays at 10. The grid therefore follows the
        // value it started from, so 3 goes to 8.
        if (const float q = quantizeStep(); q > 0.0f) {
            if (value >= myValue + q)
                value = myValue + q;
            else if (value <= myValue - q)
                value = myValue - q;
            else
                value = myValue;
        }
        setParameterValueFromUser(0, &value);
    }
    // Arms the hold again whenever the value sits on a multiple after the move; a snap of 0 never
    // arms it.
    if (isMultipleOf(myValue, snap))
        mySnapHold = 3;
}

void AM_View_Knob::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    if (!myMenu.enabled)
        return;
    if (myInput.isMouseDown() && myDragging) {
        // During a drag the wheel shifts the start point instead of the value, so the next mouse
        // move keeps the wheel's share rather than jumping back.
        myDownPoint[1] += static_cast<float>(inDelta) * 0.2f;
        dragTo(myLastPoint[1]);
        return;
    }
    if (const float q = quantizeStep(); q > 0.0f) {
        float value = inDelta > 0 ? myValue + q : myValue - q;
        // A step that would leave the range is dropped, not clamped: at 98 with a step of 5 and a
        // maximum of 100 the value stays.
        if (value >= myMinimum && value <= myMaximum)
            setParameterValueFromUser(0, &value);
        return;
    }
    // One notch is a drag of two pixels per step from the centre, without the custom scale.
    const float saved = mySettings.customScale;
    // Must be 0 before mouseDown, which would take 0.01 as fine mode, and during dragTo, which
    // then uses the drag step: a delta of 1 gives 2 pixels, 2 * 0.5 * myDragStep, so one drag
    // step.
    mySettings.customScale = 0.0f;
    const float x = std::trunc(myGeometry.getBounds().x + myGeometry.getBounds().w / 2.0f),
                y = std::trunc(myGeometry.getBounds().y + myGeometry.getBounds().h / 2.0f);
    if (mouseDown(x, y, 0))
        mouseDrag(x, y - 2.0f * static_cast<float>(inDelta), 0);
    // No real button press stands behind this drag, so it is ended here by hand.
    myDragging = false;
    mySettings.customScale = saved;
}

// Without a period this is the plain default. With a period of 12, a default of 0 and a value of
// 31, the target walks 12, 24, 36 and stops inside the window from 25 to 37, so the knob takes the
// shortest way round.
std::optional<float> AM_View_Knob::doubleClickValue() const {
    float target = myDefault;
    const float m = moduloPeriod();
    if (m > 0.0f && std::isfinite(m) && std::isfinite(target) && std::isfinite(myValue)) {
        // The default moved by whole periods into the current one. Many periods are taken at once,
        // and the walks are bounded: a period below the value's precision must not hang the editor.
        const float high = myValue + m / 2.0f, low = myValue - m / 2.0f;
        const double periods = std::floor((static_cast<double>(target) - myValue) / m);
        // Beyond 64 periods one subtraction brings the target to within about a period of the
        // value, and the walks below finish the job. It is done in double to keep precision.
        if (std::fabs(periods) > 64.0)
            target = static_cast<float>(target - periods * m);
        for (int walk = 0; target >= high && walk < 256; ++walk)
            target -= m;
        for (int walk = 0; target <= low && walk < 256; ++walk)
            target += m;
    }
    return target;
}

// ---- Menus --------------------------------------------------------------------------------------

bool AM_View_Knob::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [kind, index] = AM_Menu::splitCode(inEntry.id);
    if (inMenuId == 0 && kind == AM_Menu::kValueKind) {
        // Undoes the indexing of openValueMenu: entry 0 stands for the list's minimum.
        float value = static_cast<float>(index) + myMenu.minimum;
        setParameterValueFromUser(1, &value);
        return true;
    }
    if (inMenuId == 0 && kind == AM_Menu::kOwnKind) {
        controlmenu::learnCommand(myViewMan, getParamInfo(0), index);
        return true;
    }
    // The numbers match the ownCode() values in addOwnEditItems and must change together. The
    // bounds check leaves 7 as the sole index for the default case.
    if (inMenuId == AM_Menu::kEditMenuId && kind == AM_Menu::kOwnKind && index >= 1 && index <= 7) {
        switch (index) {
        case 1:
            mySettings.touchSelect = !mySettings.touchSelect;
            break;
        case 2:
            mySettings.customScale = myValue;
            break;
        case 3:
            mySettings.customSnap = myValue;
            break;
        case 4:
        case 5:
            mySettings.quantize = myValue;
            // Both entries store the value in the same field, so choosing one replaces the other.
            mySettings.modulo = index == 5;
            break;
        case 6:
            mySettings.pointerRadius = myValue;
            break;
        default:
            mySettings.pointerSize = myValue;
            break;
        }
        invalidate();
        return true;
    }
    return false;
}

void AM_View_Knob::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(1), "touchSelect", 0,
                           AM_Menu::checkFlags(mySettings.touchSelect), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(2), "Value To CustomScale", 0, 0, nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(3), "Value To CustomSnap", 0, 0, nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(4), "Value To Quantize", 0, 0, nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(5), "Value To Modulo", 0, 0, nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(6), "Value To PointerRadius", 0, 0, nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(7), "Value To PointerSize", 0, 0, nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------------

float AM_View_Knob::pointerPosition() const {
    const float q = quantizeStep(), m = moduloPeriod(), v = myValue;
    float r = myMaximum - myMinimum;
    // A parameter whose minimum equals its maximum would otherwise divide by zero.
    if (r == 0.0f)
        r = 1.0f;
    // Stretches one period over the whole range so that the wrap below can cut off full turns.
    // With a range of 0 to 100, a period of 10 and a value of 25, u is 250 and p is 2.5, which
    // wraps to 0.5.
    const float u = m > 0.0f ? v * r / m : v;
    float p = (u - myMinimum) / r;
    float shownRange = r;
    if (q > 0.0f && myMinimum <= 0.0f) {
        // The n grid points above the minimum, counted directly (at most n).
        const double n = std::max(std::trunc(static_cast<double>(r) / q) - 1.0, 1.0);
        const double below = std::ceil((static_cast<double>(v) - myMinimum) / q) - 1.0;
        p = std::isfinite(below) ? static_cast<float>(std::clamp(below, 0.0, n) / n) : 0.0f;
    } else if (q > 0.0f) {
        // Above a positive minimum p stays as it is; just shownRange, used for the disabled knob,
        // shrinks to the grid points inside the limits. For 1 to 9 in steps of 2, top goes from 10
        // to 8 and bottom is 2, giving 6.
        const float whole = std::trunc(r);
        float top = std::trunc((r + myMaximum) / q + 0.5f) * q - whole;
        if (top > myMaximum)
            top -= q;
        float bottom = std::trunc((r + myMinimum) / q + 0.5f) * q - whole;
        if (bottom < myMinimum)
            bottom += q;
        shownRange = top - bottom;
    }
    if (m > 0.0f && myPorts[0].parameter && std::isfinite(p))
        p = p - std::ceil(p) + 1.0f; // into (0, 1]
    // The limits are pinned after the wrap, which would otherwise turn a position of 0 into 1. The
    // minimum is tested last, so it wins when both limits are equal.
    if (v == myMaximum)
        p = 1.0f;
    if (v == myMinimum)
        p = 0.0f;
    // A disabled knob ignores its value and rests at the default.
    if (!myMenu.enabled)
        p = shownRange != 0.0f ? (myDefault - myMinimum) / shownRange : 0.0f;
    // Last guard for the graphics: NaN and infinities become 0.
    return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
}

void AM_View_Knob::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    const float p = pointerPosition();
    // Puts the context's earlier blend mode back, so one layer's mode does not reach what is drawn
    // next. Mode 0 leaves the context alone.
    auto drawBlended = [inContext](AM_Graphic *inGraphic, int32_t inMode, const AM_Rect &inRect,
                                   float inValue) {
        const int previous = inContext->getBlendMode();
        if (inMode > 0)
            inContext->setBlendMode(inMode);
        inGraphic->drawDefault(inContext, inRect, inValue);
        if (inMode > 0)
            inContext->setBlendMode(previous);
    };
    // The layers are painted from back to front. A background that does not need the value is
    // drawn with a constant 1.
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(),
                                mySettings.backgroundNeedsValue ? p : 1.0f);
    if (AM_Graphic *foreground = mySlots.getGraphic(1))
        drawBlended(foreground, mySettings.foreGroundBlend, myGeometry.getBounds(), p);
    AM_Graphic *pointer = mySlots.getGraphic(2);
    if (!pointer)
        return;
    // An unrotated pointer covers the whole bounds and shows the position through its own value,
    // as the foreground does.
    if (!mySettings.pointerNeedsRotation) {
        drawBlended(pointer, mySettings.pointerBlend, myGeometry.getBounds(), p);
        return;
    }
    // The middle position points straight up: 0.5 gives 0 degrees, 0 gives -150 and 1 gives 150.
    const double angle = (static_cast<double>(p) - 0.5) * 300.0 * std::numbers::pi / 180.0;
    const float w = myGeometry.getBounds().w;
    // Dividing by 200 makes the percentage one of half the width: a width of 28 at 50 percent puts
    // the pointer's centre 7 from the knob's centre.
    const float radius = w * drawablePercent(mySettings.pointerRadius, 50.0f) / 200.0f;
    const float size = w * drawablePercent(mySettings.pointerSize, 10.0f) / 100.0f;
    const float cx = myGeometry.getBounds().x + w / 2.0f + static_cast<float>(std::sin(angle)) * radius;
    const float cy = myGeometry.getBounds().y + myGeometry.getBounds().h / 2.0f -
                     static_cast<float>(std::cos(angle)) * radius;
    drawBlended(pointer, mySettings.pointerBlend, {cx - size / 2.0f, cy - size / 2.0f, size, size}, 1.0f);
}

// ---- GUI script ---------------------------------------------------------------------------------

int AM_View_Knob::getProperties(ControlProperty *outRecords) {
    // The writer starts at the count the base returns, so the knob's records follow the base's
    // instead of overwriting them.
    PropertyRecordWriter writer{outRecords, AM_ViewControl::getProperties(outRecords)};
    // The upper limit of 10 is the index of the last name in kBlendNames before its empty entry; a
    // new blend name needs both changed.
    writer.add(kPropertyInt, "foreGroundBlend", &mySettings.foreGroundBlend, 0, 10, 0, 1, kBlendNames[0]);
    writer.add(kPropertyInt, "pointerBlend", &mySettings.pointerBlend, 0, 10, 0, 0.01f, kBlendNames[0]);
    writer.add(kPropertyYesNo, "pointerNeedsRotation", &mySettings.pointerNeedsRotation, 0, 1, 1, 1);
    writer.add(kPropertyYesNo, "backgroundNeedsValue", &mySettings.backgroundNeedsValue, 0, 1, 1, 1);
    return writer.count;
}

void AM_View_Knob::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    // A new knob starts with it off against the record's default of on, so the records write NO
    // for it; on is written here, or a knob with it on would come back with it off.
    if (mySettings.backgroundNeedsValue)
        propertyline::write(inFile, inName, "backgroundNeedsValue", 0, "YES");
    // From here on a setting is written just when it differs from that of a new knob, so a line
    // left out reads back as the default.
    if (!mySettings.touchSelect)
        propertyline::write(inFile, inName, "touchSelect", 0, "NO");
    // The key itself carries the modulo flag, which has no line of its own.
    if (mySettings.quantize != 0.0f)
        propertyline::writeNumber(inFile, inName, mySettings.modulo ? "modulo" : "quantize",
                                  mySettings.quantize);
    if (mySettings.customScale != 0.0f)
        propertyline::writeNumber(inFile, inName, "customScale", mySettings.customScale);
    if (mySettings.pointerSize != 10.0f)
        propertyline::writeNumber(inFile, inName, "pointerSize", mySettings.pointerSize);
    if (mySettings.pointerRadius != 50.0f)
        propertyline::writeNumber(inFile, inName, "pointerRadius", mySettings.pointerRadius);
}

void AM_View_Knob::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    // A value text that is no number leaves the setting as it was.
    auto number = [inValue](float &ioField) {
        float value = 0.0f;
        if (AM_STD::SScanf(inValue, "%f", &value) == 1)
            ioField = value;
    };
    if (std::strcmp(inName, "touchSelect") == 0) {
        // Only "NO" has an effect, as a new knob starts with touchSelect on.
        if (std::strcmp(inValue, "NO") == 0)
            mySettings.touchSelect = false;
    } else if (std::strcmp(inName, "quantize") == 0) {
        number(mySettings.quantize);
        // quantize and modulo fill the same field, so the later line in a script wins.
        mySettings.modulo = false;
    } else if (std::strcmp(inName, "modulo") == 0) {
        number(mySettings.quantize);
        // A period of 0 also clears the flag, leaving neither steps nor wrapping.
        mySettings.modulo = mySettings.quantize != 0.0f;
    } else if (std::strcmp(inName, "customScale") == 0) {
        number(mySettings.customScale);
    } else if (std::strcmp(inName, "pointerSize") == 0) {
        number(mySettings.pointerSize);
    } else if (std::strcmp(inName, "pointerRadius") == 0) {
        number(mySettings.pointerRadius);
    } else {
        // Names not handled here change nothing, so they skip the redraw.
        return;
    }
    invalidate();
}
