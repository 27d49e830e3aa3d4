#pragma once
// The VST 3 host side's context and connection point. The context is what the host hands to
// initialize: its name, and messages and attribute lists made on request. The connection sits
// between a component and its controller as Ardour's does.

#include "AM_VST3/abi/Vst3Message.h"

#include <string>
#include <vector>

namespace vsthost {

class Vst3HostContext : public vst3::RefCounted<vst3::IHostApplication> {
  public:
    vst3::tresult getName(vst3::String128 outName) override;
    // With both ids IMessage's, a new message; with both IAttributeList's, a new list.
    vst3::tresult createInstance(vst3::TUID inCid, vst3::TUID inIid, void **outObject) override;
    int messagesMade() const { return myMessagesMade; }

  private:
    int myMessagesMade = 0;
};

// The host's connection between a component and its controller, as Ardour makes it: each side
// connects to a point of its own, which forwards what that side sends to the other side. Counted
// like the host's other objects.
class Vst3Connection : public vst3::RefCounted<vst3::FUnknown> {
  public:
    Vst3Connection();

    // Connects both sides (each keeps a reference to its point, each point one to the side it
    // forwards to); false, with nothing connected, when either side refuses or they are joined.
    bool join(vst3::IConnectionPoint *inComponent, vst3::IConnectionPoint *inController);
    // Disconnects both sides and lets go of them; the host does this before terminating them.
    void leave();
    // The point each side is connected to.
    vst3::IConnectionPoint *componentPoint() const;
    vst3::IConnectionPoint *controllerPoint() const;
    // The ids of the messages forwarded so far, either way, in order.
    const std::vector<std::string> &forwarded() const { return myForwarded; }

  protected:
    ~Vst3Connection() override;

  private:
    class Point;
    vst3::Ref<Point> myToController; // the component's point
    vst3::Ref<Point> myToComponent;  // the controller's point
    vst3::IConnectionPoint *myComponent = nullptr;
    vst3::IConnectionPoint *myController = nullptr;
    std::vector<std::string> myForwarded;
};

} // namespace vsthost
