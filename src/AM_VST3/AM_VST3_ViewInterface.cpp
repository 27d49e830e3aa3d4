/*
 * Opens the plug-in's editor as an X11 child of the host's window and drives it from the host's
 * run loop. Attaching makes the window, builds the GUI manager on the shared audio manager and
 * registers a timer; detach undoes all of it, from any stage. News from the controller is only
 * noted and reaches the GUI at the next tick, while edits go from the GUI through the controller
 * to the host. The view can outlive its controller, so methods here test that pointer before
 * calling through it.
 */
#include "AM_VST3/AM_VST3_ViewInterface.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "AM_VST3/AM_VST3_Controller.h"
#include "AM_VST3/TkaParameter.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "editor/AM_EditorDrops.h"
#include "editor/AM_EditorSetup.h"
#include "editor/AM_GuiRegistration.h"
#include "foundation/AM_STD.h"
#include "gui/windows/AM_AGG_ViewMan.h"

namespace Result = vst3::Result;
using AM_Platform::EventType;
using AM_Platform::WindowEvent;
using vst3::char16;
using vst3::FUnknown;
using vst3::IPlugFrame;
using vst3::IRunLoop;
using vst3::kAlternateKey;
using vst3::kCommandKey;
using vst3::kPlatformTypeX11EmbedWindowID;
using vst3::kShiftKey;
using vst3::ParamID;
using vst3::Ref;
using vst3::tresult;
using vst3::TUID;
using vst3::ViewRect;

namespace {

// A null manager counts as zero parameters. The constructor sizes the notices by this number and
// rebind compares it with a new manager's.
int numParametersOf(const std::shared_ptr<AM_AudioMan> &inAudioMan) {
    return inAudioMan ? inAudioMan->getNumParameters(false) : 0;
}

// Host key codes below 71 the GUI manager takes: escape, the arrows, F1 to F5 (delete is not one).
int tableKeyOf(int inKeyCode) {
    // A table, as the order differs on the two sides: 12 gives 30 but 13 gives 29. The answer 0
    // means no key, and onKeyDown then leaves the key to the host.
    switch (inKeyCode) {
    case 6:
        return 27;
    case 11:
        return 28;
    case 12:
        return 30;
    case 13:
        return 29;
    case 14:
        return 31;
    case 40:
        return 'g';
    case 41:
        return 'c';
    case 42:
        return 's';
    case 43:
        return 'i';
    case 44:
        return 'h';
    default:
        return 0;
    }
}

// Shared queryInterface of the timer and event handlers: each answers to FUnknown and its own
// interface. The result is nulled before the id is checked, so a refused caller holds no stale
// pointer; a granted one gets a reference it must release.
template <class Handler> tresult answerHandler(Handler *inHandler, const TUID inIid, void **outObject) {
    if (!outObject)
        return Result::kInvalidArgument;
    *outObject = nullptr;
    if (!inIid)
        return Result::kInvalidArgument;
    if (!FUnknown::kIid.matches(inIid) && !Handler::kIid.matches(inIid))
        return Result::kNoInterface;
    *outObject = inHandler;
    inHandler->addRef();
    return Result::kOk;
}

} // namespace

int AM_VST3_buildNo() {
    return AM_VST3_ViewInterface::kBuildNo;
}

// The controller gets create as a function pointer, so this must run before it is to make a view
// of this class.
void AM_VST3_ViewInterface::install() {
    AM_VST3_Controller::setViewFactory(&create);
}

AM_VST3_EditorView *AM_VST3_ViewInterface::create(AM_VST3_Controller &inController,
                                                  const std::shared_ptr<AM_AudioMan> &inAudioMan) {
    if (!inAudioMan)
        return nullptr;
    return new AM_VST3_ViewInterface(&inController, inAudioMan);
}

