#pragma once
// What every process function of the wavetable oscillator shares: the call's view of its buffers
// and control rows, the gains with the zone gain and the silence path, pitch to increment, the
// phase offset, the table read with its crossfade, the render countdown, the voice start, the
// sync restart with its four-step ring, and the two sample loops (free and sync/PWM) over one,
// two or four main waves. The single forms live in CurveOscSingle.cpp, the unison forms in
// CurveOscUnison.cpp; both instantiate the loops below.
//
// Phases: table readers are 27-bit (a cycle is 2^27; bits 16-26 index the 2048 entries, bits
// 10-15 the 1/64 fraction), sync masters 23-bit. Offsets are 23-bit fractions of a cycle; added
// once per sample over a 16-sample chunk they move a 27-bit reader by the offset's change.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_math.h"
#include "sources/CurveOsc.h"
#include "sources/KeyVelZones.h"
#include "sources/SourceCall.h"

namespace CurveOscPlayer {

constexpr uint32_t kReaderMask = 0x7FFFFFFu; // 27 bits
constexpr uint32_t kMasterMask = 0x7FFFFFu;  // 23 bits
constexpr uint32_t kMasterWrap = 8388607u;   // a master above this restarts (lowered by it, not 2^23)
constexpr uint32_t kQuarterCycle = 1u << 25; // reset phase; as a 23-bit offset, four whole cycles
constexpr float kSyncWeights[4] = {0.2f, 0.4f, 0.6f, 0.8f};

// Entry k = k / 64: the reader's interpolation fraction.
inline constexpr std::array<float, 64> kFraction = [] {
    std::array<float, 64> table{};
    for (int k = 0; k < 64; ++k)
        table[static_cast<size_t>(k)] = static_cast<float>(k) / 64.0f;
    return table;
}();

// The 23 fraction bits of the float 1 + x.
inline uint32_t fractionBits(float inX) {
    return std::bit_cast<uint32_t>(1.0f + inX) & 0x7FFFFFu;
}

// The table at a 27-bit phase, interpolated, at crossfade weight t (1: previous table, 0: new).
inline float readTable(const float *inTable, uint32_t inPhase, float inFade) {
    const float *e = inTable + 2 * ((inPhase >> 16) & 2047u);
    const float r = kFraction[(inPhase >> 10) & 63u];
    return (e[0] + r * (e[2] - e[0])) + inFade * (e[1] + r * (e[3] - e[1]));
}
// readTable, or while no crossfade runs (t and its step 0) the new table alone.
template <bool Fading> inline float readAt(const float *inTable, uint32_t inPhase, float inFade) {
    if constexpr (Fading)
        return readTable(inTable, inPhase, inFade);
    const float *e = inTable + 2 * ((inPhase >> 16) & 2047u);
    return e[0] + kFraction[(inPhase >> 10) & 63u] * (e[2] - e[0]);
}
// The table point at a 27-bit phase, without interpolation.
inline float tablePoint(const float *inTable, uint32_t inPhase, float inFade) {
    const float *e = inTable + 2 * ((inPhase >> 16) & 2047u);
    return e[0] + inFade * e[1];
}

// Note to Hz by the shared cubic 2^x (any pitch; far-out arguments are clamped there).
inline float cubicFrequency(float inPitch) {
    return AM_math::NoteToFrequency(inPitch);
}
// The 27-bit reader increment and the 23-bit master increment of a frequency.
inline uint32_t readerIncrement(float inFrequency, float inInverseRate) {
    return fractionBits(inFrequency * inInverseRate) << 4;
}
inline uint32_t masterIncrement(float inFrequency, float inInverseRate) {
    return fractionBits(inFrequency * inInverseRate);
}

// --- the call ----------------------------------------------------------------------------------

// The shared call frame with the oscillator's data block and voice.
struct Call : SourceCall {
    bool starting; // the voice start is pending
    const CurveOscData &data;
    CurveOscVoice &voice;
    ModuleProcessContext *entry;

