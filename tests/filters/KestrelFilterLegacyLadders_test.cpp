// The older ladders measured from outside: small-signal gain at the cutoff and the place of the
// resonance peak against the published model's intent, the worked values of feedback and gains,
// LP Vintage's bias ramp through the DC blocker, the decay after a note, and the tanh table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterLegacyLadders.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterlegacyladderstest {

using filterprobe::toDb;
using filtertest::KestrelFilterRig;

namespace {

constexpr double kRate = 44100.0;
constexpr int kLPVintage = 5, kLPVintage2 = 18;

KestrelFilterRig &older(KestrelFilterRig &ioRig) {
    ioRig.filter->receive(&ioRig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
    ioRig.refresh();
    return ioRig;
}

// The cutoff note of a frequency (Cut + 12 = note), and the frequency the filter forms from it.
double cutOf(double inHz) {
    return 69.0 + 12.0 * std::log2(inHz / 110.0) - 12.0;
}
double frequencyOf(double inCut) {
    return 110.0 * double(AM_math::fastExp2(float((inCut + 12.0 - 69.0) * 0.0833333358)));
}

// -60 dBFS: the ladders compute every call, so no level keeps them running.
filterprobe::ToneResult probe(KestrelFilterRig &ioRig, double f) {
    return filterprobe::probeSine(ioRig.processor(), kRate, f, 0.001, 0.5, 0.25);
}

struct LadderCase {
    const char *name;
    int type;
};
constexpr LadderCase kLadders[] = {{"Vintage", kLPVintage}, {"Vintage2", kLPVintage2}};

// At Res 0 four one-poles at the cutoff: -12 dB there within 1.5 dB from 200 Hz to 5 kHz (the
// linearised ladder gives -12.1 to -13.4 dB), with the DC blocker in the path.
TEST(LegacyLadder, WithoutResonanceTwelveDecibelsDownAtTheCutoff) {
    ScopedFlushDenormals flush;
    for (const LadderCase &c : kLadders)
        for (double hz : {200.0, 500.0, 1000.0, 2000.0, 5000.0}) {
            KestrelFilterRig rig(float(kRate), c.type);
            older(rig);
            const double cut = cutOf(hz);
            rig.set("Cut", float(cut));
            const double gain = probe(rig, frequencyOf(cut)).gainDb();
            EXPECT_NEAR(gain, -12.0, 1.5) << c.name << " " << hz;
        }
}

// At Res 100 the peak lies within 2 % of the cutoff (the linearised model: 0.985 to 0.990 of it).
TEST(LegacyLadder, FullResonancePeaksAtTheCutoff) {
    ScopedFlushDenormals flush;
    for (const LadderCase &c : kLadders)
        for (double hz : {300.0, 1000.0, 3000.0}) {
            const double cut = cutOf(hz), fc = frequencyOf(cut);
            double best = 0.0, bestGain = -1e9;
            for (double ratio = 0.94; ratio <= 1.0601; ratio += 0.005) {
                KestrelFilterRig rig(float(kRate), c.type);
                older(rig);
                rig.set("Cut", float(cut));
                rig.set("Res", 100);
                const double gain =
                    filterprobe::probeSine(rig.processor(), kRate, fc * ratio, 0.001, 1.0, 0.25).gainDb();
                if (gain > bestGain) {
                    bestGain = gain;
                    best = ratio;
                }
            }
            EXPECT_NEAR(best, 1.0, 0.02) << c.name << " " << hz;
            EXPECT_GT(bestGain, 6.0) << c.name << " " << hz; // a resonance, not a flat top
        }
}

// --- worked values ----------------------------------------------------------------------------------

TEST(LegacyLadder, WorkedValuesOfFeedbackAndGains) {
    EXPECT_FLOAT_EQ(FilterLegacyLadder::feedbackAmount(100.0f), 0.95f);
    EXPECT_FLOAT_EQ(FilterLegacyLadder::feedbackAmount(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(FilterLegacyLadder::feedbackAmount(50.0f), 0.475f);
    EXPECT_NEAR(FilterLegacyLadder::gains(0.0f).K, 0.1, 1e-7); // a tenth in, ten times out
    EXPECT_NEAR(FilterLegacyLadder::gains(100.0f).Gi, 16.97, 0.005);
    EXPECT_NEAR(FilterLegacyLadder::gains(100.0f).Go, 0.2003, 0.00005);
    // Res 100: k = 3.8 (0.9968 + 1.8409 L - 3.9364 L^2); Res 0: k = 0. g follows the published
    // tuning polynomial with two half-steps per sample.
    for (double L : {0.001, 0.01, 0.1, 0.3}) {
        const FilterLegacyLadder::Tuning t = FilterLegacyLadder::tuning(float(L), 0.95f);
        EXPECT_NEAR(t.k, 3.8 * (0.9968 + 1.8409 * L - 3.9364 * L * L), 1e-5) << L;
        const double poly = 1.873 * L * L * L + 0.4955 * L * L - 0.649 * L + 0.9988;
        EXPECT_NEAR(t.g, 1.0 - std::exp(-M_PI * L * poly), 1e-6) << L;
        EXPECT_EQ(FilterLegacyLadder::tuning(float(L), 0.0f).k, 0.0f);
    }
    // Beyond note 160 at 44.1 kHz the cutoff fraction stops, so the feedback stays positive.
    const FilterLegacyLadder::Tuning capped = FilterLegacyLadder::tuning(0.9f, 0.95f);
    EXPECT_EQ(capped.k, FilterLegacyLadder::tuning(FilterLegacyLadder::kMaxFraction, 0.95f).k);
    EXPECT_GT(capped.k, 0.0f);
}

TEST(LegacyLadder, TanhTableHoldsTanhOfEighthsOfSixteenths) {
    for (int i = 0; i < kTanhTableSize; ++i)
        ASSERT_FLOAT_EQ(tanhTable[i], float(std::tanh(i / 128.0))) << i;
    EXPECT_NEAR(tanhTable[512], 0.99932933, 1e-7);
}

// After a clear LP Vintage's bias rises from 0 to 0.05 across the first call. With a silent input
// and the cutoff at its lowest the ladder hardly moves, so the output is minus the bias ramp through
// the DC blocker: about -0.05 i / 64 at sample i of a 64-sample call, then a plain decay.
TEST(LegacyLadder, VintageBiasRampsInTheFirstCallAfterAClear) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kLPVintage);
    older(rig);
    rig.set("Cut", 0);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.call();
    const double r = 1.0 - 126.0 / kRate;
    for (int i = 1; i < kBlockSamples; ++i) {
        // y_i = r y_(i-1) - 0.05 / 64
        double expected = 0.0;
        for (int k = 1; k <= i; ++k)
            expected = r * expected - 0.05 / 64.0;
        EXPECT_NEAR(rig.out(0)[i], expected, 0.01 * std::fabs(expected)) << i;
    }
    EXPECT_EQ(rig.out(0)[0], 0.0f);
    EXPECT_FLOAT_EQ(filterState<LegacyLadderState>(rig.voice()).bias, 0.05f);
    // The ramp's last step lands at the start of the next call; from there the bias holds still.
    const float last = rig.out(0)[kBlockSamples - 1];
    rig.call();
    EXPECT_NEAR(rig.out(0)[0], r * last - 0.05 / 64.0, 1e-3 * std::fabs(last));
    for (int i = 1; i < kBlockSamples; ++i)
        EXPECT_NEAR(rig.out(0)[i], r * rig.out(0)[i - 1], 1e-3 * std::fabs(last)) << i;
}

// A silent input after a note: both ladders and the DC blocker keep computing and decaying; the
// voice is never moved to Tail.
TEST(LegacyLadder, ASilentInputAfterANoteKeepsDecaying) {
    ScopedFlushDenormals flush;
    for (const LadderCase &c : kLadders) {
        KestrelFilterRig rig(float(kRate), c.type);
        older(rig);
        rig.set("Cut", 60);
        rig.set("Res", 80);
        rig.startVoice();
        for (int s = 0; s < kBlockSamples; ++s)
            rig.in(0)[s] = rig.in(1)[s] = 0.5f * float(std::sin(0.05 * s));
        for (int call = 0; call < 20; ++call)
            rig.call();
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
        std::vector<double> energy;
        for (int call = 0; call < 400; ++call) {
            rig.call();
            double sum = 0.0;
            for (int s = 0; s < kBlockSamples; ++s)
                sum += double(rig.out(0)[s]) * double(rig.out(0)[s]);
            energy.push_back(sum);
        }
        EXPECT_GT(energy[0], 1e-8) << c.name;
        EXPECT_GT(energy[10], 0.0) << c.name;
        EXPECT_LT(energy[399], 1e-3 * energy[0]) << c.name;
        EXPECT_NE(rig.voice().idleState, FilterIdle::kTail) << c.name;
    }
}

TEST(LegacyLadder, TheChooserHandsOutTheOlderLadders) {
    KestrelFilterRig vintage(float(kRate), kLPVintage), vintage2(float(kRate), kLPVintage2);
    EXPECT_EQ(older(vintage).entry.process,
              AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPVintageLegacy));
    EXPECT_EQ(older(vintage2).entry.process,
              AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPVintage2Legacy));
    vintage.bench.context().processingMode = 2;
    vintage.refresh();
    EXPECT_EQ(vintage.entry.process, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPVintageLegacy));
}

} // namespace

