// The quiet watch: what counts as a silent input and a quiet output, and that only an unbroken run
// of still blocks longer than the longest delay line puts an instance to sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "AudioModulesFrame/audioman/AM_QuietWatch.h"

namespace quietwatchtest {
namespace {

struct LevelCase {
    float sample; // one sample in the middle of a block of zeros, on the right channel
    bool silent, quiet;
};

class QuietWatchLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(QuietWatchLevels, SilentMeansExactZerosAndQuietMeansBelowMinus120Dbfs) {
    const LevelCase c = GetParam();
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    right[37] = c.sample;
    EXPECT_EQ(AM_QuietWatch::isSilent(left.data(), right.data(), 64), c.silent);
    EXPECT_EQ(AM_QuietWatch::isQuiet(left.data(), right.data(), 64), c.quiet);
    // A missing channel is silence.
    EXPECT_EQ(AM_QuietWatch::isSilent(nullptr, right.data(), 64), c.silent);
}

INSTANTIATE_TEST_SUITE_P(Table, QuietWatchLevels,
                         ::testing::Values(LevelCase{0.0f, true, true}, LevelCase{-0.0f, true, true},
                                           LevelCase{1e-30f, false, true}, LevelCase{-9.9e-7f, false, true},
                                           LevelCase{1e-6f, false, false}, LevelCase{-0.5f, false, false},
                                           LevelCase{std::numeric_limits<float>::quiet_NaN(), false, false}));

TEST(QuietWatch, SleepsAfterAnUnbrokenStillRunLongerThanTheLongestDelayLine) {
    constexpr int kBlock = 256;
    AM_QuietWatch watch;
    int64_t still = 0;
    // A loud block or a non-silent input in the run starts the count again.
    for (int b = 0; b < 100; ++b)
        EXPECT_FALSE(watch.rendered(true, true, kBlock));
    EXPECT_FALSE(watch.rendered(true, false, kBlock));
    EXPECT_FALSE(watch.rendered(false, true, kBlock));
    while (!watch.rendered(true, true, kBlock))
        still += kBlock;
    still += kBlock;
    EXPECT_TRUE(watch.asleep());
    EXPECT_GE(still, AM_QuietWatch::kQuietSamples);
    EXPECT_LT(still, AM_QuietWatch::kQuietSamples + kBlock);
    EXPECT_GT(AM_QuietWatch::kQuietSamples, 131072); // the effects' longest delay line
    watch.wake();
    EXPECT_FALSE(watch.asleep());
    EXPECT_FALSE(watch.rendered(true, true, kBlock));
}

} // namespace
} // namespace quietwatchtest
