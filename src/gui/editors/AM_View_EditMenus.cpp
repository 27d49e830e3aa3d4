/*
 * Runs a small inspector box that shows and edits one setting of another control. A bind call
 * stores the mode, the target and raw pointers into the target's data; the box frees none of them,
 * so unbind must drop them before the target goes. From then on myMode picks the branch taken by
 * the mouse, polling and drawing code. Direct edits change a value first and then go through
 * applyValue, which limits it, writes it and tells the target. Slots and ports are changed through
 * menus opened for the target, and pollOnce picks up the result.
 */
#include "gui/editors/AM_View_EditMenus.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_MenuTexts.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
// These kinds are combined with the slot, port or module number by itemCode. The target's menu
// handling receives them, so the numbers must agree with what it expects.
constexpr int kCommandGraphic = 4;
constexpr int kCommandParameter = 6;
constexpr int kCommandModule = 7;
constexpr int kCommandColour = 18;
// menuCommand compares the whole code with this one, not only its kind.
constexpr int32_t kIterateItem = AM_Menu::ownCode(1);
// A value table longer than this is not believed (a broken record must not walk memory).
constexpr int kMaxValueNames = 4096;

// The order matters: draw fills with slot 0, frames with slot 1 and writes with slot 2, and
// bindColourChannel replaces slot 2. The table is handed to setup as a pointer to its first row,
// so the rows must stay contiguous.
const char kEditMenusColourSlots[4][32] = {"Background", "Border", "Text", "HiLite"};
// Indexed by the channel number, which bindColourChannel limits to 0 to 4; a further channel needs
// an entry here and a wider clamp there.
const char *const kChannelColours[5] = {"trans red", "trans green", "trans blue", "trans black",
                                        "trans white"};

// Record numbers are floats; NaN and huge values must not reach an int conversion.
int32_t toInt(float inValue) {
    if (std::isnan(inValue))
        return 0;
    // The limits also keep the later range sum in nameCount within 32 bits: from -1000000000 to
    // 1000000000 it gives 2000000001, still below 2147483647.
    return static_cast<int32_t>(std::clamp(inValue, -1.0e9f, 1.0e9f));
}
} // namespace

AM_View_EditMenus::AM_View_EditMenus(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_View_EditMenusBase(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kEditMenusType, "EditMenu", 1);
    setup(0, 0, nullptr, 0, nullptr, 4, kEditMenusColourSlots[0], 0, nullptr, true);
}

// ---- Bindings --------------------------------------------------------------------------------------

void AM_View_EditMenus::showLabel(const char *inText) {
    if (inText)
        setLabelText(inText);
}

// Sorts a property record by kind. Integers and texts get the modes they share with the direct
// bind calls; any other kind stays in kProperty mode, where the value is reached through the
// copied record.
void AM_View_EditMenus::bindProperty(AM_ViewControl *inTarget, const ControlProperty &inRecord) {
    myProperty = inRecord;
    // A name that fills its array has no terminator of its own, and it is about to be used as a C
    // string.
    myProperty.name[sizeof myProperty.name - 1] = 0;
    if (inRecord.kind == kPropertyInt) {
        bindInteger(inTarget, myProperty.name, static_cast<int32_t *>(inRecord.value), inRecord.valueNames,
                    toInt(inRecord.minimum), toInt(inRecord.maximum));
        return;
    }
    if (inRecord.kind == kPropertyText) {
        // The record's maximum is the buffer's capacity, terminator included.
        const int capacity =
            inRecord.maximum >= 1.0f && inRecord.maximum < 1.0e6f ? toInt(inRecord.maximum) : 0;
        // A maximum below 1, from 1.0e6 upwards or NaN gives capacity 0, and bindText then binds
        // no buffer at all.
        bindText(inTarget, static_cast<char *>(inRecord.value), capacity, myProperty.name);
        return;
    }
    // No integer field is passed, because the value is a float or a bool behind myProperty.value.
    bindRange(kProperty, inTarget, myProperty.name, nullptr, inRecord.valueNames, toInt(inRecord.minimum),
              toInt(inRecord.maximum));
}

