// Messages between the halves of an instance: the attribute list's kinds of value and its answers
// for missing or mismatched names, texts cut to the caller's buffer, and a text message made
// through a host context that makes messages (and through one that makes none).
#include <gtest/gtest.h>

#include "AM_VST3/abi/Vst3Message.h"

namespace {

using namespace vst3;

TEST(Vst3AttributeList, KeepsEachKindOfValueByName) {
    Ref<AttributeList> list(new AttributeList);
    int64_t i = 0;
    double f = 0.0;
    char16 text[8] = {};
    const void *data = nullptr;
    uint32_t bytes = 0;
    EXPECT_EQ(list->getInt("ptr", i), Result::kFalse);
    ASSERT_EQ(list->setInt("ptr", -5), Result::kOk);
    // Too large for 32 bits, whose unsigned limit is 4294967295, so a narrowed value would fail
    // the check below as well.
    ASSERT_EQ(list->setInt("ptr", 1234567890123), Result::kOk); // replaces
    EXPECT_EQ(list->getInt("ptr", i), Result::kOk);
    EXPECT_EQ(i, 1234567890123);
    EXPECT_EQ(list->getFloat("ptr", f), Result::kFalse); // another kind under that name
    ASSERT_EQ(list->setFloat("gain", 0.25), Result::kOk);
    EXPECT_EQ(list->getFloat("gain", f), Result::kOk);
    EXPECT_EQ(f, 0.25);

    ASSERT_EQ(list->setString("Text", u"a longer text"), Result::kOk);
    // The size is in bytes: 16 here, room for 8 two-byte units, of which the last is the
    // terminator.
    ASSERT_EQ(list->getString("Text", text, sizeof text), Result::kOk);
    EXPECT_EQ(std::u16string(text), u"a longe"); // cut to 7 units and terminated
    // One byte cannot hold even a lone terminator, so the call is refused instead of cutting the
    // text to nothing.
    EXPECT_EQ(list->getString("Text", text, 1), Result::kInvalidArgument);

    // The zero in the middle shows that the length comes from the byte count; the check on index 2
    // looks beyond it.
    const char block[3] = {1, 0, 2};
    ASSERT_EQ(list->setBinary("blob", block, 3), Result::kOk);
    ASSERT_EQ(list->getBinary("blob", data, bytes), Result::kOk);
    ASSERT_EQ(bytes, 3u);
    EXPECT_EQ(static_cast<const char *>(data)[2], 2);
    EXPECT_EQ(list->setInt(nullptr, 1), Result::kInvalidArgument);
}

// A host whose inMakes switch decides whether it creates messages at all; with false every request
// gets kNoInterface and a null pointer.
class Host : public RefCounted<IHostApplication> {
  public:
    explicit Host(bool inMakes) : myMakes(inMakes) {}
    tresult getName(String128 outName) override {
        outName[0] = 0;
        return Result::kOk;
    }
    tresult createInstance(TUID inCid, TUID inIid, void **outObject) override {
        *outObject = nullptr;
        if (!myMakes || !IMessage::kIid.matches(inCid) || !IMessage::kIid.matches(inIid))
            return Result::kNoInterface;
        *outObject = static_cast<IMessage *>(new Message);
        return Result::kOk;
    }

  private:
    bool myMakes;
};

class Peer : public RefCounted<IConnectionPoint> {
  public:
    tresult connect(IConnectionPoint *) override { return Result::kOk; }
    tresult disconnect(IConnectionPoint *) override { return Result::kOk; }
    tresult notify(IMessage *inMessage) override {
        // Counted before reading, so a message that is not a text still shows up in count.
        ++count;
        return readTextMessage(inMessage, text) ? Result::kOk : Result::kFalse;
    }
    int count = 0;
    std::string text;
};

TEST(Vst3Message, TextMessagesAreMadeByTheHostAndReadBackAsUtf8) {
    Ref<Host> host(new Host(true));
    Ref<Peer> peer(new Peer);
    // The two accented letters take two bytes each in UTF-8 but one unit each in UTF-16, so
    // copying byte by byte into char16 text would not survive the round trip unless reversed the
    // same way.
    EXPECT_EQ(sendTextMessage(peer.get(), host.get(), "gr\xC3\xBC\xC3\x9F dich"), Result::kOk);
    EXPECT_EQ(peer->text, "gr\xC3\xBC\xC3\x9F dich");

    Ref<IMessage> other(allocateMessage(host.get()));
    ASSERT_TRUE(other);
    other->setMessageID("audioPtr");
    // A message with another id must be refused without touching the caller's string, hence a
    // starting value that can be recognised.
    std::string text = "kept";
    EXPECT_TRUE(hasMessageId(other.get(), "audioPtr"));
    EXPECT_FALSE(readTextMessage(other.get(), text));
    EXPECT_EQ(text, "kept");

    // Without a message there is nothing to deliver: a refusing host and a null host both give
    // null, and sending then answers kFalse, as it does for a null peer.
    Ref<Host> silent(new Host(false));
    EXPECT_EQ(allocateMessage(silent.get()), nullptr);
    EXPECT_EQ(allocateMessage(nullptr), nullptr);
    EXPECT_EQ(sendTextMessage(peer.get(), silent.get(), "lost"), Result::kFalse);
    EXPECT_EQ(sendTextMessage(nullptr, host.get(), "lost"), Result::kFalse);
    // Only the first text arrived; neither "lost" reached the peer.
    EXPECT_EQ(peer->count, 1);
}

} // namespace
