// Presets dragged between editor windows. Headless: a VST 2.4 editor drags to a VST 3 view through
// the layer's drop plans. On a real X server (CTest starts Xvfb for this program), with XTEST from
// a second connection: a drag between two editors of this process, between two processes (this
// program started again as the second one), onto a plain window, one ended by Escape, and from the
// real preset list, where a click starts none.

#include "AM_VST3/Vst3ControllerRig.h"
#include "EditorX11Rig.h"

#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "editor/AM_EditorSetup.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/Vst3PlugFrame.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"

// GoogleTest before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace editordndtest {

namespace fs = std::filesystem;
using namespace vst3test;
using AM_Platform::HeadlessWindowSystem;
using AM_Platform::MouseButton;
using namespace editorx11rig;

namespace {

class EditorProduct : public testproduct::TestProductAudioMan {
  public:
    explicit EditorProduct(PluginId inId) : TestProductAudioMan(inId) { myPluginInfo.hasEditor = 0; }
};
std::unique_ptr<AM_AudioMan> makeProduct(PluginId inId) {
    return std::make_unique<EditorProduct>(inId);
}

// A knob that drags its paths when pulled (kept in a member buffer, as the preset selector keeps
// its drag data) and records what is dropped on it.
class DndKnob : public guirig::StubKnob, public AM_DragDropHooks {
  public:
    using StubKnob::StubKnob;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new DndKnob(inViewMan, *inBounds);
    }
    bool mouseDown(float, float, uint32_t) override { return true; }
    void mouseDrag(float, float, uint32_t) override {
        if (!myDragged) {
            myDragged = true;
            getViewMan()->startDrag(this, 1, 0, nullptr);
        }
    }
    void mouseUp(float, float, uint32_t) override { myDragged = false; }
    const void *getDragData(int32_t *outSize) override {
        myBuffer = paths;
        myBuffer.push_back('\0');
        *outSize = int32_t(myBuffer.size());
        ++dataAsked;
        return myBuffer.data();
    }
    bool dropData(float, float, uint32_t, const void *inData, int32_t inSize, int32_t inKind) override {
        drops.emplace_back(static_cast<const char *>(inData), size_t(inSize));
        kinds.push_back(inKind);
        return true;
    }
    static inline std::string paths;
    static inline std::vector<std::string> drops;
    static inline std::vector<int> kinds;
    static inline int dataAsked = 0;

  private:
    std::string myBuffer;
    bool myDragged = false;
};

void installKnobDouble() {
    AM_ControlRegistry::installControlFactory("Knob", &DndKnob::make, sizeof(DndKnob));
}

const char kScript[] = "CONTROL type='Pane' name='Top' bounds='0 0 320 200' parent='root'\n"
                       "CONTROL type='Knob' name='Lvl' bounds='20 20 120 60' parent='Top'\n"
                       "PARAMETER control='Lvl' port='Value' module='Tone' parameter='Level'\n";

class EditorDnd : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptrig::installScriptDoubles();
        setGuiTypesOverride(&installKnobDouble);
        DndKnob::drops.clear();
        DndKnob::kinds.clear();
        DndKnob::dataAsked = 0;
        writeDataFolder(tmp, kScript);
        presetA = tmp.write("presets/Warm Pad.kpr", "a");
        presetB = tmp.write("presets/Bass.fxp", "b");
        DndKnob::paths = presetA + "\n" + presetB;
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
    static std::unique_ptr<vsthost::Plugin> makePlugin() {
        AM_VST_base::setAudioManFactory(&makeProduct);
        std::string error;
        auto plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
        AM_VST_base::setAudioManFactory(nullptr);
        EXPECT_NE(plugin, nullptr) << error;
        return plugin;
    }
    static AM_VST_Editor &editorOf(vsthost::Plugin &inPlugin) {
        return *static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(inPlugin.effect()))->getVSTEditor();
    }
    static AM_VST3_ViewInterface *viewOf(Controller &inController) {
        IPlugView *made = inController->createView("editor");
        return made ? static_cast<AM_VST3_ViewInterface *>(static_cast<AM_VST3_EditorView *>(made)) : nullptr;
    }
    std::string expectedPaths() const { return presetA + "\n" + presetB; }

    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    std::string presetA, presetB;
};

