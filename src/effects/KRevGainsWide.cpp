// The comb gains for AVX2 processors: the eight powers, their checks and the stores in eight lanes,
// the same values as the baseline copy in KRevGains.cpp. This file alone is compiled for AVX2 (no
// fused multiply-add: the build keeps -ffp-contract=off), and defines nothing but its entry point.

#include <immintrin.h>

#include <bit>
#include <cmath>

#include "effects/KRevGainTerms.h"
#include "effects/KRevGains.h"
#include "effects/WideConstant.h"

namespace {

// powers() in eight lanes: the powers in outPower, the mask of the lanes clear of a midpoint.
[[gnu::always_inline]] inline int powersWide(__m256 inT, double inLog, __m256 &outPower) {
    __m256d low, high;
    KRevGainTerms::expNearZero(_mm256_cvtps_pd(_mm256_castps256_ps128(inT)) * inLog, low);
    KRevGainTerms::expNearZero(_mm256_cvtps_pd(_mm256_extractf128_ps(inT, 1)) * inLog, high);
    outPower = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    // The low halves of the eight doubles in lane order, then clearOfMidpoint in eight lanes.
    const __m256 halves =
        _mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i bits = _mm256_permute4x64_epi64(_mm256_castps_si256(halves), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i off = _mm256_sub_epi32(_mm256_and_si256(bits, wideConstant<KRevGainTerms::kRoundingBits>()),
                                         wideConstant<KRevGainTerms::kMidpoint>());
    const __m256i clear =
        _mm256_or_si256(_mm256_cmpgt_epi32(off, wideConstant<uint32_t(KRevGainTerms::kClearance)>()),
                        _mm256_cmpgt_epi32(wideConstant<uint32_t(-KRevGainTerms::kClearance)>(), off));
    return _mm256_movemask_ps(_mm256_castsi256_ps(clear));
}

// The powers of the moved lanes scaled for a feedback under 0.1 and stored; the others kept.
[[gnu::always_inline]] inline void storeGains(__m256 inPower, float inFeedback, unsigned inMoved,
                                              float *ioGain) {
    if (!(inFeedback >= 0.1f))
        inPower = _mm256_set1_ps(10.0f * inFeedback) * inPower;
    if ((inMoved & 0xFFu) != 0xFFu) {
        const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        const __m256i moved = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int(inMoved)), bit), bit);
        inPower = _mm256_blendv_ps(_mm256_loadu_ps(ioGain), inPower, _mm256_castsi256_ps(moved));
    }
    _mm256_storeu_ps(ioGain, inPower);
}

// storeGains with the lanes of inLeft through powf itself (near a midpoint or past the exponential's
// range), out of line so that a call without them keeps no stack frame.
[[gnu::noinline]] void storeGainsWithPowf(const KRevGainBase &inBase, const float *inPeriods,
                                          unsigned inMoved, unsigned inLeft, __m256 inPower, float *ioGain) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, inPower);
    for (unsigned l = inLeft; l != 0; l &= l - 1)
        lanes[std::countr_zero(l)] = powf(inBase.base, inPeriods[std::countr_zero(l)]);
    storeGains(_mm256_load_ps(lanes), inBase.feedback, inMoved, ioGain);
}

} // namespace

void KRevGains::gainsWide(const KRevGainBase &inBase, const float *inPeriods, unsigned inMoved,
                          float *ioGain) {
    const __m256 t = _mm256_loadu_ps(inPeriods);
    __m256 power;
    const int clear = powersWide(t, inBase.logBase, power);
    const int inRange = _mm256_movemask_ps(
        _mm256_and_ps(_mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_GE_OQ),
                      _mm256_cmp_ps(t, _mm256_set1_ps(KRevGainTerms::kLongestTime), _CMP_LE_OQ)));
    const unsigned exact = inBase.usable != 0 ? unsigned(clear & inRange) : 0u;
    const unsigned left = inMoved & ~exact & 0xFFu;
    if (left != 0)
        storeGainsWithPowf(inBase, inPeriods, inMoved, left, power, ioGain);
    else
        storeGains(power, inBase.feedback, inMoved, ioGain);
}
