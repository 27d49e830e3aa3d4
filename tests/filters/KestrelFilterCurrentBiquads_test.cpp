// The host-rate biquads measured from outside: sine probes against the Audio EQ Cookbook responses,
// the cutoff mapping, and robustness over rates, settings and hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"
#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfiltercurrentbiquadstest {

using filterprobe::Cookbook;
using filterprobe::toDb;
using filtertest::cutoffHz;
using filtertest::KestrelFilterRig;

namespace {

constexpr double kRate = 48000.0;
constexpr double kToleranceDb = 0.1;

// Eight probe frequencies around a cutoff, up to 0.4 fs.
std::vector<double> probeFrequencies(double inCutoff) {
    return {inCutoff * 0.125, inCutoff * 0.5, inCutoff * 0.8, inCutoff,
            inCutoff * 1.25,  inCutoff * 2.0, inCutoff * 4.0, 0.4 * kRate};
}

// The quality the resonance factor gives: Q = 1 / (2H), H = 1 / (1 + 90 (k Res)^2).
double sectionQ(double inResScale, double inRes) {
    return (1.0 + 90.0 * (inResScale * inRes) * (inResScale * inRes)) / 2.0;
}

struct OracleCase {
    const char *name;
    int type;
    double res, resScale;
    Cookbook design;
    int sections;
    double cut;
};

class CurrentBiquadOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(CurrentBiquadOracle, MatchesTheCookbookSectionsWithinATenthOfADecibel) {
    ScopedFlushDenormals flush;
    const OracleCase c = GetParam();
    const double f0 = cutoffHz(c.cut);
    const filterprobe::Biquad reference =
        filterprobe::cookbook(c.design, f0, kRate, sectionQ(c.resScale, c.res));
    for (double f : probeFrequencies(f0)) {
        KestrelFilterRig rig(float(kRate), c.type);
        rig.set("Cut", float(c.cut));
        rig.set("Res", float(c.res));
        const filterprobe::ToneResult result = filterprobe::probeSine(rig.processor(), kRate, f);
        const double want = toDb(std::pow(std::abs(reference.response(f, kRate)), c.sections));
        if (want < -60.0) // the bottom of a notch: deep is all that counts
            EXPECT_LT(result.gainDb(), -60.0) << c.name << " at " << f << " Hz";
        else
            EXPECT_NEAR(result.gainDb(), want, kToleranceDb) << c.name << " at " << f << " Hz";
        EXPECT_NEAR(std::abs(result.right), result.gain(), 1e-6) << "both channels alike";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CurrentBiquadOracle,
    ::testing::Values(OracleCase{"BPQBand_Res0", 9, 0, 0.01, Cookbook::kBandpassPeak0, 1, 81},
                      OracleCase{"BPQBand_Res50", 9, 50, 0.01, Cookbook::kBandpassPeak0, 1, 93},
                      OracleCase{"BPQBand_Res100", 9, 100, 0.01, Cookbook::kBandpassPeak0, 1, 69},
                      OracleCase{"HP24dB_Res0", 10, 0, 0.0035, Cookbook::kHighpass, 2, 81},
                      OracleCase{"HP24dB_Res100", 10, 100, 0.0035, Cookbook::kHighpass, 2, 93},
                      OracleCase{"BRNotch_Res0", 12, 0, 0.002, Cookbook::kNotch, 2, 81},
                      OracleCase{"BRNotch_Res100", 12, 100, 0.002, Cookbook::kNotch, 2, 93},
                      OracleCase{"LPXcite_Res0", 0, 0, 0.01, Cookbook::kLowpass, 2, 81}),
    [](const auto &inInfo) { return std::string(inInfo.param.name); });

TEST(CurrentBiquads, BandPassHasUnityGainAtItsCentreForEveryResonance) {
    ScopedFlushDenormals flush;
    for (double res : {0.0, 50.0, 100.0}) {
        KestrelFilterRig rig(float(kRate), 9);
        rig.set("Cut", 81);
        rig.set("Res", float(res));
        const auto result = filterprobe::probeSine(rig.processor(), kRate, 440.0);
        EXPECT_NEAR(result.gainDb(), 0.0, kToleranceDb) << res;
        EXPECT_NEAR(result.phase(), 0.0, 0.01) << res; // the band-pass is in phase at its centre
    }
}

TEST(CurrentBiquads, NotchBlocksItsCentreBySixtyDecibels) {
    ScopedFlushDenormals flush;
    for (double res : {0.0, 100.0}) {
        KestrelFilterRig rig(float(kRate), 12);
        rig.set("Cut", 81);
        rig.set("Res", float(res));
        EXPECT_LE(filterprobe::probeSine(rig.processor(), kRate, 440.0).gainDb(), -60.0) << res;
    }
}

// Cut 81 is 440 Hz through the +12; LP Xcite without drive or resonance is two Q = 0.5 low-passes,
// -6.02 dB each at the cutoff. A missing +12 or a wrong clamp moves this by decibels.
TEST(CurrentBiquads, XciteWithoutDriveIsTwelveDecibelsDownAtTheCutoff) {
    ScopedFlushDenormals flush;
    struct Case {
        float cut;
        double frequency, wantDb;
    } cases[] = {{81, 440.0, -12.04}, {69, 220.0, -12.04}, {150, 21096.0, -12.04}};
    for (const Case &c : cases) {
        KestrelFilterRig rig(96000.0f, 0);
        rig.set("Cut", c.cut);
        const double fs = 96000.0;
        const double f0 = 110.0 * std::pow(2.0, (std::min(c.cut + 12.0, 160.0) - 69.0) / 12.0);
        EXPECT_NEAR(filterprobe::probeSine(rig.processor(), fs, f0).gainDb(), c.wantDb, kToleranceDb)
            << c.cut;
    }
}

// Cutoff modulation: source rows move the note by their depth, the key term by the key source.
TEST(CurrentBiquads, ModulationRowsAndKeyFollowMoveTheCutoff) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), 9);
    rig.set("Cut", 57); // 110 Hz without modulation
    rig.set("FS1", 3);
    rig.set("FM1", 12); // +1 octave per unit
    rig.set("FS2", 4);
    rig.set("FM2", -24); // -2 octaves per unit
    rig.set("KeySrc", 5);
    std::fill(rig.controlRow(3), rig.controlRow(3) + 16, 2.0f);  // +24
    std::fill(rig.controlRow(4), rig.controlRow(4) + 16, 0.5f);  // -12
    std::fill(rig.controlRow(5), rig.controlRow(5) + 16, 0.25f); // key term only with KeyScl
    // n = 57 + 12 + 24 - 12 = 81: 220 Hz
    EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, 220.0).gainDb(), 0.0, kToleranceDb);
    // (0.25 + 1) * 15 * 0.64 = 12 more semitones: 440 Hz
    rig.set("KeyScl", 15.0f);
    EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, 440.0).gainDb(), 0.0, kToleranceDb);
}

