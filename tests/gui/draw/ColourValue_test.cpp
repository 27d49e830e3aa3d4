/*
 * Checks the colour arithmetic: conversion between RGB and HSV, hue and saturation changes,
 * tinting, packing into words and bytes, and gradients. A ColourValue holds both its RGB and its
 * HSV fields, and a conversion reads one set and writes the other in place. Tests therefore
 * overwrite or leave unset the fields they expect to be filled, so that old contents can't pass
 * for a result. Results of float arithmetic are compared with a small tolerance, and exact
 * comparison is kept for values that must come out unchanged, clamped or truncated.
 */
#include "gui/draw/AM_ColourValue.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

ColourValue rgb(float inR, float inG, float inB, float inA = 1.0f) {
    ColourValue c;
    c.r = inR, c.g = inG, c.b = inB, c.a = inA;
    return c;
}

// The hexcone model's hues of the primaries and secondaries, and of orange between red and yellow.
struct HueCase {
    float r, g, b, hue;
};
class HexconeHue : public ::testing::TestWithParam<HueCase> {};

TEST_P(HexconeHue, PrimariesSecondariesAndOrange) {
    const HueCase c = GetParam();
    ColourValue colour = rgb(c.r, c.g, c.b);
    // The hue is returned, while saturation and value are written into the colour. For orange,
    // green is halfway between the lowest and the highest channel, so the hue is half of 60, which
    // is 30.
    EXPECT_FLOAT_EQ(ColourMath::rgbToHsv(colour), c.hue);
    EXPECT_FLOAT_EQ(colour.saturation, 1.0f);
    EXPECT_FLOAT_EQ(colour.value, 1.0f);
    ColourValue back;
    back.hue = c.hue, back.saturation = 1.0f, back.value = 1.0f;
    ColourMath::hsvToRgb(back);
    EXPECT_NEAR(back.r, c.r, 1e-6);
    EXPECT_NEAR(back.g, c.g, 1e-6);
    EXPECT_NEAR(back.b, c.b, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Table, HexconeHue,
                         ::testing::Values(HueCase{1, 0, 0, 0}, HueCase{1, 1, 0, 60}, HueCase{0, 1, 0, 120},
                                           HueCase{0, 1, 1, 180}, HueCase{0, 0, 1, 240},
                                           HueCase{1, 0, 1, 300}, HueCase{1, 0.5f, 0, 30}));

TEST(ColourMath, GreyHasNoHueAndComesBack) {
    ColourValue grey = rgb(0.5f, 0.5f, 0.5f);
    // All channels are equal, so the spread that the hue is normally divided by is zero. The
    // agreed answer is hue 0.
    EXPECT_EQ(ColourMath::rgbToHsv(grey), 0.0f);
    EXPECT_EQ(grey.saturation, 0.0f);
    EXPECT_EQ(grey.value, 0.5f);
    // Clears the channels, so the 0.5 below must come from the value field.
    grey.r = grey.g = grey.b = 0.0f;
    ColourMath::hsvToRgb(grey);
    EXPECT_EQ(grey.r, 0.5f);
    EXPECT_EQ(grey.g, 0.5f);
    EXPECT_EQ(grey.b, 0.5f);
    ColourValue black = rgb(0, 0, 0);
    ColourMath::rgbToHsv(black);
    // Black has a highest channel of 0 as well, so the saturation would be 0 / 0 without a case of
    // its own.
    EXPECT_EQ(black.saturation, 0.0f);
}

TEST(ColourMath, RgbToHsvToRgbOnAGrid) {
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            for (int k = 0; k < 10; ++k) {
                const ColourValue in = rgb(i / 9.0f, j / 9.0f, k / 9.0f, 0.25f);
                ColourValue c = in;
                ColourMath::rgbToHsv(c);
                EXPECT_GE(c.hue, 0.0f);
                // Colours between magenta and red can come out with a negative angle and have to
                // be brought up by 360, but 360 itself must not appear.
                EXPECT_LT(c.hue, 360.0f);
                // No channel can end up at -1, so one that the conversion forgets to write shows
                // up at once.
                c.r = c.g = c.b = -1.0f;
                ColourMath::hsvToRgb(c);
                EXPECT_NEAR(c.r, in.r, 1e-6) << i << " " << j << " " << k;
                EXPECT_NEAR(c.g, in.g, 1e-6) << i << " " << j << " " << k;
                EXPECT_NEAR(c.b, in.b, 1e-6) << i << " " << j << " " << k;
                EXPECT_EQ(c.a, 0.25f);
            }
}

TEST(ColourMath, HsvToRgbTreatsOutOfRangeInputs) {
    ColourValue c;
    c.hue = 360.0f, c.saturation = 1.0f, c.value = 1.0f; // 360 counts as 0: red
    ColourMath::hsvToRgb(c);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    c.hue = 120.0f, c.saturation = -0.5f, c.value = 0.75f; // negative saturation counts as 0: grey
    ColourMath::hsvToRgb(c);
    EXPECT_EQ(c.r, 0.75f);
    EXPECT_EQ(c.g, 0.75f);
    EXPECT_EQ(c.b, 0.75f);
}

TEST(ColourMath, AdjustHsvWrapsHueOnceAndClamps) {
    struct Case {
        float hue, shift, sf, vf, wantHue, wantS, wantV;
    };
    // 350 + 20 = 370 becomes 10, 10 - 30 = -20 becomes 340, and 200 + 500 = 700 becomes 340 after
    // a single step of 360. The factors multiply 0.5: 4 gives 2, held at 1, and -1 gives -0.5,
    // held at 0.
    const Case cases[] = {{350, 20, 1, 1, 10, 0.5f, 0.5f},
                          {10, -30, 1, 1, 340, 0.5f, 0.5f},
                          {100, 0, 4, 4, 100, 1, 1},
                          {100, 0, -1, -1, 100, 0, 0},
                          {200, 500, 1, 1, 340, 0.5f, 0.5f}};
    for (const Case &k : cases) {
        ColourValue c;
        c.hue = k.hue, c.saturation = 0.5f, c.value = 0.5f;
        ColourMath::adjustHsv(c, k.shift, k.sf, k.vf);
        EXPECT_FLOAT_EQ(c.hue, k.wantHue);
        EXPECT_EQ(c.saturation, k.wantS);
        EXPECT_EQ(c.value, k.wantV);
    }
}

TEST(ColourMath, TintKeepsTheVectorLength) {
    ColourValue grey = rgb(0.5f, 0.5f, 0.5f);
    ColourMath::tintWith(grey, rgb(1, 0, 0, 1));
    // Grey at 0.5 has the length sqrt(3 * 0.25), about 0.866, and all of it goes into the red
    // channel.
    EXPECT_NEAR(grey.r, std::sqrt(0.75f), 1e-6);
    EXPECT_EQ(grey.g, 0.0f);
    EXPECT_EQ(grey.b, 0.0f);
    EXPECT_EQ(grey.a, 1.0f);

    // Any opaque tint: the result points along the tint and keeps the length (below the cap).
    const ColourValue colours[] = {rgb(0.2f, 0.3f, 0.1f), rgb(0.4f, 0.1f, 0.3f, 0.5f),
                                   rgb(0.05f, 0.05f, 0.3f)};
    const ColourValue tints[] = {rgb(0.1f, 0.8f, 0.3f), rgb(1, 1, 1), rgb(0.3f, 0.2f, 0.9f)};
    for (const ColourValue &colour : colours)
        for (const ColourValue &tint : tints) {
            ColourValue c = colour;
            ColourMath::tintWith(c, tint);
            const float before = std::sqrt(colour.r * colour.r + colour.g * colour.g + colour.b * colour.b);
            EXPECT_NEAR(std::sqrt(c.r * c.r + c.g * c.g + c.b * c.b), before, 1e-6);
            const float tintLength = std::sqrt(tint.r * tint.r + tint.g * tint.g + tint.b * tint.b);
            // Says that green has the same share of both vectors, multiplied out so that nothing
            // is divided.
            EXPECT_NEAR(c.g * tintLength, tint.g * before, 1e-6);
            EXPECT_EQ(c.a, colour.a);
        }
}

TEST(ColourMath, TransparentTintChangesNothingAndBlackTintBlends) {
    const ColourValue colour = rgb(0.2f, 0.6f, 0.9f, 0.7f);
    ColourValue c = colour;
    ColourMath::tintWith(c, rgb(1, 0, 0, 0));
    EXPECT_EQ(c.r, colour.r);
    EXPECT_EQ(c.g, colour.g);
    EXPECT_EQ(c.b, colour.b);
    // A black tint has no direction: the factor stays 1 and the colour fades towards it.
    ColourMath::tintWith(c, rgb(0, 0, 0, 0.5f));
    // Half of the black tint is mixed in: 0.2 becomes 0.1 and 0.9 becomes 0.45.
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    EXPECT_FLOAT_EQ(c.b, 0.45f);
}

TEST(ColourMath, WordsAndBytes) {
    ColourValue c;
    // Red is in the top byte and alpha in the lowest. 0x80 is 128, and 128 / 255 is about 0.502.
    ColourMath::setPacked(c, 0xFF8000FFu);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_NEAR(c.g, 0.502f, 1e-3);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.a, 1.0f);
    // The way back truncates, so 128 / 255 * 255 must not slip just below 128 and lose a step.
    EXPECT_EQ(ColourMath::packedWord(c), 0xFF8000FFu);
    EXPECT_EQ(ColourMath::packedWord(rgb(0.5f, 0, 0, 0)), 0x7F000000u); // truncated, unsigned
    ColourMath::setBytes(c, 16, 32, 64, 128);
    EXPECT_EQ(ColourMath::packedWord(c), 0x10204080u);

    uint8_t bytes[4];
    ColourMath::premultipliedBytes(rgb(1, 0.5f, 0, 0.5f), bytes);
    // Colour times alpha times 255, truncated: 1 * 0.5 gives 127.5 and so 127, and 0.5 * 0.5 gives
    // 63.75 and so 63. Alpha itself isn't multiplied twice.
    EXPECT_EQ(bytes[0], 127);
    EXPECT_EQ(bytes[1], 63);
    EXPECT_EQ(bytes[2], 0);
    EXPECT_EQ(bytes[3], 127);
    ColourMath::premultipliedBytes(rgb(1, 1, 1, 1), bytes);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[3], 255);
}

