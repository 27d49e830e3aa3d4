// One editor-like scene through the drawing back end at scales 1 and 2: compared with its golden
// images (anti-aliased edges and text within 2 steps), and with the software context at probe
// points inside the rectangles (the software context's rings, lines and text are stand-ins).

#include "gui/windows/AggTestRig.h"

#include "support/GoldenImage.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cmath>

namespace aggscenetest {

using namespace aggrig;

namespace {

// A panel with a frame, a half-transparent highlight, a knob arc, a pointer line, a triangle
// outline, a small bitmap and a caption.
void drawScene(AM_Context &ioContext, AM_AGG_Graphic *inBitmap) {
    ioContext.beginDraw();
    ioContext.setColourPacked(0x202830ff);
    ioContext.fillRectBlended({0, 0, 240, 160});
    ioContext.setColourPacked(0x8090a0ff);
    ioContext.strokeRect({6, 6, 227, 147});
    ioContext.setColourPacked(0xffd04080);
    ioContext.fillRectBlended({20, 100, 90, 40});
    ioContext.setColourPacked(0x40c0f0ff);
    ioContext.fillRingSegment({60, 55}, 28, 36, -45, 225);
    ioContext.setColourPacked(0xf0f0f0ff);
    ioContext.drawLine({60, 55}, {80.5f, 34.5f}, 3.0f);
    const AM_Point triangle[3] = {{130, 20}, {170, 80}, {110, 70}};
    ioContext.setColourPacked(0xe04060ff);
    ioContext.strokePolygon(triangle, 3, 2.0f, true);
    if (auto *agg = dynamic_cast<AM_AGG_Context *>(&ioContext))
        agg->drawGraphic(inBitmap, {180, 20, 40, 40});
    ioContext.setFontSize(12.0f);
    ioContext.setColourPacked(0xffffffff);
    ioContext.drawText("Cutoff 1.2 kHz", {120, 110, 110, 20}, 1, 1);
}

std::vector<uint8_t> bitmapPixels() {
    const int side = 24;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t *p = &pixels[(static_cast<size_t>(y) * side + x) * 4];
            const int alpha = (x + y) < 6 ? 0 : 255; // a cut corner
            p[0] = static_cast<uint8_t>(x * 10 * alpha / 255);
            p[1] = static_cast<uint8_t>(y * 10 * alpha / 255);
            p[2] = static_cast<uint8_t>(((x / 4 + y / 4) % 2 ? 200 : 60) * alpha / 255);
            p[3] = static_cast<uint8_t>(alpha);
        }
    return pixels;
}

} // namespace

TEST(AggScene, MatchesItsGoldensAndTheSoftwareContext) {
    if (!FontFolder::systemHasVera())
        GTEST_SKIP() << "Debian's ttf-bitstream-vera is not installed";
    FontFolder fonts;
    PixelGraphic bitmap(24, 24, bitmapPixels(), "scene.png");
    for (const auto &[scale, golden] : {std::pair{1.0f, "agg_scene_1"}, std::pair{2.0f, "agg_scene_2"}}) {
        SCOPED_TRACE(golden);
        const int w = static_cast<int>(240 * scale), h = static_cast<int>(160 * scale);
        AM_AGG_Context agg(w, h);
        agg.setScale(scale);
        drawScene(agg, bitmap.get());
        GoldenCheck check;
        check.tolerance = 2;
        EXPECT_TRUE(matchesGolden(golden, agg, check));

        SoftwareContext soft(w, h);
        soft.setScale(scale);
        drawScene(soft, bitmap.get());
        // Inside the background, the frame, the highlight: the same bytes within the colour
        // packing's rounding (the software context truncates, the back end rounds).
        const AM_Point probes[] = {{3, 3}, {6, 40}, {40, 6}, {50, 120}, {100, 139}, {200, 140}};
        for (const AM_Point &p : probes) {
            const int x = static_cast<int>(p.x * scale), y = static_cast<int>(p.y * scale);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(pixelAt(agg, x, y)[c], pixelAt(soft, x, y)[c], 1) << p.x << "," << p.y << " channel " << c;
        }
    }
}

} // namespace aggscenetest
