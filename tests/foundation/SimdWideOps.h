#pragma once
// The wider vector types' operations run over two inputs, in units compiled for their width
// (SimdWideOps_avx2.cpp, SimdWideOps_avx512.cpp), with results in plain arrays: the tests, built
// for the baseline, compare them with the scalar operations and call a width's unit only where
// the processor has it. Nothing here but plain types, so the wider units include no library code.

// The lane-by-lane operations, one row of results each.
enum SimdWideRow {
    kRowAdd,
    kRowSubtract,
    kRowMultiply,
    kRowDivide,
    kRowMin,
    kRowMax,
    kRowAbs,
    kRowSqrt,
    kRowReciprocal,
    kRowLess,
    kRowLessEqual,
    kRowGreater,
    kRowGreaterEqual,
    kRowEqual,
    kRowNotEqual,
    kRowAnd,
    kRowOr,
    kRowXor,
    kRowAndNot,
    kRowSelectLess, // a < b ? a : b by the mask
    kRowCount
};

constexpr int kSimdWideMaxLanes = 16;

struct SimdWideResults {
    float rows[kRowCount][kSimdWideMaxLanes];
    int lessSignBits;      // signBits(a < b)
    bool allLessEqual;     // allSet(a <= b)
    bool allLessEqualSelf; // allSet(a <= a) where a holds no NaN: the first half of a
    // Layout: a stored back through the unaligned store, the first half of a in both halves
    // (loadTwice), the halves or quarters in reverse order, and the 4 x 4 transposes of rows
    // 0 .. 3 of the 16 x 16 index matrix (transposed[r][lane]).
    float storedBack[kSimdWideMaxLanes];
    float twice[kSimdWideMaxLanes];
    float reversed[kSimdWideMaxLanes];
    float transposed[4][kSimdWideMaxLanes];
    // Float8 only: b's first four floats joined below a's first four (fromHalves), and a's two
    // halves taken apart; a built lane by lane from its floats, and rotated down by one lane.
    float joined[8];
    float lowerHalf[4], upperHalf[4];
    float built[8], rotated[8];
};

// The lanes each width fills; the inputs are 64-byte aligned arrays of that many floats.
void simdWideRunFloat8(const float *inA, const float *inB, SimdWideResults &out);
void simdWideRunFloat16(const float *inA, const float *inB, SimdWideResults &out);

// Double4's lane moves and whole tests: the 4 x 4 transpose of rows 0 .. 3 of the index matrix,
// four floats widened and narrowed back, and noBitSet / allSet on inputs either way.
struct SimdDouble4Results {
    double transposed[4][4];
    float narrowed[4];
    bool noBitsInZero, noBitsInMinusZero, allLessOfRising, allLessOfEqual;
};
void simdWideRunDouble4(const float *inFloats, SimdDouble4Results &out);

// Int8's bit work on eight words: the words of a OR b and AND b, the equality mask, lane 2 of a
// four-float row in every lane, the 64-bit words interleaved and the halves paired (lower halves
// of a and b, then upper), and the whole-register tests on inputs either way.
struct SimdInt8Results {
    unsigned either[8], both[8], equal[8], lowWords[8], highWords[8], lowHalves[8], highHalves[8];
    float broadcast[8];
    int zeroWordsOfA, zeroWordsOfZero;
    bool allEqualSelf, allEqualOther, noBitsInZero, noBitsInA;
};
void simdWideRunInt8(const unsigned *inA, const unsigned *inB, const float *inFour, SimdInt8Results &out);

// Int8's sums: a + b and a - b (wrapping), b where a == b else a, a shifted left by 4 bits, a's bits
// as floats, the largest lane of a and of b taken as unsigned, and base + the lanes of b as byte
// offsets (low half, high half).
struct SimdInt8SumResults {
    unsigned sum[8], difference[8], picked[8], shifted[8];
    float bitsOfA[8];
    unsigned largestOfA, largestOfB;
    const void *lowAddresses[4], *highAddresses[4];
};
void simdWideRunInt8Sums(const unsigned *inA, const unsigned *inB, const void *inBase,
                         SimdInt8SumResults &out);
