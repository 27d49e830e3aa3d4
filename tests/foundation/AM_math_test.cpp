/*
 * Pins down the numeric behaviour of the AM_math helpers: fast logarithm and exponential, decibel
 * and note conversions, float bit parts, a rational tanh, denormal flushing and SSE lane tools.
 * Where results must not change at all, bit patterns are compared; where an approximation is
 * allowed, the result is measured against the exact function within a bound. Vector results are
 * taken apart one lane at a time and checked as ordinary floats. Further tests feed in infinities,
 * NaN, zero counts and arguments beyond the float exponent range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>

#include "foundation/AM_math.h"

namespace ammathtest {

namespace {

using AM_math::floatBits;
using AM_math::floatFromBits;

// Goes through memory because a lane cannot be picked by a runtime index directly. The aligned
// store needs a 16-byte aligned target, and i must be 0 to 3, with 0 the lowest lane.
float lane(__m128 v, int i) {
    alignas(16) float tmp[4];
    _mm_store_ps(tmp, v);
    return tmp[i];
}

// --- constants ---------------------------------------------------------------------------------

TEST(MathConstants, RoundMagicReadsAs12582912InEveryLane) {
    // The cast keeps the bits and converts nothing. 12582912 is 2^23 + 2^22, a range where
    // neighbouring floats are exactly 1 apart, so adding a small number to it rounds that number
    // to an integer held in the low mantissa bits.
    const __m128 asFloat = _mm_castsi128_ps(AM_math::kRoundMagicInt4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lane(asFloat, i), 12582912.0f);
}

TEST(MathConstants, Log2eTimesLn2RoundsToOne) {
    // Exact equality is intended: the float product has to round to 1 with no last-bit error. The
    // next check alone would let a slightly different constant through.
    EXPECT_EQ(AM_math::kLog2e * float(M_LN2), 1.0f);
    EXPECT_NEAR(AM_math::kLog2e, 1.0 / M_LN2, 1e-7);
}

TEST(MathConstants, Exp2PolyMatchesTheScalarCoefficients) {
    __m128 round, c1, c2, c3;
    // The macro spreads the four lanes over four vectors. Each check below reads a different lane,
    // so a value that was not copied across its vector would show up.
    VF_LOAD_CONSTANTS(AM_math::kExp2Poly4, round, c1, c2, c3);
    EXPECT_EQ(lane(round, 2), 12582912.0f);
    EXPECT_EQ(lane(c1, 0), 0.696065664f);
    EXPECT_EQ(lane(c2, 3), 0.224494338f);
    EXPECT_EQ(lane(c3, 1), 0.0794402361f);
}

// --- worked values, bit for bit ----------------------------------------------------------------
// Each row: the bit pattern this kit has always produced (stored presets depend on it) and the
// decimal value the behaviour is documented with, which the pattern must agree with.

enum class Fn { Log2, DbToGain, NoteToFreq, FreqToNote, Exp2 };
// The bits are the strict requirement. The documented value guards the table itself against a
// mistyped pattern, and a tolerance of 0.0 means the decimal must match exactly.
struct WorkedValue {
    Fn fn;
    float in;
    std::uint32_t bits;
    double documented;
    double documentedTolerance;
};

float evaluate(Fn fn, float x) {
    switch (fn) {
    case Fn::Log2:
        return AM_math::fastLog2(x);
    case Fn::DbToGain:
        return AM_math::dBToGain(x);
    case Fn::NoteToFreq:
        return AM_math::NoteToFrequency(x);
    case Fn::FreqToNote:
        return AM_math::FrequencyToNote(x);
    case Fn::Exp2:
        return AM_math::fastExp2(x);
    }
    // Reached only for a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new enumerator is left out.
    return 0.0f;
}

// GoogleTest finds this overload through the argument's namespace and uses it to show a parameter
// as, for example, "fastLog2(2)". The names are indexed by the enumerator's value, so their order
// must follow Fn.
void PrintTo(const WorkedValue &v, std::ostream *os) {
    static const char *const names[] = {"fastLog2", "dBToGain", "NoteToFrequency", "FrequencyToNote",
                                        "fastExp2"};
    *os << names[int(v.fn)] << "(" << v.in << ")";
}

class MathWorkedValues : public ::testing::TestWithParam<WorkedValue> {};

TEST_P(MathWorkedValues, BitExact) {
    const auto c = GetParam();
    const float got = evaluate(c.fn, c.in);
    // Comparing bits also separates +0 from -0 and catches a difference of one step.
    // fastLog2(2.0f) must give 0x3F7FFFFF, one step below 1.0f, so even a more accurate logarithm
    // would fail.
    EXPECT_EQ(floatBits(got), c.bits) << "input " << c.in << " gave " << got;
    EXPECT_NEAR(got, c.documented, c.documentedTolerance);
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Several rows mark edges. -120 dB still gives a small gain while -120.0001 dB gives exactly zero,
// and zero and negative frequencies share one result. Notes 60 and 72 differ by 0x00800000 in
// their bits, one exponent step, which is one octave. The two note conversions use different
// references: 440 Hz gives note 69, but note 69 gives 110 Hz, so they do not undo each other.
INSTANTIATE_TEST_SUITE_P(Table, MathWorkedValues,
                         ::testing::Values(WorkedValue{Fn::Log2, 1.0f, 0xB3800000, -5.96e-8, 0.01e-8},
                                           WorkedValue{Fn::Log2, 2.0f, 0x3F7FFFFF, 0.99999994, 1e-8},
                                           WorkedValue{Fn::Log2, 0.5f, 0xBF800000, -1.0, 0.0},
                                           WorkedValue{Fn::Log2, 10.0f, 0x4053FFFF, 3.3124998, 1e-7},
                                           WorkedValue{Fn::Log2, 440.0f, 0x410C9400, 8.7861328, 1e-7},
                                           WorkedValue{Fn::Log2, kInf, 0x43000000, 128.0, 0.0},
                                           WorkedValue{Fn::Log2, 0.0f, 0x00000000, 0.0, 0.0},
                                           WorkedValue{Fn::Log2, -3.0f, 0x00000000, 0.0, 0.0},
                                           WorkedValue{Fn::DbToGain, 0.0f, 0x3F800000, 1.0, 0.0},
                                           WorkedValue{Fn::DbToGain, -6.0f, 0x3F008ED8, 0.5021796, 1e-7},
                                           WorkedValue{Fn::DbToGain, -20.0f, 0x3DCE23D3, 0.1006543, 1e-7},
                                           WorkedValue{Fn::DbToGain, -60.0f, 0x3A85AEF0, 0.0010199, 1e-7},
                                           WorkedValue{Fn::DbToGain, -120.0f, 0x358B9B28, 1.0401e-6, 1e-10},
                                           WorkedValue{Fn::DbToGain, 6.0f, 0x3FFEE548, 1.991372, 1e-6},
                                           WorkedValue{Fn::DbToGain, 24.0f, 0x417B9C2E, 15.72563, 1e-5},
                                           WorkedValue{Fn::DbToGain, -120.0001f, 0x00000000, 0.0, 0.0},
                                           WorkedValue{Fn::NoteToFreq, 69.0f, 0x42DC0000, 110.0, 0.0},
                                           WorkedValue{Fn::NoteToFreq, 60.0f, 0x4282D25E, 65.41, 0.005},
                                           WorkedValue{Fn::NoteToFreq, 72.0f, 0x4302D25E, 130.82, 0.005},
                                           WorkedValue{Fn::NoteToFreq, 0.0f, 0x4002D25E, 2.044, 0.0005},
                                           WorkedValue{Fn::NoteToFreq, 150.0f, 0x463900A5, 11840.0, 0.5},
                                           WorkedValue{Fn::FreqToNote, 440.0f, 0x428A0000, 69.0, 0.0},
                                           WorkedValue{Fn::FreqToNote, 880.0f, 0x42A20000, 81.0, 0.0},
                                           WorkedValue{Fn::FreqToNote, 220.0f, 0x42640000, 57.0, 0.0},
                                           WorkedValue{Fn::FreqToNote, 1000.0f, 0x42A65D80, 83.18262, 1e-5},
                                           WorkedValue{Fn::FreqToNote, 0.0f, 0xC211BC00, -36.433594, 1e-6},
                                           WorkedValue{Fn::FreqToNote, -5.0f, 0xC211BC00, -36.433594, 1e-6},
                                           WorkedValue{Fn::Exp2, 1.0f, 0x40000001, 2.0000002, 1e-7},
                                           WorkedValue{Fn::Exp2, 2.0f, 0x40800000, 4.0, 0.0},
                                           WorkedValue{Fn::Exp2, 0.0f, 0x3F800000, 1.0, 0.0}));

TEST(MathFastLog2, NanGivesZero) {
    // NaN compares unequal to everything, so this equality also proves that the NaN was not passed
    // through.
    EXPECT_EQ(AM_math::fastLog2(std::nanf("")), 0.0f);
}

TEST(MathDbToGain, NanGivesZero) {
    EXPECT_EQ(AM_math::dBToGain(std::nanf("")), 0.0f);
}

// --- accuracy against the runtime's exact functions --------------------------------------------

TEST(MathFastExp2, RelativeErrorBoundAndWhereItPeaks) {
    double worst = 0.0, worstFraction = 0.0;
    for (int i = -20000; i <= 20000; ++i) {
        // Dividing by a power of two is exact here, so x carries no rounding of its own. The sweep
        // covers about -9.77 to 9.77 in steps of 1/2048.
        const float x = float(i) / 2048.0f;
        const double exact = std::exp2(double(x));
        // The error is relative because the exact values run from about 0.001 to 870; an absolute
        // bound would say little about the small ones.
        const double err = std::fabs(AM_math::fastExp2(x) / exact - 1.0);
        if (err > worst) {
            worst = err;
            // floor rounds downwards, so the fraction lies in 0 to 1 for negative x too: -0.25
            // gives 0.75.
            worstFraction = x - std::floor(x);
        }
    }
    EXPECT_LE(worst, 1.502e-4);
    // Fixing the place of the peak as well catches changed coefficients that happen to stay within
    // the bound.
    EXPECT_NEAR(worstFraction, 0.119, 0.01);
}

TEST(MathFastLog2, AbsoluteErrorBound) {
    double worst = 0.0;
    for (int i = 1; i < 100000; ++i) {
        const float x = float(i) * 0.0137f;
        // The error is absolute because log2 passes through zero at x = 1, where a relative error
        // would grow without limit. The inputs run from 0.0137 to about 1370.
        worst = std::max(worst, std::fabs(AM_math::fastLog2(x) - std::log2(double(x))));
    }
    EXPECT_LE(worst, 0.0098);
}

TEST(MathNoteToFrequency, WithinOneTenThousandthOfEqualTemperament) {
    // Note 69 is 110 Hz here; these are MIDI notes 36, 39, 48, 51 shifted by 24.
    const struct {
        float note;
        double hz;
    } rows[] = {{60, 65.40639132}, {63, 77.78174593}, {72, 130.8127826}, {75, 155.5634918}};
    // The tolerance scales with the frequency: for note 60 it is about 0.0065 Hz.
    for (const auto &r : rows)
        EXPECT_NEAR(AM_math::NoteToFrequency(r.note), r.hz, r.hz * 1e-4) << "note " << r.note;
}

TEST(MathFastExp2, VectorFormEqualsScalarFormBitForBit) {
    for (int i = -4000; i < 4000; i += 4) {
        // Each lane gets its own step, sign or offset, so swapped lanes would be noticed. The
        // inputs stay between about -125 and 126, inside the range where the power is a normal
        // float.
        alignas(16) float in[4] = {i * 0.0311f, i * 0.0312f + 0.5f, i * -0.0313f, i * 0.001f};
        const __m128 out = AM_math::fastExp2x4(_mm_load_ps(in));
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(floatBits(lane(out, k)), floatBits(AM_math::fastExp2(in[k]))) << in[k];
    }
}

// --- out-of-range arguments (they used to wrap into the sign and exponent bits) ----------------

TEST(MathFastExp2, ArgumentsOutsideTheExponentRangeStayFinitePositive) {
    // 2^128 is the first power of two too large for a float, and 2^-127 lies below the smallest
    // normal one, 2^-126.
    const float inputs[] = {128.0f, 1000.0f, 1e30f, -127.0f, -1000.0f, -1e30f, kInf, -kInf, std::nanf("")};
    for (float x : inputs) {
        const float y = AM_math::fastExp2(x);
        EXPECT_TRUE(std::isfinite(y) && y > 0.0f) << x << " gave " << y;
    }
    // A denormal is finite and positive and would pass the loop above, so this asks for more.
    EXPECT_TRUE(std::isnormal(AM_math::fastExp2(-1000.0f)));
}

TEST(MathFastExp2, EdgesOfTheValidRangeAreUnchanged) {
    // Still within the approximation's error of the exact power at both ends.
    const float xs[] = {-126.0f, -125.5f, 127.0f, 127.5f, 127.99f};
    // The ratio is tested because the exact powers run from about 1e-38 to 3.4e38, and no single
    // absolute tolerance would fit both ends.
    for (float x : xs)
        EXPECT_NEAR(AM_math::fastExp2(x) / std::exp2(double(x)), 1.0, 1.51e-4) << x;
}

TEST(MathScalarUsers, HugeDecibelsAndFarNotesGiveFinitePositiveValues) {
    // 800 dB is a factor of 10^40, beyond the largest float of about 3.4e38, so the result has to
    // be held back. The lower limit of 1e30 rules out a collapse to a small gain.
    const float gains[] = {AM_math::dBToGain(800.0f), AM_math::dBToGain(1e9f), AM_math::dBToGain(kInf)};
    for (float g : gains)
        EXPECT_TRUE(std::isfinite(g) && g > 1e30f) << g;
    const float notes[] = {2000.0f, 1e6f, -2000.0f, -1e6f, kInf, -kInf, std::nanf("")};
    for (float n : notes) {
        const float f = AM_math::NoteToFrequency(n);
        EXPECT_TRUE(std::isfinite(f) && f > 0.0f) << n << " gave " << f;
    }
}

// --- float parts -------------------------------------------------------------------------------

TEST(MathFloatParts, ExponentMantissaAndBack) {
    // Each x equals mantissa * 2^exponent, with the sign carried by the mantissa and its size in 1
    // up to but not including 2. So 7 is 1.75 * 2^2 and 0.6 is 1.2 * 2^-1.
    const struct {
        float x;
        int exponent;
        float mantissa;
    } rows[] = {{0.5f, -1, 1.0f}, {-0.5f, -1, -1.0f}, {1.0f, 0, 1.0f},        {-1.0f, 0, -1.0f},
                {2.0f, 1, 1.0f},  {-2.0f, 1, -1.0f},  {7.0f, 2, 1.75f},       {-7.0f, 2, -1.75f},
                {0.6f, -1, 1.2f}, {-0.7f, -1, -1.4f}, {1000.0f, 9, 1.953125f}};
    for (const auto &r : rows) {
        EXPECT_EQ(AM_math::getFloatExponent(r.x), r.exponent) << r.x;
        EXPECT_EQ(floatBits(AM_math::getFloatMantissa(r.x)), floatBits(r.mantissa)) << r.x;
        // Putting the two parts together again must restore x to the last bit.
        EXPECT_EQ(floatBits(AM_math::getFloat(r.exponent, r.mantissa)), floatBits(r.x)) << r.x;
    }
}

// --- rational tanh -----------------------------------------------------------------------------

TEST(MathTanhRational4, FollowsTheRationalCurveAndSaturates) {
    // The reciprocal estimate differs between processor makers: compare with a tolerance.
    for (int i = -500; i <= 500; ++i) {
        const float x = float(i) * 0.01f;
        // The reference clamps its input before applying the curve. At 3 the formula gives 3 * 36
        // / 108 = 1, and at the clamp about 1.0002, so the saturated output lies slightly above 1.
        const double c = std::clamp(double(x), -3.2825, 3.2825);
        const double want = c * (27.0 + c * c) / (27.0 + 9.0 * c * c);
        const float got = lane(AM_math::tanhRational4(_mm_set1_ps(x)), 0);
        EXPECT_NEAR(got, want, 2e-6) << x;
    }
    EXPECT_NEAR(lane(AM_math::tanhRational4(_mm_set1_ps(3.0f)), 0), 1.0f, 1e-6);
    // Lane 0 sits on the clamp and the others beyond it. They must equal it exactly, since after
    // clamping all four lanes hold the same input.
    const __m128 high = AM_math::tanhRational4(_mm_setr_ps(3.2825f, 4.0f, 100.0f, 1e30f));
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(lane(high, k), lane(high, 0));
    EXPECT_NEAR(lane(high, 0), 1.0002, 1e-4);
}

// --- sanitisers --------------------------------------------------------------------------------

TEST(MathFlushDenormals, SpecialValuesBecomePositiveZeroNormalsStay) {
    const float denormMin = std::numeric_limits<float>::denorm_min();
    // The first five entries must be cleared; the last three are normal numbers that must survive,
    // two of them near the ends of the normal range. The loop below compares bits because -0.0f ==
    // 0.0f would hide a sign that was left behind.
    float data[] = {-0.0f, denormMin, kInf, -kInf, std::nanf(""), 1e-37f, -3.4e38f, 0.5f};
    int count = 8;
    AM_math::flushDenormals(data, &count);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(floatBits(data[i]), 0u) << i;
    EXPECT_EQ(data[5], 1e-37f);
    EXPECT_EQ(data[6], -3.4e38f);
    EXPECT_EQ(data[7], 0.5f);
}

TEST(MathFlushDenormals, CountZeroLeavesTheArrayAlone) {
    float data[] = {std::nanf(""), -0.0f};
    int count = 0;
    AM_math::flushDenormals(data, &count);
    EXPECT_TRUE(std::isnan(data[0]));
    // The sign bit is still set, so not even the negative zero was rewritten.
    EXPECT_EQ(floatBits(data[1]), 0x80000000u);
}

// Every length and start, special values at every place: each element follows the rule on its
// own bits (exponent all zeros or all ones: +0), and nothing past the count is touched.
TEST(MathFlushDenormals, AnyLengthAndStartFollowsTheRuleElementByElement) {
    const float values[] = {-0.0f,   std::numeric_limits<float>::denorm_min(),
                            0.25f,   kInf,
                            -1e-39f, std::nanf(""),
                            -kInf,   1e-37f,
                            -3.0f,   0.0f,
                            7.5e30f, -1e-45f,
                            2.0f};
    constexpr int kSize = int(std::size(values));
    // Four starting offsets cover every position of a float within a 16-byte block, and the count
    // runs from nothing up to the end of the array.
    for (int start = 0; start < 4; ++start)
        for (int count = 0; count <= kSize - start; ++count) {
            float data[kSize];
            std::copy(std::begin(values), std::end(values), data);
            AM_math::flushDenormals(data + start, &count);
            for (int i = 0; i < kSize; ++i) {
                // The expectation comes from the untouched source value, not from data. With start
                // 1 and count 2, the denormal at index 1 becomes +0, 0.25 at index 2 stays, and
                // the infinity at index 3 lies past the count and keeps its bits.
                const std::uint32_t bits = floatBits(values[i]), exponent = bits & 0x7F800000u;
                const bool flushed =
                    i >= start && i < start + count && (exponent == 0 || exponent == 0x7F800000u);
                EXPECT_EQ(floatBits(data[i]), flushed ? 0u : bits) << start << " " << count << " " << i;
            }
        }
}

TEST(MathFlushDenormals4, LaneByLane) {
    alignas(16) __m128 data[2] = {_mm_setr_ps(-0.0f, 1e-40f, 1.0f, kInf),
                                  _mm_setr_ps(std::nanf(""), -2.5f, 1e-37f, -kInf)};
    // The count is in vectors of four floats, so 2 covers all eight values.
    AM_math::flushDenormals4(data, 2);
    const std::uint32_t want[8] = {0, 0, floatBits(1.0f), 0, 0, floatBits(-2.5f), floatBits(1e-37f), 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(floatBits(lane(data[i / 4], i % 4)), want[i]) << i;
}

TEST(MathFlushDenormals4, CountZeroOrNegativeWritesNothing) {
    // NaN would be cleared if the vector were processed, so finding it intact shows that neither
    // call wrote to it.
    alignas(16) __m128 data[1] = {_mm_set1_ps(std::nanf(""))};
    AM_math::flushDenormals4(data, 0);
    AM_math::flushDenormals4(data, -3);
    EXPECT_TRUE(std::isnan(lane(data[0], 0)));
}

// --- lane helpers ------------------------------------------------------------------------------

TEST(MathLanes, ShuffleRepeatsAndReverses) {
    const __m128 v = _mm_setr_ps(1, 2, 3, 4);
    // The template arguments name the source lane for each result lane, lowest first, so 0, 0, 1,
    // 2 turns 1 2 3 4 into 1 1 2 3. _MM_SHUFFLE lists its lanes the other way round.
    const __m128 s = AM_math::shuffle<0, 0, 1, 2>(v);
    const __m128 r = AM_math::shuffle<3, 2, 1, 0>(v);
    const float wantS[] = {1, 1, 2, 3}, wantR[] = {4, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lane(s, i), wantS[i]);
        EXPECT_EQ(lane(r, i), wantR[i]);
    }
}

TEST(MathLanes, AllEqualSeesEverySingleLane) {
    const __m128 all = _mm_set1_ps(1.0f);
    EXPECT_TRUE(allEqual(all, all));
    for (int i = 0; i < 4; ++i) {
        alignas(16) float v[4] = {1, 1, 1, 1};
        v[i] = 0;
        const __m128 differs = _mm_load_ps(v);
        // Comparing the vector with itself shows that a zero lane alone does not count as a
        // difference.
        EXPECT_TRUE(allEqual(differs, differs));
        EXPECT_FALSE(allEqual(all, differs)) << i;
    }
    // The lanes are compared as floats, not as bits: NaN is unequal even to an identical NaN.
    EXPECT_FALSE(allEqual(_mm_set1_ps(std::nanf("")), _mm_set1_ps(std::nanf(""))));
}

TEST(MathLanes, LoadConstantsBroadcastsEachLane) {
    __m128 a, b, c, d;
    VF_LOAD_CONSTANTS(_mm_setr_ps(1, 2, 3, 4), a, b, c, d);
    // Output v must hold source lane v in all four places, so c, at index 2, is 3 throughout.
    const __m128 outs[] = {a, b, c, d};
    for (int v = 0; v < 4; ++v)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lane(outs[v], i), float(v + 1));
}

} // namespace

} // namespace ammathtest
