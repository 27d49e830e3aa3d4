// The context's pixel filters: fades, masks, one-pole and Gaussian blurs, sharpening, grain and
// colour adjustments, straight on the premultiplied surface. Values come from GUI scripts, so every
// float that becomes an integer is saturated first, and every stored colour byte is kept at or
// below its alpha: the blend modes and the gamma table rely on that.
#include "gui/AM_Context.h"

#include "foundation/AM_SharedRandom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxGaussianTaps = 31;

// Truncation toward zero into int, saturating (NaN gives 0).
int truncToInt(float inValue) {
    if (!(inValue == inValue))
        return 0;
    if (inValue >= 2147483520.0f)
        return 2147483647;
    if (inValue <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(inValue);
}

uint8_t saturateByte(float inValue) {
    const int v = truncToInt(inValue);
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// ⌊value⌋ into 0..255 (NaN gives 0); on 0..256 the floor is the truncation.
inline uint8_t floorByte(float inValue) {
    if (inValue >= 0.0f && inValue < 256.0f)
        return static_cast<uint8_t>(static_cast<int>(inValue));
    return inValue >= 256.0f ? 255 : 0;
}

// A line of pixels: the first pixel, the distance between neighbours in bytes, the count.
struct Line {
    uint8_t *first;
    ptrdiff_t step;
    int count;
};

// Rows left to right (0), right to left (1), columns top to bottom (2), bottom to top (3).
template <class Fn>
void forEachLine(uint8_t *inPixels, int inWidth, int inHeight, int inDirection, Fn &&inFn) {
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(inWidth) * 4;
    if (inDirection < 2) {
        for (int y = 0; y < inHeight; ++y) {
            uint8_t *row = inPixels + y * rowBytes;
            inFn(inDirection == 0 ? Line{row, 4, inWidth} : Line{row + (inWidth - 1) * 4, -4, inWidth});
        }
    } else {
        for (int x = 0; x < inWidth; ++x) {
            uint8_t *column = inPixels + x * 4;
            inFn(inDirection == 2 ? Line{column, rowBytes, inHeight}
                                  : Line{column + (inHeight - 1) * rowBytes, -rowBytes, inHeight});
        }
    }
}

// s := s + (x − s) k on all four channels, k moving by inDelta after each pixel; s starts at 0.
void onePoleLine(const Line &inLine, float inK, float inDelta) {
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float k = inK;
    uint8_t *p = inLine.first;
    for (int i = 0; i < inLine.count; ++i, p += inLine.step) {
        for (int c = 0; c < 4; ++c) {
            s[c] = s[c] + (static_cast<float>(p[c]) - s[c]) * k;
            p[c] = floorByte(s[c]);
        }
        k = k + inDelta;
    }
}

// Rows run line by line; columns run row by row with one running state per column and channel,
// so the surface is read in memory order. Each column sees the same arithmetic either way.
void onePolePass(uint8_t *inPixels, int inWidth, int inHeight, int inDirection, float inK0, float inK1,
                 std::vector<float> &ioState) {
    const int n = inDirection < 2 ? inWidth : inHeight;
    const float delta = (inK1 - inK0) / static_cast<float>(n);
    if (inDirection < 2) {
        forEachLine(inPixels, inWidth, inHeight, inDirection,
                    [&](const Line &inLine) { onePoleLine(inLine, inK0, delta); });
        return;
    }
    const size_t values = static_cast<size_t>(inWidth) * 4;
    ioState.assign(values, 0.0f);
    float *s = ioState.data();
    float k = inK0;
    for (int i = 0; i < inHeight; ++i) {
        const int y = inDirection == 2 ? i : inHeight - 1 - i;
        uint8_t *row = inPixels + static_cast<size_t>(y) * values;
        for (size_t c = 0; c < values; ++c) {
            s[c] = s[c] + (static_cast<float>(row[c]) - s[c]) * k;
            row[c] = floorByte(s[c]);
        }
        k = k + delta;
    }
}

// s := x k0 + s k1 on the colour bytes; each stored byte clamped into 0..alpha.
void sharpenLine(const Line &inLine, float inK0, float inK1) {
    float s[3] = {0.0f, 0.0f, 0.0f};
    uint8_t *p = inLine.first;
    for (int i = 0; i < inLine.count; ++i, p += inLine.step) {
        const int alpha = p[3];
        for (int c = 0; c < 3; ++c) {
            s[c] = static_cast<float>(p[c]) * inK0 + s[c] * inK1;
            const int v = truncToInt(s[c]);
            p[c] = static_cast<uint8_t>(v < 0 ? 0 : (v > alpha ? alpha : v));
        }
    }
}

// The colour of a filtered value record as premultiplied bytes: A = ⌊a × 255⌋, colour ⌊c × A⌋,
// each colour byte at most A.
void storeColour(uint8_t *ioPixel, const ColourValue &inColour) {
    const uint8_t alpha = floorByte(inColour.a * 255.0f);
    const float a = static_cast<float>(alpha);
    const float channels[3] = {inColour.r, inColour.g, inColour.b};
    for (int c = 0; c < 3; ++c)
        ioPixel[c] = std::min(floorByte(channels[c] * a), alpha);
    ioPixel[3] = alpha;
}

// Runs inAdjust on the unpremultiplied value of every pixel whose alpha is not 0.
template <class Fn> void forEachColour(uint8_t *inPixels, size_t inCount, Fn &&inAdjust) {
    ColourValue colour;
    for (size_t i = 0; i < inCount; ++i) {
        uint8_t *p = inPixels + i * 4;
        if (p[3] == 0)
            continue;
        ColourMath::setBytes(colour, p[0], p[1], p[2], p[3]);
        ColourMath::unpremultiply(colour);
        inAdjust(colour);
        storeColour(p, colour);
    }
}

// Adds noise n(u) × A to the colour bytes in row order, u from 1 to 2 drawn with the shared step.
template <class Fn>
void addNoiseWith(uint8_t *inPixels, size_t inCount, AM_SharedRandom::State &ioState, Fn &&inNoise) {
    for (size_t i = 0; i < inCount; ++i) {
        uint8_t *p = inPixels + i * 4;
        ioState = AM_SharedRandom::step(ioState);
        const float u = AM_SharedRandom::oneToTwoFromBits(ioState.s1);
        const int alpha = p[3];
        const float n = inNoise(u) * static_cast<float>(alpha);
        for (int c = 0; c < 3; ++c) {
            const int v = truncToInt(static_cast<float>(p[c]) + n);
            p[c] = static_cast<uint8_t>(v < 0 ? 0 : (v > alpha ? alpha : v));
        }
    }
}

// The editor's own running noise: it never advances the engine's process-wide sequence.
AM_SharedRandom::State gRunningNoise = {0, 0};

} // namespace

void AM_Context::fade(float inAmount) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    const int k = truncToInt(inAmount * 255.0f);
    if (k <= 0) {
        clear();
        return;
    }
    if (k > 254)
        return;
    const size_t bytes = static_cast<size_t>(myWidth) * myHeight * 4;
    for (size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<uint8_t>((pixels[i] * k) >> 8);
}

void AM_Context::applyMask(const AM_Context *inMask, float inAmount, bool inInvert) {
    uint8_t *pixels = getBuffer();
    if (!pixels || !inMask || !inMask->getBuffer())
        return;
    const int columns = std::min(myWidth, inMask->getWidth());
    const int rows = std::min(myHeight, inMask->getHeight());
    const uint32_t m = static_cast<uint8_t>(truncToInt(inAmount * 255.0f));
    for (int y = 0; y < rows; ++y) {
        uint8_t *row = pixels + static_cast<size_t>(y) * myWidth * 4;
        const uint8_t *maskRow = inMask->getBuffer() + static_cast<size_t>(y) * inMask->getWidth() * 4;
        for (int x = 0; x < columns; ++x) {
            const uint32_t alpha = maskRow[x * 4 + 3];
            const uint32_t f = (inInvert ? 255 - alpha : alpha) * m + 255;
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] = static_cast<uint8_t>((row[x * 4 + c] * f + 255) >> 16);
        }
    }
}

