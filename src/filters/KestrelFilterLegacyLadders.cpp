// The older family's ladders after the published nonlinear ladder model: two half-steps per
// sample, each stage advanced by g times the difference of its input's and its own saturated
// values, the feedback taken from the average of the last two fourth-stage values, and the model's
// polynomial corrections of tuning and resonance. LP Vintage saturates the stages with a clipped
// polynomial and biases the input; LP Vintage2 saturates the input difference too, through a tanh
// table, and has no input bias. Both compute every call, silent or not, and end in a DC blocker.

#include "filters/KestrelFilterLegacyLadders.h"

#include <cmath>
#include <cstring>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterFrame.h"
#include "filters/KestrelFilterLegacyRules.h"

namespace {

float theTanhTable[kTanhTableSize];

struct TanhTableFiller {
    TanhTableFiller() {
        for (int i = 0; i < kTanhTableSize; ++i)
            theTanhTable[i] = float(std::tanh(double(i) / 128.0));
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

// LP Vintage: sign(v) P(min(|v|, 1.2471)), P(m) = m (1 + m (-0.24 + m (0.18 - 0.16 m))); flat at
// about 0.836 beyond the clip, and a NaN lands there too.
inline float polynomialCurve(float v) {
    float m = std::fabs(v);
    m = m < 1.2471f ? m : 1.2471f;
    return std::copysign(m * (1.0f + m * (-0.24f + m * (0.18f - 0.16f * m))), v);
}

// LP Vintage2: the tanh table read with linear interpolation; beyond 511/128 (and for a NaN) the
// last interval's start.
inline float tableCurve(float v) {
    float z = std::fabs(v) * 128.0f;
    z = z < 511.0f ? z : 511.0f;
    const int i = int(z);
    const float lo = tanhTable[i];
    return std::copysign(lo + (tanhTable[i + 1] - lo) * (z - float(i)), v);
}

// One half-step of the four stages from the ladder's input value inDrive (already saturated where
// the type saturates it): each stage takes the stage below's new saturated value and its own from
// the previous half-step.
template <float (*Curve)(float)> inline void halfStep(LegacyLadderChannel &ioC, float inDrive, float g) {
    ioC.s[0] += g * (inDrive - ioC.a[0]);
    ioC.a[0] = Curve(ioC.s[0]);
    ioC.s[1] += g * (ioC.a[0] - ioC.a[1]);
    ioC.a[1] = Curve(ioC.s[1]);
    ioC.s[2] += g * (ioC.a[1] - ioC.a[2]);
    ioC.a[2] = Curve(ioC.s[2]);
    ioC.s[3] += g * (ioC.a[2] - ioC.a[3]);
    ioC.a[3] = Curve(ioC.s[3]);
}

// The DC blocker y = r y + v - v'.
inline float dcBlock(LegacyLadderChannel &ioC, float v, float r) {
    ioC.dcOut = (r * ioC.dcOut + v) - ioC.dcIn;
    ioC.dcIn = v;
    return ioC.dcOut;
}

struct VintageGains {
    float K, Gi, Go; // the input and output gains
    float G;         // LP Vintage's bias
};

// LP Vintage: u = (x + G) K, fed back against the last output and then against the average of the
// first half-step's and the last sample's fourth stage; out (t / K - G) through the DC blocker.
inline float vintageSample(LegacyLadderChannel &ioC, const Tuning &inT, const VintageGains &inG, float r,
                           float x) {
    const float u = (x + inG.G) * inG.K;
    halfStep<polynomialCurve>(ioC, u - inT.k * ioC.t, inT.g);
    const float h = ioC.s[3];
    const float m = (h + ioC.e) * 0.5f;
    halfStep<polynomialCurve>(ioC, u - inT.k * m, inT.g);
    ioC.t = (h + ioC.s[3]) * 0.5f;
    ioC.e = ioC.s[3];
    return dcBlock(ioC, ioC.t / inG.K - inG.G, r);
}

// LP Vintage2: the difference of the amplified input and the feedback saturated as well; out
// (Go t - 0.05) through the DC blocker.
inline float vintage2Sample(LegacyLadderChannel &ioC, const Tuning &inT, const VintageGains &inG, float r,
                            float x) {
    const float drive = inG.Gi * x;
    halfStep<tableCurve>(ioC, tableCurve(drive - inT.k * ioC.t), inT.g);
    const float h = ioC.s[3];
    const float m = (h + ioC.e) * 0.5f;
    halfStep<tableCurve>(ioC, tableCurve(drive - inT.k * m), inT.g);
    ioC.t = (h + ioC.s[3]) * 0.5f;
    ioC.e = ioC.s[3];
    return dcBlock(ioC, inG.Go * ioC.t - 0.05f, r);
}

template <bool Vintage2> struct LegacyLadder {
    using State = LegacyLadderState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kAlwaysRunMark;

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
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const KestrelFilterData &d = *inCall.data;
        const float J = FilterLegacyLadder::feedbackAmount(d.Res);
        const float inverseRate = inCall.context->inverseSampleRate;
        const float r = 1.0f - 126.0f * inverseRate;
        const FilterLegacyLadder::Gains g = FilterLegacyLadder::gains(d.Drv);
        VintageGains gains{g.K, g.Gi, g.Go, 0.0f};
        float biasStep = 0.0f;
        if constexpr (!Vintage2) {
            // The bias rises from 0 across the first call after a clear.
            gains.G = inClear ? 0.0f : ioState.bias;
            biasStep = inClear ? 0.05f * rampStep[inCall.chunks] : 0.0f;
        }
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        LegacyLadderChannel left = ioState.channel[0], right = ioState.channel[1];
        for (int chunk = 0; chunk < inCall.chunks; ++chunk) {
            const float n = FilterLegacy::clampNote(
                FilterNote::modulated(inCall, base, FilterLegacy::blockControl(chunk)));
            const Tuning tuning = FilterLegacyLadder::tuning(FilterNote::frequency(n) * inverseRate, J);
            const int first = kChunkSamples * chunk;
            for (int i = first; i < first + kChunkSamples; ++i) {
                if constexpr (Vintage2) {
                    inCall.outLeft[i] = vintage2Sample(left, tuning, gains, r, inCall.inLeft[i]);
                    inCall.outRight[i] = vintage2Sample(right, tuning, gains, r, inCall.inRight[i]);
                } else {
                    inCall.outLeft[i] = vintageSample(left, tuning, gains, r, inCall.inLeft[i]);
                    inCall.outRight[i] = vintageSample(right, tuning, gains, r, inCall.inRight[i]);
                    gains.G += biasStep;
                }
            }
        }
        ioState.channel[0] = left;
        ioState.channel[1] = right;
        ioState.bias = 0.05f;
    }
};

} // namespace

void AM_KestrelFilter::processLPVintageLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                              AM_RenderContext *inContext) {
    FilterFrame::run<LegacyLadder<false>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPVintage2Legacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                               AM_RenderContext *inContext) {
    FilterFrame::run<LegacyLadder<true>>(inStart, inCount, inEntry, inContext);
}
