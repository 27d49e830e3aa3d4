// The context's pixel filters: worked edge cases, outside formulas (one-pole impulse response,
// Gaussian kernel, gamma curve, HSV rotation, uniform noise), the shared colour formulas pixel by
// pixel, and the premultiplied invariant.
#include "gui/draw/AM_ColourValue.h"
#include "support/GoldenImage.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace contextfilterstest {

namespace {

using Pixel = std::array<int, 4>;

// Packs channel 0 into the lowest byte and alpha into the highest, the layout at() reads back by
// index. Each value must lie in 0..255, since a larger or negative one would spill into the
// neighbouring channels. The casts come before the shifts because 255 << 24 does not fit a signed
// int.
void fill(AM_Context &ioContext, const Pixel &inPixel) {
    for (int y = 0; y < ioContext.getHeight(); ++y)
        for (int x = 0; x < ioContext.getWidth(); ++x)
            ioContext.setPixel(x, y,
                               static_cast<uint32_t>(inPixel[0]) | static_cast<uint32_t>(inPixel[1]) << 8 |
                                   static_cast<uint32_t>(inPixel[2]) << 16 |
                                   static_cast<uint32_t>(inPixel[3]) << 24);
}

void put(AM_Context &ioContext, int inX, int inY, const Pixel &inPixel) {
    ioContext.setPixel(inX, inY,
                       static_cast<uint32_t>(inPixel[0]) | static_cast<uint32_t>(inPixel[1]) << 8 |
                           static_cast<uint32_t>(inPixel[2]) << 16 | static_cast<uint32_t>(inPixel[3]) << 24);
}

// Returns ints rather than bytes, so tests can subtract pixels and compare against negative or
// fractional expectations without wrapping.
Pixel at(const AM_Context &inContext, int inX, int inY) {
    uint8_t p[4];
    inContext.getPixel(p, inX, inY);
    return {p[0], p[1], p[2], p[3]};
}

// 64 × 64: a colour ramp under a disc whose alpha falls off softly, and a half-transparent band.
void drawTestCard(AM_Context &ioContext) {
    ioContext.setSize(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The centre lies between pixels 31 and 32, so the disc is symmetric on the 64-pixel
            // grid.
            const float d = std::hypot(x - 31.5f, y - 31.5f);
            // Alpha is full up to a distance of 23.625 (30 − 255 / 40) and reaches 0 at 30, so the
            // rim gives filters a range of partial alphas.
            int a = static_cast<int>(std::clamp((30.0f - d) * 40.0f, 0.0f, 255.0f));
            // The band replaces the disc's alpha across the whole row, so it also reaches columns
            // where the disc is fully transparent.
            if (y >= 52 && y < 58)
                a = 128;
            const int colour[3] = {x * 4, y * 4, 255 - x * 2};
            // Scaling by a / 255 with integer truncation keeps each colour at or below alpha,
            // because no entry of colour exceeds 255. At x = 63 in the band, red is 252 × 128 /
            // 255 = 126 under alpha 128.
            put(ioContext, x, y, {colour[0] * a / 255, colour[1] * a / 255, colour[2] * a / 255, a});
        }
    }
}

::testing::AssertionResult premultiplied(const AM_Context &inContext) {
    // Stops at the first offending pixel and reports its position and bytes. A surface without
    // pixels passes.
    for (int y = 0; y < inContext.getHeight(); ++y)
        for (int x = 0; x < inContext.getWidth(); ++x) {
            const Pixel p = at(inContext, x, y);
            if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3])
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") = " << p[0] << " "
                                                     << p[1] << " " << p[2] << " " << p[3];
        }
    return ::testing::AssertionSuccess();
}

// ---- The worked edge cases -------------------------------------------------------------------

struct EdgeCase {
    // Shown by SCOPED_TRACE when a check fails, so it should name the rule being tested.
    const char *what;
    int width, height;
    // The three steps run in the order prepare, run, check on one fresh context of the given size.
    // Check receives it as const, so it can inspect the result but not alter it.
    std::function<void(SoftwareContext &)> prepare;
    std::function<void(SoftwareContext &)> run;
    std::function<void(const SoftwareContext &)> check;
};

// ASSERT_EQ needs a function returning void and leaves just this helper, so a mismatch is reported
// once instead of for each pixel, and the caller carries on. A surface of no size passes without
// comparing anything.
void expectEveryPixel(const AM_Context &inContext, const Pixel &inExpected) {
    for (int y = 0; y < inContext.getHeight(); ++y)
        for (int x = 0; x < inContext.getWidth(); ++x)
            ASSERT_EQ(at(inContext, x, y), inExpected) << x << ", " << y;
}

