// The effect-mode mixer: its stored table and the four-lane pan, volume and sum.

#include "voices/AM_KestrelizeMixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>

#include "AudioModulesFrame/AM_ParamRow.h"

namespace {

using namespace ParamFlag;
constexpr uint32_t kLevel = kContinuous | kRamped | kModTarget; // 0xb
constexpr int kRowCount = 28;
constexpr int kRowsPerLane = 6;
constexpr int kFirstMuteRow = 24;
constexpr float kPanLimit = 0.999999f;

struct KestrelizeMixerRows {
    ParamInfo rows[kRowCount];
    KestrelizeMixerRows() {
        char key[16], name[64];
        auto put = [&](int inRow, const char *inKeyForm, const char *inNameForm, int inLane,
                       ParamRowFields inSpec) {
            std::snprintf(key, sizeof key, inKeyForm, inLane);
            std::snprintf(name, sizeof name, inNameForm, inLane);
            inSpec.key = key;
            inSpec.name = name;
            rows[inRow] = paramRow(inRow, inSpec);
        };
        for (int k = 0; k < 4; ++k) {
            const int r = k * kRowsPerLane, lane = k + 1;
            put(r, "Pan%d", "Pan%d", lane, {.type = k_float, .min = -100, .max = 100, .flags = kLevel});
            put(r + 1, "PanMS%d", "Pan Mod Src%d", lane, {.type = k_int, .flags = kSourceSelector});
            put(r + 2, "PanMD%d", "Pan Mod Dpt%d", lane,
                {.type = k_float, .min = -100, .max = 100, .flags = kLevel});
            put(r + 3, "Vol%d", "Volume%d", lane, {.type = k_float, .max = 100, .def = 50, .flags = kLevel});
            put(r + 4, "ModSrc%d", "Modulation%d", lane, {.type = k_int, .flags = kSourceSelector});
            put(r + 5, "ModDpt%d", "Mod Depth%d", lane,
                {.type = k_float, .min = -100, .max = 100, .flags = kLevel});
            put(kFirstMuteRow + k, "MT%d", "Mute%d", lane, {.type = k_int, .max = 1});
        }
    }
};

const KestrelizeMixerRows &rowsOfMixer() {
    static const KestrelizeMixerRows kRows;
    return kRows;
}

// The value of a modulation row at a control position; row 0 (no source) reads 0.
float sourceValue(const AM_RenderContext *inContext, int32_t inRow, int inPosition) {
    return inRow > 0 && inRow < inContext->controlRowCount
               ? inContext->controlValues[inRow * kControlValuesPerBlock + inPosition]
               : 0.0f;
}

} // namespace

AM_KestrelizeMixer::AM_KestrelizeMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels,
                                       int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myChannels(inChannels), myOutputBase(inOutputBase) {
    setup(AM_Type_AudioModule, kRowCount, inChannels, 0, 0);
}

void AM_KestrelizeMixer::initData(AM_RenderContext *) {
    if (myVoiceState)
        static_cast<KestrelizeMixerState *>(myVoiceState)->firstBlock = 1;
    auto *data = static_cast<KestrelizeMixerData *>(myData);
    data->outputBase = myOutputBase;
    data->channelCount = myChannels;
}

const ParamInfo *AM_KestrelizeMixer::getParamInfo(int inIndex) {
    return inIndex >= 0 && inIndex < kRowCount ? &rowsOfMixer().rows[inIndex] : nullptr;
}

int AM_KestrelizeMixer::getValueNames(int, const ValueNameList **outFirst) {
    if (outFirst)
        *outFirst = nullptr;
    return 0;
}

void *AM_KestrelizeMixer::getParamValueAddress(int inIndex) {
    auto *data = static_cast<KestrelizeMixerData *>(myData);
    if (!data || inIndex < 0 || inIndex >= kRowCount)
        return nullptr;
    if (inIndex >= kFirstMuteRow)
        return &data->mute[inIndex - kFirstMuteRow];
    const int lane = inIndex / kRowsPerLane;
    switch (inIndex % kRowsPerLane) {
    case 0:
        return &data->pan[lane];
    case 1:
        return &data->panSource[lane];
    case 2:
        return &data->panDepth[lane];
    case 3:
        return &data->volume[lane];
    case 4:
        return &data->modSource[lane];
    default:
        return &data->modDepth[lane];
    }
}

ModuleProcessFn AM_KestrelizeMixer::getProcessFunction(AM_RenderContext *) {
    return &process;
}

void AM_KestrelizeMixer::reset(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v)
        static_cast<KestrelizeMixerState *>(voiceStateOf(v))->firstBlock = 1;
}

