#pragma once
// LP Vintage's and LP Vintage2's ladder, written once over the vector type: the one-voice form and
// the SSE2 lane form (a ladder per channel, four voices a register) in
// KestrelFilterCurrentLadders.cpp, and the AVX2 lane copy (left and right of four voices in one
// register) in KestrelFilterLadderWide.cpp, chosen once at load where the processor has it. Each
// lane does the one-voice form's operations in its order (no fused multiply-add: the build keeps
// -ffp-contract=off), and the 8-float reciprocal estimate gives each lane the 4-float one's bits,
// so every voice keeps its bits in every copy.
//
// The lane loop is a template over a channels type of the including file's own (an anonymous
// namespace), so the copies share no compiled function.

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "filters/FilterLaneOversampling.h"
#include "filters/multimode/KestrelFilterCurves.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace LadderLanes {

using AM_simd::Float4;

// Four saturating one-pole stages, the fourth stage's integrator fed back (summed over the last two
// frames) against a saturated input, the output one frame late; V one channel vector (or both).
template <bool Vintage2, class V> struct Ladder {
    V i1, i2, i3, i4, y1, y2, y3, y4, older, pending;

    // The fields in their order, as the voices' records and the lane pass keep them.
    static constexpr int kFields = 10;
    static constexpr V Ladder::*kOrder[kFields] = {&Ladder::i1,    &Ladder::i2,     &Ladder::i3, &Ladder::i4,
                                                   &Ladder::y1,    &Ladder::y2,     &Ladder::y3, &Ladder::y4,
                                                   &Ladder::older, &Ladder::pending};

    // N: S (clamp to +-2, c - |c| c / 4) in LP Vintage, the rational tanh in LP Vintage2.
    static V stageCurve(V x) {
        if constexpr (Vintage2)
            return FilterCurve::rationalTanh(x);
        else
            return FilterCurve::parabolic(x);
    }
    // One frame with the ramps k, gi, go as advanced for it.
    V frame(V x, V g, V k, V gi, V go) {
        const V f = k * (i4 + older);
        const V t = FilterCurve::rationalTanh(gi * x - f);
        older = i4;
        i1 = i1 + g * (t - y1);
        y1 = stageCurve(i1);
        i2 = i2 + g * (y1 - y2);
        y2 = stageCurve(i2);
        i3 = i3 + g * (y2 - y3);
        y3 = stageCurve(i3);
        i4 = i4 + g * (y3 - y4);
        y4 = stageCurve(i4);
        const V out = pending;
        pending = go * y4;
        return out;
    }
};

constexpr int kFields = Ladder<false, Float4>::kFields;

// A group's lane pass, up to four voices one per lane: the set-up fills it, the loop runs it and
// the set-up's finish puts it back into the voices.
struct Pass {
    int samples;
    const float *inLeft[kLaneVoices], *inRight[kLaneVoices];
    float *outLeft[kLaneVoices], *outRight[kLaneVoices];
    FilterLanes::UpCascade up;
    FilterLanes::DownCascade down;
    // The coefficient and the ramps (feedback k, input gain gi, output gain go) with their steps.
    Float4 g, kStep, giStep, goStep, k, gi, go;
    Float4 fields[2][kFields]; // channel c's ladder, in Ladder's order
};

// The lane loop over channels type C, a base sample at a time through the lane up- and
// downsampler, so their chains run beside the ladders'. C(const Pass &) takes the ladders and
// ramps, C::frame(ioLeft, ioRight) advances the ramps and runs one frame of both channels, and
// C::store(Pass &) puts them back.
template <class C> void run(Pass &io) {
    const FilterLanes::UpCoefficients upK(AM_math::kHalfband4);
    const FilterLanes::DownCoefficients downK(AM_math::kHalfband12Steep);
    const Float4 half = AM_math::kHalf4;
    C ladders(io);
    for (int i = 0; i < io.samples; i += 4) {
        Float4 left[4], right[4];
        FilterLanes::loadSamples(io.inLeft, i, left);
        FilterLanes::loadSamples(io.inRight, i, right);
        for (int t = 0; t < 4; ++t) {
            FilterLanes::LaneVector x = {left[t], right[t], left[t], right[t]};
            io.up.step(x, upK.a, upK.b);
            for (int frame = 0; frame < 2; ++frame)
                ladders.frame(x[2 * frame], x[2 * frame + 1]);
            FilterLanes::halfbandStep(x, io.down, downK, left[t], right[t]);
            left[t] = left[t] * half;
            right[t] = right[t] * half;
        }
        FilterLanes::storeSamples(io.outLeft, i, left);
        FilterLanes::storeSamples(io.outRight, i, right);
    }
    ladders.store(io);
}

// The AVX2 copy of the lane loop (KestrelFilterLadderWide.cpp); only where that copy was chosen.
void runAvx2(bool inVintage2, Pass &io);

} // namespace LadderLanes
