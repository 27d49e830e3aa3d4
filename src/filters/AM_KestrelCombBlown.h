#pragma once
// The "Blown" comb's band-pass: a state-variable filter run twice per sample, every integration
// through a soft clip, on a quarter of the loop level. Plain functions, so tests can drive it alone.

#include <cmath>
#include <emmintrin.h>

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

// The same step for two filters at once (lanes 0 and 1; lanes 2 and 3 carry scratch values), with
// the scalar step's operations in the same order, so each lane equals the scalar step bit for bit.
inline __m128 softClip4(__m128 y) {
    const __m128 limit = _mm_set1_ps(1.139f);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 c = _mm_mul_ps(
        _mm_sub_ps(_mm_and_ps(_mm_add_ps(y, limit), magnitude), _mm_and_ps(_mm_sub_ps(y, limit), magnitude)),
        _mm_set1_ps(0.5f));
    const __m128 c2 = _mm_mul_ps(c, c);
    __m128 p = _mm_sub_ps(_mm_set1_ps(0.13333334f), _mm_mul_ps(c2, _mm_set1_ps(0.0539682545f)));
    p = _mm_add_ps(_mm_set1_ps(-0.333333343f), _mm_mul_ps(c2, p));
    p = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(c2, p));
    return _mm_mul_ps(c, p);
}

inline __m128 step4(__m128 u, __m128 &ioLow, __m128 &ioBand, __m128 F, __m128 q) {
    ioLow = _mm_add_ps(ioLow, softClip4(_mm_mul_ps(F, ioBand)));
    ioBand =
        _mm_add_ps(ioBand, softClip4(_mm_mul_ps(F, _mm_sub_ps(_mm_sub_ps(u, _mm_mul_ps(q, ioBand)), ioLow))));
    ioLow = _mm_add_ps(ioLow, softClip4(_mm_mul_ps(F, ioBand)));
    // The high-pass clip and the low-pass state's clip do not depend on each other: one call
    // clips both (lanes 0-1 and 2-3), which shortens the chain each sample waits on.
    const __m128 half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f);
    const __m128 high = _mm_mul_ps(F, _mm_sub_ps(_mm_sub_ps(u, _mm_mul_ps(q, ioBand)), ioLow));
    const __m128 both = softClip4(_mm_movelh_ps(high, _mm_mul_ps(ioLow, half)));
    ioLow = _mm_mul_ps(two, _mm_movehl_ps(both, both));
    ioBand = _mm_mul_ps(two, softClip4(_mm_mul_ps(_mm_add_ps(ioBand, both), half)));
    return _mm_mul_ps(_mm_set1_ps(4.0f), ioBand);
}

} // namespace CombBlown
