// The VST 3 editor view in our test host, on the headless window layer: its size before and after
// attaching, attaches it refuses, the 50 ms tick of the host's run loop, keys and modifiers, a
// user's edit reaching the host's performEdit, engine changes from any thread reaching the knob on
// the tick, re-binding to another audio manager, and the life cycle against the controller's and
// the host's references.

#include "AM_VST3/Vst3ControllerRig.h"

#include "host/Vst3PlugFrame.h"
#include "support/GuiRig.h"
#include "support/LogCapture.h"
#include "support/ScriptRig.h"
#include "support/TempFolder.h"

#include "AM_Files/AM_DataFolder.h"
#include "AM_VST3/AM_VST3_InstanceRegistry.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AM_VST3/TkaParameter.h"
#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "editor/AM_EditorSetup.h"
#include "editor/AM_GuiRegistration.h"
#include "gui/PresetLibrary.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vst3viewtest {

using namespace vst3test;
using AM_Platform::HeadlessWindowSystem;
using AM_Platform::MouseButton;

namespace {

// The window system shared between the fixture and the editor under test. SetUp fills it,
// openHeadless hands it out, and TearDown empties it, so that windows do not leak from one test
// into the next.
std::shared_ptr<HeadlessWindowSystem> &theWindows() {
    static std::shared_ptr<HeadlessWindowSystem> windows;
    return windows;
}
// Returns the existing system instead of a new one. Without that the test could not queue mouse
// events for the editor's window or look at its geometry.
std::shared_ptr<AM_Platform::WindowSystem> openHeadless(AM_Platform::WindowLog) {
    return theWindows();
}
// A null window system stands for a machine without a display; the refusal table uses it.
std::shared_ptr<AM_Platform::WindowSystem> openNoDisplay(AM_Platform::WindowLog) {
    return nullptr;
}

// The stand-in product without the GUI editor's flag: scripts load as the user sees them.
class EditorProduct : public CountedAudioMan {
  public:
    explicit EditorProduct(PluginId inId) : CountedAudioMan(inId) { myPluginInfo.hasEditor = 0; }
};
std::unique_ptr<AM_AudioMan> makeProduct(PluginId inId) {
    return std::make_unique<EditorProduct>(inId);
}
// Makes a second audio manager that does not belong to the controller, for the re-binding tests.
// It is initialised here, before a view gets to see it.
std::shared_ptr<AM_AudioMan> makeShared() {
    std::shared_ptr<AM_AudioMan> made = makeProduct(AM_Edition::kKestrel2);
    made->init();
    return made;
}

// A knob the user drags: up raises the value by a unit a pixel from 50.
class DragKnob : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new DragKnob(inViewMan, *inBounds);
    }
    // Keeps the height of the press, from which mouseDrag measures. The value itself does not
    // change yet.
    bool mouseDown(float, float inY, uint32_t) override {
        myStartY = inY;
        return true;
    }
    // Screen y grows downward, so moving up gives a positive difference. A press at 100 and a move
    // to 90 give 50 + 10 = 60. The start is a fixed 50, not the knob's current value, and the
    // result is held within 0 to 100.
    void mouseDrag(float, float inY, uint32_t) override {
        const float value = std::clamp(50.0f + (myStartY - inY), 0.0f, 100.0f);
        setParameterValueFromUser(0, &value);
    }

  private:
    float myStartY = 0;
};

void installKnobDouble() {
    AM_ControlRegistry::installControlFactory("Knob", &DragKnob::make, sizeof(DragKnob));
}

// The pane's 400 x 300 is the size the view reports once attached. The knob covers 100 to 140
// across and 80 to 120 down, so a click at 120, 100 hits its centre. The PARAMETER line ties its
// port to Tone/Level, the parameter that level() returns.
const char kScript[] = "CONTROL type='Pane' name='Top' bounds='0 0 400 300' parent='root'\n"
                       "CONTROL type='Knob' name='Lvl' bounds='100 80 40 40' parent='Top'\n"
                       "PARAMETER control='Lvl' port='Value' module='Tone' parameter='Level'\n";

