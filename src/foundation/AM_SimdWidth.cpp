/*
 * Reduces the processor's features and the KESTREL_SIMD text to one SimdWidth that stays fixed for
 * the process. A single table maps cap texts to widths and widths to the names logged. The cap is
 * looked up there and then held against the processor's width.
 */
#include "foundation/AM_SimdWidth.h"

#include <cstdlib>
#include <cstring>

#include "foundation/AM_STD.h"
#include "platform/ProcessorFeatures.h"

namespace {

struct WidthName {
    SimdWidth width;
    const char *capText;
    const char *name;
};
constexpr WidthName kWidthNames[] = {
    {SimdWidth::kSse2, "sse2", "SSE2"},
    {SimdWidth::kAvx2, "avx2", "AVX2"},
    {SimdWidth::kAvx512, "avx512", "AVX-512"},
};

} // namespace

const char *simdWidthName(SimdWidth inWidth) {
    for (const WidthName &n : kWidthNames)
        if (n.width == inWidth)
            return n.name;
    return "SSE2";
}

SimdWidth processorSimdWidth() {
    if (processorRunsAvx512())
        return SimdWidth::kAvx512;
    return processorRunsAvx2() ? SimdWidth::kAvx2 : SimdWidth::kSse2;
}

SimdWidth simdWidthWithin(SimdWidth inProcessor, const char *inCap) {
    if (inCap == nullptr || *inCap == '\0')
        return inProcessor;
    // The match is exact, so "AVX2" is ignored. A cap only lowers the width: avx512 on an AVX2
    // processor gives kAvx2. This relies on the enumerators running from narrowest to widest.
    for (const WidthName &n : kWidthNames)
        if (std::strcmp(inCap, n.capText) == 0)
            return n.width < inProcessor ? n.width : inProcessor;
    AM_STD::debugLog("KESTREL_SIMD=%s names no width (sse2, avx2, avx512): ignored", inCap);
    return inProcessor;
}

SimdWidth processSimdWidth() {
    // Initialised once even if threads race here; later changes to the variable have no effect.
    static const SimdWidth chosen = [] {
        const SimdWidth processor = processorSimdWidth();
        const char *cap = std::getenv("KESTREL_SIMD");
        const SimdWidth width = simdWidthWithin(processor, cap);
        AM_STD::debugLog("Vector width: %s (the processor runs %s%s%s)", simdWidthName(width),
                         simdWidthName(processor), cap ? ", KESTREL_SIMD=" : "", cap ? cap : "");
        return width;
    }();
    return chosen;
}
