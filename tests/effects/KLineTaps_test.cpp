#include "effects/KLineTaps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 256; // small, so the indices wrap many times

// One line's memory and record, and the delay it is set to at each call.
struct TestLine {
    std::vector<float> memory = std::vector<float>(kSize, 0.0f);
    AM_DelayLine line{};
    TestLine() { setUpLine(&line, memory.data(), kSize); }
};

// Each call sets every line's delay (a line whose entry repeats keeps its tap as its reader), then
// runs the samples: read, write the input plus half the read back, advance.
template <int Lines>
void runCalls(TestLine *const *ioLines, const std::vector<std::vector<float>> &inMs,
              const std::vector<int> &inSizes, std::vector<std::vector<float>> &outReads) {
    std::uint32_t noise = 1;
    for (std::size_t c = 0; c < inSizes.size(); ++c) {
        AM_DelayLine records[Lines];
        AM_DelayTap taps[Lines];
        for (int k = 0; k < Lines; ++k) {
            AM_DelayLine::setDelayMs(&ioLines[k]->line, &taps[k], &inMs[c][k], 1.0f, 48000.0f,
                                     c == 0 ? 1 : 0);
            records[k] = ioLines[k]->line;
        }
        KLineTaps<Lines> lanes(records, taps, inSizes[c]);
        for (int i = 0; i < inSizes[c]; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const float x = float(std::int32_t(noise)) * (1.0f / 2147483648.0f);
            alignas(16) float read[4];
            const AM_simd::Float4 y = lanes.read();
            y.store(read);
            for (int k = 0; k < Lines; ++k)
                outReads[k].push_back(read[k]);
            lanes.write(AM_simd::Float4(x) + 0.5f * y, 0.995f);
            lanes.advance();
        }
        lanes.store();
        for (int k = 0; k < Lines; ++k)
            ioLines[k]->line = records[k];
    }
}

std::uint32_t bits(float inValue) {
    return std::bit_cast<std::uint32_t>(inValue);
}

} // namespace

TEST(KLineTaps, EveryLaneRunsItsLineAsItRunsAloneToTheBit) {
    // Lines 0 and 2 move at every call, line 1 only at the third, line 3 never: the four together
    // always read twice, a steady line alone reads once.
    const std::vector<std::vector<float>> ms = {{1.0f, 2.0f, 3.0f, 4.0f}, {1.3f, 2.0f, 2.5f, 4.0f},
                                                {0.7f, 3.1f, 3.5f, 4.0f}, {1.9f, 3.1f, 0.2f, 4.0f},
                                                {1.1f, 3.1f, 4.9f, 4.0f}, {2.2f, 3.1f, 1.0f, 4.0f}};
    const std::vector<int> sizes = {64, 256, 1, 100, 333, 17};
    TestLine together[4], alone[4];
    TestLine *four[4] = {&together[0], &together[1], &together[2], &together[3]};
    std::vector<std::vector<float>> readsTogether(4), readsAlone(4);
    runCalls<4>(four, ms, sizes, readsTogether);
    for (int k = 0; k < 4; ++k) {
        std::vector<std::vector<float>> single;
        for (const auto &call : ms)
            single.push_back({call[std::size_t(k)]});
        TestLine *one[1] = {&alone[k]};
        std::vector<std::vector<float>> reads(1);
        runCalls<1>(one, single, sizes, reads);
        readsAlone[std::size_t(k)] = reads[0];
    }
    for (int k = 0; k < 4; ++k) {
        ASSERT_EQ(readsTogether[k].size(), readsAlone[k].size());
        for (std::size_t i = 0; i < readsAlone[k].size(); ++i)
            ASSERT_EQ(bits(readsTogether[k][i]), bits(readsAlone[k][i])) << "line " << k << " sample " << i;
        EXPECT_EQ(together[k].memory, alone[k].memory) << "line " << k;
        const AM_DelayLine &a = together[k].line, &b = alone[k].line;
        EXPECT_EQ(a.readIndex, b.readIndex) << k;
        EXPECT_EQ(a.writeIndex, b.writeIndex) << k;
        for (float AM_DelayLine::*field :
             {&AM_DelayLine::lastInput, &AM_DelayLine::lastOutput, &AM_DelayLine::dcLastInput,
              &AM_DelayLine::dcOutput, &AM_DelayLine::gain, &AM_DelayLine::level})
            EXPECT_EQ(bits(a.*field), bits(b.*field)) << k;
    }
}
