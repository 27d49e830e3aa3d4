#pragma once
// The voice-lane form of the wavetable oscillator's free loop: up to four voices in one call, each
// SSE lane one voice. The lanes take every voice's readers from its state and give them back at
// the call's end (beginReaders, endFree in the lanes), but for a steady group's kept call, which
// leaves them parked in its record until something reads the voices; each chunk's pitch, offset,
// render countdown and advances and its samples run in the lanes, with the one-voice code's float
// operations in the same order, so each voice's output and state are the one-voice form's to the
// bit. A lane whose countdown runs out renders through the one-voice code. Each lane reads its own
// voice's table: four unaligned loads of an entry pair and its successor, turned into the lanes'
// values by shuffles.
//
// Renders run per chunk in voice order, so while a slot uses "Turbulence" (one generator shared by
// every voice) the voices are played one after another instead: a render's draws then come in the
// order the one-voice form takes them.

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/AM_Simd.h"
#include "sources/CurveOscEffects.h"
#include "sources/CurveOscLanesWide.h"
#include "sources/CurveOscPlayer.h"

namespace CurveOscPlayer {

// True while a slot of the module draws from the generator all voices share.
inline bool drawsSharedNoise(const ModuleProcessContext *inEntry) {
    const auto &d = *static_cast<const CurveOscData *>(inEntry->data);
    return d.FX1Tp == kTurbulenceType || d.FX2Tp == kTurbulenceType;
}

// The one-voice process function for each voice of a group.
inline void playEachVoice(ModuleProcessFn inProcess, const int *inStart, const int *inCount,
                          ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts,
                          int inVoices) {
    for (int k = 0; k < inVoices; ++k) {
        int start = *inStart, count = *inCount;
        inProcess(&start, &count, inEntries[k], inContexts[k]);
    }
}

// The four lanes' tables (a lane without a voice reads another lane's).
struct LaneTables {
    const char *base[kLaneVoices];
};

// The chunk's crossfade in the lanes: position, step, and the mask of the lanes that fade.
struct LaneFade {
    __m128 position, step, mask;
};

// The reader's interpolation fraction k / 64 (exact, as the table of fractions holds it): k * 1024
// converts exactly, and scaling by 2^-16 is exact too, so the bits need no shift down first.
inline __m128 laneFraction(__m128i inPhase) {
    const __m128i k = _mm_and_si128(inPhase, _mm_set1_epi32(63 << 10));
    return AM_simd::Float4(_mm_cvtepi32_ps(k)) * (1.0f / 65536.0f);
}

// Each lane's entry pair at (phase >> 16) & 2047 in its table: the byte offsets two lanes a 64-bit
// move.
struct LaneEntries {
    const char *at[kLaneVoices];
    LaneEntries(const LaneTables &inTables, __m128i inPhase) {
        const __m128i offset = _mm_and_si128(_mm_srli_epi32(inPhase, 13), _mm_set1_epi32(2047 << 3));
        const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(offset));
        const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offset, offset)));
        at[0] = inTables.base[0] + (low & 0xFFFFFFFFu);
        at[1] = inTables.base[1] + (low >> 32);
        at[2] = inTables.base[2] + (high & 0xFFFFFFFFu);
        at[3] = inTables.base[3] + (high >> 32);
    }
};

// readAt in four lanes. AnyFading: some lane fades; its lanes take readTable's value, the others
// the new table's alone.
template <bool AnyFading>
inline __m128 laneRead(const LaneTables &inTables, __m128i inPhase, const LaneFade &inFade) {
    using AM_simd::Float4;
    const LaneEntries entries(inTables, inPhase);
    const Float4 a0 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[0]));
    const Float4 a1 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[1]));
    const Float4 a2 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[2]));
    const Float4 a3 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[3]));
    const Float4 r = laneFraction(inPhase);
    const __m128 even01 = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 even23 = _mm_shuffle_ps(a2, a3, _MM_SHUFFLE(2, 0, 2, 0));
    const Float4 e0 = _mm_shuffle_ps(even01, even23, _MM_SHUFFLE(2, 0, 2, 0));
    const Float4 e2 = _mm_shuffle_ps(even01, even23, _MM_SHUFFLE(3, 1, 3, 1));
    const Float4 plain = e0 + r * (e2 - e0);
    if constexpr (!AnyFading)
        return plain;
    const __m128 odd01 = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 odd23 = _mm_shuffle_ps(a2, a3, _MM_SHUFFLE(3, 1, 3, 1));
    const Float4 e1 = _mm_shuffle_ps(odd01, odd23, _MM_SHUFFLE(2, 0, 2, 0));
    const Float4 e3 = _mm_shuffle_ps(odd01, odd23, _MM_SHUFFLE(3, 1, 3, 1));
    const Float4 faded = plain + Float4(inFade.position) * (e1 + r * (e3 - e1));
    return AM_simd::select(inFade.mask, faded, plain);
}

// The lanes' share of a form without extra waves: no wave has a group of extra readers.
struct NoLaneGroup {
    void advance() {}
    template <bool AnyFading> void add(const LaneTables &, const LaneFade &, __m128 &) {}
    template <class LaneExtras> void end(LaneExtras &) {}
};
struct NoLaneExtras {
    static constexpr bool kActive = false;
    template <int W> NoLaneGroup group() const { return {}; }
};

// --- gains in the lanes ----------------------------------------------------------------------------

// A group's gains, lane k voice k: what setUpGains works out for each voice.
template <int N> struct LaneGains {
    __m128 left[N], right[N], stepLeft[N], stepRight[N], targetLeft[N], targetRight[N];
    __m128 zone;
    __m128 starting; // all bits set for a voice whose start is pending

    // Voice k's gains in the one-voice form's record.
    void give(int k, Gains<N> &outGains) const {
        for (int w = 0; w < N; ++w) {
            outGains.left[w] = laneOf(left[w], k);
            outGains.right[w] = laneOf(right[w], k);
            outGains.stepLeft[w] = laneOf(stepLeft[w], k);
            outGains.stepRight[w] = laneOf(stepRight[w], k);
            outGains.targetLeft[w] = laneOf(targetLeft[w], k);
            outGains.targetRight[w] = laneOf(targetRight[w], k);
        }
        outGains.zone = laneOf(zone, k);
    }
    static float laneOf(__m128 inValues, int k) {
        alignas(16) float x[kLaneVoices];
        _mm_store_ps(x, inValues);
        return x[k];
    }
};

// What setUpGains reads, per lane (a lane without a voice repeats another lane's voice).
template <int N> struct LaneGainInputs {
    alignas(16) float volumeDepth[kLaneVoices], volumeValue[kLaneVoices], volume[kLaneVoices];
    alignas(16) float panDepth[kLaneVoices], panValue[kLaneVoices], pan[kLaneVoices];
    alignas(16) float zone[kLaneVoices], starting[kLaneVoices];
    alignas(16) float width[N][kLaneVoices], fromLeft[N][kLaneVoices], fromRight[N][kLaneVoices];

    // Where a data block's volume and pan rows are read at the call's last control value: the
    // larger selector (a negative one taken as a large one, which no context holds) and the two
    // values' places. The same for every voice of a group sharing the block.
    struct RowPlaces {
        uint32_t largest;
        ptrdiff_t volume, pan;
        RowPlaces(const CurveOscData &inData, int j)
            : largest(std::max(static_cast<uint32_t>(inData.VolSc), static_cast<uint32_t>(inData.PanSc))),
              volume(kControlValuesPerBlock * ptrdiff_t{inData.VolSc} + j),
              pan(kControlValuesPerBlock * ptrdiff_t{inData.PanSc} + j) {}
    };

    // The voice's own inputs; the data block's volume and pan settings only where the voices of
    // the group do not share one (takeData).
    void take(int k, const Call *inCall, const RowPlaces &inPlaces, const float (&inWidth)[N]) {
        const CurveOscData &d = inCall->data;
        const CurveOscVoice &v = inCall->voice;
        const float *values = inCall->context->controlValues;
        const int32_t rows = inCall->context->controlRowCount;
        // Both rows there: read as they are.
        if (values && rows > 0 && inPlaces.largest < static_cast<uint32_t>(rows)) {
            volumeValue[k] = values[inPlaces.volume];
            panValue[k] = values[inPlaces.pan];
        } else {
            const int j = inCall->lastControl();
            volumeValue[k] = inCall->control(d.VolSc, j);
            panValue[k] = inCall->control(d.PanSc, j);
        }
        zone[k] = inCall->starting
                      ? zoneGain(&d.KVsc, &inCall->context->voiceKey, &inCall->context->voiceVelocity)
                      : v.zoneGainValue;
        starting[k] = std::bit_cast<float>(inCall->starting ? ~0u : 0u);
        for (int w = 0; w < N; ++w) {
            width[w][k] = inWidth[w];
            fromLeft[w][k] = v.gainLeft[w];
            fromRight[w][k] = v.gainRight[w];
        }
    }
    void takeData(int k, const Call *inCall) {
        const CurveOscData &d = inCall->data;
        volumeDepth[k] = d.VolDt;
        volume[k] = d.Vol;
        panDepth[k] = d.PanDt;
        pan[k] = d.Pan;
    }
};

