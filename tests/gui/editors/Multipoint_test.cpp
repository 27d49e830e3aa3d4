// The wavetable editor: the segment cubic against textbook curves, point insertion and removal
// (point 0 stays), dragging with swaps, table painting and its menu, shapes, the process-wide
// clipboard, wave operations that change nothing, hostile blobs and the peak summary.

#include "gui/editors/WaveEditorsRig.h"
#include "gui/editors/WaveSegment.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace multipointtest {

using namespace waveeditorsrig;

namespace {

// The plot of an editor at (10, 10, 210, 110): (15, 15, 200, 100).
constexpr float kLeft = 15, kTop = 15, kWidth = 200, kHeight = 100;
// Maps a curve x of 0 to 1 onto pixels 15 to 215, so 20 pixels are 0.1.
float screenX(float inX) {
    return kLeft + inX * kWidth;
}
// Curve values grow downwards: -1 is the top at 15 and 1 the bottom at 115, so 10 pixels are 0.2.
// Table values run the other way, with 1 at the top.
float screenY(float inY) {
    return kTop + (inY + 1.0f) * kHeight / 2.0f;
}

// The textbook Catmull-Rom segment from p1 to p2.
float catmullRom(float p0, float p1, float p2, float p3, float t) {
    return 0.5f * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                   (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

// The set is taken by value, so the caller's own copy keeps its shapes.
CurveOscCurveSet withShapes(CurveOscCurveSet inSet, float inShape) {
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int i = 0; i < kCurvePoints; ++i)
            inSet.curveIn[w][i] = inSet.curveOut[w][i] = inShape;
    return inSet;
}

// Reads the engine side's bytes in place, so a check here also proves that the edit was sent.
const CurveOscCurveSet &engineCurve(const WaveEditors &inRig) {
    return *reinterpret_cast<const CurveOscCurveSet *>(inRig.blob(inRig.curveId));
}
const CurveOscSampleSet &engineTable(const WaveEditors &inRig) {
    return *reinterpret_cast<const CurveOscSampleSet *>(inRig.blob(inRig.tableId));
}

// Empty when no menu has opened. has() then finds nothing, so a check that an entry is absent says
// more when another entry is shown to be present.
std::vector<std::string> lastMenu(const WaveEditors &inRig) {
    return inRig.viewMan->menus.empty() ? std::vector<std::string>() : inRig.viewMan->menus.back();
}
bool has(const std::vector<std::string> &inMenu, const std::string &inText) {
    return std::find(inMenu.begin(), inMenu.end(), inText) != inMenu.end();
}

} // namespace

// ---- The segment cubic ---------------------------------------------------------------------------

struct CubicCase {
    // The segment runs from y0 to y1; yp is the value before its start and yq the one after its
    // end.
    float y0, y1, yp, yq;
};
class SegmentCubic : public ::testing::TestWithParam<CubicCase> {};

TEST_P(SegmentCubic, ShapeZeroIsTheStraightLineAndAThirdIsCatmullRom) {
    const CubicCase c = GetParam();
    for (int s = 0; s <= 16; ++s) {
        const float t = static_cast<float>(s) / 16.0f;
        // After the four values come the shape at the start, the shape at the end, and the x of
        // both ends.
        const SegmentEnds straight{c.y0, c.y1, c.yp, c.yq, 0.0f, 0.0f, 0.0f, 1.0f};
        EXPECT_NEAR(segmentCubic(straight, t), c.y0 + (c.y1 - c.y0) * t, 1e-6f) << t;
        const SegmentEnds smooth{c.y0, c.y1, c.yp, c.yq, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 1.0f};
        EXPECT_NEAR(segmentCubic(smooth, t), catmullRom(c.yp, c.y0, c.y1, c.yq, t), 2e-6f) << t;
    }
    // The Catmull-Rom start tangent (y(i+1) - y(i-1)) / 2, measured.
    const SegmentEnds smooth{c.y0, c.y1, c.yp, c.yq, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 1.0f};
    // A one-sided difference over h is off by about h times half the second derivative, hence the
    // wide tolerance. In the first case the slope should be (1 - -1) / 2 = 1 at the start and (0 -
    // 0) / 2 = 0 at the end.
    const float h = 1e-3f;
    EXPECT_NEAR((segmentCubic(smooth, h) - segmentCubic(smooth, 0)) / h, (c.y1 - c.yp) / 2, 5e-3f);
    EXPECT_NEAR((segmentCubic(smooth, 1) - segmentCubic(smooth, 1 - h)) / h, (c.yq - c.y0) / 2, 5e-3f);
}

// The last case has equal ends but low neighbours: the smooth curve must bulge to (1 + 9 + 9 + 1)
// / 16 = 1.25 at t = 0.5, while the straight one stays at 1.
INSTANTIATE_TEST_SUITE_P(Table, SegmentCubic,
                         ::testing::Values(CubicCase{0, 1, -1, 0}, CubicCase{0.5f, -0.5f, 0.9f, -1},
                                           CubicCase{-0.25f, 0.75f, 0.1f, 0.2f}, CubicCase{1, 1, -1, -1}));

// With shape -1 a point above both neighbours becomes a peak: both segments fall away from it.
TEST(SegmentCubicPeak, MinusOneMakesAPointAPeak) {
    // The straight lines here have slopes of 1 and -1, so limits of 1.5 and -1.5 prove that shape
    // -1 is steeper than linear on both sides.
    const float h = 1e-3f;
    const SegmentEnds arriving{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f}; // ends at the point
    const SegmentEnds leaving{1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 1.0f};  // starts at it
    EXPECT_GT((segmentCubic(arriving, 1) - segmentCubic(arriving, 1 - h)) / h, 1.5f);
    EXPECT_LT((segmentCubic(leaving, h) - segmentCubic(leaving, 0)) / h, -1.5f);
    // With a third the slope at the top is that between the two neighbours, (0 - 0) / 2 = 0.
    const SegmentEnds flat{1.0f, 0.0f, 0.0f, 0.0f, 1.0f / 3.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_NEAR((segmentCubic(flat, h) - segmentCubic(flat, 0)) / h, 0.0f, 5e-3f) << "smooth: a round top";
}

TEST(SegmentNeighbours, ClosedCurveWrapsAndTheOpenCurveEndsAtTheBottom) {
    const CurveOscCurveSet set = sampleCurve(4);
    const WavePoints wave = wavePoints(set, 0, 4);
    const SegmentEnds first = segmentEnds(wave, 0, 0);
    // Going round the closed curve, the point before point 0 is the last one, 3.
    EXPECT_EQ(first.yp, wave.y[3]);
    const SegmentEnds last = segmentEnds(wave, 3, 0);
    // Segment 3 closes the curve: it ends on point 0's value, repeated at x = 1.
    EXPECT_EQ(last.y1, wave.y[0]);
    EXPECT_EQ(last.x1, 1.0f);
    EXPECT_EQ(last.yq, wave.y[1]) << "the point after the end point";
    EXPECT_EQ(segmentEnds(wave, 2, 0).yq, wave.y[1]);
    const SegmentEnds open = segmentEnds(wave, 3, 1);
    // The open curve doesn't return to point 0. It ends at 1, which screenY() puts at the bottom,
    // and has no point beyond, so the end value stands in for that neighbour too.
    EXPECT_EQ(open.y1, 1.0f);
    EXPECT_EQ(open.yq, 1.0f);
    EXPECT_EQ(segmentEnds(wave, 2, 1).yq, 1.0f);
    // At the open curve's start, point 0 stands in for its own missing neighbour.
    EXPECT_EQ(segmentEnds(wave, 0, 1).yp, wave.y[0]);
    // The optional last argument replaces the end value of the open curve.
    EXPECT_EQ(segmentEnds(wave, 3, 1, 0.0f).y1, 0.0f);
}

// ---- Points ------------------------------------------------------------------------------------

TEST(Multipoint, RegisteredWithItsDefaultsAndPorts) {
    WaveEditors rig;
    auto *e = rig.add<AM_View_Multipoint>("MultiPoint", {0, 0, 200, 100});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getPointCount(), 4);
    EXPECT_EQ(e->getCurve().pointX[7][3], 0.9f);
    EXPECT_EQ(e->getCurve().pointY[15][1], 0.5f);
    EXPECT_EQ(e->getDisplayMode(), AM_View_Multipoint::kClosedCurve);
    EXPECT_STREQ(e->ports().getPortDescriptor(1)->name, "Wavetables");
    // The control is created outside any pane, so the test owns it and must delete it.
    std::unique_ptr<AM_ViewControl> strip(rig.viewMan->getRegistry().createControl("MultiOrder", nullptr));
    EXPECT_NE(dynamic_cast<AM_View_MultiOrder *>(strip.get()), nullptr);
}

struct InsertCase {
    float shape;
    bool linear; // the oracle: straight lines between the neighbours, else Catmull-Rom
};
class InsertPoint : public ::testing::TestWithParam<InsertCase> {};

// Inserting adds a point to all waves at once. The shown wave takes the mouse height, the others a
// height on their own curve, so that their sound changes as little as the new point's linear shape
// allows.
TEST_P(InsertPoint, TheNewPointLiesOnEveryOtherWavesPreviousCurve) {
    WaveEditors rig;
    const CurveOscCurveSet before = withShapes(sampleCurve(4), GetParam().shape);
    AM_View_Multipoint *e = rig.editor({10, 10, 210, 110}, before);
    const float x = 0.4f; // inside segment 1 (0.25 .. 0.5) of every wave
    // The press inserts at once and returns false, so no drag begins.
    EXPECT_FALSE(rig.press(e, screenX(x), screenY(0.2f), kSecondary | kAlt));
    ASSERT_EQ(e->getPointCount(), 5);
    const CurveOscCurveSet &after = engineCurve(rig);
    ASSERT_EQ(after.pointCount, 5);
    // Taken from the x that was stored, not from 0.4, so rounding on the way through pixels
    // doesn't count as an error. It is about (0.4 - 0.25) / 0.25 = 0.6.
    const float t = (after.pointX[0][2] - 0.25f) / 0.25f;
    for (int w = 0; w < kWaveSetWaves; ++w) {
        const float *y = before.pointY[w];
        EXPECT_FLOAT_EQ(after.pointX[w][2], after.pointX[0][2]);
        // The new point starts with linear shapes, even when its neighbours are smooth.
        EXPECT_EQ(after.curveIn[w][2], 0.0f);
        EXPECT_EQ(after.curveOut[w][2], 0.0f);
        EXPECT_EQ(after.pointY[w][3], y[2]) << "the later points moved up by one";
        if (w == 0) {
            EXPECT_NEAR(after.pointY[w][2], 0.2f, 1e-5f);
            continue;
        }
        // The expected heights come from the set before the insertion, where the segment still
        // runs from point 1 to point 2.
        const float want =
            GetParam().linear ? y[1] + (y[2] - y[1]) * t : catmullRom(y[0], y[1], y[2], y[3], t);
        EXPECT_NEAR(after.pointY[w][2], want, 1e-5f) << "wave " << w;
    }
    EXPECT_TRUE(e->isSelected(2));
    EXPECT_EQ(e->getSelectedCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, InsertPoint,
                         ::testing::Values(InsertCase{0.0f, true}, InsertCase{1.0f / 3.0f, false}));

TEST(Multipoint, With32PointsNothingInsertsAndWith4NothingRemoves) {
    WaveEditors rig;
    AM_View_Multipoint *full = rig.editor({10, 10, 210, 110}, sampleCurve(32));
    // Secondary with Alt inserts on an empty spot and removes on a point, so this place must be
    // clear of points.
    rig.press(full, screenX(0.99f), screenY(0.9f), kSecondary | kAlt);
    EXPECT_EQ(full->getPointCount(), 32);
    rig.press(full, screenX(0.99f), screenY(0.9f), kSecondary);
    EXPECT_FALSE(has(lastMenu(rig), "insert point"));
    EXPECT_EQ(rig.sendsTo(rig.curveId), 0);

    // A rig of its own keeps the menus and the count of sends apart from the first half.
    WaveEditors four;
    AM_View_Multipoint *e = four.editor();
    const CurveOscCurveSet &c = e->getCurve();
    four.press(e, screenX(c.pointX[0][2]), screenY(c.pointY[0][2]), kSecondary | kAlt);
    EXPECT_EQ(e->getPointCount(), 4);
    four.press(e, screenX(c.pointX[0][2]), screenY(c.pointY[0][2]), kSecondary);
    EXPECT_FALSE(has(lastMenu(four), "remove point"));
    // This entry proves that the menu did open, so the missing "remove point" above means
    // something.
    EXPECT_TRUE(has(lastMenu(four), "all smooth"));
    EXPECT_EQ(four.sendsTo(four.curveId), 0);
}

// Point 0 stands at x = 0 for the oscillator: neither the Alt shortcut (on it or on the end point
// that repeats it) nor the menu removes it.
TEST(Multipoint, PointZeroSurvivesAltAndTheMenu) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor({10, 10, 210, 110}, sampleCurve(6));
    const float y0 = e->getCurve().pointY[0][0];
    rig.press(e, screenX(0), screenY(y0), kSecondary | kAlt);
    rig.press(e, screenX(1), screenY(y0), kSecondary | kAlt);
    EXPECT_EQ(e->getPointCount(), 6);
    rig.viewMan->choices.push_back("#1");
    rig.press(e, screenX(0), screenY(y0), kSecondary);
    EXPECT_FALSE(has(lastMenu(rig), "remove point"));
    EXPECT_EQ(e->getPointCount(), 6);
    EXPECT_EQ(lastMenu(rig).front(), "all smooth");

    // Point 2 can be removed, which shows that the refusals above are due to point 0 and not to
    // the count.
    const float x2 = e->getCurve().pointX[0][2], y2 = e->getCurve().pointY[0][2];
    rig.viewMan->choices.push_back("remove point");
    rig.press(e, screenX(x2), screenY(y2), kSecondary);
    EXPECT_EQ(e->getPointCount(), 5);
    EXPECT_EQ(engineCurve(rig).pointCount, 5);
    // The positions are read again because the removal moved the later points down by one index.
    rig.press(e, screenX(e->getCurve().pointX[0][1]), screenY(e->getCurve().pointY[0][1]), kSecondary | kAlt);
    EXPECT_EQ(engineCurve(rig).pointCount, 4);
    EXPECT_EQ(engineCurve(rig).pointX[3][0], 0.0f);
}

// Point 1 starts at 0.25. After 30 pixels it is at 0.4, and the release at 60 pixels brings it to
// 0.55, past point 2 at 0.5. The two then trade indexes, and the selection must go with the
// dragged point.
TEST(Multipoint, ADragPastANeighbourSwapsKeepingSelectionAndOrder) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    const float y1 = e->getCurve().pointY[0][1];
    ASSERT_TRUE(rig.press(e, screenX(0.25f), screenY(y1)));
    rig.drag(e, screenX(0.25f) + 30, screenY(y1) + 10);
    // The release lies 30 pixels beyond the last drag, so the release must move the point as well.
    rig.release(e, screenX(0.25f) + 60, screenY(y1) + 10);
    const CurveOscCurveSet &c = engineCurve(rig);
    EXPECT_NEAR(c.pointX[0][2], 0.55f, 1e-5f);
    EXPECT_NEAR(c.pointY[0][2], y1 + 0.2f, 1e-5f);
    EXPECT_EQ(c.pointX[0][1], 0.5f);
    EXPECT_TRUE(e->isSelected(2));
    EXPECT_FALSE(e->isSelected(1));
    for (int i = 1; i < 3; ++i)
        EXPECT_LE(c.pointX[0][i], c.pointX[0][i + 1]);
    EXPECT_EQ(c.pointX[1][1], 0.25f) << "other waves stay";
}

