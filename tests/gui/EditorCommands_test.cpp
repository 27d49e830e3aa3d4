// Menus the view manager builds, its standard commands, MIDI learn and its host messages.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include "gui/AM_Graphic.h"
#include "gui/AM_UndoObject.h"
#include "platform/WebAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace viewmancommandstest {

using namespace guirig;

namespace {

// Packs four characters into one command number, the first in the top byte, so "alnl" gives
// 0x616C6E6C. The reference to an array of five lets only four-character literals compile, the
// fifth element being the terminator.
constexpr int32_t code(const char (&inCode)[5]) {
    return (inCode[0] << 24) | (inCode[1] << 16) | (inCode[2] << 8) | inCode[3];
}

// Logs the key presses that reach the view manager, so a test can check what a shortcut message
// was turned into.
class CommandViewMan : public HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    // Keeps the key and its modifiers, drops the value, and answers true so that the press counts
    // as handled.
    bool handleKeyDown(int inKey, uint32_t inModifiers, int32_t inValue) override {
        keys.push_back({inKey, inModifiers});
        return true;
    }
    struct Key {
        int key;
        uint32_t modifiers;
    };
    std::vector<Key> keys;
};

// Root view whose clone count and transform settings are plain fields, so a test sets what the
// array and transform commands will read from it.
class ArrayRootView : public StubRootView {
  public:
    using StubRootView::StubRootView;
    int getCloneCount() const override { return cloneCount; }
    // The 16 bytes are the four 32-bit settings, so the caller's array must hold all four.
    void getTransformSettings(int32_t outSettings[4]) const override {
        std::memcpy(outSettings, transform, 16);
    }
    int cloneCount = 5;
    int32_t transform[4] = {0, 0, 100, 100};
};

// Keeps the raw bytes of every parameter set.
class BytesViewInterface : public FakeViewInterface {
  public:
    // Copies two 32-bit words whatever the parameter is, so each non-null value passed here has to
    // be at least eight bytes long. A null value leaves no record.
    void setParameter(int inId, const void *inValue) override {
        if (inValue) {
            int32_t words[2];
            std::memcpy(words, inValue, sizeof words);
            sets.push_back({inId, words[0], words[1]});
        }
    }
    // A null name is stored as "(patch)" because a std::string cannot be built from a null
    // pointer, and the label keeps that case apart from a named module.
    void selectModule(const char *inModuleName) override {
        selectedModules.push_back(inModuleName ? inModuleName : "(patch)");
    }
    struct Set {
        int id;
        int32_t first, second;
    };
    std::vector<Set> sets;
    std::vector<std::string> selectedModules;
};

// A pane with a root view inside it, under a view manager that talks to the recording interface.
// The interface is declared before the view manager because members are destroyed in reverse
// order: the view manager goes first, while the interface it was given still exists. The two raw
// pointers are for access only and the fixture never deletes them.
struct Editor {
    BytesViewInterface vi;
    std::unique_ptr<CommandViewMan> viewMan;
    StubPane *root = nullptr;
    ArrayRootView *rootView = nullptr;
    Editor() {
        registerStubControls();
        viewMan = std::make_unique<CommandViewMan>(&vi);
        root = new StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        rootView = new ArrayRootView(viewMan.get(), AM_Rect{0, 0, 600, 400});
        root->addChildControl(rootView, -1, false);
        viewMan->setRootView(rootView);
    }
    // Adds the knob to the root view and not to the outer pane, so knobs become siblings in the
    // order of the calls. The array test walks that sibling chain.
    StubKnob *knob(AM_Rect inBounds) {
        auto *control = new StubKnob(viewMan.get(), inBounds);
        rootView->addChildControl(control, -1, false);
        return control;
    }
    // Works in two steps: the control tree is updated from the root down and yields the head of
    // the selection, then that head is handed to the selection set that the commands use. With
    // inReset true the selection starts afresh, with false the target joins what is already
    // selected.
    void select(AM_ViewControl *inTarget, bool inReset) {
        AM_ViewControl *head = nullptr;
        root->updateSelection(&head, inTarget, false, inReset);
        viewMan->getSelectionSet().setSelection(head);
    }
    // Counts the records on the top level of the undo list. A command that changes several
    // controls as one step should add exactly one.
    int groups() const {
        int count = 0;
        for (AM_UndoObject *g = viewMan->getUndo().getList(); g; g = g->nextRecord())
            ++count;
        return count;
    }
};

