#pragma once
// The "Blown" comb's band-pass: a state-variable filter run twice per sample, every integration
// through a soft clip, on a quarter of the loop level. Plain functions, so tests can drive it alone.

#include <cmath>

#include "foundation/AM_Simd.h"

namespace CombBlown {

using AM_simd::Float4;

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

// The same step for two filters at once (lanes 0 and 1; lanes 2 and 3 carry scratch values), with
// the scalar step's operations in the same order, so each lane equals the scalar step bit for bit.
inline Float4 softClip4(Float4 y) {
    const Float4 limit = 1.139f;
    const Float4 magnitude = Float4::fromBits(0x7FFFFFFF);
    const Float4 c = (((y + limit) & magnitude) - ((y - limit) & magnitude)) * 0.5f;
    const Float4 c2 = c * c;
    Float4 p = 0.13333334f - c2 * 0.0539682545f;
    p = -0.333333343f + c2 * p;
    p = 1.0f + c2 * p;
    return c * p;
}

inline Float4 step4(Float4 u, Float4 &ioLow, Float4 &ioBand, Float4 F, Float4 q) {
    ioLow = ioLow + softClip4(F * ioBand);
    ioBand = ioBand + softClip4(F * (u - q * ioBand - ioLow));
    ioLow = ioLow + softClip4(F * ioBand);
    // The high-pass clip and the low-pass state's clip do not depend on each other: one call
    // clips both (lanes 0-1 and 2-3), which shortens the chain each sample waits on.
    const Float4 half = 0.5f, two = 2.0f;
    const Float4 high = F * (u - q * ioBand - ioLow);
    const Float4 both = softClip4(lowHalves(high, ioLow * half));
    ioLow = two * highHalves(both, both);
    ioBand = two * softClip4((ioBand + both) * half);
    return 4.0f * ioBand;
}

} // namespace CombBlown