// The base takes the bare pointer before the shared one is moved into myShared. The notices are
// therefore counted from myShared, since the parameter is empty by then; this relies on myShared
// being declared before myNotices.
AM_VST3_ViewInterface::AM_VST3_ViewInterface(AM_VST3_Controller *inController,
                                             std::shared_ptr<AM_AudioMan> inAudioMan)
    : AM_Base_View_Interface(inAudioMan.get()), myController(inController), myShared(std::move(inAudioMan)),
      myNotices(numParametersOf(myShared)) {
    myBaseForm = false;
}

// The handlers registered with the run loop are members of this object, so they must be
// unregistered before its memory goes, even if the host never called removed.
AM_VST3_ViewInterface::~AM_VST3_ViewInterface() {
    if (isAttached()) {
        AM_STD::debugLog("VST3 view released while attached: removed first");
        detach();
    }
}

tresult AM_VST3_ViewInterface::TimerHandler::queryInterface(const TUID inIid, void **outObject) {
    return answerHandler(this, inIid, outObject);
}

tresult AM_VST3_ViewInterface::EventHandler::queryInterface(const TUID inIid, void **outObject) {
    return answerHandler(this, inIid, outObject);
}

// ---- Attach and remove ------------------------------------------------------------------------------

tresult AM_VST3_ViewInterface::isPlatformTypeSupported(const char *inType) {
    return inType && std::strcmp(inType, kPlatformTypeX11EmbedWindowID) == 0 ? Result::kTrue : Result::kFalse;
}

// Null is accepted too: attached then refuses, and resizeWindow does nothing.
tresult AM_VST3_ViewInterface::setFrame(IPlugFrame *inFrame) {
    myFrame = inFrame;
    return Result::kOk;
}

// The first refusals come before anything is made and leave the view as it was. From the window
// system on, each failure gives back what was made so far, so a later call starts afresh.
tresult AM_VST3_ViewInterface::attached(void *inParent, const char *inType) {
    if (!myController) {
        AM_STD::debugLog("VST3 view: attached after the controller terminated, ignored");
        return Result::kFalse;
    }
    if (isAttached()) {
        AM_STD::debugLog("VST3 view: attached twice, ignored");
        return Result::kFalse;
    }
    if (isPlatformTypeSupported(inType) != Result::kTrue) {
        AM_STD::debugLog("VST3 view: platform type %s refused", inType ? inType : "(none)");
        return Result::kInvalidArgument;
    }
    if (!inParent) {
        AM_STD::debugLog("VST3 view: the host passed no window");
        return Result::kInvalidArgument;
    }
    IRunLoop *runLoop = nullptr;
    if (!myFrame || myFrame->queryInterface(IRunLoop::kIid.data(), reinterpret_cast<void **>(&runLoop)) !=
                        Result::kOk ||
        !runLoop) {
        AM_STD::debugLog("VST3 view: the host's frame has no run loop, no editor (the host shows its own list)");
        return Result::kFalse;
    }
    // Holds the reference that queryInterface handed out, so the early returns below need no
    // release of their own.
    Ref<IRunLoop> heldLoop(runLoop);
    myWindows = AM_EditorSetup::openWindowSystem();
    if (!myWindows) {
        AM_STD::debugLog("VST3 view: no display to open the editor on");
        return Result::kFalse;
    }
    // The host passes the X11 window id as the pointer's value; it is not an address and must not
    // be dereferenced.
    const auto parent = static_cast<AM_Platform::NativeWindow>(reinterpret_cast<uintptr_t>(inParent));
    myWindow = myWindows->createChild(parent, kInitWidth, kInitHeight, &windowProcedure, this);
    if (!myWindow) {
        AM_STD::debugLog("VST3 view: the host's window 0x%lx is no window of ours to open in",
                         static_cast<unsigned long>(parent));
        // Only the window system exists at this point, so resetting it is enough and detach is not
        // needed.
        myWindows.reset();
        return Result::kFalse;
    }
    if (!buildGui()) {
        detach();
        return Result::kFalse;
    }
    const int descriptor = myWindows->descriptor();
    // A negative descriptor is skipped and a refusal is only remembered, because onTimer pumps the
    // window's events as well. A refused timer is fatal, since notices and the GUI's own timer
    // depend on it.
    if (descriptor >= 0)
        myEventHandlerRegistered = runLoop->registerEventHandler(&myEventHandler, descriptor) == Result::kOk;
    if (runLoop->registerTimer(&myTimerHandler, kTimerMs) != Result::kOk) {
        AM_STD::debugLog("VST3 view: the host's run loop refused the timer");
        // Done by hand because myRunLoop is still null here, and detach unregisters handlers only
        // when it is set.
        if (myEventHandlerRegistered)
            runLoop->unregisterEventHandler(&myEventHandler);
        myEventHandlerRegistered = false;
        detach();
        return Result::kFalse;
    }
    // Set only after both registrations, because detach takes a non-null myRunLoop to mean that
    // the timer is registered.
    myRunLoop = std::exchange(*heldLoop.adopt(), nullptr); // the view keeps the reference
    myWindows->focus(myWindow);
    myController->editorAttached();
    // Comes last because a host may answer resizeView by calling onSize at once, which needs the
    // finished window and GUI.
    resizeWindow(int(myWidth), int(myHeight));
    return Result::kOk;
}

