/*
 * Hard-clips a stereo pair to plus or minus the Limit parameter. kRows ties that parameter to the
 * data block, and initData puts the channel count beside it, because the static process function
 * has no object to ask. Processing reads both from the block and works on the chunk range it is
 * given, from the entry's input channels in the context's audio pool to its output channels.
 */
#include "AudioModulesFrame/modules/AM_OutputLimiter.h"

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_Simd.h"

namespace {
using AM_simd::Float4;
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

// NaN (a module gone wrong) comes out as silence rather than passing the limit. Four samples at a
// time, each lane the same comparisons.
inline Float4 limitSamples(Float4 inValue, Float4 inLimit, Float4 inNegLimit) {
    // NaN is unequal to itself, so the mask turns it into 0, and both range comparisons are false
    // for it. With a limit of 100, 250 gives 100, -250 gives -100 and NaN gives 0.
    const Float4 inRange = select(inValue < inNegLimit, inNegLimit, inValue & (inValue == inValue));
    return select(inValue > inLimit, inLimit, inRange);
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
    // Without voice state there is nothing to flag; otherwise each voice is flagged, not just the
    // block initData marks.
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        static_cast<VoiceState *>(voiceStateOf(v))->resetFlag = 1;
}

void AM_OutputLimiter::limiterProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                      AM_RenderContext *inContext) {
    const auto *data = static_cast<const Data *>(inEntry->data);
    // With a channel count other than 2 the output channels are left untouched; the input is not
    // copied through.
    if (data->channelCount != 2)
        return;
    const float limit = data->limit;
    // Start and count arrive in chunks: start 2, count 1 covers samples 2 * kChunkSamples up to 3
    // * kChunkSamples. The loop below moves four samples at a time, so kChunkSamples has to be a
    // multiple of four.
    const int first = kChunkSamples * *inStart, samples = kChunkSamples * *inCount;
    for (int c = 0; c < 2; ++c) {
        const float *in = inContext->audioPool + (inEntry->inputChannel + c) * kBlockSamples + first;
        float *out = inContext->audioPool + (inEntry->outputChannel + c) * kBlockSamples + first;
        for (int s = 0; s < samples; s += 4)
            limitSamples(Float4::loadUnaligned(in + s), limit, -limit).storeUnaligned(out + s);
    }
}
