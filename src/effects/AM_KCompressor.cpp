#include "effects/AM_KCompressor.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioModulesFrame/AM_ParamRow.h"
#include "effects/AM_EffectFrame.h"
#include "foundation/AM_math.h"

namespace {

constexpr uint32_t kDial =
    ParamFlag::kContinuous | ParamFlag::kRamped | ParamFlag::kAutomatable | ParamFlag::kModTarget;

constexpr ParamInfo kRows[AM_KCompressor::kParams] = {
    paramRow(0, {.key = "Type",
                 .name = "Type",
                 .type = k_int,
                 .min = 0,
                 .max = 2,
                 .def = 1,
                 .flags = ParamFlag::kStructural}),
    paramRow(1, {.key = "Rat", .name = "Compression", .min = 1, .max = 100, .def = 1, .flags = kDial}),
    paramRow(2, {.key = "Thres", .name = "Threshold", .min = -96, .max = 0, .def = -20, .flags = kDial}),
    paramRow(3, {.key = "Att", .name = "Attack", .min = 0, .max = 100, .def = 30, .flags = kDial}),
    paramRow(4, {.key = "Rel", .name = "Release", .min = 0, .max = 100, .def = 50, .flags = kDial}),
    paramRow(5, {.key = "Input", .name = "Input", .min = -24, .max = 24, .def = 0, .flags = kDial}),
    paramRow(6, {.key = "Output", .name = "Output", .min = -48, .max = 48, .def = 0, .flags = kDial}),
    paramRow(7, {.key = "InM", .name = "InMeter", .type = k_meter, .min = -96, .max = 12, .def = 0}),
    paramRow(8, {.key = "OutM", .name = "OutMeter", .type = k_meter, .min = 0, .max = 36, .def = 0}),
};

const ValueNameList kTypeNames[] = {{"Eco"}, {"smooth"}, {"strong"}};

using Lane = AM_KCompressor::Lane;
using Data = AM_KCompressor::Data;

constexpr float kMaxMeter = 36.0f;
constexpr float kIdleEnvelope = 2e-10f;

// Input, Output and the Eco threshold scale by 10^(x / 40): half the decibels their labels suggest.
// Stored presets are balanced on this, so it stays.
float presetGain(float inValue) {
    return powf(10.0f, inValue * 0.025f);
}

// Coefficient of a one-pole follower that covers 99 % of a step in inMilliseconds.
float followerCoefficient(float inMilliseconds, float inSampleRate) {
    const float c = float(std::exp(std::log(0.01) / (double(inMilliseconds) * 0.001 * double(inSampleRate))));
    return c > 0.0f ? c : 0.0f;
}

// The frame's first step: false when the call is over (idle, output silenced).
bool silenceTest(Lane &ioLane, const EffectFrame::StereoSpan &inSpan) {
    if (!EffectFrame::isQuiet(inSpan)) {
        ioLane.idleState = AM_KCompressor::kActive;
        return true;
    }
    if (ioLane.idleState == AM_KCompressor::kIdle) {
        EffectFrame::writeSilence(inSpan);
        return false;
    }
    ioLane.idleState = AM_KCompressor::kInputSilent;
    return true;
}

// The frame's third step: the reset restarts the detector; a rung-out detector on quiet input
// goes idle. False when the call is over.
bool loadState(Lane &ioLane, const EffectFrame::StereoSpan &inSpan) {
    if (ioLane.resetFlag != 0) {
        ioLane.resetFlag = 0;
        ioLane.envelope = 0.0f;
        ioLane.meanSquare = 0.0f;
        return true;
    }
    if (ioLane.idleState == AM_KCompressor::kInputSilent && !(ioLane.envelope > kIdleEnvelope)) {
        ioLane.idleState = AM_KCompressor::kIdle;
        EffectFrame::writeSilence(inSpan);
        return false;
    }
    return true;
}

void storeState(Lane &ioLane, Data &ioData, float inReduction) {
    ioLane.envelope = EffectFrame::clean(ioLane.envelope);
    ioLane.meanSquare = EffectFrame::clean(ioLane.meanSquare);
    const float meter = std::min(inReduction, kMaxMeter);
    std::atomic_ref<float>(ioData.outMeter)
        .store(meter == meter ? meter : kMaxMeter, std::memory_order_relaxed);
}

// The knee law of smooth and strong, in decibels.
struct KneeLaw {
    float slope;     // 1 - 1 / ratio
    float knee;      // T, the knee's centre
    float inputGain; // gi
    float outGain;   // go, make-up included
    float attack, release;

