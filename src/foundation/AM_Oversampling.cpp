#include "foundation/AM_Oversampling.h"

#include "foundation/AM_Assert.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

using AM_simd::Float4;

namespace AM_math {

namespace {

// A cascade of first-order all-pass sections y = (x - y') c + x', all four lanes at once. The
// state holds the first section's previous input and every section's previous output; a
// section's previous input is the one before it's previous output, so the two share a slot.
template <int Sections>
inline Float4 allpassCascade(Float4 x, const __m128 *inCoefficients, Float4 *ioState) {
    for (int k = 0; k < Sections; ++k) {
        const Float4 y = (x - ioState[k + 1]) * inCoefficients[k] + ioState[k];
        ioState[k] = x;
        x = y;
    }
    ioState[Sections] = x;
    return x;
}

void upStage(Float4 *ioVectors, int inCount, Float4 *ioState) {
    for (int i = 0; i < inCount; ++i)
        ioVectors[i] = allpassCascade<kHalfband4Sections>(ioVectors[i], kHalfband4, ioState);
}

void spread(Float4 *outVectors, const float *inLeft, const float *inRight, int inCount) {
    for (int i = 0; i < inCount; ++i)
        outVectors[i] = Float4(inLeft[i], inRight[i], inLeft[i], inRight[i]);
}

// Callers pass whole 4-sample groups; a debug build stops on anything else, a release build still
// touches no vector past the count.
void checkCount([[maybe_unused]] int inCount) {
#ifndef NDEBUG
    AM_ASSERT(inCount % 4 == 0);
#endif
}

} // namespace

void oversampleUp2x(Float4 *outVectors, const float *inLeft, const float *inRight, int inCount,
                    Float4 *ioState) {
    checkCount(inCount);
    spread(outVectors, inLeft, inRight, inCount);
    upStage(outVectors, inCount, ioState);
}

void oversampleUp4x(Float4 *outVectors, const float *inLeft, const float *inRight, int inCount,
                    Float4 *ioState1xTo2x, Float4 *ioState2xTo4x) {
    checkCount(inCount);
    if (inCount <= 0)
        return;
    Float4 *twice = outVectors + inCount;
    spread(twice, inLeft, inRight, inCount);
    upStage(twice, inCount, ioState1xTo2x);
    // Each 2x vector {a0, a1, b0, b1} becomes {a0, a1, a0, a1} and {b0, b1, b0, b1}; writing from
    // the bottom up never overtakes the reads.
    for (int i = 0; i < inCount; ++i) {
        const Float4 v = twice[i];
        outVectors[2 * i] = lowHalves(v, v);
        outVectors[2 * i + 1] = highHalves(v, v);
    }
    upStage(outVectors, 2 * inCount, ioState2xTo4x);
}

void halfbandAllpass(Float4 *ioVectors, int inCount, Float4 *ioState) {
    for (int i = 0; i < inCount; ++i) {
        // Branch B's output of the previous vector, lanes 2 and 3, moved under lanes 0 and 1.
        const Float4 previous = ioState[kHalfband12SteepSections];
        const Float4 delayedB = highHalves(previous, previous);
        const Float4 w = allpassCascade<kHalfband12SteepSections>(ioVectors[i], kHalfband12Steep, ioState);
        ioVectors[i] = w + delayedB;
    }
}

void oversampleDown2x(float *outLeft, float *outRight, Float4 *ioVectors, int inCount, Float4 *ioState) {
    checkCount(inCount);
    halfbandAllpass(ioVectors, inCount, ioState);
    alignas(16) float lanes[4];
    for (int i = 0; i < inCount; ++i) {
        (ioVectors[i] * kHalf4).store(lanes);
        outLeft[i] = lanes[0];
        outRight[i] = lanes[1];
    }
}

void oversampleDown4x(float *outLeft, float *outRight, Float4 *ioVectors, int inCount, Float4 *ioState2xTo1x,
                      Float4 *ioState4xTo2x) {
    checkCount(inCount);
    if (inCount <= 0)
        return;
    halfbandAllpass(ioVectors, 2 * inCount, ioState4xTo2x);
    for (int i = 0; i < inCount; ++i)
        ioVectors[i] = lowHalves(ioVectors[2 * i], ioVectors[2 * i + 1]);
    halfbandAllpass(ioVectors, inCount, ioState2xTo1x);
    const Float4 quarter = 0.25f;
    alignas(16) float lanes[4];
    for (int i = 0; i < inCount; ++i) {
        (ioVectors[i] * quarter).store(lanes);
        outLeft[i] = lanes[0];
        outRight[i] = lanes[1];
    }
}

} // namespace AM_math
