// The older family's LP Formant. Drv picks a place on the scale of five vowels (interpolating
// between neighbours) and the second modulation slot moves along that scale instead of moving the
// cutoff; Res sets the share of the formant signal against the dry one. The resonators have pole
// radii 0.99, 0.98 and 0.96; the second and third are driven by the halved output of the one
// before, two samples late. The mix goes through a plain low-pass section at the cutoff.

#include "filters/KestrelFilterLegacyFormant.h"

#include <cmath>
#include <cstring>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterFrame.h"
#include "filters/KestrelFilterLegacyRules.h"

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

struct Lowpass {
    float b0, b1, a1, a2;
};

// The plain low-pass section (alpha = s) of a note clamped to [24, 160].
Lowpass lowpassOf(float inNote, float inInverseRate) {
    const float f = FilterNote::frequency(FilterLegacy::clampNote(inNote));
    const float w = FilterLegacy::omega(f, inInverseRate);
    const float s = FilterLegacy::s(w), c = FilterLegacy::c(w);
    const float R = 1.0f / (1.0f + s);
    return {(1.0f - c) / 2.0f * R, (1.0f - c) * R, -2.0f * c * R, (1.0f - s) * R};
}

struct Mix {
    float c1, c2, c3, g1, g2, g3, J;
};

inline float formantSample(LegacyFormantChannel &ioC, const Mix &inM, const Lowpass &inK, float inInput) {
    const float x = FilterLegacy::kScaleIn5 * inInput;
    float(&r)[3][2] = ioC.r;
    const float r1 = ((x - 0.99f * ioC.x2) + 1.98f * inM.c1 * r[0][0]) - 0.9801f * r[0][1];
    const float r2 = (-0.98f * (r[0][1] * 0.5f) + 1.96f * inM.c2 * r[1][0]) - 0.9604f * r[1][1];
    const float r3 = (-0.96f * (r[1][1] * 0.5f) + 1.92f * inM.c3 * r[2][0]) - 0.9216f * r[2][1];
    ioC.x2 = ioC.x1;
    ioC.x1 = x;
    r[0][1] = r[0][0];
    r[0][0] = r1;
    r[1][1] = r[1][0];
    r[1][0] = r2;
    r[2][1] = r[2][0];
    r[2][0] = r3;
    const float m = (inM.g1 * r1 + inM.g2 * r2 + inM.g3 * r3) * 0.0024f * inM.J + (1.0f - inM.J) * x;
    History &h = ioC.lowpass;
    const float y = inK.b0 * (m + h.x2) + inK.b1 * h.x1 - inK.a1 * h.y1 - inK.a2 * h.y2;
    FilterLegacy::shift(h, m, FilterLegacy::softStore5e4(y));
    return FilterLegacy::kScaleOut5 * y;
}

struct LegacyFormant {
    using State = LegacyFormantState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    // The low-pass section's inputs and outputs of both channels.
    static double tailSum(const State &inState) {
        return double(FilterLegacy::historyMagnitude(inState.channel[0].lowpass)) +
               double(FilterLegacy::historyMagnitude(inState.channel[1].lowpass)) +
               FilterLegacy::finiteGuard(&inState, sizeof inState);
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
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
        LegacyFormantChannel left = ioState.channel[0], right = ioState.channel[1];
        for (int j = 0; j < inCall.controls; ++j) {
            for (int k = 0; k < 7; ++k)
                now[k] += step[k];
            const Mix mix{now[0], now[1], now[2], now[3], now[4], now[5], now[6]};
            const Lowpass lp = lowpassOf(base + d.FM1 * inCall.control(d.FS1, j), inverseRate);
            for (int s = 4 * j; s < 4 * j + 4; ++s) {
                inCall.outLeft[s] = formantSample(left, mix, lp, inCall.inLeft[s]);
                inCall.outRight[s] = formantSample(right, mix, lp, inCall.inRight[s]);
            }
        }
        for (int k = 0; k < 7; ++k)
            ramp[k]->finish(target[k]);
        ioState.channel[0] = left;
        ioState.channel[1] = right;
    }
};

} // namespace

void AM_KestrelFilter::processLPFormant(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    FilterFrame::run<LegacyFormant>(inStart, inCount, inEntry, inContext);
}
