/*
 * Checks that a product too small for a normal float becomes zero while a ScopedFlushDenormals
 * object lives, and survives again after it.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "platform/FloatingPointMode.h"

TEST(FloatingPointMode, FlushesDenormalsOnlyInsideScope) {
    // The volatile operands force a multiplication at run time, where the mode applies, instead of
    // a constant folded by the compiler.
    volatile float tiny = FLT_MIN;
    volatile float half = 0.5f;
    EXPECT_GT(tiny * half, 0.0f); // a denormal result survives by default
    {
        ScopedFlushDenormals guard;
        EXPECT_EQ(tiny * half, 0.0f);
    }
    EXPECT_GT(tiny * half, 0.0f);
}