void AM_View_EditMenus::bindInteger(AM_ViewControl *inTarget, const char *inLabel, int32_t *ioValue,
                                    const char *inValueNames, int inMinimum, int inMaximum) {
    bindRange(kInteger, inTarget, inLabel, ioValue, inValueNames, inMinimum, inMaximum);
}

// Shared start of the integer and property modes. Without a field myValue keeps what it held, and
// the box then edits only its own number.
void AM_View_EditMenus::bindRange(int inMode, AM_ViewControl *inTarget, const char *inLabel, int32_t *ioValue,
                                  const char *inValueNames, int inMinimum, int inMaximum) {
    myMode = inMode;
    myTarget = inTarget;
    showLabel(inLabel);
    myValuePointer = ioValue;
    myValueNames = inValueNames;
    myMinimum = inMinimum;
    // std::clamp needs its bounds in order. A record with minimum 5 and maximum 2 becomes the
    // range 5 to 5.
    myMaximum = std::max(inMinimum, inMaximum);
    if (myValuePointer)
        myValue = *myValuePointer;
    invalidate();
}

void AM_View_EditMenus::bindColourSlot(AM_ViewControl *inControl, int inSlot) {
    // The mode, target and index must be stored first, since slotExists reads all three to choose
    // the label.
    bindTo(kColourSlot, inControl, inSlot);
    showLabel(!inControl     ? "no colour object"
              : slotExists() ? inControl->slots().getColourSlotName(inSlot)
                             : "n/a");
    watch(inControl ? inControl->getColour(inSlot) : nullptr);
}

void AM_View_EditMenus::bindColourChannel(AM_ViewControl *inTarget, AM_Colour *inColour, int inChannel) {
    // The clamped index is read again below for the text colour name and by channelField, so
    // neither can run past its five cases.
    bindTo(kColourChannel, inTarget, std::clamp(inChannel, 0, 4));
    myChannelColour = inColour;
    myMinimum = 0;
    myMaximum = 255;
    // Only a different colour is set: each setting is announced to every control.
    if (AM_Colour *text =
            myViewMan ? myViewMan->getRegistry().findColourNamed(kChannelColours[myIndex]) : nullptr;
        text && text != getColour(2))
        setColour(text, 2);
    // Adding a half rounds to the nearest step: a field of 0.5 gives 127.5 + 0.5, so 128. Channel
    // 4 has no field and skips this.
    if (const float *field = channelField())
        myValue = static_cast<int32_t>(*field * 255.0f + 0.5f);
    invalidate();
}

void AM_View_EditMenus::bindGraphicSlot(AM_ViewControl *inControl, int inSlot) {
    bindTo(kGraphicSlot, inControl, inSlot);
    showLabel(!inControl     ? "no graphic object"
              : slotExists() ? inControl->slots().getGraphicSlotName(inSlot)
                             : "n/a");
    watch(inControl ? inControl->slots().getGraphic(inSlot) : nullptr);
}

void AM_View_EditMenus::bindPort(AM_ViewControl *inControl, int inPort) {
    bindTo(kPort, inControl, inPort);
    const PortDescriptor *descriptor = inControl ? inControl->ports().getPortDescriptor(inPort) : nullptr;
    showLabel(!inControl ? "no parameters" : descriptor ? descriptor->name : "n/a");
    // The parameter pointer is kept only to notice a different one later; updateText fetches the
    // parameter again for its text.
    watch(inControl ? inControl->getParamInfo(inPort) : nullptr);
}

void AM_View_EditMenus::bindLayer(AM_ViewControl *inOwner, int inLayer) {
    bindTo(kLayer, inOwner, inLayer);
    invalidate();
}

// Clears the value names because drawValueText tries a name before it looks at the mode; a table
// left from an earlier integer would otherwise be drawn over a slot or layer.
void AM_View_EditMenus::bindTo(int inMode, AM_ViewControl *inTarget, int inIndex) {
    myMode = inMode;
    myTarget = inTarget;
    myIndex = inIndex;
    myValueNames = nullptr;
}

