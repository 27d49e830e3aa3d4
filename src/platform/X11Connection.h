#pragma once
// The X11 window system's class, shared by its two source files (windows and pixels in
// X11Windows.cpp, events in X11Events.cpp). Internal to the platform layer.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <set>
#include <vector>

#include "platform/VisualPixels.h"
#include "platform/WindowTable.h"
#include "platform/X11Windows.h"

namespace AM_Platform {

class X11WindowSystem final : public WindowTable {
  public:
    X11WindowSystem(Display *inDisplay, WindowLog inLog);
    ~X11WindowSystem() override;

    WindowId createChild(NativeWindow inParent, int32_t inWidth, int32_t inHeight, WindowHandler inHandler,
                         void *inUserData) override;
    WindowId createPopup(WindowId inOwner, const WindowRect &inScreenRect, WindowHandler inHandler,
                         void *inUserData) override;
    WindowId createDialog(WindowId inOwner, const WindowRect &inScreenRect, const char *inTitle,
                          WindowHandler inHandler, void *inUserData) override;
    bool focus(WindowId inWindow) override;
    WindowPoint originOnScreen(WindowId inWindow) const override;
    NativeWindow nativeId(WindowId inWindow) const override;
    bool blit(WindowId inWindow, const SurfacePixels &inSurface, const DeviceRect &inRect) override;
    uint32_t modifiers() const override;
    uint32_t buttons() const override;
    WindowPoint pointerOnScreen() const override;
    bool buttonsSwapped() const override { return false; } // the server maps the buttons itself
    int32_t dialogFrameSize() const override { return 0; }
    uint64_t nowMs() const override;
    int descriptor() const override;
    int pump() override;
    DragOutcome runDrag(WindowId inSource, const char *inType, const void *inData, size_t inSize) override;

    Display *display() const { return myDisplay; }
    // Called by the process-wide error handler for errors on this connection.
    void noteError(const XErrorEvent &inError);
    // Called by the I/O error handlers when the server went away: from then on nothing more is
    // sent, and the next pump reports every window destroyed.
    void noteConnectionLost();
    bool connectionLost() const { return myLost; }

  private:
    struct Native {
        Window window = 0;
        Colormap colormap = 0; // only a child has its own
        GC gc = nullptr;
        XIC ic = nullptr;
        Visual *visual = nullptr;
        int depth = 0;
        PixelPacker packer{VisualFormat{}};
    };
    // Counts the errors of a stretch of calls instead of logging them.
    class ErrorTrap {
      public:
        explicit ErrorTrap(X11WindowSystem &inSystem);
        ~ErrorTrap();
        bool failed(); // syncs first
      private:
        X11WindowSystem &mySystem;
        int myBefore;
    };

    void nativeDestroy(Record &ioRecord) override;
    void nativeShow(Record &ioRecord, bool inVisible) override;
    void nativeResize(Record &ioRecord) override;
    void nativeMove(Record &ioRecord) override;
    void grabInput(const Record *inPopup) override;
    void nativeAcceptDrops(Record &ioRecord) override;
    void dropQueued(WindowId) override {} // the event handling drops them: their windows are unknown
    bool dispatchNext() override;
    void closeLostWindows();

    void logf(const char *inFormat, ...) const __attribute__((format(printf, 2, 3)));
    WindowId addNative(Kind inKind, WindowId inOwner, NativeWindow inParent, const WindowRect &inRect,
                       Native inNative, WindowHandler inHandler, void *inUserData);
    Window createTopLevel(WindowId inOwner, const WindowRect &inRect, bool inOverride, Native &outNative);
    void setEmbedInfo(Window inWindow, bool inMapped);
    Window topLevelOf(Window inWindow) const;
    void finishWindow(Native &ioNative, long inEventMask);
    bool queryPointer(int &outRootX, int &outRootY, unsigned &outMask) const;

    // Events (X11Events.cpp).
    void handle(XEvent &ioEvent);
    void handleButton(const XButtonEvent &inEvent, bool inPressed);
    void handleMotion(XEvent &ioEvent);
    void handleKey(XKeyEvent &ioEvent);
    void handleExpose(const XExposeEvent &inEvent);
    uint64_t eventTime(Time inServerTime);
    WindowId idOf(Window inWindow) const;

    // Drag and drop, XDND version 5 (X11Dnd.cpp). The drop side: one drag at a time.
    struct DropState {
        Window source = 0;
        WindowId window = 0;
        bool offered = false;
        bool dropping = false;  // the data was asked for
        uint64_t droppedAt = 0; // when (nowMs)
        bool watching = false;  // the source window's destruction is selected
        WindowPoint point;      // in the window
    };
    struct DragSource;
    void internDndAtoms();
    bool handleDndMessage(const XClientMessageEvent &inMessage);
    void handleXdndEnter(const XClientMessageEvent &inMessage);
    void handleXdndPosition(const XClientMessageEvent &inMessage);
    void handleXdndDrop(const XClientMessageEvent &inMessage);
    void handleDropData(const XSelectionEvent &inEvent);
    void endDrop(bool inLeave);
    void checkDropTimeout();
    void deliverDrag(EventType inType, const char *inData = nullptr, size_t inSize = 0);
    void sendDnd(Window inTo, Atom inType, long inL0, long inL1, long inL2, long inL3, long inL4);
    bool offersType(const XClientMessageEvent &inEnter, Atom inType);
    // The drag side.
    Window findDropTarget(int inRootX, int inRootY, int &outVersion);
    void dragMoveTo(DragSource &ioDrag, int inRootX, int inRootY);
    void dragRelease(DragSource &ioDrag);
    bool dragHandle(DragSource &ioDrag, XEvent &ioEvent);
    void serveSelection(const DragSource &inDrag, const XSelectionRequestEvent &inRequest);
    bool waitForEvents(int inTimeoutMs);

    Display *myDisplay;
    WindowLog myLog;
    XIM myIm = nullptr;
    Cursor myArrow = 0;
    Atom myEmbedInfo, myProtocols, myDeleteWindow, myWindowType, myDialogType, myNetName, myUtf8;
    Atom myXdndAware = 0, myXdndEnter = 0, myXdndPosition = 0, myXdndStatus = 0, myXdndLeave = 0,
         myXdndDrop = 0, myXdndFinished = 0, myXdndSelection = 0, myXdndActionCopy = 0, myXdndTypeList = 0,
         myTargets = 0, myDropProperty = 0;
    DropState myDrop;
    bool myDragging = false;
    std::map<WindowId, Native> myNatives;
    std::map<WindowId, WindowRect> myPendingPaint;
    std::vector<uint8_t> myImageBytes;
    std::set<XID> myLoggedResources;
    int myErrors = 0;
    int myTraps = 0;
    bool myLost = false; // the server went away
    bool myHaveTimeBase = false;
    Time myServerBase = 0;
    uint64_t myLocalBase = 0;
};

} // namespace AM_Platform
