#pragma once
// What both families of the cross-modulation filter share: the call's view of its buffers, its
// control rows and side chain, and the check that clears a voice whose state has gone non-finite.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "AudioModulesFrame/AM_RenderContext.h"
#include "filters/AM_XMF.h"

struct XMFCall {
    const float *inLeft;
    const float *inRight;
    float *outLeft;
    float *outRight;
    const float *sideLeft;
    const float *sideRight;
    int chunks;       // count, in 16-sample chunks
    int samples;      // 16 * chunks
    int firstControl; // the call's first control value within the block
    int controls;     // 4 * chunks
    const XMFData *data;
    XMFVoice *voice;
    const AM_RenderContext *context;

    XMFCall(const int *inStart, const int *inCount, ModuleProcessContext *inEntry,
            const AM_RenderContext *inContext)
        : chunks(*inCount), samples(kChunkSamples * *inCount), firstControl(4 * *inStart),
          controls(4 * *inCount), data(static_cast<const XMFData *>(inEntry->data)),
          voice(static_cast<XMFVoice *>(inEntry->voiceState)), context(inContext) {
        const int first = kChunkSamples * *inStart;
        float *pool = inContext->audioPool;
        inLeft = pool + inEntry->inputChannel * kBlockSamples + first;
        inRight = inLeft + kBlockSamples;
        outLeft = pool + inEntry->outputChannel * kBlockSamples + first;
        outRight = outLeft + kBlockSamples;
        // The side-chain pair stays inside the pool whatever channel the grid gave.
        int side = data->sideChainChannel;
        if (inContext->audioChannelCount >= 2)
            side = std::clamp(side, 0, inContext->audioChannelCount - 2);
        sideLeft = pool + side * kBlockSamples + first;
        sideRight = sideLeft + kBlockSamples;
    }

    // Control value j of the call in row inRow.
    float control(int inRow, int j) const {
        return context->controlValues[kControlValuesPerBlock * inRow + firstControl + j];
    }
    // The key-follow row: the lane is added to the stored source, which may then lie past the
    // last row; it is kept inside the rows.
    int keySourceRow() const {
        const int last = std::max(context->controlRowCount - 1, 0);
        return std::clamp(data->KeySrc + data->lane, 0, last);
    }
};

namespace XMFState {

// True when the sum of the vectors is a finite number.
inline bool finiteSum(const __m128 *inVectors, int inCount, float inExtra = 0.0f) {
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < inCount; ++i)
        sum = _mm_add_ps(sum, inVectors[i]);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    return std::isfinite(lanes[0] + lanes[1] + lanes[2] + lanes[3] + inExtra);
}

inline void clearOversampling(XMFVoice &ioVoice) {
    std::memset(ioVoice.up1xTo2x, 0, sizeof(ioVoice.up1xTo2x));
    std::memset(ioVoice.up2xTo4x, 0, sizeof(ioVoice.up2xTo4x));
    std::memset(ioVoice.down2xTo1x, 0, sizeof(ioVoice.down2xTo1x));
    std::memset(ioVoice.down4xTo2x, 0, sizeof(ioVoice.down4xTo2x));
}

// A voice whose filter state is no longer finite (a NaN or infinity came in) is cleared and
// starts afresh at its next call, instead of staying silent or noisy until the next note.
inline void clearIfNotFinite(XMFVoice &ioVoice, const __m128 *inState, int inStateVectors) {
    const bool finite = finiteSum(inState, inStateVectors, ioVoice.cutoffNote + ioVoice.xfmDepth) &&
                        finiteSum(ioVoice.up1xTo2x, AM_math::kUpStageStateVectors) &&
                        finiteSum(ioVoice.up2xTo4x, AM_math::kUpStageStateVectors) &&
                        finiteSum(ioVoice.down2xTo1x, AM_math::kDownStageStateVectors) &&
                        finiteSum(ioVoice.down4xTo2x, AM_math::kDownStageStateVectors);
    if (finite)
        return;
    std::memset(ioVoice.ladder, 0, sizeof(ioVoice.ladder));
    std::memset(ioVoice.legacyState, 0, sizeof(ioVoice.legacyState));
    clearOversampling(ioVoice);
    ioVoice.cutoffNote = 138.0f;
    ioVoice.xfmDepth = 0.0f;
    ioVoice.resetFlag = 1;
}

} // namespace XMFState
