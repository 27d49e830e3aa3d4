// Bitmaps on the drawing back end: which path draws which image (copies exact, the bilinear filter
// smooth), where the copies land at every scale and origin, the 5 × 5 blocks of the 2.5× copy,
// bilinear samples against the formula, alpha, rotation and upright compositing.

#include "gui/windows/AggTestRig.h"

#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace aggimagestest {

using namespace aggrig;

namespace {

// True when every pixel of the device box is pure black or white: a copy of the checkerboard.
bool onlyBlackAndWhite(const AM_Context &inContext, int inX1, int inY1, int inX2, int inY2) {
    for (int y = inY1; y < inY2; ++y)
        for (int x = inX1; x < inX2; ++x) {
            const uint8_t *p = pixelAt(inContext, x, y);
            if ((p[0] != 0 && p[0] != 255) || p[3] != 255)
                return false;
        }
    return true;
}

int truncated(float inValue) {
    return static_cast<int>(inValue);
}

} // namespace

// The checkerboard at a fractional offset: a copy snaps to whole pixels and stays black and
// white; the bilinear filter samples between cells and gives greys.
TEST(AggImages, EachSizeAndScaleTakesItsPath) {
    struct Case {
        int side;     // image side
        float rect;   // rectangle side in editor units
        float scale;
        bool transparent;
        bool copied;
    } cases[] = {
        {200, 100, 2.0f, false, true},   // 1:1 at scale 2
        {200, 100, 1.0f, false, false},  // halved: bilinear
        {100, 100, 1.0f, false, false},  // not above 100 pixels: bilinear
        {250, 100, 2.5f, false, true},   // 1:1 at scale 2.5
        {101, 100, 2.5f, false, true},   // 0.404 image pixels per device pixel: the 2.5× copy
        {150, 150, 2.0f, false, true},   // 2×
        {120, 120, 2.5f, false, true},   // 2.5×
        {200, 100, 2.0f, true, false},   // see-through: never copied
        {200, 130, 2.0f, false, false},  // another ratio
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.side << " into " << c.rect << " at " << c.scale);
        std::vector<uint8_t> pixels = checkerboard(c.side, c.side);
        if (c.transparent)
            pixels[3] = 254, pixels[0] = pixels[1] = pixels[2] = 254;
        PixelGraphic graphic(c.side, c.side, pixels, "checker.png");
        EXPECT_EQ(graphic.get()->hasTransparency(), c.transparent);
        const int device = static_cast<int>(400 * c.scale);
        auto context = clearContext(device, device, c.scale);
        const AM_Rect rect{20.3f, 10.3f, c.rect, c.rect};
        graphic.get()->drawDefault(context.get(), rect);
        const int x1 = truncated(20 * c.scale) + 2, y1 = truncated(10 * c.scale) + 2;
        const int inner = static_cast<int>(std::min(c.rect * c.scale, static_cast<float>(c.side))) - 4;
        EXPECT_EQ(onlyBlackAndWhite(*context, x1, y1, x1 + inner, y1 + inner), c.copied);
    }
}

// The copies land where the software context fills the same rectangle (corners truncated after
// the origin, then scaled) and hold the image's pixels from its corner; the old fault drew them
// at the unscaled place.
TEST(AggImages, CopiesLandWhereTheSoftwareContextFills) {
    for (float scale : {1.0f, 2.0f, 2.5f})
        for (AM_Point origin : {AM_Point{0, 0}, AM_Point{-40, -30}}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " origin " << origin.x);
            const int side = static_cast<int>(120 * scale); // ratio 1 at every scale
            std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, 255);
            for (int i = 0; i < side * side; ++i)
                pixels[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i * 7), pixels[i * 4 + 1] = static_cast<uint8_t>(i / 3);
            PixelGraphic graphic(side, side, pixels, "ramp.png");
            const int w = static_cast<int>(300 * scale);
            auto agg = clearContext(w, w, scale);
            SoftwareContext soft(w, w);
            soft.setScale(scale);
            const AM_Rect rect{60.6f, 50.3f, 120, 120};
            for (AM_Context *c : {static_cast<AM_Context *>(agg.get()), static_cast<AM_Context *>(&soft)}) {
                c->setOrigin(origin.x, origin.y);
                c->beginDraw();
                c->intersectClip({70, 40, 200, 200}); // cuts the left edge
            }
            agg->drawGraphic(graphic.get(), rect);
            soft.setColourPacked(0xffffffff);
            soft.fillRectBlended(rect);
            const int left = static_cast<int>(static_cast<float>(static_cast<int>(rect.x + origin.x)) * scale);
            const int top = static_cast<int>(static_cast<float>(static_cast<int>(rect.y + origin.y)) * scale);
            int mismatches = 0;
            for (int y = 0; y < w; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool filled = pixelAt(soft, x, y)[3] != 0;
                    const uint8_t *p = pixelAt(*agg, x, y);
                    if (filled != (p[3] != 0))
                        ++mismatches;
                    else if (filled && std::memcmp(p, graphic.pixel(x - left, y - top), 4) != 0)
                        ++mismatches;
                }
            EXPECT_EQ(mismatches, 0);
        }
}