// Whether every voice keeps the roots of every wave's pan position in inPosition (by its bits):
// panRoots would then leave them as they are. inVoice[k]: lane k's voice (a spare lane repeats one).
template <int N>
bool panRootsHeld(CurveOscVoice *const (&inVoice)[kLaneVoices], int inVoices,
                  const float (&inPosition)[N][kLaneVoices]) {
    const auto &v = inVoice;
    const __m128i all = _mm_set1_epi32((1 << N) - 1);
    const __m128i kept = _mm_and_si128(
        _mm_setr_epi32(v[0]->panRootsKept, v[1]->panRootsKept, v[2]->panRootsKept, v[3]->panRootsKept), all);
    __m128i same = _mm_cmpeq_epi32(kept, all);
    for (int w = 0; w < N; ++w) {
        const __m128i bits =
            _mm_setr_epi32(static_cast<int32_t>(v[0]->panBits[w]), static_cast<int32_t>(v[1]->panBits[w]),
                           static_cast<int32_t>(v[2]->panBits[w]), static_cast<int32_t>(v[3]->panBits[w]));
        same = _mm_and_si128(
            same, _mm_cmpeq_epi32(bits, _mm_load_si128(reinterpret_cast<const __m128i *>(inPosition[w]))));
    }
    const int lanes = (1 << inVoices) - 1;
    return (_mm_movemask_ps(_mm_castsi128_ps(same)) & lanes) == lanes;
}

// The volume and pan settings of the lanes: one data block's, or each lane's from the gain inputs
// gathered per lane.
struct LaneSettings {
    AM_simd::Float4 volumeDepth, volume, panDepth, pan;
    explicit LaneSettings(const CurveOscData &inData)
        : volumeDepth(inData.VolDt), volume(inData.Vol), panDepth(inData.PanDt), pan(inData.Pan) {}
    template <int N>
    explicit LaneSettings(const LaneGainInputs<N> &in)
        : volumeDepth(AM_simd::Float4::load(in.volumeDepth)), volume(AM_simd::Float4::load(in.volume)),
          panDepth(AM_simd::Float4::load(in.panDepth)), pan(AM_simd::Float4::load(in.pan)) {}
};

// The gains from what setUpGains reads per lane, each lane that voice's operations in their order
// (the pan law's roots by the same square root, so they are the kept ones). inVoice[k]: lane k's
// voice. Every voice keeps its pan roots as setUpGains leaves them; the gains themselves are the
// caller's to store. Returns the mask of the voices that sound.
template <int N>
[[gnu::always_inline]] inline uint32_t
laneGainsFrom(const LaneGainInputs<N> &in, CurveOscVoice *const (&inVoice)[kLaneVoices], int inVoices,
              const LaneSettings &inSettings, const GainRule &inRule, int inSamples, LaneGains<N> &outGains,
              float (&outPosition)[N][kLaneVoices]) {
    using AM_simd::Float4;
    const Float4 volumeDepth = inSettings.volumeDepth, volumeBase = inSettings.volume;
    const Float4 panDepth = inSettings.panDepth, panBase = inSettings.pan;
    Float4 volume = volumeDepth * 0.01f * Float4::load(in.volumeValue) + volumeBase * inRule.volumeScale;
    volume = AM_simd::select(volume > 2.0f, Float4(2.0f), (volume > Float4::zero()) & volume);
    const Float4 pan = panDepth * 0.01f * Float4::load(in.panValue) + panBase * 0.005f + 0.5f;
    const Float4 zone = Float4::load(in.zone), starting = Float4::load(in.starting);
    const Float4 samples(static_cast<float>(inSamples));
    outGains.zone = zone;
    outGains.starting = starting;
    float(&position)[N][kLaneVoices] = outPosition;
    alignas(16) float rootLeft[N][kLaneVoices], rootRight[N][kLaneVoices];
    Float4 sum = Float4::zero();
    for (int w = 0; w < N; ++w) {
        Float4 p = pan + Float4::load(in.width[w]);
        p = AM_simd::select(p > inRule.panHigh, Float4(inRule.panHigh), p);
        p = AM_simd::select(p < inRule.panLow, Float4(inRule.panLow), p);
        const Float4 left = AM_simd::sqrt(Float4(1.0f) - p), right = AM_simd::sqrt(p);
        p.store(position[w]);
        left.store(rootLeft[w]);
        right.store(rootRight[w]);
        const Float4 targetLeft = left * volume, targetRight = right * volume;
        const Float4 fromLeft = AM_simd::select(starting, targetLeft, Float4::load(in.fromLeft[w]));
        const Float4 fromRight = AM_simd::select(starting, targetRight, Float4::load(in.fromRight[w]));
        const auto step = [&](Float4 inTarget, Float4 inFrom) {
            const Float4 difference = inTarget - inFrom;
            return AM_simd::select(difference == Float4::zero(), difference, difference / samples) * zone;
        };
        outGains.targetLeft[w] = targetLeft;
        outGains.targetRight[w] = targetRight;
        outGains.left[w] = fromLeft * zone;
        outGains.right[w] = fromRight * zone;
        outGains.stepLeft[w] = step(targetLeft, fromLeft);
        outGains.stepRight[w] = step(targetRight, fromRight);
        if (w < 2)
            sum = sum + outGains.left[w] + outGains.right[w] + outGains.stepLeft[w] + outGains.stepRight[w];
    }
    // Mostly every voice's pan positions held, so its kept roots are these already.
    if (panRootsHeld(inVoice, inVoices, position))
        return static_cast<uint32_t>(AM_simd::signBits(sum > Float4::zero())) & ((1u << inVoices) - 1u);
    for (int k = 0; k < inVoices; ++k) {
        CurveOscVoice &v = *inVoice[k];
        for (int w = 0; w < N; ++w) {
            v.panRootsKept |= 1 << w;
            v.panBits[w] = std::bit_cast<uint32_t>(position[w][k]);
            v.panRootLeft[w] = rootLeft[w][k];
            v.panRootRight[w] = rootRight[w][k];
        }
    }
    return static_cast<uint32_t>(AM_simd::signBits(sum > Float4::zero())) & ((1u << inVoices) - 1u);
}

// setUpGains for a group: what each voice's reads, in the lanes (inWidth[k] is voice k's).
// inShared: the voices share one data block (the lanes past inVoices then read its settings too,
// to no effect).
template <int N>
[[gnu::always_inline]] inline uint32_t
setUpLaneGains(Call *const (&inCalls)[kLaneVoices], int inVoices, bool inShared, const GainRule &inRule,
               const float (&inWidth)[kLaneVoices][N], LaneGains<N> &outGains) {
    LaneGainInputs<N> in;
    using RowPlaces = typename LaneGainInputs<N>::RowPlaces;
    const int j = inCalls[0]->lastControl(); // every call of the group has the same span
    CurveOscVoice *voice[kLaneVoices];
    for (int k = 0; k < kLaneVoices; ++k)
        voice[k] = &inCalls[k < inVoices ? k : 0]->voice;
    if (inShared) {
        const RowPlaces places(inCalls[0]->data, j);
        for (int k = 0; k < kLaneVoices; ++k)
            in.take(k, inCalls[k < inVoices ? k : 0], places, inWidth[k < inVoices ? k : 0]);
    } else {
        for (int k = 0; k < kLaneVoices; ++k) {
            const Call *call = inCalls[k < inVoices ? k : 0];
            in.take(k, call, RowPlaces(call->data, j), inWidth[k < inVoices ? k : 0]);
        }
        for (int k = 0; k < kLaneVoices; ++k)
            in.takeData(k, inCalls[k < inVoices ? k : 0]);
    }
    const LaneSettings settings = inShared ? LaneSettings(inCalls[0]->data) : LaneSettings(in);
    alignas(16) float position[N][kLaneVoices];
    return laneGainsFrom(in, voice, inVoices, settings, inRule, inCalls[0]->samples, outGains, position);
}

// The voice each lane plays: the live voices in order, a spare lane any. Group vectors in voice
// order are put into lane order by it; mostly every voice sounds and the order is the same.
struct LaneOrder {
    int voice[kLaneVoices];
    bool same;
    __m128 apply(__m128 inVoices) const {
        if (same)
            return inVoices;
        alignas(16) float x[kLaneVoices];
        _mm_store_ps(x, inVoices);
        return _mm_setr_ps(x[voice[0]], x[voice[1]], x[voice[2]], x[voice[3]]);
    }
};

// The order of a group whose every voice sounds: lane k plays voice k.
struct SameOrder {
    static __m128 apply(__m128 inVoices) { return inVoices; }
};

