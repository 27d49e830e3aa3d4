#include "gui/AM_ViewControl.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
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
int AM_ViewControl::ourParameterMenuModule = 0;

namespace {

const char *slotName(const char *inTable, int inSlot) {
    return inTable ? inTable + inSlot * AM_ViewControl::kSlotNameSize : nullptr;
}

} // namespace

AM_ViewControl::AM_ViewControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_GuiObject(inViewMan), myBounds(inBounds) {
    typeFlags |= AM_GuiType::kControl;
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "Control %d", myInstance);
    setName(name);
    ourEntryActive = false;
}

AM_ViewControl::~AM_ViewControl() {
    // The subtree goes first, while this control is still whole for its children's messages.
    deleteOwnedNodes();
    // A control deleted during a press or a wheel series still closes the host's gestures.
    endGestures();

    for (int port = 0; port < myNumPorts; ++port) {
        if (myPorts[port].parameter) {
            if (AM_View_Interface *vi = viewInterface())
                vi->setParameterListener(&myPorts[port], -1, false);
            myPorts[port].parameter = nullptr;
        }
    }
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
    if (isDisposed())
        notify(0, AM_Message_ControlDeleted, 0, nullptr);

    delete[] myGraphics;
    delete[] myColours;
    delete[] myPorts;
    delete[] myListeners;
}

int AM_ViewControl::setName(const char *inName) {
    char old[kGuiNameSize];
    std::memcpy(old, myName, sizeof old);
    AM_GuiObject::setName(inName);
    if (myViewMan)
        myViewMan->getNames().indexControlName(this, old);
    return 0;
}

AM_GuiObject *AM_ViewControl::findByName(const char *inName) {
    AM_ViewControl *found = nullptr;
    if (myViewMan && myViewMan->getNames().findIndexed(inName, this, found))
        return found;
    return AM_GuiObject::findByName(inName);
}

void AM_ViewControl::setup(int32_t inTypeFlags, int inNumPorts, const PortDescriptor *inPorts,
                           int inNumListeners, const PortDescriptor *inListeners, int inNumColours,
                           const char *inColourNames, int inNumGraphics, const char *inGraphicNames,
                           bool inTimer) {
    typeFlags |= inTypeFlags;
    if (inTimer)
        typeFlags |= AM_GuiType::kTimerWanted;

    myNumColours = static_cast<uint8_t>(std::clamp(inColourNames ? inNumColours : 0, 0, 255));
    myColourNames = inColourNames;
    delete[] myColours;
    myColours = new AM_Colour *[myNumColours ? myNumColours : 1]();
    char name[2 * kSlotNameSize];
    for (int slot = 0; slot < myNumColours; ++slot) {
        AM_STD::sprintv(name, "default%s", slotName(myColourNames, slot));
        myColours[slot] = myViewMan ? myViewMan->getRegistry().findColourNamed(name) : nullptr;
    }

    myNumGraphics = static_cast<uint8_t>(std::clamp(inGraphicNames ? inNumGraphics : 0, 0, 255));
    myGraphicNames = inGraphicNames;
    delete[] myGraphics;
    myGraphics = new AM_Graphic *[myNumGraphics ? myNumGraphics : 1]();
    if (!isRootControl()) {
        for (int slot = 0; slot < myNumGraphics; ++slot) {
            AM_STD::sprintv(name, "default%s", slotName(myGraphicNames, slot));
            myGraphics[slot] = myViewMan ? myViewMan->getRegistry().findGraphic(name) : nullptr;
            if (myGraphics[slot])
                myGraphics[slot]->load(this);
        }
    }

    myNumPorts = static_cast<uint8_t>(std::clamp(inPorts ? inNumPorts : 0, 0, 255));
    delete[] myPorts;
    myPorts = new ControlPort[myNumPorts ? myNumPorts : 1]();
    for (int port = 0; port < myNumPorts; ++port) {
        myPorts[port].descriptor = &inPorts[port];
        myPorts[port].owner = this;
    }

    myNumListeners = static_cast<uint8_t>(std::clamp(inListeners ? inNumListeners : 0, 0, 255));
    myListenerDescriptors = inListeners;
    delete[] myListeners;
    myListeners = new ControlPort *[myNumListeners ? myNumListeners : 1]();
}

