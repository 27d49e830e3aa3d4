// The software polygon fills, the circle outline and word-wrapped text.
#include "gui/AM_Colour.h"
#include "support/GoldenImage.h"
#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace contextfillstest {

namespace {

using Pixel = std::array<int, 4>;

// Returns ints so that tolerances can be checked on signed differences.
Pixel pixelAt(const AM_Context &inContext, int inX, int inY) {
    uint8_t p[4];
    inContext.getPixel(p, inX, inY);
    return {p[0], p[1], p[2], p[3]};
}

// Gives the covered area in pixels: four opaque pixels give 4.0, and two half-covered ones about
// 1. This equals the coverage only for an opaque paint on a surface that started clear.
double alphaSum(const AM_Context &inContext) {
    double sum = 0.0;
    for (int y = 0; y < inContext.getHeight(); ++y)
        for (int x = 0; x < inContext.getWidth(); ++x)
            sum += pixelAt(inContext, x, y)[3];
    return sum / 255.0;
}

// Lists the corners once around, starting at the top left. The first point is not repeated,
// because the fill closes the polygon itself.
std::vector<AM_Point> rectangle(float inLeft, float inTop, float inRight, float inBottom) {
    return {{inLeft, inTop}, {inRight, inTop}, {inRight, inBottom}, {inLeft, inBottom}};
}

// An opaque paint of one colour.
struct Solid {
    AM_Colour paint;
    // The packed colour has red in its highest byte and alpha in its lowest, the reverse of a
    // pixel word, so 0x0000FFFF is opaque blue. The paint is opaque only if the low byte is FF.
    explicit Solid(uint32_t inWord) { paint.setPacked(inWord); }
};

// The context is given the address of the paint, so the paint has to live at least until the fill
// returns.
void fill(AM_Context &ioContext, const std::vector<AM_Point> &inPoints, const AM_Colour &inPaint) {
    ioContext.setPaint(&inPaint);
    ioContext.fillPolygon(inPoints.data(), static_cast<int>(inPoints.size()));
}

TEST(PolygonFill, SquaresCoverWholeAndHalfColumns) {
    Solid red(0xFF0000FFu);
    SoftwareContext whole(10, 10);
    fill(whole, rectangle(2, 2, 6, 6), red.paint);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Edges at 2 and 6 cover columns 2 to 5: the right and bottom edges belong to the next
            // pixel, so adjoining shapes do not overlap.
            const bool inside = x >= 2 && x <= 5 && y >= 2 && y <= 5;
            ASSERT_EQ(pixelAt(whole, x, y), inside ? (Pixel{255, 0, 0, 255}) : (Pixel{0, 0, 0, 0}))
                << x << "," << y;
        }
    SoftwareContext half(10, 10);
    fill(half, rectangle(2.5f, 2, 6.5f, 6), red.paint);
    for (int y = 2; y <= 5; ++y) {
        // The edge at 2.5 covers half of column 2, and the one at 6.5 half of column 6. Half of
        // 255 comes out as 127, not 128.
        EXPECT_EQ(pixelAt(half, 2, y)[3], 127);
        EXPECT_EQ(pixelAt(half, 6, y)[3], 127);
        EXPECT_EQ(pixelAt(half, 4, y)[3], 255);
    }
    EXPECT_EQ(pixelAt(half, 7, 3)[3], 0);
}

TEST(PolygonFill, CollinearPointsAndHorizontalEdgesChangeNothing) {
    Solid blue(0x0000FFFFu);
    SoftwareContext triangle(16, 16), withExtras(16, 16);
    fill(triangle, {{2, 2}, {12, 2}, {2, 12}}, blue.paint);
    // The point 7, 2 lies on the top edge and 7, 7 in the middle of the slanted one, so the shape
    // is the same. One step of difference is allowed because a split edge may round its coverage
    // differently.
    fill(withExtras, {{2, 2}, {7, 2}, {12, 2}, {7, 7}, {2, 12}}, blue.paint);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(pixelAt(triangle, x, y)[ch], pixelAt(withExtras, x, y)[ch], 1) << x << "," << y;
}