TEST(Multipoint, PointZeroNeverMovesSideways) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    const float y0 = e->getCurve().pointY[0][0];
    ASSERT_TRUE(rig.press(e, screenX(0), screenY(y0)));
    // The 50 pixels to the right are dropped, while the 20 pixels upwards count as -0.4.
    rig.release(e, screenX(0) + 50, screenY(y0) - 20);
    EXPECT_EQ(engineCurve(rig).pointX[0][0], 0.0f);
    EXPECT_NEAR(engineCurve(rig).pointY[0][0], y0 - 0.4f, 1e-5f);
}

TEST(Multipoint, SmoothThenLinearRestoresStraightSegments) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    rig.viewMan->choices = {"all smooth"};
    // The press is clear of the points and nothing is selected, so the choice applies to the whole
    // wave.
    rig.press(e, screenX(0.9f), screenY(0.9f), kSecondary);
    // Entry 31 lies past the four points in use, yet it is set too.
    EXPECT_FLOAT_EQ(engineCurve(rig).curveIn[0][31], 1.0f / 3.0f) << "with no selection all 32 entries";
    rig.viewMan->choices = {"all linear"};
    rig.press(e, screenX(0.9f), screenY(0.9f), kSecondary);
    EXPECT_EQ(engineCurve(rig).curveOut[0][2], 0.0f);
    // The rendered wave is the polygon through the points again (negated, as the thumbnails take it).
    const float *samples = e->renderWave(0);
    const float *y = e->getCurve().pointY[0];
    // The points stand a quarter apart, so each segment has 64 samples; the last one runs back to
    // point 0. Sample 32, for example, is the negated mean of points 0 and 1.
    for (int k = 0; k < 256; ++k) {
        const int i = k / 64;
        const float t = static_cast<float>(k - 64 * i) / 64.0f;
        const float next = i == 3 ? y[0] : y[i + 1];
        EXPECT_NEAR(samples[k], -(y[i] + (next - y[i]) * t), 1e-5f) << k;
    }
}

