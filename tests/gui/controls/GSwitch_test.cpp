// The GUI switch's scripts-and-size menu and its commands, and the hot spot's image-map export.

#include "gui/controls/PaneRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gswitchtest {

using namespace panerig;

namespace {

// A pane editor of 800 by 500 with one GUI switch is the common ground for the menu tests. A press
// on the switch opens the menu, the prepared choice answers it, and the effects show up as a
// parameter set, a new GUI scale or a script loaded at the next timer call. The pane test reaches
// the same menu by a press on a pane instead. The hot spot test uses a plain pane editor and reads
// the exported page from the log.
struct SwitchEditor : PaneEditor {
    SwitchEditor() : PaneEditor({0, 0, 800, 500}) {
        gswitch = add<AM_View_GSwitch>("GSwitch", {10, 10, 16, 16});
        root->setVisible(true, -1, false);
    }
    // The items of the last menu and whether each was ticked.
    std::vector<std::pair<std::string, bool>> openMenu(std::vector<std::string> inChoices = {}) {
        // The choices must be in place before the press, since the popup is answered inside
        // mouseDown. With none given the menu closes without a command, and its items can still be
        // read.
        viewMan->choices = std::move(inChoices);
        gswitch->mouseDown(12, 12, 0);
        std::vector<std::pair<std::string, bool>> items;
        // Menu items count from 1, so the last one has the index getItemCount().
        for (int i = 1; i <= viewMan->getMenus().getItemCount(); ++i) {
            const AM_PopupMenuItem &item = viewMan->getMenus().getItem(i);
            // An item counts as ticked when both bits of 0x60000 are set, one alone is not enough.
            // An item without text becomes an empty string, because a std::string cannot be built
            // from null.
            items.emplace_back(item.text ? item.text : "", (item.flags & 0x60000) == 0x60000);
        }
        return items;
    }
    AM_View_GSwitch *gswitch = nullptr;
};

} // namespace

TEST(GSwitch, BindsTheCoreFileAndScaleParameters) {
    SwitchEditor editor;
    ASSERT_NE(editor.gswitch->getParamInfo(0), nullptr);
    ASSERT_NE(editor.gswitch->getParamInfo(1), nullptr);
    EXPECT_EQ(editor.gswitch->getParamInfo(0)->id, editor.vi.findParameter("PCore", "GFile")->id);
    EXPECT_EQ(editor.gswitch->getParamInfo(1)->id, editor.vi.findParameter("PCore", "GScale")->id);
}

TEST(GSwitch, SevenSizesOfTheRootPaneWithTheCurrentScaleTicked) {
    SwitchEditor editor;
    // The sizes are the 800 x 500 root pane times 0.5, 2/3, 0.75, 1, 1.5, 2 and 2.5, without
    // fractions: 800 * 2/3 = 533.3 is shown as 533.
    const std::vector<std::pair<std::string, bool>> atOne = {
        {"cute - 400 x 250", false},   {"tiny - 533 x 333", false}, {"small - 600 x 375", false},
        {"normal - 800 x 500", true},  {"large - 1200 x 750", false}, {"huge - 1600 x 1000", false},
        {"cinematic - 2000 x 1250", false}};
    EXPECT_EQ(editor.openMenu(), atOne) << "no scripts: only the seven sizes";
    // 2/3 has no exact float, so the scale is taken from the page set's own table instead of being
    // typed in, and the tick falls on the row with that same value.
    editor.viewMan->setGUIScale(AM_PageSet::guiScaleOf(1));
    const auto atTiny = editor.openMenu();
    ASSERT_EQ(atTiny.size(), 7u);
    EXPECT_TRUE(atTiny[1].second) << "2/3 is the scale initGUI uses";
    EXPECT_FALSE(atTiny[3].second);
}

TEST(GSwitch, ChoosingLargeSetsGScaleOneAndTheScale) {
    SwitchEditor editor;
    const int scale = editor.vi.findParameter("PCore", "GScale")->id;
    // Calls from setting up the editor are dropped, so the last call recorded must come from the
    // menu.
    editor.vi.setCalls.clear();
    editor.openMenu({"large - 1200 x 750"});
    ASSERT_FALSE(editor.vi.setCalls.empty());
    EXPECT_EQ(editor.vi.setCalls.back().id, scale);
    // The parameter holds the distance from the normal row, not the scale: large is one row
    // further and gives 1, while the scale itself becomes 1.5. In the same way huge gives 2.
    EXPECT_EQ(editor.vi.setCalls.back().value, 1.0f);
    EXPECT_EQ(editor.viewMan->getPages().getGUIScale(), 1.5f);
}

