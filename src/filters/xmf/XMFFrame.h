#pragma once
// What both families of the cross-modulation filter share: the call's view of its buffers, its
// control rows and side chain, and the check that clears a voice whose state has gone non-finite.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "filters/FilterModuleFrame.h"
#include "filters/xmf/AM_XMF.h"
#include "foundation/AM_Simd.h"

struct XMFCall : FilterStereoCall {
    const float *sideLeft;
    const float *sideRight;
    const XMFData *data;
    XMFVoice *voice;

    XMFCall(const int *inStart, const int *inCount, ModuleProcessContext *inEntry,
            const AM_RenderContext *inContext)
        : FilterStereoCall(inStart, inCount, inEntry, inContext),
          data(static_cast<const XMFData *>(inEntry->data)),
          voice(static_cast<XMFVoice *>(inEntry->voiceState)) {
        // The side-chain pair stays inside the pool whatever channel the grid gave.
        int side = data->sideChainChannel;
        if (inContext->audioChannelCount >= 2)
            side = std::clamp(side, 0, inContext->audioChannelCount - 2);
        sideLeft = inContext->audioPool + side * kBlockSamples + kChunkSamples * *inStart;
        sideRight = sideLeft + kBlockSamples;
    }

    // The key-follow row: the lane is added to the stored source, which may then lie past the
    // last row; it is kept inside the rows.
    int keySourceRow() const {
        const int last = std::max(context->controlRowCount - 1, 0);
        return std::clamp(data->KeySrc + data->lane, 0, last);
    }

    // Both families' control stage: per control value the cutoff note and the cross-modulation
    // depth take their targets in four equal steps, one per sample; inPair(n, offset) then fills
    // sample n's coefficient pair from them. inXfm and inXfmMod weigh "XFM" and its modulation.
    template <class Pair> void rampNotes(float inXfm, float inXfmMod, Pair inPair) const {
        const XMFData &d = *data;
        XMFVoice &v = *voice;
        const int keyRow = keySourceRow();
        for (int j = 0; j < controls; ++j) {
            const float s1 = control(d.FS1, j), s2 = control(d.FS2, j);
            const float key = control(keyRow, j), sx = control(d.XFMS, j);
            const float so = control(d.FOSrc, j);
            const float offset = d.FOff + d.FOMod * so;
            const float target = d.Cut + d.FM1 * s1 + d.FM2 * s2 + 0.64f * d.KeyScl * (key + 1.0f);
            const float xfmTarget = inXfm * d.XFM + inXfmMod * d.XFMD * sx;
            const float cutStep = (target - v.cutoffNote) / 4.0f;
            const float xfmStep = (xfmTarget - v.xfmDepth) / 4.0f;
            for (int q = 0; q < 4; ++q) {
                const int n = 4 * j + q;
                v.cutoffNote += cutStep;
                v.xfmDepth += xfmStep;
                inPair(n, offset);
            }
        }
    }
};

namespace XMFState {

using AM_simd::Float4;

using FilterState::finiteSum;

inline void clearOversampling(XMFVoice &ioVoice) {
    std::memset(ioVoice.up1xTo2x, 0, sizeof(ioVoice.up1xTo2x));
    std::memset(ioVoice.up2xTo4x, 0, sizeof(ioVoice.up2xTo4x));
    std::memset(ioVoice.down2xTo1x, 0, sizeof(ioVoice.down2xTo1x));
    std::memset(ioVoice.down4xTo2x, 0, sizeof(ioVoice.down4xTo2x));
}

// A voice whose filter state is no longer finite (a NaN or infinity came in) is cleared and
// starts afresh at its next call, instead of staying silent or noisy until the next note.
inline void clearIfNotFinite(XMFVoice &ioVoice, const Float4 *inState, int inStateVectors) {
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
