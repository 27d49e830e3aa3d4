// The choice of a voice-lane loop's compiled copy: the wider copy where the process's vector width
// (the processor's, within KESTREL_SIMD) reaches it, picked and logged once, and a later request for
// it refused without it.

#include <gtest/gtest.h>

#include "foundation/AM_SimdWidth.h"
#include "foundation/LaneCopyChoice.h"
#include "support/LogCapture.h"

namespace {

TEST(LaneCopyChoice, PicksWhatTheProcessorRunsAndLogsItOnce) {
    LaneCopyChoice choice("wide line", "narrow line");
    EXPECT_EQ(choice.chosen(), LaneCopy::kSse2); // nothing picked yet
    LogCapture log;
    choice.chooseOnce();
    const bool avx2 = processSimdWidth() >= SimdWidth::kAvx2;
    EXPECT_EQ(LaneCopyChoice::avx2Available(), avx2);
    EXPECT_EQ(choice.chosen(), avx2 ? LaneCopy::kAvx2 : LaneCopy::kSse2);
    choice.use(LaneCopy::kSse2);
    choice.chooseOnce(); // later calls keep what a test set
    EXPECT_EQ(choice.chosen(), LaneCopy::kSse2);
    EXPECT_EQ(log.count(avx2 ? "wide line" : "narrow line"), 1);
    EXPECT_EQ(log.count(avx2 ? "narrow line" : "wide line"), 0);
}

TEST(LaneCopyChoice, UseTakesAvx2OnlyWhereTheProcessorHasIt) {
    struct Case {
        LaneCopy asked, expected;
    };
    const bool avx2 = processSimdWidth() >= SimdWidth::kAvx2;
    const Case cases[] = {{LaneCopy::kSse2, LaneCopy::kSse2},
                          {LaneCopy::kAvx2, avx2 ? LaneCopy::kAvx2 : LaneCopy::kSse2},
                          {LaneCopy::kSse2, LaneCopy::kSse2}};
    LaneCopyChoice choice("wide line", "narrow line");
    for (const Case &c : cases) {
        choice.use(c.asked);
        EXPECT_EQ(choice.chosen(), c.expected);
    }
}

} // namespace
