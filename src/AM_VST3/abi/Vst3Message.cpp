/*
 * Carries typed values and short texts between a component and its controller. An attribute list
 * keeps one value per key, and a getter succeeds only when the stored type is the one it asks for.
 * To send a text, sendTextMessage has the host create the message, fills it and hands it to the
 * peer's notify; the receiver passes that message to readTextMessage, which checks the id before
 * it reads the text.
 */
#include "AM_VST3/abi/Vst3Message.h"

#include <algorithm>
#include <cstring>

#include "platform/TextConversion.h"

namespace vst3 {

// --- attribute list -----------------------------------------------------------------------------

template <class T> const T *AttributeList::find(const char *inKey) const {
    // Checked before the lookup, because a string_view cannot be built from a null pointer.
    if (!inKey)
        return nullptr;
    const auto found = myValues.find(std::string_view(inKey));
    return found == myValues.end() ? nullptr : std::get_if<T>(&found->second);
}

tresult AttributeList::setInt(const char *inKey, int64_t inValue) {
    if (!inKey)
        return Result::kInvalidArgument;
    // Replaces the type along with the value: after setString on the same key, getInt returns
    // kFalse.
    myValues.insert_or_assign(inKey, inValue);
    return Result::kOk;
}

tresult AttributeList::getInt(const char *inKey, int64_t &outValue) {
    const int64_t *value = find<int64_t>(inKey);
    if (!value)
        return Result::kFalse;
    outValue = *value;
    return Result::kOk;
}

tresult AttributeList::setFloat(const char *inKey, double inValue) {
    if (!inKey)
        return Result::kInvalidArgument;
    myValues.insert_or_assign(inKey, inValue);
    return Result::kOk;
}

tresult AttributeList::getFloat(const char *inKey, double &outValue) {
    const double *value = find<double>(inKey);
    if (!value)
        return Result::kFalse;
    outValue = *value;
    return Result::kOk;
}

tresult AttributeList::setString(const char *inKey, const char16 *inText) {
    if (!inKey || !inText)
        return Result::kInvalidArgument;
    myValues.insert_or_assign(inKey, std::u16string(inText));
    return Result::kOk;
}

tresult AttributeList::getString(const char *inKey, char16 *outText, uint32_t inBytes) {
    const std::u16string *value = find<std::u16string>(inKey);
    // The size comes in bytes: 512 bytes are 256 units, so up to 255 units of text plus the
    // terminator.
    const size_t units = inBytes / sizeof(char16);
    // A buffer of 0 or 1 bytes has to be refused here, as units - 1 would wrap round to a huge
    // count below.
    if (!outText || units == 0)
        return Result::kInvalidArgument;
    if (!value)
        return Result::kFalse;
    const size_t count = std::min(value->size(), units - 1);
    std::copy_n(value->data(), count, outText);
    outText[count] = 0;
    return Result::kOk;
}

tresult AttributeList::setBinary(const char *inKey, const void *inData, uint32_t inBytes) {
    // Null data is accepted with a size of 0 and stores an empty block.
    if (!inKey || (inBytes > 0 && !inData))
        return Result::kInvalidArgument;
    const char *bytes = static_cast<const char *>(inData);
    myValues.insert_or_assign(inKey, std::vector<char>(bytes, bytes + inBytes));
    return Result::kOk;
}

tresult AttributeList::getBinary(const char *inKey, const void *&outData, uint32_t &outBytes) {
    const std::vector<char> *value = find<std::vector<char>>(inKey);
    if (!value)
        return Result::kFalse;
    // Points into the stored block without copying it, so the pointer is good only until the key
    // is set again or the list goes away.
    outData = value->data();
    outBytes = uint32_t(value->size());
    return Result::kOk;
}

// --- message ----------------------------------------------------------------------------------------

Message::Message() : myAttributes(new AttributeList) {}
Message::~Message() = default;

// --- component calls ------------------------------------------------------------------------------

IMessage *allocateMessage(FUnknown *inHostContext) {
    if (!inHostContext)
        return nullptr;
    Ref<IHostApplication> host;
    if (inHostContext->queryInterface(IHostApplication::kIid.data(),
                                      reinterpret_cast<void **>(host.adopt())) != Result::kOk ||
        !host)
        return nullptr;
    TUID cid, iid;
    IMessage::kIid.copyTo(cid);
    IMessage::kIid.copyTo(iid);
    void *made = nullptr;
    // The same id names both the class to create and the interface wanted. The new message's
    // reference passes to the caller.
    if (host->createInstance(cid, iid, &made) != Result::kOk)
        return nullptr;
    return static_cast<IMessage *>(made);
}

bool hasMessageId(IMessage *inMessage, const char *inId) {
    const char *id = inMessage ? inMessage->getMessageID() : nullptr;
    return id && inId && std::strcmp(id, inId) == 0;
}

tresult sendTextMessage(IConnectionPoint *inPeer, FUnknown *inHostContext, const char *inText) {
    if (!inPeer)
        return Result::kFalse;
    Ref<IMessage> message(allocateMessage(inHostContext));
    IAttributeList *attributes = message ? message->getAttributes() : nullptr;
    if (!attributes)
        return Result::kFalse;
    // Id and text are set before notify, because the peer reads them during that call. A null text
    // is sent as an empty one.
    message->setMessageID(kTextMessageId);
    attributes->setString(kTextMessageKey, AM_Platform::utf8ToUtf16(inText ? inText : "").c_str());
    return inPeer->notify(message.get());
}

bool readTextMessage(IMessage *inMessage, std::string &outText) {
    if (!hasMessageId(inMessage, kTextMessageId) || !inMessage->getAttributes())
        return false;
    // Holds 255 units and the terminator; getString cuts a longer text to fit. outText is written
    // only once the read has succeeded.
    char16 text[256] = {};
    if (inMessage->getAttributes()->getString(kTextMessageKey, text, sizeof text) != Result::kOk)
        return false;
    outText = AM_Platform::utf16ToUtf8(text);
    return true;
}

} // namespace vst3
