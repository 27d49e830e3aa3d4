#pragma once
// The editor's windows: a child inside the host's window, popups, dialogs, the events they get
// and the copy of the drawing surface onto them. Two back ends answer this interface: the
// headless one (platform/HeadlessWindows.h), which every GUI test uses, and X11
// (platform/X11Windows.h), one connection per open editor. Nothing here knows the GUI: the
// editor's window procedure turns the event records into its own calls.
//
// Everything runs on the host's GUI thread. Window ids are never reused, so a stale id is simply
// a window that no longer exists: calls on it answer failure and its queued events are dropped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/BlitTarget.h"

namespace AM_Platform {

using WindowId = uint64_t;     // 0: none
using NativeWindow = uint64_t; // the host's window id (an X11 window here)

// The modifier word of the editor's input calls.
enum ModifierBits : uint32_t {
    kModShift = 1,
    kModSecondaryButton = 2, // the right button, or the left one with swapped buttons
    kModControl = 4,
    kModAlt = 8,
};

// Physical buttons held, as buttons() answers them.
enum ButtonBits : uint32_t {
    kButtonLeft = 1,
    kButtonRight = 2,
    kButtonMiddle = 4,
};

enum class MouseButton : uint8_t { none, left, right, middle };

// Key numbers of key-down records: the virtual-key numbers the editor's key translation reads.
enum VirtualKey : int32_t {
    kVkBack = 0x08, // Backspace
    kVkEscape = 0x1B,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkDelete = 0x2E,
    kVk0 = 0x30,  // to 0x39
    kVkA = 0x41,  // to 0x5A
    kVkF1 = 0x70, // to F5, 0x74
};

enum class EventType : uint8_t {
    paint,        // x, y, width, height: the rectangle to draw again
    mouseMove,    // x, y
    buttonDown,   // x, y, button
    buttonUp,     // x, y, button
    wheel,        // x, y, wheel
    keyDown,      // virtualKey (0 for keys without a number), text
    focus,        // focused
    closeRequest, // the user asked to close a dialog (its frame's close box)
    timer,        // the window's timer is due (see WindowSystem::setTimer)
    destroy,      // the last event of a window; the id is gone when the handler returns
    // Drags of other windows over a drop target (see acceptDrops); x, y and modifiers (keys only)
    // as for pointer events.
    dragEnter, // offersType: whether the drag offers the window's type (only then the three below)
    dragOver,  // the pointer moved over the window
    dragLeave, // the drag left the window, or was cancelled
    drop,      // data, dataSize: the dropped bytes, valid while the handler runs
};

struct WindowEvent {
    EventType type = EventType::paint;
    WindowId window = 0;
    uint64_t timeMs = 0; // on the clock of WindowSystem::nowMs
    int32_t x = 0;       // pointer in window coordinates (negative left of or above it), or the
    int32_t y = 0;       // paint rectangle's corner
    int32_t width = 0;   // paint rectangle
    int32_t height = 0;
    MouseButton button = MouseButton::none;
    int32_t wheel = 0;      // +1 away from the user, -1 towards
    uint32_t modifiers = 0; // ModifierBits, as they are after this event
    int32_t virtualKey = 0;
    bool focused = false;
    char text[32] = {}; // the typed text, UTF-8, whole characters, terminated
    bool offersType = false;
    const char *data = nullptr; // drop only
    size_t dataSize = 0;
};

// Called for every event of a window, with the window's user data at that moment.
using WindowHandler = void (*)(const WindowEvent &inEvent, void *inUserData);

// One log line per failure; the opener decides where it goes.
using WindowLog = std::function<void(const char *inLine)>;

struct WindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct WindowPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// How a drag of runDrag ended.
enum class DragOutcome : uint8_t {
    dropped,   // a drop target took the data
    refused,   // released over no drop target, or over one that does not take the type
    cancelled, // Escape, or nothing more to wait for
    timedOut,  // the target did not finish within kDragTimeoutMs
    failed,    // no such window, or the data cannot be offered
};

// A drag waits this long for the target's answers, a drop target this long for the data.
constexpr uint64_t kDragTimeoutMs = 5000;
// A drop target refuses blocks larger than this.
constexpr size_t kMaxDropBytes = size_t(4) << 20;

enum class ModalResult : uint8_t {
    closed,    // the window was destroyed while the loop ran
    cancelled, // nothing more to wait for (no events left, the connection ended): the layer destroyed it
    failed,    // no such window
};

// Window sizes are clamped to this range.
constexpr int32_t kMinWindowSide = 1;
constexpr int32_t kMaxWindowSide = 16384;
constexpr uint32_t kDoubleClickTimeMs = 500;

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // A child of the host's window at (0, 0), shown. 0 (and one log line) when the parent is no
    // window or the screen cannot show it.
    virtual WindowId createChild(NativeWindow inParent, int32_t inWidth, int32_t inHeight,
                                 WindowHandler inHandler, void *inUserData) = 0;
    // A borderless window at a screen rectangle, hidden until shown; shown, it takes the pointer
    // and the keyboard, and a press outside every popup of this system closes them all.
    virtual WindowId createPopup(WindowId inOwner, const WindowRect &inScreenRect, WindowHandler inHandler,
                                 void *inUserData) = 0;
    // A top-level window with a title, kept above its owner, hidden until shown.
    virtual WindowId createDialog(WindowId inOwner, const WindowRect &inScreenRect, const char *inTitle,
                                  WindowHandler inHandler, void *inUserData) = 0;

