#pragma once
// When and where the editor paints: the eight dirty rectangles, the clip and the excluded
// rectangle (a native text field), the wires drawn over the tree, the chains of ticking and
// displaying controls, and the editor tick that loads a timed script, sends the modulation marks,
// runs the timers and paints. Editor thread only.

#include "gui/draw/AM_Geometry.h"

#include <cstdint>

class AM_Context;
class AM_ViewControl;
class AM_ViewMan;

class AM_PaintScheduler {
  public:
    static constexpr int kNumDirtySlots = 8;
    static constexpr int kMaxWires = 128;

    explicit AM_PaintScheduler(AM_ViewMan &inViewMan);
    ~AM_PaintScheduler();
    AM_PaintScheduler(const AM_PaintScheduler &) = delete;
    AM_PaintScheduler &operator=(const AM_PaintScheduler &) = delete;

    // Adds the rectangle (null: the root pane) to the eight dirty slots, merging by least waste.
    void invalidate(const AM_Rect *inRect);
    // Paints the rectangle, or with null every dirty slot (which empties them), around the
    // excluded rectangle; false without a drawing context.
    bool paint(const AM_Rect *inRect);
    void paintAll();
    // Whether the whole area (editor units) waits in a dirty slot: the next paint draws it and
    // copies it to the window, so a window asking for it meanwhile needs no copy of the stale one.
    bool repaintPending(const AM_Rect &inRect) const;
    // Null: none.
    void setInvalidationClip(const AM_Rect *inRect);
    void setExcludedRect(const AM_Rect *inRect);
    const AM_Rect &getExcludedRect() const { return myExcludedRect; }
    const AM_Rect *getDirtySlot(int inIndex) const;
    bool hasDirty() const { return myHasDirty; }
    // Empties every dirty slot without painting.
    void clearDirty();

    // With inAdd: the wire's index (a new one in the first free entry; kMaxWires when full).
    // Without: removes it and closes the gap (-1 when it was not registered).
    int registerWire(AM_ViewControl *inWire, bool inAdd);
    AM_ViewControl *getWire(int inIndex) const {
        return (myWires && inIndex >= 0 && inIndex < kMaxWires) ? myWires[inIndex] : nullptr;
    }

    void updateTimerChain();
    void requestTimerChainUpdate() { myTimerChainUpdateRequested = true; }
    void updateDisplayChain();
    AM_ViewControl *getTimerChain() const { return myTimerChain; }
    AM_ViewControl *getDisplayChain() const { return myDisplayChain; }
    void dropTimerChain() { myTimerChain = nullptr; }

    // A GUI script set-up the next tick loads (-1: none).
    void setTimedSetup(int32_t inSetup) { myTimedSetup = inSetup; }
    int32_t getTimedSetup() const { return myTimedSetup; }
    void requestModulationMarks(uint8_t inMask);
    bool areMarksRequested() const { return myMarksRequested; }
    void setNoDrawing(bool inOn) { myNoDrawing = inOn; }
    bool isNoDrawing() const { return myNoDrawing; }

    // The editor tick (about every 50 ms): script load, marks, wheel gestures, timers, painting.
    void tick();
    // The control is going away: out of the chains and the wires.
    void forget(AM_ViewControl *inControl);

  private:
    void storeDirty(const AM_Rect &inRect);
    void paintArea(AM_Context *inContext, const AM_Rect &inRect);
    void paintAroundExcluded(AM_Context *inContext, const AM_Rect &inRect);

    AM_ViewMan &myViewMan;
    AM_Rect *myDirty[kNumDirtySlots] = {};
    AM_Rect myInvalidationClip{};
    AM_Rect myExcludedRect{};
    bool myHasDirty = false;
    int32_t myPaintIndex = 0;
    AM_ViewControl **myWires = nullptr;
    AM_ViewControl *myTimerChain = nullptr;
    AM_ViewControl *myDisplayChain = nullptr;
    bool myTimerChainUpdateRequested = false;
    bool myMarksRequested = true;
    uint8_t myMarksMask = 0;
    int32_t myTimedSetup = -1;
    bool myNoDrawing = false;
    bool myInTimer = false;
    int32_t myScaleCountdown = 20;
};
