// The filter views on the rig's offscreen pane: when they run, what they do to the pane's pixels,
// their property records and the script values that would drive loops.

#include "support/EffectViewsRig.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"

#include "gui/AM_Colour.h"
#include "gui/draw/AM_NoiseTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace filterviewstest {

using namespace effectrig;

namespace {

// Paints small panes holding filter views and compares the resulting pixels with plain panes,
// formulas worked out here or a stored picture. Most tests add fills and one filter to an editor,
// set the filter's fields, paint, and then read the target. Log captures show which passes ran
// when pixels alone can't tell. For the bump, a second implementation with plain loops gives the
// expected bytes. Script tests read values in, paint, and check both the effect and the lines
// written back.
constexpr uint32_t kGrey = 0x808080FF;

// Takes a copy of width × height × 4 bytes, so a later paint of the same context doesn't change an
// earlier result.
std::vector<uint8_t> pixels(const AM_Context &inContext) {
    return std::vector<uint8_t>(inContext.getBuffer(),
                                inContext.getBuffer() + inContext.getWidth() * inContext.getHeight() * 4);
}

// Two grey shapes on a transparent pane of 60 × 40 at (0, 0).
struct ShapesEditor : EffectEditor {
    // The shapes are placed from the pane's corner, so moving the pane moves them with it and
    // keeps the picture inside the pane the same.
    explicit ShapesEditor(AM_Rect inPane = {0, 0, 60, 40}) : EffectEditor(inPane, {0, 0, 120, 90}) {
        fill({inPane.x + 10, inPane.y + 10, 20, 20}, kGrey);
        fill({inPane.x + 40, inPane.y + 5, 10, 25}, 0x2080C0FF);
    }
};

// Records the blend mode in force while the overlay is filled.
class BlendRecordingContext : public SoftwareContext {
  public:
    using SoftwareContext::SoftwareContext;
    // Notes the mode and the corners, then passes the call on to the software context, so the fill
    // still changes pixels as usual.
    void fillPolygonGradient(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint) override {
        modesDuringFill.push_back(getBlendMode());
        corners.assign(inPoints, inPoints + inCount);
        SoftwareContext::fillPolygonGradient(inPoints, inCount, inPaint);
    }
    std::vector<int> modesDuringFill;
    std::vector<AM_Point> corners;
};

// The bump in plain row order, one scalar float step after another: each pixel reads its 3 × 3
// alphas (0 outside) after the pixels before it are written, sums the unit normals of the eight
// triangles (A, B, C) in order, normalises, and takes the light along (1, 1) / √2.
void bumpInRowOrder(std::vector<uint8_t> &ioPixels, int inWidth, int inHeight, float inHigh, float inShade) {
    // Indices number the 3 × 3 neighbourhood row by row, with 4 as the pixel itself. Each of the
    // four squares around it is cut into two triangles; 0, 3, 4 and 0, 4, 1 make up the upper left
    // one.
    static const int kTriangles[8][3] = {{0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2},
                                         {3, 6, 7}, {3, 7, 4}, {4, 7, 8}, {4, 8, 5}};
    // Turns a strength into a byte from 0 to 255: 0.5 gives 127, values above 1 give 255 and
    // negative values give 0.
    const auto strength = [](float inValue) {
        const float c = std::min(1.0f, inValue) * 255.0f;
        return static_cast<int>(c > 0.0f ? c : 0.0f);
    };
    for (int y = 0; y < inHeight; ++y)
        for (int x = 0; x < inWidth; ++x) {
            float px[9], py[9], pz[9];
            for (int k = 0; k < 9; ++k) {
                // Splits k into a column and a row offset from -1 to 1; k = 5 is the right
                // neighbour (x + 1, y).
                const int nx = x + k % 3 - 1, ny = y + k / 3 - 1;
                const bool in = nx >= 0 && ny >= 0 && nx < inWidth && ny < inHeight;
                px[k] = static_cast<float>(k % 3 - 1);
                py[k] = static_cast<float>(k / 3 - 1);
                // Reads the alpha from the buffer that is being written, not from a copy. A copy
                // would give different values for the left neighbour and the row above.
                pz[k] = in ? static_cast<float>(ioPixels[(static_cast<size_t>(ny) * inWidth + nx) * 4 + 3]) /
                                 255.0f
                           : 0.0f;
            }
            float sx = 0.0f, sy = 0.0f, sz = 0.0f;
            for (const auto &t : kTriangles) {
                // The cross product of the edges A - B and B - C is the triangle's normal. On flat
                // alpha it is (0, 0, -1); where alpha rises to the right by s per pixel, triangle
                // 0, 3, 4 gives (s, 0, -1).
                const float ux = px[t[0]] - px[t[1]], uy = py[t[0]] - py[t[1]], uz = pz[t[0]] - pz[t[1]];
                const float vx = px[t[1]] - px[t[2]], vy = py[t[1]] - py[t[2]], vz = pz[t[1]] - pz[t[2]];
                const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
                // The z part is -1 for each of the eight triangles, so the length is at least 1
                // and the divisions below can't be by zero.
                const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
                sx += nx / l;
                sy += ny / l;
                sz += nz / l;
            }
            const float ls = std::sqrt(sx * sx + sy * sy + sz * sz);
            // The result is positive where alpha rises to the right or downwards, which is at
            // upper left edges, and negative at lower right ones. Flat alpha gives 0.
            const float light = ls > 0.0f ? (sx / ls + sy / ls) * (1.0f / std::sqrt(2.0f)) : 0.0f;
            uint8_t *p = ioPixels.data() + (static_cast<size_t>(y) * inWidth + x) * 4;
            const int c = light >= 0.0f ? strength(light * inHigh) : strength(-light * inShade);
            // Lays white or black of strength c over the premultiplied pixel. With c = 127 and a
            // byte of 128, light gives 127 + 64 = 191 and shade gives 64. With c = 0 the byte
            // keeps its value.
            for (int i = 0; i < 3; ++i)
                p[i] = static_cast<uint8_t>((light >= 0.0f ? c : 0) + ((p[i] * (255 - c) + 255) >> 8));
            // Alpha gains c for shade as well as light, since black covers the pixel too. An alpha
            // of 255 stays at 255 for each c, so the sum fits in the byte.
            p[3] = static_cast<uint8_t>(c + ((p[3] * (255 - c) + 255) >> 8));
        }
}

} // namespace

