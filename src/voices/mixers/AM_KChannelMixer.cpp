// The channel mixer: its stored table, the five pan laws and the process function.

#include "voices/mixers/AM_KChannelMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

using FlagSet::kAutomatable;
using FlagSet::kModulated;
using FlagSet::kSelector;

// The position in this list is the stored panMode value and picks the case in channelMixerPanLaw,
// so both must keep the same order.
const ValueNameList kPanModeNames[] = {{"Bal L-R"}, {"Pan L-R"}, {"Bal R-L"}, {"Pan R-L"}, {"Pan Mono"}};

// Two of the keys, PnMd and PnMD, differ only in the case of their last letter: the first is the
// mode, the second the modulation depth.
constexpr ModuleRow kChannelMixerRows[] = {
    moduleRow(0, {.key = "Pan", .name = "Pan", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, ChannelMixerData, pan)),
    moduleRow(1, {.key = "Mix", .name = "Mix", .max = 100, .def = 50, .flags = kModulated},
              AM_FIELD(kData, ChannelMixerData, mix)),
    moduleRow(2, {.key = "PnMd", .name = "Pan Mode", .type = k_int, .max = 4, .flags = kAutomatable},
              AM_FIELD(kData, ChannelMixerData, panMode), kPanModeNames),
    moduleRow(3, {.key = "PnMD", .name = "PanMod Depth", .min = -100, .max = 100, .flags = kModulated},
              AM_FIELD(kData, ChannelMixerData, panDepth)),
    moduleRow(4, {.key = "PnMS", .name = "PanMod Source", .type = k_int, .flags = kSelector},
              AM_FIELD(kData, ChannelMixerData, panSource)),
};
static_assert(rowsInOrder(kChannelMixerRows));
constexpr int kChannelMixerRowCount = 5;
static_assert(std::size(kChannelMixerRows) == kChannelMixerRowCount);

// Limits x to 0..1 without a branch: (|x| + 1 - |x - 1|) / 2.
float unitClamp(float inX) {
    // Examples: 1.5 gives (1.5 + 1 - 0.5) / 2 = 1, -0.5 gives (0.5 + 1 - 1.5) / 2 = 0, and 0.3
    // comes back as 0.3.
    return (std::fabs(inX) + 1.0f - std::fabs(inX - 1.0f)) * 0.5f;
}

} // namespace

SideGains channelMixerPanLaw(int inMode, float inPan) {
    // At the centre both are 1. Off centre only one falls: p = 0.5 gives l = 0.5 and r = 1, p =
    // -0.5 the reverse.
    const float l = unitClamp(1.0f - inPan), r = unitClamp(1.0f + inPan);
    switch (inMode) {
    case 1:
        // What an input loses on its own side goes to the other, its two squared gains adding up
        // to 1. At p = 0.5 the left input reaches both outputs at 0.707 and the right stays wholly
        // on the right.
        return {std::sqrt(l), std::sqrt(1.0f - l), std::sqrt(1.0f - r), std::sqrt(r)};
    case 2:
        // The inputs change sides, but l still governs the left output and r the right.
        return {0.0f, std::sqrt(r), std::sqrt(l), 0.0f};
    case 3:
        // Case 1 with the outputs exchanged: at the centre the inputs are fully swapped, and at p
        // = 0.5 the right input is split evenly while the left stays on the right.
        return {std::sqrt(1.0f - r), std::sqrt(r), std::sqrt(l), std::sqrt(1.0f - l)};
    case 4:
        // Both outputs get the sum of both inputs, at full gain each in the centre; p only sets
        // the level of each output.
        return {std::sqrt(l), std::sqrt(r), std::sqrt(l), std::sqrt(r)};
    default:
        // Mode 0: no crossing between sides, the side panned away from just fades.
        return {std::sqrt(l), 0.0f, 0.0f, std::sqrt(r)};
    }
}

AM_KChannelMixer::AM_KChannelMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_PerVoice | AM_Type_SideChain | AM_Type_AudioModule, kChannelMixerRowCount, inChannels, 0,
          0);
}

// The process function is static and sees only the data block, so the members it needs are copied
// there.
void AM_KChannelMixer::initData(AM_RenderContext *) {
    auto *data = static_cast<ChannelMixerData *>(myData);
    data->sideChain = mySideChain;
    data->channelCount = myNumChannels;
}

ModuleTable AM_KChannelMixer::moduleTable() {
    return kChannelMixerRows;
}

