// Shape geometry against outside oracles (circle distances, the regular polygon, polar points,
// measured angles, the interpolation formulas) on a context that records each drawing call, and
// the edge cases of the shape kinds as one table.

#include "gui/controls/ShapeRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace shapegeometrytest {

using namespace shaperig;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr AM_Rect kCell = {10, 20, 64, 64};
// The middle of kCell (10 + 32, 20 + 32); the two must change together. Several checks below also
// write half the cell's side as a plain 32.
constexpr AM_Point kCellCentre = {42, 52};

// Twice the signed area; positive for an outline that runs clockwise on screen (y down).
double signedArea2(const std::vector<AM_Point> &inPoints) {
    // The shoelace sum, in double so that differences of large products keep their digits. The
    // modulo closes the outline from the last point to the first. The unit square (0,0), (1,0),
    // (1,1), (0,1) gives 2, twice its area; the reverse order gives -2, and an empty list gives 0.
    double sum = 0;
    for (size_t i = 0; i < inPoints.size(); ++i) {
        const AM_Point &a = inPoints[i], &b = inPoints[(i + 1) % inPoints.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return sum;
}

// The angle of a point seen from a centre: degrees, 0 up, clockwise.
double polarAngle(AM_Point inCentre, AM_Point inPoint) {
    // x comes first and y is negated, the reverse of the usual atan2 call, which turns 0 to point
    // up: a point to the right gives atan2(1, 0), 90 degrees, and one to the left -90. Results lie
    // between -180 and 180.
    return std::atan2(inPoint.x - inCentre.x, -(inPoint.y - inCentre.y)) * 180.0 / kPi;
}

// remainder rounds to the nearest turn, so the result lies between -180 and 180: 270 becomes -90
// and 359.9 becomes -0.1. Differences of angles need this, since -179.9 and 180.1 are the same
// direction.
double wrapDegrees(double inDegrees) {
    return std::remainder(inDegrees, 360.0);
}

// Writes straight into the field, past the range check and the redraw that setPropertyValue makes.
// The ASSERT ends only this helper: the calling test runs on after a failure.
void setField(AM_Shape &ioShape, int inIndex, float inValue) {
    float *field = ioShape.getPropertyField(inIndex);
    ASSERT_NE(field, nullptr);
    *field = inValue;
}

// Each test gets its own editor and context. The context keeps adding to ops, so a test that draws
// more than once clears the list in between.
class ShapeGeometry : public ::testing::Test {
  protected:
    ShapeEditor myEditor;
    GeometryContext myContext;
};

TEST_F(ShapeGeometry, RoundedRectPathPointsLieOnTheirCornerCirclesClockwise) {
    const AM_Rect rect = {10, 20, 500, 440};
    struct Case {
        float radius;
        int perCorner;
    };
    // A corner gets int(radius) points, at most 63: 2.5 gives 2, 63.9 gives 63, and so does 200.
    // The rectangle is large enough for the last case, as two radii of 200 fit into its height of
    // 440.
    for (const Case c : {Case{2.5f, 2}, Case{3.0f, 3}, Case{10.0f, 10}, Case{63.9f, 63}, Case{200.0f, 63}}) {
        SCOPED_TRACE(c.radius);
        AM_Point points[AM_Shape::kRoundedRectPoints];
        const int n = AM_Shape::roundedRectPath(points, AM_Shape::kRoundedRectPoints, rect, c.radius);
        ASSERT_EQ(n, 4 * c.perCorner);
        const float r = c.radius;
        // In the order of the path: upper left, upper right, lower right, lower left. With 10
        // points a corner, i / perCorner sends points 0 to 9 to the first centre, 10 to 19 to the
        // second.
        const AM_Point centres[4] = {{rect.x + r, rect.y + r},
                                     {rect.x + rect.w - r, rect.y + r},
                                     {rect.x + rect.w - r, rect.y + rect.h - r},
                                     {rect.x + r, rect.y + rect.h - r}};
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(distance(points[i], centres[i / c.perCorner]), r, 1e-3) << "point " << i;
        // The corners' ends: the top-left corner from its left end to its top end, and so on.
        EXPECT_NEAR(points[0].x, rect.x, 1e-3);
        EXPECT_NEAR(points[0].y, rect.y + r, 1e-3);
        EXPECT_NEAR(points[c.perCorner - 1].x, rect.x + r, 1e-3);
        EXPECT_NEAR(points[c.perCorner - 1].y, rect.y, 1e-3);
        // The path ends on the left edge where the lower-left corner runs out, so closing it draws
        // the straight left side up to point 0.
        EXPECT_NEAR(points[n - 1].x, rect.x, 1e-3);
        EXPECT_NEAR(points[n - 1].y, rect.y + rect.h - r, 1e-3);
        EXPECT_GT(signedArea2(std::vector<AM_Point>(points, points + n)), 0.0) << "clockwise on screen";
    }
    // Below a radius of 2: the four corners, in their own order.
    AM_Point corners[4];
    // This order differs from that of the rounded path: the second corner lies on the bottom edge,
    // not at the upper right, and the last one on the right edge.
    ASSERT_EQ(AM_Shape::roundedRectPath(corners, 4, rect, 1.9f), 4);
    EXPECT_EQ(corners[1].y, rect.y + rect.h);
    EXPECT_EQ(corners[3].x, rect.x + rect.w);
    AM_Point small[7];
    // A radius of 2.5 needs 4 x 2 = 8 points. With room for 7 the result is 0, not a path cut
    // short, so callers have to treat 0 as no outline.
    EXPECT_EQ(AM_Shape::roundedRectPath(small, 7, rect, 2.5f), 0) << "a buffer too small gets nothing";
}

TEST_F(ShapeGeometry, AStarWithoutCornerRadiusIsTheRegularPolygonWhateverItsBow) {
    auto *star = myEditor.make<AM_ShapeStar>();
    star->setColour(0, myEditor.colour("white"));
    setField(*star, AM_ShapeStar::kMinAngle, 10.0f);
    setField(*star, AM_ShapeStar::kMaxAngle, 70.0f);
    const float value = 0.3f;
    // The value turns the polygon between its two angles: 10 + 60 x 0.3 = 28 degrees. R is half
    // the cell's width, 32.
    const double p = (10.0 + 60.0 * value) * kPi / 180.0, R = kCell.w / 2.0;
    for (const float edges : {3.0f, 5.0f, 23.0f})
        for (const float bow : {0.0f, 50.0f, 100.0f}) {
            SCOPED_TRACE(std::to_string(edges) + " edges, bow " + std::to_string(bow));
            setField(*star, AM_ShapeStar::kNumEdges, edges);
            setField(*star, AM_ShapeStar::kEdgeBow, bow);
            // Without this, the fills of the earlier rounds would still be in the list and the
            // count of one would fail.
            myContext.ops.clear();
            star->draw(&myContext, kCell, value, 0, 1);
            const auto fills = myContext.of("fill");
            ASSERT_EQ(fills.size(), 1u);
            const int N = static_cast<int>(edges);
            ASSERT_EQ(fills[0].points.size(), static_cast<size_t>(N));
            for (int i = 0; i < N; ++i) {
                // Measured from the right and clockwise on screen, since y grows downwards; this
                // is not the 0-up angle of polarAngle. With 3 edges the vertices stand at 28, 148
                // and 268 degrees.
                const double a = p + 2 * kPi * i / N;
                EXPECT_NEAR(fills[0].points[i].x, kCellCentre.x + std::cos(a) * R, 1e-3) << i;
                EXPECT_NEAR(fills[0].points[i].y, kCellCentre.y + std::sin(a) * R, 1e-3) << i;
            }
            AM_Point outline[32];
            EXPECT_EQ(star->getOutline(outline, kCell, value, 32), N);
            // One point too few gives 0 rather than the first N - 1 vertices.
            EXPECT_EQ(star->getOutline(outline, kCell, value, N - 1), 0) << "more edges than room";
        }
}

TEST_F(ShapeGeometry, AStarWithRoundedCornersBendsItsEdgesInwardWithoutSpikes) {
    auto *star = myEditor.make<AM_ShapeStar>();
    star->setColour(0, myEditor.colour("white"));
    setField(*star, AM_ShapeStar::kCornerRadius, 20.0f);
    setField(*star, AM_ShapeStar::kEdgeBow, 60.0f);
    AM_Point points[AM_ShapeStar::kMaxPoints];
    const int n = star->getOutline(points, kCell, 0.0f, AM_ShapeStar::kMaxPoints);
    // q = 6.4, f = 1.6, c = int(10.24) capped at 10: ten corner points and ten edge points per vertex.
    ASSERT_EQ(n, 5 * 20);
    const double R = kCell.w / 2.0;
    // Starts at the circle's radius, so only a point inside the circle can lower it.
    double nearest = R;
    for (int i = 0; i < n; ++i) {
        const double d = distance(points[i], kCellCentre);
        EXPECT_LE(d, R + 1e-3) << "no spike beyond the circle, point " << i;
        nearest = std::min(nearest, d);
        // Neighbours stay close: a spike or a jump across the star shows as a long step.
        EXPECT_LT(distance(points[i], points[(i + 1) % n]), R / 3) << i;
    }
    // The limit lies just below what straight edges reach: the middle of a regular pentagon's edge
    // is at R x cos 36°, about 0.809 R or 25.9 pixels, against the 25.6 demanded here. Only edges
    // bent inward get below it.
    EXPECT_LT(nearest, R * 0.8) << "the edges bend inward";
}

TEST_F(ShapeGeometry, TheRotateTriTipIsThePolarPointAndItsApexAngleIsTheArrowAngle) {
    auto *tri = myEditor.make<AM_ShapeRotateTri>();
    tri->setColour(0, myEditor.colour("red"));
    struct Case {
        float value, minAngle, maxAngle, inner, outer, arrow;
    };
    // The cases turn the tip to 0, -150, -17.5, 300 and 144 degrees, with arrow angles from 1 to
    // 120. They include an inner radius of 0 and a sweep of two full turns.
    for (const Case c : {Case{0.5f, -150, 150, 50, 70, 60}, Case{0.0f, -150, 150, 50, 70, 60},
                         Case{0.25f, -90, 200, 10, 100, 1}, Case{1.0f, 30, 300, 0, 80, 120},
                         Case{0.7f, -360, 360, 60, 90, 45}}) {
        SCOPED_TRACE(c.value);
        *tri->getPropertyField(0) = c.minAngle;
        *tri->getPropertyField(1) = c.maxAngle;
        *tri->getPropertyField(2) = c.inner;
        *tri->getPropertyField(3) = c.outer;
        *tri->getPropertyField(4) = c.arrow;
        myContext.ops.clear();
        tri->draw(&myContext, kCell, c.value, 0, 1);
        const auto fills = myContext.of("fill");
        ASSERT_EQ(fills.size(), 1u);
        ASSERT_EQ(fills[0].points.size(), 3u);
        // The angle is interpolated between the limits, 0 up and clockwise, hence sine for x and
        // minus cosine for y below. The first case gives -150 + 300 x 0.5 = 0, straight up.
        const double t = (c.minAngle + (c.maxAngle - c.minAngle) * c.value) * kPi / 180.0;
        // The radii are percentages of half the cell: an outer radius of 70 puts the tip 22.4
        // pixels from the centre.
        const double e = kCell.w / 2.0, tipRadius = e * c.outer / 100.0;
        const AM_Point tip = fills[0].points[0];
        EXPECT_NEAR(tip.x, kCellCentre.x + std::sin(t) * tipRadius, 1e-3);
        EXPECT_NEAR(tip.y, kCellCentre.y - std::cos(t) * tipRadius, 1e-3);
        // The apex angle from the three corners (law of cosines).
        const double a = distance(tip, fills[0].points[1]), b = distance(tip, fills[0].points[2]);
        const double opposite = distance(fills[0].points[1], fills[0].points[2]);
        // Uses the three side lengths only, so the result does not depend on the turn of the
        // triangle or on the order of its two base corners.
        const double apex = std::acos((a * a + b * b - opposite * opposite) / (2 * a * b)) * 180.0 / kPi;
        EXPECT_NEAR(apex, c.arrow, 1e-2);
        AM_Point outline[4];
        // The outline has four points although the shape has three: the last corner is repeated.
        // It therefore needs room for four, and a buffer of three gets nothing.
        ASSERT_EQ(tri->getOutline(outline, kCell, c.value, 4), 4);
        EXPECT_EQ(outline[3].x, outline[2].x);
        EXPECT_EQ(outline[3].y, outline[2].y);
        EXPECT_EQ(tri->getOutline(outline, kCell, c.value, 3), 0);
    }
}

TEST_F(ShapeGeometry, TickIStandsAtItsShareOfTheSweep) {
    auto *ring = myEditor.make<AM_ShapeTickRing>();
    ring->setColour(0, myEditor.colour("green"));
    struct Case {
        float ticks, minAngle, maxAngle;
    };
    // Each case has at least two ticks, which the n - 1 below needs. With 5 ticks from -150 to 150
    // the step is 75 degrees, and both ends of the sweep carry a tick.
    for (const Case c : {Case{5, -150, 150}, Case{7, -120, 120}, Case{2, 0, 90}, Case{41, -135, 135}}) {
        SCOPED_TRACE(c.ticks);
        ring->numTicks = c.ticks;
        ring->minAngle = c.minAngle;
        ring->maxAngle = c.maxAngle;
        myContext.ops.clear();
        ring->draw(&myContext, kCell, 0.0f, 0, 1);
        const auto fills = myContext.of("fill");
        const int n = static_cast<int>(c.ticks);
        ASSERT_EQ(fills.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const auto &quad = fills[i].points;
            ASSERT_EQ(quad.size(), 4u);
            // Corners 0 and 3 are the inner end of the tick, 1 and 2 the outer end. Their middles
            // lie on the tick's axis, so its width does not disturb the angle or the radii.
            const AM_Point innerMiddle = {(quad[0].x + quad[3].x) / 2, (quad[0].y + quad[3].y) / 2};
            const AM_Point outerMiddle = {(quad[1].x + quad[2].x) / 2, (quad[1].y + quad[2].y) / 2};
            const double expected = c.minAngle + i * (c.maxAngle - c.minAngle) / (n - 1);
            // The difference is wrapped before it is compared, as polarAngle may give the same
            // direction a full turn away from the expected angle.
            EXPECT_NEAR(wrapDegrees(polarAngle(kCellCentre, outerMiddle) - expected), 0.0, 1e-3) << i;
            // Inner radius, outer radius and width are not set here, so these are the starting
            // values: 50, 70 and 2 percent of 32, that is 16, 22.4 and 0.64 pixels.
            EXPECT_NEAR(distance(kCellCentre, innerMiddle), 32 * 0.5, 1e-3);
            EXPECT_NEAR(distance(kCellCentre, outerMiddle), 32 * 0.7, 1e-3);
            EXPECT_NEAR(distance(quad[0], quad[3]), 32 * 0.02, 1e-3) << "the tick's width";
        }
    }
}

TEST_F(ShapeGeometry, TheCircRingFollowsTheInterpolationOfItsTwoSets) {
    auto *circ = myEditor.make<AM_ShapeCirc>();
    // The second angle of each set is an extent added to the start, not an absolute end. The radii
    // are fractions of the cell's shorter side.
    const float props[8] = {-100, 20, 0.1f, 0.3f, 40, 200, 0.25f, 0.45f}; // AS0 AE0 RI0 RO0 AS1 AE1 RI1 RO1
    for (int i = 0; i < 8; ++i)
        *circ->getPropertyField(i) = props[i];
    const AM_Rect rect = {0, 0, 80, 60}; // S = 60
    for (const float v : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(v);
        myContext.ops.clear();
        circ->draw(&myContext, rect, v, 0, 1);
        const auto rings = myContext.of("ring");
        ASSERT_EQ(rings.size(), 1u);
        // At 0.3 the start is -100 + 42 = -58 and the extent 20 + 54 = 74, so the ring ends at 16
        // degrees. The radii are then 60 x 0.145 = 8.7 and 60 x 0.345 = 20.7.
        const double start = -100 + 140 * v, end = start + 20 + 180 * v;
        EXPECT_NEAR(rings[0].centre.x, 40, 1e-4);
        EXPECT_NEAR(rings[0].centre.y, 30, 1e-4);
        EXPECT_NEAR(rings[0].inner, 60 * (0.1 + 0.15 * v), 1e-3);
        EXPECT_NEAR(rings[0].outer, 60 * (0.3 + 0.15 * v), 1e-3);
        // The ring call is expected to get the smaller angle first. The extents used here are
        // positive, so start is already the smaller one.
        EXPECT_NEAR(rings[0].start, std::min(start, end), 1e-3);
        EXPECT_NEAR(rings[0].end, std::max(start, end), 1e-3);
    }
}

TEST_F(ShapeGeometry, TheCircBlendsItsThreeColoursAndMarksTheEndOfItsRing) {
    auto *circ = myEditor.make<AM_ShapeCirc>();
    circ->setColour(0, myEditor.colour("red"));
    circ->setColour(1, myEditor.colour("green"));
    circ->setColour(2, myEditor.colour("blue"));
    circ->setColour(3, myEditor.colour("white"));
    struct Case {
        float value, r, g, b;
    };
    // The first half of the range blends colour 0 into 1, the second half colour 1 into 2. 0.25 is
    // halfway through the first blend; at 0.5 only the middle colour is left.
    for (const Case c : {Case{0.0f, 1, 0, 0}, Case{0.25f, 0.5f, 0.5f, 0}, Case{0.5f, 0, 1, 0},
                         Case{0.75f, 0, 0.5f, 0.5f}, Case{1.0f, 0, 0, 1}}) {
        SCOPED_TRACE(c.value);
        myContext.ops.clear();
        circ->draw(&myContext, kCell, c.value, 0, 1);
        const auto rings = myContext.of("ring");
        ASSERT_EQ(rings.size(), 1u);
        EXPECT_NEAR(rings[0].colour.r, c.r, 1e-5);
        EXPECT_NEAR(rings[0].colour.g, c.g, 1e-5);
        EXPECT_NEAR(rings[0].colour.b, c.b, 1e-5);
        // The mark spans the ring at the segment's end, where the ring fill puts that angle.
        const auto lines = myContext.of("line");
        ASSERT_EQ(lines.size(), 1u);
        // With the starting values the ring begins at -135 and its extent grows from 1 to 270
        // degrees. In this drawing angle 0 points right and y is subtracted, so it runs
        // counter-clockwise, unlike polarAngle.
        const double end = (-135.0 + 1 + 269 * c.value) * kPi / 180.0;
        const AM_Point centre = rings[0].centre;
        EXPECT_NEAR(lines[0].points[0].x, centre.x + std::cos(end) * rings[0].inner, 1e-3);
        EXPECT_NEAR(lines[0].points[0].y, centre.y - std::sin(end) * rings[0].inner, 1e-3);
        EXPECT_NEAR(lines[0].points[1].x, centre.x + std::cos(end) * rings[0].outer, 1e-3);
        EXPECT_NEAR(lines[0].points[1].y, centre.y - std::sin(end) * rings[0].outer, 1e-3);
        EXPECT_EQ(lines[0].width, 1.0f);
    }
    // A value of 0.2 lies in the first half, so only slots 0 and 1 matter; the blue still in slot
    // 2 must not show.
    circ->setColour(0, nullptr);
    circ->setColour(1, nullptr);
    myContext.ops.clear();
    circ->draw(&myContext, kCell, 0.2f, 0, 1);
    EXPECT_EQ(myContext.of("ring")[0].colour.r, 0.0f) << "neither colour: opaque black";
    EXPECT_EQ(myContext.of("ring")[0].colour.a, 1.0f);
}

// ---- The kinds' edge cases ---------------------------------------------------------------------

TEST_F(ShapeGeometry, EdgeCases) {
    auto *white = myEditor.colour("white");
    // Each entry is a label and a check. The lambdas capture by reference, which holds because the
    // loop below runs them before this function returns. A failed ASSERT leaves only its own
    // lambda, so the remaining cases still run.
    const std::vector<std::pair<const char *, std::function<void()>>> cases = {
        {"a rotate tri at 0.5 points straight up",
         [&] {
             auto *tri = myEditor.make<AM_ShapeRotateTri>();
             tri->setColour(0, white);
             tri->draw(&myContext, kCell, 0.5f, 0, 1);
             const AM_Point tip = myContext.of("fill").at(0).points.at(0);
             // 0.5 is the middle of the sweep from -150 to 150, so the angle is 0 and the tip
             // stands 22.4 pixels above the centre.
             EXPECT_NEAR(tip.x, kCellCentre.x, 1e-4);
             EXPECT_NEAR(tip.y, kCellCentre.y - 32 * 0.7, 1e-4);
         }},
        {"a rotate tri at 0 points 150 degrees counter-clockwise from up",
         [&] {
             auto *tri = myEditor.make<AM_ShapeRotateTri>();
             tri->setColour(0, white);
             tri->draw(&myContext, kCell, 0.0f, 0, 1);
             EXPECT_NEAR(polarAngle(kCellCentre, myContext.of("fill").at(0).points.at(0)), -150.0, 1e-3);
         }},
        {"5 ticks with 1 division: 9 ticks, the odd ones division ticks",
         [&] {
             auto *ring = myEditor.make<AM_ShapeTickRing>();
             ring->setColour(0, white);
             // One division goes between each pair of neighbouring main ticks: 5 + 4 x 1 = 9. Main
             // ticks therefore have the even indices.
             ring->numDivs = 1;
             ring->divLen = 50;
             ring->divWidth = 50;
             ring->draw(&myContext, kCell, 0.0f, 0, 1);
             const auto fills = myContext.of("fill");
             ASSERT_EQ(fills.size(), 9u);
             for (int i = 0; i < 9; ++i) {
                 const auto &q = fills[i].points;
                 const AM_Point outer = {(q[1].x + q[2].x) / 2, (q[1].y + q[2].y) / 2};
                 const bool main = i % 2 == 0;
                 EXPECT_EQ(ring->isMainTick(i), main);
                 // The division length scales the outer radius, not the length of the tick: 50
                 // percent of 22.4 is 11.2, which is nearer to the centre than the inner radius of
                 // 16. The width halves from 0.64 to 0.32.
                 EXPECT_NEAR(distance(kCellCentre, outer), main ? 32 * 0.7 : 32 * 0.7 * 0.5, 1e-3) << i;
                 EXPECT_NEAR(distance(q[0], q[3]), main ? 32 * 0.02 : 32 * 0.02 * 0.5, 1e-4) << i;
             }
         }},
        {"a tick ring with shape 2 draws nothing",
         [&] {
             auto *ring = myEditor.make<AM_ShapeTickRing>();
             ring->setColour(0, white);
             ring->shape = 2;
             ring->draw(&myContext, kCell, 0.5f, 0, 1);
             EXPECT_TRUE(myContext.ops.empty());
         }},
        {"a tick ring with shape 1 draws dots of the outer radius on the inner radius",
         [&] {
             auto *ring = myEditor.make<AM_ShapeTickRing>();
             ring->setColour(0, white);
             ring->shape = 1;
             ring->numTicks = 3;
             // Half the cell is 10 here, so the dots sit on a radius of 5 and have a radius of 7
             // themselves.
             ring->draw(&myContext, {0, 0, 20, 20}, 0.0f, 0, 1);
             const auto fills = myContext.of("fill");
             ASSERT_EQ(fills.size(), 3u);
             EXPECT_EQ(fills[0].points.size(), 14u) << "int(2 x 7) points";
             // The first dot stands at the start angle of -150 degrees: about (7.5, 14.3), to the
             // lower left of the cell's centre.
             const AM_Point centre = {10 + std::sin(-150 * kPi / 180) * 5, 10 - std::cos(-150 * kPi / 180) * 5};
             for (const AM_Point &p : fills[0].points)
                 EXPECT_NEAR(distance(p, centre), 7.0, 1e-3);
         }},
        {"no lolli shadow below 16 pixels",
         [&] {
             auto *lolli = myEditor.make<AM_LolliRect>();
             lolli->setColour(0, white);
             lolli->setColour(2, myEditor.colour("blue"));
             *lolli->getPropertyField(AM_LolliRect::kShadowSize) = 1.0f;
             // The width of 15 is enough to drop the shadow, although the height of 40 is well
             // above the limit.
             lolli->draw(&myContext, {0, 0, 15, 40}, 0, 0, 1);
             EXPECT_EQ(myContext.of("fill").size(), 1u) << "the body only";
         }},
        {"lolli shadow layers: shadowAlpha, then x 0.707 per layer",
         [&] {
             auto *lolli = myEditor.make<AM_LolliRect>();
             // Slot 0 stays empty, so no body is filled and the five fills are all shadow: the
             // base and its four layers.
             lolli->setColour(2, myEditor.colour("blue"));
             *lolli->getPropertyField(AM_LolliRect::kShadowSize) = 1.0f; // 10 pixels: layers 1 to 4
             *lolli->getPropertyField(AM_LolliRect::kShadowAlpha) = 0.8f;
             lolli->draw(&myContext, {0, 0, 64, 64}, 0, 0, 1);
             const auto fills = myContext.of("fill");
             ASSERT_EQ(fills.size(), 5u);
             double alpha = 0.8;
             // The expected alphas are about 0.8, 0.566, 0.4, 0.283 and 0.2. The factor applies to
             // the previous layer, so the order of the fills matters.
             for (size_t i = 0; i < fills.size(); ++i, alpha *= 0.707) {
                 EXPECT_NEAR(fills[i].colour.a, alpha, 1e-5) << i;
                 EXPECT_EQ(fills[i].colour.b, 1.0f);
             }
             // The base shadow rectangle (15, 15, 44, 44) and the last layer grown by 4.
             float minX = 1e9f;
             for (const AM_Point &p : fills[4].points)
                 minX = std::min(minX, p.x);
             // 15 - 4: each layer grows by one pixel on a side, and the last is the fourth.
             EXPECT_NEAR(minX, 11.0f, 1e-4);
         }},
        {"a rounded rect with radius 0.004 draws square corners",
         [&] {
             auto *rr = myEditor.make<AM_RoundRect>();
             rr->setColour(0, white);
             rr->setColour(1, myEditor.colour("red"));
             *rr->getPropertyField(AM_RoundRect::kRadius) = 0.004f;
             // 0.004 of the shorter side, 20, is less than a tenth of a pixel. The body must then
             // come as a plain rectangle and not as a path, hence no fill at all.
             rr->draw(&myContext, {0, 0, 40, 20}, 0, 0, 1);
             ASSERT_EQ(myContext.of("fill").size(), 0u);
             ASSERT_EQ(myContext.of("rect").size(), 1u);
             // The border is 2.5 wide here: the body starts at 2.5 and keeps 40 - 2 x 2.5 = 35.
             // The outline's rectangle lies at half of that, 1.25, so that the line's outer edge
             // meets the cell.
             const AM_Rect inner = myContext.of("rect")[0].rect;
             EXPECT_EQ(inner.x, 2.5f);
             EXPECT_EQ(inner.w, 35.0f);
             EXPECT_EQ(myContext.of("outline").at(0).rect.x, 1.25f);
         }},
        {"a rounded rect with radius 0.5 on 40 x 20 gets a radius of 10",
         [&] {
             auto *rr = myEditor.make<AM_RoundRect>();
             rr->setColour(0, white);
             *rr->getPropertyField(AM_RoundRect::kBorder) = 0.0f;
             *rr->getPropertyField(AM_RoundRect::kRadius) = 0.5f;
             // The radius is a fraction of the shorter side: 0.5 x 20 = 10. That makes 10 points a
             // corner, 40 in all, and the upper-left corner's circle has its centre at (10, 10).
             rr->draw(&myContext, {0, 0, 40, 20}, 0, 0, 1);
             const auto fills = myContext.of("fill");
             ASSERT_EQ(fills.size(), 1u);
             ASSERT_EQ(fills[0].points.size(), 40u);
             EXPECT_NEAR(distance(fills[0].points[0], {10, 10}), 10.0, 1e-4);
         }},
        {"a circ at value 0 draws one degree from -135",
         [&] {
             auto *circ = myEditor.make<AM_ShapeCirc>();
             // The extent starts at 1 degree and not at 0, so the ring still shows at the lowest
             // value.
             circ->draw(&myContext, kCell, 0.0f, 0, 1);
             const auto ring = myContext.of("ring").at(0);
             EXPECT_EQ(ring.start, -135.0f);
             EXPECT_EQ(ring.end, -134.0f);
         }},
        {"a circ at value 1 draws 270 degrees from -135 to 135",
         [&] {
             auto *circ = myEditor.make<AM_ShapeCirc>();
             // The extent at 1 is 270, which ends the ring at 135. The radii are fractions of the
             // whole cell side, 25.6 and 28.8 pixels, not of its half.
             circ->draw(&myContext, kCell, 1.0f, 0, 1);
             const auto ring = myContext.of("ring").at(0);
             EXPECT_EQ(ring.start, -135.0f);
             EXPECT_EQ(ring.end, 135.0f);
             EXPECT_NEAR(ring.inner, 64 * 0.4, 1e-4);
             EXPECT_NEAR(ring.outer, 64 * 0.45, 1e-4);
         }},
        {"the rotate tri's name past its properties is none, the others' huh?",
         [&] {
             auto *tri = myEditor.make<AM_ShapeRotateTri>();
             auto *star = myEditor.make<AM_ShapeStar>();
             // Five properties have the indices 0 to 4, so index 5 is the first one past the end.
             // It must give a text and not null.
             EXPECT_EQ(tri->getPropertyCount(), 5);
             EXPECT_STREQ(tri->getPropertyName(4), "arrowAngle");
             EXPECT_STREQ(tri->getPropertyName(5), "none");
             EXPECT_STREQ(star->getPropertyName(star->getPropertyCount()), "huh?");
             EXPECT_EQ(myEditor.make<AM_ShapeTickRing>()->getPropertyCount(), 10);
         }},
        {"setting the same colour again redraws again",
         [&] {
             auto *rr = myEditor.make<AM_RoundRect>();
             // No test for an equal colour stands before the redraw request, so each call counts
             // once.
             rr->setColour(0, white);
             rr->setColour(0, white);
             EXPECT_EQ(myEditor.counter->countFor(rr), 2);
         }},
        {"a colour line naming an unknown colour empties the slot",
         [&] {
             auto *rr = myEditor.make<AM_RoundRect>();
             rr->setProperty("colour", 1, "red");
             EXPECT_EQ(rr->getColour(1), myEditor.colour("red"));
             // The lookup finds no such colour, and the slot must then become null instead of
             // keeping the red it had.
             rr->setProperty("colour", 1, "mauve");
             EXPECT_EQ(rr->getColour(1), nullptr);
         }},
        {"a changed colour held only past the used slots redraws nothing",
         [&] {
             auto *rr = myEditor.make<AM_RoundRect>(); // two colours used
             // setProperty requests no redraw, unlike setColour: the count is still 0 after both
             // lines and the first message.
             rr->setProperty("colour", 0, "red");
             rr->setProperty("colour", 5, "blue");
             rr->receive(nullptr, AM_Message_ColourChanged, 0, myEditor.colour("blue"));
             EXPECT_EQ(myEditor.counter->countFor(rr), 0);
             // Slot 0 is one of the two in use, so this message brings exactly one redraw.
             rr->receive(nullptr, AM_Message_ColourChanged, 0, myEditor.colour("red"));
             EXPECT_EQ(myEditor.counter->countFor(rr), 1);
         }},
    };
    for (const auto &[name, check] : cases) {
        SCOPED_TRACE(name);
        myContext.ops.clear();
        // The counts are cleared with the drawing calls, so each check starts from zero and may
        // demand exact numbers.
        myEditor.counter->redraws.clear();
        check();
    }
}

TEST_F(ShapeGeometry, OverrideColoursReplaceTheFirstColoursOfTheKindsThatTakeThem) {
    auto *red = myEditor.colour("red"), *green = myEditor.colour("green"), *blue = myEditor.colour("blue");
    auto *rr = myEditor.make<AM_RoundRect>();
    rr->setColour(0, red);
    rr->setColour(1, red);
    // The last two arguments stand in for slots 0 and 1: the fill turns green and the border blue,
    // though both slots hold red.
    rr->draw(&myContext, kCell, 0, 0, 1, green, blue);
    EXPECT_EQ(myContext.of("fill").at(0).colour.g, 1.0f);
    EXPECT_EQ(myContext.of("stroke").at(0).colour.b, 1.0f);
    // Cleared between the shapes, since at(0) would otherwise still find the first shape's fill.
    myContext.ops.clear();
    auto *lolli = myEditor.make<AM_LolliRect>();
    lolli->setColour(0, red);
    lolli->draw(&myContext, kCell, 0, 0, 1, green, blue);
    EXPECT_EQ(myContext.of("fill").at(0).colour.r, 1.0f) << "the lolli rect keeps its own";
    myContext.ops.clear();
    auto *star = myEditor.make<AM_ShapeStar>();
    // Slot 0 of this star was never set; the override alone is enough for it to draw.
    star->draw(&myContext, kCell, 0, 0, 1, blue);
    EXPECT_EQ(myContext.of("fill").at(0).colour.b, 1.0f) << "an override draws an empty slot";
}

TEST_F(ShapeGeometry, TheCaptionedRectFillsBandAndBodyAndSplitsItsBorder) {
    auto *panel = myEditor.make<AM_CaptionRect>();
    panel->setColour(0, myEditor.colour("white")); // body
    panel->setColour(1, myEditor.colour("blue"));  // caption band
    panel->setColour(2, myEditor.colour("red"));   // upper-left border
    panel->setColour(3, myEditor.colour("green")); // lower-right border
    *panel->getPropertyField(AM_CaptionRect::kBorder) = 0.08f; // b = 2
    *panel->getPropertyField(AM_CaptionRect::kRadius) = 0.06f; // r = 6, r' = 5: 5 points a corner
    // The border's line runs through its middle, 1 pixel inside the edge, which is why the corner
    // radius drops from 6 to 5 for the paths below.
    panel->draw(&myContext, {0, 0, 100, 60}, 0, 0, 1);
    const auto fills = myContext.of("fill");
    ASSERT_EQ(fills.size(), 2u);
    // The band: the upper corners closed 7 pixels (12 - 5) below their ends.
    EXPECT_EQ(fills[0].colour.b, 1.0f);
    // Two upper corners of 5 points each and two closing points below them. The body has the same
    // count with the lower corners.
    ASSERT_EQ(fills[0].points.size(), 12u);
    EXPECT_NEAR(fills[0].points[10].y, 1 + 5 + 7, 1e-4);
    EXPECT_NEAR(fills[0].points[11].x, 1, 1e-4);
    EXPECT_EQ(fills[1].colour.r, 1.0f);
    EXPECT_EQ(fills[1].points.size(), 12u);
    const auto strokes = myContext.of("stroke");
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0].colour.r, 1.0f);
    EXPECT_EQ(strokes[1].colour.g, 1.0f);
    EXPECT_FALSE(strokes[0].closed);
    // The whole outline has 4 x 5 = 20 points. Each half includes both meeting points, which adds
    // 2.
    EXPECT_EQ(strokes[0].points.size() + strokes[1].points.size(), 22u) << "the halves meet at two points";
    EXPECT_EQ(strokes[0].width, 2.0f);
    // The upper-left half ends in the middle of the upper-right corner, where the other begins.
    EXPECT_EQ(strokes[0].points.back().x, strokes[1].points.front().x);
    // The other meeting point, where the second half comes back to the start of the first. Without
    // a shared point the border would show a gap there.
    EXPECT_EQ(strokes[0].points.front().y, strokes[1].points.back().y);

    // Square corners: band and body as blended rectangles, the border as two polylines.
    myContext.ops.clear();
    *panel->getPropertyField(AM_CaptionRect::kRadius) = 0.0f;
    panel->draw(&myContext, {0, 0, 100, 60}, 0, 0, 1);
    const auto rects = myContext.of("rect");
    ASSERT_EQ(rects.size(), 2u);
    // The band is 12 high below a border of 2, so the body starts at 14 and reaches down to the
    // lower border: 60 - 2 - 14 = 44.
    EXPECT_EQ(rects[0].rect.h, 12.0f);
    EXPECT_EQ(rects[1].rect.y, 14.0f);
    EXPECT_EQ(rects[1].rect.h, 44.0f);
    EXPECT_EQ(myContext.of("stroke").size(), 2u);
}

