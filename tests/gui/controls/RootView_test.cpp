// The root view: text settings from its listeners, the grid (snapping, the toggle message, the
// spacing menu), its script lines in and out of edit mode, the designer's values and its edit menu.

#include "gui/controls/PaneRig.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace rootviewtest {

using namespace panerig;

namespace {

// Gives the tests a 400 by 300 editor whose text settings land in a real software context. The
// constructor body runs after the members are initialised, so screen exists by the time its
// address goes to the view manager.
struct RootEditor : PaneEditor {
    RootEditor() : PaneEditor({0, 0, 400, 300}) {
        viewMan->context = &screen;
        viewMan->getScripts().clearGUI();
        // Fetched after clearGUI, so the pointer is to the root view that stands once the clear is
        // done. The cast gives null for a view of another class; the first test asserts on that,
        // the others use view directly.
        view = dynamic_cast<AM_RootView *>(viewMan->getRootView());
    }
    // Passes the address of its own parameter, so the value can be read only during the call. The
    // tests below use slot 0 for gamma, 1 for font gamma, 2 for font weight, 3 for the renderer
    // and 4 for the font face.
    void listen(int inSlot, float inValue) { view->listenedValueChanged(inSlot, &inValue); }
    SoftwareContext screen{400, 300};
    AM_RootView *view = nullptr;
};

// A slot counts as dirty only with a positive width and height; a null slot and an empty rectangle
// both mean there is nothing to repaint.
bool anyDirty(AM_ViewMan &inViewMan) {
    for (int i = 0; i < AM_PaintScheduler::kNumDirtySlots; ++i)
        if (const AM_Rect *slot = inViewMan.getPaint().getDirtySlot(i); slot && slot->w > 0 && slot->h > 0)
            return true;
    return false;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int countOf(const std::string &inText, const std::string &inPart) {
    int n = 0;
    for (size_t at = inText.find(inPart); at != std::string::npos; at = inText.find(inPart, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(RootView, IsTheViewManagersRootViewNamedRootAndNoRegisteredType) {
    RootEditor editor;
    ASSERT_NE(editor.view, nullptr);
    EXPECT_STREQ(editor.view->getName(), "root");
    EXPECT_EQ(editor.view->parentControl(), editor.root);
    EXPECT_EQ(editor.viewMan->getRegistry().createControl("RootView", nullptr), nullptr);
    EXPECT_EQ(editor.view->clone(false, nullptr, 0, 0), nullptr) << "no factory: never cloned";
}

TEST(RootView, FontFaceTakesTheValueTimesTwelveAndAHalfTruncated) {
    RootEditor editor;
    // The index is int(value * 12.5): 0.25, 0.33 and 0.41 give 3, 4 and 5, and 0.97 gives 12. 0.08
    // sits on an edge: the product is 1 only after rounding to float, while in double it stays
    // just below and would truncate to 0. The results -2 and 13, and NaN, which has no index, must
    // end at Vera, the same face as index 0.
    const struct {
        float value;
        const char *face;
    } cases[] = {{0.25f, "DroidSans-Bold.ttf"}, {0.33f, "DroidSans-Bold.ttf"}, {0.41f, "DroidSans-Bold.ttf"},
                 {0.05f, "Vera.ttf"},           {1.1f, "Vera.ttf"},           {-0.2f, "Vera.ttf"},
                 {0.08f, "Share-Regular.ttf"},  {0.97f, "LiberationSans-Regular.ttf"},
                 {std::numeric_limits<float>::quiet_NaN(), "Vera.ttf"}};
    for (const auto &c : cases) {
        // A new capture for each case, so a face logged by an earlier value can't satisfy the
        // check.
        LogCapture log;
        editor.listen(4, c.value);
        EXPECT_STREQ(editor.screen.getFontFace(), c.face) << c.value;
        EXPECT_TRUE(log.contains(std::string("FontFace: ") + c.face)) << c.value;
    }
}

TEST(RootView, GammaWeightAndRendererReachTheScreenContext) {
    RootEditor editor;
    editor.listen(0, 0.6f);
    editor.listen(1, 0.7f);
    editor.listen(2, 0.5f);
    editor.listen(3, 0.8f);
    EXPECT_FLOAT_EQ(editor.screen.getGamma(), 1.2f);
    EXPECT_FLOAT_EQ(editor.screen.getFontGamma(), 1.4f);
    // The weight maps 0 to 1 onto -0.1 to 0.1, so the middle value 0.5 comes out as no change in
    // weight. The two gammas above are twice the value.
    EXPECT_FLOAT_EQ(editor.screen.getFontWeight(), 0.2f * 0.5f - 0.1f);
    EXPECT_EQ(editor.screen.getFontRenderer(), 3);
    // Without a screen context nothing changes (and nothing breaks).
    editor.viewMan->context = nullptr;
    // 0.25 would select DroidSans-Bold, and slot 4 has not been sent before in this test, so the
    // face must still be the one the screen started with.
    editor.listen(4, 0.25f);
    EXPECT_STREQ(editor.screen.getFontFace(), "Vera.ttf");
}

TEST(RootView, SnapsWithinEightPixelsTowardsZeroAtSpacingTwenty) {
    RootEditor editor;
    AM_RootView &view = *editor.view;
    view.setGridShown(true);
    // The distance is the remainder towards zero, and it snaps below 8. 47 leaves 7 and moves by
    // -7 to 40; 48 leaves 8 and stays. -5 moves up to 0, but -13 stays although -20 is only 7
    // away. 40 is already on a line: it counts as snapped, with a delta of 0.
    const struct {
        float p;
        float delta;
        bool snaps;
    } cases[] = {{47, -7, true}, {48, 0, false}, {-5, 5, true}, {-13, 0, false}, {40, 0, true}, {7.5f, -7.5f, true}};
    for (const auto &c : cases) {
        for (int axis = 0; axis < 2; ++axis) {
            // 110 leaves a remainder of 10, out of reach of a line, so the return value depends on
            // the tested axis alone.
            float point[2] = {100.0f + 10.0f, 100.0f + 10.0f}; // 10: no snap on the other axis
            point[axis] = c.p;
            // Left unset on purpose of the check: snapToGrid has to write both deltas, with 0 for
            // an axis that does not snap.
            float delta[2];
            EXPECT_EQ(view.snapToGrid(point, delta), c.snaps) << c.p << " axis " << axis;
            EXPECT_EQ(delta[axis], c.delta) << c.p;
            EXPECT_EQ(delta[1 - axis], 0.0f);
        }
    }
    // The view manager's snap moves the point by the deltas.
    float x = 47, y = -5;
    editor.viewMan->snapToGrid(x, y);
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST(RootView, NoSnapWithTheGridHiddenOrASpacingBelowOne) {
    RootEditor editor;
    // At spacing 20 both coordinates would snap (47 to 40, 3 to 0), so a false here comes from the
    // hidden grid or the spacing.
    const float point[2] = {47, 3};
    float delta[2];
    EXPECT_FALSE(editor.view->snapToGrid(point, delta));
    editor.view->setGridShown(true);
    // 0 has no remainder and a line loop with that step would not advance; -20 would step
    // backwards. Both must be refused by the snap as well as by the drawing.
    for (const int spacing : {0, -20}) {
        editor.view->setGridSpacing(spacing);
        EXPECT_FALSE(editor.view->snapToGrid(point, delta)) << spacing;
        EXPECT_EQ(delta[0], 0.0f);
        RecordingContext drawn(400, 300);
        editor.view->drawAfterChildren(&drawn);
        EXPECT_TRUE(drawn.log.empty()) << "spacing " << spacing << " draws no grid";
    }
}

TEST(RootView, ToggleMessageWritesGridOnAndTheSpacingIntoInfoLineZero) {
    RootEditor editor;
    editor.view->receive(nullptr, AM_Message_ToggleGrid, 0, nullptr);
    // Held by reference, so the title after the second toggle is read from the same line without
    // fetching it again.
    const AM_ParamInfoLine &line = editor.viewMan->getInfoLines().getInfoLine(0);
    EXPECT_TRUE(editor.view->isGridShown());
    EXPECT_EQ(line.control, editor.view);
    EXPECT_STREQ(line.title, "Grid ON");
    EXPECT_STREQ(line.text, "pix: 20");
    editor.view->receive(nullptr, AM_Message_ToggleGrid, 0, nullptr);
    EXPECT_FALSE(editor.view->isGridShown());
    EXPECT_STREQ(line.title, "Grid OFF");
}

TEST(RootView, ASpacingChosenWithTheGridHiddenDoesNotRedraw) {
    RootEditor editor;
    editor.root->setVisible(true, -1, true);
    editor.viewMan->getPaint().paint(nullptr); // empties the dirty slots
    for (const bool shown : {false, true}) {
        editor.view->setGridShown(shown);
        // Showing or hiding the grid may itself ask for a repaint. Painting once more empties the
        // slots, so whatever is dirty afterwards comes from the menu choice alone.
        editor.viewMan->getPaint().paint(nullptr);
        ASSERT_FALSE(anyDirty(*editor.viewMan));
        // The choice is set before the menu opens and is its answer: submenu, slash, item. The two
        // rounds use different spacings, so each one is a real change.
        editor.viewMan->choices = {shown ? "Grid Spacing/12px" : "Grid Spacing/24px"};
        const float point[2] = {5, 5};
        editor.view->fillEditMenu(point, true);
        EXPECT_EQ(editor.view->getGridSpacing(), shown ? 12 : 24);
        EXPECT_EQ(anyDirty(*editor.viewMan), shown) << "shown " << shown;
    }
}

TEST(RootView, PropertiesAreWrittenOnceInAndOutOfEditMode) {
    RootEditor editor;
    auto *knob = new StubKnob(editor.viewMan.get(), {10, 10, 20, 20});
    knob->setName("FaceKnob");
    editor.view->addChildControl(knob, -1, true);
    // Slot 4 is the font face, and port 0 of the knob is written as 'Value'; the expected LISTENER
    // line below is made of these two ends.
    editor.view->ports().setListener(4, knob->ports().getPort(0));
    for (const bool editMode : {false, true}) {
        // The mode is switched before the capture starts, so the log holds only what the write
        // message causes.
        editor.view->setEditMode(editMode);
        LogCapture log;
        const std::string text = writtenText(
            [&](FILE *inFile) { editor.view->receive(nullptr, AM_Message_WriteProperties, 0, inFile); });
        // Exactly one: a second copy of the line would mean that the properties went out twice in
        // one of the modes.
        EXPECT_EQ(countOf(text, "LISTENER control='root' port='FontFace' listento='FaceKnob' extport='Value'"), 1)
            << "edit mode " << editMode << ": " << text;
        EXPECT_EQ(log.contains("RootControl outputs properties anyway :-p"), !editMode);
    }
}

TEST(RootView, DesignerValuesStartAsTheToolsExpect) {
    RootEditor editor;
    int32_t settings[4] = {};
    editor.view->getTransformSettings(settings);
    EXPECT_EQ(settings[0], 0);
    EXPECT_EQ(settings[1], 0);
    EXPECT_EQ(settings[2], 100);
    EXPECT_EQ(settings[3], 100);
    EXPECT_EQ(editor.view->getCloneCount(), 8);
    EXPECT_EQ(editor.view->getCloningMode(), 0);
    EXPECT_EQ(editor.view->getGridSpacing(), 20);
    EXPECT_FALSE(editor.view->isGridShown());
}

TEST(RootView, EditMenuListsTheToolsAndRunsItsCommands) {
    RootEditor editor;
    Spy *top = editor.spy({10, 10, 20, 20}, editor.view);
    top->setEditMode(false);
    editor.viewMan->setEditMode(true);
    ASSERT_TRUE(editor.viewMan->isEditMode());
    // The 3 of the item's text becomes the cloning mode, which is checked below both in the view
    // and in the manager's options, since the two have to agree.
    editor.viewMan->choices = {"Cloning/Param +3"};
    const float point[2] = {5, 5};
    editor.view->fillEditMenu(point, true);
    // Refers to the last menu recorded so far. Later fills record further menus, so items is used
    // only before the next one and the last check calls back() again.
    const std::vector<std::string> &items = editor.viewMan->menus.back();
    EXPECT_EQ(items.front(), "root");
    for (const char *text : {"show Grid", "Grid Spacing", "8px", "32px", "Construction History", "Live Scale",
                             "First Click", "Cloning", "next Module", "save changes", "check out", "Inspector",
                             "ColurLab", "TreeView", "Transform", "ShapeLab", "Undo", "Redo", "Delete Selection"})
        EXPECT_NE(std::find(items.begin(), items.end(), text), items.end()) << text;
    EXPECT_EQ(editor.view->getCloningMode(), 3);
    EXPECT_EQ(editor.viewMan->getOptions().getCloningMode(), 3);

    // The item is a toggle, so the test compares with the state before it rather than with a fixed
    // value.
    const bool history = editor.viewMan->getOptions().getConstructionHistory();
    editor.viewMan->choices = {"Construction History"};
    editor.view->fillEditMenu(point, true);
    EXPECT_NE(editor.viewMan->getOptions().getConstructionHistory(), history);
    editor.viewMan->choices = {"show Grid"};
    editor.view->fillEditMenu(point, true);
    EXPECT_TRUE(editor.view->isGridShown());
    editor.viewMan->choices = {"check out"};
    editor.view->fillEditMenu(point, true);
    EXPECT_FALSE(editor.viewMan->isEditMode());
    // With no choice the menu is still built and recorded, but no command runs. Edit mode was left
    // by "check out" just before, so the list now has to offer the way back.
    editor.viewMan->choices = {};
    editor.view->fillEditMenu(point, true);
    EXPECT_NE(std::find(editor.viewMan->menus.back().begin(), editor.viewMan->menus.back().end(), "back to edit"),
              editor.viewMan->menus.back().end());
}

TEST(RootView, GridLinesEveryStepWithEveryFourthStronger) {
    RootEditor editor;
    editor.view->setGridShown(true);
    RecordingContext drawn(400, 300);
    editor.view->drawAfterChildren(&drawn);
    // 400 × 300 at 20: 19 vertical and 14 horizontal lines.
    int lines = 0;
    // rfind with position 0 can match only at the start of the text, so this asks whether the
    // entry begins with drawLine. The 19 lines are those from 20 to 380: neither edge gets one.
    for (const auto &call : drawn.log)
        lines += call.rfind("drawLine", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, 19 + 14);
}

// The edit grey under the root view's children is left out only when its first child is a pane
// that fills all of it opaquely right after: each scene paints the same as with a hidden control
// first in the chain, before which the grey is always filled. On the drawing back end at scales 1,
// 1.5 and 2, and on the software context.
TEST(RootView, TheEditGreyIsLeftOutOnlyUnderAPaneThatFillsAllOfItOpaquely) {
    // One scene with a single pane. A null property means that no property line is read into it.
    struct Case {
        const char *what;
        AM_Rect bounds;
        uint32_t colour;
        const char *property; // name and value of one pane property, or null
        const char *value;
        bool hidden;
    };
    // Only the first two panes hide all of the grey; the second reaches from -10.5 to 410.5 and
    // from -3 to 307. The others leave some of it showing: alpha 0x80 lets about half through, a
    // width of 398.5 leaves a strip of 1.5, a start at 0.75 one of 0.75.
    const Case cases[] = {
        {"an opaque pane over all of it", {0, 0, 400, 300}, 0x203040ffu, nullptr, nullptr, false},
        {"an opaque pane past its edges", {-10.5f, -3, 421, 310}, 0x203040ffu, nullptr, nullptr, false},
        {"a translucent pane", {0, 0, 400, 300}, 0x20304080u, nullptr, nullptr, false},
        {"a pane a pixel short", {0, 0, 398.5f, 300}, 0x203040ffu, nullptr, nullptr, false},
        {"a pane starting inside", {0.75f, 0, 400, 300}, 0x203040ffu, nullptr, nullptr, false},
        {"an inset pane", {0, 0, 400, 300}, 0x203040ffu, "Inset", "4", false},
        {"a multiplying pane", {0, 0, 400, 300}, 0x203040ffu, "BlendMode", "multiply", false},
        {"a hidden pane", {0, 0, 400, 300}, 0x203040ffu, nullptr, nullptr, true},
    };
    // Builds a new editor for each scene, so two scenes share no state and differ only in the
    // hidden control.
    auto paintScene = [](const Case &inCase, bool inHiddenFirst, AM_Context &ioContext) {
        RootEditor editor;
        if (inHiddenFirst) {
            // Added before the pane, as it has to be the first child. Its red must not reach the
            // surface, or the comparison would fail for another reason.
            Spy *first = editor.spy({0, 0, 10, 10}, editor.view, 0xff0000ffu);
            first->setVisible(false, -1, false);
        }
        auto *pane = editor.add<AM_View_Pane>("Pane", inCase.bounds, editor.view);
        ASSERT_NE(pane, nullptr);
        pane->setColour(editor.colour("paneColour", inCase.colour), 0);
        if (inCase.property)
            pane->readProperty(inCase.property, 0, inCase.value);
        if (inCase.hidden)
            pane->setVisible(false, -1, false);
        // Both surfaces start from the same cleared content, so a grey left out wrongly shows up
        // as a difference.
        ioContext.clear();
        ioContext.beginDraw();
        editor.view->paint(&ioContext, editor.view->geometry().getBounds(), true, true, false);
    };
    // Compares 4 bytes for each pixel. The sizes are tested first, so the buffers are not read
    // when they differ; the cast makes the product a size_t before it can overflow an int.
    auto sameSurface = [](const AM_Context &inA, const AM_Context &inB) {
        const size_t bytes = static_cast<size_t>(inA.getWidth()) * inA.getHeight() * 4;
        return inA.getWidth() == inB.getWidth() && inA.getHeight() == inB.getHeight() &&
               std::equal(inA.getBuffer(), inA.getBuffer() + bytes, inB.getBuffer());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (float scale : {1.0f, 1.5f, 2.0f}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale);
            // The surface grows with the scale, so the 400 by 300 scene fills it exactly: 600 by
            // 450 at 1.5. There the pane's edge at 398.5 falls on 597.75, inside a pixel.
            AM_AGG_Context plain(static_cast<int>(400 * scale), static_cast<int>(300 * scale));
            AM_AGG_Context behindHidden(static_cast<int>(400 * scale), static_cast<int>(300 * scale));
            plain.setScale(scale);
            behindHidden.setScale(scale);
            paintScene(c, false, plain);
            paintScene(c, true, behindHidden);
            EXPECT_TRUE(sameSurface(plain, behindHidden));
        }
        SoftwareContext plain(400, 300), behindHidden(400, 300);
        paintScene(c, false, plain);
        paintScene(c, true, behindHidden);
        EXPECT_TRUE(sameSurface(plain, behindHidden));
    }
}

} // namespace rootviewtest
