// The current family's four-pole ladders LP Vintage and LP Vintage2 at twice the rate: four
// saturating one-pole stages, the fourth stage's integrator fed back (summed over the last two
// frames) against a saturated input, the output one frame late. They compute every call, silent or
// not; only a clear request resets them.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "filters/FilterLaneOversampling.h"
#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterCurrentLadders.h"
#include "filters/multimode/KestrelFilterCurves.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLadderLanes.h"
#include "filters/multimode/KestrelFilterLanes.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"
#include "foundation/KernelWidths.h"

using AM_simd::Float4;

namespace {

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

// Both channels' ladders of a lane pass, a ladder per channel vector (the SSE2 form).
template <bool Vintage2> struct ChannelLadders {
    using Ladder = LadderLanes::Ladder<Vintage2, Float4>;
    Ladder ladder[2];
    Float4 g, kStep, giStep, goStep, k, gi, go;

    explicit ChannelLadders(const LadderLanes::Pass &in)
        : g(in.g), kStep(in.kStep), giStep(in.giStep), goStep(in.goStep), k(in.k), gi(in.gi), go(in.go) {
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < Ladder::kFields; ++f)
                ladder[c].*Ladder::kOrder[f] = in.fields[c][f];
    }
    void frame(Float4 &ioLeft, Float4 &ioRight) {
        k = k + kStep;
        gi = gi + giStep;
        go = go + goStep;
        ioLeft = ladder[0].frame(ioLeft, g, k, gi, go);
        ioRight = ladder[1].frame(ioRight, g, k, gi, go);
    }
    void store(LadderLanes::Pass &out) const {
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < Ladder::kFields; ++f)
                out.fields[c][f] = ladder[c].*Ladder::kOrder[f];
        out.k = k, out.gi = gi, out.go = go;
    }
};

