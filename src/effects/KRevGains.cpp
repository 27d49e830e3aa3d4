#include "effects/KRevGains.h"

#include <immintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "effects/WideConstant.h"

namespace {

// 1/n! for n = 0-13: the Taylor sum of e^z to a relative 2^-42.5 for |z| <= 0.7, about a thousand
// times closer than powf's own double-precision value comes to the exact power.
constexpr int kDegree = 13;
constexpr std::array<double, kDegree + 1> kInverseFactorials = [] {
    std::array<double, kDegree + 1> c{};
    double factorial = 1.0;
    for (int n = 0; n <= kDegree; ++n) {
        if (n > 0)
            factorial *= double(n);
        c[size_t(n)] = 1.0 / factorial;
    }
    return c;
}();
// The exponential serves bases in [2^-10, 1] and times in [0, 0.1] s, so |t ln x| < 0.7.
constexpr float kLowestBase = 0x1p-10f;
constexpr float kLongestTime = 0.1f;
// A double that rounds to a float keeps its top 24 significant bits; the 29 below decide the
// rounding, and 2^28 there is the midpoint. Within 2^24 of it (about 2^-29 of the value) the float
// is left to powf: both values lie far closer than that to the exact power.
constexpr uint32_t kRoundingBits = (1u << 29) - 1, kMidpoint = 1u << 28;
constexpr int32_t kClearance = 1 << 24;

// The lanes of inLow and inHigh (two doubles each) that lie clear of the midpoint, as the low four
// bits of a mask; the rounding bits sit in the low 32-bit half of each double.
int clearOfMidpoint(__m128d inLow, __m128d inHigh) {
    const __m128 halves =
        _mm_shuffle_ps(_mm_castpd_ps(inLow), _mm_castpd_ps(inHigh), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i off =
        _mm_sub_epi32(_mm_and_si128(_mm_castps_si128(halves), _mm_set1_epi32(int(kRoundingBits))),
                      _mm_set1_epi32(int(kMidpoint)));
    const __m128i clear = _mm_or_si128(_mm_cmpgt_epi32(off, _mm_set1_epi32(kClearance)),
                                       _mm_cmplt_epi32(off, _mm_set1_epi32(-kClearance)));
    return _mm_movemask_ps(_mm_castsi128_ps(clear));
}

// e^z in every lane; V a vector of doubles (two, or four in the AVX2 copy). Estrin's scheme: the
// terms in pairs, the pairs by z^2, those by z^4 and the halves by z^8, so the longest chain is five
// products deep instead of Horner's thirteen. Its rounding errors stay within a few units of the
// last place of a double (all terms after the first two are under 0.25 in magnitude), far inside the
// Taylor sum's own 2^-42.5.
template <class V> [[gnu::always_inline]] inline void expNearZero(const V &inZ, V &outY) {
    static_assert(kDegree == 13);
    const auto &c = kInverseFactorials;
    const V z2 = inZ * inZ;
    const V z4 = z2 * z2;
    const V z8 = z4 * z4;
    const V p0 = c[0] + c[1] * inZ, p2 = c[2] + c[3] * inZ, p4 = c[4] + c[5] * inZ;
    const V p6 = c[6] + c[7] * inZ, p8 = c[8] + c[9] * inZ, p10 = c[10] + c[11] * inZ;
    const V p12 = c[12] + c[13] * inZ;
    const V q0 = p0 + p2 * z2, q4 = p4 + p6 * z2, q8 = p8 + p10 * z2;
    outY = (q0 + q4 * z4) + (q8 + p12 * z4) * z8;
}

// e^(t ln x) for the eight times as floats in outPower; the mask of the lanes clear of a midpoint.
int powers(const float *inT, double inLog, float *outPower) {
    int clear = 0;
    for (int k = 0; k < 8; k += 4) {
        const __m128 t = _mm_loadu_ps(inT + k);
        __m128d low, high;
        expNearZero(_mm_cvtps_pd(t) * inLog, low);
        expNearZero(_mm_cvtps_pd(_mm_movehl_ps(t, t)) * inLog, high);
        _mm_storeu_ps(outPower + k, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
        clear |= clearOfMidpoint(low, high) << k;
    }
    return clear;
}

// powers() in eight lanes: the powers in outPower, the mask of the lanes clear of a midpoint.
[[gnu::always_inline, gnu::target("avx2")]] inline int powersWide(__m256 inT, double inLog,
                                                                  __m256 &outPower) {
    __m256d low, high;
    expNearZero(_mm256_cvtps_pd(_mm256_castps256_ps128(inT)) * inLog, low);
    expNearZero(_mm256_cvtps_pd(_mm256_extractf128_ps(inT, 1)) * inLog, high);
    outPower = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    // The low halves of the eight doubles in lane order, then clearOfMidpoint in eight lanes.
    const __m256 halves =
        _mm256_shuffle_ps(_mm256_castpd_ps(low), _mm256_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256i bits = _mm256_permute4x64_epi64(_mm256_castps_si256(halves), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i off = _mm256_sub_epi32(_mm256_and_si256(bits, wideConstant<kRoundingBits>()),
                                         wideConstant<kMidpoint>());
    const __m256i clear = _mm256_or_si256(_mm256_cmpgt_epi32(off, wideConstant<uint32_t(kClearance)>()),
                                          _mm256_cmpgt_epi32(wideConstant<uint32_t(-kClearance)>(), off));
    return _mm256_movemask_ps(_mm256_castsi256_ps(clear));
}

// The lanes whose time lies in [0, kLongestTime].
int inRange(const float *inT) {
    int mask = 0;
    for (int k = 0; k < 8; k += 4) {
        const __m128 t = _mm_loadu_ps(inT + k);
        mask |= _mm_movemask_ps(
                    _mm_and_ps(_mm_cmpge_ps(t, _mm_setzero_ps()), _mm_cmple_ps(t, _mm_set1_ps(kLongestTime))))
                << k;
    }
    return mask;
}

} // namespace

void KRevGains::takeBase(KRevGainBase &ioBase, float inFeedback) {
    ioBase.kept = 1;
    ioBase.feedback = inFeedback;
    ioBase.base = inFeedback >= 0.1f ? inFeedback * inFeedback * inFeedback : 0.001f;
    ioBase.usable = ioBase.base >= kLowestBase && ioBase.base <= 1.0f;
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

namespace {

// The powers of the moved lanes scaled for a feedback under 0.1 and stored; the others kept.
[[gnu::always_inline, gnu::target("avx2")]] inline void storeGains(__m256 inPower, float inFeedback,
                                                                   unsigned inMoved, float *ioGain) {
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
[[gnu::noinline, gnu::target("avx2")]] void storeGainsWithPowf(const KRevGainBase &inBase,
                                                               const float *inPeriods, unsigned inMoved,
                                                               unsigned inLeft, __m256 inPower,
                                                               float *ioGain) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, inPower);
    for (unsigned l = inLeft; l != 0; l &= l - 1)
        lanes[std::countr_zero(l)] = powf(inBase.base, inPeriods[std::countr_zero(l)]);
    storeGains(_mm256_load_ps(lanes), inBase.feedback, inMoved, ioGain);
}

} // namespace

[[gnu::target("avx2")]] void KRevGains::gainsWide(const KRevGainBase &inBase, const float *inPeriods,
                                                  unsigned inMoved, float *ioGain) {
    const __m256 t = _mm256_loadu_ps(inPeriods);
    __m256 power;
    const int clear = powersWide(t, inBase.logBase, power);
    const int inRange =
        _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_GE_OQ),
                                         _mm256_cmp_ps(t, _mm256_set1_ps(kLongestTime), _CMP_LE_OQ)));
    const unsigned exact = inBase.usable != 0 ? unsigned(clear & inRange) : 0u;
    const unsigned left = inMoved & ~exact & 0xFFu;
    if (left != 0)
        storeGainsWithPowf(inBase, inPeriods, inMoved, left, power, ioGain);
    else
        storeGains(power, inBase.feedback, inMoved, ioGain);
}
