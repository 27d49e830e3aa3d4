// The older family's ladders after the published nonlinear ladder model: two half-steps per
// sample, each stage advanced by g times the difference of its input's and its own saturated
// values, the feedback taken from the average of the last two fourth-stage values, and the model's
// polynomial corrections of tuning and resonance. LP Vintage saturates the stages with a clipped
// polynomial and biases the input; LP Vintage2 saturates the input difference too, through a tanh
// table, and has no input bias. Both compute every call, silent or not, and end in a DC blocker.

#include "filters/multimode/KestrelFilterLegacyLadders.h"

#include <cmath>
#include <cstdint>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLegacyRules.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

float theTanhTable[kTanhTableSize];
// The loop's own copy, 128 times the values, with the step to the next entry: LP Vintage2 runs its
// ladder on values 128 times as large, so the table index is |v| itself. A power of two scales
// every rounding alike, so the results are the same.
float theScaledTanh[kTanhTableSize - 1], theScaledTanhStep[kTanhTableSize - 1];

struct TanhTableFiller {
    TanhTableFiller() {
        for (int i = 0; i < kTanhTableSize; ++i)
            theTanhTable[i] = float(std::tanh(double(i) / 128.0));
        for (int i = 0; i + 1 < kTanhTableSize; ++i) {
            theScaledTanh[i] = 128.0f * theTanhTable[i];
            theScaledTanhStep[i] = 128.0f * theTanhTable[i + 1] - theScaledTanh[i];
        }
    }
} const theTanhTableFiller;

} // namespace

const float (&tanhTable)[kTanhTableSize] = theTanhTable;

float FilterLegacyLadder::feedbackAmount(float inRes) {
    const float J = inRes * 0.0095f;
    return J > 0.0f ? (J < 0.95f ? J : 0.95f) : 0.0f;
}

FilterLegacyLadder::Gains FilterLegacyLadder::gains(float inDrive) {
    const float q = inDrive * 0.00499f + 0.00001f;
    return {16.0f * (q * q * q) + 0.1f, 32.0f * q + 1.0f, 1.0f / (8.0f * q + 1.0f)};
}

FilterLegacyLadder::Tuning FilterLegacyLadder::tuning(float inFraction, float inJ) {
    const float L = inFraction < kMaxFraction ? inFraction : kMaxFraction;
    const float L2 = L * L;
    const float poly = ((1.873f * (L2 * L) + 0.4955f * L2) - 0.649f * L) + 0.9988f;
    const float g = 1.0f - expf(-6.28318548f * (L * 0.5f) * poly);
    const float k = (4.0f * inJ) * ((0.9968f + 1.8409f * L) - 3.9364f * L2);
    return {g, k};
}

