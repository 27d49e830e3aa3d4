// The kept values of the filters' set-up: a value is worked out again exactly when an input's bits
// moved (a zeroed record keeps nothing), and otherwise handed back without a call.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "filters/multimode/KestrelFilterKept.h"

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

// Four values compared by their bits agree with a byte compare of the same 16 bytes, whatever
// the values (-0 against +0, NaNs of other payloads, integers beside floats), at any alignment.
TEST(FilterKept, FourValueBitComparesAgreeWithAByteCompare) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float otherNan = std::bit_cast<float>(std::bit_cast<uint32_t>(nan) | 1u);
    struct Case {
        float a[4], b[4];
    } cases[] = {
        {{1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 2.0f, 3.0f, 4.0f}},
        {{1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 2.0f, 3.0f, 5.0f}},
        {{0.0f, 2.0f, 3.0f, 4.0f}, {-0.0f, 2.0f, 3.0f, 4.0f}},
        {{nan, 2.0f, 3.0f, 4.0f}, {nan, 2.0f, 3.0f, 4.0f}},
        {{nan, 2.0f, 3.0f, 4.0f}, {otherNan, 2.0f, 3.0f, 4.0f}},
        {{1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, std::nextafter(2.0f, 3.0f), 3.0f, 4.0f}},
    };
    for (const Case &c : cases)
        for (int offset = 0; offset < 4; ++offset) {
            unsigned char a[20] = {}, b[20] = {};
            std::memcpy(a + offset, c.a, 16);
            std::memcpy(b + offset, c.b, 16);
            const bool bytes = std::memcmp(c.a, c.b, 16) == 0;
            EXPECT_EQ(FilterKept::allSame(FilterKept::sameBits4(a + offset, b + offset)), bytes)
                << "case " << (&c - cases) << ", offset " << offset;
        }
}

} // namespace

} // namespace kestrelfilterkepttest
