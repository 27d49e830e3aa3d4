/*
 * Runs the output limiter in a small bench and compares the samples it leaves in the channels with
 * expected values. A table of cases feeds one amplitude into both channels of a pair and checks it
 * after one block. Two further tests cover the single-channel form, which limits nothing, and the
 * defaults and the voice reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AudioModulesFrame/modules/AM_OutputLimiter.h"
#include "support/ModuleBench.h"

namespace {

// One input amplitude and what remains of it under the given limit. Infinity is cut to the limit
// like any large value, but NaN has no order and comes out as 0.
struct LimitCase {
    float limit, in, want;
};
class LimiterTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimiterTable, ClampsBothChannelsOfThePair) {
    const LimitCase c = GetParam();
    bench::ModuleBench bench(2);
    auto *limiter = new AM_OutputLimiter(nullptr, "Out: Output", 2);
    bench.add(limiter);
    bench.prepare();
    bench.set(limiter, "Limit", c.limit);
    for (int s = 0; s < 64; ++s) {
        // The alternating sign tests the lower bound as well as the upper one.
        bench.channel(0)[s] = (s % 2 ? -1.0f : 1.0f) * c.in; // a square wave of that amplitude
        bench.channel(1)[s] = c.in;
    }
    bench.runBlock();
    for (int s = 0; s < 64; ++s) {
        // In the NaN case odd samples expect -0, which compares equal to 0.
        ASSERT_EQ(bench.channel(0)[s], (s % 2 ? -1.0f : 1.0f) * c.want) << s;
        ASSERT_EQ(bench.channel(1)[s], c.want) << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LimiterTable,
                         ::testing::Values(LimitCase{100, 99.5f, 99.5f}, LimitCase{100, 100, 100},
                                           LimitCase{100, 150, 100}, LimitCase{1, 2, 1},
                                           LimitCase{1, 0.25f, 0.25f},
                                           LimitCase{1, std::numeric_limits<float>::infinity(), 1},
                                           LimitCase{1, std::numeric_limits<float>::quiet_NaN(), 0}));

TEST(AM_OutputLimiter, OneChannelPassesUntouched) {
    bench::ModuleBench bench(2);
    auto *limiter = new AM_OutputLimiter(nullptr, "Out: Output", 1);
    bench.add(limiter);
    bench.prepare();
    bench.set(limiter, "Limit", 1);
    bench.channel(0)[5] = 150.0f;
    bench.runBlock();
    // The limit is 1, so an unchanged 150 shows that a limiter on one channel leaves its input
    // alone.
    EXPECT_EQ(bench.channel(0)[5], 150.0f);
}

TEST(AM_OutputLimiter, DescribesItselfAndResetsEveryVoice) {
    bench::ModuleBench bench(2);
    auto *limiter = new AM_OutputLimiter(nullptr, "Out: Output", 2);
    bench.add(limiter);
    bench.prepare();
    EXPECT_EQ(limiter->getTypeFlags() & 0x40010, 0x40010);
    EXPECT_EQ(limiter->getReservedFlag(), 1);
    EXPECT_EQ(bench.getParameter(bench.paramIndex(limiter, "Limit")), 100.0f);
    EXPECT_EQ(bench.getParameter(bench.paramIndex(limiter, "Clip")), 0.0f);
    auto *state = static_cast<AM_OutputLimiter::VoiceState *>(limiter->getVoiceState());
    // Cleared by hand, so the 1 read afterwards can only come from reset().
    state->resetFlag = 0;
    limiter->reset(&bench.context());
    EXPECT_EQ(state->resetFlag, 1);
}

} // namespace
