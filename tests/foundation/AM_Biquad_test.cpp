/*
 * Checks the filter designers against reference formulas in double precision, first by comparing
 * magnitude responses computed from the coefficients, then by running sines through the filter.
 * The remaining tests cover how a design call takes effect: at once, or as a ramp that the caller
 * advances with stepCoefficients, once per frame. They also cover what a call does to filter state
 * and old coefficients that are no longer finite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <ostream>

#include "foundation/AM_Biquad.h"

namespace ambiquadtest {

namespace {

using cd = std::complex<double>;
constexpr double kRate = 44100.0;
constexpr float kInverseRate = float(1.0 / kRate);

enum class Design { Lowpass, Highpass, LowShelf, HighShelf };

// Stands for (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), so a1 and a2 carry the sign they
// have in the denominator.
struct Coefficients {
    double b0, b1, b2, a1, a2; // normalised by a0
};

// The Audio EQ Cookbook in double precision, with Q = (resonance + 0.707) / 2 for the low- and
// high-pass and the shelf slope S = slope + 0.41.
Coefficients cookbook(Design d, double note, double resonanceOrSlope, double gainDb) {
    // Note 69 is 110 Hz here and 12 notes make an octave, so note 81 gives 220 Hz.
    const double f = 110.0 * std::exp2((note - 69.0) / 12.0);
    const double w = 2.0 * M_PI * f / kRate;
    const double cw = std::cos(w), sw = std::sin(w);
    if (d == Design::Lowpass || d == Design::Highpass) {
        const double q = (resonanceOrSlope + 0.707) / 2.0;
        const double alpha = sw / (2.0 * q);
        const double a0 = 1.0 + alpha;
        // The sign turns one type into the other: b0 is (1 - cos w) / 2 for the low-pass and (1 +
        // cos w) / 2 for the high-pass, and b1 is 2 b0 or -2 b0.
        const double sign = d == Design::Lowpass ? 1.0 : -1.0;
        const double b0 = (1.0 - sign * cw) / 2.0;
        return {b0 / a0, sign * 2.0 * b0 / a0, b0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0};
    }
    // This is the square root of the linear shelf gain: 6 dB gives about 1.41, and the shelf
    // settles at its square, about 2.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double s = resonanceOrSlope + 0.41;
    // A slope of 0.59 makes s = 1, where the first term under the root vanishes. With s above 1
    // and a large gain the sum turns negative, so this reference serves only cases where it does
    // not.
    const double alpha = sw / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / s - 1.0) + 2.0);
    const double k = 2.0 * std::sqrt(a) * alpha;
    if (d == Design::LowShelf) {
        const double a0 = (a + 1) + (a - 1) * cw + k;
        return {a * ((a + 1) - (a - 1) * cw + k) / a0, 2 * a * ((a - 1) - (a + 1) * cw) / a0,
                a * ((a + 1) - (a - 1) * cw - k) / a0, -2 * ((a - 1) + (a + 1) * cw) / a0,
                ((a + 1) + (a - 1) * cw - k) / a0};
    }
    // The high shelf is the low shelf with the sign of cos w reversed and with b1 and a1 negated.
    const double a0 = (a + 1) - (a - 1) * cw + k;
    return {a * ((a + 1) + (a - 1) * cw + k) / a0, -2 * a * ((a - 1) + (a + 1) * cw) / a0,
            a * ((a + 1) + (a - 1) * cw - k) / a0, 2 * ((a - 1) - (a + 1) * cw) / a0,
            ((a + 1) - (a - 1) * cw - k) / a0};
}

double magnitudeDb(const Coefficients &c, double hz) {
    // The response at a frequency is the transfer function on the unit circle, with z^-1 =
    // e^(-jw).
    const cd z1 = std::polar(1.0, -2.0 * M_PI * hz / kRate);
    const cd h = (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

Coefficients of(const AM_Biquad &f) {
    const float *c = f.coefficient;
    return {c[0], c[1], c[2], c[3], c[4]};
}

// A reset of 1 makes the design take effect at once. With reset 0, a rate of 1/64 spreads the
// change over 64 calls of stepCoefficients.
void design(Design d, float note, float resOrSlope, float gain, AM_Biquad &f, int reset, float rate) {
    switch (d) {
    case Design::Lowpass:
        AM_Biquad::setLowpass(&note, &resOrSlope, &gain, &f, kInverseRate, reset, rate);
        break;
    case Design::Highpass:
        AM_Biquad::setHighpass(&note, &resOrSlope, &gain, &f, kInverseRate, reset, rate);
        break;
    case Design::LowShelf:
        AM_Biquad::setLowShelf(&note, &resOrSlope, &gain, &f, kInverseRate, reset, rate);
        break;
    case Design::HighShelf:
        AM_Biquad::setHighShelf(&note, &resOrSlope, &gain, &f, kInverseRate, reset, rate);
        break;
    }
}

struct DesignCase {
    Design design;
    float note;
    float resonanceOrSlope;
    float gainDb;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DesignCase.
void PrintTo(const DesignCase &c, std::ostream *os) {
    // The order has to follow the enumerators of Design, whose values index the table.
    static const char *const names[] = {"lowpass", "highpass", "lowshelf", "highshelf"};
    *os << names[int(c.design)] << " note " << c.note << " res/slope " << c.resonanceOrSlope << " gain "
        << c.gainDb;
}

class BiquadDesigners : public ::testing::TestWithParam<DesignCase> {};

TEST_P(BiquadDesigners, MagnitudeMatchesTheCookbook) {
    const auto c = GetParam();
    AM_Biquad f{};
    design(c.design, c.note, c.resonanceOrSlope, c.gainDb, f, 1, 0.0f);
    const Coefficients want = cookbook(c.design, c.note, c.resonanceOrSlope, c.gainDb);
    for (double hz : {20.0, 55.0, 110.0, 220.0, 440.0, 1000.0, 2500.0, 5000.0, 10000.0, 16000.0}) {
        const double expected = magnitudeDb(want, hz);
        // Deep stopbands are compared relative to their depth.
        const double tolerance = 0.01 + std::fabs(expected) * 1e-3;
        // At -60 dB the tolerance is 0.01 + 0.06 = 0.07 dB.
        EXPECT_NEAR(magnitudeDb(of(f), hz), expected, tolerance) << hz << " Hz";
    }
}

// The shelf slopes lie between 0.09 and 0.59, so S runs from 0.5 to 1 and the root in the
// reference stays real.
INSTANTIATE_TEST_SUITE_P(
    Table, BiquadDesigners,
    ::testing::Values(
        DesignCase{Design::Lowpass, 69, 0.707f, 0}, DesignCase{Design::Lowpass, 69, 0, 0},
        DesignCase{Design::Lowpass, 100, 3, 0}, DesignCase{Design::Lowpass, 130, 10, 0},
        DesignCase{Design::Lowpass, 45, 1, 0}, DesignCase{Design::Highpass, 69, 0.707f, 0},
        DesignCase{Design::Highpass, 90, 0, 0}, DesignCase{Design::Highpass, 120, 5, 0},
        DesignCase{Design::LowShelf, 69, 0.59f, 6}, DesignCase{Design::LowShelf, 80, 0.09f, -12},
        DesignCase{Design::LowShelf, 100, 0.59f, 24}, DesignCase{Design::LowShelf, 60, 0.3f, -24},
        DesignCase{Design::HighShelf, 110, 0.59f, 6}, DesignCase{Design::HighShelf, 95, 0.09f, -12},
        DesignCase{Design::HighShelf, 130, 0.59f, -24}, DesignCase{Design::HighShelf, 75, 0.4f, 18}));

// At DC z is 1, so the gain is the sum of the b coefficients over 1 + a1 + a2.
TEST(Biquad, LowpassAtNote69HasUnityGainAtDc) {
    AM_Biquad f{};
    design(Design::Lowpass, 69, 0.707f, 0, f, 1, 0);
    const float *c = f.coefficient;
    EXPECT_NEAR((double(c[0]) + c[1] + c[2]) / (1.0 + c[3] + c[4]), 1.0, 1e-3);
}

// The comparison can be exact because b1 is -2 b0 and b2 equals b0, which cancel without rounding.
TEST(Biquad, HighpassHasZeroGainAtDc) {
    AM_Biquad f{};
    design(Design::Highpass, 80, 0.3f, 0, f, 1, 0);
    EXPECT_EQ(f.coefficient[0] + f.coefficient[1] + f.coefficient[2], 0.0f);
}

// At 0 dB the numerator and denominator are the same polynomial, so the filter returns its input.
TEST(Biquad, ZeroDecibelShelvesPassThrough) {
    for (Design d : {Design::LowShelf, Design::HighShelf}) {
        AM_Biquad f{};
        design(d, 85, 0.5f, 0, f, 1, 0);
        EXPECT_EQ(f.coefficient[AM_Biquad::kB0], 1.0f);
        EXPECT_EQ(f.coefficient[AM_Biquad::kB1], f.coefficient[AM_Biquad::kA1]);
        EXPECT_EQ(f.coefficient[AM_Biquad::kB2], f.coefficient[AM_Biquad::kA2]);
    }
}

// All three rows must give zero increments and the new coefficients straight away, but only the
// row with a reset clears the state; the other two keep the 0.25 so that the sound goes on.
TEST(Biquad, ResetOrTinyRateSwitchesAtOnce) {
    const struct {
        int reset;
        float rate;
    } rows[] = {{1, 1.0f / 64}, {0, 1e-5f}, {0, 0.0f}};
    for (const auto &r : rows) {
        AM_Biquad f{};
        design(Design::Lowpass, 60, 0.5f, 0, f, 1, 0);
        f.state[0] = 0.25f;
        AM_Biquad fresh{};
        design(Design::Lowpass, 90, 0.5f, 0, fresh, 1, 0);
        design(Design::Lowpass, 90, 0.5f, 0, f, r.reset, r.rate);
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(f.increment[k], 0.0f);
            EXPECT_EQ(f.coefficient[k], fresh.coefficient[k]);
        }
        EXPECT_EQ(f.state[0], r.reset ? 0.0f : 0.25f);
    }
}

// The design call only sets the increments and leaves the coefficients alone. The 64 steps then
// add up to the whole change, with a small tolerance for float rounding.
TEST(Biquad, RampReachesTheNewDesignAfterOneCall) {
    AM_Biquad f{};
    design(Design::HighShelf, 70, 0.5f, -9, f, 1, 0);
    AM_Biquad old = f;
    AM_Biquad target{};
    design(Design::HighShelf, 100, 0.5f, 12, target, 1, 0);
    design(Design::HighShelf, 100, 0.5f, 12, f, 0, 1.0f / 64);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(f.coefficient[k], old.coefficient[k]) << "the call starts on the old coefficients";
    for (int i = 0; i < 64; ++i)
        f.stepCoefficients();
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(f.coefficient[k], target.coefficient[k], 4e-6 * (1.0 + std::fabs(target.coefficient[k])))
            << k;
}

// The call has reset 0, so the zeros come from the cleaning. The 1e-40 is finite but subnormal and
// is cleared as well, while the ordinary 0.5 stays.
TEST(Biquad, NonFiniteStateIsClearedAtTheNextDesign) {
    AM_Biquad f{};
    design(Design::Lowpass, 70, 0.5f, 0, f, 1, 0);
    f.state[0] = std::numeric_limits<float>::quiet_NaN();
    f.state[2] = std::numeric_limits<float>::infinity();
    f.state[3] = 1e-40f;
    f.state[1] = 0.5f;
    design(Design::Lowpass, 70, 0.5f, 0, f, 0, 1.0f / 64);
    EXPECT_EQ(f.state[0], 0.0f);
    EXPECT_EQ(f.state[2], 0.0f);
    EXPECT_EQ(f.state[3], 0.0f);
    EXPECT_EQ(f.state[1], 0.5f);
}

TEST(Biquad, SteepShelfWithLargeGainStaysFinite) {
    // (A + 1/A)(1/S - 1) + 2 < 0 here: its square root used to be NaN.
    for (Design d : {Design::LowShelf, Design::HighShelf}) {
        AM_Biquad f{};
        design(d, 90, 1.59f, 24, f, 1, 0);
        for (float c : f.coefficient)
            EXPECT_TRUE(std::isfinite(c)) << c;
        float y = 0;
        for (int i = 0; i < 1000; ++i) {
            f.stepCoefficients();
            y = f.processSample(0, i == 0 ? 1.0f : 0.0f);
        }
        EXPECT_TRUE(std::isfinite(y));
    }
}

// A ramp that starts from NaN would stay NaN however many steps are added, so the call has to drop
// the ramp and set all five coefficients, although it asks for one with reset 0 and rate 1/64.
TEST(Biquad, NonFiniteOldCoefficientsAreReplacedAtOnceEvenWhileRamping) {
    AM_Biquad f{};
    design(Design::Lowpass, 70, 0.5f, 0, f, 1, 0);
    f.coefficient[AM_Biquad::kA1] = std::numeric_limits<float>::quiet_NaN();
    AM_Biquad want{};
    design(Design::Lowpass, 72, 0.5f, 0, want, 1, 0);
    design(Design::Lowpass, 72, 0.5f, 0, f, 0, 1.0f / 64);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(f.coefficient[k], want.coefficient[k]);
        EXPECT_EQ(f.increment[k], 0.0f);
    }
}

TEST(Biquad, ProcessedSinesFollowTheCookbookResponse) {
    // Both channels, measured in steady state; the step's 0.99999 leak barely shows.
    const DesignCase c{Design::Lowpass, 100, 2, 0};
    const Coefficients want = cookbook(c.design, c.note, c.resonanceOrSlope, c.gainDb);
    for (double hz : {100.0, 600.0, 1200.0, 5000.0}) {
        AM_Biquad f{};
        design(c.design, c.note, c.resonanceOrSlope, c.gainDb, f, 1, 0);
        // The window is one second, so each probe frequency, a whole number of hertz, completes
        // whole periods in it and the product's double-frequency part sums to nothing. The samples
        // before it let the filter's onset die away.
        const int settle = 20000, window = 44100;
        cd sum[2] = {0.0, 0.0};
        for (int n = 0; n < settle + window; ++n) {
            const double phase = 2.0 * M_PI * hz * n / kRate;
            f.stepCoefficients();
            const float y0 = f.processSample(0, float(std::sin(phase)));
            const float y1 = f.processSample(1, float(0.5 * std::sin(phase)));
            if (n >= settle) {
                sum[0] += double(y0) * std::polar(1.0, -phase);
                sum[1] += double(y1) * std::polar(1.0, -phase);
            }
        }
        const double expected = magnitudeDb(want, hz);
        // Correlating a sine of amplitude A over N samples gives A N / 2, hence the factor 2; the
        // second channel is fed at half amplitude and needs 4.
        EXPECT_NEAR(20.0 * std::log10(2.0 * std::abs(sum[0]) / window), expected, 0.05) << hz;
        EXPECT_NEAR(20.0 * std::log10(4.0 * std::abs(sum[1]) / window), expected, 0.05) << hz;
    }
}

} // namespace

} // namespace ambiquadtest