// Compares the same filtered pane three times with a plain one: with initial values, in edit mode
// with changed values, and outside edit mode. Only the last may differ.
TEST(FilterViews, EditModeAndInitialStandardValuesChangeNothing) {
    ShapesEditor plain;
    plain.paint();
    const std::vector<uint8_t> expected = pixels(plain.target);

    ShapesEditor filtered;
    auto *standard = filtered.add<AM_View_StandardFilter>("StandardFilter", {0, 0, 20, 10});
    filtered.paint();
    EXPECT_EQ(pixels(filtered.target), expected) << "initial values, no overlay colour";

    // Values that would alter the picture are set before the edit mode paint; otherwise an
    // unchanged result would prove nothing about that mode.
    standard->contrast = 0.5f;
    standard->hue = 0.3f;
    filtered.add<AM_View_BumpFilter>("BumpFilter", {0, 0, 20, 10});
    auto *shadow = filtered.add<AM_View_Shadow>("Shadow", {0, 0, 20, 10});
    shadow->highLight = 2;
    shadow->shade = 2;
    filtered.add<AM_View_PNoise>("PNoise", {0, 0, 20, 10});
    filtered.paint(true);
    EXPECT_EQ(pixels(filtered.target), expected) << "edit mode";
    filtered.paint(false);
    EXPECT_NE(pixels(filtered.target), expected);
}

