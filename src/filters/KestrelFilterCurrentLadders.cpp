// The current family's four-pole ladders LP Vintage and LP Vintage2 at twice the rate: four
// saturating one-pole stages, the fourth stage's integrator fed back (summed over the last two
// frames) against a saturated input, the output one frame late. They compute every call, silent or
// not; only a clear request resets them.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterCurrentLadders.h"
#include "filters/KestrelFilterCurves.h"
#include "filters/KestrelFilterFrame.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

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

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const Float4 g = Float4(vintageCore(inCall, ioState, inClear));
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
        const Float4 kStep = Float4((kTarget - ioState.feedback) * perFrame);
        const Float4 giStep = Float4((giTarget - ioState.inputGain) * perFrame);
        const Float4 goStep = Float4((goTarget - ioState.outputGain) * perFrame);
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

} // namespace

void AM_KestrelFilter::processLPVintage(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    FilterFrame::run<VintageLadder<false>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPVintage2(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                         AM_RenderContext *inContext) {
    FilterFrame::run<VintageLadder<true>>(inStart, inCount, inEntry, inContext);
}
