// The context's pixel filters: fades, masks, one-pole and Gaussian blurs, sharpening, grain and
// colour adjustments, straight on the premultiplied surface. Values come from GUI scripts, so every
// float that becomes an integer is saturated first, and every stored colour byte is kept at or
// below its alpha: the blend modes and the gamma table rely on that.
#include "gui/draw/AM_Context.h"

#include "foundation/AM_SharedRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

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

// Lane-by-lane forms of the scalar steps, four pixels at a time. SSE2 rounds every lane as the
// scalar instruction does, so each lane gives the bits the scalar code gives; where a scalar step
// compares, the lanes pick with masks in the same order.
namespace lanes {

inline __m128 select(__m128 inMask, __m128 inYes, __m128 inNo) {
    return _mm_or_ps(_mm_and_ps(inMask, inYes), _mm_andnot_ps(inMask, inNo));
}

// std::floor without SSE4.1: truncation moved down where it rose. Lanes of 2^23 or more, NaN and
// infinities are whole already, and a zero keeps its sign.
inline __m128 floorOf(__m128 inValue) {
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(inValue));
    const __m128 down = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, inValue), _mm_set1_ps(1.0f)));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), inValue);
    const __m128 whole =
        _mm_or_ps(_mm_cmpnlt_ps(magnitude, _mm_set1_ps(8388608.0f)), _mm_cmpeq_ps(inValue, _mm_setzero_ps()));
    return select(whole, inValue, down);
}

// ⌊value⌋ into 0..255 (NaN gives 0): clamped first, then truncated (on 0..255 the floor).
inline __m128i floorByte(__m128 inValue) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(inValue, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

// The smaller of two lanes of 0..255 (the upper 16 bits of both are 0).
inline __m128i minBytes(__m128i inA, __m128i inB) {
    return _mm_min_epi16(inA, inB);
}

// std::max(a, b) is a < b ? b : a, which maxps gives with its operands swapped; so for min.
inline __m128 stdMax(__m128 inA, __m128 inB) {
    return _mm_max_ps(inB, inA);
}
inline __m128 stdMin(__m128 inA, __m128 inB) {
    return _mm_min_ps(inB, inA);
}
// std::clamp(v, lo, hi) with lo < hi, NaN passing through.
inline __m128 clamp(__m128 inValue, __m128 inLow, __m128 inHigh) {
    return _mm_max_ps(inLow, _mm_min_ps(inHigh, inValue));
}

// Four straight colours as ColourMath keeps them: r, g, b, a and hue, saturation, value.
struct Colours {
    __m128 r, g, b, a;
    __m128 hue, saturation, value;
};

// setBytes then unpremultiply on four packed pixels (R in the low byte).
inline Colours unpremultiplied(__m128i inPixels) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128 unit = _mm_set1_ps(kColourByteToUnit);
    Colours colours;
    colours.r = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(inPixels, byte)), unit);
    colours.g = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(inPixels, 8), byte)), unit);
    colours.b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(inPixels, 16), byte)), unit);
    colours.a = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(inPixels, 24)), unit);
    colours.r = _mm_div_ps(colours.r, colours.a);
    colours.g = _mm_div_ps(colours.g, colours.a);
    colours.b = _mm_div_ps(colours.b, colours.a);
    colours.hue = colours.saturation = colours.value = _mm_setzero_ps();
    return colours;
}

// storeColour: A = ⌊a × 255⌋, each colour byte ⌊c × A⌋ at most A, packed back.
inline __m128i premultiplied(const Colours &inColours) {
    const __m128i alpha = floorByte(_mm_mul_ps(inColours.a, _mm_set1_ps(255.0f)));
    const __m128 a = _mm_cvtepi32_ps(alpha);
    const __m128i r = minBytes(floorByte(_mm_mul_ps(inColours.r, a)), alpha);
    const __m128i g = minBytes(floorByte(_mm_mul_ps(inColours.g, a)), alpha);
    const __m128i b = minBytes(floorByte(_mm_mul_ps(inColours.b, a)), alpha);
    return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                        _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(alpha, 24)));
}

