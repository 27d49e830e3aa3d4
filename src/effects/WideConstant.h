#pragma once
// Integer constants for the AVX2 copies of the effects' passes. The compiler builds a constant of
// eight equal integers in a general register and broadcasts it from there (three instructions); a
// broadcast from memory is one, and the per-call set-ups use many such constants.
//
// Only for units compiled with -mavx2; internal to each (as foundation/AM_SimdFloat8.h), so no
// copy compiled here can serve a baseline caller.

#if !defined(__AVX2__)
#error "effects/WideConstant.h is for units compiled with -mavx2 only"
#endif

#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace {

// Every lane Bits, by one broadcast from memory.
template <uint32_t Bits> [[gnu::always_inline]] inline __m256i wideConstant() {
    static constexpr float kValue = std::bit_cast<float>(Bits);
    return _mm256_castps_si256(_mm256_broadcast_ss(&kValue));
}

} // namespace
