#pragma once
// Vector shapes: graphics that turn a control's value (0 to 1) into geometry (an angle, an arc, a
// radius) instead of picking a frame, so they stay sharp at every GUI scale. A shape holds up to 16
// references to the view manager's colours and a few float properties, which GUI scripts store as
// GR_PROPERTY lines and the shape lab edits by dragging. The seven kinds are in AM_ShapeKinds.h.
//
// Editor thread only. Geometry is rebuilt at every draw into buffers on the stack.

#include "gui/AM_Graphic.h"

#include <cstdint>
#include <cstdio>

class AM_Colour;

class AM_Shape : public AM_Graphic {
  public:
    static constexpr int32_t kTypeFlag = 0x400000; // vector shape, beside the graphic flag
    static constexpr int kColourSlots = 16;
    // Points per corner of a rounded rectangle, and the room its whole outline needs.
    static constexpr int kMinCornerPoints = 2;
    static constexpr int kMaxCornerPoints = 63;
    static constexpr int kRoundedRectPoints = 4 * kMaxCornerPoints;

    // Graphic kind 2, type flag 0x400000, all colour slots empty.
    AM_Shape(AM_ViewMan *inViewMan, int32_t inTheme);
    ~AM_Shape() override = default;

    // Message 42 about one of the colours this shape uses redraws the controls that show it.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    // The graphic's lines, then one "colour" line per used slot that holds a colour.
    void writeDescription(FILE *inFile) override;
    // The graphic's properties, then "colour" (id = slot): the view manager's colour of that name,
    // or an empty slot when there is none.
    void setProperty(const char *inName, int inId, const char *inValueText) override;

    // How many of the 16 slots the kind draws with.
    virtual int getColourCount() const = 0;
    // Stores the reference and redraws every control (even when the colour is the same).
    virtual void setColour(int inSlot, AM_Colour *inColour);
    virtual AM_Colour *getColour(int inSlot) const;

    // The editable properties, in the order the shape lab shows them. The base answers from the
    // generic property records; kinds that keep their own list answer themselves.
    virtual int getPropertyCount();
    // "none" past the end.
    virtual const char *getPropertyName(int inIndex);
    // value + delta × step, kept in the edit range.
    virtual void setPropertyValue(int inIndex, float inDelta);
    // The storage of property i; null past the end.
    virtual float *getPropertyField(int inIndex);
    // The outline for the rectangle and value into the caller's buffer; the number of points, 0
    // when the kind has none or it does not fit.
    virtual int getOutline(AM_Point *outPoints, const AM_Rect &inRect, float inValue, int inCapacity) {
        return 0;
    }

    // The outline of a rectangle with rounded corners of radius r: below r = 2 its four corners
    // (x, y), (x, y + h), (x + w, y + h), (x + w, y); otherwise k = int(r) (2 to 63) points evenly
    // spaced on each corner's quarter circle, corners in the order top left, top right, bottom
    // right, bottom left, 4 k points clockwise on screen. Returns the count, 0 when the buffer is
    // too small. Panes draw their frames with it.
    static int roundedRectPath(AM_Point *outPoints, int inCapacity, const AM_Rect &inRect, float inRadius);

    // A value from outside (a script, a control) made safe for geometry: NaN gives the minimum,
    // anything else is kept within [minimum, maximum].
    static float limited(float inValue, float inMinimum, float inMaximum);
    // The integer part of a value limited to [minimum, maximum] (NaN gives the minimum).
    static int limitedInt(float inValue, int inMinimum, int inMaximum);
    // An angle from outside: kept when finite, else the fallback.
    static float finiteOr(float inValue, float inFallback);

  protected:
    // A property the kind reads itself (after width, height, scalable, the generic records and
    // "colour"); false when the name is not one of its own.
    virtual bool readOwnProperty(const char *inName, int inId, const char *inValueText) { return false; }
    void readColour(int inSlot, const char *inColourName);
    // Every control redraws what shows this shape (message 40, data = the shape).
    void announceChange();
    // The colour a draw uses for slot n: the caller's override when one is given, else the slot.
    AM_Colour *colourFor(int inSlot, const AM_Colour *inOverride) const;

    AM_Colour *myColours[kColourSlots] = {};
};

// The factory of a shape kind, as the GRAPHIC line's hook and the shape lab call it.
template <class Kind> AM_Graphic *AM_newShape(AM_ViewMan *inViewMan, int32_t inTheme) {
    return new Kind(inViewMan, inTheme);
}