// The set-up keeps the cutoff's angles and the exciter's target with the notes and rate they came
// from. A setting moved while running must reach the output: a rig switched mid-run ends sample
// for sample where a rig started at the new setting ends, once the smoothing and the states have
// settled. Drive is on so the exciter's target counts; a kept value not refreshed leaves the
// switched rig at the old response (differences of 1e-2 and more).
TEST(CurrentBiquads, SettingsMovedMidRunReachTheOutput) {
    ScopedFlushDenormals flush;
    struct Case {
        const char *name;
        int type;
        const char *key;
        float from, to;
        float row3; // the first modulation row's value after the switch (before it: 0)
    } cases[] = {
        {"Xcite cutoff up", 0, "Cut", 40.0f, 90.0f, 0.0f},
        {"Xcite cutoff one step", 0, "Cut", 70.0f, 71.0f, 0.0f},
        {"Xcite modulation row", 0, "Cut", 60.0f, 60.0f, 1.0f},
        {"Xcite drive only", 0, "Drv", 10.0f, 90.0f, 0.0f},
        {"BP QBand cutoff down", 9, "Cut", 100.0f, 50.0f, 0.0f},
    };
    constexpr float kTestRate = 48000.0f;
    const size_t before = size_t(0.25 * kTestRate), after = size_t(0.5 * kTestRate);
    filterprobe::Signal in(before + after);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(0.4 * std::sin(2.0 * M_PI * 300.0 * double(i) / kTestRate) +
                      0.3 * std::sin(2.0 * M_PI * 2100.0 * double(i) / kTestRate));
    const filterprobe::Signal first(in.begin(), in.begin() + long(before)), rest(in.begin() + long(before), in.end());
    for (const Case &c : cases) {
        auto setUp = [&](KestrelFilterRig &ioRig) {
            ioRig.set("Drv", 60.0f);
            ioRig.set("Res", 30.0f);
            ioRig.set("FS1", 3.0f);
            ioRig.set("FM1", 12.0f);
        };
        KestrelFilterRig switched(kTestRate, c.type), fresh(kTestRate, c.type);
        setUp(switched), setUp(fresh);
        switched.set(c.key, c.from);
        fresh.set(c.key, c.to);
        std::fill(fresh.controlRow(3), fresh.controlRow(3) + 16, c.row3);
        filterprobe::Signal switchedLeft, switchedRight, freshLeft, freshRight;
        switched.process(first, first, switchedLeft, switchedRight);
        fresh.process(first, first, freshLeft, freshRight);
        switched.set(c.key, c.to);
        std::fill(switched.controlRow(3), switched.controlRow(3) + 16, c.row3);
        switched.process(rest, rest, switchedLeft, switchedRight);
        fresh.process(rest, rest, freshLeft, freshRight);
        double worst = 0.0;
        for (size_t i = rest.size() - size_t(0.05 * kTestRate); i < rest.size(); ++i)
            worst = std::max(worst, double(std::fabs(switchedLeft[i] - freshLeft[i])));
        EXPECT_LT(worst, 1e-5) << c.name;
    }
}