class View : public ::testing::Test {
  protected:
    void SetUp() override {
        scriptrig::installScriptDoubles();
        // The real controls an opening editor installs give way to this double.
        setGuiTypesOverride(&installKnobDouble);
        // The script lies in a data folder beside the pretended module, which is why the module
        // path is overridden next and the data folder search reset after it: a folder found
        // earlier would otherwise still be used.
        tmp.write("lib/Kestrel2.data/Data/Scripts/Kestrel2.txt", kScript);
        AM_Platform::overrideModulePath(tmp.file("lib/Kestrel2.so"));
        AM_resetDataFolderSearch();
        theWindows() = std::make_shared<HeadlessWindowSystem>();
        AM_EditorSetup::setWindowSystemOpener(&openHeadless);
        // The window the view is attached to. It has to come from the same headless system,
        // because a parent that system does not know is refused.
        host = theWindows()->addHostWindow({100, 50, 1200, 900});
        // Has to precede createView, since the controller gets its views from the factory that
        // TearDown takes out again.
        AM_VST3_ViewInterface::install();
        controller = std::make_unique<Controller>(AM_Edition::kKestrel2, &makeProduct);
        frame = new vsthost::Vst3PlugFrame;
    }
    // The controller goes first, while the frame and the window system that its view may still use
    // exist. After that the process-wide hooks are cleared one by one, and the stub controls are
    // registered again for other tests.
    void TearDown() override {
        setGuiTypesOverride(nullptr);
        controller.reset();
        if (frame)
            frame->release();
        AM_VST3_Controller::setViewFactory(nullptr);
        AM_EditorSetup::setWindowSystemOpener(nullptr);
        theWindows().reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_ControlRegistry::clearInstalledGraphicFactories();
        guirig::registerStubControls();
    }
    // The host's view: one reference for the test, released by it.
    AM_VST3_ViewInterface *createView() {
        // The controller hands out the plain interface; the two casts lead back down to the
        // concrete class, so the tests can reach what a host does not see.
        IPlugView *made = (*controller)->createView("editor");
        return made ? static_cast<AM_VST3_ViewInterface *>(static_cast<AM_VST3_EditorView *>(made)) : nullptr;
    }
    // The frame is set before attaching because the view takes its run loop from it; without a
    // frame attached() is refused. The caller has to call removed() and release() on the result.
    AM_VST3_ViewInterface *attachedView() {
        AM_VST3_ViewInterface *view = createView();
        EXPECT_NE(view, nullptr);
        if (!view)
            return nullptr;
        view->setFrame(frame);
        EXPECT_EQ(view->attached(hostPointer(), "X11EmbedWindowID"), Result::kOk);
        return view;
    }
    // On X11 the parent is a window number and not an address, so the number itself is carried in
    // the pointer and must not be dereferenced.
    void *hostPointer() const { return reinterpret_cast<void *>(uintptr_t(host)); }
    // Looks the knob up afresh on each call, because attaching and re-binding build a new GUI and
    // an old pointer would dangle. Gives null when the view has no GUI.
    DragKnob *knobOf(AM_VST3_ViewInterface &inView) {
        AM_AGG_ViewMan *gui = inView.getGuiManager();
        return gui ? dynamic_cast<DragKnob *>(gui->getRootPane()->findByName("Lvl")) : nullptr;
    }
    testproduct::TestProductAudioMan &man() { return controller->man(); }
    const ParamInfo &level() { return *man().findParameter("Tone", "Level"); }

    // Declared ahead of programFiles, whose initialiser already needs the folder's path; members
    // are built in order of declaration.
    TempFolder tmp;
    ScopedEnv programFiles{"KESTREL_PROGRAM_FILES", tmp.file("ProgramFiles")};
    AM_Platform::NativeWindow host = 0;
    std::unique_ptr<Controller> controller;
    // Counted by reference, which is why it is a plain pointer: SetUp creates it with the
    // fixture's reference and TearDown gives that one back.
    vsthost::Vst3PlugFrame *frame = nullptr;
};

