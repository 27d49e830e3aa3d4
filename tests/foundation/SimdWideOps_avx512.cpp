// Float16's operations for the vector-type tests (SimdWideOps.h): compiled with -mavx512f, called
// only where the processor has AVX-512.

#include "SimdWideOps.h"
#include "foundation/AM_SimdFloat16.h"

namespace {

using AM_simd::Float16;
using AM_simd::Mask16;

// A comparison's bits as whole-lane masks, the form the narrower types give.
void storeMask(float *outRow, Mask16 inMask) {
    // Comparisons at this width give one bit per lane instead of a full lane, so each bit is
    // widened to 0xFFFFFFFF or 0; the rows then have the same form as Float8's.
    const Float16 ones = AM_simd::floatsOf(_mm512_set1_epi32(-1));
    select(inMask, ones, Float16::zero()).storeUnaligned(outRow);
}

} // namespace

// Fills all sixteen lanes of each row, but leaves joined, lowerHalf, upperHalf, built and rotated
// unwritten, so a caller must not read those after this function.
void simdWideRunFloat16(const float *inA, const float *inB, SimdWideResults &out) {
    const Float16 a = Float16::load(inA), b = Float16::load(inB);
    (a + b).storeUnaligned(out.rows[kRowAdd]);
    (a - b).storeUnaligned(out.rows[kRowSubtract]);
    (a * b).storeUnaligned(out.rows[kRowMultiply]);
    (a / b).storeUnaligned(out.rows[kRowDivide]);
    min(a, b).storeUnaligned(out.rows[kRowMin]);
    max(a, b).storeUnaligned(out.rows[kRowMax]);
    abs(a).storeUnaligned(out.rows[kRowAbs]);
    sqrt(a).storeUnaligned(out.rows[kRowSqrt]);
    reciprocalEstimate(a).storeUnaligned(out.rows[kRowReciprocal]);
    storeMask(out.rows[kRowLess], a < b);
    storeMask(out.rows[kRowLessEqual], a <= b);
    storeMask(out.rows[kRowGreater], a > b);
    storeMask(out.rows[kRowGreaterEqual], a >= b);
    storeMask(out.rows[kRowEqual], a == b);
    storeMask(out.rows[kRowNotEqual], a != b);
    (a & b).storeUnaligned(out.rows[kRowAnd]);
    (a | b).storeUnaligned(out.rows[kRowOr]);
    (a ^ b).storeUnaligned(out.rows[kRowXor]);
    andNot(a, b).storeUnaligned(out.rows[kRowAndNot]);
    select(a < b, a, b).storeUnaligned(out.rows[kRowSelectLess]);
    out.lessSignBits = signBits(a < b);
    out.allLessEqual = allSet(a <= b);
    // Half of this width is eight floats, so a NaN in lanes 8 to 15 of the input stays out of the
    // self-comparison.
    const Float16 firstHalf = Float16::loadTwice(inA);
    out.allLessEqualSelf = allSet(firstHalf <= firstHalf);

    a.storeUnaligned(out.storedBack);
    const Float16 stored = Float16::loadUnaligned(out.storedBack);
    stored.storeUnaligned(out.storedBack);
    firstHalf.storeUnaligned(out.twice);
    // Whole groups of four change places: the result reads lanes 12 to 15, 8 to 11, 4 to 7, then 0
    // to 3, with the order inside each group kept.
    a.quarters<3, 2, 1, 0>().storeUnaligned(out.reversed);
    float matrix[4][kSimdWideMaxLanes];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < kSimdWideMaxLanes; ++c)
            matrix[r][c] = float(16 * r + c);
    Float16 v[4];
    for (int r = 0; r < 4; ++r)
        v[r] = Float16::loadQuarters(matrix[r], matrix[r] + 4, matrix[r] + 8, matrix[r] + 12);
    // Four separate 4 x 4 blocks are transposed at once, one in each quarter: v[1] becomes 1 17 33
    // 49, then 5 21 37 53, 9 25 41 57 and 13 29 45 61.
    transposeQuarters(v[0], v[1], v[2], v[3]);
    for (int r = 0; r < 4; ++r)
        v[r].storeQuarters(out.transposed[r], out.transposed[r] + 4, out.transposed[r] + 8,
                           out.transposed[r] + 12);
    // Left until the last wide store is done, since the baseline-built caller goes on with
    // narrower code.
    AM_simd::leaveWide();
}
