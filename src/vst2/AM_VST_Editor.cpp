/*
 * Runs the plug-in's editor in a child of the window the host passes to open(). open() builds the
 * window system, the child window, the view interface, the view manager and the drop target, each
 * resting on those before it, and close() takes them down from the top. Engine-side changes are
 * only noted in myNotices; timerTick() brings them to the view, driven by idle() and, during a
 * drag, by mouse events. Window events go to the drop target first and then to the manager, while
 * the host's own key and wheel calls end in the same handlers.
 */
#include "vst2/AM_VST_Editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "editor/AM_EditorDrops.h"
#include "editor/AM_GuiRegistration.h"
#include "foundation/AM_STD.h"
#include "gui/draw/AM_Context.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "vst2/AM_VST_View_Interface.h"
#include "vst2/AM_VST_base.h"

using AM_Platform::EventType;
using AM_Platform::kModAlt;
using AM_Platform::kModControl;
using AM_Platform::kModShift;
using AM_Platform::kVkDown;
using AM_Platform::kVkLeft;
using AM_Platform::kVkRight;
using AM_Platform::kVkUp;
using AM_Platform::modifierWord;
using AM_Platform::NativeWindow;
using AM_Platform::WindowEvent;
using AM_Platform::WindowPoint;
using AM_Platform::WindowRect;

namespace {

// Process-wide, GUI thread only (shared by every VST 2.4 editor of the library).
int theClassUseCount = 0;
// Set again by each registerWindowClass(), so the editor opened last decides it for all of them.
bool theSwappedButtons = false;
// Holds a name while the use count is above 0 and is empty otherwise.
char theClassName[64] = {};
char theEditorBuffer[1024] = {};

// VST 2.4 virtual keys to the GUI manager's key codes; 0 for keys the editor does not take.
int guiKeyOf(int inVirtualKey) {
    // The manager numbers the arrows left 28, right 29, up 30, down 31, while VST has up before
    // right, so a fixed offset between the two sets would swap them.
    switch (inVirtualKey) {
    case vst2::VirtualKey::kEscape:
        return 27;
    case vst2::VirtualKey::kLeft:
        return 28;
    case vst2::VirtualKey::kUp:
        return 30;
    case vst2::VirtualKey::kRight:
        return 29;
    case vst2::VirtualKey::kDown:
        return 31;
    case vst2::VirtualKey::kDelete:
        return 8;
    case vst2::VirtualKey::kF1:
        return 'g';
    case vst2::VirtualKey::kF2:
        return 'c';
    case vst2::VirtualKey::kF3:
        return 's';
    case vst2::VirtualKey::kF4:
        return 'i';
    case vst2::VirtualKey::kF5:
        return 'h';
    default:
        return 0;
    }
}

// The window layer's arrow keys as VST 2.4 virtual keys.
int vstKeyOfArrow(int32_t inKey) {
    switch (inKey) {
    case kVkLeft:
        return vst2::VirtualKey::kLeft;
    case kVkUp:
        return vst2::VirtualKey::kUp;
    case kVkRight:
        return vst2::VirtualKey::kRight;
    case kVkDown:
        return vst2::VirtualKey::kDown;
    default:
        return 0;
    }
}

// The sides of the host's rectangle are 16 bits wide. Without the clamp 40000 would wrap to a
// negative side; here it becomes 32767, and a negative value becomes 0.
int16_t clampSide(int inValue) {
    return static_cast<int16_t>(std::clamp(inValue, 0, 32767));
}

} // namespace

int AM_VST_Editor::windowClassUseCount() {
    return theClassUseCount;
}

bool AM_VST_Editor::buttonsSwapped() {
    return theSwappedButtons;
}

char *AM_VST_Editor::getEditorBuffer() {
    return theEditorBuffer;
}

// ---- Life -----------------------------------------------------------------------------------------

AM_VST_Editor::AM_VST_Editor(AM_VST_base *inEffect) : vst2::Vst2Editor(inEffect), myVSTEffect(inEffect) {
    AM_STD::debugLog("AM_VST_Editor::AM_VST_Editor (AudioEffect* effect) : AEffEditor ( effect ) ");
    AM_AudioMan *audioMan = inEffect ? inEffect->getAudioMan() : nullptr;
    // Made here and not in open(), so changes can be noted while the editor is closed and the
    // notice methods need no null test. Without an audio manager there is room for 0 parameters.
    myNotices = std::make_unique<AM_EditorNotices>(audioMan ? audioMan->getNumParameters(false) : 0);
}