TEST_F(View, SizeIsZeroBeforeAttachThenTheGuisThenTheHosts) {
    AM_VST3_ViewInterface *view = createView();
    ASSERT_NE(view, nullptr);
    // Filled with other numbers beforehand, so that the zeros below prove getSize wrote them.
    ViewRect rect{1, 2, 3, 4};
    ASSERT_EQ(view->getSize(&rect), Result::kOk);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 0);
    view->setFrame(frame);
    ASSERT_EQ(view->attached(hostPointer(), "X11EmbedWindowID"), Result::kOk);
    ASSERT_EQ(view->getSize(&rect), Result::kOk);
    EXPECT_EQ(rect.right - rect.left, 400) << "the script's size";
    EXPECT_EQ(rect.bottom - rect.top, 300);
    ASSERT_EQ(frame->resizes().size(), 1u) << "the view asks the frame for its size";
    EXPECT_EQ(frame->resizes()[0].right, 400);
    EXPECT_EQ(frame->resizes()[0].bottom, 300);
    EXPECT_NE(knobOf(*view), nullptr);

    // Hides the fixture's member of the same name. The rectangle does not start at 0, which shows
    // that the view keeps the host's position as well as its size; the window becomes 510 - 10 =
    // 500 wide.
    ViewRect host{10, 20, 510, 370};
    ASSERT_EQ(view->onSize(&host), Result::kOk);
    ASSERT_EQ(view->getSize(&rect), Result::kOk);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 510);
    EXPECT_EQ(rect.bottom, 370);
    EXPECT_EQ(theWindows()->geometry(view->getWindow()).width, 500);
    // The view does not offer resizing, yet it follows the size a host sets through onSize, as
    // just shown.
    EXPECT_EQ(view->canResize(), Result::kFalse);
    EXPECT_EQ(view->removed(), Result::kOk);
    view->release();
}

TEST_F(View, OnSizeRefusesARectangleInsideOutAndClampsAHugeOne) {
    AM_VST3_ViewInterface *view = attachedView();
    LogCapture log;
    // Right, 50, lies left of left, 100, so the width would be -50.
    ViewRect inside{100, 0, 50, 10};
    EXPECT_EQ(view->onSize(&inside), Result::kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), Result::kInvalidArgument);
    // The width is 4000000000, more than a 32-bit signed integer holds. The view therefore has to
    // work it out in a wider type before clamping, and the check below does the same.
    ViewRect huge{-2000000000, 0, 2000000000, 100};
    EXPECT_EQ(view->onSize(&huge), Result::kOk);
    EXPECT_TRUE(log.contains("clamped"));
    ViewRect rect{};
    view->getSize(&rect);
    // Just the side that is too long is clamped; the height of 100 stays.
    EXPECT_EQ(rect.bottom - rect.top, 100);
    EXPECT_LE(int64_t(rect.right) - rect.left, int64_t(AM_Platform::kMaxWindowSide));
    view->removed();
    view->release();
}

// One row of the refusal table. Each row spoils a single condition of attaching and names the log
// text that shows it was this condition that stopped it.
struct RefusedCase {
    const char *name;
    const char *type;
    bool parent;
    bool frame;
    bool runLoop;
    bool display;
    const char *logged;
};
class Refused : public View, public ::testing::WithParamInterface<RefusedCase> {};
TEST_P(Refused, NothingIsAttachedHalfWay) {
    const RefusedCase c = GetParam();
    AM_VST3_ViewInterface *view = createView();
    ASSERT_NE(view, nullptr);
    // A frame that offers no run loop, unlike the fixture's. The view needs one for its timer and
    // its window events.
    Ref<vsthost::Vst3PlugFrame> plainFrame(new vsthost::Vst3PlugFrame(false));
    if (c.frame)
        view->setFrame(c.runLoop ? static_cast<IPlugFrame *>(frame) : plainFrame.get());
    if (!c.display)
        AM_EditorSetup::setWindowSystemOpener(&openNoDisplay);
    LogCapture log;
    EXPECT_NE(view->attached(c.parent ? hostPointer() : nullptr, c.type), Result::kOk);
    EXPECT_TRUE(log.contains(c.logged)) << c.name;
    // A refusal must undo whatever was already done: no GUI, and no timer or event handler left on
    // the host's loop. removed() then answers false, as there is nothing to take down.
    EXPECT_FALSE(view->isAttached());
    EXPECT_EQ(view->getGuiManager(), nullptr);
    EXPECT_EQ(frame->timerCount(), 0u);
    EXPECT_EQ(frame->eventHandlerCount(), 0u);
    EXPECT_EQ(view->removed(), Result::kFalse);
    view->release();
}
INSTANTIATE_TEST_SUITE_P(
    Table, Refused,
    ::testing::Values(RefusedCase{"HWND", "HWND", true, true, true, true, "platform type HWND refused"},
                      RefusedCase{"no type", nullptr, true, true, true, true, "platform type (none) refused"},
                      RefusedCase{"no parent", "X11EmbedWindowID", false, true, true, true, "passed no window"},
                      RefusedCase{"no frame", "X11EmbedWindowID", true, false, true, true, "no run loop"},
                      RefusedCase{"no run loop", "X11EmbedWindowID", true, true, false, true, "no run loop"},
                      RefusedCase{"no display", "X11EmbedWindowID", true, true, true, false, "no display"}),
    [](const auto &inInfo) {
        // Test names may not contain spaces, so "no run loop" becomes "no_run_loop".
        std::string name = inInfo.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(View, AForeignParentIsRefused) {
    AM_VST3_ViewInterface *view = createView();
    view->setFrame(frame);
    LogCapture log;
    // Not null, so it passes the check for a missing window and fails later, when the window
    // system does not recognise the number.
    EXPECT_EQ(view->attached(reinterpret_cast<void *>(uintptr_t(0xDEAD)), "X11EmbedWindowID"), Result::kFalse);
    EXPECT_TRUE(log.contains("no window of ours"));
    EXPECT_FALSE(view->isAttached());
    view->release();
}

TEST_F(View, OnlyX11EmbeddingIsSupported) {
    AM_VST3_ViewInterface *view = createView();
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), Result::kTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), Result::kFalse);
    EXPECT_EQ(view->isPlatformTypeSupported("NSView"), Result::kFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), Result::kFalse);
    view->release();
}