TEST(FilterViews, OverlayFillsTheParentsAreaWithItsBlendModeSetAroundTheFill) {
    // The second pane doesn't start at (0, 0), so a mix-up between editor and pane coordinates
    // shows up there.
    for (const AM_Rect pane : {AM_Rect{0, 0, 60, 40}, AM_Rect{40, 30, 60, 40}}) {
        ShapesEditor editor(pane);
        auto *standard = editor.add<AM_View_StandardFilter>("StandardFilter", {pane.x, pane.y, 20, 10});
        AM_Colour overlay(editor.viewMan.get(), "ov", 0x00FF0080);
        standard->setColour(&overlay, 0);
        EXPECT_EQ(standard->colourBlendMode, 4);
        editor.paint();
        // Half-transparent green composited over every pixel of the pane, nothing outside: the
        // unfiltered pane with the parent's quadrilateral filled in that colour.
        ShapesEditor plain(pane);
        plain.paint();
        SoftwareContext expected(60, 40);
        // Starts from the unfiltered pixels of a second pane, so the one difference between the
        // two pictures should be the overlay.
        std::memcpy(expected.getBuffer(), plain.pane->getOffScreenContext()->getBuffer(), 60 * 40 * 4);
        // The quadrilateral is given in editor units, and this origin moves the pane's corner to
        // pixel (0, 0) of the expected picture.
        expected.setOrigin(-pane.x, -pane.y);
        const AM_Point quad[4] = {{pane.x, pane.y},
                                  {pane.x + pane.w, pane.y},
                                  {pane.x + pane.w, pane.y + pane.h},
                                  {pane.x, pane.y + pane.h}};
        expected.fillPolygonGradient(quad, 4, &overlay);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                uint8_t p[4];
                expected.getPixel(p, x, y);
                // The four bytes are packed with red lowest to match the editor's pixel values.
                // The loop counts pane pixels, so the pane's corner is added for the editor.
                ASSERT_EQ(editor.pixel(static_cast<int>(pane.x) + x, static_cast<int>(pane.y) + y),
                          static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24))
                    << x << "," << y;
            }
        EXPECT_NE(editor.pixel(static_cast<int>(pane.x), static_cast<int>(pane.y)), 0u)
            << "the corner is covered";
        // The first pane starts at column 0 and has no pixel to its left, so the outside check is
        // made for the second one only.
        if (pane.x > 0) {
            EXPECT_EQ(editor.pixel(static_cast<int>(pane.x) - 1, static_cast<int>(pane.y)), 0u) << "outside";
        }

        // Around the fill: mode 4, then the context's own again; the parent's corners in editor units.
        BlendRecordingContext recording(60, 40);
        recording.setOrigin(-pane.x, -pane.y);
        // Mode 6 differs from the filter's mode 4, so reading 6 after the fill shows that the
        // earlier mode was put back.
        recording.setBlendMode(6);
        standard->applyFilter(recording);
        EXPECT_EQ(recording.modesDuringFill, std::vector<int>{4});
        EXPECT_EQ(recording.getBlendMode(), 6);
        ASSERT_EQ(recording.corners.size(), 4u);
        EXPECT_EQ(recording.corners[0].x, pane.x);
        EXPECT_EQ(recording.corners[0].y, pane.y);
        EXPECT_EQ(recording.corners[2].x, pane.x + pane.w);
        EXPECT_EQ(recording.corners[2].y, pane.y + pane.h);
        standard->colourBlendMode = 0; // "selected" keeps the context's mode
        standard->applyFilter(recording);
        EXPECT_EQ(recording.modesDuringFill.back(), 6);
        // The overlay is a local declared after the editor, so it is destroyed first. Taking it
        // off here keeps the filter from holding a pointer to it.
        standard->setColour(nullptr, 0);
    }
}

// Checks a pane filled edge to edge, where only the border may change, and then a rectangle with
// free space around it.
TEST(FilterViews, BumpLeavesFlatOpaqueAreasAndLightsTheUpperLeftEdges) {
    EffectEditor flat({0, 0, 40, 30}, {0, 0, 40, 30});
    flat.fill({0, 0, 40, 30}, kGrey);
    flat.add<AM_View_BumpFilter>("BumpFilter", {0, 0, 10, 10});
    flat.paint();
    // The first two pixels on each side are left out, since alpha outside the pane counts as 0 and
    // turns the border into an edge.
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 38; ++x)
            ASSERT_EQ(flat.pixel(x, y), 0xFF808080u) << x << "," << y;

    EffectEditor editor({0, 0, 60, 40}, {0, 0, 60, 40});
    editor.fill({10, 10, 30, 20}, kGrey);
    editor.add<AM_View_BumpFilter>("BumpFilter", {0, 0, 10, 10});
    editor.paint();
    // The rectangle covers columns 10 to 39 and rows 10 to 29, so these are its outermost pixels
    // at the middle of each side.
    const int left = editor.pixel(10, 20) & 0xFF, right = editor.pixel(39, 20) & 0xFF;
    const int top = editor.pixel(25, 10) & 0xFF, bottom = editor.pixel(25, 29) & 0xFF;
    EXPECT_GT(left, 0x80);
    EXPECT_LT(right, 0x80);
    EXPECT_GT(top, 0x80);
    EXPECT_LT(bottom, 0x80);
    EXPECT_EQ(editor.pixel(25, 20), 0xFF808080u) << "the flat inside";
    // Premultiplied everywhere.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint32_t p = editor.pixel(x, y);
            ASSERT_LE(p & 0xFF, p >> 24);
        }
}