// LP Xcite keeps what a call's set-up read and made of it, and a call that finds it all as it was
// takes the results. Checked against a rig that never finds that: its first modulation row and its
// key row move every call, but with no amount on them (0 x a finite value adds nothing to the
// note), so both rigs play the same cutoffs. Calls of one chunk (host blocks of 16), settings
// turned between calls, the second modulation row moved every eight blocks.
TEST(CurrentBiquads, XciteCallsThatFindTheirSettingsAsTheyWereGiveWhatTheFullSetUpGives) {
    ScopedFlushDenormals flush;
    KestrelFilterRig held(float(kRate), 0), moving(float(kRate), 0);
    for (KestrelFilterRig *rig : {&held, &moving}) {
        rig->set("Cut", 70.0f);
        rig->set("Drv", 30.0f);
        rig->set("FS1", 1.0f);
        rig->set("FM1", 0.0f);
        rig->set("FS2", 4.0f);
        rig->set("FM2", 6.0f);
        rig->set("KeyScl", 0.0f);
        rig->startVoice();
    }
    const int keyRow = std::clamp(int(held.data().KeySrc), 0, filtertest::kRows - 1);
    ASSERT_TRUE(keyRow != 1 && keyRow != 4) << keyRow;
    struct Turn {
        int block;
        const char *key;
        float value;
    } turns[] = {{12, "Res", 40.0f}, {20, "Drv", 0.0f}, {28, "Cut", 150.0f}, {36, "Drv", 80.0f},
                 {44, "Res", 0.0f},  {52, "FM2", 0.0f}, {60, "Cut", 40.0f}};
    uint32_t seed = 7;
    for (int b = 0; b < 72; ++b) {
        for (const Turn &t : turns)
            if (t.block == b)
                held.set(t.key, t.value), moving.set(t.key, t.value);
        for (int i = 0; i < kBlockSamples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float x = float(0.5 * std::sin(0.07 * double(b * kBlockSamples + i))) +
                            0.1f * (float(seed >> 8) / float(1 << 24) - 0.5f);
            for (KestrelFilterRig *rig : {&held, &moving})
                rig->in(0)[i] = rig->in(1)[i] = x;
        }
        for (int j = 0; j < kControlValuesPerBlock; ++j) {
            held.controlRow(1)[j] = 0.25f;
            moving.controlRow(1)[j] = 0.25f + 0.01f * float((b * kControlValuesPerBlock + j) % 7);
            moving.controlRow(keyRow)[j] = 0.1f * float((b * kControlValuesPerBlock + j) % 5);
            // The second row holds for stretches of eight blocks.
            held.controlRow(4)[j] = moving.controlRow(4)[j] = float(std::sin(double(b / 8)));
        }
        for (int chunk = 0; chunk < kChunksPerBlock; ++chunk) {
            held.call(chunk, 1);
            moving.call(chunk, 1);
        }
        ASSERT_EQ(0, std::memcmp(held.out(0), moving.out(0), sizeof(float) * 2 * kBlockSamples))
            << "block " << b;
    }
}

