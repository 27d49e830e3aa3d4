#pragma once
// The colour arithmetic of the editor as plain functions on a small value record, so that named
// colours, gradients, the drawing context and the per-pixel filters share one set of formulas
// without making a GUI object per pixel.

#include <cstdint>

// Straight (not premultiplied) red, green, blue and opacity in 0..1, and the hue (degrees 0..360),
// saturation and value (0..1) that rgbToHsv leaves and hsvToRgb reads.
struct ColourValue {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
};

// One byte stands for byte × (1/255), taken as this single-precision factor.
constexpr float kColourByteToUnit = 0.003921569f;

namespace ColourMath {

// r, g, b, a := bytes 0..255 × (1/255).
void setBytes(ColourValue &ioColour, int inR, int inG, int inB, int inA);
// r, g, b, a from the colour word 0xRRGGBBAA (R in the top byte).
void setPacked(ColourValue &ioColour, uint32_t inWord);
// The colour word 0xRRGGBBAA of the truncated channels × 255 (built unsigned: 255 << 24 does not
// fit an int).
uint32_t packedWord(const ColourValue &inColour);
// Premultiplied bytes R, G, B, A: with A = a × 255, ⌊r A⌋, ⌊g A⌋, ⌊b A⌋, ⌊A⌋.
void premultipliedBytes(const ColourValue &inColour, uint8_t outBytes[4]);

// Hexcone model. rgbToHsv sets hue, saturation and value from r, g, b and returns the hue.
float rgbToHsv(ColourValue &ioColour);
// Sets r, g, b from hue, saturation and value; a is unchanged. A negative saturation counts as 0
// and a hue of 360 or more as 0.
void hsvToRgb(ColourValue &ioColour);
// Shifts the stored hue (wrapped once into 0..360) and scales saturation and value (clamped to
// 0..1); r, g, b stay until hsvToRgb.
void adjustHsv(ColourValue &ioColour, float inHueShift, float inSaturationFactor, float inValueFactor);
// Keeps the vector length of r, g, b and turns its direction towards the tint by the tint's
// opacity; each channel capped at 1, a unchanged.
void tintWith(ColourValue &ioColour, const ColourValue &inTint);
// Divides r, g, b by a (meaningless for a = 0; callers keep such pixels transparent).
void unpremultiply(ColourValue &ioColour);

// The value of a gradient at a position. Elements are fed in their order (the gradient itself
// first, at its own location); the result interpolates between the first element at the greatest
// location not above the position and the last one at the smallest location not below it, within
// the bounds 0 and 1. Below the first or past the last element the outermost element holds.
class GradientWalk {
  public:
    // Starts with the gradient itself as both ends; it is then visited like every element.
    GradientWalk(const ColourValue &inGradient, float inGradientLocation, float inPosition)
        : myPosition(inPosition), myLower(&inGradient), myUpper(&inGradient),
          myLowerLocation(inGradientLocation), myUpperLocation(inGradientLocation) {}

    void visit(const ColourValue &inElement, float inLocation) {
        if (inLocation > myPosition) {
            if (inLocation <= myUpperBound)
                setUpper(inElement, inLocation);
            return;
        }
        // An element at the bound itself counts while no element lies there yet (the gradient's
        // own colour elsewhere would otherwise hide an element at 0).
        if (inLocation > myLowerBound || (inLocation == myLowerBound && myLowerLocation != myLowerBound)) {
            myLower = &inElement;
            myLowerLocation = inLocation;
            myLowerBound = inLocation;
        }
        if (inLocation == myPosition && inLocation <= myUpperBound)
            setUpper(inElement, inLocation);
    }

    // The interpolated r, g, b, a (hue, saturation and value of the result are 0).
    ColourValue result() const;

  private:
    void setUpper(const ColourValue &inElement, float inLocation) {
        myUpper = &inElement;
        myUpperLocation = inLocation;
        myUpperBound = inLocation;
    }

    float myPosition;
    const ColourValue *myLower;
    const ColourValue *myUpper;
    float myLowerLocation;
    float myUpperLocation;
    float myLowerBound = 0.0f;
    float myUpperBound = 1.0f;
};

} // namespace ColourMath
