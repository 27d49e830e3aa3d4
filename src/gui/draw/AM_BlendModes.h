#pragma once
// The per-pixel blend modes of the compositing paths, as plain functions on premultiplied
// R, G, B, A bytes (integer arithmetic, ">> 8" rounding down). D is the destination pixel,
// rewritten in place, S the source pixel. Modes 2..10 leave D unchanged when the source alpha is 0.
//
// Pixels whose colour bytes exceed their alpha (the premultiplied rule broken upstream) never
// crash or wrap: colour dodge and burn skip a division by a divisor <= 0 (taking their other
// form) and every stored byte is clamped to 0..255. Valid pixels come out exactly as the
// formulas say.

#include <algorithm>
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

namespace detail {

// The alpha of every mode but normal and screen: Sa + Da − ((Sa × Da + 255) >> 8).
inline int unionAlpha(int inSa, int inDa) {
    return inSa + inDa - ((inSa * inDa + 255) >> 8);
}

// Runs the colour operation on R, G, B and stores the union alpha, unless the source is clear.
template <class Channel> inline void separable(uint8_t ioD[4], const uint8_t inS[4], Channel inChannel) {
    const int sa = inS[3];
    const int da = ioD[3];
    if (sa == 0)
        return;
    for (int i = 0; i < 3; ++i)
        ioD[i] = saturate(inChannel(inS[i], ioD[i], sa, da));
    ioD[3] = saturate(unionAlpha(sa, da));
}

} // namespace detail

inline void blendMultiply(uint8_t ioD[4], const uint8_t inS[4]) {
    detail::separable(ioD, inS, [](int s, int d, int sa, int da) {
        return (s * (255 - da + d) + d * (255 - sa) + 255) >> 8;
    });
}

inline void blendScreen(uint8_t ioD[4], const uint8_t inS[4]) {
    if (inS[3] == 0)
        return;
    for (int i = 0; i < 4; ++i) {
        const int s = inS[i], d = ioD[i];
        ioD[i] = saturate(d + s - ((d * s + 255) >> 8));
    }
}

inline void blendOverlay(uint8_t ioD[4], const uint8_t inS[4]) {
    detail::separable(ioD, inS, [](int s, int d, int sa, int da) {
        if (2 * d < da)
            return (s * (255 - da + 2 * d) + d * (255 - sa)) >> 8;
        const int sum = d * (255 - sa) + s * (255 - da) + sa * da - 2 * (da - d) * (sa - s) + 255;
        return sum < 0 ? 0 : sum >> 8;
    });
}

inline void blendDarken(uint8_t ioD[4], const uint8_t inS[4]) {
    detail::separable(ioD, inS, [](int s, int d, int sa, int da) {
        return (std::min(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    });
}

inline void blendLighten(uint8_t ioD[4], const uint8_t inS[4]) {
    detail::separable(ioD, inS, [](int s, int d, int sa, int da) {
        return (std::max(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    });
}

inline void blendColourDodge(uint8_t ioD[4], const uint8_t inS[4]) {
    detail::separable(ioD, inS, [](int s, int d, int sa, int da) {
        // Premultiplied pixels never reach the division with a divisor <= 0; others take the
        // saturated form instead of dividing by it.
        const int divisor = 255 - (256 * s) / sa;
        if (s * da + d * sa >= sa * da || divisor <= 0)
            return (s * (255 - da) + d * (255 - sa) + sa * da + 255) >> 8;
        return d * sa / divisor + ((d * (255 - sa) + s * (255 - da) + 255) >> 8);
    });
}

inline void blendColourBurn(uint8_t ioD[4], const uint8_t inS[4]) {
    detail::separable(ioD, inS, [](int s, int d, int sa, int da) {
        const int excess = s * da + d * sa - sa * da;
        if (excess <= 0 || s <= 0)
            return (s * (255 - da) + d * (255 - sa)) >> 8;
        return (sa * excess / s + d * (255 - sa) + s * (255 - da) + 255) >> 8;
    });
}

inline void blendDifference(uint8_t ioD[4], const uint8_t inS[4]) {
    detail::separable(ioD, inS, [](int s, int d, int sa, int da) {
        return d + s - ((2 * std::min(s * da, d * sa) + 255) >> 8);
    });
}

inline void blendColour(uint8_t ioD[4], const uint8_t inS[4]) {
    const int k = ((ioD[0] + 2 * ioD[1] + ioD[2]) >> 2) + (255 - ioD[3]);
    detail::separable(ioD, inS, [k](int s, int, int, int) { return (k * s) >> 8; });
}

// The operation of each mode, by its number; the selected mode (0) blends as normal.
using BlendFunction = void (*)(uint8_t ioD[4], const uint8_t inS[4]);
inline constexpr BlendFunction kBlendFunctions[kColour + 1] = {
    blendNormal,  blendNormal,      blendMultiply,   blendScreen,     blendOverlay, blendDarken,
    blendLighten, blendColourDodge, blendColourBurn, blendDifference, blendColour};

// One pixel in the mode: 0 and 1 source over, 2..10 the operations above, anything else nothing.
// The source is a pixel word (R bits 0-7 .. A bits 24-31).
void blendPixel(uint8_t ioD[4], uint32_t inSource, int inMode);

// The Mitchell–Netravali cubic filter weight at distance x.
float mitchellNetravaliWeight(float inX, float inB, float inC);

} // namespace AM_BlendModes