TEST_F(ShapeGeometry, AnExplicitEditKeepsItsRangeShowsInfoLineOneAndRedraws) {
    auto *circ = myEditor.make<AM_ShapeCirc>();
    // The limit is another field of the same shape, so it moves with the outer radius and is not a
    // constant.
    circ->setPropertyValue(AM_ShapeCirc::kRI0, 10.0f); // up to its outer radius 0.45
    EXPECT_FLOAT_EQ(*circ->getPropertyField(AM_ShapeCirc::kRI0), 0.45f);
    // The same info line serves each shape: the reference taken here shows the rounded rect's edit
    // further down.
    const AM_ParamInfoLine &line = myEditor.viewMan->getInfoLines().getInfoLine(1);
    EXPECT_STREQ(line.title, "CircParam");
    EXPECT_STREQ(line.text, "minRadiusInner: 0.45");
    EXPECT_EQ(myEditor.counter->countFor(circ), 1);
    auto *rr = myEditor.make<AM_RoundRect>();
    rr->setPropertyValue(AM_RoundRect::kRadius, 3.0f);
    EXPECT_FLOAT_EQ(*rr->getPropertyField(AM_RoundRect::kRadius), 0.13f);
    EXPECT_STREQ(line.title, "RRParam");
    EXPECT_STREQ(line.text, "radius: 0.13");
    // There is no field to write, so the shown text stays, but the redraw is still requested: one
    // for each of the two calls makes 2.
    rr->setPropertyValue(7, 1.0f); // past the list: shows and redraws only
    EXPECT_STREQ(line.text, "radius: 0.13");
    EXPECT_EQ(myEditor.counter->countFor(rr), 2);
    // The generic records edit within their range too.
    auto *ring = myEditor.make<AM_ShapeTickRing>();
    // Property 2 is the number of ticks, whose lower limit of 2 keeps the n - 1 of the tick
    // spacing above zero.
    ring->setPropertyValue(2, -10.0f);
    EXPECT_EQ(ring->numTicks, 2.0f);
    ring->setPropertyValue(6, 3.0f);
    EXPECT_FLOAT_EQ(ring->tickWidth, 2.3f);
}

