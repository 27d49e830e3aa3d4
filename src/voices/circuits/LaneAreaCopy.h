#pragma once
// Copies of one source into one to three places at once, each load stored into every place: the
// voice circuit fills the private areas a group is the first of its pass to take (their render
// contexts, rows and row marks) this way. Private to the circuit's source files and their tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>
#include <type_traits>

#include "AudioModulesFrame/modules/AM_RenderContext.h"

namespace LaneAreaCopy {

constexpr int kMaxPlaces = kLaneVoices - 1;

namespace detail {

// The places are taken into locals first: a store through a vector may alias the array that
// holds them, which would load every place again after each store.
template <int N, typename T> struct Places {
    T *at[N];
    explicit Places(T *const *inPlaces) { std::copy_n(inPlaces, N, at); }
    void store(ptrdiff_t inAt, __m128i inValue) const {
        for (int k = 0; k < N; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at[k] + inAt), inValue);
    }
};

template <int N> void rows(float *const *outTo, const float *inFrom, int inFloats) {
    const Places<N, float> to(outTo);
    for (int i = 0; i < inFloats; i += 16) {
        const auto *from = reinterpret_cast<const __m128i *>(inFrom + i);
        const __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1), c = _mm_loadu_si128(from + 2),
                      d = _mm_loadu_si128(from + 3);
        to.store(i, a);
        to.store(i + 4, b);
        to.store(i + 8, c);
        to.store(i + 12, d);
    }
}

template <int N> void words(int32_t *const *outTo, const int32_t *inFrom, int inCount) {
    const Places<N, int32_t> to(outTo);
    auto at = [inFrom](int inWord) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(inFrom + inWord));
    };
    if (inCount < 4) {
        for (int i = 0; i < inCount; ++i)
            for (int k = 0; k < N; ++k)
                to.at[k][i] = inFrom[i];
        return;
    }
    for (int i = 0; i + 4 < inCount; i += 4)
        to.store(i, at(i));
    to.store(inCount - 4, at(inCount - 4)); // the last four, over words already stored where they meet
}

template <int N> void context(AM_RenderContext *const *outTo, const AM_RenderContext &inFrom) {
    static_assert(std::is_trivially_copyable_v<AM_RenderContext> && sizeof(AM_RenderContext) % 16 == 0);
    const Places<N, AM_RenderContext> to(outTo);
    const auto *from = reinterpret_cast<const __m128i *>(&inFrom);
#pragma GCC unroll 64
    for (size_t i = 0; i < sizeof(AM_RenderContext) / 16; ++i) {
        const __m128i v = _mm_load_si128(from + i);
        for (int k = 0; k < N; ++k)
            _mm_store_si128(reinterpret_cast<__m128i *>(to.at[k]) + i, v);
    }
}

// inRun.template operator()<N>() for N = inCount (1 to kMaxPlaces).
template <typename F> void forCount(int inCount, const F &inRun) {
    if (inCount == 1)
        inRun.template operator()<1>();
    else if (inCount == 2)
        inRun.template operator()<2>();
    else
        inRun.template operator()<3>();
}

} // namespace detail

// The AVX2 copies (LaneAreaWide.cpp, built for AVX2; only where the processor has it): rowsToAll and
// contextToAll 32 bytes a load, and the circuit's scan for +0 over channels inFirst..inLast-1 of a
// pool's span.
void rowsToAllWide(float *const *outTo, int inCount, const float *inFrom, int inFloats);
void contextToAllWide(AM_RenderContext *const *outTo, int inCount, const AM_RenderContext &inFrom);
bool spanIsPlusZeroWide(const float *inPool, int inFirst, int inLast, int inFirstSample, int inSamples);

// inFloats floats (whole rows: a multiple of 16) into inCount places (1 to 3); inWide: the AVX2
// copy (only where the processor has it).
inline void rowsToAll(float *const *outTo, int inCount, const float *inFrom, int inFloats, bool inWide) {
    if (inWide)
        rowsToAllWide(outTo, inCount, inFrom, inFloats);
    else
        detail::forCount(inCount, [&]<int N>() { detail::rows<N>(outTo, inFrom, inFloats); });
}

// inWords words into inCount places (1 to 3).
inline void wordsToAll(int32_t *const *outTo, int inCount, const int32_t *inFrom, int inWords) {
    detail::forCount(inCount, [&]<int N>() { detail::words<N>(outTo, inFrom, inWords); });
}

// A render context into inCount places (1 to 3), each 16-byte aligned like the context itself;
// inWide: the AVX2 copy (only where the processor has it).
inline void contextToAll(AM_RenderContext *const *outTo, int inCount, const AM_RenderContext &inFrom,
                         bool inWide) {
    if (inWide)
        contextToAllWide(outTo, inCount, inFrom);
    else
        detail::forCount(inCount, [&]<int N>() { detail::context<N>(outTo, inFrom); });
}

} // namespace LaneAreaCopy
