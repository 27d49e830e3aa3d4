// The wider vector types (Float8 for AVX2, Float16 for AVX-512F) against the scalar operations,
// lane by lane and bit for bit, as Float4 is in AM_Simd_test.cpp: each width runs where the
// processor has it and is skipped elsewhere. The reciprocal estimate is held to SSE's own
// (rcpss), which every width's copy of a loop must reproduce.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <xmmintrin.h>

#include "SimdWideOps.h"
#include "platform/ProcessorFeatures.h"

namespace {

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match the same NaN, neither of which a
// float comparison does.
std::uint32_t wideBits(float x) {
    return std::bit_cast<std::uint32_t>(x);
}
std::uint32_t wideMask(bool inHolds) {
    return inHolds ? 0xFFFFFFFFu : 0u;
}
// SSE's one-lane instructions: the estimate and the square root's NaN for a negative operand.
float sseReciprocal(float x) {
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}
float sseSqrt(float x) {
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x)));
}

const float kWideNaN = std::numeric_limits<float>::quiet_NaN();
const float kWideInf = std::numeric_limits<float>::infinity();

// The operands: signs, zeros of both signs, NaN on either side, infinities, a denormal, equal
// pairs. The first half of a holds no NaN.
alignas(64) const
    float kWideA[kSimdWideMaxLanes] = {1.0f,     -2.5f, 3.0e-3f, 1e30f, 0.0f,     -0.0f, 1e-40f, -3.0f,
                                       kWideNaN, 1.0f,  2.0f,    -1.0f, kWideInf, 7.0f,  0.1f,   -8.0f};
// Lanes pair up with kWideA by index. In lane 4, 0.0 meets -0.0: neither is less, so min and max
// must both return b's -0.0. Lanes 8 and 9 put a NaN first on one side, then on the other, and
// only the sixteen-lane type reaches them.
alignas(64) const
    float kWideB[kSimdWideMaxLanes] = {0.5f, 4.0f,     -7.0f, 1e-30f, -0.0f,     0.0f, 2.0f, -3.0f,
                                       1.0f, kWideNaN, 2.0f,  1.0f,   -kWideInf, 0.0f, 0.1f, 3.0f};

// Each row's scalar operation on lane values a and b, as bits.
struct WideRowCase {
    // The index into SimdWideResults::rows, so the order of entries in kWideRows does not matter.
    SimdWideRow row;
    const char *name;
    std::uint32_t (*expected)(float a, float b);
};
// The lambdas capture nothing and so convert to the plain function pointer in WideRowCase. With a
// NaN operand the ordered comparisons and == expect an empty mask and only != a full one. The min
// and max rows are written as conditionals because std::min and std::max would pick the other
// operand on a tie or a NaN.
const WideRowCase kWideRows[] = {
    {kRowAdd, "a + b", [](float a, float b) { return wideBits(a + b); }},
    {kRowSubtract, "a - b", [](float a, float b) { return wideBits(a - b); }},
    {kRowMultiply, "a * b", [](float a, float b) { return wideBits(a * b); }},
    {kRowDivide, "a / b", [](float a, float b) { return wideBits(a / b); }},
    {kRowMin, "min (b where a < b fails)", [](float a, float b) { return wideBits(a < b ? a : b); }},
    {kRowMax, "max (b where a > b fails)", [](float a, float b) { return wideBits(a > b ? a : b); }},
    {kRowAbs, "abs", [](float a, float) { return wideBits(a) & 0x7FFFFFFFu; }},
    {kRowSqrt, "sqrt", [](float a, float) { return wideBits(sseSqrt(a)); }},
    {kRowReciprocal, "reciprocal estimate", [](float a, float) { return wideBits(sseReciprocal(a)); }},
    {kRowLess, "a < b", [](float a, float b) { return wideMask(a < b); }},
    {kRowLessEqual, "a <= b", [](float a, float b) { return wideMask(a <= b); }},
    {kRowGreater, "a > b", [](float a, float b) { return wideMask(a > b); }},
    {kRowGreaterEqual, "a >= b", [](float a, float b) { return wideMask(a >= b); }},
    {kRowEqual, "a == b", [](float a, float b) { return wideMask(a == b); }},
    {kRowNotEqual, "a != b", [](float a, float b) { return wideMask(a != b); }},
    {kRowAnd, "a & b", [](float a, float b) { return wideBits(a) & wideBits(b); }},
    {kRowOr, "a | b", [](float a, float b) { return wideBits(a) | wideBits(b); }},
    {kRowXor, "a ^ b", [](float a, float b) { return wideBits(a) ^ wideBits(b); }},
    {kRowAndNot, "andNot(a, b)", [](float a, float b) { return ~wideBits(a) & wideBits(b); }},
    {kRowSelectLess, "select(a < b, a, b)", [](float a, float b) { return wideBits(a < b ? a : b); }},
};

