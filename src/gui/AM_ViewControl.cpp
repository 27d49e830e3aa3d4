/*
 * Gives the editor's controls their common behaviour: a place in the control tree, ports bound to
 * engine parameters, and slots for colours and graphics. A parameter value enters through
 * setParameterValue, which stores it, tells following controls and asks for a repaint; a user's
 * change goes to the view interface first and then takes the same path. Messages between controls
 * end in receive, where a control copies colours, graphics and bounds changes from its myPrototype
 * and lets go of deleted controls. Visibility, edit mode and wheel events travel along the parent,
 * child and sibling links.
 */
#include "gui/AM_ViewControl.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_ControlTypeRow.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_UnitValueToString.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cstring>

char AM_ViewControl::ourTypedText[kTypedTextSize] = {};
bool AM_ViewControl::ourEntryActive = false;
AM_ViewControl *AM_ViewControl::ourPendingRename = nullptr;
char AM_ViewControl::ourPendingOldName[kGuiNameSize] = {};

AM_ViewControl::AM_ViewControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_GuiObject(inViewMan), myGeometry(*this, inBounds) {
    typeFlags |= AM_GuiType::kControl;
    char name[kGuiNameSize];
    // Instance 7 starts out as "Control 7"; setName also enters this name in the manager's index.
    AM_STD::sprintv(name, "Control %d", myInstance);
    setName(name);
    // The flag is shared by the whole class, so building one control resets it for all.
    ourEntryActive = false;
}

AM_ViewControl::~AM_ViewControl() {
    // The subtree goes first, while this control is still whole for its children's messages.
    deleteOwnedNodes();
    // A control deleted during a press or a wheel series still closes the host's gestures.
    myInput.endGestures();
    myPorts.unbindAll();
    // Keeps the disposed bit alone: edit mode, selection and hiding are gone before the steps
    // below, which still ask isDisposed.
    myEditState &= kDisposed;
    if (isDisposed()) {
        if (typeFlags & AM_GuiType::kTimerWanted) {
            typeFlags &= ~AM_GuiType::kTimerWanted;
            AM_STD::debugLog("%s ViewMan->updateTimerChain();", myName);
        }
        if (typeFlags & AM_GuiType::kDisplayChain)
            AM_STD::debugLog("%s ViewMan->updateDisplayChain();", myName);
    }
    // No pointer to this control may outlive it: the manager's (current, selection, wheel,
    // chains, menu owner, text entry, info lines, fallback label) and the class-wide ones.
    if (myViewMan) {
        myViewMan->getNames().unindexControlName(this);
        myViewMan->forgetControl(this);
    }
    if (ourPendingRename == this)
        ourPendingRename = nullptr;
    // Sent while this object is still an AM_ViewControl, so a receiver's cast of the sender works
    // and it can still read myPrototype to relink itself.
    if (isDisposed())
        notify(0, AM_Message_ControlDeleted, 0, nullptr);
}

int AM_ViewControl::setName(const char *inName) {
    // The base class overwrites myName, but the index needs the old name to find the entry it has
    // to move, hence the copy.
    char old[kGuiNameSize];
    std::memcpy(old, myName, sizeof old);
    AM_GuiObject::setName(inName);
    if (myViewMan)
        myViewMan->getNames().indexControlName(this, old);
    return 0;
}

void AM_ViewControl::setType(const AM_ControlTypeRow &inRow) {
    myTypeName = inRow.name;
    myFactory = inRow.factory;
}

AM_GuiObject *AM_ViewControl::findByName(const char *inName) {
    // A true result from the index is final, even if found stayed null; the slower search of the
    // base class runs when the index gives no answer or there is no manager.
    AM_ViewControl *found = nullptr;
    if (myViewMan && myViewMan->getNames().findIndexed(inName, this, found))
        return found;
    return AM_GuiObject::findByName(inName);
}

void AM_ViewControl::setup(int32_t inTypeFlags, int inNumPorts, const PortDescriptor *inPorts,
                           int inNumListeners, const PortDescriptor *inListeners, int inNumColours,
                           const char *inColourNames, int inNumGraphics, const char *inGraphicNames,
                           bool inTimer) {
    // Flags are added to those already set and none is cleared. The timer wish is merely recorded
    // here, while setTimerEnabled also requests a new timer chain.
    typeFlags |= inTypeFlags;
    if (inTimer)
        typeFlags |= AM_GuiType::kTimerWanted;

    mySlots.setup(inNumColours, inColourNames, inNumGraphics, inGraphicNames);
    myPorts.setup(inNumPorts, inPorts, inNumListeners, inListeners);
}

