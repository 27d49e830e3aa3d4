// A system-wide install: the product through the VST 2.4 entry with its data folder beside the
// library in a folder nobody may write (a temporary copy, made read-only). What ships there is read:
// the browser lists the shipped preset. A user's own files go to the user's folder (the
// program-files folder of the special-folder table, here a temporary one, and "Kestrel2"): a saved
// preset, the GUI design, the UI preferences, the MIDI map and the bank cache, and a second
// instance finds them there again. Nothing beside the library changes. The same holds where the
// system would let the folder be written (tests may run as root): the shipped folder is never a
// place for the user's files.

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "vst2/HeadlessEditorScope.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/AM_ViewControl.h"
#include "gui/PresetLibrary.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace readonlyinstalltest {

namespace fs = std::filesystem;

namespace {

const fs::path kShipped = fs::path(KESTREL_TEST_DATA_DIR);

std::string readFile(const fs::path &inPath) {
    std::ifstream in(inPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every entry below a folder with its content (folders: empty) and its modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path &inFolder) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> entries;
    for (const auto &entry : fs::recursive_directory_iterator(inFolder))
        entries[entry.path().string()] = {entry.is_regular_file() ? readFile(entry.path()) : std::string(),
                                          fs::last_write_time(entry.path())};
    return entries;
}

void setWritable(const fs::path &inFolder, bool inWritable) {
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto apply = [&](const fs::path &inPath) {
        fs::permissions(inPath, write, inWritable ? fs::perm_options::add : fs::perm_options::remove);
    };
    for (const auto &entry : fs::recursive_directory_iterator(inFolder))
        apply(entry.path());
    apply(inFolder);
}

class ReadOnlyInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kShipped / "Scripts" / "Kestrel2.txt"))
            GTEST_SKIP() << "no shipped scripts in " << kShipped.string();
        setGuiTypesOverride(nullptr);
        AM_AGG_Context::resetFontsForTests();
        const fs::path data = lib / "Kestrel2.data";
        fs::create_directories(data / "Data" / "Fonts");
        fs::create_directories(data / "Data" / "Images");
        fs::copy(kShipped / "Scripts", data / "Data" / "Scripts", fs::copy_options::recursive);
        std::error_code ignored;
        fs::copy_file("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf",
                      data / "Data" / "Fonts" / "Vera.ttf", ignored);
        fs::create_directories(data / "Presets" / "Kestrel2");
        fs::copy_file(kShipped / "patches" / "Kestrel2.kpr", data / "Presets" / "Kestrel2" / "Factory.kpr");
        setWritable(lib, false);
        before = snapshot(lib);
        headless.emplace((lib / "Kestrel2.so").string());
    }
    void TearDown() override {
        if (plugin) {
            plugin->closeEditor();
            plugin.reset();
        }
        headless.reset();
        if (fs::exists(lib))
            setWritable(lib, true); // the temporary folder goes
    }
    // A new instance with its editor open and idled once.
    void open() {
        close();
        std::string error;
        plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
        ASSERT_NE(plugin, nullptr) << error;
        ASSERT_TRUE(plugin->openEditor(headless->windows().addHostWindow({0, 0, 4096, 4096})));
        plugin->idleEditor();
        ASSERT_NE(editor().getViewMan(), nullptr);
    }
    // The editor closes (the UI preferences are written), then the instance (its settings).
    void close() {
        if (!plugin)
            return;
        plugin->closeEditor();
        plugin.reset();
    }
    AM_VST_Editor &editor() {
        return *static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()))->getVSTEditor();
    }
    AM_VST_View_Interface &vi() { return *editor().getViewInterface(); }
    // The patch list's root folder of that name.
    PresetFolder *root(const char *inName) {
        for (PresetFolder *folder = vi().getPresetFolders(nullptr); folder; folder = folder->myNext)
            if (folder->myDepth == 0 && std::string(folder->myName) == inName)
                return folder;
        return nullptr;
    }
    PresetListItem *itemIn(const char *inRoot, const char *inName) {
        PresetFolder *folder = root(inRoot);
        if (!folder)
            return nullptr;
        vi().setCurrentPresetFolder(folder, nullptr);
        return vi().doesPresetExist(inName, "kpr", nullptr);
    }

    TempFolder tmp;
    const fs::path lib = tmp.path() / "lib";
    const fs::path user = tmp.path() / "ProgramFiles" / "Kestrel2";
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::map<std::string, std::pair<std::string, fs::file_time_type>> before;
    std::optional<vst2test::HeadlessEditorScope> headless;
    std::unique_ptr<vsthost::Plugin> plugin;
};