// --- pitch and offset in the lanes --------------------------------------------------------------

// One control row per lane (a spare lane reads the live voice it repeats).
struct LaneRow {
    const float *lane[kLaneVoices];
    __m128 at(int j) const { return _mm_setr_ps(lane[0][j], lane[1][j], lane[2][j], lane[3][j]); }
};

// What basePitch and phaseOffset read, per lane. The parameter products they form first are formed
// once per call; the rows stay the call's.
struct LaneControls {
    LaneRow key, tune, vibrato, phase;
    __m128 start, keyScale, tuneDepth, vibratoDepth, detune, phaseDepth, phaseBase, inverseRate;

    // inCalls[i]: lane i's call (a spare lane repeats a live one). The voices of a group mostly
    // share one data block and rate (inShared: every lane's are the first's): the products are
    // then formed once.
    void set(Call *const (&inCalls)[kLaneVoices], bool inShared) {
        const Call &first = *inCalls[0];
        if (!inShared) {
            for (int i = 0; i < kLaneVoices; ++i)
                setRows(i, inCalls[i]);
            setPerLane(inCalls);
            return;
        }
        const CurveOscData &d = first.data;
        setSharedRows(inCalls, d);
        start = _mm_set1_ps(76.0f + d.Tune);
        keyScale = _mm_set1_ps(d.KeyScl * 0.64f);
        tuneDepth = _mm_set1_ps(d.TMDpt);
        vibratoDepth = _mm_set1_ps(d.VtoD * 0.005f);
        detune = _mm_set1_ps(d.Dtun * 0.01f);
        phaseDepth = _mm_set1_ps(d.PhsMDpt * 0.01f);
        phaseBase = _mm_set1_ps(d.Phse * 0.005f);
        inverseRate = _mm_set1_ps(first.context->inverseSampleRate);
    }
    // The products lane by lane.
    void setPerLane(Call *const (&inCalls)[kLaneVoices]) {
        alignas(16) float value[8][kLaneVoices];
        for (int i = 0; i < kLaneVoices; ++i) {
            const Call *call = inCalls[i];
            const CurveOscData &d = call->data;
            value[0][i] = 76.0f + d.Tune;
            value[1][i] = d.KeyScl * 0.64f;
            value[2][i] = d.TMDpt;
            value[3][i] = d.VtoD * 0.005f;
            value[4][i] = d.Dtun * 0.01f;
            value[5][i] = d.PhsMDpt * 0.01f;
            value[6][i] = d.Phse * 0.005f;
            value[7][i] = call->context->inverseSampleRate;
        }
        __m128 *const target[8] = {&start,  &keyScale,   &tuneDepth, &vibratoDepth,
                                   &detune, &phaseDepth, &phaseBase, &inverseRate};
        for (int r = 0; r < 8; ++r)
            *target[r] = _mm_load_ps(value[r]);
    }
    // Lane i's rows, as Call::row gives them.
    void setRows(int i, const Call *inCall) {
        const CurveOscData &d = inCall->data;
        key.lane[i] = inCall->row(d.KeySrc);
        tune.lane[i] = inCall->row(d.TMSrc);
        vibrato.lane[i] = inCall->row(d.VtoS);
        phase.lane[i] = inCall->row(d.PhsMSrc);
    }
    // The rows of a group whose voices share inData: a context at least as long as the largest
    // selector gives every row as it is (a negative selector is taken as a large one, which no
    // context holds).
    void setSharedRows(Call *const (&inCalls)[kLaneVoices], const CurveOscData &inData) {
        const uint32_t largest =
            std::max({static_cast<uint32_t>(inData.KeySrc), static_cast<uint32_t>(inData.TMSrc),
                      static_cast<uint32_t>(inData.VtoS), static_cast<uint32_t>(inData.PhsMSrc)});
        const ptrdiff_t offset[4] = {kControlValuesPerBlock * ptrdiff_t{inData.KeySrc},
                                     kControlValuesPerBlock * ptrdiff_t{inData.TMSrc},
                                     kControlValuesPerBlock * ptrdiff_t{inData.VtoS},
                                     kControlValuesPerBlock * ptrdiff_t{inData.PhsMSrc}};
        for (int i = 0; i < kLaneVoices; ++i) {
            const Call *call = inCalls[i];
            const float *values = call->context->controlValues;
            const int32_t rows = call->context->controlRowCount;
            if (!values || rows <= 0 || largest >= static_cast<uint32_t>(rows)) {
                setRows(i, call);
                continue;
            }
            key.lane[i] = values + offset[0];
            tune.lane[i] = values + offset[1];
            vibrato.lane[i] = values + offset[2];
            phase.lane[i] = values + offset[3];
        }
    }
    // basePitch without the detune.
    __m128 pitch(int j) const {
        __m128 p = _mm_add_ps(start, _mm_mul_ps(keyScale, key.at(j)));
        p = _mm_add_ps(p, _mm_mul_ps(tuneDepth, tune.at(j)));
        return _mm_add_ps(p, _mm_mul_ps(vibratoDepth, vibrato.at(j)));
    }
    // phaseOffset.
    __m128i offset(int j) const {
        using AM_simd::Float4;
        Float4 q = Float4(_mm_mul_ps(phaseDepth, phase.at(j))) + phaseBase;
        q = AM_simd::select(_mm_cmpunord_ps(q, q), Float4(0.001f), q);
        q = ((AM_simd::abs(q - 0.001f) + 1.0f) - AM_simd::abs(q - 0.999f)) * 0.5f;
        return laneFractionBits(q);
    }
    // The 23 fraction bits of 1 + x per lane.
    static __m128i laneFractionBits(__m128 inX) {
        return _mm_and_si128(_mm_castps_si128(_mm_add_ps(_mm_set1_ps(1.0f), inX)), _mm_set1_epi32(0x7FFFFF));
    }
    // readerIncrement per lane.
    __m128i readerIncrement(__m128 inFrequency) const {
        return _mm_slli_epi32(laneFractionBits(_mm_mul_ps(inFrequency, inverseRate)), 4);
    }
};

// cubicFrequency per lane: NoteToFrequency's cap at 121 octaves (a NaN passes it) and fastExp2's
// clamps (a NaN to the low end) taken the same way.
inline __m128 laneCubicFrequency(__m128 inPitch) {
    using AM_simd::Float4;
    const Float4 octaves = (Float4(inPitch) - 69.0f) * 0.0833333358f;
    Float4 x = _mm_min_ps(_mm_set1_ps(121.0f), octaves);
    x = _mm_max_ps(x, _mm_set1_ps(AM_math::kFastExp2Min));
    x = _mm_min_ps(x, _mm_set1_ps(AM_math::kFastExp2Max));
    return Float4(110.0f) * AM_simd::fastExp2(x);
}

// A chunk's pitch in the lanes: the reader increments and what each lane's renderer is given.
template <int N> struct LaneChunkPitch {
    __m128i increment[N];
    __m128 renderPitch;
};