    KneeLaw(const Data &inData, float inSampleRate) {
        const float ratio = powf(2.0f, inData.compression * 0.1f);
        slope = inData.compression == 100.0f ? 1.0f : 1.0f - 1.0f / ratio;
        knee = inData.threshold - 6.0f;
        inputGain = presetGain(inData.input);
        outGain = presetGain(inData.output - knee * slope);
        attack = followerCoefficient(powf(2.0f, inData.attack * 0.1f) + 0.001f - 1.0f, inSampleRate);
        release = followerCoefficient(powf(2.0f, inData.release * 0.1f) + 0.001f - 1.0f, inSampleRate);
    }

    // Reduction in dB for an envelope: a 12 dB quadratic knee around T, then slope x (L - T).
    float reduction(float inEnvelope) const {
        const float level = inEnvelope >= 1e-5f ? AM_math::fastLog2(inEnvelope) * 6.0377364f : -120.0f;
        if (level > knee + 6.0f)
            return (level - knee) * slope;
        if (level > knee - 6.0f) {
            const float over = level - knee + 6.0f;
            return slope * over * over / 24.0f;
        }
        return 0.0f;
    }
    static float gain(float inReduction) {
        if (inReduction > 120.0f)
            return 0.0f;
        return inReduction == 0.0f ? 1.0f : AM_math::fastExp2(-inReduction * 0.16562499f);
    }
};

template <class PerSample>
void runKnee(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext,
             PerSample inPerSample) {
    Lane &lane = *static_cast<Lane *>(inEntry->voiceState);
    Data &data = *static_cast<Data *>(inEntry->data);
    const EffectFrame::StereoSpan span =
        EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext, data.channelOffset);
    if (!silenceTest(lane, span))
        return;
    const KneeLaw law(data, inContext->sampleRate);
    if (!loadState(lane, span))
        return;
    float reduction = 0.0f;
    for (int i = 0; i < span.samples; ++i)
        reduction = inPerSample(lane, law, span, i);
    storeState(lane, data, reduction);
}

} // namespace

AM_KCompressor::AM_KCompressor(AM_AudioMan *inAudioMan, const char *inName)
    : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_Switchable | AM_Type_AudioModule, kParams, 2, 0, 0);
    myOptionOffset = 0;
}

void AM_KCompressor::initData(AM_RenderContext *) {
    if (!myVoiceState)
        return;
    for (int v = 0; v < myVoiceCount; ++v)
        lane(v)->resetFlag = 1;
}

const ParamInfo *AM_KCompressor::getParamInfo(int inIndex) {
    return tableRow(kRows, inIndex);
}

int AM_KCompressor::getValueNames(int inIndex, const ValueNameList **outFirst) {
    static constexpr ValueNameRow kLists[] = {{0, kTypeNames, 3}};
    return valueNamesOf(kLists, inIndex, outFirst);
}

void *AM_KCompressor::getParamValueAddress(int inIndex) {
    auto *data = static_cast<Data *>(myData);
    if (!data || inIndex < 0 || inIndex >= kParams)
        return nullptr;
    return inIndex == 0 ? static_cast<void *>(&data->type) : &data->compression + (inIndex - 1);
}

ModuleProcessFn AM_KCompressor::getProcessFunction(AM_RenderContext *) {
    const auto *data = static_cast<const Data *>(myData);
    const int32_t type = data ? data->type : kEco;
    return type == kSmooth ? &processSmooth : type == kStrong ? &processStrong : &processEco;
}

void AM_KCompressor::reset(AM_RenderContext *) {
    if (auto *data = static_cast<Data *>(myData))
        data->channelOffset = myOptionOffset;
    initData(nullptr);
}