AM_ViewControl *AM_ViewControl::parentControl() const {
    return AM_asControl(myParent);
}
AM_Rect AM_ViewControl::parentOrOwnBounds() const {
    const AM_ViewControl *parent = parentControl();
    return parent ? parent->getBounds() : myBounds;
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

bool AM_ViewControl::validPort(int inPort, const char *inWhat) const {
    if (inPort >= 0 && inPort < myNumPorts)
        return true;
    AM_STD::debugLog("AM_ViewControl::%s( int inPort ) exceeds port in %s", inWhat, myName);
    return false;
}

const PortDescriptor *AM_ViewControl::getPortDescriptor(int inPort) const {
    return (inPort >= 0 && inPort < myNumPorts) ? myPorts[inPort].descriptor : nullptr;
}

ControlPort *AM_ViewControl::findPort(const char *inName) {
    if (!inName)
        return nullptr;
    for (int port = 0; port < myNumPorts; ++port)
        if (std::strncmp(myPorts[port].descriptor->name, inName, kSlotNameSize) == 0)
            return &myPorts[port];
    return nullptr;
}

ControlPort *AM_ViewControl::getPort(int inPort) {
    return (inPort >= 0 && inPort < myNumPorts) ? &myPorts[inPort] : nullptr;
}

void AM_ViewControl::addPortListener(int inPort, bool inOn) {
    if (ControlPort *port = getPort(inPort))
        port->followers = std::max(port->followers + (inOn ? 1 : -1), 0);
}

const void *AM_ViewControl::fetchParameterValue(int inPort) {
    const ControlPort *port = getPort(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!port || !port->parameter || !vi)
        return nullptr;
    return vi->getParameterValue(port->parameter->id);
}

void AM_ViewControl::setPortParameter(int inPort, const ParamInfo *inInfo) {
    ControlPort *port = getPort(inPort);
    if (!port)
        return;
    AM_View_Interface *vi = viewInterface();
    if (!inInfo) {
        if (port->parameter && vi)
            vi->setParameterListener(port, -1, false);
        port->parameter = nullptr;
        return;
    }
    if (!portAcceptsType(port->descriptor, inInfo->type)) {
        AM_STD::debugLog("trying to connect wrong parameter type! %s %d %s\n", myName, inPort,
                         inInfo->longName);
        return;
    }
    if (vi)
        vi->setParameterListener(port, inInfo->id, paramValueType(*inInfo) != k_meter);
    port->parameter = inInfo;

    port->formatter = chooseValueToString(myViewMan, vi, inInfo, port->formatter);
    setParameterValue(inPort, vi ? vi->getParameterValue(inInfo->id) : nullptr);

    for (int earlier = 0; earlier < inPort; ++earlier)
        if (myPorts[earlier].parameter)
            return;
    setLabelText(inInfo->longName);
}

void AM_ViewControl::connectParameter(const char *inPortName, const char *inModule, const char *inKey,
                                      const char *inFormatterName) {
    ControlPort *port = findPort(inPortName);
    if (!port) {
        AM_STD::debugLog("AM_ViewControl::connectParameter wrong port!\n");
        return;
    }
    AM_View_Interface *vi = viewInterface();
    const ParamInfo *info = vi ? vi->findParameter(inModule, inKey) : nullptr;
    if (!info) {
        AM_STD::debugLog("AM_ViewControl::connectParameter no target -> '%s' '%s'!!!\n",
                         inModule ? inModule : "", inKey ? inKey : "");
        return;
    }
    if (inFormatterName && *inFormatterName && myViewMan) {
        AM_ValueToStringObject *formatter = myViewMan->getRegistry().findValueToString(inFormatterName);
        if (formatter && formatter->acceptsParameter(info))
            port->formatter = formatter;
    }
    setPortParameter(port->descriptor->id, info);
}

void AM_ViewControl::reassignModule(int inModuleIndex, bool inWithSiblings) {
    AM_View_Interface *vi = viewInterface();
    const ModuleInfo *module = vi ? vi->getModuleInfo(inModuleIndex) : nullptr;
    for (int port = 0; module && port < myNumPorts; ++port) {
        const ParamInfo *bound = myPorts[port].parameter;
        if (!bound)
            continue;
        char key[8];
        AM_STD::copyCut(key, sizeof key, bound->shortName);
        const ParamInfo *replacement = vi->findParameter(module->shortName, key);
        if (!replacement)
            continue;
        AM_STD::debugLog("%s port %d reassigned to %s:%s\n", myName, port, module->shortName,
                         replacement->longName);
        setPortParameter(port, nullptr);
        setPortParameter(port, replacement);
    }
    if (AM_ViewControl *child = firstChildControl())
        child->reassignModule(inModuleIndex, true);
    if (inWithSiblings)
        if (AM_ViewControl *next = nextControl())
            next->reassignModule(inModuleIndex, true);
}

void AM_ViewControl::setParameterValue(int inPort, const void *inValue) {
    ControlPort *port = getPort(inPort);
    if (!port)
        return;
    if (port->parameter && inValue) {
        const uint32_t type = paramValueType(*port->parameter);
        if (type == k_int || type == k_float || type == k_xy)
            std::memcpy(&port->value, inValue, sizeof port->value);
    }
    if (port->followers > 0)
        notify(AM_GuiType::kControl, AM_Message_PortValueChanged, inPort, const_cast<void *>(inValue));
    invalidate();
}

void AM_ViewControl::setParameterValueFromUser(int inPort, const void *inValue) {
    sendParameterValue(inPort, inValue);
    setParameterValue(inPort, inValue);
}

void AM_ViewControl::sendParameterValue(int inPort, const void *inValue) {
    const ControlPort *port = getPort(inPort);
    AM_View_Interface *vi = viewInterface();
    if (!port || !port->parameter || !vi)
        return;
    vi->setParameter(port->parameter->id, inValue);
    showValueInfo(inPort, inValue);
}

void AM_ViewControl::showValueInfo(int inPort, const void *inValue) {
    const ControlPort *port = getPort(inPort);
    if (!port || !port->parameter || !port->formatter || !myViewMan || myViewMan->isInfoLocked())
        return;
    AM_View_Interface *vi = viewInterface();
    AM_ParamInfoLine &line = myViewMan->getInfoLines().getInfoLine(0);
    line.control = this;
    line.module = vi ? vi->getModuleInfo(port->parameter->moduleIndex) : nullptr;
    AM_STD::copyCut(line.title, sizeof line.title, port->parameter->longName);
    line.text[0] = 0;
    if (inValue) {
        float value;
        std::memcpy(&value, inValue, sizeof value);
        port->formatter->valueToString(port->parameter, &value, line.text, sizeof line.text);
    }
    myViewMan->getInfoLines().setInfoLineState(0, 1);
}

float AM_ViewControl::getValue(int inPort) {
    return validPort(inPort, "getValue") ? myPorts[inPort].value : 0.0f;
}

float AM_ViewControl::getMinValue(int inPort) {
    if (!validPort(inPort, "getMinValue"))
        return 0.0f;
    return myPorts[inPort].parameter ? myPorts[inPort].parameter->minValue : 0.0f;
}

float AM_ViewControl::getMaxValue(int inPort) {
    if (!validPort(inPort, "getMaxValue"))
        return 0.0f;
    return myPorts[inPort].parameter ? myPorts[inPort].parameter->maxValue : 1.0f;
}

const ParamInfo *AM_ViewControl::getParamInfo(int inPort) {
    return validPort(inPort, "getParamInfo") ? myPorts[inPort].parameter : nullptr;
}

const PortDescriptor *AM_ViewControl::getListenerDescriptor(int inSlot) const {
    return (inSlot >= 0 && inSlot < myNumListeners && myListenerDescriptors) ? &myListenerDescriptors[inSlot]
                                                                             : nullptr;
}

void AM_ViewControl::setListener(int inSlot, ControlPort *inPort) {
    if (inSlot < 0 || inSlot >= myNumListeners)
        return;
    if (ControlPort *old = myListeners[inSlot])
        old->owner->addPortListener(old->descriptor->id, false);
    if (inPort)
        inPort->owner->addPortListener(inPort->descriptor->id, true);
    myListeners[inSlot] = inPort;
}

int AM_ViewControl::findListener(const char *inName) const {
    if (!inName || !myListenerDescriptors)
        return -1;
    for (int slot = 0; slot < myNumListeners; ++slot)
        if (std::strncmp(myListenerDescriptors[slot].name, inName, kSlotNameSize) == 0)
            return slot;
    return -1;
}

// ---- Slots -------------------------------------------------------------------------------------

const char *AM_ViewControl::getGraphicSlotName(int inSlot) const {
    return (inSlot >= 0 && inSlot < myNumGraphics) ? slotName(myGraphicNames, inSlot) : nullptr;
}
AM_Graphic *AM_ViewControl::getGraphic(int inSlot) const {
    return (inSlot >= 0 && inSlot < myNumGraphics) ? myGraphics[inSlot] : nullptr;
}
const char *AM_ViewControl::getColourSlotName(int inSlot) const {
    return (inSlot >= 0 && inSlot < myNumColours) ? slotName(myColourNames, inSlot) : nullptr;
}
AM_Colour *AM_ViewControl::getColour(int inSlot) const {
    return (inSlot >= 0 && inSlot < myNumColours) ? myColours[inSlot] : nullptr;
}

void AM_ViewControl::setGraphic(AM_Graphic *inGraphic, int inSlot) {
    if (inSlot < 0 || inSlot >= myNumGraphics)
        return;
    if (isSelected() && myViewMan && myViewMan->getSelectionSet().getSelection()) {
        myViewMan->getSelectionSet().getSelection()->setGraphicByName(inGraphic, getGraphicSlotName(inSlot));
        return;
    }
    myGraphics[inSlot] = inGraphic;
    if (inGraphic)
        inGraphic->load(this);
    invalidate();
    if (myViewMan && myViewMan->getOptions().getConstructionHistory())
        notify(AM_GuiType::kControl, AM_Message_GraphicAssigned, inSlot, inGraphic);
}

void AM_ViewControl::setGraphicByName(AM_Graphic *inGraphic, const char *inSlotName) {
    for (int slot = 0; inSlotName && slot < myNumGraphics; ++slot) {
        if (std::strncmp(getGraphicSlotName(slot), inSlotName, kSlotNameSize) == 0) {
            myGraphics[slot] = inGraphic;
            if (inGraphic)
                inGraphic->load(this);
            invalidate();
            if (myViewMan && myViewMan->getOptions().getConstructionHistory())
                notify(AM_GuiType::kControl, AM_Message_GraphicAssigned, slot, inGraphic);
            break;
        }
    }
    if (myNextSelected)
        myNextSelected->setGraphicByName(inGraphic, inSlotName);
}

void AM_ViewControl::setColour(AM_Colour *inColour, int inSlot) {
    if (inSlot < 0 || inSlot >= myNumColours)
        return;
    if (isSelected()) {
        if (myViewMan && myViewMan->getSelectionSet().getSelection())
            myViewMan->getSelectionSet().getSelection()->setColourByName(inColour, getColourSlotName(inSlot));
        return;
    }
    myColours[inSlot] = inColour;
    invalidate();
    if (myViewMan && myViewMan->getOptions().getConstructionHistory())
        notify(AM_GuiType::kControl, AM_Message_ColourAssigned, inSlot, inColour);
}

void AM_ViewControl::setColourByName(AM_Colour *inColour, const char *inSlotName) {
    for (int slot = 0; inSlotName && slot < myNumColours; ++slot) {
        if (std::strncmp(getColourSlotName(slot), inSlotName, kSlotNameSize) == 0) {
            myColours[slot] = inColour;
            invalidate();
            break;
        }
    }
    if (myNextSelected)
        myNextSelected->setColourByName(inColour, inSlotName);
}

// ---- Input, timer, geometry -------------------------------------------------------------------

void AM_ViewControl::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    if (AM_ViewControl *parent = parentControl())
        parent->mouseWheel(inX, inY, inModifiers, inDelta);
}