TEST(PolygonFill, GradientRowsMoveFromRedToBlue) {
    AM_Colour gradient(nullptr, "RedToBlue", 0xFF0000FFu);
    AM_Colour *blue = new AM_Colour(nullptr, "blue", 0x0000FFFFu);
    // Location 1 places this colour at the bottom of the polygon; the parent's own colour stands
    // at the top.
    blue->setLocation(1.0f);
    gradient.addChild(blue);
    SoftwareContext context(12, 12);
    fill(context, rectangle(2, 2, 10, 10), gradient);
    for (int row = 2; row < 10; ++row) {
        // The gradient runs over the polygon's height of 8 and is sampled at the top of each row.
        // Row 2 is therefore pure red, row 6 is half and half, and the last row, 9, reaches 0.875
        // but not pure blue.
        const double t = (row - 2) / 8.0;
        const Pixel p = pixelAt(context, 5, row);
        EXPECT_NEAR(p[0], 255.0 * (1.0 - t), 1.0) << row;
        EXPECT_NEAR(p[2], 255.0 * t, 1.0) << row;
        EXPECT_EQ(p[3], 255);
    }
    EXPECT_EQ(pixelAt(context, 5, 2), (Pixel{255, 0, 0, 255}));
}

TEST(PolygonFill, TheOriginMovesThePolygon) {
    Solid white(0xFFFFFFFFu);
    SoftwareContext context(10, 10);
    context.setOrigin(-10, 5);
    // With the origin added, the rectangle covers x from 2 to 4 and y from 1 to 3, which is
    // exactly four whole pixels.
    fill(context, rectangle(12, -4, 14, -2), white.paint);
    EXPECT_EQ(pixelAt(context, 2, 1)[3], 255);
    EXPECT_EQ(pixelAt(context, 3, 2)[3], 255);
    EXPECT_EQ(alphaSum(context), 4.0);
    // The given paint fills the same pixels the same way.
    SoftwareContext other(10, 10);
    other.setOrigin(-10, 5);
    const auto points = rectangle(12, -4, 14, -2);
    // This call takes its paint as an argument, so no paint is set on the context beforehand.
    other.fillPolygonGradient(points.data(), 4, &white.paint);
    EXPECT_EQ(pixelAt(other, 2, 1), pixelAt(context, 2, 1));
    EXPECT_EQ(alphaSum(other), 4.0);
}

TEST(PolygonFill, WithoutAPaintOrSurfaceNothingHappens) {
    LogCapture log;
    SoftwareContext context(8, 8);
    // fillPolygon needs a paint object; with only a plain colour set it logs a message and draws
    // nothing.
    context.setColourRGBA(1, 1, 1, 1); // a colour, not a paint
    const auto points = rectangle(1, 1, 5, 5);
    context.fillPolygon(points.data(), 4);
    EXPECT_TRUE(log.contains("PaintColour is NULL"));
    context.fillPolygonGradient(points.data(), 4, nullptr);
    EXPECT_EQ(alphaSum(context), 0.0);
    Solid white(0xFFFFFFFFu);
    SoftwareContext empty;
    fill(empty, points, white.paint); // no surface: no crash, nothing drawn
    EXPECT_EQ(empty.getBuffer(), nullptr);
}

// Outside oracle: the shoelace area of the polygon.
double shoelace(const std::vector<AM_Point> &inPoints, double *outPerimeter) {
    // Each edge adds the cross product of its two ends, which sums to twice the signed area; for
    // the square from 2, 2 to 6, 6 the sum is 32 and the area 16. Taking the absolute value makes
    // the direction of the points irrelevant.
    double area = 0.0, perimeter = 0.0;
    for (size_t k = 0; k < inPoints.size(); ++k) {
        // The modulo joins the last point to the first, and so closes the polygon.
        const AM_Point &a = inPoints[k], &b = inPoints[(k + 1) % inPoints.size()];
        area += double(a.x) * b.y - double(b.x) * a.y;
        perimeter += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
    }
    *outPerimeter = perimeter;
    return std::fabs(area) / 2.0;
}

