// Blend modes, resampling kernels and compositing between contexts.
#include "gui/draw/AM_BlendModes.h"
#include "support/GoldenImage.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace compositingtest {

namespace {

using Pixel = std::array<int, 4>;

uint32_t word(const Pixel &inPixel) {
    return static_cast<uint32_t>(inPixel[0]) | static_cast<uint32_t>(inPixel[1]) << 8 |
           static_cast<uint32_t>(inPixel[2]) << 16 | static_cast<uint32_t>(inPixel[3]) << 24;
}

// blendPixel changes its destination in place, so the destination is copied into bytes first and
// the changed bytes are returned. The argument order is destination, then source.
Pixel blended(const Pixel &inDestination, const Pixel &inSource, int inMode) {
    uint8_t d[4];
    // The cast keeps only the low 8 bits, so callers must pass channels within 0..255 for the
    // blend to see what they wrote.
    for (int i = 0; i < 4; ++i)
        d[i] = static_cast<uint8_t>(inDestination[i]);
    AM_Context::blendPixel(d, word(inSource), inMode);
    return {d[0], d[1], d[2], d[3]};
}

// Widens the bytes to int so that a test can subtract them without wrapping and a failure prints
// numbers rather than characters.
Pixel pixelAt(const AM_Context &inContext, int inX, int inY) {
    uint8_t p[4];
    inContext.getPixel(p, inX, inY);
    return {p[0], p[1], p[2], p[3]};
}

// ---- Blend modes against worked cases ---------------------------------------------------------

struct BlendCase {
    const char *what;
    int mode;
    // The source comes first here, while blended() takes the destination first, so the test swaps
    // the two when it passes them on.
    Pixel source, destination, result;
};

// Colours are premultiplied by their alpha. In the half-covered case the destination keeps 127/255
// of its 200, about 100, and the alpha is 128 + 127 = 255. The results are compared exactly, so
// they include the rounding of the integer arithmetic: mode 10 over white gives 199, not 200.
const BlendCase kBlendCases[] = {
    {"normal over transparent copies", 1, {10, 20, 30, 40}, {0, 0, 0, 0}, {10, 20, 30, 40}},
    {"opaque normal replaces", 1, {1, 2, 3, 255}, {90, 80, 70, 255}, {1, 2, 3, 255}},
    {"normal half over opaque", 1, {64, 0, 0, 128}, {0, 0, 200, 255}, {64, 0, 100, 255}},
    {"multiply by white", 2, {255, 255, 255, 255}, {10, 100, 200, 255}, {10, 100, 200, 255}},
    {"multiply by black", 2, {0, 0, 0, 255}, {10, 100, 200, 255}, {0, 0, 0, 255}},
    {"screen with black", 3, {0, 0, 0, 255}, {10, 100, 200, 255}, {10, 100, 200, 255}},
    {"screen with white", 3, {255, 255, 255, 255}, {10, 100, 200, 255}, {255, 255, 255, 255}},
    {"difference of equal pixels", 9, {100, 100, 100, 255}, {100, 100, 100, 255}, {0, 0, 0, 255}},
    {"colour over white", 10, {200, 100, 50, 255}, {255, 255, 255, 255}, {199, 99, 49, 255}},
    {"colour over black", 10, {200, 100, 50, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
    {"darken keeps the darker", 5, {50, 150, 50, 255}, {100, 100, 100, 255}, {50, 100, 50, 255}},
    {"lighten keeps the lighter", 6, {50, 150, 50, 255}, {100, 100, 100, 255}, {100, 150, 100, 255}},
    {"mode past 10 does nothing", 11, {50, 150, 50, 255}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    {"negative mode does nothing", -1, {50, 150, 50, 255}, {1, 2, 3, 4}, {1, 2, 3, 4}},
};

// EXPECT rather than ASSERT lets the remaining rows run after a failure, and the text of the row
// names the case that failed.
TEST(BlendModes, WorkedCases) {
    for (const BlendCase &c : kBlendCases)
        EXPECT_EQ(blended(c.destination, c.source, c.mode), c.result) << c.what;
}

// The second source carries colour bytes of 90 under a zero alpha. Modes 2 to 10 have to ignore
// them and return the destination byte for byte, even when the destination itself is clear. Mode 1
// is left out because it still adds such colour bytes.
TEST(BlendModes, ClearSourceLeavesTheDestinationInModes2To10) {
    const Pixel destinations[] = {{10, 100, 200, 255}, {0, 0, 0, 0}, {30, 20, 10, 40}};
    const Pixel sources[] = {{0, 0, 0, 0}, {90, 90, 90, 0}};
    for (int mode = 2; mode <= 10; ++mode)
        for (const Pixel &d : destinations)
            for (const Pixel &s : sources)
                EXPECT_EQ(blended(d, s, mode), d) << AM_BlendModes::kModeNames[mode];
}

// ---- Outside oracle: the separable compositing formulas in double on premultiplied values ------

// The blend function B(Cb, Cs) of W3C Compositing and Blending on unpremultiplied values.
double separableBlend(int inMode, double cb, double cs) {
    // Both values are plain colours in 0..1, already divided by their alphas. In case 4 the two
    // branches meet at cb = 0.5, where each gives cs, so the result has no jump there. With cs =
    // 0.5, a cb of 0.25 gives 0.25 and a cb of 0.75 gives 0.75.
    switch (inMode) {
    case 2:
        return cb * cs;
    case 3:
        return cb + cs - cb * cs;
    case 4: // hard light with the layers swapped
        return cb <= 0.5 ? cs * 2.0 * cb : cs + (2.0 * cb - 1.0) - cs * (2.0 * cb - 1.0);
    case 5:
        return std::min(cb, cs);
    case 6:
        return std::max(cb, cs);
    case 9:
        return std::fabs(cb - cs);
    // Modes 7 and 8 do not arrive here, because oracleColour returns for them before it calls this
    // function. A mode added to the test's list needs its own case, or it would be checked against
    // a blend term of 0.
    default:
        return 0.0;
    }
}

// Result colour (0..1 premultiplied) of the mode: the SVG 1.2 forms for dodge and burn, the
// general W3C form co = cs (1 − αb) + cb (1 − αs) + αs αb B(Cb, Cs) for the others.
double oracleColour(int inMode, double s, double sa, double d, double da) {
    // The share of each layer where the other one does not cover. It is the same for all the
    // modes, so each branch below adds only the part where both layers overlap.
    const double rest = s * (1.0 - da) + d * (1.0 - sa);
    // The condition is cs + cb >= 1 multiplied through by sa * da, which avoids dividing by an
    // alpha. It also catches s = sa, so the divisor below it cannot be zero. With both alphas 1, s
    // = 0.5 and d = 0.25 the sum is 0.75, and the result is 0.25 / 0.5 = 0.5.
    if (inMode == 7) {
        if (s * da + d * sa >= sa * da)
            return sa * da + rest;
        return d * sa / (1.0 - s / sa) + rest;
    }
    // The mirror of the dodge test: at or below cs + cb = 1 the overlap contributes nothing. A
    // source of 0 ends here as long as d is not above da, so the division by s is not reached with
    // zero. With both alphas 1, s = 0.5 and d = 0.75 the result is 0.25 / 0.5 = 0.5.
    if (inMode == 8) {
        if (s * da + d * sa <= sa * da)
            return rest;
        return sa * (s * da + d * sa - sa * da) / s + rest;
    }
    // A zero alpha leaves no colour to recover, so 0 stands in for it. The choice does not affect
    // the result, because the blend term is multiplied by sa * da, which is then 0 as well.
    const double cb = da > 0.0 ? d / da : 0.0;
    const double cs = sa > 0.0 ? s / sa : 0.0;
    return rest + sa * da * separableBlend(inMode, cb, cs);
}

TEST(BlendModes, FollowTheSeparableFormulas) {
    // The smallest alphas leave only a few premultiplied levels, so rounding weighs most there;
    // 127 and 128, and 254 and 255, sit on either side of the half and full steps.
    const int alphas[] = {1, 2, 3, 17, 64, 127, 128, 200, 254, 255};
    const double fractions[] = {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0};
    // Modes 1 and 10 are absent because separableBlend has no formula for them.
    const int modes[] = {2, 3, 4, 5, 6, 7, 8, 9};
    // Indexed by the mode number itself, hence 11 entries for modes 0 to 10.
    double worst[11] = {};
    for (int mode : modes)
        for (int sa : alphas)
            for (int da : alphas)
                for (double fs : fractions)
                    for (double fd : fractions) {
                        // Every channel stays at or below the alpha, as a premultiplied pixel
                        // requires. With fs = 0.3 and sa = 200 the pixel is {60, 140, 100, 200},
                        // so one blend checks a fraction, its complement and the half.
                        const Pixel s = {static_cast<int>(std::lround(fs * sa)),
                                         static_cast<int>(std::lround((1.0 - fs) * sa)), sa / 2, sa};
                        // The channels are laid out differently from the source's, so the three
                        // channels of one blend pair different colours.
                        const Pixel d = {static_cast<int>(std::lround(fd * da)), da / 3,
                                         static_cast<int>(std::lround((1.0 - fd) * da)), da};
                        const Pixel out = blended(d, s, mode);
                        for (int ch = 0; ch < 3; ++ch) {
                            // The first half selects the pixels that take the dividing branch of
                            // dodge, in whole numbers; the second drops those whose divisor is
                            // under 64. For s = 160 and sa = 200 it is 255 - 204 = 51, which is
                            // skipped, while s = 100 gives 255 - 128 = 127 and is checked. Pixels
                            // in the saturated branch are still compared.
                            if (mode == 7 && s[ch] * da + d[ch] * sa < sa * da &&
                                255 - (256 * s[ch]) / sa < 64)
                                continue; // dodge's 8-bit divisor is coarse near S = Sa
                            // The oracle works on 0..1 and its result is scaled back to bytes
                            // without rounding, so the allowed error has to cover the rounding of
                            // the 8-bit result too.
                            const double expected = 255.0 * oracleColour(mode, s[ch] / 255.0, sa / 255.0,
                                                                         d[ch] / 255.0, da / 255.0);
                            const double error = std::fabs(out[ch] - expected);
                            worst[mode] = std::max(worst[mode], error);
                            // Dodge is allowed twice the error of the others because its small
                            // integer divisor magnifies rounding. The first failure ends the test,
                            // which keeps the thousands of combinations from flooding the log.
                            ASSERT_LE(error, mode == 7 ? 4.0 : 2.0)
                                << AM_BlendModes::kModeNames[mode] << " S " << s[ch] << "/" << sa << " D "
                                << d[ch] << "/" << da << " got " << out[ch];
                        }
                        // The alpha of two overlapping layers does not depend on the mode: the sum
                        // of both less their product. Two alphas of 128 give 128 + 128 - 64.25,
                        // about 191.75.
                        const double alpha = 255.0 * (sa / 255.0 + da / 255.0 - sa / 255.0 * da / 255.0);
                        ASSERT_LE(std::fabs(out[3] - alpha), 2.0) << AM_BlendModes::kModeNames[mode];
                    }
    // Reached only when every assertion held. It puts the largest error of each mode into the test
    // report, which shows how close a mode is to its limit.
    for (int mode : modes)
        RecordProperty(AM_BlendModes::kModeNames[mode], std::to_string(worst[mode]));
}

// Colour bytes above alpha come from damaged pixels: no crash, no wrapped byte.
TEST(BlendModes, ColourAboveAlphaNeitherCrashesNorWraps) {
    // Source over saturates instead of wrapping 410 to 154.
    EXPECT_EQ(blended({255, 255, 255, 255}, {255, 255, 255, 100}, 1), (Pixel{255, 255, 255, 255}));
    // Burn with a zero source byte over a destination byte above its alpha skips the division.
    EXPECT_EQ(blended({200, 200, 200, 100}, {0, 0, 0, 255}, 8)[3], 255);
    // Alpha and colour run independently, so a zero alpha meets a colour of 255 and a zero colour
    // meets an alpha of 255. These are the pairs where a formula that divides by one of them needs
    // a guard.
    for (int mode = 0; mode <= 10; ++mode)
        for (int sa : {0, 1, 64, 200, 255})
            for (int s : {0, 1, 100, 255})
                for (int da : {0, 1, 64, 255})
                    for (int d : {0, 1, 100, 255}) {
                        const Pixel out = blended({d, d, d, da}, {s, s, s, sa}, mode);
                        for (int v : out)
                            ASSERT_TRUE(v >= 0 && v <= 255);
                        // Source over adds a share of the destination to the source byte, so a
                        // result below the source can only come from wrapping. With s = 255, sa =
                        // 200 and d = 255 the sum is 255 + 55 = 310, which would wrap to 54.
                        if (mode == 1 && s >= sa && d >= da) { // saturated, never wrapped below the source
                            ASSERT_GE(out[0], std::min(s, 255));
                        }
                    }
}

// ---- Kernels -----------------------------------------------------------------------------------

TEST(Kernels, MitchellNetravaliAtItsKnots) {
    // The arguments are the distance from the sample, then B and C. B = 1, C = 0 is the cubic
    // B-spline with 2/3 at the centre and 1/6 at distance 1; B = 0, C = 0.5 is Catmull-Rom, which
    // has 1 at the centre and dips below zero between 1 and 2.
    EXPECT_NEAR(AM_Context::mitchellNetravaliWeight(0.0f, 1.0f, 0.0f), 2.0f / 3.0f, 1e-6);
    EXPECT_NEAR(AM_Context::mitchellNetravaliWeight(1.0f, 1.0f, 0.0f), 1.0f / 6.0f, 1e-6);
    EXPECT_NEAR(AM_Context::mitchellNetravaliWeight(-1.0f, 1.0f, 0.0f), 1.0f / 6.0f, 1e-6);
    EXPECT_NEAR(AM_Context::mitchellNetravaliWeight(0.0f, 0.0f, 0.5f), 1.0f, 1e-6);
    EXPECT_NEAR(AM_Context::mitchellNetravaliWeight(0.5f, 0.0f, 0.5f), 0.5625f, 1e-6);
    EXPECT_NEAR(AM_Context::mitchellNetravaliWeight(1.5f, 0.0f, 0.5f), -0.0625f, 1e-6);
    // The kernel ends at distance 2, so the comparison is exact: a tiny remainder there would mean
    // that more than four neighbours count.
    EXPECT_EQ(AM_Context::mitchellNetravaliWeight(2.0f, 0.0f, 0.5f), 0.0f);
    EXPECT_EQ(AM_Context::mitchellNetravaliWeight(-7.0f, 1.0f, 0.0f), 0.0f);
    const float kernels[][2] = {{1.0f, 0.0f}, {0.0f, 0.5f}, {1.0f / 3.0f, 1.0f / 3.0f}};
    for (const auto &k : kernels)
        for (int phase = 0; phase <= 10; ++phase) {
            // The position between two pixels. A phase of 0.3 puts the four neighbours at
            // distances 1.3, 0.3, 0.7 and 1.7. Their weights must add up to 1, or a flat area
            // would change its brightness with the phase.
            const float f = static_cast<float>(phase) / 10.0f;
            const float sum = AM_Context::mitchellNetravaliWeight(f + 1.0f, k[0], k[1]) +
                              AM_Context::mitchellNetravaliWeight(f, k[0], k[1]) +
                              AM_Context::mitchellNetravaliWeight(1.0f - f, k[0], k[1]) +
                              AM_Context::mitchellNetravaliWeight(2.0f - f, k[0], k[1]);
            EXPECT_NEAR(sum, 1.0f, 1e-5) << "B " << k[0] << " C " << k[1] << " phase " << f;
        }
}

// ---- Resampling --------------------------------------------------------------------------------

// An opaque grey ramp 10 x + 5 across the columns.
void paintRamp(AM_Context &ioContext) {
    for (int y = 0; y < ioContext.getHeight(); ++y)
        for (int x = 0; x < ioContext.getWidth(); ++x) {
            // The value fits a byte up to column 25, which holds 255. Wider contexts spill into
            // the neighbouring channels, but the alpha stays 255 because its byte is filled by the
            // OR.
            const uint32_t v = static_cast<uint32_t>(10 * x + 5);
            ioContext.setPixel(x, y, v | v << 8 | v << 16 | 0xFF000000u);
        }
}

TEST(Resampling, RampsStayRamps) {
    SoftwareContext source(24, 8);
    paintRamp(source);
    // Nearest pixel, algorithm 0, is not in the loop below, since it would turn the ramp into
    // steps.
    const float widths[] = {48.0f, 60.0f, 32.0f}; // × 2, × 2.5, × 4/3
    for (int algorithm = 1; algorithm <= 7; ++algorithm)
        for (float w : widths) {
            SoftwareContext destination(64, 16);
            // blendContext takes the algorithm from the destination, not from the source that is
            // being drawn.
            destination.setScaleAlgorithm(algorithm);
            source.blendContext(&destination, {0, 0, w, 16}, 1);
            const float sx = 24.0f / w;
            const double tolerance = algorithm == 1 ? 3.0 : 2.0;
            for (int i = 0; i < static_cast<int>(w); ++i) {
                // Target column i samples the source at i * sx with no half-pixel shift. At width
                // 48 column 10 lies at 5.0, so 55 is expected.
                const double u = i * static_cast<double>(sx);
                // The limits leave room for a kernel of four columns: at u = 21 it reads columns
                // 20 to 23, and 23 is the last one.
                if (u < 2.0 || u > 24.0 - 3.0)
                    continue; // away from the edges, where transparent black comes in
                // Rows 4 to 11 sample source rows 2 to 5.5, which keeps a kernel of four rows
                // inside the source as well.
                for (int j = 4; j < 12; ++j) {
                    const Pixel p = pixelAt(destination, i, j);
                    ASSERT_NEAR(p[0], 10.0 * u + 5.0, tolerance)
                        << AM_BlendModes::kScaleAlgorithmNames[algorithm] << " width " << w << " column "
                        << i;
                    ASSERT_NEAR(p[3], 255, algorithm == 1 ? 3 : 1);
                    // Colour must not exceed alpha after filtering, or the result would no longer
                    // be a valid premultiplied pixel.
                    ASSERT_LE(p[0], p[3]);
                }
            }
        }
}

TEST(Resampling, TheSourceSizeCopiesPixelForPixel) {
    SoftwareContext source(13, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            // The alpha runs from 40 to 220 across the columns. In column 0 of the last two rows
            // the green byte, 45 and 54, lies above the alpha of 40, so clamping colour to alpha
            // on this path would fail the comparison.
            const uint32_t a = static_cast<uint32_t>(40 + 15 * x);
            source.setPixel(x, y, (a / 2) | (static_cast<uint32_t>(y * 9) << 8) | a << 24);
        }
    // A smoothing kernel would mix in neighbours even at zero offset, so all eight algorithms have
    // to come down to a plain copy at this size. The destination is clear, which makes source over
    // return the source bytes unchanged.
    for (int algorithm = 0; algorithm <= 7; ++algorithm) {
        SoftwareContext destination(20, 10);
        destination.setScaleAlgorithm(algorithm);
        destination.setOrigin(2, 1);
        source.blendContext(&destination, {0, 0, 13, 7}, 1);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                ASSERT_EQ(pixelAt(destination, x + 2, y + 1), pixelAt(source, x, y)) << algorithm;
        // The column just left of the shifted target: it stays clear only if the origin moved the
        // whole copy.
        EXPECT_EQ(pixelAt(destination, 1, 1), (Pixel{0, 0, 0, 0}));
    }
}

TEST(Resampling, BilinearDoubleFadesTheLastColumn) {
    SoftwareContext source(8, 4);
    paintRamp(source);
    SoftwareContext destination(16, 8);
    destination.setScaleAlgorithm(1);
    source.blendContext(&destination, {0, 0, 16, 8}, 1);
    // Column 14 samples the source at 7.0, exactly its last column, so it is still almost opaque.
    // The margin of 3 allows for integer weights.
    EXPECT_GE(pixelAt(destination, 14, 2)[3], 252);
    const Pixel last = pixelAt(destination, 15, 2); // halfway to the transparent column past the edge
    EXPECT_NEAR(last[3], 127, 2);
    EXPECT_LE(last[0], last[3]);
}

TEST(Resampling, CatmullRomOverAHardEdgeStaysInRange) {
    SoftwareContext source(10, 10);
    // Opaque black meets opaque white, and below that half-covered grey. Halfway between the first
    // two white columns the Catmull-Rom weights would be -0.0625 on the black and 1.0625 on the
    // white, or 271 before clamping, so both the byte range and colour <= alpha are put to the
    // test.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            source.setPixel(x, y, x < 5 ? 0xFF000000u : (y < 5 ? 0xFFFFFFFFu : 0x80808080u));
    for (int algorithm : {3, 6}) {
        SoftwareContext destination(25, 25);
        destination.setScaleAlgorithm(algorithm);
        source.blendContext(&destination, {0, 0, 25, 25}, 1);
        bool overshootClamped = false;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) {
                const Pixel p = pixelAt(destination, x, y);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_LE(p[ch], p[3]) << algorithm << " at " << x << ", " << y;
                overshootClamped |= (p[3] == 255 && p[0] == 255);
            }
        EXPECT_TRUE(overshootClamped);
    }
}

TEST(Compositing, ModeZeroTakesTheDestinationsMode) {
    SoftwareContext source(4, 4), destination(4, 4), reference(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Red is the lowest byte, so this word is the pixel {0x60, 0x40, 0x20, 255} that the
            // expected value below is built from.
            source.setPixel(x, y, 0xFF204060u);
            destination.setPixel(x, y, 0xFF808080u);
            reference.setPixel(x, y, 0xFF808080u);
        }
    destination.setBlendMode(3);
    // Mode 0 stands for the mode set on the destination, here 3, so the result must equal a direct
    // screen blend of the two pixels.
    source.drawContext(&destination, {0, 0, 4, 4}, 0);
    const Pixel screen = blended({0x80, 0x80, 0x80, 255}, {0x60, 0x40, 0x20, 255}, 3);
    EXPECT_EQ(pixelAt(destination, 2, 2), screen);
    // Without a surface on either side nothing happens.
    SoftwareContext empty;
    empty.drawContext(&reference, {0, 0, 4, 4}, 1);
    source.drawContext(&empty, {0, 0, 4, 4}, 1);
    EXPECT_EQ(pixelAt(reference, 1, 1), (Pixel{0x80, 0x80, 0x80, 255}));
}

TEST(Compositing, BlendContextScaledUsesItsOwnAlgorithmAndNoOrigin) {
    SoftwareContext source(6, 6);
    paintRamp(source);
    SoftwareContext a(12, 12), b(12, 12);
    a.setOrigin(3, 3); // ignored by the scaled path
    // Here the algorithm is set on the source, unlike the blendContext tests, which set it on the
    // destination.
    source.setScaleAlgorithm(0);
    source.blendContextScaled(&a, {0, 0, 12, 12}, 2); // nearest: source over whatever the mode
    // Had the origin been applied, this pixel would lie outside the target and still be clear.
    EXPECT_EQ(pixelAt(a, 0, 0), pixelAt(source, 0, 0));
    EXPECT_EQ(pixelAt(a, 11, 11), pixelAt(source, 5, 5));
    source.setScaleAlgorithm(3);
    source.blendContextScaled(&b, {0, 0, 12, 12}, 1);
    // Column 5 at twice the size samples the source at 2.5, halfway between 25 and 35.
    EXPECT_NEAR(pixelAt(b, 5, 5)[0], 10 * 2.5 + 5, 2);
}

// A target wider than any fixed column table: every column is computed.
TEST(Compositing, WideTargetsKeepEveryColumn) {
    SoftwareContext source(2600, 2);
    paintRamp(source); // bytes wrap every 25.6 columns; only the alpha is checked
    SoftwareContext destination(5200, 2);
    destination.setScaleAlgorithm(2);
    source.blendContext(&destination, {0, 0, 5200, 2}, 1);
    // Column 5000 samples source column 2500. The limit is below 255 because both rows of this
    // source lie at an edge, where transparent rows can take a share.
    EXPECT_GE(pixelAt(destination, 5000, 0)[3], 200);
    destination.setScaleAlgorithm(6);
    source.blendContext(&destination, {0, 0, 5200, 2}, 1);
    EXPECT_GE(pixelAt(destination, 5190, 1)[3], 200);
}

// ---- Goldens: three offscreen layers in three modes through three scale algorithms ------------

void paintLayer(AM_Context &ioContext, int inKind) {
    const int w = ioContext.getWidth(), h = ioContext.getHeight();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            if (inKind == 0) { // an opaque diagonal gradient
                // Dividing by w - 1 and h - 1 makes the last column and row reach 255, and
                // requires a layer of at least 2 by 2 pixels.
                a = 255, r = 255 * x / (w - 1), g = 255 * y / (h - 1), b = 128;
            } else if (inKind == 1) { // a soft disc
                // The distance of the pixel's centre from the layer's centre, in radii. The alpha
                // is full up to 0.2, about half at 0.7 and zero from 1.2 on, which leaves the
                // corners clear: in a 12 by 12 layer they lie at about 1.3.
                const double d = std::hypot(x - w / 2.0 + 0.5, y - h / 2.0 + 0.5) / (w / 2.0);
                a = std::clamp(static_cast<int>(255 * (1.2 - d)), 0, 255);
                // The colours are fractions of the alpha, so they are premultiplied.
                r = a * 3 / 4, g = a / 4, b = a / 2;
            } else { // checks, half transparent
                a = ((x / 3 + y / 3) % 2) ? 160 : 255;
                r = g = b = ((x / 3 + y / 3) % 2) ? 20 : 230 * a / 255;
            }
            ioContext.setPixel(x, y, word({r, g, b, a}));
        }
}

TEST(Compositing, LayersMatchTheirGoldens) {
    SoftwareContext layers[3] = {SoftwareContext(16, 16), SoftwareContext(12, 12), SoftwareContext(9, 9)};
    for (int k = 0; k < 3; ++k)
        paintLayer(layers[k], k);
    // Only algorithm 3 may differ from its golden by one step; the others must match exactly.
    const struct {
        int algorithm;
        const char *name;
        int tolerance;
    } cases[] = {{0, "composite_nearest", 0},
                 {1, "composite_bilinear", 0},
                 {3, "composite_catrom", 1},
                 {6, "composite_catrom_table", 0}};
    for (const auto &c : cases) {
        SoftwareContext destination(48, 40);
        destination.setScaleAlgorithm(c.algorithm);
        // Moves the first target, which starts at x = 2, to column 0, so the goldens also depend
        // on the origin being applied.
        destination.setOrigin(-2, 0);
        // The order matters: multiply and overlay work on whatever the earlier layers left. The
        // sizes are not whole multiples of the layers, and the height of 27.5 ends in the middle
        // of a row.
        layers[0].blendContext(&destination, {2, 0, 40, 40}, 1);     // normal
        layers[1].blendContext(&destination, {10, 6, 30, 27.5f}, 2); // multiply
        layers[2].blendContext(&destination, {17, 12, 23, 23}, 4);   // overlay
        GoldenCheck check;
        check.tolerance = c.tolerance;
        EXPECT_TRUE(matchesGolden(c.name, destination, check));
    }
}

} // namespace

namespace {

// The straightforward nearest-pixel loop over every target pixel through getPixel, blendPixel and
// setPixel: the fast loops must give the same bytes, also where the target hangs off the
// destination and a fractional offset folds two columns onto column 0.
TEST(Compositing, NearestMatchesThePlainLoopOffTheEdges) {
    SoftwareContext source(11, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x)
            source.setPixel(x, y, word({x * 20, y * 25, 90, 200 + x}));
    // The first target hangs over all four sides, the second over the right and the bottom, and
    // the third lies wholly outside, so nothing may change there.
    const AM_Rect rects[] = {{-3.5f, -2.25f, 17, 13}, {5.5f, 4.0f, 7.5f, 9.0f}, {-20, -20, 10, 10}};
    for (const AM_Rect &r : rects)
        for (int mode : {1, 2, 7}) {
            SoftwareContext fast(10, 8), plain(10, 8);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x) {
                    fast.setPixel(x, y, 0xC0604020u + static_cast<uint32_t>(x));
                    plain.setPixel(x, y, 0xC0604020u + static_cast<uint32_t>(x));
                }
            // No algorithm is set on the destination, so the test relies on a fresh context
            // scaling by nearest pixel.
            source.blendContext(&fast, r, mode);
            const float sx = 11.0f / r.w, sy = 9.0f / r.h;
            // Counting while the index is below the size covers a started pixel too: a width of
            // 7.5 gives the eight columns 0 to 7.
            for (int j = 0; static_cast<float>(j) < r.h; ++j)
                for (int i = 0; static_cast<float>(i) < r.w; ++i) {
                    uint8_t s[4], d[4];
                    // Columns are truncated but rows are rounded, by adding 0.5. The fast loops
                    // must keep this difference, or rows would shift against the plain loop.
                    source.getPixel(s, static_cast<int>(static_cast<float>(i) * sx),
                                    static_cast<int>(0.5f + static_cast<float>(j) * sy));
                    // The cast truncates towards zero. With r.x = -3.5, column 3 gives -0.5 and
                    // column 4 gives 0.5, and both land on column 0, which is therefore blended
                    // twice. Rounding down instead would blend it once.
                    const int x = static_cast<int>(r.x + static_cast<float>(i));
                    const int y = static_cast<int>(r.y + static_cast<float>(j));
                    // There is no bounds check here; the loop counts on getPixel and setPixel
                    // accepting positions outside the surface.
                    plain.getPixel(d, x, y);
                    AM_Context::blendPixel(d, word({s[0], s[1], s[2], s[3]}), mode);
                    plain.setPixel(x, y, word({d[0], d[1], d[2], d[3]}));
                }
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 10; ++x)
                    ASSERT_EQ(pixelAt(fast, x, y), pixelAt(plain, x, y)) << r.x << " mode " << mode;
        }
    // Degenerate targets change nothing and do not fault.
    SoftwareContext destination(4, 4);
    destination.setScaleAlgorithm(2);
    // A width of 1e-30 gives a source step of about 4e30, far beyond the range of int, and a zero
    // size would divide by zero. Such targets have to be rejected before any position is
    // converted.
    for (const AM_Rect &r : {AM_Rect{0, 0, 1e-30f, 3}, AM_Rect{0, 0, -4, 4}, AM_Rect{0, 0, 0, 0}})
        source.blendContext(&destination, r, 1);
    EXPECT_EQ(pixelAt(destination, 0, 0), (Pixel{0, 0, 0, 0}));
}

} // namespace

} // namespace compositingtest

