// The older state-variable filters measured from outside: small-signal probes against the analogue
// prototype's 1/q at the cutoff and against the exact response of the linearised two-step loop,
// the two LP Allround forms against each other, and robustness over rates and hostile input.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterlegacysvftest {

using filterprobe::toDb;
using filtertest::cutoffHz;
using filtertest::KestrelFilterRig;
using Complex = std::complex<double>;

namespace {

constexpr double kRate = 44100.0;
constexpr int kLPAllround = 1, kLP12dB = 6, kBPRezBand = 8, kHP12dB = 11;

enum class Tap { kLow, kHigh, kBand };

// The cutoff as the filter forms it, through the shared cubic 2^x (within 1e-4 of the exact power:
// enough to move a resonance of Q 400 by a visible fraction of its width).
double cutoffOf(double inCut) {
    return 110.0 * double(AM_math::fastExp2(float((inCut + 12.0 - 69.0) * 0.0833333358)));
}

// Tuning and damping as published: F = min(2 sin(pi f / (2 fs)), Fmax), q = min(1 - E, 2, 2/F - F/2)
// with E = (0.0099 Res + 0.0001)^(1/4).
struct Tuning {
    double F, q;
};
Tuning tuningOf(double inCut, double inRes, double fs, double inMaxF) {
    const double F = std::min(2.0 * std::sin(M_PI * cutoffOf(inCut) / (2.0 * fs)), inMaxF);
    const double E = std::pow(inRes * 0.0099 + 0.0001, 0.25);
    return {F, std::min({1.0 - E, 2.0, 2.0 / F - F / 2.0})};
}

// The loop without its drive term is linear: one sample maps (L, B, x) to the new (L, B) and the
// averaged tap. Its response is c (zI - A)^-1 b + d, with A, b, c, d read off the loop itself.
struct Linear {
    double low, band, tap;
};
Linear loopStep(double L, double B, double x, Tuning t, Tap inTap) {
    const double L1 = L + t.F * B, H1 = x - t.q * B - L1, B1 = B + t.F * H1;
    const double L2 = L1 + t.F * B1, H2 = x - t.q * B1 - L2, B2 = B1 + t.F * H2;
    const double tap = inTap == Tap::kLow    ? (L1 + L2) / 2
                       : inTap == Tap::kHigh ? (H1 + H2) / 2
                                             : (B1 + B2) / 2;
    return {L2, B2, tap};
}
Complex loopResponse(double f, double fs, Tuning t, Tap inTap) {
    const Linear e1 = loopStep(1, 0, 0, t, inTap), e2 = loopStep(0, 1, 0, t, inTap),
                 u = loopStep(0, 0, 1, t, inTap);
    const Complex z = std::polar(1.0, 2.0 * M_PI * f / fs);
    // (zI - A)^-1 b for the 2x2 A = [[e1.low, e2.low], [e1.band, e2.band]].
    const Complex m00 = z - e1.low, m01 = -e2.low, m10 = -e1.band, m11 = z - e2.band;
    const Complex det = m00 * m11 - m01 * m10;
    const Complex s0 = (m11 * u.low - m01 * u.band) / det, s1 = (-m10 * u.low + m00 * u.band) / det;
    return e1.tap * s0 + e2.tap * s1 + u.tap;
}

struct SvfCase {
    const char *name;
    int type;
    Tap tap;
    bool squared; // LP Allround: two equal stages
    double maxF;
    double res, amplitude; // the largest probe amplitude
};

// The cutoff notes probed: 55 Hz to the tuning cap (about 7 kHz at 44.1 kHz).
constexpr double kCuts[] = {45, 69, 81, 95, 110, 130};

class LegacySvfOracle : public ::testing::TestWithParam<SvfCase> {};

TEST_P(LegacySvfOracle, MatchesTheAnaloguePeakAndTheLinearisedLoop) {
    ScopedFlushDenormals flush;
    const SvfCase c = GetParam();
    for (double cut : kCuts) {
        const double fc = cutoffOf(cut);
        // A narrow resonance rings for 1 / (F q) samples: probe only where it settles in the warm-up.
        const Tuning t = tuningOf(cut, c.res, kRate, c.maxF);
        const double settle = 12.0 / (t.F * t.q * (c.squared ? 0.5 : 1.0)) / kRate;
        if (settle > 2.0)
            continue;
        for (double f : {fc * 0.5, fc, fc * 2.0}) {
            if (f > 0.45 * kRate)
                continue;
            KestrelFilterRig rig(float(kRate), c.type);
            rig.older();
            rig.set("Cut", float(cut));
            rig.set("Res", float(c.res));
            // Small enough that the cubic drive term stays far below the damping (about 1e-5 in the
            // band integrator, of the second stage in LP Allround); a DC offset the probe does not
            // see keeps the input above the frame's silence threshold.
            const double low = std::abs(loopResponse(f, kRate, t, Tap::kLow)),
                         band = std::abs(loopResponse(f, kRate, t, Tap::kBand));
            const double amplitude = std::min(c.amplitude, 1e-4 / ((low + band) * (c.squared ? low : 1.0)));
            const filterprobe::StereoProcess withOffset =
                [&](const filterprobe::Signal &inLeft, const filterprobe::Signal &inRight,
                    filterprobe::Signal &outLeft, filterprobe::Signal &outRight) {
                    filterprobe::Signal left(inLeft), right(inRight);
                    for (size_t n = 0; n < left.size(); ++n) {
                        left[n] += 5e-6f;
                        right[n] += 5e-6f;
                    }
                    rig.process(left, right, outLeft, outRight);
                };
            const filterprobe::ToneResult r =
                filterprobe::probeSine(withOffset, kRate, f, amplitude, std::max(0.4, settle), 0.25);
            const double stage = std::abs(loopResponse(f, kRate, t, c.tap));
            const double expected = toDb(c.squared ? stage * stage : stage);
            EXPECT_NEAR(r.gainDb(), expected, 0.05) << c.name << " cut " << cut << " at " << f << " Hz";
            EXPECT_NEAR(std::abs(r.right), r.gain(), 1e-4 * r.gain());
            // At low cutoffs the peak is the analogue prototype's 1/q (squared for LP Allround).
            if (f == fc && fc <= 1000.0) {
                const double peak = toDb(1.0 / t.q) * (c.squared ? 2.0 : 1.0);
                EXPECT_NEAR(r.gainDb(), peak, 0.05) << c.name << " cut " << cut;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LegacySvfOracle,
    ::testing::Values(SvfCase{"LP12_Res0", kLP12dB, Tap::kLow, false, 0.499, 0, 1e-3},
                      SvfCase{"LP12_Res50", kLP12dB, Tap::kLow, false, 0.499, 50, 1e-3},
                      SvfCase{"LP12_Res100", kLP12dB, Tap::kLow, false, 0.499, 100, 1e-3},
                      SvfCase{"HP12_Res0", kHP12dB, Tap::kHigh, false, 0.499, 0, 1e-3},
                      SvfCase{"HP12_Res50", kHP12dB, Tap::kHigh, false, 0.499, 50, 1e-3},
                      SvfCase{"RezBand_Res0", kBPRezBand, Tap::kBand, false, 0.49, 0, 1e-3},
                      SvfCase{"RezBand_Res50", kBPRezBand, Tap::kBand, false, 0.49, 50, 1e-3},
                      SvfCase{"RezBand_Res100", kBPRezBand, Tap::kBand, false, 0.49, 100, 1e-3},
                      SvfCase{"Allround_Res0", kLPAllround, Tap::kLow, true, 0.499, 0, 1e-3},
                      SvfCase{"Allround_Res50", kLPAllround, Tap::kLow, true, 0.499, 50, 1e-3},
                      SvfCase{"Allround_Res100", kLPAllround, Tap::kLow, true, 0.499, 100, 1e-3},
                      SvfCase{"HP12_Res100", kHP12dB, Tap::kHigh, false, 0.499, 100, 1e-3}),
    [](const auto &inInfo) { return std::string(inInfo.param.name); });

// The published worked values of the damping: Res 0 is q 0.9 (+0.92 dB), Res 50 +15.85 dB, Res 100
// about q 0.0025 (+52.1 dB).
TEST(LegacySvf, DampingWorkedValues) {
    const double expected[] = {0.92, 15.85, 52.1};
    const double res[] = {0, 50, 100};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(toDb(1.0 / tuningOf(81, res[k], kRate, 0.499).q), expected[k], 0.01) << res[k];
}

// The cubic drive term acts at Drv 0 too: a loud tone at the resonance comes out below the linear
// gain, and more so with drive.
TEST(LegacySvf, RezBandDriveLimitsTheResonanceEvenAtDriveZero) {
    ScopedFlushDenormals flush;
    const double fc = cutoffHz(81);
    double gains[2];
    const float drives[] = {0.0f, 100.0f};
    for (int k = 0; k < 2; ++k) {
        KestrelFilterRig rig(float(kRate), kBPRezBand);
        rig.older();
        rig.set("Cut", 81);
        rig.set("Res", 50);
        rig.set("Drv", drives[k]);
        gains[k] = filterprobe::probeSine(rig.processor(), kRate, fc, 0.5).gainDb();
    }
    EXPECT_LT(gains[0], 15.85 - 1.0);
    EXPECT_LT(gains[1], gains[0] - 1.0);
}

// --- LP Allround's two forms ---------------------------------------------------------------------

filterprobe::Signal allroundImpulse(bool inScalar, filterprobe::Signal *outRight = nullptr) {
    KestrelFilterRig rig(float(kRate), kLPAllround);
    rig.older(inScalar);
    rig.set("Cut", 81);
    rig.set("Res", 50);
    filterprobe::Signal left(256, 0.0f), right(256, 0.0f), outLeft, outR;
    left[0] = 1.0f;
    rig.process(left, right, outLeft, outR, 1);
    if (outRight)
        *outRight = outR;
    return outLeft;
}

TEST(LegacyAllround, TheFourWideFormAnswersTwoSamplesLateAndTheScalarOneSampleEarlier) {
    ScopedFlushDenormals flush;
    filterprobe::Signal vectorRight, scalarRight;
    const filterprobe::Signal vector = allroundImpulse(false, &vectorRight);
    const filterprobe::Signal scalar = allroundImpulse(true, &scalarRight);
    EXPECT_EQ(vector[0], 0.0f);
    EXPECT_EQ(vector[1], 0.0f);
    EXPECT_NE(vector[2], 0.0f);
    EXPECT_EQ(scalar[0], 0.0f);
    EXPECT_NE(scalar[1], 0.0f);
    for (size_t k = 0; k + 1 < vector.size(); ++k)
        ASSERT_EQ(scalar[k], vector[k + 1]) << k;
    // A signal in the left channel only leaves the right output silent in both forms.
    for (size_t k = 0; k < vector.size(); ++k) {
        ASSERT_EQ(vectorRight[k], 0.0f) << k;
        ASSERT_EQ(scalarRight[k], 0.0f) << k;
    }
}

TEST(LegacySvf, TheChooserHandsOutTheOlderStateVariableFilters) {
    const std::array<std::pair<int, ModuleProcessFn>, 4> cases = {{
        {kLP12dB, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLP12dBLegacy)},
        {kHP12dB, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kHP12dBLegacy)},
        {kBPRezBand, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kBPRezBandLegacy)},
        {kLPAllround, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPAllroundLegacy)},
    }};
    for (const auto &[type, fn] : cases) {
        KestrelFilterRig rig(float(kRate), type);
        EXPECT_EQ(rig.older().entry.process, fn) << type;
    }
    KestrelFilterRig rig(float(kRate), kLPAllround);
    EXPECT_EQ(rig.older(true).entry.process,
              AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPAllroundScalar));
}

