// The VST 2.4 editor through the effect's dispatcher in our host side, on the headless window layer:
// the rectangle, open/idle/close cycles, keys, modifier words, captured drags, the walk up the
// host's frames, a user's edit reaching the host as automation between its begin and end, and
// host automation from another thread reaching the knob on the editor's tick.

#include "Vst2TestHost.h"

#include "host/VstHost.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/AM_GuiHooks.h"
#include "gui/PresetLibrary.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vst2editortest {

using AM_Platform::HeadlessWindowSystem;
using AM_Platform::MouseButton;
using AM_Platform::WindowRect;

namespace {

// The function-local static holds the window system of the running test. Returning it by reference
// lets SetUp fill it and TearDown empty it, and openHeadless gives the editor the same object, so
// a test can queue events on it and look at its pixels.
std::shared_ptr<HeadlessWindowSystem> &theWindows() {
    static std::shared_ptr<HeadlessWindowSystem> windows;
    return windows;
}
// Ignores the log and hands out the shared instance, so whatever an editor opens in a test lands
// where theWindows() can be asked about it.
std::shared_ptr<AM_Platform::WindowSystem> openHeadless(AM_Platform::WindowLog) {
    return theWindows();
}
// A null window system stands for a machine without a display. A test sets this opener in place of
// the one from SetUp, and TearDown takes it out again.
std::shared_ptr<AM_Platform::WindowSystem> openNoDisplay(AM_Platform::WindowLog) {
    return nullptr;
}

// The stand-in product without the GUI editor's flag: scripts load as the user sees them.
class EditorProduct : public vst2test::RecordingAudioMan {
  public:
    // The base constructor runs first, so the flag is cleared after myPluginInfo exists. The VST
    // effect still reports an editor with it cleared, as TheRectangleBeforeAndAfterOpen asserts.
    explicit EditorProduct(PluginId inId) : RecordingAudioMan(inId) { myPluginInfo.hasEditor = 0; }
};
std::unique_ptr<AM_AudioMan> makeProduct(PluginId inId) {
    return std::make_unique<EditorProduct>(inId);
}

// A knob the user drags: up raises the value by a unit a pixel from 50. Records the points.
class DragKnob : public guirig::StubKnob, public AM_DragDropHooks {
  public:
    using StubKnob::StubKnob;
    // Has the shape the control registry wants for a factory: a plain function giving back the
    // base type. The bounds are dereferenced at once, so they must not be null.
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new DragKnob(inViewMan, *inBounds);
    }
    // Keeps the y of the press, from which mouseDrag measures the whole drag. The point is
    // recorded too, so a drag's list starts with the press.
    bool mouseDown(float inX, float inY, uint32_t) override {
        points.push_back({inX, inY});
        myStartY = inY;
        return true;
    }
    // The value counts from a fixed 50 and from the press, not from the knob's present value or
    // the last move. A press at y 100 dragged to y 90 gives 50 + 10 = 60; dragged to y -30 it
    // gives 180, which is clamped to 100. Setting it as the user's edit is what makes the host
    // hear of it.
    void mouseDrag(float inX, float inY, uint32_t) override {
        points.push_back({inX, inY});
        const float value = std::clamp(50.0f + (myStartY - inY), 0.0f, 100.0f);
        setParameterValueFromUser(0, &value);
    }
    // Builds the string from the size it was given, not up to a zero byte, so bytes handed over
    // past a terminator would show up in the Drops table.
    bool dropData(float, float, uint32_t, const void *inData, int32_t inSize, int32_t inKind) override {
        drops.emplace_back(static_cast<const char *>(inData), size_t(inSize));
        return true;
    }
    // Static because the editor creates the knob through the factory, out of the test's reach.
    // Both lists outlive each knob, so SetUp must clear them or a test would see the points of an
    // earlier one.
    static inline std::vector<std::pair<float, float>> points;
    static inline std::vector<std::string> drops;

  private:
    float myStartY = 0;
};

// Takes over the type name that kScript uses for its control, so opening the editor builds a
// DragKnob there.
void installKnobDouble() {
    AM_ControlRegistry::installControlFactory("Knob", &DragKnob::make, sizeof(DragKnob));
}

