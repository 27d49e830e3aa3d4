// Controls in the tree: placement of whole subtrees, hit tests, painting and its frames, the
// selection chain, cloning and the timer and display chains.

#include "support/FakeViewInterface.h"
#include "support/GoldenImage.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include "gui/AM_ControlProperty.h"
#include "gui/AM_View_Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace controlgeometrytest {

using namespace guirig;

namespace {

// A view manager that records every dirty rectangle and can turn key control on.
class RecordingViewMan : public HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    // A null rectangle goes on to the base class but is not recorded, so dirty holds real
    // rectangles and tests can read its entries without a null check.
    void invalidate(const AM_Rect *inRect) override {
        if (inRect)
            dirty.push_back(*inRect);
        HeadlessViewMan::invalidate(inRect);
    }
    bool isKeyControlEnabled() const override { return keyControl; }
    std::vector<AM_Rect> dirty;
    bool keyControl = false;
};

// A knob that records its drawing and has one property of each kind.
class PaintedKnob : public StubKnob {
  public:
    // The factory is what clone() needs to build a copy of the same class, so a knob without it
    // could not be cast back to PaintedKnob in the cloning tests.
    PaintedKnob(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : StubKnob(inViewMan, inBounds) {
        setFactory(&PaintedKnob::make);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new PaintedKnob(inViewMan, *inBounds);
    }
    void draw(AM_Context *) override { ++draws; }
    void boundsChanged() override { ++boundsChanges; }
    bool acceptsKeyControl() const override { return true; }
    bool hasRoundFocusFrame() const override { return round; }
    // Writes four records into the caller's array, which must have room for them, and returns how
    // many it wrote. The records point at this knob's own fields, so they are good only while the
    // knob lives. The caption's upper limit is the buffer size, 16, which includes the closing
    // zero.
    int getProperties(ControlProperty *outRecords) override {
        const ControlProperty rows[4] = {
            {kPropertyFloat, "Angle", nullptr, &angle, 0, 360, 0, 1},
            {kPropertyInt, "Steps", nullptr, &steps, 0, 64, 0, 1},
            {kPropertyText, "Caption", nullptr, caption, 0, sizeof caption, 0, 0},
            {kPropertyYesNo, "Inverted", nullptr, &inverted, 0, 1, 0, 1}};
        std::copy(rows, rows + 4, outRecords);
        return 4;
    }
    void addTypeFlags(int32_t inFlags) { typeFlags |= inFlags; }
    int draws = 0;
    int boundsChanges = 0;
    bool round = false;
    float angle = 0;
    int32_t steps = 0;
    char caption[16] = {};
    bool inverted = false;
};

// The tests' common rig: a view manager over a fake interface, with one 600 by 400 root pane.
// Controls start in edit mode here, so a test of live behaviour must first call
// setEditMode(false). The interface is declared before the view manager and so outlives it, which
// matters because the manager is given its address. Editor itself does not delete root.
struct Editor {
    explicit Editor(const std::vector<FakeViewInterface::Row> &inRows = FakeViewInterface::defaultRows())
        : vi(inRows) {
        registerStubControls();
        viewMan = std::make_unique<RecordingViewMan>(&vi);
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    // Bounds are in the coordinates of the whole view, not relative to the parent: a child at 110
    // in a pane at 100 has the relative position 10. The default mask of -1 has every layer bit
    // set.
    template <class T = PaintedKnob> T *add(AM_ViewControl *inParent, AM_Rect inBounds, int32_t inMask = -1) {
        auto *control = new T(viewMan.get(), inBounds);
        inParent->addChildControl(control, inMask, false);
        return control;
    }
    // Selects the target alone (or adds it) and returns the chain head.
    AM_ViewControl *select(AM_ViewControl *inTarget, bool inReset = true) {
        // The chain is rebuilt by updateSelection and its head handed back through the pointer, so
        // the head must then be stored in the selection set or chain() would walk the old one. A
        // null target with inReset empties the selection.
        AM_ViewControl *head = nullptr;
        root->updateSelection(&head, inTarget, false, inReset);
        viewMan->getSelectionSet().setSelection(head);
        return head;
    }
    std::vector<AM_ViewControl *> chain() const {
        std::vector<AM_ViewControl *> members;
        for (AM_ViewControl *c = viewMan->getSelectionSet().getSelection(); c; c = c->myNextSelected)
            members.push_back(c);
        return members;
    }
    FakeViewInterface vi;
    std::unique_ptr<RecordingViewMan> viewMan;
    StubPane *root = nullptr;
};

// Compares floats exactly, so expected values should be ones a float holds without rounding, such
// as whole numbers and halves. A failure is reported from inside this helper; in a loop, add a
// SCOPED_TRACE to tell the cases apart.
void expectRect(const AM_Rect &inRect, float inX, float inY, float inW, float inH) {
    EXPECT_EQ(inRect.x, inX);
    EXPECT_EQ(inRect.y, inY);
    EXPECT_EQ(inRect.w, inW);
    EXPECT_EQ(inRect.h, inH);
}

TEST(ControlGeometry, ResizeKeepsSixPixelsAndTellsTheClones) {
    Editor editor;
    PaintedKnob *knob = editor.add(editor.root, {100, 100, 28, 28});
    PaintedKnob *follower = editor.add(editor.root, {200, 100, 28, 28});
    follower->setPrototype(knob);
    // The four numbers grow the left, top, right and bottom edges outwards. Here the width would
    // be 28 - 24 = 4 and is held at 6, while the height becomes 28 + 2 = 30.
    knob->geometry().resizeBy(0, 0, -24, 2, false);
    expectRect(knob->geometry().getBounds(), 100, 100, 6, 30);
    // Growing the left edge by 3 and the top by 1 also moves the origin: x goes from 100 to 97 and
    // the width from 6 to 9, y from 100 to 99 and the height from 30 to 31.
    knob->geometry().resizeBy(3, 1, 0, 0, false);
    expectRect(knob->geometry().getBounds(), 97, 99, 9, 31);
    // The clone follows by the same edge deltas (and keeps its own minimum).
    expectRect(follower->geometry().getBounds(), 197, 99, 9, 31);
}

// Setting the rectangle and growing its edges are the quiet steps the loud ones (resize, a clone
// following its prototype, a label growing to its text) are built on.
TEST(ControlGeometry, SettingOrGrowingTheBoundsChangesTheRectangleAlone) {
    const struct {
        const char *step;
        bool grow;
        AM_Rect expected;
    } cases[] = {{"set", false, {50, 60, 70, 80}},
                 {"grow", true, {90, 95, 42, 6}}}; // grown: the height stops at 6
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step);
        // Each case gets a fresh tree, since the steps change the knob's rectangle for good.
        Editor editor;
        PaintedKnob *knob = editor.add(editor.root, {100, 100, 30, 30});
        PaintedKnob *inner = editor.add(knob, {105, 105, 10, 10});
        PaintedKnob *follower = editor.add(editor.root, {200, 100, 30, 30});
        follower->setPrototype(knob);
        editor.viewMan->getOptions().setConstructionHistory(true);
        // Adding the controls may already have recorded rectangles and bounds changes, so the list
        // is emptied and the counter read here, just before the step under test.
        editor.viewMan->dirty.clear();
        const int changesBefore = knob->boundsChanges;

