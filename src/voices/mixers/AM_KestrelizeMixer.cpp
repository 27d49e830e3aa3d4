// The effect-mode mixer: its stored table and the four-lane pan, volume and sum.

#include "voices/mixers/AM_KestrelizeMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/AM_Simd.h"
#include "voices/mixers/MixerLaneRows.h"

using AM_simd::Float4;

namespace {

// Mixes four stereo lanes into one pair. process first works out all four amplitude ramps from
// volume and modulation, then takes each lane through a 2x2 pan matrix into two accumulators in
// the voice state, clearing the lane as it goes, and at the end moves the sum to the output. Gains
// and amplitudes persist in the state between calls, so changes ramp; reset and forgetSound make
// them start from 0.
constexpr int kRowsPerLane = 6;
constexpr int kFirstMuteRow = 24;
// Just under 1, so at a hard pan the smaller root is about 0.001 and not 0.
constexpr float kPanLimit = 0.999999f;

// Six rows per lane, then the four mutes.
constexpr auto kKestrelizeMixerRows = [] {
    std::array<ModuleRow, 28> rows{};
    for (int k = 0; k < 4; ++k) {
        const auto lane = mixerLaneRows<KestrelizeMixerData, false>(k * kRowsPerLane, k);
        for (size_t i = 0; i < lane.size(); ++i)
            rows[size_t(k * kRowsPerLane) + i] = lane[i];
        rows[size_t(kFirstMuteRow + k)] = mixerMuteRow<KestrelizeMixerData>(kFirstMuteRow + k, k);
    }
    return rows;
}();
static_assert(rowsInOrder(kKestrelizeMixerRows));

// The value of a modulation row at a control position; row 0 (no source) reads 0.
float sourceValue(const AM_RenderContext *inContext, int32_t inRow, int inPosition) {
    return inRow > 0 && inRow < inContext->controlRowCount
               ? inContext->controlValues[inRow * kControlValuesPerBlock + inPosition]
               : 0.0f;
}

} // namespace

AM_KestrelizeMixer::AM_KestrelizeMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels,
                                       int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myOutputBase(inOutputBase) {
    setup(AM_Type_AudioModule, static_cast<int>(kKestrelizeMixerRows.size()), inChannels, 0, 0);
}

void AM_KestrelizeMixer::initData(AM_RenderContext *) {
    if (myVoiceState)
        static_cast<KestrelizeMixerState *>(myVoiceState)->firstBlock = 1;
    auto *data = static_cast<KestrelizeMixerData *>(myData);
    data->outputBase = myOutputBase;
}

ModuleTable AM_KestrelizeMixer::moduleTable() {
    return kKestrelizeMixerRows;
}

ModuleProcessFn AM_KestrelizeMixer::getProcessFunction(AM_RenderContext *) {
    return &process;
}

// Only raises the flag: the next process call zeroes the gains and amplitudes itself. The
// accumulators need no clearing here, as process leaves its span of them at 0.
void AM_KestrelizeMixer::reset(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v)
        static_cast<KestrelizeMixerState *>(voiceStateOf(v))->firstBlock = 1;
}

// The gains ramp up from 0 again, as in a new instance.
void AM_KestrelizeMixer::forgetSound(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v) {
        auto &state = *static_cast<KestrelizeMixerState *>(voiceStateOf(v));
        state = {};
        // Has to follow the wipe, which clears the flag too.
        state.firstBlock = 1;
    }
}

