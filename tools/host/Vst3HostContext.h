#pragma once
// The VST 3 host side's context and connection point. The context is what the host hands to
// initialize: its name, and messages and attribute lists made on request. The connection point
// sits between a component and its controller as Ardour's does: both sides connect to it, and every
// message either side sends is forwarded to both of them, the sender included.

#include "platform/vst3/Vst3Message.h"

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

class Vst3Connection : public vst3::RefCounted<vst3::IConnectionPoint> {
  public:
    // Connects both sides to this point (each keeps a reference to it, the point one to each side);
    // false, with nothing connected, when either side refuses.
    bool join(vst3::IConnectionPoint *inComponent, vst3::IConnectionPoint *inController);
    // Disconnects both sides and lets go of them; the host does this before terminating them.
    void leave();

    // The sides connect to the point, never the point to anything.
    vst3::tresult connect(vst3::IConnectionPoint *) override { return vst3::Result::kFalse; }
    vst3::tresult disconnect(vst3::IConnectionPoint *) override { return vst3::Result::kFalse; }
    // Forwards the message to the component, then to the controller.
    vst3::tresult notify(vst3::IMessage *inMessage) override;
    // The ids of the messages forwarded so far, in order.
    const std::vector<std::string> &forwarded() const { return myForwarded; }

  protected:
    ~Vst3Connection() override;

  private:
    vst3::IConnectionPoint *myComponent = nullptr;
    vst3::IConnectionPoint *myController = nullptr;
    std::vector<std::string> myForwarded;
};

} // namespace vsthost
