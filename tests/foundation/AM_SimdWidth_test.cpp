// The process's one vector width: the processor's, within the cap KESTREL_SIMD names, chosen and
// logged once (KernelWidths_test: no kernel runs a copy wider). CTest runs these cases a second time with
// KESTREL_SIMD=sse2 (SimdCapHonoured), where the cap, not the processor, decides.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/AM_SimdWidth.h"
#include "support/LogCapture.h"

namespace {

struct CapCase {
    SimdWidth processor;
    const char *cap;
    SimdWidth expected;
};
const CapCase kCapCases[] = {
    {SimdWidth::kAvx512, nullptr, SimdWidth::kAvx512},
    {SimdWidth::kAvx512, "", SimdWidth::kAvx512},
    {SimdWidth::kAvx512, "sse2", SimdWidth::kSse2},
    {SimdWidth::kAvx512, "avx2", SimdWidth::kAvx2},
    {SimdWidth::kAvx512, "avx512", SimdWidth::kAvx512},
    {SimdWidth::kAvx2, "avx512", SimdWidth::kAvx2}, // a cap never widens
    {SimdWidth::kAvx2, "sse2", SimdWidth::kSse2},
    {SimdWidth::kSse2, "avx2", SimdWidth::kSse2},
    {SimdWidth::kAvx2, "AVX2", SimdWidth::kAvx2}, // names no width: ignored
    {SimdWidth::kAvx512, "avx", SimdWidth::kAvx512},
};

TEST(SimdWidth, TheCapNarrowsTheProcessorsWidthAndNeverWidensIt) {
    for (const CapCase &c : kCapCases)
        EXPECT_EQ(simdWidthWithin(c.processor, c.cap), c.expected)
            << simdWidthName(c.processor) << " capped by '" << (c.cap ? c.cap : "(none)") << "'";
}

TEST(SimdWidth, ACapNamingNoWidthIsLoggedAndIgnored) {
    LogCapture log;
    EXPECT_EQ(simdWidthWithin(SimdWidth::kAvx2, "wide"), SimdWidth::kAvx2);
    EXPECT_TRUE(log.contains("KESTREL_SIMD=wide names no width"));
}

// The width in force comes from the environment this program started with.
TEST(SimdWidth, TheProcessTakesTheProcessorsWidthWithinTheEnvironmentsCapOnce) {
    const char *cap = std::getenv("KESTREL_SIMD");
    const SimdWidth expected = simdWidthWithin(processorSimdWidth(), cap);
    LogCapture log;
    EXPECT_EQ(processSimdWidth(), expected);
    EXPECT_EQ(processSimdWidth(), expected);
    int logged = 0; // chosen at the first ask, perhaps before this case
    for (const std::string &entry : log.entries())
        logged += entry.rfind("Vector width:", 0) == 0 ? 1 : 0;
    EXPECT_LE(logged, 1);
    if (cap != nullptr && std::strcmp(cap, "sse2") == 0) {
        EXPECT_EQ(processSimdWidth(), SimdWidth::kSse2);
    }
}

} // namespace