void AM_Context::alphaToGrey(const AM_Context *inSource) {
    uint8_t *pixels = getBuffer();
    if (!pixels || !inSource || !inSource->getBuffer())
        return;
    const int columns = std::min(myWidth, inSource->getWidth());
    const int rows = std::min(myHeight, inSource->getHeight());
    for (int y = 0; y < rows; ++y) {
        uint8_t *row = pixels + static_cast<size_t>(y) * myWidth * 4;
        const uint8_t *sourceRow = inSource->getBuffer() + static_cast<size_t>(y) * inSource->getWidth() * 4;
        for (int x = 0; x < columns; ++x)
            std::memset(row + x * 4, sourceRow[x * 4 + 3], 4);
    }
}

void AM_Context::desaturate() {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    const size_t count = static_cast<size_t>(myWidth) * myHeight;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * 4;
        if (p[3] == 0)
            continue;
        const float r = p[0], g = p[1], b = p[2];
        // Up to 441 for white: the length is capped at alpha to stay a premultiplied colour.
        const int length = static_cast<int>(std::sqrt(r * r + g * g + b * b));
        p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(length, static_cast<int>(p[3])));
    }
}

void AM_Context::blur(float inLeft, float inRight, float inDown, float inUp) {
    blurWeighted(inLeft, inRight, inDown, inUp, inLeft, inRight, inDown, inUp);
}

