// The preset browser views through the drawing back end at scale 1, compared with their goldens:
// the selector's row layout with a selection, tags, icons and the vertical scroll bar beside its
// column layout with the horizontal one; the folder tree with expanders, the current folder and a
// drop target; a saver showing its preset. Faults show as tags on another row, a band on the wrong
// file or a scroll thumb that does not match the list.

#include "support/FakeViewInterface.h"
#include "support/GoldenImage.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_Colour.h"
#include "gui/PresetLibrary.h"
#include "gui/editors/AM_View_PresetManager.h"
#include "gui/editors/AM_View_PresetSaver.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AggTestRig.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace presetviewsgoldentest {

using namespace guirig;

namespace {

// Relative to the temporary folder. It starts with ProgramFiles, the same folder the fixture puts
// in KESTREL_PROGRAM_FILES, so the two have to change together.
const char *const kPresets = "ProgramFiles/t-ka/Presets/Kestrel2/";

// Adds an Osc1/MPres text row to the default rows; the saver test looks it up with findParameter
// and binds it to the saver.
std::vector<FakeViewInterface::Row> rows() {
    std::vector<FakeViewInterface::Row> all = FakeViewInterface::defaultRows();
    all.push_back({"Osc1", "MPres", "Osc1", paramType(k_complex, k_layoutText), 0, 64, 0, 0});
    return all;
}

// vi is declared before viewMan because viewMan is built from its address; the constructor then
// links back the other way. Views made in a test body hold a pointer to viewMan, and as locals
// they are gone before TearDown destroys the Editor.
struct Editor {
    FakeViewInterface vi{rows()};
    HeadlessViewMan viewMan{&vi};
    std::vector<std::unique_ptr<StubGraphic>> graphics;
    Editor() { vi.setViewMan(&viewMan); }
    AM_Colour *colour(const char *inName, uint32_t inWord) {
        auto *made = new AM_Colour(&viewMan, inName, inWord);
        viewMan.getRegistry().addColour(made);
        return made;
    }
    // The vector holds unique_ptrs, so when it grows only the pointers move and graphics returned
    // earlier stay valid. They live as long as the Editor.
    StubGraphic *icon(const char *inName, uint32_t inWord) {
        graphics.push_back(std::make_unique<StubGraphic>(inName, inWord));
        graphics.back()->setWidth(10);
        graphics.back()->setHeight(10);
        return graphics.back().get();
    }
};

class PresetViewsGolden : public ::testing::Test {
  protected:
    // After a skip here googletest leaves out the test body but still runs TearDown, which
    // therefore has to cope with an editor that was never opened.
    void SetUp() override {
        if (!aggrig::FontFolder::systemHasVera())
            GTEST_SKIP() << "Debian's ttf-bitstream-vera is not installed";
        // Static state that outlives the fixture, as is the module path override below; TearDown
        // puts both back so that later tests in the same process are not affected.
        AM_View_PresetSelector::setShowJunk(true);
        tmp.makeFolder("lib");
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    void TearDown() override {
        editor.reset();
        AM_View_PresetSelector::setShowJunk(false);
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    // Tests create their preset files and folders before calling this, so that they are on disk
    // when the preset list is added. It must also come before item(), which uses editor without a
    // check.
    Editor &open() {
        editor = std::make_unique<Editor>();
        editor->vi.addModulePresetList("Presets", 0);
        return *editor;
    }
    // Counts from zero: item(2) takes the first item and steps on twice. A list that is too short
    // gives null, and callers here use the result unchecked, so the files written must cover the
    // highest index.
    PresetListItem *item(int inIndex) {
        PresetListItem *found = editor->vi.getFirstPresetItem(nullptr);
        for (int i = 0; i < inIndex && found; ++i)
            found = found->getNext(true);
        return found;
    }

    aggrig::FontFolder fonts;
    TempFolder tmp;
    // Must stay below tmp, whose path it needs when it is initialised. Destruction runs in
    // reverse, so the variable is released while the folder still exists.
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::unique_ptr<Editor> editor;
};

// The ten colour words all differ, so a part drawn with another slot's colour changes the picture.
void colourSelector(Editor &ioEditor, AM_View_PresetSelector &ioSelector) {
    const struct {
        int slot;
        uint32_t word;
    } colours[] = {{AM_View_PresetSelector::kBackground, 0x202830FFu},  {AM_View_PresetSelector::kText, 0xD0D8E0FFu},
                   {AM_View_PresetSelector::kHiliteBack, 0x3070C0FFu},  {AM_View_PresetSelector::kHiliteText, 0xFFFFFFFFu},
                   {AM_View_PresetSelector::kScrollBorder, 0x8090A0FFu}, {AM_View_PresetSelector::kScrollBar, 0x6080A0FFu},
                   {AM_View_PresetSelector::kFavText, 0xFFD040FFu},     {AM_View_PresetSelector::kFavBack, 0x403010FFu},
                   {AM_View_PresetSelector::kJunkText, 0x808080FFu},    {AM_View_PresetSelector::kJunkBack, 0x301818FFu}};
    for (const auto &c : colours) {
        char name[32];
        std::snprintf(name, sizeof name, "sel%d", c.slot);
        ioSelector.setColour(ioEditor.colour(name, c.word), c.slot);
    }
    ioSelector.setGraphic(ioEditor.icon("fav", 0xFFD040FFu), AM_View_PresetSelector::kFavIcon);
    ioSelector.setGraphic(ioEditor.icon("junk", 0xA04040FFu), AM_View_PresetSelector::kJunkIcon);
}

} // namespace

TEST_F(PresetViewsGolden, SelectorRowsAndColumnsWithSelectionTagsIconsAndScrollBars) {
    for (const char *name : {"Airy", "Bass", "Chime", "Drone", "Echo", "Flute", "Glass", "Horn", "Ice", "Jazz"})
        tmp.write(std::string(kPresets) + name + ".kpr", name);
    tmp.write(std::string(kPresets) + "Keys.fxp", "x");
    Editor &e = open();
    ModulePresetList *list = e.vi.getModulePresetList(nullptr);
    // Together with the selection made later this covers the combinations: item 1 is selected
    // only, item 2 selected and favourite, item 3 favourite only, item 4 junk only.
    list->tagPreset(item(2), "Favourites", true);
    list->tagPreset(item(3), "Favourites", true);
    list->tagPreset(item(4), "Junk", true);

    // Rectangles are x, y, width, height: the second view starts at 160 and is 240 wide, which
    // fills the 400 pixel context exactly without overlap.
    AM_View_PresetSelector rowsView(&e.viewMan, {0, 0, 160, 96});
    AM_View_PresetSelector columnsView(&e.viewMan, {160, 0, 240, 96});
    colourSelector(e, rowsView);
    colourSelector(e, columnsView);
    columnsView.setColumns(2);
    AM_AGG_Context context(400, 96);
    context.beginDraw();
    // The first draw scrolls to the current preset and marks only it (none here).
    rowsView.draw(&context);
    columnsView.draw(&context);
    // Set after the first draws, which would otherwise replace the selection. The flag sits on the
    // list item rather than in a view, so one assignment serves both layouts.
    item(1)->mySelected = true;
    item(2)->mySelected = true;
    // Only the row layout is scrolled, so its thumb has to leave the start position. The second
    // draws paint over the first in the same context.
    rowsView.setScrollOffset(1);
    rowsView.draw(&context);
    columnsView.draw(&context);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("preset_selector_layouts", context, check));
}

TEST_F(PresetViewsGolden, ManagerWithExpandersCurrentFolderAndDropTarget) {
    for (const char *folder : {"Bass", "Bass/Deep", "Bass/Sub", "Keys", "Keys/Piano", "Pads", "Pads/Warm", "Pads/Warm/Soft"})
        tmp.makeFolder(std::string(kPresets) + folder);
    Editor &e = open();
    AM_View_PresetManager manager(&e.viewMan, {0, 0, 180, 112});
    const struct {
        int slot;
        uint32_t word;
    } colours[] = {{AM_View_PresetManager::kBackground, 0x202830FFu}, {AM_View_PresetManager::kText, 0xD0D8E0FFu},
                   {AM_View_PresetManager::kHiliteBack, 0x3070C0FFu}, {AM_View_PresetManager::kHiliteText, 0xFFFFFFFFu},
                   {AM_View_PresetManager::kScrollBorder, 0x8090A0FFu}, {AM_View_PresetManager::kScrollBar, 0x6080A0FFu}};
    for (const auto &c : colours) {
        char name[32];
        std::snprintf(name, sizeof name, "man%d", c.slot);
        manager.setColour(e.colour(name, c.word), c.slot);
    }
    PresetFolder *keys = nullptr, *warm = nullptr, *pads = nullptr;
    // The myNext chain is expected to reach nested folders too, as Warm lies inside Pads. The last
    // match would win, but the eight folder names are unique.
    for (PresetFolder *f = e.vi.getPresetFolders(nullptr); f; f = f->myNext) {
        keys = std::strcmp(f->myName, "Keys") == 0 ? f : keys;
        warm = std::strcmp(f->myName, "Warm") == 0 ? f : warm;
        pads = std::strcmp(f->myName, "Pads") == 0 ? f : pads;
    }
    // Stops the test before a missing folder is dereferenced below.
    ASSERT_TRUE(keys && warm && pads);
    // Keys holds Piano, so the collapsed state is tested on a folder that has something to hide.
    keys->myCollapsed = true;
    // Warm has both a parent and a child, which puts the current folder mark in the middle of a
    // branch.
    e.vi.setCurrentPresetFolder(warm, nullptr);
    AM_AGG_Context context(180, 112);
    context.beginDraw();
    // Hovering a list of presets over the first row marks it.
    manager.dragOver(50, 8, 0, 1);
    manager.draw(&context);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("preset_manager_tree", context, check));
}

TEST_F(PresetViewsGolden, SaverShowsItsPresetName) {
    Editor &e = open();
    // Leaves two pixels free on every side of the 64 by 18 context (2 + 60 + 2 and 2 + 14 + 2), so
    // the whole border lies inside the picture.
    AM_View_PresetSaver saver(&e.viewMan, {2, 2, 60, 14});
    saver.setColour(e.colour("svBack", 0x304050FFu), AM_View_PresetSaver::kBackground);
    saver.setColour(e.colour("svBorder", 0xA0B0C0FFu), AM_View_PresetSaver::kBorder);
    saver.setColour(e.colour("svText", 0xFFFFFFFFu), AM_View_PresetSaver::kText);
    saver.setPortParameter(0, e.vi.findParameter("Osc1", "MPres"));
    char name[64] = "Warm";
    // Uses port 0, the one bound just above. No preset file is written in this test; the name is
    // handed over directly as text.
    saver.setParameterValue(0, name);
    AM_AGG_Context context(64, 18);
    context.beginDraw();
    saver.draw(&context);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("preset_saver", context, check));
}

} // namespace presetviewsgoldentest
