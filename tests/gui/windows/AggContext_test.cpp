// The drawing back end's surface, device coordinates and shapes: the white frame, the top-down
// rows, premultiplied blending, the origin-then-scale rule against the software context's
// snapping, coverage against area formulas, the hand-over to the window and non-finite input.

#include "gui/windows/AggTestRig.h"

#include "platform/BlitTarget.h"
#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace aggcontexttest {

using namespace aggrig;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sums the cross products of neighbouring vertices, with the modulo joining the last point to the
// first. The unit square gives 0 + 1 + 1 + 0 = 2, halved to 1. fabs makes the winding direction
// irrelevant, but the points must follow the boundary in order without crossing it. An empty list
// skips the loop, so the modulo by zero is not reached, and returns 0.
double shoelace(const std::vector<AM_Point> &inPoints) {
    double twice = 0.0;
    for (size_t k = 0; k < inPoints.size(); ++k) {
        const AM_Point &a = inPoints[k], &b = inPoints[(k + 1) % inPoints.size()];
        twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return std::fabs(twice) / 2.0;
}

// Includes the closing edge, like shoelace(). The polygon test derives its tolerance from this
// length, because coverage errors arise along edges and not in the interior.
double perimeter(const std::vector<AM_Point> &inPoints) {
    double length = 0.0;
    for (size_t k = 0; k < inPoints.size(); ++k) {
        const AM_Point &a = inPoints[k], &b = inPoints[(k + 1) % inPoints.size()];
        length += std::hypot(b.x - a.x, b.y - a.y);
    }
    return length;
}

// Stands in for the window and notes every blit. The two vectors grow together, so surfaces[k] and
// rects[k] belong to the same call. What is kept is the surface's description, including its pixel
// pointer, so the pointer can be compared with the context's own buffer.
struct RecordingTarget : AM_Platform::BlitTarget {
    void blit(const AM_Platform::SurfacePixels &inSurface, const AM_Platform::DeviceRect &inRect) override {
        surfaces.push_back(inSurface);
        rects.push_back(inRect);
    }
    std::vector<AM_Platform::SurfacePixels> surfaces;
    std::vector<AM_Platform::DeviceRect> rects;
};

} // namespace

TEST(AggContext, AFrameIsWhiteAndTheTopRowComesFirstInMemory) {
    AM_AGG_Context context;
    EXPECT_EQ(context.getBuffer(), nullptr);
    context.setFrame({0, 0, 30, 20});
    ASSERT_NE(context.getBuffer(), nullptr);
    EXPECT_EQ(context.getWidth(), 30);
    EXPECT_EQ(context.getHeight(), 20);
    // Four bytes per pixel, so 2400 bytes. With each of them at 255 the frame is opaque white, not
    // merely white in its colour channels.
    for (int i = 0; i < 30 * 20 * 4; ++i)
        ASSERT_EQ(context.getBuffer()[i], 255) << i;
    // The whole surface is the clip at once, and after beginDraw.
    EXPECT_EQ(context.getClip().w, 30.0f);
    EXPECT_EQ(context.getClip().h, 20.0f);

    // The packed colour is read from the top byte down as red, green, blue, alpha, and the surface
    // stores its bytes in that same order.
    context.setColourPacked(0xff0000ffu);
    // One unit at x = 4 in row 0, so the pixel starts at byte 4 × 4 = 16. A bottom-up surface
    // would have it in the last row instead.
    context.fillRectBlended({4, 0, 1, 1});
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(std::memcmp(context.getBuffer() + 4 * 4, red, 4), 0); // row 0 is the first memory row

    // A new size starts white again; an offscreen context is white from its construction.
    context.setFrame({0, 0, 12, 8});
    // This pixel was red, with green 0, before the resize. A green of 255 shows that the old
    // content was not carried over.
    EXPECT_EQ(pixelAt(context, 4, 0)[1], 255);
    AM_AGG_Context offscreen(5, 4);
    // The last byte of a 5 × 4 surface, index 79, is the alpha of the bottom right pixel.
    EXPECT_EQ(offscreen.getBuffer()[5 * 4 * 4 - 1], 255);
    EXPECT_EQ(offscreen.getClip().w, 5.0f);
}