TEST_F(View, AnswersFUnknownAndIPlugViewOnly) {
    AM_VST3_ViewInterface *view = createView();
    void *object = nullptr;
    // A successful query adds a reference, which the release after each of the two queries gives
    // back. The last release of the test returns the one from createView.
    EXPECT_EQ(view->queryInterface(FUnknown::kIid.data(), &object), Result::kOk);
    EXPECT_EQ(object, static_cast<IPlugView *>(view));
    view->release();
    EXPECT_EQ(view->queryInterface(IPlugView::kIid.data(), &object), Result::kOk);
    EXPECT_EQ(object, static_cast<IPlugView *>(view));
    view->release();
    // The view takes part in the timer and event handling, but a host asking it for those
    // interfaces gets a refusal. On entry object still holds the view from the query above, so the
    // null check shows that a refusal clears it.
    for (const Uid &other : {IPlugFrame::kIid, ITimerHandler::kIid, IEventHandler::kIid, IEditController::kIid}) {
        EXPECT_EQ(view->queryInterface(other.data(), &object), Result::kNoInterface);
        EXPECT_EQ(object, nullptr);
    }
    view->release();
}

TEST_F(View, TheRunLoopTicksEvery50MsWhileAttached) {
    AM_VST3_ViewInterface *view = attachedView();
    ASSERT_EQ(frame->timerCount(), 1u);
    EXPECT_EQ(frame->timerInterval(0), 50u);
    // advance returns how many timer calls fell due. 49 ms give none, the next one completes the
    // first 50, and another 500 give 500 / 50 = 10.
    EXPECT_EQ(frame->advance(49), 0);
    EXPECT_EQ(frame->advance(1), 1);
    EXPECT_EQ(frame->advance(500), 10);
    EXPECT_EQ(view->removed(), Result::kOk);
    EXPECT_EQ(frame->timerCount(), 0u);
    EXPECT_EQ(frame->eventHandlerCount(), 0u);
    // After removed() the loop has no timer left, so time passes without a call into the view.
    EXPECT_EQ(frame->advance(500), 0);
    view->release();
}

// ---- Keys -------------------------------------------------------------------------------------------

struct KeyCase {
    int code;
    int want;
};
class Keys : public ::testing::TestWithParam<KeyCase> {};
TEST_P(Keys, HostKeyCodesBecomeGuiKeyCodes) {
    EXPECT_EQ(AM_VST3_ViewInterface::guiKeyOf(int16_t(GetParam().code)), GetParam().want);
}
// Digits run on from 128, so 130 is '0' + 2 = '2'. The entries that want 0 lie inside and outside
// the mapped ranges, and the view leaves such keys to the host.
INSTANTIATE_TEST_SUITE_P(Table, Keys,
                         ::testing::Values(KeyCase{130, '2'}, KeyCase{128, '0'}, KeyCase{137, '9'},
                                           KeyCase{7, ' '}, KeyCase{6, 27}, KeyCase{11, 28}, KeyCase{12, 30},
                                           KeyCase{13, 29}, KeyCase{14, 31}, KeyCase{40, 'g'}, KeyCase{41, 'c'},
                                           KeyCase{42, 's'}, KeyCase{43, 'i'}, KeyCase{44, 'h'},
                                           KeyCase{22, 0}, KeyCase{70, 0}, KeyCase{71, 0}, KeyCase{127, 0}));