// The pane's 400 x 300 is the size the editor takes when it opens. The knob covers x 100 to 140
// and y 80 to 120, so the tests press at its centre, 120, 100. The last line ties it to the Tone
// module's Level parameter, which runs from 0 to 100.
const char kScript[] = "CONTROL type='Pane' name='Top' bounds='0 0 400 300' parent='root'\n"
                       "CONTROL type='Knob' name='Lvl' bounds='100 80 40 40' parent='Top'\n"
                       "PARAMETER control='Lvl' port='Value' module='Tone' parameter='Level'\n";

// Gives each test a data folder of its own, a headless window system with one host window, and one
// loaded plug-in whose editor is still closed. Tests act through the plug-in as a host would and
// then look at the windows, the recorded host calls or the knob.
class Editor : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptrig::installScriptDoubles();
        // The real controls an opening editor installs give way to this double.
        setGuiTypesOverride(&installKnobDouble);
        DragKnob::points.clear();
        DragKnob::drops.clear();
        tmp.write("lib/Kestrel2.data/Data/Scripts/Kestrel2.txt", kScript);
        // The module path decides where the data folder is looked for: lib/Kestrel2.so finds
        // lib/Kestrel2.data, where the script was just written. The search is reset after the
        // override so that a folder found by an earlier test is not used again, and both come
        // before the plug-in is made.
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
        theWindows() = std::make_shared<HeadlessWindowSystem>();
        AM_VST_Editor::setWindowSystemOpener(&openHeadless);
        host = theWindows()->addHostWindow({100, 50, 1200, 900});
        plugin = make();
    }
    // The plug-in goes first: a test may have left its editor open, and closing that still needs
    // the window system and the control types. The rest puts back global state, ending with the
    // stub controls, which other tests in the same program rely on.
    void TearDown() override {
        plugin.reset();
        AM_VST_Editor::setWindowSystemOpener(nullptr);
        theWindows().reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        setGuiTypesOverride(nullptr);
        AM_ControlRegistry::clearInstalledGraphicFactories();
        guirig::registerStubControls();
    }
    // The product factory is global, so it is set only around the call that builds the effect and
    // taken out again whether or not the load worked. A failed load is reported with the loader's
    // text.
    std::unique_ptr<vsthost::Plugin> make() {
        AM_VST_base::setAudioManFactory(&makeProduct);
        std::string error;
        auto made = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
        AM_VST_base::setAudioManFactory(nullptr);
        EXPECT_NE(made, nullptr) << error;
        return made;
    }
    // Goes from the C record the host holds back to the effect object. The cast is unchecked and
    // holds because make() loads the plug-in through vst2PluginMain, whose effect is an
    // AM_VST_Edit.
    static AM_VST_Editor &editorOf(vsthost::Plugin &inPlugin) {
        return *static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(inPlugin.effect()))->getVSTEditor();
    }
    AM_VST_Editor &editor() { return editorOf(*plugin); }
    AM_AudioMan &audioMan() { return *editor().getVSTEffect()->getAudioMan(); }
    // Null while the editor is closed, as there is no view manager then, and null if the control
    // found is not a DragKnob. Closing the editor ends the view, so fetch the knob again after
    // each opening instead of keeping the pointer.
    DragKnob *knob() {
        AM_AGG_ViewMan *viewMan = editor().getViewMan();
        return viewMan ? dynamic_cast<DragKnob *>(viewMan->getRootPane()->findByName("Lvl")) : nullptr;
    }
    // The published id is the index the host uses in setParameter and sees in automation calls. It
    // is not ParamInfo::id, which the engine's own getParameter and setParameter take. -1 means
    // the parameter was not found, so tests check it before use.
    int publishedLevel() {
        const ParamInfo *info = audioMan().findParameter("Tone", "Level");
        return info ? info->publishedId : -1;
    }
    // Keeps the recorded order, which is what lets a test check that begin, automate and end
    // follow one another. The result is a copy and does not grow with later calls.
    std::vector<vsthost::Plugin::HostCall> callsOf(std::initializer_list<int32_t> inOpcodes) {
        std::vector<vsthost::Plugin::HostCall> kept;
        for (const auto &call : plugin->hostCalls())
            if (std::find(inOpcodes.begin(), inOpcodes.end(), call.opcode) != inOpcodes.end())
                kept.push_back(call);
        return kept;
    }

    // Must stay declared before programFiles, whose initializer asks it for a path; members are
    // built in this order and destroyed in the reverse one.
    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    AM_Platform::NativeWindow host = 0;
    std::unique_ptr<vsthost::Plugin> plugin;
};

