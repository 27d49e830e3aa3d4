#pragma once
// Eight floats in one AVX2 register: Float4's operations at twice the width, for the loops
// compiled a second time for AVX2.
//
// Include this header ONLY from a unit compiled with -mavx2 (the wider units CMakeLists.txt lists),
// never from a baseline one. Everything here sits in an anonymous namespace: each wider unit gets
// its own internal copy, so no function compiled with the wider instructions can be picked by the
// linker for a baseline caller, and a wider object defines nothing but its entry points (the
// *CopyStaysApart tests check that). For the same reason this header includes no other of ours.
//
// Each operation is the instruction the SSE2 form uses, at this width (comparisons with the same
// predicate, ordered and signalling like SSE's), and AVX2 brings no fused multiply-add by itself:
// with the build's -ffp-contract=off every lane computes what the baseline copy computes.

#if !defined(__AVX2__)
#error "foundation/AM_SimdFloat8.h is for units compiled with -mavx2 only"
#endif

#include <immintrin.h>

namespace AM_simd {
namespace {

struct Float8 {
    __m256 v;

    Float8() = default;
    Float8(__m256 inValue) : v(inValue) {}
    // Every lane inValue.
    explicit Float8(float inValue) : v(_mm256_set1_ps(inValue)) {}
    operator __m256() const { return v; }

    static Float8 zero() { return _mm256_setzero_ps(); }
    // Every lane the float with these bits (masks, the exponent field).
    static Float8 fromBits(unsigned inBits) { return _mm256_castsi256_ps(_mm256_set1_epi32(int(inBits))); }
    // 32-byte aligned.
    static Float8 load(const float *inData) { return _mm256_load_ps(inData); }
    static Float8 loadUnaligned(const float *inData) { return _mm256_loadu_ps(inData); }
    // The four floats at inData (16-byte aligned) in both halves.
    static Float8 loadTwice(const float *inData) {
        return _mm256_broadcast_ps(reinterpret_cast<const __m128 *>(inData));
    }
    // Four floats from each place (unaligned): inLower's in the lower half.
    static Float8 loadHalves(const float *inLower, const float *inUpper) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(inLower)), _mm_loadu_ps(inUpper), 1);
    }
    // inLower's four floats in the lower half, inUpper's in the upper.
    static Float8 fromHalves(__m128 inLower, __m128 inUpper) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(inLower), inUpper, 1);
    }
    void store(float *outData) const { _mm256_store_ps(outData, v); }
    void storeUnaligned(float *outData) const { _mm256_storeu_ps(outData, v); }
    // The lower half's four floats (16-byte aligned).
    void storeLower(float *outData) const { _mm_store_ps(outData, _mm256_castps256_ps128(v)); }
    // Each half's four floats at a place of its own (unaligned).
    void storeHalves(float *outLower, float *outUpper) const {
        _mm_storeu_ps(outLower, _mm256_castps256_ps128(v));
        _mm_storeu_ps(outUpper, _mm256_extractf128_ps(v, 1));
    }
    // The lower half's four floats, the upper half's.
    __m128 lowerHalf() const { return _mm256_castps256_ps128(v); }
    __m128 upperHalf() const { return _mm256_extractf128_ps(v, 1); }
    // Half L of this vector in the lower half, half U in the upper (0 lower, 1 upper).
    template <int L, int U> Float8 halves() const {
        static_assert(L >= 0 && L < 2 && U >= 0 && U < 2);
        return _mm256_permute2f128_ps(v, v, L | (U << 4));
    }
    // Lanes 0 to 7 in reading order.
    Float8(float in0, float in1, float in2, float in3, float in4, float in5, float in6, float in7)
        : v(_mm256_setr_ps(in0, in1, in2, in3, in4, in5, in6, in7)) {}
};

inline Float8 operator+(Float8 a, Float8 b) {
    return _mm256_add_ps(a.v, b.v);
}
inline Float8 operator-(Float8 a, Float8 b) {
    return _mm256_sub_ps(a.v, b.v);
}
inline Float8 operator*(Float8 a, Float8 b) {
    return _mm256_mul_ps(a.v, b.v);
}
inline Float8 operator/(Float8 a, Float8 b) {
    return _mm256_div_ps(a.v, b.v);
}