TEST(FilterViews, DropShadowFallsByAngleAndDistance) {
    struct Case {
        float angle;
        int dx, dy; // where the shadow lies from the shape
    };
    // An angle of 90 casts the shadow 3 pixels to the right and an angle of 0 casts it 3 pixels
    // down.
    for (const Case c : {Case{90, 3, 0}, Case{0, 0, 3}}) {
        EffectEditor editor({0, 0, 60, 50}, {0, 0, 60, 50});
        editor.fill({10, 10, 20, 20}, kGrey);
        auto *shadow = editor.add<AM_View_Shadow>("Shadow", {0, 0, 10, 10});
        shadow->angle = c.angle;
        shadow->distance = 3;
        shadow->blur = 0;  // the mask is the shifted alpha itself
        shadow->alpha = 1; // at full strength
        LogCapture log;
        editor.paint();
        // The logged offset has the opposite sign to the shadow's shift: a shadow 3 to the right
        // is logged as "-3 0".
        EXPECT_TRUE(log.contains("painting Shadow " + std::to_string(-c.dx) + " " + std::to_string(-c.dy)));
        for (int y = 5; y < 40; ++y)
            for (int x = 5; x < 40; ++x) {
                const bool shape = x >= 10 && x < 30 && y >= 10 && y < 30;
                const bool cast = x >= 10 + c.dx && x < 30 + c.dx && y >= 10 + c.dy && y < 30 + c.dy;
                // The shape hides the shadow where they overlap. At angle 90 only columns 30 to 32
                // of rows 10 to 29 show opaque black.
                const uint32_t expected = shape ? 0xFF808080u : (cast ? 0xFF000000u : 0u);
                ASSERT_EQ(editor.pixel(x, y), expected) << "angle " << c.angle << " at " << x << "," << y;
            }
    }
}

// Paints once with just the drop shadow pass, made invisible by the blur, and once with the
// highlight switched on.
TEST(FilterViews, ShadowPassesRunOnlyWhenTheirAmountsAreOn) {
    ShapesEditor editor;
    auto *shadow = editor.add<AM_View_Shadow>("Shadow", {0, 0, 10, 10});
    shadow->blur = 1; // the mask becomes 0: no drop shadow
    {
        // Each capture has its own block, so the log of the first paint has ended before the
        // second paint is captured.
        LogCapture log;
        editor.paint();
        EXPECT_FALSE(log.contains("done painting Highlight"));
        EXPECT_TRUE(log.contains("done painting Shadow 60 40"));
    }
    ShapesEditor plain;
    plain.paint();
    // The pass was logged as done, yet the pixels must equal those of a pane without the filter.
    EXPECT_EQ(pixels(editor.target), pixels(plain.target));
    shadow->highLight = 1;
    shadow->depth = 0.5f;
    {
        LogCapture log;
        editor.paint();
        EXPECT_TRUE(log.contains("done painting Highlight 60 40"));
        EXPECT_TRUE(log.contains("h/v"));
    }
    EXPECT_NE(pixels(editor.target), pixels(plain.target));
}

// Turns the switch on between two paints. The pixels must stay the same, and only the written
// property lines change.
TEST(FilterViews, ShadowInsideIsOnlyStored) {
    ShapesEditor editor;
    auto *shadow = editor.add<AM_View_Shadow>("Shadow", {0, 0, 10, 10});
    shadow->setName("S");
    shadow->highLight = 1;
    editor.paint();
    const std::vector<uint8_t> before = pixels(editor.target);
    // The line is written while the value is NO and disappears once it is YES, because a value at
    // its default is not saved.
    EXPECT_NE(propertyLines(*shadow).find("name='inside' id='0' value='NO'"), std::string::npos);
    shadow->readProperty("inside", 0, "YES");
    EXPECT_TRUE(shadow->inside);
    editor.paint();
    EXPECT_EQ(pixels(editor.target), before);
    EXPECT_EQ(propertyLines(*shadow).find("name='inside'"), std::string::npos) << "back at its default";
}