TEST(AggContext, HalfRedOnTransparentIsPremultiplied) {
    auto context = clearContext(4, 4);
    context->setColourRGBA(1.0f, 0.0f, 0.0f, 0.5f);
    context->fillRectBlended({0, 0, 2, 2});
    const uint8_t *p = pixelAt(*context, 1, 1);
    // Half of 255 is 127.5, so either rounding is accepted. A surface holding unmultiplied colour
    // would have 255 here and 128 only in alpha.
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    EXPECT_NEAR(p[3], 128, 1);
}

TEST(AggContext, ScaleFrameAndSizeSetTheSurface) {
    AM_AGG_Context context(10, 10);
    context.setScale(2.0f, 40, 30);
    EXPECT_EQ(context.getScale(), 2.0f);
    EXPECT_EQ(context.getWidth(), 40);
    EXPECT_EQ(context.getHeight(), 30);
    // Without a size the call changes the scale alone, and the surface keeps its 40 × 30 pixels.
    context.setScale(1.5f);
    EXPECT_EQ(context.getWidth(), 40);
    // A frame's corner becomes the origin; a new size keeps it (and starts white, whole clip).
    context.setFrame({-8, 12, 30, 20});
    // The origin is the frame's corner negated: it is added to coordinates, so the point (-8, 12)
    // lands on device pixel (0, 0).
    EXPECT_EQ(context.getOrigin().x, 8.0f);
    EXPECT_EQ(context.getOrigin().y, -12.0f);
    context.setSize(16, 10);
    EXPECT_EQ(context.getOrigin().x, 8.0f);
    EXPECT_EQ(context.getFrame().x, -8.0f);
    EXPECT_EQ(context.getFrame().w, 16.0f);
    EXPECT_EQ(context.getClip().x, -8.0f);
    // The clip is measured in logical units while the frame keeps device pixels. 16 pixels at
    // scale 1.5 are about 10.67 units.
    EXPECT_FLOAT_EQ(context.getClip().w, 16.0f / 1.5f);
}

// Rectangles, outlines and clips land on the pixels the software context snaps them to, at every
// scale and with an origin (a surface covering the editor from (40, 30)).
TEST(AggContext, OriginThenScaleMatchesTheSoftwareSnapping) {
    // With a 160 × 120 unit area, scale 2.5 gives fractional device edges that whole scales can
    // miss, and the negative origin checks that the shift happens before the multiplication.
    for (float scale : {1.0f, 2.0f, 2.5f})
        for (AM_Point origin : {AM_Point{0, 0}, AM_Point{-40, -30}}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << " origin " << origin.x);
            const int w = static_cast<int>(160 * scale), h = static_cast<int>(120 * scale);
            auto agg = clearContext(w, h, scale);
            SoftwareContext soft(w, h);
            soft.setScale(scale);
            // Both contexts are driven through the base class with the very same calls, so any
            // difference in the bytes comes from how each of them snaps.
            for (AM_Context *c : {static_cast<AM_Context *>(agg.get()), static_cast<AM_Context *>(&soft)}) {
                c->setOrigin(origin.x, origin.y);
                c->beginDraw();
                c->setColourPacked(0x2050a0ff);
                // The fractions are chosen to fall between pixels: at scale 2.5 the left edge is
                // 45.7 × 2.5 = 114.25.
                c->fillRectBlended({45.7f, 33.2f, 30.9f, 21.5f});
                c->setColourPacked(0xe0c040ff);
                c->strokeRect({90.3f, 50.8f, 40.6f, 30.1f});
                c->pushClip();
                c->intersectClip({100.5f, 60.5f, 50.0f, 40.0f});
                c->setColourPacked(0x10f020ff);
                // This fill reaches past the clip on all four sides, so its visible edges are the
                // clip's own and show how the clip was snapped.
                c->fillRectBlended({60, 40, 140, 120});
                c->popClip();
            }
            // The size is multiplied as size_t. An exact match is possible because these shapes
            // have hard pixel edges and opaque colours, with no antialiasing to differ in.
            ASSERT_EQ(std::memcmp(agg->getBuffer(), soft.getBuffer(), static_cast<size_t>(w) * h * 4), 0);
            // The clip's corner at (100.5 + origin) × scale, truncated.
            const int clipX = static_cast<int>((100.5f + origin.x) * scale);
            const int clipY = static_cast<int>((60.5f + origin.y) * scale);
            EXPECT_EQ(pixelAt(*agg, clipX, clipY)[1], 0xf0);
            // The pixel to the left lies in the hollow of the outline and beyond the right edge of
            // the first fill, so a green of 0 means that nothing painted it.
            EXPECT_EQ(pixelAt(*agg, clipX - 1, clipY)[1], 0);
        }
}

