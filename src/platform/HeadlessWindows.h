#pragma once
// The headless window system: windows are records with a framebuffer, events come from a queue
// that tests fill, and time is a virtual clock that tests advance. Every GUI test above the
// platform layer runs on it. Host windows (the parents a host would pass) are records too.

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/WindowTable.h"

namespace AM_Platform {

class HeadlessWindowSystem final : public WindowTable {
  public:
    explicit HeadlessWindowSystem(WindowLog inLog = {});
    ~HeadlessWindowSystem() override;

    WindowId createChild(NativeWindow inParent, int32_t inWidth, int32_t inHeight, WindowHandler inHandler,
                         void *inUserData) override;
    WindowId createPopup(WindowId inOwner, const WindowRect &inScreenRect, WindowHandler inHandler,
                         void *inUserData) override;
    WindowId createDialog(WindowId inOwner, const WindowRect &inScreenRect, const char *inTitle,
                          WindowHandler inHandler, void *inUserData) override;
    bool focus(WindowId inWindow) override;
    WindowPoint originOnScreen(WindowId inWindow) const override;
    NativeWindow nativeId(WindowId inWindow) const override;
    NativeWindow nativeParent(NativeWindow inWindow) const override;
    std::string nativeClassName(NativeWindow inWindow) const override;
    WindowRect nativeGeometry(NativeWindow inWindow) const override;
    bool resizeNative(NativeWindow inWindow, int32_t inWidth, int32_t inHeight) override;
    bool blit(WindowId inWindow, const SurfacePixels &inSurface, const DeviceRect &inRect) override;
    uint32_t modifiers() const override;
    uint32_t buttons() const override { return myButtons; }
    WindowPoint pointerOnScreen() const override { return myPointer; }
    bool buttonsSwapped() const override { return mySwapped; }
    int32_t dialogFrameSize() const override { return myDialogFrame; }
    uint64_t nowMs() const override { return myClock; }
    int descriptor() const override { return -1; }
    int pump() override;
    // Follows the next drop plan (none: cancelled). The target's events come at once, inside
    // this call, as the X11 back end's nested loop would hand them out.
    DragOutcome runDrag(WindowId inSource, const char *inType, const void *inData, size_t inSize) override;

    // ---- What tests drive --------------------------------------------------------------------
    // A host window on the screen (within its parent for a nested one); a parent for createChild.
    // 0 for a parent that is no window. The class name is what the editor's frame walk reads.
    NativeWindow addHostWindow(const WindowRect &inScreenRect, NativeWindow inParent = 0,
                               const char *inClassName = "");
    // The host destroys its window: our children of it get their destroy events.
    bool destroyHostWindow(NativeWindow inWindow);

    // Events are stamped with the clock when queued; pointer events move the pointer and press
    // and release buttons when queued, and carry the modifier word of that moment.
    void queueMouseMove(WindowId inWindow, int32_t inX, int32_t inY);
    void queueButtonDown(WindowId inWindow, MouseButton inButton, int32_t inX, int32_t inY);
    void queueButtonUp(WindowId inWindow, MouseButton inButton, int32_t inX, int32_t inY);
    void queueWheel(WindowId inWindow, int32_t inX, int32_t inY, int32_t inSteps);
    // Window 0: the window that has the keyboard focus when the record is handed out (a dialog
    // that is not open yet, say). While popups are shown, keys go to the newest of them.
    void queueKey(WindowId inWindow, int32_t inVirtualKey, const char *inText = nullptr,
                  int inTextLength = -1);
    void queuePaint(WindowId inWindow, const WindowRect &inRect);
    void queueCloseRequest(WindowId inWindow);
    size_t queuedEvents() const { return myQueue.size(); }

    // Timers that fall due come out at the next pump (or in a modal loop once the queue is empty).
    void advanceClock(uint64_t inMs) { myClock += inMs; }
    // Shift, control and alt as they are held from now on (ModifierBits; the button bit is ignored).
    void setKeyModifiers(uint32_t inModifiers) { myKeys = inModifiers & ~uint32_t(kModSecondaryButton); }
    void setButtonsSwapped(bool inSwapped) { mySwapped = inSwapped; }
    void setDialogFrameSize(int32_t inSize) { myDialogFrame = inSize; }

    // Where the next drag goes: the pointer comes to a point of a window (its drag enter and
    // over), with keys held (ModifierBits), and the drag ends there as the plan says.
    enum class DropEnd : uint8_t { drop, leave, cancel };
    struct DropPlan {
        WindowId window = 0;
        WindowPoint point;
        uint32_t keys = 0;
        DropEnd end = DropEnd::drop;
    };
    void planDrop(const DropPlan &inPlan) { myDropPlans.push_back(inPlan); }
    size_t plannedDrops() const { return myDropPlans.size(); }
    // The drags run so far, and the type and bytes the last one offered.
    int dragsRun() const { return myDragsRun; }
    const std::string &lastDragType() const { return myLastDragType; }
    const std::string &lastDragData() const { return myLastDragData; }
    const char *dropType(WindowId inWindow) const;

    // The window's pixels: R, G, B, A bytes (alpha 255), rows top-down, width × 4 a row.
    const std::vector<uint8_t> *framebuffer(WindowId inWindow) const;
    // Writes the framebuffer as a PNG file; false when the window or the file fails.
    bool dumpPng(WindowId inWindow, const char *inPath) const;
    WindowId focusedWindow() const { return myFocus; }
    bool isVisible(WindowId inWindow) const;
    // The title a dialog was given.
    const char *title(WindowId inWindow) const;
    // The popup that holds pointer and keyboard (0 for none).
    WindowId grabbingPopup() const { return myGrab; }

  private:
    // A window's pixels; blank until something wants them (then black, alpha 255).
    struct Store {
        std::vector<uint8_t> pixels;
        bool blank = true;
    };
    struct HostWindow {
        WindowRect rect;
        NativeWindow parent = 0;
        std::string className;
    };

    void nativeDestroy(Record &ioRecord) override;
    void nativeShow(Record &ioRecord, bool inVisible) override;
    void nativeResize(Record &ioRecord) override;
    void nativeMove(Record &ioRecord) override;
    void grabInput(const Record *inPopup) override;
    void dropQueued(WindowId inWindow) override;
    bool dispatchNext() override;

    WindowId addWindow(Kind inKind, WindowId inOwner, NativeWindow inParent, const WindowRect &inRect,
                       WindowHandler inHandler, void *inUserData);
    void queue(WindowEvent inEvent);
    void queuePointer(EventType inType, WindowId inWindow, MouseButton inButton, int32_t inX, int32_t inY);
    void queueFocus(WindowId inWindow, bool inFocused);
    WindowPoint nativeOrigin(NativeWindow inNative) const;
    std::vector<uint8_t> &pixelsOf(Store &ioStore, const Record &inRecord) const;
    void log(const char *inLine) const;

    WindowLog myLog;
    std::map<NativeWindow, HostWindow> myHosts;
    mutable std::map<WindowId, Store> myPixels; // filled on first read, so reading may fill
    std::map<WindowId, std::string> myTitles;
    std::deque<WindowEvent> myQueue;
    NativeWindow myNextNative = 0x400001;
    uint64_t myClock = 0;
    uint32_t myKeys = 0;
    uint32_t myButtons = 0;
    WindowPoint myPointer;
    bool mySwapped = false;
    int32_t myDialogFrame = 3;
    WindowId myFocus = 0;
    WindowId myGrab = 0;
    std::deque<DropPlan> myDropPlans;
    int myDragsRun = 0;
    std::string myLastDragType;
    std::string myLastDragData;
};

} // namespace AM_Platform
