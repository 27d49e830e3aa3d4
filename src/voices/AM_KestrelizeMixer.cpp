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
// Four lanes of six rows fill rows 0 to 23, and the four mutes follow as rows 24 to 27.
// getParamValueAddress decodes an index by this same layout, so the row count, the lane stride and
// the first mute row have to change together.
constexpr int kRowCount = 28;
constexpr int kRowsPerLane = 6;
constexpr int kFirstMuteRow = 24;
// Keeps the pan just inside -1 .. 1, so the square root of what remains on the near side stays
// near 0.001 at full pan instead of reaching zero.
constexpr float kPanLimit = 0.999999f;

// Builds the table lane by lane, though the mutes sit apart from their lanes at the end. Lane
// numbers in keys and names count from 1 while storage counts from 0: for k = 1 the volume row is
// 6 + 3 = 9 with the key "Vol2".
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

// The table is built on the first call and shared by every mixer instance; initialization of a
// function-local static is thread-safe.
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

// Copies the constructor's output base and channel count into the data block, and leaves the
// parameter values alone. The voice state may not exist yet, hence the test.
void AM_KestrelizeMixer::initData(AM_RenderContext *) {
    if (myVoiceState)
        static_cast<KestrelizeMixerState *>(myVoiceState)->firstBlock = 1;
    auto *data = static_cast<KestrelizeMixerData *>(myData);
    data->outputBase = myOutputBase;
    data->channelCount = myChannels;
}

// An index outside 0 .. 27 gives null, which callers must expect.
const ParamInfo *AM_KestrelizeMixer::getParamInfo(int inIndex) {
    return inIndex >= 0 && inIndex < kRowCount ? &rowsOfMixer().rows[inIndex] : nullptr;
}

int AM_KestrelizeMixer::getValueNames(int, const ValueNameList **outFirst) {
    if (outFirst)
        *outFirst = nullptr;
    return 0;
}

// The address is untyped: sources and mutes are integers, the other values floats, as the row's
// type in the table says. Index 15, for example, is lane 15 / 6 = 2 and remainder 3, which is
// volume[2].
void *AM_KestrelizeMixer::getParamValueAddress(int inIndex) {
    auto *data = static_cast<KestrelizeMixerData *>(myData);
    if (!data || inIndex < 0 || inIndex >= kRowCount)
        return nullptr;
    // Mutes must be taken out before the division: row 24 would otherwise decode as lane 4, one
    // past the last lane.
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

// Only marks the voices; the gains themselves are cleared by the next process call, which then
// fades in from silence. Without voice state the loop does not run.
void AM_KestrelizeMixer::reset(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v)
        static_cast<KestrelizeMixerState *>(voiceStateOf(v))->firstBlock = 1;
}