// Puts the points on a circle and joins every inStep-th one. With 5 points and step 2 the order is
// 0, 2, 4, 1, 3, a pentagram. Step and count must have no common factor, or some points are
// repeated and others left out. Since y grows downwards, a turn of minus a quarter circle puts the
// first point at the top.
std::vector<AM_Point> regular(int inCount, float inCx, float inCy, float inRadius, float inTurn = 0.0f,
                              int inStep = 1) {
    std::vector<AM_Point> points;
    for (int k = 0; k < inCount; ++k) {
        const double angle = inTurn + 2.0 * M_PI * double(k * inStep % inCount) / inCount;
        points.push_back(
            {inCx + inRadius * float(std::cos(angle)), inCy + inRadius * float(std::sin(angle))});
    }
    return points;
}

TEST(PolygonFill, CoverageMatchesTheShoelaceArea) {
    Solid white(0xFFFFFFFFu);
    // All the shapes lie wholly within the 64 by 64 surface, so clipping takes nothing away from
    // the area.
    const struct {
        const char *what;
        std::vector<AM_Point> points;
    } shapes[] = {
        {"triangle", {{3.3f, 4.1f}, {40.7f, 12.2f}, {17.5f, 50.9f}}},
        {"circle of 64 points", regular(64, 30.2f, 29.7f, 20.0f)},
        {"sliver", {{2.0f, 10.0f}, {60.0f, 12.5f}, {60.0f, 13.1f}}},
        {"rotated square", regular(4, 32.0f, 32.0f, 22.0f, 0.3f)},
        {"600 edges", regular(600, 32.5f, 31.5f, 25.0f)},
    };
    for (const auto &shape : shapes) {
        SoftwareContext context(64, 64);
        fill(context, shape.points, white.paint);
        double perimeter = 0.0;
        const double area = shoelace(shape.points, &perimeter);
        // Only pixels along the outline are partly covered, so the allowed error grows with the
        // perimeter and not with the area. For the circle of 64 points it is about 126 / 32, or 4
        // pixels out of roughly 1255.
        EXPECT_NEAR(alphaSum(context), area, perimeter / 32.0) << shape.what;
    }
}

TEST(PolygonFill, PentagramCentreStaysEmpty) {
    Solid white(0xFFFFFFFFu);
    SoftwareContext context(40, 40);
    fill(context, regular(5, 20.0f, 20.0f, 18.0f, -float(M_PI) / 2.0f, 2), white.paint);
    // The outline winds around the centre twice, so the even-odd rule leaves it empty, while a
    // nonzero rule would fill it.
    EXPECT_EQ(pixelAt(context, 20, 20)[3], 0);
    EXPECT_EQ(pixelAt(context, 20, 8)[3], 255); // the upper point's arm
}

// Rows wider than any fixed coverage row and polygons of many edges.
TEST(PolygonFill, WideRowsAndFarCrossings) {
    Solid white(0xFFFFFFFFu);
    SoftwareContext wide(5000, 4);
    fill(wide, rectangle(10, 0, 4990, 4), white.paint);
    EXPECT_EQ(pixelAt(wide, 4500, 2)[3], 255);
    EXPECT_EQ(pixelAt(wide, 4989, 2)[3], 255);
    EXPECT_EQ(pixelAt(wide, 4990, 2)[3], 0);
    EXPECT_EQ(pixelAt(wide, 9, 2)[3], 0);
    // Polygons reaching far past either side fill what lies on the surface.
    SoftwareContext context(30, 4);
    // The left edge lies 2500 pixels outside the surface. Its crossing must still count, since
    // dropping it would leave the row without a start and the visible part empty.
    fill(context, rectangle(-2500, 0, 12, 2), white.paint);
    fill(context, rectangle(20, 2, 9000, 4), white.paint);
    EXPECT_EQ(pixelAt(context, 0, 0)[3], 255);
    EXPECT_EQ(pixelAt(context, 11, 1)[3], 255);
    EXPECT_EQ(pixelAt(context, 12, 1)[3], 0);
    EXPECT_EQ(pixelAt(context, 19, 3)[3], 0);
    EXPECT_EQ(pixelAt(context, 29, 3)[3], 255);
}