    // Destroys the window's owned popups and dialogs (newest first), then the window; each gets its
    // destroy event. Queued events of all of them are dropped.
    virtual bool destroy(WindowId inWindow) = 0;

    virtual bool exists(WindowId inWindow) const = 0;
    virtual bool setSize(WindowId inWindow, int32_t inWidth, int32_t inHeight) = 0;
    // A child moves within its parent, popups and dialogs on the screen.
    virtual bool move(WindowId inWindow, int32_t inX, int32_t inY) = 0;
    virtual bool show(WindowId inWindow, bool inVisible) = 0;
    virtual bool focus(WindowId inWindow) = 0;
    // Position (within the parent for a child, on the screen otherwise) and size.
    virtual WindowRect geometry(WindowId inWindow) const = 0;
    virtual WindowPoint originOnScreen(WindowId inWindow) const = 0;
    virtual NativeWindow nativeId(WindowId inWindow) const = 0;

    // The host's frames above a window, for an editor whose host cannot size it: a native window's
    // parent (0: none, or not known), its class name, its size and a resize. The X11 layer knows
    // none of them (there only the editor's own window is resized).
    virtual NativeWindow nativeParent(NativeWindow inWindow) const { return 0; }
    virtual std::string nativeClassName(NativeWindow inWindow) const { return {}; }
    virtual WindowRect nativeGeometry(NativeWindow inWindow) const { return {}; }
    virtual bool resizeNative(NativeWindow inWindow, int32_t inWidth, int32_t inHeight) { return false; }

    // Every inIntervalMs the window gets a timer record, handed out by pump and by the modal loop
    // (which waits for it); periods missed while nobody pumped give one record. 0 stops it. False
    // for no such window.
    virtual bool setTimer(WindowId inWindow, uint32_t inIntervalMs) = 0;

    virtual bool setUserData(WindowId inWindow, void *inUserData) = 0;
    virtual void *userData(WindowId inWindow) const = 0;

    // Copies a rectangle of a surface to the same place in the window (see BlitTarget), converted
    // to the window's pixels; false when nothing was copied (no such window, nothing inside both).
    virtual bool blit(WindowId inWindow, const SurfacePixels &inSurface, const DeviceRect &inRect) = 0;

    // Input state now.
    virtual uint32_t modifiers() const = 0; // ModifierBits
    virtual uint32_t buttons() const = 0;   // ButtonBits
    virtual WindowPoint pointerOnScreen() const = 0;
    virtual bool buttonsSwapped() const = 0;
    virtual int32_t dialogFrameSize() const = 0;
    uint32_t doubleClickTimeMs() const { return kDoubleClickTimeMs; }
    // A monotonic clock in milliseconds, the clock of the event times.
    virtual uint64_t nowMs() const = 0;

    // The descriptor to watch for readable input (-1: none; call pump when convenient).
    virtual int descriptor() const = 0;
    // Hands every event waiting now to its window's handler, without blocking. Returns the count.
    virtual int pump() = 0;
    // Handles events until the window is destroyed; see ModalResult.
    virtual ModalResult runModal(WindowId inWindow) = 0;

    // ---- Drag and drop between windows (of this process or another) --------------------------
    // The window becomes a drop target for drags that offer the type (a name shared by both
    // sides); null or empty: no longer one. False for no such window.
    virtual bool acceptDrops(WindowId inWindow, const char *inType) = 0;
    // Drags the bytes, offered as the type, from the window (whose button is held) in a nested
    // loop until the button is released over a target, Escape, or the timeout. Copy is the only
    // action offered. The bytes are copied where needed; the caller keeps them.
    virtual DragOutcome runDrag(WindowId inSource, const char *inType, const void *inData, size_t inSize) = 0;
};

// A window as the drawing context's blit target. It keeps only the id, so it stays safe to call
// after the window is gone (it then copies nothing); the window system must outlive it.
class WindowBlitTarget final : public BlitTarget {
  public:
    WindowBlitTarget(WindowSystem &inSystem, WindowId inWindow) : mySystem(inSystem), myWindow(inWindow) {}
    void blit(const SurfacePixels &inSurface, const DeviceRect &inRect) override {
        mySystem.blit(myWindow, inSurface, inRect);
    }
    WindowId window() const { return myWindow; }

  private:
    WindowSystem &mySystem;
    WindowId myWindow;
};

// Helpers both back ends share.
int32_t clampWindowSide(int32_t inSide);
// The modifier word for keys held and physical buttons held: the secondary bit is the right
// button, or the left one with swapped buttons; a held right button decides.
uint32_t modifierWord(bool inShift, bool inControl, bool inAlt, uint32_t inButtons, bool inSwapped);
// Puts typed bytes into the record: decoded leniently (a byte that is not UTF-8 is its
// Windows-1252 character), re-encoded as UTF-8 and cut at a whole character.
void setEventText(WindowEvent &ioEvent, const char *inBytes, int inLength);
// The part of a rectangle inside both a surface and a window of the given size; empty (width 0)
// when nothing is left.
DeviceRect clipBlitRect(const DeviceRect &inRect, const SurfacePixels &inSurface, int32_t inWindowWidth,
                        int32_t inWindowHeight);

} // namespace AM_Platform