std::vector<EdgeCase> edgeCases() {
    const auto opaque = [](SoftwareContext &c) { fill(c, {255, 100, 7, 255}); };
    return {
        {"fade 0.5 takes 255 to 126", 3, 2, opaque, [](SoftwareContext &c) { c.fade(0.5f); },
         [](const SoftwareContext &c) {
             // These bytes fit v × 127 >> 8, with 127 being 0.5 × 255 truncated: 255 gives 126,
             // 100 gives 49 and 7 gives 3. Plain halving would give 127 and 50, so the case pins
             // the rounding as well as the strength.
             expectEveryPixel(c, {126, 49, 3, 126});
         }},
        {"fade 0.002 clears", 3, 2, opaque, [](SoftwareContext &c) { c.fade(0.002f); },
         [](const SoftwareContext &c) {
             // 0.002 × 255 is 0.51, less than one whole step, so the result must be fully
             // transparent black with no colour left behind.
             expectEveryPixel(c, {0, 0, 0, 0});
         }},
        {"fade 1 keeps", 3, 2, opaque, [](SoftwareContext &c) { c.fade(1.0f); },
         [](const SoftwareContext &c) {
             // Full strength has to be an exact identity. Scaling by 255 / 256, as the 0.5 case
             // suggests, would turn 255 into 254.
             expectEveryPixel(c, {255, 100, 7, 255});
         }},
        {"a short mask covers only its rows", 2, 4, opaque,
         [](SoftwareContext &c) {
             // The mask is not filled, so this case relies on a new context starting out
             // transparent. It has two rows against the target's four, and rows 2 and 3 must keep
             // their bytes.
             SoftwareContext mask(2, 2);
             c.applyMask(&mask, 1.0f, false); // a transparent mask clears what it covers
         },
         [](const SoftwareContext &c) {
             EXPECT_EQ(at(c, 1, 1), (Pixel{0, 0, 0, 0}));
             EXPECT_EQ(at(c, 0, 2), (Pixel{255, 100, 7, 255}));
             EXPECT_EQ(at(c, 1, 3), (Pixel{255, 100, 7, 255}));
         }},
        {"an opaque mask darkens each byte by 1", 2, 2,
         [](SoftwareContext &c) {
             fill(c, {255, 1, 0, 200});
         },
         [](SoftwareContext &c) {
             SoftwareContext mask(2, 2);
             fill(mask, {0, 0, 0, 255});
             c.applyMask(&mask, 1.0f, false);
         },
         [](const SoftwareContext &c) {
             // The expected bytes fit v × 255 >> 8: 255 gives 254, 200 gives 199 and 1 gives 0.
             // The 0 in blue checks that the step down does not wrap round to 255.
             expectEveryPixel(c, {254, 0, 0, 199});
         }},
        {"an inverted opaque mask clears", 2, 2, opaque,
         [](SoftwareContext &c) {
             SoftwareContext mask(2, 2);
             fill(mask, {0, 0, 0, 255});
             c.applyMask(&mask, 1.0f, true);
         },
         [](const SoftwareContext &c) {
             expectEveryPixel(c, {0, 0, 0, 0});
         }},
        {"alphaToGrey copies the source alpha", 2, 2, opaque,
         [](SoftwareContext &c) {
             SoftwareContext source(1, 1);
             fill(source, {9, 9, 9, 77});
             c.alphaToGrey(&source);
         },
         [](const SoftwareContext &c) {
             // The source's alpha 77 goes into all four channels, while its colour 9 must not
             // appear. The source is a single pixel, so the rest of the target stays as it was.
             EXPECT_EQ(at(c, 0, 0), (Pixel{77, 77, 77, 77}));
             EXPECT_EQ(at(c, 1, 1), (Pixel{255, 100, 7, 255}));
         }},
        {"blur with zeros keeps", 5, 3, opaque, [](SoftwareContext &c) { c.blur(0, 0, 0, 0); },
         [](const SoftwareContext &c) {
             expectEveryPixel(c, {255, 100, 7, 255});
         }},
        {"blurPasses 0.5 leaves rows", 4, 3,
         [](SoftwareContext &c) {
             put(c, 1, 1, {255, 255, 255, 255});
         },
         [](SoftwareContext &c) { c.blurPasses(0.5f, 0.5f); },
         [](const SoftwareContext &c) {
             // The left and right neighbours stay empty while the pixel above picks something up,
             // so with these arguments the smear runs along columns and not along rows.
             EXPECT_EQ(at(c, 0, 1), (Pixel{0, 0, 0, 0}));
             EXPECT_EQ(at(c, 2, 1), (Pixel{0, 0, 0, 0}));
             EXPECT_NE(at(c, 1, 0), (Pixel{0, 0, 0, 0}));
         }},
        {"gamma 1 keeps opaque pixels", 3, 1, opaque, [](SoftwareContext &c) { c.adjustGamma(1.0f); },
         [](const SoftwareContext &c) {
             expectEveryPixel(c, {255, 100, 7, 255});
         }},
        {"brightness and contrast 0 keep opaque pixels (one step down at most)", 3, 1, opaque,
         [](SoftwareContext &c) { c.adjustBrightnessContrast(0.0f, 0.0f); },
         [](const SoftwareContext &c) {
             // One step of loss is allowed because the bytes pass through floating point: a result
             // just under a whole number truncates to the byte below.
             const Pixel p = at(c, 0, 0);
             const Pixel was = {255, 100, 7, 255};
             for (int i = 0; i < 4; ++i)
                 EXPECT_TRUE(p[i] == was[i] || p[i] == was[i] - 1) << i << ": " << p[i];
         }},
        {"colorize of grey at saturation 0 stays grey", 2, 1,
         [](SoftwareContext &c) {
             fill(c, {90, 90, 90, 180});
         },
         [](SoftwareContext &c) { c.colorize(200.0f, 0.0f); },
         [](const SoftwareContext &c) {
             const Pixel p = at(c, 0, 0);
             EXPECT_EQ(p[0], p[1]);
             EXPECT_EQ(p[1], p[2]);
             // Straight, the grey is 90 / 180 = 0.5, and 0.5 × 180 gives 90 again. The tolerance
             // covers truncation on the way back, but the three channels must still agree exactly.
             EXPECT_NEAR(p[0], 90, 1);
         }},
        {"desaturate keeps alpha 0", 2, 1,
         [](SoftwareContext &c) {
             put(c, 0, 0, {10, 20, 30, 0});
         },
         [](SoftwareContext &c) { c.desaturate(); },
         [](const SoftwareContext &c) {
             // With alpha 0 there is no straight colour to work from, so even colour bytes above
             // alpha must come through unchanged.
             EXPECT_EQ(at(c, 0, 0), (Pixel{10, 20, 30, 0}));
         }},
        {"adjustHSV 120 turns red to green", 2, 1,
         [](SoftwareContext &c) {
             fill(c, {255, 0, 0, 255});
         },
         [](SoftwareContext &c) { c.adjustHSV(120.0f, 1.0f, 1.0f); },
         [](const SoftwareContext &c) {
             // Red has hue 0, so adding 120 degrees lands exactly on green. The expected bytes
             // leave no room for rounding.
             expectEveryPixel(c, {0, 255, 0, 255});
         }},
        {"a surface of no size is left alone", 0, 0, [](SoftwareContext &) {},
         [](SoftwareContext &c) {
             // What matters here is that each call returns without touching a buffer that has no
             // pixels. The width check afterwards only confirms that the size did not change.
             c.fade(0.5f), c.blur(0.5f, 0.5f, 0.5f, 0.5f), c.gaussianBlur(3.0f), c.sharpen(1.0f);
             c.addNoise(1.0f, 3), c.adjustHSV(10.0f, 1.0f, 1.0f), c.blurPasses(0.5f, 0.0f);
         },
         [](const SoftwareContext &c) { EXPECT_EQ(c.getWidth(), 0); }},
    };
}

