/*
 * Binds a control's ports to plug-in parameters and links listener slots to ports of other
 * controls. connectParameter and reassignModule look parameters up and bind them through the
 * owner's setPortParameter, while shiftParameterIds registers the port with the view interface
 * itself. A changed value travels through tellListeners to the owner's listenedValueChanged. Slots
 * and the view interface are handed plain addresses of ports, so the port vector must not be
 * rebuilt while they are in use, and slots must be cleared before a followed control goes.
 */
#include "gui/AM_ControlPorts.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <algorithm>
#include <cstring>

// A missing table counts as empty, a negative count as 0 and 300 as 255. Descriptors are
// referenced, not copied, so both tables must outlive the control.
void AM_ControlPorts::setup(int inNumPorts, const PortDescriptor *inPorts, int inNumListeners,
                            const PortDescriptor *inListeners) {
    const int ports = std::clamp(inPorts ? inNumPorts : 0, 0, 255);
    // Every port starts unbound, without formatter or followers. This can move the ports in
    // memory, so it belongs before any binding or following.
    myPorts.assign(static_cast<size_t>(ports), ControlPort{});
    for (int port = 0; port < ports; ++port) {
        myPorts[static_cast<size_t>(port)].descriptor = &inPorts[port];
        myPorts[static_cast<size_t>(port)].owner = &myOwner;
    }
    const int listeners = std::clamp(inListeners ? inNumListeners : 0, 0, 255);
    myListenerDescriptors = inListeners;
    myListeners.assign(static_cast<size_t>(listeners), nullptr);
}

void AM_ControlPorts::unbindAll() {
    for (ControlPort &port : myPorts) {
        if (port.parameter) {
            if (AM_View_Interface *vi = myOwner.viewInterface())
                vi->setParameterListener(&port, -1, false);
            // Cleared even without a view interface, so a second call finds nothing left to
            // release.
            port.parameter = nullptr;
        }
    }
}

bool AM_ControlPorts::validPort(int inPort, const char *inWhat) const {
    if (inPort >= 0 && inPort < getNumPorts())
        return true;
    AM_STD::debugLog("AM_ViewControl::%s( int inPort ) exceeds port in %s", inWhat, myOwner.getName());
    return false;
}

const PortDescriptor *AM_ControlPorts::getPortDescriptor(int inPort) const {
    return (inPort >= 0 && inPort < getNumPorts()) ? (*this)[inPort].descriptor : nullptr;
}

ControlPort *AM_ControlPorts::findPort(const char *inName) {
    if (!inName)
        return nullptr;
    // The comparison stops at kSlotNameSize characters, and the first match wins.
    for (ControlPort &port : myPorts)
        if (std::strncmp(port.descriptor->name, inName, AM_ViewControl::kSlotNameSize) == 0)
            return &port;
    return nullptr;
}

ControlPort *AM_ControlPorts::getPort(int inPort) {
    return (inPort >= 0 && inPort < getNumPorts()) ? &(*this)[inPort] : nullptr;
}

void AM_ControlPorts::addPortListener(int inPort, bool inOn) {
    // The count stops at 0, so a surplus removal does not turn it negative.
    if (ControlPort *port = getPort(inPort))
        port->followers = std::max(port->followers + (inOn ? 1 : -1), 0);
}

float AM_ControlPorts::getMinValue(int inPort) const {
    if (!validPort(inPort, "getMinValue"))
        return 0.0f;
    return (*this)[inPort].parameter ? (*this)[inPort].parameter->minValue : 0.0f;
}

float AM_ControlPorts::getMaxValue(int inPort) const {
    if (!validPort(inPort, "getMaxValue"))
        return 0.0f;
    // An unbound port reports the range 0 to 1, but a port out of range gets 0 for both ends.
    return (*this)[inPort].parameter ? (*this)[inPort].parameter->maxValue : 1.0f;
}

const ControlPort *AM_ControlPorts::keyPort() const {
    return (myOwner.isRootControl() || myPorts.empty()) ? nullptr : &myPorts[0];
}

void AM_ControlPorts::connectParameter(const char *inPortName, const char *inModule, const char *inKey,
                                       const char *inFormatterName) {
    ControlPort *port = findPort(inPortName);
    if (!port) {
        AM_STD::debugLog("AM_ViewControl::connectParameter wrong port!\n");
        return;
    }
    AM_View_Interface *vi = myOwner.viewInterface();
    const ParamInfo *info = vi ? vi->findParameter(inModule, inKey) : nullptr;
    if (!info) {
        AM_STD::debugLog("AM_ViewControl::connectParameter no target -> '%s' '%s'!!!\n",
                         inModule ? inModule : "", inKey ? inKey : "");
        return;
    }
    AM_ViewMan *vm = myOwner.getViewMan();
    if (inFormatterName && *inFormatterName && vm) {
        AM_ValueToStringObject *formatter = vm->getRegistry().findValueToString(inFormatterName);
        // An unknown or unsuitable formatter does not stop the binding; the port keeps the
        // formatter it had.
        if (formatter && formatter->acceptsParameter(info))
            port->formatter = formatter;
    }
    // The descriptor id serves as the port index, which holds only while each id equals its place
    // in the table.
    myOwner.setPortParameter(port->descriptor->id, info);
}

