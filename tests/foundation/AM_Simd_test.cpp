/*
 * Checks the AM_simd vector types against plain scalar arithmetic and against SSE sequences
 * written out here by hand. Results leave a vector through lanes() or words() into arrays and are
 * mostly compared as bit patterns, so signed zeros and NaNs count. The operations come first, then
 * the sine, cosine and exponent approximations, then integers, lane moves and conversions. The
 * exact comparisons rely on both sides rounding after the same steps, so fusing a multiply and an
 * add on one side only could break them.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace {

using AM_simd::Double2;
using AM_simd::Float4;
using Lanes = std::array<float, 4>;

Lanes lanes(Float4 v) {
    // A std::array of floats is only guaranteed the alignment of a float, so the 16 bytes store
    // works with are asked for here.
    alignas(16) Lanes out;
    v.store(out.data());
    return out;
}
// Equality on these patterns separates 0.0 from -0.0 and lets a NaN equal itself.
std::uint32_t bits(float x) {
    return std::bit_cast<std::uint32_t>(x);
}
// The argument's type picks the overload, so a double expectation must not pass through a float on
// its way here.
std::uint64_t bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// --- the operations, lane by lane against the scalar ones --------------------------------------

struct LanePair {
    Lanes a, b;
};
// The rows cover ordinary values of very different size, then signed zeros, a denormal and an
// equal pair, then a NaN on each side in turn.
const LanePair kPairs[] = {
    {{1.0f, -2.5f, 3.0e-3f, 1e30f}, {0.5f, 4.0f, -7.0f, 1e-30f}},
    {{0.0f, -0.0f, 1e-40f, -3.0f}, {-0.0f, 0.0f, 2.0f, -3.0f}},
    {{kNaN, 1.0f, 2.0f, -1.0f}, {1.0f, kNaN, 2.0f, 1.0f}},
};

class SimdLanes : public ::testing::TestWithParam<LanePair> {};

TEST_P(SimdLanes, ArithmeticMatchesTheScalarOperators) {
    const LanePair p = GetParam();
    const Float4 a = Float4::loadUnaligned(p.a.data()), b = Float4::loadUnaligned(p.b.data());
    const Lanes sum = lanes(a + b), difference = lanes(a - b), product = lanes(a * b),
                quotient = lanes(a / b);
    // Each compound operator works on the result of the one before, so the scalar expectation must
    // nest in the same order. With x = 1 and y = 0.5 it goes 1.5, 0.75, -0.25, -0.5.
    Float4 compound = a;
    compound += b;
    compound *= b;
    compound -= a;
    compound /= b;
    const Lanes chained = lanes(compound);
    for (int i = 0; i < 4; ++i) {
        const float x = p.a[i], y = p.b[i];
        EXPECT_EQ(bits(sum[i]), bits(x + y)) << i;
        EXPECT_EQ(bits(difference[i]), bits(x - y)) << i;
        EXPECT_EQ(bits(product[i]), bits(x * y)) << i;
        EXPECT_EQ(bits(quotient[i]), bits(x / y)) << i;
        EXPECT_EQ(bits(chained[i]), bits(((x + y) * y - x) / y)) << i;
    }
}

TEST_P(SimdLanes, MinMaxTakeTheSecondOperandWhereTheComparisonFails) {
    const LanePair p = GetParam();
    const Float4 a = Float4::loadUnaligned(p.a.data()), b = Float4::loadUnaligned(p.b.data());
    const Lanes lo = lanes(AM_simd::min(a, b)), hi = lanes(AM_simd::max(a, b));
    for (int i = 0; i < 4; ++i) {
        const float x = p.a[i], y = p.b[i];
        EXPECT_EQ(bits(lo[i]), bits(x < y ? x : y)) << i;
        EXPECT_EQ(bits(hi[i]), bits(x > y ? x : y)) << i;
    }
}

TEST_P(SimdLanes, ComparisonsGiveFullMasksAndSelectPicksByThem) {
    const LanePair p = GetParam();
    const Float4 a = Float4::loadUnaligned(p.a.data()), b = Float4::loadUnaligned(p.b.data());
    const Lanes lt = lanes(a < b), le = lanes(a <= b), gt = lanes(a > b), ge = lanes(a >= b),
                eq = lanes(a == b), ne = lanes(a != b), picked = lanes(AM_simd::select(a < b, a, b));
    // A lane where the comparison holds has all 32 bits set, which read as a float is a NaN, hence
    // the comparison by bits. Against a NaN only != gives a full mask.
    const auto mask = [](bool inHolds) { return inHolds ? 0xFFFFFFFFu : 0u; };
    int expectedSigns = 0;
    for (int i = 0; i < 4; ++i) {
        const float x = p.a[i], y = p.b[i];
        EXPECT_EQ(bits(lt[i]), mask(x < y)) << i;
        EXPECT_EQ(bits(le[i]), mask(x <= y)) << i;
        EXPECT_EQ(bits(gt[i]), mask(x > y)) << i;
        EXPECT_EQ(bits(ge[i]), mask(x >= y)) << i;
        EXPECT_EQ(bits(eq[i]), mask(x == y)) << i;
        EXPECT_EQ(bits(ne[i]), mask(x != y)) << i;
        EXPECT_EQ(bits(picked[i]), bits(x < y ? x : y)) << i;
        // Collects the raw sign bit and not x < 0, so -0.0 counts. The second row (0, -0, 1e-40,
        // -3) gives 0b1010.
        expectedSigns |= (bits(x) >> 31) << i;
    }
    EXPECT_EQ(AM_simd::signBits(a), expectedSigns);
}

INSTANTIATE_TEST_SUITE_P(Table, SimdLanes, ::testing::ValuesIn(kPairs));

TEST(Simd, BitwiseOperationsWorkOnTheFloatBits) {
    // Lane 2 is -0.0, so clearing, flipping and isolating the sign are also tried where the sign
    // is the only bit set.
    const Float4 x(-1.5f, 2.0f, -0.0f, 3.0f);
    const Lanes magnitude = lanes(x & Float4::fromBits(0x7FFFFFFFu));
    const Lanes negated = lanes(x ^ Float4::fromBits(0x80000000u));
    // andNot complements its first operand, so the mask of the lower 31 bits leaves just the sign
    // of x.
    const Lanes signOnly = lanes(AM_simd::andNot(Float4::fromBits(0x7FFFFFFFu), x));
    const Lanes withSign = lanes(Float4(1.0f) | Float4::fromBits(0x80000000u));
    const Lanes in = lanes(x);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(magnitude[i], std::fabs(in[i])) << i;
        EXPECT_EQ(bits(negated[i]), bits(-in[i])) << i;
        EXPECT_EQ(bits(signOnly[i]), bits(in[i]) & 0x80000000u) << i;
        EXPECT_EQ(withSign[i], -1.0f) << i;
    }
}

TEST(Simd, LoadsStoresAndConstructionKeepTheLaneOrder) {
    alignas(16) float aligned[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(lanes(Float4::load(aligned)), (Lanes{1, 2, 3, 4}));
    // One float past a 16-byte boundary, which an aligned load could not read.
    EXPECT_EQ(lanes(Float4::loadUnaligned(aligned + 1)), (Lanes{2, 3, 4, 5}));
    // Overwrites elements 3 to 6. The next two checks see the old 3 just before the written range
    // and the old 8 just after it.
    Float4(9.0f, 10.0f, 11.0f, 12.0f).storeUnaligned(aligned + 3);
    EXPECT_EQ(lanes(Float4::loadUnaligned(aligned + 2)), (Lanes{3, 9, 10, 11}));
    EXPECT_EQ(aligned[7], 8.0f);
    EXPECT_EQ(lanes(Float4(0.25f)), (Lanes{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(lanes(Float4::zero()), (Lanes{0, 0, 0, 0}));
    EXPECT_EQ(lanes(Float4::first(6.0f)), (Lanes{6, 0, 0, 0}));
    const Float4 v(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(v.first(), 1.0f);
    EXPECT_EQ(lanes(v.broadcast<2>()), (Lanes{3, 3, 3, 3}));
    EXPECT_TRUE(AM_simd::allEqual(v, Float4(1.0f, 2.0f, 3.0f, 4.0f)));
    EXPECT_FALSE(AM_simd::allEqual(v, Float4(1.0f, 2.0f, 3.0f, 5.0f)));
    EXPECT_EQ(lanes(AM_simd::sqrt(Float4(4.0f, 9.0f, 2.0f, 0.0f))), (Lanes{2, 3, std::sqrt(2.0f), 0}));
    // The estimate is compared by relative error: for 0.1 the exact answer is 10 and the tolerance
    // 0.004. The bound 4e-4 lies slightly above the instruction's documented limit of 1.5 / 4096,
    // about 3.7e-4.
    const Lanes estimate = lanes(AM_simd::reciprocalEstimate(Float4(1.0f, 3.0f, 0.1f, -8.0f)));
    const Lanes exact = {1.0f, 1.0f / 3.0f, 10.0f, -0.125f};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(estimate[i], exact[i], std::fabs(exact[i]) * 4e-4f) << i; // 12 bits, as documented
}

TEST(Simd, FirstLaneMatchesTheScalarOperators) {
    using AM_simd::Float1;
    for (const LanePair &p : kPairs)
        for (int i = 0; i < 4; ++i) {
            const float x = p.a[i], y = p.b[i];
            // Float1 works on one lane, and the same operand table is reused so that zeros,
            // denormals and NaNs pass through it too.
            const Float1 a(x), b(y);
            EXPECT_EQ(bits((a + b).value()), bits(x + y)) << x << " " << y;
            EXPECT_EQ(bits((a - b).value()), bits(x - y)) << x << " " << y;
            EXPECT_EQ(bits((a * b).value()), bits(x * y)) << x << " " << y;
            EXPECT_EQ(bits(AM_simd::sqrt(a).value()), bits(std::sqrt(x))) << x;
            EXPECT_EQ(bits(AM_simd::select(a < b, a, b).value()), bits(x < y ? x : y)) << x << " " << y;
            float stored = 0.0f;
            // A trip through memory must keep the bits, NaN patterns included.
            Float1::load(&x).store(&stored);
            EXPECT_EQ(bits(stored), bits(x));
        }
    EXPECT_EQ(lanes(Float4(Float1(2.0f).v)), (Lanes{2, 0, 0, 0})); // the other lanes start at 0
}

TEST(Simd, DoublesMatchTheScalarOperators) {
    alignas(16) double in[2] = {0.3, -7.25}, out[2];
    // One third has no exact binary form, so a different order or precision of rounding would show
    // in the last bits.
    const Double2 a = Double2::load(in), b(1.0 / 3.0);
    ((a + b) * a - b).store(out);
    // The scalar expression repeats the vector one step by step: add, multiply, subtract.
    EXPECT_EQ(bits(out[0]), bits((0.3 + 1.0 / 3.0) * 0.3 - 1.0 / 3.0));
    EXPECT_EQ(bits(out[1]), bits((-7.25 + 1.0 / 3.0) * -7.25 - 1.0 / 3.0));
    (a / b).store(out);
    EXPECT_EQ(bits(out[1]), bits(-7.25 / (1.0 / 3.0)));
    EXPECT_EQ(a.first(), 0.3);
    Double2::zero().store(out);
    EXPECT_EQ(out[1], 0.0);
}

// --- the approximations, against the hand-written sequences they replace ----------------------

// The vector sine the filter designs wrote out by hand, operation by operation.
__m128 handSine4(__m128 t) {
    // Horner's scheme in t squared, followed by one multiplication by t, which makes the result
    // odd in t. The order of the steps is the point of this copy, because regrouping them would
    // change the rounding.
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_sub_ps(_mm_mul_ps(t2, _mm_set1_ps(2.75573188e-06f)), _mm_set1_ps(0.000198412701f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(0.00833333377f));
    p = _mm_sub_ps(_mm_mul_ps(p, t2), _mm_set1_ps(0.166666672f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f));
    return _mm_mul_ps(t, p);
}
// The double pair the biquad designs wrote out.
__m128d handSine2(__m128d t) {
    // The same steps in double. The constants keep float precision: 0.1666666716337204 is the
    // value of 0.166666672f written out, so these coefficients are not more exact than the float
    // ones.
    const __m128d t2 = _mm_mul_pd(t, t);
    __m128d p =
        _mm_sub_pd(_mm_mul_pd(t2, _mm_set1_pd(2.7557318844628753e-06)), _mm_set1_pd(0.00019841270113829523));
    p = _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.0083333337679505348));
    p = _mm_sub_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.1666666716337204));
    p = _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(1.0));
    return _mm_mul_pd(t, p);
}
__m128d handCosine2(__m128d t) {
    // Only even powers and a final addition of 1, so t = 0 gives exactly 1 and the sign of t has
    // no effect.
    const __m128d t2 = _mm_mul_pd(t, t);
    __m128d p = _mm_add_pd(_mm_mul_pd(t2, _mm_set1_pd(-2.605e-07)), _mm_set1_pd(2.47609e-05));
    p = _mm_sub_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.0013888397));
    p = _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.0416666418));
    p = _mm_sub_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.4999999963));
    return _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(1.0));
}
// The scalar sine of the equaliser and the envelope follower, nested the other way round.
float handSineNested(float x) {
    // Adding a negative constant rounds just as subtracting the positive one does, and swapping
    // the operands of a sum or product changes nothing. This nesting therefore rounds at the same
    // points as handSine4. Its shorter literals must also round to the same floats, as 0.16666667f
    // and 0.166666672f do.
    const float x2 = x * x;
    return x *
           (1.0f + x2 * (-0.16666667f + x2 * (0.008333334f + x2 * (-0.0001984127f + x2 * 0.0000027557319f))));
}
// The biquad design's double sine and cosine, nested the same way.
double handSineNested(double w) {
    // The double counterpart of the function above, to be compared with the scalar sinPoly called
    // with a double.
    const double z = w * w;
    return w * (1.0 +
                z * (-0.1666666716337204 +
                     z * (0.008333333767950535 + z * (-0.00019841270113829523 + z * 2.7557318844628753e-6))));
}
double handCosineNested(double w) {
    // Starts from the highest power like handCosine2, only with the signs carried by the
    // constants.
    const double z = w * w;
    return 1.0 + z * (-0.4999999963 +
                      z * (0.0416666418 + z * (-0.0013888397 + z * (2.47609e-5 + z * (-2.605e-7)))));
}
// The vector exponent as the math header wrote it, its constants loaded from memory.
__m128 handExp2(__m128 x) {
    // Read as a float this is 12582912, a size at which neighbouring floats are 1 apart. Adding it
    // rounds x - 0.5 to a whole number, which ends up in the low bits.
    const __m128i magicInt = _mm_set1_epi32(0x4B400000);
    const __m128 shifted = _mm_add_ps(_mm_sub_ps(x, _mm_set1_ps(0.5f)), _mm_castsi128_ps(magicInt));
    // Subtracting the integer pattern leaves the whole part. For x = 2.75, 2.25 rounds to n = 2
    // and f is 0.75. A whole x is a tie that goes to the even neighbour, so x = 3 gives n = 2 and
    // f = 1, where the polynomial is about 2 and the result still comes out right.
    const __m128i n = _mm_sub_epi32(_mm_castps_si128(shifted), magicInt);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(0.0794402361f), f), _mm_set1_ps(0.224494338f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(0.696065664f));
    p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(1.0f));
    // Adding n at bit 23 raises the float's exponent, which multiplies by 2^n: for x = 2.75 the
    // polynomial gives about 1.6818, and two exponent steps make it about 6.727. This holds only
    // while the result stays a normal float.
    return _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(p), _mm_slli_epi32(n, 23)));
}

// Arguments from -limit to limit in small steps, the ends and a few awkward values included.
std::vector<float> sweep(float inLimit, int inSteps) {
    // Gives 2 * inSteps + 1 evenly spaced values, then those special values that fit the limit.
    std::vector<float> out;
    for (int i = -inSteps; i <= inSteps; ++i)
        out.push_back(inLimit * float(i) / float(inSteps));
    for (float x : {1e-30f, -1e-30f, 1e-40f, 0.0f, -0.0f, 1.57079637f, -1.57079637f, 3.14159274f})
        if (std::fabs(x) <= inLimit)
            out.push_back(x);
    // Pads to a multiple of four, since callers load four floats from &xs[i] and would otherwise
    // read past the end. The filler 0.5 is inside the limit of each sweep used here.
    while (out.size() % 4 != 0)
        out.push_back(0.5f);
    return out;
}

TEST(SimdApproximations, SineMatchesEveryHandWrittenCopyBitForBit) {
    // Goes past pi, where the polynomial is no longer a good sine. This test asks only that the
    // copies agree; closeness to the true sine is checked separately over a smaller range.
    const std::vector<float> xs = sweep(3.6f, 4001);
    for (std::size_t i = 0; i < xs.size(); i += 4) {
        const Float4 t = Float4::loadUnaligned(&xs[i]);
        const Lanes vector = lanes(AM_simd::sinPoly(t)), hand = lanes(handSine4(t));
        for (int k = 0; k < 4; ++k) {
            const float x = xs[i + k];
            EXPECT_EQ(bits(vector[k]), bits(hand[k])) << x;
            // The hand-written vector serves as the reference for both the vector and the scalar
            // sinPoly, and the nested form then ties the scalar one to the other layout.
            EXPECT_EQ(bits(AM_simd::sinPoly(x)), bits(hand[k])) << x;
            EXPECT_EQ(bits(AM_simd::sinPoly(x)), bits(handSineNested(x))) << x;
            EXPECT_EQ(bits(AM_simd::sinPoly(double(x))), bits(handSineNested(double(x)))) << x;
        }
    }
}

TEST(SimdApproximations, DoubleSineAndCosineMatchTheHandWrittenPairs) {
    const std::vector<float> xs = sweep(1.6f, 4001);
    for (std::size_t i = 0; i < xs.size(); i += 2) {
        // _mm_set_pd takes the upper lane first, so lane 0 is xs[i]. Scaling the other by 0.999 as
        // a double gives arguments that mostly need more digits than a float holds.
        const Double2 t = _mm_set_pd(double(xs[i + 1]) * 0.999, double(xs[i]));
        alignas(16) double sine[2], cosine[2], handS[2], handC[2];
        AM_simd::sinPoly(t).store(sine);
        AM_simd::cosPoly(t).store(cosine);
        _mm_store_pd(handS, handSine2(t));
        _mm_store_pd(handC, handCosine2(t));
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(bits(sine[k]), bits(handS[k])) << xs[i + k];
            EXPECT_EQ(bits(cosine[k]), bits(handC[k])) << xs[i + k];
        }
        // Only the unscaled argument is used for the scalar cosine, compared with the nested form.
        EXPECT_EQ(bits(AM_simd::cosPoly(double(xs[i]))), bits(handCosineNested(double(xs[i])))) << xs[i];
    }
}

TEST(SimdApproximations, SineAndCosineFollowTheLibraryWithinTheirRange) {
    // The range ends near pi / 2 because the error grows quickly with the argument. The sine stops
    // at the ninth power, and the next term, x^11 / 11!, is about 3.6e-6 there, which fits under
    // the bound of 5e-6.
    for (float x : sweep(1.5707963f, 400)) {
        EXPECT_NEAR(AM_simd::sinPoly(x), std::sin(x), 5e-6f) << x;
        EXPECT_NEAR(AM_simd::sinPoly(double(x)), std::sin(double(x)), 5e-6) << x;
        EXPECT_NEAR(AM_simd::cosPoly(double(x)), std::cos(double(x)), 3e-9) << x;
    }
}

TEST(SimdApproximations, ExponentMatchesTheHandWrittenSequenceAndTheScalarOne) {
    // Results from 2^-125 to 2^125 stay within the normal floats, as writing the exponent bits
    // directly requires.
    const std::vector<float> xs = sweep(125.0f, 20001);
    for (std::size_t i = 0; i < xs.size(); i += 4) {
        const Float4 x = Float4::loadUnaligned(&xs[i]);
        const Lanes vector = lanes(AM_simd::fastExp2(x)), hand = lanes(handExp2(x));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(bits(vector[k]), bits(hand[k])) << xs[i + k];
            EXPECT_EQ(bits(vector[k]), bits(AM_math::fastExp2(xs[i + k]))) << xs[i + k];
            // A ratio, because the results span some 75 decimal orders of magnitude and an
            // absolute tolerance would mean nothing at either end.
            EXPECT_NEAR(vector[k] / std::exp2(double(xs[i + k])), 1.0, 1.51e-4) << xs[i + k];
        }
    }
}

// --- four integers, lane picks and width changes -----------------------------------------------

std::array<std::uint32_t, 4> words(AM_simd::Int4 v) {
    // Reads the lanes as unsigned, so expectations can be formed with arithmetic that wraps by
    // definition.
    alignas(16) std::array<std::uint32_t, 4> out;
    v.store(out.data());
    return out;
}

TEST(SimdInts, ArithmeticWrapsShiftsFillZerosAndComparisonsAreSigned) {
    using AM_simd::Int4;
    // Lane 0 overflows when 1 is added, giving 0x80000000, and lane 3 holds the lowest number,
    // where signed and unsigned order disagree.
    const std::int32_t a[4] = {0x7FFFFFFF, -1, 12345, std::numeric_limits<std::int32_t>::min()};
    const std::int32_t b[4] = {1, 1, -12345, -1};
    const Int4 x(a[0], a[1], a[2], a[3]), y(b[0], b[1], b[2], b[3]);
    const auto sum = words(x + y), difference = words(x - y), both = words(x & y), either = words(x | y);
    const auto left = words(AM_simd::shiftLeft<4>(x)), right = words(AM_simd::shiftRight<13>(x));
    const auto less = words(x < y), picked = words(select(x < y, x, y)), cleared = words(andNot(x < y, x));
    for (int i = 0; i < 4; ++i) {
        // The expected sums are computed unsigned because overflow of a signed int is undefined in
        // C++, while the vector addition wraps.
        const auto ua = static_cast<std::uint32_t>(a[i]), ub = static_cast<std::uint32_t>(b[i]);
        EXPECT_EQ(sum[i], ua + ub);
        EXPECT_EQ(difference[i], ua - ub);
        EXPECT_EQ(both[i], ua & ub);
        EXPECT_EQ(either[i], ua | ub);
        EXPECT_EQ(left[i], ua << 4);
        // Zeros come in from the left even for negative lanes: -1 shifted right by 13 is 0x7FFFF.
        EXPECT_EQ(right[i], ua >> 13);
        EXPECT_EQ(less[i], a[i] < b[i] ? ~0u : 0u);
        // Selecting x where x < y and y elsewhere is the signed minimum. The line after it uses
        // the same mask the other way, clearing x where the comparison holds.
        EXPECT_EQ(picked[i], static_cast<std::uint32_t>(std::min(a[i], b[i])));
        EXPECT_EQ(cleared[i], a[i] < b[i] ? 0u : ua);
    }
    EXPECT_EQ(signBits(x < y), 0b1010); // -1 < 1 and the lowest number < -1
    EXPECT_EQ(words(Int4(7)), (std::array<std::uint32_t, 4>{7, 7, 7, 7}));
}

TEST(SimdInts, LanesMoveAndConvertInTheirOrder) {
    using AM_simd::Int4;
    const Int4 x(1, -2, 3, 1 << 30);
    // Lane 1 forms the upper 32 bits of the low word, so -2 appears there as 0xFFFFFFFE without
    // spreading its sign further.
    EXPECT_EQ(x.lowWord(), (std::uint64_t{0xFFFFFFFEu} << 32) | 1u);
    EXPECT_EQ(x.highWord(), (std::uint64_t{1u << 30} << 32) | 3u);
    std::uint32_t stored[4] = {};
    x.storeLane<0>(&stored[0]);
    x.storeLane<1>(&stored[1]);
    x.storeLane<2>(&stored[2]);
    x.storeLane<3>(&stored[3]);
    EXPECT_EQ((std::array<std::uint32_t, 4>{stored[0], stored[1], stored[2], stored[3]}), words(x));
    // This converts the numbers, unlike bitsOf below, which keeps the pattern. 2^30 is a power of
    // two and so exact as a float.
    EXPECT_EQ(lanes(x.toFloat()), (Lanes{1.0f, -2.0f, 3.0f, 1073741824.0f}));
    // Values whose pattern a numeric conversion would lose: a signed zero, a NaN and a denormal.
    const Float4 f(1.5f, -0.0f, kNaN, 1e-40f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(words(Int4::bitsOf(f))[i], bits(lanes(f)[i]));
    EXPECT_EQ(words(Int4::bitsOf(Int4::bitsOf(f).asFloat())), words(Int4::bitsOf(f)));

    const Float4 low(0.0f, 1.0f, 2.0f, 3.0f), high(4.0f, 5.0f, 6.0f, 7.0f);
    EXPECT_EQ(lanes(AM_simd::evenLanes(low, high)), (Lanes{0.0f, 2.0f, 4.0f, 6.0f}));
    EXPECT_EQ(lanes(AM_simd::oddLanes(low, high)), (Lanes{1.0f, 3.0f, 5.0f, 7.0f}));
    EXPECT_EQ(lanes(AM_simd::halvesSwapped(low)), (Lanes{2.0f, 3.0f, 0.0f, 1.0f}));
    const Float4 g(0.1f, -3.25f, 1e30f, 1e-30f);
    const Double2 first = AM_simd::lowToDouble(g), second = AM_simd::highToDouble(g);
    EXPECT_EQ(first.first(), double(0.1f));
    EXPECT_EQ(first.second(), -3.25);
    EXPECT_EQ(second.first(), double(1e30f));
    EXPECT_EQ(second.second(), double(1e-30f));
    // Every float is exact as a double, so going up and back must return g unchanged.
    EXPECT_EQ(lanes(AM_simd::toFloat4(first, second)), lanes(g));
    // Narrowing rounds to the nearest float.
    EXPECT_EQ(lanes(AM_simd::toFloat4(Double2(0.1, 1.0 / 3.0), Double2(-0.2, 2.0)))[1], 1.0f / 3.0f);
}

TEST(Simd, LaneMovesPickTheirLanesAndHalvesLoadAlone) {
    const Float4 a(0.0f, 1.0f, 2.0f, 3.0f), b(4.0f, 5.0f, 6.0f, 7.0f);
    // The first two indices pick from a, the last two from b: a[3], a[0], b[2], b[1].
    EXPECT_EQ(lanes(AM_simd::shuffle<3, 0, 2, 1>(a, b)), (Lanes{3, 0, 6, 5}));
    // With the same vector on both sides the shuffle becomes a rotation by one lane.
    EXPECT_EQ(lanes(AM_simd::shuffle<1, 2, 3, 0>(a, a)), (Lanes{1, 2, 3, 0}));
    EXPECT_EQ(lanes(AM_simd::lowHalves(a, b)), (Lanes{0, 1, 4, 5}));
    EXPECT_EQ(lanes(AM_simd::highHalves(a, b)), (Lanes{2, 3, 6, 7}));
    EXPECT_EQ(lanes(AM_simd::interleaveLow(a, b)), (Lanes{0, 4, 1, 5}));
    EXPECT_EQ(lanes(AM_simd::withFirstOf(a, b)), (Lanes{4, 1, 2, 3}));
    // The rows hold 0 to 15 in order and are transposed in place, so row t afterwards holds t, t +
    // 4, t + 8 and t + 12.
    Float4 rows[4] = {a, b, a + 8.0f, b + 8.0f};
    AM_simd::transpose4(rows[0], rows[1], rows[2], rows[3]);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(lanes(rows[t]), (Lanes{float(t), float(t + 4), float(t + 8), float(t + 12)})) << t;

    // Only two floats remain from pair + 1, so loadLow must not read four. The lanes it does not
    // load become 0.
    const float pair[3] = {9.0f, -1.0f, 5.0f};
    EXPECT_EQ(lanes(Float4::loadLow(pair + 1)), (Lanes{-1, 5, 0, 0}));
    float out[4] = {8.0f, 8.0f, 8.0f, 8.0f};
    // Writes elements 1 and 2, and the next line element 3. Element 0 keeps its 8, so a store
    // reaching too far down would show.
    b.storeLow(out + 1);
    b.storeFirst(out + 3);
    EXPECT_EQ((Lanes{out[0], out[1], out[2], out[3]}), (Lanes{8, 4, 5, 4}));
}

TEST(Simd, FirstLaneTruncatesAndWorksOnBits) {
    using AM_simd::Float1;
    const struct {
        float in;
        int truncated; // as a float to int conversion truncates; 0x80000000 where it cannot
    } kCases[] = {{2.75f, 2},
                  {-2.75f, -2},
                  {-0.0f, 0},
                  {3e9f, std::numeric_limits<std::int32_t>::min()},
                  {kNaN, std::numeric_limits<std::int32_t>::min()}};
    for (const auto &c : kCases) {
        const volatile float in = c.in; // not folded as a constant
        EXPECT_EQ(Float1(in).truncated(), c.truncated) << c.in;
        // The mask clears the eight exponent bits and keeps sign and fraction: 2.75 is 0x40300000
        // and becomes 0x00300000. Such results are tiny or zero as numbers, so they are compared
        // as bits.
        EXPECT_EQ(bits((Float1(c.in) & Float1(std::bit_cast<float>(0x807FFFFFu))).value()),
                  bits(c.in) & 0x807FFFFFu);
        EXPECT_EQ(bits((Float1(c.in) | Float1(1.0f)).value()), bits(c.in) | bits(1.0f));
    }
}

TEST(Simd, DoublePairsMoveTheirLanes) {
    const Double2 a(1.5, -2.0), b(3.25, 4.0);
    const Double2 low = AM_simd::lowLanes(a, b), high = AM_simd::highLanes(a, b);
    EXPECT_EQ(low.first(), 1.5);
    EXPECT_EQ(low.second(), 3.25);
    EXPECT_EQ(high.first(), -2.0);
    EXPECT_EQ(high.second(), 4.0);
    // Equal lanes cancel to zero bits, while -2.0 and 2.0 differ in the sign bit alone.
    const Double2 differ = a ^ Double2(1.5, 2.0);
    EXPECT_EQ(bits(differ.first()), 0u);
    EXPECT_EQ(bits(differ.second()), std::uint64_t{1} << 63);
    double values[3] = {7.0, 8.0, 9.0}, out[3] = {};
    // loadFirst is given the last element of values, so it may read just one double; its second
    // lane becomes 0.
    const Double2 loaded = Double2::loadUnaligned(values + 1), first = Double2::loadFirst(values + 2);
    EXPECT_EQ(loaded.first(), 8.0);
    EXPECT_EQ(loaded.second(), 9.0);
    EXPECT_EQ(first.first(), 9.0);
    EXPECT_EQ(first.second(), 0.0);
    // Fills elements 1 and 2, after which storeFirst sets element 0 to the same first lane.
    // storeSecond then replaces that 8 with 9.
    loaded.storeUnaligned(out + 1);
    loaded.storeFirst(out);
    EXPECT_EQ((std::array<double, 3>{out[0], out[1], out[2]}), (std::array<double, 3>{8.0, 8.0, 9.0}));
    loaded.storeSecond(out);
    EXPECT_EQ(out[0], 9.0);
}

TEST(SimdInts, ComparesTestsAndWordMovesKeepTheirLanes) {
    using AM_simd::Int4;
    using Words = std::array<std::uint32_t, 4>;
    const Int4 x(5, -1, 0, std::numeric_limits<std::int32_t>::min()), y(5, 1, -3, 0);
    EXPECT_EQ(words(x == y), (Words{~0u, 0u, 0u, 0u}));
    EXPECT_EQ(words(x > y), (Words{0u, 0u, ~0u, 0u})); // signed: -1 > 1 and the lowest > 0 fail
    EXPECT_TRUE(AM_simd::allBytesSet(x == x));
    EXPECT_FALSE(AM_simd::allBytesSet(x == y));
    EXPECT_FALSE(AM_simd::allBytesSet(Int4(0x00FFFFFF))); // every byte, not just the sign bits
    EXPECT_TRUE(AM_simd::allBytesClear(Int4::zero()));
    EXPECT_FALSE(AM_simd::allBytesClear(Int4(0, 0, 0x100, 0)));
    // Read through volatile: the compiler folds a conversion of constants its own way.
    volatile float source[4] = {2.9f, -2.9f, 3e9f, kNaN};
    // Fractions are dropped towards zero. The lanes that do not fit an int, 3e9 and the NaN,
    // become 0x80000000.
    EXPECT_EQ(words(Int4::truncated(Float4(source[0], source[1], source[2], source[3]))),
              (Words{2u, static_cast<std::uint32_t>(-2), 0x80000000u, 0x80000000u}));

    const std::uint32_t memory[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(words(Int4::loadUnaligned(memory + 1)), (Words{2, 3, 4, 5}));
    // Only three elements remain from memory + 3, so this load must stop after two of them.
    EXPECT_EQ(words(Int4::loadLowWord(memory + 3)), (Words{4, 5, 0, 0}));
    std::uint32_t stored[6] = {};
    Int4(7, 8, 9, 10).storeUnaligned(stored + 1);
    EXPECT_EQ(
        (std::array<std::uint32_t, 6>{stored[0], stored[1], stored[2], stored[3], stored[4], stored[5]}),
        (std::array<std::uint32_t, 6>{0, 7, 8, 9, 10, 0}));
    EXPECT_EQ(words(Int4::first(-4)), (Words{static_cast<std::uint32_t>(-4), 0, 0, 0}));
    // The first argument supplies lanes 0 and 1, with its lower 32 bits in lane 0.
    EXPECT_EQ(words(Int4::fromWords(0x0000000200000001, 0x0000000400000003)), (Words{1, 2, 3, 4}));
    EXPECT_EQ(words(AM_simd::lowWords(Int4(1, 2, 3, 4), Int4(5, 6, 7, 8))), (Words{1, 2, 5, 6}));
    // Here a 64-bit lane carries a double's pattern, which the word accessors must return whole,
    // the sign of -0.0 included.
    const Int4 doubleBits = Int4::bitsOf(Double2(-0.0, 1.0));
    EXPECT_EQ(doubleBits.lowWord(), bits(-0.0));
    EXPECT_EQ(doubleBits.highWord(), bits(1.0));
}

TEST(SimdInts, CompareLoadAndWidenAsTheScalarWorkDoes) {
    using AM_simd::Int4;
    // The fifth element lets an unaligned load start at a + 1, and the 9 then arrives in lane 3,
    // where the broadcast picks it up.
    const std::int32_t a[5] = {5, -7, 2147483647, 0, 9}, b[4] = {5, 3, -1, 0};
    const Int4 x = Int4::loadUnaligned(a), y(b[0], b[1], b[2], b[3]);
    const auto equal = words(x == y), greater = words(x > y);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(equal[i], a[i] == b[i] ? ~0u : 0u) << i;
        EXPECT_EQ(greater[i], a[i] > b[i] ? ~0u : 0u) << i;
    }
    EXPECT_TRUE(allBytesSet(x == x));
    EXPECT_FALSE(allBytesSet(x == y));
    // Three full lanes are not enough: a single clear lane must make the test fail.
    EXPECT_FALSE(allBytesSet(Int4(0, -1, -1, -1)));
    EXPECT_EQ(words(Int4::loadUnaligned(a + 1).broadcast<3>()), (std::array<std::uint32_t, 4>{9, 9, 9, 9}));
    std::int32_t out[5] = {};
    y.storeUnaligned(out + 1);
    EXPECT_EQ((std::array<std::int32_t, 5>{out[0], out[1], out[2], out[3], out[4]}),
              (std::array<std::int32_t, 5>{0, 5, 3, -1, 0}));
    // Toward zero.
    EXPECT_EQ(words(Int4::truncated(Float4(2.9f, -2.9f, 1e9f, -0.5f))),
              (std::array<std::uint32_t, 4>{2, 0xFFFFFFFEu, 1000000000u, 0}));
    // 64-bit lanes carry from the low word into the high one.
    const Int4 sum = addWords(Int4::fromWords(0xFFFFFFFFLL, -1), Int4::fromWords(1, 2));
    // 0xFFFFFFFF + 1 carries into bit 32. In the other lane -1 + 2 wraps past 64 bits to 1,
    // without disturbing its neighbour.
    EXPECT_EQ(sum.lowWord(), 0x100000000ull);
    EXPECT_EQ(sum.highWord(), 1u);
}

TEST(Simd, ShufflesMoveLanesInTheirOrder) {
    using namespace AM_simd;
    const Float4 a(0.0f, 1.0f, 2.0f, 3.0f), b(4.0f, 5.0f, 6.0f, 7.0f);
    EXPECT_EQ(lanes(shuffle<3, 0, 2, 1>(a, b)), (Lanes{3, 0, 6, 5}));
    EXPECT_EQ(lanes(interleaveLow(a, b)), (Lanes{0, 4, 1, 5}));
    EXPECT_EQ(lanes(interleaveHigh(a, b)), (Lanes{2, 6, 3, 7}));
    EXPECT_EQ(lanes(lowHalves(a, b)), (Lanes{0, 1, 4, 5}));
    EXPECT_EQ(lanes(highHalves(a, b)), (Lanes{2, 3, 6, 7}));
    const float table[6] = {10, 11, 12, 13, 14, 15};
    // The first pointer fills lanes 0 and 1, the second lanes 2 and 3, and the two may point
    // anywhere in the table.
    EXPECT_EQ(lanes(loadPairs(table + 3, table)), (Lanes{13, 14, 10, 11}));
}

TEST(Simd, DoublesCompareAndTruncateAsTheScalarWorkDoes) {
    // Lane 0 is greater and lane 1 equal, so <, > and >= each give a different pair of bits.
    const double x[2] = {2.75, -0.5}, y[2] = {-0.5, -0.5};
    const Double2 a = Double2::loadUnaligned(x), b(y[0], y[1]);
    EXPECT_EQ(signBits(a < b), 0b00);
    EXPECT_EQ(signBits(a > b), 0b01);
    EXPECT_EQ(signBits(a >= b), 0b11);
    EXPECT_EQ(signBits((a >= b) & (a > b)), 0b01);
    EXPECT_EQ(signBits(Double2(-0.0, 1.0)), 0b01);
    double out[3] = {};
    // 2147483647.5 still fits an int once its fraction is dropped, whereas rounding it up to
    // 2147483648 would not. Storing at out + 1 leaves element 0 to show that nothing is written
    // below the target.
    AM_simd::truncated32(Double2(2147483647.5, -3.75)).storeUnaligned(out + 1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 2147483647.0);
    EXPECT_EQ(out[2], -3.0);
}

} // namespace