TEST(AggContext, RectanglePixelCountsFollowTheScale) {
    for (float scale : {1.0f, 2.0f, 2.5f}) {
        SCOPED_TRACE(scale);
        // The factors keep each edge on a whole pixel (20 × 2.5 = 50, 10 × 2.5 = 25, 4 × 2.5 =
        // 10), so the counts are exact and need no tolerance.
        const int device = static_cast<int>(20 * scale), deviceH = static_cast<int>(10 * scale);
        auto fill = clearContext(100, 100, scale);
        fill->setColourPacked(0xffffffff);
        fill->fillRectBlended({4, 4, 20, 10});
        EXPECT_EQ(countNonZeroAlpha(*fill), device * deviceH);

        auto outline = clearContext(100, 100, scale);
        outline->setColourPacked(0xffffffff);
        outline->strokeRect({4, 4, 20, 10});
        // The border of a (w + 1) × (h + 1) box has 2(w + 1) + 2(h + 1) − 4 = 2(w + h) pixels,
        // which is 60 at scale 1. The line stays one device pixel thick at every scale tested.
        EXPECT_EQ(countNonZeroAlpha(*outline), 2 * (device + deviceH));
        // Its box is (width × scale + 1) × (height × scale + 1).
        const int x1 = static_cast<int>(4 * scale), y1 = x1;
        // The far corner is part of the outline, one pixel beyond where a fill of the same
        // rectangle ends.
        EXPECT_NE(pixelAt(*outline, x1 + device, y1 + deviceH)[3], 0);
        EXPECT_NE(pixelAt(*outline, x1, y1)[3], 0);
        EXPECT_EQ(pixelAt(*outline, x1 + 1, y1 + 1)[3], 0);
    }
}

TEST(AggContext, OutlinesBlendBelowFullAlpha) {
    AM_AGG_Context context(20, 20);
    context.setColourRGBA(0.0f, 0.0f, 0.0f, 0.5f);
    context.strokeRect({2, 2, 10, 10});
    // A corner belongs to two edges. Blending it once leaves about 127, whereas blending it for
    // both edges would leave about 64.
    const uint8_t *p = pixelAt(context, 2, 2);
    EXPECT_NEAR(p[0], 127, 1); // half black over white
    EXPECT_EQ(p[3], 255);
    context.setColourRGBA(0.0f, 0.0f, 0.0f, 1.0f);
    context.strokeRect({2, 2, 10, 10});
    EXPECT_EQ(pixelAt(context, 2, 2)[0], 0);
}

TEST(AggContext, FilledPolygonsCoverTheirShoelaceArea) {
    // The star is concave, so a fill that took the convex hull would cover far too much. The
    // slanted quadrilateral below has no edge along a pixel row or column.
    const std::vector<AM_Point> star = {{50, 5}, {61, 38}, {95, 38}, {67, 58}, {78, 92},
                                        {50, 71}, {22, 92}, {33, 58}, {5, 38}, {39, 38}};
    const std::vector<AM_Point> slanted = {{10.3f, 12.7f}, {83.1f, 20.2f}, {70.4f, 77.9f}, {15.6f, 60.1f}};
    for (const auto *polygon : {&star, &slanted})
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(scale);
            auto context = clearContext(static_cast<int>(100 * scale), static_cast<int>(100 * scale), scale);
            const AM_SolidPaint white(ColourValue{1, 1, 1, 1});
            context->setPaint(&white);
            context->fillPolygon(polygon->data(), static_cast<int>(polygon->size()));
            // The expected area is worked out from the scaled points, since coveredArea() counts
            // device pixels.
            std::vector<AM_Point> scaled;
            for (const AM_Point &p : *polygon)
                scaled.push_back({p.x * scale, p.y * scale});
            const double expected = shoelace(scaled);
            // Allows a sixteenth of a pixel for each pixel of edge. The slanted shape at scale 1
            // has an area near 3400 and a perimeter near 238, so it may be off by about 15.
            EXPECT_NEAR(coveredArea(*context), expected, perimeter(scaled) / 16.0);
        }
}