void AM_KCompressor::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    if (inEvent == VoiceEvent::kStart && myVoiceState && inVoice >= 0 && inVoice < myVoiceCount)
        lane(inVoice)->resetFlag = 1;
}

void AM_KCompressor::setOption(int inChannelOffset) {
    myOptionOffset = inChannelOffset;
}

void AM_KCompressor::processSmooth(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext) {
    const float meanSquareCoefficient = expf(-1.0f / (inContext->sampleRate * 0.007f));
    runKnee(
        inStart, inCount, inEntry, inContext,
        [meanSquareCoefficient](Lane &ioLane, const KneeLaw &inLaw, const EffectFrame::StereoSpan &inSpan,
                                int i) {
            const float r = inLaw.reduction(ioLane.envelope);
            const float g = KneeLaw::gain(r);
            const float yL = inLaw.inputGain * inSpan.inL[i] * g, yR = inLaw.inputGain * inSpan.inR[i] * g;
            inSpan.outL[i] = yL * inLaw.outGain;
            inSpan.outR[i] = yR * inLaw.outGain;
            const float p = yL * yL + yR * yR;
            ioLane.meanSquare = (ioLane.meanSquare - p) * meanSquareCoefficient + p;
            const float level = sqrtf(ioLane.meanSquare) * 0.7f;
            ioLane.envelope =
                (ioLane.envelope - level) * (ioLane.envelope < level ? inLaw.attack : inLaw.release) + level;
            return r;
        });
}

void AM_KCompressor::processStrong(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext) {
    runKnee(inStart, inCount, inEntry, inContext,
            [](Lane &ioLane, const KneeLaw &inLaw, const EffectFrame::StereoSpan &inSpan, int i) {
                const float sL = inLaw.inputGain * inSpan.inL[i], sR = inLaw.inputGain * inSpan.inR[i];
                const float peak = std::max(std::fabs(sL), std::fabs(sR));
                ioLane.envelope =
                    (ioLane.envelope - peak) * (ioLane.envelope < peak ? inLaw.attack : inLaw.release) + peak;
                const float r = inLaw.reduction(ioLane.envelope);
                const float g = KneeLaw::gain(r) * inLaw.outGain;
                inSpan.outL[i] = sL * g;
                inSpan.outR[i] = sR * g;
                return r;
            });
}

void AM_KCompressor::processEco(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext) {
    Lane &lane = *static_cast<Lane *>(inEntry->voiceState);
    Data &data = *static_cast<Data *>(inEntry->data);
    const EffectFrame::StereoSpan span =
        EffectFrame::stereoSpan(inStart, inCount, inEntry, inContext, data.channelOffset);
    if (!silenceTest(lane, span))
        return;
    const float sr = inContext->sampleRate;
    const float t = presetGain(data.threshold), k = data.compression * 0.01f;
    const float gi = presetGain(data.input), go = presetGain(data.output);
    const float ca = followerCoefficient(data.attack + 1.0f, sr),
                cr = followerCoefficient(data.release + 1.0f, sr);
    const float note = 60.0f, resonance = 0.0f;
    AM_Biquad::setHighpass(&note, &resonance, nullptr, &lane.highpass, inContext->inverseSampleRate,
                           lane.resetFlag, 0.0f);
    if (!loadState(lane, span))
        return;
    float g = 1.0f;
    AM_Biquad &hp = lane.highpass;
    for (int i = 0; i < span.samples; ++i) {
        const float sL = gi * span.inL[i], sR = gi * span.inR[i];
        const float x = std::max(
            std::max(std::fabs(hp.processSample(0, sL)), std::fabs(hp.processSample(1, sR))) - t, 1e-10f);
        float e = std::max(lane.envelope, 1e-10f);
        e = (e - x) * (x > e ? ca : cr) + x;
        lane.envelope = e;
        g = t / (e * k + t);
        span.outL[i] = g * go * sL;
        span.outR[i] = g * go * sR;
    }
    int four = 4;
    AM_math::flushDenormals(hp.state, &four);
    storeState(lane, data, -20.0f * log10f(g));
}
