/*
 * Compares two constant tables with the values their formulas give, index by index, rather than
 * with copied numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/AM_DspTables.h"

TEST(DspTables, SineTableIsOneCycleOfRootTwoSineWithFourGuardEntries) {
    static_assert(sizeof(sineTable2048) == 2052 * sizeof(float));
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR(sineTable2048[i], std::sqrt(2.0) * std::sin(2.0 * M_PI * i / 2048.0), 2e-7) << i;
    EXPECT_EQ(sineTable2048[0], 0.0f);
    EXPECT_FLOAT_EQ(sineTable2048[512], float(M_SQRT2));
    // Entries 2048 to 2051 repeat entries 0 to 3, so reading past the end of the cycle continues
    // it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sineTable2048[2048 + i], sineTable2048[i]);
}

TEST(DspTables, RampStepIsTheReciprocalSampleCountOfACall) {
    EXPECT_EQ(rampStep[0], 1.0f);
    for (int k = 1; k < kRampStepSize; ++k)
        EXPECT_EQ(rampStep[k] * float(16 * k), 1.0f) << k;
    EXPECT_EQ(rampStep[4], 1.0f / 64.0f);
}
