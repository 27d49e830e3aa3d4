#pragma once
// The value bar the slider, the fader box and the meter share: a filled bar that starts at the
// zero line of a range and runs over |value| / range of the rectangle's length, up or right for
// positive values and down or left for negative ones. A range of zero (or one that is not finite)
// draws no bar: a script or an engine descriptor with equal ends must not divide by zero.

#include "gui/draw/AM_Geometry.h"

#include <optional>

class AM_Colour;
class AM_Context;
class AM_Graphic;

namespace AM_ValueBar {

// The bar's rectangle within inInner; false when there is none to draw.
bool barRect(const AM_Rect &inInner, float inValue, float inMinimum, float inRange, bool inVertical,
             AM_Rect &outBar);
// Fills the bar with the context's current paint, blended.
void fill(AM_Context *inContext, const AM_Rect &inInner, float inValue, float inMinimum, float inRange,
          bool inVertical);
// The one-pixel outline of a control's bounds (the frame every linear control draws).
void outline(AM_Context *inContext, const AM_Rect &inBounds);
// A linear control's face: inFill blended over the bounds, then inBorder's outline; either may be null.
void face(AM_Context *inContext, const AM_Rect &inBounds, const AM_Colour *inFill, const AM_Colour *inBorder);
// A handle graphic across the bounds at the position 0..1 (bottom or left is 0), its length along
// the travel kept in the graphic's proportions, drawn as inFrame; its length, none without a sized
// graphic.
std::optional<float> handle(AM_Context *inContext, AM_Graphic *inHandle, const AM_Rect &inBounds,
                            float inPosition, bool inVertical, float inFrame);

} // namespace AM_ValueBar
