/*
 * Builds the popup that picks a GUI script or an editor size, and turns the chosen item back into
 * an action. addItems packs a command and an index into each item's code, decode unpacks and
 * checks that code, and apply carries out the resulting Choice on the view manager. Size codes
 * start at 1 and the arrays at 0, hence the repeated code - 1.
 */
#include "gui/controls/AM_GuiSizeMenu.h"

#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"

namespace AM_GuiSizeMenu {

namespace {

constexpr const char *kSizeNames[kNumSizes] = {"cute", "tiny", "small", "normal", "large", "huge", "cinematic"};

// Menu texts must live until the menu has run.
char gSizeTexts[kNumSizes][32];

} // namespace

const char *sizeName(int inCode) {
    return inCode >= 1 && inCode <= kNumSizes ? kSizeNames[inCode - 1] : "";
}

float sizeFactor(int inCode) {
    return inCode >= 1 && inCode <= kNumSizes ? AM_PageSet::guiScaleOf(inCode - 1) : 1.0f;
}

void addItems(AM_ViewMan *inViewMan, int inMinScripts) {
    if (!inViewMan)
        return;
    const int scripts = inViewMan->getScripts().getScriptCount();
    // The second test matters when inMinScripts is 0 or less: without scripts, neither "make
    // default" nor its separators appear.
    if (scripts >= inMinScripts && scripts > 0) {
        for (int n = 0; n < scripts; ++n)
            if (const AM_GuiScriptEntry *entry = inViewMan->getScripts().getScript(n))
                inViewMan->getMenus().addItem(0, AM_Menu::itemCode(n, kScriptCommand), entry->themeName, 0, 0,
                                              nullptr);
        inViewMan->getMenus().addSeparator();
        inViewMan->getMenus().addItem(0, AM_Menu::itemCode(kMakeDefault, kScriptCommand), "make default", 0,
                                      0, nullptr);
        inViewMan->getMenus().addSeparator();
    }
    const AM_ViewControl *root = inViewMan->getRootPane();
    const AM_Rect bounds = root ? root->geometry().getBounds() : AM_Rect{};
    const float scale = inViewMan->getPages().getGUIScale();
    for (int code = 1; code <= kNumSizes; ++code) {
        const float factor = sizeFactor(code);
        // Sizes come from the script: anything not finite shows as 0.
        auto scaled = [factor](float inSide) {
            // A NaN fails both comparisons, and the limits keep the cast inside the int range. A
            // root pane 800 wide at factor 1.5 shows 1200.
            const float side = factor * inSide;
            return side > -2.0e9f && side < 2.0e9f ? static_cast<int>(side) : 0;
        };
        AM_STD::sprintv(gSizeTexts[code - 1], "%s - %d x %d", kSizeNames[code - 1], scaled(bounds.w),
                        scaled(bounds.h));
        // The tick needs exactly the same float, so the current scale has to come from the table
        // behind sizeFactor; a value in between ticks no item.
        inViewMan->getMenus().addItem(0, AM_Menu::itemCode(code, kSizeCommand), gSizeTexts[code - 1], 0,
                                      AM_Menu::checkFlags(scale == factor), nullptr);
    }
}

Choice decode(int32_t inCode) {
    // A size index outside 1 to 7 or an unknown command leaves the Choice at kNone, which apply
    // ignores.
    const auto [command, index] = AM_Menu::splitCode(inCode);
    Choice choice;
    if (command == kSizeCommand && index >= 1 && index <= kNumSizes)
        choice = {Choice::kSize, index};
    else if (command == kScriptCommand)
        choice = {index == kMakeDefault ? Choice::kMakeDefault : Choice::kScript, index};
    return choice;
}

void apply(AM_ViewMan *inViewMan, const Choice &inChoice) {
    if (!inViewMan)
        return;
    switch (inChoice.kind) {
    case Choice::kSize:
        inViewMan->setGUIScale(sizeFactor(inChoice.index));
        break;
    case Choice::kScript:
        inViewMan->getPaint().setTimedSetup(inChoice.index);
        break;
    case Choice::kMakeDefault:
        inViewMan->getScripts().makeDefaultScript();
        break;
    default:
        break;
    }
}

} // namespace AM_GuiSizeMenu