// ---- Circle outline ------------------------------------------------------------------------------

class PointRecorder : public SoftwareContext {
  public:
    std::vector<AM_Point> points;
    float width = 0.0f;
    bool closed = false;
    // Takes the place of the real stroke, so the test sees exactly what strokeCircle hands over.
    // The points are copied because the array belongs to the caller and may be gone after the
    // call.
    void strokePolygon(const AM_Point *inPoints, int inCount, float inWidth, bool inClosed) override {
        points.assign(inPoints, inPoints + inCount);
        width = inWidth;
        closed = inClosed;
    }
};

TEST(StrokeCircle, PointsLieOnTheCircle) {
    // The counts fit four points per unit of radius, held between 4 and 256: radius 0.5 would give
    // 2 and radius 200 would give 800. All three are multiples of 4, which the quarter-point check
    // below depends on.
    const struct {
        float radius;
        size_t points;
    } cases[] = {{0.5f, 4}, {10.0f, 40}, {200.0f, 256}};
    for (const auto &c : cases) {
        PointRecorder context;
        context.strokeCircle({50.0f, -20.0f}, c.radius, 1.5f);
        ASSERT_EQ(context.points.size(), c.points) << c.radius;
        EXPECT_TRUE(context.closed);
        EXPECT_EQ(context.width, 1.5f);
        for (const AM_Point &p : context.points)
            EXPECT_NEAR(std::hypot(p.x - 50.0, p.y + 20.0), c.radius, 1e-4 * c.radius) << c.radius;
        // The first point is straight below the centre, the next quarter starts on the right.
        EXPECT_NEAR(context.points[0].y, -20.0f + c.radius, 1e-4 * c.radius);
        EXPECT_NEAR(context.points[c.points / 4].x, 50.0f + c.radius, 1e-4 * c.radius);
    }
}

// ---- Wrapped text (the test context's characters are 0.6 × 10 = 6 pixels wide) ------------------