TEST(GSwitch, ScriptsAreListedFromOneOnAndAChoiceLoadsAtTheNextTick) {
    SwitchEditor editor;
    editor.viewMan->getScripts().addScript("Dark.txt", "Dark", 0, 0);
    const auto items = editor.openMenu({"Dark"});
    // Eleven items are the one script, the seven sizes and three further rows, with "make default"
    // among them at index 2.
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items[0].first, "Dark");
    EXPECT_EQ(items[2].first, "make default");
    EXPECT_EQ(editor.vi.getParameterValue(editor.vi.findParameter("PCore", "GFile")->id) != nullptr, true);
    // GFile is a text parameter: its value is a pointer to characters and holds the script's
    // display name, not its file name.
    EXPECT_STREQ(static_cast<const char *>(
                     editor.vi.getParameterValue(editor.vi.findParameter("PCore", "GFile")->id)),
                 "Dark");
    // The choice is carried out by the timer call, not by the press. The number loaded is 0, the
    // index of the first script added, although its menu item is number 1.
    editor.viewMan->handleTimer();
    ASSERT_FALSE(editor.viewMan->loadedScripts.empty());
    EXPECT_EQ(editor.viewMan->loadedScripts.back(), 0);
}

TEST(GSwitch, ThePaneListsScriptsOnlyWhenThereIsAChoice) {
    SwitchEditor editor;
    editor.viewMan->getScripts().addScript("Dark.txt", "Dark", 0, 0);
    auto *pane = editor.add<AM_View_Pane>("Pane", {100, 100, 100, 100});
    // With a single script there is nothing to choose between, so the pane leaves out the script
    // rows that the switch itself would show.
    pane->mouseDown(120, 120, 2);
    EXPECT_EQ(editor.viewMan->menus.back().size(), 7u) << "one script: sizes only";
    editor.viewMan->getScripts().addScript("Light.txt", "Light", 0, 0);
    editor.viewMan->choices = {"huge - 1600 x 1000"};
    pane->mouseDown(120, 120, 2);
    // Two scripts and the three rows that go with them come on top of the seven sizes.
    EXPECT_EQ(editor.viewMan->menus.back().size(), 7u + 5u);
    EXPECT_EQ(editor.viewMan->getPages().getGUIScale(), 2.0f);
    EXPECT_EQ(editor.vi.setCalls.back().value, 2.0f);
}

TEST(Hotspot, ExportsThePageLineByLine) {
    PaneEditor editor;
    auto *panel = new StubGraphic("panel");
    editor.viewMan->getRegistry().addGraphic(panel);
    // The pane supplies the page's frame: its 300 x 200 size and its graphic's name go into the
    // image_map rule, and its corner (10, 20) is the origin for the hot spots.
    auto *pane = editor.add<AM_View_Pane>("Pane", {10, 20, 300, 200});
    pane->setGraphic(panel, 0);
    auto *first = editor.add<AM_View_Hotspot>("Hotspot", {40, 50, 24, 24}, pane);
    first->setName("Cutoff");
    // Positions are relative to the pane and cut to whole pixels: 110.7 - 10 = 100.7 is written as
    // 100, and 120 - 20 as 100. The first spot at (40, 50) gives 30 and 30.
    auto *second = editor.add<AM_View_Hotspot>("Hotspot", {110.7f, 120, 24, 24}, pane);
    second->setName("Reso");
    // The capture starts after the set-up, so the log holds just the exported page, one entry for
    // each line.
    LogCapture log;
    // A press on one hot spot exports the whole page, its sibling included. The position rules for
    // both come first, then the links, then the tip texts, in the order the spots were added.
    EXPECT_TRUE(first->mouseDown(45, 55, 0));
    const std::vector<std::string> expected = {
        "<HTML><HEAD></HEAD><BODY>",
        "<style type=\"text/css\">",
        "DIV.image_map {display:block; width:300px; height:200px; background:url(images/panel.jpg); "
        "position:relative; margin:2px auto 2px auto;}",
        "a.HotSpot { display:block;width: 24px; height: 24px; background:url(images/HotSpot.png); "
        "padding-top:2px; overflow:visible; }",
        "#hotspot_Cutoff { display:block; left: 30px; top: 30px; width: 24px; height: 24px; padding-top:2px; "
        "overflow:hidden; position:absolute;}",
        "#hotspot_Reso { display:block; left: 100px; top: 100px; width: 24px; height: 24px; padding-top:2px; "
        "overflow:hidden; position:absolute;}",
        "</style>",
        "<DIV class=\"image_map\">",
        "\t<DIV id=\"hotspot_Cutoff\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_Cutoff',position:-1}\"></a></DIV>",
        "\t<DIV id=\"hotspot_Reso\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_Reso',position:-1}\"></a></DIV>",
        "</DIV>",
        "\t<DIV id=\"tipContainer_Cutoff\" class=\"tipContainer\">",
        "\t\t<H3>Cutoff</H3>",
        "\t\tsome text about Cutoff",
        "\t</DIV>",
        "\t<DIV id=\"tipContainer_Reso\" class=\"tipContainer\">",
        "\t\t<H3>Reso</H3>",
        "\t\tsome text about Reso",
        "\t</DIV>"};
    EXPECT_EQ(log.entries(), expected);
}

} // namespace gswitchtest