template <bool Vintage2> struct VintageLadder {
    using State = FilterLadderState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kAlwaysRun;

    // Only read for finiteness (the ladders never go Silent): every field, the oversampler's too,
    // since the saturation curves turn a NaN into a finite value that would hide it.
    static double tailSum(const State &inState) {
        static_assert(offsetof(FilterLadderState, ladderCoef) % sizeof(Float4) == 0);
        const int count = int(offsetof(FilterLadderState, ladderCoef) / sizeof(Float4));
        return FilterState::magnitudes(inState.upState, count) + double(inState.feedback) +
               double(inState.inputGain) + double(inState.outputGain);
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

    // A group's lane pass, up to four voices one per lane: a ladder per channel, the group's
    // oversampler and ramps; set up from the voices, run, put back.
    struct GroupPass {
        const FilterFrame::LaneGroup<State> &group;
        int voices;
        FilterLanes::SpareChannel silence, discard;
        Float4 *upStates[kLaneVoices] = {}, *downStates[kLaneVoices] = {};
        LadderLanes::Pass pass;

        explicit GroupPass(const FilterFrame::LaneGroup<State> &inGroup)
            : group(inGroup), voices(inGroup.voices) {
            pass.samples = inGroup.calls[0]->samples;
            float gs[kLaneVoices], kSteps[kLaneVoices], giSteps[kLaneVoices], goSteps[kLaneVoices];
            float ks[kLaneVoices], gis[kLaneVoices], gos[kLaneVoices];
            for (int v = 0; v < kLaneVoices; ++v) {
                const bool present = v < voices;
                pass.inLeft[v] = present ? group.calls[v]->inLeft : silence.samples;
                pass.inRight[v] = present ? group.calls[v]->inRight : silence.samples;
                pass.outLeft[v] = present ? group.calls[v]->outLeft : discard.samples;
                pass.outRight[v] = present ? group.calls[v]->outRight : discard.samples;
            }
            for (int v = 0; v < voices; ++v) {
                State &state = *group.states[v];
                const Ramps r = ramps(*group.calls[v], state, group.clears[v]);
                gs[v] = r.g, kSteps[v] = r.kStep, giSteps[v] = r.giStep, goSteps[v] = r.goStep;
                ks[v] = state.feedback, gis[v] = state.inputGain, gos[v] = state.outputGain;
                upStates[v] = state.upState, downStates[v] = state.downState;
            }
            pass.up.gather(upStates, voices);
            pass.down.gather(downStates, voices);
            pass.g = FilterLanes::laneScalars(gs, voices);
            pass.kStep = FilterLanes::laneScalars(kSteps, voices);
            pass.giStep = FilterLanes::laneScalars(giSteps, voices);
            pass.goStep = FilterLanes::laneScalars(goSteps, voices);
            pass.k = FilterLanes::laneScalars(ks, voices);
            pass.gi = FilterLanes::laneScalars(gis, voices);
            pass.go = FilterLanes::laneScalars(gos, voices);
            // The ladder's fields in their order, [c] channel c's lanes: lanes 2 and 3 go back as found.
            Float4 lanes[LadderLanes::kFields][4];
            for (int s = 0; s < 4; ++s) {
                FilterLanes::gatherLanes(group, &State::integrator, s, lanes[s]);
                FilterLanes::gatherLanes(group, &State::stageOut, s, lanes[4 + s]);
            }
            FilterLanes::gatherLanes(group, &State::feedbackPrev, lanes[8]);
            FilterLanes::gatherLanes(group, &State::pendingOut, lanes[9]);
            for (int c = 0; c < 2; ++c)
                for (int f = 0; f < LadderLanes::kFields; ++f)
                    pass.fields[c][f] = lanes[f][c];
            for (int f = 0; f < LadderLanes::kFields; ++f)
                lanes2And3[f][0] = lanes[f][2], lanes2And3[f][1] = lanes[f][3];
        }

        void finish() {
            Float4 lanes[LadderLanes::kFields][4];
            for (int f = 0; f < LadderLanes::kFields; ++f) {
                lanes[f][0] = pass.fields[0][f], lanes[f][1] = pass.fields[1][f];
                lanes[f][2] = lanes2And3[f][0], lanes[f][3] = lanes2And3[f][1];
            }
            for (int s = 0; s < 4; ++s) {
                FilterLanes::scatterLanes(group, &State::integrator, s, lanes[s]);
                FilterLanes::scatterLanes(group, &State::stageOut, s, lanes[4 + s]);
            }
            FilterLanes::scatterLanes(group, &State::feedbackPrev, lanes[8]);
            FilterLanes::scatterLanes(group, &State::pendingOut, lanes[9]);
            alignas(16) float kOut[4], giOut[4], goOut[4];
            pass.k.store(kOut), pass.gi.store(giOut), pass.go.store(goOut);
            for (int v = 0; v < voices; ++v) {
                State &state = *group.states[v];
                state.feedback = kOut[v], state.inputGain = giOut[v], state.outputGain = goOut[v];
            }
            pass.up.scatter(upStates, voices);
            pass.down.scatter(downStates, voices);
        }

        Float4 lanes2And3[LadderLanes::kFields][2];
    };

    // Up to four voices, one per lane: a ladder per channel, in the copy chosen at load.
    static void processLanes(const FilterFrame::LaneGroup<State> &inGroup) {
        GroupPass group(inGroup);
        if (LadderLanes::gWidths.wide())
            LadderLanes::runAvx2(Vintage2, group.pass);
        else
            LadderLanes::run<ChannelLadders<Vintage2>>(group.pass);
        group.finish();
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const Ramps r = ramps(inCall, ioState, inClear);
        const Float4 g = r.g;
        const Float4 kStep = r.kStep, giStep = r.giStep, goStep = r.goStep;
        Float4 k = ioState.feedback, gi = ioState.inputGain, go = ioState.outputGain;

        alignas(16) Float4 work[kBlockSamples];
        AM_math::oversampleUp2x(work, inCall.inLeft, inCall.inRight, inCall.samples, ioState.upState);
        LadderLanes::Ladder<Vintage2, Float4> ladder = {
            ioState.integrator[0], ioState.integrator[1], ioState.integrator[2], ioState.integrator[3],
            ioState.stageOut[0],   ioState.stageOut[1],   ioState.stageOut[2],   ioState.stageOut[3],
            ioState.feedbackPrev,  ioState.pendingOut};
        auto frame = [&](Float4 x) {
            k = k + kStep;
            gi = gi + giStep;
            go = go + goStep;
            return ladder.frame(x, g, k, gi, go);
        };
        for (int v = 0; v < inCall.samples; ++v) {
            const Float4 a = frame(lowHalves(work[v], Float4::zero()));
            const Float4 b = frame(highHalves(work[v], Float4::zero()));
            work[v] = lowHalves(a, b);
        }
        const Float4 fields[] = {ladder.i1, ladder.i2, ladder.i3, ladder.i4,    ladder.y1,
                                 ladder.y2, ladder.y3, ladder.y4, ladder.older, ladder.pending};
        for (int s = 0; s < 4; ++s) {
            ioState.integrator[s] = fields[s];
            ioState.stageOut[s] = fields[4 + s];
        }
        ioState.feedbackPrev = ladder.older;
        ioState.pendingOut = ladder.pending;
        ioState.feedback = k.first(), ioState.inputGain = gi.first(), ioState.outputGain = go.first();
        AM_math::oversampleDown2x(inCall.outLeft, inCall.outRight, work, inCall.samples, ioState.downState);
    }
};

} // namespace

KernelWidths
    LadderLanes::gWidths("Kestrel filter: LP Vintage and LP Vintage2 voice lanes (SSE2 four voices a "
                         "register, AVX2 left and right of four)",
                         SimdWidth::kAvx2);

const FilterForms kLadderForms[2] = {
    {FilterAlgorithm::kLPVintage, &FilterFrame::run<VintageLadder<false>>,
     &FilterFrame::runLanes<VintageLadder<false>>},
    {FilterAlgorithm::kLPVintage2, &FilterFrame::run<VintageLadder<true>>,
     &FilterFrame::runLanes<VintageLadder<true>>},
};
