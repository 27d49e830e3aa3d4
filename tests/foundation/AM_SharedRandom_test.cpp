/*
 * Holds the AM_SharedRandom generator to a known word sequence, to its mapping onto float ranges
 * and to giving concurrent callers distinct steps. Its state is shared between tests and threads,
 * so the fixture resets it before and after each case; the expected words hold only from zero
 * seeds.
 */
#include "foundation/AM_SharedRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

class SharedRandom : public ::testing::Test {
  protected:
    void SetUp() override { AM_SharedRandom::reset(); }
    void TearDown() override { AM_SharedRandom::reset(); }
};

// Words worked out by hand from the definition (s2 += 0x3336A4C3; s1 = (s1 ^ 0x8C52F) + s2, mod 2^32).
TEST_F(SharedRandom, FirstWordsFromZeroSeeds) {
    // Second draw: 0x333F69F2 ^ 0x8C52F = 0x3337ACDD, and adding s2 = 0x666D4986 gives 0x99A4F663.
    const uint32_t wantS1[] = {0x333F69F2u, 0x99A4F663u, 0x33502195u, 0x003377C6u, 0x004CEAB8u};
    const uint32_t wantS2[] = {0x3336A4C3u, 0x666D4986u, 0x99A3EE49u, 0xCCDA930Cu, 0x001137CFu};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(AM_SharedRandom::nextBits(), wantS1[i]) << "draw " << i;
        EXPECT_EQ(AM_SharedRandom::state().s2, wantS2[i]) << "draw " << i;
    }
}

TEST_F(SharedRandom, FirstScriptDrawIsTheWorkedValue) {
    // The numerator is the low 23 bits of the first word, 0x333F69F2, and the divisor is 2^23.
    EXPECT_FLOAT_EQ(AM_SharedRandom::next(0.0f, 1.0f), 0x3F69F2 / 8388608.0f); // about 0.4954
}

TEST_F(SharedRandom, RangeMapsTheUnitDraw) {
    const float u = 0x3F69F2 / 8388608.0f;
    EXPECT_FLOAT_EQ(AM_SharedRandom::next(-10.0f, 30.0f), -10.0f + 40.0f * u);
}

TEST_F(SharedRandom, StepWrapsWithoutOverflowFromAnySeed) {
    const AM_SharedRandom::State s = AM_SharedRandom::step({0xFFFFFFFFu, 0xFFFFFFFFu});
    EXPECT_EQ(s.s2, 0x3336A4C2u);
    EXPECT_EQ(s.s1, ((0xFFFFFFFFu ^ 0x8C52Fu) + 0x3336A4C2u));
    // The lowest and highest words show the range is half open: 1 is reached, 2 is not.
    EXPECT_EQ(AM_SharedRandom::oneToTwoFromBits(0), 1.0f);
    EXPECT_LT(AM_SharedRandom::oneToTwoFromBits(0xFFFFFFFFu), 2.0f);
}

TEST_F(SharedRandom, ThreadsDrawDistinctStepsOfOneSequence) {
    constexpr int kThreads = 4, kDraws = 5000;
    // Sized before the threads start, and each thread appends only to its own vector, so the test
    // needs no lock.
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[t].push_back(AM_SharedRandom::nextBits());
        });
    for (auto &thread : threads)
        thread.join();

    std::vector<uint32_t> all, want;
    for (const auto &part : drawn)
        all.insert(all.end(), part.begin(), part.end());
    AM_SharedRandom::State s{0, 0};
    for (int i = 0; i < kThreads * kDraws; ++i) {
        s = AM_SharedRandom::step(s);
        want.push_back(s.s1);
    }
    // The interleaving differs from run to run, so both sides are compared sorted. A lost or
    // repeated step would still show.
    std::sort(all.begin(), all.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(all, want);
}

} // namespace
