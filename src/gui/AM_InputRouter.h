#pragma once
// The editor's input: window points to editor points, the control under the mouse, presses,
// moves, releases, double clicks, the wheel gesture, drags from outside, the GUI editor's
// selection by mouse and its keys, and the keyboard focus moved with the arrow keys. Points
// arrive in window pixels; modifiers 1 shift, 2 secondary button, 4 control, 8 alt. Editor thread
// only.

#include "gui/AM_GuiPart.h"
#include "gui/draw/AM_Geometry.h"

#include <cstdint>

class AM_ViewControl;
class AM_ViewMan;

class AM_InputRouter : AM_PartOf<AM_ViewMan> {
  public:
    using AM_PartOf<AM_ViewMan>::AM_PartOf;

    // The extra words pass to the control unchanged (drag state, data kind).
    bool handleMouseDown(float inX, float inY, uint32_t inModifiers);
    void handleMouseMove(float inX, float inY, uint32_t inModifiers, int32_t inExtra);
    void handleMouseUp(float inX, float inY, uint32_t inModifiers, int32_t inExtra);
    // The back end times the second press itself.
    void handleDoubleClick(float inX, float inY, uint32_t inModifiers);
    // One wheel step (+1 or -1). A series on one control is one edit gesture, ended when the
    // pointer leaves it, by a press, or 20 ticks after the last step.
    void handleMouseWheel(float inX, float inY, uint32_t inModifiers, float inDelta);
    bool dragOver(float inX, float inY, uint32_t inModifiers, int32_t inState);
    bool dragDrop(float inX, float inY, uint32_t inModifiers, const void *inData, int32_t inSize,
                  int32_t inKind);
    // The control under a window point (scaled, not offset); null inside the excluded rectangle.
    AM_ViewControl *getControlAtPoint(float inX, float inY);
    // Framework key codes (8 backspace, 9 tab, 27 escape, 28-31 left, right, up, down, 127
    // delete, printable characters); the GUI editor's keys with the plug-in info's editor flag,
    // else the current control's keyDown and arrow navigation. Alt+u and alt+r are undo and redo.
    bool handleKeyDown(int inKey, uint32_t inModifiers, int32_t inExtra);
    // Window point to editor point: minus the view offset, times the inverse scale, then the
    // integer part of (coordinate + 0.5).
    void convertPoint(float &ioX, float &ioY) const;
    // A Windows virtual-key code to the framework's key code; 0 for keys the editor ignores.
    static int translateVirtualKey(int inCode);
    // The visible control accepting key control, other than the reference, whose centre lies in
    // the rectangle and nearest to the reference's centre (depth first from the start and its
    // following siblings); the given best when none is nearer.
    AM_ViewControl *findNearestControl(AM_ViewControl *inStart, const AM_Rect &inRect, AM_ViewControl *inBest,
                                       AM_ViewControl *inReference);

    AM_ViewControl *getWheelControl() const { return myWheelControl; }
    void captureWheel(AM_ViewControl *inControl) {
        myWheelControl = inControl;
        myWheelCountdown = 20;
    }
    // The tick's part of the wheel gesture: it ends 20 ticks after the last step.
    void tickWheel();
    AM_ViewControl *getNavigationAnchor() const { return myNavigationAnchor; }
    void setNavigationAnchor(AM_ViewControl *inControl) { myNavigationAnchor = inControl; }
    bool isTracking() const { return myTracking; }
    bool isDragSelecting() const { return myDragSelecting; }
    bool isKeyMovePending() const { return myKeyMovePending; }
    void setKeyMovePending(bool inPending) { myKeyMovePending = inPending; }
    int32_t getNavigationDirection() const { return myNavigationDirection; }
    int32_t getWheelCountdown() const { return myWheelCountdown; }
    // The control is going away.
    void forget(AM_ViewControl *inControl);

  private:
    bool handleEditorKey(int inKey, uint32_t inModifiers, int32_t inExtra);
    bool handleNavigationKey(int inKey, uint32_t inModifiers, int32_t inExtra);
    bool toggleEditorPanel(const char *inName, bool inScriptLoaded);
    AM_ViewControl *findRootControl(const char *inName) const;
    bool insideExcludedRect(float inX, float inY) const;
    void endWheelCapture();

    bool myKeyMovePending = false;
    AM_ViewControl *myNavigationAnchor = nullptr;
    int32_t myNavigationDirection = 0;
    AM_ViewControl *myWheelControl = nullptr;
    int32_t myWheelCountdown = 0;
    bool myTracking = false;
    bool myDragSelecting = false;
    bool myDragSelectValue = true;
};