// Stores the object before the text is refreshed, so the next poll compares against what is shown
// now.
void AM_View_EditMenus::watch(const void *inWatched) {
    myWatched = inWatched;
    updateText();
    invalidate();
}

void AM_View_EditMenus::bindText(AM_ViewControl *inOwner, char *ioText, int inLength, const char *inCaption) {
    myMode = kText;
    myTarget = inOwner;
    // Pointer and capacity are valid together or both empty: a null buffer or a length of 0 or
    // less leaves myText null and myTextLength 0. The other text code tests only myText.
    myText = inLength > 0 ? ioText : nullptr;
    myTextLength = myText ? inLength : 0;
    myValueNames = nullptr;
    showLabel(inCaption);
    updateText();
    invalidate();
}

// Drops every pointer into the target but keeps myMode and myIndex, so each mode's code has to
// cope with a null target, field or text.
void AM_View_EditMenus::unbind() {
    myTarget = nullptr;
    myChannelColour = nullptr;
    myValuePointer = nullptr;
    myText = nullptr;
    myTextLength = 0;
    myWatched = nullptr;
    myValueNames = nullptr;
    myProperty = {}; // its value and names pointed into the target
    invalidate();
}

// Guards the picker menus and chooses the "n/a" labels. Modes without a slot or port count as
// existing as soon as there is a target.
bool AM_View_EditMenus::slotExists() const {
    if (!myTarget)
        return false;
    switch (myMode) {
    case kColourSlot:
        return myIndex >= 0 && myIndex < myTarget->slots().getNumColourSlots();
    case kGraphicSlot:
        return myIndex >= 0 && myIndex < myTarget->slots().getNumGraphicSlots();
    case kPort:
        return myTarget->ports().getPortDescriptor(myIndex) != nullptr;
    default:
        return true;
    }
}

// Fills myShownText for the modes that draw it: slots, ports and texts. The others leave it
// untouched, because they draw straight from their value.
void AM_View_EditMenus::updateText() {
    const char *text = nullptr;
    switch (myMode) {
    case kColourSlot:
        if (AM_Colour *colour = myTarget ? myTarget->getColour(myIndex) : nullptr)
            text = colour->getName();
        break;
    case kGraphicSlot:
        if (AM_Graphic *graphic = myTarget ? myTarget->slots().getGraphic(myIndex) : nullptr)
            text = graphic->getName();
        break;
    case kPort: {
        const ParamInfo *info = myTarget ? myTarget->getParamInfo(myIndex) : nullptr;
        AM_View_Interface *vi = viewInterface();
        if (info) {
            const ModuleInfo *module = vi ? vi->getModuleInfo(info->moduleIndex) : nullptr;
            // Gives "Filter: Cutoff" for a module named Filter, or ": Cutoff" when the module is
            // unknown. The result is cut to the buffer, and a port without a parameter falls
            // through to the " . " mark below.
            const std::string text = std::string(module ? module->longName : "") + ": " + info->longName;
            AM_STD::copyCut(myShownText, sizeof myShownText, text.c_str());
            return;
        }
        break;
    }
    case kText:
        if (myText) {
            // The search for the terminator stops at the capacity, so a full buffer without one is
            // not read past its end. At most 63 characters are shown.
            const size_t length = strnlen(myText, static_cast<size_t>(myTextLength));
            const size_t shown = std::min(length, sizeof myShownText - 1);
            std::memcpy(myShownText, myText, shown);
            myShownText[shown] = 0;
        } else {
            myShownText[0] = 0;
        }
        return;
    default:
        return;
    }
    AM_STD::copyCut(myShownText, sizeof myShownText, text ? text : " . ");
}

// ---- Values ---------------------------------------------------------------------------------------

int AM_View_EditMenus::nameCount() const {
    if (!myValueNames)
        return 0;
    // One entry per value, both ends included: the range 0 to 16 allows 17 names. An empty name
    // ends the table sooner.
    const int limit = std::min(myMaximum - myMinimum + 1, kMaxValueNames);
    int count = 0;
    while (count < limit && myValueNames[count * kNameSize] != 0)
        ++count;
    return count;
}