// ColourMath::rgbToHsv.
inline void rgbToHsv(Colours &ioColours) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 r = ioColours.r, g = ioColours.g, b = ioColours.b;
    const __m128 maximum = stdMax(r, stdMax(g, b));
    const __m128 delta = _mm_sub_ps(maximum, stdMin(r, stdMin(g, b)));
    ioColours.value = maximum;
    ioColours.saturation = select(_mm_cmpgt_ps(maximum, zero), _mm_div_ps(delta, maximum), zero);
    const __m128 rIsMax = _mm_cmpeq_ps(r, maximum);
    const __m128 gIsMax = _mm_cmpeq_ps(g, maximum);
    const __m128 numerator =
        select(rIsMax, _mm_sub_ps(g, b), select(gIsMax, _mm_sub_ps(b, r), _mm_sub_ps(r, g)));
    __m128 hue = _mm_div_ps(numerator, delta);
    hue = select(rIsMax, hue, _mm_add_ps(hue, select(gIsMax, _mm_set1_ps(2.0f), _mm_set1_ps(4.0f))));
    hue = _mm_mul_ps(hue, _mm_set1_ps(60.0f));
    hue = select(_mm_cmplt_ps(hue, zero), _mm_add_ps(hue, _mm_set1_ps(360.0f)), hue);
    ioColours.hue = select(_mm_cmpeq_ps(delta, zero), zero, hue);
}

// ColourMath::adjustHsv.
inline void adjustHsv(Colours &ioColours, __m128 inHueShift, __m128 inSaturationFactor,
                      __m128 inValueFactor) {
    const __m128 full = _mm_set1_ps(360.0f);
    __m128 hue = _mm_add_ps(ioColours.hue, inHueShift);
    hue = select(_mm_cmplt_ps(hue, _mm_setzero_ps()), _mm_add_ps(hue, full), hue);
    ioColours.hue = select(_mm_cmpge_ps(hue, full), _mm_sub_ps(hue, full), hue);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    ioColours.saturation = clamp(_mm_mul_ps(ioColours.saturation, inSaturationFactor), zero, one);
    ioColours.value = clamp(_mm_mul_ps(ioColours.value, inValueFactor), zero, one);
}

// ColourMath::hsvToRgb.
inline void hsvToRgb(Colours &ioColours) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 s = _mm_max_ps(_mm_setzero_ps(), ioColours.saturation); // s < 0 ? 0 : s
    const __m128 v = ioColours.value;
    const __m128 hue =
        select(_mm_cmpge_ps(ioColours.hue, _mm_set1_ps(360.0f)), _mm_setzero_ps(), ioColours.hue);
    const __m128 h = _mm_mul_ps(hue, _mm_set1_ps(0.016666668f));
    const __m128 floorH = floorOf(h);
    const __m128i i = _mm_cvttps_epi32(floorH);
    const __m128 f = _mm_sub_ps(h, floorH);
    const __m128 p = _mm_mul_ps(_mm_sub_ps(one, s), v);
    const __m128 q = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(s, f)), v);
    const __m128 t = _mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(s, _mm_sub_ps(one, f))), v);
    // The sextant's picks per channel (sextant 5 and every value outside 0..4 take the last).
    const auto sextant = [&](int inSextant) {
        return _mm_castsi128_ps(_mm_cmpeq_epi32(i, _mm_set1_epi32(inSextant)));
    };
    const __m128 s0 = sextant(0), s1 = sextant(1), s2 = sextant(2), s3 = sextant(3), s4 = sextant(4);
    const __m128 r = select(s1, q, select(_mm_or_ps(s2, s3), p, select(s4, t, v)));
    const __m128 g = select(s0, t, select(_mm_or_ps(s1, s2), v, select(s3, q, p)));
    const __m128 b = select(_mm_or_ps(s0, s1), p, select(s2, t, select(_mm_or_ps(s3, s4), v, q)));
    ioColours.r = r;
    ioColours.g = g;
    ioColours.b = b;
}

} // namespace lanes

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

// One pixel's four bytes as float lanes, and back through floorByte.
__m128 pixelLanes(const uint8_t *inPixel) {
    int32_t word;
    std::memcpy(&word, inPixel, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
}
void storePixel(uint8_t *outPixel, __m128 inValue) {
    const __m128i bytes = lanes::floorByte(inValue);
    const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes));
    std::memcpy(outPixel, &word, 4);
}

// s := s + (x − s) k on all four channels, k moving by inDelta after each pixel; s starts at 0.
// N lines of one length and direction run side by side, so their running states overlap in time.
template <int N> void onePoleLines(const Line *inLines, float inK, float inDelta) {
    __m128 s[N];
    uint8_t *p[N];
    for (int n = 0; n < N; ++n) {
        s[n] = _mm_setzero_ps();
        p[n] = inLines[n].first;
    }
    float k = inK;
    for (int i = 0; i < inLines[0].count; ++i) {
        const __m128 kLanes = _mm_set1_ps(k);
        for (int n = 0; n < N; ++n) {
            s[n] = _mm_add_ps(s[n], _mm_mul_ps(_mm_sub_ps(pixelLanes(p[n]), s[n]), kLanes));
            storePixel(p[n], s[n]);
            p[n] += inLines[n].step;
        }
        k = k + inDelta;
    }
}