// The live voices' loop state in the lanes, taken from the voices at the call's start and given
// back at its end (a kept group's stays parked in its record between calls).
template <int N, class LaneExtras> struct LaneLoop {
    __m128 left[N], right[N], stepLeft[N], stepRight[N], held[N];
    __m128i phase[N], advance[N];
    __m128i previousOffset, countdown;
    LaneFade fade;
    LaneTables tables;
    LaneExtras extras;
    const float *inLeft[kLaneVoices], *inRight[kLaneVoices];
    float *outLeft[kLaneVoices], *outRight[kLaneVoices];

    // beginReaders in the lanes, straight from the voices: lane i plays inSources[i] (a spare
    // lane repeats a live one, to no effect). inGains in voice order, inOrder the voice of each lane.
    void begin(Call *const (&inSources)[kLaneVoices], const LaneGains<N> &inGains, const LaneOrder &inOrder) {
        const auto mask = [&](auto inTest) {
            return _mm_setr_epi32(-int32_t{inTest(*inSources[0])}, -int32_t{inTest(*inSources[1])},
                                  -int32_t{inTest(*inSources[2])}, -int32_t{inTest(*inSources[3])});
        };
        const __m128i starting = _mm_castps_si128(inOrder.apply(inGains.starting));
        // Voice starts are rare: mostly no lane restarts its readers.
        const __m128i restart =
            _mm_movemask_ps(_mm_castsi128_ps(starting))
                ? mask([](const Call &inCall) { return inCall.starting && inCall.data.RePhs != 0; })
                : _mm_setzero_si128();
        CurveOscVoice *voice[kLaneVoices];
        for (int i = 0; i < kLaneVoices; ++i)
            voice[i] = &inSources[i]->voice;
        begin(voice, restart, inGains, inOrder);
    }
    // The same with the lanes that restart their readers given (inRestart, all bits set).
    template <class Order>
    void begin(CurveOscVoice *const (&inVoice)[kLaneVoices], __m128i inRestart, const LaneGains<N> &inGains,
               const Order &inOrder) {
        const CurveOscVoice &v0 = *inVoice[0], &v1 = *inVoice[1], &v2 = *inVoice[2], &v3 = *inVoice[3];
        const __m128i starting = _mm_castps_si128(inOrder.apply(inGains.starting));
        const __m128i restart = inRestart;
        const __m128i quarter = _mm_set1_epi32(static_cast<int32_t>(kQuarterCycle));
        const auto words = [](uint32_t inA, uint32_t inB, uint32_t inC, uint32_t inD) {
            return _mm_setr_epi32(static_cast<int32_t>(inA), static_cast<int32_t>(inB),
                                  static_cast<int32_t>(inC), static_cast<int32_t>(inD));
        };
        // Lane by lane what beginReaders sets: the starting lanes' values or the voices' own.
        const auto choose = [](__m128i inMask, __m128i inIfSet, __m128i inOtherwise) {
            return _mm_or_si128(_mm_and_si128(inMask, inIfSet), _mm_andnot_si128(inMask, inOtherwise));
        };
        for (int w = 0; w < N; ++w) {
            left[w] = inOrder.apply(inGains.left[w]);
            right[w] = inOrder.apply(inGains.right[w]);
            stepLeft[w] = inOrder.apply(inGains.stepLeft[w]);
            stepRight[w] = inOrder.apply(inGains.stepRight[w]);
            phase[w] = choose(restart, quarter,
                              words(v0.tablePhase[w], v1.tablePhase[w], v2.tablePhase[w], v3.tablePhase[w]));
            held[w] =
                _mm_andnot_ps(_mm_castsi128_ps(starting), _mm_setr_ps(v0.heldValue[w], v1.heldValue[w],
                                                                      v2.heldValue[w], v3.heldValue[w]));
        }
        // The offset, the request and the fade lie side by side: one transpose.
        __m128 row[kLaneVoices];
        for (int i = 0; i < kLaneVoices; ++i)
            row[i] = _mm_loadu_ps(reinterpret_cast<const float *>(&inVoice[i]->pwmOffset));
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
        previousOffset = choose(starting, quarter, _mm_castps_si128(row[0]));
        fade.position = row[2];
        fade.step = row[3];
        countdown = _mm_andnot_si128(starting, _mm_setr_epi32(v0.renderCountdown, v1.renderCountdown,
                                                              v2.renderCountdown, v3.renderCountdown));
    }
    // Lanes from inLive on never render, so nothing would end a fade they copied from a live
    // voice: they start still (their output is spilled either way), so a loop kept over many
    // calls fades only while a live lane does.
    void stillSpareFades(int inLive) {
        const __m128 live =
            _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(inLive)));
        fade.position = _mm_and_ps(live, fade.position);
        fade.step = _mm_and_ps(live, fade.step);
    }
    // endReaders and storeGains for the first inLive lanes (inVoice), straight from the lanes.
    // KeepRequest: the voices' render requests are left unwritten rather than cleared (parked lanes
    // given back, while a request set meanwhile must stay pending).
    template <bool KeepRequest = false, class Order>
    void end(CurveOscVoice *const (&inVoice)[kLaneVoices], int inLive, const LaneGains<N> &inGains,
             const Order &inOrder) {
        switch (inLive) {
        case 4:
            return endLanes<4, KeepRequest>(inVoice, inGains, inOrder);
        case 3:
            return endLanes<3, KeepRequest>(inVoice, inGains, inOrder);
        case 2:
            return endLanes<2, KeepRequest>(inVoice, inGains, inOrder);
        default:
            return endLanes<1, KeepRequest>(inVoice, inGains, inOrder);
        }
    }
    // Lane i of inValues into the word at byte inOffset of voice i, for the first Live lanes.
    template <int Live>
    static void putLanes(__m128i inValues, CurveOscVoice *const (&inVoice)[kLaneVoices], size_t inOffset) {
        _mm_storeu_si32(reinterpret_cast<char *>(inVoice[0]) + inOffset, inValues);
        if constexpr (Live > 1)
            _mm_storeu_si32(reinterpret_cast<char *>(inVoice[1]) + inOffset, _mm_shuffle_epi32(inValues, 1));
        if constexpr (Live > 2)
            _mm_storeu_si32(reinterpret_cast<char *>(inVoice[2]) + inOffset, _mm_shuffle_epi32(inValues, 2));
        if constexpr (Live > 3)
            _mm_storeu_si32(reinterpret_cast<char *>(inVoice[3]) + inOffset, _mm_shuffle_epi32(inValues, 3));
    }
    template <int Live, bool KeepRequest, class Order>
    void endLanes(CurveOscVoice *const (&inVoice)[kLaneVoices], const LaneGains<N> &inGains,
                  const Order &inOrder) {
        const auto bits = [](__m128 inValues) { return _mm_castps_si128(inValues); };
        for (int w = 0; w < N; ++w) {
            const size_t word = sizeof(uint32_t) * static_cast<size_t>(w);
            putLanes<Live>(_mm_and_si128(phase[w], _mm_set1_epi32(static_cast<int>(kReaderMask))), inVoice,
                           offsetof(CurveOscVoice, tablePhase) + word);
            putLanes<Live>(bits(held[w]), inVoice, offsetof(CurveOscVoice, heldValue) + word);
            putLanes<Live>(bits(inOrder.apply(inGains.targetLeft[w])), inVoice, offsetof(CurveOscVoice, gainLeft) + word);
            putLanes<Live>(bits(inOrder.apply(inGains.targetRight[w])), inVoice,
                           offsetof(CurveOscVoice, gainRight) + word);
        }
        putLanes<Live>(bits(inOrder.apply(inGains.zone)), inVoice, offsetof(CurveOscVoice, zoneGainValue));
        putLanes<Live>(countdown, inVoice, offsetof(CurveOscVoice, renderCountdown));
        if constexpr (KeepRequest) {
            putLanes<Live>(previousOffset, inVoice, offsetof(CurveOscVoice, pwmOffset));
            putLanes<Live>(bits(fade.position), inVoice, offsetof(CurveOscVoice, fadePosition));
            putLanes<Live>(bits(fade.step), inVoice, offsetof(CurveOscVoice, fadeStep));
            return;
        }
        // The offset, the request (cleared) and the fade lie side by side: one transpose.
        __m128 row[kLaneVoices] = {_mm_castsi128_ps(previousOffset), _mm_setzero_ps(), fade.position, fade.step};
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
        for (int i = 0; i < Live; ++i)
            _mm_storeu_ps(reinterpret_cast<float *>(&inVoice[i]->pwmOffset), row[i]);
    }
    static_assert(offsetof(CurveOscVoice, renderRequest) == offsetof(CurveOscVoice, pwmOffset) + 4 &&
                  offsetof(CurveOscVoice, fadePosition) == offsetof(CurveOscVoice, pwmOffset) + 8 &&
                  offsetof(CurveOscVoice, fadeStep) == offsetof(CurveOscVoice, pwmOffset) + 12);

    // The table lines the next chunk's samples read if its advances stay the last chunk's: asked
    // for before the chunk's pitch is known, so the reads need not wait on the pitch and then on
    // the lines (a hint, nothing is read).
    void prefetchChunk() const {
        __m128i reader = phase[0];
        const __m128i step = advance[0];
        for (int s = 0; s < kChunkSamples; ++s) {
            reader = _mm_add_epi32(reader, step);
            const LaneEntries entries(tables, reader);
            for (const char *at : entries.at)
                _mm_prefetch(at, _MM_HINT_T0);
        }
    }
    // Chunk k before its samples, prepareFreeChunk in the lanes: pitch, offset, the render
    // countdown and the advances. The lanes in inLive hold voices (inCallOf); those whose
    // countdown runs out render in lane order. Returns the mask of the lanes that crossfade.
    // inCallOf(i) gives lane i's call; j is the chunk's control index.
    template <class CallOf, class LanePitchFn>
    uint32_t prepareChunk(CallOf &inCallOf, uint32_t inLive, int k, int j, const LaneControls &inControls,
                          LanePitchFn &inPitchFn) {
        LaneChunkPitch<N> pitch;
        inPitchFn(inControls, j, pitch, extras);
        const __m128i offset = inControls.offset(j);
        __m128i step = _mm_sub_epi32(offset, previousOffset);
        previousOffset = offset;
        countdown = _mm_sub_epi32(countdown, _mm_set1_epi32(1));
        const uint32_t due = static_cast<uint32_t>(_mm_movemask_ps(
                                 _mm_castsi128_ps(_mm_cmplt_epi32(countdown, _mm_set1_epi32(1))))) &
                             inLive;
        if (due)
            step = renderDue(inCallOf, due, k, pitch, step);
        for (int w = 0; w < N; ++w)
            advance[w] = _mm_add_epi32(pitch.increment[w], step);
        fade.mask = _mm_or_ps(_mm_cmpneq_ps(fade.position, _mm_setzero_ps()),
                              _mm_cmpneq_ps(fade.step, _mm_setzero_ps()));
        return static_cast<uint32_t>(_mm_movemask_ps(fade.mask));
    }
    // The lanes in inDue render (countDown's render); at a voice start the whole offset goes to
    // the readers at once. Returns the offset steps left for the chunk.
    template <class CallOf>
    [[gnu::noinline]] __m128i renderDue(CallOf &inCallOf, uint32_t inDue, int k,
                                        const LaneChunkPitch<N> &inPitch, __m128i inStep) {
        alignas(16) float renderPitch[kLaneVoices], positionOf[kLaneVoices], stepOf[kLaneVoices];
        alignas(16) uint32_t increment[kLaneVoices], step[kLaneVoices], phaseOf[N][kLaneVoices];
        alignas(16) int32_t countdownOf[kLaneVoices];
        _mm_store_ps(renderPitch, inPitch.renderPitch);
        _mm_store_si128(reinterpret_cast<__m128i *>(increment), inPitch.increment[0]);
        _mm_store_si128(reinterpret_cast<__m128i *>(step), inStep);
        for (int w = 0; w < N; ++w)
            _mm_store_si128(reinterpret_cast<__m128i *>(phaseOf[w]), phase[w]);
        _mm_store_ps(positionOf, fade.position);
        _mm_store_ps(stepOf, fade.step);
        _mm_store_si128(reinterpret_cast<__m128i *>(countdownOf), countdown);
        for (int i = 0; i < kLaneVoices; ++i) {
            if (!((inDue >> i) & 1u))
                continue;
            Fade laneFade{positionOf[i], stepOf[i], countdownOf[i]};
            const Call &call = inCallOf(i);
            renderChunk(call, k, renderPitch[i], increment[i], laneFade);
            positionOf[i] = laneFade.position;
            stepOf[i] = laneFade.step;
            countdownOf[i] = laneFade.countdown;
            if (!call.starting)
                continue;
            for (int w = 0; w < N; ++w)
                phaseOf[w][i] += 16u * step[i];
            step[i] = 0;
        }
        for (int w = 0; w < N; ++w)
            phase[w] = _mm_load_si128(reinterpret_cast<const __m128i *>(phaseOf[w]));
        fade.position = _mm_load_ps(positionOf);
        fade.step = _mm_load_ps(stepOf);
        countdown = _mm_load_si128(reinterpret_cast<const __m128i *>(countdownOf));
        return _mm_load_si128(reinterpret_cast<const __m128i *>(step));
    }

    // The samples of one chunk, wave after wave: each wave's pass adds its share to the lanes'
    // sums in wave order, so every sum takes the one-voice loop's additions in its order while a
    // pass keeps its few readers and gains in registers. Then each voice's output is its input
    // plus its sums, four samples a transpose (inWide: eight samples a store, in the AVX2 copy).
    // The chunk's channels lie inSample samples past the lanes' channel pointers (which never
    // move: a spare lane's silence and spill hold a block).
    template <bool AnyFading> void samples(int inSample, bool inWide) {
        __m128 sumLeft[kChunkSamples], sumRight[kChunkSamples];
        __m128 position[AnyFading ? kChunkSamples : 1];
        if constexpr (AnyFading) {
            AM_simd::Float4 p = fade.position;
            for (int s = 0; s < kChunkSamples; ++s) {
                p = AM_simd::select(fade.mask, p + fade.step, p);
                position[s] = p;
            }
            fade.position = p;
        }
        [&]<int... W>(std::integer_sequence<int, W...>) {
            (wavePass<AnyFading, W>(position, sumLeft, sumRight), ...);
        }
        (std::make_integer_sequence<int, N>{});
        if (inWide) {
            addSumsWide(sumLeft, sumRight, inLeft, inRight, outLeft, outRight, inSample);
            return;
        }
        addSums(sumLeft, inLeft, outLeft, inSample);
        addSums(sumRight, inRight, outRight, inSample);
    }
    // Wave W's pass over the chunk: its share of each sum from the output it held, then its
    // reader, gains and the extra readers of its group step and read at the sample's fade.
    template <bool AnyFading, int W>
    void wavePass(const __m128 *inPosition, __m128 (&ioSumLeft)[kChunkSamples],
                  __m128 (&ioSumRight)[kChunkSamples]) {
        using AM_simd::Float4;
        Float4 gainLeft = left[W], gainRight = right[W];
        __m128 value = held[W]; // the extra readers add theirs in place
        const Float4 gainStepLeft = stepLeft[W], gainStepRight = stepRight[W];
        __m128i reader = phase[W];
        const __m128i readerAdvance = advance[W];
        auto group = extras.template group<W>();
        const LaneTables table = tables;
        LaneFade crossfade = fade;
        for (int s = 0; s < kChunkSamples; ++s) {
            const Float4 shareLeft = gainLeft * value, shareRight = gainRight * value;
            if constexpr (W == 0) {
                ioSumLeft[s] = shareLeft;
                ioSumRight[s] = shareRight;
            } else {
                ioSumLeft[s] = ioSumLeft[s] + shareLeft;
                ioSumRight[s] = ioSumRight[s] + shareRight;
            }
            reader = _mm_add_epi32(reader, readerAdvance);
            group.advance();
            gainLeft = gainLeft + gainStepLeft;
            gainRight = gainRight + gainStepRight;
            if constexpr (AnyFading)
                crossfade.position = inPosition[s];
            value = laneRead<AnyFading>(table, reader, crossfade);
            group.template add<AnyFading>(table, crossfade, value);
        }
        left[W] = gainLeft;
        right[W] = gainRight;
        held[W] = value;
        phase[W] = reader;
        group.end(extras);
    }
    // One channel of every voice over the chunk: its input plus its lane of the sums, four
    // samples a transpose (the voices' pointers held in locals across the stores).
    static void addSums(const __m128 (&inSums)[kChunkSamples], const float *const (&inSource)[kLaneVoices],
                        float *const (&outSample)[kLaneVoices], int inSample) {
        const float *source[kLaneVoices];
        float *target[kLaneVoices];
        for (int i = 0; i < kLaneVoices; ++i) {
            source[i] = inSource[i] + inSample;
            target[i] = outSample[i] + inSample;
        }
        for (int s = 0; s < kChunkSamples; s += 4) {
            __m128 sum[kLaneVoices] = {inSums[s], inSums[s + 1], inSums[s + 2], inSums[s + 3]};
            _MM_TRANSPOSE4_PS(sum[0], sum[1], sum[2], sum[3]);
            AM_simd::Float4 input[kLaneVoices];
            for (int i = 0; i < kLaneVoices; ++i)
                input[i] = AM_simd::Float4::loadUnaligned(source[i] + s);
            for (int i = 0; i < kLaneVoices; ++i)
                (input[i] + sum[i]).storeUnaligned(target[i] + s);
        }
    }
};

