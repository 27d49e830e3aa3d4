// The current family's four-pole ladders LP Vintage and LP Vintage2 at twice the rate: four
// saturating one-pole stages, the fourth stage's integrator fed back (summed over the last two
// frames) against a saturated input, the output one frame late. They compute every call, silent or
// not; only a clear request resets them.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/FilterLaneOversampling.h"
#include "filters/multimode/KestrelFilterCurrentLadders.h"
#include "filters/multimode/KestrelFilterCurves.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLanes.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "foundation/LaneCopyChoice.h"

using AM_simd::Float4;

namespace {

using FilterCurve::rationalTanh;

// The stage coefficient g = 1 - e^(-2 pi 110 2^((n - 69) / 12) / fs) for the single rate, from the
// call's first control value without the +12; the stages at twice the rate put the corner an
// octave up, where the +12 puts it in the other types.
float vintageCore(const FilterCall &inCall, FilterLadderState &ioState, bool inClear) {
    if (inClear) {
        std::memset(&ioState, 0, sizeof ioState);
        ioState.noteMax = 150.0f;
        ioState.noteRef = 69.0f;
        ioState.rateFactor = -691.150391f * AM_math::kLog2e / inCall.context->sampleRate;
        ioState.noteScale = FilterNote::kOctavesPerNote;
    }
    const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall), false);
    const float n = FilterNote::clamp(FilterNote::modulated(inCall, base, 0), 0.0f, ioState.noteMax);
    const float p = AM_math::fastExp2((n - ioState.noteRef) * ioState.noteScale);
    ioState.ladderCoef = 1.0f - AM_math::fastExp2(ioState.rateFactor * p);
    return ioState.ladderCoef;
}

// --- the AVX2 copy of the lane ladder --------------------------------------------------------------
// Left and right of four voices in one register: the two channels' ladders share every coefficient
// and ramp, so each frame takes half the instructions. Only the functions marked for AVX2 hold its
// instructions; the rest of this file, and every helper they call that is not inlined, stays
// baseline. Each operation is the SSE2 form's, in its order (no fused multiply-add), and the 8-float
// reciprocal estimate gives each lane the 4-float one's bits, so every voice keeps its bits.
#define LADDER_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

LADDER_AVX2 __m256 both(Float4 inLeft, Float4 inRight) {
    return _mm256_set_m128(inRight.v, inLeft.v);
}
LADDER_AVX2 Float4 leftOf(__m256 inValue) {
    return _mm256_castps256_ps128(inValue);
}
LADDER_AVX2 Float4 rightOf(__m256 inValue) {
    return _mm256_extractf128_ps(inValue, 1);
}
// FilterCurve::rationalTanh.
LADDER_AVX2 __m256 rationalTanhWide(__m256 x) {
    const __m256 bound = _mm256_set1_ps(3.2825f);
    const __m256 c = _mm256_max_ps(_mm256_min_ps(x, bound), _mm256_set1_ps(-3.2825f));
    const __m256 square = _mm256_min_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(bound, bound));
    const __m256 d = _mm256_add_ps(_mm256_mul_ps(square, _mm256_set1_ps(9.0f)), _mm256_set1_ps(27.0f));
    const __m256 q = _mm256_mul_ps(_mm256_add_ps(square, _mm256_set1_ps(27.0f)), c);
    const __m256 r = _mm256_rcp_ps(d);
    return _mm256_mul_ps(_mm256_mul_ps(q, r), _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(r, d)));
}
// FilterCurve::parabolic.
LADDER_AVX2 __m256 parabolicWide(__m256 x) {
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 c = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-2.0f)), two);
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
    return _mm256_sub_ps(c, _mm256_mul_ps(_mm256_mul_ps(_mm256_min_ps(magnitude, two), _mm256_set1_ps(0.25f)), c));
}

