// The view manager's eight dirty rectangles, painting around a text field with the wires on top,
// and the editor tick.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace viewmanpainttest {

using namespace guirig;

namespace {

// Notes every scale it is given before passing it on to the base class, so a test can check both
// how often the scale was applied and with which value.
class CountingViewMan : public HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    void setGUIScale(float inScale) override {
        scales.push_back(inScale);
        HeadlessViewMan::setGUIScale(inScale);
    }
    std::vector<float> scales;
};

// Records its drawing into the context's log.
class DrawnKnob : public StubKnob {
  public:
    using StubKnob::StubKnob;
    // Leaves a zero-length line at the knob's top left corner in the log and counts the call, so a
    // test can tell whether a paint reached this control.
    void draw(AM_Context *inContext) override {
        ++draws;
        inContext->drawLine({myGeometry.getBounds().x, myGeometry.getBounds().y},
                            {myGeometry.getBounds().x, myGeometry.getBounds().y}, 0);
    }
    // Only counts; the base class version is not called.
    void endParameterEdit() override { ++gesturesEnded; }
    int draws = 0;
    int gesturesEnded = 0;
};

class Wire : public StubKnob {
  public:
    using StubKnob::StubKnob;
    // The coordinates -1 -1 and the last argument 9 form a marker that no other control in these
    // tests draws, which lets the strip test pick the wire out of the log.
    void drawOnTop(AM_Context *inContext, const AM_Rect &inRect) override {
        inContext->drawLine({-1, -1}, {-1, -1}, 9);
    }
};

// A view manager with one visible root pane of 1000 by 700, edit mode off and no dirty slot in
// use. The clamping cases below depend on that pane size.
struct Editor {
    explicit Editor(FakeViewInterface *inVi = nullptr) {
        registerStubControls();
        viewMan = std::make_unique<CountingViewMan>(inVi);
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 1000, 700});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        root->setEditMode(false);
        // Setting up the pane may leave dirty areas behind. Emptying them here means the slots a
        // test reads come from its own invalidations.
        clearSlots();
    }
    // Painting with a null rectangle works off the pending slots, here into a throwaway context.
    // The context pointer must go back to null because scratch dies on return, so a test that
    // wants to see painting has to set its own context after this call.
    void clearSlots() {
        RecordingContext scratch(10, 10);
        viewMan->context = &scratch;
        viewMan->getPaint().paint(nullptr);
        viewMan->context = nullptr;
    }
    // Copies the slots covering at least one square pixel, in slot order. Empty ones are skipped,
    // so a position in the result equals the slot number only while no earlier slot is empty.
    std::vector<AM_Rect> slots() const {
        std::vector<AM_Rect> used;
        for (int i = 0; i < AM_PaintScheduler::kNumDirtySlots; ++i)
            if (viewMan->getPaint().getDirtySlot(i)->w * viewMan->getPaint().getDirtySlot(i)->h >= 1)
                used.push_back(*viewMan->getPaint().getDirtySlot(i));
        return used;
    }
    std::unique_ptr<CountingViewMan> viewMan;
    // Handed to the view manager in the constructor; Editor itself never deletes it.
    StubPane *root = nullptr;
};

// With %g whole floats print without decimals, so 300.0f becomes "300" and the expected strings
// stay short. Four such numbers fit well within the 96 bytes.
std::string text(const AM_Rect &inRect) {
    char line[96];
    std::snprintf(line, sizeof line, "%g %g %g %g", inRect.x, inRect.y, inRect.w, inRect.h);
    return line;
}

std::vector<std::string> texts(const std::vector<AM_Rect> &inRects) {
    std::vector<std::string> out;
    for (const AM_Rect &rect : inRects)
        out.push_back(text(rect));
    return out;
}

std::vector<std::string> linesStarting(const RecordingContext &inContext, const std::string &inPrefix) {
    std::vector<std::string> out;
    // Searching backwards from position 0 can only match at the very start, which makes rfind a
    // test for the prefix.
    for (const std::string &line : inContext.log)
        if (line.rfind(inPrefix, 0) == 0)
            out.push_back(line);
    return out;
}

