// The envelope editor: its drawn curve against a de Casteljau evaluation, the packed editor flags,
// the gestures (bend clicks, point moves in both modes, snapping, loop markers, removals), the
// menus, hostile envelopes from presets, layers, message 21 and the phase pointer.

#include "gui/editors/EditorRig.h"

#include "gui/AM_GuiMessages.h"
#include "gui/editors/RegisterEditors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace multistagetest {

using namespace editorrig;

namespace {

// Each Rig owns its own editor with port 0 bound to MSEG1's envelope and port 4 to its phase. A
// test pushes an envelope, makes gestures in screen coordinates, then reads the result either from
// the editor with shown() or from the parameter side with sent() and sends().
struct Rig {
    Editor e;
    AM_View_MultiStage *ms = nullptr;
    int env = -1;

    explicit Rig(AM_Rect inBounds = {10, 10, 200, 100}) {
        ms = e.add<AM_View_MultiStage>(inBounds);
        env = e.id("MSEG1", "Env");
        ms->setPortParameter(0, e.param("MSEG1", "Env"));
        ms->setPortParameter(4, e.param("MSEG1", "Phs"));
    }
    // The engine's envelope, delivered as the bridge delivers it; nothing is recorded as sent.
    void push(const MultiStageEnv &inEnv) {
        // The call list is cleared after the push, so sends() counts only what the editor wrote
        // since the last push. Pushing again in the middle of a test therefore resets the count.
        e.vi.setParameter(env, &inEnv);
        e.vi.setCalls.clear();
    }
    // Only writes to the envelope parameter count; a write to another parameter, such as the
    // phase, is ignored.
    int sends() const {
        int count = 0;
        for (const auto &call : e.vi.setCalls)
            count += call.id == env;
        return count;
    }
    // This reads the stored block, not the list of calls, so it can't tell by itself whether the
    // editor has sent anything. Tests that care check sends() as well.
    MultiStageEnv sent() const {
        MultiStageEnv out;
        std::memcpy(&out, e.vi.blockOf(env).data(), sizeof out);
        return out;
    }
    // The result refers to the editor's live envelope and changes with every edit. Copy it when
    // the state before a gesture is needed later.
    const MultiStageEnv &shown() const { return ms->envelope(ms->shownEnvelope()); }
    // The conversion uses the editor's current view and contents, so take the point after push()
    // and take it again after anything that moves the point or the view.
    AM_Point at(int inPoint) const {
        const StagePoint &p = shown().points[inPoint];
        return {ms->timeToX(p.time), ms->valueToY(p.value)};
    }
    // The screen point of segment i's curve at t.
    AM_Point onCurve(int inSegment, float t) const {
        // A segment's shape belongs to its left point, so the bends are taken from there and the
        // right end gets zeros. Both ends are converted to pixels before the curve is computed, so
        // the coefficients are in pixels too. inSegment + 1 must be a valid point index.
        const StagePoint &from = shown().points[inSegment], &to = shown().points[inSegment + 1];
        const StagePoint a{ms->timeToX(from.time), ms->valueToY(from.value), from.sCurve, from.curve};
        const StagePoint b{ms->timeToX(to.time), ms->valueToY(to.value), 0, 0};
        SegmentCurve c;
        computeSegmentCurve(&a, &b, &c);
        // The cubic is evaluated in Horner form. At t = 0 only x0 and y0 remain, which is the
        // segment's start; at t = 0.5 x is ax/8 + bx/4 + cx/2 + x0.
        return {((c.ax * t + c.bx) * t + c.cx) * t + c.x0, ((c.ay * t + c.by) * t + c.cy) * t + c.y0};
    }
    void click(AM_Point inPoint, uint32_t inModifiers = 0) {
        // The release is sent only if the press returned true, that is, if the editor started
        // tracking the mouse. drag() keeps the same rule.
        if (ms->mouseDown(inPoint.x, inPoint.y, inModifiers))
            ms->mouseUp(inPoint.x, inPoint.y, inModifiers);
    }
    void drag(AM_Point inFrom, AM_Point inTo, uint32_t inModifiers = 0) {
        if (!ms->mouseDown(inFrom.x, inFrom.y, inModifiers))
            return;
        // The whole distance is covered in one move, and the release lands on the same spot. A
        // test that needs intermediate positions has to call the mouse methods itself.
        ms->mouseDrag(inTo.x, inTo.y, inModifiers);
        ms->mouseUp(inTo.x, inTo.y, inModifiers);
    }
};

// Points 0..last a unit (or inStep) apart, values alternating, no bends.
MultiStageEnv evenEnvelope(int inLast, float inStep, int32_t inFlags) {
    // The loop runs from point 1 to the last point but one, so inLast must be at least 2 for the
    // loop start not to lie after its end.
    MultiStageEnv env = envelopeWith(inLast, 1, inLast - 1, inFlags);
    // Every slot is filled, including those past the last point, and the times stop at 128 so they
    // never decrease. With a step of 16, point 8 reaches 128 and all later ones stay there.
    for (int k = 0; k < MultiStageEnv::kPoints; ++k)
        env.points[k] = {std::min(128.0f, inStep * float(k)), k % 2 ? 0.75f : 0.25f, 0.0f, 0.0f};
    return env;
}

} // namespace

// ---- The curve drawn is the Bezier through the segment's control points --------------------------

struct CurveCase {
    // The order matches the last two fields of StagePoint: the S-bend first, then the plain bend.
    float sCurve, bend;
};
class MultiStageCurve : public ::testing::TestWithParam<CurveCase> {};

