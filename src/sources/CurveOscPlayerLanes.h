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

#include <bit>
#include <cstddef>
#include <new>
#include <utility>

#include "foundation/AM_Simd.h"
#include "foundation/KernelWidths.h"
#include "sources/CurveOscEffects.h"
#include "sources/CurveOscLanesWide.h"
#include "sources/CurveOscPlayer.h"

namespace CurveOscPlayer {

using AM_simd::Float4;
using AM_simd::Int4;

// The four lanes' tables (a lane without a voice reads another lane's).
struct LaneTables {
    const char *base[kLaneVoices];
};

// The chunk's crossfade in the lanes: position, step, and the mask of the lanes that fade.
struct LaneFade {
    Float4 position, step, mask;
};

// The reader's interpolation fraction k / 64 (exact, as the table of fractions holds it): k * 1024
// converts exactly, and scaling by 2^-16 is exact too, so the bits need no shift down first.
inline Float4 laneFraction(Int4 inPhase) {
    return (inPhase & Int4(63 << 10)).toFloat() * (1.0f / 65536.0f);
}

// Each lane's entry pair at (phase >> 16) & 2047 in its table: the byte offsets two lanes a 64-bit
// move.
struct LaneEntries {
    const char *at[kLaneVoices];
    LaneEntries(const LaneTables &inTables, Int4 inPhase) {
        const Int4 offset = AM_simd::shiftRight<13>(inPhase) & Int4(2047 << 3);
        const uint64_t low = offset.lowWord(), high = offset.highWord();
        at[0] = inTables.base[0] + (low & 0xFFFFFFFFu);
        at[1] = inTables.base[1] + (low >> 32);
        at[2] = inTables.base[2] + (high & 0xFFFFFFFFu);
        at[3] = inTables.base[3] + (high >> 32);
    }
};

// readAt in four lanes. AnyFading: some lane fades; its lanes take readTable's value, the others
// the new table's alone.
template <bool AnyFading>
inline Float4 laneRead(const LaneTables &inTables, Int4 inPhase, const LaneFade &inFade) {
    const LaneEntries entries(inTables, inPhase);
    const Float4 a0 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[0]));
    const Float4 a1 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[1]));
    const Float4 a2 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[2]));
    const Float4 a3 = Float4::loadUnaligned(reinterpret_cast<const float *>(entries.at[3]));
    const Float4 r = laneFraction(inPhase);
    const Float4 even01 = evenLanes(a0, a1), even23 = evenLanes(a2, a3);
    const Float4 e0 = evenLanes(even01, even23), e2 = oddLanes(even01, even23);
    const Float4 plain = e0 + r * (e2 - e0);
    if constexpr (!AnyFading)
        return plain;
    const Float4 odd01 = oddLanes(a0, a1), odd23 = oddLanes(a2, a3);
    const Float4 e1 = evenLanes(odd01, odd23), e3 = oddLanes(odd01, odd23);
    const Float4 faded = plain + inFade.position * (e1 + r * (e3 - e1));
    return AM_simd::select(inFade.mask, faded, plain);
}

// The lanes' share of a form without extra waves: no wave has a group of extra readers.
struct NoLaneGroup {
    void advance() {}
    template <bool AnyFading> void add(const LaneTables &, const LaneFade &, Float4 &) {}
    template <class LaneExtras> void end(LaneExtras &) {}
};
struct NoLaneExtras {
    static constexpr bool kActive = false;
    template <int W> NoLaneGroup group() const { return {}; }
};

// --- gains in the lanes ----------------------------------------------------------------------------

// A group's gains, lane k voice k: what setUpGains works out for each voice.
template <int N> struct LaneGains {
    Float4 left[N], right[N], stepLeft[N], stepRight[N], targetLeft[N], targetRight[N];
    Float4 zone;
    Float4 starting; // all bits set for a voice whose start is pending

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
    static float laneOf(Float4 inValues, int k) {
        alignas(16) float x[kLaneVoices];
        inValues.store(x);
        return x[k];
    }
};