AM_VST_Editor::~AM_VST_Editor() {
    if (isOpen())
        close();
}

// The host gets a pointer to the member, not a copy: it is good only as long as the editor lives,
// and it shows the size that open() writes later.
bool AM_VST_Editor::getRect(vst2::ERect **outRect) {
    *outRect = &myRect;
    return true;
}

bool AM_VST_Editor::registerWindowClass() {
    // Only the first user makes the name. The counter's address is part of it, so two copies of
    // the library loaded in one process get different names.
    if (++theClassUseCount == 1)
        std::snprintf(theClassName, sizeof theClassName, "t-ka.window.%p",
                      static_cast<void *>(&theClassUseCount));
    // X11 swaps the buttons in the server, so the layer answers false there.
    theSwappedButtons = myWindows && myWindows->buttonsSwapped();
    myClassRegistered = true;
    return true;
}

// Gives back this editor's use at most once, since the flag is cleared first. With two editors
// open the count is 2: closing one leaves 1 and the name stays, closing the other empties it.
void AM_VST_Editor::unregisterWindowClass() {
    if (!myClassRegistered)
        return;
    myClassRegistered = false;
    if (--theClassUseCount <= 0) {
        theClassUseCount = 0;
        theClassName[0] = 0;
    }
}

bool AM_VST_Editor::open(void *inParent) {
    // Opening again without a close in between must first take the old window down, or the new
    // members would replace it without destroying it.
    if (isOpen())
        close();
    // The pointer's bits are the window's id itself, so it is converted and not dereferenced.
    const auto parent = static_cast<NativeWindow>(reinterpret_cast<uintptr_t>(inParent));
    AM_AudioMan *audioMan = myVSTEffect ? myVSTEffect->getAudioMan() : nullptr;
    if (!parent || !audioMan) {
        AM_STD::debugLog("effEditOpen: %s", parent ? "no audio manager" : "the host passed no window");
        return false;
    }
    myWindows = AM_EditorSetup::openWindowSystem();
    if (!myWindows) {
        AM_STD::debugLog("effEditOpen: no display to open the editor on");
        return false;
    }
    registerWindowClass();
    // The user data starts as null, so events that arrive while the parts below are still being
    // built are dropped by windowProcedure().
    myWindow = myWindows->createChild(parent, kInitWidth, kInitHeight, &windowProcedure, nullptr);
    if (!myWindow) {
        AM_STD::debugLog("effEditOpen: the host's window 0x%lx is no window of ours to open in",
                         static_cast<unsigned long>(parent));
        // The use was counted before the window was tried. It has to be given back here, because
        // close() unregisters only when there is a window.
        unregisterWindowClass();
        myWindows.reset();
        return false;
    }
    mySystemWindow = inParent;
    const AM_PluginInfo info = *audioMan->getPluginInfo();

    myViewInterface = std::make_unique<AM_VST_View_Interface>(this);
    myViewMan =
        std::make_unique<AM_AGG_ViewMan>(myViewInterface.get(), nullptr, this, myWindows.get(), myWindow);
    // The window's events come to the editor first (the manager made itself the user data).
    myWindows->setUserData(myWindow, this);
    myViewMan->setPluginInfo(info);
    AM_EditorSetup::setResourcePaths(*myViewMan, info);

    // Goes in with the initial size and is read back after initGUI(), so a size set there becomes
    // the one the host is told.
    AM_Rect rect{0.0f, 0.0f, float(kInitWidth), float(kInitHeight)};
    registerGuiTypes();
    myViewMan->initGUI(rect);
    const int width = static_cast<int>(rect.w), height = static_cast<int>(rect.h);
    myRect.right = clampSide(myRect.left + width);
    myRect.bottom = clampSide(myRect.top + height);
    myWindows->focus(myWindow);
    // The window takes drops of the private type (the drop target of the window).
    myDropTarget = std::make_unique<AM_EditorDropTarget>(*myViewMan, *myWindows, myWindow);

    showProgramName();
    sizeWindow(float(width), float(height));
    return true;
}

const char *AM_VST_Editor::presetNameOfProgram(const char *inProgramName) {
    return std::strcmp(inProgramName, "...") == 0 ? "initialize" : inProgramName;
}

