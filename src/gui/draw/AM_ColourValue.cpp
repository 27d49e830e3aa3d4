/*
 * Converts colours between bytes, packed words and hue, saturation and value, and tints and
 * interpolates them. The functions share no state and mostly rewrite the caller's record in place.
 * A hue change runs rgbToHsv, adjustHsv, then hsvToRgb, since neither half of the record follows
 * the other by itself. A gradient is fed through visit before result reads it, and the visited
 * elements must still exist then, because the walk holds pointers.
 */
#include "gui/draw/AM_ColourValue.h"

#include <algorithm>
#include <cmath>

namespace ColourMath {

void setBytes(ColourValue &ioColour, int inR, int inG, int inB, int inA) {
    ioColour.r = static_cast<float>(inR) * kColourByteToUnit;
    ioColour.g = static_cast<float>(inG) * kColourByteToUnit;
    ioColour.b = static_cast<float>(inB) * kColourByteToUnit;
    ioColour.a = static_cast<float>(inA) * kColourByteToUnit;
}

void setPacked(ColourValue &ioColour, uint32_t inWord) {
    setBytes(ioColour, static_cast<int>(inWord >> 24), static_cast<int>((inWord >> 16) & 0xFFu),
             static_cast<int>((inWord >> 8) & 0xFFu), static_cast<int>(inWord & 0xFFu));
}

namespace {
// Truncates, so 0.5 gives 127. The mask keeps an out-of-range channel from spilling into its
// neighbours, but it wraps: 1.01 gives 257 and so 1. Callers need channels within 0..1.
uint32_t channelByte(float inUnit) {
    return static_cast<uint32_t>(static_cast<int>(inUnit * 255.0f)) & 0xFFu;
}
} // namespace

uint32_t packedWord(const ColourValue &inColour) {
    return (channelByte(inColour.r) << 24) + (channelByte(inColour.g) << 16) +
           (channelByte(inColour.b) << 8) + channelByte(inColour.a);
}

void premultipliedBytes(const ColourValue &inColour, uint8_t outBytes[4]) {
    // Alpha keeps its fraction until each product is cut: 0.5 at opacity 0.5 gives 63 with an
    // alpha byte of 127. Channels within 0..1 therefore never exceed the alpha byte.
    const float alpha = inColour.a * 255.0f;
    outBytes[0] = static_cast<uint8_t>(static_cast<int>(inColour.r * alpha));
    outBytes[1] = static_cast<uint8_t>(static_cast<int>(inColour.g * alpha));
    outBytes[2] = static_cast<uint8_t>(static_cast<int>(inColour.b * alpha));
    outBytes[3] = static_cast<uint8_t>(static_cast<int>(alpha));
}

float rgbToHsv(ColourValue &ioColour) {
    const float r = ioColour.r, g = ioColour.g, b = ioColour.b;
    const float maximum = std::max(r, std::max(g, b));
    const float delta = maximum - std::min(r, std::min(g, b));
    ioColour.value = maximum;
    ioColour.saturation = maximum > 0.0f ? delta / maximum : 0.0f;
    // Greys have no hue and would divide by zero below; saturation and value are already set.
    if (delta == 0.0f) {
        ioColour.hue = 0.0f;
        return 0.0f;
    }
    float hue;
    if (r == maximum)
        hue = (g - b) / delta;
    else if (g == maximum)
        hue = (b - r) / delta + 2.0f;
    else
        hue = (r - g) / delta + 4.0f;
    hue *= 60.0f;
    // Reds leaning to blue come out negative: (1, 0, 0.5) gives -30, stored as 330.
    if (hue < 0.0f)
        hue += 360.0f;
    ioColour.hue = hue;
    return hue;
}

void hsvToRgb(ColourValue &ioColour) {
    const float s = ioColour.saturation < 0.0f ? 0.0f : ioColour.saturation;
    const float v = ioColour.value;
    const float hue = ioColour.hue >= 360.0f ? 0.0f : ioColour.hue;
    const float h = hue * 0.016666668f;
    const float floorH = std::floor(h);
    // The sector number; f is the position within it, along which q falls and t rises. Hue 210,
    // saturation 0.5 and value 0.8 give sector 3, f 0.5, and so (0.4, 0.6, 0.8).
    const int i = static_cast<int>(floorH);
    const float f = h - floorH;
    const float p = (1.0f - s) * v;
    const float q = (1.0f - s * f) * v;
    const float t = (1.0f - s * (1.0f - f)) * v;
    // Which of v, t, p, q each sector of 60 degrees takes as red, green and blue.
    static constexpr int kPick[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1}, {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
    const float candidates[4] = {v, t, p, q};
    // Any sector outside 0..4 uses the last row, so the table is never read out of bounds.
    const int *pick = kPick[i >= 0 && i < 5 ? i : 5];
    ioColour.r = candidates[pick[0]];
    ioColour.g = candidates[pick[1]];
    ioColour.b = candidates[pick[2]];
}

void adjustHsv(ColourValue &ioColour, float inHueShift, float inSaturationFactor, float inValueFactor) {
    float hue = ioColour.hue + inHueShift;
    // One wrap each way suffices for shifts within 360 degrees. The upper test comes second
    // because a tiny negative hue plus 360 can round to exactly 360.
    if (hue < 0.0f)
        hue += 360.0f;
    if (hue >= 360.0f)
        hue -= 360.0f;
    ioColour.hue = hue;
    ioColour.saturation = std::clamp(ioColour.saturation * inSaturationFactor, 0.0f, 1.0f);
    ioColour.value = std::clamp(ioColour.value * inValueFactor, 0.0f, 1.0f);
}

void tintWith(ColourValue &ioColour, const ColourValue &inTint) {
    const float tintLength = std::sqrt(inTint.r * inTint.r + inTint.g * inTint.g + inTint.b * inTint.b);
    // The scale that brings the tint to the colour's length. A black tint has no length, so d
    // stays 1 and the colour just fades by k.
    float d = 1.0f;
    if (tintLength != 0.0f)
        d = std::sqrt(ioColour.r * ioColour.r + ioColour.g * ioColour.g + ioColour.b * ioColour.b) /
            tintLength;
    // Colour (0.5, 0, 0) with tint (0, 1, 0) at opacity 0.5 gives d = 0.25 and k = 0.5, hence
    // (0.25, 0.25, 0).
    d *= inTint.a;
    const float k = 1.0f - inTint.a;
    ioColour.r = std::min(k * ioColour.r + d * inTint.r, 1.0f);
    ioColour.g = std::min(k * ioColour.g + d * inTint.g, 1.0f);
    ioColour.b = std::min(k * ioColour.b + d * inTint.b, 1.0f);
}

void unpremultiply(ColourValue &ioColour) {
    ioColour.r /= ioColour.a;
    ioColour.g /= ioColour.a;
    ioColour.b /= ioColour.a;
}

ColourValue GradientWalk::result() const {
    // An end that no element reached takes the element of the other end.
    const ColourValue *upper = myUpperLocation != myUpperBound ? myLower : myUpper;
    // Uses the upper end already settled above, so the order of these two lines matters.
    const ColourValue *lower = myLowerLocation != myLowerBound ? upper : myLower;
    const float span = myUpperBound - myLowerBound;
    // Position 0.3 between elements at 0.2 and 0.6 gives 0.25. When both bounds lie on the
    // position the span is 0, and 1 picks the upper end, the last element visited there.
    const float f = span != 0.0f ? (myPosition - myLowerBound) / span : 1.0f;
    ColourValue out;
    out.r = lower->r + (upper->r - lower->r) * f;
    out.g = lower->g + (upper->g - lower->g) * f;
    out.b = lower->b + (upper->b - lower->b) * f;
    out.a = lower->a + (upper->a - lower->a) * f;
    return out;
}

} // namespace ColourMath