AM_ViewControl *AM_ViewControl::parentControl() const {
    return AM_asControl(myParent);
}
AM_Rect AM_parentOrOwnBounds(const AM_ViewControl &inControl) {
    const AM_ViewControl *parent = inControl.parentControl();
    return (parent ? parent : &inControl)->geometry().getBounds();
}
AM_ViewControl *AM_ViewControl::firstChildControl() const {
    return AM_asControl(myFirstChild);
}
AM_ViewControl *AM_ViewControl::nextControl() const {
    return AM_asControl(myNextSibling);
}
AM_View_Interface *AM_ViewControl::viewInterface() const {
    return myViewMan ? myViewMan->getViewInterface() : nullptr;
}

// ---- Ports -------------------------------------------------------------------------------------

const void *AM_ViewControl::fetchParameterValue(int inPort) {
    // Asks the view interface for the value, whereas getValue returns the copy kept in the port.
    const ControlPort *port = myPorts.getPort(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!port || !port->parameter || !vi)
        return nullptr;
    return vi->getParameterValue(port->parameter->id);
}

void AM_ViewControl::setPortParameter(int inPort, const ParamInfo *inInfo) {
    ControlPort *port = myPorts.getPort(inPort);
    if (!port)
        return;
    AM_View_Interface *vi = viewInterface();
    // A null descriptor unbinds the port: the listener is withdrawn with the id -1 before the
    // pointer is dropped. The port keeps its last value and its formatter.
    if (!inInfo) {
        if (port->parameter && vi)
            vi->setParameterListener(port, -1, false);
        port->parameter = nullptr;
        return;
    }
    // A refused type returns before anything is changed, so an earlier binding stays in force.
    if (!portAcceptsType(port->descriptor, inInfo->type)) {
        AM_STD::debugLog("trying to connect wrong parameter type! %s %d %s\n", myName, inPort,
                         inInfo->longName);
        return;
    }
    if (vi)
        vi->setParameterListener(port, inInfo->id, paramValueType(*inInfo) != k_meter);
    // Must precede setParameterValue below, which reads the type from port->parameter and copies
    // no value without it.
    port->parameter = inInfo;

    // The current formatter is handed in because one that a script named may stay, while "generic"
    // and the unit formatters are chosen anew for each parameter.
    port->formatter = chooseValueToString(myViewMan, vi, inInfo, port->formatter);
    setParameterValue(inPort, vi ? vi->getParameterValue(inInfo->id) : nullptr);

    // The label belongs to the lowest bound port. Binding port 2 while port 0 is bound leaves the
    // text alone; binding port 0 afterwards replaces it.
    for (int earlier = 0; earlier < inPort; ++earlier)
        if (myPorts[earlier].parameter)
            return;
    setLabelText(inInfo->longName);
}

void AM_ViewControl::setParameterValue(int inPort, const void *inValue) {
    ControlPort *port = myPorts.getPort(inPort);
    if (!port)
        return;
    if (port->parameter && inValue) {
        const uint32_t type = paramValueType(*port->parameter);
        // These types arrive as one number of the size of port->value. Other types are not copied,
        // but their followers still get the raw pointer and the control still repaints.
        if (type == k_int || type == k_float || type == k_xy)
            std::memcpy(&port->value, inValue, sizeof port->value);
    }
    // The message carries the port number as its value and reaches tellListeners through the
    // receive of the following controls.
    if (port->followers > 0)
        notify(AM_GuiType::kControl, AM_Message_PortValueChanged, inPort, const_cast<void *>(inValue));
    invalidate();
}

void AM_ViewControl::setParameterValueFromUser(int inPort, const void *inValue) {
    // The engine is told first, then the display and the followers. On a port without a parameter
    // the send does nothing and no value is stored, yet the second call still repaints.
    sendParameterValue(inPort, inValue);
    setParameterValue(inPort, inValue);
}