// A raw __m256 on either side: the same operations (clang's built-in vector operators would make
// such a pair ambiguous otherwise, as with Float4).
#define AM_SIMD_MIXED_OPERATOR(op)                                                                       \
    inline Float8 operator op(Float8 a, __m256 b) { return a op Float8(b); }                             \
    inline Float8 operator op(__m256 a, Float8 b) { return Float8(a) op b; }
AM_SIMD_MIXED_OPERATOR(+)
AM_SIMD_MIXED_OPERATOR(-)
AM_SIMD_MIXED_OPERATOR(*)
AM_SIMD_MIXED_OPERATOR(/)
#undef AM_SIMD_MIXED_OPERATOR

// The processor's min and max: where a lane holds a NaN, the lane of b is taken (as minps).
inline Float8 min(Float8 a, Float8 b) {
    return _mm256_min_ps(a.v, b.v);
}
inline Float8 max(Float8 a, Float8 b) {
    return _mm256_max_ps(a.v, b.v);
}
// The magnitude of each lane: the sign bit cleared.
inline Float8 abs(Float8 a) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v);
}
inline Float8 sqrt(Float8 a) {
    return _mm256_sqrt_ps(a.v);
}
// The processor's 12-bit reciprocal estimate, the one rcpps gives lane by lane.
inline Float8 reciprocalEstimate(Float8 a) {
    return _mm256_rcp_ps(a.v);
}

// Comparisons give a mask: all bits set in the lanes where they hold, 0 elsewhere (a NaN compares
// false but for !=), with the predicates SSE's cmpps takes.
inline Float8 operator<(Float8 a, Float8 b) {
    return _mm256_cmp_ps(a.v, b.v, _CMP_LT_OS);
}
inline Float8 operator<=(Float8 a, Float8 b) {
    return _mm256_cmp_ps(a.v, b.v, _CMP_LE_OS);
}
inline Float8 operator>(Float8 a, Float8 b) {
    return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OS);
}
inline Float8 operator>=(Float8 a, Float8 b) {
    return _mm256_cmp_ps(a.v, b.v, _CMP_GE_OS);
}
inline Float8 operator==(Float8 a, Float8 b) {
    return _mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ);
}
inline Float8 operator!=(Float8 a, Float8 b) {
    return _mm256_cmp_ps(a.v, b.v, _CMP_NEQ_UQ);
}

// Bitwise work on masks and float bits.
inline Float8 operator&(Float8 a, Float8 b) {
    return _mm256_and_ps(a.v, b.v);
}
inline Float8 operator|(Float8 a, Float8 b) {
    return _mm256_or_ps(a.v, b.v);
}
inline Float8 operator^(Float8 a, Float8 b) {
    return _mm256_xor_ps(a.v, b.v);
}
// The bits of b where inMask is clear.
inline Float8 andNot(Float8 inMask, Float8 b) {
    return _mm256_andnot_ps(inMask.v, b.v);
}
// ifTrue in the lanes where inMask (a comparison's) is set, ifFalse elsewhere.
inline Float8 select(Float8 inMask, Float8 ifTrue, Float8 ifFalse) {
    return _mm256_blendv_ps(ifFalse.v, ifTrue.v, inMask.v);
}
// Bit i is the sign bit of lane i.
inline int signBits(Float8 a) {
    return _mm256_movemask_ps(a.v);
}
// True when every lane of a comparison's mask is set.
inline bool allSet(Float8 inMask) {
    return _mm256_movemask_ps(inMask.v) == 0xFF;
}

// Two 4 x 4 transposes side by side, one in each half: afterwards vector t holds lane t of the four
// vectors' halves. The in-lane unpacks keep the halves apart.
inline void transposeHalves(Float8 &a, Float8 &b, Float8 &c, Float8 &d) {
    const __m256 t0 = _mm256_unpacklo_ps(a.v, b.v), t1 = _mm256_unpacklo_ps(c.v, d.v);
    const __m256 t2 = _mm256_unpackhi_ps(a.v, b.v), t3 = _mm256_unpackhi_ps(c.v, d.v);
    a = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
    b = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
    c = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
    d = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
}

// The upper halves of the registers cleared, before returning to code built for SSE.
inline void leaveWide() {
    _mm256_zeroupper();
}

// Whether no bit of any lane is set (a mask of differing bits all clear).
inline bool noBitSet(Float8 a) {
    const __m256i bits = _mm256_castps_si256(a.v);
    return _mm256_testz_si256(bits, bits) != 0;
}
// Lanes 1 to 7, then lane 0.
inline Float8 lanesRotated(Float8 a) {
    return _mm256_permutevar8x32_ps(a.v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0));
}

