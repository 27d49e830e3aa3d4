// The control tree view on the headless editor and the recording context: rows and scrolling,
// going up and down the tree, hiding by the eye with drags, selecting, reordering by dropping a
// row before or after another, captions, preview boxes, and pointers dropped with their controls.

#include "gui/views/AM_CoreControls.h"
#include "gui/views/AM_View_TreeGraph.h"

#include "support/LogCapture.h"
#include "support/ScriptRig.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace treegraphtest {

using namespace scriptrig;

namespace {

// A knob whose type flags a test can extend.
class FlaggedKnob : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    // Flags are only ever added, since the bits are ORed into the inherited `typeFlags`; a knob
    // keeps whatever type bits it was built with.
    void addTypeFlags(int32_t inFlags) { typeFlags |= inFlags; }
};

// An editor with six knobs C0..C5 in the root view and a tree view of 200 x 200 at (600, 0).
struct TreeRig {
    // The members are already built when this body runs, so `myEditor` can supply the view manager
    // and the root view. Everything is handed to its parent by raw pointer, and the rig itself
    // deletes nothing.
    TreeRig() {
        for (int i = 0; i < 6; ++i) {
            // The knobs are 50 apart and 40 wide, so they never overlap: C0 spans x 100 to 140 and
            // C5 spans 350 to 390. A click in the editor can therefore hit only one of them.
            auto *control = new FlaggedKnob(myEditor.viewMan.get(), {100.0f + 50 * i, 50, 40, 30});
            control->setName(("C" + std::to_string(i)).c_str());
            myEditor.rootView()->addChildControl(control, -1, false);
            myControls.push_back(control);
        }
        myTree = new AM_View_TreeGraph(myEditor.viewMan.get(), {600, 0, 200, 200});
        // The tree goes into the root pane and not the root view, so it does not appear among the
        // rows it lists there. The root view's children stay exactly C0 to C5.
        myEditor.rootPane->addChildControl(myTree, -1, false);
    }
    // Follows the sibling chain, which is the order the reordering case changes, so the result
    // shows the real child order and not what the tree draws.
    std::vector<std::string> order(AM_ViewControl *inParent) const {
        std::vector<std::string> names;
        for (AM_ViewControl *c = inParent->firstChildControl(); c; c = c->nextControl())
            names.push_back(c->getName());
        return names;
    }
    // Editor coordinates of a row's place: x from the tree's left edge, the row's top plus dy.
    float rowY(int inRow, float inDy = 20) const { return 24.0f + 40.0f * inRow + inDy; }
    // Each call records into a new context, so the returned log holds this one draw and nothing
    // from earlier calls.
    std::vector<std::string> draw() {
        RecordingContext context(800, 600);
        context.beginDraw();
        myTree->draw(&context);
        return context.log;
    }

    // The folder must be declared before the editor, which is constructed from it. Destruction
    // runs in reverse, so the folder also outlives the editor.
    TempFolder myFolder;
    ScriptEditor myEditor{myFolder};
    LogCapture myLog;
    // Plain pointers for reaching the knobs by their original index, whatever order the rows are
    // in. A test that deletes a knob has to remove its entry here too.
    std::vector<FlaggedKnob *> myControls;
    AM_View_TreeGraph *myTree = nullptr;
};

class TreeGraph : public ::testing::Test, public TreeRig {};

TEST_F(TreeGraph, ACommonSetUp) {
    EXPECT_STREQ(myTree->getTypeName(), "TreeGraph");
    // `rfind` with position 0 is a prefix test: the default name is the type name, a space and a
    // suffix that is left open.
    EXPECT_EQ(std::string(myTree->getName()).rfind("TreeGraph ", 0), 0u);
    EXPECT_EQ(myTree->slots().getNumColourSlots(), 5);
    EXPECT_STREQ(myTree->slots().getColourSlotName(4), "Cell selected");
}

