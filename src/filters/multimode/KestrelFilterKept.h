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

using AM_simd::Int4;

// Four 32-bit values at each address compared by their bits: all ones where they match.
inline Int4 sameBits4(const void *inA, const void *inB) {
    return Int4::loadUnaligned(inA) == Int4::loadUnaligned(inB);
}
// Whether a mask of such compares holds everywhere.
inline bool allSame(Int4 inMask) {
    return allBytesSet(inMask);
}

} // namespace FilterKept
