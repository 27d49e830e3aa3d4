/*
 * Collects the areas that need drawing in a small fixed set of rectangles and paints them from the
 * editor tick. invalidate clips a request to the root pane and the optional clip, storeDirty
 * merges or files it, and paint empties the slots, going round an excluded rectangle if one is
 * set. The tick does script loading, marks, wheel and timers before painting, so their changes can
 * show in the same pass. The chains run through links in the controls, and the wires are plain
 * pointers, so a control has to pass through forget before it is deleted.
 */
#include "gui/AM_PaintScheduler.h"

#include "foundation/AM_STD.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>

namespace {
// Merging two rectangles may paint this much area that neither asked for.
constexpr float kMergeAllowance = 500.0f;

float area(const AM_Rect &inRect) {
    return inRect.w * inRect.h;
}
// An area below 1 counts as an empty slot, so a cleared rectangle needs no flag of its own.
bool isTinyRect(const AM_Rect &inRect) {
    return area(inRect) < 1.0f;
}
} // namespace

AM_PaintScheduler::AM_PaintScheduler(AM_ViewMan &inViewMan) : myViewMan(inViewMan) {
    for (AM_Rect *&slot : myDirty)
        slot = new AM_Rect{};
}

AM_PaintScheduler::~AM_PaintScheduler() {
    delete[] myWires;
    for (AM_Rect *&slot : myDirty) {
        delete slot;
        slot = nullptr;
    }
}

void AM_PaintScheduler::clearDirty() {
    for (AM_Rect *slot : myDirty)
        *slot = AM_Rect{};
    myHasDirty = false;
}

void AM_PaintScheduler::updateTimerChain() {
    myTimerChain = nullptr;
    myTimerChainUpdateRequested = false;
    collectTimerChain(myViewMan.myRootPane, &myTimerChain);
}

void AM_PaintScheduler::updateDisplayChain() {
    myDisplayChain = nullptr;
    collectDisplayChain(myViewMan.myRootPane, &myDisplayChain);
}

const AM_Rect *AM_PaintScheduler::getDirtySlot(int inIndex) const {
    return (inIndex >= 0 && inIndex < kNumDirtySlots) ? myDirty[inIndex] : nullptr;
}

// Masks add up until a tick sends them; a mask of 0 still raises the request, and the marks are
// then sent with false if no other bit was set.
void AM_PaintScheduler::requestModulationMarks(uint8_t inMask) {
    myMarksMask |= inMask;
    myMarksRequested = true;
}

// inControl must still be alive here, since its own links say where each chain goes on.
void AM_PaintScheduler::forget(AM_ViewControl *inControl) {
    registerWire(inControl, false);
    // The chains are linked through the controls: unlink this one.
    if (myTimerChain == inControl)
        myTimerChain = inControl->myNextTimer;
    for (AM_ViewControl *c = myTimerChain; c; c = c->myNextTimer)
        if (c->myNextTimer == inControl)
            c->myNextTimer = inControl->myNextTimer;
    if (myDisplayChain == inControl)
        myDisplayChain = inControl->myNextDisplay;
    for (AM_ViewControl *c = myDisplayChain; c; c = c->myNextDisplay)
        if (c->myNextDisplay == inControl)
            c->myNextDisplay = inControl->myNextDisplay;
}

void AM_PaintScheduler::setInvalidationClip(const AM_Rect *inRect) {
    myInvalidationClip = inRect ? *inRect : AM_Rect{};
}

void AM_PaintScheduler::setExcludedRect(const AM_Rect *inRect) {
    myExcludedRect = inRect ? *inRect : AM_Rect{};
}

void AM_PaintScheduler::invalidate(const AM_Rect *inRect) {
    if (!inRect && !myViewMan.myRootPane)
        return;
    AM_Rect dirty = inRect ? *inRect : myViewMan.myRootPane->geometry().getBounds();
    if (myViewMan.myRootPane) {
        const AM_Rect pane = myViewMan.myRootPane->geometry().getBounds();
        // The corner is clamped first because the width left depends on it: x 590 and w 50 in a
        // pane ending at 600 give min(50, 600 - 590) = 10.
        dirty.x = std::max(dirty.x, pane.x);
        dirty.y = std::max(dirty.y, pane.y);
        dirty.w = std::min(dirty.w, pane.x + pane.w - dirty.x);
        dirty.h = std::min(dirty.h, pane.y + pane.h - dirty.y);
    }
    if (dirty.w < 1.0f || dirty.h < 1.0f)
        return;
    if (myInvalidationClip.w > 0) {
        intersectRect(dirty, myInvalidationClip);
        if (dirty.w <= 0 || dirty.h <= 0)
            return;
    }
    storeDirty(dirty);
}