TEST(AggImages, TheTwoAndAHalfCopyFollowsItsFiveByFiveTable) {
    // W, U (upper left, right), S, V (lower left, right).
    const std::vector<uint8_t> pixels = {10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255};
    PixelGraphic graphic(2, 2, pixels, "tiny.png");
    auto context = clearContext(20, 20, 2.5f);
    context->drawGraphicTwoAndAHalf(graphic.get(), {2, 2, 2, 2});
    const char *table[5] = {"WWWUU", "WWUUU", "WSWVU", "SSVVV", "SSSVV"};
    auto valueOf = [](char inName) { return inName == 'W' ? 10 : inName == 'U' ? 20 : inName == 'S' ? 30 : 40; };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(pixelAt(*context, 5 + c, 5 + r)[0], valueOf(table[r][c])) << r << "," << c;
    EXPECT_EQ(pixelAt(*context, 10, 5)[3], 0);
    EXPECT_EQ(pixelAt(*context, 5, 10)[3], 0);
}

// Odd sizes: the last pair of a row or column reads its last pixel twice (nothing past the image;
// AddressSanitizer watches the reads).
TEST(AggImages, TheTwoAndAHalfCopyClampsOddSizes) {
    for (int side : {3, 101, 103}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, 255);
        for (int i = 0; i < side * side; ++i)
            pixels[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i % 251);
        PixelGraphic graphic(side, side, pixels, "odd.png");
        auto context = clearContext(400, 400, 2.5f);
        context->drawGraphicTwoAndAHalf(graphic.get(), {0, 0, 150, 150});
        // Blocks cover 5 × ceil(side / 2) pixels; the last block's right pair reads column side - 1.
        const int covered = 5 * ((side + 1) / 2);
        EXPECT_EQ(pixelAt(*context, covered - 1, 0)[0], pixels[static_cast<size_t>(side - 1) * 4]);
        EXPECT_EQ(pixelAt(*context, covered - 1, 0)[3], 255);
        EXPECT_EQ(pixelAt(*context, covered, 0)[3], 0);
        const size_t lastRow = static_cast<size_t>(side - 1) * side * 4;
        EXPECT_EQ(pixelAt(*context, 0, covered - 1)[0], pixels[lastRow]);
        EXPECT_EQ(pixelAt(*context, 0, covered)[3], 0);
    }
}

