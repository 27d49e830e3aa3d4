#pragma once
// A wider compiled copy's choice as the module tests expect it: the choice made with the first
// module is the wider copy exactly where the processor runs it, asking for the baseline gives the
// baseline, and asking for the wider copy without the processor for it keeps the baseline.

#include <gtest/gtest.h>

template <class Copy>
void expectChoiceFollowsTheProcessor(Copy (*inChosen)(), void (*inUse)(Copy), bool inWideAvailable, Copy inWide,
                                     Copy inBase) {
    const Copy expected = inWideAvailable ? inWide : inBase;
    EXPECT_EQ(inChosen(), expected);
    inUse(inBase);
    EXPECT_EQ(inChosen(), inBase);
    inUse(inWide);
    EXPECT_EQ(inChosen(), expected);
}
