#pragma once
// The saturation curves of the oversampled filter types, written for a short dependency chain: the
// recursions that call them are serial, so every cycle of latency counts once per frame.

#include <emmintrin.h>

namespace FilterCurve {

inline __m128 absolute(__m128 x) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
}

// The rational tanh x (27 + x^2) / (27 + 9 x^2) on x clamped to +-3.2825, the division as the
// processor's reciprocal estimate r refined by one Newton step r (2 - r d). The step is applied to
// the numerator's product with r, so the numerator waits for nothing: the same value as the shared
// tanhRational4 up to the last bits, four operations shorter.
inline __m128 tanhOfClamped(__m128 x) {
    const __m128 x2 = _mm_mul_ps(x, x);
    const __m128 d = _mm_add_ps(_mm_mul_ps(x2, _mm_set1_ps(9.0f)), _mm_set1_ps(27.0f));
    const __m128 q = _mm_mul_ps(_mm_add_ps(x2, _mm_set1_ps(27.0f)), x);
    const __m128 r = _mm_rcp_ps(d);
    return _mm_mul_ps(_mm_mul_ps(q, r), _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(r, d)));
}
inline __m128 rationalTanh(__m128 x) {
    const __m128 c = _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(3.2825f)), _mm_set1_ps(-3.2825f));
    return tanhOfClamped(c);
}
// For arguments known to be 0 or above (a NaN ends at the clamp).
inline __m128 tanhOfPositive(__m128 x) {
    return tanhOfClamped(_mm_min_ps(x, _mm_set1_ps(3.2825f)));
}

// S: x clamped to [-2, 2], then c - |c| c / 4 (reaches +-1 at +-2).
inline __m128 parabolic(__m128 x) {
    const __m128 c = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-2.0f)), _mm_set1_ps(2.0f));
    return _mm_sub_ps(c, _mm_mul_ps(_mm_mul_ps(absolute(c), _mm_set1_ps(0.25f)), c));
}
// L(x) = 10 S(x / 10), folded: with d = x clamped to +-20, d - 0.025 |d| d (a soft limit at +-10).
inline __m128 limit10(__m128 x) {
    const __m128 d = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-20.0f)), _mm_set1_ps(20.0f));
    return _mm_sub_ps(d, _mm_mul_ps(_mm_mul_ps(absolute(d), _mm_set1_ps(0.025f)), d));
}
// W: linear up to 0.2 in magnitude, then 0.2 + T(|x| - 0.2), sign kept.
inline __m128 softKnee(__m128 x) {
    const __m128 sign = _mm_and_ps(x, _mm_set1_ps(-0.0f));
    const __m128 a = absolute(x);
    const __m128 knee = _mm_set1_ps(0.2f);
    const __m128 over = _mm_max_ps(_mm_sub_ps(a, knee), _mm_setzero_ps());
    return _mm_or_ps(_mm_add_ps(_mm_min_ps(a, knee), tanhOfPositive(over)), sign);
}

} // namespace FilterCurve