TEST(ViewManCommands, MenusDropRepeatedSeparatorsAndFileGraphicsByPath) {
    Editor editor;
    editor.viewMan->getMenus().begin(editor.root, nullptr, 5);
    // addItem returns the one-based position of the new item, and 0 when it adds nothing. The
    // second separator directly follows the first, so it is dropped.
    EXPECT_EQ(editor.viewMan->getMenus().addItem(0, 1, "a", 0, 0, nullptr), 1);
    EXPECT_EQ(editor.viewMan->getMenus().addItem(0, 1, "-", 0, 0x80000, nullptr), 2);
    EXPECT_EQ(editor.viewMan->getMenus().addItem(0, 1, "-", 0, 0x80000, nullptr), 0);
    // Uses up submenu numbers 1 to 3, so the submenus made by addGraphicsMenu below start at 4 and
    // can be told apart by their number.
    for (int i = 0; i < 3; ++i)
        editor.viewMan->getMenus().addSubMenu(0, "sub", 0);

    AM_Graphic *knobs = new StubGraphic("Knob A");
    // Path 2 belongs to the second graphics submenu: with parent 3 that is 3 + 2 = 5. Path 9 lies
    // beyond the six submenus, so that graphic is expected directly in parent menu 3.
    knobs->setPathId(2);
    AM_Graphic *loose = new StubGraphic("Loose");
    loose->setPathId(9);
    for (AM_Graphic *graphic : {knobs, loose}) {
        graphic->setStates(true, false, false);
        editor.viewMan->getRegistry().addGraphic(graphic);
    }
    editor.viewMan->getMenus().addGraphicsMenu(3, 7);
    std::vector<std::string> subMenus;
    int knobSubMenu = -1, looseSubMenu = -1;
    for (int i = 1; i <= editor.viewMan->getMenus().getItemCount(); ++i) {
        const AM_PopupMenuItem &item = editor.viewMan->getMenus().getItem(i);
        // Bit 0x10000 marks an item that opens a submenu, whose number is in id. The low byte of
        // flags is the number of the menu the item itself sits in.
        if ((item.flags & 0x10000) && item.id > 3)
            subMenus.push_back(std::to_string(item.id) + " " + item.text + " under " +
                               std::to_string(item.flags & 0xFF));
        if (item.data == knobs)
            knobSubMenu = item.flags & 0xFF;
        if (item.data == loose)
            looseSubMenu = item.flags & 0xFF;
    }
    EXPECT_EQ(subMenus,
              (std::vector<std::string>{"4 Shapes under 3", "5 Controls under 3", "6 Panes under 3",
                                        "7 Animations under 3", "8 Icons under 3", "9 Other under 3"}));
    EXPECT_EQ(knobSubMenu, 5);
    EXPECT_EQ(looseSubMenu, 3);

    // Near the end of the submenu numbers the paths stay at 255.
    editor.viewMan->getMenus().begin(editor.root, nullptr, 5);
    editor.viewMan->getMenus().addGraphicsMenu(253, 7);
    for (int i = 1; i <= editor.viewMan->getMenus().getItemCount(); ++i)
        if (editor.viewMan->getMenus().getItem(i).data == knobs) {
            // Counting from 253, path 2 lands on 253 + 2 = 255, the largest menu number the low
            // byte of flags can hold.
            EXPECT_EQ(editor.viewMan->getMenus().getItem(i).flags & 0xFF, 255);
        }
}

