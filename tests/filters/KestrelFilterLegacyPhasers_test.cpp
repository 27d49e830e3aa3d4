// The older LP 6dB and the all-pass phasers measured from outside: the exact one-pole's -3 dB at the
// cutoff, the phasers' unit gain and the summed phase of their sections, the notches of a half-and-
// half mix, the per-call smoothing, and robustness over rates and hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterLegacyPhasers.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterlegacyphaserstest {

using filterprobe::toDb;
using filtertest::KestrelFilterRig;
using Complex = std::complex<double>;

namespace {

constexpr double kRate = 48000.0;
constexpr int kLP6dB = 7, kPhaser4 = 16, kPhaser8 = 17;

// The cutoff as the filter forms it, through the shared cubic 2^x.
double cutoffOf(double inNote) {
    return 110.0 * double(AM_math::fastExp2(float((inNote - 69.0) * 0.0833333358)));
}

// A first-order all-pass section (a + z^-1) / (1 + a z^-1) with a = tan(min(w, 0.999)) - 1.
double sectionCoefficient(double inNote, double fs) {
    return std::tan(std::min(2.0 * M_PI * cutoffOf(inNote) / fs, 0.999)) - 1.0;
}
Complex section(double a, double f, double fs) {
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    return (a + z1) / (1.0 + a * z1);
}

TEST(LegacyOnePole, IsThreeDecibelsDownAtItsCutoff) {
    ScopedFlushDenormals flush;
    for (double cut : {40.0, 69.0, 90.0, 110.0}) {
        const double fc = cutoffOf(cut + 12.0);
        KestrelFilterRig rig(float(kRate), kLP6dB);
        rig.set("Cut", float(cut));
        EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, fc, 0.1).gainDb(), -3.0103, 0.02) << cut;
        // and the exact one-pole elsewhere: (1 - b) / (1 - b z^-1), k = 2 - cos w
        const double k = 2.0 - std::cos(2.0 * M_PI * fc / kRate), b = k - std::sqrt(k * k - 1.0);
        for (double f : {fc * 0.25, fc * 4.0}) {
            if (f > 0.45 * kRate)
                continue;
            KestrelFilterRig again(float(kRate), kLP6dB);
            again.set("Cut", float(cut));
            const Complex h = (1.0 - b) / (1.0 - b * std::polar(1.0, -2.0 * M_PI * f / kRate));
            EXPECT_NEAR(filterprobe::probeSine(again.processor(), kRate, f, 0.1).gainDb(), toDb(std::abs(h)),
                        0.02)
                << cut << " at " << f;
        }
    }
}

// At Res 0 (feedback 0.0001) the chain passes every frequency at unit gain, shifted by the summed
// phase of its sections; half and half with the input it notches where that phase is an odd
// multiple of pi.
struct PhaserCase {
    const char *name;
    int type;
    double cut, drive;
};
class LegacyPhaserOracle : public ::testing::TestWithParam<PhaserCase> {};

