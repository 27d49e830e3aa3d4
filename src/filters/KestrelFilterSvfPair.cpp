// The state-variable types' pair form for AVX-512: both groups' voices in one pass of the loop,
// eight voices a half of a 16-float register (left of voices 0-7 in the lower half, right in the
// upper one; or the oversampler's lanes 0 and 1 beside 2 and 3). This file is compiled for AVX-512
// (the rest of the build stays baseline x86-64) and runs only where the processor has it, chosen
// once at load. It holds nothing but the loop's instance over its own vector type in an anonymous
// namespace, so no inline function compiled here can stand in for a baseline one. The build keeps
// -ffp-contract=off and this file -mno-fma: every lane does the SSE2 copy's operations. The one
// estimate AVX-512 would compute differently, the reciprocal, is taken a half at a time by the
// 8-float instruction the AVX2 copy uses.

// GCC 12's AVX-512 headers leave the unused halves of their widening casts and extracts undefined
// on purpose, and warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "filters/KestrelFilterSvfLanes.h"

namespace {

// A comparison's result: a bit per lane.
struct Mask16 {
    __mmask16 m;
};

struct Float16 {
    static constexpr int kVoices = 8;
    __m512 v;
    Float16() = default;
    Float16(__m512 inValue) : v(inValue) {}
    explicit Float16(float inValue) : v(_mm512_set1_ps(inValue)) {}
    static Float16 load(const float *inData) { return _mm512_load_ps(inData); }
    void store(float *outData) const { _mm512_store_ps(outData, v); }
    static Float16 twice(const float *inData) {
        return _mm512_castpd_ps(
            _mm512_broadcast_f64x4(_mm256_load_pd(reinterpret_cast<const double *>(inData))));
    }

    // Four 4 x 4 transposes side by side: the in-lane unpacks keep the quarters apart.
    static void transpose(__m512 &a, __m512 &b, __m512 &c, __m512 &d) {
        const __m512 t0 = _mm512_unpacklo_ps(a, b), t1 = _mm512_unpacklo_ps(c, d);
        const __m512 t2 = _mm512_unpackhi_ps(a, b), t3 = _mm512_unpackhi_ps(c, d);
        a = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t1)));
        b = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t1)));
        c = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t2), _mm512_castps_pd(t3)));
        d = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t2), _mm512_castps_pd(t3)));
    }
    // Vector k holds the four samples of voice k's left, voice k + 4's left, voice k's right and
    // voice k + 4's right: after the transposes, vector t holds sample t in the pair layout.
    static void loadSamples(const float *const *inLeft, const float *const *inRight, int i, Float16 out[4]) {
        __m512 v[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 left = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(inLeft[k] + i)),
                                                     _mm_loadu_ps(inLeft[k + 4] + i), 1);
            const __m256 right = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(inRight[k] + i)),
                                                      _mm_loadu_ps(inRight[k + 4] + i), 1);
            v[k] = _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(left)),
                                                       _mm256_castps_pd(right), 1));
        }
        transpose(v[0], v[1], v[2], v[3]);
        for (int t = 0; t < 4; ++t)
            out[t] = v[t];
    }
    static void storeSamples(float *const *outLeft, float *const *outRight, int i, const Float16 in[4]) {
        __m512 v[4] = {in[0].v, in[1].v, in[2].v, in[3].v};
        transpose(v[0], v[1], v[2], v[3]);
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(outLeft[k] + i, _mm512_extractf32x4_ps(v[k], 0));
            _mm_storeu_ps(outLeft[k + 4] + i, _mm512_extractf32x4_ps(v[k], 1));
            _mm_storeu_ps(outRight[k] + i, _mm512_extractf32x4_ps(v[k], 2));
            _mm_storeu_ps(outRight[k + 4] + i, _mm512_extractf32x4_ps(v[k], 3));
        }
    }
};

inline __m512i bits(Float16 a) {
    return _mm512_castps_si512(a.v);
}
inline Float16 floats(__m512i a) {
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
// A NaN in a takes b, as SSE's minps and maxps.
inline Float16 min(Float16 a, Float16 b) {
    return _mm512_min_ps(a.v, b.v);
}
inline Float16 max(Float16 a, Float16 b) {
    return _mm512_max_ps(a.v, b.v);
}
inline Float16 andNot(Float16 inMask, Float16 b) {
    return floats(_mm512_andnot_si512(bits(inMask), bits(b)));
}
// The 8-float estimate a half at a time: AVX-512's own estimate is a more precise one, which would
// change the bits.
inline Float16 reciprocalEstimate(Float16 a) {
    const __m256 lower = _mm256_rcp_ps(_mm512_castps512_ps256(a.v));
    const __m256 upper = _mm256_rcp_ps(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(a.v), 1)));
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lower)), _mm256_castps_pd(upper), 1));
}
inline Float16 operator&(Float16 a, Float16 b) {
    return floats(_mm512_and_si512(bits(a), bits(b)));
}
inline Float16 operator|(Float16 a, Float16 b) {
    return floats(_mm512_or_si512(bits(a), bits(b)));
}
// Set where a > b (clear for a NaN), as SSE's cmpgt.
inline Mask16 greater(Float16 a, Float16 b) {
    return {_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OS)};
}
inline Float16 select(Mask16 inMask, Float16 ifTrue, Float16 ifFalse) {
    return _mm512_mask_blend_ps(inMask.m, ifFalse.v, ifTrue.v);
}
inline int signBits(Mask16 a) {
    return int(a.m);
}

static_assert(SvfLanes::PairBlock::kWidth == 16, "a pair fills one register");

} // namespace

void SvfLanes::runAvx512(PairBlock &ioBlock) {
    Kernel<Float16>::run(ioBlock);
    _mm256_zeroupper();
}
#pragma GCC diagnostic pop
