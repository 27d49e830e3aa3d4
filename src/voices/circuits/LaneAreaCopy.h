#pragma once
// Copies of one source into one to three places at once, each load stored into every place: the
// voice circuit fills the private areas a group is the first of its pass to take (their render
// contexts, rows and row marks) this way. Private to the circuit's source files and their tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_Simd.h"

namespace LaneAreaCopy {

constexpr int kMaxPlaces = kLaneVoices - 1;

namespace detail {

// The places are taken into locals first: a store through a vector may alias the array that
// holds them, which would load every place again after each store.
template <int N, typename T> struct Places {
    T *at[N];
    explicit Places(T *const *inPlaces) { std::copy_n(inPlaces, N, at); }
    void store(ptrdiff_t inAt, AM_simd::Int4 inValue) const {
        for (int k = 0; k < N; ++k)
            inValue.storeUnaligned(at[k] + inAt);
    }
};

template <int N> void rows(float *const *outTo, const float *inFrom, int inFloats) {
    const Places<N, float> to(outTo);
    for (int i = 0; i < inFloats; i += 16) {
        using AM_simd::Int4;
        const Int4 a = Int4::loadUnaligned(inFrom + i), b = Int4::loadUnaligned(inFrom + i + 4),
                   c = Int4::loadUnaligned(inFrom + i + 8), d = Int4::loadUnaligned(inFrom + i + 12);
        to.store(i, a);
        to.store(i + 4, b);
        to.store(i + 8, c);
        to.store(i + 12, d);
    }
}

template <int N> void words(int32_t *const *outTo, const int32_t *inFrom, int inCount) {
    const Places<N, int32_t> to(outTo);
    auto at = [inFrom](int inWord) { return AM_simd::Int4::loadUnaligned(inFrom + inWord); };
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
    const auto *from = reinterpret_cast<const unsigned char *>(&inFrom);
#pragma GCC unroll 64
    for (size_t i = 0; i < sizeof(AM_RenderContext) / 16; ++i) {
        const AM_simd::Int4 v = AM_simd::Int4::load(from + 16 * i);
        for (int k = 0; k < N; ++k)
            v.store(reinterpret_cast<unsigned char *>(to.at[k]) + 16 * i);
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