const char *AM_View_EditMenus::valueName(int inValue) const {
    const int count = nameCount();
    if (count == 0)
        return nullptr;
    // Values outside the table take the nearest end. With minimum 1 and three names, value 3 gives
    // index 2 at byte 64, and value 9 gives that same last name.
    const int index = std::clamp(inValue - myMinimum, 0, count - 1);
    return myValueNames + index * kNameSize;
}

// Returns a pointer into the live colour, so a write through it changes the colour itself. Null
// means either no colour or channel 4, and callers tell the two apart by testing myChannelColour.
float *AM_View_EditMenus::channelField() const {
    if (!myChannelColour)
        return nullptr;
    ColourValue &value = myChannelColour->getValue();
    switch (myIndex) {
    case 0:
        return &value.r;
    case 1:
        return &value.g;
    case 2:
        return &value.b;
    case 3:
        return &value.a;
    default:
        return nullptr; // the location has its own setter
    }
}

// Last step of every direct edit. Callers change myValue first, or the target's own field for a
// property, and may leave myValue out of range, as it is limited here before it is written.
void AM_View_EditMenus::applyValue() {
    switch (myMode) {
    case kInteger:
        myValue = std::clamp(myValue, myMinimum, myMaximum);
        // Without a field there is nothing to write (the box shows its own value).
        if (myValuePointer && *myValuePointer != myValue) {
            *myValuePointer = myValue;
            invalidate();
        }
        if (myTarget)
            myTarget->invalidate();
        break;
    case kColourChannel: {
        myValue = std::clamp(myValue, 0, 255);
        // Maps 0 to 255 onto 0 to 1, so 51 becomes 0.2. The comparisons below skip the write when
        // the colour already holds that value.
        const float unit = static_cast<float>(myValue) / 255.0f;
        if (float *field = channelField()) {
            if (*field != unit) {
                *field = unit;
                invalidate();
            }
        } else if (myChannelColour && myChannelColour->getLocation() != unit) {
            myChannelColour->setLocation(unit);
            invalidate();
        }
        // A wheel step of 0 changes no amount; it only prompts the colour view to follow the
        // edited colour.
        if (myTarget)
            myTarget->mouseWheel(0, 0, 0, 0);
        break;
    }
    case kProperty:
        if (myTarget)
            myTarget->invalidate();
        break;
    default:
        break;
    }
    // Sent even when the value came out unchanged, for instance after a drag beyond the limit.
    if (myTarget)
        myTarget->receive(this, AM_Message_PropertyEdited, 0, nullptr);
    invalidate();
}

// Expects a menu already begun by the caller. Returns the item number of the current value, which
// mouseDown hands to runPopupMenu.
int AM_View_EditMenus::fillValueMenu() {
    if (!myViewMan)
        return 0;
    int current = 0;
    const int count = nameCount();
    for (int i = 0; i < count; ++i) {
        const bool checked = myMinimum + i == myValue;
        // The code carries the table index, not the value, so menuCommand has to add the minimum
        // back.
        const int item = myViewMan->getMenus().addItem(0, AM_Menu::itemCode(i, AM_Menu::kValueKind),
                                                       myValueNames + i * kNameSize, 0,
                                                       AM_Menu::checkFlags(checked), nullptr);
        if (checked)
            current = item;
    }
    return current;
}

// ---- Polling --------------------------------------------------------------------------------------

void AM_View_EditMenus::pollOnce() {
    switch (myMode) {
    case kInteger:
        if (myValuePointer && *myValuePointer != myValue) {
            myValue = *myValuePointer;
            invalidate();
        }
        break;
    case kColourSlot:
    case kGraphicSlot:
    case kPort: {
        const void *now = nullptr;
        if (myTarget)
            now = myMode == kColourSlot    ? static_cast<const void *>(myTarget->getColour(myIndex))
                  : myMode == kGraphicSlot ? static_cast<const void *>(myTarget->slots().getGraphic(myIndex))
                                           : static_cast<const void *>(myTarget->getParamInfo(myIndex));
        // Only the pointers are compared; the old one is never followed, so it does no harm if its
        // object has gone meanwhile.
        if (now != myWatched) {
            myWatched = now;
            updateText();
            invalidate();
        }
        break;
    }
    case kText: {
        // updateText overwrites the shown text, so the old one is copied first to see whether
        // anything changed.
        char now[kShownTextSize];
        std::memcpy(now, myShownText, sizeof now);
        updateText();
        if (std::strncmp(now, myShownText, sizeof now) != 0)
            invalidate();
        break;
    }
    default:
        break;
    }
}