// The bits are renumbered, not passed through: shift is 1, command 4 and alternate 8, together 13.
// The control key adds nothing, as the last row shows by setting it too.
TEST(ViewModifiers, ShiftAlternateAndCommandBecomeTheGuiWord) {
    struct Case {
        int16_t host;
        uint32_t want;
    };
    const Case cases[] = {{0, 0},
                          {kShiftKey, 1},
                          {kAlternateKey, 8},
                          {kCommandKey, 4},
                          {kControlKey, 0},
                          {int16_t(kShiftKey | kAlternateKey | kCommandKey | kControlKey), 13}};
    for (const Case &c : cases)
        EXPECT_EQ(AM_VST3_ViewInterface::modifierWordOf(c.host), c.want) << c.host;
}

TEST_F(View, DeleteAndKeysOutsideTheTableAreLeftToTheHost) {
    AM_VST3_ViewInterface *view = createView();
    // Code 11 is in the key table, so this refusal comes from the view not being attached and not
    // from the key.
    EXPECT_EQ(view->onKeyDown(0, 11, 0), Result::kFalse) << "not attached";
    view->setFrame(frame);
    ASSERT_EQ(view->attached(hostPointer(), "X11EmbedWindowID"), Result::kOk);
    EXPECT_EQ(view->onKeyDown(0, 22, 0), Result::kFalse);
    EXPECT_EQ(view->onKeyDown(0, 99, 0), Result::kFalse);
    // A release and a wheel step are answered with kOk here, even though the press of an unmapped
    // key is not.
    EXPECT_EQ(view->onKeyUp(0, 11, 0), Result::kOk);
    EXPECT_EQ(view->onWheel(1.0f), Result::kOk);
    view->removed();
    view->release();
}

// ---- Edits and engine changes -------------------------------------------------------------------

TEST_F(View, ADraggedKnobReachesTheHostsPerformEditNotTheEngine) {
    AM_VST3_ViewInterface *view = attachedView();
    const auto window = view->getWindow();
    // The events are only queued here. They reach the view when advance runs the host's loop
    // below, which is why nothing is checked before that.
    theWindows()->queueButtonDown(window, MouseButton::left, 120, 100);
    theWindows()->queueMouseMove(window, 120, 90);
    theWindows()->queueButtonUp(window, MouseButton::left, 120, 90);
    frame->advance(50);
    ASSERT_FALSE(controller->handler.edits.empty());
    const auto edit = controller->handler.edits.back();
    // The press opens the host's gesture, the moves perform, the release closes it.
    const ParamID hostId = TkaParameter::hostIdOf(level());
    const auto &calls = controller->handler.calls;
    // Begin, at least one perform, and end. The check also makes front() and back() safe to read
    // as two different calls.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), std::make_pair('b', hostId));
    EXPECT_EQ(calls.back(), std::make_pair('e', hostId));
    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair('p', hostId)) << "call " << i;
    EXPECT_EQ(edit.first, TkaParameter::hostIdOf(level()));
    EXPECT_EQ(edit.first, ParamID(level().publishedId));
    EXPECT_DOUBLE_EQ(edit.second, 0.6) << "60 of 0..100";
    // The edit goes to the host alone. In a real host it comes back to the processor as a
    // parameter change, so the engine still has its 50 while the knob already shows 60.
    EXPECT_FLOAT_EQ(man().getParameter(level().id, false), 50.0f) << "the host brings it to the processor";
    ASSERT_NE(knobOf(*view), nullptr);
    EXPECT_FLOAT_EQ(knobOf(*view)->getValue(0), 60.0f);
    view->removed();
    view->release();
}

TEST_F(View, GesturesOfAutomatableParametersReachTheHostAsBeginAndEndEdit) {
    AM_VST3_ViewInterface *view = attachedView();
    LogCapture log;
    view->parameterGesture(level().id, true);
    view->parameterGesture(level().id, false);
    EXPECT_TRUE(log.contains("Gesture for"));
    EXPECT_TRUE(controller->handler.edits.empty()) << "a gesture alone changes nothing";
    const ParamID hostId = ParamID(level().publishedId);
    EXPECT_EQ(controller->handler.calls,
              (std::vector<std::pair<char, ParamID>>{{'b', hostId}, {'e', hostId}}));
    // A parameter hosts cannot automate, and an index of no parameter: nothing for the host.
    const ParamInfo *table = man().findParameter("Tone", "Table");
    ASSERT_NE(table, nullptr);
    ASSERT_FALSE(paramHasFlags(*table, ParamFlag::kAutomatable));
    controller->handler.calls.clear();
    // -1 lies below the index range and 1 << 20 far above it; both must be turned away before a
    // parameter is looked up.
    for (const int index : {table->id, -1, 1 << 20}) {
        view->parameterGesture(index, true);
        view->parameterGesture(index, false);
    }
    EXPECT_TRUE(controller->handler.calls.empty());
    view->removed();
    view->release();
}

