#include <gtest/gtest.h>

#include <cmath>

// Stored presets must sound the same everywhere: a*b+c must round twice, never fuse.
TEST(FloatingPoint, MultiplyAddIsNotContracted) {
    volatile double a = 1.0 + std::ldexp(1.0, -30), b = 1.0 - std::ldexp(1.0, -30), c = -1.0;
    const double separate = a * b + c;
    EXPECT_EQ(separate, 0.0);  // exact product is 1 - 2^-60, rounds to 1 before the add
    EXPECT_NE(std::fma(a, b, c), 0.0);
}