        // The last four numbers are left, top, right and bottom: x = 100 - 10 = 90, y = 100 - 5 =
        // 95, width = 30 + 10 + 2 = 42. The height would be 30 + 5 - 40 = -5 and is held at 6.
        if (c.grow)
            knob->geometry().growEdges({0, 10, 5, 2, -40});
        else
            knob->geometry().setBounds({50, 60, 70, 80});
        expectRect(knob->geometry().getBounds(), c.expected.x, c.expected.y, c.expected.w, c.expected.h);
        expectRect(inner->geometry().getBounds(), 105, 105, 10, 10);
        expectRect(follower->geometry().getBounds(), 200, 100, 30, 30);
        EXPECT_TRUE(editor.viewMan->dirty.empty());
        EXPECT_EQ(knob->boundsChanges, changesBefore);
    }
}

TEST(ControlGeometry, MovingASelectedPaneMovesASelectedChildOnce) {
    Editor editor;
    StubPane *pane = editor.add<StubPane>(editor.root, {100, 100, 200, 200});
    PaintedKnob *inner = editor.add(pane, {110, 110, 20, 20});
    PaintedKnob *other = editor.add(editor.root, {400, 10, 20, 20});
    editor.select(pane);
    editor.select(inner, false);
    editor.select(other, false);
    // The inner knob was selected too but stays out of the chain, because its pane is already
    // there. It carries the kInsideSelected mark instead, so that moving the chain does not move
    // it a second time.
    EXPECT_EQ(editor.chain(), (std::vector<AM_ViewControl *>{pane, other}));
    EXPECT_TRUE(inner->getEditState() & AM_ViewControl::kInsideSelected);

    // The pane goes from 100, 100 to 150, 120, a step of 50, 20 that the rest of the selection
    // takes as well. The inner knob ends at 110 + 50 = 160; a double move would put it at 210.
    const float target[2] = {150, 120};
    pane->geometry().moveTo(target, true);
    expectRect(pane->geometry().getBounds(), 150, 120, 200, 200);
    expectRect(inner->geometry().getBounds(), 160, 130, 20, 20);
    expectRect(other->geometry().getBounds(), 450, 30, 20, 20);
    EXPECT_EQ(inner->geometry().getRelativeX(), 10.0f);

    // Scaling a pane moves its children away from its origin.
    pane->geometry().scaleBy(2, 0.5f, false, false);
    expectRect(pane->geometry().getBounds(), 150, 120, 400, 100);
    // The child's offset from the pane scales along with its size: 10, 10 becomes 20, 5, giving
    // 150 + 20 = 170 and 120 + 5 = 125, and 20 by 20 becomes 40 by 10.
    expectRect(inner->geometry().getBounds(), 170, 125, 40, 10);

    editor.select(nullptr);
    EXPECT_TRUE(editor.chain().empty());
    // Deselecting has to clear the inside mark as well, or the child would still count as part of
    // a selected pane.
    EXPECT_FALSE(inner->getEditState() & (AM_ViewControl::kSelected | AM_ViewControl::kInsideSelected));
}

