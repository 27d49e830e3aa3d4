#include "effects/KRevGains.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "effects/KRevGainTerms.h"

namespace {

// The lanes of inLow and inHigh (two doubles each) that lie clear of the midpoint, as the low four
// bits of a mask; the rounding bits sit in the low 32-bit half of each double.
int clearOfMidpoint(__m128d inLow, __m128d inHigh) {
    const __m128 halves =
        _mm_shuffle_ps(_mm_castpd_ps(inLow), _mm_castpd_ps(inHigh), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i off = _mm_sub_epi32(
        _mm_and_si128(_mm_castps_si128(halves), _mm_set1_epi32(int(KRevGainTerms::kRoundingBits))),
        _mm_set1_epi32(int(KRevGainTerms::kMidpoint)));
    const __m128i clear = _mm_or_si128(_mm_cmpgt_epi32(off, _mm_set1_epi32(KRevGainTerms::kClearance)),
                                       _mm_cmplt_epi32(off, _mm_set1_epi32(-KRevGainTerms::kClearance)));
    return _mm_movemask_ps(_mm_castsi128_ps(clear));
}

// e^(t ln x) for the eight times as floats in outPower; the mask of the lanes clear of a midpoint.
int powers(const float *inT, double inLog, float *outPower) {
    int clear = 0;
    for (int k = 0; k < 8; k += 4) {
        const __m128 t = _mm_loadu_ps(inT + k);
        __m128d low, high;
        KRevGainTerms::expNearZero(_mm_cvtps_pd(t) * inLog, low);
        KRevGainTerms::expNearZero(_mm_cvtps_pd(_mm_movehl_ps(t, t)) * inLog, high);
        _mm_storeu_ps(outPower + k, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        clear |= clearOfMidpoint(low, high) << k;
    }
    return clear;
}

// The lanes whose time lies in [0, kLongestTime].
int inRange(const float *inT) {
    int mask = 0;
    for (int k = 0; k < 8; k += 4) {
        const __m128 t = _mm_loadu_ps(inT + k);
        mask |= _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(t, _mm_setzero_ps()),
                                           _mm_cmple_ps(t, _mm_set1_ps(KRevGainTerms::kLongestTime))))
                << k;
    }
    return mask;
}

} // namespace

void KRevGains::takeBase(KRevGainBase &ioBase, float inFeedback) {
    ioBase.kept = 1;
    ioBase.feedback = inFeedback;
    ioBase.base = inFeedback >= 0.1f ? inFeedback * inFeedback * inFeedback : 0.001f;
    ioBase.usable = ioBase.base >= KRevGainTerms::kLowestBase && ioBase.base <= 1.0f;
    ioBase.logBase = ioBase.usable != 0 ? std::log(double(ioBase.base)) : 0.0;
}

void KRevGains::gains(const KRevGainBase &inBase, const float *inPeriods, unsigned inMoved, float *ioGain) {
    alignas(32) float power[8];
    const int clear = powers(inPeriods, inBase.logBase, power);
    const unsigned exact = inBase.usable != 0 ? unsigned(clear & inRange(inPeriods)) : 0u;
    for (unsigned left = inMoved & ~exact & 0xFFu; left != 0; left &= left - 1)
        power[std::countr_zero(left)] = powf(inBase.base, inPeriods[std::countr_zero(left)]);
    const float fb = inBase.feedback;
    if (!(fb >= 0.1f))
        for (int k = 0; k < 8; k += 4)
            _mm_storeu_ps(power + k, _mm_mul_ps(_mm_set1_ps(10.0f * fb), _mm_loadu_ps(power + k)));
    if ((inMoved & 0xFFu) == 0xFFu) {
        std::memcpy(ioGain, power, sizeof power);
        return;
    }
    for (unsigned left = inMoved & 0xFFu; left != 0; left &= left - 1)
        ioGain[std::countr_zero(left)] = power[std::countr_zero(left)];
}
