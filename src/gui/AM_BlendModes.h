#pragma once
// The per-pixel blend modes of the compositing paths, as plain functions on premultiplied
// R, G, B, A bytes (integer arithmetic, ">> 8" rounding down). D is the destination pixel,
// rewritten in place, S the source pixel. Modes 2..10 leave D unchanged when the source alpha is 0.
//
// Pixels whose colour bytes exceed their alpha (the premultiplied rule broken upstream) never
// crash or wrap: colour dodge and burn skip a division by a divisor <= 0 (taking their other
// form) and every stored byte is clamped to 0..255. Valid pixels come out exactly as the
// formulas say.

#include <cstdint>

namespace AM_BlendModes {

enum : int {
    kSelected = 0, // the destination context's own mode
    kNormal = 1,
    kMultiply = 2,
    kScreen = 3,
    kOverlay = 4,
    kDarken = 5,
    kLighten = 6,
    kColourDodge = 7,
    kColourBurn = 8,
    kDifference = 9,
    kColour = 10,
};

// The value names the view filters show, index = mode.
extern const char *const kModeNames[11];
// The scale algorithms' names, index = algorithm 0..7.
extern const char *const kScaleAlgorithmNames[8];

inline uint8_t saturate(int inValue) {
    return static_cast<uint8_t>(inValue < 0 ? 0 : (inValue > 255 ? 255 : inValue));
}

// Source over on every byte: D := ((D × (255 − Sa) + 255) >> 8) + S.
inline void blendNormal(uint8_t ioD[4], const uint8_t inS[4]) {
    const int keep = 255 - inS[3];
    for (int i = 0; i < 4; ++i)
        ioD[i] = saturate(((ioD[i] * keep + 255) >> 8) + inS[i]);
}

void blendMultiply(uint8_t ioD[4], const uint8_t inS[4]);
void blendScreen(uint8_t ioD[4], const uint8_t inS[4]);
void blendOverlay(uint8_t ioD[4], const uint8_t inS[4]);
void blendDarken(uint8_t ioD[4], const uint8_t inS[4]);
void blendLighten(uint8_t ioD[4], const uint8_t inS[4]);
void blendColourDodge(uint8_t ioD[4], const uint8_t inS[4]);
void blendColourBurn(uint8_t ioD[4], const uint8_t inS[4]);
void blendDifference(uint8_t ioD[4], const uint8_t inS[4]);
// Tints the source by the destination's luminance.
void blendColour(uint8_t ioD[4], const uint8_t inS[4]);

// One pixel in the mode: 0 and 1 source over, 2..10 the operations above, anything else nothing.
// The source is a pixel word (R bits 0-7 .. A bits 24-31).
void blendPixel(uint8_t ioD[4], uint32_t inSource, int inMode);

// The Mitchell–Netravali cubic filter weight at distance x.
float mitchellNetravaliWeight(float inX, float inB, float inC);

} // namespace AM_BlendModes
