// The VST 2.4 editor end to end on a fixture data folder (a script of a pane and knobs that draw
// their value in Vera, a PNG in the images, Vera in the fonts): headless goldens at GUI scales 1
// and 2, then on a real X server (CTest starts Xvfb for this program) the editor opened through
// effEditOpen in a window of a second connection, which plays the host: its pixels read back with
// XGetImage equal the headless picture, and an XTEST click reaches the knob.

#include "EditorX11Rig.h"

#include "support/GuiRig.h"
#include "support/ScriptRig.h"
#include "support/TempFolder.h"
#include "support/TestProductAudioMan.h"

#include "AM_Files/AM_DataFolder.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace editorx11test {

namespace fs = std::filesystem;
using namespace editorx11rig;

namespace {

// The stand-in product without the GUI editor's flag.
class EditorProduct : public testproduct::TestProductAudioMan {
  public:
    explicit EditorProduct(PluginId inId) : TestProductAudioMan(inId) { myPluginInfo.hasEditor = 0; }
};
std::unique_ptr<AM_AudioMan> makeProduct(PluginId inId) {
    return std::make_unique<EditorProduct>(inId);
}

// A knob that fills its bounds with a shade of its value and writes the value in Vera; counts presses.
class ShowKnob : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new ShowKnob(inViewMan, *inBounds);
    }
    void draw(AM_Context *inContext) override {
        const float value = getValue(0);
        const uint32_t level = 0x30 + uint32_t(std::clamp(value, 0.0f, 100.0f) * 1.5f);
        inContext->setColourPacked((level << 24) | (0x60u << 16) | (0x90u << 8) | 0xFFu);
        inContext->fillRectBlended(myGeometry.getBounds());
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(value));
        inContext->setColourPacked(0xFFFFFFFFu);
        inContext->drawText(text, myGeometry.getBounds(), 0, 0);
    }
    bool mouseDown(float, float, uint32_t) override {
        ++presses;
        return true;
    }
    static inline int presses = 0;
};

void installKnobDouble() {
    AM_ControlRegistry::installControlFactory("Knob", &ShowKnob::make, sizeof(ShowKnob));
}

class EditorEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptrig::installScriptDoubles();
        // The real controls an opening editor installs give way to this double.
        setGuiTypesOverride(&installKnobDouble);
        ShowKnob::presses = 0;
        writeDataFolder(tmp, kTwoKnobScript);
        std::error_code ignored;
        fs::copy_file(fs::path(KESTREL_TEST_FIXTURE_DIR) / "gui" / "agg_scene_1.png",
                      tmp.file("lib/Kestrel2.data/Data/Images/scene.png"), ignored);
        AM_AGG_Context::resetFontsForTests();
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
    }
    void TearDown() override {
        AM_VST_Editor::setWindowSystemOpener(nullptr);
        theWindows().reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_AGG_Context::resetFontsForTests();
        setGuiTypesOverride(nullptr);
        AM_ControlRegistry::clearInstalledGraphicFactories();
        guirig::registerStubControls();
    }
    std::unique_ptr<vsthost::Plugin> make(float inGScale) {
        AM_VST_base::setAudioManFactory(&makeProduct);
        std::string error;
        auto plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
        AM_VST_base::setAudioManFactory(nullptr);
        EXPECT_NE(plugin, nullptr) << error;
        if (!plugin)
            return plugin;
        AM_AudioMan &audioMan = *effectOf(*plugin).getAudioMan();
        audioMan.setParameter(audioMan.findParameter("PCore", "GScale")->id, inGScale, false);
        audioMan.setParameter(audioMan.findParameter("Tone", "Level")->id, 42.0f, false);
        return plugin;
    }
    static AM_VST_Edit &effectOf(vsthost::Plugin &inPlugin) {
        return *static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(inPlugin.effect()));
    }
    // The editor opened headless and idled once: its window's pixels.
    PngPixels headless(float inGScale) {
        theWindows() = std::make_shared<AM_Platform::HeadlessWindowSystem>();
        AM_VST_Editor::setWindowSystemOpener(&openHeadless);
        auto plugin = make(inGScale);
        PngPixels pixels;
        const auto host = theWindows()->addHostWindow({0, 0, 1600, 1200});
        if (!plugin || !plugin->openEditor(host))
            return pixels;
        plugin->idleEditor();
        const AM_Platform::WindowId window = effectOf(*plugin).getVSTEditor()->getWindow();
        const AM_Platform::WindowRect size = theWindows()->geometry(window);
        pixels.width = size.width;
        pixels.height = size.height;
        pixels.rgba = *theWindows()->framebuffer(window);
        plugin->closeEditor();
        AM_VST_Editor::setWindowSystemOpener(nullptr);
        return pixels;
    }

    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
};

TEST_F(EditorEndToEnd, HeadlessGoldensAtScalesOneAndTwo) {
    if (const char *reason = skipReason()) // the goldens once, beside the X11 comparison
        GTEST_SKIP() << reason;
    for (const auto &[gScale, name, width] :
         {std::tuple{0.0f, "vst2_editor_1", 320}, std::tuple{2.0f, "vst2_editor_2", 640}}) {
        SCOPED_TRACE(name);
        const PngPixels pixels = headless(gScale);
        ASSERT_EQ(pixels.width, width);
        EXPECT_TRUE(matchesGolden(name, pixels.rgba.data(), pixels.width, pixels.height, GoldenCheck{2}));
    }
}

TEST_F(EditorEndToEnd, OnXTheWindowShowsTheHeadlessPictureAndTakesAClick) {
    if (const char *reason = skipReason())
        GTEST_SKIP() << reason;
    const PngPixels expected = headless(0.0f);
    ASSERT_GT(expected.width, 0);

    XHost host;
    ASSERT_NE(host.display, nullptr);
    const Window parent = host.openWindow(100, 100, 640, 480);

    auto plugin = make(0.0f);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(plugin->openEditor(parent));
    AM_VST_Editor &editor = *effectOf(*plugin).getVSTEditor();
    for (int i = 0; i < 5; ++i) {
        XSync(host.display, False);
        plugin->idleEditor();
    }
    const Window child = Window(editor.getWindowSystem()->nativeId(editor.getWindow()));
    EXPECT_EQ(host.differingPixels(child, expected, 0), 0)
        << "pixels of the X window that differ from the headless picture";

    host.click(100 + 60, 100 + 40); // the first knob, at 20, 20 in the window
    for (int i = 0; i < 5 && ShowKnob::presses == 0; ++i) {
        XSync(host.display, False);
        editor.getWindowSystem()->pointerOnScreen(); // a round trip on the editor's connection
        plugin->idleEditor();
    }
    EXPECT_EQ(ShowKnob::presses, 1);

    plugin->closeEditor();
    plugin.reset();
}

} // namespace

} // namespace editorx11test