TEST(ControlGeometry, AlignAndTotalBoundsFollowTheSelection) {
    Editor editor;
    PaintedKnob *a = editor.add(editor.root, {10, 10, 20, 20});
    PaintedKnob *b = editor.add(editor.root, {50, 70, 30, 10});
    editor.select(a);
    editor.select(b, false);
    // Code 2 * 6 + 2: both near edges of the reference.
    a->geometry().alignTo({200, 300, 100, 100}, 14, true);
    // Both selected knobs land on the reference's corner and keep their own sizes; the reference's
    // 100 by 100 is not taken over.
    expectRect(a->geometry().getBounds(), 200, 300, 20, 20);
    expectRect(b->geometry().getBounds(), 200, 300, 30, 10);

    StubPane *pane = editor.add<StubPane>(editor.root, {0, 0, 50, 50});
    editor.add(pane, {80, 90, 10, 10});
    AM_Rect total{};
    pane->geometry().getTotalBounds(total, false);
    // The total is the union of the pane and its child: the right edge is 80 + 10 = 90 and the
    // bottom 90 + 10 = 100, both beyond the pane's 50.
    expectRect(total, 0, 0, 90, 100);
    // Outside edit mode the child no longer counts. The same variable is passed in still holding
    // 90 by 100, so this also shows that the call sets the rectangle afresh and does not merely
    // enlarge it.
    pane->setEditMode(false);
    pane->geometry().getTotalBounds(total, false);
    expectRect(total, 0, 0, 50, 50);
}