// de Casteljau on the four control points, built in the envelope's own coordinates from the
// worked rule: inner points at a third and two thirds, pulled toward a corner by the bend.
AM_Point deCasteljau(const AM_Point (&inP)[4], double t) {
    // The work is done in double so that the reference adds next to no rounding of its own to the
    // comparison.
    double x[4], y[4];
    for (int i = 0; i < 4; ++i)
        x[i] = inP[i].x, y[i] = inP[i].y;
    // Each level replaces neighbouring pairs by the point between them, leaving 3, 2 and then 1.
    // Working in place is correct because i rises, so entry i + 1 is still the old one when it is
    // read. For x = 0, 3, 6, 9 and t = 0.5: 1.5, 4.5, 7.5, then 3, 6, then 4.5.
    for (int level = 3; level > 0; --level)
        for (int i = 0; i < level; ++i) {
            x[i] = x[i] + (x[i + 1] - x[i]) * t;
            y[i] = y[i] + (y[i + 1] - y[i]) * t;
        }
    return {float(x[0]), float(y[0])};
}

TEST_P(MultiStageCurve, DrawnPointsLieOnTheBezierWithinHalfAPixel) {
    const CurveCase c = GetParam();
    Rig rig;
    MultiStageEnv env = envelopeWith(1, 0, 1);
    env.points[0] = {0.0f, 0.2f, c.sCurve, c.bend};
    env.points[1] = {9.0f, 0.9f, 0.0f, 0.0f};
    rig.push(env);
    rig.e.colourOnly(rig.ms, {"Line"});
    PaintRecorder context;
    rig.ms->draw(&context);
    const auto lines = context.linesIn(rig.ms->getColour(3));
    // The single segment is drawn as 20 straight pieces. The count is asserted, not just expected,
    // because the loop below indexes all 20.
    ASSERT_EQ(lines.size(), 20u);

    const float b = 0, cv = 0.2f, d = 9, a = 0.9f;
    // Without a bend the inner points lie on the straight line between the ends: x is 0, 3, 6, 9
    // and the values are 0.2, 0.433, 0.667, 0.9.
    AM_Point p[4] = {
        {b, cv}, {b + (d - b) / 3, cv + (a - cv) / 3}, {b + 2 * (d - b) / 3, cv + 2 * (a - cv) / 3}, {d, a}};
    auto pull = [](AM_Point &q, AM_Point inTarget, float k) {
        q.x += (inTarget.x - q.x) * k;
        q.y += (inTarget.y - q.y) * k;
    };
    // These are the two corners of the box around the segment: the start time with the end value,
    // (0, 0.9), and the end time with the start value, (9, 0.2).
    const AM_Point earlyHigh{b, a}, lateLow{d, cv};
    // Only the stronger of the two bends shapes the segment, and a tie goes to the plain bend. The
    // case {0.5, -0.5} therefore takes the else branch and pulls both inner points halfway to the
    // early corner.
    if (std::fabs(c.sCurve) > std::fabs(c.bend)) {
        const float k = std::fabs(c.sCurve);
        // An S-bend pulls the inner points to opposite corners. At sCurve = 1 they land exactly on
        // (0, 0.9) and (9, 0.2); a negative value swaps the corners.
        pull(p[1], c.sCurve >= 0 ? earlyHigh : lateLow, k);
        pull(p[2], c.sCurve >= 0 ? lateLow : earlyHigh, k);
    } else {
        const float k = std::fabs(c.bend);
        // A plain bend pulls both inner points to the same corner. At bend = 1 both sit on (9,
        // 0.2), at -1 both on (0, 0.9), and at 0 the line stays straight.
        pull(p[1], c.bend >= 0 ? lateLow : earlyHigh, k);
        pull(p[2], c.bend >= 0 ? lateLow : earlyHigh, k);
    }
    for (int k = 0; k < 20; ++k) {
        // Piece k ends at t = 0.05 * (k + 1), so the first ends at 0.05 and the twentieth at 1,
        // the segment's end point.
        const AM_Point want = deCasteljau(p, 0.05 * (k + 1));
        // The reference point is found in time and value and only then mapped to the screen. That
        // agrees with a curve computed in pixels because a Bezier keeps its shape under a linear
        // scale and shift. The added 0.5 matches the half-pixel offset of the drawn lines.
        const float x = rig.ms->timeToX(want.x) + 0.5f, y = rig.ms->valueToY(want.y) + 0.5f;
        EXPECT_NEAR(lines[size_t(k)].to.x, x, 0.5f) << k;
        EXPECT_NEAR(lines[size_t(k)].to.y, y, 0.5f) << k;
        EXPECT_EQ(lines[size_t(k)].width, 1.0f);
    }
    EXPECT_NEAR(lines[0].from.x, rig.ms->timeToX(0) + 0.5f, 1e-4f);
}

// The cases cover both signs and the extremes of each bend, the straight line, and last the tie
// between equal strengths with opposite signs.
INSTANTIATE_TEST_SUITE_P(BendsAndSBends, MultiStageCurve,
                         ::testing::Values(CurveCase{0, -1}, CurveCase{0, -0.5f}, CurveCase{0, 0},
                                           CurveCase{0, 0.5f}, CurveCase{0, 1}, CurveCase{-1, 0},
                                           CurveCase{-0.5f, 0}, CurveCase{0.5f, 0}, CurveCase{1, 0},
                                           CurveCase{0.5f, -0.5f}));

// ---- Defaults, flags and the mode buttons -------------------------------------------------------

TEST(MultiStage, FreshEditorShowsSixteenBentSegmentsWithLoopFourToTwelve) {
    Editor e;
    auto *ms = e.add<AM_View_MultiStage>({0, 0, 200, 100});
    const MultiStageEnv &env = ms->envelope(0);
    EXPECT_STREQ(ms->getTypeName(), "MultiStage");
    EXPECT_EQ(env.endPoint, 16);
    EXPECT_EQ(env.loopStart, 4);
    EXPECT_EQ(env.loopEnd, 12);
    // Sixteen segments have seventeen points, and the last one carries the default bend as well
    // although no segment starts there.
    for (int k = 0; k <= 16; ++k) {
        EXPECT_EQ(env.points[k].time, float(k));
        EXPECT_EQ(env.points[k].curve, -0.3f);
    }
    EXPECT_EQ(ms->editMode(), 1);
    EXPECT_EQ(ms->pointerMode(), 1);
    EXPECT_EQ(ms->viewSpan(), 16.0f);
}

