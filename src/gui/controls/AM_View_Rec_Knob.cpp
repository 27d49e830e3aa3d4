/*
 * Turns vertical drags into a parameter value, or records them into a row of step parameters. A
 * plain press and drag set the value port. A press with Alt arms recording: drags then change a
 * pending value, and the first tick while visible moves the state from armed to recording. From
 * there ticks and drags call writeRecord, which finds the step's parameter from the first one's
 * id, the step index and the offset, until mouseUp returns to idle. The offset is chosen in the
 * edit menu and kept as a script property.
 */
#include "gui/controls/AM_View_Rec_Knob.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/ControlMenuCodes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace {
const PortDescriptor kRecKnobPorts[] = {{0, "Value", 2, AM_PortTypes::kFloatOrXY},
                                        {1, "Menu", 1, AM_PortTypes::kInt},
                                        {2, "RecParam", 2, AM_PortTypes::kFloatOrXY},
                                        {3, "RecStep", 1, AM_PortTypes::kMeter}};
const char kRecKnobGraphicSlots[2][32] = {"Rec_KnobBackground", "Rec_KnobForeGround"};
// These numbers index kRecKnobPorts, so both must keep the same order.
enum Port { kValuePort = 0, kMenuPort = 1, kRecParamPort = 2, kRecStepPort = 3 };

constexpr int kMaxOffset = 16;

// The offsets' menu items carry their number as data; one table that outlives every menu.
struct OffsetData {
    // Entry i holds the number i itself, so a menu item's data pointer can be read back as its
    // offset.
    intptr_t offsets[kMaxOffset + 1];
    char texts[kMaxOffset + 1][12];
    OffsetData() {
        for (int i = 0; i <= kMaxOffset; ++i) {
            offsets[i] = i;
            AM_STD::sprintv(texts[i], "Param +%d", i);
        }
    }
};
const OffsetData &offsetData() {
    // Built on first use and kept until the program ends, so pointers to its numbers and texts
    // stay valid in an open menu.
    static const OffsetData table;
    return table;
}
} // namespace

AM_View_Rec_Knob::AM_View_Rec_Knob(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_ValueControl(inViewMan, inBounds, 100.0f, 50.0f) {
    AM_ControlRegistry::nameNewControl(*this, kRecKnobType, "Rec_Knob");
    setup(0, 4, kRecKnobPorts, 0, nullptr, 0, nullptr, 2, kRecKnobGraphicSlots[0], true);
}

// Needs at least four entries in kDragSteps: two are skipped, and a parameter without the flag
// uses the next two only.
float AM_View_Rec_Knob::dragStepFor(float inRange, uint32_t inFlags) {
    // The knob's steps without its two widest; the fine ones only for parameters with flag 0x1.
    const std::span<const controlmenu::RangeStep> rows = std::span(AM_View_Knob::kDragSteps).subspan(2);
    return controlmenu::stepForRange(inRange, (inFlags & 0x1) ? rows : rows.first(2), 1.0f);
}

// ---- Ports --------------------------------------------------------------------------------------

void AM_View_Rec_Knob::valueBound(const ParamInfo &inInfo) {
    // The step follows from the range, so myMinimum and myMaximum must already be those of the
    // newly bound parameter.
    myDragStep = dragStepFor(myMaximum - myMinimum, inInfo.flags);
}

void AM_View_Rec_Knob::otherPortBound(int inPort, const ParamInfo *inInfo) {
    // Null is passed on to the menu as well, while a parameter the menu port does not accept
    // leaves the menu's binding as it was.
    if (inPort == kMenuPort && (!inInfo || controlmenu::accepts(kRecKnobPorts[kMenuPort], inInfo)))
        myMenu.bind(viewInterface(), inInfo);
}

void AM_View_Rec_Knob::keepOtherValue(int inPort, float inValue) {
    if (inPort == kMenuPort)
        myMenu.setValue(inValue);
}

void AM_View_Rec_Knob::otherValueTaken(int inPort) {
    if (inPort == kMenuPort)
        myMenu.showInLabel(this);
}

void AM_View_Rec_Knob::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    AM_ViewControl::addChildControl(inChild, inLayerMask, inPlaceRelative);
    // The base class adds the child first; the menu is then offered it as a label, which
    // otherValueTaken later has it update.
    myMenu.adoptLabel(inChild);
}