std::vector<std::string> textLines(const RecordingContext &inContext) {
    std::vector<std::string> lines;
    // The log also holds other kinds of entries, so only those that begin with "text " are kept,
    // in the order they were drawn.
    for (const std::string &line : inContext.log)
        if (line.rfind("text ", 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(WrappedText, LineBreaksAndWrapping) {
    // The expected entries hold the text, then x, y, width and height. A pair of different break
    // characters counts as one break, but two equal ones give an empty line. Five characters are
    // exactly 30 pixels and still fit, and a line broken at a space drops that space.
    const struct {
        const char *text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\rcd", 60, {"text 'ab' 0 10 60 10 0 0", "text 'cd' 0 20 60 10 0 0"}},
        {"ab\r\ncd", 60, {"text 'ab' 0 10 60 10 0 0", "text 'cd' 0 20 60 10 0 0"}},
        {"ab\n\rcd", 60, {"text 'ab' 0 10 60 10 0 0", "text 'cd' 0 20 60 10 0 0"}},
        {"ab\n\ncd", 60, {"text 'ab' 0 10 60 10 0 0", "text '' 0 20 60 10 0 0", "text 'cd' 0 30 60 10 0 0"}},
        {"abcdefghij", 30, {"text 'abcde' 0 10 30 10 0 0", "text 'fghij' 0 20 30 10 0 0"}},
        {"abc defg", 30, {"text 'abc' 0 10 30 10 0 0", "text 'defg' 0 20 30 10 0 0"}},
        {"ab cd", 30, {"text 'ab cd' 0 10 30 10 0 0"}},
    };
    for (const auto &c : cases) {
        RecordingContext context(100, 100);
        context.beginDraw();
        const float total = context.drawTextWrapped(c.text, {0, 10, c.width, 80}, 0, 10);
        EXPECT_EQ(textLines(context), c.lines) << c.text;
        // The return value is the height of all the lines, with an empty one counted like any
        // other.
        EXPECT_EQ(total, 10.0f * static_cast<float>(c.lines.size())) << c.text;
        EXPECT_EQ(context.getClipDepth(), 0);
    }
}

TEST(WrappedText, LinesBelowTheRectangleCountButAreNotDrawn) {
    RecordingContext context(100, 100);
    context.beginDraw();
    // Even the first line needs 10 pixels where the rectangle has 4, so none is drawn, yet all
    // three count towards the height. A caller can therefore measure text with a rectangle that is
    // too small.
    EXPECT_EQ(context.drawTextWrapped("ab\ncd\nef", {0, 0, 60, 4}, 0, 10), 30.0f);
    EXPECT_TRUE(textLines(context).empty());
    EXPECT_EQ(context.drawTextWrapped("", {0, 0, 60, 40}, 0, 10), 0.0f);
}

TEST(WrappedText, StopsRestoreTheClip) {
    RecordingContext context(100, 100);
    context.beginDraw();
    const AM_Rect before = context.getClip();
    {
        // The capture lives in its own block, so it covers only the long layout and not the calls
        // after it.
        LogCapture log;
        std::string text;
        for (int i = 0; i < 2500; ++i)
            text += "a\n";
        // The layout stops after 2000 of the 2500 lines and logs a message. This early way out
        // must also restore the clip, which the depth check below confirms.
        EXPECT_EQ(context.drawTextWrapped(text.c_str(), {0, 0, 60, 40}, 0, 1), 2000.0f);
        EXPECT_TRUE(log.contains("lots of iterations..."));
    }
    EXPECT_EQ(context.getClipDepth(), 0);
    EXPECT_EQ(context.getClip().w, before.w);
    // A first character wider than the rectangle ends the layout at once.
    EXPECT_EQ(context.drawTextWrapped("abc", {0, 0, 3, 40}, 0, 10), 0.0f);
    EXPECT_EQ(context.getClipDepth(), 0);
    EXPECT_EQ(context.getClip().h, before.h);
}

// ---- Goldens ---------------------------------------------------------------------------------

TEST(PolygonFill, GradientPolygonsAndCirclesMatchTheirGolden) {
    // The low byte is the alpha, so the three stops differ in coverage as well as in colour: 0x80
    // at the top, opaque in the middle and 0x60 at the bottom.
    AM_Colour gradient(nullptr, "Sunset", 0xFFC02080u);
    AM_Colour *middle = new AM_Colour(nullptr, "mid", 0x20A0FFFFu);
    middle->setLocation(0.5f);
    gradient.addChild(middle);
    AM_Colour *bottom = new AM_Colour(nullptr, "bottom", 0x10402060u);
    bottom->setLocation(1.0f);
    gradient.addChild(bottom);
    SoftwareContext context(64, 64);
    context.beginDraw();
    // The shapes overlap and are partly transparent, so drawing them in another order would change
    // the golden.
    fill(context, regular(5, 32.0f, 33.0f, 28.0f, -float(M_PI) / 2.0f, 2), gradient);
    fill(context, {{4.5f, 60.0f}, {20.25f, 40.0f}, {30.0f, 62.5f}}, gradient);
    // Switches from the gradient to a plain colour for the first circle. The calls that follow set
    // the paint and then a colour again, so each shape depends on the setting made just before it.
    context.setColourPacked(0xFFFFFFC0u);
    context.strokeCircle({32.0f, 33.0f}, 12.0f, 2.0f);
    context.setPaint(&gradient);
    context.strokeCircle({50.0f, 12.0f}, 9.5f, 1.0f);
    context.setColourPacked(0x00FF00FFu);
    context.drawLine({2.0f, 2.0f}, {30.0f, 9.0f}, 1.5f);
    EXPECT_TRUE(matchesGolden("fill_polygons_circles", context));
}

} // namespace

} // namespace contextfillstest
