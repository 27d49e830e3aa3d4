/*
 * Joins an editor window to the platform-neutral manager: window events come in through
 * windowProcedure, pixels go out through the context's blit, and ticks drive the deferred work. A
 * preset change just sets a flag, and the next tick sends the parameter values and the name to the
 * views. Messages from other threads wait in one queue shared by the managers, and the manager
 * that owns the sink shows them one at a time from its tick. A press goes through the double-click
 * test before the base manager gets it. Menus and drags run nested loops, so window events can
 * arrive while a call made here is still in progress.
 */
#include "gui/windows/AM_AGG_ViewMan.h"

#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_View_Interface.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_Dialog.h"
#include "gui/windows/AM_AGG_Graphic.h"
#include "gui/windows/AM_AGG_PopupMenu.h"
#include "gui/windows/AM_AGG_ViewManDialogs.h"
#include "gui/windows/AM_DragDrop.h"
#include "platform/MessageSink.h"

#include <boost/lockfree/queue.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

using AM_Platform::EventType;
using AM_Platform::kDoubleClickTimeMs;
using AM_Platform::kModAlt;
using AM_Platform::kModControl;
using AM_Platform::kModShift;
using AM_Platform::kVkBack;
using AM_Platform::kVkDelete;
using AM_Platform::setUserMessageCallback;
using AM_Platform::WindowBlitTarget;
using AM_Platform::WindowEvent;
using AM_Platform::WindowId;
using AM_Platform::WindowPoint;
using AM_Platform::WindowSystem;

