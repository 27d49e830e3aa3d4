#pragma once
// Messages between the two halves of an instance: an attribute list of named values, a message
// (an id and its attributes), and the calls a component makes around them. Messages are made by
// the host (its IHostApplication context), never by the plug-in itself, so a host that makes none
// gets none; "TextMessage" carries one text in the attribute "Text".

#include "AM_VST3/abi/Vst3Object.h"

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace vst3 {

inline constexpr const char *kTextMessageId = "TextMessage";
inline constexpr const char *kTextMessageKey = "Text";

// Named integers, floats, UTF-16 texts and byte blocks; setting a name again replaces its value.
class AttributeList : public RefCounted<IAttributeList> {
  public:
    tresult setInt(const char *inKey, int64_t inValue) override;
    tresult getInt(const char *inKey, int64_t &outValue) override;
    tresult setFloat(const char *inKey, double inValue) override;
    tresult getFloat(const char *inKey, double &outValue) override;
    tresult setString(const char *inKey, const char16 *inText) override;
    // inBytes is the size of outText in bytes; the text is cut to fit and always terminated.
    tresult getString(const char *inKey, char16 *outText, uint32_t inBytes) override;
    tresult setBinary(const char *inKey, const void *inData, uint32_t inBytes) override;
    // The bytes stay owned by the list until the name is set again or the list goes.
    tresult getBinary(const char *inKey, const void *&outData, uint32_t &outBytes) override;

  private:
    using Value = std::variant<int64_t, double, std::u16string, std::vector<char>>;
    template <class T> const T *find(const char *inKey) const;
    std::map<std::string, Value, std::less<>> myValues;
};

class Message : public RefCounted<IMessage> {
  public:
    Message();
    const char *getMessageID() override { return myId.c_str(); }
    void setMessageID(const char *inId) override { myId = inId ? inId : ""; }
    IAttributeList *getAttributes() override { return myAttributes.get(); }

  protected:
    ~Message() override;

  private:
    std::string myId;
    Ref<AttributeList> myAttributes;
};

// A new message made by the host context (one reference, the caller's), or null when the context
// is missing or makes none.
IMessage *allocateMessage(FUnknown *inHostContext);
// True when the message has the id.
bool hasMessageId(IMessage *inMessage, const char *inId);
// Sends inText to the peer as "TextMessage"; false when there is no peer or no message.
tresult sendTextMessage(IConnectionPoint *inPeer, FUnknown *inHostContext, const char *inText);
// The text of a "TextMessage" as UTF-8 (at most 255 UTF-16 units, as senders write them), or
// false for any other message.
bool readTextMessage(IMessage *inMessage, std::string &outText);

} // namespace vst3
