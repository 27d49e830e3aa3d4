// The older biquads and equalisers measured from outside: sine probes against the Audio EQ Cookbook
// designs, the centre gains of the band-pass and the notch, the equalisers' unity at Gain 0, the
// shelves' per-call smoothing, and robustness over rates and hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterLegacyBiquads.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterlegacybiquadstest {

using filterprobe::Cookbook;
using filterprobe::toDb;
using filtertest::KestrelFilterRig;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBPQBand = 9, kHP24dB = 10, kBRNotch = 12, kEQPeaking = 13, kEQLoShelf = 14, kEQHiShelf = 15;

KestrelFilterRig &older(KestrelFilterRig &ioRig) {
    ioRig.filter->receive(&ioRig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
    ioRig.refresh();
    return ioRig;
}

// The cutoff as the filter forms it (Cut + 12, through the shared cubic 2^x).
double cutoffOf(double inCut) {
    return 110.0 * double(AM_math::fastExp2(float((inCut + 12.0 - 69.0) * 0.0833333358)));
}

// The frequency whose exact cosine is the design's folded cosine: the polynomial is about 2e-6 short
// of cos w near w = 0, which at Q 5 to 20 moves a peak or a notch by a visible part of its width.
double centreOf(double inCut) {
    const float w = 6.28318548f * float(cutoffOf(inCut)) * float(1.0 / kRate);
    return std::acos(double(FilterLegacy::c(w))) * kRate / (2.0 * M_PI);
}

struct OracleCase {
    const char *name;
    int type;
    Cookbook design;
    int sections;
    double cut, res, gain;
};

// The quality each type derives from Res (the shelves' from their slope and gain).
double qualityOf(const OracleCase &c) {
    switch (c.type) {
    case kBPQBand:
    case kBRNotch:
        return (1.0 + 40.0 * (c.res / 100.0) * (c.res / 100.0)) / 2.0;
    case kHP24dB:
        return (1.0 + 40.0 * (c.res / 200.0) * (c.res / 200.0)) / 2.0;
    case kEQPeaking:
        return (0.707 + 0.01 * c.res * c.res) / 2.0;
    default: {
        const double A = std::pow(10.0, c.gain / 40.0), S = (c.res / 100.0) * (c.res / 100.0) + 0.41;
        return 1.0 / std::sqrt((1.0 / S - 1.0) * (A + 1.0 / A) + 2.0);
    }
    }
}

class LegacyBiquadOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(LegacyBiquadOracle, MatchesTheCookbookWithinATenthOfADecibel) {
    ScopedFlushDenormals flush;
    const OracleCase c = GetParam();
    const double fc = centreOf(c.cut);
    const filterprobe::Biquad design = filterprobe::cookbook(c.design, fc, kRate, qualityOf(c), c.gain);
    for (double f : {fc * 0.125, fc * 0.5, fc * 0.8, fc, fc * 1.25, fc * 2.0, fc * 4.0, 0.4 * kRate}) {
        if (f > 0.4 * kRate)
            continue;
        KestrelFilterRig rig(float(kRate), c.type);
        older(rig);
        rig.set("Cut", float(c.cut));
        rig.set("Res", float(c.res));
        rig.set("Gain", float(c.gain));
        const double expected = c.sections * toDb(std::abs(design.response(f, kRate)));
        // The softened history acts like a small change of a1 that grows with the level: at Q 5.5
        // per section -20 dBFS moves the peak by 0.2 dB, -40 dBFS by a hundredth of that.
        const double amplitude = c.res >= 100.0 ? 0.01 : 0.1;
        const filterprobe::ToneResult r = filterprobe::probeSine(rig.processor(), kRate, f, amplitude);
        if (expected < -60.0)
            EXPECT_LT(r.gainDb(), -55.0) << c.name << " at " << f;
        else
            EXPECT_NEAR(r.gainDb(), expected, 0.1) << c.name << " at " << f;
        EXPECT_NEAR(std::abs(r.right), r.gain(), 1e-4 * r.gain() + 1e-7);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LegacyBiquadOracle,
    ::testing::Values(OracleCase{"QBand_Res0", kBPQBand, Cookbook::kBandpassPeak0, 1, 81, 0, 0},
                      OracleCase{"QBand_Res60", kBPQBand, Cookbook::kBandpassPeak0, 1, 90, 60, 0},
                      OracleCase{"Notch_Res20", kBRNotch, Cookbook::kNotch, 1, 81, 20, 0},
                      OracleCase{"HP24_Res0", kHP24dB, Cookbook::kHighpass, 2, 75, 0, 0},
                      OracleCase{"HP24_Res100", kHP24dB, Cookbook::kHighpass, 2, 90, 100, 0},
                      OracleCase{"Peak_Up", kEQPeaking, Cookbook::kPeaking, 1, 81, 0, 24},
                      OracleCase{"Peak_Down", kEQPeaking, Cookbook::kPeaking, 1, 95, 30, -24},
                      OracleCase{"LoShelf_Up", kEQLoShelf, Cookbook::kLowShelf, 1, 70, 50, 12},
                      OracleCase{"LoShelf_Down", kEQLoShelf, Cookbook::kLowShelf, 1, 90, 0, -24},
                      OracleCase{"HiShelf_Up", kEQHiShelf, Cookbook::kHighShelf, 1, 90, 50, 24},
                      OracleCase{"HiShelf_Down", kEQHiShelf, Cookbook::kHighShelf, 1, 75, 20, -12}),
    [](const auto &inInfo) { return std::string(inInfo.param.name); });

TEST(LegacyBiquads, BandPassIsUnityAndNotchBlocksAtTheCentre) {
    ScopedFlushDenormals flush;
    const double fc = centreOf(85);
    for (float res : {0.0f, 50.0f, 100.0f}) {
        KestrelFilterRig band(float(kRate), kBPQBand);
        older(band).set("Cut", 85);
        band.set("Res", res);
        const double settle = res > 50.0f ? 1.0 : 0.4;
        EXPECT_NEAR(filterprobe::probeSine(band.processor(), kRate, fc, 0.1, settle).gainDb(), 0.0, 0.1)
            << res;
        KestrelFilterRig notch(float(kRate), kBRNotch);
        older(notch).set("Cut", 85);
        notch.set("Res", res);
        EXPECT_LT(filterprobe::probeSine(notch.processor(), kRate, fc, 0.1, settle).gainDb(), -60.0) << res;
    }
}

TEST(LegacyBiquads, EqualisersAtGainZeroPassTheSignal) {
    ScopedFlushDenormals flush;
    for (int type : {kEQPeaking, kEQLoShelf, kEQHiShelf})
        for (double f : {100.0, 1000.0, 8000.0}) {
            KestrelFilterRig rig(float(kRate), type);
            older(rig).set("Cut", 80);
            rig.set("Res", 40);
            EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, f, 0.1).gainDb(), 0.0, 0.001)
                << type << " at " << f;
        }
}