void AM_Context::blurWeighted(float inLeft0, float inRight0, float inDown0, float inUp0, float inLeft1,
                              float inRight1, float inDown1, float inUp1) {
    uint8_t *pixels = getBuffer();
    if (!pixels || myWidth <= 0 || myHeight <= 0)
        return;
    const float starts[4] = {inLeft0, inRight0, inDown0, inUp0};
    const float ends[4] = {inLeft1, inRight1, inDown1, inUp1};
    for (int direction = 0; direction < 4; ++direction) {
        if (starts[direction] > 0.0f || ends[direction] > 0.0f)
            onePolePass(pixels, myWidth, myHeight, direction, 1.0f - starts[direction],
                        1.0f - ends[direction], myFilterLine);
    }
}

void AM_Context::blurPasses(float inCoefficient, float inSelector) {
    uint8_t *pixels = getBuffer();
    if (!pixels || myWidth <= 0 || myHeight <= 0)
        return;
    const float k = 1.0f - inCoefficient;
    int n = truncToInt(std::floor(3.0f * inSelector));
    if (n == 3)
        n = 2;
    if (n == 0 || n == 2) {
        onePolePass(pixels, myWidth, myHeight, 0, k, k, myFilterLine);
        onePolePass(pixels, myWidth, myHeight, 1, k, k, myFilterLine);
    }
    if (n == 0 || n == 1) {
        onePolePass(pixels, myWidth, myHeight, 2, k, k, myFilterLine);
        onePolePass(pixels, myWidth, myHeight, 3, k, k, myFilterLine);
    }
}

void AM_Context::adjustBrightnessContrast(float inBrightness, float inContrast) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    const float gain = inContrast + 1.0f;
    const auto adjust = [&](float inChannel) {
        const float c = (inChannel - 0.5f) * gain + inBrightness + 0.5f;
        return c <= 0.0f ? 0.0f : (c >= 1.0f ? 1.0f : (c == c ? c : 0.0f));
    };
    forEachColour(pixels, static_cast<size_t>(myWidth) * myHeight, [&](ColourValue &ioColour) {
        ioColour.r = adjust(ioColour.r);
        ioColour.g = adjust(ioColour.g);
        ioColour.b = adjust(ioColour.b);
    });
}

void AM_Context::adjustGamma(float inGamma) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    uint32_t table[256];
    const double exponent = 1.0 / static_cast<double>(inGamma);
    for (int i = 0; i < 256; ++i) {
        const double v = std::floor(std::pow(i / 255.0, exponent) * 255.0 + 0.5);
        table[i] = v >= 0.0 ? static_cast<uint32_t>(std::min(v, 255.0)) : 0; // NaN and below 0 give 0
    }
    const size_t count = static_cast<size_t>(myWidth) * myHeight;
    for (size_t i = 0; i < count; ++i) {
        uint8_t *p = pixels + i * 4;
        const uint32_t alpha = p[3];
        for (int c = 0; c < 3; ++c) {
            uint32_t index = p[c];
            if (alpha > 0 && alpha < 255)
                index = std::min<uint32_t>((alpha / 2 + 255 * index) / alpha, 255);
            p[c] = static_cast<uint8_t>((table[index] * alpha + 255) >> 8);
        }
    }
}

