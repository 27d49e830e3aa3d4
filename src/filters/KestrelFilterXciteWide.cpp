// LP Xcite's voice-lane sample loop for AVX2: four voices a register. This file alone is compiled
// for AVX2 (the rest of the build stays baseline x86-64) and runs only where the processor has it,
// chosen once at load. It holds nothing but the sample loop's instance over its own vector type in
// an anonymous namespace, so no inline function compiled here can stand in for a baseline one.
// AVX2 brings no fused multiply-add by itself, and the build keeps -ffp-contract=off: every lane
// does the SSE2 copy's operations.

#include <immintrin.h>

#include "filters/KestrelFilterXciteLanes.h"

namespace {

struct Double4 {
    __m256d v;
    Double4() = default;
    Double4(__m256d inValue) : v(inValue) {}
    explicit Double4(double inValue) : v(_mm256_set1_pd(inValue)) {}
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

struct Avx2Ops {
    using V = Double4;
    static constexpr int kWidth = 4;
    static V load(const double *inData) { return _mm256_load_pd(inData); }
    static void store(double *outData, V inValue) { _mm256_store_pd(outData, inValue.v); }
    static V loadFloats(const float *inData) { return _mm256_cvtps_pd(_mm_load_ps(inData)); }
    static void storeFloats(float *outData, V inValue) { _mm_store_ps(outData, _mm256_cvtpd_ps(inValue.v)); }
    static V abs(V inValue) {
        return _mm256_and_pd(inValue.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
    }
};

static_assert(Avx2Ops::kWidth == kLaneVoices, "one register holds the whole group");

} // namespace

void XciteLanes::runAvx2(Block &ioBlock) {
    Kernel<Avx2Ops>::run(ioBlock);
    _mm256_zeroupper();
}
