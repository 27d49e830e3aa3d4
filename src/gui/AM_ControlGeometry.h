#pragma once
// A control's bounds and the placement of its subtree: moving, resizing, scaling and aligning (each
// moves the whole subtree, as children's bounds are absolute), the area a subtree covers, the hit
// test by rectangle and the drawing of a subtree offscreen. Owned by the control; editor thread
// only.

#include "gui/draw/AM_Geometry.h"

#include <cstdint>

class AM_Context;
class AM_ViewControl;

// The record of message 28: how far each edge of a resized control moved outward.
struct AM_EdgeDeltas {
    int32_t zero;
    float left, top, right, bottom;
};
static_assert(sizeof(AM_EdgeDeltas) == 20);

class AM_ControlGeometry {
  public:
    AM_ControlGeometry(AM_ViewControl &inOwner, const AM_Rect &inBounds)
        : myOwner(inOwner), myBounds(inBounds) {}
    AM_ControlGeometry(const AM_ControlGeometry &) = delete;
    AM_ControlGeometry &operator=(const AM_ControlGeometry &) = delete;

    // Absolute, in editor coordinates.
    const AM_Rect &getBounds() const { return myBounds; }
    // The rectangle alone: nothing redrawn or told, the subtree left where it is.
    void setBounds(const AM_Rect &inBounds) { myBounds = inBounds; }
    // The edges move outward by the deltas; width and height never fall below 6. Nothing redrawn
    // or told.
    void growEdges(const AM_EdgeDeltas &inDeltas);
    // The place relative to the parent control (absolute without one).
    float getRelativeX() const;
    float getRelativeY() const;
    void moveBy(float inDx, float inDy, bool inWithSiblings, bool inWithSelection);
    void moveTo(const float *inPoint, bool inWithSelection);
    // growEdges, redrawn, told to the clones (with construction history) and to the owner.
    void resizeBy(float inLeft, float inTop, float inRight, float inBottom, bool inWithSelection);
    void scaleBy(float inFx, float inFy, bool inWithSiblings, bool inWithSelection);
    void alignTo(const AM_Rect &inReference, int inCode, bool inWithSelection);
    // Places a subtree built relative to its parent.
    void offsetBy(float inDx, float inDy);
    // The bounds, with the children's in edit mode; with inWithSiblings united into outRect.
    void getTotalBounds(AM_Rect &outRect, bool inWithSiblings);
    void setDisposed(bool inOn, bool inWithSiblings);
    // The topmost visible control meeting the rectangle, this one or a later sibling.
    AM_ViewControl *getControlInRect(const AM_Rect &inRect, bool inRelative);
    // Draws the subtree without visibility or clip tests (for offscreen rendering).
    void drawTree(AM_Context *inContext, bool inWithSiblings);

  private:
    AM_ViewControl &myOwner;
    AM_Rect myBounds;
};