// Before the first opening the rectangle is a default of 824 x 590, since the script has not been
// laid out yet. Opening replaces it with the script's size and tells the host once.
TEST_F(Editor, TheRectangleBeforeAndAfterOpen) {
    ASSERT_TRUE(plugin->hasEditor());
    const auto before = plugin->editorRect();
    EXPECT_EQ(before.top, 0);
    EXPECT_EQ(before.left, 0);
    EXPECT_EQ(before.bottom, 590);
    EXPECT_EQ(before.right, 824);
    ASSERT_TRUE(plugin->openEditor(host));
    const auto after = plugin->editorRect();
    EXPECT_EQ(after.bottom, 300) << "the script's size";
    EXPECT_EQ(after.right, 400);
    // Opening may ask for a new size only once. The request carries the width in index and the
    // height in value.
    const auto sizes = callsOf({vst2::HostOp::kSizeWindow});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].index, 400);
    EXPECT_EQ(sizes[0].value, 300);
    EXPECT_EQ(theWindows()->geometry(editor().getWindow()).width, 400);
    ASSERT_NE(knob(), nullptr);
    plugin->closeEditor();
}

// Each round must leave nothing behind: a window class use that was not given back would make the
// count grow from one round to the next.
TEST_F(Editor, OpenIdleAndCloseTenTimes) {
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(plugin->openEditor(host));
        EXPECT_TRUE(editor().isOpen());
        EXPECT_EQ(AM_VST_Editor::windowClassUseCount(), 1);
        plugin->idleEditor();
        plugin->closeEditor();
        EXPECT_FALSE(editor().isOpen());
        EXPECT_EQ(editor().getViewMan(), nullptr);
        EXPECT_EQ(AM_VST_Editor::windowClassUseCount(), 0);
    }
    plugin->idleEditor(); // closed: nothing happens
}

TEST_F(Editor, AWindowAskingForADirtyAreaWaitsForTheTickAndForAPaintedOneGetsItAtOnce) {
    ASSERT_TRUE(plugin->openEditor(host));
    const AM_Platform::WindowId window = editor().getWindow();
    // Looks at the first three bytes of each four-byte pixel and ignores the fourth, so a filled
    // fourth byte alone does not count as painted. It fetches the framebuffer on each call and so
    // sees its present state.
    auto black = [&] {
        const std::vector<uint8_t> &pixels = *theWindows()->framebuffer(window);
        for (size_t i = 0; i < pixels.size(); i += 4)
            if (pixels[i] || pixels[i + 1] || pixels[i + 2])
                return false;
        return true;
    };
    plugin->idleEditor();
    ASSERT_FALSE(black());
    const AM_Platform::WindowRect size = theWindows()->geometry(window);
    // The window loses its pixels and asks for them while the whole editor waits to be repainted:
    // the stale surface is not copied, the tick paints and copies it.
    editor().getViewMan()->invalidate(nullptr);
    ASSERT_TRUE(theWindows()->setSize(window, size.width, size.height));
    // Delivers the window's request without an editor tick. The pixels must stay black here,
    // because the whole view was marked dirty above and its surface is out of date.
    theWindows()->pump();
    EXPECT_TRUE(black());
    plugin->idleEditor();
    EXPECT_FALSE(black());
    // A copy, because the framebuffer behind the pointer is cleared by the next setSize.
    const std::vector<uint8_t> painted = *theWindows()->framebuffer(window);
    // Nothing dirty: the surface comes at once.
    ASSERT_TRUE(theWindows()->setSize(window, size.width, size.height));
    ASSERT_TRUE(black());
    // Only the window system is pumped and the editor gets no tick, so the pixels can only come
    // from answering the window's request with the finished surface.
    theWindows()->pump();
    EXPECT_EQ(*theWindows()->framebuffer(window), painted);
    plugin->closeEditor();
}

// The use count is shared by both plug-ins. Closing the first must leave the class registered, or
// the second could not go on ticking and closing.
TEST_F(Editor, TwoEditorsShareTheWindowClass) {
    auto second = make();
    ASSERT_TRUE(plugin->openEditor(host));
    const auto otherHost = theWindows()->addHostWindow({10, 10, 900, 700});
    ASSERT_TRUE(second->openEditor(otherHost));
    EXPECT_EQ(AM_VST_Editor::windowClassUseCount(), 2);
    plugin->closeEditor();
    EXPECT_EQ(AM_VST_Editor::windowClassUseCount(), 1);
    second->idleEditor();
    second->closeEditor();
    EXPECT_EQ(AM_VST_Editor::windowClassUseCount(), 0);
}