// The GUI manager on the current audio manager in the view's window; false (logged) without
// plug-in info.
bool AM_VST3_ViewInterface::buildGui() {
    const AM_PluginInfo *info = myShared ? myShared->getPluginInfo() : nullptr;
    if (!info) {
        AM_STD::debugLog("VST3 view: no plug-in info, no editor");
        return false;
    }
    const AM_PluginInfo copied = *info;
    myGuiManager = std::make_unique<AM_AGG_ViewMan>(this, nullptr, myController, myWindows.get(), myWindow);
    // The window's events come to the view first (the manager made itself the user data).
    myWindows->setUserData(myWindow, this);
    myGuiManager->setPluginInfo(copied);
    AM_EditorSetup::setResourcePaths(*myGuiManager, copied);
    myX = 0;
    myY = 0;
    // The initial size goes in, and initGUI may change it. The view then adopts what rect holds,
    // cut to whole pixels: a width of 640.7 becomes 640.
    AM_Rect rect{0.0f, 0.0f, float(kInitWidth), float(kInitHeight)};
    registerGuiTypes();
    myGuiManager->initGUI(rect);
    myWidth = float(int(rect.w));
    myHeight = float(int(rect.h));
    // Made last because it refers to the manager and the window system, which must both outlive
    // it.
    myDropTarget = std::make_unique<AM_EditorDropTarget>(*myGuiManager, *myWindows, myWindow);
    return true;
}

// Leaves the window and the run loop registrations alone, so that rebind can build another GUI in
// the same place.
void AM_VST3_ViewInterface::dropGui() {
    if (myWindows && myWindow)
        myWindows->setUserData(myWindow, nullptr); // late events find no view
    // The drop target, then the manager: its controls unbind from this view interface as they go.
    myDropTarget.reset();
    myGuiManager.reset();
    myViewMan = nullptr;
}

// Each step tests for what it undoes, so this works after a half-finished attach and does nothing
// the second time. Callbacks stop first, then the GUI goes, then its window, and last the window
// system that window belongs to.
void AM_VST3_ViewInterface::detach() {
    if (myRunLoop) {
        myRunLoop->unregisterTimer(&myTimerHandler);
        if (myEventHandlerRegistered)
            myRunLoop->unregisterEventHandler(&myEventHandler);
        // The member is cleared before the release, so anything the release sets off finds no run
        // loop here.
        std::exchange(myRunLoop, nullptr)->release();
    }
    myEventHandlerRegistered = false;
    dropGui();
    if (myWindows && myWindow)
        myWindows->destroy(myWindow);
    myWindow = 0;
    myWindows.reset();
}

