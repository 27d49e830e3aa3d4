#pragma once
// What the filter modules share around their own state: the call's view of its stereo channel
// pair and control rows, the patch-version switch between an older and a current family, and the
// sums over state vectors that tell a quiet or a broken voice.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_Simd.h"

// The call's samples of the input and output pair and its place among the block's control values.
// Sample and control indexes are relative to the call.
struct FilterStereoCall {
    const float *inLeft;
    const float *inRight;
    float *outLeft;
    float *outRight;
    int chunks;       // count, in 16-sample chunks
    int samples;      // 16 * chunks
    int firstControl; // 4 * start: the call's first control value within the block
    int controls;     // 4 * chunks
    const AM_RenderContext *context;

    FilterStereoCall(const int *inStart, const int *inCount, const ModuleProcessContext *inEntry,
                     const AM_RenderContext *inContext)
        : FilterStereoCall(*inStart, *inCount, inEntry, inContext) {}
    FilterStereoCall(int inStart, int inCount, const ModuleProcessContext *inEntry,
                     const AM_RenderContext *inContext)
        : chunks(inCount), samples(kChunkSamples * inCount), firstControl(4 * inStart), controls(4 * inCount),
          context(inContext) {
        const int first = kChunkSamples * inStart;
        float *pool = inContext->audioPool;
        inLeft = pool + inEntry->inputChannel * kBlockSamples + first;
        inRight = inLeft + kBlockSamples;
        outLeft = pool + inEntry->outputChannel * kBlockSamples + first;
        outRight = outLeft + kBlockSamples;
    }

    // Control value j of the call in row inRow.
    float control(int inRow, int j) const {
        return context->controlValues[kControlValuesPerBlock * inRow + firstControl + j];
    }
};

// Stores inVersion as the patch version; true when it moves the module across inCurrent, the
// version from which the current family plays (the routing then has to be built again).
inline bool crossesFilterFamily(int32_t &ioVersion, int32_t inVersion, int32_t inCurrent) {
    const bool wasCurrent = ioVersion >= inCurrent;
    ioVersion = inVersion;
    return wasCurrent != (inVersion >= inCurrent);
}

// The smaller of a and b (float or Float4) as (a + b - |a - b|) / 2, the form the older designs
// were made with.
template <class T> inline T halfSumMinimum(T a, T b) {
    using std::abs;
    return (a + b - abs(a - b)) * 0.5f;
}

// The key-follow source of a lane: the first call moves the stored source on by the lane (lane 1
// follows the source after lane 0's, ioLatch starting at the lane); later calls restore that source.
// A flag of its own, so that a resolved source of 0 or 1 is not moved on again. The source is a
// stored value other threads read meanwhile: it is written the way they read it.
inline void resolveKeySource(int32_t &ioSource, int32_t &ioLatch, int32_t &ioResolved) {
    if (!ioResolved) {
        ioLatch += ioSource;
        ioResolved = 1;
    }
    std::atomic_ref<int32_t>(ioSource).store(ioLatch, std::memory_order_relaxed);
}

namespace FilterState {

// True when the sum of the vectors' lanes and inExtra is a finite number. V: Float4, or the raw
// register some states still keep.
template <class V> inline bool finiteSum(const V *inVectors, int inCount, float inExtra = 0.0f) {
    AM_simd::Float4 sum = AM_simd::Float4::zero();
    for (int i = 0; i < inCount; ++i)
        sum = sum + inVectors[i];
    return std::isfinite(sum.lane<0>() + sum.lane<1>() + sum.lane<2>() + sum.lane<3>() + inExtra);
}

// The magnitudes of the vectors' lanes, summed lane by lane, then across the lanes in double.
template <class V> inline double magnitudes(const V *inVectors, int inCount) {
    AM_simd::Float4 sum = AM_simd::Float4::zero();
    for (int i = 0; i < inCount; ++i)
        sum = sum + AM_simd::abs(AM_simd::Float4(inVectors[i]));
    return double(sum.lane<0>()) + double(sum.lane<1>()) + double(sum.lane<2>()) + double(sum.lane<3>());
}

} // namespace FilterState