TEST(Multipoint, PasteWaveSetOnlyAfterACopyInAnyEditor) {
    WaveEditors rig;
    AM_View_Multipoint *first = rig.editor();
    auto *second = rig.add<AM_View_Multipoint>("MultiPoint", {10, 200, 210, 110}, "Second");
    rig.press(second, 200, 295, kSecondary);
    // This needs an empty clipboard, so no wave set may have been copied in the process by the
    // time it runs.
    EXPECT_FALSE(has(lastMenu(rig), "paste waveset"));
    rig.viewMan->choices = {"copy waveset"};
    rig.press(first, screenX(0.9f), screenY(0.9f), kSecondary);
    EXPECT_EQ(rig.vi.setCalls.size(), 0u) << "a copy sends nothing";
    // Selects a point so that the check at the end can show that a paste clears the selection.
    second->selectPoint(1, true);
    rig.viewMan->choices = {"paste waveset"};
    rig.press(second, 200, 295, kSecondary);
    // Comparing all bytes covers the count and the shapes as well as the points.
    EXPECT_EQ(std::memcmp(&second->getCurve(), &first->getCurve(), sizeof(CurveOscCurveSet)), 0);
    EXPECT_EQ(second->getSelectedCount(), 0);
}

TEST(Multipoint, MorphAndCopyOfNoWavesBetweenSendNothing) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    // Equal or adjacent ends leave no wave between them, and a copy onto itself changes nothing,
    // so nothing may be sent.
    e->morphWaves(3, 3);
    e->morphWaves(5, 4);
    e->copyWave(5, 5);
    EXPECT_EQ(rig.vi.setCalls.size(), 0u);
    // The ends may come in falling order. Waves 3, 4 and 5 change but go out in a single send.
    EXPECT_EQ(e->morphWaves(6, 2), 2);
    EXPECT_EQ(rig.sendsTo(rig.curveId), 1);
    EXPECT_NEAR(engineCurve(rig).pointY[4][1], -0.5f + 0.02f * 4, 1e-5f) << "halfway between waves 2 and 6";
}

