// The preset folder tree over real folders in a temporary folder: the re-layout that folds long
// trees, expanders, the folder menu, new folders and drops of preset files, which are copied on
// the next tick and never moved. Faults show as a file moved instead of copied, a folder made from
// an empty name or a read past a dropped block.

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "gui/AM_GuiMessages.h"
#include "gui/PresetLibrary.h"
#include "gui/PresetTagger.h"
#include "gui/editors/AM_View_PresetManager.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace presetmanagertest {

using namespace guirig;
namespace fs = std::filesystem;

namespace {

const char *const kPresets = "ProgramFiles/t-ka/Presets/Kestrel2/";
constexpr uint32_t kContext = 2, kControlKey = 4;

struct Editor {
    FakeViewInterface vi{FakeViewInterface::defaultRows()};
    HeadlessViewMan viewMan{&vi};
    Editor() { vi.setViewMan(&viewMan); }
};

class PresetManager : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp.makeFolder("lib");
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    void TearDown() override {
        manager.reset();
        editor.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    AM_View_PresetManager &open(const std::vector<std::string> &inFolders, AM_Rect inBounds = {0, 0, 200, 400}) {
        tmp.makeFolder(kPresets);
        for (const std::string &folder : inFolders)
            tmp.makeFolder(std::string(kPresets) + folder);
        editor = std::make_unique<Editor>();
        editor->vi.addModulePresetList("Presets", 0);
        manager = std::make_unique<AM_View_PresetManager>(&editor->viewMan, inBounds);
        return *manager;
    }
    PresetFolder *folder(const char *inName) {
        for (PresetFolder *f = editor->vi.getPresetFolders(nullptr); f; f = f->myNext)
            if (std::strcmp(f->myName, inName) == 0)
                return f;
        return nullptr;
    }
    // The row's centre of a shown folder.
    float rowY(PresetFolder *inFolder) {
        int row = 0;
        for (PresetFolder *f = editor->vi.getPresetFolders(nullptr); f && f != inFolder;
             f = AM_View_PresetManager::nextShown(f))
            ++row;
        return 16.0f * static_cast<float>(row - manager->getScrollOffset()) + 8.0f;
    }
    std::string presets(const std::string &inRelative) const { return tmp.file(std::string(kPresets) + inRelative); }

    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::unique_ptr<Editor> editor;
    std::unique_ptr<AM_View_PresetManager> manager;
};

// Ten folders at depth 1, the first inBranches with one sub-folder each.
std::vector<std::string> tree(int inBranches) {
    std::vector<std::string> folders;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "F" + std::to_string(i);
        folders.push_back(name);
        if (i < inBranches)
            folders.push_back(name + "/S" + std::to_string(i));
    }
    return folders;
}

} // namespace

TEST_F(PresetManager, TwentyOneFoldersFoldEveryBranchButTheCurrentOnesAndTwentyFoldNone) {
    AM_View_PresetManager &m = open(tree(10));
    ASSERT_EQ(PresetFolder::countFolders(editor->vi.getPresetFolders(nullptr), true), 21);
    editor->vi.setCurrentPresetFolder(folder("S3"), nullptr);
    m.layoutFolders();
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(folder(("F" + std::to_string(i)).c_str())->myCollapsed, i != 3);
    }
    EXPECT_TRUE(m.isCurrentFolderVisible());

    manager.reset();
    editor.reset();
    fs::remove_all(presets("F9/S9"));
    AM_View_PresetManager &fewer = open({});
    ASSERT_EQ(PresetFolder::countFolders(editor->vi.getPresetFolders(nullptr), true), 20);
    editor->vi.setCurrentPresetFolder(folder("S3"), nullptr);
    fewer.layoutFolders();
    for (PresetFolder *f = editor->vi.getPresetFolders(nullptr); f; f = f->myNext)
        EXPECT_FALSE(f->myCollapsed) << f->myName;
}

TEST_F(PresetManager, TheExpanderFoldsABranchAndOnALeafMakesItCurrent) {
    AM_View_PresetManager &m = open({"A", "A/Inner", "B"});
    PresetFolder *a = folder("A");
    EXPECT_FALSE(m.mouseDown(12, rowY(a), 0));
    EXPECT_TRUE(a->myCollapsed);
    EXPECT_EQ(m.folderAtPoint(50, rowY(a) + 16), folder("B")) << "the inner folder is hidden";
    PresetFolder *b = folder("B");
    m.mouseDown(12, rowY(b), 0);
    EXPECT_EQ(editor->vi.getCurrentPresetFolder(nullptr), b);
    m.mouseDown(100, rowY(a), 0);
    EXPECT_EQ(editor->vi.getCurrentPresetFolder(nullptr), a);
    EXPECT_TRUE(a->myCollapsed) << "a click on the name keeps the fold";
    m.mouseWheel(10, 10, 0, 3);
    EXPECT_EQ(m.getScrollOffset(), 0);
}

