// The cross-modulation filter's voice-lane ladder for AVX2: two one-voice lanes of four voices in one
// register. A compiled copy (docs/ARCHITECTURE.md): the kernel's instance over Float8 alone, every
// lane doing the SSE2 copy's operations.

#include "filters/xmf/XMFLanes.h"
#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Float8;

struct Avx2Ops {
    using V = Float8;
    static V load(const float *inData) { return Float8::load(inData); }
    static void store(float *outData, V inValue) { inValue.store(outData); }
    static void storeLow(float *outData, V inValue) { inValue.storeLower(outData); }
    static V twice(const float *inData) { return Float8::loadTwice(inData); }
    static V lowTwice(V inValue) { return inValue.halves<0, 0>(); }
    static V highTwice(V inValue) { return inValue.halves<1, 1>(); }
    static V min(V a, V b) { return AM_simd::min(a, b); }
    static V max(V a, V b) { return AM_simd::max(a, b); }
    static V magnitude(V inValue) { return AM_simd::abs(inValue); }
    static bool allAtMost(V a, V b) { return allSet(a <= b); }
    static V reciprocalEstimate(V inValue) { return AM_simd::reciprocalEstimate(inValue); }
    static V zero() { return Float8::zero(); }
};

} // namespace

void XMFLanes::runAvx2(int inDriver, int inRouting, Block &ioBlock) {
    Kernel<Avx2Ops>::runDriver(inDriver, inRouting, OneBlock<Avx2Ops>{ioBlock});
    AM_simd::leaveWide();
}