void AM_ViewControl::sendParameterValue(int inPort, const void *inValue) {
    const ControlPort *port = myPorts.getPort(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!port || !port->parameter || !vi)
        return;
    vi->setParameter(port->parameter->id, inValue);
    myPorts.showValueInfo(inPort, inValue);
}

float AM_ViewControl::getValue(int inPort) {
    return myPorts.validPort(inPort, "getValue") ? myPorts[inPort].value : 0.0f;
}

const ParamInfo *AM_ViewControl::getParamInfo(int inPort) {
    return myPorts.validPort(inPort, "getParamInfo") ? myPorts[inPort].parameter : nullptr;
}

// ---- Slots -------------------------------------------------------------------------------------

AM_Colour *AM_ViewControl::getColour(int inSlot) const {
    return (inSlot >= 0 && inSlot < mySlots.getNumColourSlots()) ? mySlots.colours()[inSlot] : nullptr;
}

void AM_ViewControl::setGraphic(AM_Graphic *inGraphic, int inSlot) {
    if (inSlot < 0 || inSlot >= mySlots.getNumGraphicSlots())
        return;
    // For a selected control the graphic goes to the selection, addressed by slot name instead of
    // index. With no selection object at hand the control's own slot is filled.
    if (isSelected() && myViewMan && myViewMan->getSelectionSet().getSelection()) {
        myViewMan->getSelectionSet().getSelection()->slots().setGraphicByName(
            inGraphic, mySlots.getGraphicSlotName(inSlot));
        return;
    }
    mySlots.putGraphic(inGraphic, inSlot);
}

void AM_ViewControl::setColour(AM_Colour *inColour, int inSlot) {
    if (inSlot < 0 || inSlot >= mySlots.getNumColourSlots())
        return;
    if (isSelected()) {
        if (myViewMan && myViewMan->getSelectionSet().getSelection())
            myViewMan->getSelectionSet().getSelection()->slots().setColourByName(
                inColour, mySlots.getColourSlotName(inSlot));
        return;
    }
    // A null colour is stored too and leaves the slot empty.
    mySlots.colours()[inSlot] = inColour;
    invalidate();
    // With construction history on, controls that have this one as myPrototype repeat the
    // assignment in receive. Their own setColour notifies in turn, so a colour can run down a
    // chain of prototypes.
    if (myViewMan && myViewMan->getOptions().getConstructionHistory())
        notify(AM_GuiType::kControl, AM_Message_ColourAssigned, inSlot, inColour);
}

// ---- Input, timer, geometry -------------------------------------------------------------------

void AM_ViewControl::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    // The control that keeps the wheel ends the climb through the parents; if none does, the event
    // is dropped at the top.
    if (typeFlags & AM_GuiType::kKeepsWheel)
        return;
    if (AM_ViewControl *parent = parentControl())
        parent->mouseWheel(inX, inY, inModifiers, inDelta);
}

void AM_ViewControl::setTimerEnabled(bool inOn) {
    // Returning on an unchanged state spares the manager a needless rebuild of the timer chain.
    if (inOn == isTimerEnabled())
        return;
    typeFlags = inOn ? (typeFlags | AM_GuiType::kTimerWanted) : (typeFlags & ~AM_GuiType::kTimerWanted);
    if (myViewMan)
        myViewMan->getPaint().requestTimerChainUpdate();
}

void AM_ViewControl::invalidate() {
    if (!myVisible || !myViewMan)
        return;
    AM_Rect dirty = getPaintBounds();
    // In edit mode the area comes from the total bounds and is not clipped to the root.
    if (myEditState & kEditMode) {
        geometry().getTotalBounds(dirty, false);
    } else {
        const AM_ViewControl *parent = parentControl();
        // Clipping applies to direct children of a root control. With a root from 0 to 100, a
        // control at x 90 and 20 wide gives left 90 and right 100, so a strip 10 wide is
        // repainted.
        if (parent && parent->isRootControl()) {
            const AM_Rect &clip = parent->geometry().getBounds();
            const float left = std::max(dirty.x, clip.x), top = std::max(dirty.y, clip.y);
            const float right = std::min(dirty.x + dirty.w, clip.x + clip.w);
            const float bottom = std::min(dirty.y + dirty.h, clip.y + clip.h);
            // Negative means no overlap. A control that just touches the edge has width 0 and is
            // still passed on.
            if (right - left < 0 || bottom - top < 0)
                return;
            dirty = {left, top, right - left, bottom - top};
        }
    }
    myViewMan->invalidate(&dirty);
}

