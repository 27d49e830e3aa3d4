#pragma once
// The voice-lane form of the wavetable oscillator's free loop: up to four voices in one call, each
// SSE lane one voice. Every voice is set up, prepared per chunk (pitch, offset, render countdown)
// and closed by the one-voice code (beginFree, prepareFreeChunk, endFree); only the samples of a
// chunk run in the lanes, with the one-voice loop's float operations in the same order, so each
// voice's output and state are the one-voice form's to the bit. Each lane reads its own voice's
// table: four unaligned loads of an entry pair and its successor, turned into the lanes' values by
// shuffles.
//
// Renders run per chunk in voice order, so while a slot uses "Turbulence" (one generator shared by
// every voice) the voices are played one after another instead: a render's draws then come in the
// order the one-voice form takes them.

#include <emmintrin.h>

#include <optional>

#include "sources/CurveOscEffects.h"
#include "sources/CurveOscPlayer.h"

namespace CurveOscPlayer {

// True while a slot of the module draws from the generator all voices share.
inline bool drawsSharedNoise(const ModuleProcessContext *inEntry) {
    const auto &d = *static_cast<const CurveOscData *>(inEntry->data);
    return spectralEffect(d.FX1Tp).function == &CurveOsc::fxTurbulence ||
           spectralEffect(d.FX2Tp).function == &CurveOsc::fxTurbulence;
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

// The reader's interpolation fraction k / 64 (exact, as the table of fractions holds it).
inline __m128 laneFraction(__m128i inPhase) {
    const __m128i k = _mm_and_si128(_mm_srli_epi32(inPhase, 10), _mm_set1_epi32(63));
    return _mm_mul_ps(_mm_cvtepi32_ps(k), _mm_set1_ps(1.0f / 64.0f));
}

// readAt in four lanes. AnyFading: some lane fades; its lanes take readTable's value, the others
// the new table's alone.
template <bool AnyFading>
inline __m128 laneRead(const LaneTables &inTables, __m128i inPhase, const LaneFade &inFade) {
    // Byte offsets of entry pairs (phase >> 16) & 2047, two lanes a 64-bit move.
    const __m128i offset = _mm_and_si128(_mm_srli_epi32(inPhase, 13), _mm_set1_epi32(2047 << 3));
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(offset));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(offset, offset)));
    const __m128 a0 = _mm_loadu_ps(reinterpret_cast<const float *>(inTables.base[0] + (low & 0xFFFFFFFFu)));
    const __m128 a1 = _mm_loadu_ps(reinterpret_cast<const float *>(inTables.base[1] + (low >> 32)));
    const __m128 a2 = _mm_loadu_ps(reinterpret_cast<const float *>(inTables.base[2] + (high & 0xFFFFFFFFu)));
    const __m128 a3 = _mm_loadu_ps(reinterpret_cast<const float *>(inTables.base[3] + (high >> 32)));
    const __m128 r = laneFraction(inPhase);
    const __m128 even01 = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 even23 = _mm_shuffle_ps(a2, a3, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 e0 = _mm_shuffle_ps(even01, even23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 e2 = _mm_shuffle_ps(even01, even23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 plain = _mm_add_ps(e0, _mm_mul_ps(r, _mm_sub_ps(e2, e0)));
    if constexpr (!AnyFading)
        return plain;
    const __m128 odd01 = _mm_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 odd23 = _mm_shuffle_ps(a2, a3, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 e1 = _mm_shuffle_ps(odd01, odd23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 e3 = _mm_shuffle_ps(odd01, odd23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 faded =
        _mm_add_ps(plain, _mm_mul_ps(inFade.position, _mm_add_ps(e1, _mm_mul_ps(r, _mm_sub_ps(e3, e1)))));
    return _mm_or_ps(_mm_and_ps(inFade.mask, faded), _mm_andnot_ps(inFade.mask, plain));
}

// The lanes' share of a form without extra waves.
struct NoLaneExtras {
    static constexpr bool kActive = false;
};

// One value per lane from the live voices (0 in a lane without a voice).
template <class Fn> inline __m128 laneFloats(const int *inLive, int inLiveCount, Fn &&inValue) {
    alignas(16) float x[kLaneVoices] = {};
    for (int i = 0; i < inLiveCount; ++i)
        x[i] = inValue(inLive[i]);
    return _mm_load_ps(x);
}
template <class Fn> inline __m128i laneWords(const int *inLive, int inLiveCount, Fn &&inValue) {
    alignas(16) uint32_t x[kLaneVoices] = {};
    for (int i = 0; i < inLiveCount; ++i)
        x[i] = inValue(inLive[i]);
    return _mm_load_si128(reinterpret_cast<const __m128i *>(x));
}
inline void storeLaneFloats(__m128 inValues, const int *inLive, int inLiveCount, float *const *outTargets) {
    alignas(16) float x[kLaneVoices];
    _mm_store_ps(x, inValues);
    for (int i = 0; i < inLiveCount; ++i)
        *outTargets[inLive[i]] = x[i];
}

// The samples of chunk k for the live voices, one lane each.
template <bool AnyFading, int N, class Extras, class LaneExtras>
void laneFreeSamples(std::optional<Call> (&ioCalls)[kLaneVoices], FreeVoice<N> (&ioVoices)[kLaneVoices],
                     Extras (&ioExtras)[kLaneVoices], const int *inLive, int inLiveCount, uint32_t inFading,
                     int k) {
    alignas(16) static const float kSilence[kChunkSamples] = {};
    alignas(16) float spill[2][kChunkSamples];
    const int first = kChunkSamples * k;
    const float *inLeft[kLaneVoices], *inRight[kLaneVoices];
    float *outLeft[kLaneVoices], *outRight[kLaneVoices];
    LaneTables tables;
    for (int i = 0; i < kLaneVoices; ++i) {
        if (i < inLiveCount) {
            const Call &call = *ioCalls[inLive[i]];
            inLeft[i] = call.inLeft + first;
            inRight[i] = call.inRight + first;
            outLeft[i] = call.outLeft + first;
            outRight[i] = call.outRight + first;
            tables.base[i] = reinterpret_cast<const char *>(call.voice.WaveTables);
        } else {
            inLeft[i] = inRight[i] = kSilence;
            outLeft[i] = spill[0];
            outRight[i] = spill[1];
            tables.base[i] = tables.base[0];
        }
    }
    __m128 left[N], right[N], stepLeft[N], stepRight[N], held[N];
    __m128i phase[N], advance[N];
    for (int w = 0; w < N; ++w) {
        left[w] = laneFloats(inLive, inLiveCount, [&](int v) { return ioVoices[v].gains.left[w]; });
        right[w] = laneFloats(inLive, inLiveCount, [&](int v) { return ioVoices[v].gains.right[w]; });
        stepLeft[w] = laneFloats(inLive, inLiveCount, [&](int v) { return ioVoices[v].gains.stepLeft[w]; });
        stepRight[w] = laneFloats(inLive, inLiveCount, [&](int v) { return ioVoices[v].gains.stepRight[w]; });
        held[w] = laneFloats(inLive, inLiveCount, [&](int v) { return ioVoices[v].held[w]; });
        phase[w] = laneWords(inLive, inLiveCount, [&](int v) { return ioVoices[v].phase[w]; });
        advance[w] = laneWords(inLive, inLiveCount, [&](int v) { return ioVoices[v].advance[w]; });
    }
    LaneFade fade;
    fade.position = laneFloats(inLive, inLiveCount, [&](int v) { return ioVoices[v].fade.position; });
    fade.step = laneFloats(inLive, inLiveCount, [&](int v) { return ioVoices[v].fade.step; });
    fade.mask = _mm_castsi128_ps(_mm_setr_epi32(inFading & 1u ? -1 : 0, inFading & 2u ? -1 : 0,
                                                inFading & 4u ? -1 : 0, inFading & 8u ? -1 : 0));
    LaneExtras extras;
    if constexpr (LaneExtras::kActive)
        extras.load(ioExtras, inLive, inLiveCount);

    for (int s = 0; s < kChunkSamples; s += 4) {
        __m128 sourceLeft[4], sourceRight[4], sampleLeft[4], sampleRight[4];
        for (int i = 0; i < kLaneVoices; ++i) {
            sourceLeft[i] = _mm_loadu_ps(inLeft[i] + s);
            sourceRight[i] = _mm_loadu_ps(inRight[i] + s);
        }
        _MM_TRANSPOSE4_PS(sourceLeft[0], sourceLeft[1], sourceLeft[2], sourceLeft[3]);
        _MM_TRANSPOSE4_PS(sourceRight[0], sourceRight[1], sourceRight[2], sourceRight[3]);
        for (int q = 0; q < 4; ++q) {
            __m128 sumLeft = _mm_mul_ps(left[0], held[0]), sumRight = _mm_mul_ps(right[0], held[0]);
            for (int w = 1; w < N; ++w) {
                sumLeft = _mm_add_ps(sumLeft, _mm_mul_ps(left[w], held[w]));
                sumRight = _mm_add_ps(sumRight, _mm_mul_ps(right[w], held[w]));
            }
            sampleLeft[q] = _mm_add_ps(sourceLeft[q], sumLeft);
            sampleRight[q] = _mm_add_ps(sourceRight[q], sumRight);
            for (int w = 0; w < N; ++w)
                phase[w] = _mm_add_epi32(phase[w], advance[w]);
            if constexpr (LaneExtras::kActive)
                extras.advance();
            for (int w = 0; w < N; ++w) {
                left[w] = _mm_add_ps(left[w], stepLeft[w]);
                right[w] = _mm_add_ps(right[w], stepRight[w]);
            }
            if constexpr (AnyFading) {
                const __m128 moved = _mm_add_ps(fade.position, fade.step);
                fade.position =
                    _mm_or_ps(_mm_and_ps(fade.mask, moved), _mm_andnot_ps(fade.mask, fade.position));
            }
            for (int w = 0; w < N; ++w)
                held[w] = laneRead<AnyFading>(tables, phase[w], fade);
            if constexpr (LaneExtras::kActive)
                extras.template add<AnyFading>(tables, fade, held);
        }
        _MM_TRANSPOSE4_PS(sampleLeft[0], sampleLeft[1], sampleLeft[2], sampleLeft[3]);
        _MM_TRANSPOSE4_PS(sampleRight[0], sampleRight[1], sampleRight[2], sampleRight[3]);
        for (int i = 0; i < kLaneVoices; ++i) {
            _mm_storeu_ps(outLeft[i] + s, sampleLeft[i]);
            _mm_storeu_ps(outRight[i] + s, sampleRight[i]);
        }
    }

    float *targets[kLaneVoices] = {};
    auto store = [&](__m128 inValues, auto inMember) {
        for (int i = 0; i < inLiveCount; ++i)
            targets[inLive[i]] = inMember(ioVoices[inLive[i]]);
        storeLaneFloats(inValues, inLive, inLiveCount, targets);
    };
    for (int w = 0; w < N; ++w) {
        store(left[w], [w](FreeVoice<N> &v) { return &v.gains.left[w]; });
        store(right[w], [w](FreeVoice<N> &v) { return &v.gains.right[w]; });
        store(held[w], [w](FreeVoice<N> &v) { return &v.held[w]; });
        alignas(16) uint32_t words[kLaneVoices];
        _mm_store_si128(reinterpret_cast<__m128i *>(words), phase[w]);
        for (int i = 0; i < inLiveCount; ++i)
            ioVoices[inLive[i]].phase[w] = words[i];
    }
    store(fade.position, [](FreeVoice<N> &v) { return &v.fade.position; });
    if constexpr (LaneExtras::kActive)
        extras.store(ioExtras, inLive, inLiveCount);
}

// The free loop for a group of inVoices voices. inWidthFn (call, width) gives a voice's pan terms;
// inPitchFn is the one-voice form's.
template <int N, class Extras, class LaneExtras, class WidthFn, class PitchFn>
void playFreeLanes(const int *inStart, const int *inCount, ModuleProcessContext *const *inEntries,
                   AM_RenderContext *const *inContexts, int inVoices, const GainRule &inRule,
                   WidthFn &&inWidthFn, PitchFn &&inPitchFn) {
    std::optional<Call> calls[kLaneVoices];
    FreeVoice<N> voices[kLaneVoices];
    Extras extras[kLaneVoices];
    int live[kLaneVoices];
    int liveCount = 0;
    for (int k = 0; k < inVoices; ++k) {
        Call &call = calls[k].emplace(inStart, inCount, inEntries[k], inContexts[k]);
        float width[N];
        inWidthFn(call, width);
        if (beginFree(call, inRule, width, extras[k], voices[k]))
            live[liveCount++] = k;
    }
    if (liveCount == 0)
        return;
    for (int c = 0; c < *inCount; ++c) {
        uint32_t fading = 0;
        for (int i = 0; i < liveCount; ++i) {
            const int v = live[i];
            if (prepareFreeChunk(*calls[v], c, extras[v], inPitchFn, voices[v]))
                fading |= 1u << i;
        }
        if (liveCount == 1) {
            const int v = live[0];
            if (fading)
                freeSamples<true>(*calls[v], c, extras[v], voices[v]);
            else
                freeSamples<false>(*calls[v], c, extras[v], voices[v]);
        } else if (fading) {
            laneFreeSamples<true, N, Extras, LaneExtras>(calls, voices, extras, live, liveCount, fading, c);
        } else {
            laneFreeSamples<false, N, Extras, LaneExtras>(calls, voices, extras, live, liveCount, fading, c);
        }
    }
    for (int i = 0; i < liveCount; ++i)
        endFree(*calls[live[i]], extras[live[i]], voices[live[i]]);
}

} // namespace CurveOscPlayer