// --- a steady group's set-up kept from call to call ----------------------------------------------

// Room for one Call made in place: the calls hold references, so they are formed where they stay
// (and need no destructor).
union CallSlot {
    CallSlot() {}
    Call call;
};

constexpr int kKeptGroups = 16;

// 16 bytes at inA and inB, equal to the bit.
inline __m128i sameBytes(const void *inA, const void *inB) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(static_cast<const __m128i *>(inA)),
                          _mm_loadu_si128(static_cast<const __m128i *>(inB)));
}

// What a group of voices sharing one data block sets up before its chunks from things that mostly
// hold from call to call (what its entries and contexts say: channel and row pointers, the
// voices' tables, the block's row selectors and pitch settings), kept with everything it came
// from. A call whose inputs all match, bit for bit, takes it as it is; any other call forms it
// afresh. A group that cannot keep one (voices with their own data blocks or rates, a context
// short of a row, a voice without a table) is kept as such, so it is told apart as cheaply.
struct KeptGroup {
    // Where the data block's fields the set-up reads lie: the pitch settings and selectors at its
    // start, detune, volume and pan from Dtun on.
    static constexpr size_t kHeadBytes = offsetof(CurveOscData, Curve);
    static constexpr size_t kTailBytes = offsetof(CurveOscData, SncOn) - offsetof(CurveOscData, Dtun);
    static_assert(kHeadBytes == 56 && kTailBytes == 32);
    // An entry's state and data, and a context's rows and pool, are compared as one 16 bytes each.
    static_assert(offsetof(ModuleProcessContext, data) == offsetof(ModuleProcessContext, voiceState) + 8);
    static_assert(offsetof(AM_RenderContext, audioPool) == offsetof(AM_RenderContext, controlValues) + 8);