bool AM_ViewControl::isVisible(bool inRespectHiding) const {
    // The hidden bit counts on request alone, and setVisible leaves it untouched, so a control can
    // be switched on and still be hidden.
    if (inRespectHiding && (myEditState & kHidden))
        return false;
    return myVisible != 0;
}

void AM_ViewControl::setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) {
    // The two masks must share a bit: layers 2 against a mask of 6 switches the control, against a
    // mask of 5 it skips the control and its children. The siblings are visited in both cases.
    if (inLayers & myLayerMask) {
        // The area must be marked before the flag falls, because invalidate does nothing for an
        // invisible control. The call at the end therefore serves the case of showing.
        if (!inVisible)
            invalidate();
        // Selection is lost on showing as well as on hiding.
        myEditState &= ~kSelected;
        myVisible = inVisible ? 1 : 0;
        // The children follow their parent whatever their layer, since -1 shares a bit with every
        // mask except 0.
        if (AM_ViewControl *child = firstChildControl())
            child->setVisible(inVisible, -1, true);
    }
    if (inWithSiblings)
        if (AM_ViewControl *next = nextControl())
            next->setVisible(inVisible, inLayers, true);
    invalidate();
}

void AM_ViewControl::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    if (!inChild)
        return;
    addChild(inChild);
    if (inPlaceRelative) {
        // The child's subtree alone: its later siblings are already placed.
        const AM_Rect &origin = myGeometry.getBounds();
        AM_Rect placed = inChild->myGeometry.getBounds();
        placed.x += origin.x;
        placed.y += origin.y;
        inChild->myGeometry.setBounds(placed);
        // The grandchildren move by the child's new absolute place, because their bounds count
        // from the child's corner. With the origin at (10, 20) and the child at (5, 5), the child
        // lands at (15, 25) and a grandchild at (2, 3) at (17, 28).
        if (AM_ViewControl *grandChild = inChild->firstChildControl())
            grandChild->geometry().offsetBy(placed.x, placed.y);
        inChild->boundsChanged();
    }
    inChild->setLayerMask(inLayerMask);
    if (myViewMan)
        myViewMan->addControl(inChild, this);
    // The new child takes over the parent's visibility, and its siblings are left alone.
    inChild->setVisible(myVisible != 0, -1, false);
}

void AM_ViewControl::setLabelText(const char *inText) {
    if (isRootControl())
        return;
    // A label is recognised as the first child only; with another control in that place the text
    // is dropped.
    if (auto *label = dynamic_cast<AM_View_LabelBase *>(firstChildControl()))
        label->setText(inText);
}

const char *AM_ViewControl::getLabelText() const {
    // A label answers with its own text before its children are looked at. The result is null when
    // neither the control nor its first child is a label.
    if (auto *self = dynamic_cast<const AM_View_LabelBase *>(this))
        return self->getText();
    if (auto *label = dynamic_cast<const AM_View_LabelBase *>(firstChildControl()))
        return label->getText();
    return nullptr;
}

void AM_ViewControl::setEditMode(bool inOn) {
    // Covers the following siblings too, each with its subtree, so a call on a first child
    // switches the whole chain.
    for (AM_ViewControl *control = this; control; control = control->nextControl()) {
        control->myEditState =
            inOn ? (control->myEditState | kEditMode) : (control->myEditState & ~kEditMode);
        if (AM_ViewControl *child = control->firstChildControl())
            child->setEditMode(inOn);
        // Comes after the switch, so invalidate picks its area by the new mode.
        control->invalidate();
    }
}

// ---- Messages ----------------------------------------------------------------------------------