struct WideWidth {
    const char *name;
    int lanes;
    // Must return true before run is called, since run executes instructions that other processors
    // do not have.
    bool (*available)();
    void (*run)(const float *, const float *, SimdWideResults &);
};
const WideWidth kWideWidths[] = {
    {"Float8", 8, &processorRunsAvx2, &simdWideRunFloat8},
    {"Float16", 16, &processorRunsAvx512, &simdWideRunFloat16},
};

class SimdWideTypes : public ::testing::TestWithParam<WideWidth> {
  protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a processor without
    // the instructions does not reach run. GoogleTest builds a new fixture for each case, so the
    // operations run afresh every time.
    void SetUp() override {
        if (!GetParam().available())
            GTEST_SKIP() << "the processor lacks " << GetParam().name << "'s instructions";
        GetParam().run(kWideA, kWideB, results);
    }
    // Starts zeroed. The checks stop at the width's own lane count, so the entries above lane 7
    // are not looked at for Float8.
    SimdWideResults results{};
};

// Mask rows come back as float lanes whose set pattern, 0xFFFFFFFF, is a NaN, so they too can only
// be compared as bits.
TEST_P(SimdWideTypes, EachOperationMatchesTheScalarOneLaneByLane) {
    for (const WideRowCase &c : kWideRows)
        for (int i = 0; i < GetParam().lanes; ++i)
            EXPECT_EQ(wideBits(results.rows[c.row][i]), c.expected(kWideA[i], kWideB[i]))
                << c.name << ", lane " << i << " (" << kWideA[i] << ", " << kWideB[i] << ")";
}

TEST_P(SimdWideTypes, MasksGiveTheirBitsAndTheWholeTest) {
    // Bit i stands for lane i. In the first eight lanes a < b holds in lane 1 (-2.5 < 4) and lane
    // 6 (1e-40 < 2), which gives 2 + 64 = 66 for Float8.
    int lessBits = 0, lessEqualCount = 0;
    for (int i = 0; i < GetParam().lanes; ++i) {
        if (kWideA[i] < kWideB[i])
            lessBits |= 1 << i;
        if (kWideA[i] <= kWideB[i])
            ++lessEqualCount;
    }
    EXPECT_EQ(results.lessSignBits, lessBits);
    EXPECT_EQ(results.allLessEqual, lessEqualCount == GetParam().lanes);
    EXPECT_FALSE(results.allLessEqual); // the table has lanes either way
    EXPECT_TRUE(results.allLessEqualSelf);
}

