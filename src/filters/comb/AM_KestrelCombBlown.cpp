// "Blown": the "Comb" loops with a resonant, saturating state-variable band-pass inside each, run
// twice per sample with a soft clip at every integration, so the loop behaves like a driven,
// self-limiting resonator.

#include <algorithm>
#include <cmath>

#include "filters/comb/AM_KestrelComb.h"
#include "filters/comb/AM_KestrelCombBlown.h"
#include "filters/comb/AM_KestrelCombFrame.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace CombBlown {

BlownFilter design(float inNote, float inTone, float inFlavour, float inInverseRate) {
    using std::clamp;
    const float note = clamp(inNote + 50.0f * inFlavour, 20.0f, 157.0f);
    const float w = AM_math::NoteToFrequency(note) * inInverseRate * 0.5f * CombMath::kPi;
    const float w2 = w * w;
    float f = 2.0f * w *
              (1.0f + w2 * (-1.0f / 6.0f + w2 * (1.0f / 120.0f + w2 * (-1.0f / 5040.0f + w2 / 362880.0f))));
    f = halfSumMinimum(f, 0.499999f);
    float q0 = 1.0f - powf(0.8f * inTone * inTone, 0.25f);
    q0 = halfSumMinimum(q0, 2.0f);
    const float qMax = 2.0f / f - f / 2.0f;
    return {f, halfSumMinimum(q0, qMax)};
}

} // namespace CombBlown

namespace {

struct BlownStructure : CombSides {
    static constexpr bool kClearsFilter = true;
    static void run(CombRun &r) {
        const KestrelCombData &d = *r.call.data;
        const float tone = std::clamp(0.1f * d.Tne + 0.1f * d.TneDpt * r.call.mod(d.TneSrc), 0.0f, 1.0f);
        const CombBlown::BlownFilter filter =
            CombBlown::design(r.values.n, tone, r.values.psi, r.values.invFs);
        // Both filters as lanes 0 (line A) and 1 (line B).
        Float4 low = Float4(r.voice.svfState[0], r.voice.svfState[2], 0.0f, 0.0f);
        Float4 band = Float4(r.voice.svfState[1], r.voice.svfState[3], 0.0f, 0.0f);
        const Float4 F = filter.F, q = filter.q;
        runShaped(r, [&](float &yA, float &yB) {
            const Float4 o = CombBlown::step4(Float4(0.25f * yA, 0.25f * yB, 0.0f, 0.0f), low, band, F, q);
            yA = o.first();
            yB = o.lane<1>();
        });
        r.voice.svfState[0] = low.first(), r.voice.svfState[1] = band.first();
        r.voice.svfState[2] = low.lane<1>(), r.voice.svfState[3] = band.lane<1>();
    }
};

} // namespace

const ModuleProcessFn AM_KestrelComb::processBlown = &CombFrame::run<BlownStructure>;
