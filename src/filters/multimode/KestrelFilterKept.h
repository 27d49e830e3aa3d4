#pragma once
// Values a filter takes from its settings once and keeps with the exact inputs they came from, so
// a call whose inputs did not move skips the transcendental behind them. The keys compare by their
// bits (-0 and every NaN count as values of their own), so a kept value is always the one the
// inputs give. A zeroed record (a cleared state) keeps nothing.

#include <bit>
#include <cstdint>

#include "foundation/AM_Simd.h"

namespace FilterKept {

inline bool sameBits(float inA, float inB) {
    return std::bit_cast<std::uint32_t>(inA) == std::bit_cast<std::uint32_t>(inB);
}
inline bool sameBits(double inA, double inB) {
    return std::bit_cast<std::uint64_t>(inA) == std::bit_cast<std::uint64_t>(inB);
}

// Four 32-bit values at each address compared by their bits: all ones where they match.
inline __m128i sameBits4(const void *inA, const void *inB) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(static_cast<const __m128i *>(inA)),
                           _mm_loadu_si128(static_cast<const __m128i *>(inB)));
}
// Whether a mask of such compares holds everywhere.
inline bool allSame(__m128i inMask) {
    return _mm_movemask_epi8(inMask) == 0xFFFF;
}

// A float worked out from two floats.
struct OfTwo {
    float first, second, value;
    std::int32_t kept;

    template <class Compute> float get(float inFirst, float inSecond, Compute inCompute) {
        if (kept == 0 || !sameBits(inFirst, first) || !sameBits(inSecond, second)) {
            value = inCompute(inFirst, inSecond);
            first = inFirst, second = inSecond, kept = 1;
        }
        return value;
    }
};

// Four floats worked out from four and one shared float, for up to four groups; the values
// themselves live where their user keeps them, this only says whether they still hold.
struct GroupKeys {
    float lanes[4][4];
    float shared[4];
    std::int32_t kept[4];

    bool holds(int inGroup, AM_simd::Float4 inLanes, float inShared) const {
        const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(inLanes),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes[inGroup])));
        return kept[inGroup] != 0 && sameBits(inShared, shared[inGroup]) && allSame(same);
    }
    void keep(int inGroup, AM_simd::Float4 inLanes, float inShared) {
        inLanes.storeUnaligned(lanes[inGroup]);
        shared[inGroup] = inShared;
        kept[inGroup] = 1;
    }
};

} // namespace FilterKept
