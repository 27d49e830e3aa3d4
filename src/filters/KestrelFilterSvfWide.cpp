// The state-variable types' voice-lane loop for AVX2: a lane pair in one register, left in the
// lower half and right in the upper one (or the oversampler's lanes 0 and 1 beside 2 and 3). This
// file alone besides LP Xcite's is compiled for AVX2 (the rest of the build stays baseline x86-64)
// and runs only where the processor has it, chosen once at load. It holds nothing but the loop's
// instance over its own vector type in an anonymous namespace, so no inline function compiled here
// can stand in for a baseline one. AVX2 brings no fused multiply-add by itself, and the build keeps
// -ffp-contract=off: every lane does the SSE2 copy's operations.

#include <immintrin.h>

#include "filters/KestrelFilterSvfLanes.h"

namespace {

struct Float8 {
    static constexpr int kVoices = 4;
    __m256 v;
    Float8() = default;
    Float8(__m256 inValue) : v(inValue) {}
    explicit Float8(float inValue) : v(_mm256_set1_ps(inValue)) {}
    static Float8 load(const float *inData) { return _mm256_load_ps(inData); }
    void store(float *outData) const { _mm256_store_ps(outData, v); }
    static Float8 twice(const float *inData) {
        return _mm256_broadcast_ps(reinterpret_cast<const __m128 *>(inData));
    }

    // Two 4 x 4 transposes side by side: the in-lane unpacks keep the halves apart.
    static void transpose(__m256 &a, __m256 &b, __m256 &c, __m256 &d) {
        const __m256 t0 = _mm256_unpacklo_ps(a, b), t1 = _mm256_unpacklo_ps(c, d);
        const __m256 t2 = _mm256_unpackhi_ps(a, b), t3 = _mm256_unpackhi_ps(c, d);
        a = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
        b = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t1)));
        c = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
        d = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t2), _mm256_castps_pd(t3)));
    }
    static void loadSamples(const float *const *inLeft, const float *const *inRight, int i, Float8 out[4]) {
        __m256 v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(inLeft[k] + i)),
                                        _mm_loadu_ps(inRight[k] + i), 1);
        transpose(v[0], v[1], v[2], v[3]);
        for (int t = 0; t < 4; ++t)
            out[t] = v[t];
    }
    static void storeSamples(float *const *outLeft, float *const *outRight, int i, const Float8 in[4]) {
        __m256 v[4] = {in[0].v, in[1].v, in[2].v, in[3].v};
        transpose(v[0], v[1], v[2], v[3]);
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(outLeft[k] + i, _mm256_castps256_ps128(v[k]));
            _mm_storeu_ps(outRight[k] + i, _mm256_extractf128_ps(v[k], 1));
        }
    }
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
inline Float8 min(Float8 a, Float8 b) {
    return _mm256_min_ps(a.v, b.v);
}
inline Float8 max(Float8 a, Float8 b) {
    return _mm256_max_ps(a.v, b.v);
}
inline Float8 andNot(Float8 inMask, Float8 b) {
    return _mm256_andnot_ps(inMask.v, b.v);
}
inline Float8 reciprocalEstimate(Float8 a) {
    return _mm256_rcp_ps(a.v);
}
inline Float8 operator&(Float8 a, Float8 b) {
    return _mm256_and_ps(a.v, b.v);
}
inline Float8 operator|(Float8 a, Float8 b) {
    return _mm256_or_ps(a.v, b.v);
}
// All ones where a > b (false for a NaN), as SSE's cmpgt.
inline Float8 greater(Float8 a, Float8 b) {
    return _mm256_cmp_ps(a.v, b.v, _CMP_GT_OS);
}
inline Float8 select(Float8 inMask, Float8 ifTrue, Float8 ifFalse) {
    return _mm256_blendv_ps(ifFalse.v, ifTrue.v, inMask.v);
}
inline int signBits(Float8 a) {
    return _mm256_movemask_ps(a.v);
}

static_assert(SvfLanes::kPair == 8, "a pair fills one register");

} // namespace

void SvfLanes::runAvx2(Block &ioBlock) {
    Kernel<Float8>::run(ioBlock);
    _mm256_zeroupper();
}
