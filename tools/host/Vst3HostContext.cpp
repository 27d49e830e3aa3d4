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

bool Vst3Connection::join(IConnectionPoint *inComponent, IConnectionPoint *inController) {
    if (!inComponent || !inController || myComponent || myController)
        return false;
    if (inComponent->connect(this) != Result::kOk)
        return false;
    if (inController->connect(this) != Result::kOk) {
        inComponent->disconnect(this);
        return false;
    }
    inComponent->addRef();
    inController->addRef();
    myComponent = inComponent;
    myController = inController;
    return true;
}

void Vst3Connection::leave() {
    for (IConnectionPoint **side : {&myComponent, &myController}) {
        if (!*side)
            continue;
        (*side)->disconnect(this);
        std::exchange(*side, nullptr)->release();
    }
}

tresult Vst3Connection::notify(IMessage *inMessage) {
    if (!inMessage)
        return Result::kInvalidArgument;
    const char *id = inMessage->getMessageID();
    myForwarded.emplace_back(id ? id : "");
    if (myComponent)
        myComponent->notify(inMessage);
    if (myController)
        myController->notify(inMessage);
    return Result::kOk;
}

Vst3Connection::~Vst3Connection() {
    leave();
}

} // namespace vsthost