TEST(ContextFilters, EdgeCases) {
    for (const EdgeCase &c : edgeCases()) {
        SCOPED_TRACE(c.what);
        SoftwareContext context(c.width, c.height);
        c.prepare(context);
        c.run(context);
        c.check(context);
    }
}

TEST(ContextFilters, NoiseRepeatsWithItsSeedAndRunsOnWithoutOne) {
    SoftwareContext a(16, 16), b(16, 16), c(16, 16), d(16, 16);
    for (AM_Context *context : {&a, &b, &c, &d})
        fill(*context, {128, 128, 128, 255});
    a.addNoise(0.7f, 42);
    b.addNoise(0.7f, 42);
    // Compares the whole buffers as 16 × 16 pixels of four bytes with no padding between rows.
    EXPECT_EQ(0, std::memcmp(a.getBuffer(), b.getBuffer(), 16 * 16 * 4));
    // Both surfaces start identical and get the same strength, so a difference can come only from
    // the generator carrying on between calls. If each call restarted from a fixed seed, the
    // buffers would match.
    c.addRunningNoise(0.3f);
    d.addRunningNoise(0.3f);
    EXPECT_NE(0, std::memcmp(c.getBuffer(), d.getBuffer(), 16 * 16 * 4));
    // A negative seed is a valid seed: the low 32 bits of its product.
    SoftwareContext e(4, 4);
    fill(e, {128, 128, 128, 255});
    e.addNoise(1.0f, -2000000000);
    EXPECT_TRUE(premultiplied(e));
}

