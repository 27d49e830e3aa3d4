// Mouse, wheel and keys through the view manager: point conversion, the GUI editor's selection,
// host gestures and undo steps of presses and wheel series, keyboard focus and typed entry.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/PropertyPanelDoubles.h"

#include "gui/AM_UndoObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace viewmaninputtest {

using namespace guirig;

namespace {

// Feeds presses, moves, wheel steps, keys and drags into the view manager and checks what reaches
// the controls, the host interface and the undo list. Each test builds an Editor: a 600 by 400
// root pane holding a root view, to which knobs and panes are added. The editor starts in edit
// mode, where presses select and move controls; play() switches to normal use, where they change
// parameters. Typed text and pending renames are state shared by all controls, so building an
// Editor resets them. The modifiers are single bits and can be combined.
constexpr uint32_t kShift = 1, kSecondary = 2, kControlKey = 4, kAlt = 8;

class InputViewMan : public HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    // Off by default, so a test that needs keyboard focus has to switch it on before sending keys.
    bool isKeyControlEnabled() const override { return keyControl; }
    bool keyControl = false;
};

// A knob that records what reaches it. Its press is taken unless told otherwise; dragging moves
// port 0's value by the vertical distance, a wheel step by one.
class InputKnob : public StubKnob {
  public:
    // Two ports let one knob carry an automatable and a non-automatable parameter at once, which
    // the gesture test needs.
    static inline const PortDescriptor kTwoValuePorts[] = {{0, "Value", 3, kValueTypes},
                                                           {1, "Second", 3, kValueTypes}};
    InputKnob(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : StubKnob(inViewMan, inBounds) {
        // Copies made by the GUI editor have to be InputKnobs again, because the duplication tests
        // cast them back to read their presses.
        setFactory(&InputKnob::make);
        setup(0, 2, kTwoValuePorts, 1, kListeners, 2, kColourSlots[0], 3, kGraphicSlots[0], false);
    }
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new InputKnob(inViewMan, *inBounds);
    }
    // Records the press before the base class handles it, so the list shows what arrived even when
    // the press is then declined.
    bool handleMouseDown(float inX, float inY, uint32_t inModifiers) override {
        presses.push_back({inX, inY});
        return StubKnob::handleMouseDown(inX, inY, inModifiers);
    }
    bool mouseDown(float inX, float inY, uint32_t) override {
        startY = inY;
        return takesPress;
    }
    // startY stays at the press position, so a single move from 10 to 15 adds 5 to the value.
    void mouseDrag(float inX, float inY, uint32_t) override { nudge(inY - startY); }
    void mouseWheel(float, float, uint32_t, int inDelta) override { nudge(static_cast<float>(inDelta)); }
    void mouseDoubleClick(float, float, uint32_t) override { ++doubleClicks; }
    void showInspector() override { ++inspections; }
    // Clearing keyFocus refuses the keyboard outright; otherwise the general rule of
    // AM_ViewControl decides.
    bool acceptsKeyControl() const override { return keyFocus ? AM_ViewControl::acceptsKeyControl() : false; }
    // An unbound port has no value to change, so the step is dropped. Otherwise the change takes
    // the path of a user edit and not of a plain value update.
    void nudge(float inBy) {
        if (!myPorts.getPort(0)->parameter)
            return;
        const float value = getValue(0) + inBy;
        setParameterValueFromUser(0, &value);
    }
    struct Point {
        float x, y;
    };
    std::vector<Point> presses;
    float startY = 0;
    bool takesPress = true;
    bool keyFocus = true;
    int doubleClicks = 0;
    int inspections = 0;
};

struct Editor {
    // Uses the caller's interface if there is one, which must then outlive the editor, and its own
    // otherwise.
    explicit Editor(FakeViewInterface *inVi = nullptr) : vi(inVi ? inVi : &ownVi) {
        registerStubControls();
        // Text entry and rename state belong to the class and not to an object, so leftovers of an
        // earlier test would show up here.
        AM_ViewControl::resetClassState();
        viewMan = std::make_unique<InputViewMan>(vi);
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        rootView = new StubRootView(viewMan.get(), AM_Rect{0, 0, 600, 400});
        root->addChildControl(rootView, -1, false);
        viewMan->setRootView(rootView);
    }
    // The tree takes the new control over; the returned pointer is for looking at it. Without a
    // parent the control goes into the root view.
    InputKnob *knob(AM_Rect inBounds, AM_ViewControl *inParent = nullptr) {
        auto *control = new InputKnob(viewMan.get(), inBounds);
        (inParent ? inParent : rootView)->addChildControl(control, -1, false);
        return control;
    }
    StubPane *pane(AM_Rect inBounds) {
        auto *control = new StubPane(viewMan.get(), inBounds);
        rootView->addChildControl(control, -1, false);
        return control;
    }
    const ParamInfo *param(const char *inModule, const char *inKey) {
        return vi->getParameterInfo(vi->idOf(inModule, inKey));
    }
    void play() { root->setEditMode(false); }
    // Counts finished steps. A record that is still pending is not in this list.
    int steps() const {
        int count = 0;
        for (AM_UndoObject *g = viewMan->getUndo().getList(); g; g = g->nextRecord())
            ++count;
        return count;
    }
    // Marks the plug-in as having a GUI editor; the tests of the editor keys set this first.
    void editorFlag() {
        AM_PluginInfo info{};
        info.hasEditor = 1;
        viewMan->setPluginInfo(info);
    }
    FakeViewInterface ownVi;
    FakeViewInterface *vi;
    std::unique_ptr<InputViewMan> viewMan;
    StubPane *root = nullptr;
    StubRootView *rootView = nullptr;
};