TEST(ColourMath, UnpremultiplyDividesByAlpha) {
    ColourValue c = rgb(0.25f, 0.5f, 0.125f, 0.5f);
    ColourMath::unpremultiply(c);
    EXPECT_EQ(c.r, 0.5f);
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_EQ(c.b, 0.25f);
    EXPECT_EQ(c.a, 0.5f);
}

// A gradient of stops at its own location 0 (red), 0.3 (green), 0.7 (blue) and 1 (white).
ColourValue gradientAt(float inPosition) {
    static const ColourValue stops[] = {rgb(1, 0, 0), rgb(0, 1, 0), rgb(0, 0, 1), rgb(1, 1, 1)};
    static const float locations[] = {0.0f, 0.3f, 0.7f, 1.0f};
    // The walk starts from the first stop and then visits all of them in rising order, the first
    // included. It keeps no list, so the position has to be known beforehand.
    ColourMath::GradientWalk walk(stops[0], locations[0], inPosition);
    for (int i = 0; i < 4; ++i)
        walk.visit(stops[i], locations[i]);
    return walk.result();
}

TEST(ColourMath, GradientIsLinearBetweenStopsAndHeldOutside) {
    const float locations[] = {0.0f, 0.3f, 0.7f, 1.0f};
    const ColourValue stops[] = {rgb(1, 0, 0), rgb(0, 1, 0), rgb(0, 0, 1), rgb(1, 1, 1)};
    // Nine positions in each of the three gaps, both ends included, so the two inner stops are
    // tested from either side.
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k <= 8; ++k) {
            const float t = k / 8.0f;
            const float x = locations[s] + (locations[s + 1] - locations[s]) * t;
            const ColourValue c = gradientAt(x);
            // Worked out again from x rather than taken from t, so that the rounding in x doesn't
            // count as an error of the gradient.
            const float f = (x - locations[s]) / (locations[s + 1] - locations[s]);
            EXPECT_NEAR(c.r, stops[s].r + (stops[s + 1].r - stops[s].r) * f, 1e-5) << x;
            EXPECT_NEAR(c.g, stops[s].g + (stops[s + 1].g - stops[s].g) * f, 1e-5) << x;
            EXPECT_NEAR(c.b, stops[s].b + (stops[s + 1].b - stops[s].b) * f, 1e-5) << x;
        }
    // Before the first stop the colour stays red, and after the last it stays white; the slope
    // isn't carried on.
    EXPECT_EQ(gradientAt(-3.0f).r, 1.0f);
    EXPECT_EQ(gradientAt(-3.0f).g, 0.0f);
    EXPECT_EQ(gradientAt(7.0f).g, 1.0f);
    EXPECT_EQ(gradientAt(7.0f).b, 1.0f);
}

} // namespace