// ---- Outside oracles -------------------------------------------------------------------------

TEST(ContextFilters, OnePolePassFollowsTheImpulseResponse) {
    // s_n = k (1 − k)^n × 255 for a white pixel at the left edge of a black row.
    for (float coefficient : {0.5f, 0.25f, 0.8f}) {
        SoftwareContext context(12, 1);
        put(context, 0, 0, {255, 255, 255, 255});
        // Only the first coefficient is set, so a single pass runs from left to right and the
        // white pixel's trail can be read along the row.
        context.blur(coefficient, 0, 0, 0);
        const double k = 1.0 - coefficient;
        for (int n = 0; n < 12; ++n) {
            // For coefficient 0.5 this gives 127, 63, 31 and so on. As a float, 0.8 is slightly
            // above 0.8, so 255 × k falls just below 51 and the first pixel expects 50.
            const int expected = static_cast<int>(std::floor(255.0 * k * std::pow(1.0 - k, n)));
            // The first pixel has no earlier rounding behind it and must match exactly. Later ones
            // may be one off, as each depends on the value before it.
            EXPECT_NEAR(at(context, n, 0)[3], expected, n == 0 ? 0 : 1) << coefficient << " at " << n;
        }
        if (coefficient == 0.5f) {
            EXPECT_EQ(at(context, 0, 0)[0], 127);
        }
    }
}

// The bell curve without normalisation. The caller divides by the sum of the sampled weights once
// per axis.
double gaussian(double inD, double inSigma) {
    return std::exp(-inD * inD / (2 * inSigma * inSigma));
}

TEST(ContextFilters, GaussianSpreadsOnePixelAsTheKernel) {
    struct Case {
        // The table fits a half-width of the radius rounded up and a sigma of a third of the
        // radius, with radii below 1 treated as 1: 2.6 reaches 3 pixels, and 0.2 reaches 1 with
        // sigma 1/3.
        float radius;
        int half;
        double sigma;
    } cases[] = {{3.0f, 3, 1.0}, {0.2f, 1, 1.0 / 3.0}, {2.6f, 3, 2.6 / 3.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.radius);
        SoftwareContext context(21, 21);
        // The pixel sits 10 from every edge and the widest kernel here reaches 3, so edge handling
        // cannot affect the result.
        put(context, 10, 10, {255, 255, 255, 255});
        context.gaussianBlur(c.radius);
        double sum = 0.0;
        for (int d = -c.half; d <= c.half; ++d)
            sum += gaussian(d, c.sigma);
        for (int dy = -5; dy <= 5; ++dy)
            for (int dx = -5; dx <= 5; ++dx) {
                const bool inside = std::abs(dx) <= c.half && std::abs(dy) <= c.half;
                // The kernel is cut off at its half-width, so pixels beyond it expect 0 and not
                // the tail of the curve. For radius 3 the weights sum to about 2.506, which puts
                // the centre at 255 / 2.506² ≈ 40.6.
                const double expected =
                    inside ? 255.0 * gaussian(dx, c.sigma) / sum * gaussian(dy, c.sigma) / sum : 0.0;
                const Pixel p = at(context, 10 + dx, 10 + dy);
                EXPECT_NEAR(p[3], expected, 2) << dx << ", " << dy;
                EXPECT_EQ(p[0], p[3]); // symmetric channels stay equal
                // The pixel opposite the centre must match exactly, which a kernel shifted by one
                // or with unequal sides would fail even inside the tolerance above.
                EXPECT_EQ(p, at(context, 10 - dx, 10 - dy));
            }
    }
}