TEST(FilterViews, FiltersRunOverTouchingDirtyRectanglesAndNeedAnOffscreenParent) {
    ShapesEditor editor;
    editor.add<AM_View_Shadow>("Shadow", {0, 0, 10, 10});
    editor.root->setVisible(true, -1, false);
    editor.root->setEditMode(false);
    // The pane spans 0 to 60 across and 0 to 40 down. A clip starting at 60 shares its right edge
    // and runs the filter, one at 61 does not, and the last clip meets it at the corner (0, 40).
    for (const auto &[clip, runs] :
         {std::pair{AM_Rect{60, 0, 10, 10}, true}, std::pair{AM_Rect{61, 0, 10, 10}, false},
          std::pair{AM_Rect{-10, 40, 10, 10}, true}}) {
        LogCapture log;
        editor.root->paint(&editor.target, clip, true, false, false);
        EXPECT_EQ(log.contains("painting Shadow"), runs) << clip.x << "," << clip.y;
    }
    // In a pane without an offscreen context: nothing but the log line, and the base paint.
    EffectEditor bare;
    bare.pane->useOffscreen(false);
    bare.add<AM_View_BumpFilter>("BumpFilter", {0, 0, 10, 10});
    bare.add<AM_View_PNoise>("PNoise", {0, 0, 10, 10});
    LogCapture log;
    // Paints the children one by one, straight into the target, so each filter runs under a parent
    // that has no buffer of its own.
    for (AM_ViewControl *child = bare.pane->firstChildControl(); child; child = child->nextControl()) {
        bare.root->setVisible(true, -1, false);
        bare.root->setEditMode(false);
        child->paint(&bare.target, bare.root->geometry().getBounds(), true, false, false);
    }
    EXPECT_TRUE(log.contains("Bump on NULL"));
    EXPECT_TRUE(log.contains("Perlin on NULL"));
}

