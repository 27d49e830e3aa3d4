// The AVX2 copy of the wavetable oscillator's lane output (see CurveOscLanesWide.h): this file alone
// is built for AVX2, and its one entry is called only where the processor has it.

#include "sources/CurveOscLanesWide.h"

#include "foundation/AM_SimdFloat8.h"

namespace {

using AM_simd::Float8;

// One channel: for each eight samples, the sums of samples s and s + 4 in the halves of one
// register, two four-sample transposes side by side giving one register per voice, added to the
// voice's input (input + sum, as the baseline copy adds).
void addChannelWide(const float *inSums, const float *const *inSource, float *const *outSample,
                    int inSample) {
    for (int s = 0; s < kChunkSamples; s += 8) {
        const float *row = inSums + kLaneVoices * s;
        Float8 sum[kLaneVoices];
        for (int k = 0; k < kLaneVoices; ++k)
            sum[k] = Float8::loadHalves(row + kLaneVoices * k, row + kLaneVoices * (k + 4));
        AM_simd::transposeHalves(sum[0], sum[1], sum[2], sum[3]);
        for (int k = 0; k < kLaneVoices; ++k)
            (Float8::loadUnaligned(inSource[k] + inSample + s) + sum[k])
                .storeUnaligned(outSample[k] + inSample + s);
    }
}

} // namespace

void CurveOscPlayer::addSumsWide(const AM_simd::Float4 *inSumLeft, const AM_simd::Float4 *inSumRight,
                                 const float *const *inLeft, const float *const *inRight,
                                 float *const *outLeft, float *const *outRight, int inSample) {
    addChannelWide(reinterpret_cast<const float *>(inSumLeft), inLeft, outLeft, inSample);
    addChannelWide(reinterpret_cast<const float *>(inSumRight), inRight, outRight, inSample);
    AM_simd::leaveWide();
}