TEST(ControlGeometry, AChildOfTheRootPaneHalfOutsideDirtiesTheInnerHalf) {
    Editor editor;
    StubPane *pane = editor.add<StubPane>(editor.root, {100, 100, 200, 100});
    PaintedKnob *knob = editor.add(pane, {280, 150, 40, 20});
    PaintedKnob *outside = editor.add(pane, {400, 150, 40, 20});
    PaintedKnob *loose = editor.add(knob, {310, 190, 40, 20});
    editor.root->setEditMode(false);
    // Empties the list, invalidates one control and returns a copy of what was recorded, so the
    // result survives the next call.
    auto dirtyOf = [&](AM_ViewControl *inControl) {
        editor.viewMan->dirty.clear();
        inControl->invalidate();
        return editor.viewMan->dirty;
    };
    std::vector<AM_Rect> dirty = dirtyOf(knob);
    ASSERT_EQ(dirty.size(), 1u);
    // The knob spans 280 to 320 and the pane ends at 300, which leaves 20 of its 40 pixels. The
    // knob at 400 has no part inside the pane and so records nothing at all.
    expectRect(dirty[0], 280, 150, 20, 20);
    EXPECT_TRUE(dirtyOf(outside).empty());
    dirty = dirtyOf(loose);
    ASSERT_EQ(dirty.size(), 1u) << "a control whose parent is no pane is not clipped";
    expectRect(dirty[0], 310, 190, 40, 20);

    editor.root->setEditMode(true);
    dirty = dirtyOf(knob);
    ASSERT_EQ(dirty.size(), 1u) << "in edit mode the whole subtree";
    // The union of the knob, 280 to 320 by 150 to 170, and its child, 310 to 350 by 190 to 210, is
    // 70 wide and 60 high, with no clipping at the pane's edge.
    expectRect(dirty[0], 280, 150, 70, 60);
    knob->setVisible(false, -1, false);
    EXPECT_TRUE(dirtyOf(knob).empty());
}

TEST(ControlGeometry, ALayerSwitchHidesFromHitsAndDeselects) {
    Editor editor;
    StubPane *pane = editor.add<StubPane>(editor.root, {0, 0, 300, 300});
    PaintedKnob *first = editor.add(pane, {10, 10, 20, 20}, 0x1);
    PaintedKnob *second = editor.add(pane, {10, 10, 20, 20}, 0x2);
    editor.root->setEditMode(false);
    // The knobs span 10 to 30, so the point 30, 30 lies exactly on their far corner and still
    // hits, while 31 falls through to the pane behind.
    EXPECT_EQ(editor.root->getControlInPoint(30, 30, false), second)
        << "later siblings lie on top, edges count";
    EXPECT_EQ(editor.root->getControlInPoint(31, 30, false), pane);

    editor.select(second);
    // The call starts at the first child and runs on through its siblings, but touches those whose
    // layer mask shares a bit with 0x2. The first knob has mask 0x1 and stays visible although the
    // call is made on it.
    pane->firstChildControl()->setVisible(false, 0x2, true);
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isSelected());
    EXPECT_EQ(editor.root->getControlInPoint(20, 20, false), first);

    // setEditState replaces the whole state word, so the flag is combined with the current bits to
    // keep the others, and taken out again the same way below.
    first->setEditState(first->getEditState() | AM_ViewControl::kHidden);
    EXPECT_EQ(editor.root->getControlInPoint(20, 20, false), pane) << "hiding counts for the hit test";
    // The rectangle overlaps the corner of the hidden knob, so the pane behind it is found. The
    // next one starts at y 500, below the 400 high root, and finds nothing.
    EXPECT_EQ(editor.root->geometry().getControlInRect({25, 25, 100, 100}, false), pane);
    EXPECT_EQ(editor.root->geometry().getControlInRect({500, 500, 1, 1}, false), nullptr);
    first->setEditState(first->getEditState() & ~AM_ViewControl::kHidden);
    EXPECT_EQ(editor.root->geometry().getControlInRect({30, 30, 100, 100}, false), first)
        << "edges inclusive";
}

TEST(ControlGeometry, InEditModeAChildOutsideItsParentIsHitAndPainted) {
    Editor editor;
    StubPane *pane = editor.add<StubPane>(editor.root, {100, 100, 50, 50});
    PaintedKnob *knob = editor.add(pane, {300, 300, 20, 20});
    RecordingContext context(600, 400);
    const AM_Rect clip{290, 290, 50, 50};

    // The point is far outside the pane, which ends at 150, yet the search still goes down into
    // the pane's children while edit mode is on.
    EXPECT_EQ(editor.root->getControlInPoint(310, 310, false), knob);
    // The clip, 290 to 340, meets the knob but not the pane, so a single draw of the knob proves
    // that the pane did not stop at its own bounds.
    pane->paint(&context, clip, true, true, false);
    EXPECT_EQ(knob->draws, 1);

    editor.root->setEditMode(false);
    EXPECT_EQ(editor.root->getControlInPoint(310, 310, false), editor.root);
    pane->paint(&context, clip, true, true, false);
    EXPECT_EQ(knob->draws, 1) << "a pane outside the clip skips its children outside edit mode";

    // A control that is no pane still paints its children lying outside it.
    PaintedKnob *holder = editor.add(editor.root, {0, 0, 10, 10});
    PaintedKnob *far = editor.add(holder, {300, 300, 10, 10});
    // The holder lies outside the clip and does not draw itself, but its child inside the clip
    // does.
    holder->paint(&context, clip, true, false, false);
    EXPECT_EQ(far->draws, 1);
    EXPECT_EQ(holder->draws, 0);

    // drawTree ignores visibility and the clip.
    holder->setVisible(false, -1, false);
    holder->geometry().drawTree(&context, false);
    EXPECT_EQ(holder->draws, 1);
    EXPECT_EQ(far->draws, 2);
}

