#pragma once
// Sixteen floats in one AVX-512 register: Float4's operations at four times the width, for the
// loops compiled a third time for AVX-512F.
//
// Include this header ONLY from a unit compiled with -mavx512f (the wider units CMakeLists.txt
// lists), never from a baseline one. As with Float8 (which this header brings along for the halves)
// everything sits in an anonymous namespace, so each wider unit keeps its own internal copy and
// defines nothing but its entry points.
//
// Each operation gives the bits the SSE2 form gives: comparisons take SSE's predicates and give a
// bit per lane (Mask16), and the reciprocal estimate is the 8-float instruction a half at a time,
// since AVX-512's own estimate is a more precise one. -mavx512f brings FMA along; the build's
// -ffp-contract=off keeps every multiply and add apart (the wider-object checks look for fused ones).

#if !defined(__AVX512F__)
#error "foundation/AM_SimdFloat16.h is for units compiled with -mavx512f only"
#endif

// GCC 12's AVX-512 headers leave the unused halves of their widening casts and extracts undefined
// on purpose, and warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "foundation/AM_SimdFloat8.h"

namespace AM_simd {
namespace {

// A comparison's result: bit i for lane i.
struct Mask16 {
    __mmask16 m;
};

struct Float16 {
    __m512 v;

    Float16() = default;
    Float16(__m512 inValue) : v(inValue) {}
    // Every lane inValue.
    explicit Float16(float inValue) : v(_mm512_set1_ps(inValue)) {}

    static Float16 zero() { return _mm512_setzero_ps(); }
    // 64-byte aligned.
    static Float16 load(const float *inData) { return _mm512_load_ps(inData); }
    static Float16 loadUnaligned(const float *inData) { return _mm512_loadu_ps(inData); }
    // The eight floats at inData (32-byte aligned) in both halves.
    static Float16 loadTwice(const float *inData) {
        return _mm512_castpd_ps(
            _mm512_broadcast_f64x4(_mm256_load_pd(reinterpret_cast<const double *>(inData))));
    }
    // Four floats from each place (unaligned), quarter 0 from the first.
    static Float16 loadQuarters(const float *in0, const float *in1, const float *in2, const float *in3);
    void store(float *outData) const { _mm512_store_ps(outData, v); }
    void storeUnaligned(float *outData) const { _mm512_storeu_ps(outData, v); }
    // Each quarter's four floats at a place of its own (unaligned), quarter 0 at the first.
    void storeQuarters(float *out0, float *out1, float *out2, float *out3) const {
        _mm_storeu_ps(out0, _mm512_extractf32x4_ps(v, 0));
        _mm_storeu_ps(out1, _mm512_extractf32x4_ps(v, 1));
        _mm_storeu_ps(out2, _mm512_extractf32x4_ps(v, 2));
        _mm_storeu_ps(out3, _mm512_extractf32x4_ps(v, 3));
    }
    // Quarter Q's four floats (16-byte aligned).
    template <int Q> void storeQuarter(float *outData) const {
        static_assert(Q >= 0 && Q < 4);
        _mm_store_ps(outData, _mm512_extractf32x4_ps(v, Q));
    }
    Float8 lower() const { return _mm512_castps512_ps256(v); }
    Float8 upper() const { return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)); }
    // Quarters Q0 .. Q3 of this vector, in that order.
    template <int Q0, int Q1, int Q2, int Q3> Float16 quarters() const {
        static_assert(Q0 >= 0 && Q0 < 4 && Q1 >= 0 && Q1 < 4 && Q2 >= 0 && Q2 < 4 && Q3 >= 0 && Q3 < 4);
        return _mm512_shuffle_f32x4(v, v, _MM_SHUFFLE(Q3, Q2, Q1, Q0));
    }
};

// inLower in the lower half, inUpper in the upper.
inline Float16 join(Float8 inLower, Float8 inUpper) {
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(inLower.v)),
                                               _mm256_castps_pd(inUpper.v), 1));
}

inline Float16 Float16::loadQuarters(const float *in0, const float *in1, const float *in2, const float *in3) {
    return join(Float8::loadHalves(in0, in1), Float8::loadHalves(in2, in3));
}

