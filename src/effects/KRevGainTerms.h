#pragma once
// The comb gains' exponential (KRevGains.cpp): its terms and the limits of the range it serves.

#include <array>
#include <cstdint>

namespace KRevGainTerms {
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

} // namespace
} // namespace KRevGainTerms