void AM_View_EditMenus::timerTick() {
    if (isVisible())
        pollOnce();
}

// ---- Mouse ----------------------------------------------------------------------------------------

bool AM_View_EditMenus::mouseDown(float inX, float inY, uint32_t inModifiers) {
    const float point[2] = {inX, inY};
    switch (myMode) {
    case kInteger:
    case kColourChannel:
        // Comes before the menu test, so a range of 0 to 1 flips on a click even when it has
        // names. Any value other than 0 goes to 0.
        if (togglesOnly()) {
            myValue = myValue == myMinimum ? myMaximum : myMinimum;
            applyValue();
            return false;
        }
        // Menu id 0 marks the box's own value menu, and menuCommand recognises the choice by it.
        if (myMode == kInteger && nameCount() > 0 && myViewMan) {
            myViewMan->getMenus().begin(this, point, 0);
            myViewMan->runPopupMenu(fillValueMenu());
            return false;
        }
        myDragPoint[0] = inX;
        myDragPoint[1] = inY;
        // A press already sets the channel to the clicked position, before any movement.
        if (myMode == kColourChannel)
            mouseDrag(inX, inY, inModifiers);
        return true;
    case kColourSlot:
        openColourMenu(point);
        return false;
    case kGraphicSlot:
        openGraphicMenu(point);
        return false;
    case kPort:
        openParameterMenu(point);
        return false;
    case kLayer:
        if (myTarget)
            myTarget->selectLayer(myIndex);
        invalidate();
        return false;
    case kProperty:
        if (myProperty.kind == kPropertyYesNo && myProperty.value) {
            bool &flag = *static_cast<bool *>(myProperty.value);
            // Written straight into the target's field; applyValue then only redraws and reports.
            flag = !flag;
            applyValue();
        }
        return false;
    default:
        return false;
    }
}

void AM_View_EditMenus::openColourMenu(const float *inPoint) {
    if (!slotExists() || !myViewMan)
        return; // a slot the control lacks takes no clicks
    // The menu is begun for the target, not for this box, so the choice reaches the control that
    // owns the slot.
    myViewMan->getMenus().begin(myTarget, inPoint, AM_Menu::kEditMenuId);
    myViewMan->getMenus().addItem(0, AM_Menu::itemCode(myIndex, kCommandColour), "none", 0, 0, nullptr);
    myViewMan->getMenus().addSeparator();
    // The colours file themselves under the root (mutable), "standard" (1) or "default" (2).
    myViewMan->getMenus().addSubMenu(0, "standard", 0);
    myViewMan->getMenus().addSubMenu(0, "default", 0);
    int32_t request[3] = {0, AM_Message_ColourMenuReply, myIndex};
    // Must stand between the submenus and runPopupMenu: the colours need the submenus to file
    // under, and the menu must be filled before it opens.
    myTarget->notify(AM_GuiType::kColour, AM_Message_CountRequest, AM_Message_ColourMenuReply, request);
    myViewMan->runPopupMenu(0);
    pollOnce();
}

void AM_View_EditMenus::openGraphicMenu(const float *inPoint) {
    if (!slotExists() || !myViewMan)
        return;
    myViewMan->getMenus().begin(myTarget, inPoint, AM_Menu::kEditMenuId);
    myViewMan->getMenus().addItem(0, AM_Menu::itemCode(myIndex, kCommandGraphic), "none", 0, 0, nullptr);
    // Uses the same slot and command as "none", so the target handles both as one kind of choice.
    myViewMan->getMenus().addGraphicsMenu(0, AM_Menu::itemCode(myIndex, kCommandGraphic));
    myViewMan->runPopupMenu(0);
    pollOnce();
}