// Keeps the log lines that start with one of the frame-drawing calls, in their original order,
// because the tests below address them by index.
std::vector<std::string> frameCalls(const RecordingContext &inContext) {
    std::vector<std::string> calls;
    for (const std::string &line : inContext.log)
        if (line.rfind("colour", 0) == 0 || line.rfind("strokeRect", 0) == 0 ||
            line.rfind("fillRect", 0) == 0 || line.rfind("strokePolygon", 0) == 0 ||
            line.rfind("text", 0) == 0)
            calls.push_back(line);
    return calls;
}

TEST(ControlGeometry, EditFramesByStateAndKind) {
    // One row gives the knob's kind and state, and the frame expected from it. Eight handles
    // appear when the knob is selected, not locked, not inside a selected pane, and live scaling
    // is on. Being inside a selected pane changes the colour's last number, but a selected knob
    // stays red. Colours are compared as text, so they must match the logged digits exactly.
    struct Case {
        int32_t typeFlags;
        uint32_t state;
        bool liveScale;
        std::string colour;
        int handles;
        bool name;
    };
    const Case cases[] = {
        {0, 0, true, "colour 0.501961 0.501961 1 0.25098", 0, false},
        {0, AM_ViewControl::kSelected, true, "colour 1 0 0 1", 8, false},
        {0, AM_ViewControl::kSelected, false, "colour 1 0 0 1", 0, false},
        {0, AM_ViewControl::kSelected | AM_ViewControl::kLocked, true, "colour 1 0 0 1", 0, false},
        {0, AM_ViewControl::kInsideSelected, true, "colour 0.501961 0.501961 1 0.627451", 0, false},
        {0, AM_ViewControl::kSelected | AM_ViewControl::kInsideSelected, true, "colour 1 0 0 0.627451", 0,
         false},
        {AM_GuiType::kLit, AM_ViewControl::kSelected, true, "colour 0 1 0 1", 8, true},
        {AM_GuiType::kSurface, 0, true, "colour 0.501961 1 1 0.25098", 0, true},
    };
    for (const Case &c : cases) {
        Editor editor;
        editor.viewMan->getOptions().setLiveScale(c.liveScale);
        PaintedKnob *knob = editor.add(editor.root, {10, 20, 40, 30});
        knob->addTypeFlags(c.typeFlags);
        // This overwrites the state, so kEditMode has to be given with each case or the knob would
        // leave edit mode.
        knob->setEditState(AM_ViewControl::kEditMode | c.state);
        RecordingContext context(100, 100);
        knob->drawDecorations(&context);
        const std::vector<std::string> calls = frameCalls(context);
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], c.colour);
        // The outline is set in by half a pixel on each side, so a one pixel line falls on pixel
        // centres: 10 + 0.5, 20 + 0.5, 40 - 1 and 30 - 1.
        EXPECT_EQ(calls[1], "strokeRect 10.5 20.5 39 29");
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string &s) { return s.rfind("fill", 0) == 0; }),
                  c.handles);
        // The handles follow the colour and the outline, so they fill indices 2 to 9. They are 5
        // pixels wide and lie inside the bounds: the last is at 10 + 40 - 5 = 45 and 20 + 30 - 5 =
        // 45, and the right middle one at 20 + 12.5, rounded up to 33.
        if (c.handles) {
            EXPECT_EQ(calls[2], "fillRect 10 20 5 5");
            EXPECT_EQ(calls[6], "fillRect 45 33 5 5");
            EXPECT_EQ(calls[9], "fillRect 45 45 5 5");
        }
        const bool named = std::any_of(calls.begin(), calls.end(), [&](const std::string &s) {
            return s.rfind("text '" + std::string(knob->getName()), 0) == 0;
        });
        EXPECT_EQ(named, c.name);
    }
}

