// The older family's LP Formant. Drv picks a place on the scale of five vowels (interpolating
// between neighbours) and the second modulation slot moves along that scale instead of moving the
// cutoff; Res sets the share of the formant signal against the dry one. The resonators have pole
// radii 0.99, 0.98 and 0.96; the second and third are driven by the halved output of the one
// before, two samples late. The mix goes through a plain low-pass section at the cutoff.

#include "filters/multimode/KestrelFilterLegacyFormant.h"

#include <cmath>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLegacyRules.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

constexpr float kMaxVowelPosition = 3.99f;

} // namespace

float FilterLegacyFormant::vowelPosition(float inDrive, float inDepth2, float inControl2) {
    const float p = inDrive * 0.01f * kMaxVowelPosition + inDepth2 * 0.025f * inControl2;
    if (!(p > 0.0f))
        return 0.0f;
    return p < kMaxVowelPosition ? p : kMaxVowelPosition;
}

namespace {

using FilterLegacy::History;

// The plain low-pass section (alpha = s) of a note clamped to [24, 160].
FilterLegacy::Section lowpassOf(float inNote, float inInverseRate) {
    const FilterLegacy::Angle w = FilterLegacy::angleOf(inNote, inInverseRate);
    return FilterLegacy::lowpassSection(w.c, w.s);
}

namespace L = FilterLegacy::Lanes;

// Both channels in lanes: the inputs, the resonators' last two outputs, the low-pass history.
struct LaneFormant {
    Float4 x1, x2;
    Float4 r[3][2];
    L::History lowpass;

    LaneFormant(const LegacyFormantChannel &inL, const LegacyFormantChannel &inR)
        : x1(L::pair(inL.x1, inR.x1)), x2(L::pair(inL.x2, inR.x2)),
          lowpass(L::load(inL.lowpass, inR.lowpass)) {
        for (int k = 0; k < 3; ++k)
            for (int n = 0; n < 2; ++n)
                r[k][n] = L::pair(inL.r[k][n], inR.r[k][n]);
    }
    void store(LegacyFormantChannel &outL, LegacyFormantChannel &outR) const {
        L::split(x1, outL.x1, outR.x1);
        L::split(x2, outL.x2, outR.x2);
        for (int k = 0; k < 3; ++k)
            for (int n = 0; n < 2; ++n)
                L::split(r[k][n], outL.r[k][n], outR.r[k][n]);
        L::store(lowpass, outL.lowpass, outR.lowpass);
    }
};

// The resonator feedback factors 1.98 c1, 1.96 c2, 1.92 c3, the gains, the mix J and 1 - J.
struct Mix {
    Float4 f1, f2, f3, g1, g2, g3, J, dry;
    Mix(const float *inNow)
        : f1(1.98f * inNow[0]), f2(1.96f * inNow[1]), f3(1.92f * inNow[2]), g1(inNow[3]), g2(inNow[4]),
          g3(inNow[5]), J(inNow[6]), dry(1.0f - inNow[6]) {}
};

inline Float4 formantSample(LaneFormant &ioC, const Mix &inM, const L::Section &inK, Float4 x) {
    Float4(&r)[3][2] = ioC.r;
    const Float4 r1 = x - 0.99f * ioC.x2 + inM.f1 * r[0][0] - 0.9801f * r[0][1];
    const Float4 r2 = -0.98f * (r[0][1] * 0.5f) + inM.f2 * r[1][0] - 0.9604f * r[1][1];
    const Float4 r3 = -0.96f * (r[1][1] * 0.5f) + inM.f3 * r[2][0] - 0.9216f * r[2][1];
    ioC.x2 = ioC.x1;
    ioC.x1 = x;
    r[0][1] = r[0][0];
    r[0][0] = r1;
    r[1][1] = r[1][0];
    r[1][0] = r2;
    r[2][1] = r[2][0];
    r[2][0] = r3;
    const Float4 sum = inM.g1 * r1 + inM.g2 * r2 + inM.g3 * r3;
    const Float4 m = sum * 0.0024f * inM.J + inM.dry * x;
    const Float4 y = inK(ioC.lowpass, m);
    L::shift(ioC.lowpass, m, L::softStore5e4(y));
    return y;
}

struct LegacyFormant : FilterLegacy::Algorithm<LegacyFormantState> {

    // The low-pass section's inputs and outputs of both channels.
    static double tailSum(const State &inState) {
        return double(FilterLegacy::historyMagnitude(inState.channel[0].lowpass)) +
               double(FilterLegacy::historyMagnitude(inState.channel[1].lowpass)) +
               FilterLegacy::finiteGuard(&inState, sizeof inState);
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const KestrelFilterData &d = *inCall.data;
        const int last = FilterLegacy::lastControl(inCall);
        const float inverseRate = inCall.context->inverseSampleRate;

        // The vowel and the mix, once per call from the last control value.
        const float p = FilterLegacyFormant::vowelPosition(d.Drv, d.FM2, inCall.control(d.FS2, last));
        const int i = int(p);
        const float w = p - float(i);
        float target[7], step[7];
        FilterLegacy::CallRamp *ramp[7] = {&ioState.cosine[0], &ioState.cosine[1], &ioState.cosine[2],
                                           &ioState.gain[0],   &ioState.gain[1],   &ioState.gain[2],
                                           &ioState.mix};
        for (int k = 0; k < 3; ++k) {
            const FormantVowel &lo = kFormantVowel[i], &hi = kFormantVowel[i + 1];
            const float f = (1.0f - w) * lo.frequency[k] + w * hi.frequency[k];
            target[k] = cosf(6.28318548f * f * inverseRate);
            target[3 + k] = (1.0f - w) * lo.gain[k] + w * hi.gain[k];
        }
        target[6] = d.Res * 0.01f;
        float now[7];
        for (int k = 0; k < 7; ++k) {
            step[k] = ramp[k]->groupStep(target[k], inCall, inClear);
            now[k] = ramp[k]->current;
        }

        // The cutoff: the first slot only, the key term of the last control value.
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall, last));
        LaneFormant lanes(ioState.channel[0], ioState.channel[1]);
        const Float4 scaleIn = FilterLegacy::kScaleIn5, scaleOut = FilterLegacy::kScaleOut5;
        for (int j = 0; j < inCall.controls; ++j) {
            for (int k = 0; k < 7; ++k)
                now[k] += step[k];
            const Mix mix(now);
            const L::Section lp(lowpassOf(base + d.FM1 * inCall.control(d.FS1, j), inverseRate));
            for (int s = 4 * j; s < 4 * j + 4; ++s) {
                const Float4 x = scaleIn * L::pair(inCall.inLeft[s], inCall.inRight[s]);
                L::split(scaleOut * formantSample(lanes, mix, lp, x), inCall.outLeft[s], inCall.outRight[s]);
            }
        }
        for (int k = 0; k < 7; ++k)
            ramp[k]->finish(target[k]);
        lanes.store(ioState.channel[0], ioState.channel[1]);
    }
};

} // namespace

const FilterForms kLegacyFormantForms[1] = {
    {FilterAlgorithm::kLPFormant, &FilterFrame::run<LegacyFormant>},
};
