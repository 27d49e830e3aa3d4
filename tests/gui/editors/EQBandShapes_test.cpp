// The equaliser views' band shapes as plain functions on 101 points, held against outside
// formulas: the sine series against sin, the bell against the raised cosine, the bandpass halves
// against the smoothstep 3s^2 - 2s^3, the highpass against the mirrored lowpass, and the high
// shelf at the right end. Faults look like a bell of the wrong width, a shelf that never reaches
// its gain, or a curve blown up by one bad Q.

#include "gui/editors/AM_EQBandShapes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace eqbandshapestest {

using namespace AM_EQBandShapes;

namespace {

using Points = std::array<float, kPoints>;
constexpr double kPi = 3.14159265358979323846;

Points zeros() {
    Points y{};
    return y;
}
// The raised cosine (1 + sin(pi t^2 - pi/2)) / 2 of the bells.
double bell(double inT) {
    return (1.0 + std::sin(kPi * inT * inT - kPi / 2.0)) / 2.0;
}
// The shelves' half-S (1 + sin(pi (t + 2) t / 3 - pi/2)) / 2.
double shelf(double inT) {
    return (1.0 + std::sin(kPi * (inT + 2.0) * inT / 3.0 - kPi / 2.0)) / 2.0;
}

TEST(EQBandShapes, SineSeriesStaysWithinTenMillionthsOfSineOverTheHalfTurn) {
    double worst = 0.0;
    for (int i = 0; i <= 2000; ++i) {
        const double u = -kPi / 2.0 + kPi * i / 2000.0;
        worst = std::max(worst, std::abs(double(sineSeries(float(u))) - std::sin(u)));
    }
    EXPECT_LT(worst, 1e-5);
}

// Width f = int(50 / e) and step 0.02 e with e = 1 + 0.06 q: a bell of height a, t falling from 1
// to the right of the centre and rising to 1 from the left edge.
TEST(EQBandShapes, PeakIsTheRaisedCosineBellOverItsWidth) {
    struct Case {
        float position, q;
    };
    for (const Case c : {Case{50, 0}, Case{10, 0}, Case{95, 0}, Case{50, 50}, Case{30, 100}}) {
        SCOPED_TRACE(testing::Message() << "p " << c.position << " q " << c.q);
        const double a = 20.0, e = 1.0 + 0.06 * c.q, s = 0.02 * e;
        const int centre = int(c.position), f = int(50.0 / e);
        Points y = zeros();
        addPeak(y.data(), kPoints, c.position, float(a), c.q);
        for (int k = 0; k < kPoints; ++k) {
            double expected = 0.0;
            if (k >= centre && k < centre + f)
                expected = -a * bell(1.0 - (k - centre) * s);
            else if (k < centre && k >= centre - f)
                expected = -a * bell((k - (centre - f)) * s);
            EXPECT_NEAR(y[size_t(k)], expected, 2e-3) << "point " << k;
        }
        EXPECT_NEAR(y[size_t(centre)], -a, 1e-3);
    }
}

TEST(EQBandShapes, PeakAtQZeroSpansFiftyPointsEachSide) {
    Points y = zeros();
    addPeak(y.data(), kPoints, 50, 100, 0);
    EXPECT_EQ(y[100], 0.0f);       // the right half ends at point 99
    EXPECT_NEAR(y[0], 0.0f, 1e-3); // the left half starts at t = 0
    for (int k = 1; k < 50; ++k)   // the same bell on either side
        EXPECT_NEAR(y[size_t(50 - k)], y[size_t(50 + k)], 1e-3) << k;
    EXPECT_NEAR(y[25], -100 * bell(0.5), 2e-3);
    EXPECT_LT(y[20], -5.0f);
}

TEST(EQBandShapes, LowShelfHoldsTheGainBelowItsTransition) {
    // q 0: e = 1, the transition starts at int(50 - 5 - 15) = 30 and is 85 points long.
    Points y = zeros();
    addLowShelf(y.data(), kPoints, 50, 10, 0);
    for (int k = 0; k < 30; ++k)
        EXPECT_EQ(y[size_t(k)], -10.0f) << k;
    for (int k = 30; k < kPoints; ++k)
        EXPECT_NEAR(y[size_t(k)], -10.0 * shelf(1.0 - (k - 30) / 85.0), 1e-3) << k;
}

// The full run is limited to 0..101 points as the low shelf's is: a shelf at the right end starts
// its transition at point 100 with the whole gain, not part way down it.
TEST(EQBandShapes, HighShelfNearTheRightEndStartsAtFullGainOnTheLastPoint) {
    Points y = zeros();
    addHighShelf(y.data(), kPoints, 100, 10, 0);
    EXPECT_NEAR(y[100], -10.0f, 1e-4);
    for (int j = 0; j < 85; ++j)
        EXPECT_NEAR(y[size_t(100 - j)], -10.0 * shelf(1.0 - j / 85.0), 1e-3) << j;
    for (int k = 0; k <= 15; ++k)
        EXPECT_EQ(y[size_t(k)], 0.0f) << k;

    // Further in, the last b' = 100 - int(15 + p + 5) points carry the whole gain.
    Points mid = zeros();
    addHighShelf(mid.data(), kPoints, 40, 10, 0);
    for (int k = 101 - 40; k < kPoints; ++k)
        EXPECT_EQ(mid[size_t(k)], -10.0f) << k;
    EXPECT_NEAR(mid[60], -10.0f, 1e-4);
}

TEST(EQBandShapes, HighpassAtPIsTheLowpassAtHundredMinusPMirrored) {
    for (const float p : {0.0f, 20.0f, 50.0f, 73.0f, 100.0f})
        for (const float q : {0.0f, 37.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << "p " << p << " q " << q);
            Points high = zeros(), low = zeros();
            addHighpass(high.data(), kPoints, p, 12, q);
            addLowpass(low.data(), kPoints, 100 - p, 12, q);
            for (int k = 0; k < kPoints; ++k)
                EXPECT_EQ(high[size_t(k)], low[size_t(100 - k)]) << k;
        }
}

TEST(EQBandShapes, LowpassHasItsPassbandCornerAndStopband) {
    // a 0, q 0: passband 48 px up to point 20, the corner 6 px lower at 50, back to 0 by point 80.
    Points y = zeros();
    addLowpass(y.data(), kPoints, 50, 0, 0);
    for (int k = 0; k <= 20; ++k)
        EXPECT_EQ(y[size_t(k)], -48.0f) << k;
    EXPECT_NEAR(y[50], -42.0f, 1e-4);
    for (int k = 80; k < kPoints; ++k)
        EXPECT_EQ(y[size_t(k)], 0.0f) << k;
    for (int k = 21; k < 80; ++k)
        EXPECT_LT(y[size_t(k)], 0.0f) << k;
    // q 100: the corner rises 18 px above the passband.
    Points resonant = zeros();
    addLowpass(resonant.data(), kPoints, 50, 0, 100);
    EXPECT_NEAR(resonant[50], -66.0f, 1e-4);
}

TEST(EQBandShapes, BandpassHalvesFollowTheSmoothstep) {
    // q 0: edges 30 points either side, height G = -(a + 48).
    const double a = 10.0, G = -(a + 48.0);
    Points y = zeros();
    addBandpass(y.data(), kPoints, 50, float(a), 0);
    for (int k = 0; k < kPoints; ++k) {
        double expected = 0.0;
        if (k >= 20 && k < 50) {
            const double s = (k - 20) / 30.0;
            expected = G * (3 * s * s - 2 * s * s * s);
        } else if (k >= 50 && k < 80) {
            const double s = (k - 50) / 30.0;
            expected = G * (1 - 3 * s * s + 2 * s * s * s);
        }
        EXPECT_NEAR(y[size_t(k)], expected, 1e-3) << k;
    }
}

// Q below 0 would divide by zero in the bell and positions outside the points would index outside
// the array: both are taken into their ranges first (the run is under ASan and UBSan).
TEST(EQBandShapes, OutOfRangeQAndPositionsAreTakenIntoTheirRanges) {
    const ShapeFunction shapes[] = {addPeak, addLowShelf, addHighShelf, addLowpass, addHighpass, addBandpass};
    struct Case {
        float position, q, clampedPosition, clampedQ;
    };
    const Case cases[] = {{50, -20, 50, 0},      {50, 500, 50, 100}, {-10, 30, 0, 30},
                          {150, 30, 100, 30},    {-10, -20, 0, 0},   {150, 500, 100, 100},
                          {NAN, NAN, 0, 0},      {INFINITY, -INFINITY, 100, 0}};
    for (int shape = 0; shape < 6; ++shape)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " p " << c.position << " q " << c.q);
            Points y = zeros(), expected = zeros();
            shapes[shape](y.data(), kPoints, c.position, 16, c.q);
            shapes[shape](expected.data(), kPoints, c.clampedPosition, 16, c.clampedQ);
            for (int k = 0; k < kPoints; ++k) {
                ASSERT_TRUE(std::isfinite(y[size_t(k)])) << k;
                EXPECT_EQ(y[size_t(k)], expected[size_t(k)]) << k;
            }
        }
}

} // namespace

} // namespace eqbandshapestest
