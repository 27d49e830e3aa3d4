// Undo steps of the editor: parameter changes, moves and resizes, deletions, and the history's
// groups with their redo tail.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include "gui/AM_ViewControlUndo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace controlundotest {

using namespace guirig;

namespace {

// A pane that records the reveal requests of its children.
class RevealingPane : public StubPane {
  public:
    using StubPane::StubPane;
    // The request is noted and then passed on like other messages, so the pane keeps the behaviour
    // of its base class.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override {
        if (inMessage == AM_Message_RevealControl)
            revealed.push_back(inSender);
        StubPane::receive(inSender, inMessage, inValue, inData);
    }
    std::vector<AM_Object *> revealed;
};

// A smaller rig than the menu tests use: one visible pane and no edit mode, since the steps are
// pushed directly. The interface is declared before the view manager and so outlives it.
struct Editor {
    FakeViewInterface vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    StubPane *root = nullptr;
    Editor() {
        registerStubControls();
        viewMan = std::make_unique<HeadlessViewMan>(&vi);
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    template <class T = StubKnob> T *add(AM_ViewControl *inParent, AM_Rect inBounds, const char *inName) {
        auto *control = new T(viewMan.get(), inBounds);
        control->setName(inName);
        inParent->addChildControl(control, -1, false);
        return control;
    }
    // With inReset the target becomes the only selected control; without it, the target joins
    // those already selected. The returned head stands for the whole selection, so a command given
    // to its input acts on the others too.
    AM_ViewControl *select(AM_ViewControl *inTarget, bool inReset) {
        AM_ViewControl *head = nullptr;
        root->updateSelection(&head, inTarget, false, inReset);
        viewMan->getSelectionSet().setSelection(head);
        return head;
    }
    std::vector<std::string> childNames(AM_ViewControl *inParent) {
        std::vector<std::string> names;
        for (AM_ViewControl *c = inParent->firstChildControl(); c; c = c->nextControl())
            names.emplace_back(c->getName());
        return names;
    }
    int groups() const {
        int count = 0;
        for (AM_UndoObject *g = viewMan->getUndo().getList(); g; g = g->nextRecord())
            ++count;
        return count;
    }
};

// Reads the stored value as a float without checking the parameter's type, so ask it only for
// parameters that are kept as floats, such as Vol and Pitch.
float valueOf(FakeViewInterface &inVi, int inId) {
    return *static_cast<const float *>(inVi.getParameterValue(inId));
}

TEST(ControlUndo, APressThatChangesNothingLeavesNoStep) {
    Editor editor;
    StubKnob *knob = editor.add(editor.root, {10, 10, 20, 20}, "Knob1");
    const int vol = editor.vi.idOf("Osc1", "Vol");
    // The record has to be made before the parameter changes, since it keeps the old value. Here
    // nothing changes before the commit, so the record is dropped and neither the list nor the
    // pending slot holds it.
    editor.viewMan->getUndo().add(new AM_ViewControl_ParameterUndo(editor.viewMan.get(), "Change Parameter",
                                                                   editor.vi.getParameterInfo(vol), knob));
    editor.viewMan->getUndo().commit();
    EXPECT_EQ(editor.viewMan->getUndo().getList(), nullptr);
    EXPECT_EQ(editor.viewMan->getUndo().getPending(), nullptr);

    editor.viewMan->getUndo().add(new AM_ViewControl_ParameterUndo(editor.viewMan.get(), "Change Parameter",
                                                                   editor.vi.getParameterInfo(vol), knob));
    // The same record with a real change, from 70 to 20, survives the commit; undo and redo then
    // switch between the two values.
    const float changed = 20.0f;
    editor.vi.setParameter(vol, &changed);
    editor.viewMan->getUndo().commit();
    ASSERT_NE(editor.viewMan->getUndo().getList(), nullptr);
    EXPECT_STREQ(editor.viewMan->getUndo().getList()->getName(), "Change Parameter");
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(valueOf(editor.vi, vol), 70.0f);
    editor.viewMan->getUndo().redo();
    EXPECT_EQ(valueOf(editor.vi, vol), 20.0f);
}

TEST(ControlUndo, UndoOnAControlInAHiddenLayerAsksItsParentToRevealIt) {
    Editor editor;
    auto *pane = editor.add<RevealingPane>(editor.root, {0, 0, 300, 300}, "Pane1");
    StubKnob *knob = editor.add(pane, {10, 10, 20, 20}, "Knob1");
    const int pitch = editor.vi.idOf("Osc1", "Pitch");
    editor.viewMan->getUndo().add(new AM_ViewControl_ParameterUndo(editor.viewMan.get(), "Wheel Parameter",
                                                                   editor.vi.getParameterInfo(pitch), knob));
    const float changed = 5.0f;
    editor.vi.setParameter(pitch, &changed);
    editor.viewMan->getUndo().commit();
    // Hidden only after the commit, so the one reveal request recorded below must come from the
    // undo. The value has to go back to 0 as well, not just the layer come into view.
    knob->setVisible(false, -1, false);
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(pane->revealed, (std::vector<AM_Object *>{knob}));
    EXPECT_EQ(valueOf(editor.vi, pitch), 0.0f);
}

TEST(ControlUndo, DeletedControlsComeBackInPlace) {
    Editor editor;
    StubPane *pane = editor.add<StubPane>(editor.root, {0, 0, 300, 300}, "Pane1");
    StubKnob *only = editor.add(pane, {10, 10, 20, 20}, "Only");
    only->input().deleteWithUndo();
    EXPECT_EQ(pane->firstChildControl(), only) << "deleted when the step is committed";
    editor.viewMan->getUndo().commit();
    EXPECT_EQ(pane->firstChildControl(), nullptr);
    // The control is out of the tree but its object still exists, held by the undo step. That is
    // why it can be asked here, and why the undo brings back the same pointer and not a copy.
    EXPECT_TRUE(only->isDisposed());
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(pane->findByName("Only"), only);
    EXPECT_EQ(only->parentControl(), pane);
    EXPECT_FALSE(only->isDisposed());

    StubPane *row = editor.add<StubPane>(editor.root, {300, 0, 300, 300}, "Row");
    StubKnob *a = editor.add(row, {310, 10, 20, 20}, "A");
    editor.add(row, {340, 10, 20, 20}, "B");
    StubKnob *c = editor.add(row, {370, 10, 20, 20}, "C");
    editor.add(row, {400, 10, 20, 20}, "D");
    // A and C are not neighbours, so the undo has to find a separate place for each: A before B,
    // and C between B and D. Putting them back at the end would give B, D, A, C.
    editor.select(a, true);
    AM_ViewControl *head = editor.select(c, false);
    head->input().deleteWithUndo();
    editor.viewMan->getUndo().commit();
    EXPECT_EQ(editor.childNames(row), (std::vector<std::string>{"B", "D"}));
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(editor.childNames(row), (std::vector<std::string>{"A", "B", "C", "D"}));
    editor.viewMan->getUndo().redo();
    EXPECT_EQ(editor.childNames(row), (std::vector<std::string>{"B", "D"}));
    editor.viewMan->getUndo().clear(); // the deletion in effect frees the controls
}

TEST(ControlUndo, AResizeRecordRestoresPlaceAndSizeAfterAMove) {
    Editor editor;
    StubKnob *knob = editor.add(editor.root, {100, 100, 30, 30}, "Knob1");
    knob->input().pushUndo("resize", 0, false, false);
    // The left and top edges go out by 5 and the right edge by 10: x and y become 95, the width 30
    // + 5 + 10 = 45 and the height 30 + 5 = 35.
    knob->geometry().resizeBy(5, 5, 10, 0, false);
    editor.viewMan->getUndo().commit();
    // This move is not recorded and takes the knob to (145, 115). Undo must still reach (100,
    // 100), so it has to restore the saved place; taking back the resize amounts alone would end
    // at (150, 120).
    knob->geometry().moveBy(50, 20, false, false);
    editor.viewMan->getUndo().undo();
    const AM_Rect back = knob->geometry().getBounds();
    EXPECT_EQ(back.x, 100.0f);
    EXPECT_EQ(back.y, 100.0f);
    EXPECT_EQ(back.w, 30.0f);
    EXPECT_EQ(back.h, 30.0f);
    editor.viewMan->getUndo().redo();
    const AM_Rect again = knob->geometry().getBounds();
    EXPECT_EQ(again.x, 95.0f);
    EXPECT_EQ(again.y, 95.0f);
    EXPECT_EQ(again.w, 45.0f);
    EXPECT_EQ(again.h, 35.0f);
}

TEST(ControlUndo, ANewStepDropsTheRedoTail) {
    Editor editor;
    StubKnob *knob = editor.add(editor.root, {100, 100, 30, 30}, "Knob1");
    // Each round is committed on its own, giving two steps: x goes from 100 to 110 and then to
    // 120.
    for (int step = 0; step < 2; ++step) {
        knob->input().pushUndo("move", 1, false, false);
        knob->geometry().moveBy(10, 0, false, false);
        editor.viewMan->getUndo().commit();
    }
    EXPECT_EQ(editor.groups(), 2);
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(knob->geometry().getBounds().x, 110.0f);
    knob->input().pushUndo("move", 1, false, false);
    knob->geometry().moveBy(0, 10, false, false);
    editor.viewMan->getUndo().commit();
    // The undone step to 120 has been replaced by the vertical move, so the count stays at 2 and
    // does not rise to 3. Had the old step survived, the redo below could take x back to 120.
    EXPECT_EQ(editor.groups(), 2);
    editor.viewMan->getUndo().redo();
    EXPECT_EQ(knob->geometry().getBounds().x, 110.0f) << "nothing left to redo";
    // The first undo takes back the vertical move and the second the remaining horizontal one,
    // which returns the knob to (100, 100).
    editor.viewMan->getUndo().undo();
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(knob->geometry().getBounds().x, 100.0f);
    EXPECT_EQ(knob->geometry().getBounds().y, 100.0f);
    editor.viewMan->getUndo().undo(); // nothing done: no change
    EXPECT_EQ(knob->geometry().getBounds().x, 100.0f);
}

} // namespace

} // namespace controlundotest