TEST(ViewManPaint, DirtyRectanglesMergeByWaste) {
    struct Case {
        std::vector<AM_Rect> invalidated;
        std::vector<std::string> slots;
    };
    // Two 10 by 10 squares with a gap of 2 share a 22 by 10 union: 220 square pixels for 200
    // wanted, so they merge. The pair at 0 and 300 would need 310 by 310 and stays apart. In the
    // clamping case a negative origin moves to 0 with the size kept at 40, while the far side is
    // cut at 1000 by 700, turning 50 into 10.
    const Case cases[] = {
        {{{10, 10, 20, 20}, {10, 10, 20, 20}}, {"10 10 20 20"}},
        {{{0, 0, 10, 10}, {12, 0, 10, 10}}, {"0 0 22 10"}},
        {{{0, 0, 10, 10}, {300, 300, 10, 10}}, {"0 0 10 10", "300 300 10 10"}},
        {{{10, 10, 5, 5}, {0, 0, 100, 100}}, {"0 0 100 100"}},
        // A union swallows a third slot it now reaches.
        {{{0, 0, 10, 10}, {40, 0, 10, 10}, {20, 0, 10, 10}}, {"0 0 50 10"}},
        // Clamped to the root pane; under one pixel dropped.
        {{{-20, -20, 40, 40}, {990, 690, 50, 50}, {5, 5, 0.5f, 10}}, {"0 0 40 40", "990 690 10 10"}},
        {{{600, 400, 1, 1}}, {"600 400 1 1"}},
    };
    for (const Case &c : cases) {
        // A new editor for each case, so no slot carries over into the next one.
        Editor editor;
        for (const AM_Rect &rect : c.invalidated)
            editor.viewMan->invalidate(&rect);
        EXPECT_EQ(texts(editor.slots()), c.slots);
    }
}

TEST(ViewManPaint, ANinthFarRectangleGrowsTheSlotOfLeastGrowth) {
    Editor editor;
    // Eight squares 100 apart are too far from each other to merge, so they take up all eight
    // slots.
    for (int i = 0; i < 8; ++i) {
        const AM_Rect far{100.0f * static_cast<float>(i), 0, 10, 10};
        editor.viewMan->invalidate(&far);
    }
    ASSERT_EQ(editor.slots().size(), 8u);
    // Slot 3 at x 300 grows from 100 to 700 square pixels when it takes this in. Slot 2 would need
    // a union of 110 by 70, which is 7700, so slot 3 is the cheapest choice.
    const AM_Rect ninth{300, 60, 10, 10};
    editor.viewMan->invalidate(&ninth);
    const std::vector<std::string> slots = texts(editor.slots());
    // Must stop the test on failure, since the next lines index into the vector.
    ASSERT_EQ(slots.size(), 8u);
    EXPECT_EQ(slots[3], "300 0 10 70");
    EXPECT_EQ(slots[2], "200 0 10 10");
}