tresult AM_VST3_ViewInterface::removed() {
    if (!isAttached()) {
        AM_STD::debugLog("VST3 view: removed while not attached, ignored");
        return Result::kFalse;
    }
    detach();
    // Told only once the GUI is gone. The controller may have terminated earlier, and the removal
    // is complete without it.
    if (myController)
        myController->editorRemoved();
    return Result::kOk;
}

// ---- Size ------------------------------------------------------------------------------------------

tresult AM_VST3_ViewInterface::getSize(ViewRect *outSize) {
    if (!outSize)
        return Result::kInvalidArgument;
    // Right and bottom are edges, not sizes: with left at 10 and a width of 600, right is 610.
    outSize->left = int32_t(myX);
    outSize->top = int32_t(myY);
    outSize->right = int32_t(myX + myWidth);
    outSize->bottom = int32_t(myY + myHeight);
    return Result::kOk;
}

tresult AM_VST3_ViewInterface::onSize(ViewRect *inNewSize) {
    if (!inNewSize)
        return Result::kInvalidArgument;
    // Subtracted in 64 bits, because two 32-bit edges can lie up to 4294967295 apart, which would
    // overflow an int32_t.
    const int64_t width = int64_t(inNewSize->right) - inNewSize->left;
    const int64_t height = int64_t(inNewSize->bottom) - inNewSize->top;
    if (width < 0 || height < 0) {
        AM_STD::debugLog("VST3 view: onSize with a rectangle inside out (%d %d %d %d), refused",
                         inNewSize->left, inNewSize->top, inNewSize->right, inNewSize->bottom);
        return Result::kInvalidArgument;
    }
    const int64_t side = AM_Platform::kMaxWindowSide;
    // Too large a size is cut, not refused. The logged numbers are capped at INT32_MAX because %d
    // takes an int.
    if (width > side || height > side)
        AM_STD::debugLog("VST3 view: onSize %d x %d clamped to %d", int(std::min<int64_t>(width, INT32_MAX)),
                         int(std::min<int64_t>(height, INT32_MAX)), int(side));
    // Kept even without a window, so getSize reports them; attaching later replaces them with the
    // GUI's own size.
    myX = float(inNewSize->left);
    myY = float(inNewSize->top);
    myWidth = float(std::min(width, side));
    myHeight = float(std::min(height, side));
    if (isAttached()) {
        myWindows->setSize(myWindow, int32_t(myWidth), int32_t(myHeight));
        if (myGuiManager)
            myGuiManager->invalidate(nullptr);
    }
    return Result::kOk;
}

// Accepts every rectangle unchanged; the limits are applied in onSize.
tresult AM_VST3_ViewInterface::checkSizeConstraint(ViewRect *ioRect) {
    return ioRect ? Result::kOk : Result::kInvalidArgument;
}

// Only asks the host. The child window itself changes size when the host answers through onSize.
void AM_VST3_ViewInterface::resizeWindow(int inWidth, int inHeight) {
    if (!myFrame)
        return;
    ViewRect rect{0, 0, std::clamp(inWidth, 0, int(AM_Platform::kMaxWindowSide)),
                  std::clamp(inHeight, 0, int(AM_Platform::kMaxWindowSide))};
    myFrame->resizeView(this, &rect);
}

void *AM_VST3_ViewInterface::getWindowHandle() {
    return myWindows && myWindow ? reinterpret_cast<void *>(uintptr_t(myWindows->nativeId(myWindow))) : nullptr;
}

// ---- Keys ------------------------------------------------------------------------------------------

