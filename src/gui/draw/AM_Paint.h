#pragma once
// What fills take their colour from: a colour that may change down the filled shape (a gradient)
// or stay the same. The editor's named colours are paints; the drawing room knows only this
// interface and the plain colour value, so it stays below the GUI objects.

#include "gui/draw/AM_ColourValue.h"

class AM_Paint {
  public:
    AM_Paint() = default;
    AM_Paint(const AM_Paint &) = default;
    AM_Paint &operator=(const AM_Paint &) = default;

    // The straight r, g, b, a at the position, 0 the top of the filled shape and 1 its bottom
    // (hue, saturation and value of the result are not used).
    virtual ColourValue colourAt(float inPosition) const = 0;

  protected:
    // Paints are borrowed, never deleted through this interface.
    ~AM_Paint() = default;
};

// One colour everywhere: the context's current colour, or a plain value a caller fills with.
class AM_SolidPaint final : public AM_Paint {
  public:
    AM_SolidPaint() = default;
    explicit AM_SolidPaint(const ColourValue &inColour) : colour(inColour) {}

    ColourValue colourAt(float) const override { return colour; }

    ColourValue colour;
};