// The member keeps the channel when no data block exists yet; initData then copies it over.
void AM_KChannelMixer::setSideChain(int inChannel) {
    mySideChain = inChannel;
    if (myData)
        static_cast<ChannelMixerData *>(myData)->sideChain = inChannel;
}

ModuleProcessFn AM_KChannelMixer::getProcessFunction(AM_RenderContext *) {
    return &process;
}

void AM_KChannelMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    const ChannelMixerData &data = *static_cast<const ChannelMixerData *>(inEntry->data);
    // The code below addresses channel pairs, so any other count leaves the audio and the stored
    // gains untouched.
    if (data.channelCount != 2)
        return;
    ChannelMixerVoice &voice = *static_cast<ChannelMixerVoice *>(inEntry->voiceState);
    const int first = *inStart * kChunkSamples, n = *inCount * kChunkSamples;

    // A chunk has four control positions, and the span takes its pan from the last one: start 2
    // and count 3 give 5 * 4 - 1 = 19.
    const int lastPosition = (*inStart + *inCount) * 4 - 1;
    const float source =
        data.panSource > 0 && data.panSource < inContext->controlRowCount
            ? inContext->controlValues[data.panSource * kControlValuesPerBlock + lastPosition]
            : 0.0f;
    // Pan 50 with depth 100 and a source of 0.5 gives 1. The sum may pass that range; the pan law
    // limits it.
    const float p = (source * data.panDepth + data.pan) * 0.01f;
    const SideGains g = channelMixerPanLaw(std::clamp(data.panMode, 0, 4), p);
    const float v = data.mix * 0.01f;
    // Mix crossfades linearly between the side chain and the input: at 25 the side gains are
    // scaled by 0.25 and the input by 0.75.
    const float target[5] = {g.lToLeft * v, g.lToRight * v, g.rToLeft * v, g.rToRight * v, 1.0f - v};
    // The voice's five gains are walked as one array, so the fields of ChannelMixerVoice must stay
    // in the order of target, dry last.
    float *stored = &voice.sideLToLeft;
    float from[5], delta[5];
    for (int k = 0; k < 5; ++k) {
        from[k] = stored[k];
        // The glide spreads the whole change over this span, whatever its length, so n must not be
        // 0.
        delta[k] = (target[k] - from[k]) / static_cast<float>(n);
    }

    const float *inL = inContext->audioPool + inEntry->inputChannel * kBlockSamples + first;
    const float *inR = inL + kBlockSamples;
    const float *sideL = inContext->audioPool + data.sideChain * kBlockSamples + first;
    const float *sideR = sideL + kBlockSamples;
    float *outL = inContext->audioPool + inEntry->outputChannel * kBlockSamples + first;
    float *outR = outL + kBlockSamples;
    // Four samples at a time; each sample's inputs are loaded before its outputs are stored, so the
    // output may be the input or the side-chain pair.
    Float4 start[5], step[5], end[5];
    for (int k = 0; k < 5; ++k) {
        start[k] = Float4(from[k]);
        step[k] = Float4(delta[k]);
        end[k] = Float4(target[k]);
    }
    // Counting from 1 puts the first sample one step past the stored gain and the last one n steps
    // past it, on the target.
    const Float4 sampleNumbers = Float4(1.0f, 2.0f, 3.0f, 4.0f);
    const Float4 lastLane = AM_simd::Int4(0, 0, 0, -1).asFloat();
    for (int i = 0; i < n; i += 4) {
        const Float4 index = (static_cast<float>(i)) + sampleNumbers;
        Float4 gain[5];
        for (int k = 0; k < 5; ++k) {
            gain[k] = start[k] + index * step[k];
            // Rounding in index * step could miss the target slightly, and the next span starts
            // from exactly that value. The test is met only when n is a multiple of four.
            if (i + 4 == n) // the last sample takes the target itself
                gain[k] = andNot(lastLane, gain[k]) | (lastLane & end[k]);
        }
        const Float4 sl = Float4::loadUnaligned(sideL + i), sr = Float4::loadUnaligned(sideR + i);
        const Float4 il = Float4::loadUnaligned(inL + i), ir = Float4::loadUnaligned(inR + i);
        (sl * gain[0] + il * gain[4] + sr * gain[2]).storeUnaligned(outL + i);
        (sr * gain[3] + ir * gain[4] + sl * gain[1]).storeUnaligned(outR + i);
    }
    // With unchanged settings the next span finds no difference, so its steps are 0.
    for (int k = 0; k < 5; ++k)
        stored[k] = target[k];
}