TEST(ViewManPaint, AnAreaIsPendingOnlyWhileOneDirtySlotHoldsAllOfIt) {
    Editor editor;
    const AM_Rect left{0, 0, 100, 100}, right{300, 0, 100, 100};
    editor.viewMan->invalidate(&left);
    editor.viewMan->invalidate(&right);
    struct Case {
        AM_Rect area;
        bool pending;
    };
    // Sharing an edge with the slot still counts as inside. The false cases stick out: 50 + 100
    // runs past the left slot's edge at 100, 90 + 11 ends one pixel below it, and 0 to 400 touches
    // both slots but also needs the gap between them.
    const Case cases[] = {
        {{0, 0, 100, 100}, true},  {{10, 20, 30, 40}, true},  {{300, 50, 100, 50}, true},
        {{50, 0, 100, 10}, false}, {{0, 0, 400, 100}, false}, {{-1, 0, 10, 10}, false},
        {{150, 0, 10, 10}, false}, {{90, 90, 10, 11}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(editor.viewMan->getPaint().repaintPending(c.area), c.pending) << text(c.area);
    editor.viewMan->getPaint().setNoDrawing(true);
    EXPECT_FALSE(editor.viewMan->getPaint().repaintPending({10, 20, 30, 40})) << "nothing will be painted";
    // Drawing is switched on again before the slots are emptied, so the last check gets its false
    // from the painted slots and not from the flag.
    editor.viewMan->getPaint().setNoDrawing(false);
    editor.clearSlots();
    EXPECT_FALSE(editor.viewMan->getPaint().repaintPending({10, 20, 30, 40})) << "painted";
}

TEST(ViewManPaint, TheInvalidationClipCuts) {
    Editor editor;
    const AM_Rect clip{100, 100, 50, 50};
    editor.viewMan->getPaint().setInvalidationClip(&clip);
    // The first spans x 80 to 180 and is cut to the clip's 100 to 150, leaving a width of 50. The
    // second lies wholly outside and takes no slot until the clip is lifted.
    const AM_Rect across{80, 120, 100, 10}, outside{300, 300, 10, 10};
    editor.viewMan->invalidate(&across);
    editor.viewMan->invalidate(&outside);
    EXPECT_EQ(texts(editor.slots()), (std::vector<std::string>{"100 120 50 10"}));
    editor.viewMan->getPaint().setInvalidationClip(nullptr);
    editor.viewMan->invalidate(&outside);
    EXPECT_EQ(editor.slots().size(), 2u);
}

TEST(ViewManPaint, StripsAroundTheExcludedRectangleEachWithTheWires) {
    Editor editor;
    auto *wire = new Wire(editor.viewMan.get(), AM_Rect{0, 0, 1, 1});
    editor.root->addChildControl(wire, -1, false);
    EXPECT_EQ(editor.viewMan->getPaint().registerWire(wire, true), 0);
    const AM_Rect text{100, 100, 50, 20}, area{0, 0, 300, 300};
    editor.viewMan->getPaint().setExcludedRect(&text);
    RecordingContext context(1000, 700);
    editor.viewMan->context = &context;

    // The same area is painted once as a given rectangle and once through invalidate and the
    // timer; both ways must produce the same calls.
    for (bool fromSlots : {false, true}) {
        context.log.clear();
        if (fromSlots) {
            editor.viewMan->invalidate(&area);
            editor.viewMan->handleTimer();
            EXPECT_TRUE(editor.slots().empty());
        } else {
            EXPECT_TRUE(editor.viewMan->getPaint().paint(&area));
        }
        std::vector<std::string> calls;
        // Keeps only clips, blits and the wire's marker, so whatever else gets drawn does not
        // disturb the comparison.
        for (const std::string &line : context.log)
            if (line.rfind("blit", 0) == 0 || line.rfind("intersectClip", 0) == 0 ||
                line == "drawLine -1 -1 -1 -1 9")
                calls.push_back(line);
        // The area minus the text field leaves four strips: above, below (300 - 120 = 180 high),
        // left and right (300 - 150 = 150 wide). Order matters: in each strip the wire is drawn
        // after the clip is set and before the blit, so the copied pixels already contain it.
        const std::vector<std::string> expected = {
            "intersectClip 0 0 300 100",    "drawLine -1 -1 -1 -1 9", "blit 0 0 300 100",
            "intersectClip 0 120 300 180",  "drawLine -1 -1 -1 -1 9", "blit 0 120 300 180",
            "intersectClip 0 100 100 20",   "drawLine -1 -1 -1 -1 9", "blit 0 100 100 20",
            "intersectClip 150 100 150 20", "drawLine -1 -1 -1 -1 9", "blit 150 100 150 20"};
        EXPECT_EQ(calls, expected) << (fromSlots ? "from the slots" : "a given rectangle");
    }
    editor.viewMan->getPaint().setExcludedRect(nullptr);
    context.log.clear();
    editor.viewMan->getPaint().paint(&area);
    EXPECT_EQ(linesStarting(context, "blit"), (std::vector<std::string>{"blit 0 0 300 300"}));
}

TEST(ViewManPaint, ATurnedKnobRepaintsOnlyItself) {
    Editor editor;
    auto *knob = new DrawnKnob(editor.viewMan.get(), AM_Rect{100, 100, 30, 30});
    auto *display = new DrawnKnob(editor.viewMan.get(), AM_Rect{140, 100, 400, 200});
    editor.root->addChildControl(knob, -1, false);
    editor.root->addChildControl(display, -1, false);
    // Clears what adding the controls left dirty. That paint can draw the knobs, so the counters
    // are reset only afterwards.
    editor.clearSlots();
    knob->draws = display->draws = 0;
    RecordingContext context(1000, 700);
    knob->setParameterValue(0, nullptr);
    editor.viewMan->handleTimer();
    EXPECT_EQ(knob->draws, 0) << "no context: nothing painted, the slot waits";
    editor.viewMan->context = &context;
    editor.viewMan->handleTimer();
    EXPECT_EQ(knob->draws, 1);
    EXPECT_EQ(display->draws, 0);
    EXPECT_EQ(linesStarting(context, "blit"), (std::vector<std::string>{"blit 100 100 30 30"}));
    editor.viewMan->handleTimer();
    EXPECT_EQ(knob->draws, 1) << "the slot was emptied";
}

TEST(ViewManPaint, TheTickLoadsOnceEndsWheelGesturesAndReappliesTheScale) {
    // Declared before the editor so that it is destroyed after the view manager that was given its
    // address.
    FakeViewInterface vi;
    Editor editor(&vi);
    auto *knob = new DrawnKnob(editor.viewMan.get(), AM_Rect{100, 100, 30, 30});
    editor.root->addChildControl(knob, -1, false);
    editor.viewMan->getPaint().setTimedSetup(2);
    editor.viewMan->setGUIScale(2.0f);
    // The call above was recorded too; dropping it leaves only what the ticks apply.
    editor.viewMan->scales.clear();

    // The second wheel step restarts the wait: captured before tick 5, the gesture ends on tick
    // 24, the twentieth tick counting from there. Counted from tick 3 it would have ended on tick
    // 22. The scale comes back once, on tick 20.
    for (int tick = 1; tick <= 25; ++tick) {
        if (tick == 3 || tick == 5)
            editor.viewMan->getInput().captureWheel(knob); // two wheel steps
        editor.viewMan->handleTimer();
        EXPECT_EQ(knob->gesturesEnded, tick >= 24 ? 1 : 0) << "tick " << tick;
        EXPECT_EQ(editor.viewMan->scales.size(), tick >= 20 ? 1u : 0u) << "tick " << tick;
    }
    EXPECT_EQ(editor.viewMan->getInput().getWheelControl(), nullptr);
    EXPECT_EQ(editor.viewMan->loadedScripts, (std::vector<int32_t>{2}));
    EXPECT_EQ(editor.viewMan->scales, (std::vector<float>{2.0f}));
    EXPECT_FALSE(editor.viewMan->getPaint().areMarksRequested());
}

TEST(ViewManPaint, WithoutAViewInterfaceMarksStayPending) {
    Editor editor;
    editor.viewMan->handleTimer();
    EXPECT_TRUE(editor.viewMan->getPaint().areMarksRequested());
}

TEST(ViewManPaint, TheTickRunsTheTimerChainAndStopsACycle) {
    Editor editor;
    auto *a = new StubTicker(editor.viewMan.get(), AM_Rect{0, 0, 10, 10});
    auto *b = new StubTicker(editor.viewMan.get(), AM_Rect{0, 0, 10, 10});
    editor.root->addChildControl(a, -1, false);
    editor.root->addChildControl(b, -1, false);
    a->setEditMode(false);
    editor.viewMan->getPaint().requestTimerChainUpdate();
    editor.viewMan->handleTimer();
    EXPECT_EQ(editor.viewMan->getPaint().getTimerChain(), a);
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(b->ticks, 1);

    // Closes the chain into a ring, a to b to a. The next tick must still run each control once,
    // log the ring a single time and return.
    b->myNextTimer = a;
    LogCapture log;
    editor.viewMan->handleTimer();
    const std::vector<std::string> entries = log.entries();
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(),
                      [](const std::string &s) { return s.find("circular timer!") != std::string::npos; }),
        1);
    EXPECT_EQ(a->ticks, 2);
    EXPECT_EQ(b->ticks, 2);
    // Opens the ring again before the editor is torn down.
    b->myNextTimer = nullptr;
}