TEST_P(SimdWideTypes, LoadsStoresAndLaneMovesKeepTheirOrder) {
    const int lanes = GetParam().lanes, quarters = lanes / 4;
    for (int i = 0; i < lanes; ++i) {
        // Reversal swaps whole groups of four lanes and keeps the order inside each: for Float8,
        // lane 5 is quarter 1, j 1, and takes kWideA[1]. The transposed values encode their origin
        // as 16 * row + 4 * quarter + column, so a misplaced lane shows where it came from: row 2,
        // quarter 1, column 3 is 39.
        const int quarter = i / 4, j = i % 4;
        EXPECT_EQ(wideBits(results.storedBack[i]), wideBits(kWideA[i])) << "stored back, lane " << i;
        EXPECT_EQ(wideBits(results.twice[i]), wideBits(kWideA[i % (lanes / 2)])) << "twice, lane " << i;
        EXPECT_EQ(wideBits(results.reversed[i]), wideBits(kWideA[4 * (quarters - 1 - quarter) + j]))
            << "reversed, lane " << i;
        // Vector t of each four-lane transpose holds column t of the rows 0 .. 3 it took.
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(results.transposed[t][i], float(16 * j + 4 * quarter + t))
                << "transposed " << t << ", lane " << i;
    }
}

TEST_P(SimdWideTypes, HalvesJoinAndComeApartInPlace) {
    // The parameterised suite runs this for both widths, but only the eight-lane run is checked
    // for these fields.
    if (GetParam().lanes != 8)
        GTEST_SKIP() << "Float8's halves";
    // Joining takes b as the lower half and a as the upper, so swapped arguments would be noticed.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(wideBits(results.joined[j]), wideBits(kWideB[j])) << "joined, lane " << j;
        EXPECT_EQ(wideBits(results.joined[4 + j]), wideBits(kWideA[j])) << "joined, lane " << 4 + j;
        EXPECT_EQ(wideBits(results.lowerHalf[j]), wideBits(kWideA[j])) << "lower half, lane " << j;
        EXPECT_EQ(wideBits(results.upperHalf[j]), wideBits(kWideA[4 + j])) << "upper half, lane " << j;
    }
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(wideBits(results.built[j]), wideBits(kWideA[j])) << "built, lane " << j;
        // Rotation moves each lane down by one and wraps: lane 7 receives kWideA[0].
        EXPECT_EQ(wideBits(results.rotated[j]), wideBits(kWideA[(j + 1) % 8])) << "rotated, lane " << j;
    }
}

TEST(SimdDouble4, TransposesWidensAndTestsWholeRegisters) {
    // This test stands outside the SimdWideTypes fixture and so has to check the processor itself
    // before the call below.
    if (!processorRunsAvx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    // Each float is exact as a double, so widening and narrowing must return the same bits, the
    // sign of -0.0 included.
    alignas(16) const float floats[4] = {0.1f, -2.5f, 1e30f, -0.0f};
    SimdDouble4Results results{};
    simdWideRunDouble4(floats, results);
    // Row r holds 4 * r to 4 * r + 3, so vector t collects column t: vector 1, lane 2 is 9.
    for (int t = 0; t < 4; ++t)
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(results.transposed[t][r], 4.0 * r + t) << "transposed " << t << ", lane " << r;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(wideBits(results.narrowed[i]), wideBits(floats[i])) << "narrowed, lane " << i;
    EXPECT_TRUE(results.noBitsInZero);
    EXPECT_FALSE(results.noBitsInMinusZero); // the sign bit counts
    EXPECT_TRUE(results.allLessOfRising);
    EXPECT_FALSE(results.allLessOfEqual);
}

TEST(SimdInt8, BitWorkKeepsWordsAndHalvesInTheirOrder) {
    if (!processorRunsAvx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    // Words 2 and 3 (64-bit lane 1) of a are clear.
    const unsigned a[8] = {1, 0x80000000u, 0, 0, 5, 6, 7, 8}, b[8] = {1, 3, 0, 9, 5, 0, 0xFFFFFFFFu, 8};
    const float four[4] = {0.5f, -1.0f, 3.25f, 7.0f};
    SimdInt8Results r{};
    simdWideRunInt8(a, b, four, r);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.either[i], a[i] | b[i]) << i;
        EXPECT_EQ(r.both[i], a[i] & b[i]) << i;
        EXPECT_EQ(r.equal[i], a[i] == b[i] ? 0xFFFFFFFFu : 0u) << i;
        EXPECT_EQ(r.broadcast[i], 3.25f) << i;
        // Word i of each result: 64-bit lanes interleaved within each half, and halves paired.
        const int half = i / 4, inHalf = i % 4, word = inHalf % 2;
        // Word 6 is in the upper half with inHalf = 2, so it comes from b: lowWords takes b[4] and
        // highWords b[6]. lowHalves instead joins whole halves, and its word 5 is b[1].
        const unsigned *from = inHalf < 2 ? a : b;
        EXPECT_EQ(r.lowWords[i], from[4 * half + word]) << i;
        EXPECT_EQ(r.highWords[i], from[4 * half + 2 + word]) << i;
        EXPECT_EQ(r.lowHalves[i], (half == 0 ? a : b)[inHalf]) << i;
        EXPECT_EQ(r.highHalves[i], (half == 0 ? a : b)[4 + inHalf]) << i;
    }
    // One bit for each 64-bit lane, set where both of its words are zero.
    EXPECT_EQ(r.zeroWordsOfA, 0b0010);
    EXPECT_EQ(r.zeroWordsOfZero, 0b1111);
    EXPECT_TRUE(r.allEqualSelf);
    EXPECT_FALSE(r.allEqualOther);
    EXPECT_TRUE(r.noBitsInZero);
    EXPECT_FALSE(r.noBitsInA);
}

