// The kept values of the filters' set-up: a value is worked out again exactly when an input's bits
// moved (a zeroed record keeps nothing), and otherwise handed back without a call.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "filters/KestrelFilterKept.h"

namespace kestrelfilterkepttest {

namespace {

using AM_simd::Float4;

TEST(FilterKept, AValueFollowsEveryMoveOfEitherInput) {
    FilterKept::OfTwo kept;
    std::memset(&kept, 0, sizeof kept);
    int calls = 0;
    auto sum = [&](float inA, float inB) {
        ++calls;
        return inA + 2.0f * inB;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step {
        float a, b;
        bool computes;
    } steps[] = {
        {0.0f, 0.0f, true},   // a zeroed record keeps nothing, even for zero inputs
        {0.0f, 0.0f, false},  // unchanged
        {60.0f, 0.0f, true},  // the first input moved
        {60.0f, 0.5f, true},  // the second input moved
        {60.0f, 0.5f, false}, // unchanged
        {60.0f, -0.0f, true}, // -0 is not +0 by its bits
        {60.0f, 0.0f, true},
        {nan, 0.0f, true},
        {nan, 0.0f, false}, // the same NaN is the same input
        {61.0f, 0.0f, true},
    };
    for (const Step &s : steps) {
        const int callsBefore = calls;
        const float value = kept.get(s.a, s.b, sum);
        EXPECT_EQ(s.computes, calls > callsBefore) << s.a << ", " << s.b;
        const float want = s.a + 2.0f * s.b;
        if (std::isnan(want))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, want) << s.a << ", " << s.b;
    }
}

TEST(FilterKept, GroupKeysHoldOnlyForTheSameLanesAndSharedValue) {
    FilterKept::GroupKeys keys;
    std::memset(&keys, 0, sizeof keys);
    const Float4 notes(60.0f, 61.0f, 62.0f, 63.0f);
    EXPECT_FALSE(keys.holds(0, Float4(0.0f), 0.0f)) << "a zeroed record keeps nothing";
    keys.keep(1, notes, 0.25f);
    EXPECT_TRUE(keys.holds(1, notes, 0.25f));
    EXPECT_FALSE(keys.holds(0, notes, 0.25f)) << "groups are kept apart";
    EXPECT_FALSE(keys.holds(1, notes, 0.5f)) << "the shared value moved";
    for (int lane = 0; lane < 4; ++lane) {
        alignas(16) float moved[4] = {60.0f, 61.0f, 62.0f, 63.0f};
        moved[lane] = std::nextafter(moved[lane], 100.0f);
        EXPECT_FALSE(keys.holds(1, Float4::load(moved), 0.25f)) << "lane " << lane;
    }
    EXPECT_FALSE(keys.holds(1, Float4(60.0f, 61.0f, -0.0f, 63.0f), 0.25f));
    keys.keep(1, Float4(60.0f, 61.0f, 0.0f, 63.0f), 0.25f);
    EXPECT_FALSE(keys.holds(1, Float4(60.0f, 61.0f, -0.0f, 63.0f), 0.25f)) << "-0 is not +0";
}

} // namespace

} // namespace kestrelfilterkepttest