void AM_VST_Editor::showProgramName() {
    // Copied into a string because presetNameOfProgram() may return the very pointer it was given,
    // which need not outlive this statement.
    const std::string shown = presetNameOfProgram(myViewInterface->hostProgramName().c_str());
    if (shown == "initialize") {
        myViewInterface->externSetPresetName(shown.c_str());
    } else {
        myViewInterface->presentPresetChanged();
        myViewMan->presetNameChanged();
    }
}

// Every step tests its member or resets it to null, so a second call finds nothing left to do.
void AM_VST_Editor::close() {
    if (myWindows && myWindow)
        myWindows->setUserData(myWindow, nullptr); // late events find no editor
    // The drop target, then the manager: its controls unbind from the view interface as they go.
    myDropTarget.reset();
    myViewMan.reset();
    myViewInterface.reset();
    // The window and then the window system go last, because the drop target and the manager were
    // built with references or plain pointers to them.
    if (myWindows && myWindow) {
        myWindows->destroy(myWindow);
        unregisterWindowClass();
    }
    myWindow = 0;
    myWindows.reset();
    myCaptured = false;
    mySystemWindow = nullptr;
}

// ---- The host's idle call, the tick and engine-side changes ----------------------------------------

void AM_VST_Editor::idle() {
    if (!isOpen() || !myWindows)
        return;
    // Events come before the tick, so a drop or a change they bring is dealt with in the same idle
    // call.
    myWindows->pump();
    timerTick();
}

void AM_VST_Editor::timerTick() {
    if (!myViewMan)
        return;
    // Notices come first, so that the manager's own tick below already works with the new values.
    drainNotices();
    if (myDropTarget)
        myDropTarget->deliverPending(); // never inside the window event that brought it
    myViewMan->handleTimer();
}

void AM_VST_Editor::noticeParameter(int32_t inIndex, float inValue) {
    myNotices->noticeParameter(inIndex, inValue);
}

void AM_VST_Editor::noticeProgramName() {
    myNotices->notice(kProgramNameNotice);
}

void AM_VST_Editor::noticePresetChanged() {
    myNotices->notice(kPresetNotice);
}

int AM_VST_Editor::drainNotices() {
    // While the editor is closed nothing is drained, so what was noted waits for the first tick
    // after open().
    if (!myViewInterface)
        return 0;
    const int count = myNotices->drainParameters(*myViewInterface);
    // However often a kind of change was noted since the last tick, it is shown at most once here,
    // and the program name is the one the host has now, not the one at the time of the notice. The
    // returned count covers parameters only.
    const uint32_t notices = myNotices->takeNotices();
    if (notices & kProgramNameNotice)
        myViewInterface->externSetPresetName(myViewInterface->hostProgramName().c_str());
    if (notices & kPresetNotice)
        myViewInterface->presentPresetChanged();
    return count;
}

// ---- Keys, wheel, mouse, drops ---------------------------------------------------------------------

int AM_VST_Editor::translateKey(const vst2::VstKeyCode &inKey) {
    return inKey.virt <= 57 ? guiKeyOf(inKey.virt) : inKey.character;
}

bool AM_VST_Editor::onKeyDown(vst2::VstKeyCode &ioKey) {
    AM_STD::debugLog("onKeyDown (VstKeyCode %d)", int(ioKey.virt));
    const int key = translateKey(ioKey);
    // Key 0 means that the editor does not take the key, so it must not reach the manager; false
    // then tells the caller that the key is still free.
    if (key != 0 && keyDown(key)) {
        AM_STD::debugLog("key handled by t-ka plugin");
        return true;
    }
    AM_STD::debugLog("t-ka plugin doesn't use key, returns false (VST) or jumps to default key handler "
                     "(WindowProc)");
    return false;
}

bool AM_VST_Editor::keyDown(int inKey) {
    return myViewMan && myViewMan->handleKeyDown(inKey, 0, 0);
}

// The word for button presses: keys and buttons as the window layer reports them at the time of
// the call, not as an event carried them. getKeyFlags() gives the keys alone, for the wheel, drags
// and drops.
uint32_t AM_VST_Editor::getModifierFlags() const {
    if (!myWindows)
        return 0;
    const uint32_t keys = myWindows->modifiers();
    return modifierWord(keys & kModShift, keys & kModControl, keys & kModAlt, myWindows->buttons(),
                        theSwappedButtons);
}

uint32_t AM_VST_Editor::getKeyFlags() const {
    return myWindows ? myWindows->modifiers() & (kModShift | kModControl | kModAlt) : 0;
}

