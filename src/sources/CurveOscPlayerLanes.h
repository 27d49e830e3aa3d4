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

// The four lanes' voices: the live ones, then a spare that lanes without a voice read and write.
template <int N> struct LaneVoices {
    FreeVoice<N> *voice[kLaneVoices];
    FreeVoice<N> spare{};
};

template <int N, class Fn> inline __m128 laneFloats(const LaneVoices<N> &inLanes, Fn &&inValue) {
    return _mm_setr_ps(inValue(*inLanes.voice[0]), inValue(*inLanes.voice[1]), inValue(*inLanes.voice[2]),
                       inValue(*inLanes.voice[3]));
}
template <int N, class Fn> inline __m128i laneWords(const LaneVoices<N> &inLanes, Fn &&inValue) {
    return _mm_setr_epi32(
        static_cast<int32_t>(inValue(*inLanes.voice[0])), static_cast<int32_t>(inValue(*inLanes.voice[1])),
        static_cast<int32_t>(inValue(*inLanes.voice[2])), static_cast<int32_t>(inValue(*inLanes.voice[3])));
}
template <int N, class Fn>
inline void storeLaneFloats(__m128 inValues, LaneVoices<N> &ioLanes, Fn &&inTarget) {
    alignas(16) float x[kLaneVoices];
    _mm_store_ps(x, inValues);
    for (int i = 0; i < kLaneVoices; ++i)
        inTarget(*ioLanes.voice[i]) = x[i];
}
template <int N, class Fn>
inline void storeLaneWords(__m128i inValues, LaneVoices<N> &ioLanes, Fn &&inTarget) {
    alignas(16) uint32_t x[kLaneVoices];
    _mm_store_si128(reinterpret_cast<__m128i *>(x), inValues);
    for (int i = 0; i < kLaneVoices; ++i)
        inTarget(*ioLanes.voice[i]) = x[i];
}