// The shelves: after a clear the first call runs on the targets; a cutoff that jumps is reached at
// the end of the next call, in equal steps at the start of every group of 4 samples.
TEST(LegacyShelves, CoefficientsFollowTheCallInEqualStepsPerFourSamples) {
    ScopedFlushDenormals flush;
    for (int type : {kEQLoShelf, kEQHiShelf}) {
        KestrelFilterRig rig(float(kRate), type);
        older(rig).set("Cut", 60);
        rig.set("Gain", 12);
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
        rig.call();
        LegacyShelfState &state = filterState<LegacyShelfState>(rig.voice());
        float first[5], second[5];
        for (int n = 0; n < 5; ++n)
            first[n] = state.coefficient[n].current;
        rig.set("Cut", 100);
        rig.call(0, 2); // 32 samples: 8 steps
        for (int n = 0; n < 5; ++n)
            second[n] = state.coefficient[n].current;
        rig.call(0, 2);
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(state.coefficient[n].current, second[n]) << type << " " << n;
        bool moved = false;
        for (int n = 0; n < 5; ++n)
            moved = moved || first[n] != second[n];
        EXPECT_TRUE(moved) << type;
        // A clear starts on the targets of its own call.
        rig.set("Cut", 60);
        rig.startVoice();
        rig.call();
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(state.coefficient[n].current, first[n]) << type << " " << n;
    }
}