namespace {

using FilterLegacyLadder::Tuning;

// Both channels run in the two low lanes of one register (left, right, 0, 0), every lane with the
// scalar operations in their published order, so each channel's chain of dependent steps overlaps
// the other's.
using Lanes = Float4;
const Lanes kAbsMask = Float4::fromBits(0x7FFFFFFF);
const Lanes kSignMask = Float4::fromBits(0x80000000u);

// LP Vintage: sign(v) P(min(|v|, 1.2471)), P(m) = m (1 + m (-0.24 + m (0.18 - 0.16 m))); flat at
// about 0.836 beyond the clip, and a NaN lands there too (the minimum takes its second operand).
inline Lanes polynomialCurve(Lanes v) {
    const Lanes m = min(v & kAbsMask, 1.2471f);
    const Lanes p = m * (1.0f + m * (-0.24f + m * (0.18f - 0.16f * m)));
    return p | (v & kSignMask);
}

// LP Vintage2's curve sign(v) (tab[i] + (tab[i + 1] - tab[i]) (z - i)), z = min(|v|, 511) and i = z
// truncated, on values 128 times as large (giving 128 times the result) per lane: the interval from
// the clamped value (a NaN clamps to the end), the table read per lane. The sign goes onto the interval's
// start and the fraction rather than the sum (-a + -b rounds as -(a + b)), so it waits on no table read; both
// indices come over in one move.
inline Lanes tableCurve(Lanes v) {
    const Lanes sign = v & kSignMask;
    const Lanes z = min(v & kAbsMask, 511.0f);
    const AM_simd::Int4 i = AM_simd::Int4::truncated(z);
    const Lanes frac = (z - i.toFloat()) | sign;
    const uint64_t both = i.lowWord();
    const unsigned il = unsigned(both), ir = unsigned(both >> 32);
    const Lanes lo = interleaveLow(Float4::first(theScaledTanh[il]), Float4::first(theScaledTanh[ir]));
    const Lanes step =
        interleaveLow(Float4::first(theScaledTanhStep[il]), Float4::first(theScaledTanhStep[ir]));
    return (lo | sign) + step * frac;
}

struct LaneLadder {
    Lanes s[4], a[4], t, e, dcIn, dcOut;
};

LaneLadder loadLanes(const LegacyLadderChannel &inL, const LegacyLadderChannel &inR, float inScale) {
    auto pair = [inScale](float l, float r) { return Float4(l * inScale, r * inScale, 0.0f, 0.0f); };
    LaneLadder lanes;
    for (int k = 0; k < 4; ++k) {
        lanes.s[k] = pair(inL.s[k], inR.s[k]);
        lanes.a[k] = pair(inL.a[k], inR.a[k]);
    }
    lanes.t = pair(inL.t, inR.t);
    lanes.e = pair(inL.e, inR.e);
    lanes.dcIn = Float4(inL.dcIn, inR.dcIn, 0.0f, 0.0f);
    lanes.dcOut = Float4(inL.dcOut, inR.dcOut, 0.0f, 0.0f);
    return lanes;
}

void storeLanes(const LaneLadder &inLanes, LegacyLadderChannel &outL, LegacyLadderChannel &outR,
                float inScale) {
    auto put = [inScale](Lanes v, float &l, float &r, float scale) {
        l = v.first() * scale;
        r = v.lane<1>() * scale;
    };
    for (int k = 0; k < 4; ++k) {
        put(inLanes.s[k], outL.s[k], outR.s[k], inScale);
        put(inLanes.a[k], outL.a[k], outR.a[k], inScale);
    }
    put(inLanes.t, outL.t, outR.t, inScale);
    put(inLanes.e, outL.e, outR.e, inScale);
    put(inLanes.dcIn, outL.dcIn, outR.dcIn, 1.0f);
    put(inLanes.dcOut, outL.dcOut, outR.dcOut, 1.0f);
}

// One half-step of the four stages from the ladder's input value inDrive (already saturated where
// the type saturates it): each stage takes the stage below's new saturated value and its own from
// the previous half-step.
template <Lanes (*Curve)(Lanes)> inline void halfStep(LaneLadder &ioL, Lanes inDrive, Lanes g) {
    ioL.s[0] = ioL.s[0] + g * (inDrive - ioL.a[0]);
    ioL.a[0] = Curve(ioL.s[0]);
    ioL.s[1] = ioL.s[1] + g * (ioL.a[0] - ioL.a[1]);
    ioL.a[1] = Curve(ioL.s[1]);
    ioL.s[2] = ioL.s[2] + g * (ioL.a[1] - ioL.a[2]);
    ioL.a[2] = Curve(ioL.s[2]);
    ioL.s[3] = ioL.s[3] + g * (ioL.a[2] - ioL.a[3]);
    ioL.a[3] = Curve(ioL.s[3]);
}

// The DC blocker y = r y + v - v'.
inline Lanes dcBlock(LaneLadder &ioL, Lanes v, Lanes r) {
    ioL.dcOut = r * ioL.dcOut + v - ioL.dcIn;
    ioL.dcIn = v;
    return ioL.dcOut;
}

struct LaneConstants {
    Lanes g, k, r, half;
    Lanes K, G;   // LP Vintage: input gain, bias
    Lanes Gi, Go; // LP Vintage2: input and output gains
};

// One sample: the input value fed back against the last output and then against the average of
// the first half-step's and the last sample's fourth stage, the output through the DC blocker.
// LP Vintage: u = (x + G) K; out t / K - G. LP Vintage2: the difference of the amplified input and
// the feedback saturated as well; out Go t - 0.05. Its ladder values are held 128 times as large
// (see tableCurve); the DC blocker's values are plain.
template <bool Vintage2> inline Lanes ladderSample(LaneLadder &ioL, const LaneConstants &inC, Lanes x) {
    constexpr Lanes (*curve)(Lanes) = Vintage2 ? tableCurve : polynomialCurve;
    const Lanes u = Vintage2 ? inC.Gi * (128.0f * x) : (x + inC.G) * inC.K;
    const auto drive = [&](Lanes inFeedback) {
        return Vintage2 ? tableCurve(u - inC.k * inFeedback) : u - inC.k * inFeedback;
    };
    halfStep<curve>(ioL, drive(ioL.t), inC.g);
    const Lanes h = ioL.s[3];
    const Lanes m = (h + ioL.e) * inC.half;
    halfStep<curve>(ioL, drive(m), inC.g);
    ioL.t = (h + ioL.s[3]) * inC.half;
    ioL.e = ioL.s[3];
    return dcBlock(ioL, Vintage2 ? inC.Go * (ioL.t * (1.0f / 128.0f)) - 0.05f : ioL.t / inC.K - inC.G, inC.r);
}

template <bool Vintage2>
struct LegacyLadder : FilterLegacy::Algorithm<LegacyLadderState, FilterFrame::Kind::kAlwaysRunMark> {
    static constexpr float kScale = Vintage2 ? 128.0f : 1.0f;

