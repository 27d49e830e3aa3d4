// The cross-modulation filter's pair form for AVX-512: two groups' ladders in one pass, a 16-float
// register holding the eight floats of the first group's block at a place in its lower half and
// the second group's at the same place in its upper half. The ladder's recursion is the whole
// cost of a frame, so two groups' chains side by side take the time of one. A compiled copy
// (docs/ARCHITECTURE.md): the kernel's instance over Float16 alone, every lane doing the SSE2
// copy's operations; the one estimate AVX-512 would compute differently, the reciprocal, is taken
// a half at a time by the 8-float instruction the AVX2 copy uses.

// GCC 12's AVX-512 headers leave the unused halves of their widening casts and extracts undefined
// on purpose, and warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "filters/xmf/XMFLanes.h"
#include "foundation/AM_SimdFloat16.h"

namespace {

using AM_simd::Float16;
using AM_simd::Float8;

struct Avx512Ops {
    using V = Float16;
    // Each block's half in both of that block's halves (quarters 0, 0, 2, 2 or 1, 1, 3, 3).
    static V lowTwice(V inValue) { return inValue.quarters<0, 0, 2, 2>(); }
    static V highTwice(V inValue) { return inValue.quarters<1, 1, 3, 3>(); }
    static V min(V a, V b) { return AM_simd::min(a, b); }
    static V max(V a, V b) { return AM_simd::max(a, b); }
    static V magnitude(V inValue) { return AM_simd::abs(inValue); }
    static bool allAtMost(V a, V b) { return allSet(a <= b); }
    static V reciprocalEstimate(V inValue) { return AM_simd::reciprocalEstimate(inValue); }
    static V zero() { return Float16::zero(); }
};

// The kernel's reads and writes of both blocks: a place of the first block and the same place of
// the second, the first block's floats in the lower half.
struct TwoBlocks {
    using V = Float16;
    XMFLanes::Block &block;
    XMFLanes::Block &second;

    const float *inSecond(const float *inPlace) const {
        return reinterpret_cast<const float *>(
            reinterpret_cast<const char *>(&second) +
            (reinterpret_cast<const char *>(inPlace) - reinterpret_cast<const char *>(&block)));
    }
    float *inSecond(float *inPlace) const {
        return const_cast<float *>(inSecond(static_cast<const float *>(inPlace)));
    }

    V load(const float *inPlace) const {
        return join(Float8::load(inPlace), Float8::load(inSecond(inPlace)));
    }
    void store(float *outPlace, V inValue) const {
        inValue.lower().store(outPlace);
        inValue.upper().store(inSecond(outPlace));
    }
    void storeLow(float *outPlace, V inValue) const {
        inValue.storeQuarter<0>(outPlace);
        inValue.storeQuarter<2>(inSecond(outPlace));
    }
    V twice(const float *inPlace) const {
        return join(Float8::loadTwice(inPlace), Float8::loadTwice(inSecond(inPlace)));
    }
    V frame(int i) const {
        return join(Float8::load(block.frames + 8 * i), Float8::load(second.frames + 8 * i));
    }
    void storeFrame(int i, V inValue) const {
        inValue.lower().store(block.frames + 8 * i);
        inValue.upper().store(second.frames + 8 * i);
    }
};

} // namespace

void XMFLanes::runAvx512(int inDriver, int inRouting, Block &ioFirst, Block &ioSecond) {
    Kernel<Avx512Ops>::runDriver(inDriver, inRouting, TwoBlocks{ioFirst, ioSecond});
    AM_simd::leaveWide();
}
#pragma GCC diagnostic pop