namespace {

// FNV-1a over the output bits of LP Vintage2 in a row of settings, loud enough to drive the table
// read past its end and through both signs, the channels fed differently.
uint64_t vintage2OutputBits() {
    ScopedFlushDenormals flush;
    const struct {
        float cut, res, drive, level;
    } kRuns[] = {{70, 60, 50, 0.5f}, {40, 100, 100, 8.0f}, {110, 20, 0, 0.05f}, {90, 95, 80, 300.0f}};
    uint64_t hash = 1469598103934665603ull;
    for (const auto &run : kRuns) {
        KestrelFilterRig rig(float(kRate), kLPVintage2);
        older(rig);
        rig.set("Cut", run.cut);
        rig.set("Res", run.res);
        rig.set("Drv", run.drive);
        rig.startVoice();
        uint32_t seed = 99;
        for (int call = 0; call < 40; ++call) {
            for (int s = 0; s < kBlockSamples; ++s) {
                seed = seed * 1664525u + 1013904223u;
                rig.in(0)[s] = run.level * (float(seed >> 8) / 8388608.0f - 1.0f);
                rig.in(1)[s] = run.level * float(std::sin(0.01 * (call * kBlockSamples + s)));
            }
            rig.call();
            for (int channel = 0; channel < 2; ++channel)
                for (int s = 0; s < kBlockSamples; ++s) {
                    uint32_t bits;
                    std::memcpy(&bits, &rig.out(channel)[s], sizeof bits);
                    hash = (hash ^ bits) * 1099511628211ull;
                }
        }
    }
    return hash;
}

} // namespace

// The table read's order of operations may change for speed, never its bits: the output of LP
// Vintage2 is the one the plain read gave.
TEST(LegacyLadder, Vintage2OutputKeepsItsBits) {
    EXPECT_EQ(vintage2OutputBits(), 0x44ee3ad0bac1d03full);
}

} // namespace kestrelfilterlegacyladderstest
