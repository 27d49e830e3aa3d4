/*
 * Clamps each sample of a two-channel signal to plus or minus the limit parameter. limiterProcess
 * is static and works from the module's data block, so initData has to copy the channel count
 * there before the first block. Voice state holds the clip meter's field and a flag that initData
 * and reset raise.
 */
#include "AudioModulesFrame/AM_OutputLimiter.h"

#include "AudioModulesFrame/AM_ModuleRow.h"

namespace {
using Data = AM_OutputLimiter::Data;
using VoiceState = AM_OutputLimiter::VoiceState;

// The meter is voice 0's.
constexpr ModuleRow kRows[] = {
    moduleRow(0,
              {.key = "Limit",
               .name = "Limit",
               .type = k_float,
               .min = 1,
               .max = 100,
               .def = 100,
               .flags = ParamFlag::kHidden},
              AM_FIELD(kData, Data, limit)),
    moduleRow(1, {.key = "Clip", .name = "Clip", .type = k_meter, .max = 100},
              AM_FIELD(kVoice, VoiceState, clip)),
};
static_assert(rowsInOrder(kRows));

// NaN (a module gone wrong) comes out as silence rather than passing the limit.
inline float limitSample(float inValue, float inLimit) {
    if (inValue > inLimit)
        return inLimit;
    if (inValue < -inLimit)
        return -inLimit;
    // NaN fails both comparisons above and is unequal to itself, so it ends here as 0; an infinite
    // sample was already cut to the limit.
    return inValue == inValue ? inValue : 0.0f;
}
} // namespace

AM_OutputLimiter::AM_OutputLimiter(AM_AudioMan *inAudioMan, const char *inName, int inChannels)
    : AM_AudioObject(inAudioMan, inName), myChannelCount(inChannels) {
    setup(AM_Type_AudioModule | AM_Type_PerVoice, static_cast<int>(std::size(kRows)), inChannels, 0, 0);
    setReservedFlag(1);
}

void AM_OutputLimiter::initData(AM_RenderContext *) {
    static_cast<VoiceState *>(myVoiceState)->resetFlag = 1;
    static_cast<Data *>(myData)->channelCount = myChannelCount;
}

ModuleTable AM_OutputLimiter::moduleTable() {
    return kRows;
}

ModuleProcessFn AM_OutputLimiter::getProcessFunction(AM_RenderContext *) {
    return &limiterProcess;
}

void AM_OutputLimiter::reset(AM_RenderContext *) {
    // Without voice state there is nothing to flag; otherwise every voice is marked, not just
    // voice 0.
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        static_cast<VoiceState *>(voiceStateOf(v))->resetFlag = 1;
}

void AM_OutputLimiter::limiterProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                      AM_RenderContext *inContext) {
    const auto *data = static_cast<const Data *>(inEntry->data);
    // With any other channel count the output channels are left unwritten.
    if (data->channelCount != 2)
        return;
    const float limit = data->limit;
    // Start and count are in chunks: start 2, count 1 covers samples 2 * kChunkSamples up to, not
    // including, 3 * kChunkSamples.
    const int first = kChunkSamples * *inStart, samples = kChunkSamples * *inCount;
    for (int c = 0; c < 2; ++c) {
        const float *in = inContext->audioPool + (inEntry->inputChannel + c) * kBlockSamples + first;
        float *out = inContext->audioPool + (inEntry->outputChannel + c) * kBlockSamples + first;
        for (int s = 0; s < samples; ++s)
            out[s] = limitSample(in[s], limit);
    }
}