// Each merge empties one slot and files the union again, so the recursion goes no deeper than the
// number of filled slots.
void AM_PaintScheduler::storeDirty(const AM_Rect &inRect) {
    if (!myHasDirty) {
        *myDirty[0] = inRect;
        myHasDirty = true;
        return;
    }
    const float added = area(inRect);
    int leastGrowing = -1;
    float leastGrowth = 0;
    for (int i = 0; i < kNumDirtySlots; ++i) {
        AM_Rect &slot = *myDirty[i];
        if (isTinyRect(slot))
            continue;
        const float held = area(slot);
        AM_Rect united = slot;
        uniteRect(united, inRect);
        // Two areas of 10 by 10 at x 0 and x 50 unite to 60 * 10 = 600, below 100 + 100 + 500, and
        // merge; at x 0 and x 100 the union is 1100 and they stay apart.
        const float both = area(united);
        if (both == held)
            return; // already inside the slot
        if (both == added || both < added + held + kMergeAllowance) {
            // The slot lies inside, or close enough: the union may swallow further slots.
            slot = AM_Rect{};
            storeDirty(united);
            return;
        }
        if (leastGrowing < 0 || both - held < leastGrowth) {
            leastGrowing = i;
            leastGrowth = both - held;
        }
    }
    for (AM_Rect *slot : myDirty) {
        if (isTinyRect(*slot)) {
            *slot = inRect;
            return;
        }
    }
    // No slot is free here, so the first loop has measured every slot and leastGrowing is set.
    uniteRect(*myDirty[leastGrowing], inRect);
}

// One clipped pass: the tree, the wires over it, the copy to the window.
void AM_PaintScheduler::paintArea(AM_Context *inContext, const AM_Rect &inRect) {
    inContext->pushClip();
    inContext->intersectClip(inRect);
    if (myViewMan.myRootPane)
        myViewMan.myRootPane->paint(inContext, inRect, true, true, true);
    // Stops at the first null, which works because registerWire keeps the entries packed.
    for (int i = 0; myWires && i < kMaxWires && myWires[i]; ++i)
        myWires[i]->drawOnTop(inContext, inRect);
    inContext->blit(inRect);
    inContext->popClip();
}

// The strips above, below, left and right of the excluded rectangle (a native text field).
void AM_PaintScheduler::paintAroundExcluded(AM_Context *inContext, const AM_Rect &inRect) {
    const AM_Rect &out = myExcludedRect;
    AM_Rect rest = inRect;
    // For 0, 0, 100, 100 around 20, 30, 40, 10 the strips are 100 by 30 above and 100 by 60 below,
    // then, in the 10 units between, 20 wide on the left and 40 on the right.
    if (out.y > rest.y) {
        const float h = std::min(out.y - rest.y, rest.h);
        paintArea(inContext, {rest.x, rest.y, rest.w, h});
        rest.y += h;
        rest.h -= h;
    }
    if (out.y + out.h < rest.y + rest.h && rest.h > 0) {
        const float top = std::max(out.y + out.h, rest.y);
        paintArea(inContext, {rest.x, top, rest.w, rest.y + rest.h - top});
        rest.h = top - rest.y;
    }
    if (rest.h <= 0)
        return;
    if (out.x > rest.x) {
        const float w = std::min(out.x - rest.x, rest.w);
        paintArea(inContext, {rest.x, rest.y, w, rest.h});
        rest.x += w;
        rest.w -= w;
    }
    if (out.x + out.w < rest.x + rest.w) {
        const float left = std::max(out.x + out.w, rest.x);
        paintArea(inContext, {left, rest.y, rest.x + rest.w - left, rest.h});
    }
}