TEST_F(View, DataBlocksGoToTheAudioManager) {
    AM_VST3_ViewInterface *view = attachedView();
    const ParamInfo *table = man().findParameter("Tone", "Table");
    ASSERT_NE(table, nullptr);
    // The initialiser fills the rest of the 16 bytes with zeros, so the comparison of the full
    // block is well defined.
    char block[16] = "a data block";
    view->setParameter(table->id, block);
    EXPECT_EQ(std::memcmp(man().getParameterValueComplex(table->id), block, sizeof block), 0);
    // A data block has no normalised value that performEdit could carry, so it goes straight to
    // the audio manager and the host hears of no edit.
    EXPECT_TRUE(controller->handler.edits.empty());
    view->removed();
    view->release();
}

TEST_F(View, APresetChangingParameterRefreshesTheGui) {
    AM_VST3_ViewInterface *view = attachedView();
    const ParamInfo *found = nullptr;
    for (int i = 0; i < man().getNumParameters(false) && !found; ++i) {
        const ParamInfo *info = man().getParameterInfo(i, false);
        if (info && paramHasFlags(*info, ParamFlag::kPresetChange) && paramValueType(*info) != k_complex)
            found = info;
    }
    // The view is taken down before the skip, because GTEST_SKIP returns from the test at once and
    // the reference would be lost.
    if (!found) {
        view->removed();
        view->release();
        GTEST_SKIP() << "the stand-in product has no such parameter";
    }
    // The tick works off the refresh left over from opening, so that a pending one afterwards can
    // be blamed on the parameter.
    frame->advance(50);
    ASSERT_FALSE(view->getGuiManager()->isRefreshPending());
    const float one = 1.0f;
    view->setParameter(found->id, &one);
    // The refresh is merely marked here and is left to a later tick; rebuilding the display inside
    // the control's own call could pull it from under the caller.
    EXPECT_TRUE(view->getGuiManager()->isRefreshPending());
    EXPECT_FALSE(controller->handler.edits.empty());
    view->removed();
    view->release();
}

TEST_F(View, TheControllersValuesReachTheKnobOnTheTick) {
    AM_VST3_ViewInterface *view = attachedView();
    // One tick first, so that the GUI has settled on 50 before the controller's value changes.
    frame->advance(50);
    const ParamID id = TkaParameter::hostIdOf(level());
    ASSERT_EQ((*controller)->setParamNormalized(id, 0.25), Result::kOk);
    EXPECT_FLOAT_EQ(knobOf(*view)->getValue(0), 50.0f) << "shown at the tick, not from the calling thread";
    frame->advance(50);
    EXPECT_FLOAT_EQ(knobOf(*view)->getValue(0), 25.0f);
    view->removed();
    view->release();
}

TEST_F(View, AComponentStateShowsAtTheNextTick) {
    AM_VST3_ViewInterface *view = attachedView();
    frame->advance(50);
    // Set on the engine directly, past the controller and the view, so presetChanged is what must
    // make the view look again.
    man().setParameter(level().id, 33.0f, false);
    view->presetChanged(); // as setComponentState does after the engine took the state
    EXPECT_FLOAT_EQ(knobOf(*view)->getValue(0), 50.0f);
    frame->advance(50);
    EXPECT_FLOAT_EQ(knobOf(*view)->getValue(0), 33.0f);
    view->stateRestored();
    // No value is checked after stateRestored; the tick simply has to get through it.
    frame->advance(50);
    view->removed();
    view->release();
}