TEST_F(PresetManager, NoNewFolderIsOfferedAtDepthFiveAndAnEmptyNameCreatesNothing) {
    AM_View_PresetManager &m = open({"a/b/c/d/e"});
    m.mouseDown(50, rowY(folder("e")), kContext);
    ASSERT_EQ(editor->viewMan.menus.size(), 1u);
    EXPECT_EQ(editor->viewMan.menus[0], (std::vector<std::string>{"refresh", "open in Explorer"}));
    m.mouseDown(195, 8, kContext);
    EXPECT_EQ(editor->viewMan.menus[1], (std::vector<std::string>{"refresh", "open in Explorer"}))
        << "the scroll-bar column";

    editor->viewMan.choices = {"create new folder"};
    m.mouseDown(50, rowY(folder("d")), kContext);
    ASSERT_EQ(editor->viewMan.textFields.size(), 1u);
    EXPECT_EQ(editor->viewMan.textFields[0].text, "new");
    EXPECT_EQ(editor->viewMan.textFields[0].capacity, 64);
    editor->viewMan.completeTextField(""); // the field's close sends message 51
    EXPECT_EQ(std::distance(fs::directory_iterator(presets("")), fs::directory_iterator()), 1);

    // A new folder goes into the current folder (the root), not the clicked one.
    editor->viewMan.choices = {"create new folder"};
    m.mouseDown(50, rowY(folder("d")), kContext);
    editor->viewMan.completeTextField("Fresh");
    EXPECT_TRUE(fs::is_directory(presets("Fresh")));
}

TEST_F(PresetManager, ADropIsCopiedOnTheNextTickAndNeverMovedEvenWithControl) {
    tmp.write(std::string(kPresets) + "From/Pad.kpr", "pad");
    AM_View_PresetManager &m = open({"To"});
    const std::string path = presets("From/Pad.kpr");
    // The block as a drop hands it on: exactly its bytes, no terminator after them.
    std::vector<char> block(path.begin(), path.end());
    EXPECT_FALSE(m.dropData(50, 399, 0, block.data(), static_cast<int32_t>(block.size()), 1))
        << "outside every folder";
    EXPECT_FALSE(m.dropData(50, rowY(folder("To")), 0, block.data(), static_cast<int32_t>(block.size()), 2))
        << "not a list of presets";
    EXPECT_TRUE(m.dragOver(50, rowY(folder("To")), 0, 1));
    EXPECT_EQ(m.getDropTarget(), folder("To"));
    EXPECT_TRUE(m.dropData(50, rowY(folder("To")), kControlKey, block.data(), static_cast<int32_t>(block.size()), 1));
    EXPECT_EQ(m.getDropTarget(), nullptr);
    EXPECT_FALSE(fs::exists(presets("To/Pad.kpr"))) << "nothing inside the drop call";
    EXPECT_TRUE(m.isTimerEnabled());
    m.timerTick();
    EXPECT_TRUE(fs::exists(presets("To/Pad.kpr")));
    EXPECT_TRUE(fs::exists(presets("From/Pad.kpr"))) << "copied, not moved";
    EXPECT_FALSE(m.isTimerEnabled());
    EXPECT_FALSE(m.hasPendingDrop());
}

// Drops carry system paths; a file from one of the list's own folders is known as such and keeps
// its favourite tag in the folder it is copied to.
TEST_F(PresetManager, ADroppedSystemPathFromTheListsOwnFolderKeepsItsTag) {
    tmp.write(std::string(kPresets) + "From/Pad.kpr", "pad");
    AM_View_PresetManager &m = open({"To"});
    ModulePresetList *list = editor->vi.getModulePresetList(nullptr);
    ASSERT_NE(list, nullptr);
    editor->vi.setCurrentPresetFolder(folder("From"), nullptr);
    PresetListItem *pad = editor->vi.getFirstPresetItem(nullptr);
    ASSERT_NE(pad, nullptr);
    list->tagPreset(pad, "Favourites", true);
    ASSERT_STREQ(list->myFavouritesTagger->find("\\From\\", "Pad.kpr"), "Favourites");
    const std::string path = presets("From/Pad.kpr");
    ASSERT_EQ(path.front(), '/');
    EXPECT_TRUE(m.dropData(50, rowY(folder("To")), 0, path.data(), static_cast<int32_t>(path.size()), 1));
    m.timerTick();
    EXPECT_EQ(tmp.read(std::string(kPresets) + "To/Pad.kpr"), "pad");
    EXPECT_STREQ(list->myFavouritesTagger->find("\\To\\", "Pad.kpr"), "Favourites");
}

// A dropped file whose name holds backslashes is that file, copied under its own name; read as a
// path the name would lead two folders up, to another file.
TEST_F(PresetManager, ADroppedNameWithBackslashesCopiesThatFileUnderItsOwnName) {
    const std::string name = "..\\..\\outside.kpr";
    tmp.write(std::string(kPresets) + "From/" + name, "inside");
    tmp.write("ProgramFiles/t-ka/Presets/outside.kpr", "outside");
    AM_View_PresetManager &m = open({"To"});
    const std::string path = presets("From/" + name);
    EXPECT_TRUE(m.dropData(50, rowY(folder("To")), 0, path.data(), static_cast<int32_t>(path.size()), 1));
    m.timerTick();
    EXPECT_EQ(tmp.read(std::string(kPresets) + "To/" + name), "inside");
    EXPECT_FALSE(fs::exists(presets("To/outside.kpr")));
    EXPECT_EQ(tmp.read("ProgramFiles/t-ka/Presets/outside.kpr"), "outside");
}

TEST_F(PresetManager, ScriptLinesRoundTrip) {
    AM_View_PresetManager &m = open({});
    EXPECT_EQ(std::string(m.getText()).rfind("PresetManager ", 0), 0u);
    m.readProperty("labeltext", 0, "Folders");
    m.readProperty("labelTextSize", 0, "12.5");
    EXPECT_STREQ(m.getText(), "Folders");
}

} // namespace presetmanagertest