TEST(ContextFilters, GaussianKeepsAFlatFieldAndBoundsItsKernel) {
    SoftwareContext context(40, 40);
    fill(context, {200, 100, 50, 255});
    context.gaussianBlur(4.0f);
    // Stays 5 pixels away from the edges, more than the radius of 4, so each kernel lies wholly on
    // the flat colour. Weights that did not sum to 1 would show as a brighter or darker field.
    for (int y = 5; y < 35; ++y)
        for (int x = 5; x < 35; ++x) {
            const Pixel p = at(context, x, y);
            ASSERT_NEAR(p[3], 255, 1);
            ASSERT_NEAR(p[0], 200, 1);
        }
    // A script radius far past the kernel is used as the widest kernel, not an overrun.
    SoftwareContext wide(80, 8);
    fill(wide, {255, 255, 255, 255});
    wide.gaussianBlur(1000.0f);
    EXPECT_TRUE(premultiplied(wide));
    EXPECT_NEAR(at(wide, 40, 4)[3], at(wide, 40, 4)[0], 0);
    // Wider than the old fixed line.
    SoftwareContext long_(5000, 2);
    fill(long_, {10, 10, 10, 20});
    long_.gaussianBlur(2.0f);
    // Both columns are far from the row's ends in a flat field, so they must agree. A line buffer
    // or loop that stopped short of column 4500 would make them differ.
    EXPECT_EQ(at(long_, 4500, 0)[3], at(long_, 2500, 0)[3]);
}

TEST(ContextFilters, GammaFollowsThePowerCurve) {
    for (float gamma : {0.5f, 0.8f, 1.7f, 3.0f}) {
        SCOPED_TRACE(gamma);
        SoftwareContext opaque(256, 1);
        for (int c = 0; c < 256; ++c)
            put(opaque, c, 0, {c, c, c, 255});
        opaque.adjustGamma(gamma);
        for (int c = 0; c < 256; ++c) {
            // A gamma above 1 brightens and one below 1 darkens: at gamma 0.5, 128 becomes 255 ×
            // (128 / 255)² ≈ 64.
            const int expected = static_cast<int>(std::lround(255.0 * std::pow(c / 255.0, 1.0 / gamma)));
            ASSERT_NEAR(at(opaque, c, 0)[0], expected, 1) << c;
        }
        for (int alpha : {64, 128, 200}) {
            // One column for each colour from 0 to alpha, which is the full set of valid
            // premultiplied values at this alpha.
            SoftwareContext context(alpha + 1, 1);
            for (int c = 0; c <= alpha; ++c)
                put(context, c, 0, {c, c, c, alpha});
            context.adjustGamma(gamma);
            for (int c = 0; c <= alpha; ++c) {
                // The curve applies to the straight colour c / alpha and is then scaled back: at
                // alpha 128 and gamma 0.5, 32 becomes 128 × 0.25² = 8. Few colour levels at low
                // alpha make rounding coarser, hence the wider tolerance, but alpha itself must
                // not move.
                const double expected = alpha * std::pow(static_cast<double>(c) / alpha, 1.0 / gamma);
                ASSERT_NEAR(at(context, c, 0)[0], expected, 3) << alpha << ", " << c;
                ASSERT_EQ(at(context, c, 0)[3], alpha);
            }
        }
    }
}

TEST(ContextFilters, BrightnessAndContrastFollowTheClampedLine) {
    const float settings[][2] = {{0.2f, 0.0f}, {-0.3f, 0.5f}, {0.1f, -0.6f}, {0.0f, 2.0f}};
    for (const auto &s : settings) {
        SoftwareContext context(256, 1);
        // Green and blue carry different ramps, so a filter that mixed up channels would show in
        // red, the channel compared below.
        for (int c = 0; c < 256; ++c)
            put(context, c, 0, {c, 255 - c, c / 2, 255});
        context.adjustBrightnessContrast(s[0], s[1]);
        for (int c = 0; c < 256; c += 5) {
            // Contrast turns the line about mid-grey and brightness shifts it. For −0.3 and 0.5, c
            // = 200 gives 0.284 × 1.5 − 0.3 + 0.5 ≈ 0.626, or 159.75 as a byte. Truncation may
            // lose almost a full step, which the tolerance of 1.01 allows.
            const double v = std::clamp((c / 255.0 - 0.5) * (s[1] + 1.0) + s[0] + 0.5, 0.0, 1.0);
            ASSERT_NEAR(at(context, c, 0)[0], 255.0 * v, 1.01) << s[0] << " " << s[1] << " at " << c;
        }
    }
}

