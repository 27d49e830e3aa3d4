// The radius dial and the snapshot dial, with std::atan2 and std::hypot as the oracle: the ball's
// angle and radius from its place around the centre, the radius held at the edge, angle drags
// wrapped by one range, ring positions, one full turn of drag, the rebinding of a table entry's
// controls to a snapshot's copy (message 52), and the table's limits. Faults look like a dial a
// quarter turn off, a ball beyond the edge, a control left on the wrong snapshot.

#include "gui/controls/SliderRig.h"

#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace dialstest {

using namespace sliderrig;

namespace {

// Two rigs each put one dial into a playing editor, and the tests drive it with the same mouse
// calls a user's hand would cause. The radius rig grabs the ball at the place the dial reports for
// it, moves it, and compares angle and radius with values worked out independently in double
// precision. The snapshot rig selects by ring click, by drag or directly, and then looks at which
// parameter the neighbouring knobs are bound to. Graphics that a test makes itself must be
// detached from the dial before they are destroyed.
constexpr double kPi = 3.14159265358979323846;

// A 64-pixel radius dial on two 0..100 parameters with a 10 x 10 ball.
struct RadiusRig {
    ControlsViewInterface vi;
    ControlsEditor editor{&vi};
    knobrig::SpyGraphic ball{"ball"};
    AM_View_RadiusDial *dial = nullptr;
    RadiusRig() {
        dial = editor.add<AM_View_RadiusDial>({0, 0, 64, 64});
        dial->setPortParameter(0, vi.findParameter("Dial", "Ang"));
        dial->setPortParameter(1, vi.findParameter("Dial", "Rad"));
        ball.setWidth(10);
        ball.setHeight(10);
        dial->setGraphic(&ball, 1);
        editor.play();
    }
    // Members are destroyed in reverse order, so ball goes before editor, where the dial lives.
    // Detaching the graphic here keeps the dial from being left with a pointer to a destroyed
    // ball.
    ~RadiusRig() { dial->setGraphic(nullptr, 1); }
    // Grabs the ball at its centre and moves that centre to the point.
    void moveBallTo(float inX, float inY) {
        // The grab point comes from the dial's current values, so the helper works wherever the
        // ball is. Adding 5, half of the 10-pixel ball, presses its centre, which makes the target
        // point the ball's new centre without an offset.
        const AM_Rect r = dial->ballRect(10, 10, dial->getAngle(), dial->getRadius());
        const float gx = r.x + 5, gy = r.y + 5;
        ASSERT_TRUE(dial->mouseDown(gx, gy, 0));
        ASSERT_TRUE(dial->isGrabbed());
        dial->mouseDrag(gx + (inX - gx), gy + (inY - gy), 0);
    }
    // The oracle: the angle and radius of a ball centre at the point.
    static float angleOf(float inX, float inY) {
        // The atan2 arguments are the offsets from the ball to the centre, so straight above gives
        // 0 and share 0.125. For (54, 32) atan2(-22, 0) is a quarter turn negative: -(-0.25 -
        // 0.125) * 100 = 37.5.
        double a = -(std::atan2(32.0 - inX, 32.0 - inY) / (2 * kPi) - 0.125) * 100.0;
        // Between the top-left and the bottom the result is negative and needs one range added:
        // (10, 32) gives -(0.25 - 0.125) * 100 = -12.5, which becomes 87.5.
        if (a < 0)
            a += 100.0;
        return static_cast<float>(a);
    }
    static float radiusOf(float inX, float inY) {
        // The ball's centre can travel 32 - 5 = 27 pixels before the ball touches the edge, and
        // that distance is 100. A centre 22 pixels out gives 22 / 27 * 100, about 81.5; anything
        // past 27 is held at 100.
        return static_cast<float>(std::min(std::hypot(32.0 - inX, 32.0 - inY) / 27.0 * 100.0, 100.0));
    }
};

TEST(RadiusDial, TheBallAboveTheCentreIsAnEighthRightOfItThreeEighths) {
    // The four points lie 22 pixels from the centre, a quarter turn apart, so the radius stays the
    // same while the share grows by 0.25. Each case builds a new rig, so no drag starts from the
    // last one's values.
    for (const auto &[x, y, share] : {std::tuple{32.0f, 10.0f, 0.125f}, std::tuple{54.0f, 32.0f, 0.375f},
                                      std::tuple{32.0f, 54.0f, 0.625f}, std::tuple{10.0f, 32.0f, 0.875f}}) {
        SCOPED_TRACE(share);
        RadiusRig rig;
        rig.moveBallTo(x, y);
        EXPECT_NEAR(rig.dial->getAngle(), share * 100.0f, 1e-4);
        EXPECT_NEAR(rig.dial->getAngle(), RadiusRig::angleOf(x, y), 1e-4);
        EXPECT_NEAR(rig.dial->getRadius(), RadiusRig::radiusOf(x, y), 1e-4);
        EXPECT_EQ(rig.vi.valueOf(rig.vi.idOf("Dial", "Ang")), rig.dial->getAngle());
    }
}

TEST(RadiusDial, TheBallBeyondTheEdgeKeepsTheRadiusAtItsMaximum) {
    RadiusRig rig;
    // The point is 132 pixels above the centre, about 489 before the limit. The angle must still
    // follow the direction, 12.5 for straight up, although the radius is held.
    rig.moveBallTo(32, -100);
    EXPECT_EQ(rig.dial->getRadius(), 100.0f);
    EXPECT_NEAR(rig.dial->getAngle(), 12.5f, 1e-4);
    // The ball is drawn where the values put it: on the edge straight above the centre.
    RecordingContext context(100, 100);
    rig.dial->draw(&context);
    ASSERT_FALSE(rig.ball.rects.empty());
    // At full radius the ball's centre is 27 pixels above (32, 32), at (32, 5). Taking off half
    // the ball gives the top left corner (27, 0).
    EXPECT_NEAR(rig.ball.rects.back().x, 27.0f, 1e-4);
    EXPECT_NEAR(rig.ball.rects.back().y, 0.0f, 1e-4);
}

TEST(RadiusDial, TwoHundredPixelsUpFromFiftyWrapsBackToFifty) {
    RadiusRig rig;
    EXPECT_EQ(rig.dial->getSpeed(), 1.0f);
    // The press is near the lower left corner, clear of the ball: it is accepted but grabs
    // nothing, so the following drag turns the angle by its vertical distance instead of placing
    // the ball.
    EXPECT_TRUE(rig.dial->mouseDown(2, 60, 0));
    EXPECT_FALSE(rig.dial->isGrabbed());
    // At speed 1 a pixel is worth half a unit of the 0..100 range: 80 pixels up add 40 to the
    // starting 50.
    rig.dial->mouseDrag(2, 60 - 80, 0);
    EXPECT_EQ(rig.dial->getAngle(), 90.0f);
    rig.dial->mouseDrag(2, 60 - 200, 0);
    EXPECT_EQ(rig.dial->getAngle(), 50.0f) << "150 wrapped by one range";
}

TEST(RadiusDial, NoAngleRangeOrNoRoomForTheBallMapsNothing) {
    RadiusRig rig;
    // A ball as wide as the dial leaves 32 - 32 = 0 pixels of travel, so there is no distance to
    // divide by. The ball can still be grabbed, but the drag must leave both values at 50.
    rig.ball.setWidth(64);
    const AM_Rect r = rig.dial->ballRect(64, 10, 50, 50);
    ASSERT_TRUE(rig.dial->mouseDown(r.x + 32, r.y + 5, 0));
    ASSERT_TRUE(rig.dial->isGrabbed());
    rig.dial->mouseDrag(r.x + 32, r.y - 20, 0);
    EXPECT_EQ(rig.dial->getAngle(), 50.0f);
    EXPECT_EQ(rig.dial->getRadius(), 50.0f);
    // A copy is changed, so the view interface's own parameter keeps its range. With a maximum of
    // 0 the angle has no range to scale or wrap by, and a 60-pixel drag has to leave it alone.
    ParamInfo none = *rig.vi.findParameter("Dial", "Ang");
    none.maxValue = 0;
    rig.dial->setPortParameter(0, &none);
    rig.dial->mouseDown(2, 60, 0);
    rig.dial->mouseDrag(2, 0, 0);
    EXPECT_EQ(rig.dial->getAngle(), 50.0f);
    // The local none is destroyed before rig, so the port is unbound first and the dial is not
    // left bound to a dead object.
    rig.dial->setPortParameter(0, nullptr);
}

// ---- Snapshot dial ------------------------------------------------------------------------------

// A 129-pixel snapshot dial; the centre is (64.5, 64.5).
struct SnapshotRig {
    ControlsViewInterface vi;
    ControlsEditor editor{&vi};
    AM_View_SnapshotDial *dial = nullptr;
    SnapshotRig() {
        dial = editor.add<AM_View_SnapshotDial>({0, 0, 129, 129});
        editor.play();
    }
    static std::string written(AM_ViewControl *inControl) {
        char *text = nullptr;
        size_t size = 0;
        // open_memstream allocates the buffer itself, and text and size are settled only once the
        // stream is flushed or closed. Hence the fclose before the string is built, and the free
        // after the copy.
        FILE *file = open_memstream(&text, &size);
        inControl->writeControl(file);
        std::fclose(file);
        std::string out(text, size);
        std::free(text);
        return out;
    }
};

TEST(SnapshotDial, RingPositionsRunClockwiseFromTheTop) {
    SnapshotRig rig;
    // The radius of 55 is about 0.85 of the 64.5-pixel half width, well within the ring.
    const float c = 64.5f, r = 55.0f;
    for (int k = 0; k < 8; ++k) {
        const double a = k * 2.0 * kPi / 8.0;
        // Sine goes to x and minus cosine to y because y grows downwards; k = 0 is then the top,
        // and k = 2 is (119.5, 64.5) at three o'clock.
        const auto x = static_cast<float>(c + r * std::sin(a)), y = static_cast<float>(c - r * std::cos(a));
        EXPECT_TRUE(rig.dial->onRing(x, y));
        EXPECT_EQ(rig.dial->snapshotAt(x, y), k) << k;
    }
    EXPECT_FALSE(rig.dial->onRing(c + 40, c)) << "0.62 of the half width lies inside";
}

TEST(SnapshotDial, AClickAtThreeOClockSelectsTwoAndAgainNothing) {
    SnapshotRig rig;
    auto *knob = rig.editor.add<AM_View_Knob>({200, 10, 28, 28});
    knob->setPortParameter(0, rig.vi.getParameterInfo(100));
    // The entry ties parameter 100 to its copy at 110. The copies lie ten ids apart, so snapshot 2
    // is 120 and snapshot 3 is 130.
    rig.dial->addEntry(100, 110);
    // A press on the ring selects at once and returns false, unlike a press in the middle, which
    // returns true and starts a drag.
    EXPECT_FALSE(rig.dial->mouseDown(64.5f + 55, 64.5f, 0));
    EXPECT_EQ(rig.dial->getSelected(), 2);
    EXPECT_EQ(knob->getParamInfo(0)->id, 120);
    rig.vi.setCalls.clear();
    EXPECT_FALSE(rig.dial->mouseDown(64.5f + 55, 64.5f, 0));
    EXPECT_EQ(knob->getParamInfo(0)->id, 120);
    EXPECT_FALSE(rig.dial->mouseDown(64.5f, 64.5f - 55, 0));
    EXPECT_EQ(rig.dial->getSelected(), 0);
    EXPECT_EQ(knob->getParamInfo(0)->id, 100) << "snapshot 0 is the parameter itself";
}

TEST(SnapshotDial, SnapshotThreeMovesAKnobOfParameter100To130) {
    SnapshotRig rig;
    auto *knob = rig.editor.add<AM_View_Knob>({200, 10, 28, 28});
    knob->setPortParameter(0, rig.vi.getParameterInfo(100));
    auto *other = rig.editor.add<AM_View_Knob>({240, 10, 28, 28});
    other->setPortParameter(0, rig.vi.getParameterInfo(101));
    rig.dial->addEntry(100, 110);
    rig.dial->addEntry(101, -1); // no alias: it follows only to snapshot 0
    rig.dial->selectSnapshot(3);
    EXPECT_EQ(knob->getParamInfo(0)->id, 130);
    EXPECT_EQ(other->getParamInfo(0)->id, 101);
}

TEST(SnapshotDial, OneTurnOfDragReachesNAndSelectsSnapshotZero) {
    struct Case {
        float up, dial;
        int selected;
    };
    // A snapshot step is 42 pixels, so a turn of eight is 336. The dial value then stands at 8
    // while the selection wraps to 0. A half step rounds up: 147 / 42 = 3.5 selects 4, yet the
    // parameter keeps the unrounded 3.5.
    for (const Case &c : {Case{336, 8, 0}, Case{42, 1, 1}, Case{126, 3, 3}, Case{147, 3.5f, 4}}) {
        SCOPED_TRACE(c.up);
        SnapshotRig rig;
        rig.dial->setPortParameter(0, rig.vi.findParameter("Dial", "Snap"));
        ASSERT_TRUE(rig.dial->mouseDown(64.5f, 64.5f, 0));
        rig.dial->mouseDrag(64.5f, 64.5f - c.up, 0);
        EXPECT_FLOAT_EQ(rig.dial->getDialValue(), c.dial);
        EXPECT_EQ(rig.dial->getSelected(), c.selected);
        EXPECT_FLOAT_EQ(rig.vi.valueOf(rig.vi.idOf("Dial", "Snap")), c.dial);
    }
}

TEST(SnapshotDial, ACountBelowOneCountsAsEightAndZeroIsLoggedAtADrag) {
    SnapshotRig rig;
    rig.dial->setPortParameter(0, rig.vi.findParameter("Dial", "Zero"));
    EXPECT_EQ(rig.dial->snapshotCount(), 8.0f);
    EXPECT_EQ(rig.dial->snapshotAt(64.5f + 55, 64.5f), 2);
    knobrig::SpyGraphic select("select");
    rig.dial->setGraphic(&select, 2);
    RecordingContext context(200, 200);
    rig.dial->draw(&context);
    // The selection graphic is asked to draw once for each of the eight positions, so drawing uses
    // the same fallback count as hit testing.
    EXPECT_EQ(select.calls.size(), 8u);
    LogCapture log;
    rig.dial->mouseDown(64.5f, 64.5f, 0);
    rig.dial->mouseDrag(64.5f, 64.5f - 42, 0);
    EXPECT_TRUE(log.contains("numSnapSots == 0"));
    EXPECT_FLOAT_EQ(rig.dial->getDialValue(), 1.0f);
    // select was declared after rig and is destroyed before it, so the dial must let go of it
    // here.
    rig.dial->setGraphic(nullptr, 2);
}

TEST(SnapshotDial, TheTableRefusesIdsOutsideItAndASixtyFifthEntry) {
    SnapshotRig rig;
    LogCapture log;
    // Valid entry ids are 0 to 63. 64 is the first one past the table and -1 the last one below
    // it; each refusal logs one line and adds no entry.
    rig.dial->readProperty("s_parameter", 64, "Many:P1");
    rig.dial->readProperty("s_offset", -1, "Many:P1");
    EXPECT_EQ(rig.dial->getEntryCount(), 0);
    EXPECT_EQ(log.entries().size(), 2u);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE(rig.dial->addEntry(i, -1));
    EXPECT_FALSE(rig.dial->addEntry(64, -1));
    EXPECT_EQ(rig.dial->getEntryCount(), 64);
}

TEST(SnapshotDial, TableEntriesRoundTripAndAbsentOnesAreNotWritten) {
    SnapshotRig rig;
    rig.dial->readProperty("s_parameter", 0, "Many:P10");
    rig.dial->readProperty("s_offset", 0, "Many:P20");
    // A name that finds no parameter still takes its place in the table, with -1 as the parameter.
    // It counts among the three entries but produces no line when written.
    rig.dial->readProperty("s_parameter", 2, "Nowhere:P1");
    rig.dial->readProperty("s_parameter", 1, "Many:P11");
    EXPECT_EQ(rig.dial->getEntryCount(), 3);
    EXPECT_EQ(rig.dial->getEntry(2).parameter, -1);
    const std::string text = SnapshotRig::written(rig.dial);
    // The comparison runs from the first table line to the end of the text, so an extra line for
    // entry 2, or an offset for entry 1, would fail it. Without that first line substr throws.
    const std::string own = text.substr(text.find("\nPROPERTY control='SnapshotDial 0' name='s_parameter'"));
    EXPECT_EQ(own, "\nPROPERTY control='SnapshotDial 0' name='s_parameter' id='0' value='Many:P10'"
                   "\nPROPERTY control='SnapshotDial 0' name='s_offset' id='0' value='Many:P20'"
                   "\nPROPERTY control='SnapshotDial 0' name='s_parameter' id='1' value='Many:P11'");
}

TEST(SnapshotDial, TheAliasMenuChecksItsEntryIndex) {
    SnapshotRig rig;
    rig.dial->addEntry(100, -1);
    // The menu numbers the parameters from P0, while the table holds ids, so both ids are turned
    // into distances from P0's id. The path picks the entry's parameter first and its alias below
    // it.
    rig.editor.viewMan->choices = {"set AliasParam/P" + std::to_string(100 - rig.vi.idOf("Many", "P0")) +
                                   "/P" + std::to_string(110 - rig.vi.idOf("Many", "P0"))};
    const float point[2] = {10, 10};
    rig.dial->fillEditMenu(point, true);
    EXPECT_EQ(rig.dial->getEntry(0).alias, 110);
}

} // namespace

} // namespace dialstest