// ---- Mouse and recording ------------------------------------------------------------------------

bool AM_View_Rec_Knob::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myDownPoint[0] = inX;
    myDownPoint[1] = inY;
    // Without a bound menu a secondary press ends here, before recording or the value is touched.
    if ((inModifiers & AM_Modifier::kSecondary) && !myMenu.bound)
        return false;
    if (inModifiers & AM_Modifier::kAlt) {
        myRecordState = kArmed;
        // With the index below, this forms a pair that differs from an ordinary first write, so
        // writeRecord's check for repeats does not suppress it.
        myLastWrittenValue = 1000.0f;
        myLastWrittenIndex = -1;
        // Recording counts from 0 rather than from the knob's value; the first drag clamps the
        // result into the target's range.
        myStartValue = 0.0f;
        myRecordValue = 0.0f;
        myFine = false;
        invalidate();
        return true;
    }
    if (inModifiers & AM_Modifier::kControl) {
        float value = myDefault;
        setParameterValueFromUser(kValuePort, &value);
        return false;
    }
    myFine = (inModifiers & AM_Modifier::kShift) != 0;
    myStartValue = myValue;
    float value = myValue;
    sendParameterValue(kValuePort, &value);
    return true;
}

void AM_View_Rec_Knob::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    // Moving towards smaller y raises the value. Over 20 units with a drag step of 0.5 the change
    // is 5; in fine mode it is 0.2, whatever the drag step.
    const float dy = myDownPoint[1] - inY;
    const float change = myFine ? dy * 0.01f : dy * 0.5f * myDragStep;
    if (myRecordState != kIdle) {
        const ParamInfo *target = getParamInfo(kRecParamPort);
        if (!target)
            return;
        const float value = myStartValue + change;
        // A NaN or infinite result is dropped and the last good pending value stays.
        if (std::isfinite(value))
            myRecordValue = std::clamp(value, target->minValue, target->maxValue);
        // Has no effect while the state is still armed; the next tick starts the writing.
        writeRecord();
        return;
    }
    // The change is added to the value at the press, not to the last one, so rounding does not
    // build up during a drag.
    const float candidate = std::clamp(myStartValue + change, myMinimum, myMaximum);
    if (std::isfinite(candidate) && candidate != myValue) {
        float value = candidate;
        setParameterValueFromUser(kValuePort, &value);
    }
}

void AM_View_Rec_Knob::mouseUp(float inX, float inY, uint32_t inModifiers) {
    // The release point counts as a last drag. It must come before the state goes idle, or a
    // recording's final value would go to the value port.
    mouseDrag(inX, inY, inModifiers);
    myRecordState = kIdle;
    invalidate();
}

void AM_View_Rec_Knob::timerTick() {
    if (!isVisible() || myRecordState == kIdle)
        return;
    // From here until the release, drags write at once instead of waiting for the next tick.
    myRecordState = kRecording;
    if (const ParamInfo *step = getParamInfo(kRecStepPort)) {
        // A meter is not pushed to its ports: the step is read at the tick.
        float playing = 0.0f;
        if (const void *value = fetchParameterValue(kRecStepPort))
            std::memcpy(&playing, value, sizeof playing);
        // Records into the step after the playing one, wrapping at the end: with steps 0 to 15,
        // playing 3 gives 4 and playing 15 gives 0. Without a step parameter the index keeps its
        // earlier value.
        const float next = std::trunc(playing + 1.0f);
        const float index = next > step->maxValue ? step->minValue : next;
        // The clamp keeps the conversion to an integer defined for huge values; one that is not
        // finite gives step 0.
        myRecordIndex = std::isfinite(index) ? static_cast<int32_t>(std::clamp(index, -1.0e6f, 1.0e6f)) : 0;
    }
    writeRecord();
}

