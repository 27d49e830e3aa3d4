// The table pitch converters against 110 * 2^((v - 69) / 12) in double.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "sources/CurveOsc.h"
#include "sources/CurveOscPitch.h"

namespace {
double reference(double inPitch) {
    return 110.0 * std::pow(2.0, (inPitch - 69.0) / 12.0);
}
double relativeError(float inPitch) {
    return std::fabs(CurveOscPitch::toFrequency(inPitch) / reference(inPitch) - 1.0);
}
} // namespace

// Each sixteenth of an octave is a cubic in the fraction c: 261.6255653 * 2^(0.75 (s + c) / 12).
TEST(CurveOscPitch, EveryRowFitsItsSegment) {
    for (int s = 0; s < 16; ++s) {
        const float *row = CurveOscPitch::kCubicRows[s];
        double worst = 0.0;
        for (int i = 0; i < 32768; ++i) {
            const float c = float(i) / 32768.0f;
            const float cubic = ((row[0] * c + row[1]) * c + row[2]) * c + row[3];
            const double exact = 261.6255653 * std::pow(2.0, 0.75 * (s + double(c)) / 12.0);
            worst = std::max(worst, std::fabs(cubic / exact - 1.0));
        }
        EXPECT_LT(worst, 1.5e-6) << "row " << s;
    }
}

// Over a dense sweep the converter is within the fit of the pitch that the float v / 192 + 1
// carries, and within the fit plus that float's rounding (192 * 2^-24 semitones and the
// product's) of the pitch asked for.
TEST(CurveOscPitch, DenseSweepOfTheTableRange) {
    double worstCarried = 0.0, worstAsked = 0.0;
    float worstPitch = 0.0f;
    for (int i = 0; i < 192 * 4096; ++i) {
        const float pitch = static_cast<float>(i) / 4096.0f + 0.0001f * static_cast<float>(i % 7);
        const uint32_t bits = std::bit_cast<uint32_t>(pitch * 0.0052083335f + 1.0f);
        const double carried = double(bits & 0x7FFFFFu) / 8388608.0 * 192.0;
        const double f = CurveOscPitch::toFrequency(pitch);
        worstCarried = std::max(worstCarried, std::fabs(f / reference(carried) - 1.0));
        if (relativeError(pitch) > worstAsked)
            worstAsked = relativeError(pitch), worstPitch = pitch;
    }
    EXPECT_LT(worstCarried, 1.5e-6);
    EXPECT_LT(worstAsked, 2.5e-6) << "at pitch " << worstPitch;
}

TEST(CurveOscPitch, StoredRowsAreThePublishedOnes) {
    const float row0[4] = {0.0108642578f, 0.234680176f, 11.337616f, 261.62558f};
    const float row12[4] = {0.0182800293f, 0.39465332f, 19.0675201f, 440.000031f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(CurveOscPitch::kCubicRows[0][k], row0[k]);
        EXPECT_EQ(CurveOscPitch::kCubicRows[12][k], row12[k]);
    }
    // Note 93 is the start of row 12 of octave 7: 440 Hz from its constant term alone.
    EXPECT_EQ(CurveOscPitch::toFrequency(93.0f), 440.000031f);
}

TEST(CurveOscPitch, PitchesOutsideTheTableTakeTheirOwnOctave) {
    for (float pitch : {-52.0f, -0.001f, -12.0f, 191.99999f, 192.0f, 202.0f, 250.0f, 300.5f})
        EXPECT_LT(relativeError(pitch), 2.5e-6) << pitch;
    for (float pitch : {-5000.0f, 5000.0f, std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        const float f = CurveOscPitch::toFrequency(pitch);
        EXPECT_TRUE(std::isfinite(f) && f > 0.0f) << pitch;
    }
    EXPECT_EQ(CurveOscPitch::toFrequency(std::numeric_limits<float>::quiet_NaN()),
              CurveOscPitch::toFrequency(0.0f));
}

TEST(CurveOscPitch, PairAndQuadConvertInPlace) {
    float a = 69.0f, b = 81.0f;
    CurveOscPitch::toFrequencyPair(&a, &b);
    EXPECT_EQ(a, CurveOscPitch::toFrequency(69.0f));
    EXPECT_NEAR(b, 220.0, 220.0 * 1.5e-6);
    float q[4] = {0.0f, 57.0f, 250.0f, -52.0f};
    CurveOscPitch::toFrequencyQuad(&q[0], &q[1], &q[2], &q[3]);
    const double expected[4] = {reference(0), 55.0, reference(250), reference(-52)};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(q[k], expected[k], expected[k] * 1.5e-6) << k;
}

// The four-lane form is the single conversion lane by lane, bit for bit, in and out of the table.
TEST(CurveOscPitch, QuadIsTheSingleConversionPerLane) {
    for (int i = -400; i < 1000; ++i) {
        const float base = float(i) * 0.2371f;
        float q[4] = {base, base + 0.013f, -base, base * 1.7f};
        const float given[4] = {q[0], q[1], q[2], q[3]};
        CurveOscPitch::toFrequencyQuad(&q[0], &q[1], &q[2], &q[3]);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(std::bit_cast<uint32_t>(q[k]),
                      std::bit_cast<uint32_t>(CurveOscPitch::toFrequency(given[k])))
                << given[k];
    }
}