void AM_ViewControl::setTimerEnabled(bool inOn) {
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
    if (myEditState & kEditMode) {
        getTotalBounds(dirty, false);
    } else {
        const AM_ViewControl *parent = parentControl();
        if (parent && parent->isRootControl()) {
            const AM_Rect clip = parent->getBounds();
            const float left = std::max(dirty.x, clip.x), top = std::max(dirty.y, clip.y);
            const float right = std::min(dirty.x + dirty.w, clip.x + clip.w);
            const float bottom = std::min(dirty.y + dirty.h, clip.y + clip.h);
            if (right - left < 0 || bottom - top < 0)
                return;
            dirty = {left, top, right - left, bottom - top};
        }
    }
    myViewMan->invalidate(&dirty);
}

bool AM_ViewControl::isVisible(bool inRespectHiding) const {
    if (inRespectHiding && (myEditState & kHidden))
        return false;
    return myVisible != 0;
}

void AM_ViewControl::setVisible(bool inVisible, int32_t inLayers, bool inWithSiblings) {
    if (inLayers & myLayerMask) {
        if (!inVisible)
            invalidate();
        myEditState &= ~kSelected;
        myVisible = inVisible ? 1 : 0;
        if (AM_ViewControl *child = firstChildControl())
            child->setVisible(inVisible, -1, true);
    }
    if (inWithSiblings)
        if (AM_ViewControl *next = nextControl())
            next->setVisible(inVisible, inLayers, true);
    invalidate();
}

