// The headless rig's manager (guirig::HeadlessViewMan) answers menus and text fields from scripted
// choices; the real manager on the headless layer gets the same choices as keys typed into its
// own menus and dialogs. Both must end in the same menu commands and the same edited texts, so
// that the rig stays an honest double of the manager.

#include "gui/windows/AggViewManRig.h"

#include "gui/AM_Colour.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace aggrig;
using namespace guirig;

namespace {

constexpr uint32_t kSecondary = 2;

// A knob that records each menu command and then runs it.
class CommandKnob : public StubKnob {
  public:
    CommandKnob(AM_ViewMan *inViewMan, const AM_Rect &inBounds, std::vector<std::string> &ioLog)
        : StubKnob(inViewMan, inBounds), myLog(ioLog) {}
    bool handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                           const AM_PopupMenuItem *inEntry) override {
        myLog.push_back(std::to_string(inMenuId) + " #" + std::to_string(inItem) + " " +
                        (inEntry && inEntry->text ? inEntry->text : ""));
        return StubKnob::handleMenuCommand(inPoint, inMenuId, inItem, inEntry);
    }

  private:
    std::vector<std::string> &myLog;
};

// The same small design in edit mode on either manager: a pane with a knob in it.
struct Design {
    void build(AM_ViewMan &ioViewMan) {
        auto *root = new StubPane(&ioViewMan, AM_Rect{0, 0, 600, 400});
        ioViewMan.addControl(root, nullptr);
        root->setVisible(true, -1, false);
        auto *rootView = new StubRootView(&ioViewMan, AM_Rect{0, 0, 600, 400});
        root->addChildControl(rootView, -1, false);
        ioViewMan.setRootView(rootView);
        auto *pane = new StubPane(&ioViewMan, AM_Rect{0, 0, 400, 300});
        rootView->addChildControl(pane, -1, false);
        knob = new CommandKnob(&ioViewMan, AM_Rect{100, 100, 40, 40}, commands);
        pane->addChildControl(knob, -1, false);
        ioViewMan.setEditMode(false);
        ioViewMan.setEditMode(true);
    }
    CommandKnob *knob = nullptr;
    std::vector<std::string> commands;
};

// The keys that walk the real menus to a choice: "#n" is entry n, anything else a path of labels
// through the submenus ("Colours/Background/none"), as the rig reads its choices.
std::vector<std::pair<int32_t, std::string>> keysFor(const std::vector<AM_AGG_Menu> &inMenus,
                                                     const std::string &inChoice) {
    using namespace AM_Platform;
    std::vector<std::string> labels;
    if (inChoice.rfind('#', 0) == 0) {
        // The labels down to entry n.
        const int wanted = std::atoi(inChoice.c_str() + 1);
        std::function<bool(int)> find = [&](int inMenu) {
            for (const AM_AGG_MenuRow &row : inMenus[static_cast<size_t>(inMenu)].rows) {
                labels.push_back(row.text);
                if ((row.subMenu < 0 && row.entry == wanted) || (row.subMenu >= 0 && find(row.subMenu)))
                    return true;
                labels.pop_back();
            }
            return false;
        };
        if (!find(0))
            return {{kVkEscape, "\x1B"}};
    } else {
        for (size_t start = 0;;) {
            const size_t slash = inChoice.find('/', start);
            labels.push_back(
                inChoice.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
    std::vector<std::pair<int32_t, std::string>> keys;
    int menu = 0;
    for (size_t depth = 0; depth < labels.size(); ++depth) {
        const bool last = depth + 1 == labels.size();
        // From no lit row the first Down lights the first one; a submenu opens with it lit.
        int steps = depth == 0 ? 2 : 1, found = -1;
        bool matched = false;
        for (const AM_AGG_MenuRow &row : inMenus[static_cast<size_t>(menu)].rows) {
            if (row.separator)
                continue;
            if (row.text == labels[depth] && (row.subMenu >= 0) == !last) {
                found = row.subMenu;
                matched = true;
                break;
            }
            ++steps;
        }
        if (!matched)
            return {{kVkEscape, "\x1B"}}; // the rig closes such a menu without a command
        for (int i = 1; i < steps; ++i)
            keys.push_back({kVkDown, ""});
        keys.push_back(last ? std::pair<int32_t, std::string>{0, "\r"}
                            : std::pair<int32_t, std::string>{kVkRight, ""});
        menu = found;
    }
    return keys;
}

struct Step {
    const char *choice;
    const char *typed; // the text field's answer after the choice (null: none opens)
};

TEST(AggRigEquivalence, TheSameChoicesGiveTheSameCommandsAndTexts) {
    const Step script[] = {
        {"Colours/Background/WireC1", nullptr}, {"locked", nullptr},
        {"Rename Control", "Resonance"},        {"#1", nullptr},
        {"Colours/Background/none", nullptr},   {"no such item", nullptr},
        {"Rename Control", "Cutoff"},
    };

    registerStubControls();
    AM_ViewControl::resetClassState();
    FakeViewInterface rigInterface;
    HeadlessViewMan rig(&rigInterface);
    rig.getRegistry().registerControlTypes();
    Design rigDesign;
    rigDesign.build(rig);

    HeadlessEditor editor(1.0f, false);
    AM_AGG_ViewMan &real = *editor.viewMan;
    real.getRegistry().registerControlTypes();
    Design realDesign;
    realDesign.build(real);

    for (const Step &step : script) {
        // The rig: its scripted choice, then the field's answer.
        rig.choices = {step.choice};
        rig.handleMouseDown(120, 120, kSecondary);
        if (step.typed && !rig.textFields.empty())
            rig.completeTextField(step.typed);
        rig.getInput().handleMouseUp(120, 120, kSecondary, 0);

        // The real manager: a first press with nothing queued shows the menu and closes it (the
        // menu is then known), the second walks it with keys.
        editor.pointAt(120, 120);
        real.handleMouseDown(120, 120, kSecondary);
        real.getInput().handleMouseUp(120, 120, kSecondary, 0);
        const std::vector<AM_AGG_Menu> menus = buildMenuTree(real);
        for (const auto &[virtualKey, text] : keysFor(menus, step.choice))
            editor.key(virtualKey, text.c_str());
        editor.windows.advanceClock(1000); // no double click
        real.handleMouseDown(120, 120, kSecondary);
        if (step.typed && real.getTextEntryDialog()) {
            editor.type(step.typed);
            editor.pressReturn();
            editor.windows.pump();
        }
        real.getInput().handleMouseUp(120, 120, kSecondary, 0);
        editor.windows.advanceClock(1000);

        EXPECT_EQ(realDesign.commands, rigDesign.commands) << step.choice;
        EXPECT_STREQ(realDesign.knob->getName(), rigDesign.knob->getName()) << step.choice;
        EXPECT_EQ(realDesign.knob->getColour(0),
                  nullptr == rigDesign.knob->getColour(0)
                      ? nullptr
                      : real.getRegistry().findColour(rigDesign.knob->getColour(0)->getName()))
            << step.choice;
        EXPECT_EQ(realDesign.knob->getEditState(), rigDesign.knob->getEditState()) << step.choice;
    }
    EXPECT_STREQ(realDesign.knob->getName(), "Cutoff");
    EXPECT_EQ(realDesign.commands.size(), 6u);
}

} // namespace