// A preset the user loads in the editor changes the sound behind the host's back: the controller
// takes the engine's values, then the host is told to read them again and reads the preset's.
TEST_F(View, APresetLoadedInTheEditorRestartsTheHostWithTheNewValues) {
    const ParamID id = TkaParameter::hostIdOf(level());
    // Level 20 is saved into the preset file and the engine then moved to 70, so that the load has
    // a visible effect.
    man().setParameter(level().id, 20.0f, false);
    int length = 0;
    const char *state = man().getState(&length, nullptr);
    ASSERT_GT(length, 0);
    tmp.write("lib/Kestrel2.data/Presets/Kestrel2/Soft.kpr", std::string(state, size_t(length)));
    man().setParameter(level().id, 70.0f, false);
    // The controller is told of the 70 as well. Both halves agree before the load, and the 20 read
    // later can come from nowhere but the preset.
    ASSERT_EQ((*controller)->setParamNormalized(id, AM_HostParameters::toNormalised(level(), 70.0f)),
              Result::kOk);

    AM_VST3_ViewInterface *view = attachedView();
    frame->advance(50);
    PresetListItem *item = view->doesPresetExist("Soft", "kpr", nullptr);
    ASSERT_NE(item, nullptr);
    std::vector<double> read;
    // Reads the value from inside the restart call, as a host may. This fixes the order: the
    // controller must have taken the new values before it tells the host.
    controller->handler.onRestart = [&](int32_t inFlags) {
        if (inFlags & IComponentHandler::kParamValuesChanged)
            read.push_back((*controller)->getParamNormalized(id));
    };
    // Drops restarts noted while the view was being opened, so that the exact comparison below
    // sees the load alone.
    controller->handler.restarts.clear();
    ASSERT_TRUE(view->loadPreset(item, nullptr));
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    controller->handler.onRestart = nullptr;
    ASSERT_EQ(controller->handler.restarts, std::vector<int32_t>{IComponentHandler::kParamValuesChanged});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_NEAR(read[0], AM_HostParameters::toNormalised(level(), 20.0f), 1e-9);
    EXPECT_TRUE(controller->handler.edits.empty()) << "a load is no edit of the user's";
    view->removed();
    view->release();
}

TEST_F(View, EditsFromAnotherThreadWhileTheTimerTicks) {
    AM_VST3_ViewInterface *view = attachedView();
    const ParamID id = TkaParameter::hostIdOf(level());
    std::atomic<bool> done{false};
    // Plays the host's thread: it writes 2001 values and calls stateRestored at i = 0, 500, 1000,
    // 1500 and 2000, while the test's thread runs the ticks. The GUI is touched by the ticking
    // thread; the other one leaves its values to be picked up.
    std::thread host([&] {
        for (int i = 0; i <= 2000; ++i) {
            (*controller)->setParamNormalized(id, double(i % 101) / 100.0);
            if (i % 500 == 0)
                view->stateRestored();
        }
        done = true;
    });
    while (!done)
        frame->advance(50);
    host.join();
    // The last write may have come after the last tick of the loop, so one more is needed once the
    // thread has ended.
    frame->advance(50);
    EXPECT_FLOAT_EQ(knobOf(*view)->getValue(0), 81.0f) << "2000 % 101 = 81: the latest value wins";
    view->removed();
    view->release();
}

// ---- Re-binding ---------------------------------------------------------------------------------

TEST_F(View, ReBindingAnAttachedViewRebuildsItsGuiInTheSameWindow) {
    AM_VST3_ViewInterface *view = attachedView();
    const auto window = view->getWindow();
    std::shared_ptr<AM_AudioMan> shared = makeShared();
    // 70 differs from the 50 of the first manager, so the knob tells which of the two it is bound
    // to.
    shared->setParameter(level().id, 70.0f, false);
    // The message carries a token and not a pointer; the registry turns it back into the shared
    // manager. The token is removed again at the end of the test, as the registry outlives it.
    const auto token = AM_VST3_InstanceRegistry::add(shared);
    HostMessage message = audioPtrMessage(token);
    ASSERT_EQ((*controller)->notify(&message), Result::kOk);
    EXPECT_EQ(view->getAudioMan(), shared.get());
    // The host owns the parent and knows nothing of the swap, so the window must stay while the
    // GUI inside it is built anew.
    EXPECT_EQ(view->getWindow(), window);
    ASSERT_NE(view->getGuiManager(), nullptr);
    ASSERT_NE(knobOf(*view), nullptr);
    frame->advance(50);
    EXPECT_FLOAT_EQ(knobOf(*view)->getValue(0), 70.0f) << "the new manager's value";
    // The rebuild must not register a second timer beside the first, or the view would tick twice
    // as often.
    EXPECT_EQ(frame->timerCount(), 1u);
    view->removed();
    view->release();
    AM_VST3_InstanceRegistry::remove(token);
}