// ---- Headless: drop plans ----------------------------------------------------------------------

class HeadlessDnd : public EditorDnd {
  protected:
    void SetUp() override {
        EditorDnd::SetUp();
        theWindows() = std::make_shared<HeadlessWindowSystem>();
        AM_EditorSetup::setWindowSystemOpener(&openHeadless);
        plugin = makePlugin();
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->openEditor(theWindows()->addHostWindow({0, 0, 800, 600})));
        controller = std::make_unique<Controller>(AM_Edition::kKestrel2, &makeProduct);
        view = viewOf(*controller);
        ASSERT_NE(view, nullptr);
        view->setFrame(frame.get());
        const auto host = theWindows()->addHostWindow({900, 0, 800, 600});
        ASSERT_EQ(view->attached(reinterpret_cast<void *>(uintptr_t(host)), "X11EmbedWindowID"), Result::kOk);
    }
    void TearDown() override {
        if (view) {
            view->removed();
            view->release();
        }
        controller.reset();
        if (plugin)
            plugin->closeEditor();
        plugin.reset();
        EditorDnd::TearDown();
    }
    // A press on the editor's knob and a pull: the knob starts its drag.
    void pullFromEditor() {
        const auto window = editorOf(*plugin).getWindow();
        theWindows()->advanceClock(1000); // no double click
        theWindows()->queueButtonDown(window, MouseButton::left, 60, 40);
        theWindows()->queueMouseMove(window, 70, 45);
        theWindows()->queueButtonUp(window, MouseButton::left, 70, 45);
        plugin->idleEditor();
    }

    std::unique_ptr<vsthost::Plugin> plugin;
    std::unique_ptr<Controller> controller;
    AM_VST3_ViewInterface *view = nullptr;
    Ref<vsthost::Vst3PlugFrame> frame{new vsthost::Vst3PlugFrame};
};

TEST_F(HeadlessDnd, AnEditorsDragReachesTheVst3ViewAtItsNextTickWithoutTheHeader) {
    EXPECT_STREQ(theWindows()->dropType(view->getWindow()), "TKA_CLIPBOARD_FORMAT");
    EXPECT_STREQ(theWindows()->dropType(editorOf(*plugin).getWindow()), "TKA_CLIPBOARD_FORMAT");
    theWindows()->planDrop(
        {view->getWindow(), {60, 40}, AM_Platform::kModControl, HeadlessWindowSystem::DropEnd::drop});
    pullFromEditor();
    EXPECT_EQ(theWindows()->dragsRun(), 1);
    EXPECT_EQ(theWindows()->lastDragType(), "TKA_CLIPBOARD_FORMAT");
    EXPECT_TRUE(DndKnob::drops.empty()) << "the drop waits for the view's tick";
    frame->advance(50);
    ASSERT_EQ(DndKnob::drops.size(), 1u);
    EXPECT_EQ(DndKnob::drops[0], expectedPaths());
    EXPECT_EQ(DndKnob::kinds[0], 1);
}

TEST_F(HeadlessDnd, APlanThatLeavesOrCancelsDeliversNothing) {
    for (const auto end : {HeadlessWindowSystem::DropEnd::leave, HeadlessWindowSystem::DropEnd::cancel}) {
        theWindows()->planDrop({view->getWindow(), {60, 40}, 0, end});
        pullFromEditor();
        frame->advance(50);
        plugin->idleEditor();
    }
    EXPECT_EQ(theWindows()->dragsRun(), 2);
    EXPECT_TRUE(DndKnob::drops.empty());
}

