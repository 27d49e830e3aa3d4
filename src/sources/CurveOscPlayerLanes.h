#pragma once
// The voice-lane form of the wavetable oscillator's free loop: up to four voices in one call, each
// SSE lane one voice. The lanes take every voice's readers from its state and give them back at
// the call's end (beginReaders, endFree in the lanes); each chunk's pitch, offset,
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
        const CurveOscVoice &v0 = inSources[0]->voice, &v1 = inSources[1]->voice, &v2 = inSources[2]->voice,
                            &v3 = inSources[3]->voice;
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
            row[i] = _mm_loadu_ps(reinterpret_cast<const float *>(&inSources[i]->voice.pwmOffset));
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
        previousOffset = choose(starting, quarter, _mm_castps_si128(row[0]));
        fade.position = row[2];
        fade.step = row[3];
        countdown = _mm_andnot_si128(starting, _mm_setr_epi32(v0.renderCountdown, v1.renderCountdown,
                                                              v2.renderCountdown, v3.renderCountdown));
    }
    // endReaders and storeGains for the first inLive lanes (inVoice), straight from the lanes.
    void end(CurveOscVoice *const (&inVoice)[kLaneVoices], int inLive, const LaneGains<N> &inGains,
             const LaneOrder &inOrder) {
        switch (inLive) {
        case 4:
            return endLanes<4>(inVoice, inGains, inOrder);
        case 3:
            return endLanes<3>(inVoice, inGains, inOrder);
        case 2:
            return endLanes<2>(inVoice, inGains, inOrder);
        default:
            return endLanes<1>(inVoice, inGains, inOrder);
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
    template <int Live>
    void endLanes(CurveOscVoice *const (&inVoice)[kLaneVoices], const LaneGains<N> &inGains,
                  const LaneOrder &inOrder) {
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
        // The offset, the request (cleared) and the fade lie side by side: one transpose.
        __m128 row[kLaneVoices] = {_mm_castsi128_ps(previousOffset), _mm_setzero_ps(), fade.position, fade.step};
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
        for (int i = 0; i < Live; ++i)
            _mm_storeu_ps(reinterpret_cast<float *>(&inVoice[i]->pwmOffset), row[i]);
    }
    static_assert(offsetof(CurveOscVoice, renderRequest) == offsetof(CurveOscVoice, pwmOffset) + 4 &&
                  offsetof(CurveOscVoice, fadePosition) == offsetof(CurveOscVoice, pwmOffset) + 8 &&
                  offsetof(CurveOscVoice, fadeStep) == offsetof(CurveOscVoice, pwmOffset) + 12);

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

// Room for one Call made in place: the calls hold references, so they are formed where they stay
// (and need no destructor).
union CallSlot {
    CallSlot() {}
    Call call;
};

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