TEST(ViewManPaint, TheWireTableFillsFromTheFront) {
    Editor editor;
    std::vector<std::unique_ptr<StubKnob>> wires;
    // Two more than the table's 128 places, for the full table and the unknown wire. The test owns
    // these wires, and they have no view manager.
    for (int i = 0; i < 130; ++i)
        wires.push_back(std::make_unique<StubKnob>(nullptr, AM_Rect{0, 0, 1, 1}));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(editor.viewMan->getPaint().registerWire(wires[i].get(), true), i);
    // Registering a wire again returns the place it already has.
    EXPECT_EQ(editor.viewMan->getPaint().registerWire(wires[5].get(), true), 5);
    // A full table answers with its size, one past the last valid index.
    EXPECT_EQ(editor.viewMan->getPaint().registerWire(wires[128].get(), true), 128) << "full";
    EXPECT_EQ(editor.viewMan->getPaint().registerWire(wires[129].get(), false), -1);
    EXPECT_EQ(editor.viewMan->getPaint().getWire(127), wires[127].get()) << "an unknown wire moves nothing";
    // Removal returns the old place and moves the later wires down by one: wire 2 goes to 1, wire
    // 127 to 126, and place 127 becomes free for wire 128.
    EXPECT_EQ(editor.viewMan->getPaint().registerWire(wires[1].get(), false), 1);
    EXPECT_EQ(editor.viewMan->getPaint().getWire(1), wires[2].get());
    EXPECT_EQ(editor.viewMan->getPaint().getWire(126), wires[127].get());
    EXPECT_EQ(editor.viewMan->getPaint().getWire(127), nullptr);
    EXPECT_EQ(editor.viewMan->getPaint().registerWire(wires[128].get(), true), 127);
}

TEST(ViewManPaint, RectangleHelpers) {
    EXPECT_TRUE(rectsOverlap({0, 0, 10, 10}, {10, 10, 5, 5})) << "touching overlaps";
    EXPECT_FALSE(rectsOverlap({0, 0, 10, 10}, {10.5f, 0, 5, 5}));
    AM_Rect a{0, 0, 10, 10};
    intersectRect(a, {5, 2, 10, 4});
    EXPECT_EQ(text(a), "5 2 5 4");
    AM_Rect b{0, 0, 10, 10};
    // Without any overlap the position is zeroed as well as the size.
    intersectRect(b, {20, 20, 5, 5});
    EXPECT_EQ(text(b), "0 0 0 0");
}

} // namespace

} // namespace viewmanpainttest