TEST(ContextFilters, NoiseIsUniformAroundTheColour) {
    // n is uniform on [-s, s) with s = 0.5 × 0.36 × 255; the stored byte is 128 + n truncated, so the
    // delta d = ⌊n⌋ has the probability of [d, d + 1) ∩ [-s, s). Ten bins of whole deltas, χ² at 1 %.
    SoftwareContext context(200, 200);
    // Mid-grey leaves room for the whole spread, about 82 to 174, so no sample is clipped at 0 or
    // at the opaque alpha and the distribution stays uniform.
    fill(context, {128, 128, 128, 255});
    context.addNoise(1.0f, 7);
    const double spread = 0.18 * 255.0;
    // With a spread of 45.9 the deltas run from −46 to 45, which makes 92 values.
    const int lowest = static_cast<int>(std::floor(-spread));
    const int values = static_cast<int>(std::floor(spread)) - lowest + 1;
    // 92 deltas do not divide evenly by ten, so a bin holds nine or ten of them. That is why the
    // expected counts are summed per delta instead of set to 4000 each.
    const auto binOf = [&](int inDelta) { return (inDelta - lowest) * 10 / values; };
    double expected[10] = {};
    // An inner delta expects 40000 / 91.8 ≈ 436 samples. The two end deltas cover only 0.9 of a
    // unit and expect correspondingly fewer.
    for (int d = lowest; d < lowest + values; ++d)
        expected[binOf(d)] +=
            40000.0 * (std::min(d + 1.0, spread) - std::max<double>(d, -spread)) / (2 * spread);
    int histogram[10] = {};
    double sum = 0.0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            const int delta = at(context, x, y)[0] - 128;
            // These bounds also protect the histogram, because a delta outside them could give an
            // index beyond its ten bins.
            ASSERT_GE(delta, lowest);
            ASSERT_LT(delta, lowest + values);
            // Flooring lowers the average by half a step, and adding 0.5 puts the mean back at 0.
            sum += delta + 0.5;
            ++histogram[binOf(delta)];
        }
    EXPECT_NEAR(sum / 40000.0, 0.0, 1.0);
    double chi2 = 0.0;
    for (int i = 0; i < 10; ++i)
        chi2 += (histogram[i] - expected[i]) * (histogram[i] - expected[i]) / expected[i];
    // The seed is fixed, so the statistic is the same on each run and the test cannot fail now and
    // then by chance.
    EXPECT_LT(chi2, 21.67) << "chi-squared at 1 % with 9 degrees of freedom";
}

// ---- Colour never above alpha ----------------------------------------------------------------

