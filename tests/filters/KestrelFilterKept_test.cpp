// The bit compares behind the filters' kept set-ups.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "filters/multimode/KestrelFilterKept.h"

namespace kestrelfilterkepttest {

namespace {

// Each pair of four floats is compared by sameBits4 at four byte offsets, and memcmp on the
// untouched arrays gives the expected answer.
TEST(FilterKept, FourValueBitComparesAgreeWithAByteCompare) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Sets the lowest mantissa bit: still a NaN, but with other bits, so the two must compare as
    // different.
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
            // Offsets 1 to 3 put the floats off their 4-byte alignment; the furthest copy ends at
            // byte 3 + 16 = 19, inside the 20.
            unsigned char a[20] = {}, b[20] = {};
            std::memcpy(a + offset, c.a, 16);
            std::memcpy(b + offset, c.b, 16);
            // Float equality would not do as the reference: it calls 0.0f and -0.0f equal and a
            // NaN unequal to itself.
            const bool bytes = std::memcmp(c.a, c.b, 16) == 0;
            EXPECT_EQ(FilterKept::allSame(FilterKept::sameBits4(a + offset, b + offset)), bytes)
                << "case " << (&c - cases) << ", offset " << offset;
        }
}

} // namespace

} // namespace kestrelfilterkepttest
