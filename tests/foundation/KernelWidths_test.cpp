// The table of the kernels' compiled copies: every row takes its wider copy exactly where the
// process's vector width (the processor's, within KESTREL_SIMD) reaches it, the table is logged
// once, and a test's switch is held to that width.

#include <gtest/gtest.h>

#include <string>

#include "foundation/AM_SimdWidth.h"
#include "foundation/KernelWidths.h"
#include "support/LogCapture.h"

namespace {

// Expectations come from processSimdWidth() itself, so the test holds on any processor: with a
// process width of AVX2 the first case expects the wider copy and the second falls back to SSE2.
TEST(KernelWidths, EveryRowStaysWithinTheProcessWidth) {
    const SimdWidth width = processSimdWidth();
    struct Case {
        SimdWidth wideCopy;
        bool wideRuns;
    };
    const Case cases[] = {{SimdWidth::kAvx2, width >= SimdWidth::kAvx2},
                          {SimdWidth::kAvx512, width >= SimdWidth::kAvx512}};
    // Has to run before the rows below are made, because the first wide() check expects a row to
    // have its copy straight from construction.
    KernelWidths::chooseOnce();
    for (const Case &c : cases) {
        KernelWidths row("test row", c.wideCopy); // made after the choice: follows it at once
        EXPECT_EQ(row.wide(), c.wideRuns) << simdWidthName(c.wideCopy);
        EXPECT_EQ(row.width(), c.wideRuns ? c.wideCopy : SimdWidth::kSse2);
        EXPECT_EQ(row.use(SimdWidth::kAvx512), c.wideRuns); // a test's request is held to the width
        // The request above must leave the row where the choice had put it, whether it was granted
        // or not.
        EXPECT_EQ(row.wide(), c.wideRuns) << simdWidthName(c.wideCopy);
        EXPECT_EQ(KernelWidths::runs(c.wideCopy), c.wideRuns);
    }
    EXPECT_TRUE(KernelWidths::runs(SimdWidth::kSse2));
}

// The grant and the resulting copy are checked apart because a row can grant a request without
// going wide: a kAvx512 row asked for kAvx2 returns true and stays on SSE2.
TEST(KernelWidths, UseTakesTheWidestCopyWithinTheWidthAsked) {
    const SimdWidth width = processSimdWidth();
    struct Case {
        SimdWidth wideCopy, asked;
        bool wide, granted;
    };
    // Just the cases that need the wider copy depend on the process. On an AVX2 process the third
    // case is wide and granted, although the width asked for, AVX-512, is out of reach.
    const bool avx2 = width >= SimdWidth::kAvx2, avx512 = width >= SimdWidth::kAvx512;
    const Case cases[] = {
        {SimdWidth::kAvx2, SimdWidth::kSse2, false, true},
        {SimdWidth::kAvx2, SimdWidth::kAvx2, avx2, avx2},
        {SimdWidth::kAvx2, SimdWidth::kAvx512, avx2, avx2},
        {SimdWidth::kAvx512, SimdWidth::kAvx2, false, true}, // a pair form asked for AVX2 takes its lane form
        {SimdWidth::kAvx512, SimdWidth::kAvx512, avx512, avx512},
        {SimdWidth::kAvx512, SimdWidth::kSse2, false, true},
    };
    for (const Case &c : cases) {
        KernelWidths row("test row", c.wideCopy);
        EXPECT_EQ(row.use(c.asked), c.granted) << simdWidthName(c.wideCopy) << " " << simdWidthName(c.asked);
        EXPECT_EQ(row.wide(), c.wide) << simdWidthName(c.wideCopy) << " " << simdWidthName(c.asked);
    }
}

// Kept at namespace scope because the row is given a plain function, which can carry no state of
// its own.
int theSwitches = 0;
void countSwitch() {
    ++theSwitches;
}

TEST(KernelWidths, UseAllSwitchesEveryRowAndTellsTheOnesThatAsk) {
    KernelWidths plain("plain row", SimdWidth::kAvx2);
    KernelWidths told("told row", SimdWidth::kAvx2, &countSwitch);
    // Reset after both rows exist, so that a call made during their construction would not count.
    theSwitches = 0;
    KernelWidths::useAll(SimdWidth::kSse2);
    EXPECT_FALSE(plain.wide());
    EXPECT_FALSE(told.wide());
    EXPECT_EQ(theSwitches, 1);
    const bool avx2 = KernelWidths::runs(SimdWidth::kAvx2);
    KernelWidths::useAll(SimdWidth::kAvx2);
    EXPECT_EQ(plain.wide(), avx2);
    EXPECT_EQ(told.wide(), avx2);
    // The count reaches 2 even where AVX2 is out of reach and the row stays on SSE2: the callback
    // follows each useAll, not a change of copy.
    EXPECT_EQ(theSwitches, 2);
    // Puts the rows back to the process's width, so that later tests in the same process do not
    // run on narrowed copies.
    KernelWidths::useAll(processSimdWidth());
}

// Searching backwards from position 0 can match at the start of an entry alone, so a heading
// quoted further inside an entry is not counted.
int tablesIn(const LogCapture &inLog) {
    int tables = 0;
    for (const std::string &entry : inLog.entries())
        tables += entry.rfind("Kernel copies at", 0) == 0 ? 1 : 0;
    return tables;
}

TEST(KernelWidths, TheTableIsLoggedOnce) {
    {
        LogCapture log;
        KernelWidths::chooseOnce();
        EXPECT_LE(tablesIn(log), 1); // none where an earlier test chose first
    }
    // The first capture has ended with its block, so this one holds nothing but what the second
    // call logs.
    LogCapture log;
    KernelWidths::chooseOnce();
    EXPECT_EQ(tablesIn(log), 0);
}

TEST(KernelWidths, TheTableNamesEachRowsCopy) {
    KernelWidths lanes("test lanes", SimdWidth::kAvx2);
    KernelWidths pair("test pair", SimdWidth::kAvx512);
    // Forced down to SSE2 so that this row's expected line is the same on every processor.
    lanes.use(SimdWidth::kSse2);
    // Asked for its own wider copy, the row grants it exactly when that copy runs, so the result
    // also picks the name expected in the table.
    const bool avx512 = pair.use(SimdWidth::kAvx512);
    LogCapture log;
    KernelWidths::logTable();
    const std::string width = simdWidthName(processSimdWidth());
    EXPECT_EQ(log.count("Kernel copies at the process's width, " + width + ":"), 1);
    EXPECT_EQ(log.count("  test lanes: the SSE2 copy (built for SSE2 and AVX2)"), 1);
    EXPECT_EQ(log.count(std::string("  test pair: the ") + (avx512 ? "AVX-512" : "SSE2") +
                        " copy (built for SSE2 and AVX-512)"),
              1);
}

} // namespace