TEST_F(HeadlessDnd, ADropOnThePlainHostWindowOrWithoutAPlanDeliversNothing) {
    const auto plain = theWindows()->createChild(theWindows()->addHostWindow({0, 700, 100, 100}), 100, 100,
                                                 nullptr, nullptr);
    theWindows()->planDrop({plain, {10, 10}, 0, HeadlessWindowSystem::DropEnd::drop});
    pullFromEditor();
    pullFromEditor(); // no plan left: the drag ends without a target
    frame->advance(50);
    EXPECT_EQ(theWindows()->dragsRun(), 2);
    EXPECT_TRUE(DndKnob::drops.empty());
}

TEST_F(HeadlessDnd, TheControlKeepsItsDragDataAndTheBlockIsACopyOfIt) {
    // Under AddressSanitizer: ten drags, no leak, no double free; each block is the buffer's copy.
    for (int i = 0; i < 10; ++i) {
        theWindows()->planDrop({view->getWindow(), {60, 40}, 0, HeadlessWindowSystem::DropEnd::drop});
        pullFromEditor();
        frame->advance(50);
        EXPECT_EQ(theWindows()->lastDragData(), "TKA_PATCH_LIST\n" + expectedPaths() + std::string(2, '\0'));
    }
    EXPECT_EQ(DndKnob::dataAsked, 10);
    ASSERT_EQ(DndKnob::drops.size(), 10u);
    EXPECT_EQ(DndKnob::drops.back(), expectedPaths());
}

TEST_F(HeadlessDnd, ADroppedListKeepsOnlyItsPresetFiles) {
    DndKnob::paths = presetA + "\n" + tmp.makeFolder("presets/Folder.kpr") + "\n" + tmp.file("gone.kpr") +
                     "\n" + tmp.write("notes.txt", "x") + "\n" + presetB;
    theWindows()->planDrop({view->getWindow(), {60, 40}, 0, HeadlessWindowSystem::DropEnd::drop});
    pullFromEditor();
    frame->advance(50);
    ASSERT_EQ(DndKnob::drops.size(), 1u);
    EXPECT_EQ(DndKnob::drops[0], expectedPaths());
}

// ---- X11 -------------------------------------------------------------------------------------