void AM_ViewControl::offsetBy(float inDx, float inDy) {
    myBounds.x += inDx;
    myBounds.y += inDy;
    if (AM_ViewControl *child = firstChildControl())
        child->offsetBy(myBounds.x, myBounds.y);
    if (AM_ViewControl *next = nextControl())
        next->offsetBy(inDx, inDy);
    boundsChanged();
}

void AM_ViewControl::addChildControl(AM_ViewControl *inChild, int32_t inLayerMask, bool inPlaceRelative) {
    if (!inChild)
        return;
    addChild(inChild);
    if (inPlaceRelative) {
        // The child's subtree alone: its later siblings are already placed.
        inChild->myBounds.x += myBounds.x;
        inChild->myBounds.y += myBounds.y;
        if (AM_ViewControl *grandChild = inChild->firstChildControl())
            grandChild->offsetBy(inChild->myBounds.x, inChild->myBounds.y);
        inChild->boundsChanged();
    }
    inChild->setLayerMask(inLayerMask);
    if (myViewMan)
        myViewMan->addControl(inChild, this);
    inChild->setVisible(myVisible != 0, -1, false);
}

void AM_ViewControl::setLabelText(const char *inText) {
    if (isRootControl())
        return;
    if (auto *label = dynamic_cast<AM_View_LabelBase *>(firstChildControl()))
        label->setText(inText);
}

