// The AVX2 copy of the wavetable oscillator's lane output (see CurveOscLanesWide.h): this file alone
// is built for AVX2, and its one entry is called only where the processor has it.

#include "sources/CurveOscLanesWide.h"

#include <immintrin.h>

#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Float8;

// One channel: for each eight samples, two four-sample transposes of the sums joined into one
// register per voice, added to the voice's input (input + sum, as the baseline copy adds).
void addChannelWide(const __m128 *inSums, const float *const *inSource, float *const *outSample,
                    int inSample) {
    for (int s = 0; s < kChunkSamples; s += 8) {
        __m128 low[kLaneVoices] = {inSums[s], inSums[s + 1], inSums[s + 2], inSums[s + 3]};
        __m128 high[kLaneVoices] = {inSums[s + 4], inSums[s + 5], inSums[s + 6], inSums[s + 7]};
        _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
        _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
        for (int k = 0; k < kLaneVoices; ++k) {
            const Float8 sum = Float8::fromHalves(low[k], high[k]);
            (Float8::loadUnaligned(inSource[k] + inSample + s) + sum)
                .storeUnaligned(outSample[k] + inSample + s);
        }
    }
}

} // namespace

void CurveOscPlayer::addSumsWide(const __m128 *inSumLeft, const __m128 *inSumRight,
                                 const float *const *inLeft, const float *const *inRight,
                                 float *const *outLeft, float *const *outRight, int inSample) {
    addChannelWide(inSumLeft, inLeft, outLeft, inSample);
    addChannelWide(inSumRight, inRight, outRight, inSample);
    AM_simd::leaveWide();
}