TEST(ControlGeometry, KeyFocusFrameOutsideEditMode) {
    Editor editor;
    PaintedKnob *knob = editor.add(editor.root, {10, 20, 40, 30});
    knob->setEditMode(false);
    RecordingContext context(100, 100);
    knob->drawDecorations(&context);
    EXPECT_TRUE(frameCalls(context).empty()) << "no key control";
    editor.viewMan->keyControl = true;
    editor.viewMan->setCurrentControl(knob);
    knob->drawDecorations(&context);
    EXPECT_EQ(frameCalls(context),
              (std::vector<std::string>{"colour 1 0.501961 0 0.501961", "strokeRect 10.5 20.5 39 29"}));
    EXPECT_TRUE(knob->isFocusFrameDrawn());

    // The context is used again and frameCalls reads its whole log, so the square frame's lines
    // must go before the round one is drawn.
    context.log.clear();
    knob->round = true;
    knob->drawDecorations(&context);
    const std::vector<std::string> calls = frameCalls(context);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].rfind("strokePolygon", 0), 0u) << "a circle outline";
}

std::vector<FakeViewInterface::Row> cloneRows() {
    // The rows hold bare character pointers into these strings, so the strings must outlive the
    // call. The next call clears them, which makes rows from an earlier call unusable.
    static std::vector<std::string> keys;
    keys.clear();
    // All keys are added before the first c_str() is taken, because a growing vector moves its
    // strings and would leave earlier pointers dangling.
    for (int i = 0; i < 12; ++i)
        keys.push_back("P" + std::to_string(i));
    std::vector<FakeViewInterface::Row> rows;
    for (int i = 0; i < 12; ++i)
        rows.push_back({"A", keys[i].c_str(), keys[i].c_str(), k_float, 0, 1, 0, 0});
    // The second group repeats the keys P0 to P7 of the first. With ids counted in row order,
    // group A has 0 to 11 and group B 12 to 19.
    for (int i = 0; i < 8; ++i)
        rows.push_back({"B", keys[i].c_str(), keys[i].c_str(), k_float, 0, 1, 0, 0});
    return rows;
}

TEST(ControlGeometry, CloningBindsByModeAndLeavesIdsPastTheTableUnbound) {
    struct Case {
        int mode;
        int source;
        int expected; // -1: unbound
    };
    // Modes 3, 12 and 16 add themselves to the id: 10 + 3 = 13, 3 + 16 = 19 is the last row, and
    // 10 + 12 = 22 is past the 20 rows. Mode 0 leaves the copy unbound. Mode 17 goes to the same
    // key in the next group, from P3 in A, id 3, to P3 in B, id 15; id 12 is already in the last
    // group and finds no partner.
    const Case cases[] = {{3, 10, 13}, {0, 10, -1}, {16, 3, 19}, {12, 10, -1}, {17, 3, 15}, {17, 12, -1}};
    for (const Case &c : cases) {
        Editor editor(cloneRows());
        editor.viewMan->getOptions().setCloningMode(c.mode);
        StubPane *pane = editor.add<StubPane>(editor.root, {100, 100, 200, 200});
        PaintedKnob *knob = editor.add(pane, {120, 130, 20, 20});
        knob->setPortParameter(0, editor.vi.getParameterInfo(c.source));
        auto *copy = static_cast<PaintedKnob *>(knob->clone(false, nullptr, 30, 5));
        ASSERT_NE(copy, nullptr);
        const ParamInfo *bound = copy->getParamInfo(0);
        EXPECT_EQ(bound ? bound->id : -1, c.expected) << "mode " << c.mode << " from " << c.source;
    }
}