// No closeEditor call here: destroying the effect has to do that work. The count is static, so it
// can still be read once the plug-in is gone.
TEST_F(Editor, DeletingTheEffectWithTheEditorOpenClosesIt) {
    ASSERT_TRUE(plugin->openEditor(host));
    plugin.reset();
    EXPECT_EQ(AM_VST_Editor::windowClassUseCount(), 0);
}

// Three ways to fail, each with a log line of its own: a zero parent, a parent the window system
// does not know, and no window system at all. None may leave the editor half open or the class in
// use.
TEST_F(Editor, NoParentOrNoDisplayAnswersZeroAndLogs) {
    LogCapture log;
    EXPECT_FALSE(plugin->openEditor(0));
    EXPECT_TRUE(log.contains("the host passed no window"));
    EXPECT_FALSE(plugin->openEditor(0xDEAD));
    EXPECT_TRUE(log.contains("no window of ours to open in"));
    AM_VST_Editor::setWindowSystemOpener(&openNoDisplay);
    EXPECT_FALSE(plugin->openEditor(host));
    EXPECT_TRUE(log.contains("no display"));
    EXPECT_FALSE(editor().isOpen());
    EXPECT_EQ(AM_VST_Editor::windowClassUseCount(), 0);
}

TEST_F(Editor, AMissingScriptOpensTheFallbackPane) {
    LogCapture log;
    // The plug-in already exists at this point, so the fallback shows that the script is looked
    // for when the editor opens, not when the effect is made.
    std::filesystem::remove(tmp.file("lib/Kestrel2.data/Data/Scripts/Kestrel2.txt"));
    ASSERT_TRUE(plugin->openEditor(host));
    plugin->idleEditor();
    EXPECT_TRUE(log.contains("the editor shows its fallback"));
    auto *message =
        dynamic_cast<AM_View_LabelBase *>(editor().getViewMan()->getRootPane()->findByName("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message->getText()).find("Installation Issue"), std::string::npos);
    plugin->closeEditor();
}

// ---- Keys ---------------------------------------------------------------------------------------

struct KeyCase {
    int character;
    int virtualKey;
    // Zero means that the editor has no code for the key.
    int want;
};
class KeyTable : public ::testing::TestWithParam<KeyCase> {};
// The cases cover keys with a fixed code, keys that turn into a letter, and the two ways to get
// nothing: a character without a virtual key ('a', 0) and a virtual key that is not in the table
// (0, 4). With virtual key 58 the character itself comes back, 'x' for 'x'.
TEST_P(KeyTable, VirtualKeysBecomeGuiKeyCodes) {
    const KeyCase c = GetParam();
    EXPECT_EQ(AM_VST_Editor::translateKey({c.character, uint8_t(c.virtualKey), 0}), c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, KeyTable,
                         ::testing::Values(KeyCase{0, 6, 27}, KeyCase{0, 11, 28}, KeyCase{0, 12, 30},
                                           KeyCase{0, 13, 29}, KeyCase{0, 14, 31}, KeyCase{0, 22, 8},
                                           KeyCase{0, 40, 'g'}, KeyCase{0, 41, 'c'}, KeyCase{0, 42, 's'},
                                           KeyCase{0, 43, 'i'}, KeyCase{0, 44, 'h'}, KeyCase{'a', 0, 0},
                                           KeyCase{0, 4, 0}, KeyCase{'x', 58, 'x'}));

TEST_F(Editor, APlainCharacterIsLeftToTheHost) {
    LogCapture log;
    ASSERT_TRUE(plugin->openEditor(host));
    // The dispatcher takes the character in index and the virtual key in value. The answer 0 tells
    // the host that the key was not used, so it may act on it itself.
    EXPECT_EQ(plugin->dispatch(vst2::Op::kEditKeyDown, 'a', 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(log.contains("onKeyDown (VstKeyCode 0)"));
    EXPECT_TRUE(log.contains("doesn't use key"));
    // Key 11 has a GUI code in the table above, yet letting it go is still answered with 0. The
    // knob mode request after it gets 0 as well.
    EXPECT_EQ(plugin->dispatch(vst2::Op::kEditKeyUp, 0, 11, nullptr, 0.0f), 0);
    EXPECT_EQ(plugin->dispatch(vst2::Op::kSetEditKnobMode, 0, 2, nullptr, 0.0f), 0);
    plugin->closeEditor();
}

// Only the name made of three dots is replaced; another name comes back unchanged.
TEST(EditorProgramName, ThreeDotsShowInitialize) {
    EXPECT_STREQ(AM_VST_Editor::presetNameOfProgram("..."), "initialize");
    EXPECT_STREQ(AM_VST_Editor::presetNameOfProgram("Pad"), "Pad");
}

// ---- Mouse --------------------------------------------------------------------------------------

TEST_F(Editor, ModifierWordsOfTheMousePaths) {
    theWindows()->setButtonsSwapped(true); // read when the window class is registered
    ASSERT_TRUE(plugin->openEditor(host));
    const auto window = editor().getWindow();
    theWindows()->setKeyModifiers(AM_Platform::kModShift | AM_Platform::kModAlt);
    // Shift and alt together give bits 1 and 8. Bit 2 stands for the secondary mouse button, which
    // is the left one while the buttons are swapped.
    EXPECT_EQ(editor().getModifierFlags(), 1u | 8u);
    // The flags are read right after each queued press, before a tick delivers it, so they must
    // reflect the present state of the buttons and not the last event handled. The idle at the end
    // then works off the queue.
    theWindows()->queueButtonDown(window, MouseButton::right, 5, 5);
    EXPECT_EQ(editor().getModifierFlags() & 2u, 0u) << "swapped: the right button is the primary one";
    theWindows()->queueButtonUp(window, MouseButton::right, 5, 5);
    theWindows()->queueButtonDown(window, MouseButton::left, 5, 5);
    EXPECT_EQ(editor().getModifierFlags() & 2u, 2u);
    // The left button is still down here, so this shows that the key flags leave out the button
    // bit that the modifier flags carry.
    EXPECT_EQ(editor().getKeyFlags(), 1u | 8u);
    theWindows()->queueButtonUp(window, MouseButton::left, 5, 5);
    plugin->idleEditor();
    plugin->closeEditor();
}

// A press on the knob captures the mouse, so it must go on getting moves outside the window, with
// their signs kept. A coordinate read as unsigned would turn -20 into a large positive number.
TEST_F(Editor, ADragPastTheCornerGivesNegativePoints) {
    ASSERT_TRUE(plugin->openEditor(host));
    const auto window = editor().getWindow();
    theWindows()->queueButtonDown(window, MouseButton::left, 120, 100);
    theWindows()->queueMouseMove(window, -20, -30);
    theWindows()->queueButtonUp(window, MouseButton::left, -20, -30);
    plugin->idleEditor();
    ASSERT_GE(DragKnob::points.size(), 2u);
    // The points are in the editor's coordinates: the press at 120, 100 arrives as it is, not
    // relative to the knob's corner at 100, 80.
    EXPECT_EQ(DragKnob::points[0], std::make_pair(120.0f, 100.0f));
    EXPECT_LT(DragKnob::points[1].first, 0.0f);
    EXPECT_LT(DragKnob::points[1].second, 0.0f);
    plugin->closeEditor();
}

TEST_F(Editor, ADraggedKnobIsAutomatedBetweenBeginAndEndEdit) {
    ASSERT_TRUE(plugin->openEditor(host));
    // Drops what the host was told during opening, so that the calls checked below come from the
    // drag.
    plugin->clearHostCalls();
    const auto window = editor().getWindow();
    theWindows()->queueButtonDown(window, MouseButton::left, 120, 100);
    // Ten pixels up from the press: 50 + 10 = 60, which the host gets normalized as 60 / 100 =
    // 0.6. One tick handles press, move and release, and the host must see exactly one call for
    // each.
    theWindows()->queueMouseMove(window, 120, 90);
    theWindows()->queueButtonUp(window, MouseButton::left, 120, 90);
    plugin->idleEditor();
    const int id = publishedLevel();
    ASSERT_GE(id, 0);
    const auto calls = callsOf({vst2::HostOp::kBeginEdit, vst2::HostOp::kAutomate, vst2::HostOp::kEndEdit});
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].opcode, vst2::HostOp::kBeginEdit);
    EXPECT_EQ(calls[1].opcode, vst2::HostOp::kAutomate);
    EXPECT_EQ(calls[2].opcode, vst2::HostOp::kEndEdit);
    for (const auto &call : calls)
        EXPECT_EQ(call.index, id);
    EXPECT_FLOAT_EQ(calls[1].opt, 0.6f) << "60 of 0..100";
    // The engine is asked by its own id and, with false, answers in the parameter's units: 60
    // here, not the host's 0.6.
    EXPECT_FLOAT_EQ(audioMan().getParameter(audioMan().findParameter("Tone", "Level")->id, false), 60.0f);
    plugin->closeEditor();
}

// Sets the parameter from one thread while this one ticks the editor, as a host with separate
// audio and window threads does.
TEST_F(Editor, HostAutomationFromAnotherThreadReachesTheKnobOnTheTick) {
    ASSERT_TRUE(plugin->openEditor(host));
    const int id = publishedLevel();
    ASSERT_GE(id, 0);
    // Atomic because the automation thread sets it while this thread polls it in the loop below.
    std::atomic<bool> done{false};
    std::thread automation([&] {
        for (int i = 0; i <= 2000; ++i)
            plugin->setParameter(id, float(i % 101) / 100.0f);
        done = true;
    });
    while (!done)
        plugin->idleEditor();
    automation.join();
    // The last value may have been set after the loop's final tick. With the thread joined, one
    // more tick is sure to show it: 0.81 from the host is 81 on the knob.
    plugin->idleEditor();
    ASSERT_NE(knob(), nullptr);
    EXPECT_FLOAT_EQ(knob()->getValue(0), 81.0f) << "2000 % 101 = 81: the latest value wins";
    EXPECT_TRUE(callsOf({vst2::HostOp::kAutomate}).empty()) << "the host's own changes go back to nobody";
    plugin->closeEditor();
}

TEST_F(Editor, AChangeTheEngineMadeItselfReachesTheKnobOnTheTick) {
    ASSERT_TRUE(plugin->openEditor(host));
    plugin->idleEditor();
    const ParamInfo *level = audioMan().findParameter("Tone", "Level");
    ASSERT_NE(level, nullptr);
    // As MIDI learn does on the audio thread: the engine holds the value and calls back.
    audioMan().setParameter(level->id, 33.0f, false);
    // The callback gets the engine's id, not the published one, and the effect as its context
    // pointer. It may come from any thread, so it must leave the control alone until the next
    // tick.
    AM_VST_base::parameterChangedCallback(1, level->id, editor().getVSTEffect());
    ASSERT_NE(knob(), nullptr);
    EXPECT_FLOAT_EQ(knob()->getValue(0), 50.0f) << "shown at the tick, not from the calling thread";
    plugin->idleEditor();
    EXPECT_FLOAT_EQ(knob()->getValue(0), 33.0f);
    plugin->closeEditor();
}

// The value is set while no view exists to be told. A fresh view starts the knob elsewhere, so the
// first tick has to fetch the engine's value: 0.25 of 0..100 is 25.
TEST_F(Editor, EngineChangesWhileClosedShowAtTheFirstTick) {
    const int id = publishedLevel();
    plugin->setParameter(id, 0.25f);
    ASSERT_TRUE(plugin->openEditor(host));
    plugin->idleEditor();
    ASSERT_NE(knob(), nullptr);
    EXPECT_FLOAT_EQ(knob()->getValue(0), 25.0f);
    plugin->closeEditor();
}

// ---- Presets loaded in the editor -----------------------------------------------------------------

// A preset the user loads in the editor's browser changes the sound behind the host's back: the
// host hears of it (a display update) and, reading the values there, gets the preset's. A host that
// reads nothing on a display update hears of each changed value by itself, the changed ones only,
// with no edit gesture around them. A module's preset as well as a whole patch.
struct LoadCase {
    const char *list;   // the preset list's module name (null: the patches)
    int kind;           // its list kind
    const char *folder; // below the data folder
};
// Takes the set-up of Editor and a LoadCase as its parameter, so each case runs on a fresh plug-in
// and data folder.
class EditorPresetLoad : public Editor, public ::testing::WithParamInterface<LoadCase> {};
TEST_P(EditorPresetLoad, TheHostHearsOfTheLoadAndReadsTheNewValues) {
    const LoadCase c = GetParam();
    const int id = publishedLevel();
    ASSERT_GE(id, 0);
    // The preset is saved at 0.2 and the parameter then moved to 0.7. Loading it back therefore
    // changes just this one value, which is what the count of automation calls below depends on.
    plugin->setParameter(id, 0.2f);
    int length = 0;
    const char *state = audioMan().getState(&length, nullptr);
    ASSERT_GT(length, 0);
    // Written with its length, so a zero byte inside the state would not cut the file short. The
    // file has to be in place before the lists are searched for it.
    tmp.write(std::string("lib/Kestrel2.data/") + c.folder + "/Soft.kpr", std::string(state, size_t(length)));
    plugin->setParameter(id, 0.7f);

    ASSERT_TRUE(plugin->openEditor(host));
    plugin->idleEditor();
    AM_VST_View_Interface &vi = *editor().getViewInterface();
    // The patch list is searched without being added, but a module's list has to be added by name
    // and kind first.
    if (c.list)
        vi.addModulePresetList(c.list, c.kind);
    PresetListItem *item = vi.doesPresetExist("Soft", "kpr", c.list);
    ASSERT_NE(item, nullptr);
    std::vector<float> read;
    // Reads the parameter back from within the notice, while loadPreset is still running. The new
    // values must therefore be in the engine before the host is told, or this would read 0.7.
    plugin->onUpdateDisplay = [&](vsthost::Plugin &inHost) { read.push_back(inHost.getParameter(id)); };
    plugin->clearHostCalls();
    ASSERT_TRUE(vi.loadPreset(item, c.list));
    // The function holds references to locals of this test, so it is taken out as soon as the load
    // is over.
    plugin->onUpdateDisplay = nullptr;
    ASSERT_FALSE(read.empty()) << "the host was not told";
    EXPECT_NEAR(read.front(), 0.2f, 1e-6f) << "the host read the preset's value at the first notice";
    const auto automated = callsOf({vst2::HostOp::kAutomate});
    ASSERT_EQ(automated.size(), 1u) << "the one value the load changed, and no other";
    EXPECT_EQ(automated.front().index, id);
    EXPECT_NEAR(automated.front().opt, 0.2f, 1e-6f);
    EXPECT_TRUE(callsOf({vst2::HostOp::kBeginEdit, vst2::HostOp::kEndEdit}).empty()) << "no edit gesture";
    plugin->closeEditor();
}
INSTANTIATE_TEST_SUITE_P(Lists, EditorPresetLoad,
                         ::testing::Values(LoadCase{nullptr, 0, "Presets/Kestrel2"},
                                           LoadCase{"Tone", 2, "Modules/Tone"}),
                         [](const ::testing::TestParamInfo<LoadCase> &inInfo) {
                             return std::string(inInfo.param.list ? "ModulePreset" : "Patch");
                         });

TEST_F(Editor, TheWheelHookReachesTheEditorOnlyWhileOpen) {
    // Packs the whole request: the first code goes in index, the second in value. The answer is 1
    // only when an open editor took it, so 0 is expected before opening and for a second code that
    // is not known.
    const auto wheel = [&] {
        return plugin->dispatch(vst2::Op::kVendorSpecific, vst2::fourCC("stCA"), vst2::fourCC("Whee"),
                                nullptr, 1.0f);
    };
    EXPECT_EQ(wheel(), 0);
    ASSERT_TRUE(plugin->openEditor(host));
    EXPECT_EQ(wheel(), 1);
    EXPECT_EQ(plugin->dispatch(vst2::Op::kVendorSpecific, vst2::fourCC("stCA"), 0, nullptr, 1.0f), 0);
    plugin->closeEditor();
}

// ---- Drops --------------------------------------------------------------------------------------

struct DropCase {
    std::string block; // what the drop target hands over, its length the block's size
    std::string want;  // what reaches the control
};
class Drops : public Editor, public ::testing::WithParamInterface<DropCase> {};
// The first line names the kind of data and is cut off; the control gets what follows, up to a
// zero byte or the end of the block.
TEST_P(Drops, TheFirstLineIsCutAndTheRestBoundedByTheBlock) {
    const DropCase c = GetParam();
    ASSERT_TRUE(plugin->openEditor(host));
    // dropData takes no position, so the pointer has to be over the knob first, and the tick
    // delivers that move.
    theWindows()->queueMouseMove(editor().getWindow(), 120, 100); // the pointer over the knob
    plugin->idleEditor();
    editor().dropData(1, int(c.block.size()), c.block.data());
    ASSERT_EQ(DragKnob::drops.size(), 1u);
    EXPECT_EQ(DragKnob::drops[0], c.want);
    plugin->closeEditor();
}
// The first block is 20 bytes: 15 for the first line with its newline and 5 for the rest, so it
// ends right before the zero byte and only the size bounds it. The last one has bytes after a
// zero, which must not arrive. In the 70 bytes without a newline the line ends at 63, leaving 70 -
// 63 = 7.
INSTANTIATE_TEST_SUITE_P(Table, Drops,
                         ::testing::Values(DropCase{std::string("TKA_PATCH_LIST\n/a\n/b\0", 20), "/a\n/b"},
                                           DropCase{"TEXT\nno terminator", "no terminator"},
                                           DropCase{std::string(70, 'x'),
                                                    std::string(7, 'x')}, // the first 63 are the line
                                           DropCase{std::string("TEXT\nab\0cd", 10), "ab"}));

// ---- The walk up the host's frames ------------------------------------------------------------------

struct WalkCase {
    const char *name;
    bool hostCan;
    const char *hostName;
    const char *parentClass;
    // Added once to the width and once to the height: 6 around 400 x 300 makes a frame of 406 x
    // 306.
    int parentBorder; // the parent frame's size beyond the editor's window, each way
    int outerBorder;  // a frame around the parent, beyond it (0: none)
    // Widths after the editor is asked to become 500 wide. The outer one is 0, and not checked,
    // where a case has no outer frame.
    int wantEditorWidth, wantParentWidth, wantOuterWidth;
    // Whether the editor logged that it set sizes itself; false where the host did it or the walk
    // gave up at once.
    bool logsSet;
};
class SizeWalk : public Editor, public ::testing::WithParamInterface<WalkCase> {};
// Each frame that is walked keeps its border around the new size. With two frames of 2 the widths
// go from 400, 402 and 404 to 500, 502 and 504. A parent stays as it was when the host does the
// sizing, when its class is MDIClient, or when its border is over 80. The host name Orion gets a
// case of its own: the parent becomes exactly the editor's width although the host says it can
// size.
TEST_P(SizeWalk, FramesFollowTheEditor) {
    const WalkCase c = GetParam();
    LogCapture log;
    // Frames sized around the editor's 400 x 300, which the test asks to become 500 x 350.
    const int innerW = 400 + c.parentBorder, innerH = 300 + c.parentBorder;
    AM_Platform::NativeWindow outer = 0;
    AM_Platform::NativeWindow parent = 0;
    if (c.outerBorder > 0) {
        outer =
            theWindows()->addHostWindow({0, 0, innerW + c.outerBorder, innerH + c.outerBorder}, 0, "Frame");
        parent = theWindows()->addHostWindow({0, 0, innerW, innerH}, outer, c.parentClass);
    } else {
        parent = theWindows()->addHostWindow({0, 0, innerW, innerH}, 0, c.parentClass);
    }
    plugin->canSizeWindow = c.hostCan;
    // The host's name is put in as the engine's info text before opening, since one case turns on
    // that name.
    audioMan().setInfoText(c.hostName);
    ASSERT_TRUE(plugin->openEditor(parent));
    editor().sizeWindow(500.0f, 350.0f);
    EXPECT_EQ(theWindows()->geometry(editor().getWindow()).width, c.wantEditorWidth);
    EXPECT_EQ(theWindows()->nativeGeometry(parent).width, c.wantParentWidth);
    if (outer) {
        EXPECT_EQ(theWindows()->nativeGeometry(outer).width, c.wantOuterWidth);
    }
    EXPECT_EQ(log.contains("WINDOW SET TO"), c.logsSet);
    plugin->closeEditor();
}
// The headless dialog frame is 3: the walk stops once the borders add up to 6.
INSTANTIATE_TEST_SUITE_P(
    Table, SizeWalk,
    ::testing::Values(WalkCase{"host sizes", true, "Test Host", "Frame", 6, 0, 500, 406, 0, false},
                      WalkCase{"one frame of 6", false, "Test Host", "Frame", 6, 0, 500, 506, 0, true},
                      WalkCase{"two frames of 2", false, "Test Host", "Frame", 2, 2, 500, 502, 504, true},
                      WalkCase{"MDI client", false, "Test Host", "MDIClient", 6, 0, 500, 406, 0, true},
                      WalkCase{"borders over 80", false, "Test Host", "Frame", 90, 0, 500, 490, 0, false},
                      WalkCase{"Orion", true, "Orion", "Frame", 6, 0, 500, 500, 0, true}),
    [](const auto &inInfo) {
        // GoogleTest allows only letters, digits and underscores in the name of a parameterized
        // case, so the spaces have to go.
        std::string name = inInfo.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace

} // namespace vst2editortest