template <bool Vintage2> struct VintageLadder {
    using State = FilterLadderState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kAlwaysRun;

    // Only read for finiteness (the ladders never go Silent): every field, the oversampler's too,
    // since the saturation curves turn a NaN into a finite value that would hide it.
    static double tailSum(const State &inState) {
        static_assert(offsetof(FilterLadderState, ladderCoef) % sizeof(Float4) == 0);
        const __m128 *all = inState.upState;
        const int count = int(offsetof(FilterLadderState, ladderCoef) / sizeof(Float4));
        Float4 sum = Float4::zero();
        const Float4 absMask = Float4::fromBits(0x7FFFFFFF);
        for (int i = 0; i < count; ++i)
            sum = sum + (all[i] & absMask);
        alignas(16) float lanes[4];
        sum.store(lanes);
        return double(lanes[0]) + double(lanes[1]) + double(lanes[2]) + double(lanes[3]) +
               double(inState.feedback) + double(inState.inputGain) + double(inState.outputGain);
    }

    // N: S (clamp to +-2, c - |c| c / 4) in LP Vintage, the rational tanh in LP Vintage2.
    static Float4 stageCurve(Float4 x) {
        if constexpr (Vintage2)
            return rationalTanh(x);
        else
            return FilterCurve::parabolic(x);
    }

    // The call's coefficient and the ramps' steps per frame (feedback k, input gain gi, output gain
    // go); a clear puts the ramps on their targets.
    struct Ramps {
        float g, kStep, giStep, goStep;
    };
    static Ramps ramps(const FilterCall &inCall, State &ioState, bool inClear) {
        const float g = vintageCore(inCall, ioState, inClear);
        const float d = 0.48f * inCall.data->Drv;
        const float e = d >= 24.0f ? -12.0f : -d / 2.0f;
        const float kTarget = (Vintage2 ? 0.04f : 0.021f) * inCall.data->Res;
        const float giTarget = AM_math::dBToGain(d) / 6.0f;
        const float goTarget = 6.0f * AM_math::dBToGain(e);
        if (inClear) {
            ioState.feedback = kTarget;
            ioState.inputGain = giTarget;
            ioState.outputGain = goTarget;
        }
        // Each call closes half the distance: the call has 32 count frames.
        const float perFrame = 1.0f / float(64 * inCall.chunks);
        return {g, (kTarget - ioState.feedback) * perFrame, (giTarget - ioState.inputGain) * perFrame,
                (goTarget - ioState.outputGain) * perFrame};
    }

    // The ladder of one channel vector.
    struct Ladder {
        Float4 i1, i2, i3, i4, y1, y2, y3, y4, older, pending;

        // One frame with the ramps k, gi, go as advanced for it.
        Float4 frame(Float4 x, Float4 g, Float4 k, Float4 gi, Float4 go) {
            const Float4 f = k * (i4 + older);
            const Float4 t = rationalTanh(gi * x - f);
            older = i4;
            i1 = i1 + g * (t - y1);
            y1 = stageCurve(i1);
            i2 = i2 + g * (y1 - y2);
            y2 = stageCurve(i2);
            i3 = i3 + g * (y2 - y3);
            y3 = stageCurve(i3);
            i4 = i4 + g * (y3 - y4);
            y4 = stageCurve(i4);
            const Float4 out = pending;
            pending = go * y4;
            return out;
        }
    };

    // Both channels' ladders in one register, left in the lower half: Ladder::frame's operations.
    struct WideLadder {
        __m256 i1, i2, i3, i4, y1, y2, y3, y4, older, pending;

        LADDER_AVX2 static __m256 stageCurve(__m256 x) {
            if constexpr (Vintage2)
                return rationalTanhWide(x);
            else
                return parabolicWide(x);
        }
        LADDER_AVX2 __m256 frame(__m256 x, __m256 g, __m256 k, __m256 gi, __m256 go) {
            const __m256 f = _mm256_mul_ps(k, _mm256_add_ps(i4, older));
            const __m256 t = rationalTanhWide(_mm256_sub_ps(_mm256_mul_ps(gi, x), f));
            older = i4;
            i1 = _mm256_add_ps(i1, _mm256_mul_ps(g, _mm256_sub_ps(t, y1)));
            y1 = stageCurve(i1);
            i2 = _mm256_add_ps(i2, _mm256_mul_ps(g, _mm256_sub_ps(y1, y2)));
            y2 = stageCurve(i2);
            i3 = _mm256_add_ps(i3, _mm256_mul_ps(g, _mm256_sub_ps(y2, y3)));
            y3 = stageCurve(i3);
            i4 = _mm256_add_ps(i4, _mm256_mul_ps(g, _mm256_sub_ps(y3, y4)));
            y4 = stageCurve(i4);
            const __m256 out = pending;
            pending = _mm256_mul_ps(go, y4);
            return out;
        }
    };

    // A group's lane pass, up to four voices one per lane: a ladder per channel, the group's
    // oversampler and ramps; set up from the voices, run, put back.
    struct GroupPass {
        const FilterFrame::LaneGroup<State> &group;
        int voices;
        int samples;
        FilterLanes::SpareChannel silence, discard;
        const float *inLeft[kLaneVoices], *inRight[kLaneVoices];
        float *outLeft[kLaneVoices], *outRight[kLaneVoices];
        __m128 *upStates[kLaneVoices] = {}, *downStates[kLaneVoices] = {};
        FilterLanes::UpCascade up;
        FilterLanes::DownCascade down;
        Float4 g, kStep, giStep, goStep, k, gi, go;
        // The ladder's fields in their order, [c] channel c's lanes: lanes 2 and 3 go back as found.
        Float4 lanes[10][4];
        Ladder ladder[2];

        explicit GroupPass(const FilterFrame::LaneGroup<State> &inGroup)
            : group(inGroup), voices(inGroup.voices), samples(inGroup.calls[0]->samples) {
            float gs[kLaneVoices], kSteps[kLaneVoices], giSteps[kLaneVoices], goSteps[kLaneVoices];
            float ks[kLaneVoices], gis[kLaneVoices], gos[kLaneVoices];
            for (int v = 0; v < kLaneVoices; ++v) {
                const bool present = v < voices;
                inLeft[v] = present ? group.calls[v]->inLeft : silence.samples;
                inRight[v] = present ? group.calls[v]->inRight : silence.samples;
                outLeft[v] = present ? group.calls[v]->outLeft : discard.samples;
                outRight[v] = present ? group.calls[v]->outRight : discard.samples;
            }
            for (int v = 0; v < voices; ++v) {
                State &state = *group.states[v];
                const Ramps r = ramps(*group.calls[v], state, group.clears[v]);
                gs[v] = r.g, kSteps[v] = r.kStep, giSteps[v] = r.giStep, goSteps[v] = r.goStep;
                ks[v] = state.feedback, gis[v] = state.inputGain, gos[v] = state.outputGain;
                upStates[v] = state.upState, downStates[v] = state.downState;
            }
            up.gather(upStates, voices);
            down.gather(downStates, voices);
            g = FilterLanes::laneScalars(gs, voices);
            kStep = FilterLanes::laneScalars(kSteps, voices);
            giStep = FilterLanes::laneScalars(giSteps, voices);
            goStep = FilterLanes::laneScalars(goSteps, voices);
            k = FilterLanes::laneScalars(ks, voices);
            gi = FilterLanes::laneScalars(gis, voices);
            go = FilterLanes::laneScalars(gos, voices);
            for (int s = 0; s < 4; ++s) {
                FilterLanes::gatherLanes(group, &State::integrator, s, lanes[s]);
                FilterLanes::gatherLanes(group, &State::stageOut, s, lanes[4 + s]);
            }
            FilterLanes::gatherLanes(group, &State::feedbackPrev, lanes[8]);
            FilterLanes::gatherLanes(group, &State::pendingOut, lanes[9]);
            for (int c = 0; c < 2; ++c)
                ladder[c] = {lanes[0][c], lanes[1][c], lanes[2][c], lanes[3][c], lanes[4][c],
                             lanes[5][c], lanes[6][c], lanes[7][c], lanes[8][c], lanes[9][c]};
        }

        // A base sample at a time through the lane up- and downsampler, so their chains run beside
        // the ladders'.
        void run() {
            const FilterLanes::UpCoefficients upK(AM_math::kHalfband4);
            const FilterLanes::DownCoefficients downK(AM_math::kHalfband12Steep);
            const Float4 half = AM_math::kHalf4;
            for (int i = 0; i < samples; i += 4) {
                Float4 left[4], right[4];
                FilterLanes::loadSamples(inLeft, i, left);
                FilterLanes::loadSamples(inRight, i, right);
                for (int t = 0; t < 4; ++t) {
                    FilterLanes::LaneVector x = {left[t], right[t], left[t], right[t]};
                    up.step(x, upK.a, upK.b);
                    for (int frame = 0; frame < 2; ++frame) {
                        k = k + kStep;
                        gi = gi + giStep;
                        go = go + goStep;
                        x[2 * frame] = ladder[0].frame(x[2 * frame], g, k, gi, go);
                        x[2 * frame + 1] = ladder[1].frame(x[2 * frame + 1], g, k, gi, go);
                    }
                    FilterLanes::halfbandStep(x, down, downK, left[t], right[t]);
                    left[t] = left[t] * half;
                    right[t] = right[t] * half;
                }
                FilterLanes::storeSamples(outLeft, i, left);
                FilterLanes::storeSamples(outRight, i, right);
            }
        }

        // run() with both channels' ladders in one AVX2 register; the ramps run in both halves.
        [[gnu::target("avx2")]] void runWide() {
            const FilterLanes::UpCoefficients upK(AM_math::kHalfband4);
            const FilterLanes::DownCoefficients downK(AM_math::kHalfband12Steep);
            const Float4 half = AM_math::kHalf4;
            const Ladder &l = ladder[0], &r = ladder[1];
            WideLadder wide = {both(l.i1, r.i1), both(l.i2, r.i2), both(l.i3, r.i3), both(l.i4, r.i4),
                               both(l.y1, r.y1), both(l.y2, r.y2), both(l.y3, r.y3), both(l.y4, r.y4),
                               both(l.older, r.older), both(l.pending, r.pending)};
            const __m256 gWide = both(g, g), kStepWide = both(kStep, kStep), giStepWide = both(giStep, giStep),
                         goStepWide = both(goStep, goStep);
            __m256 kWide = both(k, k), giWide = both(gi, gi), goWide = both(go, go);
            for (int i = 0; i < samples; i += 4) {
                Float4 left[4], right[4];
                FilterLanes::loadSamples(inLeft, i, left);
                FilterLanes::loadSamples(inRight, i, right);
                for (int t = 0; t < 4; ++t) {
                    FilterLanes::LaneVector x = {left[t], right[t], left[t], right[t]};
                    up.step(x, upK.a, upK.b);
                    for (int frame = 0; frame < 2; ++frame) {
                        kWide = _mm256_add_ps(kWide, kStepWide);
                        giWide = _mm256_add_ps(giWide, giStepWide);
                        goWide = _mm256_add_ps(goWide, goStepWide);
                        const __m256 y = wide.frame(both(x[2 * frame], x[2 * frame + 1]), gWide, kWide, giWide, goWide);
                        x[2 * frame] = leftOf(y);
                        x[2 * frame + 1] = rightOf(y);
                    }
                    FilterLanes::halfbandStep(x, down, downK, left[t], right[t]);
                    left[t] = left[t] * half;
                    right[t] = right[t] * half;
                }
                FilterLanes::storeSamples(outLeft, i, left);
                FilterLanes::storeSamples(outRight, i, right);
            }
            const __m256 fields[10] = {wide.i1, wide.i2, wide.i3, wide.i4, wide.y1,
                                       wide.y2, wide.y3, wide.y4, wide.older, wide.pending};
            Float4 *const leftFields[10] = {&ladder[0].i1, &ladder[0].i2, &ladder[0].i3, &ladder[0].i4,
                                            &ladder[0].y1, &ladder[0].y2, &ladder[0].y3, &ladder[0].y4,
                                            &ladder[0].older, &ladder[0].pending};
            Float4 *const rightFields[10] = {&ladder[1].i1, &ladder[1].i2, &ladder[1].i3, &ladder[1].i4,
                                             &ladder[1].y1, &ladder[1].y2, &ladder[1].y3, &ladder[1].y4,
                                             &ladder[1].older, &ladder[1].pending};
            for (int f = 0; f < 10; ++f) {
                *leftFields[f] = leftOf(fields[f]);
                *rightFields[f] = rightOf(fields[f]);
            }
            k = leftOf(kWide);
            gi = leftOf(giWide);
            go = leftOf(goWide);
            _mm256_zeroupper();
        }

        void finish() {
            for (int c = 0; c < 2; ++c) {
                const Ladder &l = ladder[c];
                const Float4 fields[10] = {l.i1, l.i2, l.i3, l.i4, l.y1, l.y2, l.y3, l.y4, l.older, l.pending};
                for (int f = 0; f < 10; ++f)
                    lanes[f][c] = fields[f];
            }
            for (int s = 0; s < 4; ++s) {
                FilterLanes::scatterLanes(group, &State::integrator, s, lanes[s]);
                FilterLanes::scatterLanes(group, &State::stageOut, s, lanes[4 + s]);
            }
            FilterLanes::scatterLanes(group, &State::feedbackPrev, lanes[8]);
            FilterLanes::scatterLanes(group, &State::pendingOut, lanes[9]);
            alignas(16) float kOut[4], giOut[4], goOut[4];
            k.store(kOut), gi.store(giOut), go.store(goOut);
            for (int v = 0; v < voices; ++v) {
                State &state = *group.states[v];
                state.feedback = kOut[v], state.inputGain = giOut[v], state.outputGain = goOut[v];
            }
            up.scatter(upStates, voices);
            down.scatter(downStates, voices);
        }
    };

    // Up to four voices, one per lane: a ladder per channel, in the copy chosen at load.
    static void processLanes(const FilterFrame::LaneGroup<State> &inGroup) {
        GroupPass pass(inGroup);
        if (LadderLanes::chosen() == LaneCopy::kAvx2)
            pass.runWide();
        else
            pass.run();
        pass.finish();
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const Ramps r = ramps(inCall, ioState, inClear);
        const Float4 g = r.g;
        const Float4 kStep = r.kStep, giStep = r.giStep, goStep = r.goStep;
        Float4 k = ioState.feedback, gi = ioState.inputGain, go = ioState.outputGain;

        alignas(16) __m128 work[kBlockSamples];
        AM_math::oversampleUp2x(work, inCall.inLeft, inCall.inRight, inCall.samples, ioState.upState);
        Float4 i1 = ioState.integrator[0], i2 = ioState.integrator[1], i3 = ioState.integrator[2],
               i4 = ioState.integrator[3];
        Float4 y1 = ioState.stageOut[0], y2 = ioState.stageOut[1], y3 = ioState.stageOut[2],
               y4 = ioState.stageOut[3];
        Float4 older = ioState.feedbackPrev, pending = ioState.pendingOut;
        auto frame = [&](Float4 x) {
            k = k + kStep;
            gi = gi + giStep;
            go = go + goStep;
            const Float4 f = k * (i4 + older);
            const Float4 t = rationalTanh(gi * x - f);
            older = i4;
            i1 = i1 + g * (t - y1);
            y1 = stageCurve(i1);
            i2 = i2 + g * (y1 - y2);
            y2 = stageCurve(i2);
            i3 = i3 + g * (y2 - y3);
            y3 = stageCurve(i3);
            i4 = i4 + g * (y3 - y4);
            y4 = stageCurve(i4);
            const Float4 out = pending;
            pending = go * y4;
            return out;
        };
        for (int v = 0; v < inCall.samples; ++v) {
            const Float4 a = frame(_mm_movelh_ps(work[v], Float4::zero()));
            const Float4 b = frame(_mm_movehl_ps(Float4::zero(), work[v]));
            work[v] = _mm_movelh_ps(a, b);
        }
        ioState.integrator[0] = i1;
        ioState.integrator[1] = i2;
        ioState.integrator[2] = i3;
        ioState.integrator[3] = i4;
        ioState.stageOut[0] = y1;
        ioState.stageOut[1] = y2;
        ioState.stageOut[2] = y3;
        ioState.stageOut[3] = y4;
        ioState.feedbackPrev = older;
        ioState.pendingOut = pending;
        alignas(16) float lanes[4];
        k.store(lanes);
        ioState.feedback = lanes[0];
        gi.store(lanes);
        ioState.inputGain = lanes[0];
        go.store(lanes);
        ioState.outputGain = lanes[0];
        AM_math::oversampleDown2x(inCall.outLeft, inCall.outRight, work, inCall.samples, ioState.downState);
    }
};