TEST(Multipoint, MoveWaveShiftsTheWavesBetween) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    e->moveWave(1, 5);
    const CurveOscCurveSet &c = engineCurve(rig);
    // Point 0 of sample wave w is 0.02 * w, so the values show where each wave went. Place 6 lies
    // outside the move and keeps its own.
    EXPECT_FLOAT_EQ(c.pointY[5][0], 0.02f * 1);
    for (int w = 1; w < 5; ++w)
        EXPECT_FLOAT_EQ(c.pointY[w][0], 0.02f * static_cast<float>(w + 1));
    EXPECT_FLOAT_EQ(c.pointY[6][0], 0.02f * 6);
}

// ---- Table mode --------------------------------------------------------------------------------

TEST(MultipointTable, APressAtTheRightEdgeWrites127ADragThereNothing) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    rig.vi.engineSet(rig.modeId, 2);
    ASSERT_EQ(e->getDisplayMode(), AM_View_Multipoint::kTable);
    // The right edge at x = 215 works out as index 128, one past the row; a press there is pulled
    // back to 127.
    ASSERT_TRUE(rig.press(e, kLeft + kWidth, kTop));
    EXPECT_EQ(engineTable(rig).Wavevalues[0][127], 1.0f);
    const int sends = rig.sendsTo(rig.tableId);
    // The drag goes to the bottom edge, so it would write -1 if it were taken; both the count and
    // the value show that it isn't.
    rig.drag(e, kLeft + kWidth, kTop + kHeight);
    EXPECT_EQ(rig.sendsTo(rig.tableId), sends);
    EXPECT_EQ(engineTable(rig).Wavevalues[0][127], 1.0f);
    rig.release(e, kLeft + kWidth, kTop + kHeight);
}