    // The ladder values; the DC blocker only for finiteness.
    static double tailSum(const State &inState) {
        double sum = FilterLegacy::finiteGuard(&inState, sizeof inState);
        for (const LegacyLadderChannel &c : inState.channel) {
            for (int k = 0; k < 4; ++k)
                sum += double(std::fabs(c.s[k])) + double(std::fabs(c.a[k]));
            sum += double(std::fabs(c.t)) + double(std::fabs(c.e));
        }
        return sum;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const KestrelFilterData &d = *inCall.data;
        const float J = FilterLegacyLadder::feedbackAmount(d.Res);
        const float inverseRate = inCall.context->inverseSampleRate;
        const FilterLegacyLadder::Gains gains = FilterLegacyLadder::gains(d.Drv);
        LaneConstants c;
        c.r = 1.0f - 126.0f * inverseRate;
        c.half = 0.5f;
        c.K = gains.K;
        c.Gi = gains.Gi;
        c.Go = gains.Go;
        // LP Vintage's bias rises from 0 across the first call after a clear.
        c.G = Vintage2 ? 0.0f : inClear ? 0.0f : ioState.bias;
        const Lanes biasStep = !Vintage2 && inClear ? 0.05f * rampStep[inCall.chunks] : 0.0f;

        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        LaneLadder lanes = loadLanes(ioState.channel[0], ioState.channel[1], kScale);
        for (int chunk = 0; chunk < inCall.chunks; ++chunk) {
            const float n = FilterLegacy::clampNote(
                FilterNote::modulated(inCall, base, FilterLegacy::blockControl(chunk)));
            const Tuning tuning = FilterLegacyLadder::tuning(FilterNote::frequency(n) * inverseRate, J);
            c.g = tuning.g;
            c.k = tuning.k;
            const int first = kChunkSamples * chunk;
            for (int i = first; i < first + kChunkSamples; ++i) {
                const Lanes x = Float4(inCall.inLeft[i], inCall.inRight[i], 0.0f, 0.0f);
                const Lanes y = ladderSample<Vintage2>(lanes, c, x);
                y.storeFirst(&inCall.outLeft[i]);
                y.broadcast<1>().storeFirst(&inCall.outRight[i]);
                if constexpr (!Vintage2)
                    c.G = c.G + biasStep;
            }
        }
        storeLanes(lanes, ioState.channel[0], ioState.channel[1], 1.0f / kScale);
        ioState.bias = 0.05f;
    }
};

} // namespace

const FilterForms kLegacyLadderForms[2] = {
    {FilterAlgorithm::kLPVintageLegacy, &FilterFrame::run<LegacyLadder<false>>},
    {FilterAlgorithm::kLPVintage2Legacy, &FilterFrame::run<LegacyLadder<true>>},
};
