/*
 * Gives a plug-in the host's name and message objects, and relays messages between a component and
 * its controller. Each side is handed its own point whose target is the opposite side, so neither
 * holds the other directly. Joining takes references and sets the targets; leaving undoes both,
 * and also cleans up after a join that was refused halfway.
 */
#include "host/Vst3HostContext.h"

namespace vsthost {

using namespace vst3;

tresult Vst3HostContext::getName(String128 outName) {
    if (!outName)
        return Result::kInvalidArgument;
    copyText(reinterpret_cast<char16(&)[128]>(*outName), "Kestrel mini host");
    return Result::kOk;
}

tresult Vst3HostContext::createInstance(TUID inCid, TUID inIid, void **outObject) {
    if (!outObject)
        return Result::kInvalidArgument;
    *outObject = nullptr;
    if (IMessage::kIid.matches(inCid) && IMessage::kIid.matches(inIid)) {
        *outObject = static_cast<IMessage *>(new Message);
        ++myMessagesMade;
        return Result::kOk;
    }
    if (IAttributeList::kIid.matches(inCid) && IAttributeList::kIid.matches(inIid)) {
        *outObject = static_cast<IAttributeList *>(new AttributeList);
        return Result::kOk;
    }
    return Result::kNoInterface;
}

// Forwards to one side; the sides connect to it, never it to anything.
class Vst3Connection::Point : public RefCounted<IConnectionPoint> {
  public:
    explicit Point(std::vector<std::string> &ioLog) : myLog(ioLog) {}
    tresult connect(IConnectionPoint *) override { return Result::kFalse; }
    tresult disconnect(IConnectionPoint *) override { return Result::kFalse; }
    tresult notify(IMessage *inMessage) override {
        if (!inMessage)
            return Result::kInvalidArgument;
        const char *id = inMessage->getMessageID();
        // Logged before forwarding, so a message counts even when there is no target or the target
        // refuses it.
        myLog.emplace_back(id ? id : "");
        return target ? target->notify(inMessage) : Result::kFalse;
    }
    IConnectionPoint *target = nullptr; // counted by the connection

  private:
    std::vector<std::string> &myLog;
};

// Both points share one log, which keeps the two directions in a single order. Only its address is
// taken here, since myForwarded is constructed after the points.
Vst3Connection::Vst3Connection()
    : myToController(new Point(myForwarded)), myToComponent(new Point(myForwarded)) {}

Vst3Connection::~Vst3Connection() {
    leave();
}

IConnectionPoint *Vst3Connection::componentPoint() const {
    return myToController.get();
}

IConnectionPoint *Vst3Connection::controllerPoint() const {
    return myToComponent.get();
}

bool Vst3Connection::join(IConnectionPoint *inComponent, IConnectionPoint *inController) {
    // A second join is refused until leave has cleared both sides.
    if (!inComponent || !inController || myComponent || myController)
        return false;
    inComponent->addRef();
    inController->addRef();
    myComponent = inComponent;
    myController = inController;
    // Targets are set before either connect call, so a message sent from within connect already
    // reaches the other side.
    myToController->target = inController;
    myToComponent->target = inComponent;
    if (inComponent->connect(myToController.get()) != Result::kOk) {
        leave();
        return false;
    }
    if (inController->connect(myToComponent.get()) != Result::kOk) {
        leave();
        return false;
    }
    return true;
}

void Vst3Connection::leave() {
    // Cutting the targets first means that a message sent during disconnect is logged but not
    // delivered.
    myToController->target = nullptr;
    myToComponent->target = nullptr;
    if (myComponent) {
        // After a refused join this also reaches a side whose connect failed or was never called.
        myComponent->disconnect(myToController.get());
        std::exchange(myComponent, nullptr)->release();
    }
    if (myController) {
        myController->disconnect(myToComponent.get());
        std::exchange(myController, nullptr)->release();
    }
}

} // namespace vsthost