TEST_F(View, ReBindingADetachedViewOnlySwaps) {
    AM_VST3_ViewInterface *view = createView();
    std::shared_ptr<AM_AudioMan> shared = makeShared();
    view->rebind(shared);
    EXPECT_EQ(view->getAudioMan(), shared.get());
    EXPECT_EQ(view->getGuiManager(), nullptr);
    // One reference is the test's and one the view's. More would mean that something else keeps
    // the manager alive after the view has let go.
    EXPECT_EQ(shared.use_count(), 2);
    view->setFrame(frame);
    // Attaching afterwards builds the GUI for the new manager, with the view itself as its
    // interface.
    ASSERT_EQ(view->attached(hostPointer(), "X11EmbedWindowID"), Result::kOk);
    EXPECT_EQ(view->getGuiManager()->getViewInterface(), static_cast<AM_View_Interface *>(view));
    view->removed();
    view->release();
}

// ---- Life cycle ---------------------------------------------------------------------------------

TEST_F(View, TenAttachAndRemoveCyclesLeaveNothingBehind) {
    AM_VST3_ViewInterface *view = createView();
    view->setFrame(frame);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(view->attached(hostPointer(), "X11EmbedWindowID"), Result::kOk);
        const auto window = view->getWindow();
        frame->advance(100);
        // A second attach is refused and leaves the first one intact, which the successful
        // removed() after it confirms.
        EXPECT_EQ(view->attached(hostPointer(), "X11EmbedWindowID"), Result::kFalse) << "attached twice";
        ASSERT_EQ(view->removed(), Result::kOk);
        // The view's window, the GUI, the view manager and the timer have to be gone after each
        // turn, as the next one attaches the same view again.
        EXPECT_FALSE(theWindows()->exists(window));
        EXPECT_EQ(view->getGuiManager(), nullptr);
        EXPECT_EQ(view->getViewMan(), nullptr);
        EXPECT_EQ(frame->timerCount(), 0u);
    }
    view->release();
}

TEST_F(View, TheControllerKeepsItsViewAfterTheHostReleasedIt) {
    AM_VST3_ViewInterface *view = attachedView();
    view->removed();
    // The controller holds a reference of its own, so the host's last release does not destroy the
    // view and the pointer stays usable.
    EXPECT_EQ(view->release(), 1u) << "the controller's reference";
    AM_VST3_ViewInterface *again = createView();
    // A second createView returns the kept view with a new reference for the host, not a second
    // object.
    EXPECT_EQ(again, view);
    again->setFrame(frame);
    EXPECT_EQ(again->attached(hostPointer(), "X11EmbedWindowID"), Result::kOk);
    again->removed();
    again->release();
}

TEST_F(View, AReleaseAfterTerminateRemovesTheViewFirst) {
    AM_VST3_ViewInterface *view = attachedView();
    const auto window = view->getWindow();
    // Taken before terminate, because level() goes through the controller's audio manager.
    const int index = level().id;
    (*controller)->terminate();
    // terminate cuts the view's link to the controller but leaves the view attached, since the
    // host still holds it. From here on a user's edit has nowhere to go and is dropped with a log
    // line.
    EXPECT_EQ(view->getController(), nullptr);
    LogCapture log;
    const float value = 20.0f;
    view->setParameter(index, &value);
    EXPECT_TRUE(log.contains("after the controller terminated, dropped"));
    EXPECT_TRUE(controller->handler.edits.empty());
    frame->advance(100);
    // No removed() came first. The last release has to do that work itself: close the window and
    // take the timer off the loop, so that the loop does not call a destroyed view.
    EXPECT_EQ(view->release(), 0u);
    EXPECT_FALSE(theWindows()->exists(window));
    EXPECT_EQ(frame->timerCount(), 0u);
}

TEST_F(View, AttachingAfterTerminateIsRefused) {
    AM_VST3_ViewInterface *view = createView();
    (*controller)->terminate();
    view->setFrame(frame);
    LogCapture log;
    EXPECT_EQ(view->attached(hostPointer(), "X11EmbedWindowID"), Result::kFalse);
    EXPECT_TRUE(log.contains("after the controller terminated"));
    // terminate gave up the controller's reference, so the host's release is the last one and ends
    // the view.
    EXPECT_EQ(view->release(), 0u);
}

TEST(ViewBuild, TheBuildNumberIs1559) {
    // The build number is fixed here on purpose as a plain figure: changing it in the product
    // means changing this line too.
    EXPECT_EQ(AM_VST3_buildNo(), 1559);
}

} // namespace

} // namespace vst3viewtest