TEST(AggContext, StrokesAndLinesCoverTheirWidth) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        auto context = clearContext(static_cast<int>(100 * scale), static_cast<int>(100 * scale), scale);
        context->setColourPacked(0xffffffff);
        // Centred on y = 20.5 with width 3, the line covers 19 to 22, three whole rows at scale 1.
        // The area is 180 there and 720 at scale 2.
        context->drawLine({10, 20.5f}, {70, 20.5f}, 3.0f); // butt caps: length × width
        EXPECT_NEAR(coveredArea(*context), 60.0 * 3.0 * scale * scale, 1.0);
        // Wipes the line, as the next measurement adds up the whole surface.
        context->clear();
        // A closed square outline with mitred corners: (a + w)² − (a − w)².
        const AM_Point square[4] = {{20, 20}, {60, 20}, {60, 60}, {20, 60}};
        context->strokePolygon(square, 4, 4.0f, true);
        // 1936 − 1296 = 640 at scale 1. Bevelled corners would each lose 2 pixels, 8 in all, which
        // is more than the tolerance.
        EXPECT_NEAR(coveredArea(*context), (44.0 * 44.0 - 36.0 * 36.0) * scale * scale, 2.0);
    }
}

TEST(AggContext, RingSegmentsCoverTheirSectorArea) {
    // The cases cover a plain ring, a sector without a hole, an end angle below the start, and an
    // arc that crosses 0 degrees.
    struct Case {
        float inner, outer, start, end;
    } cases[] = {{20, 40, 0, 90}, {0, 30, 30, 300}, {10, 45, 200, 20}, {25, 35, -45, 45}};
    for (const Case &c : cases)
        for (float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " scale " << scale);
            auto context = clearContext(static_cast<int>(120 * scale), static_cast<int>(120 * scale), scale);
            context->setColourPacked(0xffffffff);
            context->fillRingSegment({60, 60}, c.inner, c.outer, c.start, c.end);
            // The share of the full ring that the angles span. The first case gives π × (1600 −
            // 400) × 90 / 360, about 942 pixels. fabs makes 200 to 20 a sweep of 180 degrees.
            const double sector = kPi * (c.outer * c.outer - c.inner * c.inner) * std::fabs(c.end - c.start) / 360.0;
            // Chords of 2 degrees lose (2°)²/12 of a circle's area at most.
            EXPECT_NEAR(coveredArea(*context), sector * scale * scale, sector * scale * scale * 0.001 + 2.0);
        }
    // Counter-clockwise on screen from 0 (right): 0..90 is the upper right quarter.
    auto context = clearContext(120, 120);
    context->setColourPacked(0xffffffff);
    context->fillRingSegment({60, 60}, 20, 40, 0, 90);
    // This pixel is 20 right of and 20 above the centre: radius about 28, inside 20..40, at 45
    // degrees. The next two mirror it downwards and to the left, so a flipped y axis or a reversed
    // sweep would be caught.
    EXPECT_EQ(pixelAt(*context, 80, 40)[3], 255);
    EXPECT_EQ(pixelAt(*context, 80, 80)[3], 0);
    EXPECT_EQ(pixelAt(*context, 40, 40)[3], 0);
}

TEST(AggContext, ARingSegmentUnderTwoDegreesIsItsQuadrilateral) {
    auto context = clearContext(400, 400);
    context->setColourPacked(0xffffffff);
    // The sweep is 1.8 degrees, short enough for a single chord on each arc.
    const float a0 = 10.0f, a1 = 11.8f, r1 = 100.0f, r2 = 190.0f;
    // The centre sits at the lower left corner of the surface, so the small counter-clockwise
    // angles point into it and the segment is not cut off.
    context->fillRingSegment({0, 400}, r1, r2, a0, a1);
    // Turns a polar position into a surface point. The sine is subtracted from 400 because y grows
    // downwards while the angles grow upwards.
    auto corner = [](float inAngle, float inRadius) {
        const double a = inAngle * kPi / 180.0;
        return AM_Point{static_cast<float>(std::cos(a) * inRadius), static_cast<float>(400 - std::sin(a) * inRadius)};
    };
    // Out along the start angle and back along the end angle, which is the boundary order
    // shoelace() needs. The area is about 410 pixels.
    const std::vector<AM_Point> quad = {corner(a0, r1), corner(a0, r2), corner(a1, r2), corner(a1, r1)};
    EXPECT_NEAR(coveredArea(*context), shoelace(quad), 0.5);
}