// The steps of one call are equal: a silent input through the shelf with its histories zeroed and
// one unit in x1 shows b1 ramping, output by output.
TEST(LegacyShelves, OneStepPerGroupOfFourSamples) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kEQLoShelf);
    older(rig).set("Cut", 60);
    rig.set("Gain", 12);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
    rig.call();
    LegacyShelfState &state = filterState<LegacyShelfState>(rig.voice());
    const float from = state.coefficient[0].current;
    rig.set("Cut", 100);
    // b0 of group g: the difference a unit impulse at the group's first sample makes there (the
    // section is linear, and a steady input keeps the voice active).
    std::vector<double> b0;
    const LegacyShelfState saved = state;
    for (int group = 0; group < 16; ++group) {
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
        state = saved;
        rig.call();
        const double plain = double(rig.out(0)[4 * group]);
        rig.in(0)[4 * group] += 1.0f;
        state = saved;
        rig.call();
        b0.push_back(double(rig.out(0)[4 * group]) - plain);
    }
    state = saved;
    const float to = [&] {
        rig.call();
        return state.coefficient[0].current;
    }();
    for (int group = 0; group < 16; ++group)
        EXPECT_NEAR(b0[size_t(group)], double(from) + (double(to) - double(from)) * (group + 1) / 16.0, 2e-5)
            << group;
}

// --- robustness ------------------------------------------------------------------------------------

struct RobustCase {
    int type;
    float rate;
};
class LegacyBiquadRobustness : public ::testing::TestWithParam<RobustCase> {};

TEST_P(LegacyBiquadRobustness, StaysFiniteAndBoundedAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    const RobustCase c = GetParam();
    const size_t samples = size_t(c.rate * 0.25);
    for (float gain : {-24.0f, 24.0f})
        for (auto stress : {filterprobe::Stress::kNoise, filterprobe::Stress::kDC,
                            filterprobe::Stress::kSquare, filterprobe::Stress::kSweep}) {
            KestrelFilterRig rig(c.rate, c.type);
            older(rig);
            rig.set("Res", 100);
            rig.set("Gain", gain);
            rig.set("Cut", 150);
            if (stress == filterprobe::Stress::kSweep) {
                rig.set("FS1", 1);
                rig.set("FM1", -150);
            }
            const filterprobe::Signal in = filterprobe::stressSignal(stress, samples, c.rate);
            const filterprobe::Signal outLeft = rig.processSwept(in, c.rate);
            const std::string label = "type " + std::to_string(c.type) + " rate " + std::to_string(c.rate) +
                                      " gain " + std::to_string(gain) + " " + filterprobe::stressName(stress);
            const filterprobe::Bounds b = filterprobe::measureBounds(outLeft);
            EXPECT_TRUE(b.finite) << label;
            EXPECT_LT(b.peak, 1e4) << label;
            EXPECT_TRUE(rig.recoversFromNaN(in)) << label << " after NaN";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, LegacyBiquadRobustness, ::testing::ValuesIn([] {
        std::vector<RobustCase> cases;
        for (int type : {kBPQBand, kHP24dB, kBRNotch, kEQPeaking, kEQLoShelf, kEQHiShelf})
            for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
                cases.push_back({type, rate});
        return cases;
    }()));

} // namespace

} // namespace kestrelfilterlegacybiquadstest
