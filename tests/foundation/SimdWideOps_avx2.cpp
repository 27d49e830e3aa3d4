// Float8's operations for the vector-type tests (SimdWideOps.h): compiled with -mavx2, called only
// where the processor has AVX2.

#include "SimdWideOps.h"
#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Float8;

// A comparison's mask as it stands: all bits of a lane set where it holds.
void storeMask(float *outRow, Float8 inMask) {
    // A lane with all bits set is a NaN when read as a float, so these rows have to be compared by
    // their bits; == would fail even on equal masks.
    inMask.storeUnaligned(outRow);
}

} // namespace

// Fills the first eight lanes of each sixteen-lane row and leaves the others as they were, so a
// caller must not read past lane 7.
void simdWideRunFloat8(const float *inA, const float *inB, SimdWideResults &out) {
    const Float8 a = Float8::load(inA), b = Float8::load(inB);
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
    // Repeats the first four floats in both halves. A NaN is not <= itself, so one placed in the
    // second half of the input cannot upset the self-comparison below.
    const Float8 firstHalf = Float8::loadTwice(inA);
    out.allLessEqualSelf = allSet(firstHalf <= firstHalf);

    // Stored, loaded and stored again, so the unaligned load is covered along with the store.
    a.storeUnaligned(out.storedBack);
    const Float8 stored = Float8::loadUnaligned(out.storedBack);
    stored.storeUnaligned(out.storedBack);
    firstHalf.storeUnaligned(out.twice);
    // Lanes 0 to 7 come out as 4 5 6 7 0 1 2 3: the halves swap while the order inside each stays.
    a.halves<1, 0>().storeUnaligned(out.reversed);
    // Rows 0 .. 3 of the index matrix: this width takes their first eight columns.
    float matrix[4][kSimdWideMaxLanes];
    // Each value names its origin, so a misplaced lane can be traced: 37 is row 2, column 5.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < kSimdWideMaxLanes; ++c)
            matrix[r][c] = float(16 * r + c);
    Float8 v[4];
    for (int r = 0; r < 4; ++r)
        v[r] = Float8::loadHalves(matrix[r], matrix[r] + 4);
    // Each half is transposed as a 4 x 4 block of its own: v[1] becomes 1 17 33 49 in the lower
    // half and 5 21 37 53 in the upper.
    transposeHalves(v[0], v[1], v[2], v[3]);
    for (int r = 0; r < 4; ++r)
        v[r].storeHalves(out.transposed[r], out.transposed[r] + 4);
    // The first argument is the lower half, so b's floats land in lanes 0 to 3 and a's in 4 to 7.
    Float8::fromHalves(_mm_loadu_ps(inB), _mm_loadu_ps(inA)).storeUnaligned(out.joined);
    _mm_storeu_ps(out.lowerHalf, a.lowerHalf());
    _mm_storeu_ps(out.upperHalf, a.upperHalf());
    Float8(inA[0], inA[1], inA[2], inA[3], inA[4], inA[5], inA[6], inA[7]).storeUnaligned(out.built);
    lanesRotated(a).storeUnaligned(out.rotated);
    // Comes last, after the wide work, because the caller is built for the baseline and carries on
    // with SSE code.
    AM_simd::leaveWide();
}

void simdWideRunDouble4(const float *inFloats, SimdDouble4Results &out) {
    using AM_simd::Double4;
    Double4 v[4];
    for (int r = 0; r < 4; ++r)
        v[r] = Double4(4.0 * r, 4.0 * r + 1, 4.0 * r + 2, 4.0 * r + 3);
    // The rows hold 0 to 15 in order, so v[1] turns from 4 5 6 7 into 1 5 9 13.
    transpose(v[0], v[1], v[2], v[3]);
    for (int r = 0; r < 4; ++r)
        v[r].storeUnaligned(out.transposed[r]);
    // A double holds every float value exactly, so ordinary inputs must come back unchanged.
    Double4::loadFloats(inFloats).storeFloats(out.narrowed);
    out.noBitsInZero = noBitSet(Double4::zero());
    // Minus zero compares equal to zero but has its sign bit set, which tells a test of bits from
    // a comparison of values.
    out.noBitsInMinusZero = noBitSet(Double4(-0.0));
    const Double4 rising(1.0, 2.0, 3.0, 4.0);
    out.allLessOfRising = allSet(rising < Double4(5.0));
    out.allLessOfEqual = allSet(rising < rising);
    AM_simd::leaveWide();
}

void simdWideRunInt8(const unsigned *inA, const unsigned *inB, const float *inFour, SimdInt8Results &out) {
    using AM_simd::Int8;
    const Int8 a = Int8::loadUnaligned(inA), b = Int8::loadUnaligned(inB);
    (a | b).storeUnaligned(out.either);
    (a & b).storeUnaligned(out.both);
    (a == b).storeUnaligned(out.equal);
    unpackLowWords(a, b).storeUnaligned(out.lowWords);
    unpackHighWords(a, b).storeUnaligned(out.highWords);
    // lowHalves gives a's words 0 to 3 followed by b's 0 to 3; highHalves does the same with words
    // 4 to 7.
    lowHalves(a, b).storeUnaligned(out.lowHalves);
    highHalves(a, b).storeUnaligned(out.highHalves);
    // The index 2 is in all eight lanes, so each result lane holds inFour[2].
    broadcastLane(_mm_loadu_ps(inFour), Int8(2)).storeUnaligned(out.broadcast);
    out.zeroWordsOfA = zeroWordBits(a);
    out.zeroWordsOfZero = zeroWordBits(Int8::zero());
    out.allEqualSelf = allSet(a == a);
    out.allEqualOther = allSet(a == b);
    out.noBitsInZero = noBitSet(Int8::zero());
    out.noBitsInA = noBitSet(a);
    AM_simd::leaveWide();
}

void simdWideRunInt8Sums(const unsigned *inA, const unsigned *inB, const void *inBase,
                         SimdInt8SumResults &out) {
    using AM_simd::Int8;
    const Int8 a = Int8::loadUnaligned(inA), b = Int8::loadUnaligned(inB);
    (a + b).storeUnaligned(out.sum);
    (a - b).storeUnaligned(out.difference);
    select(a == b, b, a).storeUnaligned(out.picked);
    // Bits pushed out at the top are lost: 0x10000001 becomes 0x00000010.
    shiftLeft<4>(a).storeUnaligned(out.shifted);
    // The bits are reinterpreted, not converted: the word 0x3F800000 reads as 1.0f.
    asFloat(a).storeUnaligned(out.bitsOfA);
    // Signedness matters here: 0x80000000 is the largest unsigned lane beside 1, but would be the
    // smallest if taken as signed.
    out.largestOfA = largestUnsigned(a);
    out.largestOfB = largestUnsigned(b);
    // Eight addresses are fetched in two groups of four, the flag picking lanes 0 to 3 or 4 to 7
    // of b. Offsets count bytes, so a lane of 8 gives inBase plus 8 bytes.
    addressesAt(inBase, b, false, out.lowAddresses);
    addressesAt(inBase, b, true, out.highAddresses);
    AM_simd::leaveWide();
}