TEST(ControlGeometry, ACloneTakesPlaceSlotsStatePropertiesAndChildren) {
    Editor editor;
    StubPane *pane = editor.add<StubPane>(editor.root, {100, 100, 200, 200});
    PaintedKnob *knob = editor.add(pane, {120, 130, 20, 20}, 0x4);
    PaintedKnob *child = editor.add(knob, {125, 135, 5, 5});
    knob->angle = 45;
    knob->steps = 7;
    std::strcpy(knob->caption, "Cutoff");
    knob->inverted = true;
    knob->setColour(editor.viewMan->getRegistry().findColour(nullptr), 1);
    editor.select(knob);

    // With a null parent the copy joins the original's own parent. The last two numbers shift it,
    // from 120, 130 to 150, 135, and its children move by the same amount.
    auto *copy = static_cast<PaintedKnob *>(knob->clone(false, nullptr, 30, 5));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->parentControl(), pane);
    expectRect(copy->geometry().getBounds(), 150, 135, 20, 20);
    EXPECT_EQ(copy->getLayerMask(), 0x4);
    EXPECT_EQ(copy->getPrototype(), knob);
    EXPECT_TRUE(copy->isSelected());
    EXPECT_FALSE(knob->isSelected());
    EXPECT_EQ(copy->getColour(1), knob->getColour(1));
    // These four fields are the ones getProperties lists, one of each kind, so they show that the
    // copy takes its values through those records.
    EXPECT_EQ(copy->angle, 45.0f);
    EXPECT_EQ(copy->steps, 7);
    EXPECT_STREQ(copy->caption, "Cutoff");
    EXPECT_TRUE(copy->inverted);
    auto *childCopy = copy->firstChildControl();
    ASSERT_NE(childCopy, nullptr);
    EXPECT_EQ(childCopy->getPrototype(), child);
    expectRect(childCopy->geometry().getBounds(), 155, 140, 5, 5);

    // A control without a factory cannot be copied; its parent says so.
    struct Plain : StubTicker {
        using StubTicker::StubTicker;
    };
    PaintedKnob *holder = editor.add(pane, {200, 200, 10, 10});
    editor.add<Plain>(holder, {200, 200, 4, 4});
    LogCapture log;
    // A child that cannot be copied is logged and left out; the holder's own copy is still made
    // and returned.
    EXPECT_NE(holder->clone(false, pane, 0, 0), nullptr);
    EXPECT_TRUE(log.contains("ERROR: couldn't clone child of"));
}

TEST(ControlGeometry, ChainsInTreeOrderAndACircularTimerStops) {
    Editor editor;
    StubPane *pane = editor.add<StubPane>(editor.root, {0, 0, 100, 100});
    auto *a = editor.add<StubTicker>(pane, {0, 0, 10, 10});
    auto *d1 = editor.add<StubDisplay>(pane, {0, 0, 10, 10});
    auto *b = editor.add<StubTicker>(editor.root, {0, 0, 10, 10});
    auto *d2 = editor.add<StubDisplay>(editor.root, {0, 0, 10, 10});
    auto *c = editor.add<StubTicker>(editor.root, {0, 0, 10, 10});
    editor.root->setEditMode(false);
    // Edit mode is put back on this one ticker by its state bit, after the whole tree was switched
    // off, so that it alone should be left out of the timer chain.
    c->setEditState(c->getEditState() | AM_ViewControl::kEditMode);

    AM_ViewControl *timers = nullptr, *displays = nullptr;
    collectTimerChain(editor.root, &timers);
    collectDisplayChain(editor.root, &displays);
    // The walk goes down into the pane before moving on to the pane's siblings, so its ticker
    // comes ahead of the one in the root. Each chain passes over controls of the other kind.
    EXPECT_EQ(timers, a);
    EXPECT_EQ(a->myNextTimer, b);
    EXPECT_EQ(b->myNextTimer, nullptr) << "a control in edit mode does not tick";
    EXPECT_EQ(displays, d1);
    EXPECT_EQ(d1->myNextDisplay, d2);
    EXPECT_EQ(d2->myNextDisplay, nullptr);

    b->myNextTimer = a; // a broken chain A -> B -> A
    LogCapture log;
    runTimerChain(a);
    EXPECT_EQ(a->ticks, 1);
    EXPECT_EQ(b->ticks, 1);
    const std::vector<std::string> entries = log.entries();
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(),
                      [](const std::string &s) { return s.find("circular timer!") != std::string::npos; }),
        1);
    // The loop is opened again first, so that the second walk ends normally and its tick depends
    // just on the marks being gone.
    b->myNextTimer = nullptr;
    runTimerChain(a);
    EXPECT_EQ(a->ticks, 2) << "the marks were cleared after the walk";
}