// What setUpGains reads, per lane (a lane without a voice repeats another lane's voice).
template <int N> struct LaneGainInputs {
    alignas(16) float volumeDepth[kLaneVoices], volumeValue[kLaneVoices], volume[kLaneVoices];
    alignas(16) float panDepth[kLaneVoices], panValue[kLaneVoices], pan[kLaneVoices];
    alignas(16) float zone[kLaneVoices], starting[kLaneVoices];
    alignas(16) float width[N][kLaneVoices], fromLeft[N][kLaneVoices], fromRight[N][kLaneVoices];

    void take(int k, const Call &inCall, const float (&inWidth)[N]) {
        const CurveOscData &d = inCall.data;
        const CurveOscVoice &v = inCall.voice;
        const int j = inCall.lastControl();
        volumeDepth[k] = d.VolDt;
        volume[k] = d.Vol;
        panDepth[k] = d.PanDt;
        pan[k] = d.Pan;
        volumeValue[k] = inCall.control(d.VolSc, j);
        panValue[k] = inCall.control(d.PanSc, j);
        zone[k] = inCall.starting
                      ? zoneGain(&d.KVsc, &inCall.context->voiceKey, &inCall.context->voiceVelocity)
                      : v.zoneGainValue;
        starting[k] = std::bit_cast<float>(inCall.starting ? ~0u : 0u);
        for (int w = 0; w < N; ++w) {
            width[w][k] = inWidth[w];
            fromLeft[w][k] = v.gainLeft[w];
            fromRight[w][k] = v.gainRight[w];
        }
    }
};

