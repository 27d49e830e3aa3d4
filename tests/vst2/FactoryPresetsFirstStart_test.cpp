// The factory bank as the build installs it beside the library: each edition's editor, opened for
// the first time (no preset of the user's, no folder remembered), shows the shipped presets of its
// own edition, every one of them, in the shipped folder named after it.

#include "support/TempFolder.h"
#include "vst2/HeadlessEditorScope.h"

#include "AM_Files/AM_DataFolder.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/PresetLibrary.h"
#include "gui/windows/AM_AGG_Context.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace factorypresetsfirststarttest {

namespace fs = std::filesystem;

namespace {

// The names of the bank's presets of an edition, as checked in.
std::set<std::string> bankNames(const std::string &inEdition) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(KESTREL_TEST_DATA_DIR) / "presets" / inEdition))
        if (entry.path().extension() == ".kpr")
            names.insert(entry.path().stem().string());
    return names;
}

class FactoryPresetsFirstStart : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(KESTREL_PLUGIN_DIR) / "Kestrel2.data" / "Presets"))
            GTEST_SKIP() << "no presets in the build's data folder";
        setGuiTypesOverride(nullptr);
        AM_AGG_Context::resetFontsForTests();
        headless.emplace(std::string(KESTREL_PLUGIN_DIR) + "/" + GetParam() + ".so");
    }
    void TearDown() override {
        if (plugin) {
            plugin->closeEditor();
            plugin.reset();
        }
        headless.reset();
    }

    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::optional<vst2test::HeadlessEditorScope> headless;
    std::unique_ptr<vsthost::Plugin> plugin;
};

} // namespace

TEST_P(FactoryPresetsFirstStart, TheBrowserOpensOnTheEditionsOwnShippedPresets) {
    std::string error;
    plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
    ASSERT_NE(plugin, nullptr) << error;
    ASSERT_TRUE(plugin->openEditor(headless->windows().addHostWindow({0, 0, 4096, 4096})));
    plugin->idleEditor();
    AM_VST_Editor *editor =
        static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()))->getVSTEditor();
    ASSERT_NE(editor, nullptr);
    AM_VST_View_Interface &vi = *editor->getViewInterface();

    PresetFolder *current = vi.getCurrentPresetFolder(nullptr);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(AM_View_Interface::formatPresetFolderPath(current), std::string("Local/") + GetParam());
    std::set<std::string> listed;
    for (PresetListItem *item = vi.getFirstPresetItem(nullptr); item; item = item->myNext)
        listed.insert(item->myName);
    EXPECT_EQ(listed, bankNames(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Editions, FactoryPresetsFirstStart,
                         ::testing::Values("Kestrel2", "Pipit", "Kestrelize", "KRev"));

} // namespace factorypresetsfirststarttest
