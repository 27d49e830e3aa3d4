// "Blown": the "Comb" loops with a resonant, saturating state-variable band-pass inside each, run
// twice per sample with a soft clip at every integration, so the loop behaves like a driven,
// self-limiting resonator.

#include <cmath>

#include "filters/comb/AM_KestrelComb.h"
#include "filters/comb/AM_KestrelCombBlown.h"
#include "filters/comb/AM_KestrelCombFrame.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace CombBlown {

BlownFilter design(float inNote, float inTone, float inFlavour, float inInverseRate) {
    using CombMath::clamp;
    using CombMath::minimum;
    const float note = clamp(inNote + 50.0f * inFlavour, 20.0f, 157.0f);
    const float w = CombMath::frequency(note) * inInverseRate * 0.5f * CombMath::kPi;
    const float w2 = w * w;
    float f = 2.0f * w *
              (1.0f + w2 * (-1.0f / 6.0f + w2 * (1.0f / 120.0f + w2 * (-1.0f / 5040.0f + w2 / 362880.0f))));
    f = minimum(f, 0.499999f);
    float q0 = 1.0f - powf(0.8f * inTone * inTone, 0.25f);
    q0 = minimum(q0, 2.0f);
    const float qMax = 2.0f / f - f / 2.0f;
    return {f, minimum(q0, qMax)};
}

} // namespace CombBlown

namespace {

struct BlownStructure {
    static constexpr float kDampTerm = 0.16f;
    static constexpr bool kClearsFilter = true;
    static int lines(const CombValues &v, CombLineUse out[4]) {
        out[0] = {0, v.nPlus, 1.0f, true, true};
        out[1] = {2, v.nMinus, 1.0f, true, true};
        return 2;
    }
    static void run(CombRun &r) {
        const KestrelCombData &d = *r.call.data;
        const float tone = CombMath::clamp(0.1f * d.Tne + 0.1f * d.TneDpt * r.call.mod(d.TneSrc), 0.0f, 1.0f);
        const CombBlown::BlownFilter filter =
            CombBlown::design(r.values.n, tone, r.values.psi, r.values.invFs);
        CombLineRun a = r.line[0], b = r.line[2];
        CombOutputGains out = r.out;
        float sA = r.state[0], sB = r.state[2];
        // Both filters as lanes 0 (line A) and 1 (line B).
        __m128 low = Float4(r.voice.svfState[0], r.voice.svfState[2], 0.0f, 0.0f);
        __m128 band = Float4(r.voice.svfState[1], r.voice.svfState[3], 0.0f, 0.0f);
        const Float4 F = filter.F, q = filter.q;
        const float gA = r.gain[0], gB = r.gain[2];
        const float p2 = r.values.p2, J = r.values.J, D = r.values.D, dry = r.values.dry;
        const CombCall &c = r.call;
        float e = 1e-12f;
        for (int i = 0; i < c.samples; ++i) {
            out.advance();
            const float inL = c.inLeft[i], inR = c.inRight[i];
            const float iL = J * inL + e, iR = J * inR + e;
            const float yA = a.read(), yB = b.read();
            const Float4 o = CombBlown::step4(Float4(0.25f * yA, 0.25f * yB, 0.0f, 0.0f), low, band, F, q);
            const float oA = o.first(), oB = o.lane<1>();
            sA = oA + (sA - oA) * p2;
            sB = oB + (sB - oB) * p2;
            a.write(gA * CombMath::mixed(sA, D) + iL);
            b.write(gB * CombMath::mixed(sB, D) + iR);
            out.mix(sA, sB, dry, inL, inR, c.outLeft[i], c.outRight[i]);
            e = -e;
        }
        r.line[0] = a;
        r.line[2] = b;
        r.state[0] = sA;
        r.state[2] = sB;
        const Float4 lows = low, bands = band;
        r.voice.svfState[0] = lows.first(), r.voice.svfState[1] = bands.first();
        r.voice.svfState[2] = lows.lane<1>(), r.voice.svfState[3] = bands.lane<1>();
    }
};

} // namespace

const ModuleProcessFn AM_KestrelComb::processBlown = &CombFrame::run<BlownStructure>;