TEST_F(ShapeGeometry, KindsNameThemselvesAndStartAsThePartsSay) {
    // The counter is shared by all graphics, so without the reset the number in "Shape 0" would
    // depend on what was made before.
    AM_Graphic::resetNameCounter();
    auto *tri = myEditor.make<AM_ShapeRotateTri>();
    EXPECT_STREQ(tri->getName(), "Shape 0");
    auto *ring = myEditor.make<AM_ShapeTickRing>();
    // The number is read from the object, as only the prefix is fixed.
    EXPECT_EQ(std::string(ring->getName()), "Tick Ring #" + std::to_string(ring->getInstanceNumber()));
    auto *star = myEditor.make<AM_ShapeStar>();
    EXPECT_EQ(std::string(star->getName()), "Star Shape #" + std::to_string(star->getInstanceNumber()));
    EXPECT_EQ(tri->getKind(), 2);
    // Both bits of the mask have to be set; masking first leaves the other flags free to differ.
    EXPECT_EQ(tri->getTypeFlags() & 0x401000, 0x401000);
    EXPECT_EQ(star->getWidth(), 256.0f);
    struct Kind {
        AM_Shape *shape;
        const char *type;
        int colours;
    };
    for (const Kind k : {Kind{tri, "rotate tri", 1}, Kind{ring, "tick ring", 1},
                         Kind{myEditor.make<AM_LolliRect>(), "lolli rect", 4}, Kind{myEditor.make<AM_ShapeCirc>(), "circ", 9},
                         Kind{myEditor.make<AM_RoundRect>(), "rounded rect", 2}, Kind{star, "star shape", 1},
                         Kind{myEditor.make<AM_CaptionRect>(), "captioned rect", 4}}) {
        EXPECT_STREQ(k.shape->getTypeName(), k.type);
        EXPECT_EQ(k.shape->getColourCount(), k.colours) << k.type;
    }
    // The circ's colours are the manager's "defaultCirc1" to "defaultCirc9".
    auto *first = new AM_Colour(myEditor.viewMan.get(), "defaultCirc1", 0x112233ffu);
    auto *ninth = new AM_Colour(myEditor.viewMan.get(), "defaultCirc9", 0x445566ffu);
    // The colours are registered before the circ is made, because it looks them up while it is
    // being built and would find nothing otherwise.
    myEditor.viewMan->getRegistry().addColour(first);
    myEditor.viewMan->getRegistry().addColour(ninth);
    auto *circ = myEditor.make<AM_ShapeCirc>();
    EXPECT_EQ(circ->getColour(0), first);
    // Slot i takes the name with number i + 1. A missing name leaves its own slot null and does
    // not end the search, as slot 8 still finds the ninth colour.
    EXPECT_EQ(circ->getColour(1), nullptr);
    EXPECT_EQ(circ->getColour(8), ninth);
    EXPECT_EQ(myEditor.make<AM_RoundRect>()->getColour(0), nullptr);
}

} // namespace

} // namespace shapegeometrytest