// With Control held, each drag draws a line from the press point to the mouse, not from the last
// position. A later, shorter line leaves the rest of an earlier one standing.
TEST(MultipointTable, ControlStrokesDrawFromThePressPoint) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    rig.vi.engineSet(rig.modeId, 3);
    const float centre = kTop + kHeight / 2;
    // The index is (x - 15) * 128 / 200 rounded down: 31 gives 10.24, so 10; 78 gives 40, and 47
    // gives 20.
    ASSERT_TRUE(rig.press(e, 31, centre - 25, kControl)); // index 10, value 0.5
    rig.drag(e, 78, centre + 25, kControl);               // index 40, value -0.5
    rig.drag(e, 47, kTop, kControl);                      // index 20, value 1
    rig.release(e, 47, kTop, kControl);
    const float *row = engineTable(rig).Wavevalues[0];
    EXPECT_FLOAT_EQ(row[10], 0.5f);
    // Halfway from index 10 at 0.5 to index 20 at 1. A line from the last drag position would give
    // another value here.
    EXPECT_FLOAT_EQ(row[15], 0.75f) << "the second line starts at the press point";
    EXPECT_FLOAT_EQ(row[20], 1.0f);
    // The first line falls by 1 over 30 steps, so 20 steps on it is at about -0.167.
    EXPECT_NEAR(row[30], 0.5f - 20.0f / 30.0f, 1e-6f) << "the first line is left beyond it";
    EXPECT_FLOAT_EQ(row[40], -0.5f);
}