// ---- Points -------------------------------------------------------------------------------------

TEST(ViewManInput, WindowPointsBecomeWholeEditorPointsAndTheExcludedRectangleRefuses) {
    Editor editor;
    // Covers x 8 to 12 and y 18 to 22, small enough that a point left unconverted misses it.
    InputKnob *knob = editor.knob({8, 18, 4, 4});
    editor.play();
    editor.viewMan->setGUIScale(2.0f);
    editor.viewMan->getPages().setViewOffset(10, 20);

    // With offset 10 and scale 2, 30 gives (30 - 10) / 2 = 10, and 30.8 gives 10.4, which becomes
    // 10 as well. For y, (60 - 20) / 2 = 20.
    for (const float x : {30.0f, 30.8f}) {
        float px = x, py = 60;
        editor.viewMan->getInput().convertPoint(px, py);
        EXPECT_EQ(px, 10.0f) << x;
        EXPECT_EQ(py, 20.0f) << x;
        EXPECT_TRUE(editor.viewMan->handleMouseDown(x, 60, 0));
        editor.viewMan->getInput().handleMouseUp(x, 60, 0, 0);
        ASSERT_FALSE(knob->presses.empty());
        EXPECT_EQ(knob->presses.back().x, 10.0f);
        EXPECT_EQ(knob->presses.back().y, 20.0f);
    }
    // The hit test scales without the offset.
    EXPECT_EQ(editor.viewMan->getInput().getControlAtPoint(20, 40), knob);

    // Bound and with gestures on, the knob would answer a wheel step with a gesture and a new
    // value, so the empty log further down means something.
    knob->setPortParameter(0, editor.param("Osc1", "Vol"));
    knob->input().setUsesEditGestures(true);
    // The rectangle is in editor units: the converted point (10, 20) lies inside it, while the raw
    // window point (30, 60) would lie below its edge at 50.
    const AM_Rect excluded{0, 0, 50, 50};
    editor.viewMan->getPaint().setExcludedRect(&excluded);
    const size_t presses = knob->presses.size();
    EXPECT_FALSE(editor.viewMan->handleMouseDown(30, 60, 0));
    editor.viewMan->getInput().handleMouseWheel(30, 60, 0, 1.0f);
    EXPECT_EQ(knob->presses.size(), presses);
    EXPECT_EQ(editor.viewMan->getInput().getControlAtPoint(20, 40), nullptr);
    EXPECT_TRUE(editor.vi->gestures.empty());
    EXPECT_FLOAT_EQ(editor.vi->valueOf(editor.vi->idOf("Osc1", "Vol")), 70.0f);
}

TEST(ViewManInput, PressesDuringScriptLoadingAreRefused) {
    Editor editor;
    InputKnob *knob = editor.knob({0, 0, 20, 20});
    editor.play();
    // A step of 0 already counts as a setup in progress and -1 means none, so the second refusal
    // below comes from the drawing lock alone.
    editor.viewMan->getPaint().setTimedSetup(0);
    EXPECT_FALSE(editor.viewMan->handleMouseDown(5, 5, 0));
    editor.viewMan->getPaint().setTimedSetup(-1);
    editor.viewMan->getPaint().setNoDrawing(true);
    EXPECT_FALSE(editor.viewMan->handleMouseDown(5, 5, 0));
    EXPECT_TRUE(knob->presses.empty());
    testing::internal::CaptureStdout();
    // No press was taken, so the release has nothing to finish and just prints its notice.
    editor.viewMan->getInput().handleMouseUp(5, 5, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "MouseUp Without Tracking\n");
}

// ---- The GUI editor's selection -------------------------------------------------------------------