// Integer views for the bit operations (AVX-512F has them for integers only).
inline __m512i bitsOf(Float16 a) {
    return _mm512_castps_si512(a.v);
}
inline Float16 floatsOf(__m512i a) {
    return _mm512_castsi512_ps(a);
}

inline Float16 operator+(Float16 a, Float16 b) {
    return _mm512_add_ps(a.v, b.v);
}
inline Float16 operator-(Float16 a, Float16 b) {
    return _mm512_sub_ps(a.v, b.v);
}
inline Float16 operator*(Float16 a, Float16 b) {
    return _mm512_mul_ps(a.v, b.v);
}
inline Float16 operator/(Float16 a, Float16 b) {
    return _mm512_div_ps(a.v, b.v);
}

// The processor's min and max: where a lane holds a NaN, the lane of b is taken (as minps).
inline Float16 min(Float16 a, Float16 b) {
    return _mm512_min_ps(a.v, b.v);
}
inline Float16 max(Float16 a, Float16 b) {
    return _mm512_max_ps(a.v, b.v);
}
// The bits of b where inMask is clear.
inline Float16 andNot(Float16 inMask, Float16 b) {
    return floatsOf(_mm512_andnot_si512(bitsOf(inMask), bitsOf(b)));
}
// The magnitude of each lane: the sign bit cleared.
inline Float16 abs(Float16 a) {
    return andNot(Float16(-0.0f), a);
}
inline Float16 sqrt(Float16 a) {
    return _mm512_sqrt_ps(a.v);
}
// rcpps's estimate, a half at a time.
inline Float16 reciprocalEstimate(Float16 a) {
    return join(reciprocalEstimate(a.lower()), reciprocalEstimate(a.upper()));
}

// Comparisons with SSE's predicates (a NaN compares false but for !=).
inline Mask16 operator<(Float16 a, Float16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OS)};
}
inline Mask16 operator<=(Float16 a, Float16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OS)};
}
inline Mask16 operator>(Float16 a, Float16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OS)};
}
inline Mask16 operator>=(Float16 a, Float16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GE_OS)};
}
inline Mask16 operator==(Float16 a, Float16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_EQ_OQ)};
}
inline Mask16 operator!=(Float16 a, Float16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_NEQ_UQ)};
}

// Bitwise work on float bits.
inline Float16 operator&(Float16 a, Float16 b) {
    return floatsOf(_mm512_and_si512(bitsOf(a), bitsOf(b)));
}
inline Float16 operator|(Float16 a, Float16 b) {
    return floatsOf(_mm512_or_si512(bitsOf(a), bitsOf(b)));
}
inline Float16 operator^(Float16 a, Float16 b) {
    return floatsOf(_mm512_xor_si512(bitsOf(a), bitsOf(b)));
}
// ifTrue in the lanes where inMask is set, ifFalse elsewhere.
inline Float16 select(Mask16 inMask, Float16 ifTrue, Float16 ifFalse) {
    return _mm512_mask_blend_ps(inMask.m, ifFalse.v, ifTrue.v);
}
// Bit i for lane i, as Float4's signBits gives for a comparison's mask.
inline int signBits(Mask16 inMask) {
    return int(inMask.m);
}
// True when every lane's bit is set.
inline bool allSet(Mask16 inMask) {
    return inMask.m == 0xFFFF;
}

// Four 4 x 4 transposes side by side, one in each quarter: afterwards vector t holds lane t of the
// four vectors' quarters. The in-lane unpacks keep the quarters apart.
inline void transposeQuarters(Float16 &a, Float16 &b, Float16 &c, Float16 &d) {
    const __m512 t0 = _mm512_unpacklo_ps(a.v, b.v), t1 = _mm512_unpacklo_ps(c.v, d.v);
    const __m512 t2 = _mm512_unpackhi_ps(a.v, b.v), t3 = _mm512_unpackhi_ps(c.v, d.v);
    a = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t1)));
    b = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t1)));
    c = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t2), _mm512_castps_pd(t3)));
    d = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t2), _mm512_castps_pd(t3)));
}

} // namespace
} // namespace AM_simd