// The same step on a whole row of values, each with its own running state.
void onePoleRow(uint8_t *ioRow, float *ioState, size_t inValues, float inK) {
    const __m128 k = _mm_set1_ps(inK);
    const __m128i zero = _mm_setzero_si128();
    size_t c = 0;
    for (; c + 16 <= inValues; c += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ioRow + c));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        __m128i out[4];
        for (int q = 0; q < 4; ++q) {
            __m128 s = _mm_loadu_ps(ioState + c + q * 4);
            s = _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(words[q]), s), k));
            _mm_storeu_ps(ioState + c + q * 4, s);
            out[q] = lanes::floorByte(s);
        }
        const __m128i packed =
            _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ioRow + c), packed);
    }
    for (; c < inValues; c += 4) {
        __m128 s = _mm_loadu_ps(ioState + c);
        s = _mm_add_ps(s, _mm_mul_ps(_mm_sub_ps(pixelLanes(ioRow + c), s), k));
        _mm_storeu_ps(ioState + c, s);
        storePixel(ioRow + c, s);
    }
}

// Rows run four lines at a time; columns run row by row with one running state per column and
// channel, so the surface is read in memory order. Each line sees the same arithmetic either way.
void onePolePass(uint8_t *inPixels, int inWidth, int inHeight, int inDirection, float inK0, float inK1,
                 std::vector<float> &ioState) {
    const int n = inDirection < 2 ? inWidth : inHeight;
    const float delta = (inK1 - inK0) / static_cast<float>(n);
    const size_t values = static_cast<size_t>(inWidth) * 4;
    if (inDirection < 2) {
        Line lines[4];
        int pending = 0;
        forEachLine(inPixels, inWidth, inHeight, inDirection, [&](const Line &inLine) {
            lines[pending++] = inLine;
            if (pending == 4) {
                onePoleLines<4>(lines, inK0, delta);
                pending = 0;
            }
        });
        for (int l = 0; l < pending; ++l)
            onePoleLines<1>(lines + l, inK0, delta);
        return;
    }
    ioState.assign(values, 0.0f);
    float k = inK0;
    for (int i = 0; i < inHeight; ++i) {
        const int y = inDirection == 2 ? i : inHeight - 1 - i;
        onePoleRow(inPixels + static_cast<size_t>(y) * values, ioState.data(), values, k);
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

// Runs inFn on blocks of four pixels with the number of real pixels in the block; the last few
// pixels go through a zero-padded block.
template <class Fn> void forEachBlock(uint8_t *inPixels, size_t inCount, Fn &&inFn) {
    size_t i = 0;
    for (; i + 4 <= inCount; i += 4)
        inFn(inPixels + i * 4, 4);
    if (i < inCount) {
        alignas(16) uint8_t padded[16] = {};
        std::memcpy(padded, inPixels + i * 4, (inCount - i) * 4);
        inFn(padded, static_cast<int>(inCount - i));
        std::memcpy(inPixels + i * 4, padded, (inCount - i) * 4);
    }
}

__m128i loadBlock(const uint8_t *inBlock) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(inBlock));
}

// The result where the pixel's alpha is not 0, the pixel as it was where it is.
void storeBlock(uint8_t *outBlock, __m128i inPixels, __m128i inResult) {
    const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(inPixels, 24), _mm_setzero_si128());
    const __m128i kept = _mm_or_si128(_mm_and_si128(clear, inPixels), _mm_andnot_si128(clear, inResult));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(outBlock), kept);
}

// Runs inAdjust on the unpremultiplied colours of four pixels at a time and stores them back
// premultiplied (A = ⌊a × 255⌋, colour ⌊c × A⌋, each colour byte at most A). Pixels whose alpha is
// 0 stay as they are.
template <class Fn> void forEachColour(uint8_t *inPixels, size_t inCount, Fn &&inAdjust) {
    forEachBlock(inPixels, inCount, [&](uint8_t *ioBlock, int) {
        const __m128i pixels = loadBlock(ioBlock);
        lanes::Colours colours = lanes::unpremultiplied(pixels);
        inAdjust(colours);
        storeBlock(ioBlock, pixels, lanes::premultiplied(colours));
    });
}