bool AM_PaintScheduler::paint(const AM_Rect *inRect) {
    AM_Context *context = myViewMan.getContext();
    if (!context)
        return false;
    context->beginDraw();
    auto paintOne = [&](const AM_Rect &inArea) {
        if (myExcludedRect.w > 0 && myExcludedRect.h > 0 && rectsOverlap(inArea, myExcludedRect))
            paintAroundExcluded(context, inArea);
        else
            paintArea(context, inArea);
    };
    if (inRect) {
        paintOne(*inRect);
    } else {
        // The fixed number of passes bounds the work even if painting invalidates again; what is
        // left waits for a later paint.
        for (int pass = 0; pass < kNumDirtySlots; ++pass) {
            int found = -1;
            for (int k = 0; k < kNumDirtySlots && found < 0; ++k)
                if (!isTinyRect(*myDirty[(myPaintIndex + k) % kNumDirtySlots]))
                    found = (myPaintIndex + k) % kNumDirtySlots;
            if (found < 0)
                break;
            myPaintIndex = found;
            // Emptied before it is painted, so an area invalidated while drawing is kept instead
            // of wiped.
            const AM_Rect slot = *myDirty[found];
            *myDirty[found] = AM_Rect{};
            paintOne(slot);
        }
    }
    context->endDraw();
    return true;
}

// One slot has to hold the whole area; two that cover it only together give false, as does drawing
// switched off.
bool AM_PaintScheduler::repaintPending(const AM_Rect &inRect) const {
    if (myNoDrawing)
        return false;
    for (const AM_Rect *slot : myDirty)
        if (slot && !isTinyRect(*slot) && slot->x <= inRect.x && slot->y <= inRect.y &&
            slot->x + slot->w >= inRect.x + inRect.w && slot->y + slot->h >= inRect.y + inRect.h)
            return true;
    return false;
}

void AM_PaintScheduler::paintAll() {
    if (myViewMan.myRootPane) {
        const AM_Rect bounds = myViewMan.myRootPane->geometry().getBounds();
        myViewMan.getPaint().paint(&bounds);
    }
}

int AM_PaintScheduler::registerWire(AM_ViewControl *inWire, bool inAdd) {
    if (!inWire)
        return -1;
    if (inAdd) {
        if (!myWires)
            myWires = new AM_ViewControl *[kMaxWires]();
        for (int i = 0; i < kMaxWires; ++i) {
            if (myWires[i] == inWire)
                return i;
            if (!myWires[i]) {
                myWires[i] = inWire;
                return i;
            }
        }
        return kMaxWires;
    }
    if (!myWires)
        return -1;
    AM_ViewControl **end = myWires + kMaxWires;
    AM_ViewControl **found = std::find(myWires, end, inWire);
    if (found == end)
        return -1; // not registered: nothing moves
    // Removing B from A, B, C leaves A, C and returns 1; C moves from index 2 to 1, so an index
    // handed out earlier may no longer fit.
    std::copy(found + 1, end, found);
    end[-1] = nullptr;
    return static_cast<int>(found - myWires);
}

void AM_PaintScheduler::tick() {
    // Should a script load or a timer lead back into tick, the flag ends the inner call at once.
    if (myNoDrawing || myInTimer)
        return;
    myInTimer = true;
    if (myTimedSetup >= 0) {
        const int32_t setup = myTimedSetup;
        // Cleared before the load, so a set-up requested while loading is kept for the next tick.
        myTimedSetup = -1;
        myViewMan.loadScript(setup);
    }
    if (myMarksRequested && myViewMan.myViewInterface) {
        myViewMan.myViewInterface->updateModulationMarks(myMarksMask != 0);
        myMarksRequested = false;
        myMarksMask = 0;
    }
    myViewMan.myInput.tickWheel();
    // A request also builds a chain that was empty, so the first ticking control starts.
    if (myTimerChainUpdateRequested)
        updateTimerChain();
    if (myTimerChain)
        runTimerChain(myTimerChain);
    myViewMan.getPaint().paint(nullptr);
    // Happens once: the 20th tick that gets this far brings the count to 0 and applies the present
    // scale again.
    if (myScaleCountdown > 0 && --myScaleCountdown == 0)
        myViewMan.setGUIScale(myViewMan.getPages().getGUIScale());
    myInTimer = false;
}