const char *AM_ViewControl::getLabelText() const {
    if (auto *self = dynamic_cast<const AM_View_LabelBase *>(this))
        return self->getText();
    if (auto *label = dynamic_cast<const AM_View_LabelBase *>(firstChildControl()))
        return label->getText();
    return nullptr;
}

void AM_ViewControl::setEditMode(bool inOn) {
    for (AM_ViewControl *control = this; control; control = control->nextControl()) {
        control->myEditState =
            inOn ? (control->myEditState | kEditMode) : (control->myEditState & ~kEditMode);
        if (AM_ViewControl *child = control->firstChildControl())
            child->setEditMode(inOn);
        control->invalidate();
    }
}

void AM_ViewControl::printSelection() {
    for (AM_ViewControl *control = this; control; control = control->myNextSelected)
        AM_STD::debugLog("selected: %s\n", control->myName);
}

void AM_ViewControl::beginRename() {
    ourPendingRename = this;
    AM_STD::copyCut(ourPendingOldName, kGuiNameSize, myName);
}

// ---- Messages ----------------------------------------------------------------------------------

void AM_ViewControl::addSelfToMenu(int inMenu, bool inChecked) {
    if (myViewMan)
        myViewMan->getMenus().addItem(inMenu, 16, myName, 0, inChecked ? 0x60000 : 0, this);
}

void AM_ViewControl::renameFromText(const char *inText) {
    if (!(myEditState & kEditMode) || ourPendingRename != this || inText != myName)
        return;
    ourPendingRename = nullptr;
    char wanted[kGuiNameSize];
    AM_STD::copyCut(wanted, kGuiNameSize, inText);
    // A name must survive the GUI script: no quote, tab, "=", line end or comment start.
    makeScriptSafe(wanted, kGuiNameSize);
    if (std::strncmp(wanted, ourPendingOldName, kGuiNameSize) == 0) {
        setName(ourPendingOldName); // the field may hold the text before cleaning
    } else {
        if (std::strlen(wanted) < 3) {
            setName(ourPendingOldName);
        } else {
            setName("###");
            AM_GuiObject *root = myViewMan ? myViewMan->getRootPane() : nullptr;
            if (root && root->findByName(wanted)) {
                AM_STD::debugLog("A Control called %s already exists!\n", wanted);
                setName(ourPendingOldName);
            } else {
                setName(wanted);
            }
        }
    }
    invalidate();
}