void AM_View_EditMenus::openParameterMenu(const float *inPoint) {
    if (!slotExists() || !myViewMan)
        return;
    AM_View_Interface *vi = viewInterface();
    if (!vi)
        return;
    const int modules = vi->getNumModules();
    // The target remembers which module its parameter menu lists. A number that no longer fits,
    // after modules were removed for example, falls back to the first module.
    int module = myTarget->menus().getParameterMenuModule();
    if (module < 0 || module >= modules)
        module = 0;
    myViewMan->getMenus().begin(myTarget, inPoint, AM_Menu::kEditMenuId);
    const ModuleInfo *chosen = vi->getModuleInfo(module);
    const int moduleMenu =
        myViewMan->getMenus().addSubMenu(0, moduleMenuTitle(chosen ? chosen->longName : ""), 0);
    for (int m = 0; m < modules; ++m) {
        const ModuleInfo *info = vi->getModuleInfo(m);
        myViewMan->getMenus().addItem(moduleMenu, AM_Menu::itemCode(m, kCommandModule),
                                      info ? info->longName : "", 0, AM_Menu::checkFlags(m == module),
                                      nullptr);
    }
    const PortDescriptor *descriptor = myTarget->ports().getPortDescriptor(myIndex);
    const ParamInfo *bound = myTarget->getParamInfo(myIndex);
    if (!descriptor) {
        AM_STD::debugLog("menu error - ctrl port null");
    } else {
        for (int i = 0; i < vi->getNumParameters(); ++i) {
            const ParamInfo *info = vi->getParameterInfo(i);
            // Lists only parameters of the chosen module whose type the port accepts, so the menu
            // offers no parameter the port would refuse.
            if (!info || info->moduleIndex != module || !portAcceptsType(descriptor, info->type))
                continue;
            // The index in the code is the port; the parameter itself travels as the item's data.
            // The tick compares ids rather than pointers.
            myViewMan->getMenus().addItem(0, AM_Menu::itemCode(myIndex, kCommandParameter), info->longName, 0,
                                          bound && bound->id == info->id ? AM_Menu::kChecked
                                                                         : AM_Menu::kCheckable,
                                          const_cast<ParamInfo *>(info));
        }
    }
    AM_STD::debugLog("index %d", myIndex);
    myViewMan->runPopupMenu(0);
    pollOnce();
}

void AM_View_EditMenus::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myMode == kInteger) {
        // One step per 5 units, upwards raises. From y 100 to 88 gives 12 * 0.2 = 2.4, so 2 steps.
        // The start point moves only when a step was made, so slow movements add up instead of
        // being lost.
        const int steps = static_cast<int>((myDragPoint[1] - inY) * 0.2f);
        if (steps != 0) {
            myDragPoint[0] = inX;
            myDragPoint[1] = inY;
            myValue += steps;
            applyValue();
        }
    } else if (myMode == kColourChannel && myGeometry.getBounds().w > 0) {
        // The position counts, not the movement: 16 units into a box 64 wide gives 63.75, so 63.
        // The clamp keeps the float fit for conversion, and applyValue narrows the result to 0 to
        // 255.
        myValue = static_cast<int32_t>(
            std::clamp((inX - myGeometry.getBounds().x) * 255.0f / myGeometry.getBounds().w, -1.0f, 256.0f));
        applyValue();
    }
}

void AM_View_EditMenus::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    if (myMode == kInteger || myMode == kColourChannel) {
        myValue += inDelta;
        applyValue();
    } else if (myMode == kProperty && myProperty.kind == kPropertyFloat && myProperty.value) {
        float &value = *static_cast<float *>(myProperty.value);
        const float next = value + static_cast<float>(inDelta) * myProperty.step;
        // A NaN falls back to the minimum, since clamping would let it through. The upper bound is
        // raised to the minimum if the record has them reversed, as std::clamp requires.
        value = std::isnan(next)
                    ? myProperty.minimum
                    : std::clamp(next, myProperty.minimum, std::max(myProperty.minimum, myProperty.maximum));
        applyValue();
    }
}

