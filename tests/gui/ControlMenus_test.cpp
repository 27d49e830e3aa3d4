// The GUI editor's edit menu through the recorded pop-up, its commands, the assign menu, and the
// press, drag and release of controls in edit mode.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include "gui/AM_Colour.h"
#include "gui/AM_UndoObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace controlmenustest {

using namespace guirig;

namespace {

// The third argument that contextMenu passes to handleMouseDown to open the edit menu; the plain
// presses of the first test pass 0 instead.
constexpr uint32_t kSecondary = 2;

// Rows: "M0" .. "M<n-1>", one continuous parameter "P" ("M3 P") each.
std::vector<FakeViewInterface::Row> moduleRows(int inModules) {
    // The rows keep bare c_str() pointers, so the strings must outlive this function. A second
    // call clears them and leaves the rows of the first dangling: a fake interface built from such
    // rows must be finished with before the next call.
    static std::vector<std::string> names;
    names.clear();
    names.reserve(static_cast<size_t>(inModules) * 2);
    for (int m = 0; m < inModules; ++m) {
        names.push_back("M" + std::to_string(m));
        names.push_back("M" + std::to_string(m) + " P");
    }
    // The pointers are taken only now that the list is full, since a string that moved would leave
    // its row with a stale pointer. Module 3 takes names[6], "M3", as its module and names[7], "M3
    // P", as its long name.
    std::vector<FakeViewInterface::Row> rows;
    for (int m = 0; m < inModules; ++m)
        rows.push_back({names[2 * m].c_str(), "P", names[2 * m + 1].c_str(), k_float, 0, 1, 0, 0x4});
    return rows;
}

// A pane that names only its first layer and records the layer commands it receives. Layers
// without a name show up in the menus under their number counted from 1, so a test can reach both
// kinds: "Front" for layer 0, "Layer 4" for layer 3.
class LayeredPane : public StubPane {
  public:
    using StubPane::StubPane;
    const char *getLayerName(int inLayer) const override { return inLayer == 0 ? "Front" : nullptr; }
    void selectLayer(int inLayer) override { selected.push_back(inLayer); }
    void addLayer() override { ++added; }
    std::vector<int> selected;
    int added = 0;
};

// A provider of ports for listener slots (its name begins with '_').
class Provider : public StubKnob {
  public:
    using StubKnob::StubKnob;
};

// Builds a view manager with a pane in edit mode, on which the tests place their knobs. A caller
// that passes its own interface must keep it alive longer than the Editor, which stores only the
// pointer; without one, ownVi is used. The controls are made with new and handed to the tree, and
// nothing here deletes them.
struct Editor {
    explicit Editor(FakeViewInterface *inVi = nullptr) : vi(inVi ? inVi : &ownVi) {
        registerStubControls();
        AM_ViewControl::resetClassState();
        viewMan = std::make_unique<HeadlessViewMan>(vi);
        viewMan->getRegistry().registerControlTypes();
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        rootView = new StubRootView(viewMan.get(), AM_Rect{0, 0, 600, 400});
        root->addChildControl(rootView, -1, false);
        viewMan->setRootView(rootView);
        pane = new LayeredPane(viewMan.get(), AM_Rect{0, 0, 400, 300});
        rootView->addChildControl(pane, -1, false);
        // The loaded GUI's top control leaves edit mode and enters it again: the editor is on.
        viewMan->setEditMode(false);
        viewMan->setEditMode(true);
    }
    // Adds a knob to the pane. The pane starts at (0, 0), as its parents do, so the bounds given
    // here are also the coordinates a test clicks on.
    StubKnob *knob(AM_Rect inBounds) {
        auto *control = new StubKnob(viewMan.get(), inBounds);
        pane->addChildControl(control, -1, false);
        return control;
    }
    // The menu of a context click on the point, answered with the choice (none: closed).
    std::vector<std::string> contextMenu(float inX, float inY, const char *inChoice = nullptr) {
        // The choice must be in place before the press, because the press itself runs the menu. It
        // is cleared afterwards so that a later call without a choice really closes its menu.
        if (inChoice)
            viewMan->choices = {inChoice};
        // Menus of earlier clicks are dropped first; an empty result then means that this click
        // opened none. The returned texts are those shown before the choice took effect, so a test
        // that wants to see the effect has to open the menu again.
        viewMan->menus.clear();
        viewMan->handleMouseDown(inX, inY, kSecondary);
        viewMan->choices.clear();
        return viewMan->menus.empty() ? std::vector<std::string>{} : viewMan->menus.back();
    }
    int groups() const {
        int count = 0;
        for (AM_UndoObject *g = viewMan->getUndo().getList(); g; g = g->nextRecord())
            ++count;
        return count;
    }
    // Declared ahead of vi and viewMan: members are destroyed in reverse order, so the view
    // manager is gone before the interface it points to.
    FakeViewInterface ownVi;
    FakeViewInterface *vi;
    std::unique_ptr<HeadlessViewMan> viewMan;
    StubPane *root = nullptr;
    StubRootView *rootView = nullptr;
    LayeredPane *pane = nullptr;
};

// Compares whole texts in the flat list, whatever submenu they stand in. Tests that care where an
// entry is filed use findMenuPath, which gives 0 for a path that does not exist.
bool contains(const std::vector<std::string> &inTexts, const std::string &inText) {
    return std::find(inTexts.begin(), inTexts.end(), inText) != inTexts.end();
}

// ---- Press, drag, release in edit mode -------------------------------------------------------------

TEST(ControlMenus, EditModePressesSelectMoveAndResize) {
    // One press, drag and release per row. For the body, the drag of (27, 13) leads to (127, 113),
    // which snaps to (120, 120). The left handle dragged by -20 takes x from 100 to 80 and the
    // width from 40 to 60, so the right edge stays at 140. The same corner press that resizes to
    // 60 by 60 moves the control once kAlwaysMoves is set.
    struct Case {
        const char *name;
        uint32_t extraState;
        float pressX, pressY, dragX, dragY;
        AM_Rect expected;
        // Expected result of the press, and also whether the gesture leaves an undo step.
        bool tracks;
    };
    // A selected control at (100, 100, 40, 40) under a 20-pixel grid.
    const Case cases[] = {
        {"the body moves, snapped to the grid", 0, 120, 120, 147, 133, {120, 120, 40, 40}, true},
        {"the bottom right handle resizes", 0, 138, 138, 158, 158, {100, 100, 60, 60}, true},
        {"the left handle moves the left edge", 0, 101, 120, 81, 120, {80, 100, 60, 40}, true},
        {"with 0x80000 a handle moves",
         AM_ViewControl::kAlwaysMoves,
         138,
         138,
         158,
         158,
         {120, 120, 40, 40},
         true},
        {"a locked control stays", AM_ViewControl::kLocked, 120, 120, 160, 160, {100, 100, 40, 40}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Editor editor;
        // The knob is not selected beforehand; with this option off, the single press below is
        // enough to select it and start the drag.
        editor.viewMan->getOptions().setFirstClick(false);
        StubKnob *knob = editor.knob({100, 100, 40, 40});
        knob->setEditState(knob->getEditState() | c.extraState);
        EXPECT_EQ(editor.viewMan->handleMouseDown(c.pressX, c.pressY, 0), c.tracks);
        // Checked for the locked control too: a press shows its bounds even though no drag
        // follows.
        EXPECT_STREQ(editor.viewMan->getInfoLines().getInfoLine(1).title, "Bounds");
        EXPECT_EQ(editor.viewMan->getInfoLines().getInfoLine(1).control, knob);
        // The move and the release are sent even when the press was refused, to prove that a
        // locked control ignores them as well.
        editor.viewMan->getInput().handleMouseMove(c.dragX, c.dragY, 0, 0);
        editor.viewMan->getInput().handleMouseUp(c.dragX, c.dragY, 0, 0);
        const AM_Rect b = knob->geometry().getBounds();
        EXPECT_EQ(b.x, c.expected.x);
        EXPECT_EQ(b.y, c.expected.y);
        EXPECT_EQ(b.w, c.expected.w);
        EXPECT_EQ(b.h, c.expected.h);
        EXPECT_EQ(knob->getEditState() & AM_ViewControl::kDragBits, 0u);
        // A whole drag makes a single step, so one undo brings back both place and size. Looking
        // at x and w is enough, as the rows that track change at least one of them.
        EXPECT_EQ(editor.groups(), c.tracks ? 1 : 0);
        if (c.tracks) {
            editor.viewMan->getUndo().undo();
            EXPECT_EQ(knob->geometry().getBounds().x, 100.0f);
            EXPECT_EQ(knob->geometry().getBounds().w, 40.0f);
        }
    }
}

TEST(ControlMenus, AContextClickOpensTheEditMenuWithoutMoving) {
    Editor editor;
    StubKnob *knob = editor.knob({100, 100, 40, 40});
    knob->setName("Cutoff");
    // No choice is given, so the menu is closed unanswered and whatever changed afterwards would
    // come from the click alone.
    const std::vector<std::string> menu = editor.contextMenu(120, 120);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[0], "Cutoff");
    for (const char *text : {"Parameters", "Listeners", "Graphics", "Colours", "LayerMask", "bring to front",
                             "send to back", "locked", "Rename Control"})
        EXPECT_TRUE(contains(menu, text)) << text;
    EXPECT_FALSE(contains(menu, "create control")) << "root controls only";
    EXPECT_FALSE(contains(menu, "Select Children"));
    // A context click must not start a drag. If it did, the move that follows would carry the knob
    // away, since no release was sent.
    EXPECT_FALSE(editor.viewMan->getInput().isTracking());
    editor.viewMan->getInput().handleMouseMove(160, 160, 0, 0);
    EXPECT_EQ(knob->geometry().getBounds().x, 100.0f);
    EXPECT_EQ(editor.groups(), 0);

    // This point is inside the pane but clear of the knob, which ends at 140, so the pane itself
    // answers with the entries meant for controls that hold others.
    const std::vector<std::string> paneMenu = editor.contextMenu(350, 250);
    EXPECT_TRUE(contains(paneMenu, "create control"));
    EXPECT_TRUE(contains(paneMenu, "Select Children"));
    EXPECT_TRUE(contains(paneMenu, "reassign children"));
}

TEST(ControlMenus, ParametersMenuIsCompleteUpToAHundredPortsTimesModules) {
    for (const int modules : {20, 60}) {
        SCOPED_TRACE(modules);
        // Declared before the editor so that it is destroyed after it.
        FakeViewInterface vi(moduleRows(modules));
        Editor editor(&vi);
        StubKnob *knob = editor.knob({100, 100, 40, 40}); // two ports
        const std::vector<std::string> menu = editor.contextMenu(120, 120);
        // The knob's two ports times 20 modules give 40 entries, and the menu lists the modules
        // together. With 60 modules there would be 120, over the limit of 100, so it shows one
        // module at a time and offers "Select Module" to change it.
        const bool complete = 2 * modules <= 100;
        EXPECT_EQ(contains(menu, "Select Module"), !complete);
        EXPECT_EQ(contains(menu, "Module: M0"), !complete);
        if (complete) {
            EXPECT_GT(editor.viewMan->findMenuPath("Parameters/Value/M7/M7 P"), 0);
            EXPECT_EQ(editor.viewMan->findMenuPath("Parameters/Meter/M7/M7 P"), 0) << "a meter port";
            editor.contextMenu(120, 120, "Parameters/Value/M7/M7 P");
            ASSERT_NE(knob->getParamInfo(0), nullptr);
            EXPECT_STREQ(knob->getParamInfo(0)->longName, "M7 P");
            // The ticks are set while a menu is being filled, so it has to be opened again to show
            // the new binding. A bound entry carries both bits of 0x60000.
            editor.contextMenu(120, 120);
            const int item = editor.viewMan->findMenuPath("Parameters/Value/M7/M7 P");
            EXPECT_EQ(editor.viewMan->getMenus().getItem(item).flags & 0x60000, 0x60000)
                << "the bound one is ticked";
        } else {
            // With a single module on show the path has no module level: "Value/M0 P" here,
            // "Value/M7/M7 P" in the complete menu.
            EXPECT_GT(editor.viewMan->findMenuPath("Parameters/Value/M0 P"), 0);
            EXPECT_EQ(editor.viewMan->findMenuPath("Parameters/Value/M5 P"), 0);
            // Picking a module binds nothing. It only changes which module the next menu shows,
            // hence the second click to reach "M5 P".
            editor.contextMenu(120, 120, "Parameters/Select Module/M5");
            EXPECT_EQ(knob->menus().getParameterMenuModule(), 5);
            const std::vector<std::string> again = editor.contextMenu(120, 120, "Parameters/Value/M5 P");
            EXPECT_TRUE(contains(again, "Module: M5"));
            ASSERT_NE(knob->getParamInfo(0), nullptr);
            EXPECT_STREQ(knob->getParamInfo(0)->longName, "M5 P");
            AM_ControlMenus::ourParameterMenuModule = 999; // out of range: the first module
            EXPECT_TRUE(contains(editor.contextMenu(120, 120), "Module: M0"));
        }
    }
}

TEST(ControlMenus, LayerMaskTogglesEveryLayerAndKeepsTheLastBit) {
    struct Case {
        int32_t mask;
        const char *choice;
        int32_t expected;
    };
    // Menu numbers are one above the bit: "Layer 4" is bit 3. Toggling it in a mask of 8 would
    // leave 0, so the mask stays 8, while "Front" makes it 9. "Layer 32" is the sign bit, set in
    // the third row and cleared in the fourth. "all layers" fills bits 0 to 30 and leaves the sign
    // bit clear.
    const Case cases[] = {
        {1 << 3, "LayerMask/Layer 4", 1 << 3},
        {1 << 3, "LayerMask/Front", (1 << 3) | 1},
        {1, "LayerMask/Layer 32", static_cast<int32_t>(0x80000001u)},
        {-1, "LayerMask/Layer 32", 0x7fffffff},
        {5, "LayerMask/all layers", 0x7fffffff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        Editor editor;
        StubKnob *knob = editor.knob({100, 100, 40, 40});
        knob->setLayerMask(c.mask);
        editor.contextMenu(120, 120, c.choice);
        EXPECT_EQ(knob->getLayerMask(), c.expected);
    }
}

TEST(ControlMenus, ColoursFileThemselvesAndNoneEmptiesTheSlot) {
    Editor editor;
    // Registered before the knob is made, because the new knob is expected to hold this colour in
    // slot 0 already.
    auto *defaults = new AM_Colour(editor.viewMan.get(), "defaultBackground", 0x102030ff);
    editor.viewMan->getRegistry().addColour(defaults);
    StubKnob *knob = editor.knob({100, 100, 40, 40});
    ASSERT_EQ(knob->getColour(0), defaults);
    editor.contextMenu(120, 120);
    auto &vm = *editor.viewMan;
    EXPECT_GT(vm.findMenuPath("Colours/Background/standard/red"), 0);
    // A colour found in a submenu must not be listed a second time directly under the slot.
    EXPECT_EQ(vm.findMenuPath("Colours/Background/red"), 0);
    const int current = vm.findMenuPath("Colours/Background/default/defaultBackground");
    ASSERT_GT(current, 0);
    EXPECT_EQ(vm.getMenus().getItem(current).flags & 0x60000, 0x60000);
    const int wire = vm.findMenuPath("Colours/Background/WireC1");
    ASSERT_GT(wire, 0);
    // Only 0x20000 is set on a colour that can be picked but is not the current one; the current
    // one above has 0x40000 as well.
    EXPECT_EQ(vm.getMenus().getItem(wire).flags & 0x60000, 0x20000);
    EXPECT_GT(vm.findMenuPath("Colours/Pointer/standard/black"), 0);

    editor.contextMenu(120, 120, "Colours/Background/WireC1");
    EXPECT_STREQ(knob->getColour(0)->getName(), "WireC1");
    // The slot ends up null and does not fall back to the default colour it started with.
    editor.contextMenu(120, 120, "Colours/Background/none");
    EXPECT_EQ(knob->getColour(0), nullptr);
}

TEST(ControlMenus, GraphicsSizeToFitAndTheOtherCommands) {
    Editor editor;
    auto *graphic = new StubGraphic("Wide");
    graphic->setWidth(120);
    graphic->setHeight(40);
    graphic->setPathId(2);
    graphic->setStates(true, false, false);
    editor.viewMan->getRegistry().addGraphic(graphic);
    StubKnob *knob = editor.knob({100, 100, 40, 40});
    StubKnob *other = editor.knob({200, 100, 40, 40});

    editor.contextMenu(120, 120, "Graphics/B/Controls/Wide");
    EXPECT_EQ(knob->slots().getGraphic(1), graphic);
    // Takes the size from the graphic just put into slot B and leaves the top left corner where it
    // was: 40 by 40 becomes 120 by 40 at (100, 100).
    const std::vector<std::string> menu = editor.contextMenu(120, 120, "size to fit/Wide");
    EXPECT_TRUE(contains(menu, "size to fit"));
    AM_Rect b = knob->geometry().getBounds();
    EXPECT_EQ(b.x, 100.0f);
    EXPECT_EQ(b.y, 100.0f);
    EXPECT_EQ(b.w, 120.0f);
    EXPECT_EQ(b.h, 40.0f);
    // Two commands have run but there is one step, named after the second: assigning a graphic
    // adds nothing to the history.
    ASSERT_EQ(editor.groups(), 1);
    EXPECT_STREQ(editor.viewMan->getUndo().getList()->getName(), "size to fit");
    editor.contextMenu(120, 120, "Graphics/B/none");
    EXPECT_EQ(knob->slots().getGraphic(1), nullptr);

    editor.contextMenu(120, 120, "locked");
    EXPECT_TRUE(knob->getEditState() & AM_ViewControl::kLocked);
    // A locked control still opens its menu and can be reordered. Front means last among the
    // siblings and back means first, so the other knob becomes the first child here.
    editor.contextMenu(120, 120, "bring to front");
    EXPECT_EQ(knob->getNextSibling(), nullptr);
    EXPECT_EQ(editor.pane->getFirstChild(), other);
    editor.contextMenu(120, 120, "send to back");
    EXPECT_EQ(editor.pane->getFirstChild(), knob);

    editor.contextMenu(350, 250, "Select Children");
    EXPECT_TRUE(knob->isSelected() == false) << "a locked control is left alone";
    EXPECT_TRUE(other->isSelected());

    // The path is not in the menu yet, so the choice finds nothing and the counter stays at 0. The
    // same choice works once the pane has layers.
    editor.contextMenu(350, 250, "Layers/Create New");
    EXPECT_EQ(editor.pane->added, 0) << "a pane without layers has no Layers menu";
    editor.pane->setLayers(2);
    editor.contextMenu(350, 250, "Layers/Create New");
    editor.contextMenu(350, 250, "Layers/Layer 2");
    EXPECT_EQ(editor.pane->added, 1);
    // The menu counts from 1 and selectLayer from 0, so "Layer 2" arrives as 1.
    EXPECT_EQ(editor.pane->selected, std::vector<int>{1});
}

TEST(ControlMenus, CreateControlPlacesANewControlWithItsLabelAtTheClick) {
    Editor editor;
    editor.contextMenu(150, 60, "create control/Knob");
    // The pane was empty, so its first child can only be the control just created.
    auto *made = dynamic_cast<StubKnob *>(editor.pane->firstChildControl());
    ASSERT_NE(made, nullptr);
    const AM_Rect b = made->geometry().getBounds();
    EXPECT_EQ(b.x, 150.0f);
    EXPECT_EQ(b.y, 60.0f);
    EXPECT_EQ(b.w, 28.0f);
    EXPECT_EQ(b.h, 28.0f);
    EXPECT_TRUE(made->isVisible());
    EXPECT_TRUE(made->getEditState() & AM_ViewControl::kEditMode);
    auto *label = dynamic_cast<StubLabel *>(made->firstChildControl());
    ASSERT_NE(label, nullptr) << "the Knob type asks for a label";
    EXPECT_EQ(label->text, made->getName());
    // Anchor 0x17: centred below the knob.
    EXPECT_EQ(label->geometry().getBounds().y, 88.0f);
    // The knob is 28 wide from x 150, which puts its middle at 164; its bottom edge is 60 + 28 =
    // 88, where the label starts. The label is a child of the knob although it lies outside the
    // knob's bounds.
    EXPECT_EQ(label->geometry().getBounds().x + label->geometry().getBounds().w / 2, 164.0f);
}

TEST(ControlMenus, RenameControlTakesTheRenamePath) {
    Editor editor;
    StubKnob *knob = editor.knob({100, 100, 40, 40});
    editor.contextMenu(120, 120, "Rename Control");
    // The command only opens a text field; the name changes when the text is completed. The
    // capacity of 32 holds the 31 characters a control name keeps and the terminating zero.
    ASSERT_EQ(editor.viewMan->textFields.size(), 1u);
    EXPECT_EQ(editor.viewMan->textFields[0].capacity, 32);
    editor.viewMan->completeTextField("Resonance");
    EXPECT_STREQ(knob->getName(), "Resonance");
}

TEST(ControlMenus, ListenersOfferThePortsOfProviders) {
    Editor editor;
    StubKnob *follower = editor.knob({100, 100, 40, 40});
    auto *provider = new Provider(editor.viewMan.get(), AM_Rect{200, 100, 40, 40});
    editor.pane->addChildControl(provider, -1, false);
    // The underscore is what makes this control a provider. The class adds nothing to StubKnob,
    // and the knob named "Plain" is left out of the menu.
    provider->setName("_Source");
    StubKnob *plain = editor.knob({300, 100, 40, 40});
    plain->setName("Plain");
    editor.contextMenu(120, 120);
    EXPECT_GT(editor.viewMan->findMenuPath("Listeners/Follow/_Source/Value"), 0);
    EXPECT_EQ(editor.viewMan->findMenuPath("Listeners/Follow/_Source/Meter"), 0) << "types do not match";
    EXPECT_EQ(editor.viewMan->findMenuPath("Listeners/Follow/Plain/Value"), 0) << "not a provider";
    editor.contextMenu(120, 120, "Listeners/Follow/_Source/Value");
    // Binding the followed port after the link was made passes the value of the parameter on, so
    // the follower receives the 70 that Vol holds.
    provider->setPortParameter(0, editor.vi->getParameterInfo(editor.vi->idOf("Osc1", "Vol")));
    ASSERT_FALSE(follower->followed.empty());
    EXPECT_FLOAT_EQ(follower->followed.back(), 70.0f);
}

TEST(ControlMenus, ClickMenusAssignMetaTargetsAndSetValues) {
    Editor editor;
    StubKnob *knob = editor.knob({100, 100, 40, 40});
    const int pitch = editor.vi->idOf("Osc1", "Pitch");
    knob->setPortParameter(0, editor.vi->getParameterInfo(pitch));
    const float point[2] = {120, 120};
    // A menu is built by hand here: begin names its control and point, the fill adds the entries,
    // and runPopupMenu answers with the choice. The second round stops before running, because
    // only the tick is of interest.
    editor.viewMan->getMenus().begin(knob, point, 0);
    knob->menus().fillAssignMenu(0);
    editor.viewMan->choices = {"assign to/X1"};
    editor.viewMan->runPopupMenu(0);
    EXPECT_EQ(editor.vi->getMetaTarget(0, 0), pitch);
    editor.viewMan->getMenus().begin(knob, point, 0);
    knob->menus().fillAssignMenu(0);
    const int item = editor.viewMan->findMenuPath("assign to/X1");
    ASSERT_GT(item, 0);
    EXPECT_EQ(editor.viewMan->getMenus().getItem(item).flags & 0x60000, 0x60000);

    // Unbound or missing ports refuse; set value sets the item's parameter to the index.
    AM_PopupMenuItem entry{"x", 0, static_cast<int32_t>((1u << 24) | 24u), nullptr, 0};
    // The top byte of the id is the port and the low bits are the command. Port 1 exists but has
    // no parameter; port 7, tried next, does not exist on a knob with two ports.
    EXPECT_FALSE(knob->handleMenuCommand(point, 0, 1, &entry));
    entry.id = static_cast<int32_t>((7u << 24) | 24u);
    EXPECT_FALSE(knob->handleMenuCommand(point, 0, 1, &entry));
    const int wave = editor.vi->idOf("Osc1", "Wave");
    // Command 25 takes its value from the bits above the low 16, here 2, and its parameter from
    // the item's pointer. The call returns false on success as it does on refusal, so only the
    // value of Wave shows that it worked.
    entry = {"x", 0, (2 << 16) | 25, const_cast<ParamInfo *>(editor.vi->getParameterInfo(wave)), 0};
    EXPECT_FALSE(knob->handleMenuCommand(point, 0, 1, &entry));
    EXPECT_FLOAT_EQ(editor.vi->valueOf(wave), 2.0f);
    EXPECT_TRUE(knob->handleMenuCommand(point, 0, 0, &entry)) << "nothing chosen";
    EXPECT_FALSE(knob->handleMenuCommand(point, 12345, 1, &entry)) << "another owner's code";
}

} // namespace

} // namespace controlmenustest