TEST_P(LegacyPhaserOracle, UnitGainAndTheSummedPhaseOfItsSections) {
    ScopedFlushDenormals flush;
    const PhaserCase c = GetParam();
    const double note = c.cut + 12.0, d = c.drive * 0.01;
    std::vector<double> coefficients;
    if (c.type == kPhaser4)
        coefficients.assign(4, sectionCoefficient(note, kRate));
    else
        for (double n : {note - 24.0 * d, note, note + 19.0 * d, note + 36.0 * d})
            for (int pair = 0; pair < 2; ++pair)
                coefficients.push_back(sectionCoefficient(std::clamp(n, 24.0, 160.0), kRate));
    for (double f : {50.0, 200.0, 700.0, 1500.0, 4000.0, 9000.0, 16000.0}) {
        KestrelFilterRig rig(float(kRate), c.type);
        rig.set("Cut", float(c.cut));
        rig.set("Drv", float(c.drive));
        const filterprobe::ToneResult r = filterprobe::probeSine(rig.processor(), kRate, f, 0.1);
        Complex chain = 1.0;
        for (double a : coefficients)
            chain *= section(a, f, kRate);
        EXPECT_NEAR(r.gainDb(), 0.0, 0.01) << c.name << " at " << f;
        const double difference = std::remainder(std::arg(r.left) - std::arg(chain), 2.0 * M_PI);
        EXPECT_NEAR(difference * 180.0 / M_PI, 0.0, 0.5) << c.name << " at " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LegacyPhaserOracle,
                         ::testing::Values(PhaserCase{"Four_Cut60", kPhaser4, 60, 0},
                                           PhaserCase{"Four_Cut90", kPhaser4, 90, 0},
                                           PhaserCase{"Four_Cut150", kPhaser4, 150, 0},
                                           PhaserCase{"Eight_Drv0", kPhaser8, 70, 0},
                                           PhaserCase{"Eight_Drv100", kPhaser8, 70, 100},
                                           PhaserCase{"Eight_Drv50", kPhaser8, 100, 50}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// Four equal sections: the chain's phase is pi (a notch of the half-and-half mix) where each
// section turns by pi / 4, that is where tan(w / 2) = tan(pi / 8)-scaled by the section's corner.
TEST(LegacyPhaser, HalfAndHalfWithTheInputNotchesWhereThePhaseIsPi) {
    ScopedFlushDenormals flush;
    const double a = sectionCoefficient(90.0 + 12.0, kRate);
    // Solve arg(section) = -pi / 4 by bisection on the exact section.
    double lo = 1.0, hi = 0.49 * kRate;
    for (int k = 0; k < 80; ++k) {
        const double mid = 0.5 * (lo + hi);
        (std::arg(section(a, mid, kRate)) > -M_PI / 4.0 ? lo : hi) = mid;
    }
    const double notch = 0.5 * (lo + hi);
    KestrelFilterRig rig(float(kRate), kPhaser4);
    rig.set("Cut", 90);
    const auto mixed = [&rig](const filterprobe::Signal &l, const filterprobe::Signal &r,
                              filterprobe::Signal &ol, filterprobe::Signal &orr) {
        rig.process(l, r, ol, orr);
        for (size_t n = 0; n < l.size(); ++n) {
            ol[n] = 0.5f * (ol[n] + l[n]);
            orr[n] = 0.5f * (orr[n] + r[n]);
        }
    };
    EXPECT_LT(filterprobe::probeSine(mixed, kRate, notch, 0.1).gainDb(), -40.0);
    KestrelFilterRig other(float(kRate), kPhaser4);
    other.set("Cut", 90);
    const auto mixedOther = [&other](const filterprobe::Signal &l, const filterprobe::Signal &r,
                                     filterprobe::Signal &ol, filterprobe::Signal &orr) {
        other.process(l, r, ol, orr);
        for (size_t n = 0; n < l.size(); ++n) {
            ol[n] = 0.5f * (ol[n] + l[n]);
            orr[n] = 0.5f * (orr[n] + r[n]);
        }
    };
    EXPECT_GT(filterprobe::probeSine(mixedOther, kRate, notch * 0.25, 0.1).gainDb(), -6.0);
}

// A cutoff whose angle passes 0.999 gives tan(0.999) - 1.
TEST(LegacyPhaser, TheAngleStopsAt0999) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kPhaser4);
    rig.set("Cut", 150); // 21 kHz: w far above 0.999
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
    rig.call();
    EXPECT_NEAR(filterState<LegacyPhaser4State>(rig.voice()).coefficient.current, std::tan(0.999) - 1.0,
                1e-5);
}

// The per-call schedule: after a clear the first call runs on the target, a 64-sample call ends on
// the new target, and the steps are equal: per sample in AP Phaser 4, per 4 samples in LP 6dB and
// AP Phaser 8 (seen through the one-pole's exact steady response to DC).
TEST(LegacyPerCallSchedule, CoefficientsStartAndEndOnTheirTargets) {
    ScopedFlushDenormals flush;
    for (int type : {kLP6dB, kPhaser4, kPhaser8}) {
        KestrelFilterRig rig(float(kRate), type);
        rig.set("Cut", 60);
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
        rig.call();
        const auto current = [&]() -> float {
            if (type == kLP6dB)
                return filterState<LegacyOnePoleState>(rig.voice()).pole.current;
            if (type == kPhaser4)
                return filterState<LegacyPhaser4State>(rig.voice()).coefficient.current;
            return filterState<LegacyPhaser8State>(rig.voice()).coefficient[1].current;
        };
        const float first = current();
        rig.set("Cut", 100);
        rig.call();
        const float second = current();
        EXPECT_NE(first, second) << type;
        rig.call();
        EXPECT_EQ(current(), second) << type;
        // a clear starts on the target at once
        rig.set("Cut", 60);
        rig.startVoice();
        rig.call();
        EXPECT_EQ(current(), first) << type;
    }
}

TEST(LegacyPerCallSchedule, LP6dBMovesItsPoleInEqualStepsPerFourSamples) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kLP6dB);
    rig.set("Cut", 60);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
    rig.call();
    const float b0 = filterState<LegacyOnePoleState>(rig.voice()).pole.current;
    // With the input silent the stored value decays as y b per sample, so the ratio of successive
    // outputs is the pole in use: constant within a group of 4, one equal step per group.
    rig.set("Cut", 100);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.call();
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kTail);
    const float b1 = filterState<LegacyOnePoleState>(rig.voice()).pole.current;
    const double step = (double(b1) - double(b0)) / 16.0;
    for (int i = 1; i < kBlockSamples; ++i)
        EXPECT_NEAR(double(rig.out(0)[i]) / double(rig.out(0)[i - 1]), double(b0) + step * (i / 4 + 1), 1e-5)
            << i;
}