// A quiet voice goes to Tail and, once the loop has rung out, to Silent.
TEST(LegacySvf, ATailRingsOutToSilence) {
    ScopedFlushDenormals flush;
    for (bool scalar : {false, true}) {
        KestrelFilterRig rig(float(kRate), kLPAllround);
        rig.older(scalar);
        rig.set("Cut", 100);
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
        rig.call();
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kActive);
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
        rig.call();
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kTail);
        for (int k = 0; k < 200 && rig.voice().idleState != FilterIdle::kSilent; ++k)
            rig.call();
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent) << scalar;
    }
}

// --- robustness ------------------------------------------------------------------------------------

struct RobustCase {
    int type;
    bool scalar;
    float rate;
};

class LegacySvfRobustness : public ::testing::TestWithParam<RobustCase> {};

TEST_P(LegacySvfRobustness, StaysFiniteAndBoundedAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    const RobustCase c = GetParam();
    const size_t samples = size_t(c.rate * 0.25);
    for (float drive : {0.0f, 100.0f})
        for (auto stress : {filterprobe::Stress::kNoise, filterprobe::Stress::kDC,
                            filterprobe::Stress::kSquare, filterprobe::Stress::kSweep}) {
            KestrelFilterRig rig(c.rate, c.type);
            rig.older(c.scalar);
            rig.set("Res", 100);
            rig.set("Drv", drive);
            rig.set("Cut", 150);
            if (stress == filterprobe::Stress::kSweep) {
                rig.set("FS1", 1);
                rig.set("FM1", -150);
            }
            const filterprobe::Signal in = filterprobe::stressSignal(stress, samples, c.rate);
            const filterprobe::Signal outLeft = rig.processSwept(in, c.rate);
            const std::string label = "type " + std::to_string(c.type) + (c.scalar ? " scalar" : "") +
                                      " rate " + std::to_string(c.rate) + " drv " + std::to_string(drive) +
                                      " " + filterprobe::stressName(stress);
            const filterprobe::Bounds b = filterprobe::measureBounds(outLeft);
            EXPECT_TRUE(b.finite) << label;
            EXPECT_LT(b.peak, 1e4) << label;

            // A NaN block poisons at most the call it arrives in and the next.
            EXPECT_TRUE(rig.recoversFromNaN(in)) << label << " after NaN";
        }
}

INSTANTIATE_TEST_SUITE_P(Rates, LegacySvfRobustness, ::testing::ValuesIn([] {
                             std::vector<RobustCase> cases;
                             for (RobustCase form :
                                  {RobustCase{kLP12dB, false, 0}, RobustCase{kHP12dB, false, 0},
                                   RobustCase{kBPRezBand, false, 0}, RobustCase{kLPAllround, false, 0},
                                   RobustCase{kLPAllround, true, 0}})
                                 for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
                                     cases.push_back({form.type, form.scalar, rate});
                             return cases;
                         }()));

} // namespace

} // namespace kestrelfilterlegacysvftest