// The host's side on the X server: parent windows of a second connection and XTEST input.
class X11Host : public XHost {
  public:
    Window parent(int inX, int inY) { return openWindow(inX, inY, 400, 300); }
    // Press at one screen point, (Escape,) move to another, release.
    void drag(int inFromX, int inFromY, int inToX, int inToY, bool inEscape = false) {
        XTestFakeMotionEvent(display, screen, inFromX, inFromY, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeMotionEvent(display, screen, inFromX + 10, inFromY + 5, CurrentTime);
        XTestFakeMotionEvent(display, screen, inToX, inToY, CurrentTime);
        if (inEscape) {
            const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
            XTestFakeKeyEvent(display, escape, True, CurrentTime);
            XTestFakeKeyEvent(display, escape, False, CurrentTime);
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
};

class X11Dnd : public EditorDnd {
  protected:
    void SetUp() override {
        if (const char *reason = skipReason())
            GTEST_SKIP() << reason;
        EditorDnd::SetUp();
        ASSERT_NE(host.display, nullptr);
    }
    // An editor opened in a new parent at the screen point, idled until shown.
    std::unique_ptr<vsthost::Plugin> openAt(int inX, int inY) {
        auto plugin = makePlugin();
        if (!plugin || !plugin->openEditor(host.parent(inX, inY)))
            return nullptr;
        for (int i = 0; i < 3; ++i) {
            XSync(host.display, False);
            plugin->idleEditor();
        }
        return plugin;
    }
    // The press and the pull reach the source editor, whose drag runs to its end.
    static void runDrag(vsthost::Plugin &inSource) {
        editorOf(inSource).getWindowSystem()->pointerOnScreen(); // a round trip: every event is in
        inSource.idleEditor();
    }
    void idleUntilDropped(vsthost::Plugin &inTarget) {
        for (int i = 0; i < 10 && DndKnob::drops.empty(); ++i) {
            XSync(host.display, False);
            editorOf(inTarget).getWindowSystem()->pointerOnScreen();
            inTarget.idleEditor();
        }
    }
    X11Host host;
};

TEST_F(X11Dnd, BetweenTwoEditorsOfOneProcessThePathsArrive) {
    auto source = openAt(100, 100);
    auto target = openAt(700, 100);
    ASSERT_TRUE(source && target);
    host.drag(100 + 60, 100 + 40, 700 + 60, 100 + 40);
    runDrag(*source);
    idleUntilDropped(*target);
    ASSERT_EQ(DndKnob::drops.size(), 1u);
    EXPECT_EQ(DndKnob::drops[0], expectedPaths());
    EXPECT_EQ(DndKnob::kinds[0], 1);
    // Both editors go on working: a second drag back the other way arrives too.
    DndKnob::drops.clear();
    host.drag(700 + 60, 100 + 40, 100 + 70, 100 + 50);
    runDrag(*target);
    idleUntilDropped(*source);
    ASSERT_EQ(DndKnob::drops.size(), 1u);
    EXPECT_EQ(DndKnob::drops[0], expectedPaths());
    source->closeEditor();
    target->closeEditor();
}

TEST_F(X11Dnd, OntoAPlainWindowNothingIsSent) {
    auto source = openAt(100, 100);
    auto target = openAt(700, 100);
    ASSERT_TRUE(source && target);
    host.parent(100, 600); // a host window without a drop target
    host.drag(100 + 60, 100 + 40, 100 + 60, 600 + 40);
    runDrag(*source);
    idleUntilDropped(*target);
    idleUntilDropped(*source);
    EXPECT_TRUE(DndKnob::drops.empty());
    source->closeEditor();
    target->closeEditor();
}

TEST_F(X11Dnd, EscapeMidDragEndsItWithNothingDropped) {
    auto source = openAt(100, 100);
    auto target = openAt(700, 100);
    ASSERT_TRUE(source && target);
    // The keyboard goes to the source's window, as after a click into it.
    const Window child = Window(editorOf(*source).getWindowSystem()->nativeId(editorOf(*source).getWindow()));
    XSetInputFocus(host.display, child, RevertToParent, CurrentTime);
    host.drag(100 + 60, 100 + 40, 700 + 60, 100 + 40, true);
    runDrag(*source);
    idleUntilDropped(*target);
    EXPECT_TRUE(DndKnob::drops.empty());
    // The next drag works (pressed elsewhere on the knob: no double click).
    host.drag(100 + 80, 100 + 50, 700 + 60, 100 + 40);
    runDrag(*source);
    idleUntilDropped(*target);
    EXPECT_EQ(DndKnob::drops.size(), 1u);
    source->closeEditor();
    target->closeEditor();
}

// The real preset list above the drop-recording knob: a click on a preset row only selects and
// loads it; pulled past the threshold, the row's file is dragged.
TEST_F(X11Dnd, AClickOnAPresetStartsNoDragAndAPullFromItDropsItsFile) {
    tmp.write("lib/Kestrel2.data/Data/Scripts/Kestrel2.txt",
              "CONTROL type='Pane' name='Top' bounds='0 0 320 200' parent='root'\n"
              "CONTROL type='PresetSelector' name='List' bounds='20 20 200 48' parent='Top'\n"
              "CONTROL type='Knob' name='Lvl' bounds='20 100 120 60' parent='Top'\n"
              "PARAMETER control='Lvl' port='Value' module='Tone' parameter='Level'\n");
    std::string preset;
    {
        // The product's own state as the preset, so loading it is a real load.
        auto plugin = makePlugin();
        ASSERT_NE(plugin, nullptr);
        int size = 0;
        const char *state = static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()))
                                ->getAudioMan()
                                ->getState(&size, nullptr);
        ASSERT_NE(state, nullptr);
        preset = tmp.write("lib/Kestrel2.data/Presets/Kestrel2/First.kpr", std::string(state, size_t(size)));
    }
    LogCapture log;
    auto source = openAt(100, 100);
    auto target = openAt(700, 100);
    ASSERT_TRUE(source && target);
    // The first row's middle on the screen; a press 30 pixels further along is no double click.
    const int rowX = 100 + 60, rowY = 100 + 28;
    XTestFakeMotionEvent(host.display, host.screen, rowX, rowY, CurrentTime);
    XTestFakeButtonEvent(host.display, 1, True, CurrentTime);
    XTestFakeButtonEvent(host.display, 1, False, CurrentTime);
    XSync(host.display, False);
    runDrag(*source);
    idleUntilDropped(*source);
    idleUntilDropped(*target);
    EXPECT_TRUE(log.contains("nativePresetChanged( First )")) << "the click loaded the preset";
    EXPECT_FALSE(log.contains("init DragDrop Win")) << "a click started a drag";
    EXPECT_FALSE(log.contains("dropped file")) << "a click dropped something";
    EXPECT_TRUE(DndKnob::drops.empty());

    host.drag(rowX + 30, rowY, 700 + 60, 100 + 130);
    runDrag(*source);
    idleUntilDropped(*target);
    EXPECT_TRUE(log.contains("init DragDrop Win"));
    ASSERT_EQ(DndKnob::drops.size(), 1u) << "the pulled row reaches the other editor";
    EXPECT_EQ(DndKnob::drops[0], preset);
    EXPECT_EQ(DndKnob::kinds[0], 1);
    source->closeEditor();
    target->closeEditor();
}

// The second process: started by the test below with the pipe to write to; opens an editor at
// (700, 100), says "ready", idles until a drop came (or 30 s passed) and writes what arrived.
TEST_F(X11Dnd, SecondProcessServesOneDrop) {
    const char *pipe = std::getenv("KESTREL_DND_PIPE");
    if (!pipe)
        GTEST_SKIP() << "the second process of BetweenTwoProcessesThePathsArrive";
    FILE *out = fdopen(std::atoi(pipe), "w");
    ASSERT_NE(out, nullptr);
    auto target = openAt(700, 100);
    ASSERT_NE(target, nullptr);
    std::fprintf(out, "ready\n");
    std::fflush(out);
    AM_Platform::WindowSystem *windows = editorOf(*target).getWindowSystem();
    const auto start = std::chrono::steady_clock::now();
    while (DndKnob::drops.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        pollfd connection{windows->descriptor(), POLLIN, 0};
        poll(&connection, 1, 50);
        target->idleEditor();
    }
    std::fprintf(out, "%s\n", DndKnob::drops.empty() ? "(nothing)" : DndKnob::drops[0].c_str());
    std::fclose(out);
    target->closeEditor();
}

TEST_F(X11Dnd, BetweenTwoProcessesThePathsArrive) {
    if (std::getenv("KESTREL_DND_PIPE"))
        GTEST_SKIP() << "the second process itself";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string filter = "--gtest_filter=X11Dnd.SecondProcessServesOneDrop";
    const std::string pipeVar = "KESTREL_DND_PIPE=" + std::to_string(fds[1]);
    std::vector<std::string> variables{pipeVar};
    for (char **entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("GTEST_", 0) != 0) // not a shard of this run
            variables.push_back(*entry);
    std::vector<char *> envp;
    for (auto &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>(filter.c_str()), nullptr};
    pid_t child = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    ASSERT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    FILE *in = fdopen(fds[0], "r");
    char line[4096] = {};
    const bool ready = std::fgets(line, sizeof line, in) && std::string(line) == "ready\n";

    auto source = openAt(100, 100);
    if (ready && source) {
        host.drag(100 + 60, 100 + 40, 700 + 60, 100 + 40);
        runDrag(*source);
    }
    std::string arrived;
    while (std::fgets(line, sizeof line, in))
        arrived += line;
    std::fclose(in);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(ready);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(arrived, expectedPaths() + "\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    source->closeEditor();
}

} // namespace

} // namespace editordndtest