TEST(MultiStage, BothEditorsAreRegisteredUnderTheirTypeNamesAndDefaultSizes) {
    registerEditors();
    Editor e;
    struct Row {
        const char *name;
        float width, height;
    } rows[] = {{"MultiStage", 200, 100}, {"GenericStep", 132, 68}};
    for (const Row &row : rows) {
        AM_ViewControl *control = e.viewMan->getRegistry().createControl(row.name, nullptr);
        ASSERT_NE(control, nullptr) << row.name;
        EXPECT_STREQ(control->getTypeName(), row.name);
        EXPECT_EQ(control->geometry().getBounds().w, row.width);
        EXPECT_EQ(control->geometry().getBounds().h, row.height);
        for (const AM_ControlTypeInfo *type = e.viewMan->getRegistry().getControlTypes(); type;
             type = type->next)
            if (std::strcmp(type->name, row.name) == 0) {
                EXPECT_EQ(type->labelOptions, 0x1700);
            }
        // The registry hands over a new control, and the test has to delete it.
        delete control;
    }
    // The hooks are process-wide: the rows go back to creating nothing for the tests after this one.
    AM_ControlRegistry::installControlFactory("MultiStage", nullptr, 0);
    AM_ControlRegistry::installControlFactory("GenericStep", nullptr, 0);
}

TEST(MultiStage, TheModuleDefaultFlagsDecodeAndTheModeButtonsWriteThemPacked) {
    Rig rig;
    // 1025 is 1 + 256 * 4: edit mode 1 in the lowest byte, unit snap 4 in the second and value
    // snap 0 in the third.
    rig.push(envelopeWith(4, 1, 3, 1025));
    EXPECT_EQ(rig.ms->editMode(), 1);
    EXPECT_EQ(rig.ms->unitSnap(), 4);
    EXPECT_EQ(rig.ms->valueSnap(), 0);
    EXPECT_EQ(AM_View_MultiStage::packFlags(1, 4, 0), 1025);

    rig.e.addModeButtons(rig.ms);
    PaintRecorder context;
    rig.ms->draw(&context); // lays the buttons out
    const AM_Rect bounds = rig.ms->geometry().getBounds();
    struct Press {
        int mode;
        // Only the lowest byte differs between the rows, because changing the mode must keep unit
        // snap 4. The second press of mode 2 is there to show that choosing the current mode sends
        // nothing.
        int32_t flags;
    } presses[] = {{0, 1024}, {2, 1026}, {2, 1026}, {1, 1025}};
    int expectedSends = 0;
    for (const Press &p : presses) {
        // This aims at the middle of a button: the row starts 10 pixels from the left edge, each
        // button is 14 wide, and the row is hit 8 pixels above the bottom. Mode 2 gives bounds.x +
        // 45.
        const float x = bounds.x + 10 + 14.0f * float(p.mode) + 7, y = bounds.y + bounds.h - 8;
        // The comparison has to come before the press, since the press itself changes editMode().
        const bool changes = rig.ms->editMode() != p.mode;
        EXPECT_FALSE(rig.ms->mouseDown(x, y, 0)); // no tracking
        expectedSends += changes ? 1 : 0;
        EXPECT_EQ(rig.ms->editMode(), p.mode);
        EXPECT_EQ(rig.sends(), expectedSends);
        EXPECT_EQ(rig.sent().editorFlags, p.flags);
        rig.ms->draw(&context);
    }
    // Value snap 12 travels in the third byte.
    rig.e.viewMan->choices = {"Value snap 12"};
    // Modifier 2 opens a menu at the press, here and in the tests below, and the item named in
    // choices is picked. The mode is 1 again after the last button press, which is why the
    // expected flags start with 1.
    rig.ms->mouseDown(bounds.x + 100, bounds.y + 20, 2);
    EXPECT_EQ(rig.sent().editorFlags, 1 + 256 * 4 + 65536 * 12);
}

// ---- Gestures -----------------------------------------------------------------------------------

TEST(MultiStage, ASegmentClickedWithoutMotionTurnsStraightAndControlClickStraightensAll) {
    // Modifier 4 is the Control key. The same press runs without it, when only the clicked segment
    // may change, and with it, when all four must.
    for (const uint32_t modifiers : {0u, 4u}) {
        Rig rig;
        MultiStageEnv env = evenEnvelope(4, 4.0f, 0);
        for (int k = 0; k < 4; ++k)
            env.points[k].curve = -0.6f, env.points[k].sCurve = k == 1 ? 0.2f : 0.0f;
        rig.push(env);
        const AM_Point mid = rig.onCurve(1, 0.5f);
        ASSERT_TRUE(rig.ms->mouseDown(mid.x, mid.y, modifiers));
        // The press begins an ordinary bend drag; it is the release without any motion in between
        // that turns it into straightening.
        EXPECT_EQ(rig.ms->dragItem(), AM_View_MultiStage::kDragBend);
        rig.ms->mouseUp(mid.x, mid.y, modifiers);
        const MultiStageEnv sent = rig.sent();
        for (int k = 0; k < 4; ++k) {
            const bool straight = modifiers == 4u || k == 1;
            EXPECT_EQ(sent.points[k].curve, straight ? 0.0f : -0.6f) << modifiers << " " << k;
            // This holds for every segment in both runs, because only segment 1 had an S-bend and
            // it is straightened either way.
            EXPECT_EQ(sent.points[k].sCurve, 0.0f);
        }
        // Press and release together make one send, even when Control changes all four segments.
        EXPECT_EQ(rig.sends(), 1);
    }
}

