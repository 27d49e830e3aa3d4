#pragma once
// Compares for a filter's kept set-up: by their bits (-0 and every NaN count as values of their
// own), so a set-up taken as kept is always the one its inputs give.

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

} // namespace FilterKept
