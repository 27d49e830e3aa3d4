// The event queue: intake limits, stable order by offset, late events, and writers on other
// threads while the audio thread swaps and reads.
#include "AudioModulesFrame/audioman/AM_EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "AudioModulesFrame/modules/AM_MidiEventList.h"
#include "support/LogCapture.h"

namespace {

// Takes the place of a module's event list and keeps what dispatch hands over, in order of
// arrival.
struct Recorder : AM_MidiEventList {
    std::vector<AM_MidiEvent> events;
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override {
        events.push_back({inType, inData, inValue, inValue2, inOffset});
    }
};

// The key doubles as an event's identity, which lets the tests follow it through sorting and
// swapping.
AM_MidiEvent note(int32_t inKey, int32_t inOffset) {
    return {AM_EventType::kNote, inKey, 1.0f, 0.0f, inOffset};
}

} // namespace

TEST(AM_EventQueue, SortsStablyByOffsetAndDispatchesWithOffsetZero) {
    AM_EventQueue queue;
    const int32_t offsets[] = {40, 3, 40, 0, 3, 63, 40};
    for (int32_t i = 0; i < 7; ++i)
        queue.push(note(i, offsets[i]));
    // Pushed events become readable only after a swap.
    queue.swap();
    Recorder r;
    queue.dispatch(0, 64, &r);
    std::vector<int32_t> keys;
    for (auto &e : r.events) {
        keys.push_back(e.data);
        EXPECT_EQ(e.offset, 0);
    }
    // Sorted by offset: key 3 (0), keys 1 and 4 (3), keys 0, 2 and 6 (40), key 5 (63). Equal
    // offsets keep the order they were pushed in.
    EXPECT_EQ(keys, (std::vector<int32_t>{3, 1, 4, 0, 2, 6, 5}));
}

TEST(AM_EventQueue, LateEventArrivesInTheNextBlockWithTheBlockLengthSubtracted) {
    AM_EventQueue queue;
    queue.push(note(60, 70));
    queue.swap();
    Recorder r;
    queue.dispatch(0, 64, &r);
    EXPECT_TRUE(r.events.empty());
    // Offset 70 lies beyond this block of 64, so it moves on as 70 - 64 = 6. This has to happen
    // before the next swap.
    queue.requeueLate(64);
    queue.swap();
    ASSERT_EQ(queue.readCount(), 1);
    EXPECT_EQ(queue.readBegin()->offset, 6);
}

TEST(AM_EventQueue, NegativeOffsetsCountAsTheBlockStart) {
    AM_EventQueue queue;
    queue.push(note(1, -5));
    queue.swap();
    Recorder r;
    queue.dispatch(0, 16, &r);
    ASSERT_EQ(r.events.size(), 1u);
    queue.requeueLate(16);
    queue.swap();
    // The event was delivered at the block start, so it must not be carried over and played twice.
    EXPECT_EQ(queue.readCount(), 0);
}

TEST(AM_EventQueue, TheEventBeyondTheBufferIsDroppedAndLogged) {
    LogCapture log;
    AM_EventQueue queue;
    for (int32_t i = 0; i < AM_EventQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.push(note(i, 0)));
    EXPECT_FALSE(queue.push(note(-1, 0)));
    EXPECT_TRUE(log.contains("BAD! difference between write and after-write pointer 0"));
    EXPECT_EQ(queue.takeDroppedCount(), 1);
    queue.swap();
    EXPECT_EQ(queue.readCount(), AM_EventQueue::kCapacity);
    // The last slot still holds the last accepted event; the refused one overwrote nothing.
    EXPECT_EQ(queue.readBegin()[AM_EventQueue::kCapacity - 1].data, AM_EventQueue::kCapacity - 1);
}

TEST(AM_EventQueueConcurrency, WritersOnOtherThreadsLoseNothingWhileBlocksSwap) {
    AM_EventQueue queue;
    constexpr int kThreads = 4, kPerThread = 500; // all of them fit one buffer even if no block swaps
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // Offsets run from 0 to 99, so those from 64 up are late and take the requeue path
            // while other threads are still pushing.
            for (int i = 0; i < kPerThread; ++i)
                queue.push(note(t * kPerThread + i, i % 100));
        });
    std::vector<int> seen(kThreads * kPerThread, 0);
    Recorder r;
    go = true;
    auto block = [&] {
        queue.swap();
        queue.dispatch(0, 64, &r);
        queue.requeueLate(64);
    };
    // The limit on blocks ends the loop even if an event is lost, so the test fails instead of
    // hanging.
    for (int b = 0; b < 20000 && int(r.events.size()) < kThreads * kPerThread; ++b)
        block();
    for (auto &w : writers)
        w.join();
    // With all writers finished, these blocks bring out what was pushed last and what was requeued
    // as late.
    for (int b = 0; b < 4; ++b)
        block();
    for (auto &e : r.events)
        ++seen[e.data];
    EXPECT_EQ(queue.takeDroppedCount(), 0);
    // Exactly one arrival per id rules out lost events as well as doubled ones.
    for (int id = 0; id < kThreads * kPerThread; ++id)
        ASSERT_EQ(seen[id], 1) << "event " << id;
}
