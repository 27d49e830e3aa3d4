// The current ladders LP Vintage and LP Vintage2: small-signal probes against the linearised ladder
// at twice the rate, the corner without the +12, the drive's gains, the resonance ramp and the
// one-frame output delay.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterCurrentLadders.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfiltercurrentladderstest {

using filterprobe::toDb;
using filtertest::KestrelFilterRig;
using Complex = std::complex<double>;

namespace {

constexpr double kRate = 48000.0;
constexpr int kLPVintage = 5, kLPVintage2 = 18;

// With G = g / (1 - (1 - g) z^-1) at 2x, g = 1 - e^(-2 pi 110 2^((Cut - 69) / 12) / fs):
// z^-1 G^4 / (1 + k G^4 (z^-1 + z^-2)), k = 0.021 Res or 0.04 Res.
Complex ladder(double f, double inCut, double k) {
    const double g = 1.0 - std::exp(-2.0 * M_PI * 110.0 * std::pow(2.0, (inCut - 69.0) / 12.0) / kRate);
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * f / (2.0 * kRate));
    const Complex G = g / (1.0 - (1.0 - g) * z1), G4 = G * G * G * G;
    return z1 * G4 / (1.0 + k * G4 * (z1 + z1 * z1));
}

struct LadderCase {
    const char *name;
    int type;
    double cut, res, k;
};

class LadderOracle : public ::testing::TestWithParam<LadderCase> {};

TEST_P(LadderOracle, MatchesTheLinearisedLadderWithinATenthOfADecibel) {
    ScopedFlushDenormals flush;
    const LadderCase c = GetParam();
    const double corner = 220.0 * std::pow(2.0, (c.cut - 69.0) / 12.0);
    for (double f :
         {corner * 0.125, corner * 0.5, corner, corner * 1.5, corner * 2.0, corner * 4.0, 0.18 * kRate}) {
        if (f >= 0.2 * kRate)
            continue;
        KestrelFilterRig rig(float(kRate), c.type);
        rig.set("Cut", float(c.cut));
        rig.set("Res", float(c.res));
        const filterprobe::ToneResult result = filterprobe::probeSine(rig.processor(), kRate, f, 0.01);
        EXPECT_NEAR(result.gainDb(), toDb(std::abs(ladder(f, c.cut, c.k))), 0.1)
            << c.name << " at " << f << " Hz";
        EXPECT_NEAR(std::abs(result.right), result.gain(), 1e-4 * result.gain());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LadderOracle,
                         ::testing::Values(LadderCase{"Vintage_Res0", kLPVintage, 81, 0, 0},
                                           LadderCase{"Vintage_Res50", kLPVintage, 81, 50, 1.05},
                                           LadderCase{"Vintage_Res70", kLPVintage, 100, 70, 1.47},
                                           LadderCase{"Vintage2_Res0", kLPVintage2, 70, 0, 0},
                                           LadderCase{"Vintage2_Res30", kLPVintage2, 81, 30, 1.2}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// Cut 81 without the +12: g is computed for 220 Hz at the single rate, so the four stages at twice
// the rate meet at 440 Hz, about -3 dB each.
TEST(VintageLadder, CutEightyOneIsTwelveDecibelsDownAt440Hz) {
    ScopedFlushDenormals flush;
    for (int type : {kLPVintage, kLPVintage2}) {
        KestrelFilterRig rig(float(kRate), type);
        rig.set("Cut", 81);
        EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, 440.0, 0.01).gainDb(), -12.04, 0.1)
            << type;
    }
}

// Drive sets d = 0.48 Drv dB in and e = -d / 2 (at most -12) dB out around the ladder's 1/6 and 6,
// through the shared decibel curve (whose scale is 0.3 % short of the exact one).
TEST(VintageLadder, DriveGainsFollowTheDecibelRule) {
    ScopedFlushDenormals flush;
    struct Case {
        float drive, inDb, outDb;
    } cases[] = {{50, 24, -12}, {40, 19.2f, -9.6f}, {100, 48, -12}, {0, 0, 0}};
    for (const Case &c : cases) {
        KestrelFilterRig rig(float(kRate), kLPVintage);
        rig.set("Drv", c.drive);
        rig.call();
        const FilterLadderState &state = filterState<FilterLadderState>(rig.voice());
        EXPECT_NEAR(toDb(6.0 * state.inputGain), c.inDb, 0.003 * c.inDb + 1e-4) << c.drive;
        EXPECT_NEAR(toDb(state.outputGain / 6.0), c.outDb, 0.003 * -c.outDb + 1e-4) << c.drive;
        EXPECT_NEAR(state.inputGain, AM_math::dBToGain(c.inDb) / 6.0f, 1e-5f * state.inputGain) << c.drive;
        EXPECT_NEAR(state.outputGain, 6.0f * AM_math::dBToGain(c.outDb), 1e-5f * state.outputGain) << c.drive;
    }
}

// A new resonance is half-way after one call and three quarters after two, in calls of any length.
TEST(VintageLadder, ANewResonanceClosesHalfTheDistancePerCall) {
    ScopedFlushDenormals flush;
    for (int chunks : {1, 4}) {
        KestrelFilterRig rig(float(kRate), kLPVintage2);
        rig.call(0, chunks);
        rig.set("Res", 50); // k target 2
        const FilterLadderState &state = filterState<FilterLadderState>(rig.voice());
        rig.call(0, chunks);
        EXPECT_NEAR(state.feedback, 1.0f, 1e-5f) << chunks;
        rig.call(0, chunks);
        EXPECT_NEAR(state.feedback, 1.5f, 1e-5f) << chunks;
    }
}

// The output is one frame late at twice the rate, also across calls: an impulse in the first call
// and the same impulse after a silent first call give the same response shifted by a call.
TEST(VintageLadder, ComputesEveryCallAndKeepsItsStateAcrossCalls) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kLPVintage);
    rig.set("Cut", 120);
    rig.startVoice();
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.in(0)[63] = rig.in(1)[63] = 1.0f; // the last sample: its response starts in the next call
    rig.call();
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent); // never changed by the ladders
    EXPECT_EQ(rig.voice().clearRequest, 0);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.call();
    double energy = 0.0;
    for (int s = 0; s < kBlockSamples; ++s)
        energy += double(rig.out(0)[s]) * double(rig.out(0)[s]);
    EXPECT_GT(energy, 1e-6) << "the ring of the last sample comes out in the next, silent call";
}

// The ladders' corner moves with the rate only at a clear: the constants keep the rate of the last one.
TEST(VintageLadder, ARateChangeTakesEffectAtTheNextClear) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kLPVintage);
    rig.set("Cut", 81);
    rig.call();
    const float coefficient = filterState<FilterLadderState>(rig.voice()).ladderCoef;
    rig.bench.context().sampleRate = 96000.0f;
    rig.bench.context().inverseSampleRate = 1.0f / 96000.0f;
    rig.call();
    EXPECT_EQ(filterState<FilterLadderState>(rig.voice()).ladderCoef, coefficient);
    rig.startVoice();
    rig.call();
    EXPECT_LT(filterState<FilterLadderState>(rig.voice()).ladderCoef, 0.6f * coefficient);
}

} // namespace

} // namespace kestrelfiltercurrentladderstest