TEST(MultipointTable, MaximizeOnPoint2ToPoint5GivesMinusPoint2ToOne) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    CurveOscSampleSet table{};
    // The row rises from 0.2 to 0.5. Its span of 0.3 grows fourfold to 1.2, and only the upper end
    // reaches full scale.
    for (int k = 0; k < kWaveValues; ++k)
        table.Wavevalues[0][k] = 0.2f + 0.3f * static_cast<float>(k) / 127.0f;
    rig.engineBlob(rig.tableId, &table, sizeof table);
    rig.vi.engineSet(rig.modeId, 2);
    rig.viewMan->choices = {"maximize"};
    rig.press(e, 100, 60, kSecondary);
    EXPECT_EQ(lastMenu(rig), (std::vector<std::string>{"blur", "sharpen", "maximize", "-", "copy waveset"}));
    const float *row = engineTable(rig).Wavevalues[0];
    EXPECT_NEAR(*std::min_element(row, row + 128), -0.2f, 1e-6f);
    EXPECT_NEAR(*std::max_element(row, row + 128), 1.0f, 1e-6f);
}

TEST(MultipointTable, BlurKeepsThePeak) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor();
    CurveOscSampleSet table{};
    // A single spike at index 0 shows both the spread to its neighbours and the wrap to index 127.
    // The neighbours get half the peak, and the peak itself is back at 0.8.
    table.Wavevalues[0][0] = 0.8f;
    rig.engineBlob(rig.tableId, &table, sizeof table);
    rig.vi.engineSet(rig.modeId, 2);
    rig.viewMan->choices = {"blur"};
    rig.press(e, 100, 60, kSecondary);
    const float *row = engineTable(rig).Wavevalues[0];
    EXPECT_FLOAT_EQ(row[0], 0.8f);
    EXPECT_FLOAT_EQ(row[1], 0.4f);
    EXPECT_FLOAT_EQ(row[127], 0.4f) << "circular";
}