// The pointer relative to the editor window's corner: a pointer at (500, 300) with the window at
// (420, 250) gives (80, 50). Callers must have checked myWindows.
WindowPoint AM_VST_Editor::cursorInWindow() const {
    const WindowPoint pointer = myWindows->pointerOnScreen();
    const WindowPoint origin = myWindows->originOnScreen(myWindow);
    return {pointer.x - origin.x, pointer.y - origin.y};
}

bool AM_VST_Editor::onWheel(float inDistance) {
    if (!myViewMan || !myWindows)
        return false;
    // The host's wheel hook brings a distance but no position, so the pointer is asked for. The
    // answer is true once the manager has been given the wheel, whether or not a control used it.
    const WindowPoint point = cursorInWindow();
    myViewMan->getInput().handleMouseWheel(float(point.x), float(point.y), getKeyFlags(), inDistance);
    return true;
}

bool AM_VST_Editor::dragOver(int inState) {
    if (!myViewMan || !myWindows)
        return false;
    const WindowPoint point = cursorInWindow();
    return myViewMan->getInput().dragOver(float(point.x), float(point.y), getKeyFlags(), inState);
}

bool AM_VST_Editor::dropData(int inKind, int inBlockSize, const char *inText) {
    if (!myViewMan || !myWindows)
        return false;
    return AM_handOnDrop(*myViewMan, cursorInWindow(), getKeyFlags(), inKind, inBlockSize, inText);
}

bool AM_VST_Editor::mouseDown(float inX, float inY) {
    AM_STD::debugLog("mouse");
    return myViewMan && myViewMan->handleMouseDown(inX, inY, getModifierFlags());
}

void AM_VST_Editor::redraw() {
    if (!myViewMan)
        return;
    const AM_Rect area{float(myRect.left), float(myRect.top), float(myRect.right - myRect.left),
                       float(myRect.bottom - myRect.top)};
    myViewMan->invalidate(&area);
}

void AM_VST_Editor::top() {
    AM_STD::debugLog("TOP");
    redraw();
}

// ---- Size -------------------------------------------------------------------------------------------

bool AM_VST_Editor::sizeWindow(float inWidth, float inHeight) {
    if (myViewMan)
        myViewMan->invalidate(nullptr);
    // Clamped as floats before the cast, since converting a float that does not fit an int is
    // undefined. Fractions are cut off: 640.9 gives 640.
    const int width = static_cast<int>(std::clamp(inWidth, 0.0f, 32767.0f));
    const int height = static_cast<int>(std::clamp(inHeight, 0.0f, 32767.0f));
    if (myVSTEffect->canHostDo("sizeWindow")) {
        // Our own window follows only when the host accepts the size; if it refuses, the window
        // keeps its size.
        if (myVSTEffect->sizeWindow(width, height) && myWindows && myWindow)
            myWindows->setSize(myWindow, width, height);
        AM_AudioMan *audioMan = myVSTEffect->getAudioMan();
        // For a single info text the frames are walked as well, although the host was already
        // asked; in other cases the host's own sizing is enough.
        if (!audioMan || std::strcmp(audioMan->getInfoText(), "Orion") != 0)
            return true;
    }
    walkHostFrames(width, height);
    return true;
}

void AM_VST_Editor::resizeFrame(NativeWindow inWindow, int inWidth, int inHeight) {
    // The walk knows windows by their native ids, but the editor's own window has to be sized
    // through the layer's handle.
    if (inWindow == myWindows->nativeId(myWindow))
        myWindows->setSize(myWindow, inWidth, inHeight);
    else
        myWindows->resizeNative(inWindow, inWidth, inHeight);
}