TEST(ControlGeometry, ForEachSelectedAndDisposal) {
    Editor editor;
    PaintedKnob *a = editor.add(editor.root, {0, 0, 10, 10});
    PaintedKnob *b = editor.add(editor.root, {20, 0, 10, 10});
    PaintedKnob *child = editor.add(b, {20, 0, 5, 5});
    editor.select(a);
    AM_ViewControl *head = editor.select(b, false);
    struct Collector : AM_Object {
        const char *getName() const override { return "Collector"; }
        // The checks run once per message received, so the sender list compared afterwards is what
        // proves that messages arrived at all, in the order of selection.
        void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *) override {
            senders.push_back(inSender);
            EXPECT_EQ(inMessage, 99);
            EXPECT_EQ(inValue, 3);
        }
        std::vector<AM_Object *> senders;
    } collector;
    head->input().forEachSelected(&collector, 99, 3, nullptr);
    EXPECT_EQ(collector.senders, (std::vector<AM_Object *>{a, b}));

    // With false as the second argument the mark stays on this control. With true it goes beyond
    // the control's own subtree: a has no children, yet b's child is marked, and later unmarked,
    // through a.
    a->geometry().setDisposed(true, false);
    EXPECT_TRUE(a->isDisposed());
    EXPECT_FALSE(b->isDisposed());
    a->geometry().setDisposed(true, true);
    EXPECT_TRUE(child->isDisposed());
    a->geometry().setDisposed(false, true);
    EXPECT_FALSE(child->isDisposed());
}

} // namespace

} // namespace controlgeometrytest

namespace controlgeometrytest {
namespace {

class RedFiller : public Filler {
  public:
    RedFiller(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : Filler(inViewMan, inBounds, 0xC02020FFu) {}
};

// A control with a paint of its own: its content, then a yellow square on top.
class SelfPainter : public Filler {
  public:
    SelfPainter(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : Filler(inViewMan, inBounds, 0x2060C0FFu) {}
    void paint(AM_Context *inContext, const AM_Rect &inClip, bool inDrawContent, bool inDrawDecorations,
               bool inWithSiblings) override {
        ++paints;
        // The call names the base class, since a plain paint() would come back here without end.
        // The square is drawn afterwards so that it covers the control's own content.
        AM_ViewControl::paint(inContext, inClip, inDrawContent, inDrawDecorations, inWithSiblings);
        inContext->setColourPacked(0xE0E020FFu);
        // Set in by 4 pixels on each side, so a 20 by 20 control gets a 12 by 12 square; bounds of
        // 8 or less would leave nothing to fill.
        inContext->fillRectBlended({myGeometry.getBounds().x + 4, myGeometry.getBounds().y + 4,
                                    myGeometry.getBounds().w - 8, myGeometry.getBounds().h - 8});
    }
    int paints = 0;
};

} // namespace

// A sibling paints through its own paint, wherever it stands in the chain.
TEST(ControlGeometry, EverySiblingPaintsThroughItsOwnPaint) {
    Editor editor;
    editor.root->setEditMode(false);
    RedFiller *first = editor.add<RedFiller>(editor.root, {2, 2, 20, 20});
    SelfPainter *second = editor.add<SelfPainter>(editor.root, {24, 2, 20, 20});
    SelfPainter *third = editor.add<SelfPainter>(editor.root, {46, 2, 20, 20});
    SoftwareContext context(68, 24);
    context.beginDraw();
    // Only the first control is painted directly; the last argument asks for its siblings too, so
    // the other two can be reached just through the chain.
    first->paint(&context, {0, 0, 68, 24}, true, false, true);
    EXPECT_EQ(second->paints, 1);
    EXPECT_EQ(third->paints, 1) << "once, not once by the first control and again by the second";
    uint8_t centre[4], edge[4];
    // The third control starts at 46, 2, so 56, 12 is its middle, with a red value of 0xE0 = 224.
    // Its square begins at x 50, which leaves 47 in the content, where red is 0x20 = 32.
    context.getPixel(centre, 56, 12);
    context.getPixel(edge, 47, 12);
    EXPECT_GT(centre[0], 200) << "the yellow square of the last sibling's own paint";
    EXPECT_LT(edge[0], 100) << "its content around the square";
    EXPECT_TRUE(matchesGolden("control-sibling-paint", context.getBuffer(), 68, 24));
}

} // namespace controlgeometrytest