TEST(MultiStage, ABendDragGrowsTheCurvesByAHundredthPerPixel) {
    Rig rig;
    rig.push(evenEnvelope(4, 4.0f, 0));
    const AM_Point mid = rig.onCurve(2, 0.5f);
    ASSERT_TRUE(rig.ms->mouseDown(mid.x, mid.y, 0));
    // Motion to the left raises the S-bend and motion upward raises the plain bend. This step
    // gives 0.2 and 0.3; the next adds 220 pixels upward, bringing the plain bend's sum to 2.5,
    // which is cut to 1, while the S-bend stays at 0.2.
    rig.ms->mouseDrag(mid.x - 20, mid.y - 30, 0);
    rig.ms->mouseDrag(mid.x - 20, mid.y - 250, 0); // the running sum passes 1; the value is clamped
    rig.ms->mouseUp(mid.x - 20, mid.y - 250, 0);
    EXPECT_NEAR(rig.sent().points[2].sCurve, 0.2f, 1e-5f);
    EXPECT_EQ(rig.sent().points[2].curve, 1.0f);
    EXPECT_EQ(rig.sent().points[1].curve, 0.0f);
}

TEST(MultiStage, ModeOneMovesTheLaterPointsAlongAndModeZeroStopsAtTheNextPoint) {
    for (const int mode : {1, 0}) {
        Rig rig;
        // The mode alone is a valid flag word, with both snaps at 0, so the times aren't rounded.
        rig.push(evenEnvelope(6, 2.0f, mode));
        const AM_Point p3 = rig.at(3);
        // The difference between two mapped times gives the pixels per unit without assuming where
        // the plot starts.
        const float dx = 3.0f * (rig.ms->timeToX(1) - rig.ms->timeToX(0)); // three units to the right
        rig.drag(p3, {p3.x + dx, p3.y});
        const MultiStageEnv sent = rig.sent();
        EXPECT_EQ(sent.points[2].time, 4.0f);
        if (mode == 1) {
            // Point 3 goes from 6 to 9 and the later ones keep their distances: 8, 10 and 12
            // become 11, 13 and 15.
            for (int k = 3; k <= 6; ++k)
                EXPECT_NEAR(sent.points[k].time, 2.0f * float(k) + 3.0f, 1e-4f) << k;
        } else {
            EXPECT_EQ(sent.points[3].time, 8.0f); // stopped at point 4
            for (int k = 4; k <= 6; ++k)
                EXPECT_EQ(sent.points[k].time, 2.0f * float(k));
        }
    }
}

TEST(MultiStage, PointZeroKeepsTimeZero) {
    Rig rig;
    rig.push(evenEnvelope(4, 2.0f, 1));
    const AM_Point p0 = rig.at(0);
    // The drag goes right and up, but only the upward part may take effect. Point 1 staying at 2
    // shows that mode 1 doesn't shift the later points either when point 0 is dragged.
    rig.drag(p0, {p0.x + 40, p0.y - 30});
    EXPECT_EQ(rig.sent().points[0].time, 0.0f);
    EXPECT_GT(rig.sent().points[0].value, 0.25f);
    EXPECT_EQ(rig.sent().points[1].time, 2.0f);
}

TEST(MultiStage, UnitSnapFourLandsOnQuartersUnlessShiftWasHeld) {
    for (const uint32_t modifiers : {0u, 1u}) {
        Rig rig;
        rig.push(evenEnvelope(4, 2.0f, 0 + 256 * 4));
        const AM_Point p2 = rig.at(2);
        const float unit = rig.ms->timeToX(1) - rig.ms->timeToX(0);
        // Point 2 goes from 4 to 4.3. With unit snap 4 the nearest quarter is 4.25; with Shift,
        // modifier 1, it stays at 4.3.
        rig.drag(p2, {p2.x + 0.3f * unit, p2.y}, modifiers);
        const float time = rig.sent().points[2].time;
        if (modifiers == 0)
            EXPECT_EQ(time, 4.25f);
        else
            EXPECT_NEAR(time, 4.3f, 1e-4f);
    }
}

TEST(MultiStage, ASnappedPointStaysBetweenItsNeighbours) {
    struct Case {
        // The neighbours are at 1.05 and 1.2, closer together than one snap step. 1.16 would snap
        // to 1.25 and is held at 1.2; 1.07 would snap to 1.0 and is held at 1.05. The limit must
        // therefore apply after the snap, or the times would fall out of order.
        float to, want;
    } cases[] = {{1.16f, 1.2f}, {1.07f, 1.05f}};
    for (const Case &c : cases) {
        Rig rig;
        MultiStageEnv env = evenEnvelope(4, 1.0f, 0 + 256 * 4);
        env.points[1] = {1.05f, 0.2f, 0, 0};
        env.points[2] = {1.1f, 0.5f, 0, 0};
        env.points[3] = {1.2f, 0.8f, 0, 0};
        rig.push(env);
        const AM_Point p2 = rig.at(2);
        rig.drag(p2, {rig.ms->timeToX(c.to), p2.y});
        const MultiStageEnv sent = rig.sent();
        EXPECT_FLOAT_EQ(sent.points[2].time, c.want) << c.to;
        for (int k = 1; k <= sent.endPoint; ++k)
            EXPECT_LE(sent.points[k - 1].time, sent.points[k].time) << k;
    }
}

