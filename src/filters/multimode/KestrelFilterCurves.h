#pragma once
// The saturation curves of the oversampled filter types, written for a short dependency chain: the
// recursions that call them are serial, so every cycle of latency counts once per frame.

#include "foundation/AM_Simd.h"

namespace FilterCurve {

using AM_simd::Float4;

inline Float4 absolute(Float4 x) {
    return andNot(-0.0f, x);
}

// The rational tanh x (27 + x^2) / (27 + 9 x^2) on x clamped to +-3.2825, the division as the
// processor's reciprocal estimate r refined by one Newton step r (2 - r d). The step is applied to
// the numerator's product with r, so the numerator waits for nothing: the same value as the shared
// tanhRational4 up to the last bits, four operations shorter.
// inSquare is x^2, given apart so a caller can take it off its chain.
inline Float4 tanhOfClamped(Float4 x, Float4 inSquare) {
    const Float4 d = inSquare * 9.0f + 27.0f;
    const Float4 q = (inSquare + 27.0f) * x;
    const Float4 r = reciprocalEstimate(d);
    return q * r * (2.0f - r * d);
}
inline Float4 tanhOfClamped(Float4 x) {
    return tanhOfClamped(x, x * x);
}
// The square of x clamped to +-3.2825, one operation after x * x: rounding keeps the order of
// magnitudes, so min(x^2, 3.2825^2) is the clamped value's square to the bit (a NaN ends at the
// bound, as the clamps take it there).
inline Float4 clampedSquare(Float4 x) {
    const Float4 bound = 3.2825f;
    return min(x * x, bound * bound);
}
inline Float4 rationalTanh(Float4 x) {
    const Float4 c = max(min(x, 3.2825f), -3.2825f);
    return tanhOfClamped(c, clampedSquare(x));
}
// For arguments known to be 0 or above (a NaN ends at the clamp).
inline Float4 tanhOfPositive(Float4 x) {
    return tanhOfClamped(min(x, 3.2825f), clampedSquare(x));
}

// S: x clamped to [-2, 2], then c - |c| c / 4 (reaches +-1 at +-2).
// |c| is min(|x|, 2), which waits on one operation less than c (a NaN: 2 both ways).
inline Float4 parabolic(Float4 x) {
    const Float4 c = min(max(x, -2.0f), 2.0f);
    return c - min(absolute(x), 2.0f) * 0.25f * c;
}
// L(x) = 10 S(x / 10), folded: with d = x clamped to +-20, d - 0.025 |d| d (a soft limit at +-10).
inline Float4 limit10(Float4 x) {
    const Float4 d = min(max(x, -20.0f), 20.0f);
    return d - min(absolute(x), 20.0f) * 0.025f * d;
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
inline Float4 runawayLimit(Float4 x, float inKnee, float inRange) {
    const Float4 a = absolute(x);
    const Float4 above = a > inKnee;
    if (signBits(above) == 0) [[likely]]
        return x;
    const Float4 over = min(a - inKnee, 2.0f * inRange);
    const Float4 limited = (inKnee + (over - over * over * (0.25f / inRange))) | (x & (-0.0f));
    return select(above, limited, x);
}

} // namespace FilterCurve
