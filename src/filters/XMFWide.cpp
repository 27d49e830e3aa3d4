// The cross-modulation filter's voice-lane ladder for AVX2: two one-voice lanes of four voices in one
// register. This file alone among the filter's is compiled for AVX2 (the rest of the build stays
// baseline x86-64) and runs only where the processor has it, chosen once at load. It holds nothing
// but the kernel's instance over its own vector type in an anonymous namespace, so no inline
// function compiled here can stand in for a baseline one. AVX2 brings no fused multiply-add by
// itself, and the build keeps -ffp-contract=off: every lane does the SSE2 copy's operations.

#include <immintrin.h>

#include "filters/XMFLanes.h"

namespace {

struct Float8 {
    __m256 v;
    Float8() = default;
    Float8(__m256 inValue) : v(inValue) {}
    explicit Float8(float inValue) : v(_mm256_set1_ps(inValue)) {}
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

struct Avx2Ops {
    using V = Float8;
    static V load(const float *inData) { return _mm256_load_ps(inData); }
    static void store(float *outData, V inValue) { _mm256_store_ps(outData, inValue.v); }
    static void storeLow(float *outData, V inValue) { _mm_store_ps(outData, _mm256_castps256_ps128(inValue.v)); }
    static V twice(const float *inData) { return _mm256_broadcast_ps(reinterpret_cast<const __m128 *>(inData)); }
    static V lowTwice(V inValue) { return _mm256_permute2f128_ps(inValue.v, inValue.v, 0x00); }
    static V highTwice(V inValue) { return _mm256_permute2f128_ps(inValue.v, inValue.v, 0x11); }
    static V min(V a, V b) { return _mm256_min_ps(a.v, b.v); }
    static V max(V a, V b) { return _mm256_max_ps(a.v, b.v); }
    static V magnitude(V inValue) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), inValue.v); }
    // The SSE2 copy's cmpleps: less or equal, ordered, signalling.
    static bool allAtMost(V a, V b) { return _mm256_movemask_ps(_mm256_cmp_ps(a.v, b.v, _CMP_LE_OS)) == 0xFF; }
    static V reciprocalEstimate(V inValue) { return _mm256_rcp_ps(inValue.v); }
    static V zero() { return _mm256_setzero_ps(); }
};

} // namespace

void XMFLanes::runAvx2(int inDriver, int inRouting, Block &ioBlock) {
    Kernel<Avx2Ops>::runDriver(inDriver, inRouting, OneBlock<Avx2Ops>{ioBlock});
    _mm256_zeroupper();
}