void AM_KestrelizeMixer::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    const KestrelizeMixerData &data = *static_cast<const KestrelizeMixerData *>(inEntry->data);
    KestrelizeMixerState &state = *static_cast<KestrelizeMixerState *>(inEntry->voiceState);
    const int first = *inStart * kChunkSamples, n = *inCount * kChunkSamples;
    // Four control positions per unit, and the amplitude loop writes four samples for each, so the
    // ramps fill n samples only while kChunkSamples is 16.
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
        const Float4 depth = Float4::loadUnaligned(data.modDepth) * 0.01f;
        const Float4 volume = Float4::loadUnaligned(data.volume) * 0.01f;
        const Float4 quarter = 0.25f;
        Float4 a = Float4::loadUnaligned(state.amplitude);
        for (int j = 0; j < positions; ++j) {
            const Float4 source = Float4(rows[0][j], rows[1][j], rows[2][j], rows[3][j]);
            // Volume 80 with depth 50 and a source at 0.5 gives 0.25 + 0.8 = 1.05; nothing clamps
            // the result.
            const Float4 target = depth * source + volume;
            // Four equal steps reach the target on the position's last sample: from 0 to 1 they
            // are 0.25, 0.5, 0.75 and 1.
            const Float4 da = (target - a) * quarter;
            Float4 a0 = a + da;
            Float4 a1 = a0 + da;
            Float4 a2 = a1 + da;
            Float4 a3 = a2 + da;
            // Taken before the transpose, which turns a0 to a3 from one sample of four lanes each
            // into four samples of one lane each.
            a = a3;
            AM_simd::transpose4(a0, a1, a2, a3);
            a0.store(amps[0] + 4 * j);
            a1.store(amps[1] + 4 * j);
            a2.store(amps[2] + 4 * j);
            a3.store(amps[3] + 4 * j);
        }
        alignas(16) float last[4];
        a.store(last);
        // A muted lane keeps the amplitude it had, and its pan gains below, so after unmuting it
        // ramps on from there.
        for (int k = 0; k < 4; ++k)
            if (!data.mute[k])
                state.amplitude[k] = last[k];
    }

    for (int k = 0; k < 4; ++k) {
        float *laneL = inContext->audioPool + (inEntry->inputChannel + 2 * k) * kBlockSamples + first;
        float *laneR = laneL + kBlockSamples;
        if (data.mute[k]) {
            std::fill_n(laneL, n, 0.0f);
            std::fill_n(laneR, n, 0.0f);
            continue;
        }
        // Pan is read once per span, at its first position, while the amplitude follows every
        // position. Pan -30 with depth 50 and a source at 1 gives p = 0.2.
        const float p = std::clamp(
            (sourceValue(inContext, data.panSource[k], firstPosition) * data.panDepth[k] + data.pan[k]) *
                0.01f,
            -kPanLimit, kPanLimit);
        float tLL = 1.0f, tRR = 1.0f, tLR = 0.0f, tRL = 0.0f;
        // Only the side panned away from is split, and its squared gains add up to 1: p = 0.36
        // keeps 0.8 of left in left and sends 0.6 to right, with right untouched. At p = 0 the
        // matrix passes both sides straight through.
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
        const float *amp = amps[k];
        // Taken only when the gains equal their targets exactly; a rounding remainder from the
        // last ramp still goes through the loop below. The amplitude ramp applies either way, and
        // the gains need no storing as they did not move.
        if (dLL == 0.0f && dRR == 0.0f && dLR == 0.0f && dRL == 0.0f) {
            const Float4 gLL = ll, gRR = rr, gLR = lr, gRL = rl;
            for (int i = 0; i < n; i += 4) {
                const Float4 g = Float4::load(amp + i);
                const Float4 l = Float4::loadUnaligned(laneL + i), r = Float4::loadUnaligned(laneR + i);
                const Float4 toL = l * gLL + r * gRL;
                const Float4 toR = l * gLR + r * gRR;
                (Float4::loadUnaligned(accL + i) + g * toL).storeUnaligned(accL + i);
                (Float4::loadUnaligned(accR + i) + g * toR).storeUnaligned(accR + i);
                Float4::zero().storeUnaligned(laneL + i);
                Float4::zero().storeUnaligned(laneR + i);
            }
            continue;
        }
        for (int i = 0; i < n; ++i) {
            ll += dLL, rr += dRR, lr += dLR, rl += dRL;
            const float a = amp[i], l = laneL[i], r = laneR[i];
            accL[i] += a * (l * ll + r * rl);
            accR[i] += a * (l * lr + r * rr);
            laneL[i] = laneR[i] = 0.0f;
        }
        state.lToL[k] = ll, state.rToR[k] = rr, state.lToR[k] = lr, state.rToL[k] = rl;
    }

    float *outL = inContext->audioPool + inEntry->outputChannel * kBlockSamples + first;
    float *outR = outL + kBlockSamples;
    // Written only after every lane has been read and cleared, so the output pair may share
    // channels with a lane without being wiped or mixed in again.
    std::memcpy(outL, accL, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(outR, accR, sizeof(float) * static_cast<size_t>(n));
    // The lanes add onto the accumulators, so they must be back at 0 before this span comes round
    // again.
    std::fill_n(accL, n, 0.0f);
    std::fill_n(accR, n, 0.0f);
}
