// The VST 3 editor view end to end on a fixture data folder: attached headless through our host's
// frame and run loop, then on a real X server (CTest starts Xvfb for this program) attached to a
// top-level window of a second connection, which plays the host: the run loop polls the view's
// connection and runs its timer, the pixels read back with XGetImage equal the headless picture,
// and an XTEST click reaches a knob, whose edit the host's component handler records.

#include "AM_VST3/Vst3ControllerRig.h"

#include "EditorX11Rig.h"

#include "support/GuiRig.h"
#include "support/ScriptRig.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AM_VST3/TkaParameter.h"
#include "editor/AM_EditorSetup.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/Vst3PlugFrame.h"
#include "platform/ModulePath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vst3viewx11test {

namespace fs = std::filesystem;
using namespace vst3test;
using namespace editorx11rig;

namespace {

class EditorProduct : public CountedAudioMan {
  public:
    explicit EditorProduct(PluginId inId) : CountedAudioMan(inId) { myPluginInfo.hasEditor = 0; }
};
std::unique_ptr<AM_AudioMan> makeProduct(PluginId inId) {
    return std::make_unique<EditorProduct>(inId);
}

// A knob that fills its bounds with a shade of its value and writes the value in Vera; a press
// sets it to 77.
class PressKnob : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new PressKnob(inViewMan, *inBounds);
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
        const float value = 77.0f;
        setParameterValueFromUser(0, &value);
        return true;
    }
    static inline int presses = 0;
};

void installKnobDouble() {
    AM_ControlRegistry::installControlFactory("Knob", &PressKnob::make, sizeof(PressKnob));
}

class Vst3ViewEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptrig::installScriptDoubles();
        // The real controls an opening editor installs give way to this double.
        setGuiTypesOverride(&installKnobDouble);
        PressKnob::presses = 0;
        writeDataFolder(tmp, kTwoKnobScript);
        AM_AGG_Context::resetFontsForTests();
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
        AM_VST3_ViewInterface::install();
    }
    void TearDown() override {
        setGuiTypesOverride(nullptr);
        AM_VST3_Controller::setViewFactory(nullptr);
        AM_EditorSetup::setWindowSystemOpener(nullptr);
        theWindows().reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_AGG_Context::resetFontsForTests();
        AM_ControlRegistry::clearInstalledGraphicFactories();
        guirig::registerStubControls();
    }
    static std::unique_ptr<Controller> makeController() {
        auto controller = std::make_unique<Controller>(AM_Edition::kKestrel2, &makeProduct);
        controller->man().setParameter(controller->man().indexOf("Tone", "Level"), 42.0f, false);
        return controller;
    }
    static AM_VST3_ViewInterface *viewOf(Controller &inController) {
        IPlugView *made = inController->createView("editor");
        return made ? static_cast<AM_VST3_ViewInterface *>(static_cast<AM_VST3_EditorView *>(made)) : nullptr;
    }
    // The view attached headless and ticked once: its window's pixels.
    PngPixels headless() {
        theWindows() = std::make_shared<AM_Platform::HeadlessWindowSystem>();
        AM_EditorSetup::setWindowSystemOpener(&openHeadless);
        PngPixels pixels;
        auto controller = makeController();
        AM_VST3_ViewInterface *view = viewOf(*controller);
        Ref<vsthost::Vst3PlugFrame> frame(new vsthost::Vst3PlugFrame);
        view->setFrame(frame.get());
        const auto host = theWindows()->addHostWindow({0, 0, 1600, 1200});
        if (view->attached(reinterpret_cast<void *>(uintptr_t(host)), "X11EmbedWindowID") == Result::kOk) {
            frame->advance(50);
            const AM_Platform::WindowRect size = theWindows()->geometry(view->getWindow());
            pixels.width = size.width;
            pixels.height = size.height;
            pixels.rgba = *theWindows()->framebuffer(view->getWindow());
            view->removed();
        }
        view->release();
        AM_EditorSetup::setWindowSystemOpener(nullptr);
        return pixels;
    }

    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
};

TEST_F(Vst3ViewEndToEnd, OnXTheViewShowsTheHeadlessPictureAndAClickReachesTheHost) {
    if (const char *reason = skipReason())
        GTEST_SKIP() << reason;
    const PngPixels expected = headless();
    ASSERT_EQ(expected.width, 320);
    ASSERT_EQ(expected.height, 200);

    XHost host;
    ASSERT_NE(host.display, nullptr);
    const Window parent = host.openWindow(100, 100, 640, 480);

    auto controller = makeController();
    AM_VST3_ViewInterface *view = viewOf(*controller);
    ASSERT_NE(view, nullptr);
    Ref<vsthost::Vst3PlugFrame> frame(new vsthost::Vst3PlugFrame);
    view->setFrame(frame.get());
    ASSERT_EQ(view->attached(reinterpret_cast<void *>(uintptr_t(parent)), "X11EmbedWindowID"), Result::kOk);
    EXPECT_EQ(frame->eventHandlerCount(), 1u) << "the view's connection is watched";
    for (int i = 0; i < 5; ++i) {
        XSync(host.display, False);
        frame->runFor(60);
    }
    const Window child = Window(view->getWindowSystem()->nativeId(view->getWindow()));
    EXPECT_EQ(host.differingPixels(child, expected, 0), 0)
        << "pixels of the X window that differ from the headless picture";

    host.click(100 + 60, 100 + 40); // the first knob, at 20, 20 in the window
    for (int i = 0; i < 10 && PressKnob::presses == 0; ++i) {
        XSync(host.display, False);
        view->getWindowSystem()->pointerOnScreen(); // a round trip on the view's connection
        frame->runFor(60);
    }
    EXPECT_EQ(PressKnob::presses, 1);
    const ParamInfo *level = controller->man().findParameter("Tone", "Level");
    ASSERT_FALSE(controller->handler.edits.empty());
    EXPECT_EQ(controller->handler.edits.back().first, TkaParameter::hostIdOf(*level));
    EXPECT_DOUBLE_EQ(controller->handler.edits.back().second, 0.77);

    EXPECT_EQ(view->removed(), Result::kOk);
    EXPECT_EQ(frame->eventHandlerCount(), 0u);
    view->release();
    controller.reset();
}

} // namespace

} // namespace vst3viewx11test