TEST(SimdInt8, SumsWrapAndLargestLaneIsUnsigned) {
    if (!processorRunsAvx2())
        GTEST_SKIP() << "the processor lacks AVX2";
    // The largest lane of a has the top bit set (negative as a signed word); b's lanes are offsets.
    const unsigned a[8] = {1, 0x80000001u, 0, 7, 5, 6, 0xFFFFFFF0u, 8}, b[8] = {2, 3, 0, 9, 5, 40000, 20, 8};
    // Only the address matters. An offset such as 40000 lies far beyond these 64 bytes, so the
    // resulting pointers are compared as integers and must not be read through.
    static const char base[64] = {};
    SimdInt8SumResults r{};
    simdWideRunInt8Sums(a, b, base, r);
    for (int i = 0; i < 8; ++i) {
        // Unsigned arithmetic wraps in the expected value as well: lane 6 is 0xFFFFFFF0 + 20 = 4,
        // and the difference in lane 0 is 1 - 2 = 0xFFFFFFFF.
        EXPECT_EQ(r.sum[i], a[i] + b[i]) << i;
        EXPECT_EQ(r.difference[i], a[i] - b[i]) << i;
        EXPECT_EQ(r.picked[i], a[i] == b[i] ? b[i] : a[i]) << i;
        EXPECT_EQ(r.shifted[i], a[i] << 4) << i; // the top bits drop out, no sign comes in
        EXPECT_EQ(wideBits(r.bitsOfA[i]), a[i]) << i;
    }
    const auto at = [](const void *inAddress) { return reinterpret_cast<std::uintptr_t>(inAddress); };
    for (int i = 0; i < 4; ++i) {
        // The low addresses use offsets b[0] to b[3], the high ones b[4] to b[7].
        EXPECT_EQ(at(r.lowAddresses[i]), at(base) + b[i]) << i;
        EXPECT_EQ(at(r.highAddresses[i]), at(base) + b[4 + i]) << i;
    }
    // A signed comparison would see this lane as negative and answer 8 instead.
    EXPECT_EQ(r.largestOfA, 0xFFFFFFF0u);
    EXPECT_EQ(r.largestOfB, 40000u);
}

INSTANTIATE_TEST_SUITE_P(Widths, SimdWideTypes, ::testing::ValuesIn(kWideWidths),
                         [](const ::testing::TestParamInfo<WideWidth> &inInfo) {
                             // GoogleTest appends this to the test name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(inInfo.param.name);
                         });

} // namespace
