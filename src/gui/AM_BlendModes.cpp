/*
 * Blends one 8-bit source pixel into a destination pixel in place with integer arithmetic, and
 * computes a cubic resampling weight. blendPixel unpacks the source and picks the mode; most modes
 * hand a channel formula to separable, which applies it to the three colours and then merges
 * alpha. The formulas work on colours premultiplied by alpha, where s * (255 - da) and d * (255 -
 * sa) carry the share that only one pixel covers.
 */
#include "gui/AM_BlendModes.h"

#include <algorithm>
#include <cmath>

namespace AM_BlendModes {

const char *const kModeNames[11] = {"selected",   "normal",     "multiply", "screen",
                                    "overlay",    "darken",     "lighten",  "colourdodge",
                                    "colourburn", "difference", "colour"};
const char *const kScaleAlgorithmNames[8] = {
    "Nearest Neighbour", "Bilinear",    "Cubic",        "Catrom",
    "Mitchell",          "Cubic 2pass", "Catrom 2pass", "Mitchell 2pass"};

namespace {

// The alpha of every mode but normal and screen: Sa + Da − ((Sa × Da + 255) >> 8).
inline int unionAlpha(int inSa, int inDa) {
    // Adding 255 before the shift keeps full coverage exact: Sa = 255 and Da = 100 give 355 -
    // (25755 >> 8) = 255.
    return inSa + inDa - ((inSa * inDa + 255) >> 8);
}

// Runs the colour operation on R, G, B and stores the union alpha, unless the source is clear.
template <class Channel> inline void separable(uint8_t ioD[4], const uint8_t inS[4], Channel inChannel) {
    const int sa = inS[3];
    const int da = ioD[3];
    // This return also keeps sa above zero for the division in blendColourDodge.
    if (sa == 0)
        return;
    for (int i = 0; i < 3; ++i)
        ioD[i] = saturate(inChannel(inS[i], ioD[i], sa, da));
    ioD[3] = saturate(unionAlpha(sa, da));
}

} // namespace

void blendMultiply(uint8_t ioD[4], const uint8_t inS[4]) {
    separable(ioD, inS,
              [](int s, int d, int sa, int da) { return (s * (255 - da + d) + d * (255 - sa) + 255) >> 8; });
}

void blendScreen(uint8_t ioD[4], const uint8_t inS[4]) {
    if (inS[3] == 0)
        return;
    // Alpha runs through the same formula as the colours, which for it equals unionAlpha.
    for (int i = 0; i < 4; ++i) {
        const int s = inS[i], d = ioD[i];
        ioD[i] = saturate(d + s - ((d * s + 255) >> 8));
    }
}

void blendOverlay(uint8_t ioD[4], const uint8_t inS[4]) {
    separable(ioD, inS, [](int s, int d, int sa, int da) {
        // The destination picks the branch. With both pixels opaque and s = 200, d = 64 gives (200
        // * 128) >> 8 = 100, while d = 192 takes the second form and gives 227.
        if (2 * d < da)
            return (s * (255 - da + 2 * d) + d * (255 - sa)) >> 8;
        const int sum = d * (255 - sa) + s * (255 - da) + sa * da - 2 * (da - d) * (sa - s) + 255;
        return sum < 0 ? 0 : sum >> 8;
    });
}

void blendDarken(uint8_t ioD[4], const uint8_t inS[4]) {
    separable(ioD, inS, [](int s, int d, int sa, int da) {
        // Comparing s * da with d * sa orders the unpremultiplied colours s / sa and d / da
        // without dividing.
        return (std::min(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    });
}

void blendLighten(uint8_t ioD[4], const uint8_t inS[4]) {
    separable(ioD, inS, [](int s, int d, int sa, int da) {
        return (std::max(s * da, d * sa) + s * (255 - da) + d * (255 - sa) + 255) >> 8;
    });
}

void blendColourDodge(uint8_t ioD[4], const uint8_t inS[4]) {
    separable(ioD, inS, [](int s, int d, int sa, int da) {
        // Premultiplied pixels never reach the division with a divisor <= 0; others take the
        // saturated form instead of dividing by it.
        const int divisor = 255 - (256 * s) / sa;
        // With both pixels opaque and s = 128, d = 64, the divisor is 127 and the result 16320 /
        // 127 = 128; s = 200 passes the limit and gives 255.
        if (s * da + d * sa >= sa * da || divisor <= 0)
            return (s * (255 - da) + d * (255 - sa) + sa * da + 255) >> 8;
        return d * sa / divisor + ((d * (255 - sa) + s * (255 - da) + 255) >> 8);
    });
}

void blendColourBurn(uint8_t ioD[4], const uint8_t inS[4]) {
    separable(ioD, inS, [](int s, int d, int sa, int da) {
        const int excess = s * da + d * sa - sa * da;
        // Without excess the burn term is zero and only the uncovered shares remain. The test on s
        // guards the division below, since d above da can leave an excess even when s is 0.
        if (excess <= 0 || s <= 0)
            return (s * (255 - da) + d * (255 - sa)) >> 8;
        return (sa * excess / s + d * (255 - sa) + s * (255 - da) + 255) >> 8;
    });
}

void blendDifference(uint8_t ioD[4], const uint8_t inS[4]) {
    separable(ioD, inS, [](int s, int d, int sa, int da) {
        return d + s - ((2 * std::min(s * da, d * sa) + 255) >> 8);
    });
}

void blendColour(uint8_t ioD[4], const uint8_t inS[4]) {
    // Taken before separable overwrites the channels it reads. Green counts twice: an opaque (200,
    // 100, 40) gives 440 >> 2 = 110, and missing destination alpha raises k towards the plain
    // source colour.
    const int k = ((ioD[0] + 2 * ioD[1] + ioD[2]) >> 2) + (255 - ioD[3]);
    separable(ioD, inS, [k](int s, int, int, int) { return (k * s) >> 8; });
}

void blendPixel(uint8_t ioD[4], uint32_t inSource, int inMode) {
    // The lowest byte becomes channel 0 and the highest becomes alpha: 0x80402010 unpacks to {16,
    // 32, 64, 128}.
    const uint8_t s[4] = {static_cast<uint8_t>(inSource), static_cast<uint8_t>(inSource >> 8),
                          static_cast<uint8_t>(inSource >> 16), static_cast<uint8_t>(inSource >> 24)};
    switch (inMode) {
    case kSelected:
    case kNormal:
        blendNormal(ioD, s);
        break;
    case kMultiply:
        blendMultiply(ioD, s);
        break;
    case kScreen:
        blendScreen(ioD, s);
        break;
    case kOverlay:
        blendOverlay(ioD, s);
        break;
    case kDarken:
        blendDarken(ioD, s);
        break;
    case kLighten:
        blendLighten(ioD, s);
        break;
    case kColourDodge:
        blendColourDodge(ioD, s);
        break;
    case kColourBurn:
        blendColourBurn(ioD, s);
        break;
    case kDifference:
        blendDifference(ioD, s);
        break;
    case kColour:
        blendColour(ioD, s);
        break;
    default:
        break;
    }
}

float mitchellNetravaliWeight(float inX, float inB, float inC) {
    const float t = std::fabs(inX);
    // Two cubic pieces, even in inX, reach zero at distance 2, so a sample draws on at most four
    // neighbours at unit spacing. With B = 0 and C = 0.5 the weight is 1 at 0 and 0 at 1, which
    // keeps the original samples.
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
