// The voice circuit's AVX2 copies of its area fills and its scan for +0, built for AVX2 alone and run
// only where the processor has it (chosen once at load): 32 bytes a load and store. Copies and bit
// tests, so both copies leave the same bytes.

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "foundation/AM_SimdFloat8.h"
#include "voices/circuits/LaneAreaCopy.h"

namespace {

using AM_simd::Float8;
using AM_simd::Int8;

template <int N> void rowsWide(float *const *outTo, const float *inFrom, int inFloats) {
    float *to[N];
    std::copy_n(outTo, N, to);
#pragma GCC unroll 4
    for (int i = 0; i < inFloats; i += 16) {
        const Float8 a = Float8::loadUnaligned(inFrom + i), b = Float8::loadUnaligned(inFrom + i + 8);
        for (int k = 0; k < N; ++k) {
            a.storeUnaligned(to[k] + i);
            b.storeUnaligned(to[k] + i + 8);
        }
    }
}

// The context 32 bytes a load (a 16-byte tail when its size asks for one); the places are only
// 16-byte aligned, so the stores are unaligned ones.
template <int N> void contextWide(AM_RenderContext *const *outTo, const AM_RenderContext &inFrom) {
    static_assert(std::is_trivially_copyable_v<AM_RenderContext> && sizeof(AM_RenderContext) % 16 == 0);
    unsigned char *to[N];
    for (int k = 0; k < N; ++k)
        to[k] = reinterpret_cast<unsigned char *>(outTo[k]);
    const auto *from = reinterpret_cast<const unsigned char *>(&inFrom);
    constexpr size_t kWide = sizeof(AM_RenderContext) / 32;
#pragma GCC unroll 32
    for (size_t i = 0; i < kWide; ++i) {
        const Int8 v = Int8::loadUnaligned(from + 32 * i);
        for (int k = 0; k < N; ++k)
            v.storeUnaligned(to[k] + 32 * i);
    }
    if constexpr (sizeof(AM_RenderContext) % 32 != 0) {
        const AM_simd::Int4 v = AM_simd::Int4::load(from + 32 * kWide);
        for (int k = 0; k < N; ++k)
            v.store(to[k] + 32 * kWide);
    }
}

} // namespace

void LaneAreaCopy::rowsToAllWide(float *const *outTo, int inCount, const float *inFrom, int inFloats) {
    if (inCount == 1)
        rowsWide<1>(outTo, inFrom, inFloats);
    else if (inCount == 2)
        rowsWide<2>(outTo, inFrom, inFloats);
    else
        rowsWide<3>(outTo, inFrom, inFloats);
}

void LaneAreaCopy::contextToAllWide(AM_RenderContext *const *outTo, int inCount,
                                    const AM_RenderContext &inFrom) {
    if (inCount == 1)
        contextWide<1>(outTo, inFrom);
    else if (inCount == 2)
        contextWide<2>(outTo, inFrom);
    else
        contextWide<3>(outTo, inFrom);
}

// The +0 scan 32 bytes a load: the check runs for every voice of a group over every channel of the
// circuit, mostly to find +0, so the width of the scan is its cost.
bool LaneAreaCopy::spanIsPlusZeroWide(const float *inPool, int inFirst, int inLast, int inFirstSample,
                                      int inSamples) {
    Int8 bits = Int8::zero(), more = bits, third = bits, fourth = bits;
    const float *row = inPool + inFirst * kBlockSamples + inFirstSample;
    // A whole block's channels lie end to end: one run down all of them.
    const bool whole = inSamples == kBlockSamples;
    const int runs = whole ? 1 : inLast - inFirst,
              length = whole ? (inLast - inFirst) * kBlockSamples : inSamples;
    for (int run = 0; run < runs; ++run, row += kBlockSamples) {
        const auto load = [row](int inAt) { return Int8::loadUnaligned(row + 8 * inAt); };
        int i = 0; // in eight-float loads: two chunks a turn, then the odd chunk
        for (; (i + 4) * 8 <= length; i += 4) {
            bits = bits | load(i);
            more = more | load(i + 1);
            third = third | load(i + 2);
            fourth = fourth | load(i + 3);
        }
        if (i * 8 < length) {
            bits = bits | load(i);
            more = more | load(i + 1);
        }
    }
    return noBitSet((bits | more) | (third | fourth));
}