void AM_ViewControl::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // Null when the sender is no control, as with a colour; the cases below test it before use or
    // compare it with myPrototype.
    auto *sender = dynamic_cast<AM_ViewControl *>(inSender);
    switch (inMessage) {
    case AM_Message_SelectedControlsAnswer:
        // Here inValue is the number of the message the asker wants back, and each selected
        // control sends it straight to the asker.
        if (isSelected() && inSender)
            inSender->receive(this, inValue, AM_Message_SelectedControlsAnswer, inData);
        break;
    case AM_Message_AnnounceDisposed:
        if (isDisposed())
            notify(0, AM_Message_ControlDeleted, 0, nullptr);
        break;
    case AM_Message_ControlDeleted:
        if (sender) {
            // Closes the gap in a chain of prototypes: if C follows B and B follows A, deleting B
            // makes C follow A.
            if (myPrototype == sender)
                myPrototype = sender->myPrototype;
            myPorts.forgetListenedControl(sender);
        }
        break;
    case AM_Message_WriteControls:
        if ((myEditState & kEditMode) && !isDisposed())
            writeControl(inData);
        break;
    case AM_Message_WriteProperties:
        if ((myEditState & kEditMode) && !isDisposed())
            writeProperties(inData);
        break;
    case AM_Message_BoundsChanged:
        // The data holds edge changes, not a rectangle, so a follower keeps its own place and size
        // and grows by the same amounts. A selected follower ignores the message.
        if (sender && sender == myPrototype && !isSelected() && inData) {
            myGeometry.growEdges(*static_cast<const AM_EdgeDeltas *>(inData));
            boundsChanged();
            invalidate();
        }
        break;
    case AM_Message_GraphicAssigned:
        if (sender && sender == myPrototype)
            setGraphic(static_cast<AM_Graphic *>(inData), inValue);
        break;
    case AM_Message_ColourAssigned:
        if (sender && sender == myPrototype)
            setColour(static_cast<AM_Colour *>(inData), inValue);
        break;
    case AM_Message_FillLayerPaneMenu:
        // The data pointer is compared with this and not read, so it may be null or point to
        // another control.
        if (!isDisposed() && isRootControl() && getNumLayers() >= 2)
            myMenus.addSelfToMenu(inValue, inData == this);
        break;
    case AM_Message_FillTypeMenu:
        if (!isDisposed() && inData) {
            // The data arrives untyped, so the sender must use this same layout: 32 bytes of type
            // name, then the current control.
            struct TypeChoice {
                char typeName[32];
                AM_ViewControl *current;
            };
            const auto *choice = static_cast<const TypeChoice *>(inData);
            if (std::strncmp(getTypeName(), choice->typeName, 32) == 0)
                myMenus.addSelfToMenu(inValue, choice->current == this);
        }
        break;
    case AM_Message_FillPaneMenu:
        if (!isDisposed() && isRootControl())
            myMenus.addSelfToMenu(inValue, inData == this);
        break;
    case AM_Message_PortValueChanged:
        if (sender)
            myPorts.tellListeners(sender, inValue, inData);
        break;
    case AM_Message_GraphicChanged:
        // The message names the changed graphic, and controls that do not hold it are not
        // repainted.
        if (mySlots.holdsGraphic(static_cast<const AM_Graphic *>(inData)))
            invalidate();
        break;
    case AM_Message_ColourChanged:
        if (mySlots.holdsColour(static_cast<const AM_Colour *>(inData)))
            invalidate();
        break;
    case AM_Message_TextEdited:
        myInput.renameFromText(static_cast<const char *>(inData));
        break;
    case AM_Message_ParameterIdShift:
        if (inData)
            myPorts.shiftParameterIds(inValue, *static_cast<const int32_t *>(inData));
        break;
    case AM_Message_RevealControl:
        // The request climbs through invisible controls and stops at the first visible one or at
        // the top.
        if (!myVisible)
            if (AM_ViewControl *parent = parentControl())
                parent->receive(this, AM_Message_RevealControl, 0, nullptr);
        break;
    case AM_Message_ColourMenuReply:
        // The sender is a colour here, so it is cast afresh from inSender; the variable sender is
        // null.
        myMenus.answerColourMenu(dynamic_cast<AM_Colour *>(inSender), static_cast<const int32_t *>(inData));
        break;
    case AM_Message_ListenerMenuRequest:
        if (inData)
            myMenus.answerListenerMenu(sender, inValue, *static_cast<const int32_t *>(inData));
        break;
    case AM_Message_AssignColour:
        // Unlike the message for an assigned colour, this one is obeyed whoever sent it. The
        // inspector is called after the slot has changed.
        setColour(static_cast<AM_Colour *>(inData), inValue);
        showInspector();
        break;
    default:
        break;
    }
    // Every message goes on to the base class, handled or not, so a case must leave the switch
    // with break and not return.
    AM_GuiObject::receive(inSender, inMessage, inValue, inData);
}
