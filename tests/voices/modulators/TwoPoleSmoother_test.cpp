// The shared two-pole smoother against the recursion it stands for, in double.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voices/modulators/TwoPoleSmoother.h"

namespace {

TEST(TwoPoleSmoother, EqualsTheRecursionForAnyCount) {
    for (float h : {0.0228f, 0.2831f, 0.9f}) {
        for (int count : {1, 3, 4, 16, 63}) {
            // The state is set once per count and carried through all 50 calls, so an error at a
            // call boundary builds up in the later values.
            float low = 0.3f, band = -0.1f;
            double refLow = low, refBand = band;
            std::vector<float> values(size_t(count) * 50);
            // A sine on a step that flips every 40 values: -0.5 for 0 to 39, +0.5 for 40 to 79.
            // Even count 1, with 50 values, meets one jump.
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = float(std::sin(0.37 * double(i)) + ((i / 40) % 2 ? 0.5 : -0.5));
            double worst = 0.0;
            for (size_t start = 0; start < values.size(); start += size_t(count)) {
                // run overwrites its span, so it gets a copy and the reference still reads the
                // untouched input.
                std::vector<float> span(values.begin() + long(start), values.begin() + long(start) + count);
                TwoPoleSmoother::run(h, low, band, span.data(), count);
                for (int i = 0; i < count; ++i) {
                    // The order matters: low moves by the old band, then band uses the new low.
                    // With h 0.9 and a first input of -0.5, low goes from 0.3 to 0.21 and band
                    // from -0.1 to -0.649.
                    refLow += h * refBand;
                    refBand += (values[start + size_t(i)] - refLow - refBand) * h;
                    worst = std::max(worst, std::fabs(span[size_t(i)] - refLow));
                }
            }
            EXPECT_LT(worst, 2e-5) << h << " " << count;
        }
    }
    // A constant input at rest stays exactly.
    float low = 0.4375f, band = 0.0f,
          values[7] = {0.4375f, 0.4375f, 0.4375f, 0.4375f, 0.4375f, 0.4375f, 0.4375f};
    // With band 0 and low equal to the input, both increments are exactly zero, so exact
    // comparison is fair here.
    TwoPoleSmoother::run(0.3f, low, band, values, 7);
    for (float v : values)
        EXPECT_EQ(v, 0.4375f);
    EXPECT_EQ(band, 0.0f);
}

// The ramp form smooths exactly the values the in-place form gives for the ramp written out.
TEST(TwoPoleSmoother, RampEqualsTheRampWrittenOut) {
    for (float h : {0.0105f, 0.2831f, 0.9f}) {
        for (int count : {1, 2, 4, 12, 16, 63}) {
            float low = 0.3f, band = -0.1f, rampLow = low, rampBand = band, from = -0.7f;
            for (int call = 0; call < 40; ++call) {
                // The ramp leaves out its start and ends at its target. In the first call with
                // count 4 it goes from -0.7 to 0 in steps of 0.175: about -0.525, -0.35, -0.175,
                // 0.
                const float to = float(std::sin(1.3 * call)), step = (to - from) / float(count);
                std::vector<float> written(static_cast<size_t>(count)), ramp(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i)
                    written[size_t(i)] = from + step * float(i + 1);
                TwoPoleSmoother::run(h, low, band, written.data(), count);
                // The return value is the last smoothed output, not the ramp's end.
                const float lastValue =
                    TwoPoleSmoother::runRamp(h, rampLow, rampBand, from, step, ramp.data(), count);
                // Compared exactly: a ramp built by adding step repeatedly could round differently
                // from this multiplication and fail.
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(ramp[size_t(i)], written[size_t(i)]) << h << " " << count << " " << i;
                ASSERT_EQ(lastValue, written.back());
                ASSERT_EQ(rampLow, low);
                ASSERT_EQ(rampBand, band);
                from = to;
            }
        }
    }
}

} // namespace
