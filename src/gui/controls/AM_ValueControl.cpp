/*
 * Keeps port 0's range, default and value in step with its parameter and passes other ports to the
 * hooks. Both port setters update the fields or call a hook before the control base gets the call,
 * so whatever the base triggers finds the new state.
 */
#include "gui/controls/AM_ValueControl.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"

#include <algorithm>
#include <span>

AM_ValueControl::AM_ValueControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds, float inMaximum,
                                 float inDefault)
    : AM_ViewControl(inViewMan, inBounds), myMaximum(inMaximum), myDefault(inDefault), myValue(inDefault) {}

void AM_ValueControl::setPortParameter(int inPort, const ParamInfo *inInfo) {
    // A parameter that port 0 refuses takes the other branch: the old range stays and the hook is
    // called with port 0.
    const PortDescriptor *port = inPort == 0 ? myPorts.getPortDescriptor(0) : nullptr;
    if (port && controlmenu::accepts(*port, inInfo)) {
        myMinimum = inInfo->minValue;
        myMaximum = inInfo->maxValue;
        myDefault = inInfo->defaultValue;
        valueBound(*inInfo);
    } else {
        otherPortBound(inPort, inInfo);
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

void AM_ValueControl::setParameterValue(int inPort, const void *inValue) {
    if (inValue && inPort == 0)
        myValue = AM_floatAt(inValue);
    else if (inValue)
        keepOtherValue(inPort, AM_floatAt(inValue));
    AM_ViewControl::setParameterValue(inPort, inValue);
    if (inPort != 0)
        otherValueTaken(inPort);
}

void AM_ValueControl::mouseDoubleClick(float, float, uint32_t) {
    if (std::optional<float> value = doubleClickValue())
        setParameterValueFromUser(0, &*value);
}

bool AM_ValueControl::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const int command = controlmenu::ownCommand(inEntry.id);
    // A negative command means the entry is not one of the own items, and false reports it as not
    // handled.
    if (command < 0)
        return false;
    // The menu decides what a command number means: an index into the switches in the edit menu, a
    // learn command elsewhere.
    if (inMenuId == AM_Menu::kEditMenuId) {
        controlmenu::toggleFlag(std::span(myFlags.data(), myFlagCount), command);
        invalidate();
        return true;
    }
    if (!myLearns)
        return false;
    controlmenu::learnCommand(myViewMan, getParamInfo(0), command);
    return true;
}

void AM_ValueControl::addOwnEditItems(const float *) {
    if (myFlagCount > 0)
        controlmenu::addFlagItems(myViewMan->getMenus(), std::span(myFlags.data(), myFlagCount));
}

void AM_ValueControl::setFlagItems(std::initializer_list<controlmenu::FlagItem> inItems) {
    // The array holds four switches; a fifth in the list would be dropped.
    myFlagCount = std::min(inItems.size(), kMaxFlags);
    std::copy_n(inItems.begin(), myFlagCount, myFlags.begin());
}

void AM_ValueControl::addLearnItems(bool inWithAssign) {
    AM_PopupMenu &menus = myViewMan->getMenus();
    menus.addItem(0, AM_Menu::ownCode(AM_Menu::kMidiLearn), "MidiLearn", 0, 0, nullptr);
    menus.addItem(0, AM_Menu::ownCode(AM_Menu::kMidiUnLearn), "MidiUnLearn", 0, 0, nullptr);
    if (inWithAssign)
        myMenus.fillAssignMenu(0);
}

bool AM_ValueControl::openLearnMenu(const float *inPoint, bool inWithAssign) {
    if (!myViewMan)
        return false;
    // begin has to come first, because addLearnItems only adds to the menu being built.
    myViewMan->getMenus().begin(this, inPoint, 0);
    addLearnItems(inWithAssign);
    return myViewMan->runPopupMenu(0);
}
