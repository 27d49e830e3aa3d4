#pragma once
// A kernel's row as the module tests expect it: the choice made with the first module is the wider
// copy exactly where the process's width runs it, asking for the baseline gives the baseline, and
// asking for the wider copy without that width keeps the baseline.

#include <gtest/gtest.h>

#include "foundation/KernelWidths.h"

inline void expectChoiceFollowsTheProcessor(KernelWidths &ioRow, SimdWidth inWideCopy) {
    KernelWidths::chooseOnce();
    const bool wideRuns = KernelWidths::runs(inWideCopy);
    EXPECT_EQ(ioRow.wide(), wideRuns);
    EXPECT_TRUE(ioRow.use(SimdWidth::kSse2));
    EXPECT_FALSE(ioRow.wide());
    EXPECT_EQ(ioRow.use(inWideCopy), wideRuns);
    EXPECT_EQ(ioRow.wide(), wideRuns);
    EXPECT_EQ(ioRow.width(), wideRuns ? inWideCopy : SimdWidth::kSse2);
}