TEST(MultiStage, LoopStartNeverPassesLoopEndAndASinglePointLoopHandsTheRightSideToTheEndMarker) {
    Rig rig;
    rig.push(evenEnvelope(8, 1.0f, 0));
    const MultiStageEnv before = rig.shown();
    ASSERT_EQ(before.loopStart, 1);
    ASSERT_EQ(before.loopEnd, 7);
    const float top = rig.ms->geometry().getBounds().y + 5;
    // The loop markers are grabbed near the top edge. This press is 3 pixels left of point 1,
    // where the start marker takes it.
    ASSERT_TRUE(rig.ms->mouseDown(rig.ms->timeToX(1) - 3, top, 0));
    EXPECT_EQ(rig.ms->dragItem(), AM_View_MultiStage::kDragLoopStart);
    // Time 15 is far beyond the loop end at point 7, so the start has to stop there instead of
    // pushing the end along.
    rig.ms->mouseDrag(rig.ms->timeToX(15), top, 0);
    rig.ms->mouseUp(rig.ms->timeToX(15), top, 0);
    EXPECT_EQ(rig.sent().loopStart, 7);
    EXPECT_EQ(rig.sent().loopEnd, 7);

    // Now a single loop point: the triangle, and a press right of it takes the end marker.
    const float x = rig.ms->timeToX(7);
    ASSERT_TRUE(rig.ms->mouseDown(x + 2, top, 0));
    EXPECT_EQ(rig.ms->dragItem(), AM_View_MultiStage::kDragLoopEnd);
    // Time 8.5 is past the last point, so the loop end stops at point 8.
    rig.ms->mouseDrag(rig.ms->timeToX(8.5f), top, 0);
    rig.ms->mouseUp(rig.ms->timeToX(8.5f), top, 0);
    EXPECT_EQ(rig.sent().loopStart, 7);
    EXPECT_EQ(rig.sent().loopEnd, 8);
}

TEST(MultiStage, PointZeroSurvivesAltPressEraserAndMenu) {
    Rig rig;
    rig.push(evenEnvelope(6, 2.0f, 0));
    // Alt on point 0: nothing removed.
    rig.click(rig.at(0), 8);
    EXPECT_EQ(rig.shown().endPoint, 6);
    // Alt on point 3 removes it; the eraser then passes over point 0 and point 1.
    const AM_Point p3 = rig.at(3), p0 = rig.at(0), p1 = rig.at(1);
    // The removal happens on the press itself, taking the last index from 6 to 5. The drag goes on
    // erasing: point 0 is passed over unharmed and point 1 goes, leaving 4.
    ASSERT_TRUE(rig.ms->mouseDown(p3.x, p3.y, 8));
    EXPECT_EQ(rig.shown().endPoint, 5);
    rig.ms->mouseDrag(p0.x, p0.y, 8);
    rig.ms->mouseDrag(p1.x, p1.y, 8);
    rig.ms->mouseUp(p1.x, p1.y, 8);
    EXPECT_EQ(rig.sent().endPoint, 4);
    EXPECT_EQ(rig.sent().points[0].time, 0.0f);
    EXPECT_EQ(rig.sent().points[0].value, 0.25f);
    // The menu on point 0 has no "remove point".
    rig.ms->mouseDown(p0.x, p0.y, 2);
    ASSERT_FALSE(rig.e.viewMan->menus.empty());
    for (const std::string &text : rig.e.viewMan->menus.back())
        EXPECT_NE(text, "remove point");
    // The rule is held by removePoint() itself as well, not only by the gestures and the menu.
    EXPECT_FALSE(rig.ms->removePoint(0));
}

TEST(MultiStage, AltOffThePointsInsertsAPointThatInheritsItsPredecessorsCurve) {
    Rig rig;
    MultiStageEnv env = evenEnvelope(4, 2.0f, 0);
    env.points[1].curve = 0.4f;
    env.loopStart = 2;
    env.loopEnd = 3;
    rig.push(env);
    const float x = rig.ms->timeToX(3.0f), y = rig.ms->valueToY(0.9f);
    // The press returns false because the insertion is finished and sent at once, with nothing
    // left to track.
    EXPECT_FALSE(rig.ms->mouseDown(x, y, 8));
    const MultiStageEnv sent = rig.sent();
    EXPECT_EQ(sent.endPoint, 5);
    // Time 3 falls between point 1 at 2 and point 2 at 4, so the new point becomes index 2 and
    // takes the bend 0.4 from point 1. The old point 2 moves up to index 3.
    EXPECT_NEAR(sent.points[2].time, 3.0f, 1e-4f);
    EXPECT_NEAR(sent.points[2].value, 0.9f, 1e-4f);
    EXPECT_EQ(sent.points[2].curve, 0.4f);
    EXPECT_EQ(sent.points[3].time, 4.0f);
    // Both loop markers sat at or after the insertion, so they go up by one and stay on the same
    // points as before.
    EXPECT_EQ(sent.loopStart, 3);
    EXPECT_EQ(sent.loopEnd, 4);
}

// ---- Menus --------------------------------------------------------------------------------------

namespace {
// This opens the menu of the envelope, not that of a point, by pressing near the top of the plot.
// If choices is set beforehand, the item is carried out during this call; the returned list holds
// the items offered.
std::vector<std::string> envelopeMenu(Rig &ioRig) {
    const AM_Rect plot = ioRig.ms->plotRect();
    ioRig.ms->mouseDown(plot.x + plot.w * 0.45f, plot.y + 3, 2);
    // Menus pile up over a test, so the newest is the last. If none has opened the result is an
    // empty list.
    return ioRig.e.viewMan->menus.empty() ? std::vector<std::string>{} : ioRig.e.viewMan->menus.back();
}
bool has(const std::vector<std::string> &inItems, const char *inText) {
    return std::find(inItems.begin(), inItems.end(), inText) != inItems.end();
}
} // namespace