// Four doubles in one AVX register: Double2's operations at twice the width.
struct Double4 {
    __m256d v;

    Double4() = default;
    Double4(__m256d inValue) : v(inValue) {}
    explicit Double4(double inValue) : v(_mm256_set1_pd(inValue)) {}
    // Lane 0 .. lane 3.
    Double4(double in0, double in1, double in2, double in3) : v(_mm256_setr_pd(in0, in1, in2, in3)) {}
    operator __m256d() const { return v; }

    static Double4 zero() { return _mm256_setzero_pd(); }
    // 32-byte aligned.
    static Double4 load(const double *inData) { return _mm256_load_pd(inData); }
    static Double4 loadUnaligned(const double *inData) { return _mm256_loadu_pd(inData); }
    // Four floats (16-byte aligned) widened.
    static Double4 loadFloats(const float *inData) { return _mm256_cvtps_pd(_mm_load_ps(inData)); }
    void store(double *outData) const { _mm256_store_pd(outData, v); }
    void storeUnaligned(double *outData) const { _mm256_storeu_pd(outData, v); }
    // Narrowed to four floats (16-byte aligned).
    void storeFloats(float *outData) const { _mm_store_ps(outData, _mm256_cvtpd_ps(v)); }
};

inline Double4 operator+(Double4 a, Double4 b) {
    return _mm256_add_pd(a.v, b.v);
}
inline Double4 operator-(Double4 a, Double4 b) {
    return _mm256_sub_pd(a.v, b.v);
}
inline Double4 operator*(Double4 a, Double4 b) {
    return _mm256_mul_pd(a.v, b.v);
}
inline Double4 operator/(Double4 a, Double4 b) {
    return _mm256_div_pd(a.v, b.v);
}
inline Double4 abs(Double4 a) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v);
}
// The mask of the lanes where a < b holds (ordered: false for a NaN).
inline Double4 operator<(Double4 a, Double4 b) {
    return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ);
}
inline Double4 operator|(Double4 a, Double4 b) {
    return _mm256_or_pd(a.v, b.v);
}
inline Double4 operator^(Double4 a, Double4 b) {
    return _mm256_xor_pd(a.v, b.v);
}
inline bool allSet(Double4 inMask) {
    return _mm256_movemask_pd(inMask.v) == 0xF;
}
inline bool noBitSet(Double4 a) {
    const __m256i bits = _mm256_castpd_si256(a.v);
    return _mm256_testz_si256(bits, bits) != 0;
}
// A 4 x 4 transpose: afterwards vector t holds lane t of the four vectors.
inline void transpose(Double4 &a, Double4 &b, Double4 &c, Double4 &d) {
    const __m256d ab0 = _mm256_unpacklo_pd(a.v, b.v), ab1 = _mm256_unpackhi_pd(a.v, b.v);
    const __m256d cd0 = _mm256_unpacklo_pd(c.v, d.v), cd1 = _mm256_unpackhi_pd(c.v, d.v);
    a = _mm256_permute2f128_pd(ab0, cd0, 0x20), b = _mm256_permute2f128_pd(ab1, cd1, 0x20);
    c = _mm256_permute2f128_pd(ab0, cd0, 0x31), d = _mm256_permute2f128_pd(ab1, cd1, 0x31);
}
// The lower two lanes and the upper two, as the SSE register a Double2 wraps.
inline __m128d lowHalf(Double4 a) {
    return _mm256_castpd256_pd128(a.v);
}
inline __m128d highHalf(Double4 a) {
    return _mm256_extractf128_pd(a.v, 1);
}
// inLow's two lanes, then inHigh's.
inline Double4 fromHalves(__m128d inLow, __m128d inHigh) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(inLow), inHigh, 1);
}
// a with its lower two lanes inLow's.
inline Double4 withLowHalf(Double4 a, __m128d inLow) {
    return _mm256_blend_pd(a.v, _mm256_castpd128_pd256(inLow), 0x3);
}
// The lower two lanes of inLow, the upper two of inHigh.
inline Double4 halves(Double4 inLow, Double4 inHigh) {
    return _mm256_blend_pd(inLow.v, inHigh.v, 0xC);
}

// Eight 32-bit integers (four 64-bit ones) in one AVX2 register: the bit scans and byte copies.
struct Int8 {
    __m256i v;

