/*
 * Checks the two contexts that the other drawing tests rely on. One paints into memory, and its
 * pixels are compared with hand-worked values and a stored image; the other writes its calls to a
 * log of strings. The scene goes through origin, clip, blending and text in one frame, while the
 * smaller tests take text boxes and scale by themselves. A frame starts with beginDraw, and clips
 * and colours hold from one call to the next, so the order of the drawing calls is part of what is
 * tested.
 */
#include "support/SoftwareContext.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

namespace softwarecontexttest {

namespace {

std::vector<int> pixel(const AM_Context &inContext, int inX, int inY) {
    uint8_t p[4];
    inContext.getPixel(p, inX, inY);
    return {p[0], p[1], p[2], p[3]};
}

// A surface covering the editor rectangle (10, 20, 32, 24): its origin is (-10, -20).
void drawScene(SoftwareContext &ioContext) {
    // Editor coordinates are moved by the origin: the outline corner (12, 26) lands on pixel (2,
    // 6).
    ioContext.setOrigin(-10, -20);
    ioContext.beginDraw();
    ioContext.setColourPacked(0x202020FFu);
    ioContext.fillRectBlended({10, 20, 32, 24});
    ioContext.setColourPacked(0xFF000080u); // half-transparent red over the top rows
    // Blending red of alpha 128 over the grey 32 gives 128 + 32 * 127 / 255 = 144 in R and 16 in G
    // and B.
    ioContext.fillRectBlended({10, 20, 32, 4});
    ioContext.setColourPacked(0x0000FFFFu);
    ioContext.strokeRect({12.7f, 26.2f, 10.9f, 6.5f}); // snapped to (12, 26) .. (22, 32)
    ioContext.pushClip();
    // In pixels the clip covers x 20 to 27 and y 10 to 17. The checks at x = 19 and x = 28 look
    // just outside it.
    ioContext.intersectClip({30, 30, 8, 8});
    ioContext.setColourPacked(0x00FF00FFu);
    ioContext.fillRectBlended({25, 25, 40, 40}); // only the clip (30, 30, 8, 8) is filled
    // Without this pop the text would be cut to the small green square as well.
    ioContext.popClip();
    ioContext.setFontSize(5); // boxes 3 wide, 5 high
    ioContext.setColourPacked(0xFFFFFFFFu);
    ioContext.drawText("Ab c", {10, 36, 32, 8}, 2, 1);
}

TEST(SoftwareContext, SceneMatchesItsGolden) {
    SoftwareContext context(32, 24);
    drawScene(context);
    // Red on top, premultiplied: R first and at most alpha; nothing flipped or swapped.
    EXPECT_EQ(pixel(context, 0, 0), (std::vector<int>{144, 16, 16, 255}));
    EXPECT_EQ(pixel(context, 0, 23), (std::vector<int>{32, 32, 32, 255}));
    EXPECT_EQ(pixel(context, 2, 6), (std::vector<int>{0, 0, 255, 255}));   // outline corner (12, 26)
    EXPECT_EQ(pixel(context, 12, 12), (std::vector<int>{0, 0, 255, 255})); // (22, 32)
    EXPECT_EQ(pixel(context, 7, 9), (std::vector<int>{32, 32, 32, 255}));  // inside the outline
    EXPECT_EQ(pixel(context, 20, 10), (std::vector<int>{0, 255, 0, 255})); // clipped fill at (30, 30)
    EXPECT_EQ(pixel(context, 19, 10), (std::vector<int>{32, 32, 32, 255}));
    EXPECT_EQ(pixel(context, 27, 17), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(pixel(context, 28, 10), (std::vector<int>{32, 32, 32, 255}));
    EXPECT_EQ(context.getClip().w, 32.0f); // the pop brought the frame clip back
    EXPECT_TRUE(matchesGolden("software_context_scene", context));
}

TEST(SoftwareContext, TextIsOneBoxPerCharacter) {
    SoftwareContext context(40, 10);
    context.beginDraw();
    context.setFontSize(10);
    // A character is 0.6 of the font size wide: 4 * 0.6 * 10 = 24.
    EXPECT_FLOAT_EQ(context.getTextWidth("abcd"), 24.0f);
    context.setColourPacked(0xFFFFFFFFu);
    // The blank draws nothing but still advances by 6 pixels, so b covers x 12 to 17.
    context.drawText("a b", {0, 0, 40, 10}, 0, 0); // boxes at 0 and 12, none for the blank
    EXPECT_EQ(pixel(context, 0, 0)[3], 255);
    EXPECT_EQ(pixel(context, 5, 9)[3], 255);
    EXPECT_EQ(pixel(context, 6, 0)[3], 0);
    EXPECT_EQ(pixel(context, 12, 0)[3], 255);
    EXPECT_EQ(pixel(context, 18, 0)[3], 0);
}

TEST(SoftwareContext, ScaleMultipliesTheSnappedRectangle) {
    SoftwareContext context(20, 20);
    context.setScale(2.0f);
    context.beginDraw();
    context.setColourPacked(0xFFFFFFFFu);
    context.fillRectBlended({1.5f, 2.9f, 3.7f, 1.2f}); // (1, 2, 3, 1) × 2 = pixels 2..7, 4..5
    // Scaling before snapping would begin at 1.5 * 2 = 3 on x and leave this pixel empty.
    EXPECT_EQ(pixel(context, 2, 4)[3], 255);
    EXPECT_EQ(pixel(context, 7, 5)[3], 255);
    EXPECT_EQ(pixel(context, 8, 5)[3], 0);
    EXPECT_EQ(pixel(context, 2, 6)[3], 0);
    EXPECT_EQ(pixel(context, 1, 4)[3], 0);
}

TEST(RecordingContext, LogsTheCallsOfAFrame) {
    RecordingContext context(16, 16);
    context.beginDraw();
    context.pushClip();
    context.intersectClip({1, 2, 3, 4});
    context.setColourPacked(0xFF0000FFu);
    context.fillRectBlended({0, 0, 8, 8});
    context.strokeRect({1, 1, 2, 2});
    context.drawText("hi", {0, 0, 16, 16}, 1, 1);
    AM_Point points[3] = {{0, 0}, {4, 0}, {0, 4}};
    context.fillPolygon(points, 3);
    context.strokePolygon(points, 3, 1.5f, true);
    context.popClip();
    context.blit({0, 0, 16, 16});
    // Push and pop are logged with the depth after the call, and beginDraw leaves no entry. The
    // closing flag of the polygon shows as 1.
    EXPECT_EQ(context.log, (std::vector<std::string>{
                               "pushClip 1", "intersectClip 1 2 3 4", "colour 1 0 0 1", "fillRect 0 0 8 8",
                               "strokeRect 1 1 2 2", "text 'hi' 0 0 16 16 1 1", "fillPolygon 3",
                               "strokePolygon 3 1.5 1", "popClip 0", "blit 0 0 16 16"}));
}

} // namespace

} // namespace softwarecontexttest