void AM_View_EditMenus::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (myMode == kText && myText && myViewMan) {
        // A control's own name goes the control's rename way (cleaned, at least 3 characters, unique).
        if (myTarget && myText == myTarget->getName())
            myTarget->input().beginRename();
        myViewMan->openTextEditor(this, myTextLength, myText, myText, myTextLength, false);
    } else if (myMode == kProperty && myProperty.kind == kPropertyFloat && myProperty.value) {
        *static_cast<float *>(myProperty.value) = myProperty.defaultValue;
        applyValue();
    }
}

// ---- Messages and menus -------------------------------------------------------------------------

void AM_View_EditMenus::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_TextEdited) {
        // The data pointer must be the bound buffer; a text entry that ended for something else is
        // not taken as this box's edit.
        if (myMode == kText && myText && inData == myText) {
            if (myTarget && myText == myTarget->getName()) {
                // The target gets the new name before the text is made script-safe and before the
                // general edit message.
                myTarget->receive(this, AM_Message_TextEdited, 0, myText);
                if (ourPendingRename == myTarget)
                    ourPendingRename = nullptr; // a control outside edit mode took no rename
            }
            // Names and texts end in GUI-script lines: no quote, comment or line end inside them.
            makeScriptSafe(myText, myTextLength);
            if (myTarget) {
                myTarget->invalidate();
                myTarget->receive(this, AM_Message_PropertyEdited, 0, nullptr);
            }
        }
        if (!(myEditState & kEditMode))
            updateText();
        invalidate();
    } else if ((inMessage == AM_Message_ControlDeleted && inSender && inSender == myTarget) ||
               inMessage == AM_Message_ScriptLoaded) {
        unbind(); // the target is gone, or may be with the old design
    }
    AM_View_EditMenusBase::receive(inSender, inMessage, inValue, inData);
}

// Handles two menus of this box, the value menu with id 0 and its own item in the edit menu, and
// leaves the rest to the base class. The low 16 bits of a code are its kind, the high 16 its
// number.
bool AM_View_EditMenus::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto code = static_cast<uint32_t>(inEntry.id);
    if (inMenuId == 0 && (code & 0xffff) == AM_Menu::kValueKind) {
        // Refuses the choice if the box was bound to something else while the menu was open, as
        // the index would mean nothing there.
        if (myMode != kInteger)
            return false;
        // With minimum 5, the third item has index 2 and gives 7.
        myValue = myMinimum + static_cast<int>(code >> 16);
        applyValue();
        if (myTarget)
            myTarget->showInspector();
        return true;
    }
    if (inMenuId == AM_Menu::kEditMenuId && (code & 0xffff) == AM_Menu::kOwnKind) {
        if (static_cast<int32_t>(code) == kIterateItem)
            myIterate = myIterate ? 0 : 1;
        return true; // the other commands of this kind do nothing here
    }
    return AM_View_EditMenusBase::menuCommand(inMenuId, inEntry);
}

void AM_View_EditMenus::addOwnEditItems(const float *) {
    myViewMan->getMenus().addSeparator();
    // The tick shows the current state; choosing the item toggles it in menuCommand.
    myViewMan->getMenus().addItem(0, kIterateItem, "iterate", 0, AM_Menu::checkFlags(myIterate), nullptr);
}

// ---- Drawing and script -------------------------------------------------------------------------