TEST_F(ReadOnlyInstall, TheUsersFilesGoToTheUsersFolderAndAreFoundThereAgain) {
    LogCapture log;
    open();
    const AM_PluginInfo &info = *editor().getVSTEffect()->getAudioMan()->getPluginInfo();
    const std::string product = info.productName;
    ASSERT_NE(root("User"), nullptr) << "the user's own presets are listed";
    EXPECT_NE(itemIn("Local", "Factory"), nullptr) << "the shipped preset is listed";

    // The browser stands in the shipped folder: the save goes to the user's.
    vi().setCurrentPresetFolder(root("Local"), nullptr);
    ASSERT_TRUE(vi().savePreset("Mine", nullptr, true));
    EXPECT_TRUE(fs::exists(user / "Presets" / "Kestrel2" / "Mine.kpr"));
    EXPECT_EQ(vi().getCurrentPresetFolder(nullptr), root("User")) << "the saved preset shows";

    // The designer's save of the GUI, with a control moved.
    AM_ViewMan &viewMan = *editor().getViewMan();
    AM_ViewControl *top = viewMan.getRootView()->firstChildControl();
    ASSERT_NE(top, nullptr);
    AM_ViewControl *moved = top->firstChildControl();
    ASSERT_NE(moved, nullptr);
    const std::string movedName = moved->getName();
    moved->geometry().moveBy(7.0f, 0.0f, false, false);
    const float movedX = moved->geometry().getBounds().x;
    ASSERT_TRUE(viewMan.getScripts().saveScript());
    EXPECT_TRUE(fs::exists(user / "Data" / "Scripts" / (product + ".txt")));
    viewMan.getPrefs().set("Test", "Where", "user folder", 0, 0);
    close();
    EXPECT_TRUE(fs::exists(user / "Support" / ("com.t-ka." + product + ".UIprefs.txt")));
    EXPECT_NE(readFile(user / "Support" / ("com.t-ka." + product + ".UIprefs.txt")).find("user folder"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(user / "Support" / ("com.t-ka." + product + ".midiassign.txt")));
    EXPECT_TRUE(fs::exists(user / "Presets" / "Kestrel2" / "MIDI Programs" / "Midi.Bank.Cache.txt"));

    // A second instance finds them again.
    open();
    PresetListItem *mine = itemIn("User", "Mine");
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(vi().loadPreset(mine, nullptr));
    AM_ViewControl *againTop = editor().getViewMan()->getRootView()->firstChildControl();
    ASSERT_NE(againTop, nullptr);
    AM_ViewControl *again = againTop->firstChildControl();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again->getName()), movedName);
    EXPECT_FLOAT_EQ(again->geometry().getBounds().x, movedX) << "the user's design was loaded";
    close();

    for (const char *complaint :
         {"Can't access any Patch Location", "Can't store UI Preferences", "Can't open midiAssignFile"})
        EXPECT_FALSE(log.contains(complaint)) << complaint;
    const auto after = snapshot(lib);
    for (const auto &[path, entry] : after)
        EXPECT_TRUE(before.count(path)) << path << " appeared beside the library";
    for (const auto &[path, entry] : before) {
        ASSERT_TRUE(after.count(path)) << path << " went";
        EXPECT_EQ(after.at(path).first, entry.first) << path << " changed";
        EXPECT_TRUE(after.at(path).second == entry.second) << path << " was written";
    }
}

} // namespace

} // namespace readonlyinstalltest