void AM_ControlPorts::reassignModule(int inModuleIndex, bool inWithSiblings) {
    AM_View_Interface *vi = myOwner.viewInterface();
    const ModuleInfo *module = vi ? vi->getModuleInfo(inModuleIndex) : nullptr;
    // An unknown module skips this control's ports, yet the walk below still goes on to children
    // and siblings.
    for (int port = 0; module && port < getNumPorts(); ++port) {
        const ParamInfo *bound = (*this)[port].parameter;
        if (!bound)
            continue;
        char key[8];
        AM_STD::copyCut(key, sizeof key, bound->shortName);
        // Looked up before the old binding is released, so a port whose key the new module lacks
        // keeps its parameter.
        const ParamInfo *replacement = vi->findParameter(module->shortName, key);
        if (!replacement)
            continue;
        AM_STD::debugLog("%s port %d reassigned to %s:%s\n", myOwner.getName(), port, module->shortName,
                         replacement->longName);
        myOwner.setPortParameter(port, nullptr);
        myOwner.setPortParameter(port, replacement);
    }
    // Passing true makes the first child carry the call along its siblings. The outer caller's
    // false therefore limits the change to one subtree.
    if (AM_ViewControl *child = myOwner.firstChildControl())
        child->ports().reassignModule(inModuleIndex, true);
    if (inWithSiblings)
        if (AM_ViewControl *next = myOwner.nextControl())
            next->ports().reassignModule(inModuleIndex, true);
}

void AM_ControlPorts::shiftParameterIds(int32_t inOffset, int32_t inNewBase) {
    AM_View_Interface *vi = myOwner.viewInterface();
    if (!vi)
        return;
    for (int p = 0; p < getNumPorts(); ++p) {
        ControlPort &port = (*this)[p];
        // With idBase 100 and parameter 130, offset 30 matches; a new base of 200 then selects
        // parameter 230. Ports already on the new base are left alone.
        if (!port.parameter || port.parameter->id - port.idBase != inOffset || port.idBase == inNewBase)
            continue;
        // A block past the table leaves the port where it is.
        const ParamInfo *info = vi->getParameterInfo(inNewBase + inOffset);
        if (!info)
            continue;
        port.idBase = inNewBase;
        vi->setParameterListener(&port, info->id, paramValueType(*info) != k_meter);
        // Set before the value is passed on, so the owner already sees the new parameter when it
        // takes that value.
        port.parameter = info;
        myOwner.setParameterValue(p, vi->getParameterValue(info->id));
    }
}

void AM_ControlPorts::showValueInfo(int inPort, const void *inValue) {
    const ControlPort *port = getPort(inPort);
    AM_ViewMan *vm = myOwner.getViewMan();
    if (!port || !port->parameter || !port->formatter || !vm || vm->isInfoLocked())
        return;
    AM_View_Interface *vi = myOwner.viewInterface();
    AM_ParamInfoLine &line = vm->getInfoLines().getInfoLine(0);
    line.control = &myOwner;
    line.module = vi ? vi->getModuleInfo(port->parameter->moduleIndex) : nullptr;
    AM_STD::copyCut(line.title, sizeof line.title, port->parameter->longName);
    // Emptied first, so a call without a value shows the title with no text left from an earlier
    // parameter.
    line.text[0] = 0;
    if (inValue) {
        float value;
        // Reads four bytes whatever the pointer's alignment; the caller must supply at least that
        // many.
        std::memcpy(&value, inValue, sizeof value);
        port->formatter->valueToString(port->parameter, &value, line.text, sizeof line.text);
    }
    vm->getInfoLines().setInfoLineState(0, 1);
}

const PortDescriptor *AM_ControlPorts::getListenerDescriptor(int inSlot) const {
    return (inSlot >= 0 && inSlot < getNumListeners() && myListenerDescriptors)
               ? &myListenerDescriptors[inSlot]
               : nullptr;
}

ControlPort *AM_ControlPorts::getListener(int inSlot) const {
    return (inSlot >= 0 && inSlot < getNumListeners()) ? myListeners[static_cast<size_t>(inSlot)] : nullptr;
}

void AM_ControlPorts::setListener(int inSlot, ControlPort *inPort) {
    if (inSlot < 0 || inSlot >= getNumListeners())
        return;
    ControlPort *&slot = myListeners[static_cast<size_t>(inSlot)];
    // The old port is dereferenced here, so it must still exist. Setting the same port again takes
    // its count from 1 to 0 and back to 1.
    if (ControlPort *old = slot)
        old->owner->ports().addPortListener(old->descriptor->id, false);
    if (inPort)
        inPort->owner->ports().addPortListener(inPort->descriptor->id, true);
    slot = inPort;
}

int AM_ControlPorts::findListener(const char *inName) const {
    if (!inName || !myListenerDescriptors)
        return -1;
    for (int slot = 0; slot < getNumListeners(); ++slot)
        if (std::strncmp(myListenerDescriptors[slot].name, inName, AM_ViewControl::kSlotNameSize) == 0)
            return slot;
    return -1;
}

void AM_ControlPorts::forgetListenedControl(const AM_ViewControl *inControl) {
    // No follower count is lowered, unlike in setListener, because the counts belong to the ports
    // of the control being deleted.
    for (ControlPort *&slot : myListeners)
        if (slot && slot->owner == inControl)
            slot = nullptr;
}

void AM_ControlPorts::tellListeners(const AM_ViewControl *inSender, int32_t inPortId, const void *inValue) {
    for (int slot = 0; slot < getNumListeners(); ++slot) {
        // The search does not stop at a match: two slots following the same port are both told,
        // each with its own slot number.
        const ControlPort *port = myListeners[static_cast<size_t>(slot)];
        if (port && port->owner == inSender && port->descriptor->id == inPortId)
            myOwner.listenedValueChanged(slot, inValue);
    }
}