void AM_KestrelizeMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    const KestrelizeMixerData &data = *static_cast<const KestrelizeMixerData *>(inEntry->data);
    KestrelizeMixerState &state = *static_cast<KestrelizeMixerState *>(inEntry->voiceState);
    // Audio and control run at different rates: a chunk is 16 samples but 4 control positions, so
    // one position covers 4 samples.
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
    // The four lanes' amplitude ramps side by side: each lane still steps four times per control
    // position, but the lanes no longer wait on each other's chain.
    alignas(16) float amps[4][kBlockSamples];
    {
        static const float kNoSource[kControlValuesPerBlock] = {};
        const float *rows[4];
        for (int k = 0; k < 4; ++k) {
            const int32_t row = data.modSource[k];
            rows[k] = row > 0 && row < inContext->controlRowCount
                          ? inContext->controlValues + row * kControlValuesPerBlock + firstPosition
                          : kNoSource;
        }
        // The target is volume / 100 plus depth / 100 times the source, with no clamp afterwards.
        // A quarter of the distance is added per sample, so the ramp arrives within one control
        // position: volume 50 without modulation, starting from 0, gives 0.125, 0.25, 0.375, 0.5
        // and then holds.
        const __m128 depth = _mm_mul_ps(_mm_loadu_ps(data.modDepth), _mm_set1_ps(0.01f));
        const __m128 volume = _mm_mul_ps(_mm_loadu_ps(data.volume), _mm_set1_ps(0.01f));
        const __m128 quarter = _mm_set1_ps(0.25f);
        __m128 a = _mm_loadu_ps(state.amplitude);
        for (int j = 0; j < positions; ++j) {
            const __m128 source = _mm_setr_ps(rows[0][j], rows[1][j], rows[2][j], rows[3][j]);
            const __m128 target = _mm_add_ps(_mm_mul_ps(depth, source), volume);
            const __m128 da = _mm_mul_ps(_mm_sub_ps(target, a), quarter);
            __m128 a0 = _mm_add_ps(a, da);
            __m128 a1 = _mm_add_ps(a0, da);
            __m128 a2 = _mm_add_ps(a1, da);
            __m128 a3 = _mm_add_ps(a2, da);
            // Must be taken before the transpose, which overwrites a3. Up to here each register
            // holds one sample of the four lanes; afterwards each holds four samples of one lane,
            // ready to store.
            a = a3;
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _mm_store_ps(amps[0] + first + 4 * j, a0);
            _mm_store_ps(amps[1] + first + 4 * j, a1);
            _mm_store_ps(amps[2] + first + 4 * j, a2);
            _mm_store_ps(amps[3] + first + 4 * j, a3);
        }
        alignas(16) float last[4];
        _mm_store_ps(last, a);
        // A muted lane keeps its old amplitude, so after unmuting it ramps from where it last
        // sounded.
        for (int k = 0; k < 4; ++k)
            if (!data.mute[k])
                state.amplitude[k] = last[k];
    }

    // Each unmuted lane's pan gains now and their steps towards this call's pan.
    float *lanes[4][2];
    // Entries of muted lanes stay unset, so later code may reach these arrays only through the
    // live list. The order within a lane is left to left, right to right, left to right, right to
    // left.
    float gains[4][4], steps[4][4];
    bool steady = true;
    for (int k = 0; k < 4; ++k) {
        // Lanes are consecutive channel pairs from the input channel on. The pointers are set
        // before the mute test because muted lanes are cleared through them below.
        lanes[k][0] = inContext->audioPool + (inEntry->inputChannel + 2 * k) * kBlockSamples + first;
        lanes[k][1] = lanes[k][0] + kBlockSamples;
        if (data.mute[k])
            continue;
        // Pan modulation is read once, at the call's first control position, unlike the amplitude,
        // which follows every position.
        const float p = std::clamp(
            (sourceValue(inContext, data.panSource[k], firstPosition) * data.panDepth[k] + data.pan[k]) *
                0.01f,
            -kPanLimit, kPanLimit);
        // Panning moves one channel across and leaves the other in place. Pan 50 gives p = 0.5:
        // the left input goes to both sides at about 0.707, equal in power, while the right input
        // stays fully right. At p = 0 the matrix passes the pair straight through.
        float tLL = 1.0f, tRR = 1.0f, tLR = 0.0f, tRL = 0.0f;
        if (p >= 0.0f) {
            tLL = std::sqrt(1.0f - p);
            tLR = std::sqrt(p);
        } else {
            tRR = std::sqrt(1.0f + p);
            tRL = std::sqrt(-p);
        }
        const float ll = state.lToL[k], rr = state.rToR[k], lr = state.lToR[k], rl = state.rToL[k];
        gains[k][0] = ll, gains[k][1] = rr, gains[k][2] = lr, gains[k][3] = rl;
        steps[k][0] = (tLL - ll) * inverse, steps[k][1] = (tRR - rr) * inverse;
        steps[k][2] = (tLR - lr) * inverse, steps[k][3] = (tRL - rl) * inverse;
        // The comparison is exact, so even a rounding remainder from an earlier ramp takes the
        // moving path. A freshly started lane does too, since its gains begin at 0 and its target
        // always has a nonzero entry.
        steady = steady && steps[k][0] == 0.0f && steps[k][1] == 0.0f && steps[k][2] == 0.0f &&
                 steps[k][3] == 0.0f;
    }
    float *outL = inContext->audioPool + inEntry->outputChannel * kBlockSamples + first;
    float *outR = outL + kBlockSamples;

    int live[4], liveCount = 0;
    // The mixer consumes its input: muted lanes are cleared here, live ones while they are summed.
    // This has to precede the sum, because the output may share a lane's channels and a later
    // clear would wipe the result. With every lane muted the output becomes silence.
    for (int k = 0; k < 4; ++k) {
        if (data.mute[k]) {
            std::fill_n(lanes[k][0], n, 0.0f);
            std::fill_n(lanes[k][1], n, 0.0f);
        } else {
            live[liveCount++] = k;
        }
    }
    if (steady) {
        // No pan moves: one pass sums the lanes in order into registers, four samples at a time.
        for (int i = 0; i < n; i += 4) {
            // All live lanes are read at samples i .. i + 3 before the output is written there,
            // which is what lets the output overlap a lane.
            __m128 sumL = _mm_setzero_ps(), sumR = _mm_setzero_ps();
            for (int m = 0; m < liveCount; ++m) {
                const int k = live[m];
                const __m128 g = _mm_load_ps(amps[k] + first + i);
                const __m128 l = _mm_loadu_ps(lanes[k][0] + i), r = _mm_loadu_ps(lanes[k][1] + i);
                const __m128 toL = _mm_add_ps(_mm_mul_ps(l, _mm_set1_ps(gains[k][0])),
                                              _mm_mul_ps(r, _mm_set1_ps(gains[k][3])));
                const __m128 toR = _mm_add_ps(_mm_mul_ps(l, _mm_set1_ps(gains[k][2])),
                                              _mm_mul_ps(r, _mm_set1_ps(gains[k][1])));
                sumL = _mm_add_ps(sumL, _mm_mul_ps(g, toL));
                sumR = _mm_add_ps(sumR, _mm_mul_ps(g, toR));
                _mm_storeu_ps(lanes[k][0] + i, _mm_setzero_ps());
                _mm_storeu_ps(lanes[k][1] + i, _mm_setzero_ps());
            }
            // After the lanes are cleared: the output may be one of them.
            _mm_storeu_ps(outL + i, sumL);
            _mm_storeu_ps(outR + i, sumR);
        }
        // Nothing to store: with every step zero, the live lanes' saved pan gains already equal
        // their targets.
        return;
    }

    // Pans moving: the sixteen gain ramps (four per lane) step side by side, lanes across the
    // register, then the same one-pass sum reads them per sample.
    alignas(16) float ramps[4][4][kBlockSamples];
    {
        // Regroups the gains from per lane to per kind, so that one register steps the same gain
        // for four lanes. Muted lanes are filled with zeros and their ramps are never read.
        __m128 value[4], step[4];
        for (int g = 0; g < 4; ++g) {
            alignas(16) float v[4] = {}, d[4] = {};
            for (int m = 0; m < liveCount; ++m)
                v[live[m]] = gains[live[m]][g], d[live[m]] = steps[live[m]][g];
            value[g] = _mm_load_ps(v);
            step[g] = _mm_load_ps(d);
        }
        for (int i = 0; i < n; i += 4) {
            for (int g = 0; g < 4; ++g) {
                // The step is added before the first sample, so the last sample lands on the
                // target up to rounding: over 16 samples from 0 to 1, the first gain is 1/16 and
                // the last is 1.
                __m128 v0 = _mm_add_ps(value[g], step[g]);
                __m128 v1 = _mm_add_ps(v0, step[g]);
                __m128 v2 = _mm_add_ps(v1, step[g]);
                __m128 v3 = _mm_add_ps(v2, step[g]);
                value[g] = v3;
                _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
                _mm_store_ps(ramps[g][0] + i, v0);
                _mm_store_ps(ramps[g][1] + i, v1);
                _mm_store_ps(ramps[g][2] + i, v2);
                _mm_store_ps(ramps[g][3] + i, v3);
            }
        }
        alignas(16) float last[4][4];
        for (int g = 0; g < 4; ++g)
            _mm_store_ps(last[g], value[g]);
        // Saves the values the ramps really reached, not the targets, so the next call continues
        // without a jump. Muted lanes keep their earlier gains.
        for (int m = 0; m < liveCount; ++m) {
            const int k = live[m];
            state.lToL[k] = last[0][k], state.rToR[k] = last[1][k];
            state.lToR[k] = last[2][k], state.rToL[k] = last[3][k];
        }
    }
    for (int i = 0; i < n; i += 4) {
        __m128 sumL = _mm_setzero_ps(), sumR = _mm_setzero_ps();
        for (int m = 0; m < liveCount; ++m) {
            const int k = live[m];
            // The amplitudes are indexed from the start of the block, hence the offset by first,
            // while the pan ramps are indexed from the start of the call.
            const __m128 g = _mm_load_ps(amps[k] + first + i);
            const __m128 l = _mm_loadu_ps(lanes[k][0] + i), r = _mm_loadu_ps(lanes[k][1] + i);
            const __m128 toL = _mm_add_ps(_mm_mul_ps(l, _mm_load_ps(ramps[0][k] + i)),
                                          _mm_mul_ps(r, _mm_load_ps(ramps[3][k] + i)));
            const __m128 toR = _mm_add_ps(_mm_mul_ps(l, _mm_load_ps(ramps[2][k] + i)),
                                          _mm_mul_ps(r, _mm_load_ps(ramps[1][k] + i)));
            sumL = _mm_add_ps(sumL, _mm_mul_ps(g, toL));
            sumR = _mm_add_ps(sumR, _mm_mul_ps(g, toR));
            _mm_storeu_ps(lanes[k][0] + i, _mm_setzero_ps());
            _mm_storeu_ps(lanes[k][1] + i, _mm_setzero_ps());
        }
        _mm_storeu_ps(outL + i, sumL);
        _mm_storeu_ps(outR + i, sumR);
    }
}