    // What voice k's set-up came from (its pairs aligned, so they compare straight from memory).
    struct alignas(16) Key {
        float *values, *pool; // the context's, in its order
        void *state, *data;   // the entry's, in its order
        const float *table;
        uint32_t channels; // input and output channel
    };
    static_assert(offsetof(Key, values) % 16 == 0 && offsetof(Key, state) % 16 == 0);
    Key key[kLaneVoices] = {};
    // Voice k's context's row count and inverse sample rate (its bits), lane k.
    alignas(16) int32_t keptRows[kLaneVoices] = {};
    alignas(16) uint32_t keptRates[kLaneVoices] = {};
    int32_t voices = 0;
    uint32_t liveLanes = 0; // bit k: lane k holds a voice
    alignas(16) unsigned char head[kHeadBytes] = {}, tail[kTailBytes] = {};
    bool usable = false;
    // The set-up, lane by lane (a spare lane repeats the first voice, or reads silence and writes
    // to the record's spill): the voices, the pitch rows and products, the volume rows (the pan
    // rows a fixed step on); the tables and the channels (from the block's first sample: a call's
    // chunks lie a fixed step on) in the loop.
    CurveOscVoice *voice[kLaneVoices];
    LaneControls controls;
    const float *volume[kLaneVoices];
    ptrdiff_t panFromVolume; // the pan row's place from the volume row's, the same in every context
    // The gains of the last call on the record, with what they were formed from (the volume and pan
    // values, zone gains and last targets of the voices, the call's length) and the pan positions
    // whose roots the voices then kept; every voice sounded.
    // gainWord: 0 while none are kept, else the call's length in samples, with kSteadyGains set
    // where the targets were the voices' last targets (so parked lanes bring the same).
    static constexpr int32_t kSteadyGains = 1 << 8;
    static_assert(kBlockSamples < kSteadyGains, "a call's length must stay below the steady flag");
    int32_t gainWord = 0;
    __m128 gainInputs[5];
    alignas(16) float gainPosition[1][kLaneVoices];
    LaneGains<1> gains;
    alignas(16) float spill[2][kBlockSamples];
    // A kept call leaves its lanes in the record's loop rather than in its voices (each voice's
    // parkedIn names the record) until something else reads them: the readers, held outputs,
    // offsets, fades and countdowns there, the gains' targets and zone gains in gains, lane k
    // voice k. The next kept call plays on in the same loop.
    bool parked = false;
    LaneLoop<1, NoLaneExtras> loop;

    // The parked lanes back in their voices; a voice start that came meanwhile stays pending.
    void giveBack() {
        if (!parked)
            return;
        parked = false;
        loop.end<true>(voice, voices, gains, SameOrder{});
        for (int k = 0; k < voices; ++k)
            voice[k]->parkedIn = nullptr;
    }
    // The loop's lanes left parked after a kept call (its voices named as parked here if they
    // were not).
    void park() {
        if (parked)
            return;
        parked = true;
        for (int k = 0; k < voices; ++k)
            voice[k]->parkedIn = this;
    }
    // The loop's parked lanes taken up by a kept call with the call's gains (no voice starts: the
    // call would not be kept). The chunks move only the gains, so the steps are those of the gains
    // the loop last took (takeGains).
    void resume() {
        loop.left[0] = gains.left[0];
        loop.right[0] = gains.right[0];
    }
    // New gains for the record, their steps into the loop at once.
    void takeGains(const LaneGains<1> &inGains) {
        gains = inGains;
        loop.stepLeft[0] = inGains.stepLeft[0];
        loop.stepRight[0] = inGains.stepRight[0];
    }
    // Forgets everything: the voices' memory was assigned afresh.
    void drop() {
        parked = false;
        usable = false;
        gainWord = 0;
        voices = 0;
    }

    // The input and output channel as one little-endian word (they lie side by side).
    static uint32_t channelsOf(const ModuleProcessContext &inEntry) {
        static_assert(offsetof(ModuleProcessContext, outputChannel) ==
                      offsetof(ModuleProcessContext, inputChannel) + 1);
        uint16_t both;
        std::memcpy(&both, &inEntry.inputChannel, sizeof both);
        return both;
    }
    static __m128i pair(const void *inFirst) { return _mm_loadu_si128(static_cast<const __m128i *>(inFirst)); }
    static __m128i keyPair(const void *inFirst) {
        return _mm_load_si128(static_cast<const __m128i *>(inFirst));
    }

    // What the first inVoices contexts say (rows, row count, pool, rate) against the record's:
    // the bits that differ, the pointers' in outPairs and the rest in the result.
    uint32_t contextDifference(AM_RenderContext *const *inContexts, int inVoices, __m128i &outPairs) const {
        __m128i pairs = _mm_setzero_si128();
        uint32_t other = 0;
        for (int k = 0; k < inVoices; ++k) {
            const AM_RenderContext &c = *inContexts[k];
            pairs = _mm_or_si128(pairs, _mm_xor_si128(pair(&c.controlValues), keyPair(&key[k].values)));
            other |= static_cast<uint32_t>(c.controlRowCount ^ keptRows[k]) |
                     (std::bit_cast<uint32_t>(c.inverseSampleRate) ^ keptRates[k]);
        }
        outPairs = pairs;
        return other;
    }
    // Whether the record's parked lanes play on for a group the circuit hands on as the one of its
    // last call (ModuleEntryFlag::kGroupKept): its entries, data block and voices then stand as
    // that call left them, but what the contexts say is this call's own.
    bool contextsHold(AM_RenderContext *const *inContexts) const {
        __m128i pairs;
        uint32_t other;
        if (voices == kLaneVoices) {
            // A full group: the row counts and rates a vector each.
            const AM_RenderContext &c0 = *inContexts[0], &c1 = *inContexts[1], &c2 = *inContexts[2],
                                   &c3 = *inContexts[3];
            pairs =
                _mm_or_si128(_mm_or_si128(_mm_xor_si128(pair(&c0.controlValues), keyPair(&key[0].values)),
                                          _mm_xor_si128(pair(&c1.controlValues), keyPair(&key[1].values))),
                             _mm_or_si128(_mm_xor_si128(pair(&c2.controlValues), keyPair(&key[2].values)),
                                          _mm_xor_si128(pair(&c3.controlValues), keyPair(&key[3].values))));
            const __m128i rows = _mm_setr_epi32(c0.controlRowCount, c1.controlRowCount, c2.controlRowCount,
                                                c3.controlRowCount);
            const __m128i rates = _mm_castps_si128(_mm_setr_ps(c0.inverseSampleRate, c1.inverseSampleRate,
                                                               c2.inverseSampleRate, c3.inverseSampleRate));
            pairs = _mm_or_si128(pairs, _mm_or_si128(_mm_xor_si128(rows, keyPair(keptRows)),
                                                     _mm_xor_si128(rates, keyPair(keptRates))));
            other = 0;
        } else {
            other = contextDifference(inContexts, voices, pairs);
        }
        return (other |
                (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(pairs, _mm_setzero_si128()))) ^
                 0xFFFFu)) == 0;
    }

    // Whether the record was made from exactly these inputs. The voices' tables are looked at only
    // while the record holds no lanes: whatever moves a table takes the lanes back first.
    bool holds(ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts,
               int inVoices) const {
        if (inVoices != voices)
            return false;
        __m128i pairs;
        uint64_t other = contextDifference(inContexts, inVoices, pairs);
        for (int k = 0; k < inVoices; ++k) {
            const ModuleProcessContext &e = *inEntries[k];
            const Key &was = key[k];
            pairs = _mm_or_si128(pairs, _mm_xor_si128(pair(&e.voiceState), keyPair(&was.state)));
            other |= channelsOf(e) ^ was.channels;
        }
        const __m128i kept = _mm_cmpeq_epi8(pairs, _mm_setzero_si128());
        if (!parked) {
            for (int k = 0; k < inVoices; ++k) {
                const auto *table = static_cast<const CurveOscVoice *>(inEntries[k]->voiceState)->WaveTables;
                other |= reinterpret_cast<uintptr_t>(table) ^ reinterpret_cast<uintptr_t>(key[k].table);
            }
            if (!usable)
                return other == 0 && _mm_movemask_epi8(kept) == 0xFFFF;
        }
        // (Parked lanes were left by a kept call, so the record is usable.)
        const auto *d = static_cast<const unsigned char *>(key[0].data);
        const __m128i bytes = _mm_and_si128(
            _mm_and_si128(_mm_and_si128(sameBytes(d, head), sameBytes(d + 16, head + 16)),
                          _mm_and_si128(sameBytes(d + 32, head + 32),
                                        sameBytes(d + kHeadBytes - 16, head + kHeadBytes - 16))),
            _mm_and_si128(sameBytes(d + offsetof(CurveOscData, Dtun), tail),
                          sameBytes(d + offsetof(CurveOscData, Dtun) + 16, tail + 16)));
        return (other | static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(kept, bytes)) ^ 0xFFFF)) == 0;
    }

    // Forms the record for these inputs.
    void take(ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts, int inVoices) {
        voices = inVoices;
        liveLanes = (1u << inVoices) - 1u;
        bool shared = true, whole = true;
        const CurveOscData &d = *static_cast<const CurveOscData *>(inEntries[0]->data);
        const uint32_t largest = std::max({static_cast<uint32_t>(d.KeySrc), static_cast<uint32_t>(d.TMSrc),
                                           static_cast<uint32_t>(d.VtoS), static_cast<uint32_t>(d.PhsMSrc),
                                           static_cast<uint32_t>(d.VolSc), static_cast<uint32_t>(d.PanSc)});
        for (int k = 0; k < inVoices; ++k) {
            const ModuleProcessContext &e = *inEntries[k];
            const AM_RenderContext &c = *inContexts[k];
            Key &now = key[k];
            now = {c.controlValues,
                   c.audioPool,
                   e.voiceState,
                   e.data,
                   static_cast<const CurveOscVoice *>(e.voiceState)->WaveTables,
                   channelsOf(e)};
            const int32_t rows = keptRows[k] = c.controlRowCount;
            keptRates[k] = std::bit_cast<uint32_t>(c.inverseSampleRate);
            shared = shared && now.data == key[0].data && keptRates[k] == keptRates[0];
            whole = whole && now.values && rows > 0 && largest < static_cast<uint32_t>(rows) && now.table;
        }
        usable = inVoices > 1 && shared && whole;
        gainWord = 0;
        if (!usable)
            return;
        std::memcpy(head, &d, kHeadBytes);
        std::memcpy(tail, &d.Dtun, kTailBytes);
        // The calls' set-up as the group walk forms it (spare lanes repeat the first voice), for a
        // call from the block's start.
        const int start = 0, count = 1;
        CallSlot slots[kLaneVoices];
        Call *calls[kLaneVoices];
        for (int k = 0; k < kLaneVoices; ++k)
            calls[k] = k < inVoices ? new (&slots[k].call) Call(&start, &count, inEntries[k], inContexts[k])
                                    : calls[0];
        controls.set(calls, true);
        alignas(16) static const float kSilence[kBlockSamples] = {};
        panFromVolume = kControlValuesPerBlock * (ptrdiff_t{d.PanSc} - ptrdiff_t{d.VolSc});
        for (int k = 0; k < kLaneVoices; ++k) {
            const bool live = k < inVoices;
            voice[k] = &calls[k]->voice;
            volume[k] = calls[k]->context->controlValues + kControlValuesPerBlock * ptrdiff_t{d.VolSc};
            loop.inLeft[k] = live ? calls[k]->inLeft : kSilence;
            loop.inRight[k] = live ? calls[k]->inRight : kSilence;
            loop.outLeft[k] = live ? calls[k]->outLeft : spill[0];
            loop.outRight[k] = live ? calls[k]->outRight : spill[1];
            loop.tables.base[k] = reinterpret_cast<const char *>(calls[k]->voice.WaveTables);
        }
    }
};

} // namespace CurveOscPlayer

