// The older drive low-passes, ladders and formant low-pass under stress: full-scale noise, DC, a
// square and modulated sweeps at Res 100 and Drv 100 from 22.05 to 192 kHz stay finite and bounded,
// and a NaN block costs at most the call it arrives in and the next.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterlegacyrobustnesstest {

using filtertest::KestrelFilterRig;

namespace {

// One row of the test table. The two Xcite rows share type 0 and differ only in scalar, which goes
// to rig.older(); rate stays 0 in the list of forms and is filled in per case.
struct RobustCase {
    const char *name;
    int type;
    bool scalar;
    float rate;
};

class LegacyRobustness : public ::testing::TestWithParam<RobustCase> {};

TEST_P(LegacyRobustness, StaysFiniteAndBoundedAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    const RobustCase c = GetParam();
    // A quarter of a second at the case's own rate, 5512 samples at 22.05 kHz and 48000 at 192
    // kHz, so the stress lasts equally long at each rate.
    const size_t samples = size_t(c.rate * 0.25);
    for (auto stress : {filterprobe::Stress::kNoise, filterprobe::Stress::kDC, filterprobe::Stress::kSquare,
                        filterprobe::Stress::kSweep}) {
        // A fresh rig per signal keeps the state one stress leaves behind out of the next.
        KestrelFilterRig rig(c.rate, c.type);
        rig.older(c.scalar);
        rig.set("Res", 100);
        rig.set("Drv", 100);
        rig.set("Cut", 150);
        if (stress == filterprobe::Stress::kSweep) {
            rig.set("FS1", 1);
            rig.set("FM1", -150);
            rig.set("FS2", 1);
            rig.set("FM2", 150);
        }
        const filterprobe::Signal in = filterprobe::stressSignal(stress, samples, c.rate);
        const filterprobe::Signal outLeft = rig.processSwept(in, c.rate);
        const std::string label =
            std::string(c.name) + " rate " + std::to_string(c.rate) + " " + filterprobe::stressName(stress);
        const filterprobe::Bounds b = filterprobe::measureBounds(outLeft);
        EXPECT_TRUE(b.finite) << label;
        // A ceiling against runaway feedback, not an expected level: 1e4 is 80 dB above 1.
        EXPECT_LT(b.peak, 1e4) << label;

        // Runs on the rig the stress has just driven, so recovery starts from loaded filter state.
        EXPECT_TRUE(rig.recoversFromNaN(in)) << label << " after NaN";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LegacyRobustness, ::testing::ValuesIn([] {
                             std::vector<RobustCase> cases;
                             const RobustCase forms[] = {
                                 {"MidDrive", 2, false, 0},    {"OldDrive", 3, false, 0},
                                 {"XciteVector", 0, false, 0}, {"XciteScalar", 0, true, 0},
                                 {"Vintage", 5, false, 0},     {"Vintage2", 18, false, 0},
                                 {"Formant", 4, false, 0},
                             };
                             // Seven forms at five rates give 35 cases, each running the four
                             // signals.
                             for (const RobustCase &form : forms)
                                 for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
                                     cases.push_back({form.name, form.type, form.scalar, rate});
                             return cases;
                         }()),
                         [](const auto &inInfo) {
                             // Test names must be unique and free of dots, so the rate is cut to
                             // an int, as in Vintage_44100; std::to_string of the float would give
                             // 44100.000000.
                             return std::string(inInfo.param.name) + "_" +
                                    std::to_string(int(inInfo.param.rate));
                         });

} // namespace

} // namespace kestrelfilterlegacyrobustnesstest