// ---- Hostile blobs -------------------------------------------------------------------------------

struct HostileCase {
    const char *name;
    int32_t pointCount;
    // The cases about the count use a plain 0.5 here, so that the count alone is out of the
    // ordinary.
    float poison; // written over a few entries of every array
};
class HostileBlob : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileBlob, DrawsHitsAndDragsSafelyAndSendsNothingUntilAnEdit) {
    const HostileCase c = GetParam();
    WaveEditors rig;
    // All 32 points are filled before the count is overwritten, so a count pulled into range still
    // finds real points.
    CurveOscCurveSet set = sampleCurve(32);
    set.pointCount = c.pointCount;
    // Every third wave is spoilt, at entries that shift with the wave, so spoilt and ordinary
    // waves stand side by side. In wave 0 it hits the x of point 0 itself.
    for (int w = 0; w < kWaveSetWaves; w += 3) {
        set.pointX[w][w % 32] = c.poison;
        set.pointY[w][(w + 1) % 32] = c.poison;
        set.curveIn[w][2] = c.poison;
        set.curveOut[w][0] = c.poison;
    }
    AM_View_Multipoint *e = rig.editor({10, 10, 210, 110}, set);
    rig.vi.engineSet(rig.selectId, -50.0f); // below the row's minimum of 1
    EXPECT_EQ(e->getSelectedWave(), 0);
    EXPECT_GE(e->getPointCount(), 1);
    EXPECT_LE(e->getPointCount(), 32);

    SoftwareContext context(240, 140);
    for (int mode : {0, 1, 2}) {
        rig.vi.engineSet(rig.modeId, static_cast<float>(mode));
        // The row counts waves from 1. The values try both ends, a fraction between two waves and
        // a number past the last.
        for (float wave : {1.0f, 7.5f, 16.0f, 99.0f}) {
            rig.vi.engineSet(rig.selectId, wave);
            context.beginDraw();
            e->draw(&context);
            e->getPeakSummary(e->getSelectedWave(), 20);
        }
    }
    rig.vi.engineSet(rig.modeId, 0);
    int hits = 0;
    // The grid runs over the whole editor and a margin around it, so hit testing also meets
    // positions outside the plot.
    for (float x = 0; x < 230; x += 1)
        for (float y = 0; y < 130; y += 4)
            hits += e->hitTestPoint(x, y) >= 0;
    EXPECT_GT(hits, 0);
    // Drawing, hit testing and changes of wave or mode may correct the editor's own copy, but must
    // not write it back.
    EXPECT_EQ(rig.vi.setCalls.size(), 0u) << c.name << ": nothing sent before an edit";