TEST(ViewManCommands, TheCommandItemsFollowTheTable) {
    Editor editor;
    editor.viewMan->getMenus().begin(editor.root, nullptr, 5);
    editor.viewMan->getMenus().addCommandItems(2, 11);
    // Stops the test here on a wrong count, since items 1 and 11 are read below.
    ASSERT_EQ(editor.viewMan->getMenus().getItemCount(), 11);
    // The cast relies on addCommandItems having stored a pointer to its table entry as the item's
    // data. It would be wrong for items added in other ways.
    const auto *first = static_cast<const AM_CommandMenuEntry *>(editor.viewMan->getMenus().getItem(1).data);
    EXPECT_EQ(first->code, 0x6E657072);
    EXPECT_STREQ(editor.viewMan->getMenus().getItem(1).text, "next preset");
    EXPECT_STREQ(editor.viewMan->getMenus().getItem(11).text, "go website");
    // The whole flags word is compared, so the item sits in menu 2 and carries no other bit.
    EXPECT_EQ(editor.viewMan->getMenus().getItem(11).flags, 2);
}

TEST(ViewManCommands, AlignLeftMovesTheSelectionInOneStep) {
    Editor editor;
    StubKnob *a = editor.knob({40, 10, 20, 20});
    StubKnob *b = editor.knob({100, 70, 30, 30});
    // With an empty selection the command must not leave an empty step in the undo list.
    editor.viewMan->getCommands().performCommand(code("alnl"), nullptr, 0);
    EXPECT_EQ(editor.groups(), 0) << "nothing selected";
    editor.select(a, true);
    editor.select(b, false);
    editor.viewMan->getCommands().performCommand(code("alnl"), nullptr, 0);
    // The left edges are 40 and 100, so the smaller one is the target: b moves from 100 to 40 and
    // keeps its y of 70.
    EXPECT_EQ(b->geometry().getBounds().x, 40.0f);
    EXPECT_EQ(b->geometry().getBounds().y, 70.0f);
    ASSERT_EQ(editor.groups(), 1);
    EXPECT_STREQ(editor.viewMan->getUndo().getList()->getName(), "move");
    editor.viewMan->getCommands().performCommand(code("undo"), nullptr, 0);
    EXPECT_EQ(b->geometry().getBounds().x, 100.0f);
}

TEST(ViewManCommands, ArrayContinuesTheRowOfClones) {
    Editor editor;
    StubKnob *prototype = editor.knob({0, 0, 20, 20});
    StubKnob *copy = editor.knob({30, 0, 20, 20});
    // The link to the prototype is what makes this knob the second of a row, and the distance
    // between the two, 30 - 0, becomes the step of the array.
    copy->setPrototype(prototype);
    editor.select(copy, true);
    editor.viewMan->getCommands().performCommand(code("xarr"), nullptr, 0);
    std::vector<float> xs;
    for (AM_ViewControl *c = editor.rootView->firstChildControl(); c; c = c->nextControl())
        xs.push_back(c->geometry().getBounds().x);
    // The clone count of 5 includes the prototype and the existing copy, so three knobs are added,
    // at 60, 90 and 120.
    EXPECT_EQ(xs, (std::vector<float>{0, 30, 60, 90, 120}));
    AM_ViewControl *last = editor.viewMan->getCurrentControl();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->geometry().getBounds().x, 120.0f);
    // The newest clone has replaced the copy as the selection, so a following command would act on
    // the end of the row.
    EXPECT_EQ(editor.viewMan->getSelectionSet().getSelection(), last);
}

TEST(ViewManCommands, TransformMovesOrScalesAsOneStep) {
    Editor editor;
    StubKnob *knob = editor.knob({100, 100, 20, 20});
    editor.select(knob, true);
    // The first setting is a horizontal offset. The scales stay at 100 percent, so the knob moves
    // from 100 to 110 at an unchanged width and the step is named "move".
    editor.rootView->transform[0] = 10;
    editor.viewMan->getCommands().performCommand(code("xfrm"), nullptr, 0);
    EXPECT_EQ(knob->geometry().getBounds().x, 110.0f);
    EXPECT_EQ(knob->geometry().getBounds().w, 20.0f);
    EXPECT_STREQ(editor.viewMan->getUndo().getList()->getName(), "move");
    // The offset goes back to 0 so that the second run only scales: 150 percent of 20 is 30.
    editor.rootView->transform[0] = 0;
    editor.rootView->transform[2] = 150;
    editor.rootView->transform[3] = 150;
    editor.viewMan->getCommands().performCommand(code("xfrm"), nullptr, 0);
    EXPECT_EQ(knob->geometry().getBounds().w, 30.0f);
    EXPECT_EQ(editor.groups(), 2);
    // The undo list runs from oldest to newest, so the scale step comes after the move step.
    EXPECT_STREQ(editor.viewMan->getUndo().getList()->nextRecord()->getName(), "scale");
    // Takes back only the latest step, the scaling, which brings the width back to 20.
    editor.viewMan->getUndo().undo();
    EXPECT_EQ(knob->geometry().getBounds().w, 20.0f);
}

