#pragma once
// The ports of a control, through which it shows and changes plug-in parameters, and its listener
// slots, through which it follows ports of other controls. Owned by the control; editor thread only.

#include "gui/AM_GuiPart.h"

#include <cstdint>
#include <vector>

class AM_ValueToStringObject;
class AM_ViewControl;
struct ParamInfo;

// A port or listener slot of a widget kind (one static table per kind; id = index in the table).
struct PortDescriptor {
    int32_t id;
    char name[32];
    int32_t numTypes;
    const int32_t *types; // accepted ParamInfo type words, compared whole (0x104 is not 4)
};
// Type lists of ports that take one kind of parameter: the ParamInfo type word, value type in the
// low byte and, for blocks (4), their layout in the second.
namespace AM_PortTypes {
inline constexpr int32_t kInt[] = {0};
inline constexpr int32_t kFloat[] = {1};
inline constexpr int32_t kFloatOrXY[] = {1, 2}; // continuous or an XY pad's axis
inline constexpr int32_t kMeter[] = {3};
inline constexpr int32_t kBlock[] = {4};
inline constexpr int32_t kTarget[] = {5};
inline constexpr int32_t kArray[] = {0x104};
inline constexpr int32_t kCurve[] = {0x204};
inline constexpr int32_t kZones[] = {0x304};
inline constexpr int32_t kWavetables[] = {0x404};
inline constexpr int32_t kRecord[] = {0x504};
inline constexpr int32_t kText[] = {0x604};
} // namespace AM_PortTypes

// Whether the descriptor (if any) accepts the type word.
inline bool portAcceptsType(const PortDescriptor *inDescriptor, uint32_t inType) {
    for (int i = 0; inDescriptor && inDescriptor->types && i < inDescriptor->numTypes; ++i)
        if (static_cast<uint32_t>(inDescriptor->types[i]) == inType)
            return true;
    return false;
}

// One port of a control.
struct ControlPort {
    const PortDescriptor *descriptor;
    AM_ViewControl *owner;
    const ParamInfo *parameter; // null when unbound
    int32_t idBase;             // the block of parameters message 52 moved the port to
    int32_t followers;          // controls following this port through a listener slot
    AM_ValueToStringObject *formatter;
    float value; // the last value shown (4 bytes: a float, integral for whole-number kinds)
};

class AM_ControlPorts : AM_PartOf<AM_ViewControl> {
  public:
    using AM_PartOf<AM_ViewControl>::AM_PartOf;

    // The tables are the widget kind's (static); at most 255 of each.
    void setup(int inNumPorts, const PortDescriptor *inPorts, int inNumListeners,
               const PortDescriptor *inListeners);
    // Stops the view interface reporting to the bound ports (the control is going).
    void unbindAll();

    int getNumPorts() const { return static_cast<int>(myPorts.size()); }
    ControlPort &operator[](int inPort) { return myPorts[static_cast<size_t>(inPort)]; }
    const ControlPort &operator[](int inPort) const { return myPorts[static_cast<size_t>(inPort)]; }
    // Null outside the ports.
    ControlPort *getPort(int inPort);
    const PortDescriptor *getPortDescriptor(int inPort) const;
    ControlPort *findPort(const char *inName);
    // A port in range; logs the asking function's name when not.
    bool validPort(int inPort, const char *inWhat) const;
    void addPortListener(int inPort, bool inOn);
    float getMinValue(int inPort) const;
    float getMaxValue(int inPort) const;
    // Port 0, the one key control types into (none on a root control).
    const ControlPort *keyPort() const;

    // Binds a port by name to a module's parameter (a GUI script's PARAMETER line).
    void connectParameter(const char *inPortName, const char *inModule, const char *inKey,
                          const char *inFormatterName);
    // Rebinds bound ports to the parameters of the same keys in the given module, over the subtree
    // and (with inWithSiblings) the following siblings.
    void reassignModule(int inModuleIndex, bool inWithSiblings);
    // Moves the ports bound at the offset of a block of parameters to the new block (message 52).
    void shiftParameterIds(int32_t inOffset, int32_t inNewBase);
    // Module, parameter and value text into info line 0.
    void showValueInfo(int inPort, const void *inValue);

    int getNumListeners() const { return static_cast<int>(myListeners.size()); }
    const PortDescriptor *getListenerDescriptor(int inSlot) const;
    // The port a listener slot follows (null: none, or outside the slots).
    ControlPort *getListener(int inSlot) const;
    // Follows another control's port (null clears the slot).
    void setListener(int inSlot, ControlPort *inPort);
    int findListener(const char *inName) const;
    // Clears the slots that follow a port of the control (it is being deleted).
    void forgetListenedControl(const AM_ViewControl *inControl);
    // Tells the slots following the sender's port of that id about its new value.
    void tellListeners(const AM_ViewControl *inSender, int32_t inPortId, const void *inValue);

  private:
    std::vector<ControlPort> myPorts;
    std::vector<ControlPort *> myListeners;
    const PortDescriptor *myListenerDescriptors = nullptr;
};