void AM_View_EditMenus::drawValueText(AM_Context *inContext, const AM_Rect &inRect) {
    char text[kShownTextSize];
    // A value name wins over every mode's own drawing and is always centred by a fixed alignment
    // of 1, whatever myHorizontalAlign says.
    if (const char *name = valueName(myValue)) {
        inContext->drawText(name, inRect, 1, myVerticalAlign);
        return;
    }
    switch (myMode) {
    case kInteger:
        AM_STD::sprintv(text, "%d", myValue);
        inContext->drawText(text, inRect, myHorizontalAlign, myVerticalAlign);
        break;
    case kColourSlot:
    case kGraphicSlot:
    case kPort:
    case kText:
        inContext->drawText(myShownText, inRect, myHorizontalAlign, myVerticalAlign);
        break;
    case kColourChannel: {
        const float *field = channelField();
        // Takes the first source there is: the colour's field, its location, then the box's own
        // value as a share of the maximum, which is tested for 0 before dividing.
        const float share = field             ? *field
                            : myChannelColour ? myChannelColour->getLocation()
                            : myMaximum != 0  ? static_cast<float>(myValue) / static_cast<float>(myMaximum)
                                              : 0.0f;
        // One unit stays free on each side for the frame: a box 64 wide at share 0.5 gets a bar of
        // 31. NaN draws as an empty bar, and shares beyond 1 cannot leave the box.
        const float width =
            (myGeometry.getBounds().w - 2) * std::clamp(std::isnan(share) ? 0.0f : share, 0.0f, 1.0f);
        inContext->fillRectBlended({myGeometry.getBounds().x + 1, myGeometry.getBounds().y + 1, width,
                                    myGeometry.getBounds().h - 2});
        break;
    }
    case kLayer: {
        const char *layer = myTarget ? myTarget->getLayerName(myIndex) : nullptr;
        if (!layer) {
            AM_STD::debugLog("eeek, layername is NULL");
            break;
        }
        // The target needs no test here, because a layer name can only have come from one.
        const bool current = myTarget->getCurrentLayer() == myIndex;
        std::snprintf(text, sizeof text, current ? "* %s" : "%s", layer);
        inContext->drawText(text, inRect, 0, myVerticalAlign);
        break;
    }
    case kProperty:
        if (!myProperty.value)
            break;
        if (myProperty.kind == kPropertyYesNo) {
            inContext->drawText(*static_cast<const bool *>(myProperty.value) ? "YES" : "NO", inRect, 0,
                                myVerticalAlign);
        } else if (myProperty.kind == kPropertyFloat) {
            // Fine steps need more digits to be visible: 1.5 shows as 1.5000 with a step of 0.001
            // and as 1.50 with a step of 0.1.
            std::snprintf(text, sizeof text, myProperty.step < 0.01f ? "%.4f" : "%.2f",
                          static_cast<double>(*static_cast<const float *>(myProperty.value)));
            inContext->drawText(text, inRect, 0, myVerticalAlign);
        }
        break;
    default:
        break;
    }
}

void AM_View_EditMenus::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    inContext->setFontSize(myTextSize);
    AM_fillAndFrame(*inContext, myGeometry.getBounds(), getColour(0), getColour(1));
    if (AM_Colour *text = getColour(2))
        inContext->setPaint(text);
    else
        inContext->setColourPacked(0x000000FFu);
    // Only this copy is shifted by the text offset; the background, the frame and the channel bar
    // keep the true bounds.
    AM_Rect textRect = myGeometry.getBounds();
    textRect.y += myTextOffset;
    drawValueText(inContext, textRect);
}

// Copies the look and the iterate flag but not the binding, so the other box does not start
// editing this one's target.
void AM_View_EditMenus::copySettingsTo(AM_ViewControl *inOther) {
    if (auto *other = dynamic_cast<AM_View_EditMenus *>(inOther)) {
        other->myIterate = myIterate;
        other->myHorizontalAlign = myHorizontalAlign;
        other->myVerticalAlign = myVerticalAlign;
        other->myTextSize = myTextSize;
        other->myTextOffset = myTextOffset;
    }
}

void AM_View_EditMenus::writeProperties(void *inFile) {
    AM_View_EditMenusBase::writeProperties(inFile);
    // Written only when set, since a new box starts with 0 and readProperty takes the mere
    // presence of the line as on.
    if (myIterate)
        writeScriptProperty(inFile, myName, "iterate", 1, "yes");
}

void AM_View_EditMenus::readProperty(const char *inName, int32_t inId, const char *inValue) {
    if (inName && std::strcmp(inName, "iterate") == 0) {
        myIterate = 1; // whatever the value says
        return;
    }
    AM_View_EditMenusBase::readProperty(inName, inId, inValue);
}