CurveOscPlayer::KeptGroup &CurveOsc::keptGroup(const void *inVoiceState) {
    // By the first voice's number: groups with other first voices keep records of their own.
    const ptrdiff_t offset =
        static_cast<const char *>(inVoiceState) - static_cast<const char *>(myVoiceState);
    const ptrdiff_t voice = myVoiceStride > 0 ? offset / myVoiceStride : 0;
    return myKeptGroups[static_cast<size_t>(voice) % CurveOscPlayer::kKeptGroups];
}

namespace CurveOscPlayer {

// A group's calls, each formed only when its lane's table renders.
struct LazyCalls {
    const int *start, *count;
    ModuleProcessContext *const *entries;
    AM_RenderContext *const *contexts;
    uint32_t formed = 0;
    CallSlot slots[kLaneVoices];

    LazyCalls(const int *inStart, const int *inCount, ModuleProcessContext *const *inEntries,
              AM_RenderContext *const *inContexts)
        : start(inStart), count(inCount), entries(inEntries), contexts(inContexts) {}

    const Call &operator()(int i) {
        if (!((formed >> i) & 1u)) {
            new (&slots[i].call) Call(start, count, entries[i], contexts[i],
                                      *static_cast<CurveOscVoice *>(entries[i]->voiceState));
            formed |= 1u << i;
        }
        return slots[i].call;
    }
};

// The kept group's gains for a call whose parked lanes cannot simply bring their steady ones:
// setUpGains's reads for voices that go on, without a pan width (the zone gains and last targets
// the parked lanes' or the voices' own). Gains formed from the same bits as the last call's, with
// the voices' pan roots still the ones kept for their positions (parked voices were touched by
// nothing else), are that call's; other gains are formed afresh. False, with the lanes given
// back, where some voice is silent.
[[gnu::noinline]] inline bool keptGains(KeptGroup &ioKept, int inVoices, __m128 inVolumeValue,
                                        __m128 inPanValue, int inSamples, const GainRule &inRule) {
    constexpr int N = 1;
    CurveOscVoice *const(&voice)[kLaneVoices] = ioKept.voice;
    const bool parked = ioKept.parked;
    __m128 zone, fromLeft, fromRight;
    if (parked) {
        zone = ioKept.gains.zone;
        fromLeft = ioKept.gains.targetLeft[0];
        fromRight = ioKept.gains.targetRight[0];
    } else {
        for (int k = 0; k < inVoices; ++k)
            settledVoice(*voice[k]);
        const auto &v = voice;
        zone =
            _mm_setr_ps(v[0]->zoneGainValue, v[1]->zoneGainValue, v[2]->zoneGainValue, v[3]->zoneGainValue);
        fromLeft = _mm_setr_ps(v[0]->gainLeft[0], v[1]->gainLeft[0], v[2]->gainLeft[0], v[3]->gainLeft[0]);
        fromRight =
            _mm_setr_ps(v[0]->gainRight[0], v[1]->gainRight[0], v[2]->gainRight[0], v[3]->gainRight[0]);
    }
    const __m128 gainInputs[5] = {inVolumeValue, inPanValue, zone, fromLeft, fromRight};
    // Parked lanes bring the kept gains' zone gains and targets: the same bits when those were steady.
    const bool reuse = (parked ? ioKept.gainWord : ioKept.gainWord & ~KeptGroup::kSteadyGains) ==
                       (parked ? inSamples | KeptGroup::kSteadyGains : inSamples);
    __m128i same = _mm_set1_epi32(reuse ? -1 : 0);
    for (int i = 0; i < (parked ? 2 : 5); ++i)
        same = _mm_and_si128(
            same, _mm_cmpeq_epi32(_mm_castps_si128(gainInputs[i]), _mm_castps_si128(ioKept.gainInputs[i])));
    if (_mm_movemask_epi8(same) == 0xFFFF && (parked || panRootsHeld(voice, inVoices, ioKept.gainPosition)))
        return true;
    LaneGainInputs<N> in;
    _mm_store_ps(in.volumeValue, gainInputs[0]);
    _mm_store_ps(in.panValue, gainInputs[1]);
    _mm_store_ps(in.zone, zone);
    _mm_store_ps(in.starting, _mm_setzero_ps());
    _mm_store_ps(in.width[0], _mm_setzero_ps());
    _mm_store_ps(in.fromLeft[0], fromLeft);
    _mm_store_ps(in.fromRight[0], fromRight);
    const auto &data = *static_cast<const CurveOscData *>(ioKept.key[0].data);
    ioKept.gainWord = 0;
    // Formed beside the kept ones, which a parked group's voices still need if it stops here.
    LaneGains<N> formed;
    if (laneGainsFrom(in, voice, inVoices, LaneSettings(data), inRule, inSamples, formed,
                      ioKept.gainPosition) != (1u << inVoices) - 1u) {
        ioKept.giveBack();
        return false;
    }
    ioKept.takeGains(formed);
    const __m128i steady =
        _mm_and_si128(_mm_cmpeq_epi32(_mm_castps_si128(formed.targetLeft[0]), _mm_castps_si128(fromLeft)),
                      _mm_cmpeq_epi32(_mm_castps_si128(formed.targetRight[0]), _mm_castps_si128(fromRight)));
    ioKept.gainWord = inSamples | (_mm_movemask_epi8(steady) == 0xFFFF ? KeptGroup::kSteadyGains : 0);
    std::copy(std::begin(gainInputs), std::end(gainInputs), ioKept.gainInputs);
    return true;
}

// The single free form's group on its kept set-up: false (nothing played) unless the record holds,
// no slot draws the shared generator, and every voice of the group sounds, goes on (no voice
// start) and has its table; the caller then
// plays the group the long way, which forms the same gains again and takes back any voice still
// parked in a record (this one or another).
// A kept call leaves its lanes parked in the record, and the next kept call takes them up there.
template <class LanePitchFn>
[[gnu::always_inline]] inline bool playKeptLanes(const int *inStart, const int *inCount,
                                                 ModuleProcessContext *const *inEntries,
                                                 AM_RenderContext *const *inContexts, int inVoices,
                                                 const GainRule &inRule, LanePitchFn &inLanePitchFn) {
    constexpr int N = 1;
    if (inVoices < 2)
        return false;
    // A parked group's record is named by its first voice (any record whose lane 0 that voice is
    // is that voice's own).
    const auto *first = static_cast<const CurveOscVoice *>(inEntries[0]->voiceState);
    KeptGroup *record = first->parkedIn;
    const bool parkedHere = record && record->voice[0] == first;
    if (parkedHere)
        record->loop.prefetchChunk();
    // The circuit sets kGroupKept in every entry of a group it hands on as the one of its last
    // call, with nothing in between: lanes that call parked then stand on entries, a data block
    // and voices as it left them (a usable record, no shared generator), so only the contexts
    // are looked at (and the count, so no context past the group's is read).
    if (!(parkedHere && (inEntries[0]->flags & ModuleEntryFlag::kGroupKept) && record->voices == inVoices &&
          record->contextsHold(inContexts))) {
        if (drawsSharedNoise(inEntries[0]))
            return false;
        if (!parkedHere) {
            auto *osc = static_cast<CurveOsc *>(inEntries[0]->object);
            if (!osc)
                return false;
            record = &osc->keptGroup(first);
        }
        if (!record->holds(inEntries, inContexts, inVoices)) {
            record->giveBack();
            record->take(inEntries, inContexts, inVoices);
        }
        if (!record->usable)
            return false;
    }
    KeptGroup &kept = *record;
    CurveOscVoice *const(&voice)[kLaneVoices] = kept.voice;
    // A voice start (or a wave set anew from another thread, which leaves parked lanes where they
    // are) plays the long way.
    if (voice[0]->renderRequest | voice[1]->renderRequest | voice[2]->renderRequest |
        voice[3]->renderRequest) {
        kept.giveBack();
        return false;
    }
    const bool parked = kept.parked;
    const int last = 4 * (*inStart + *inCount) - 1; // the call's last control value
    const int samples = kChunkSamples * *inCount;
    const float *const(&row)[kLaneVoices] = kept.volume;
    const auto at = [&row](ptrdiff_t inPlace) {
        return _mm_setr_ps(row[0][inPlace], row[1][inPlace], row[2][inPlace], row[3][inPlace]);
    };
    const __m128 volumeValue = at(last), panValue = at(last + kept.panFromVolume);
    // Parked lanes whose last gains were steady over a call of this length bring their zone gains
    // and targets unchanged: on the same volume and pan values the gains are that call's.
    const __m128i sameValues =
        _mm_and_si128(_mm_cmpeq_epi32(_mm_castps_si128(volumeValue), _mm_castps_si128(kept.gainInputs[0])),
                      _mm_cmpeq_epi32(_mm_castps_si128(panValue), _mm_castps_si128(kept.gainInputs[1])));
    if (!(parked && kept.gainWord == (samples | KeptGroup::kSteadyGains) &&
          _mm_movemask_epi8(sameValues) == 0xFFFF) &&
        !keptGains(kept, inVoices, volumeValue, panValue, samples, inRule))
        return false;

    // The record's loop: a parked group's lanes are there already.
    LaneLoop<N, NoLaneExtras> &loop = kept.loop;
    if (parked)
        kept.resume();
    else {
        loop.begin(voice, _mm_setzero_si128(), kept.gains, SameOrder{});
        loop.stillSpareFades(inVoices);
    }
    LazyCalls calls(inStart, inCount, inEntries, inContexts);
    const bool wide = wideOutput();
    for (int c = 0; c < *inCount; ++c) {
        const int j = 4 * (*inStart + c) + 3;
        const int sample = kChunkSamples * (*inStart + c);
        if (loop.prepareChunk(calls, kept.liveLanes, c, j, kept.controls, inLanePitchFn))
            loop.template samples<true>(sample, wide);
        else
            loop.template samples<false>(sample, wide);
    }
    kept.park();
    return true;
}

// The free loop for a group of inVoices voices. inWidthFn (call, width) gives a voice's pan terms;
// inPitchFn is the one-voice form's, inLanePitchFn (controls, control index, LaneChunkPitch&, lane
// extras) its lane form.
template <int N, class Extras, class LaneExtras, class WidthFn, class PitchFn, class LanePitchFn>
void playFreeLanes(const int *inStart, const int *inCount, ModuleProcessContext *const *inEntries,
                   AM_RenderContext *const *inContexts, int inVoices, const GainRule &inRule,
                   WidthFn &&inWidthFn, PitchFn &&inPitchFn, LanePitchFn &&inLanePitchFn) {
    CallSlot slots[kLaneVoices];
    Call *calls[kLaneVoices] = {};
    float width[kLaneVoices][N];
    // Whether the voices share one data block and rate (so the pitch products are formed once).
    bool shared = true;
    for (int k = 0; k < inVoices; ++k) {
        calls[k] = new (&slots[k].call) Call(inStart, inCount, inEntries[k], inContexts[k]);
        inWidthFn(*calls[k], width[k]);
        shared = shared && &calls[k]->data == &calls[0]->data &&
                 calls[k]->context->inverseSampleRate == calls[0]->context->inverseSampleRate;
    }
    LaneGains<N> gains;
    const uint32_t sounding = setUpLaneGains(calls, inVoices, shared, inRule, width, gains);
    Extras extras[kLaneVoices];
    int live[kLaneVoices];
    int liveCount = 0;
    for (int k = 0; k < inVoices; ++k) {
        if (!((sounding >> k) & 1u))
            calls[k]->passInput();
        else if (!tableMissing(*calls[k]))
            live[liveCount++] = k;
    }
    if (liveCount == 0)
        return;
    if (liveCount == 1) {
        const int v = live[0];
        FreeVoice<N> voice;
        beginReaders(*calls[v], extras[v], voice);
        gains.give(v, voice.gains);
        for (int c = 0; c < *inCount; ++c) {
            if (prepareFreeChunk(*calls[v], c, extras[v], inPitchFn, voice))
                freeSamples<true>(*calls[v], c, extras[v], voice);
            else
                freeSamples<false>(*calls[v], c, extras[v], voice);
        }
        endFree(*calls[v], extras[v], voice);
        return;
    }

    alignas(16) static const float kSilence[kBlockSamples] = {};
    alignas(16) float spill[2][kBlockSamples];
    LaneLoop<N, LaneExtras> loop;
    LaneControls controls;
    LaneOrder order;
    order.same = true;
    Call *laneCalls[kLaneVoices] = {};
    // Spare lanes repeat the first voice's call for their set-up, to no effect (their readers,
    // gains and outputs stay theirs).
    Call *sources[kLaneVoices];
    const Extras *laneExtras[kLaneVoices];
    Extras spareExtras{};
    for (int i = 0; i < kLaneVoices; ++i) {
        if (i < liveCount) {
            const int k = live[i];
            Call &call = *calls[k];
            order.voice[i] = k;
            order.same = order.same && k == i;
            laneCalls[i] = sources[i] = &call;
            if constexpr (Extras::kActive)
                extras[k].begin(call);
            laneExtras[i] = &extras[k];
            loop.inLeft[i] = call.inLeft;
            loop.inRight[i] = call.inRight;
            loop.outLeft[i] = call.outLeft;
            loop.outRight[i] = call.outRight;
            loop.tables.base[i] = reinterpret_cast<const char *>(call.voice.WaveTables);
        } else {
            order.voice[i] = live[0];
            sources[i] = laneCalls[0];
            laneExtras[i] = &spareExtras;
            loop.inLeft[i] = loop.inRight[i] = kSilence;
            loop.outLeft[i] = spill[0];
            loop.outRight[i] = spill[1];
            loop.tables.base[i] = loop.tables.base[0];
        }
    }
    controls.set(sources, shared);
    loop.begin(sources, gains, order);
    const auto callOf = [&](int i) -> const Call & { return *laneCalls[i]; };
    if constexpr (LaneExtras::kActive)
        loop.extras.beginPhases(laneExtras);
    const bool wide = wideOutput();
    for (int c = 0; c < *inCount; ++c) {
        const int sample = kChunkSamples * c;
        if (loop.prepareChunk(callOf, (1u << liveCount) - 1u, c, laneCalls[0]->chunkControl(c), controls,
                              inLanePitchFn))
            loop.template samples<true>(sample, wide);
        else
            loop.template samples<false>(sample, wide);
    }
    CurveOscVoice *laneVoices[kLaneVoices];
    for (int i = 0; i < kLaneVoices; ++i)
        laneVoices[i] = &sources[i]->voice;
    loop.end(laneVoices, liveCount, gains, order);
    if constexpr (LaneExtras::kActive)
        loop.extras.endPhases(extras, live, liveCount);
    if constexpr (Extras::kActive)
        for (int i = 0; i < liveCount; ++i)
            extras[live[i]].end(*calls[live[i]]);
}

} // namespace CurveOscPlayer