// Argument lists received by recordOpener. It outlives a single test, so a test that uses it has
// to clear it first.
std::vector<std::vector<std::string>> gOpened;
// Stands in for the web opener: it stores the arguments and reports success without starting a
// program.
bool recordOpener(const std::vector<std::string> &inArguments) {
    gOpened.push_back(inArguments);
    return true;
}

TEST(ViewManCommands, LinksOpenOnlyWebAddresses) {
    Editor editor;
    gOpened.clear();
    // The former hook is kept and put back before the results are checked, so tests that run later
    // in the same process do not end up in this recorder.
    const auto previous = AM_Platform::setWebOpenerHook(&recordOpener);
    editor.viewMan->getCommands().setMakerAddress("https://kestrel.example/");
    editor.viewMan->getCommands().performCommand(code("_web"), nullptr, 0);
    editor.viewMan->getCommands().performCommand(code("_lnk"), "https://kestrel.example/manual", 0);
    // A file address and a plain command line must both be refused before the opener is reached,
    // so neither adds an entry.
    editor.viewMan->getCommands().performCommand(code("_lnk"), "file:///etc/passwd", 0);
    editor.viewMan->getCommands().performCommand(code("_lnk"), "sh -c reboot", 0);
    AM_Platform::setWebOpenerHook(previous);
    EXPECT_EQ(gOpened,
              (std::vector<std::vector<std::string>>{{"xdg-open", "https://kestrel.example/"},
                                                     {"xdg-open", "https://kestrel.example/manual"}}));
}

TEST(ViewManCommands, SaveDialogSelectsItsModuleFirst) {
    Editor editor;
    editor.viewMan->openSavePresetDialog("Filter 1");
    // A null name asks for the whole patch: the dialog is logged with an empty name, while the
    // interface is still told to select, with null.
    editor.viewMan->openSavePresetDialog(nullptr);
    EXPECT_EQ(editor.viewMan->saveDialogs, (std::vector<std::string>{"Filter 1", ""}));
    EXPECT_EQ(editor.vi.selectedModules, (std::vector<std::string>{"Filter 1", "(patch)"}));

    // Without a view interface the dialog is still recorded and nothing else happens.
    CommandViewMan alone(nullptr);
    alone.openSavePresetDialog("Filter 1");
    EXPECT_EQ(alone.saveDialogs.size(), 1u);
}

TEST(ViewManCommands, MidiLearnAndKeyShortcuts) {
    Editor editor;
    const int midi = editor.vi.idOf("PCore", "MidiC");
    editor.viewMan->midiLearn(21);
    editor.viewMan->midiUnLearn(21);
    ASSERT_EQ(editor.vi.sets.size(), 2u);
    // Learning and unlearning set the same parameter to a pair of words: the id 21, then 1 to
    // learn or 0 to forget.
    EXPECT_EQ(editor.vi.sets[0].id, midi);
    EXPECT_EQ(editor.vi.sets[0].first, 21);
    EXPECT_EQ(editor.vi.sets[0].second, 1);
    EXPECT_EQ(editor.vi.sets[1].second, 0);

    // The leading '@' and '^' are modifiers that together give 9, bits 8 and 1, and the remaining
    // 'z' is the key. The text is an array because the message takes a pointer to writable data.
    char shortcut[] = "@^z";
    editor.viewMan->receive(nullptr, AM_Message_KeyShortcut, 0, shortcut);
    // With no key after the modifiers nothing may reach handleKeyDown, so the log still holds one
    // press.
    char onlyModifiers[] = "@^";
    editor.viewMan->receive(nullptr, AM_Message_KeyShortcut, 0, onlyModifiers);
    ASSERT_EQ(editor.viewMan->keys.size(), 1u);
    EXPECT_EQ(editor.viewMan->keys[0].key, 'z');
    EXPECT_EQ(editor.viewMan->keys[0].modifiers, 9u);

    // Starts at 7 so that the 0 checked below can only come from the answer to the query.
    int32_t shown = 7;
    editor.viewMan->receive(nullptr, AM_Message_QueryFallbackGUI, 0, &shown);
    EXPECT_EQ(shown, 0);
}

} // namespace

