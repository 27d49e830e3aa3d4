/*
 * Checks a log that holds posted lines in a ring until a flush hands them to the debug log. The
 * ring is shared by the whole process, so the fixture empties it before each test, and a test
 * reads the captured entries only after a flush.
 */
#include "foundation/AM_AudioThreadLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"

namespace {

class AudioThreadLog : public ::testing::Test {
  protected:
    void SetUp() override { AM_AudioThreadLog::flush(); } // lines of earlier tests
    LogCapture log;
};

TEST_F(AudioThreadLog, LinesReachTheDebugLogOnlyWhenFlushedAndInOrder) {
    AM_AudioThreadLog::post("first %f", 1.5);
    AM_AudioThreadLog::post("no number here");
    AM_AudioThreadLog::post("third %f", 48000.0);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(AM_AudioThreadLog::flush(), 3);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "first 1.50");
    EXPECT_EQ(entries[1], "no number here");
    EXPECT_EQ(entries[2], "third 48000.00");
    EXPECT_EQ(AM_AudioThreadLog::flush(), 0);
}

TEST_F(AudioThreadLog, AFullRingDropsAndCountsTheRestAndRecovers) {
    // The count may already stand above zero, so the test uses the difference.
    const uint64_t droppedBefore = AM_AudioThreadLog::droppedCount();
    int accepted = 0;
    for (int i = 0; i < AM_AudioThreadLog::kCapacity + 10; ++i)
        accepted += AM_AudioThreadLog::post("line %f", double(i)) ? 1 : 0;
    EXPECT_EQ(accepted, AM_AudioThreadLog::kCapacity);
    EXPECT_EQ(AM_AudioThreadLog::droppedCount() - droppedBefore, 10u);
    EXPECT_EQ(AM_AudioThreadLog::flush(), AM_AudioThreadLog::kCapacity);
    // The newest lines are the ones dropped: 266 posts meet 256 places, so the last line kept is
    // number 255.
    EXPECT_EQ(log.entries().back(), "line 255.00");
    EXPECT_TRUE(AM_AudioThreadLog::post("again"));
    EXPECT_EQ(AM_AudioThreadLog::flush(), 1);
}

TEST_F(AudioThreadLog, ConcurrentPostersLoseNothingThatWasAccepted) {
    constexpr int kThreads = 4, kPerThread = 2000;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    int flushed = 0;
    std::thread flusher([&] {
        while (!done.load())
            flushed += AM_AudioThreadLog::flush();
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&] {
            // A post fails while the ring is full, so the test counts acceptances, not attempts.
            for (int i = 0; i < kPerThread; ++i)
                accepted += AM_AudioThreadLog::post("poster %f", double(i)) ? 1 : 0;
        });
    for (auto &poster : posters)
        poster.join();
    // The flag is set only after the posters have ended, and the flusher is joined before the
    // plain int is touched here; the last flush takes lines posted after its final round.
    done = true;
    flusher.join();
    flushed += AM_AudioThreadLog::flush();
    EXPECT_EQ(flushed, accepted.load());
    EXPECT_EQ(int(log.entries().size()), accepted.load());
}

} // namespace
