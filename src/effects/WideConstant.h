#pragma once
// Integer constants for the AVX2 copies of the effects' passes. The compiler builds a constant of
// eight equal integers in a general register and broadcasts it from there (three instructions); a
// broadcast from memory is one, and the per-call set-ups use many such constants.

#include <immintrin.h>

#include <bit>
#include <cstdint>

// Every lane Bits, by one broadcast from memory.
template <uint32_t Bits> [[gnu::always_inline, gnu::target("avx2")]] inline __m256i wideConstant() {
    static constexpr float kValue = std::bit_cast<float>(Bits);
    return _mm256_castps_si256(_mm256_broadcast_ss(&kValue));
}
