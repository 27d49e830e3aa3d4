// The AVX2 copy of the wavetable oscillator's lane output (see CurveOscLanesWide.h): one function
// marked for AVX2, not inline, called only where the processor has it.

#include "sources/CurveOscLanesWide.h"

#include <immintrin.h>

namespace {

// One channel: for each eight samples, two four-sample transposes of the sums joined into one
// register per voice, added to the voice's input (input + sum, as the baseline copy adds).
[[gnu::target("avx2")]] void addChannelWide(const __m128 *inSums, const float *const *inSource,
                                            float *const *outSample, int inSample) {
    for (int s = 0; s < kChunkSamples; s += 8) {
        __m128 low[kLaneVoices] = {inSums[s], inSums[s + 1], inSums[s + 2], inSums[s + 3]};
        __m128 high[kLaneVoices] = {inSums[s + 4], inSums[s + 5], inSums[s + 6], inSums[s + 7]};
        _MM_TRANSPOSE4_PS(low[0], low[1], low[2], low[3]);
        _MM_TRANSPOSE4_PS(high[0], high[1], high[2], high[3]);
        for (int k = 0; k < kLaneVoices; ++k) {
            const __m256 sum = _mm256_insertf128_ps(_mm256_castps128_ps256(low[k]), high[k], 1);
            const __m256 input = _mm256_loadu_ps(inSource[k] + inSample + s);
            _mm256_storeu_ps(outSample[k] + inSample + s, _mm256_add_ps(input, sum));
        }
    }
}

} // namespace

[[gnu::target("avx2")]] void CurveOscPlayer::addSumsWide(const __m128 *inSumLeft, const __m128 *inSumRight,
                                                         const float *const *inLeft, const float *const *inRight,
                                                         float *const *outLeft, float *const *outRight,
                                                         int inSample) {
    addChannelWide(inSumLeft, inLeft, outLeft, inSample);
    addChannelWide(inSumRight, inRight, outRight, inSample);
    _mm256_zeroupper();
}