namespace {

// ---- Messages to the user -------------------------------------------------------------------------
// Written by any thread, read by the editor thread alone: a lock-free queue of fixed records, so
// a writer never waits and never allocates. Plain arrays, so that the queue may copy them.
struct UserMessage {
    // Both sizes count the terminating zero, so 63 bytes of title and 511 of text are the most a
    // record holds.
    static constexpr size_t kTitleSize = 64;
    static constexpr size_t kTextSize = 512;
    char title[kTitleSize];
    char text[kTextSize];
};
using UserMessageQueue =
    boost::lockfree::queue<UserMessage, boost::lockfree::capacity<AM_AGG_ViewMan::kWaitingUserMessages>>;

// Outside any manager, so that messages still queued outlive the closing of the one that owned the
// sink.
UserMessageQueue theUserMessages;

// Every open manager (editor thread only); the first of them owns the message sink.
std::vector<AM_AGG_ViewMan *> theManagers;
// Null while no manager is open. takeMessageSink sets it and the destructor clears it.
AM_AGG_ViewMan *theSinkOwner = nullptr;

// A null text gives an empty string. inSize must be at least 1: inSize - 1 is the most that is
// measured, and the last byte is kept for the zero.
void copyBounded(char *outText, size_t inSize, const char *inText) {
    size_t length = inText ? strnlen(inText, inSize - 1) : 0;
    // Never half a UTF-8 character at the end.
    while (length > 0 && length == inSize - 1 && (static_cast<unsigned char>(inText[length]) & 0xC0) == 0x80)
        --length;
    // With a null text the length is 0, and memcpy may not be given a null source even for no
    // bytes.
    if (length > 0)
        std::memcpy(outText, inText, length);
    outText[length] = 0;
}

// The clock for presses handled without a window. It is monotonic, so setting the system time does
// not disturb the double-click test.
uint64_t steadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

// Works on a record on its own stack and the queue given as inUser, and touches no manager, so it
// does not depend on which editor is open. bounded_push gives up on a full queue instead of
// allocating.
void AM_AGG_ViewMan::userMessageCallback(const char *inTitle, const char *inText, void *inUser) {
    UserMessage message;
    copyBounded(message.title, sizeof message.title, inTitle);
    copyBounded(message.text, sizeof message.text, inText);
    static_cast<UserMessageQueue *>(inUser)->bounded_push(message); // full: a flood, dropped
}

// Does nothing while there is an owner, so a second editor leaves the sink where it is. The
// destructor therefore has to clear theSinkOwner before it calls this on a successor.
void AM_AGG_ViewMan::takeMessageSink() {
    if (theSinkOwner)
        return;
    theSinkOwner = this;
    setUserMessageCallback(&AM_AGG_ViewMan::userMessageCallback, &theUserMessages);
}

// ---- Life ---------------------------------------------------------------------------------------------

AM_AGG_ViewMan::AM_AGG_ViewMan(AM_View_Interface *inViewInterface, void *inHostData, void *inEditor,
                               WindowSystem *inWindows, WindowId inWindow)
    : AM_ViewMan(inViewInterface, inHostData, inEditor), myWindows(inWindow ? inWindows : nullptr),
      myWindow(inWindows ? inWindow : 0), myContext(std::make_unique<AM_AGG_Context>()),
      myDialogs(std::make_unique<DialogSet>()) {
    // A window the layer does not know counts as no window. The two members are set or cleared
    // together, which is what the later checks of them build on.
    if (myWindows && myWindows->exists(myWindow)) {
        myBlitTarget = std::make_unique<WindowBlitTarget>(*myWindows, myWindow);
        myContext->setWindow(myBlitTarget.get());
        myWindows->setUserData(myWindow, this);
    } else {
        myWindows = nullptr;
        myWindow = 0;
    }
    theManagers.push_back(this);
    takeMessageSink();
}

AM_AGG_ViewMan::~AM_AGG_ViewMan() {
    // First, because the dialogs' handlers hold this manager's pointer and some of them call back
    // into it.
    myDialogs->closeAll();
    if (myWindows && myWindow) {
        myWindows->setUserData(myWindow, nullptr); // late events find no manager
        myWindows->setTimer(myWindow, 0);
    }
    // Before the hand-over below, so that front() cannot be the manager being destroyed.
    std::erase(theManagers, this);
    if (theSinkOwner == this) {
        theSinkOwner = nullptr;
        // Unhooked even when a successor follows: with no other manager open the callback must
        // stay off, otherwise takeMessageSink registers it again.
        setUserMessageCallback(nullptr, nullptr);
        if (!theManagers.empty())
            theManagers.front()->takeMessageSink();
    }
    myContext->setWindow(nullptr);
}

// ---- Window and context -------------------------------------------------------------------------------

void AM_AGG_ViewMan::initGUI(AM_Rect &ioWindow) {
    AM_ViewMan::initGUI(ioWindow);
    // Taken after the base call, which gets the rectangle by reference and may have changed it.
    myWindowRect = ioWindow;
    setWindowRect();
}

// The casts drop fractions: a width of 800.7 makes a window 800 pixels wide. Without a window the
// context is still set up.
void AM_AGG_ViewMan::setWindowRect() {
    myContext->setScale(getPages().getGUIScale());
    myContext->setFrame(myWindowRect);
    AM_AGG_Context::setFontFolder(getPaths().getPath(AM_EditorPaths::kFontsPath));
    if (myWindows && myWindow)
        myWindows->setSize(myWindow, static_cast<int32_t>(myWindowRect.w),
                           static_cast<int32_t>(myWindowRect.h));
}

AM_Context *AM_AGG_ViewMan::getContext() {
    return myContext.get();
}

// The caller gets a bare pointer to a new context; the manager keeps no record of it.
AM_Context *AM_AGG_ViewMan::createOffscreenContext(int inWidth, int inHeight) {
    return new AM_AGG_Context(std::max(inWidth, 0), std::max(inHeight, 0));
}

AM_AGG_Graphic *AM_AGG_ViewMan::createPngGraphic(const char *inPath, const char *inFileName,
                                                 int32_t inTheme) {
    // Made before the look-up because the name to look for comes from the graphic itself. A
    // duplicate is deleted again and the one already registered stays.
    auto *graphic = new AM_AGG_Graphic(this, inPath, inFileName, inTheme);
    // Graphics are found by name, which is the file name without ".png".
    if (getRegistry().findGraphicInTheme(graphic->getName(), inTheme)) {
        delete graphic;
        return nullptr;
    }
    getRegistry().addGraphic(graphic);
    return graphic;
}

// The control's own drag data wins over the data given; it stays the control's (its buffer lives
// until its next getDragData), the block is a copy. The drag runs in the window layer's nested
// loop and its outcome is not reported: the receiving editor refreshes its lists after copying.
bool AM_AGG_ViewMan::startDrag(AM_ViewControl *inControl, int32_t inKind, int32_t inSize,
                               const void *inData) {
    AM_STD::debugLog("init DragDrop Win");
    int32_t controlSize = 0;
    AM_DragDropHooks *hooks = AM_dragDropHooks(inControl);
    if (const void *controlData = hooks ? hooks->getDragData(&controlSize) : nullptr) {
        inData = controlData;
        inSize = controlSize;
    }
    // Null data with size 0 passes as an empty block; null data with any other size is refused.
    if (!myWindows || !myWindow || (!inData && inSize != 0))
        return false;
    // The bytes are wrapped in a data object and read back through GetData. The block read back is
    // a local that lives until runDrag returns.
    AM_FormatEtc format;
    format.format = AM_registerDragFormat(AM_DragDrop::kFormatName);
    AM_StorageMedium medium{AM_FormatEtc::kStorageBlock, AM_makeDragData(inData, inSize, inKind)};
    const CDataObject object(&format, &medium, 1);
    AM_StorageMedium offered;
    if (object.GetData(format, offered) != AM_DndResult::ok)
        return false;
    myWindows->runDrag(myWindow, AM_DragDrop::kFormatName, offered.block.data(), offered.block.size());
    return false;
}

// ---- The window procedure -----------------------------------------------------------------------------

void AM_AGG_ViewMan::windowProcedure(const WindowEvent &inEvent, void *inUser) {
    // The destructor sets the user data to null, so an event that comes after it ends here.
    if (auto *manager = static_cast<AM_AGG_ViewMan *>(inUser))
        manager->handleWindowEvent(inEvent);
}

void AM_AGG_ViewMan::handleWindowEvent(const WindowEvent &inEvent) {
    const float x = static_cast<float>(inEvent.x), y = static_cast<float>(inEvent.y);
    // Wheel and key calls get just Shift, Control and Alt; the mouse calls get the modifiers
    // unfiltered.
    const uint32_t keys = inEvent.modifiers & (kModShift | kModControl | kModAlt);
    switch (inEvent.type) {
    case EventType::paint: {
        // The surface holds the picture: copy the area (window pixels to editor units).
        const float inverse = getPages().getInverseGUIScale();
        // The origin is in editor units, so it is subtracted after scaling. With an inverse scale
        // of 0.5 and an origin of 10, an area at x 100, 40 pixels wide, becomes x 40, width 20.
        const float offsetX = myContext->getOrigin().x, offsetY = myContext->getOrigin().y;
        myContext->blit({x * inverse - offsetX, y * inverse - offsetY,
                         static_cast<float>(inEvent.width) * inverse,
                         static_cast<float>(inEvent.height) * inverse});
        break;
    }
    case EventType::mouseMove:
        // Kept for menuPointOnScreen, which places a pop-up menu at this point.
        myLastPointer = WindowPoint{inEvent.x, inEvent.y};
        getInput().handleMouseMove(x, y, inEvent.modifiers, 0);
        if (myCaptured)
            handleTimer(); // the editor follows a drag between ticks
        break;
    case EventType::buttonDown:
        myLastPointer = WindowPoint{inEvent.x, inEvent.y};
        if (myWindows)
            myWindows->focus(myWindow);
        // Set for this one call, so that the double-click test uses the time of the press and not
        // the time it was handled. After the reset, calls from elsewhere fall back to a clock.
        myEventTime = inEvent.timeMs;
        myCaptured = handleMouseDown(x, y, inEvent.modifiers);
        myEventTime.reset();
        break;
    case EventType::buttonUp:
        myLastPointer = WindowPoint{inEvent.x, inEvent.y};
        // A release counts only after a press that was taken. The second press of a double click
        // returns false, so its release is dropped here.
        if (myCaptured) {
            // Cleared before the call, so that an event arriving while the release is handled no
            // longer sees a drag.
            myCaptured = false;
            getInput().handleMouseUp(x, y, inEvent.modifiers, 0);
            handleTimer();
        }
        break;
    case EventType::wheel:
        myLastPointer = WindowPoint{inEvent.x, inEvent.y};
        // Just the direction is passed on: a wheel value of 3 gives 1.0, as does a value of 1.
        getInput().handleMouseWheel(x, y, keys, inEvent.wheel > 0 ? 1.0f : -1.0f);
        break;
    case EventType::keyDown: {
        // The key code or the text alone is enough to recognise Backspace and Delete, and either
        // overrides the translated number. A key left at 0 is dropped.
        int key = AM_InputRouter::translateVirtualKey(inEvent.virtualKey);
        if (inEvent.virtualKey == kVkBack || std::strcmp(inEvent.text, "\b") == 0)
            key = kKeyBackspace;
        else if (inEvent.virtualKey == kVkDelete || std::strcmp(inEvent.text, "\x7F") == 0)
            key = kKeyDelete;
        if (key != 0)
            handleKeyDown(key, keys, 0);
        break;
    }
    case EventType::timer:
        handleTimer();
        break;
    case EventType::destroy:
        // The editor's window is gone (its dialogs went first): nothing more is shown.
        myContext->setWindow(nullptr);
        // With both cleared, menus, drags and dialogs refuse to start, and the destructor makes no
        // call on the lost window.
        myWindow = 0;
        myWindows = nullptr;
        break;
    default:
        break;
    }
}

// ---- Double clicks -------------------------------------------------------------------------------------

bool AM_AGG_ViewMan::handleMouseDown(float inX, float inY, uint32_t inModifiers) {
    // Time of the event first, then the layer's clock, then the steady clock when there is no
    // window.
    const uint64_t now = myEventTime ? *myEventTime : myWindows ? myWindows->nowMs() : steadyMs();
    const uint64_t limit = myWindows ? myWindows->doubleClickTimeMs() : kDoubleClickTimeMs;
    // With a limit of 500 and a press at 1000, presses on the same point at 1400 and 1450 are both
    // double clicks, as 1000 stays the reference; one at 1600 starts afresh. The test now >=
    // myPressTime keeps the unsigned difference from wrapping.
    if (myHavePress && inX == myPressX && inY == myPressY && now >= myPressTime &&
        now - myPressTime <= limit) {
        getInput().handleDoubleClick(inX, inY, inModifiers);
        return false;
    }
    myHavePress = true;
    myPressTime = now;
    myPressX = inX;
    myPressY = inY;
    return AM_ViewMan::handleMouseDown(inX, inY, inModifiers);
}

// ---- The tick, presets --------------------------------------------------------------------------------

void AM_AGG_ViewMan::presetChanged() {
    // Several changes before the next tick cost one refresh. The undo steps go at once, since they
    // were recorded before the change.
    myRefreshPending = true;
    getUndo().clear();
}

void AM_AGG_ViewMan::presetNameChanged() {
    AM_ViewControl *display = getPaint().getDisplayChain();
    if (!display || !myViewInterface)
        return;
    const char *name = myViewInterface->getPresetName(nullptr);
    // The text is lent for the call and must not be written to: it may be the literal "".
    display->receive(this, AM_Message_PresetNameChanged, 0, const_cast<char *>(name ? name : ""));
}

void AM_AGG_ViewMan::refreshParameters() {
    // Cleared before the loop, so that a preset change raised by a listener during the refresh
    // stays pending for the next tick.
    myRefreshPending = false;
    if (!myViewInterface)
        return;
    const int count = myViewInterface->getNumParameters();
    for (int i = 0; i < count; ++i) {
        const ParamInfo *info = myViewInterface->getParameterInfo(i);
        if (!info || paramValueType(*info) == k_meter)
            continue;
        myViewInterface->parameterChanged(info->id, myViewInterface->getParameterValue(info->id));
    }
    presetNameChanged();
}

// Also called on moves during a drag and on release, so calls do not come at even intervals. The
// refresh comes before the base tick, which then runs with the views up to date.
void AM_AGG_ViewMan::handleTimer() {
    myDialogs->reap();
    if (myRefreshPending)
        refreshParameters();
    showWaitingUserMessage();
    AM_ViewMan::handleTimer();
}

void AM_AGG_ViewMan::showWaitingUserMessage() {
    if (myDialogs->messageBoxOpen())
        return;
    // Boxes put off by this manager come before the shared queue. The entry is moved out and
    // removed before showMessageBox, which could otherwise find it still waiting.
    if (!myDialogs->waitingBoxes.empty()) {
        const auto [title, text] = std::move(myDialogs->waitingBoxes.front());
        myDialogs->waitingBoxes.pop_front();
        showMessageBox(title.c_str(), text.c_str());
        return;
    }
    UserMessage message;
    // The owner test comes first: a pop by another manager would take a message away from the
    // owner.
    if (theSinkOwner != this || !theUserMessages.pop(message))
        return;
    AM_STD::debugLog("%s: %s", message.title, message.text);
    showMessageBox(message.title, message.text);
}

// ---- Pop-up menus -------------------------------------------------------------------------------------

WindowPoint AM_AGG_ViewMan::menuPointOnScreen() const {
    // No pointer event has reached the window yet, so the layer is asked. Callers must have
    // checked that there is a window.
    if (!myLastPointer)
        return myWindows->pointerOnScreen();
    // A window at (300, 200) with the pointer last seen at (40, 25) gives (340, 225).
    const WindowPoint origin = myWindows->originOnScreen(myWindow);
    return {origin.x + myLastPointer->x, origin.y + myLastPointer->y};
}

bool AM_AGG_ViewMan::runPopupMenu(int inOpenAt) {
    // Events still arrive during the menu's nested loop, and one of them may ask for another menu.
    if (!myWindows || !myWindow || myRunningMenu)
        return false;
    AM_AGG_PopupMenu menu(*myWindows, myWindow, buildMenuTree(*this), getPages().getGUIScale());
    if (!menu.open(menuPointOnScreen()))
        return false;
    myRunningMenu = &menu;
    const int chosen = menu.run();
    // Cleared before the command is delivered, so that the owner may open a further menu from it.
    myRunningMenu = nullptr;
    AM_ViewControl *owner = getMenus().getOwner();
    // Choices are numbered from 1, so 0 means the menu closed without one. Item 0 is no choice
    // itself; its id goes along with the command.
    if (chosen > 0 && owner) {
        float point[2];
        getMenus().getPoint(point);
        owner->handleMenuCommand(point, getMenus().getItem(0).id, chosen, &getMenus().getItem(chosen));
    }
    return false;
}
