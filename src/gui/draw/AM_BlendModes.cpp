/*
 * Blends a single pixel by using the mode as an index into kBlendFunctions, and evaluates a
 * two-parameter cubic filter; the name tables are indexed by the same kind of number.
 */
#include "gui/draw/AM_BlendModes.h"

#include <algorithm>
#include <cmath>

namespace AM_BlendModes {

const char *const kModeNames[11] = {"selected",   "normal",     "multiply", "screen",
                                    "overlay",    "darken",     "lighten",  "colourdodge",
                                    "colourburn", "difference", "colour"};
const char *const kScaleAlgorithmNames[8] = {
    "Nearest Neighbour", "Bilinear",    "Cubic",        "Catrom",
    "Mitchell",          "Cubic 2pass", "Catrom 2pass", "Mitchell 2pass"};

void blendPixel(uint8_t ioD[4], uint32_t inSource, int inMode) {
    // Red comes from the lowest byte here, the reverse of ColourMath's packed words, where it is
    // the top one.
    const uint8_t s[4] = {static_cast<uint8_t>(inSource), static_cast<uint8_t>(inSource >> 8),
                          static_cast<uint8_t>(inSource >> 16), static_cast<uint8_t>(inSource >> 24)};
    if (inMode >= kSelected && inMode <= kColour)
        kBlendFunctions[inMode](ioD, s);
}

// Symmetric in x and zero from distance 2 on. The two cubics meet at 1: with B = C = 1/3 both give
// 1/18 there, and the peak at 0 is 8/9.
float mitchellNetravaliWeight(float inX, float inB, float inC) {
    const float t = std::fabs(inX);
    if (t < 1.0f)
        return ((12.0f - 9.0f * inB - 6.0f * inC) * t * t * t + (-18.0f + 12.0f * inB + 6.0f * inC) * t * t +
                (6.0f - 2.0f * inB)) /
               6.0f;
    if (t < 2.0f)
        return ((-inB - 6.0f * inC) * t * t * t + (6.0f * inB + 30.0f * inC) * t * t +
                (-12.0f * inB - 48.0f * inC) * t + (8.0f * inB + 24.0f * inC)) /
               6.0f;
    return 0.0f;
}

} // namespace AM_BlendModes