int AM_VST3_ViewInterface::guiKeyOf(int16_t inKeyCode) {
    // Codes from 128 up carry a character counted from '0': 128 gives '0' and 145 gives 17 + 48 =
    // 65, 'A'. Masking to the low byte lets a sign-extended code through as well: -111 also
    // becomes 145.
    const int low = inKeyCode & 0xFF;
    if (low >= 128)
        return low - 128 + '0';
    if (inKeyCode == 7)
        return ' ';
    // A negative code whose low byte is under 128, such as -256, gets past the first test and is
    // rejected here.
    return inKeyCode >= 0 && inKeyCode < 71 ? tableKeyOf(inKeyCode) : 0;
}

uint32_t AM_VST3_ViewInterface::modifierWordOf(int16_t inModifiers) {
    uint32_t word = 0;
    if (inModifiers & kShiftKey)
        word |= AM_Platform::kModShift;
    if (inModifiers & kAlternateKey)
        word |= AM_Platform::kModAlt;
    // In VST 3 the command flag stands for the Ctrl key outside macOS. Modifier bits not tested
    // here are dropped.
    if (inModifiers & kCommandKey)
        word |= AM_Platform::kModControl;
    return word;
}

// The character argument is ignored, so a key sent with code 0 and only a character is not
// handled. kFalse leaves the key to the host.
tresult AM_VST3_ViewInterface::onKeyDown(char16, int16_t inKeyCode, int16_t inModifiers) {
    const int key = guiKeyOf(inKeyCode);
    if (key == 0 || !myGuiManager)
        return Result::kFalse;
    return myGuiManager->handleKeyDown(key, modifierWordOf(inModifiers), 0) ? Result::kTrue : Result::kFalse;
}

// ---- The controller's hooks ------------------------------------------------------------------------

void AM_VST3_ViewInterface::parameterChanged(int32_t inIndex, float inPlain) {
    // Only noted, so no GUI code runs inside the controller's call; drainNotices delivers it.
    myNotices.noticeParameter(inIndex, inPlain);
}

void AM_VST3_ViewInterface::presetChanged() {
    myNotices.notice(kPresetNotice);
}

void AM_VST3_ViewInterface::stateRestored() {
    myNotices.notice(kStateNotice);
}

void AM_VST3_ViewInterface::rebind(const std::shared_ptr<AM_AudioMan> &inAudioMan) {
    if (!inAudioMan || inAudioMan == myShared)
        return;
    if (numParametersOf(inAudioMan) != myNotices.count())
        AM_STD::debugLog("VST3 view: the new audio manager has %d parameters, the view %d",
                         numParametersOf(inAudioMan), myNotices.count());
    // Without a window, swapping the pointers is enough: the next attached builds its GUI from
    // them.
    if (!isAttached()) {
        myShared = inAudioMan;
        myAudioMan = myShared.get();
        return;
    }
    // The old GUI goes while its manager still lives; the new one is built in the same window.
    dropGui();
    myShared = inAudioMan;
    // The bare pointer must change together with the owning one, since the old manager may be
    // destroyed with the reference just dropped.
    myAudioMan = myShared.get();
    // The timer and event registrations stay in force across the swap; only a failed build gives
    // them up along with the window.
    if (!buildGui()) {
        detach();
        return;
    }
    // buildGui has reset the size to the GUI's own, so the host is asked to follow.
    resizeWindow(int(myWidth), int(myHeight));
}

// From here on gestures and edits no longer reach the host and attached refuses, but an open
// window stays until it is removed.
void AM_VST3_ViewInterface::controllerTerminated() {
    myController = nullptr;
}

// ---- The editor's view of the plug-in --------------------------------------------------------------

// A host records automation between beginEdit and endEdit, and a host parameter's performEdit calls
// belong between the two; parameters the host cannot automate get none, as under VST 2.4.
void AM_VST3_ViewInterface::parameterGesture(int inIndex, bool inBegin) {
    AM_STD::debugLog("Gesture for %d %d", inIndex, inBegin ? 1 : 0);
    const ParamInfo *info = getParameterInfo(inIndex);
    if (!info || !myController || !paramHasFlags(*info, ParamFlag::kAutomatable) || info->publishedId < 0)
        return;
    // The same id function serves performEdit in setParameterNumber, so the host can match an edit
    // to its gesture.
    const ParamID id = TkaParameter::hostIdOf(*info);
    if (inBegin)
        myController->beginEdit(id);
    else
        myController->endEdit(id);
}

