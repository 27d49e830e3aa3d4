// X events into the layer's event records.

#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <iterator>

#include "platform/X11Connection.h"

namespace AM_Platform {

namespace {
// The key symbols that have a virtual-key number; every other key has none.
struct KeySymRange {
    KeySym first;
    KeySym last;
    int32_t firstKey;
};
constexpr KeySymRange kKeySymTable[] = {
    {XK_BackSpace, XK_BackSpace, kVkBack},
    {XK_Escape, XK_Escape, kVkEscape},
    {XK_Left, XK_Down, kVkLeft}, // left, up, right, down in both numberings
    {XK_Delete, XK_Delete, kVkDelete},
    {XK_A, XK_Z, kVkA},
    {XK_a, XK_z, kVkA}, // a letter key's number is its capital, shifted or not
    {XK_F1, XK_F5, kVkF1},
};

// Digits are digits in every script a layout types and on the keypad: the number is the digit's.
// Other scripts' digits come as Unicode key symbols (0x1000000 and the code point); these are
// the code points of the zeros of their runs of ten, and Thai's also has key symbols of its own.
constexpr KeySym kUnicodeKeySym = 0x1000000;
constexpr uint32_t kDigitZeros[] = {
    0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66,
    0x0CE6, 0x0D66, 0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10,
};

int32_t digitKey(KeySym inKeySym, bool inKeypadToo) {
    const auto within = [inKeySym](KeySym inZero) { return inKeySym >= inZero && inKeySym <= inZero + 9; };
    const auto numberFrom = [inKeySym](KeySym inZero) { return kVk0 + int32_t(inKeySym - inZero); };
    if (within(XK_0))
        return numberFrom(XK_0);
    if (inKeypadToo && within(XK_KP_0))
        return numberFrom(XK_KP_0);
    if (within(XK_Thai_leksun))
        return numberFrom(XK_Thai_leksun);
    for (uint32_t zero : kDigitZeros)
        if (within(kUnicodeKeySym + zero))
            return numberFrom(kUnicodeKeySym + zero);
    return 0;
}

MouseButton buttonOf(unsigned inButton) {
    switch (inButton) {
    case Button1:
        return MouseButton::left;
    case Button2:
        return MouseButton::middle;
    case Button3:
        return MouseButton::right;
    default:
        return MouseButton::none;
    }
}

uint32_t buttonBitOf(MouseButton inButton) {
    return inButton == MouseButton::left ? kButtonLeft : inButton == MouseButton::right ? kButtonRight : 0u;
}

uint32_t heldButtons(unsigned inState) {
    return ((inState & Button1Mask) ? kButtonLeft : 0u) | ((inState & Button3Mask) ? kButtonRight : 0u);
}

uint32_t modifiersOf(unsigned inState, uint32_t inButtons) {
    return modifierWord(inState & ShiftMask, inState & ControlMask, inState & Mod1Mask, inButtons, false);
}

WindowRect unite(const WindowRect &inA, const WindowRect &inB) {
    if (inA.width <= 0 || inA.height <= 0)
        return inB;
    const int32_t left = std::min(inA.x, inB.x), top = std::min(inA.y, inB.y);
    const int32_t right = std::max(inA.x + inA.width, inB.x + inB.width);
    const int32_t bottom = std::max(inA.y + inA.height, inB.y + inB.height);
    return {left, top, right - left, bottom - top};
}
} // namespace

int32_t virtualKeyFromKeySym(uint64_t inKeySym) {
    for (const KeySymRange &range : kKeySymTable)
        if (inKeySym >= range.first && inKeySym <= range.last)
            return range.firstKey + int32_t(inKeySym - range.first);
    return digitKey(KeySym(inKeySym), true);
}

int32_t virtualKeyOfPress(uint64_t inUnshifted, uint64_t inTyped, uint64_t inShifted) {
    if (const int32_t key = virtualKeyFromKeySym(inUnshifted))
        return key;
    if (const int32_t key = virtualKeyFromKeySym(inTyped))
        return key;
    // Only a layout's own digits count from the shifted level: a keypad key's is its digit even
    // while Num Lock is off and the key moves the cursor.
    return digitKey(KeySym(inShifted), false);
}

WindowId X11WindowSystem::idOf(Window inWindow) const {
    const Record *record = findNative(NativeWindow(inWindow));
    return record ? record->id : 0;
}

uint64_t X11WindowSystem::eventTime(Time inServerTime) {
    // Server times count from the server's start; ours from the monotonic clock. The first event
    // ties them together, later ones keep the server's spacing.
    if (!myHaveTimeBase) {
        myHaveTimeBase = true;
        myServerBase = inServerTime;
        myLocalBase = nowMs();
    }
    const int32_t since = int32_t(uint32_t(inServerTime) - uint32_t(myServerBase));
    return uint64_t(int64_t(myLocalBase) + since);
}

int X11WindowSystem::pump() {
    int count = 0;
    while (!myLost && XPending(myDisplay) > 0) {
        XEvent event;
        XNextEvent(myDisplay, &event);
        handle(event);
        ++count;
    }
    if (myLost) {
        closeLostWindows();
        return count;
    }
    checkDropTimeout();
    return count + deliverDueTimers();
}

void X11WindowSystem::closeLostWindows() {
    // The server took the windows with it: each one gets its destroy event, nothing is sent.
    myDrop = DropState{};
    myPendingPaint.clear();
    forgetAllNatives();
}

bool X11WindowSystem::dispatchNext() {
    // Waits for an event or the next timer; none will come once the connection is lost.
    for (;;) {
        if (!myLost && XPending(myDisplay) > 0) {
            XEvent event;
            XNextEvent(myDisplay, &event);
            handle(event);
            return true;
        }
        if (myLost) {
            closeLostWindows();
            return false;
        }
        if (deliverDueTimers() > 0)
            return true;
        checkDropTimeout();
        int wait = msUntilTimer();
        if (myDrop.dropping) // a drop waiting for its data ends by the timeout
            wait = wait < 0 ? 100 : std::min(wait, 100);
        pollfd connection{ConnectionNumber(myDisplay), POLLIN, 0};
        poll(&connection, 1, wait);
    }
}

void X11WindowSystem::handle(XEvent &ioEvent) {
    if (XFilterEvent(&ioEvent, None))
        return; // the input method's
    switch (ioEvent.type) {
    case Expose:
        handleExpose(ioEvent.xexpose);
        break;
    case MotionNotify:
        handleMotion(ioEvent);
        break;
    case ButtonPress:
    case ButtonRelease:
        handleButton(ioEvent.xbutton, ioEvent.type == ButtonPress);
        break;
    case KeyPress:
        handleKey(ioEvent.xkey);
        break;
    case FocusIn:
    case FocusOut: {
        const XFocusChangeEvent &change = ioEvent.xfocus;
        // A grab moves the focus only for its duration, and pointer focus is no keyboard focus.
        if (change.mode != NotifyNormal || change.detail == NotifyPointer || change.detail == NotifyInferior)
            break;
        WindowEvent event;
        event.type = EventType::focus;
        event.window = idOf(change.window);
        event.timeMs = nowMs();
        event.focused = ioEvent.type == FocusIn;
        deliver(event);
        break;
    }
    case ConfigureNotify:
        if (Record *record = find(idOf(ioEvent.xconfigure.window))) {
            record->rect.width = ioEvent.xconfigure.width; // the host or the window manager resized it
            record->rect.height = ioEvent.xconfigure.height;
        }
        break;
    case DestroyNotify:
        if (myDrop.watching && ioEvent.xdestroywindow.window == myDrop.source) {
            endDrop(true); // the drag's source went away
            break;
        }
        // Ours are gone from the table before we destroy them, so this is the host's doing.
        if (const WindowId id = idOf(ioEvent.xdestroywindow.window))
            forgetNative(id);
        break;
    case SelectionNotify:
        handleDropData(ioEvent.xselection);
        break;
    case ClientMessage:
        if (handleDndMessage(ioEvent.xclient))
            break;
        if (ioEvent.xclient.message_type == myProtocols &&
            Atom(ioEvent.xclient.data.l[0]) == myDeleteWindow) {
            WindowEvent event;
            event.type = EventType::closeRequest;
            event.window = idOf(ioEvent.xclient.window);
            event.timeMs = nowMs();
            deliver(event);
        }
        break;
    case MappingNotify:
        XRefreshKeyboardMapping(&ioEvent.xmapping);
        break;
    default:
        break;
    }
}

void X11WindowSystem::handleExpose(const XExposeEvent &inEvent) {
    const WindowId id = idOf(inEvent.window);
    if (!id)
        return;
    // One paint record per series of exposures.
    WindowRect &pending = myPendingPaint[id];
    pending = unite(pending, {inEvent.x, inEvent.y, inEvent.width, inEvent.height});
    if (inEvent.count > 0)
        return;
    WindowEvent event;
    event.type = EventType::paint;
    event.window = id;
    event.timeMs = nowMs();
    event.x = pending.x;
    event.y = pending.y;
    event.width = pending.width;
    event.height = pending.height;
    myPendingPaint.erase(id);
    deliver(event);
}

void X11WindowSystem::handleMotion(XEvent &ioEvent) {
    // Only the newest of the moves already queued for the window counts.
    while (XEventsQueued(myDisplay, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(myDisplay, &next);
        if (next.type != MotionNotify || next.xmotion.window != ioEvent.xmotion.window)
            break;
        XNextEvent(myDisplay, &ioEvent);
    }
    const XMotionEvent &motion = ioEvent.xmotion;
    WindowEvent event;
    event.type = EventType::mouseMove;
    event.window = idOf(motion.window);
    event.timeMs = eventTime(motion.time);
    event.x = motion.x;
    event.y = motion.y;
    event.modifiers = modifiersOf(motion.state, heldButtons(motion.state));
    deliverPointer(event, motion.x_root, motion.y_root);
}

void X11WindowSystem::handleButton(const XButtonEvent &inEvent, bool inPressed) {
    WindowEvent event;
    event.window = idOf(inEvent.window);
    event.timeMs = eventTime(inEvent.time);
    event.x = inEvent.x;
    event.y = inEvent.y;
    if (inEvent.button == Button4 || inEvent.button == Button5) {
        if (!inPressed)
            return; // a wheel notch is a press and a release; the press counts
        event.type = EventType::wheel;
        event.wheel = inEvent.button == Button4 ? 1 : -1;
        event.modifiers = modifiersOf(inEvent.state, heldButtons(inEvent.state));
    } else {
        event.button = buttonOf(inEvent.button);
        if (event.button == MouseButton::none)
            return;
        event.type = inPressed ? EventType::buttonDown : EventType::buttonUp;
        // The state is the one before the event; the record carries the one after it.
        uint32_t held = heldButtons(inEvent.state);
        held = inPressed ? held | buttonBitOf(event.button) : held & ~buttonBitOf(event.button);
        event.modifiers = modifiersOf(inEvent.state, held);
    }
    deliverPointer(event, inEvent.x_root, inEvent.y_root);
}

void X11WindowSystem::handleKey(XKeyEvent &ioEvent) {
    WindowEvent event;
    event.type = EventType::keyDown;
    event.window = idOf(ioEvent.window);
    if (!event.window)
        return;
    event.timeMs = eventTime(ioEvent.time);
    event.modifiers = modifiersOf(ioEvent.state, heldButtons(ioEvent.state));
    char text[64];
    int length = 0;
    KeySym keySym = 0;
    auto native = myNatives.find(event.window);
    if (native != myNatives.end() && native->second.ic) {
        Status status = 0;
        length = Xutf8LookupString(native->second.ic, &ioEvent, text, int(sizeof(text)), &keySym, &status);
        if (status != XLookupChars && status != XLookupBoth)
            length = 0;
    } else {
        // Latin-1 in the C locale; the lenient decoding reads it as the same characters.
        length = XLookupString(&ioEvent, text, int(sizeof(text)), &keySym, nullptr);
    }
    event.virtualKey = virtualKeyOfPress(XLookupKeysym(&ioEvent, 0), keySym, XLookupKeysym(&ioEvent, 1));
    setEventText(event, text, std::clamp(length, 0, int(sizeof(text))));
    deliver(event);
}

} // namespace AM_Platform
