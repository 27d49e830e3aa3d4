#pragma once
// The "Blown" comb's band-pass: a state-variable filter run twice per sample, every integration
// through a soft clip, on a quarter of the loop level. Plain functions, so tests can drive it alone.

#include <cmath>

namespace CombBlown {

// Frequency coefficient F = 2 sin(pi f / (2 fs)) (at most 0.499999) and damping q (at most
// 2 / F - F / 2, which keeps the step stable).
struct BlownFilter {
    float F;
    float q;
};

// The filter at note + 50 * flavour (within 20 .. 157), resonance from the tone t in 0 .. 1.
BlownFilter design(float inNote, float inTone, float inFlavour, float inInverseRate);

// y limited to +-1.139, then the tanh series to the seventh power: at most about 0.7678.
inline float softClip(float y) {
    const float c = (std::fabs(y + 1.139f) - std::fabs(y - 1.139f)) * 0.5f;
    const float c2 = c * c;
    return c * (1.0f + c2 * (-0.333333343f + c2 * (0.13333334f - c2 * 0.0539682545f)));
}

// One sample: two integrations, each state clipped; returns 4 times the band-pass.
inline float step(float u, float &ioLow, float &ioBand, const BlownFilter &inFilter) {
    const float F = inFilter.F, q = inFilter.q;
    ioLow = ioLow + softClip(F * ioBand);
    ioBand = ioBand + softClip(F * (u - q * ioBand - ioLow));
    ioLow = ioLow + softClip(F * ioBand);
    const float h = softClip(F * (u - q * ioBand - ioLow));
    ioLow = 2.0f * softClip(ioLow * 0.5f);
    ioBand = 2.0f * softClip((ioBand + h) * 0.5f);
    return 4.0f * ioBand;
}

} // namespace CombBlown
