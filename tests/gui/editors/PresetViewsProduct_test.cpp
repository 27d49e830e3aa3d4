// The preset views on the product: a saver bound to the master's "OSC1" text saves the first
// oscillator's settings through the Save Preset dialog into a module preset file; a second instance's
// selector over the same folder lists the file and a click loads it into its own first oscillator.
// The outside check is the engine's own state text: the oscillator's lines of both instances agree.

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "gui/PresetLibrary.h"
#include "gui/editors/AM_View_PresetSaver.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "platform/ModulePath.h"
#include "product/ProductRig.h"
#include "support/GuiRig.h"
#include "support/ProductViewInterface.h"
#include "support/SoftwareContext.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace presetviewsproducttest {

using namespace guirig;

namespace {

constexpr uint32_t kContext = 2;

// One product instance with its editor's view interface, a headless view manager and a root pane.
struct Instance {
    std::unique_ptr<Kestrel_AudioMan> audioMan = productrig::makeEdition(AM_Edition::kKestrel2);
    ProductViewInterface vi{*audioMan};
    HeadlessViewMan viewMan{&vi};
    StubPane *root = nullptr;
    Instance() {
        vi.setViewMan(&viewMan);
        root = new StubPane(&viewMan, AM_Rect{0, 0, 600, 400});
        viewMan.addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    template <class Control> Control *add(const AM_Rect &inBounds) {
        auto *control = new Control(&viewMan, inBounds);
        root->addChildControl(control, -1, false);
        control->setEditMode(false);
        control->setVisible(true, -1, false);
        return control;
    }
    const ParamInfo *masterText() { return vi.findParameter("KMas", "OSC1"); }
    void set(const char *inKey, float inValue) {
        const ParamInfo *info = vi.findParameter("OSC1", inKey);
        ASSERT_NE(info, nullptr) << inKey;
        vi.setParameter(info->id, &inValue);
    }
    // The lines of the state text from "#cm=OSC1" up to the next module's head.
    std::string oscillatorLines() {
        const std::string state = productrig::stateOf(*audioMan);
        const size_t start = state.find("#cm=OSC1\n");
        if (start == std::string::npos)
            return std::string();
        const size_t end = state.find("#cm=", start + 1);
        return state.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
};

class PresetViewsProduct : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp.makeFolder("lib");
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    void TearDown() override {
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    // The module preset files below the program-files folder, by file name.
    std::vector<std::string> savedFiles() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(tmp.file("ProgramFiles"), ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_regular_file(ignored) && it->path().extension() == ".kpr")
                names.push_back(it->path().filename().string());
        return names;
    }

    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
};

} // namespace

TEST_F(PresetViewsProduct, AnOscillatorSavedByTheSaverLoadsThroughAnotherInstancesSelector) {
    auto first = std::make_unique<Instance>();
    ASSERT_NE(first->masterText(), nullptr);
    first->set("Phse", 37.0f);
    first->set("Dtun", 12.5f);
    first->set("FX1Tp", 5.0f);
    first->set("SFX1", -40.0f);
    const std::string saved = first->oscillatorLines();
    ASSERT_FALSE(saved.empty());

    auto *saver = first->add<AM_View_PresetSaver>({0, 0, 26, 12});
    saver->setPortParameter(0, first->masterText());
    first->viewMan.choices = {"save Oscillator1 settings"};
    saver->mouseDown(5, 5, kContext);
    ASSERT_EQ(first->viewMan.menus.size(), 1u);
    EXPECT_EQ(first->viewMan.menus[0].front(), "save Oscillator1 settings");
    ASSERT_EQ(first->viewMan.saveDialogs, (std::vector<std::string>{"Oscillator1"}));
    // The dialog's answer, as its OK button gives it.
    ASSERT_TRUE(first->vi.saveSelectedModulePreset("Bright Osc", false));
    EXPECT_EQ(savedFiles(), (std::vector<std::string>{"Bright Osc.kpr"}));

    auto second = std::make_unique<Instance>();
    ASSERT_NE(second->oscillatorLines(), saved) << "the second instance starts elsewhere";
    auto *selector = second->add<AM_View_PresetSelector>({0, 0, 200, 96});
    selector->setPortParameter(0, second->masterText());
    SoftwareContext context(200, 96);
    context.beginDraw();
    selector->draw(&context);
    ASSERT_EQ(selector->getItemCount(), 1);
    PresetListItem *item = selector->itemAtPoint(20, 8);
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->myName, "Bright Osc");
    selector->mouseDown(20, 8, 0);
    EXPECT_TRUE(item->mySelected);
    EXPECT_EQ(second->oscillatorLines(), saved);
    EXPECT_STREQ(second->vi.getPresetName("Oscillator1"), "Bright Osc");
}

} // namespace presetviewsproducttest