void AM_ViewControl::shiftParameterIds(int32_t inOffset, int32_t inNewBase) {
    AM_View_Interface *vi = viewInterface();
    if (!vi)
        return;
    for (int p = 0; p < myNumPorts; ++p) {
        ControlPort &port = myPorts[p];
        if (!port.parameter || port.parameter->id - port.idBase != inOffset || port.idBase == inNewBase)
            continue;
        // A block past the table leaves the port where it is.
        const ParamInfo *info = vi->getParameterInfo(inNewBase + inOffset);
        if (!info)
            continue;
        port.idBase = inNewBase;
        vi->setParameterListener(&port, info->id, paramValueType(*info) != k_meter);
        port.parameter = info;
        setParameterValue(p, vi->getParameterValue(info->id));
    }
}

void AM_ViewControl::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    auto *sender = dynamic_cast<AM_ViewControl *>(inSender);
    switch (inMessage) {
    case AM_Message_SelectedControlsAnswer:
        if (isSelected() && inSender)
            inSender->receive(this, inValue, AM_Message_SelectedControlsAnswer, inData);
        break;
    case AM_Message_AnnounceDisposed:
        if (isDisposed())
            notify(0, AM_Message_ControlDeleted, 0, nullptr);
        break;
    case AM_Message_ControlDeleted:
        if (sender) {
            if (myPrototype == sender)
                myPrototype = sender->myPrototype;
            for (int slot = 0; slot < myNumListeners; ++slot)
                if (myListeners[slot] && myListeners[slot]->owner == sender)
                    myListeners[slot] = nullptr;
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
        if (sender && sender == myPrototype && !isSelected() && inData) {
            const auto *deltas = static_cast<const AM_EdgeDeltas *>(inData);
            myBounds.x -= deltas->left;
            myBounds.w += deltas->left + deltas->right;
            myBounds.y -= deltas->top;
            myBounds.h += deltas->top + deltas->bottom;
            myBounds.w = std::max(myBounds.w, 6.0f);
            myBounds.h = std::max(myBounds.h, 6.0f);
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
        if (!isDisposed() && isRootControl() && getNumLayers() >= 2)
            addSelfToMenu(inValue, inData == this);
        break;
    case AM_Message_FillTypeMenu:
        if (!isDisposed() && inData) {
            struct TypeChoice {
                char typeName[32];
                AM_ViewControl *current;
            };
            const auto *choice = static_cast<const TypeChoice *>(inData);
            if (std::strncmp(getTypeName(), choice->typeName, 32) == 0)
                addSelfToMenu(inValue, choice->current == this);
        }
        break;
    case AM_Message_FillPaneMenu:
        if (!isDisposed() && isRootControl())
            addSelfToMenu(inValue, inData == this);
        break;
    case AM_Message_PortValueChanged:
        if (sender)
            for (int slot = 0; slot < myNumListeners; ++slot)
                if (myListeners[slot] && myListeners[slot]->owner == sender &&
                    myListeners[slot]->descriptor->id == inValue)
                    listenedValueChanged(slot, inData);
        break;
    case AM_Message_GraphicChanged:
        if (std::find(myGraphics, myGraphics + myNumGraphics, inData) != myGraphics + myNumGraphics)
            invalidate();
        break;
    case AM_Message_ColourChanged:
        if (std::find(myColours, myColours + myNumColours, inData) != myColours + myNumColours)
            invalidate();
        break;
    case AM_Message_TextEdited:
        renameFromText(static_cast<const char *>(inData));
        break;
    case AM_Message_ParameterIdShift:
        if (inData)
            shiftParameterIds(inValue, *static_cast<const int32_t *>(inData));
        break;
    case AM_Message_RevealControl:
        if (!myVisible)
            if (AM_ViewControl *parent = parentControl())
                parent->receive(this, AM_Message_RevealControl, 0, nullptr);
        break;
    case AM_Message_ColourMenuReply:
        answerColourMenu(dynamic_cast<AM_Colour *>(inSender), static_cast<const int32_t *>(inData));
        break;
    case AM_Message_ListenerMenuRequest:
        if (inData)
            answerListenerMenu(sender, inValue, *static_cast<const int32_t *>(inData));
        break;
    case AM_Message_AssignColour:
        setColour(static_cast<AM_Colour *>(inData), inValue);
        showInspector();
        break;
    default:
        break;
    }
    AM_GuiObject::receive(inSender, inMessage, inValue, inData);
}
