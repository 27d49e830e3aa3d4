/*
 * Compares the cubic coefficients that computeSegmentCurve fills in with a Bezier curve built
 * independently by repeated interpolation. A table row supplies two stage points and the two inner
 * control points their bends should produce; both forms are then sampled at the same parameter s
 * and must agree within a small tolerance. Two further tests cover the flag marking a segment as
 * straight and the exact line an unbent segment must follow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "foundation/AM_SegmentCurve.h"

namespace amsegmentcurvetest {

namespace {

struct P {
    double x, y;
};

// Cubic Bezier by de Casteljau's construction.
P bezier(P p0, P p1, P p2, P p3, double s) {
    // Written as a start plus a fraction of the difference, so t = 0 returns a unchanged.
    auto lerp = [](P a, P b, double t) { return P{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    const P a = lerp(p0, p1, s), b = lerp(p1, p2, s), c = lerp(p2, p3, s);
    const P d = lerp(a, b, s), e = lerp(b, c, s);
    return lerp(d, e, s);
}

// Horner evaluation of one cubic per axis. The constant terms are x0 and y0, so s = 0 gives the
// start point exactly.
P evaluate(const SegmentCurve &r, double s) {
    return {((r.ax * s + r.bx) * s + r.cx) * s + r.x0, ((r.ay * s + r.by) * s + r.cy) * s + r.y0};
}

struct CurveCase {
    // The braces fill time, value, sCurve, curve in that order. The table bends only the from
    // point.
    StagePoint from, to;
    P c1, c2; // the control points the bends put in place
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CurveCase. Without it a failing row would print as raw bytes.
void PrintTo(const CurveCase &c, std::ostream *os) {
    *os << "s " << c.from.sCurve << " curve " << c.from.curve << " from (" << c.from.time << ", "
        << c.from.value << ") to (" << c.to.time << ", " << c.to.value << ")";
}

class SegmentCurveShapes : public ::testing::TestWithParam<CurveCase> {};

TEST_P(SegmentCurveShapes, IsTheBezierThroughTheBentControlPoints) {
    const auto c = GetParam();
    SegmentCurve r;
    computeSegmentCurve(&c.from, &c.to, &r);
    const P p0{c.from.time, c.from.value}, p3{c.to.time, c.to.value};
    for (double s = 0.0; s <= 1.0; s += 0.05) {
        const P want = bezier(p0, c.c1, c.c2, p3, s), got = evaluate(r, s);
        // The tolerance in x grows with the end time: for p3.x = 8 it is 2e-4 * 9 = 0.0018. Values
        // stay within 0.2 to 0.9 here, so y takes a fixed one.
        EXPECT_NEAR(got.x, want.x, 2e-4 * (1.0 + std::fabs(p3.x))) << s;
        EXPECT_NEAR(got.y, want.y, 2e-5) << s;
    }
    // These are exact because the end points are expected to be stored, not recomputed. The
    // running position, the previous position and t must start at the segment's first point.
    EXPECT_EQ(r.x0, c.from.time);
    EXPECT_EQ(r.x1, c.to.time);
    EXPECT_EQ(r.y0, c.from.value);
    EXPECT_EQ(r.x, r.x0);
    EXPECT_EQ(r.y, r.y0);
    EXPECT_EQ(r.prevX, r.x0);
    EXPECT_EQ(r.prevY, r.y0);
    EXPECT_EQ(r.t, 0.0f);
}

// From (2, 0.2) to (8, 0.9): corners lateLow = (8, 0.2), earlyHigh = (2, 0.9); thirds at
// (4, 0.433331) and (6, 0.666669) with the constants 0.33333 and 0.66667.
constexpr P kThird{2 + 6 * 0.33333, 0.2 + 0.7 * 0.33333}, kTwoThirds{2 + 6 * 0.66667, 0.2 + 0.7 * 0.66667};
constexpr P kLateLow{8, 0.2}, kEarlyHigh{2, 0.9};
constexpr P toward(P c, P t, double s) {
    return {c.x + (t.x - c.x) * s, c.y + (t.y - c.y) * s};
}

// A plain bend moves both control points towards one corner, and its sign picks the corner. An S
// bend moves them towards opposite corners. The bend of larger magnitude acts alone: with 0.4 and
// 0.1 the points move by 0.4 and the 0.1 leaves no trace.
INSTANTIATE_TEST_SUITE_P(Table, SegmentCurveShapes,
                         ::testing::Values(CurveCase{{2, 0.2f, 0, 0}, {8, 0.9f, 0, 0}, kThird, kTwoThirds},
                                           CurveCase{{2, 0.2f, 0, 1}, {8, 0.9f, 0, 0}, kLateLow, kLateLow},
                                           CurveCase{
                                               {2, 0.2f, 0, -1}, {8, 0.9f, 0, 0}, kEarlyHigh, kEarlyHigh},
                                           CurveCase{{2, 0.2f, 0, 0.5f},
                                                     {8, 0.9f, 0, 0},
                                                     toward(kThird, kLateLow, 0.5),
                                                     toward(kTwoThirds, kLateLow, 0.5)},
                                           CurveCase{{2, 0.2f, 0.4f, 0.1f},
                                                     {8, 0.9f, 0, 0},
                                                     toward(kThird, kEarlyHigh, 0.4),
                                                     toward(kTwoThirds, kLateLow, 0.4)},
                                           CurveCase{{2, 0.2f, -0.4f, 0.1f},
                                                     {8, 0.9f, 0, 0},
                                                     toward(kThird, kLateLow, 0.4),
                                                     toward(kTwoThirds, kEarlyHigh, 0.4)},
                                           // On a tie the plain bend decides.
                                           CurveCase{{2, 0.2f, 0.3f, -0.3f},
                                                     {8, 0.9f, 0, 0},
                                                     toward(kThird, kEarlyHigh, 0.3),
                                                     toward(kTwoThirds, kEarlyHigh, 0.3)}));

TEST(SegmentCurve, StraightFlagThresholds) {
    // The start value is 0.2 throughout. A segment counts as straight when both bends are small
    // (0.02 passes, 0.05 does not) or when the value hardly changes: an end of 0.21 passes despite
    // a bend of 0.5, while 0.25 does not.
    const struct {
        float sCurve, curve, endValue;
        int straight;
    } rows[] = {{0, 0, 0.9f, 1},     {0, 0.02f, 0.9f, 1},  {0, -0.02f, 0.9f, 1}, {0, 0.05f, 0.9f, 0},
                {0.02f, 0, 0.9f, 1}, {0.5f, 0, 0.9f, 0},   {0, 0.5f, 0.21f, 1},  {0, 0.5f, 0.19f, 1},
                {0, 0.5f, 0.25f, 0}, {-0.8f, 0, 0.205f, 1}};
    for (const auto &r : rows) {
        const StagePoint from{1, 0.2f, r.sCurve, r.curve}, to{3, r.endValue, 0, 0};
        SegmentCurve out;
        computeSegmentCurve(&from, &to, &out);
        EXPECT_EQ(out.straight, r.straight) << r.sCurve << " " << r.curve << " " << r.endValue;
    }
}

TEST(SegmentCurve, UnbentSegmentIsAStraightLine) {
    const StagePoint from{0, 1, 0, 0}, to{4, 0, 0, 0};
    SegmentCurve r;
    computeSegmentCurve(&from, &to, &r);
    // Compares y with x rather than with s, so the test holds the shape of the line and not the
    // speed along it.
    for (double s = 0.0; s <= 1.0; s += 0.1) {
        const P p = evaluate(r, s);
        EXPECT_NEAR(p.y, 1.0 - p.x / 4.0, 1e-5) << s;
    }
    // Ten additions of 0.1 in double arithmetic stop just short of 1, so the end point gets its
    // own evaluation.
    const P end = evaluate(r, 1.0);
    EXPECT_NEAR(end.x, 4.0, 1e-4);
    EXPECT_NEAR(end.y, 0.0, 1e-5);
}

} // namespace

} // namespace amsegmentcurvetest
