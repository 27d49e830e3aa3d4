/*
 * Exercises message passing between objects that register with a host, with Probe as the receiver
 * that logs what arrives. A sender calls notify with a mask, and the host hands the message to
 * matching objects other than the sender, going by the flags it saw at registration. Further tests
 * cover growth past the initial capacity, a host destroyed before its object, an object leaving in
 * mid-broadcast, and registration from several threads.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/AM_Object.h"
#include "support/ConsoleCapture.h"

namespace {

// Records what it receives.
class Probe : public AM_Object {
  public:
    // The base constructor registers the object before typeFlags is set, and the host goes by the
    // flags it saw then, so without the second setHost the masks in these tests would not match.
    Probe(AM_ObjectHost *inHost, int32_t inFlags) : AM_Object(inHost) {
        typeFlags = inFlags;
        setHost(inHost); // re-register with the flags
    }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        messages.push_back({inSender, inMessage, inValue});
        // The base class must still see the message: it sends the reply to AM_Message_CountRequest
        // that a later test counts.
        AM_Object::receive(inSender, inMessage, inValue, inData);
    }
    struct Got {
        AM_Object *sender;
        int32_t message, value;
    };
    std::vector<Got> messages;
};

TEST(AM_ObjectHost, MaskSelectsReceiversAndSkipsSender) {
    AM_ObjectHost host(100);
    Probe audioA(&host, 0x2), audioB(&host, 0x12), other(&host, 0x200);
    // 0x12 shares bit 0x2 with the mask and 0x200 does not; audioA has the bit too but is the
    // sender.
    audioA.notify(0x2, 42, 7, nullptr);
    EXPECT_TRUE(audioA.messages.empty());
    ASSERT_EQ(audioB.messages.size(), 1u);
    EXPECT_EQ(audioB.messages[0].sender, &audioA);
    EXPECT_EQ(audioB.messages[0].value, 7);
    EXPECT_TRUE(other.messages.empty());

    other.notify(0, 43, 0, nullptr); // mask 0: everyone but the sender
    EXPECT_EQ(audioA.messages.size(), 1u);
    EXPECT_EQ(audioB.messages.size(), 2u);
    EXPECT_TRUE(other.messages.empty());
}

TEST(AM_ObjectHost, FlagsCountAsTheyWereWhenAdded) {
    AM_ObjectHost host(10);
    Probe late(&host, 0x0);
    Probe sender(&host, 0x0);
    late.typeFlags |= 0x20;
    sender.notify(0x20, 50, 0, nullptr);
    EXPECT_TRUE(late.messages.empty());
    late.setHost(&host); // added again: now the bit counts
    sender.notify(0x20, 50, 0, nullptr);
    EXPECT_EQ(late.messages.size(), 1u);
}

TEST(AM_ObjectHost, CountRequestIsAnsweredWithReplyNumber) {
    AM_ObjectHost host(10);
    Probe asker(&host, 0x1), a(&host, 0x2), b(&host, 0x2), c(&host, 0x200);
    // The value argument names the message number the answers must use. a and b match the mask and
    // c does not, so two replies arrive, each carrying the request number as its value.
    asker.notify(0x2, AM_Message_CountRequest, AM_Message_CountReply, nullptr);
    ASSERT_EQ(asker.messages.size(), 2u);
    for (const auto &got : asker.messages) {
        EXPECT_EQ(got.message, AM_Message_CountReply);
        EXPECT_EQ(got.value, AM_Message_CountRequest);
    }
}

TEST(AM_ObjectHost, GrowsByTenWithOneNote) {
    ConsoleCapture console;
    AM_ObjectHost host(5000);
    std::vector<std::unique_ptr<AM_Object>> objects;
    for (int i = 0; i < 4999; ++i)
        objects.push_back(std::make_unique<AM_Object>(&host));
    EXPECT_EQ(host.getCapacity(), 5000);
    EXPECT_TRUE(console.text().empty());
    // This is object 5000: growth comes when the last free place is taken, not one object later.
    objects.push_back(std::make_unique<AM_Object>(&host));
    EXPECT_EQ(host.getCapacity(), 5010);
    const std::string note = "Number of Objects exceeded 5000. Please increase initial size in AM_Host!\n";
    EXPECT_EQ(console.text(), note);
    for (int i = 0; i < 20000; ++i) // a large folder of objects: linear work, one note only
        objects.push_back(std::make_unique<AM_Object>(&host));
    EXPECT_EQ(host.getCount(), 25000);
    EXPECT_EQ(console.text(), note);
    objects.clear();
    EXPECT_EQ(host.getCount(), 0);
}

TEST(AM_ObjectHost, DestroyedHostIsForgotten) {
    Probe *probe;
    {
        AM_ObjectHost host(10);
        probe = new Probe(&host, 0x2);
    }
    ASSERT_FALSE(probe->messages.empty());
    EXPECT_EQ(probe->messages.back().message, AM_Message_HostGone);
    EXPECT_EQ(probe->getHost(), nullptr);
    probe->notify(0, 1, 0, nullptr); // delivers nothing, does not crash
    delete probe;
}

// A receiver that leaves the host during the broadcast must not make the host skip anyone.
class Leaver : public Probe {
  public:
    using Probe::Probe;
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        Probe::receive(inSender, inMessage, inValue, inData);
        if (inMessage == 99 && getHost())
            getHost()->removeObject(this);
    }
};

TEST(AM_ObjectHost, RemovalDuringBroadcastReachesEveryone) {
    AM_ObjectHost host(10);
    Probe sender(&host, 0);
    // Registered ahead of a and b, so if delivery follows that order, both are still waiting when
    // it leaves.
    Leaver leaver(&host, 0);
    Probe a(&host, 0), b(&host, 0);
    sender.notify(0, 99, 0, nullptr);
    EXPECT_EQ(leaver.messages.size(), 1u);
    EXPECT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(b.messages.size(), 1u);
}

TEST(AM_ObjectHost, DefaultHostSurvivesObjectsBornOnManyThreads) {
    AM_ObjectHost *host = getDefaultObjectHost();
    EXPECT_STREQ(host->getName(), "ObjectHost");
    // The default host is shared by the whole process, so the count is compared with its earlier
    // value, not with zero.
    const int before = host->getCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                AM_Object object;
                EXPECT_EQ(object.getHost(), getDefaultObjectHost());
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(host->getCount(), before);
}

} // namespace