TEST(ContextFilters, FiltersKeepColourAtOrBelowAlpha) {
    struct Case {
        const char *what;
        std::function<void(AM_Context &)> run;
    } cases[] = {
        {"desaturate", [](AM_Context &c) { c.desaturate(); }},
        {"sharpen 2", [](AM_Context &c) { c.sharpen(2.0f); }},
        {"addNoise 1", [](AM_Context &c) { c.addNoise(1.0f, 99); }},
        {"running noise 1", [](AM_Context &c) { c.addRunningNoise(1.0f); }},
        {"colorize oversaturated", [](AM_Context &c) { c.colorize(30.0f, 3.0f); }},
        {"HSV boost", [](AM_Context &c) { c.adjustHSV(-400.0f, 5.0f, 5.0f); }},
        {"blur past 1", [](AM_Context &c) { c.blur(-0.5f, 1.5f, 0.3f, 0.3f); }},
        {"gamma 0", [](AM_Context &c) { c.adjustGamma(0.0f); }},
        {"gamma negative", [](AM_Context &c) { c.adjustGamma(-2.0f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a fresh card that already meets the invariant, so a failure belongs to
        // the filter being run and not to an earlier one.
        SoftwareContext context;
        drawTestCard(context);
        c.run(context);
        EXPECT_TRUE(premultiplied(context));
    }
    // White under desaturate stays white; half-transparent white keeps colour at alpha.
    SoftwareContext white(2, 1);
    put(white, 0, 0, {255, 255, 255, 255});
    put(white, 1, 0, {128, 128, 128, 128});
    white.desaturate();
    EXPECT_EQ(at(white, 0, 0), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(white, 1, 0), (Pixel{128, 128, 128, 128}));
    // Colour above alpha (from elsewhere) stays inside the gamma table.
    SoftwareContext broken(1, 1);
    put(broken, 0, 0, {250, 40, 0, 10});
    broken.adjustGamma(2.2f);
    // 250 and 40 both exceed alpha 10 and are held to it, while 0 stays 0.
    EXPECT_EQ(at(broken, 0, 0), (Pixel{10, 10, 0, 10}));
}

// ---- The colour filters and the shared colour formulas ---------------------------------------

// One pixel through the editor's scalar colour formulas: the straight colour through inAdjust,
// stored back premultiplied (A = ⌊a × 255⌋, colour ⌊c × A⌋ at most A); alpha 0 stays untouched.
Pixel throughFormulas(const Pixel &inPixel, const std::function<void(ColourValue &)> &inAdjust) {
    if (inPixel[3] == 0)
        return inPixel;
    ColourValue colour;
    ColourMath::setBytes(colour, inPixel[0], inPixel[1], inPixel[2], inPixel[3]);
    ColourMath::unpremultiply(colour);
    inAdjust(colour);
    // Converting NaN or an out-of-range float to int is undefined, so the range is tested first.
    // NaN fails both comparisons and becomes 0, negatives become 0, and values from 256 up,
    // infinity included, become 255.
    const auto floorByte = [](float inValue) {
        return inValue >= 0.0f && inValue < 256.0f ? static_cast<int>(inValue)
                                                   : (inValue >= 256.0f ? 255 : 0);
    };
    // Alpha makes the same trip through floating point and truncation as colour, and the truncated
    // alpha is what scales the colour below. Using colour.a directly could differ by a step.
    const int alpha = floorByte(colour.a * 255.0f);
    const float a = static_cast<float>(alpha);
    // The cap matters when the adjustment leaves a channel above 1: 1.5 at alpha 100 would store
    // 150, and is held to 100.
    return {std::min(floorByte(colour.r * a), alpha), std::min(floorByte(colour.g * a), alpha),
            std::min(floorByte(colour.b * a), alpha), alpha};
}

TEST(ContextFilters, ColourFiltersFollowTheSharedFormulasOnEveryPixel) {
    // Odd-sized, so a partly filled last block is covered: random bytes (colour above alpha
    // included), greys and ties between channels, and alpha 0.
    constexpr int kWidth = 67, kHeight = 23;
    std::vector<Pixel> pixels;
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform. The
    // top byte is used because the low bits of such a generator repeat after short periods.
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const int a = static_cast<int>(next()), m = static_cast<int>(next()), o = static_cast<int>(next());
        // The whole array is built for each pixel, so the generator advances four times whichever
        // kind is picked. Adding a draw here changes all the pixels that follow.
        const Pixel kinds[] = {{m, o, static_cast<int>(next()), a},
                               {m, m, m, a},
                               {m, m, o, a},
                               {o, m, m, a},
                               {m, o, m, a},
                               {a, a, a, a},
                               {m, o, a, 0},
                               {a * m / 255, a * o / 255, 0, a}};
        // A row is 67 pixels long, so the eight kinds shift by three columns from one row to the
        // next and each meets different positions within a block.
        pixels.push_back(kinds[i % 8]);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *what;
        std::function<void(AM_Context &)> filter;
        std::function<void(ColourValue &)> formula;
    };
    std::vector<Case> cases;
    // Besides an ordinary setting, these cover hues far outside one turn, negative factors, NaN
    // and infinity. The filter has to agree with the scalar formulas there too.
    const float hsv[][3] = {{40.0f, 0.8f, 1.1f}, {-400.0f, 5.0f, 5.0f}, {1e9f, 1.0f, 1.0f},
                            {nan, 1.0f, 1.0f},   {0.0f, nan, inf},      {359.9f, -1.0f, -2.0f}};
    for (const auto &h : hsv)
        cases.push_back({"adjustHSV", [h](AM_Context &c) { c.adjustHSV(h[0], h[1], h[2]); },
                         [h](ColourValue &c) {
                             // The order matters: the adjustment works on the hue, saturation and
                             // value that the first conversion produces, and the last conversion
                             // writes the result back to the channels that throughFormulas stores.
                             ColourMath::rgbToHsv(c);
                             ColourMath::adjustHsv(c, h[0], h[1], h[2]);
                             ColourMath::hsvToRgb(c);
                         }});
    const float tints[][2] = {{200.0f, 0.6f}, {360.0f, 1.0f}, {-30.0f, 2.0f}, {nan, 0.5f}, {1e7f, nan}};
    for (const auto &t : tints)
        cases.push_back({"colorize", [t](AM_Context &c) { c.colorize(t[0], t[1]); },
                         [t](ColourValue &c) {
                             ColourMath::rgbToHsv(c);
                             // Hue and saturation are replaced outright, so of the original colour
                             // only the value from the conversion survives.
                             c.hue = t[0];
                             c.saturation = t[1];
                             ColourMath::hsvToRgb(c);
                         }});
    // The line (c − 0.5)(contrast + 1) + brightness + 0.5 held to 0..1, NaN as 0.
    const float lines[][2] = {{0.1f, 0.3f}, {nan, 1.0f}, {0.5f, -inf}, {-0.2f, 4.0f}};
    for (const auto &l : lines)
        cases.push_back({"adjustBrightnessContrast",
                         [l](AM_Context &c) { c.adjustBrightnessContrast(l[0], l[1]); },
                         [l](ColourValue &c) {
                             for (float *channel : {&c.r, &c.g, &c.b}) {
                                 // With contrast −inf, a channel below 0.5 gives +inf and becomes
                                 // 1, and one above gives −inf and becomes 0. Exactly 0.5 gives 0
                                 // × −inf, which is NaN and becomes 0 through the v == v test.
                                 const float v = (*channel - 0.5f) * (l[1] + 1.0f) + l[0] + 0.5f;
                                 *channel = v <= 0.0f ? 0.0f : (v >= 1.0f ? 1.0f : (v == v ? v : 0.0f));
                             }
                         }});
    for (const Case &c : cases) {
        SoftwareContext context(kWidth, kHeight);
        for (int i = 0; i < kWidth * kHeight; ++i)
            put(context, i % kWidth, i / kWidth, pixels[i]);
        c.filter(context);
        // The comparison is exact, so the filter must round and truncate at the same points as the
        // scalar path. The first mismatch ends the test and prints the input pixel.
        for (int i = 0; i < kWidth * kHeight; ++i)
            ASSERT_EQ(at(context, i % kWidth, i / kWidth), throughFormulas(pixels[i], c.formula))
                << c.what << " on " << pixels[i][0] << " " << pixels[i][1] << " " << pixels[i][2] << " "
                << pixels[i][3];
    }
}

// ---- Golden strip ----------------------------------------------------------------------------

TEST(ContextFilters, TestCardThroughEachFilter) {
    // A filter's place in this list is its cell in the strip, so inserting or reordering entries
    // changes the golden image. The first entry does nothing and shows the plain card for
    // comparison. Noise appears only in its seeded form, since running noise would differ with the
    // calls made before it.
    const std::function<void(AM_Context &)> filters[] = {
        [](AM_Context &c) {},
        [](AM_Context &c) { c.fade(0.6f); },
        [](AM_Context &c) {
            // The mask's alpha rises from 0 at the left to 252 at the right, so the cell shows the
            // whole range of mask strengths.
            SoftwareContext mask(64, 64);
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    put(mask, x, y, {0, 0, 0, x * 4});
            c.applyMask(&mask, 0.9f, false);
        },
        [](AM_Context &c) { c.desaturate(); },
        [](AM_Context &c) { c.blur(0.6f, 0.6f, 0.6f, 0.6f); },
        [](AM_Context &c) { c.blurWeighted(0.0f, 0.2f, 0.8f, 0.0f, 0.9f, 0.2f, 0.0f, 0.5f); },
        [](AM_Context &c) { c.blurPasses(0.7f, 0.0f); },
        [](AM_Context &c) { c.adjustBrightnessContrast(0.1f, 0.6f); },
        [](AM_Context &c) { c.adjustGamma(2.2f); },
        [](AM_Context &c) { c.gaussianBlur(3.0f); },
        [](AM_Context &c) { c.sharpen(0.8f); },
        [](AM_Context &c) { c.addNoise(0.8f, 5); },
        [](AM_Context &c) { c.colorize(200.0f, 0.7f); },
        [](AM_Context &c) { c.adjustHSV(90.0f, 0.5f, 1.2f); },
    };
    const int count = static_cast<int>(std::size(filters));
    SoftwareContext strip(64 * count, 64);
    for (int i = 0; i < count; ++i) {
        SoftwareContext card;
        drawTestCard(card);
        filters[i](card);
        // Copied row by row because the strip's rows are longer than the card's: cell i starts i ×
        // 64 pixels into each strip row.
        for (int y = 0; y < 64; ++y)
            std::memcpy(strip.getBuffer() + (static_cast<size_t>(y) * strip.getWidth() + i * 64) * 4,
                        card.getBuffer() + static_cast<size_t>(y) * 64 * 4, 64 * 4);
    }
    GoldenCheck check;
    check.tolerance = 1;
    EXPECT_TRUE(matchesGolden("filters_test_card", strip, check));
}

} // namespace

} // namespace contextfilterstest
