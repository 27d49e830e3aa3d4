// Perlin and Worley textures: lattice zeros, bounds, the range rule, brute-force nearest points,
// repeatability and goldens.
#include "gui/draw/AM_NoiseTextures.h"

#include "gui/AM_Colour.h"
#include "support/GoldenImage.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>

namespace noisetexturestest {

namespace {

using Pixel = std::array<int, 4>;
namespace NT = AM_NoiseTextures;

// Packs R into the low byte. The channels must lie in 0..255, because a larger value would spill
// into the next channel.
void put(AM_Context &ioContext, int inX, int inY, const Pixel &inPixel) {
    ioContext.setPixel(inX, inY,
                       static_cast<uint32_t>(inPixel[0]) | static_cast<uint32_t>(inPixel[1]) << 8 |
                           static_cast<uint32_t>(inPixel[2]) << 16 | static_cast<uint32_t>(inPixel[3]) << 24);
}

// Widens the bytes to int so that pixels compare and print as numbers.
Pixel at(const AM_Context &inContext, int inX, int inY) {
    uint8_t p[4];
    inContext.getPixel(p, inX, inY);
    return {p[0], p[1], p[2], p[3]};
}

// Opaque white disc on transparent, with a half-transparent ring.
void drawShape(AM_Context &ioContext, int inSize) {
    ioContext.setSize(inSize, inSize);
    ioContext.clear();
    for (int y = 0; y < inSize; ++y)
        for (int x = 0; x < inSize; ++x) {
            const float d = std::hypot(x - inSize / 2.0f, y - inSize / 2.0f);
            // The radii scale with the size: at 32 the disc reaches 11.2 pixels and the ring 14.4.
            const int a = d < inSize * 0.35f ? 255 : (d < inSize * 0.45f ? 128 : 0);
            // Alpha goes into the colour channels too, which makes this premultiplied white.
            put(ioContext, x, y, {a, a, a, a});
        }
}

// Integer coordinates doubled per octave stay integers, so each octave adds exactly 0 and the sum
// can be compared without a tolerance. Negative coordinates are included, where rounding towards
// zero would pick the wrong cell.
TEST(NoiseTextures, PerlinVanishesOnItsLattice) {
    for (int octaves : {1, 2, 5, 9})
        for (int x = -6; x <= 6; x += 3)
            for (int y = -5; y <= 5; y += 2)
                EXPECT_EQ(NT::perlinNoise2D(x, y, 2.0, 2.0, octaves), 0.0)
                    << x << ", " << y << ", " << octaves;
}

TEST(NoiseTextures, PerlinOctaveStaysWithinHalfTheSquareRootOfTwo) {
    // A fixed seed repeats the same points on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> coordinate(-300.0, 300.0);
    double largest = 0.0;
    for (int i = 0; i < 100000; ++i)
        largest = std::max(largest,
                           std::fabs(NT::perlinNoise2D(coordinate(random), coordinate(random), 2.0, 2.0, 1)));
    EXPECT_LE(largest, std::sqrt(2.0) / 2.0);
    // Without a lower bound, noise that is 0 everywhere would pass as well.
    EXPECT_GT(largest, 0.3);
}

TEST(NoiseTextures, TablesAreFilledTheSameEachTime) {
    // The value is taken at a point off the lattice, since a lattice point gives 0 whatever the
    // tables hold.
    const double before = NT::perlinNoise2D(0.37, 1.61, 2.0, 2.0, 4);
    NT::refillTables();
    EXPECT_EQ(NT::perlinNoise2D(0.37, 1.61, 2.0, 2.0, 4), before);
}

TEST(NoiseTextures, FillsKeepAlphaAndTransparentPixels) {
    AM_Colour gradient;
    gradient.setRGBA(1.0f, 0.5f, 0.0f, 1.0f);
    struct Case {
        const char *what;
        // std::function is needed because one of the fills captures the gradient; a plain function
        // pointer could not hold it.
        std::function<void(AM_Context &)> fill;
    } cases[] = {
        {"perlin", [](AM_Context &c) { NT::perlinFill(c, 4.0, 4.0, 2.0, 2.0, 4); }},
        {"perlin gradient",
         [&](AM_Context &c) { NT::perlinGradientFill(c, 4.0, 4.0, 2.0, 2.0, 4, gradient); }},
        {"worley", [](AM_Context &c) { NT::worleyFill(c, 3, 2.0f); }},
        {"perlin alpha 0", [](AM_Context &c) { NT::perlinFill(c, 4.0, 4.0, 0.0, 2.0, 3); }},
        {"perlin far out", [](AM_Context &c) { NT::perlinFill(c, 100.0, 100.0, 2.0, 9.0, 9); }},
        {"perlin no octaves", [](AM_Context &c) { NT::perlinFill(c, 4.0, 4.0, 2.0, 2.0, 0); }},
        {"worley far out", [](AM_Context &c) { NT::worleyFill(c, 2000000000, 60000.0f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SoftwareContext context;
        drawShape(context, 32);
        // Fills overwrite the surface in place, so the same shape is drawn a second time to serve
        // as the state before.
        SoftwareContext before;
        drawShape(before, 32);
        c.fill(context);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const Pixel p = at(context, x, y);
                const Pixel was = at(before, x, y);
                ASSERT_EQ(p[3], was[3]) << x << ", " << y;
                // Premultiplied colour may not exceed alpha. Where alpha is 0 this also forces the
                // three colour channels to 0.
                ASSERT_LE(std::max({p[0], p[1], p[2]}), p[3]) << x << ", " << y;
            }
    }
    // Octaves 0: every value 0, the range is empty, every colour 0.
    SoftwareContext flat;
    drawShape(flat, 16);
    NT::perlinFill(flat, 4.0, 4.0, 2.0, 2.0, 0);
    // (8, 8) is the centre of the disc, so the opaque alpha of 255 stays while the colour goes to
    // 0.
    EXPECT_EQ(at(flat, 8, 8), (Pixel{0, 0, 0, 255}));
    // A surface narrower than a pixel is left alone.
    SoftwareContext none;
    NT::perlinFill(none, 1.0, 1.0, 2.0, 2.0, 3);
    NT::worleyFill(none, 1, 1.0f);
}

TEST(NoiseTextures, PerlinRangeStartsAtOneAndZero) {
    // A 1 × 1 surface has one value v at (0, 0): the lattice point, so v = 0 and min = max = 0.
    // On a 2 × 1 surface the values are 0 and v: with v > 0 the range is 0..v and the pixel at v
    // is white; with every value above 1 min would stay at 1.
    SoftwareContext context(2, 1);
    // Both pixels are opaque so that the grey written equals the position in the range times 255.
    put(context, 0, 0, {255, 255, 255, 255});
    put(context, 1, 0, {255, 255, 255, 255});
    // The step is 1 / max(2, 1) = 0.5, so the second pixel is sampled at 0.5 * 0.7 = 0.35 on x and
    // at 0 on y.
    const double v = NT::perlinNoise2D(0.5 * 0.7, 0.0, 2.0, 2.0, 1);
    NT::perlinFill(context, 0.7, 1.0, 2.0, 2.0, 1);
    // The sign of v depends on the noise tables, so either outcome is accepted and checked against
    // its own range.
    if (v > 0.0) {
        EXPECT_EQ(at(context, 1, 0)[0], 255);
        EXPECT_EQ(at(context, 0, 0)[0], 0);
    } else {
        // Both values at or below 0: max stays 0, the lattice value 0 is the top.
        EXPECT_EQ(at(context, 0, 0)[0], 255);
        EXPECT_EQ(at(context, 1, 0)[0], 0);
    }
}

// The feature points of one cell, as a brute-force oracle written from the hash's definition.
std::vector<std::pair<float, float>> cellPoints(int inX, int inY, int32_t inSeed) {
    // The arithmetic is unsigned so that negative cells and seeds wrap modulo 2^32 without
    // undefined behaviour. y enters only after the first multiplication, which keeps cell (x, y)
    // apart from (y, x).
    uint32_t state =
        ((((static_cast<uint32_t>(inX) + static_cast<uint32_t>(inSeed)) ^ 2166136261u) * 16777619u) ^
         static_cast<uint32_t>(inY)) *
        16777619u;
    state = state * 1103515245u + 12345u;
    // Three bits give 0 to 7, plus one: a cell holds between 1 and 8 points and is never empty.
    const int count = static_cast<int>((state >> 16) & 7) + 1;
    std::vector<std::pair<float, float>> points;
    for (int k = 0; k < count; ++k) {
        float f[2];
        for (float &v : f) {
            state = state * 1103515245u + 12345u;
            // The low 23 bits become the mantissa of a float in [1, 2), and subtracting 1 gives
            // [0, 1). Bits 0x400000 make 1.5 and so the offset 0.5.
            v = std::bit_cast<float>((state & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
        }
        // One more step is taken per point and its value dropped. Leaving it out would shift the
        // offsets of the points that follow.
        state = state * 1103515245u + 12345u;
        points.emplace_back(inX + f[0], inY + f[1]);
    }
    return points;
}

TEST(NoiseTextures, WorleyIsTheNearestFeaturePoint) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    for (int32_t seed : {0, 7, -123456, 2000000000}) {
        for (int i = 0; i < 400; ++i) {
            const float x = coordinate(random), y = coordinate(random);
            float nearest = 1e9f;
            // Only distances below 1 count, and a point that near lies at most one cell away.
            // Searching two cells each way therefore leaves a margin.
            for (int cx = static_cast<int>(std::floor(x)) - 2; cx <= static_cast<int>(std::floor(x)) + 2;
                 ++cx)
                for (int cy = static_cast<int>(std::floor(y)) - 2; cy <= static_cast<int>(std::floor(y)) + 2;
                     ++cy)
                    for (const auto &[px, py] : cellPoints(cx, cy, seed))
                        nearest = std::min(nearest, (x - px) * (x - px) + (y - py) * (y - py));
            const float f1 = NT::worleyF1(x, y, seed);
            // Beyond a squared distance of 1 the function returns exactly 1, so the tolerance is
            // needed only below that cap.
            if (nearest < 1.0f)
                ASSERT_NEAR(f1, nearest, 1e-5f) << x << ", " << y << " seed " << seed;
            else
                ASSERT_EQ(f1, 1.0f);
        }
        // On a feature point the distance is 0 (up to the float rounding of cell + offset).
        const auto point = cellPoints(3, -4, seed).front();
        // Adding an offset to cell 3 or -4 rounds away some of its low bits, so the distance may
        // be tiny instead of 0.
        EXPECT_LT(NT::worleyF1(point.first, point.second, seed), 1e-12f);
        const auto inside = cellPoints(0, 0, seed).front();
        EXPECT_EQ(NT::worleyF1(inside.first, inside.second, seed), 0.0f); // exact inside cell 0
    }
}

TEST(NoiseTextures, WorleyRepeatsForTheSameSeedAndZoom) {
    SoftwareContext a, b, c;
    drawShape(a, 40);
    drawShape(b, 40);
    drawShape(c, 40);
    NT::worleyFill(a, 17, 3.0f);
    NT::worleyFill(b, 17, 3.0f);
    NT::worleyFill(c, 18, 3.0f);
    EXPECT_EQ(0, std::memcmp(a.getBuffer(), b.getBuffer(), 40 * 40 * 4));
    // The neighbouring seed must give a different picture; otherwise a fill that ignored its seed
    // would pass the check above.
    EXPECT_NE(0, std::memcmp(a.getBuffer(), c.getBuffer(), 40 * 40 * 4));
}

// The fills work a row at a time, with each column's and row's lattice set-up and each cell's
// points made once; every pixel must still be what the point functions give there: odd sizes,
// coordinates past the table or not finite, more octaves than fit one pass, many cells per pixel.
TEST(NoiseTextures, FillsGiveThePointFunctionsAtEveryPixel) {
    const auto pattern = [](AM_Context &ioContext, int inWidth, int inHeight, unsigned inSeed) {
        ioContext.setSize(inWidth, inHeight);
        std::mt19937 random(inSeed);
        for (int y = 0; y < inHeight; ++y)
            for (int x = 0; x < inWidth; ++x) {
                // At least about a quarter of the pixels are fully transparent, so the rows
                // contain gaps as well as varied alpha.
                const int a = static_cast<int>(random() % 4 == 0 ? 0 : random() % 256);
                // The three colours differ from each other but never exceed alpha, so a fill that
                // kept any of the old colour would be noticed.
                put(ioContext, x, y, {a / 2, a / 3, a, a});
            }
    };
    const auto grey = [](float inValue) {
        // The negated comparison also catches NaN, which becomes 0. Other values are cut and not
        // rounded, so 127.9 gives 127.
        return !(inValue > 0.0f) ? 0 : (inValue >= 255.0f ? 255 : static_cast<int>(inValue));
    };
    struct PerlinCase {
        int width, height;
        double zoomX, zoomY, alpha, beta;
        int octaves;
    } perlinCases[] = {
        {37, 23, 4.0, 4.0, 2.0, 2.0, 8},     {1, 5, 3.0, 0.5, 0.5, 3.0, 9},
        {20, 1, -2.5, 3.0, 1.5, 1.7, 6},     {9, 9, 1e17, 3.0, 2.0, 9.0, 4},
        {8, 6, INFINITY, 1.0, 2.0, 2.0, 3},  {7, 7, 4.0, 4.0, 0.0, 2.0, 3},
        {11, 4, 100.0, 100.0, 9.0, 9.0, 20}, {6, 3, 4.0, 4.0, 2.0, 2.0, 0},
    };
    for (const PerlinCase &c : perlinCases) {
        SoftwareContext context;
        pattern(context, c.width, c.height, static_cast<unsigned>(c.width * 31 + c.octaves));
        std::vector<Pixel> before;
        std::vector<double> values;
        // The range starts at 1 and 0 as in the fill, not at infinities. If every value is below
        // 0, the top of the range stays 0.
        double low = 1.0, high = 0.0;
        // The position is summed from a float step in a double, pixel by pixel. Computing column *
        // step instead could round differently and miss an exact comparison.
        const float step = 1.0f / static_cast<float>(std::max(c.width, c.height));
        double y = 0.0;
        for (int row = 0; row < c.height; ++row, y += step) {
            double x = 0.0;
            for (int column = 0; column < c.width; ++column, x += step) {
                // Values and old pixels are gathered before the fill runs, because the fill
                // replaces the pixels it reads.
                values.push_back(NT::perlinNoise2D(x * c.zoomX, y * c.zoomY, c.alpha, c.beta, c.octaves));
                low = std::min(low, values.back());
                high = std::max(high, values.back());
                before.push_back(at(context, column, row));
            }
        }
        NT::perlinFill(context, c.zoomX, c.zoomY, c.alpha, c.beta, c.octaves);
        for (int i = 0; i < c.width * c.height; ++i) {
            const double t = (values[i] - low) / (high - low);
            // With 0 octaves low and high are both 0, so t is 0 / 0 = NaN. The negated test turns
            // that into position 0, as it does for values that are not finite.
            const float position = !(t > 0.0) ? 0.0f : (t >= 1.0 ? 1.0f : static_cast<float>(t));
            // The old alpha scales the grey, so the result stays premultiplied: position 0.5 at
            // alpha 200 gives 100.
            const int g = grey(position * static_cast<float>(before[i][3]));
            ASSERT_EQ(at(context, i % c.width, i / c.width), (Pixel{g, g, g, before[i][3]}))
                << "Perlin " << c.width << " x " << c.height << " zoom " << c.zoomX << " octaves "
                << c.octaves << " pixel " << i;
        }
    }
    struct WorleyCase {
        int width, height;
        int32_t seed;
        float zoom;
    } worleyCases[] = {
        {37, 23, 7, 3.0f},     {1, 9, -1, 40.0f},  {50, 3, INT32_MIN, 0.5f},
        {13, 13, 5, 40000.0f}, {29, 17, 12, 9.0f},
    };
    for (const WorleyCase &c : worleyCases) {
        SoftwareContext context;
        pattern(context, c.width, c.height, static_cast<unsigned>(c.width * 17 + c.height));
        std::vector<Pixel> before;
        for (int row = 0; row < c.height; ++row)
            for (int column = 0; column < c.width; ++column)
                before.push_back(at(context, column, row));
        NT::worleyFill(context, c.seed, c.zoom);
        // The zoom counts twice here: zoom 3 on a 37 x 23 surface gives 9 / 37 = 0.243 per pixel.
        // Both axes share the step of the longer side.
        const float step = c.zoom * c.zoom / static_cast<float>(std::max(c.width, c.height));
        double y = 0.0;
        for (int row = 0; row < c.height; ++row, y += step) {
            double x = 0.0;
            for (int column = 0; column < c.width; ++column, x += step) {
                // The sums are kept in double and narrowed only for the call, so the rounding of
                // the position doesn't build up along a row.
                const float f1 = NT::worleyF1(static_cast<float>(x), static_cast<float>(y), c.seed);
                const int alpha = before[static_cast<size_t>(row * c.width + column)][3];
                const int g = grey(static_cast<float>(alpha) * f1);
                ASSERT_EQ(at(context, column, row), (Pixel{g, g, g, alpha}))
                    << "Worley seed " << c.seed << " zoom " << c.zoom << " at " << column << ", " << row;
            }
        }
    }
}

TEST(NoiseTextures, Goldens) {
    AM_Colour gradient;
    gradient.setRGBA(0.1f, 0.3f, 0.9f, 1.0f);
    SoftwareContext strip(64 * 3, 64);
    const std::function<void(AM_Context &)> fills[] = {
        [](AM_Context &c) { NT::perlinFill(c, 4.0, 4.0, 2.0, 2.0, 6); },
        [&](AM_Context &c) { NT::perlinGradientFill(c, 3.0, 5.0, 1.5, 2.0, 4, gradient); },
        [](AM_Context &c) { NT::worleyFill(c, 42, 2.5f); },
    };
    for (int i = 0; i < 3; ++i) {
        SoftwareContext card;
        drawShape(card, 64);
        fills[i](card);
        // The strip's rows are 192 pixels long and the card's 64, so each row is copied by itself.
        // Card 1, row 2 starts at pixel 2 * 192 + 64 = 448, which is byte 1792.
        for (int y = 0; y < 64; ++y)
            std::memcpy(strip.getBuffer() + (static_cast<size_t>(y) * strip.getWidth() + i * 64) * 4,
                        card.getBuffer() + static_cast<size_t>(y) * 64 * 4, 64 * 4);
    }
    GoldenCheck check;
    check.tolerance = 1;
    EXPECT_TRUE(matchesGolden("noise_textures", strip, check));
}

} // namespace

} // namespace noisetexturestest