namespace compositingtest {

// Enlarged by nearest pixel, the rounded rows of the bottom edge read the source's last row: no
// row of the copy is left transparent.
TEST(Resampling, NearestDoubleCopiesTheLastRow) {
    SoftwareContext source(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            source.setPixel(x, y, 0xFF000000u | static_cast<uint32_t>(40 * x) | static_cast<uint32_t>(60 * y) << 8);
    SoftwareContext destination(12, 8);
    destination.setScaleAlgorithm(0);
    source.blendContext(&destination, {0, 0, 12, 8}, 1);
    // Target row 7 gives 0.5 + 7 * 0.5 = 4, one past the last source row, so the lookup has to be
    // held at row 3. Columns are only truncated, hence x / 2.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(pixelAt(destination, x, 7), pixelAt(source, x / 2, 3)) << "column " << x;
    EXPECT_TRUE(matchesGolden("compositing-nearest-double", destination.getBuffer(), 12, 8));
}

} // namespace compositingtest

namespace compositingtest {

namespace {

// One source row kind per row: clear runs of odd and even length, partly transparent pixels,
// opaque runs, a clear alpha under coloured bytes (not skipped: its colour still adds) and
// colour above alpha, each reaching the first and the last column somewhere.
uint32_t runPixel(int inX, int inY) {
    // The kind changes every three columns and moves on by one with each row. Row 0 starts with
    // kinds 0 and 1, six clear pixels, while row 1 starts with kind 1 alone, a clear run of three.
    const int kind = (inX / 3 + inY) % 6;
    switch (kind) {
    case 0:
    case 1:
        return 0; // clear
    case 2:
        return word({inX % 40, 30, 2 * inY, 60 + inX % 7}); // partly transparent
    case 3:
        return word({inX * 5 % 256, 255 - inY, 17, 255}); // opaque
    case 4:
        return inX % 2 ? word({90, 0, 5, 0}) : 0u; // clear alpha, coloured bytes
    default:
        return word({250, 200, 240, 100 + inX % 3}); // colour above alpha
    }
}

uint32_t groundPixel(int inX, int inY) {
    // The alpha goes through many values while green stays at 250, so most of the ground has
    // colour above alpha and the saturating addition is exercised too.
    return word({(inX * 13 + inY) % 256, 250, (inX * inY) % 256, (inX * 29 + inY * 7) % 256});
}

// The plain loop a pixel-for-pixel source over performs, in row and column order.
void plainSourceOver(const AM_Context &inSource, AM_Context &ioDestination, int inLeft, int inTop) {
    for (int j = 0; j < inSource.getHeight(); ++j)
        for (int i = 0; i < inSource.getWidth(); ++i) {
            uint8_t s[4], d[4];
            inSource.getPixel(s, i, j);
            const int x = inLeft + i, y = inTop + j;
            // Clipping is explicit here, so no off-surface position reaches getPixel or setPixel.
            // The offsets are whole numbers, so no two columns fall together.
            if (x < 0 || y < 0 || x >= ioDestination.getWidth() || y >= ioDestination.getHeight())
                continue;
            ioDestination.getPixel(d, x, y);
            AM_Context::blendPixel(d, word({s[0], s[1], s[2], s[3]}), 1);
            ioDestination.setPixel(x, y, word({d[0], d[1], d[2], d[3]}));
        }
}

} // namespace

// Source over at the source's own size skips clear pixels and copies opaque runs; the bytes must
// be exactly those of the per-pixel blend, whole, off every edge, and through the origin.
TEST(Compositing, SourceOverRunsMatchThePlainLoop) {
    SoftwareContext source(37, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x)
            source.setPixel(x, y, runPixel(x, y));
    // At x = -36 only the last source column lands on the destination, and at 39, -8 only a single
    // pixel does; the last two cases miss it entirely. The second case passes mode 0 and so relies
    // on a fresh context's own mode being normal.
    const struct {
        float x, y, originX, originY;
        int mode;
    } cases[] = {{0, 0, 0, 0, 1},     {2, 1, 0, 0, 0},   {-5, -2, 0, 0, 1},   {10, 4, 0, 0, 1},
                 {-36, 3, 0, 0, 1},   {39, -8, 0, 0, 1}, {3, 2, -4, 1, 1},    {0, 0, 20, 6, 1},
                 {-40, 0, 0, 0, 1},   {0, 12, 0, 0, 1}};
    for (const auto &c : cases) {
        SoftwareContext fast(40, 12), plain(40, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 40; ++x) {
                fast.setPixel(x, y, groundPixel(x, y));
                plain.setPixel(x, y, groundPixel(x, y));
            }
        fast.setOrigin(c.originX, c.originY);
        // The size equals the source's 37 by 9, which makes this a pixel-for-pixel copy without
        // resampling.
        source.blendContext(&fast, {c.x, c.y, 37, 9}, c.mode);
        plainSourceOver(source, plain, static_cast<int>(c.x + c.originX), static_cast<int>(c.y + c.originY));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(pixelAt(fast, x, y), pixelAt(plain, x, y))
                    << "at " << c.x << "," << c.y << " pixel " << x << "," << y;
    }
}

// A context drawn onto itself, shifted, reads what its earlier pixels wrote, as the plain loop does.
TEST(Compositing, SourceOverOntoItselfKeepsThePixelOrder) {
    SoftwareContext self(37, 9), plain(37, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x) {
            // Every fifth column gets at least half coverage, which breaks up the clear runs and
            // gives the shifted copy something to carry along.
            self.setPixel(x, y, runPixel(x, y) | (x % 5 == 0 ? 0x80000000u : 0u));
            plain.setPixel(x, y, runPixel(x, y) | (x % 5 == 0 ? 0x80000000u : 0u));
        }
    // Column x is written to column x + 1, which is the next one read. Copying a run as one block,
    // or working from right to left, would read old values and give other bytes.
    self.blendContext(&self, {1, 0, 37, 9}, 1);
    // Stops at column 35 because the last column has no neighbour on the right to be written to.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 36; ++x) {
            uint8_t s[4], d[4];
            plain.getPixel(s, x, y);
            plain.getPixel(d, x + 1, y);
            AM_Context::blendPixel(d, word({s[0], s[1], s[2], s[3]}), 1);
            plain.setPixel(x + 1, y, word({d[0], d[1], d[2], d[3]}));
        }
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(pixelAt(self, x, y), pixelAt(plain, x, y)) << x << "," << y;
}

} // namespace compositingtest