    Call(const int *inStart, const int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext)
        : SourceCall(inStart, inCount, inEntry, inContext),
          starting(static_cast<const CurveOscVoice *>(inEntry->voiceState)->renderRequest != 0),
          data(*static_cast<const CurveOscData *>(inEntry->data)),
          voice(*static_cast<CurveOscVoice *>(inEntry->voiceState)), entry(inEntry) {}
};

// A voice without a table passes its input on and says so once; its state stays as it was.
inline bool tableMissing(const Call &inCall) {
    if (inCall.voice.WaveTables)
        return false;
    inCall.passInput();
    if (!inCall.voice.missingTableLogged) {
        inCall.voice.missingTableLogged = 1;
        AM_AudioThreadLog::post("myData->WaveTables is NULL");
    }
    return true;
}

// --- gains -------------------------------------------------------------------------------------

struct GainRule {
    float volumeScale; // per unit of Vol: 0.01, or 0.006 in the value-3 forms
    float panLow, panHigh;
};
constexpr GainRule kSingleFreeGains = {0.01f, 0.0f, 1.0f};
constexpr GainRule kGains = {0.01f, 0.001f, 0.999f};
constexpr GainRule kPoly3Gains = {0.006f, 0.001f, 0.999f};

template <int N> struct Gains {
    float left[N], right[N], stepLeft[N], stepRight[N];
    float targetLeft[N], targetRight[N]; // kept for the next call, without the zone gain
    float zone;
    void step() {
        for (int w = 0; w < N; ++w) {
            left[w] += stepLeft[w];
            right[w] += stepRight[w];
        }
    }
};

// A gain's step per sample times the zone gain; a gain that holds (a zero difference) needs no
// division for its zero step.
inline float gainStep(float inTarget, float inFrom, float inSamples, float inZone) {
    const float difference = inTarget - inFrom;
    return (difference == 0.0f ? difference : difference / inSamples) * inZone;
}

// Targets from the call's last control value with equal-power pan per wave (inWidth: the wave's
// term added to the pan position), ramped from the last call's targets, times the zone gain. At
// a voice start the zone gain is taken for the note and the gains start at their targets. False
// when the call is silent (current gains and steps of waves 1 and 2 sum to no more than 0). The
// voice's gains are not written here (storeGains), so a silent call or a missing table leaves them
// as they were.
template <int N>
bool setUpGains(const Call &inCall, const GainRule &inRule, const float (&inWidth)[N], Gains<N> &outGains) {
    const CurveOscData &d = inCall.data;
    CurveOscVoice &v = inCall.voice;
    const int j = inCall.lastControl();
    float volume = d.VolDt * 0.01f * inCall.control(d.VolSc, j) + d.Vol * inRule.volumeScale;
    volume = volume > 2.0f ? 2.0f : (volume > 0.0f ? volume : 0.0f);
    const float pan = d.PanDt * 0.01f * inCall.control(d.PanSc, j) + d.Pan * 0.005f + 0.5f;
    const float zone = inCall.starting
                           ? zoneGain(&d.KVsc, &inCall.context->voiceKey, &inCall.context->voiceVelocity)
                           : v.zoneGainValue;
    const float samples = static_cast<float>(inCall.samples);
    float *targetLeft = outGains.targetLeft, *targetRight = outGains.targetRight;
    outGains.zone = zone;
    for (int w = 0; w < N; ++w) {
        float p = pan + inWidth[w];
        p = p < inRule.panLow ? inRule.panLow : (p > inRule.panHigh ? inRule.panHigh : p);
        targetLeft[w] = std::sqrt(1.0f - p) * volume; // equal-power pan
        targetRight[w] = std::sqrt(p) * volume;
        const float fromLeft = inCall.starting ? targetLeft[w] : v.gainLeft[w];
        const float fromRight = inCall.starting ? targetRight[w] : v.gainRight[w];
        outGains.left[w] = fromLeft * zone;
        outGains.right[w] = fromRight * zone;
        outGains.stepLeft[w] = gainStep(targetLeft[w], fromLeft, samples, zone);
        outGains.stepRight[w] = gainStep(targetRight[w], fromRight, samples, zone);
    }
    float sum = 0.0f;
    for (int w = 0; w < (N < 2 ? N : 2); ++w)
        sum = sum + outGains.left[w] + outGains.right[w] + outGains.stepLeft[w] + outGains.stepRight[w];
    return sum > 0.0f;
}

// At the end of a call that played: the targets and the note's zone gain.
template <int N> void storeGains(CurveOscVoice &ioVoice, const Gains<N> &inGains) {
    for (int w = 0; w < N; ++w) {
        ioVoice.gainLeft[w] = inGains.targetLeft[w];
        ioVoice.gainRight[w] = inGains.targetRight[w];
    }
    ioVoice.zoneGainValue = inGains.zone;
}

// --- pitch and offset --------------------------------------------------------------------------

// P = 76 + Tune + key scale * 0.64 * key + tune modulation + vibrato (+ Detune * 0.01).
inline float basePitch(const Call &inCall, int j, bool inWithDetune) {
    const CurveOscData &d = inCall.data;
    float p = 76.0f + d.Tune;
    p = p + d.KeyScl * 0.64f * inCall.control(d.KeySrc, j);
    p = p + d.TMDpt * inCall.control(d.TMSrc, j);
    p = p + d.VtoD * 0.005f * inCall.control(d.VtoS, j);
    return inWithDetune ? p + d.Dtun * 0.01f : p;
}
// The sync shift S = SyncTune + its modulation, in semitones.
inline float syncShift(const Call &inCall, int j) {
    const CurveOscData &d = inCall.data;
    return d.Sync + d.SncDt * inCall.control(d.SncSc, j);
}
inline bool syncOn(const Call &inCall) {
    return inCall.data.SncOn >= 1;
}
// The chunk's phase offset, a 23-bit fraction of a cycle within [0.001, 0.999].
inline int32_t phaseOffset(const Call &inCall, int j) {
    const CurveOscData &d = inCall.data;
    float q = d.PhsMDpt * 0.01f * inCall.control(d.PhsMSrc, j) + d.Phse * 0.005f;
    if (q != q)
        q = 0.001f;
    q = ((std::fabs(q - 0.001f) + 1.0f) - std::fabs(q - 0.999f)) * 0.5f;
    return static_cast<int32_t>(fractionBits(q));
}

// What a form works out per chunk.
template <int N> struct ChunkPitch {
    uint32_t increment[N]{};       // 27-bit reader increments
    uint32_t masterIncrement[N]{}; // 23-bit, 0 without sync
    float ratio[N]{};              // reader over master frequency, for restarts
    float renderPitch = 0.0f;      // what the renderer compares with its last pitch
};

// --- the render countdown ----------------------------------------------------------------------

struct Fade {
    float position, step;
    int32_t countdown;
};

// Once per chunk before its samples: true when the renderer ran (its fade and countdown are
// then taken from the voice).
inline void renderChunk(const Call &inCall, int k, float inPitch, uint32_t inIncrement, Fade &outFade) {
    int chunk = inCall.start + k;
    float pitch = inPitch;
    int bits = static_cast<int>(inIncrement >> 4);
    CurveOsc::renderWavetable(&chunk, &pitch, &bits, inCall.entry, inCall.context);
    outFade = {inCall.voice.fadePosition, inCall.voice.fadeStep, inCall.voice.renderCountdown};
}
inline bool countDown(const Call &inCall, int k, float inPitch, uint32_t inIncrement, Fade &ioFade) {
    if (--ioFade.countdown > 0)
        return false;
    renderChunk(inCall, k, inPitch, inIncrement, ioFade);
    return true;
}

// --- extra waves ---------------------------------------------------------------------------------

// The forms without extra waves.
struct NoExtras {
    static constexpr bool kActive = false;
};

// --- the free loop -------------------------------------------------------------------------------

// One voice of the free loop while a call runs: its gains, readers, held outputs, offset and fade,
// and the chunk's reader advances. The one-voice loop and the voice-lane loop share it, so both
// prepare every voice and chunk with the same operations.
template <int N> struct FreeVoice {
    Gains<N> gains;
    uint32_t phase[N];
    float held[N];
    int32_t previousOffset;
    Fade fade;
    uint32_t advance[N];
};

// The call's set-up after the gains: false when the voice has no table.
template <int N, class Extras> bool beginReaders(Call &ioCall, Extras &ioExtras, FreeVoice<N> &outVoice) {
    if (tableMissing(ioCall))
        return false;
    const CurveOscVoice &v = ioCall.voice;
    for (int w = 0; w < N; ++w) {
        outVoice.phase[w] = ioCall.starting && ioCall.data.RePhs ? kQuarterCycle : v.tablePhase[w];
        outVoice.held[w] = ioCall.starting ? 0.0f : v.heldValue[w];
    }
    outVoice.previousOffset = ioCall.starting ? static_cast<int32_t>(kQuarterCycle) : v.pwmOffset;
    outVoice.fade = {v.fadePosition, v.fadeStep, ioCall.starting ? 0 : v.renderCountdown};
    if constexpr (Extras::kActive)
        ioExtras.begin(ioCall);
    return true;
}
// The call's set-up: false when the call is over already (silent: the input passed on; or the
// voice has no table).
template <int N, class Extras>
bool beginFree(Call &ioCall, const GainRule &inRule, const float (&inWidth)[N], Extras &ioExtras,
               FreeVoice<N> &outVoice) {
    if (!setUpGains(ioCall, inRule, inWidth, outVoice.gains)) {
        ioCall.passInput();
        return false;
    }
    return beginReaders(ioCall, ioExtras, outVoice);
}

// Chunk k before its samples: pitch, offset, the render countdown and the advances. True when the
// chunk's samples crossfade. inPitchFn (call, chunk control index, ChunkPitch&, extras) fills the
// increments and the renderer's pitch.
template <int N, class Extras, class PitchFn>
bool prepareFreeChunk(Call &ioCall, int k, Extras &ioExtras, PitchFn &inPitchFn, FreeVoice<N> &ioVoice) {
    const int j = ioCall.chunkControl(k);
    ChunkPitch<N> pitch;
    inPitchFn(ioCall, j, pitch, ioExtras);
    const int32_t offset = phaseOffset(ioCall, j);
    uint32_t step = static_cast<uint32_t>(offset - ioVoice.previousOffset);
    ioVoice.previousOffset = offset;
    if (countDown(ioCall, k, pitch.renderPitch, pitch.increment[0], ioVoice.fade) && ioCall.starting) {
        // The voice start's whole offset at once.
        for (int w = 0; w < N; ++w)
            ioVoice.phase[w] += 16u * step;
        step = 0;
    }
    for (int w = 0; w < N; ++w)
        ioVoice.advance[w] = pitch.increment[w] + step;
    return ioVoice.fade.position != 0.0f || ioVoice.fade.step != 0.0f;
}

// The samples of chunk k, one voice.
template <bool Fading, int N, class Extras>
void freeSamples(Call &ioCall, int k, Extras &ioExtras, FreeVoice<N> &ioVoice) {
    const float *table = ioCall.voice.WaveTables;
    Gains<N> &gains = ioVoice.gains;
    uint32_t(&phase)[N] = ioVoice.phase;
    float(&held)[N] = ioVoice.held;
    Fade &fade = ioVoice.fade;
    const int first = kChunkSamples * k;
    for (int s = first; s < first + kChunkSamples; ++s) {
        float sumLeft = gains.left[0] * held[0], sumRight = gains.right[0] * held[0];
        for (int w = 1; w < N; ++w) {
            sumLeft += gains.left[w] * held[w];
            sumRight += gains.right[w] * held[w];
        }
        ioCall.outLeft[s] = ioCall.inLeft[s] + sumLeft;
        ioCall.outRight[s] = ioCall.inRight[s] + sumRight;
        for (int w = 0; w < N; ++w)
            phase[w] += ioVoice.advance[w];
        if constexpr (Extras::kActive)
            ioExtras.advanceFree();
        gains.step();
        if constexpr (Fading)
            fade.position += fade.step;
        for (int w = 0; w < N; ++w)
            held[w] = readAt<Fading>(table, phase[w], fade.position);
        if constexpr (Extras::kActive)
            ioExtras.template addFree<Fading>(table, fade.position, held);
    }
}

// The call's end without the gains: the voice keeps its readers, held outputs, offset and fade.
template <int N, class Extras> void endReaders(Call &ioCall, Extras &ioExtras, const FreeVoice<N> &inVoice) {
    CurveOscVoice &v = ioCall.voice;
    for (int w = 0; w < N; ++w) {
        v.tablePhase[w] = inVoice.phase[w] & kReaderMask;
        v.heldValue[w] = inVoice.held[w];
    }
    if constexpr (Extras::kActive)
        ioExtras.end(ioCall);
    v.pwmOffset = inVoice.previousOffset;
    v.fadePosition = inVoice.fade.position;
    v.fadeStep = inVoice.fade.step;
    v.renderCountdown = inVoice.fade.countdown;
    v.renderRequest = 0;
}
// The call's end: the voice keeps its readers, held outputs, gains, offset and fade.
template <int N, class Extras> void endFree(Call &ioCall, Extras &ioExtras, const FreeVoice<N> &inVoice) {
    endReaders(ioCall, ioExtras, inVoice);
    storeGains(ioCall.voice, inVoice.gains);
}

// Waves without sync or PWM: one reader per wave, the output held one sample ahead.
template <int N, class Extras, class PitchFn>
void playFree(Call &ioCall, const GainRule &inRule, const float (&inWidth)[N], Extras &ioExtras,
              PitchFn &&inPitchFn) {
    FreeVoice<N> voice;
    if (!beginFree(ioCall, inRule, inWidth, ioExtras, voice))
        return;
    for (int k = 0; k < ioCall.chunks; ++k) {
        if (prepareFreeChunk(ioCall, k, ioExtras, inPitchFn, voice))
            freeSamples<true>(ioCall, k, ioExtras, voice);
        else
            freeSamples<false>(ioCall, k, ioExtras, voice);
    }
    endFree(ioCall, ioExtras, voice);
}

// --- the sync/PWM loop ---------------------------------------------------------------------------

// One main wave of the sync/PWM forms while a call runs.
struct SyncedWave {
    uint32_t main, second, master;
    float *ring;
};

// Waves with a second reader, the sync master and the three-sample ring. inSharedRatio: every
// wave restarts with wave 1's frequency ratio. inPitchFn as in playFree.
template <int N, class Extras, class PitchFn>
void playSynced(Call &ioCall, const GainRule &inRule, const float (&inWidth)[N], bool inSharedRatio,
                Extras &ioExtras, PitchFn &&inPitchFn) {
    Gains<N> gains;
    if (!setUpGains(ioCall, inRule, inWidth, gains)) {
        ioCall.passInput();
        return;
    }
    if (tableMissing(ioCall))
        return;
    CurveOscVoice &v = ioCall.voice;
    const CurveOscData &d = ioCall.data;
    SyncedWave wave[N];
    for (int w = 0; w < N; ++w) {
        SyncedWave &x = wave[w];
        x.ring = v.syncRing[w];
        if (ioCall.starting) {
            x.main = d.RePhs ? kQuarterCycle : v.tablePhase[w];
            x.second = x.main;
            x.master = d.RePhs ? 0u : v.masterPhase[w];
            std::memset(x.ring, 0, sizeof(float) * 4);
        } else {
            x.main = v.tablePhase[w];
            x.second = v.tablePhase[w + 4];
            x.master = v.masterPhase[w];
        }
    }
    int32_t previousOffset = ioCall.starting ? static_cast<int32_t>(kQuarterCycle) : v.pwmOffset;
    Fade fade = {v.fadePosition, v.fadeStep, ioCall.starting ? 0 : v.renderCountdown};
    const float pwm = d.PwmOn ? 0.5f : 0.0f;
    const float rest = 1.0f - pwm;
    if constexpr (Extras::kActive)
        ioExtras.begin(ioCall);
    const float *table = v.WaveTables;

    for (int k = 0; k < ioCall.chunks; ++k) {
        const int j = ioCall.chunkControl(k);
        ChunkPitch<N> pitch;
        inPitchFn(ioCall, j, pitch, ioExtras);
        const int32_t offset = phaseOffset(ioCall, j);
        uint32_t step = static_cast<uint32_t>(offset - previousOffset);
        previousOffset = offset;
        if (countDown(ioCall, k, pitch.renderPitch, pitch.increment[0], fade) && ioCall.starting) {
            for (int w = 0; w < N; ++w) {
                wave[w].main += 16u * step;
                wave[w].second -= 16u * step;
            }
            step = 0;
        }
        if constexpr (Extras::kActive)
            ioExtras.chunkOffset(static_cast<uint32_t>(offset) * 16u);
        const int first = kChunkSamples * k;
        auto samples = [&](auto inFading) {
            constexpr bool fading = decltype(inFading)::value;
            int R = 0;
            // The wave's output value at its readers' present phases.
            auto value = [&](int w) {
                float main = readAt<fading>(table, wave[w].main, fade.position);
                if constexpr (Extras::kActive)
                    if (pwm != 0.0f)
                        main = main + ioExtras.groupSynced(w);
                return pwm * main - rest * readAt<fading>(table, wave[w].second, fade.position);
            };
            for (int s = first; s < first + kChunkSamples; ++s) {
                for (int w = 0; w < N; ++w) {
                    wave[w].main += pitch.increment[w] + step;
                    wave[w].second += pitch.increment[w] - step;
                    wave[w].master += pitch.masterIncrement[w];
                }
                if constexpr (Extras::kActive)
                    ioExtras.advanceSynced();
                if constexpr (fading)
                    fade.position += fade.step;
                gains.step();
                if constexpr (Extras::kActive)
                    if (pwm != 0.0f)
                        ioExtras.preparePulses(fade.position);
                for (int w = 0; w < N; ++w)
                    wave[w].ring[R] = value(w);
                for (int w = 0; w < N; ++w) {
                    SyncedWave &x = wave[w];
                    if (x.master <= kMasterWrap)
                        continue;
                    // Restart: the readers jump to where the restarted wave stands, the last four
                    // ring entries blend into it, weight 0.2 (output now) to 0.8 (just computed).
                    x.master -= kMasterWrap;
                    const float ratio = pitch.ratio[inSharedRatio ? 0 : w];
                    const uint32_t M = pitch.increment[w];
                    const uint32_t restart =
                        fractionBits(ratio * (static_cast<float>(x.master) * (1.0f / 8388608.0f))) << 4;
                    const uint32_t target = restart - 4u * M;
                    x.second += target - x.main;
                    x.main = target;
                    if constexpr (Extras::kActive)
                        ioExtras.restart(w);
                    int r = R;
                    for (float weight : kSyncWeights) {
                        x.main += M;
                        x.second += M;
                        r = (r + 1) & 3;
                        x.ring[r] = weight * value(w) + (1.0f - weight) * x.ring[r];
                    }
                }
                R = (R + 1) & 3;
                float sumLeft = gains.left[0] * wave[0].ring[R], sumRight = gains.right[0] * wave[0].ring[R];
                for (int w = 1; w < N; ++w) {
                    sumLeft += gains.left[w] * wave[w].ring[R];
                    sumRight += gains.right[w] * wave[w].ring[R];
                }
                ioCall.outLeft[s] = ioCall.inLeft[s] + sumLeft;
                ioCall.outRight[s] = ioCall.inRight[s] + sumRight;
            }
        };
        if (fade.position != 0.0f || fade.step != 0.0f)
            samples(std::true_type{});
        else
            samples(std::false_type{});
    }

    for (int w = 0; w < N; ++w) {
        v.tablePhase[w] = wave[w].main & kReaderMask;
        v.tablePhase[w + 4] = wave[w].second & kReaderMask;
        v.masterPhase[w] = wave[w].master & kMasterMask;
    }
    if constexpr (Extras::kActive)
        ioExtras.end(ioCall);
    storeGains(v, gains);
    v.pwmOffset = previousOffset;
    v.fadePosition = fade.position;
    v.fadeStep = fade.step;
    v.renderCountdown = fade.countdown;
    v.renderRequest = 0;
}

// A one-voice process function: the call, the form's extras and pan terms (inWidthFn), then the
// free or the sync/PWM loop.
template <int N, bool Synced, class Extras = NoExtras, class WidthFn, class PitchFn>
void playForm(const int *inStart, const int *inCount, ModuleProcessContext *inEntry,
              AM_RenderContext *inContext, const GainRule &inRule, WidthFn &&inWidthFn, PitchFn &&inPitchFn,
              bool inSharedRatio = false) {
    if (*inCount <= 0)
        return;
    Call call(inStart, inCount, inEntry, inContext);
    Extras extras;
    float width[N];
    inWidthFn(call, width);
    if constexpr (Synced)
        playSynced<N>(call, inRule, width, inSharedRatio, extras, inPitchFn);
    else
        playFree<N>(call, inRule, width, extras, inPitchFn);
}

} // namespace CurveOscPlayer