// Adds noise n(u) × A to the colour bytes in row order, u from 1 to 2 drawn with the shared step
// (one step per pixel, so the sequence runs on exactly as far as the pixels go).
template <class Fn>
void addNoiseWith(uint8_t *inPixels, size_t inCount, AM_SharedRandom::State &ioState, Fn &&inNoise) {
    forEachBlock(inPixels, inCount, [&](uint8_t *ioBlock, int inPixelCount) {
        float u[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int k = 0; k < inPixelCount; ++k) {
            ioState = AM_SharedRandom::step(ioState);
            u[k] = AM_SharedRandom::oneToTwoFromBits(ioState.s1);
        }
        const __m128i pixels = loadBlock(ioBlock);
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128i alpha = _mm_srli_epi32(pixels, 24);
        const __m128 n = _mm_mul_ps(inNoise(_mm_setr_ps(u[0], u[1], u[2], u[3])), _mm_cvtepi32_ps(alpha));
        // Saturating truncation then 0..alpha is floorByte then alpha: below 1 both give 0.
        const auto noisy = [&](__m128i inChannel) {
            return lanes::minBytes(lanes::floorByte(_mm_add_ps(_mm_cvtepi32_ps(inChannel), n)), alpha);
        };
        const __m128i r = noisy(_mm_and_si128(pixels, byte));
        const __m128i g = noisy(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
        const __m128i b = noisy(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte));
        const __m128i result = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)),
                                            _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(alpha, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(ioBlock), result);
    });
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
    forEachBlock(pixels, static_cast<size_t>(myWidth) * myHeight, [](uint8_t *ioBlock, int) {
        const __m128i pixels = loadBlock(ioBlock);
        const __m128i byte = _mm_set1_epi32(0xFF);
        const __m128 r = _mm_cvtepi32_ps(_mm_and_si128(pixels, byte));
        const __m128 g = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 8), byte));
        const __m128 b = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, 16), byte));
        const __m128i alpha = _mm_srli_epi32(pixels, 24);
        // Up to 441 for white: the length is capped at alpha to stay a premultiplied colour.
        const __m128 squares = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r, r), _mm_mul_ps(g, g)), _mm_mul_ps(b, b));
        const __m128i grey = lanes::minBytes(_mm_cvttps_epi32(_mm_sqrt_ps(squares)), alpha);
        const __m128i result =
            _mm_or_si128(_mm_or_si128(grey, _mm_slli_epi32(grey, 8)),
                         _mm_or_si128(_mm_slli_epi32(grey, 16), _mm_slli_epi32(alpha, 24)));
        storeBlock(ioBlock, pixels, result);
    });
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
    const __m128 gain = _mm_set1_ps(inContrast + 1.0f);
    const __m128 brightness = _mm_set1_ps(inBrightness);
    const __m128 half = _mm_set1_ps(0.5f);
    // c := (c − 0.5) gain + brightness + 0.5 held to 0..1, NaN giving 0.
    const auto adjust = [&](__m128 inChannel) {
        const __m128 c =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(inChannel, half), gain), brightness), half);
        return _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    };
    forEachColour(pixels, static_cast<size_t>(myWidth) * myHeight, [&](lanes::Colours &ioColours) {
        ioColours.r = adjust(ioColours.r);
        ioColours.g = adjust(ioColours.g);
        ioColours.b = adjust(ioColours.b);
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
    const __m128 half = _mm_set1_ps(1.5f), scale = _mm_set1_ps(spread);
    addNoiseWith(pixels, static_cast<size_t>(myWidth) * myHeight, state,
                 [&](__m128 inU) { return _mm_mul_ps(_mm_sub_ps(inU, half), scale); });
}

void AM_Context::addRunningNoise(float inAmount) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), amount = _mm_set1_ps(inAmount);
    addNoiseWith(pixels, static_cast<size_t>(myWidth) * myHeight, gRunningNoise, [&](__m128 inU) {
        return _mm_sub_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(inU, one), two), amount), amount);
    });
}

void AM_Context::colorize(float inHue, float inSaturation) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    const __m128 hue = _mm_set1_ps(inHue), saturation = _mm_set1_ps(inSaturation);
    forEachColour(pixels, static_cast<size_t>(myWidth) * myHeight, [&](lanes::Colours &ioColours) {
        lanes::rgbToHsv(ioColours);
        ioColours.hue = hue;
        ioColours.saturation = saturation;
        lanes::hsvToRgb(ioColours);
    });
}

void AM_Context::adjustHSV(float inHueShift, float inSaturationFactor, float inValueFactor) {
    uint8_t *pixels = getBuffer();
    if (!pixels)
        return;
    const __m128 shift = _mm_set1_ps(inHueShift);
    const __m128 saturation = _mm_set1_ps(inSaturationFactor), value = _mm_set1_ps(inValueFactor);
    forEachColour(pixels, static_cast<size_t>(myWidth) * myHeight, [&](lanes::Colours &ioColours) {
        lanes::rgbToHsv(ioColours);
        lanes::adjustHsv(ioColours, shift, saturation, value);
        lanes::hsvToRgb(ioColours);
    });
}
