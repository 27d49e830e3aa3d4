#pragma once
// What the process functions of the noise source, FM oscillator, shaper and ring modulator share:
// the call's view of its channel pairs and control rows.

#include <cstdint>
#include <cstring>

#include "AudioModulesFrame/modules/AM_RenderContext.h"

struct SourceCall {
    const float *inLeft;
    const float *inRight;
    float *outLeft;
    float *outRight;
    int start;   // first chunk of the block
    int chunks;  // chunks of the call
    int samples; // 16 * chunks
    bool inPlace;
    AM_RenderContext *context;

    SourceCall(const int *inStart, const int *inCount, const ModuleProcessContext *inEntry,
               AM_RenderContext *inContext)
        : start(*inStart), chunks(*inCount), samples(kChunkSamples * *inCount),
          inPlace(inEntry->inputChannel == inEntry->outputChannel), context(inContext) {
        const int first = kChunkSamples * start;
        inLeft = inContext->audioPool + inEntry->inputChannel * kBlockSamples + first;
        inRight = inLeft + kBlockSamples;
        outLeft = inContext->audioPool + inEntry->outputChannel * kBlockSamples + first;
        outRight = outLeft + kBlockSamples;
    }

    // The 16 control values of a selector's row; a row the context does not have reads 0.
    const float *row(int32_t inSelector) const {
        static constexpr float kZeros[kControlValuesPerBlock] = {};
        if (!context->controlValues || inSelector < 0 || inSelector >= context->controlRowCount)
            return kZeros;
        return context->controlValues + kControlValuesPerBlock * inSelector;
    }
    float control(int32_t inSelector, int j) const { return row(inSelector)[j]; }
    // Control index of chunk k of the call (its last value) and of the call's last value.
    int chunkControl(int k) const { return 4 * (start + k) + 3; }
    int lastControl() const { return 4 * (start + chunks) - 1; }

    // The input goes on unchanged (nothing to do in place).
    void passInput() const {
        if (inPlace)
            return;
        std::memmove(outLeft, inLeft, sizeof(float) * static_cast<size_t>(samples));
        std::memmove(outRight, inRight, sizeof(float) * static_cast<size_t>(samples));
    }
    void clearOutput() const {
        std::memset(outLeft, 0, sizeof(float) * static_cast<size_t>(samples));
        std::memset(outRight, 0, sizeof(float) * static_cast<size_t>(samples));
    }
};