TEST(ViewManInput, SelectionByMouseFollowsTheEditorsRules) {
    struct Case {
        const char *name;
        void (*run)(Editor &);
    };
    // The lambdas capture nothing, which lets them be stored as plain function pointers. Each one
    // runs on an editor of its own.
    const Case cases[] = {
        {"shift-click selects, opens the inspector and drag-selects siblings only",
         [](Editor &e) {
             InputKnob *a = e.knob({0, 0, 20, 20});
             InputKnob *b = e.knob({40, 0, 20, 20});
             StubPane *other = e.pane({100, 100, 100, 100});
             InputKnob *c = e.knob({110, 110, 20, 20}, other);
             EXPECT_TRUE(e.viewMan->handleMouseDown(5, 5, kShift));
             EXPECT_TRUE(a->isSelected());
             EXPECT_EQ(a->inspections, 1);
             EXPECT_TRUE(a->presses.empty()) << "the press starts a rectangle selection";
             EXPECT_TRUE(e.viewMan->getInput().isDragSelecting());
             e.viewMan->getInput().handleMouseMove(45, 5, 0, 0);
             // The point lies on c, but c sits in another pane than a, where the drag began, so it
             // is passed over.
             e.viewMan->getInput().handleMouseMove(115, 115, 0, 0);
             EXPECT_TRUE(b->isSelected());
             EXPECT_FALSE(c->isSelected());
             EXPECT_TRUE(e.viewMan->getSelectionSet().hasMultipleSelection());
             // Shift again deselects, and the drag then deselects.
             EXPECT_TRUE(e.viewMan->handleMouseDown(5, 5, kShift));
             EXPECT_FALSE(a->isSelected());
             // The drag repeats what the first press did: that press deselected a, so moving over
             // b deselects b too.
             e.viewMan->getInput().handleMouseMove(45, 5, 0, 0);
             EXPECT_FALSE(b->isSelected());
             EXPECT_EQ(e.viewMan->getSelectionSet().getSelection(), nullptr);
         }},
        {"control-click duplicates the selection without bindings",
         [](Editor &e) {
             InputKnob *a = e.knob({0, 0, 20, 20});
             a->setPortParameter(0, e.param("Osc1", "Vol"));
             // Nothing is selected beforehand, so one click both picks the knob and copies it.
             e.viewMan->handleMouseDown(5, 5, kControlKey);
             const int children = e.rootView->countChildren();
             // The original and the copy, both in the root view.
             EXPECT_EQ(children, 2);
             auto *copy = dynamic_cast<InputKnob *>(e.viewMan->getCurrentControl());
             ASSERT_NE(copy, nullptr);
             EXPECT_NE(copy, a);
             EXPECT_EQ(copy->getParamInfo(0), nullptr);
             EXPECT_TRUE(copy->isSelected());
             EXPECT_FALSE(a->isSelected());
             EXPECT_EQ(copy->presses.size(), 1u) << "the press goes on with the copy";
         }},
        {"control-alt-click duplicates the selection keeping bindings",
         [](Editor &e) {
             InputKnob *a = e.knob({0, 0, 20, 20});
             a->setPortParameter(0, e.param("Osc1", "Vol"));
             // Alt added to control keeps the parameter on the copy. The option behind this is
             // raised for the copy alone and is off again afterwards.
             e.viewMan->handleMouseDown(5, 5, kControlKey | kAlt);
             auto *copy = dynamic_cast<InputKnob *>(e.viewMan->getCurrentControl());
             ASSERT_NE(copy, a);
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(copy->getParamInfo(0), a->getParamInfo(0));
             EXPECT_FALSE(e.viewMan->getOptions().isCloneWithSameParameters()) << "only during the copy";
         }},
        {"with firstClick the first click only selects",
         [](Editor &e) {
             InputKnob *a = e.knob({0, 0, 20, 20});
             auto *tree = new RecordingTree(e.viewMan.get(), AM_Rect{500, 0, 50, 50});
             e.root->addChildControl(tree, -1, false);
             EXPECT_TRUE(e.viewMan->handleMouseDown(5, 5, 0));
             EXPECT_TRUE(a->isSelected());
             EXPECT_TRUE(a->presses.empty());
             // The tree is told of the root view, the level that holds the knob, and not of the
             // knob itself.
             EXPECT_EQ(tree->levels, std::vector<AM_ViewControl *>{e.rootView});
             // The release ends the first click; the next press then finds the knob already
             // selected and reaches it.
             e.viewMan->getInput().handleMouseUp(5, 5, 0, 0);
             EXPECT_TRUE(e.viewMan->handleMouseDown(5, 5, 0));
             EXPECT_EQ(a->presses.size(), 1u);
         }},
        {"without firstClick the first click reaches the control",
         [](Editor &e) {
             InputKnob *a = e.knob({0, 0, 20, 20});
             e.viewMan->getOptions().setFirstClick(false);
             EXPECT_TRUE(e.viewMan->handleMouseDown(5, 5, 0));
             EXPECT_EQ(a->presses.size(), 1u);
         }},
        {"an immutable control passes the press to its mutable parent",
         [](Editor &e) {
             StubPane *p = e.pane({0, 0, 100, 100});
             InputKnob *a = e.knob({10, 10, 20, 20}, p);
             // Active, this subtree only, not mutable. Just the knob is fixed and the pane around
             // it stays mutable.
             a->setStates(true, true, false);
             e.viewMan->handleMouseDown(15, 15, 0);
             EXPECT_EQ(e.viewMan->getCurrentControl(), p);
             EXPECT_TRUE(p->isSelected());
             EXPECT_FALSE(a->isSelected());
         }},
        {"a press on a control whose ancestors are all immutable returns false",
         [](Editor &e) {
             InputKnob *a = e.knob({10, 10, 20, 20});
             e.root->setStates(true, true, false); // the whole tree
             // With the first click no longer reserved for selecting, the refusal below can come
             // only from the immutable tree.
             e.viewMan->getOptions().setFirstClick(false);
             EXPECT_FALSE(e.viewMan->handleMouseDown(15, 15, 0));
             EXPECT_FALSE(a->isSelected());
             EXPECT_TRUE(a->presses.empty());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        c.run(editor);
    }
}

// The second argument adds to the selection instead of replacing it. Passing null with false
// clears it.
TEST(ViewManInput, SelectControlRefusesImmutableLockedAndTheRootView) {
    Editor editor;
    InputKnob *a = editor.knob({0, 0, 20, 20});
    InputKnob *b = editor.knob({40, 0, 20, 20});
    InputKnob *fixed = editor.knob({80, 0, 20, 20});
    fixed->setStates(true, true, false);
    InputKnob *locked = editor.knob({120, 0, 20, 20});
    // The lock is one bit of the edit state, so it is added to the bits already there.
    locked->setEditState(locked->getEditState() | AM_ViewControl::kLocked);

    editor.viewMan->getSelectionSet().selectControl(a, true);
    editor.viewMan->getSelectionSet().selectControl(b, true);
    editor.viewMan->getSelectionSet().selectControl(fixed, true);
    editor.viewMan->getSelectionSet().selectControl(locked, true);
    editor.viewMan->getSelectionSet().selectControl(editor.rootView, true);
    EXPECT_EQ(editor.viewMan->getSelectionSet().getSelection(), a);
    // The selection is a chain through the controls in the order they were picked. The three
    // refused ones must leave no link, so b ends the chain.
    EXPECT_EQ(a->myNextSelected, b);
    EXPECT_EQ(b->myNextSelected, nullptr);
    EXPECT_FALSE(fixed->isSelected() || locked->isSelected() || editor.rootView->isSelected());
    editor.viewMan->getSelectionSet().selectControl(nullptr, false);
    EXPECT_EQ(editor.viewMan->getSelectionSet().getSelection(), nullptr);
    EXPECT_FALSE(a->isSelected());
}

// ---- Host gestures and undo steps -----------------------------------------------------------------

// The host's rule: every begin is closed by exactly one end of the same automatable id, and
// nothing else is sent.
void expectHostRule(const FakeViewInterface &inVi) {
    std::vector<int> open;
    for (const auto &g : inVi.gestures) {
        const ParamInfo *info = const_cast<FakeViewInterface &>(inVi).getParameterInfo(g.id);
        // A failing assertion returns from this helper alone, so the calling test carries on with
        // its own checks.
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(info->flags & ParamFlag::kAutomatable) << info->longName;
        if (g.begin) {
            EXPECT_EQ(std::count(open.begin(), open.end(), g.id), 0) << "begun twice: " << g.id;
            open.push_back(g.id);
        } else {
            const auto at = std::find(open.begin(), open.end(), g.id);
            ASSERT_NE(at, open.end()) << "an end without a begin: " << g.id;
            open.erase(at);
        }
    }
    EXPECT_TRUE(open.empty()) << "a begin left open";
}

// A begin and an end are two log entries, so one complete gesture counts as 2. A step is expected
// only where a value really changed.
TEST(ViewManInput, PressesAndWheelSeriesGivePairedGesturesAndOneUndoStep) {
    struct Case {
        const char *name;
        void (*run)(Editor &, InputKnob *);
        size_t gestures; // entries in the log
        int steps;
    };
    const Case cases[] = {
        {"press, drag and release",
         [](Editor &e, InputKnob *) {
             EXPECT_TRUE(e.viewMan->handleMouseDown(10, 10, 0));
             e.viewMan->getInput().handleMouseMove(10, 15, 0, 0);
             e.viewMan->getInput().handleMouseUp(10, 15, 0, 0);
         },
         2, 1},
        {"a press the widget declines",
         [](Editor &e, InputKnob *k) {
             k->takesPress = false;
             // The begin goes out before the knob gets to decline, so a matching end must follow,
             // but with nothing changed no undo step remains.
             EXPECT_FALSE(e.viewMan->handleMouseDown(10, 10, 0));
             EXPECT_EQ(e.viewMan->getUndo().getPending(), nullptr);
         },
         2, 0},
        {"five wheel notches end 20 ticks after the last",
         [](Editor &e, InputKnob *k) {
             // Without this the wheel opens no gesture, as the last case shows.
             k->input().setUsesEditGestures(true);
             for (int i = 0; i < 5; ++i)
                 e.viewMan->getInput().handleMouseWheel(10, 10, 0, 1.0f);
             // Nothing tells when a wheel series is over, so it is closed by time. After 19 ticks
             // only the begin is in the log; the 20th tick adds the end.
             for (int i = 0; i < 19; ++i)
                 e.viewMan->handleTimer();
             EXPECT_EQ(e.vi->gestures.size(), 1u) << "still open after 19 ticks";
             e.viewMan->handleTimer();
         },
         2, 1},
        {"five wheel notches end when the pointer leaves",
         [](Editor &e, InputKnob *k) {
             k->input().setUsesEditGestures(true);
             for (int i = 0; i < 5; ++i)
                 e.viewMan->getInput().handleMouseWheel(10, 10, 0, 1.0f);
             // This notch lands outside the knob and closes the series at once, without waiting
             // for the timer.
             e.viewMan->getInput().handleMouseWheel(300, 300, 0, 1.0f);
         },
         2, 1},
        {"a wheel gesture ends at the next press",
         [](Editor &e, InputKnob *k) {
             k->input().setUsesEditGestures(true);
             e.viewMan->getInput().handleMouseWheel(10, 10, 0, -1.0f);
             // Closes the gesture of the wheel first and then opens one for the press, which makes
             // four entries. The press does not drag, so the wheel's change is the only step.
             e.viewMan->handleMouseDown(10, 10, 0);
             e.viewMan->getInput().handleMouseUp(10, 10, 0, 0);
         },
         4, 1},
        {"a control without edit gestures sends none on the wheel",
         [](Editor &e, InputKnob *) {
             e.viewMan->getInput().handleMouseWheel(10, 10, 0, 1.0f);
             EXPECT_EQ(e.viewMan->getInput().getWheelControl(), nullptr);
         },
         0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        InputKnob *knob = editor.knob({0, 0, 20, 20});
        knob->setPortParameter(0, editor.param("Osc1", "Vol"));   // automatable
        // Bound as a trap: the host rule check fails if a gesture is ever sent for this second
        // port.
        knob->setPortParameter(1, editor.param("Env1", "Marks")); // not automatable
        editor.play();
        c.run(editor, knob);
        EXPECT_EQ(editor.vi->gestures.size(), c.gestures);
        expectHostRule(*editor.vi);
        EXPECT_EQ(editor.steps(), c.steps);
        if (!editor.vi->gestures.empty()) {
            EXPECT_EQ(editor.vi->gestures[0].id, editor.vi->idOf("Osc1", "Vol"));
        }
    }
}

// Deleting a held control has to send the missing end, or the host would wait for it. The log then
// holds the begin of the press and the end from the deletion.
TEST(ViewManInput, AControlDeletedDuringAPressClosesItsGestures) {
    Editor editor;
    InputKnob *knob = editor.knob({0, 0, 20, 20});
    knob->setPortParameter(0, editor.param("Osc1", "Vol"));
    editor.play();
    ASSERT_TRUE(editor.viewMan->handleMouseDown(10, 10, 0));
    editor.viewMan->getUndo().clear(); // the step's record points at the knob
    // Takes the knob out of the tree first, so that its parent keeps no pointer to a deleted
    // object.
    knob->unlink();
    delete knob;
    EXPECT_EQ(editor.vi->gestures.size(), 2u);
    expectHostRule(*editor.vi);
}

// Five notches take the value from 70 to 75. A single undo must bring back 70 and not 74, because
// the whole series is one step.
TEST(ViewManInput, AWheelStepChangesTheValueAndUndoRestoresTheSeries) {
    Editor editor;
    InputKnob *knob = editor.knob({0, 0, 20, 20});
    knob->input().setUsesEditGestures(true);
    knob->setPortParameter(0, editor.param("Osc1", "Vol"));
    editor.play();
    const int vol = editor.vi->idOf("Osc1", "Vol");
    for (int i = 0; i < 5; ++i)
        editor.viewMan->getInput().handleMouseWheel(10, 10, 0, 1.0f);
    EXPECT_FLOAT_EQ(editor.vi->valueOf(vol), 75.0f);
    // Twenty ticks without a notch close the series; until then its step is not finished.
    for (int i = 0; i < 20; ++i)
        editor.viewMan->handleTimer();
    editor.viewMan->getUndo().undo();
    EXPECT_FLOAT_EQ(editor.vi->valueOf(vol), 70.0f);
}

// ---- Keys -------------------------------------------------------------------------------------------

TEST(ViewManInput, KeysWhileTheMouseIsHeldStayUnhandled) {
    Editor editor;
    editor.knob({0, 0, 20, 20});
    editor.play();
    // There is no release in this test, so the mouse counts as held when the key arrives.
    ASSERT_TRUE(editor.viewMan->handleMouseDown(10, 10, 0));
    testing::internal::CaptureStdout();
    // Alt with u is the undo shortcut in the editor, so it would have an effect if it were let
    // through.
    EXPECT_FALSE(editor.viewMan->handleKeyDown('u', kAlt, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no key events while mousing please!\n");
}

// Repeated arrow keys share one pending record, which the next press puts into the undo list.
TEST(ViewManInput, ArrowKeysInTheEditorMoveTheSelectionAsOneStepCommittedByTheNextClick) {
    Editor editor;
    editor.editorFlag();
    InputKnob *knob = editor.knob({100, 100, 20, 20});
    editor.viewMan->getSelectionSet().selectControl(knob, true);
    // Each key moves the knob one unit to the left, so three of them take x from 100 to 97.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(editor.viewMan->handleKeyDown(28, 0, 0));
    EXPECT_EQ(knob->geometry().getBounds().x, 97.0f);
    EXPECT_TRUE(editor.viewMan->getInput().isKeyMovePending());
    ASSERT_NE(editor.viewMan->getUndo().getPending(), nullptr);
    EXPECT_STREQ(editor.viewMan->getUndo().getPending()->getName(), "move");
    // The move is still pending and so not yet counted.
    EXPECT_EQ(editor.steps(), 0);
    // The point is away from the knob: any press ends the series, whatever it hits.
    editor.viewMan->handleMouseDown(500, 300, 0);
    EXPECT_EQ(editor.steps(), 1);
    // One undo takes back all three moves together.
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(knob->geometry().getBounds().x, 100.0f);
}

TEST(ViewManInput, DeleteAndBackspaceAreTwoKeysThatBothDeleteTheSelection) {
    for (const int key : {AM_ViewMan::kKeyBackspace, AM_ViewMan::kKeyDelete}) {
        Editor editor;
        editor.editorFlag();
        InputKnob *a = editor.knob({0, 0, 20, 20});
        // A second knob, so that the remaining count of 1 shows that only the selected one was
        // deleted.
        editor.knob({40, 0, 20, 20});
        editor.viewMan->getSelectionSet().selectControl(a, true);
        EXPECT_TRUE(editor.viewMan->handleKeyDown(key, 0, 0)) << key;
        EXPECT_EQ(editor.rootView->countChildren(), 1) << key;
        EXPECT_EQ(editor.viewMan->getSelectionSet().getSelection(), nullptr) << key;
    }
    // If the two codes were equal, the loop above would just test one key twice.
    EXPECT_NE(AM_ViewMan::kKeyBackspace, AM_ViewMan::kKeyDelete);
}

TEST(ViewManInput, EditorKeysDeleteTabEscapeAndPanels) {
    Editor editor;
    editor.editorFlag();
    InputKnob *a = editor.knob({0, 0, 20, 20});
    InputKnob *b = editor.knob({40, 0, 20, 20});
    auto *panel = new StubPane(editor.viewMan.get(), AM_Rect{300, 0, 100, 100});
    // The i key below hides and shows this pane, whose name carries the same letter between the
    // stars.
    panel->setName("*i*Inspector");
    editor.root->addChildControl(panel, -1, false);
    b->setVisible(true, -1, false);

    editor.viewMan->getSelectionSet().selectControl(a, true);
    // Tab hands the selection on to the next control and opens the inspector for it.
    EXPECT_TRUE(editor.viewMan->handleKeyDown(9, 0, 0)); // tab
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(b->inspections, 1);

    EXPECT_TRUE(editor.viewMan->handleKeyDown('i', 0, 0));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(editor.viewMan->handleKeyDown('i', 0, 0));
    EXPECT_TRUE(panel->isVisible());
    // Later siblings are painted over earlier ones, so showing a panel also moves it to the end of
    // its parent's children.
    EXPECT_EQ(panel->getNextSibling(), nullptr) << "a shown panel draws on top";
    testing::internal::CaptureStdout();
    // No pane for this key exists here, so it prints a notice and counts as not handled.
    EXPECT_FALSE(editor.viewMan->handleKeyDown('C', 0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no ColoursPane detected!\n");

    const bool firstClick = editor.viewMan->getOptions().getFirstClick();
    EXPECT_TRUE(editor.viewMan->handleKeyDown('f', 0, 0));
    EXPECT_NE(editor.viewMan->getOptions().getFirstClick(), firstClick);

    EXPECT_TRUE(editor.viewMan->handleKeyDown(8, 0, 0)); // backspace deletes b with undo
    EXPECT_EQ(editor.rootView->countChildren(), 1);
    EXPECT_EQ(editor.viewMan->getSelectionSet().getSelection(), nullptr);
    // Undo brings the knob back but not its selection, which is why the next backspace finds
    // nothing to delete.
    editor.viewMan->handleKeyDown('u', kAlt, 0);
    EXPECT_EQ(editor.rootView->countChildren(), 2);
    EXPECT_FALSE(editor.viewMan->handleKeyDown(8, 0, 0)) << "nothing selected";

    editor.viewMan->setEditMode(false);
    EXPECT_FALSE(editor.viewMan->isEditMode());
    // Escape leads from normal use back to editing, and the change reaches the single controls
    // too, as the bit on a shows.
    EXPECT_TRUE(editor.viewMan->handleKeyDown(27, 0, 0));
    EXPECT_TRUE(editor.viewMan->isEditMode());
    EXPECT_TRUE(a->getEditState() & AM_ViewControl::kEditMode);
}

TEST(ViewManInput, EachArrowMovesToTheNeighbourOnItsSideAndNamesItsDirection) {
    //      n
    //  w   m   e
    //      s
    struct Case {
        int key;
        char to;
        int direction;
    };
    // The keys and directions do not run in the same order: up is key 30 but direction 2, and
    // right is key 29 but direction 3.
    const Case cases[] = {{28, 'w', 1}, {30, 'n', 2}, {29, 'e', 3}, {31, 's', 4}};
    for (const Case &c : cases) {
        Editor editor;
        editor.viewMan->keyControl = true;
        InputKnob *m = editor.knob({100, 100, 20, 20});
        const std::pair<char, InputKnob *> around[] = {{'w', editor.knob({0, 100, 20, 20})},
                                                       {'e', editor.knob({200, 100, 20, 20})},
                                                       {'n', editor.knob({100, 0, 20, 20})},
                                                       {'s', editor.knob({100, 200, 20, 20})}};
        // A control without a parameter does not accept the keyboard, so the middle knob and its
        // neighbours all need one.
        m->setPortParameter(0, editor.param("Osc1", "Vol"));
        for (const auto &[name, knob] : around)
            knob->setPortParameter(0, editor.param("Osc1", "Vol"));
        editor.play();
        editor.viewMan->setCurrentControl(m);
        EXPECT_TRUE(editor.viewMan->handleKeyDown(c.key, 0, 0)) << c.key;
        for (const auto &[name, knob] : around) {
            if (name == c.to) {
                EXPECT_EQ(editor.viewMan->getCurrentControl(), knob) << c.key << " to " << name;
            }
        }
        EXPECT_EQ(editor.viewMan->getInput().getNavigationDirection(), c.direction) << c.key;
        // The anchor is where the run of arrow keys began, so after the first move it is the
        // control that was left.
        EXPECT_EQ(editor.viewMan->getInput().getNavigationAnchor(), m) << c.key;
    }
}

// The anchor stays at the start of a run along one axis, which keeps a sideways run from drifting
// to another row.
TEST(ViewManInput, ArrowNavigationKeepsTheRowAndResetsTheAnchorOnAnAxisChange) {
    Editor editor;
    editor.viewMan->keyControl = true;
    //  a . b . . c      (b a little lower; e lower still, near b)
    //  g       e   f
    InputKnob *a = editor.knob({0, 0, 20, 20});
    InputKnob *b = editor.knob({100, 10, 20, 20});
    // From y 28 to 48 it overlaps b (10 to 30) by a little, but lies wholly below the row of a (0
    // to 20).
    InputKnob *e = editor.knob({180, 28, 20, 20});
    InputKnob *c = editor.knob({300, 0, 20, 20});
    InputKnob *f = editor.knob({300, 60, 20, 20});
    InputKnob *g = editor.knob({0, 60, 20, 20});
    for (InputKnob *k : {a, b, c, e, f, g})
        k->setPortParameter(0, editor.param("Osc1", "Vol"));
    editor.play();
    editor.viewMan->setCurrentControl(a);

    EXPECT_TRUE(editor.viewMan->handleKeyDown(29, 0, 0));
    EXPECT_EQ(editor.viewMan->getCurrentControl(), b);
    EXPECT_TRUE(editor.viewMan->handleKeyDown(29, 0, 0));
    EXPECT_EQ(editor.viewMan->getCurrentControl(), c) << "e lies nearer but off the row";
    EXPECT_EQ(editor.viewMan->getInput().getNavigationAnchor(), a);
    // Turning from right to down starts a new run, so the anchor jumps from a to c, the control
    // the run starts from.
    EXPECT_TRUE(editor.viewMan->handleKeyDown(31, 0, 0));
    EXPECT_EQ(editor.viewMan->getCurrentControl(), f);
    EXPECT_EQ(editor.viewMan->getInput().getNavigationAnchor(), c);
    EXPECT_EQ(editor.viewMan->getInput().getNavigationDirection(), 4);
    EXPECT_TRUE(editor.viewMan->handleKeyDown(31, 0, 0)) << "nothing below: handled, unchanged";
    EXPECT_EQ(editor.viewMan->getCurrentControl(), f);
    // A key without a meaning is not handled, and it also ends the run by setting the direction
    // back to 0.
    EXPECT_FALSE(editor.viewMan->handleKeyDown('z', 0, 0));
    EXPECT_EQ(editor.viewMan->getInput().getNavigationDirection(), 0);
}

// Codes that need no translation, such as 48 and 90, pass unchanged, others become a letter or an
// arrow key, and the rest give 0. Codes outside the table, such as -5 and 256, must give 0 as
// well. Up and right cross over: 38 becomes 30 and 39 becomes 29.
TEST(ViewManInput, TranslateVirtualKeyTable) {
    const struct {
        int code, key;
    } rows[] = {{102, 0}, {70, 70}, {112, 'g'}, {113, 'c'}, {114, 's'}, {115, 'i'}, {116, 'h'},
                {200, 0}, {-5, 0},  {256, 0},   {48, 48},   {90, 90},   {27, 27},   {37, 28},
                {39, 29}, {38, 30}, {40, 31},   {8, 0},     {13, 0},    {127, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(AM_InputRouter::translateVirtualKey(row.code), row.key) << row.code;
}

// ---- Typed entry ------------------------------------------------------------------------------------

class NoValueInterface : public FakeViewInterface {
  public:
    // Withholds the value of one parameter while its info is still available, so a knob can be
    // bound to something it cannot read.
    const void *getParameterValue(int inId) override {
        return inId == idOf("Osc1", "Wave") ? nullptr : FakeViewInterface::getParameterValue(inId);
    }
};

// Digits are collected until Enter, which comes as 13 or 3; steps apply at once. Both start from
// the fake's values, 70 for Vol and 0 for Wave.
TEST(ViewManInput, TypedEntryAndSteps) {
    struct Case {
        const char *name;
        const char *module, *key;
        std::vector<std::pair<int, uint32_t>> keys;
        float expected;
    };
    // Results are held within the range: w goes 70, 80, 90, 100 and stays there, and x on Wave
    // would give 10 but stops at 3. Typing 2.7 for a whole number gives 2. In the last row k
    // throws the typed 5 away, so Enter has nothing to set.
    const Case cases[] = {
        {"1 2 5 Enter on 0..100 stops at 100",
         "Osc1",
         "Vol",
         {{'1', 0}, {'2', 0}, {'5', 0}, {13, 0}},
         100.0f},
        {"4 . 5 Enter", "Osc1", "Vol", {{'4', 0}, {'.', 0}, {'5', 0}, {13, 0}}, 4.5f},
        {"whole numbers read as integers", "Osc1", "Wave", {{'2', 0}, {'.', 0}, {'7', 0}, {3, 0}}, 2.0f},
        {"+ with shift on a whole number steps 1", "Osc1", "Wave", {{'+', kShift}}, 1.0f},
        {"s with shift on a continuous one steps 0.01", "Osc1", "Vol", {{'s', kShift}}, 70.01f},
        {"- with control steps 10", "Osc1", "Vol", {{'-', kControlKey}}, 60.0f},
        {"w steps 10 up, to the maximum", "Osc1", "Vol", {{'w', 0}, {'w', 0}, {'w', 0}, {'w', 0}}, 100.0f},
        {"y steps 0.01 down on a continuous one", "Osc1", "Vol", {{'y', 0}}, 69.99f},
        {"x steps 10 up on a whole number", "Osc1", "Wave", {{'x', 0}}, 3.0f},
        {"Enter without digits does nothing", "Osc1", "Vol", {{13, 0}}, 70.0f},
        {"another key ends the entry", "Osc1", "Vol", {{'5', 0}, {'k', 0}, {13, 0}}, 70.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        editor.viewMan->keyControl = true;
        InputKnob *knob = editor.knob({0, 0, 20, 20});
        knob->setPortParameter(0, editor.param(c.module, c.key));
        editor.play();
        editor.viewMan->setCurrentControl(knob);
        for (const auto &[key, modifiers] : c.keys)
            editor.viewMan->handleKeyDown(key, modifiers, 0);
        // Steps of 0.01 are not exact in a float, so the comparison allows a small difference.
        EXPECT_NEAR(editor.vi->valueOf(editor.vi->idOf(c.module, c.key)), c.expected, 1e-4);
    }
}

TEST(ViewManInput, TypedTextKeepsTenCharactersAndStepsNeedAValue) {
    NoValueInterface vi;
    Editor editor(&vi);
    editor.viewMan->keyControl = true;
    InputKnob *knob = editor.knob({0, 0, 20, 20});
    knob->setPortParameter(0, editor.param("Osc1", "Vol"));
    editor.play();
    editor.viewMan->setCurrentControl(knob);
    // Sends 1 to 9, then 1 and 2. The text is full after ten characters, so the final 2 is
    // dropped.
    for (int i = 0; i < 11; ++i)
        editor.viewMan->handleKeyDown('1' + (i % 9), 0, 0);
    EXPECT_STREQ(AM_ViewControl::ourTypedText, "1234567891");
    EXPECT_STREQ(editor.viewMan->getInfoLines().getInfoLine(0).title, "Number");
    EXPECT_STREQ(editor.viewMan->getInfoLines().getInfoLine(0).text, "1234567891");
    // A press ends the entry.
    editor.viewMan->handleMouseDown(10, 10, 0);
    editor.viewMan->getInput().handleMouseUp(10, 10, 0, 0);
    EXPECT_FALSE(AM_ViewControl::ourEntryActive);

    knob->setPortParameter(0, editor.param("Osc1", "Wave"));
    // Forgets earlier calls, so that the empty list below speaks for the two keys that follow.
    vi.setCalls.clear();
    // A step is worked out from the current value. With none to read, the key is not handled and
    // nothing is set.
    EXPECT_FALSE(editor.viewMan->handleKeyDown('a', 0, 0));
    EXPECT_FALSE(editor.viewMan->handleKeyDown('s', 0, 0));
    EXPECT_TRUE(vi.setCalls.empty());
}

// Takes the conditions one at a time: the manager must allow key control, and the port must have a
// parameter that can be typed.
TEST(ViewManInput, KeyControlNeedsAnEnabledManagerAndATypeablePort) {
    Editor editor;
    InputKnob *knob = editor.knob({0, 0, 20, 20});
    knob->setPortParameter(0, editor.param("Osc1", "Vol"));
    EXPECT_FALSE(knob->acceptsKeyControl()) << "key control off";
    editor.viewMan->keyControl = true;
    EXPECT_TRUE(knob->acceptsKeyControl());
    knob->setPortParameter(0, editor.param("PCore", "SelMod")); // display only
    EXPECT_FALSE(knob->acceptsKeyControl());
    knob->setPortParameter(0, nullptr);
    EXPECT_FALSE(knob->acceptsKeyControl());
    EXPECT_FALSE(editor.rootView->acceptsKeyControl());
}

// ---- Double click and drag and drop -------------------------------------------------------------

TEST(ViewManInput, DoubleClickRenamesThroughTheNameFieldWithTheRenameRules) {
    Editor editor;
    InputKnob *knob = editor.knob({0, 0, 20, 20});
    InputKnob *other = editor.knob({40, 0, 20, 20});
    other->setName("Taken");
    knob->setName("Old");
    for (const char *typed : {"ab", "Taken", "Fresh"}) {
        editor.viewMan->getInput().handleDoubleClick(5, 5, 0);
        ASSERT_FALSE(editor.viewMan->textFields.empty());
        const auto &field = editor.viewMan->textFields.back();
        EXPECT_EQ(field.control, knob);
        EXPECT_EQ(field.code, 32);
        EXPECT_EQ(field.capacity, 32);
        EXPECT_FALSE(field.multiLine);
        EXPECT_EQ(AM_ViewControl::ourPendingRename, knob);
        editor.viewMan->completeTextField(typed);
        EXPECT_EQ(AM_ViewControl::ourPendingRename, nullptr);
    }
    EXPECT_STREQ(knob->getName(), "Fresh");
    EXPECT_EQ(editor.viewMan->textFields.size(), 3u);

    editor.play();
    editor.viewMan->getInput().handleDoubleClick(5, 5, 0);
    // A count of 1 also shows that none of the three earlier double clicks reached the knob.
    EXPECT_EQ(knob->doubleClicks, 1) << "outside edit mode the control's own double click";
}

class DropKnob : public InputKnob, public AM_DragDropHooks {
  public:
    using InputKnob::InputKnob;
    bool dragOver(float, float, uint32_t, int32_t inState) override {
        log.push_back("over " + std::to_string(inState));
        return true;
    }
    bool dragLeave() override {
        log.push_back("leave");
        return false;
    }
    // The data is read as text up to its zero, and the size that is passed along does not count
    // that zero.
    bool dropData(float, float, uint32_t, const void *inData, int32_t inSize, int32_t inKind) override {
        log.push_back(std::string("drop ") + static_cast<const char *>(inData) + " " +
                      std::to_string(inSize) + " " + std::to_string(inKind));
        return true;
    }
    std::vector<std::string> log;
};

// At most one control is under the drag. Moving on to b sends a leave to a, and a drop is followed
// by a leave as well.
TEST(ViewManInput, DragAndDropReachTheControlUnderThePoint) {
    Editor editor;
    auto *a = new DropKnob(editor.viewMan.get(), AM_Rect{0, 0, 20, 20});
    auto *b = new DropKnob(editor.viewMan.get(), AM_Rect{40, 0, 20, 20});
    editor.rootView->addChildControl(a, -1, false);
    editor.rootView->addChildControl(b, -1, false);
    editor.play();
    EXPECT_TRUE(editor.viewMan->getInput().dragOver(5, 5, 0, 1));
    EXPECT_TRUE(editor.viewMan->getInput().dragOver(45, 5, 0, 1));
    // The result is false although dropData returns true, so accepting the data is not what the
    // caller gets to see.
    EXPECT_FALSE(editor.viewMan->getInput().dragDrop(45, 5, 0, "kpr", 3, 2));
    EXPECT_EQ(a->log, (std::vector<std::string>{"over 1", "leave"}));
    EXPECT_EQ(b->log, (std::vector<std::string>{"over 1", "drop kpr 3 2", "leave"}));
}

} // namespace

} // namespace viewmaninputtest