// LP Xcite's one-voice loop on kept coefficients has an AVX2 copy beside the baseline one: both
// give the same output to the bit, for stereo and mono input, with and without resonance (two
// section tables or one) and drive, at calls of one, two and four chunks. The rig plays long
// enough for the smoothed cutoff to settle, so most calls run on kept coefficients.
TEST(CurrentBiquads, XciteOneVoiceCopiesGiveTheSameOutputToTheBit) {
    if (!KernelWidths::runs(SimdWidth::kAvx2))
        GTEST_SKIP() << "the processor has no AVX2";
    ScopedFlushDenormals flush;
    KernelWidths::chooseOnce(); // the product's choice, put back after
    const SimdWidth chosenAtSetUp = XciteLanes::gWidths.width();
    struct Case {
        const char *name;
        float res, drive;
        bool mono;
        int chunks;
    } cases[] = {
        {"stereo", 0.0f, 30.0f, false, 4},       {"mono", 0.0f, 30.0f, true, 4},
        {"resonance", 40.0f, 30.0f, false, 4},   {"no drive", 0.0f, 0.0f, false, 4},
        {"full drive", 25.0f, 100.0f, false, 2}, {"one-chunk calls", 0.0f, 60.0f, false, 1},
    };
    constexpr int kBlocks = 120;
    for (const Case &c : cases) {
        std::vector<float> outputs[2];
        for (int copy = 0; copy < 2; ++copy) {
            XciteLanes::gWidths.use(copy == 0 ? SimdWidth::kSse2 : SimdWidth::kAvx2);
            KestrelFilterRig rig(float(kRate), 0);
            rig.set("Cut", 75.0f);
            rig.set("Res", c.res);
            rig.set("Drv", c.drive);
            rig.startVoice();
            for (int b = 0; b < kBlocks; ++b) {
                for (int i = 0; i < kBlockSamples; ++i) {
                    const double t = double(b * kBlockSamples + i) / kRate;
                    rig.in(0)[i] = float(0.6 * std::sin(2.0 * M_PI * 220.0 * t));
                    rig.in(1)[i] = c.mono ? rig.in(0)[i] : float(0.5 * std::sin(2.0 * M_PI * 1870.0 * t));
                }
                for (int chunk = 0; chunk < kChunksPerBlock; chunk += c.chunks)
                    rig.call(chunk, c.chunks);
                for (int channel = 0; channel < 2; ++channel)
                    outputs[copy].insert(outputs[copy].end(), rig.out(channel),
                                         rig.out(channel) + kBlockSamples);
            }
        }
        ASSERT_EQ(outputs[0].size(), outputs[1].size());
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_EQ(0, std::memcmp(&outputs[0][i], &outputs[1][i], sizeof(float)))
                << c.name << ": block " << i / (2 * kBlockSamples) << ", value " << i % (2 * kBlockSamples);
    }
    XciteLanes::gWidths.use(chosenAtSetUp);
}