// The bump works several rows at once; every pixel must still see the alphas it would see in row
// order (its left neighbour and the row above already lit, the rest not). Random alphas with
// flat patches, sizes that leave a partial band of rows, and odd strengths.
TEST(FilterViews, BumpEqualsItsRowOrderFormulaPixelForPixel) {
    EffectEditor editor;
    auto *bump = editor.add<AM_View_BumpFilter>("BumpFilter", {0, 0, 10, 10});
    // The sizes include one column, one row and heights that differ in their remainders; the
    // strengths include zero, values above 1 and a negative one.
    struct Case {
        int width, height;
        float high, shade;
    } cases[] = {{37, 23, 1.0f, 1.0f}, {1, 6, 0.7f, 2.0f},  {9, 1, 3.0f, 0.3f},   {2, 2, 1.0f, 1.0f},
                 {30, 9, 0.0f, 1.0f},  {16, 5, 1.0f, 0.0f}, {21, 14, -1.0f, 0.5f}};
    for (const Case &c : cases) {
        SoftwareContext context(c.width, c.height);
        // The seed comes from the size, for example 37 * 7 + 23 = 282, so a failing case gets the
        // same pixels on the next run.
        std::mt19937 random(static_cast<unsigned>(c.width * 7 + c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                // Blocks of 4 by 3 pixels, on about a third of the area, get alpha 200; the rest
                // is random from 0 to 255.
                const uint32_t a = (x / 4 + y / 3) % 3 == 0 ? 200u : random() % 256u;
                // Each colour byte is at most the alpha, as premultiplied pixels require: a half,
                // a third, and a random value from 0 to a.
                context.setPixel(x, y, (a / 2) | (a / 3) << 8 | (random() % (a + 1)) << 16 | a << 24);
            }
        std::vector<uint8_t> expected = pixels(context);
        // The expected bytes are worked out on a copy taken before applyBump changes the context
        // in place.
        bumpInRowOrder(expected, c.width, c.height, c.high, c.shade);
        bump->highLight = c.high;
        bump->shade = c.shade;
        bump->applyBump(&context);
        EXPECT_EQ(pixels(context), expected) << c.width << " x " << c.height;
    }
}

// Checks first the lines of a new bump, then that extreme values are limited when painting but
// written back as they were read.
TEST(FilterViews, NewBumpWritesItsStrengthsAndScriptValuesStayAsRead) {
    EffectEditor editor;
    auto *bump = editor.add<AM_View_BumpFilter>("BumpFilter", {0, 0, 10, 10});
    bump->setName("B");
    const std::string lines = propertyLines(*bump);
    EXPECT_NE(lines.find("PROPERTY control='B' name='highLight' id='0' value='1.00'"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("PROPERTY control='B' name='shade' id='0' value='1.00'"), std::string::npos);

    // Loop-driving values from a script: used inside their limits, written back as read.
    ShapesEditor a, b;
    auto *wide = a.add<AM_View_StandardFilter>("StandardFilter", {0, 0, 10, 10});
    wide->setName("S");
    // Reads 20 in one pane and sets 1e9 in the other. Equal pixels mean that both were cut to the
    // same limit, while the property line still says 20.00.
    wide->readProperty("gauss", 0, "20");
    b.add<AM_View_StandardFilter>("StandardFilter", {0, 0, 10, 10})->gauss = 1e9f;
    a.paint();
    b.paint();
    EXPECT_EQ(pixels(a.target), pixels(b.target)) << "both at the Gaussian clamp";
    EXPECT_NE(propertyLines(*wide).find("name='gauss' id='0' value='20.00'"), std::string::npos);

    ShapesEditor c, d;
    auto *many = c.add<AM_View_PNoise>("PNoise", {0, 0, 10, 10});
    many->setName("N");
    // Compares 50 octaves with 9 set directly. The limit applies when the texture is painted, so
    // the written line still holds 50.
    many->readProperty("Octaves", 0, "50");
    d.add<AM_View_PNoise>("PNoise", {0, 0, 10, 10})->octaves = 9;
    c.paint();
    d.paint();
    EXPECT_EQ(pixels(c.target), pixels(d.target)) << "octaves used as at most 9";
    EXPECT_NE(propertyLines(*many).find("name='Octaves' id='0' value='50'"), std::string::npos);
    many->octaves = -4;
    c.paint();
    // The pane's first two children are the grey and blue shapes, so two steps along the list
    // reach the noise filter. Another fill added earlier would break this walk.
    d.pane->firstChildControl()->nextControl()->nextControl()->readProperty("Octaves", 0, "1");
    d.paint();
    EXPECT_EQ(pixels(c.target), pixels(d.target)) << "and as at least 1";
}

TEST(FilterViews, PerlinTextureTakesTheShapesOfThePane) {
    ShapesEditor editor;
    auto *noise = editor.add<AM_View_PNoise>("PNoise", {0, 0, 10, 10});
    noise->octaves = 3;
    editor.paint();
    ShapesEditor plain;
    plain.paint();
    SoftwareContext expected(60, 40);
    // Starts with the pane's unfiltered pixels, because the expected fill works on the shapes that
    // are already in the buffer.
    std::memcpy(expected.getBuffer(), plain.pane->getOffScreenContext()->getBuffer(), 60 * 40 * 4);
    // The last argument matches the three octaves set on the filter; the other numbers must match
    // the values a new filter starts with.
    AM_NoiseTextures::perlinFill(expected, 1, 1, 2, 2, 3);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            uint8_t p[4];
            expected.getPixel(p, x, y);
            ASSERT_EQ(editor.pixel(x, y), static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
        }
}

// A pane with a standard filter, a bump and a full shadow.
TEST(FilterViews, GoldenPane) {
    // The pane starts at (10, 10) inside a larger editor, so the picture also shows whether the
    // filters stay within the pane.
    EffectEditor editor({10, 10, 140, 100}, {0, 0, 160, 120});
    // The background and the last fill are partly transparent, with alpha 0x80 and 0xC0, so the
    // filters also meet pixels that aren't opaque.
    editor.fill({10, 10, 140, 100}, 0x20304080);
    editor.fill({30, 25, 50, 40}, 0xC08040FF);
    editor.fill({95, 30, 35, 60}, 0x4080C0FF);
    editor.fill({40, 75, 40, 20}, 0xE0E0E0C0);
    // The filters go in after the fills, and their order is part of the stored picture; changing
    // it can change the result.
    auto *standard = editor.add<AM_View_StandardFilter>("StandardFilter", {10, 10, 20, 10});
    standard->contrast = 0.2f;
    standard->gauss = 1.5f;
    standard->saturation = 0.3f;
    standard->hue = 0.05f;
    editor.add<AM_View_BumpFilter>("BumpFilter", {10, 10, 20, 10});
    auto *shadow = editor.add<AM_View_Shadow>("Shadow", {10, 10, 20, 10});
    shadow->highLight = 1.5f;
    shadow->shade = 1.2f;
    shadow->depth = 0.6f;
    shadow->softness = 0.4f;
    shadow->distance = 5;
    editor.paint();
    EXPECT_TRUE(matchesGolden("filter_views_pane", editor.target, GoldenCheck{.tolerance = 2}));
}

} // namespace filterviewstest
