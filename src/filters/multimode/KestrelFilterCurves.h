#pragma once
// The saturation curves of the oversampled filter types, written for a short dependency chain: the
// recursions that call them are serial, so every cycle of latency counts once per frame.
// The curves the voice-lane copies share are templates over the vector type (V: Float4 here, the
// wider units' Float8 and Float16), written once: every width takes the same operations, inline
// (a call would pass the vectors through memory).

#include "foundation/AM_Simd.h"

namespace FilterCurve {

using AM_simd::Float4;

template <class V> [[gnu::always_inline]] inline V absolute(V x) {
    return andNot(V(-0.0f), x);
}

// The rational tanh x (27 + x^2) / (27 + 9 x^2) on x clamped to +-3.2825, the division as the
// processor's reciprocal estimate r refined by one Newton step r (2 - r d). The step is applied to
// the numerator's product with r, so the numerator waits for nothing: the same value as the shared
// tanhRational4 up to the last bits, four operations shorter.
// inSquare is x^2, given apart so a caller can take it off its chain.
template <class V> [[gnu::always_inline]] inline V tanhOfClamped(V x, V inSquare) {
    const V d = inSquare * V(9.0f) + V(27.0f);
    const V q = (inSquare + V(27.0f)) * x;
    const V r = reciprocalEstimate(d);
    return q * r * (V(2.0f) - r * d);
}
template <class V> [[gnu::always_inline]] inline V tanhOfClamped(V x) {
    return tanhOfClamped(x, x * x);
}
// The square of x clamped to +-3.2825, one operation after x * x: rounding keeps the order of
// magnitudes, so min(x^2, 3.2825^2) is the clamped value's square to the bit (a NaN ends at the
// bound, as the clamps take it there).
template <class V> [[gnu::always_inline]] inline V clampedSquare(V x) {
    const V bound(3.2825f);
    return min(x * x, bound * bound);
}
template <class V> [[gnu::always_inline]] inline V rationalTanh(V x) {
    const V c = max(min(x, V(3.2825f)), V(-3.2825f));
    return tanhOfClamped(c, clampedSquare(x));
}
// For arguments known to be 0 or above (a NaN ends at the clamp).
template <class V> [[gnu::always_inline]] inline V tanhOfPositive(V x) {
    return tanhOfClamped(min(x, V(3.2825f)), clampedSquare(x));
}

// S: x clamped to [-2, 2], then c - |c| c / 4 (reaches +-1 at +-2).
// |c| is min(|x|, 2), which waits on one operation less than c (a NaN: 2 both ways).
template <class V> [[gnu::always_inline]] inline V parabolic(V x) {
    const V c = min(max(x, V(-2.0f)), V(2.0f));
    return c - min(absolute(x), V(2.0f)) * V(0.25f) * c;
}
// L(x) = 10 S(x / 10), folded: with d = x clamped to +-20, d - 0.025 |d| d (a soft limit at +-10).
template <class V> [[gnu::always_inline]] inline V limit10(V x) {
    const V d = min(max(x, V(-20.0f)), V(20.0f));
    return d - min(absolute(x), V(20.0f)) * V(0.025f) * d;
}
// W: linear up to 0.2 in magnitude, then 0.2 + T(|x| - 0.2), sign kept.
inline Float4 softKneeCurve(Float4 x) {
    const Float4 sign = x & (-0.0f);
    const Float4 a = absolute(x);
    const Float4 knee = 0.2f;
    const Float4 over = max(a - knee, Float4::zero());
    return (min(a, knee) + tanhOfPositive(over)) | sign;
}
// The same, bit for bit: up to the knee the curve gives x itself (T(0) is +0 and |x| + 0 = |x|), so
// when every lane lies there x is returned at once. The test is not on the recursion's path: a
// predicted jump lets the next frame start without waiting out the curve's thirty-odd cycles.
inline Float4 softKnee(Float4 x) {
    if (signBits(absolute(x) <= 0.2f) == 0xF) [[likely]]
        return x;
    return softKneeCurve(x);
}

// The bound of a runaway: x itself, bit for bit, while |x| <= inKnee; above, a soft limit that
// leaves the knee with slope 1 and levels off at inKnee + inRange (flat from inKnee + 2 inRange).
// Ordinary playing never reaches the knee, so the recursions that call it take the branch only in
// a self-oscillation or a resonance peak; otherwise it costs a compare and a predicted jump.
template <class V> [[gnu::always_inline]] inline V runawayLimit(V x, float inKnee, float inRange) {
    const V a = absolute(x);
    const auto above = a > V(inKnee);
    if (signBits(above) == 0) [[likely]]
        return x;
    const V over = min(a - V(inKnee), V(2.0f * inRange));
    const V limited = (V(inKnee) + (over - over * over * V(0.25f / inRange))) | (x & V(-0.0f));
    return select(above, limited, x);
}

} // namespace FilterCurve