    Int8() = default;
    Int8(__m256i inValue) : v(inValue) {}
    // Every lane inValue.
    explicit Int8(int inValue) : v(_mm256_set1_epi32(inValue)) {}
    operator __m256i() const { return v; }

    static Int8 zero() { return _mm256_setzero_si256(); }
    static Int8 loadUnaligned(const void *inData) {
        return _mm256_loadu_si256(static_cast<const __m256i *>(inData));
    }
    void storeUnaligned(void *outData) const { _mm256_storeu_si256(static_cast<__m256i *>(outData), v); }
};

inline Int8 operator&(Int8 a, Int8 b) {
    return _mm256_and_si256(a.v, b.v);
}
inline Int8 operator|(Int8 a, Int8 b) {
    return _mm256_or_si256(a.v, b.v);
}
inline Int8 operator==(Int8 a, Int8 b) {
    return _mm256_cmpeq_epi32(a.v, b.v);
}
// True when every bit of a mask is set.
inline bool allSet(Int8 inMask) {
    return _mm256_movemask_epi8(inMask.v) == -1;
}
inline bool noBitSet(Int8 a) {
    return _mm256_testz_si256(a.v, a.v) != 0;
}
// The 64-bit lanes: each half's lower (upper) words of a and b interleaved.
inline Int8 unpackLowWords(Int8 a, Int8 b) {
    return _mm256_unpacklo_epi64(a.v, b.v);
}
inline Int8 unpackHighWords(Int8 a, Int8 b) {
    return _mm256_unpackhi_epi64(a.v, b.v);
}
// The lower halves of a and b (the upper halves), a's in the lower half.
inline Int8 lowHalves(Int8 a, Int8 b) {
    return _mm256_permute2x128_si256(a.v, b.v, 0x20);
}
inline Int8 highHalves(Int8 a, Int8 b) {
    return _mm256_permute2x128_si256(a.v, b.v, 0x31);
}
// Bit i: 64-bit lane i has no bit set.
inline int zeroWordBits(Int8 a) {
    return _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(a.v, _mm256_setzero_si256())));
}
// Lane inLane of inFour in every lane.
inline Float8 broadcastLane(__m128 inFour, Int8 inLane) {
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(inFour), inLane.v);
}
// Lane inLane (0-3; only its two low bits count) of four integers.
inline int laneAt(__m128i inFour, int inLane) {
    const __m128 lane = _mm_permutevar_ps(_mm_castsi128_ps(inFour), _mm_cvtsi32_si128(inLane));
    return _mm_cvtsi128_si32(_mm_castps_si128(lane));
}

// Lane by lane, wrapping as unsigned additions do.
inline Int8 operator+(Int8 a, Int8 b) {
    return _mm256_add_epi32(a.v, b.v);
}
inline Int8 operator-(Int8 a, Int8 b) {
    return _mm256_sub_epi32(a.v, b.v);
}
// Each lane shifted by S bits, zeros shifted in.
template <int S> inline Int8 shiftLeft(Int8 a) {
    return _mm256_slli_epi32(a.v, S);
}
// ifTrue's lanes where inMask's lane is set, ifFalse's elsewhere (whole-lane masks).
inline Int8 select(Int8 inMask, Int8 ifTrue, Int8 ifFalse) {
    return _mm256_blendv_epi8(ifFalse.v, ifTrue.v, inMask.v);
}
// The lanes' bits as floats.
inline Float8 asFloat(Int8 a) {
    return _mm256_castsi256_ps(a.v);
}
// The largest of the eight lanes, taken as unsigned.
inline unsigned largestUnsigned(Int8 a) {
    __m128i m = _mm_max_epu32(_mm256_castsi256_si128(a.v), _mm256_extracti128_si256(a.v, 1));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return unsigned(_mm_cvtsi128_si32(m));
}
// inBase plus lanes 0-3 (inHigh: 4-7) of a as unsigned byte offsets, one address to each of four
// 64-bit lanes, into outAt.
inline void addressesAt(const void *inBase, Int8 a, bool inHigh, const void **outAt) {
    const __m128i half = inHigh ? _mm256_extracti128_si256(a.v, 1) : _mm256_castsi256_si128(a.v);
    const __m256i at = _mm256_add_epi64(_mm256_set1_epi64x(reinterpret_cast<long long>(inBase)),
                                        _mm256_cvtepu32_epi64(half));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(outAt), at);
}

} // namespace
} // namespace AM_simd