TEST(MultiStage, MenuOffersDoubleSizeOnlyUpToTime64AndQuantizeOnlyWithASnap) {
    Rig rig;
    // Four steps of 16 put the last point exactly at 64, which still doubles to the greatest time,
    // 128. At 64.5 it would become 129, so the item has to disappear.
    MultiStageEnv env = evenEnvelope(4, 16.0f, 0);
    env.points[4].value = 0.0f;
    rig.push(env); // last point at 64
    auto items = envelopeMenu(rig);
    EXPECT_TRUE(has(items, "double size"));
    EXPECT_FALSE(has(items, "quantize to snap"));
    EXPECT_FALSE(has(items, "paste"));
    env.points[4].time = 64.5f;
    // Only the value snap is set here and the unit snap is 0: one of the two is enough to offer
    // quantizing.
    env.editorFlags = 65536 * 12;
    rig.push(env);
    items = envelopeMenu(rig);
    EXPECT_FALSE(has(items, "double size"));
    EXPECT_TRUE(has(items, "quantize to snap"));
}

struct MenuCase {
    const char *item;
    int32_t flags;
    // The expected (time, value) of points 0..4 and the flags after the command.
    float times[5], values[5];
    int32_t flagsAfter;
};
class MultiStageMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MultiStageMenu, CommandsGiveTheirResults) {
    const MenuCase c = GetParam();
    Rig rig;
    MultiStageEnv env = envelopeWith(4, 1, 3, c.flags);
    // The times and values lie off the snap grids, apart from the times 0 and 10, so that
    // quantizing has something to move.
    const float times[5] = {0, 1.3f, 2.6f, 6.1f, 10.0f}, values[5] = {0.1f, 0.9f, 0.52f, 0.3f, 0.05f};
    for (int k = 0; k < 5; ++k)
        env.points[k] = {times[k], values[k], 0, 0};
    rig.push(env);
    rig.e.viewMan->choices = {c.item};
    envelopeMenu(rig);
    // One item picked and one send are required before the block is read, so a command that did
    // nothing can't pass on the pushed data.
    ASSERT_EQ(rig.e.viewMan->chosen.size(), 1u) << c.item;
    ASSERT_EQ(rig.sends(), 1) << c.item;
    const MultiStageEnv sent = rig.sent();
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(sent.points[k].time, c.times[k], 1e-5f) << c.item << " " << k;
        EXPECT_NEAR(sent.points[k].value, c.values[k], 1e-5f) << c.item << " " << k;
    }
    EXPECT_EQ(sent.editorFlags, c.flagsAfter) << c.item;
}

// Quantizing rounds to the nearest step. With unit snap 4, 1.3 is 5.2 quarters and becomes 1.25;
// with value snap 12, 0.3 is 3.6 twelfths and becomes 4/12. With unit snap 3, 2.6 is 7.8 thirds
// and becomes 8/3, and the values stay as they are because their snap is 0. Even spacing divides
// the last time, 10, by four, and upside down replaces each value v by 1 - v.
INSTANTIATE_TEST_SUITE_P(
    Table, MultiStageMenu,
    ::testing::Values(
        MenuCase{"half size", 0, {0, 0.65f, 1.3f, 3.05f, 5}, {0.1f, 0.9f, 0.52f, 0.3f, 0.05f}, 0},
        MenuCase{"double size", 0, {0, 2.6f, 5.2f, 12.2f, 20}, {0.1f, 0.9f, 0.52f, 0.3f, 0.05f}, 0},
        MenuCase{"upside down", 0, {0, 1.3f, 2.6f, 6.1f, 10}, {0.9f, 0.1f, 0.48f, 0.7f, 0.95f}, 0},
        MenuCase{"Unit snap 6", 1, {0, 1.3f, 2.6f, 6.1f, 10}, {0.1f, 0.9f, 0.52f, 0.3f, 0.05f}, 1 + 6 * 256},
        MenuCase{
            "Value snap 15", 1, {0, 1.3f, 2.6f, 6.1f, 10}, {0.1f, 0.9f, 0.52f, 0.3f, 0.05f}, 1 + 15 * 65536},
        MenuCase{"quantize to snap",
                 4 * 256 + 12 * 65536,
                 {0, 1.25f, 2.5f, 6, 10},
                 {1 / 12.0f, 11 / 12.0f, 6 / 12.0f, 4 / 12.0f, 1 / 12.0f},
                 4 * 256 + 12 * 65536},
        MenuCase{"quantize to snap",
                 3 * 256,
                 {0, 4 / 3.0f, 8 / 3.0f, 6, 10},
                 {0.1f, 0.9f, 0.52f, 0.3f, 0.05f},
                 3 * 256},
        MenuCase{"unit spacing", 0, {0, 1, 2, 3, 4}, {0.1f, 0.9f, 0.52f, 0.3f, 0.05f}, 0},
        MenuCase{"even spacing", 0, {0, 2.5f, 5, 7.5f, 10}, {0.1f, 0.9f, 0.52f, 0.3f, 0.05f}, 0}));

TEST(MultiStage, CopyPasteAndPointerModeSendOnlyWhatChangedTheEnvelope) {
    Rig rig, other; // two editors, as of two plug-in instances
    MultiStageEnv env = evenEnvelope(5, 3.0f, 1025);
    env.points[2].sCurve = -0.7f;
    rig.push(env);
    rig.e.viewMan->choices = {"copy"};
    envelopeMenu(rig);
    rig.e.viewMan->choices = {"Pointer fine"};
    envelopeMenu(rig);
    EXPECT_EQ(rig.ms->pointerMode(), 2);
    // Copying and changing the pointer mode leave the envelope as it is, so neither may send it.
    EXPECT_EQ(rig.sends(), 0);

    // The other editor pastes it: the bytes are the copied ones.
    other.push(evenEnvelope(2, 1.0f, 0));
    other.e.viewMan->choices = {"paste"};
    const auto items = envelopeMenu(other);
    EXPECT_TRUE(has(items, "paste"));
    ASSERT_EQ(other.sends(), 1);
    const MultiStageEnv pasted = other.sent();
    // The comparison covers the whole block, including the points after the last one in use, so a
    // paste that copied only the used points would fail.
    EXPECT_EQ(std::memcmp(&pasted, &rig.shown(), sizeof pasted), 0);
    // The snap comes along inside the flags: 1025 replaces the 0 pushed to this editor.
    EXPECT_EQ(other.ms->unitSnap(), 4);
}