void AM_Context::gaussianBlur(float inRadius) {
    uint8_t *pixels = getBuffer();
    if (!pixels || myWidth <= 0 || myHeight <= 0)
        return;
    // Script radii are taken as they are read, but the kernel keeps at most 31 taps.
    float radius = inRadius >= 1.0f ? inRadius : 1.0f;
    radius = std::min(radius, std::nextafter(15.5f, 0.0f));
    const int taps = 2 * static_cast<int>(std::floor(radius + 0.5f)) + 1;
    const int half = taps / 2;
    const float sigma = radius / 3.0f;
    float weights[kMaxGaussianTaps];
    float sum = 0.0f;
    const float norm = std::sqrt(2.0f * static_cast<float>(M_PI) * sigma * sigma);
    for (int d = 0; d <= half; ++d) {
        const float w = std::exp(-static_cast<float>(d * d) / (2.0f * sigma * sigma)) / norm;
        weights[half + d] = w;
        weights[half - d] = w;
    }
    for (int t = 0; t < taps; ++t)
        sum += weights[t];
    for (int t = 0; t < taps; ++t)
        weights[t] /= sum;

    myFilterLine.resize(static_cast<size_t>(std::max(myWidth, myHeight)) * 4);
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(myWidth) * 4;
    const auto pass = [&](uint8_t *inFirst, ptrdiff_t inStep, int inCount) {
        float *line = myFilterLine.data();
        for (int i = 0; i < inCount; ++i) {
            float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int t = 0; t < taps; ++t) {
                const int at = i - half + t;
                if (at < 0 || at >= inCount)
                    continue; // outside reads as zero
                const uint8_t *p = inFirst + at * inStep;
                for (int c = 0; c < 4; ++c)
                    s[c] += weights[t] * static_cast<float>(p[c]);
            }
            s[3] = std::min(s[3], 255.0f);
            for (int c = 0; c < 3; ++c)
                s[c] = std::min(s[c], s[3]);
            std::copy(s, s + 4, line + i * 4);
        }
        for (int i = 0; i < inCount; ++i) {
            uint8_t *p = inFirst + i * inStep;
            for (int c = 0; c < 4; ++c)
                p[c] = saturateByte(line[i * 4 + c]);
        }
    };
    for (int y = 0; y < myHeight; ++y)
        pass(pixels + y * rowBytes, 4, myWidth);
    for (int x = 0; x < myWidth; ++x)
        pass(pixels + x * 4, rowBytes, myHeight);
}

void AM_Context::sharpen(float inAmount) {
    uint8_t *pixels = getBuffer();
    if (!pixels || myWidth <= 0 || myHeight <= 0)
        return;
    const float k0 = 1.0f - inAmount;
    const float k1 = -inAmount;
    for (int direction = 0; direction < 4; ++direction)
        forEachLine(pixels, myWidth, myHeight, direction,
                    [&](const Line &inLine) { sharpenLine(inLine, k0, k1); });
}

void AM_Context::addNoise(float inAmount, int inSeed) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    // The low 32 bits of the product, also for negative seeds.
    AM_SharedRandom::State state = {0, static_cast<uint32_t>(static_cast<int64_t>(inSeed) * 286734)};
    const float spread = (0.6f * inAmount) * (0.6f * inAmount);
    addNoiseWith(pixels, static_cast<size_t>(myWidth) * myHeight, state,
                 [spread](float inU) { return (inU - 1.5f) * spread; });
}

void AM_Context::addRunningNoise(float inAmount) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    addNoiseWith(pixels, static_cast<size_t>(myWidth) * myHeight, gRunningNoise,
                 [inAmount](float inU) { return (inU - 1.0f) * 2.0f * inAmount - inAmount; });
}

void AM_Context::colorize(float inHue, float inSaturation) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    forEachColour(pixels, static_cast<size_t>(myWidth) * myHeight, [&](ColourValue &ioColour) {
        ColourMath::rgbToHsv(ioColour);
        ioColour.hue = inHue;
        ioColour.saturation = inSaturation;
        ColourMath::hsvToRgb(ioColour);
    });
}

void AM_Context::adjustHSV(float inHueShift, float inSaturationFactor, float inValueFactor) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    forEachColour(pixels, static_cast<size_t>(myWidth) * myHeight, [&](ColourValue &ioColour) {
        ColourMath::rgbToHsv(ioColour);
        ColourMath::adjustHsv(ioColour, inHueShift, inSaturationFactor, inValueFactor);
        ColourMath::hsvToRgb(ioColour);
    });
}