// Written on the set-up thread before any module that reads it processes.
LaneCopyChoice gLadderChoice("Kestrel filter: LP Vintage and LP Vintage2 voice lanes run the AVX2 copy, "
                             "left and right of four voices a register",
                             "Kestrel filter: LP Vintage and LP Vintage2 voice lanes run the SSE2 form, "
                             "four voices a register");

} // namespace

#undef LADDER_AVX2

void LadderLanes::chooseOnce() {
    gLadderChoice.chooseOnce();
}
void LadderLanes::use(LaneCopy inCopy) {
    gLadderChoice.use(inCopy);
}
LaneCopy LadderLanes::chosen() {
    return gLadderChoice.chosen();
}

void AM_KestrelFilter::processLPVintage(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    FilterFrame::run<VintageLadder<false>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPVintage2(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                         AM_RenderContext *inContext) {
    FilterFrame::run<VintageLadder<true>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPVintageLanes(int *inStart, int *inCount,
                                             ModuleProcessContext *const *inEntries,
                                             AM_RenderContext *const *inContexts, int inVoices) {
    FilterFrame::runLanes<VintageLadder<false>>(inStart, inCount, inEntries, inContexts, inVoices);
}

void AM_KestrelFilter::processLPVintage2Lanes(int *inStart, int *inCount,
                                              ModuleProcessContext *const *inEntries,
                                              AM_RenderContext *const *inContexts, int inVoices) {
    FilterFrame::runLanes<VintageLadder<true>>(inStart, inCount, inEntries, inContexts, inVoices);
}