TEST(MultiStage, PointMenuRemovesAndSetsTheLoop) {
    Rig rig;
    rig.push(evenEnvelope(6, 2.0f, 0));
    // Both positions are taken once, since setting the loop moves no point.
    const AM_Point p2 = rig.at(2), p5 = rig.at(5);
    rig.e.viewMan->choices = {"loop start"};
    rig.ms->mouseDown(p2.x, p2.y, 2);
    EXPECT_EQ(rig.sent().loopStart, 2);
    rig.e.viewMan->choices = {"loop end"};
    rig.ms->mouseDown(p5.x, p5.y, 2);
    EXPECT_EQ(rig.sent().loopEnd, 5);
    rig.e.viewMan->choices = {"remove point"};
    rig.ms->mouseDown(p2.x, p2.y, 2);
    EXPECT_EQ(rig.sent().endPoint, 5);
    // Removing point 2 leaves the start index at 2, which is now the former point 3. The loop end
    // goes from 5 to 4 and stays on its point.
    EXPECT_EQ(rig.sent().loopStart, 2);
    EXPECT_EQ(rig.sent().loopEnd, 4);
}

// ---- Hostile envelopes --------------------------------------------------------------------------

TEST(MultiStage, HostileEnvelopesDrawAndDragSafelyAndNothingIsSentBeforeAnEdit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<MultiStageEnv> hostile;
    // The cases in order: a last point and a loop end beyond the limit of 32, negative indices, a
    // single point with no segment, and a loop that starts after it ends. The fifth combines wild
    // flags, NaNs, a time that goes backwards and one above 128.
    hostile.push_back(envelopeWith(40, 2, 50));
    hostile.push_back(envelopeWith(-1, -5, -2));
    hostile.push_back(envelopeWith(0, 0, 0));
    hostile.push_back(envelopeWith(6, 5, 2));
    MultiStageEnv odd = envelopeWith(6, 1, 4, 0x7FFFFFFF);
    odd.points[2] = {nan, nan, nan, nan};
    odd.points[3].time = 1.5f; // decreasing
    odd.points[5].time = 900.0f;
    hostile.push_back(odd);
    for (size_t h = 0; h < hostile.size(); ++h) {
        SCOPED_TRACE(h);
        Rig rig;
        rig.e.colourAll(rig.ms);
        rig.push(hostile[h]);
        // This is the envelope as the editor holds it, already brought into range. Being a
        // reference, it also follows the edits made further down.
        const MultiStageEnv &safe = rig.shown();
        EXPECT_GE(safe.endPoint, 0);
        EXPECT_LE(safe.endPoint, 32);
        EXPECT_LE(0, safe.loopStart);
        EXPECT_LE(safe.loopStart, safe.loopEnd);
        EXPECT_LE(safe.loopEnd, safe.endPoint);
        for (int k = 0; k <= safe.endPoint; ++k) {
            EXPECT_TRUE(std::isfinite(safe.points[k].time) && std::isfinite(safe.points[k].value));
            // The first time must be at least 0 and each later one no smaller than its
            // predecessor; equal times are allowed.
            EXPECT_GE(safe.points[k].time, k ? safe.points[k - 1].time : 0.0f);
            EXPECT_LE(safe.points[k].time, 128.0f);
        }
        PaintRecorder context;
        rig.ms->draw(&context);
        // Gestures that only look: a view drag and a double click, no send.
        const AM_Rect plot = rig.ms->plotRect();
        rig.drag({plot.x + 50, plot.y + plot.h - 2}, {plot.x + 20, plot.y + 10});
        rig.ms->mouseDoubleClick(plot.x + 10, plot.y + 10, 0);
        rig.ms->draw(&context);
        rig.ms->timerTick();
        // Repairing the envelope for display must not write it back. Otherwise just opening the
        // editor on a bad preset would change the parameter.
        EXPECT_EQ(rig.sends(), 0);
        // Gestures that edit: every point dragged, a bend, insertion; all safe under ASan.
        for (int k = 0; k <= safe.endPoint; ++k)
            rig.drag(rig.at(k), {rig.at(k).x + 7, rig.at(k).y - 9});
        // An envelope with a single point has no segment to bend.
        if (safe.endPoint >= 1)
            rig.drag(rig.onCurve(0, 0.5f), {rig.onCurve(0, 0.5f).x - 5, rig.onCurve(0, 0.5f).y - 5});
        rig.click({plot.x + plot.w - 3, plot.y + 4}, 8);
        rig.ms->draw(&context);
        EXPECT_GT(rig.sends(), 0);
        const MultiStageEnv sent = rig.sent();
        EXPECT_LE(sent.loopStart, sent.loopEnd);
        EXPECT_LE(sent.loopEnd, sent.endPoint);
        // The Alt click tries to add one more point, and even a full envelope may not grow past
        // index 32.
        EXPECT_LE(sent.endPoint, 32);
    }
}

TEST(MultiStage, ViewRangeKeepsAWholePixelPerUnitOnANarrowPlot) {
    Rig rig({0, 0, 50, 100}); // a 40-pixel plot
    rig.ms->setViewRange(128.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(rig.ms->viewSpan()));
    // Showing 128 units on 40 pixels would leave about 0.31 pixels per unit. That is raised to 1,
    // so the span becomes 40.
    EXPECT_FLOAT_EQ(rig.ms->viewSpan(), 40.0f);
    rig.ms->setViewRange(7.0f, 0.0f); // 5.71 pixels per unit: rounded to 6
    // Rounding 40 / 7 up to 6 pixels per unit shortens the span to about 6.67.
    EXPECT_FLOAT_EQ(40.0f / rig.ms->viewSpan(), 6.0f);
    PaintRecorder context;
    rig.e.colourAll(rig.ms);
    rig.ms->draw(&context);
    rig.ms->mouseDoubleClick(5, 20, 0);
    EXPECT_TRUE(std::isfinite(rig.ms->viewStart()));
}