// The live voices' loop state in the lanes. Gains and held outputs stay in the lanes for the whole
// call; readers, advances and the fade go back to the voices around each chunk's preparation,
// which may move them.
template <int N, class LaneExtras> struct LaneLoop {
    __m128 left[N], right[N], stepLeft[N], stepRight[N], held[N];
    __m128i phase[N], advance[N];
    LaneFade fade;
    LaneTables tables;
    LaneExtras extras;
    const float *inLeft[kLaneVoices], *inRight[kLaneVoices];
    float *outLeft[kLaneVoices], *outRight[kLaneVoices];

    void begin(LaneVoices<N> &inLanes) {
        for (int w = 0; w < N; ++w) {
            left[w] = laneFloats(inLanes, [w](const FreeVoice<N> &v) { return v.gains.left[w]; });
            right[w] = laneFloats(inLanes, [w](const FreeVoice<N> &v) { return v.gains.right[w]; });
            stepLeft[w] = laneFloats(inLanes, [w](const FreeVoice<N> &v) { return v.gains.stepLeft[w]; });
            stepRight[w] = laneFloats(inLanes, [w](const FreeVoice<N> &v) { return v.gains.stepRight[w]; });
            held[w] = laneFloats(inLanes, [w](const FreeVoice<N> &v) { return v.held[w]; });
        }
    }
    // After the chunk's preparation: readers, advances and the fade from the voices.
    void takeChunk(LaneVoices<N> &inLanes, uint32_t inFading) {
        for (int w = 0; w < N; ++w) {
            phase[w] = laneWords(inLanes, [w](const FreeVoice<N> &v) { return v.phase[w]; });
            advance[w] = laneWords(inLanes, [w](const FreeVoice<N> &v) { return v.advance[w]; });
        }
        fade.position = laneFloats(inLanes, [](const FreeVoice<N> &v) { return v.fade.position; });
        fade.step = laneFloats(inLanes, [](const FreeVoice<N> &v) { return v.fade.step; });
        fade.mask = _mm_castsi128_ps(_mm_setr_epi32(inFading & 1u ? -1 : 0, inFading & 2u ? -1 : 0,
                                                    inFading & 4u ? -1 : 0, inFading & 8u ? -1 : 0));
    }
    // Before the next chunk's preparation and at the call's end: readers and fade to the voices.
    void giveChunk(LaneVoices<N> &ioLanes) {
        for (int w = 0; w < N; ++w)
            storeLaneWords(phase[w], ioLanes, [w](FreeVoice<N> &v) -> uint32_t & { return v.phase[w]; });
        storeLaneFloats(fade.position, ioLanes, [](FreeVoice<N> &v) -> float & { return v.fade.position; });
    }
    void end(LaneVoices<N> &ioLanes) {
        giveChunk(ioLanes);
        for (int w = 0; w < N; ++w) {
            storeLaneFloats(left[w], ioLanes, [w](FreeVoice<N> &v) -> float & { return v.gains.left[w]; });
            storeLaneFloats(right[w], ioLanes, [w](FreeVoice<N> &v) -> float & { return v.gains.right[w]; });
            storeLaneFloats(held[w], ioLanes, [w](FreeVoice<N> &v) -> float & { return v.held[w]; });
        }
    }

    // The samples of one chunk.
    template <bool AnyFading> void samples() {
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
    }
};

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
    if (liveCount == 1) {
        const int v = live[0];
        for (int c = 0; c < *inCount; ++c) {
            if (prepareFreeChunk(*calls[v], c, extras[v], inPitchFn, voices[v]))
                freeSamples<true>(*calls[v], c, extras[v], voices[v]);
            else
                freeSamples<false>(*calls[v], c, extras[v], voices[v]);
        }
        endFree(*calls[v], extras[v], voices[v]);
        return;
    }

    alignas(16) static const float kSilence[kBlockSamples] = {};
    alignas(16) float spill[2][kBlockSamples];
    LaneVoices<N> lanes;
    LaneLoop<N, LaneExtras> loop;
    const Extras *laneExtras[kLaneVoices];
    Extras spareExtras{};
    for (int i = 0; i < kLaneVoices; ++i) {
        if (i < liveCount) {
            const Call &call = *calls[live[i]];
            lanes.voice[i] = &voices[live[i]];
            laneExtras[i] = &extras[live[i]];
            loop.inLeft[i] = call.inLeft;
            loop.inRight[i] = call.inRight;
            loop.outLeft[i] = call.outLeft;
            loop.outRight[i] = call.outRight;
            loop.tables.base[i] = reinterpret_cast<const char *>(call.voice.WaveTables);
        } else {
            lanes.voice[i] = &lanes.spare;
            laneExtras[i] = &spareExtras;
            loop.inLeft[i] = loop.inRight[i] = kSilence;
            loop.outLeft[i] = spill[0];
            loop.outRight[i] = spill[1];
            loop.tables.base[i] = loop.tables.base[0];
        }
    }
    loop.begin(lanes);
    if constexpr (LaneExtras::kActive)
        loop.extras.beginPhases(laneExtras);
    for (int c = 0; c < *inCount; ++c) {
        if (c > 0)
            loop.giveChunk(lanes);
        uint32_t fading = 0;
        for (int i = 0; i < liveCount; ++i) {
            const int v = live[i];
            if (prepareFreeChunk(*calls[v], c, extras[v], inPitchFn, voices[v]))
                fading |= 1u << i;
        }
        loop.takeChunk(lanes, fading);
        if constexpr (LaneExtras::kActive)
            loop.extras.takeIncrements(laneExtras);
        if (fading)
            loop.template samples<true>();
        else
            loop.template samples<false>();
        for (int i = 0; i < kLaneVoices; ++i) {
            loop.inLeft[i] += i < liveCount ? kChunkSamples : 0;
            loop.inRight[i] += i < liveCount ? kChunkSamples : 0;
            loop.outLeft[i] += kChunkSamples;
            loop.outRight[i] += kChunkSamples;
        }
    }
    loop.end(lanes);
    if constexpr (LaneExtras::kActive)
        loop.extras.endPhases(extras, live, liveCount);
    for (int i = 0; i < liveCount; ++i)
        endFree(*calls[live[i]], extras[live[i]], voices[live[i]]);
}

} // namespace CurveOscPlayer