// Walks up from the editor's window, resizing each frame to the size plus the borders found below
// it, until the borders add up to twice the dialog frame (0 on X11: only our window), a frame
// without parent or an "MDIClient" parent; borders above kMaxBorder stop it without the last resize.
void AM_VST_Editor::walkHostFrames(int inWidth, int inHeight) {
    if (!myWindows || !myWindow)
        return;
    NativeWindow current = myWindows->nativeId(myWindow);
    const int border = 2 * myWindows->dialogFrameSize();
    int dx = 0, dy = 0;
    // Only the width ends the walk; the height difference just has to stay within kMaxBorder. Say
    // the dialog frame is 3, so border is 6, and the window is 600 wide in a parent of 600 inside
    // a frame of 606. The first pass sets the window and leaves dx at 0, the second sets the
    // parent and makes dx 6, and the loop ends with the frame still to be set to the new width
    // plus 6.
    while (dx != border) {
        const NativeWindow parent = myWindows->nativeParent(current);
        if (!parent || myWindows->nativeClassName(parent) == "MDIClient")
            break;
        // Both are measured before current is resized, or the difference would contain the change
        // of size and not just the border.
        const WindowRect outer = myWindows->nativeGeometry(parent);
        const WindowRect inner = myWindows->nativeGeometry(current);
        resizeFrame(current, inWidth + dx, inHeight + dy);
        dx += outer.width - inner.width;
        dy += outer.height - inner.height;
        // At this point current already has its new size, while the parent and everything above it
        // stay as they are.
        if (dx > kMaxBorder || dy > kMaxBorder)
            return;
        // A parent smaller than its child counts as having no border; a negative sum would make
        // the frames above too small.
        dx = std::max(dx, 0);
        dy = std::max(dy, 0);
        current = parent;
    }
    AM_STD::debugLog("WINDOW SET TO %d %d", inWidth + dx, inHeight + dy);
    // Each pass sizes current and then moves up, so the window the loop stopped at has not been
    // sized yet. When the loop does not run at all, this is the editor's own window.
    resizeFrame(current, inWidth + dx, inHeight + dy);
}

// ---- The window procedure ------------------------------------------------------------------------

void AM_VST_Editor::windowProcedure(const WindowEvent &inEvent, void *inUser) {
    if (auto *editor = static_cast<AM_VST_Editor *>(inUser))
        editor->handleWindowEvent(inEvent);
}

void AM_VST_Editor::handleWindowEvent(const WindowEvent &inEvent) {
    if (!myViewMan)
        return;
    // The drop target sees each event first, and those it takes go no further.
    if (myDropTarget && myDropTarget->handleEvent(inEvent))
        return;
    const float x = float(inEvent.x), y = float(inEvent.y);
    switch (inEvent.type) {
    case EventType::paint: {
        AM_Context *context = myViewMan->getContext();
        if (!context || inEvent.width <= 0 || inEvent.height <= 0)
            break;
        // The event counts in window pixels and the view in its own units. With scale 2 and origin
        // (10, 0), x = 100 becomes 100 / 2 - 10 = 40 and a width of 200 becomes 100. A scale of 0
        // or less is taken as 1, so nothing is divided by zero.
        const float scale = context->getScale() > 0.0f ? context->getScale() : 1.0f;
        const AM_Point origin = context->getOrigin();
        const AM_Rect area{x / scale - origin.x, y / scale - origin.y, float(inEvent.width) / scale,
                           float(inEvent.height) / scale};
        if (!myViewMan->getPaint().repaintPending(area)) // else the next tick paints it and copies it
            context->blit(area);
        break;
    }
    case EventType::keyDown: {
        vst2::VstKeyCode key{0, 0, 0};
        // Arrows are turned into VST virtual keys so that they take the same way through
        // translateKey() as keys from the host.
        if (const int arrow = vstKeyOfArrow(inEvent.virtualKey))
            key.virt = uint8_t(arrow);
        else if (inEvent.virtualKey > 48)
            key.character = inEvent.virtualKey;
        else
            break;
        onKeyDown(key);
        break;
    }
    case EventType::mouseMove:
        myViewMan->getInput().handleMouseMove(x, y, inEvent.modifiers, 0);
        if (myCaptured)
            timerTick(); // the GUI follows a drag between the host's idle calls
        break;
    case EventType::buttonDown:
        // A press takes the keyboard focus, so that keys pressed afterwards come to this window.
        myWindows->focus(myWindow);
        // The layer's implicit grab of a press is the capture.
        myCaptured = myViewMan->handleMouseDown(x, y, getModifierFlags());
        break;
    case EventType::buttonUp: {
        // The capture ends before the manager runs, so anything handleMouseUp() sets off already
        // finds it over. A release is passed on only if the manager took the press before it.
        const bool captured = myCaptured;
        myCaptured = false;
        if (captured) {
            myViewMan->getInput().handleMouseUp(x, y, inEvent.modifiers, 0);
            timerTick();
        }
        break;
    }
    case EventType::wheel:
        // Only the direction counts here: 3 gives one step of 1.0 and -2 one of -1.0, whereas the
        // host's hook passes its distance on unchanged.
        onWheel(inEvent.wheel > 0 ? 1.0f : -1.0f);
        break;
    default:
        break;
    }
}