// The bilinear path against the formula: the pixel centre (x + ½, y + ½) maps to image point
// u = (x + ½ − left) × rx − ½ (likewise v); the four neighbours weigh (1 − fu)(1 − fv) and so on,
// with transparent pixels outside the image.
TEST(AggImages, BilinearSamplesFollowTheFormula) {
    const int side = 37;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    std::mt19937 random(7);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint8_t alpha = static_cast<uint8_t>(random() % 256);
        pixels[i + 3] = alpha;
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<uint8_t>(alpha ? random() % (alpha + 1) : 0);
    }
    PixelGraphic graphic(side, side, pixels, "noise.png");
    const float scale = 1.5f;
    auto context = clearContext(200, 200, scale);
    const AM_Rect rect{10.3f, 7.9f, 61.0f, 55.0f};
    context->drawGraphic(graphic.get(), rect);
    const double left = rect.x * scale, top = rect.y * scale;
    const double rx = side / (rect.w * scale), ry = side / (rect.h * scale);
    auto source = [&](int inX, int inY, int inChannel) -> double {
        if (inX < 0 || inY < 0 || inX >= side || inY >= side)
            return 0.0;
        return pixels[(static_cast<size_t>(inY) * side + inX) * 4 + inChannel];
    };
    int checked = 0;
    for (int y = static_cast<int>(top) + 1; y < static_cast<int>(top + rect.h * scale) - 1; y += 3)
        for (int x = static_cast<int>(left) + 1; x < static_cast<int>(left + rect.w * scale) - 1; x += 3) {
            const double u = (x + 0.5 - left) * rx - 0.5, v = (y + 0.5 - top) * ry - 0.5;
            const int iu = static_cast<int>(std::floor(u)), iv = static_cast<int>(std::floor(v));
            const double fu = u - iu, fv = v - iv;
            for (int c = 0; c < 4; ++c) {
                const double expected = source(iu, iv, c) * (1 - fu) * (1 - fv) + source(iu + 1, iv, c) * fu * (1 - fv) +
                                        source(iu, iv + 1, c) * (1 - fu) * fv + source(iu + 1, iv + 1, c) * fu * fv;
                ASSERT_NEAR(pixelAt(*context, x, y)[c], expected, 1.5) << x << "," << y << " channel " << c;
            }
            ++checked;
        }
    EXPECT_GT(checked, 500);
}