// A context keeps what earlier ring fills computed; every fill must still give the pixels a
// context that never filled a ring gives. Each step runs on one long-lived context and on a fresh
// one, over the same backdrop, and the surfaces must be equal byte for byte.
TEST(AggContext, ARingFilledAfterOthersEqualsTheSameFillOnAFreshContext) {
    struct Step {
        const char *what;
        float scale;
        AM_Point centre;
        float inner, outer, start, end;
        uint32_t colour;
        AM_Rect clip; // w 0: the whole surface
    };
    // Nearly every step varies one thing from the first: place, colour, subpixel offset, arc,
    // radius, clip or scale. The order matters on the long-lived context: the uncut ring comes
    // right after the clipped one, so coverage stored in its cut form would show up there.
    const Step steps[] = {
        {"first fill", 2, {50, 50}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
        {"same ring elsewhere", 2, {120, 70}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
        {"same ring in another colour", 2, {50, 120}, 17, 23, -60, 300, 0xf0a030ffu, {}},
        {"translucent over the backdrop", 2, {90, 90}, 17, 23, -60, 300, 0x80402080u, {}},
        {"a quarter pixel over", 2, {50.25f, 50}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
        {"another arc", 2, {50, 50}, 17, 23, 240, 97, 0xffffffffu, {}},
        {"a disc", 2, {50, 50}, 0, 23, 0, 359, 0xff0000ffu, {}},
        {"cut by the clip", 2, {50, 50}, 17, 23, -60, 300, 0x3a4f66ffu, {40, 40, 30, 30}},
        {"whole again after the cut", 2, {70, 30}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
        {"off the surface's edge", 2, {110, 10}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
        {"another scale", 1.5f, {50, 50}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
        {"scale 1", 1, {50, 50}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
        {"back at scale 2", 2, {80, 40}, 17, 23, -60, 300, 0x3a4f66ffu, {}},
    };
    auto warm = clearContext(260, 260, 2.0f);
    // Sets up everything a step depends on, so what the long-lived context drew earlier cannot
    // show through. The clip is popped again for the same reason.
    auto drawStep = [](AM_AGG_Context &ioContext, const Step &inStep) {
        ioContext.setScale(inStep.scale);
        ioContext.clear();
        ioContext.beginDraw();
        ioContext.setColourPacked(0x202428ffu);
        // The backdrop ends at x = 60, so the rings centred at x = 50 blend partly over opaque
        // pixels and partly over transparent ones.
        ioContext.fillRectBlended({0, 0, 60, 200});
        if (inStep.clip.w > 0) {
            ioContext.pushClip();
            ioContext.intersectClip(inStep.clip);
        }
        ioContext.setColourPacked(inStep.colour);
        ioContext.fillRingSegment(inStep.centre, inStep.inner, inStep.outer, inStep.start, inStep.end);
        if (inStep.clip.w > 0)
            ioContext.popClip();
    };
    const size_t bytes = 260u * 260u * 4u;
    // Twice through, and then with more distinct rings between than the context keeps.
    for (int round = 0; round < 3; ++round) {
        for (const Step &step : steps) {
            SCOPED_TRACE(::testing::Message() << "round " << round << ": " << step.what);
            auto fresh = clearContext(260, 260, step.scale);
            drawStep(*fresh, step);
            drawStep(*warm, step);
            ASSERT_GT(countNonZeroAlpha(*fresh), 0);
            // The first byte that differs (the whole surface when none does).
            const auto differs = std::mismatch(warm->getBuffer(), warm->getBuffer() + bytes, fresh->getBuffer());
            EXPECT_EQ(differs.first - warm->getBuffer(), static_cast<std::ptrdiff_t>(bytes));
        }
        // Round 0 fills the rings for the first time and round 1 repeats them. These 20 rings, all
        // with different radii, then come before round 2, so its steps meet a context that has
        // since computed others. What they paint is wiped by the next step's clear().
        if (round == 1)
            for (int k = 0; k < 20; ++k) {
                warm->setScale(2.0f);
                warm->fillRingSegment({60, 60}, 10.0f + k, 30.0f + k, static_cast<float>(k), 200.0f + k);
            }
    }
}

TEST(AggContext, BlitHandsTheDeviceRectangleToTheWindow) {
    AM_AGG_Context context;
    context.setFrame({0, 0, 100, 80});
    // The surface stays 100 × 80 device pixels, so it now spans 50 × 40 logical units.
    context.setScale(2.0f);
    LogCapture log;
    // No window is set yet, so the call leaves a log message instead of a blit.
    context.blit({10, 5, 20, 10});
    EXPECT_TRUE(log.contains("Trying to blit an OffscreenContect"));

    RecordingTarget window;
    context.setWindow(&window);
    context.blit({10, 5, 20, 10});
    // (40, 30) becomes device (80, 60), and of the 100 × 100 pixels asked for only 20 × 20 remain
    // inside.
    context.blit({40, 30, 50, 50}); // cut to the surface
    context.blit({60, 50, 5, 5});   // wholly outside: nothing
    // Two entries: the blit without a window was not kept for later, and the one starting at
    // device x = 120 did not arrive as an empty rectangle.
    ASSERT_EQ(window.rects.size(), 2u);
    EXPECT_EQ(window.rects[0].x, 20);
    EXPECT_EQ(window.rects[0].y, 10);
    EXPECT_EQ(window.rects[0].width, 40);
    EXPECT_EQ(window.rects[0].height, 20);
    EXPECT_EQ(window.rects[1].x, 80);
    EXPECT_EQ(window.rects[1].width, 20);
    EXPECT_EQ(window.rects[1].height, 20);
    EXPECT_EQ(window.surfaces[0].pixels, context.getBuffer());
    // The stride is that of the full surface, 100 × 4 bytes, however small the rectangle is.
    EXPECT_EQ(window.surfaces[0].stride, 400);
}

TEST(AggContext, NonFiniteInputDrawsNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto context = clearContext(64, 64);
    context->setColourPacked(0xffffffff);
    const AM_SolidPaint white(ColourValue{1, 1, 1, 1});
    // A single NaN coordinate among good points must be enough to drop the whole polygon.
    const AM_Point bad[3] = {{1, 1}, {nan, 30}, {30, 30}};
    context->fillRectBlended({nan, 0, 10, 10});
    context->fillRectBlended({0, 0, inf, 10});
    context->strokeRect({0, inf, 10, 10});
    context->strokePolygon(bad, 3, 2.0f, true);
    context->drawLine({0, 0}, {inf, 10}, 2.0f);
    context->drawLine({0, 0}, {10, 10}, nan);
    context->fillRingSegment({32, 32}, 5, nan, 0, 90);
    context->fillRingSegment({32, 32}, 5, 10, 0, inf);
    context->fillPolygonGradient(bad, 3, &white);
    // A bad scale, and further down a bad origin, must spoil the fill that follows them. Each is
    // set back to a finite value before the next check.
    context->setScale(nan);
    context->fillRectBlended({0, 0, 10, 10});
    context->setScale(1.0f);
    context->setOrigin(inf, 0);
    context->fillRectBlended({0, 0, 10, 10});
    context->setOrigin(0, 0);
    // One count covers all the calls above, as any of them that painted would leave alpha behind.
    EXPECT_EQ(countNonZeroAlpha(*context), 0);
    // Huge finite coordinates stay defined (clipped in double before AGG's fixed point).
    context->drawLine({-1e7f, -1e7f}, {1e7f, 1e7f}, 2.0f);
    // The line runs along y = x with a half width of 1. The farthest corners of this pixel are
    // about 0.71 from the diagonal, so its coverage is full.
    EXPECT_EQ(pixelAt(*context, 10, 10)[3], 255);
    // This call and the next two have no expected pixels. They only have to return, and clear()
    // then removes whatever they drew.
    context->fillRingSegment({1e20f, 0}, 1e19f, 2e19f, 0, 90);
    context->strokeRect({-1e30f, -1e30f, 3e30f, 3e30f});
    context->fillRectBlended({-1e30f, -1e30f, 3e30f, 3e30f});
    context->clear();
    // Spans from -1e7 to 2e7 on both axes, so it must fill all 4096 pixels in spite of the size.
    context->fillRectBlended({-1e7f, -1e7f, 3e7f, 3e7f});
    EXPECT_EQ(countNonZeroAlpha(*context), 64 * 64);
}

} // namespace aggcontexttest