TEST(TreeGraphCases, TheEdgeCases) {
    struct Case {
        const char *what;
        // The lambdas capture nothing, so they convert to plain function pointers and can reach a
        // rig only through the argument.
        void (*run)(TreeRig &);
    };
    const Case cases[] = {
        {"200 high: four rows; the wheel stops at first row 2 of 6 entries",
         [](TreeRig &t) {
             int rows = 0;
             for (const std::string &line : t.draw())
                 rows += line.rfind("text 'C", 0) == 0 ? 1 : 0;
             EXPECT_EQ(rows, 4);
             // Four whole rows fit, as (200 - 24) / 40 is 4.4, so the first row cannot pass 6 - 4
             // = 2. Five steps ask for more than that and must be clamped.
             for (int i = 0; i < 5; ++i)
                 t.myTree->mouseWheel(700, 100, 0, -1);
             EXPECT_EQ(t.myTree->getFirstRow(), 2);
             EXPECT_STREQ(t.myTree->getItemAtRow(0, nullptr)->getName(), "C2");
             // A positive amount scrolls back towards the top, and the result is clamped at 0
             // instead of going negative.
             t.myTree->mouseWheel(700, 100, 0, 5);
             EXPECT_EQ(t.myTree->getFirstRow(), 0);
         }},
        {"a header click at the top of the tree changes nothing; below it goes one level up",
         [](TreeRig &t) {
             t.myTree->setListLevel(t.myEditor.rootPane);
             EXPECT_FALSE(t.myTree->mouseDown(700, 10, 0));
             EXPECT_EQ(t.myTree->getListLevel(), t.myEditor.rootPane);
             t.myTree->setListLevel(t.myEditor.rootView());
             t.myTree->mouseDown(700, 10, 0);
             EXPECT_EQ(t.myTree->getListLevel(), t.myEditor.rootPane);
         }},
        {"the eye hides the row and a drag hides the rows it passes",
         [](TreeRig &t) {
             EXPECT_TRUE(t.myTree->mouseDown(610, t.rowY(0), 0));
             // The mode is fixed at mouse down by the state of the first row: a visible one gives
             // `kHide`, a hidden one `kShow`. The drag then applies that mode to the rows it
             // passes instead of toggling each of them.
             EXPECT_EQ(t.myTree->getMouseMode(), AM_View_TreeGraph::kHide);
             t.myTree->mouseDrag(610, t.rowY(1), 0);
             t.myTree->mouseDrag(610, t.rowY(2), 0);
             t.myTree->mouseUp(610, t.rowY(2), 0);
             // The loop includes C3, which the drag never reached, to show that hiding stops at
             // the last row passed.
             for (int i = 0; i < 4; ++i)
                 EXPECT_EQ(!t.myControls[i]->isVisible(true), i < 3) << i;
             // Starting on a hidden row shows what the drag passes.
             t.myTree->mouseDown(610, t.rowY(1), 0);
             EXPECT_EQ(t.myTree->getMouseMode(), AM_View_TreeGraph::kShow);
             t.myTree->mouseDrag(610, t.rowY(2), 0);
             t.myTree->mouseUp(610, t.rowY(2), 0);
             // C0 was hidden by the first drag and stays so, because the second drag began at row
             // 1.
             EXPECT_TRUE(!t.myControls[0]->isVisible(true));
             EXPECT_TRUE(t.myControls[1]->isVisible(true) && t.myControls[2]->isVisible(true));
         }},
        {"a click on a row's right end descends only into a control with children",
         [](TreeRig &t) {
             t.myTree->mouseDown(790, t.rowY(0), 0);
             t.myTree->mouseUp(790, t.rowY(0), 0);
             EXPECT_EQ(t.myTree->getListLevel(), t.myEditor.rootView());
             auto *inner = new guirig::StubKnob(t.myEditor.viewMan.get(), {160, 60, 10, 10});
             t.myControls[1]->addChildControl(inner, -1, false);
             // The descent happens at mouse down, which returns false here, whereas the clicks
             // that start hiding or reordering return true.
             EXPECT_FALSE(t.myTree->mouseDown(790, t.rowY(1), 0));
             EXPECT_EQ(t.myTree->getListLevel(), t.myControls[1]);
             EXPECT_EQ(t.myTree->getItemAtRow(0, nullptr), inner);
         }},
        {"a row dropped in the lower half of another goes after it, in the upper half before it",
         [](TreeRig &t) {
             EXPECT_TRUE(t.myTree->mouseDown(700, t.rowY(0), 0));
             EXPECT_EQ(t.myTree->getMouseMode(), AM_View_TreeGraph::kReorder);
             EXPECT_TRUE(t.myControls[0]->isSelected());
             t.myTree->mouseDrag(700, t.rowY(2, 30), 0);
             t.myTree->mouseUp(700, t.rowY(2, 30), 0);
             // C0 was dropped at y 134, below the middle of row 2 at 124, so it lands after C2.
             EXPECT_EQ(t.order(t.myEditor.rootView()),
                       (std::vector<std::string>{"C1", "C2", "C0", "C3", "C4", "C5"}));
             t.myTree->mouseDown(700, t.rowY(3), 0); // C3, now selected alone
             t.myTree->mouseDrag(700, t.rowY(1, 5), 0);
             t.myTree->mouseUp(700, t.rowY(1, 5), 0);
             // The drop at y 69 is above the middle of row 1 at 84. After the first move that row
             // is C2, so C3 goes before it.
             EXPECT_EQ(t.order(t.myEditor.rootView()),
                       (std::vector<std::string>{"C1", "C3", "C2", "C0", "C4", "C5"}));
             // Dropped on itself: nothing moves.
             t.myTree->mouseDown(700, t.rowY(0), 0);
             t.myTree->mouseUp(700, t.rowY(0, 30), 0);
             EXPECT_EQ(t.order(t.myEditor.rootView())[0], "C1");
             EXPECT_EQ(t.myTree->getDraggedControl(), nullptr);
         }},
        {"shift-clicks add to the selection and take a selected row out of it",
         [](TreeRig &t) {
             t.myTree->mouseDown(700, t.rowY(0), 0);
             t.myTree->mouseUp(700, t.rowY(0), 0);
             t.myTree->mouseDown(700, t.rowY(1), 1);
             // The last argument of 1 stands for shift. C1 was not selected, so the mode is
             // `kSelect`, and the drag adds C2 while C0 keeps its selection.
             EXPECT_EQ(t.myTree->getMouseMode(), AM_View_TreeGraph::kSelect);
             t.myTree->mouseDrag(700, t.rowY(2), 1);
             t.myTree->mouseUp(700, t.rowY(2), 1);
             EXPECT_TRUE(t.myControls[0]->isSelected() && t.myControls[1]->isSelected() &&
                         t.myControls[2]->isSelected());
             t.myTree->mouseDown(700, t.rowY(1), 1);
             EXPECT_EQ(t.myTree->getMouseMode(), AM_View_TreeGraph::kDeselect);
             // The row leaves the selection at mouse down already, before any drag or release.
             EXPECT_FALSE(t.myControls[1]->isSelected());
         }},
        {"surface, view-filter and lit controls are captioned in dark green",
         [](TreeRig &t) {
             t.myControls[0]->addTypeFlags(AM_GuiType::kSurface);
             t.myControls[2]->addTypeFlags(AM_GuiType::kLit);
             const std::vector<std::string> log = t.draw();
             std::vector<std::string> colourBeforeName;
             // Starts at 1 because each caption is paired with the log line before it; the check
             // relies on the colour being set directly before the text.
             for (size_t i = 1; i < log.size(); ++i)
                 if (log[i].rfind("text 'C", 0) == 0)
                     colourBeforeName.push_back(log[i - 1]);
             // A failed `ASSERT` returns from the lambda, which keeps the indexing below within
             // the vector.
             ASSERT_EQ(colourBeforeName.size(), 4u);
             // The green part is 64 / 255, which prints as 0.25098 with six significant digits. C1
             // has no added flag and serves as the contrast.
             EXPECT_EQ(colourBeforeName[0], "colour 0 0.25098 0 1");
             EXPECT_NE(colourBeforeName[1], "colour 0 0.25098 0 1");
             EXPECT_EQ(colourBeforeName[2], "colour 0 0.25098 0 1");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own rig, so selection, scrolling and child order cannot carry over
        // from one to the next.
        TreeRig fresh;
        c.run(fresh);
    }
}

TEST_F(TreeGraph, PreviewBoxesShowTheControlInItsParentScaledToTheRow) {
    const std::vector<std::string> log = draw();
    // Row 0: inner rectangle (602, 25, 196, 38); no eye or icon graphics; the preview starts 12 in.
    const AM_Rect parent = myEditor.rootView()->geometry().getBounds();
    const AM_Rect entry = myControls[0]->geometry().getBounds();
    // The parent is scaled to the row's inner height less 4, unless that makes it wider than 76,
    // twice that height. A parent of 1000 x 200 would start at 34 / 200 = 0.17 and be 170 wide, so
    // the scale would drop to 0.076.
    double m = (38.0 - 4) / parent.h;
    if (parent.w * m > 2 * 38.0)
        m = 2 * 38.0 / parent.w;
    // The half offset puts a line of width 1 on pixel centres, so px is 613.5. The box is centred
    // vertically in the inner rectangle, which starts at y 25.
    const double px = std::floor(614.0) - 0.5, py = std::floor((38 - parent.h * m) / 2 + 25) - 0.5;
    char expectParent[96], expectEntry[96];
    std::snprintf(expectParent, sizeof expectParent, "strokeRect %g %g %g %g", px, py,
                  std::floor(parent.w * m), std::floor(parent.h * m));
    // The control's offset within its parent is scaled and rounded down before the preview origin
    // is added. Its size never falls below 2, so a tiny control still shows.
    std::snprintf(expectEntry, sizeof expectEntry, "strokeRect %g %g %g %g",
                  std::floor((entry.x - parent.x) * m) + px, std::floor((entry.y - parent.y) * m) + py,
                  std::max(2.0, std::floor(entry.w * m)), std::max(2.0, std::floor(entry.h * m)));
    const auto at = std::find(log.begin(), log.end(), std::string(expectParent));
    ASSERT_NE(at, log.end()) << expectParent;
    EXPECT_EQ(*(at - 1), "colour 0 0 0 1") << "black outline";
    // Guards the two reads after the parent's box, just as the assertion above guards the iterator
    // itself.
    ASSERT_LT(at + 2, log.end());
    EXPECT_EQ(*(at + 1), "colour 1 1 1 1") << "white outline";
    EXPECT_EQ(*(at + 2), expectEntry);
    EXPECT_TRUE(myLog.contains("no eye"));
    EXPECT_TRUE(myLog.contains("no icon"));
}

TEST_F(TreeGraph, TheListLevelAndDraggedControlGoWithTheirControlsAndANewScript) {
    myTree->setListLevel(myControls[2]);
    // Only the message is sent and C2 stays alive, so this checks the reaction to the notice
    // separately from a real deletion.
    myTree->receive(myControls[2], AM_Message_ControlDeleted, 0, nullptr);
    EXPECT_EQ(myTree->getListLevel(), nullptr);

    myTree->mouseDown(700, rowY(1), 0);
    // Row 1 being C1 shows that the mouse click replaced the null level with the root view before
    // looking up the row.
    ASSERT_EQ(myTree->getDraggedControl(), myControls[1]);
    // Arrives in the middle of a drag, with no mouse up, so the pointer to the dragged control has
    // to be dropped here.
    myTree->receive(nullptr, AM_Message_ScriptLoaded, 0, nullptr);
    EXPECT_EQ(myTree->getDraggedControl(), nullptr);
    EXPECT_EQ(myTree->getListLevel(), nullptr);

    // Deleted without a word: the level is dropped before it is used (AddressSanitizer watches).
    auto *level = myControls[3];
    auto *inner = new guirig::StubKnob(myEditor.viewMan.get(), {310, 60, 10, 10});
    level->addChildControl(inner, -1, false);
    myTree->setListLevel(level);
    // Unlinking first takes the knob out of the root view's child chain, so the chain holds no
    // freed pointer after the delete.
    level->unlink();
    delete level;
    myControls.erase(myControls.begin() + 3);
    // The row look-up is the first use of the tree after the delete, so it must notice the stale
    // level and fall back to the root view.
    EXPECT_NE(myTree->getItemAtRow(0, nullptr), nullptr);
    EXPECT_EQ(myTree->getListLevel(), myEditor.rootView());
    draw();
}

TEST_F(TreeGraph, TheEditorsSelectionShowsTheSelectedControlsParent) {
    registerCoreControls();
    myTree->setName("*i*TreeView");
    auto *inner = new guirig::StubKnob(myEditor.viewMan.get(), {105, 55, 10, 10});
    myControls[0]->addChildControl(inner, -1, false);
    myEditor.viewMan->setEditMode(true);
    // The point lies inside both C0 and its child. The innermost control is selected, so the tree
    // lists the children of C0. The click goes to the view manager, never to the tree.
    myEditor.viewMan->handleMouseDown(108, 58, 0);
    myEditor.viewMan->getInput().handleMouseUp(108, 58, 0, 0);
    EXPECT_EQ(myTree->getListLevel(), myControls[0]);
    EXPECT_EQ(myTree->getFirstRow(), 0);
}

} // namespace

} // namespace treegraphtest