// setUpGains for a group, each lane that voice's operations in their order (inWidth[k] is voice
// k's). The gains are the caller's to store. Returns the mask of the voices that sound.
template <int N>
uint32_t setUpLaneGains(Call *const (&inCalls)[kLaneVoices], int inVoices, const GainRule &inRule,
                        const float (&inWidth)[kLaneVoices][N], LaneGains<N> &outGains) {
    using AM_simd::Float4;
    LaneGainInputs<N> in;
    for (int k = 0; k < kLaneVoices; ++k)
        in.take(k, *inCalls[k < inVoices ? k : 0], inWidth[k < inVoices ? k : 0]);
    Float4 volume = Float4::load(in.volumeDepth) * 0.01f * Float4::load(in.volumeValue) +
                    Float4::load(in.volume) * inRule.volumeScale;
    volume = AM_simd::select(volume > 2.0f, Float4(2.0f), (volume > Float4::zero()) & volume);
    const Float4 pan =
        Float4::load(in.panDepth) * 0.01f * Float4::load(in.panValue) + Float4::load(in.pan) * 0.005f + 0.5f;
    const Float4 zone = Float4::load(in.zone), starting = Float4::load(in.starting);
    const Float4 samples(static_cast<float>(inCalls[0]->samples));
    outGains.zone = zone;
    outGains.starting = starting;
    Float4 sum = Float4::zero();
    for (int w = 0; w < N; ++w) {
        Float4 p = pan + Float4::load(in.width[w]);
        p = AM_simd::select(p > inRule.panHigh, Float4(inRule.panHigh), p);
        p = AM_simd::select(p < inRule.panLow, Float4(inRule.panLow), p);
        const Float4 targetLeft = AM_simd::sqrt(Float4(1.0f) - p) * volume;
        const Float4 targetRight = AM_simd::sqrt(p) * volume;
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
    return static_cast<uint32_t>(AM_simd::signBits(sum > Float4::zero())) & ((1u << inVoices) - 1u);
}

// The voice each lane plays: the live voices in order, a spare lane any. Group vectors in voice
// order are put into lane order by it; mostly every voice sounds and the order is the same.
struct LaneOrder {
    int voice[kLaneVoices];
    bool same;
    Float4 apply(Float4 inVoices) const {
        if (same)
            return inVoices;
        alignas(16) float x[kLaneVoices];
        inVoices.store(x);
        return {x[voice[0]], x[voice[1]], x[voice[2]], x[voice[3]]};
    }
};

// --- pitch and offset in the lanes --------------------------------------------------------------

// One control row per lane (a spare lane reads the live voice it repeats).
struct LaneRow {
    const float *lane[kLaneVoices];
    Float4 at(int j) const { return {lane[0][j], lane[1][j], lane[2][j], lane[3][j]}; }
};

// What basePitch and phaseOffset read, per lane: the rows as Call::row gives them, and the
// parameter products they form first, formed once per call.
struct LaneControls {
    LaneRow key, tune, vibrato, phase;
    Float4 start, keyScale, tuneDepth, vibratoDepth, detune, phaseDepth, phaseBase, inverseRate;

    // inCalls[i]: lane i's call (a spare lane repeats a live one).
    void set(Call *const (&inCalls)[kLaneVoices]) {
        alignas(16) float value[8][kLaneVoices];
        for (int i = 0; i < kLaneVoices; ++i) {
            const Call &call = *inCalls[i];
            const CurveOscData &d = call.data;
            key.lane[i] = call.row(d.KeySrc);
            tune.lane[i] = call.row(d.TMSrc);
            vibrato.lane[i] = call.row(d.VtoS);
            phase.lane[i] = call.row(d.PhsMSrc);
            value[0][i] = 76.0f + d.Tune;
            value[1][i] = d.KeyScl * 0.64f;
            value[2][i] = d.TMDpt;
            value[3][i] = d.VtoD * 0.005f;
            value[4][i] = d.Dtun * 0.01f;
            value[5][i] = d.PhsMDpt * 0.01f;
            value[6][i] = d.Phse * 0.005f;
            value[7][i] = call.context->inverseSampleRate;
        }
        Float4 *const target[8] = {&start,  &keyScale,   &tuneDepth, &vibratoDepth,
                                   &detune, &phaseDepth, &phaseBase, &inverseRate};
        for (int r = 0; r < 8; ++r)
            *target[r] = Float4::load(value[r]);
    }
    // basePitch without the detune.
    Float4 pitch(int j) const {
        const Float4 p = start + keyScale * key.at(j);
        return (p + tuneDepth * tune.at(j)) + vibratoDepth * vibrato.at(j);
    }
    // phaseOffset.
    Int4 offset(int j) const {
        Float4 q = phaseDepth * phase.at(j) + phaseBase;
        q = AM_simd::select(q != q, Float4(0.001f), q); // not a number
        q = ((AM_simd::abs(q - 0.001f) + 1.0f) - AM_simd::abs(q - 0.999f)) * 0.5f;
        return laneFractionBits(q);
    }
    // The 23 fraction bits of 1 + x per lane.
    static Int4 laneFractionBits(Float4 inX) { return Int4::bitsOf(Float4(1.0f) + inX) & Int4(0x7FFFFF); }
    // readerIncrement per lane.
    Int4 readerIncrement(Float4 inFrequency) const {
        return AM_simd::shiftLeft<4>(laneFractionBits(inFrequency * inverseRate));
    }
};

// cubicFrequency per lane: NoteToFrequency's cap at 121 octaves (a NaN passes it) and fastExp2's
// clamps (a NaN to the low end) taken the same way.
inline Float4 laneCubicFrequency(Float4 inPitch) {
    const Float4 octaves = (inPitch - 69.0f) * 0.0833333358f;
    Float4 x = AM_simd::min(Float4(121.0f), octaves);
    x = AM_simd::max(x, Float4(AM_math::kFastExp2Min));
    x = AM_simd::min(x, Float4(AM_math::kFastExp2Max));
    return Float4(110.0f) * AM_simd::fastExp2(x);
}

// A chunk's pitch in the lanes: the reader increments and what each lane's renderer is given.
template <int N> struct LaneChunkPitch {
    Int4 increment[N];
    Float4 renderPitch;
};

// The live voices' loop state in the lanes, taken from the voices at the call's start and given
// back at its end.
template <int N, class LaneExtras> struct LaneLoop {
    Float4 left[N], right[N], stepLeft[N], stepRight[N], held[N];
    Int4 phase[N], advance[N];
    Int4 previousOffset, countdown;
    LaneFade fade;
    LaneTables tables;
    LaneExtras extras;
    const float *inLeft[kLaneVoices], *inRight[kLaneVoices];
    float *outLeft[kLaneVoices], *outRight[kLaneVoices];

    // beginReaders in the lanes, straight from the voices: lane i plays inSources[i] (a spare
    // lane repeats a live one, to no effect). inGains in voice order, inOrder the voice of each lane.
    void begin(Call *const (&inSources)[kLaneVoices], const LaneGains<N> &inGains, const LaneOrder &inOrder) {
        const CurveOscVoice &v0 = inSources[0]->voice, &v1 = inSources[1]->voice, &v2 = inSources[2]->voice,
                            &v3 = inSources[3]->voice;
        const Int4 starting = Int4::bitsOf(inOrder.apply(inGains.starting));
        const auto mask = [&](auto inTest) {
            return Int4(-int32_t{inTest(*inSources[0])}, -int32_t{inTest(*inSources[1])},
                        -int32_t{inTest(*inSources[2])}, -int32_t{inTest(*inSources[3])});
        };
        // Voice starts are rare: mostly no lane restarts its readers.
        const Int4 restart =
            signBits(starting)
                ? mask([](const Call &inCall) { return inCall.starting && inCall.data.RePhs != 0; })
                : Int4::zero();
        const Int4 quarter(static_cast<int32_t>(kQuarterCycle));
        const auto words = [](uint32_t inA, uint32_t inB, uint32_t inC, uint32_t inD) {
            return Int4(static_cast<int32_t>(inA), static_cast<int32_t>(inB), static_cast<int32_t>(inC),
                        static_cast<int32_t>(inD));
        };
        // Lane by lane what beginReaders sets: the starting lanes' values or the voices' own.
        for (int w = 0; w < N; ++w) {
            left[w] = inOrder.apply(inGains.left[w]);
            right[w] = inOrder.apply(inGains.right[w]);
            stepLeft[w] = inOrder.apply(inGains.stepLeft[w]);
            stepRight[w] = inOrder.apply(inGains.stepRight[w]);
            phase[w] = select(restart, quarter,
                              words(v0.tablePhase[w], v1.tablePhase[w], v2.tablePhase[w], v3.tablePhase[w]));
            held[w] = andNot(starting.asFloat(),
                             Float4(v0.heldValue[w], v1.heldValue[w], v2.heldValue[w], v3.heldValue[w]));
        }
        // The offset, the request and the fade lie side by side: one transpose.
        Float4 row[kLaneVoices];
        for (int i = 0; i < kLaneVoices; ++i)
            row[i] = Float4::loadUnaligned(reinterpret_cast<const float *>(&inSources[i]->voice.pwmOffset));
        AM_simd::transpose4(row[0], row[1], row[2], row[3]);
        previousOffset = select(starting, quarter, Int4::bitsOf(row[0]));
        fade.position = row[2];
        fade.step = row[3];
        countdown = andNot(
            starting, Int4(v0.renderCountdown, v1.renderCountdown, v2.renderCountdown, v3.renderCountdown));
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
    static void putLanes(Int4 inValues, CurveOscVoice *const (&inVoice)[kLaneVoices], size_t inOffset) {
        [&]<int... I>(std::integer_sequence<int, I...>) {
            (inValues.storeLane<I>(reinterpret_cast<char *>(inVoice[I]) + inOffset), ...);
        }
        (std::make_integer_sequence<int, Live>{});
    }
    template <int Live>
    void endLanes(CurveOscVoice *const (&inVoice)[kLaneVoices], const LaneGains<N> &inGains,
                  const LaneOrder &inOrder) {
        const auto bits = [](Float4 inValues) { return Int4::bitsOf(inValues); };
        for (int w = 0; w < N; ++w) {
            const size_t word = sizeof(uint32_t) * static_cast<size_t>(w);
            putLanes<Live>(phase[w] & Int4(static_cast<int32_t>(kReaderMask)), inVoice,
                           offsetof(CurveOscVoice, tablePhase) + word);
            putLanes<Live>(bits(held[w]), inVoice, offsetof(CurveOscVoice, heldValue) + word);
            putLanes<Live>(bits(inOrder.apply(inGains.targetLeft[w])), inVoice,
                           offsetof(CurveOscVoice, gainLeft) + word);
            putLanes<Live>(bits(inOrder.apply(inGains.targetRight[w])), inVoice,
                           offsetof(CurveOscVoice, gainRight) + word);
        }
        putLanes<Live>(bits(inOrder.apply(inGains.zone)), inVoice, offsetof(CurveOscVoice, zoneGainValue));
        putLanes<Live>(countdown, inVoice, offsetof(CurveOscVoice, renderCountdown));
        // The offset, the request (cleared) and the fade lie side by side: one transpose.
        Float4 row[kLaneVoices] = {previousOffset.asFloat(), Float4::zero(), fade.position, fade.step};
        AM_simd::transpose4(row[0], row[1], row[2], row[3]);
        for (int i = 0; i < Live; ++i)
            row[i].storeUnaligned(reinterpret_cast<float *>(&inVoice[i]->pwmOffset));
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
        const Int4 offset = inControls.offset(j);
        Int4 step = offset - previousOffset;
        previousOffset = offset;
        countdown = countdown - Int4(1);
        const uint32_t due = static_cast<uint32_t>(signBits(countdown < Int4(1))) & inLive;
        if (due)
            step = renderDue(inCallOf, due, k, pitch, step);
        for (int w = 0; w < N; ++w)
            advance[w] = pitch.increment[w] + step;
        fade.mask = (fade.position != Float4::zero()) | (fade.step != Float4::zero());
        return static_cast<uint32_t>(signBits(fade.mask));
    }
    // The lanes in inDue render (countDown's render); at a voice start the whole offset goes to
    // the readers at once. Returns the offset steps left for the chunk.
    template <class CallOf>
    [[gnu::noinline]] Int4 renderDue(CallOf &inCallOf, uint32_t inDue, int k,
                                     const LaneChunkPitch<N> &inPitch, Int4 inStep) {
        alignas(16) float renderPitch[kLaneVoices], positionOf[kLaneVoices], stepOf[kLaneVoices];
        alignas(16) uint32_t increment[kLaneVoices], step[kLaneVoices], phaseOf[N][kLaneVoices];
        alignas(16) int32_t countdownOf[kLaneVoices];
        inPitch.renderPitch.store(renderPitch);
        inPitch.increment[0].store(increment);
        inStep.store(step);
        for (int w = 0; w < N; ++w)
            phase[w].store(phaseOf[w]);
        fade.position.store(positionOf);
        fade.step.store(stepOf);
        countdown.store(countdownOf);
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
            phase[w] = Int4::load(phaseOf[w]);
        fade.position = Float4::load(positionOf);
        fade.step = Float4::load(stepOf);
        countdown = Int4::load(countdownOf);
        return Int4::load(step);
    }

    // The samples of one chunk, wave after wave: each wave's pass adds its share to the lanes'
    // sums in wave order, so every sum takes the one-voice loop's additions in its order while a
    // pass keeps its few readers and gains in registers. Then each voice's output is its input
    // plus its sums, four samples a transpose (inWide: eight samples a store, in the AVX2 copy).
    // The chunk's channels lie inSample samples past the lanes' channel pointers (which never
    // move: a spare lane's silence and spill hold a block).
    template <bool AnyFading> void samples(int inSample, bool inWide) {
        Float4 sumLeft[kChunkSamples], sumRight[kChunkSamples];
        Float4 position[AnyFading ? kChunkSamples : 1];
        if constexpr (AnyFading) {
            Float4 p = fade.position;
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
    void wavePass(const Float4 *inPosition, Float4 (&ioSumLeft)[kChunkSamples],
                  Float4 (&ioSumRight)[kChunkSamples]) {
        Float4 gainLeft = left[W], gainRight = right[W];
        Float4 value = held[W]; // the extra readers add theirs in place
        const Float4 gainStepLeft = stepLeft[W], gainStepRight = stepRight[W];
        Int4 reader = phase[W];
        const Int4 readerAdvance = advance[W];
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
            reader = reader + readerAdvance;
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
    static void addSums(const Float4 (&inSums)[kChunkSamples], const float *const (&inSource)[kLaneVoices],
                        float *const (&outSample)[kLaneVoices], int inSample) {
        const float *source[kLaneVoices];
        float *target[kLaneVoices];
        for (int i = 0; i < kLaneVoices; ++i) {
            source[i] = inSource[i] + inSample;
            target[i] = outSample[i] + inSample;
        }
        for (int s = 0; s < kChunkSamples; s += 4) {
            Float4 sum[kLaneVoices] = {inSums[s], inSums[s + 1], inSums[s + 2], inSums[s + 3]};
            AM_simd::transpose4(sum[0], sum[1], sum[2], sum[3]);
            Float4 input[kLaneVoices];
            for (int i = 0; i < kLaneVoices; ++i)
                input[i] = Float4::loadUnaligned(source[i] + s);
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

// The free loop for a group of inVoices voices, or each voice through the one-voice form inProcess
// while a slot draws from the generator all voices share. inWidthFn (call, width) gives a voice's
// pan terms; inPitchFn is the one-voice form's, inLanePitchFn (controls, control index,
// LaneChunkPitch&, lane extras) its lane form.
template <int N, class Extras, class LaneExtras, class WidthFn, class PitchFn, class LanePitchFn>
void playFreeLanes(ModuleProcessFn inProcess, const int *inStart, const int *inCount,
                   ModuleProcessContext *const *inEntries, AM_RenderContext *const *inContexts, int inVoices,
                   const GainRule &inRule, WidthFn &&inWidthFn, PitchFn &&inPitchFn,
                   LanePitchFn &&inLanePitchFn) {
    if (*inCount <= 0 || inVoices <= 0)
        return;
    const auto &data = *static_cast<const CurveOscData *>(inEntries[0]->data);
    if (data.FX1Tp == kTurbulenceType || data.FX2Tp == kTurbulenceType) {
        for (int k = 0; k < inVoices; ++k) {
            int start = *inStart, count = *inCount;
            inProcess(&start, &count, inEntries[k], inContexts[k]);
        }
        return;
    }
    CallSlot slots[kLaneVoices];
    Call *calls[kLaneVoices] = {};
    float width[kLaneVoices][N];
    for (int k = 0; k < inVoices; ++k) {
        calls[k] = new (&slots[k].call) Call(inStart, inCount, inEntries[k], inContexts[k]);
        inWidthFn(*calls[k], width[k]);
    }
    LaneGains<N> gains;
    const uint32_t sounding = setUpLaneGains(calls, inVoices, inRule, width, gains);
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
    controls.set(sources);
    loop.begin(sources, gains, order);
    const auto callOf = [&](int i) -> const Call & { return *laneCalls[i]; };
    if constexpr (LaneExtras::kActive)
        loop.extras.beginPhases(laneExtras);
    const bool wide = gWidths.wide();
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