namespace {

class MenuKnob : public StubKnob {
  public:
    using StubKnob::StubKnob;
    // Copies the item's text at once, because the menu is built anew for the next choice and the
    // entry may not last.
    bool handleMenuCommand(const float *, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override {
        chosen.push_back(std::string(inEntry->text) + " of " + std::to_string(inMenuId));
        return true;
    }
    std::vector<std::string> chosen;
};

TEST(ViewManCommands, TheRigAnswersMenusByIndexOrLabelPathAndCompletesTextFields) {
    Editor editor;
    auto *knob = new MenuKnob(editor.viewMan.get(), AM_Rect{0, 0, 20, 20});
    editor.rootView->addChildControl(knob, -1, false);
    // Items are numbered in the order they are added, submenus included: Copy 1, Colours 2,
    // Background 3, red 4, the inner none 5 and the outer none 6. The menu id 0x50005 is 327685 in
    // decimal.
    auto build = [&] {
        editor.viewMan->getMenus().begin(knob, nullptr, 0x50005);
        editor.viewMan->getMenus().addItem(0, 1, "Copy", 0, 0, nullptr);
        const int colours = editor.viewMan->getMenus().addSubMenu(0, "Colours", 0);
        const int background = editor.viewMan->getMenus().addSubMenu(colours, "Background", 0);
        editor.viewMan->getMenus().addItem(background, 1, "red", 0, 0, nullptr);
        editor.viewMan->getMenus().addItem(background, 1, "none", 0, 0, nullptr);
        editor.viewMan->getMenus().addItem(0, 1, "none", 0, 0, nullptr);
    };
    // One answer is used up per menu. The label path picks the inner none, item 5, and not the
    // outer one; "#1" picks by one-based position; the last names a submenu that does not exist,
    // so nothing is chosen.
    editor.viewMan->choices = {"Colours/Background/none", "#1", "Colours/Pointer/none"};
    for (int i = 0; i < 3; ++i) {
        build();
        editor.viewMan->runPopupMenu(0);
    }
    EXPECT_EQ(knob->chosen, (std::vector<std::string>{"none of 327685", "Copy of 327685"}));
    EXPECT_EQ(editor.viewMan->chosen, (std::vector<int>{5, 1}));
    // The third menu was logged although no item was chosen from it.
    EXPECT_EQ(editor.viewMan->menus.back(),
              (std::vector<std::string>{"Copy", "Colours", "Background", "red", "none", "none"}));

    char name[32] = "Knob";
    // The same buffer supplies the starting text and receives the result, so it has to stay alive
    // until the field is completed.
    editor.viewMan->openTextEditor(knob, 7, name, name, sizeof name, true);
    ASSERT_EQ(editor.viewMan->textFields.size(), 1u);
    EXPECT_EQ(editor.viewMan->textFields[0].code, 7);
    EXPECT_EQ(editor.viewMan->textFields[0].text, "Knob");
    EXPECT_TRUE(editor.viewMan->textFields[0].multiLine);
    editor.viewMan->completeTextField("a name far longer than the thirty-one characters a name takes");
    // The 32-byte buffer takes 31 characters and the terminator. Completing the field also
    // detaches the knob from the text editor.
    EXPECT_EQ(std::strlen(name), 31u);
    EXPECT_EQ(editor.viewMan->getTextEditorControl(), nullptr);
}

} // namespace

} // namespace viewmancommandstest