TEST(AggImages, FullAlphaKeepsTwoHundredFiftyFour) {
    PixelGraphic graphic(8, 8, std::vector<uint8_t>(8 * 8 * 4, 255), "white.png");
    auto context = clearContext(20, 20);
    graphic.get()->draw(context.get(), {2, 2, 8, 8}, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(pixelAt(*context, 5, 5)[3], 254);
    EXPECT_EQ(pixelAt(*context, 5, 5)[0], 254);
    context->clear();
    graphic.get()->draw(context.get(), {2, 2, 8, 8}, 0.0f, 0.0f, 0.5f); // byte 128
    EXPECT_EQ(pixelAt(*context, 5, 5)[3], 127);
    context->clear();
    graphic.get()->draw(context.get(), {2, 2, 8, 8}, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(countNonZeroAlpha(*context), 0);
}

TEST(AggImages, AQuarterTurnIsExact) {
    const int side = 9;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4, 255);
    for (int i = 0; i < side * side; ++i)
        pixels[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(3 * i);
    PixelGraphic graphic(side, side, pixels, "turn.png");
    auto context = clearContext(40, 40);
    const int left = 11, top = 13;
    graphic.get()->draw(context.get(), {left, top, side, side}, 0.0f, 90.0f, 1.0f);
    // Screen to image turned by +90 degrees: destination (x, y) shows column side - 1 - (y - top)
    // of row x - left, at the alpha byte's 255/256.
    for (int y = top; y < top + side; ++y)
        for (int x = left; x < left + side; ++x) {
            const int column = side - 1 - (y - top), row = x - left;
            const int expected = (pixels[(static_cast<size_t>(row) * side + column) * 4] * 255) >> 8;
            ASSERT_EQ(pixelAt(*context, x, y)[0], expected) << x << "," << y;
        }
}

TEST(AggImages, AGraphicWithoutPixelsDrawsNothing) {
    AM_AGG_Graphic graphic(nullptr, "nowhere\\missing.png", "missing.png", 0);
    auto context = clearContext(20, 20);
    LogCapture log;
    graphic.drawDefault(context.get(), {0, 0, 10, 10});
    graphic.draw(context.get(), {0, 0, 10, 10}, 0.0f, 30.0f, 1.0f);
    EXPECT_EQ(log.count("Graphic is NULL"), 2);
    EXPECT_EQ(countNonZeroAlpha(*context), 0);
}

// A surface composited into another stays upright (its top row lands on top).
TEST(AggImages, CompositedContextsStayUpright) {
    AM_AGG_Context source(10, 10);
    source.clear();
    source.setColourPacked(0xff0000ffu);
    source.fillRectBlended({0, 0, 10, 1});
    AM_AGG_Context destination(30, 30);
    destination.clear();
    source.drawContext(&destination, {5, 5, 10, 10}, 0);
    EXPECT_EQ(pixelAt(destination, 7, 5)[0], 255);
    EXPECT_EQ(pixelAt(destination, 7, 14)[3], 0);
    // A pixel map drawn in through the bilinear path, likewise.
    destination.clear();
    destination.drawIntoPixelMap({source.getBuffer(), 10, 10, 40}, {5, 5, 10, 10});
    EXPECT_EQ(pixelAt(destination, 7, 5)[0], 255);
    EXPECT_EQ(pixelAt(destination, 7, 14)[3], 0);
}

TEST(AggImages, NonFiniteOrHugeImageRectanglesDrawNothing) {
    PixelGraphic graphic(150, 150, checkerboard(150, 150), "big.png");
    auto context = clearContext(64, 64);
    const float nan = std::nanf("");
    graphic.get()->drawDefault(context.get(), {nan, 0, 10, 10});
    graphic.get()->draw(context.get(), {0, 0, 10, 10}, 0.0f, nan, 1.0f);
    graphic.get()->draw(context.get(), {0, 0, 1e-30f, 10}, 0.0f, 0.0f, 1.0f);
    graphic.get()->drawDefault(context.get(), {-1e20f, 0, 1e-20f, 10});
    graphic.get()->drawDefault(context.get(), {0, 0, 1e30f, 1e30f});
    EXPECT_EQ(countNonZeroAlpha(*context), 0);
}

// A small image at its own device size on whole pixels is blended straight from its rows; the
// same image a 1/4096 unit further goes through the bilinear filter, whose sample and coverage
// positions round to the same whole pixels, so both must leave the very same bytes: every alpha,
// a clear pixel with colour in it, over a surface of mixed bytes, at scales 1 and 2, cut by the
// surface's edge and by a clip.
TEST(AggImages, OwnSizeBlendMatchesTheBilinearFilter) {
    constexpr int kSide = 24, kHigh = 20;
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kHigh * 4);
    for (int i = 0; i < kSide * kHigh; ++i) {
        const auto alpha = static_cast<uint8_t>((i * 37) % 256);
        pixels[i * 4] = static_cast<uint8_t>(alpha * ((i % 5) + 1) / 5);
        pixels[i * 4 + 1] = static_cast<uint8_t>(alpha / 2);
        pixels[i * 4 + 2] = static_cast<uint8_t>((i % 3) == 0 ? alpha : 0);
        pixels[i * 4 + 3] = alpha;
    }
    pixels[0] = pixels[1] = pixels[2] = 90, pixels[3] = 0; // colour under a clear alpha
    PixelGraphic graphic(kSide, kHigh, pixels, "ownsize.png");
    struct Case {
        float scale, x, y;
        bool clipped;
    } cases[] = {{1.0f, 5, 3, false}, {2.0f, 3, 2, false}, {1.0f, -7, -4, false},
                 {2.0f, 20, 25, false}, {1.0f, 4, 6, true}, {2.0f, -2, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " at " << c.x << ", " << c.y);
        auto draw = [&](float inNudge) {
            auto context = clearContext(60, 64, c.scale);
            uint8_t *surface = context->getBuffer();
            for (int i = 0; i < 60 * 64 * 4; ++i)
                surface[i] = static_cast<uint8_t>((i * 29 + i / 240) % 256);
            if (c.clipped) {
                context->pushClip();
                context->intersectClip({c.x + 3.0f, c.y + 2.0f, 9.0f, 7.0f});
            }
            const float unit = 1.0f / c.scale;
            graphic.get()->drawDefault(context.get(), {c.x + inNudge, c.y, kSide * unit, kHigh * unit});
            return std::vector<uint8_t>(surface, surface + 60 * 64 * 4);
        };
        const std::vector<uint8_t> straight = draw(0.0f), filtered = draw(1.0f / 4096.0f);
        std::vector<uint8_t> untouched = straight;
        for (int i = 0; i < 60 * 64 * 4; ++i)
            untouched[i] = static_cast<uint8_t>((i * 29 + i / 240) % 256);
        EXPECT_NE(straight, untouched);
        EXPECT_EQ(straight, filtered);
    }
}

} // namespace aggimagestest