// --- robustness ------------------------------------------------------------------------------------

struct RobustCase {
    int type;
    float rate;
};
class LegacyPhaserRobustness : public ::testing::TestWithParam<RobustCase> {};

TEST_P(LegacyPhaserRobustness, StaysFiniteAndBoundedAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    const RobustCase c = GetParam();
    const size_t samples = size_t(c.rate * 0.25);
    for (float drive : {0.0f, 100.0f})
        for (auto stress : {filterprobe::Stress::kNoise, filterprobe::Stress::kDC,
                            filterprobe::Stress::kSquare, filterprobe::Stress::kSweep}) {
            KestrelFilterRig rig(c.rate, c.type);
            rig.set("Res", 100);
            rig.set("Drv", drive);
            rig.set("Cut", 150);
            if (stress == filterprobe::Stress::kSweep) {
                rig.set("FS1", 1);
                rig.set("FM1", -150);
            }
            const filterprobe::Signal in = filterprobe::stressSignal(stress, samples, c.rate);
            const filterprobe::Signal outLeft = rig.processSwept(in, c.rate);
            const std::string label = "type " + std::to_string(c.type) + " rate " + std::to_string(c.rate) +
                                      " drv " + std::to_string(drive) + " " + filterprobe::stressName(stress);
            const filterprobe::Bounds b = filterprobe::measureBounds(outLeft);
            EXPECT_TRUE(b.finite) << label;
            EXPECT_LT(b.peak, 1e3) << label;
            EXPECT_TRUE(rig.recoversFromNaN(in)) << label << " after NaN";
        }
}

INSTANTIATE_TEST_SUITE_P(Rates, LegacyPhaserRobustness, ::testing::ValuesIn([] {
                             std::vector<RobustCase> cases;
                             for (int type : {kLP6dB, kPhaser4, kPhaser8})
                                 for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
                                     cases.push_back({type, rate});
                             return cases;
                         }()));

} // namespace

} // namespace kestrelfilterlegacyphaserstest