void AM_VST3_ViewInterface::setStateInfo(const char *inData, int inLength, const char *inModuleName) {
    AM_STD::debugLog("AM_Base_View_Interface::setStateInfo called! inModuleName %s",
                     inModuleName ? inModuleName : "");
    // The state must be loaded before the controller is told, or the host would read the old
    // values again.
    loadStateInfo(inData, inLength, inModuleName, false);
    // The host shows the values it last heard of: it reads them again, on this (the editor's) thread.
    if (myController)
        myController->engineStateLoaded();
}

void AM_VST3_ViewInterface::setParameterNumber(int inIndex, const ParamInfo &inInfo, float inValue) {
    if (!myController)
        AM_STD::debugLog("VST3 view: edit of %d after the controller terminated, dropped", inIndex);
    else
        myController->performEdit(TkaParameter::hostIdOf(inInfo),
                                  AM_HostParameters::toNormalised(inInfo, inValue));
    // The base gets the plain value, not the normalised one sent to the host, and gets it even
    // without a controller. The qualified name matters: this class's own parameterChanged would
    // only queue a notice.
    AM_Base_View_Interface::parameterChanged(inIndex, &inValue);
}

// ---- The tick and the window -----------------------------------------------------------------------

int AM_VST3_ViewInterface::drainNotices() {
    // Without a GUI the notices are left untouched, so they wait for one.
    if (!myGuiManager)
        return 0;
    const int count = myNotices.drainParameters(*this);
    // Both bits can be set at once. The preset branch then covers the name too, so the else skips
    // nothing.
    const uint32_t notices = myNotices.takeNotices();
    // A state load refreshes every control and the name; the controller's own state only the name.
    if (notices & kPresetNotice)
        presentPresetChanged();
    else if (notices & kStateNotice)
        externSetPresetName(hostProgramName().c_str());
    return count;
}

// Notices are drained before handleTimer, so the GUI's timer work starts from current values. It
// runs on mouse moves as well as on the timer.
void AM_VST3_ViewInterface::tick() {
    if (!myGuiManager)
        return;
    drainNotices();
    if (myDropTarget)
        myDropTarget->deliverPending(); // never inside the window event that brought it
    myGuiManager->handleTimer();
}

void AM_VST3_ViewInterface::onTimer() {
    if (!isAttached())
        return;
    // Pumped here too, because the event handler may not be registered; input that has arrived is
    // handled before the tick.
    myWindows->pump();
    tick();
}

// Handles window events only; parameter and state notices wait for a tick.
void AM_VST3_ViewInterface::onDescriptorReady() {
    if (isAttached())
        myWindows->pump();
}

// The view travels as the window's user data, which is null once dropGui has run; such events are
// ignored.
void AM_VST3_ViewInterface::windowProcedure(const WindowEvent &inEvent, void *inUser) {
    if (auto *view = static_cast<AM_VST3_ViewInterface *>(inUser))
        view->handleWindowEvent(inEvent);
}

// The GUI manager's own procedure does the work (paint, buttons, the wheel at the event's point,
// keys through its key table); the view adds a tick for each (coalesced) move.
void AM_VST3_ViewInterface::handleWindowEvent(const WindowEvent &inEvent) {
    // Events can arrive between the window's creation and the end of buildGui, when there is no
    // manager to take them.
    if (!myGuiManager)
        return;
    // An event the drop target takes goes no further; what was dropped is delivered by a later
    // tick.
    if (myDropTarget && myDropTarget->handleEvent(inEvent))
        return;
    AM_AGG_ViewMan::windowProcedure(inEvent, myGuiManager.get());
    if (inEvent.type == EventType::mouseMove)
        tick();
}