// --- robustness ------------------------------------------------------------------------------------

// The cutoff dropped from the top of its range to the bottom while a loud square runs (steps of 1):
// the sections' integrators stay bounded, so the output stays below 1.5 at any rate (a transposed
// direct form's states, weighted by the old coefficients, reached 90 here at 192 kHz, a direct
// form I 3.5).
TEST(CurrentBiquads, CutoffDroppedWhileRunningStaysBounded) {
    ScopedFlushDenormals flush;
    for (int type : {0, 9, 10, 12})
        for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
            KestrelFilterRig rig(rate, type);
            rig.set("Cut", 150);
            filterprobe::Signal in = filterprobe::stressSignal(filterprobe::Stress::kSquare, size_t(0.25 * rate), rate);
            for (float &x : in)
                x *= 0.5f;
            const size_t split = size_t(0.02 * rate);
            const filterprobe::Signal first(in.begin(), in.begin() + long(split)), rest(in.begin() + long(split), in.end());
            filterprobe::Signal outLeft, outRight;
            rig.process(first, first, outLeft, outRight);
            rig.set("Cut", 0);
            rig.process(rest, rest, outLeft, outRight);
            const filterprobe::Bounds b = filterprobe::measureBounds(outLeft);
            EXPECT_TRUE(b.finite) << "type " << type << " at " << rate;
            EXPECT_LT(b.peak, 1.5) << "type " << type << " at " << rate;
        }
}

struct RobustCase {
    int type;
    float rate;
};

class CurrentBiquadRobustness : public ::testing::TestWithParam<RobustCase> {};

TEST_P(CurrentBiquadRobustness, StaysFiniteAndBoundedAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    const RobustCase c = GetParam();
    const size_t samples = size_t(c.rate * 0.25);
    for (float res : {0.0f, 100.0f})
        for (float drive : {0.0f, 100.0f})
            for (auto stress : {filterprobe::Stress::kNoise, filterprobe::Stress::kDC,
                                filterprobe::Stress::kSquare, filterprobe::Stress::kSweep}) {
                KestrelFilterRig rig(c.rate, c.type);
                rig.set("Res", res);
                rig.set("Drv", drive);
                rig.set("Cut", 150);
                if (stress == filterprobe::Stress::kSweep) {
                    rig.set("FS1", 1);
                    rig.set("FM1", -150);
                }
                const filterprobe::Signal in = filterprobe::stressSignal(stress, samples, c.rate);
                filterprobe::Signal outLeft, outRight;
                rig.processSwept(in, c.rate, outLeft, outRight);
                const std::string label = "type " + std::to_string(c.type) + " rate " +
                                          std::to_string(c.rate) + " res " + std::to_string(res) + " drv " +
                                          std::to_string(drive) + " " + filterprobe::stressName(stress);
                for (const auto *out : {&outLeft, &outRight}) {
                    const filterprobe::Bounds b = filterprobe::measureBounds(*out);
                    EXPECT_TRUE(b.finite) << label;
                    EXPECT_LT(b.peak, 1e4) << label;
                }

                // A NaN block poisons at most the call it arrives in and the next.
                EXPECT_TRUE(rig.recoversFromNaN(in)) << label << " after NaN";
            }
}

INSTANTIATE_TEST_SUITE_P(Rates, CurrentBiquadRobustness, ::testing::ValuesIn([] {
                             std::vector<RobustCase> cases;
                             for (int type : {0, 9, 10, 12})
                                 for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
                                     cases.push_back({type, rate});
                             return cases;
                         }()));

} // namespace

} // namespace kestrelfiltercurrentbiquadstest