// ---- Layers, message 21 and the pointer ---------------------------------------------------------

TEST(MultiStage, AnEditorOnFourLayersShowsOneEnvelopePerLayer) {
    Editor e;
    auto *ms = e.add<AM_View_MultiStage>({0, 0, 200, 100});
    static const char *const kNames[4] = {"MSEG1", "MSEG2", "MSEG3", "MSEG4"};
    for (int k = 3; k >= 0; --k) // the lowest bound port decides, whatever the order
        ms->setPortParameter(k, e.param(kNames[k], "Env"));
    EXPECT_EQ(ms->shownEnvelope(), 0);
    ms->setLayerMask(0xF);
    for (int layer = 0; layer < 4; ++layer) {
        // All layers are hidden first, so the next call leaves exactly one visible and the
        // envelope shown depends on that layer alone.
        ms->setVisible(false, -1, false);
        ms->setVisible(true, 1 << layer, false);
        EXPECT_EQ(ms->shownEnvelope(), layer);
        EXPECT_STREQ(ms->ports().getPortDescriptor(ms->shownEnvelope())->name, kNames[layer]);
    }
}

TEST(MultiStage, MessageTwentyOneSwitchesLineAndOffLine) {
    Rig rig;
    rig.push(evenEnvelope(3, 3.0f, 1));
    rig.ms->setPortParameter(1, rig.e.param("MSEG2", "Env"));
    // The counts below follow from 20 lines per segment: three segments in the first envelope give
    // 60, two in this one give 40.
    const MultiStageEnv second = evenEnvelope(2, 5.0f, 1);
    rig.e.vi.setParameter(rig.e.id("MSEG2", "Env"), &second);
    rig.e.colourOnly(rig.ms, {"Line", "OffLine", "ShadeEnv"});
    AM_Colour *line = rig.ms->getColour(3), *offLine = rig.ms->getColour(12), *shade = rig.ms->getColour(9);
    // Every call draws into a fresh recorder, so the count covers one paint only.
    auto drawn = [&rig](AM_Colour *inColour) {
        PaintRecorder context;
        rig.ms->draw(&context);
        return context.linesIn(inColour).size();
    };
    EXPECT_EQ(drawn(offLine), 60u);
    EXPECT_EQ(drawn(line), 0u);
    char mseg1[] = "MSEG1", mseg2[] = "MSEG2", other[] = "LFO1";
    rig.ms->receive(nullptr, AM_Message_ModSourceUsed, 1, mseg1);
    // LFO1 isn't bound to any port here, so this message must change nothing. The argument before
    // the name is 1 for used and 0 for unused.
    rig.ms->receive(nullptr, AM_Message_ModSourceUsed, 1, other);
    EXPECT_TRUE(rig.ms->isUsed(0));
    EXPECT_EQ(drawn(line), 60u);
    EXPECT_EQ(drawn(offLine), 0u);
    EXPECT_EQ(drawn(shade), 0u);
    rig.ms->receive(nullptr, AM_Message_ModSourceUsed, 1, mseg2); // the other envelope shades
    EXPECT_EQ(drawn(shade), 40u);
    // Only the named source is switched off, which sends the main curve back to the OffLine
    // colour.
    rig.ms->receive(nullptr, AM_Message_ModSourceUsed, 0, mseg1);
    EXPECT_FALSE(rig.ms->isUsed(0));
    EXPECT_EQ(drawn(offLine), 60u);
}

TEST(MultiStage, ThePointerRepaintsPastATenthCoarseAndTwoHundredthsFine) {
    Rig rig;
    const int phase = rig.e.id("MSEG1", "Phs");
    struct Step {
        float phase, shown;
    };
    // The distance is measured from the phase last shown, not the one last read: 3.11 is only 0.03
    // past 3.08 but 0.11 past 3.0, so it is taken over. The huge phase is limited to 128, and -1
    // is kept as it is.
    const Step coarse[] = {{3.0f, 3.0f}, {3.08f, 3.0f}, {3.11f, 3.11f}, {1e30f, 128.0f}, {-1.0f, -1.0f}};
    for (const Step &s : coarse) {
        rig.e.vi.engineSet(phase, s.phase);
        rig.ms->timerTick();
        EXPECT_FLOAT_EQ(rig.ms->lastPhase(), s.shown) << s.phase;
    }
    rig.e.viewMan->choices = {"Pointer fine"};
    envelopeMenu(rig);
    // The same pattern with the fine threshold: 2.015 is within 0.02 of the shown 2.0 and is
    // skipped, while 2.03 is not.
    const Step fine[] = {{2.0f, 2.0f}, {2.015f, 2.0f}, {2.03f, 2.03f}};
    for (const Step &s : fine) {
        rig.e.vi.engineSet(phase, s.phase);
        rig.ms->timerTick();
        EXPECT_FLOAT_EQ(rig.ms->lastPhase(), s.shown) << s.phase;
    }
    // The pointer line is drawn while the phase is at least 0.
    rig.e.colourOnly(rig.ms, {"PhaseLine"});
    PaintRecorder context;
    rig.ms->draw(&context);
    const auto lines = context.linesIn(rig.ms->getColour(11));
    ASSERT_EQ(lines.size(), 1u);
    // The pointer's x is cut to a whole pixel before the half is added, unlike the curve, which
    // keeps its fraction.
    EXPECT_EQ(lines[0].from.x, float(int(rig.ms->timeToX(2.03f))) + 0.5f);
}

} // namespace multistagetest