void AM_View_Rec_Knob::writeRecord() {
    const ParamInfo *first = getParamInfo(kRecParamPort);
    AM_View_Interface *vi = viewInterface();
    if (myRecordState != kRecording || !first || !vi)
        return;
    // Ticks go on while the pointer rests, so an unchanged pair of step and value is not sent
    // again.
    if (myRecordIndex == myLastWrittenIndex && myRecordValue == myLastWrittenValue)
        return;
    // Remembered before the target is looked up, so a step without a parameter is logged once per
    // change, not on every tick.
    myLastWrittenIndex = myRecordIndex;
    myLastWrittenValue = myRecordValue;
    // A step outside the table, or of another kind than the row's first, is no step of this row.
    const int64_t id =
        static_cast<int64_t>(first->id) + static_cast<int64_t>(myRecordIndex) * myRecParamOffset;
    const ParamInfo *target =
        (id >= 0 && id < vi->getNumParameters()) ? vi->getParameterInfo(static_cast<int>(id)) : nullptr;
    if (!target || target->type != first->type) {
        // Clamped for the log alone, whose format takes an int.
        const auto shown = static_cast<int>(std::clamp<int64_t>(id, INT32_MIN, INT32_MAX));
        AM_STD::debugLog("%s: no step parameter %d to record into", myName, shown);
        return;
    }
    float value = myRecordValue;
    vi->setParameter(target->id, &value);
    invalidate();
}

// ---- Menus --------------------------------------------------------------------------------------

void AM_View_Rec_Knob::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    const int offsets = vm->getMenus().addSubMenu(0, "Rec Param Offset", 0);
    const OffsetData &data = offsetData();
    // Starts at 1, so the table's entry 0 is not offered. The item for the current offset is
    // checked.
    for (int i = 1; i <= kMaxOffset; ++i)
        vm->getMenus().addItem(offsets, AM_Menu::ownCode(1), data.texts[i], 0,
                               AM_Menu::checkFlags(i == myRecParamOffset),
                               const_cast<intptr_t *>(&data.offsets[i]));
}

bool AM_View_Rec_Knob::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    if (inMenuId != AM_Menu::kEditMenuId)
        return true;
    if (inEntry.id != AM_Menu::ownCode(1))
        return false;
    // The data pointer leads into the offset table, so choosing "Param +4" stores 4.
    if (inEntry.data)
        myRecParamOffset = static_cast<int32_t>(*static_cast<const intptr_t *>(inEntry.data));
    return true;
}

// ---- Drawing and script -------------------------------------------------------------------------

void AM_View_Rec_Knob::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    // A range of 0 makes this infinite or NaN, which the check below turns into 0. A value of 25
    // in a range of 0 to 100 gives 0.25.
    float p = (myValue - myMinimum) / (myMaximum - myMinimum);
    const ParamInfo *target = getParamInfo(kRecParamPort);
    // During a recording the pending value is shown, scaled by the target's own range.
    if (myRecordState != kIdle && target)
        p = (myRecordValue - target->minValue) / (target->maxValue - target->minValue);
    // A zero range or an engine value outside it draws at the nearest end.
    p = std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f;
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->drawDefault(inContext, myGeometry.getBounds(), 1.0f);
    if (AM_Graphic *foreground = mySlots.getGraphic(1))
        foreground->drawDefault(inContext, myGeometry.getBounds(), p);
}

void AM_View_Rec_Knob::writeOwnControlLines(FILE *inFile, const std::string &inName) {
    std::fprintf(inFile, "\nPROPERTY control='%s' name='recParamOffset' id='0' value='%d'", inName.c_str(),
                 myRecParamOffset);
}

void AM_View_Rec_Knob::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    if (std::strcmp(inName, "recParamOffset") == 0) {
        int offset = 0;
        // Text without a readable number leaves the offset unchanged.
        if (AM_STD::SScanf(inValue, "%d", &offset) == 1)
            myRecParamOffset = offset;
    }
}
