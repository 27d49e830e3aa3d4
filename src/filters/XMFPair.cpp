// The cross-modulation filter's pair form for AVX-512: two groups' ladders in one pass, a 16-float
// register holding the eight floats of the first group's block at a place in its lower half and
// the second group's at the same place in its upper half. The ladder's recursion is the whole
// cost of a frame, so two groups' chains side by side take the time of one. This file is compiled
// for AVX-512 (the rest of the build stays baseline x86-64) and runs only where the processor has
// it, chosen once at load. It holds nothing but the kernel's instance over its own vector type in
// an anonymous namespace, so no inline function compiled here can stand in for a baseline one. The
// build keeps -ffp-contract=off and this file -mno-fma: every lane does the SSE2 copy's
// operations. The one estimate AVX-512 would compute differently, the reciprocal, is taken a half
// at a time by the 8-float instruction the AVX2 copy uses.

// GCC 12's AVX-512 headers leave the unused halves of their widening casts and extracts undefined
// on purpose, and warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "filters/XMFLanes.h"

namespace {

struct Float16 {
    __m512 v;
    Float16() = default;
    Float16(__m512 inValue) : v(inValue) {}
    explicit Float16(float inValue) : v(_mm512_set1_ps(inValue)) {}
};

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

// Two 8-float halves in one register.
inline __m512 join(__m256 inLower, __m256 inUpper) {
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(inLower)), _mm256_castps_pd(inUpper), 1));
}
inline __m256 upper(__m512 inValue) {
    return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(inValue), 1));
}

struct Avx512Ops {
    using V = Float16;
    // Each block's half in both of that block's halves (quarters 0, 0, 2, 2 or 1, 1, 3, 3).
    static V lowTwice(V inValue) { return _mm512_shuffle_f32x4(inValue.v, inValue.v, _MM_SHUFFLE(2, 2, 0, 0)); }
    static V highTwice(V inValue) { return _mm512_shuffle_f32x4(inValue.v, inValue.v, _MM_SHUFFLE(3, 3, 1, 1)); }
    // A NaN in a takes b, as SSE's minps and maxps.
    static V min(V a, V b) { return _mm512_min_ps(a.v, b.v); }
    static V max(V a, V b) { return _mm512_max_ps(a.v, b.v); }
    static V magnitude(V inValue) {
        return _mm512_castsi512_ps(
            _mm512_andnot_si512(_mm512_castps_si512(_mm512_set1_ps(-0.0f)), _mm512_castps_si512(inValue.v)));
    }
    // The SSE2 copy's cmpleps: less or equal, ordered, signalling.
    static bool allAtMost(V a, V b) { return _mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OS) == 0xFFFF; }
    // The 8-float estimate a half at a time: AVX-512's own estimate is a more precise one, which
    // would change the bits.
    static V reciprocalEstimate(V inValue) {
        return join(_mm256_rcp_ps(_mm512_castps512_ps256(inValue.v)), _mm256_rcp_ps(upper(inValue.v)));
    }
    static V zero() { return _mm512_setzero_ps(); }
};

// The kernel's reads and writes of both blocks: a place of the first block and the same place of
// the second, the first block's floats in the lower half.
struct TwoBlocks {
    using V = Float16;
    XMFLanes::Block &block;
    XMFLanes::Block &second;

    const float *inSecond(const float *inPlace) const {
        return reinterpret_cast<const float *>(reinterpret_cast<const char *>(&second) +
                                               (reinterpret_cast<const char *>(inPlace) -
                                                reinterpret_cast<const char *>(&block)));
    }
    float *inSecond(float *inPlace) const { return const_cast<float *>(inSecond(static_cast<const float *>(inPlace))); }

    V load(const float *inPlace) const { return join(_mm256_load_ps(inPlace), _mm256_load_ps(inSecond(inPlace))); }
    void store(float *outPlace, V inValue) const {
        _mm256_store_ps(outPlace, _mm512_castps512_ps256(inValue.v));
        _mm256_store_ps(inSecond(outPlace), upper(inValue.v));
    }
    void storeLow(float *outPlace, V inValue) const {
        _mm_store_ps(outPlace, _mm512_castps512_ps128(inValue.v));
        _mm_store_ps(inSecond(outPlace), _mm512_extractf32x4_ps(inValue.v, 2));
    }
    V twice(const float *inPlace) const {
        const __m128 first = _mm_load_ps(inPlace), other = _mm_load_ps(inSecond(inPlace));
        return join(_mm256_set_m128(first, first), _mm256_set_m128(other, other));
    }
    V frame(int i) const {
        return join(_mm256_load_ps(block.frames + 8 * i), _mm256_load_ps(second.frames + 8 * i));
    }
    void storeFrame(int i, V inValue) const {
        _mm256_store_ps(block.frames + 8 * i, _mm512_castps512_ps256(inValue.v));
        _mm256_store_ps(second.frames + 8 * i, upper(inValue.v));
    }
};

} // namespace

void XMFLanes::runAvx512(int inDriver, int inRouting, Block &ioFirst, Block &ioSecond) {
    Kernel<Avx512Ops>::runDriver(inDriver, inRouting, TwoBlocks{ioFirst, ioSecond});
    _mm256_zeroupper();
}
#pragma GCC diagnostic pop