void AM_KestrelizeMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    const KestrelizeMixerData &data = *static_cast<const KestrelizeMixerData *>(inEntry->data);
    KestrelizeMixerState &state = *static_cast<KestrelizeMixerState *>(inEntry->voiceState);
    const int first = *inStart * kChunkSamples, n = *inCount * kChunkSamples;
    const int firstPosition = *inStart * 4, positions = *inCount * 4;
    const float inverse = 1.0f / static_cast<float>(n);
    if (state.firstBlock) {
        state.firstBlock = 0;
        std::fill_n(state.lToL, 4, 0.0f);
        std::fill_n(state.rToR, 4, 0.0f);
        std::fill_n(state.lToR, 4, 0.0f);
        std::fill_n(state.rToL, 4, 0.0f);
        std::fill_n(state.amplitude, 4, 0.0f);
    }
    float *accL = state.accumulator[0] + first, *accR = state.accumulator[1] + first;

    for (int k = 0; k < 4; ++k) {
        float *laneL = inContext->audioPool + (inEntry->inputChannel + 2 * k) * kBlockSamples + first;
        float *laneR = laneL + kBlockSamples;
        if (data.mute[k]) {
            std::fill_n(laneL, n, 0.0f);
            std::fill_n(laneR, n, 0.0f);
            continue;
        }
        const float p = std::clamp(
            (sourceValue(inContext, data.panSource[k], firstPosition) * data.panDepth[k] + data.pan[k]) *
                0.01f,
            -kPanLimit, kPanLimit);
        float tLL = 1.0f, tRR = 1.0f, tLR = 0.0f, tRL = 0.0f;
        if (p >= 0.0f) {
            tLL = std::sqrt(1.0f - p);
            tLR = std::sqrt(p);
        } else {
            tRR = std::sqrt(1.0f + p);
            tRL = std::sqrt(-p);
        }
        float ll = state.lToL[k], rr = state.rToR[k], lr = state.lToR[k], rl = state.rToL[k];
        const float dLL = (tLL - ll) * inverse, dRR = (tRR - rr) * inverse, dLR = (tLR - lr) * inverse,
                    dRL = (tRL - rl) * inverse;
        float a = state.amplitude[k];
        const float depth = data.modDepth[k] * 0.01f, volume = data.volume[k] * 0.01f;
        const bool steadyPan = dLL == 0.0f && dRR == 0.0f && dLR == 0.0f && dRL == 0.0f;
        const __m128 gLL = _mm_set1_ps(ll), gRR = _mm_set1_ps(rr), gLR = _mm_set1_ps(lr),
                     gRL = _mm_set1_ps(rl);
        for (int j = 0; j < positions; ++j) {
            const float target =
                depth * sourceValue(inContext, data.modSource[k], firstPosition + j) + volume;
            const float da = (target - a) * 0.25f;
            const int i0 = 4 * j;
            if (steadyPan) {
                // The same four amplitude steps, then the four samples at once.
                alignas(16) float amps[4];
                for (float &amp : amps)
                    amp = a += da;
                const __m128 amp = _mm_load_ps(amps);
                const __m128 l = _mm_loadu_ps(laneL + i0), r = _mm_loadu_ps(laneR + i0);
                const __m128 toL = _mm_add_ps(_mm_mul_ps(l, gLL), _mm_mul_ps(r, gRL));
                const __m128 toR = _mm_add_ps(_mm_mul_ps(l, gLR), _mm_mul_ps(r, gRR));
                _mm_storeu_ps(accL + i0, _mm_add_ps(_mm_loadu_ps(accL + i0), _mm_mul_ps(amp, toL)));
                _mm_storeu_ps(accR + i0, _mm_add_ps(_mm_loadu_ps(accR + i0), _mm_mul_ps(amp, toR)));
                _mm_storeu_ps(laneL + i0, _mm_setzero_ps());
                _mm_storeu_ps(laneR + i0, _mm_setzero_ps());
                continue;
            }
            for (int i = i0; i < i0 + 4; ++i) {
                ll += dLL, rr += dRR, lr += dLR, rl += dRL;
                a += da;
                const float l = laneL[i], r = laneR[i];
                accL[i] += a * (l * ll + r * rl);
                accR[i] += a * (l * lr + r * rr);
                laneL[i] = laneR[i] = 0.0f;
            }
        }
        state.lToL[k] = ll, state.rToR[k] = rr, state.lToR[k] = lr, state.rToL[k] = rl;
        state.amplitude[k] = a;
    }

    float *outL = inContext->audioPool + inEntry->outputChannel * kBlockSamples + first;
    float *outR = outL + kBlockSamples;
    std::memcpy(outL, accL, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(outR, accR, sizeof(float) * static_cast<size_t>(n));
    std::fill_n(accL, n, 0.0f);
    std::fill_n(accR, n, 0.0f);
}