    // An edit: a drag of point 0 and a rubber band.
    ASSERT_TRUE(rig.press(e, e->pointScreenX(0), e->pointScreenY(0)));
    rig.drag(e, screenX(0.5f), 60);
    rig.release(e, screenX(0.7f), 70);
    // The band from (2, 2) to (228, 128) encloses the whole editor.
    rig.press(e, 2, 2);
    rig.release(e, 228, 128);
    ASSERT_GT(rig.sendsTo(rig.curveId), 0) << c.name;
    const CurveOscCurveSet &sent = engineCurve(rig);
    EXPECT_GE(sent.pointCount, 1);
    EXPECT_LE(sent.pointCount, 32);
    // The whole set is sent, so entries past the count and waves that were not edited must be
    // finite too.
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int i = 0; i < kCurvePoints; ++i)
            EXPECT_TRUE(std::isfinite(sent.pointX[w][i]) && std::isfinite(sent.pointY[w][i]) &&
                        std::isfinite(sent.curveIn[w][i]) && std::isfinite(sent.curveOut[w][i]))
                << c.name << " " << w << " " << i;
    // Insert and remove keep working from whatever count arrived.
    const int count = e->getPointCount();
    e->insertPoint(0.93f, 0.5f);
    EXPECT_EQ(e->getPointCount(), std::min(count + 1, 32));
    // A count that arrived as 0 may still be too low after the insertion, so removal is expected
    // only above the minimum. Point 0 is refused whatever the count.
    const bool removable = e->getPointCount() > AM_View_Multipoint::kMinPoints;
    EXPECT_EQ(e->removePoint(1), removable);
    EXPECT_FALSE(e->removePoint(0));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileBlob,
                         ::testing::Values(HostileCase{"count 1000", 1000, 0.5f},
                                           HostileCase{"count 0", 0, 0.5f}, HostileCase{"count -5", -5, 0.5f},
                                           HostileCase{"not a number", 7,
                                                       std::numeric_limits<float>::quiet_NaN()},
                                           HostileCase{"infinite", 3, std::numeric_limits<float>::infinity()},
                                           HostileCase{"huge", 2, 3e38f}),
                         [](const ::testing::TestParamInfo<HostileCase> &inInfo) {
                             // Test names may hold only letters, digits and underscores, which the
                             // case names with their spaces and minus sign break, so the index is
                             // used.
                             return "Case" + std::to_string(inInfo.index);
                         });

TEST(Multipoint, AShortTableIsLoggedAndTakenAsFarAsItGoes) {
    auto rows = oscillatorRows();
    // The row holds 512 bytes, which is 128 floats or just one wave of the table.
    rows.push_back({"Osc1", "Short", "Osc1 Short", 0x404, 0, 512, 0, 0});
    FakeViewInterface vi(rows);
    HeadlessViewMan viewMan(&vi);
    AM_View_Multipoint e(&viewMan, {0, 0, 200, 100});
    const int id = vi.idOf("Osc1", "Short");
    std::vector<float> values(128, 0.25f);
    // The bytes are put in place before the port is set, so the editor finds them when it first
    // reads the parameter.
    std::memcpy(const_cast<char *>(vi.blockOf(id).data()), values.data(), 512);
    LogCapture log;
    e.setPortParameter(1, vi.getParameterInfo(id));
    EXPECT_TRUE(log.contains("oops... Wavevalues size is 512"));
    EXPECT_EQ(e.getTable().Wavevalues[0][127], 0.25f);
    // Wave 1 lies past the end of the block and must stay at zero rather than take whatever
    // follows in memory.
    EXPECT_EQ(e.getTable().Wavevalues[1][0], 0.0f);
}

// ---- Peaks ---------------------------------------------------------------------------------------

TEST(Multipoint, PeakSummaryIsTheLargestMagnitudePerBin) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor({10, 10, 210, 110}, withShapes(sampleCurve(7), -0.7f));
    // Counts of 0 and 300 lie outside the allowed range and are taken as 1 and 256 bins.
    for (int n : {0, 1, 3, 7, 20, 256, 300}) {
        const float *rendered = e->renderWave(3);
        // The samples are copied first, so the expected values don't depend on what the summary
        // does with the rendered buffer.
        const std::vector<float> samples(rendered, rendered + 256);
        const int bins = std::clamp(n, 1, 256);
        const float *peaks = e->getPeakSummary(3, n);
        for (int i = 0; i < bins; ++i) {
            float want = 0.0f;
            // The integer bin edges share out all 256 samples without gap or overlap: three bins
            // are 0 to 84, 85 to 169 and 170 to 255. The sample is kept with its sign, and of two
            // equal magnitudes the first one wins.
            for (int k = 256 * i / bins; k < 256 * (i + 1) / bins; ++k)
                if (std::fabs(samples[k]) > std::fabs(want))
                    want = samples[k];
            ASSERT_EQ(peaks[i], want) << "n " << n << " bin " << i;
        }
    }
}

} // namespace multipointtest
