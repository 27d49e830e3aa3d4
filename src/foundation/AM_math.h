#pragma once
// Shared math of the engine: the 4-lane constants every vector loop loads, the fast log/exp
// approximations the modules compute pitch, gain and delay with, float-part helpers, lane helpers
// and the buffer sanitisers. The approximations are part of the sound: change nothing here without
// checking the bit-exact tests, stored presets depend on these exact roundings.

#include <bit>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

#include "foundation/AM_Simd.h"

namespace AM_math {

// ---------------------------------------------------------------------------------------------
// Constants. Deliberately internal linkage: every source unit holds its own copy, filled when the
// library loads, so no unit depends on another unit's static initialisation order.

static const __m128 kZero4 = {0.0f, 0.0f, 0.0f, 0.0f};
static const __m128 kHalf4 = {0.5f, 0.5f, 0.5f, 0.5f};
static const __m128 kOne4 = {1.0f, 1.0f, 1.0f, 1.0f};
static const __m128 kFour4 = {4.0f, 4.0f, 4.0f, 4.0f};
// The bit pattern of 12582912.0f (1.5 * 2^23) as integers: subtracting it from the bits of
// (y + 12582912.0f) yields round(y).
static const __m128i kRoundMagicInt4 = {0x4B4000004B400000LL, 0x4B4000004B400000LL};
// Lanes: upper clip, lower clip, 27, 9 of the rational tanh x(27 + x^2) / (27 + 9x^2).
static const __m128 kTanhClip4 = {3.2825f, -3.2825f, 27.0f, 9.0f};
// Lane 0 the rounding constant, lanes 1-3 the linear, quadratic and cubic coefficient of the
// shared cubic 2^x; broadcast the lanes with VF_LOAD_CONSTANTS.
static const __m128 kExp2Poly4 = {12582912.0f, 0.696065664f, 0.224494338f, 0.0794402361f};

// 1 / ln 2, taken from the runtime's logf at load time.
static const float kLog2e = 1.0f / logf(2.0f);

// Polyphase half-band all-pass coefficients, one vector per section: {a, a, b, b} with branch A
// for two channels in lanes 0 and 1 and branch B in lanes 2 and 3.
constexpr int kHalfband4Sections = 2;
constexpr int kHalfband12SteepSections = 6;
static const __m128 kHalfband4[kHalfband4Sections] = {
    {0.120732121f, 0.120732121f, 0.390362173f, 0.390362173f},
    {0.663202047f, 0.663202047f, 0.890786827f, 0.890786827f},
};
static const __m128 kHalfband12Steep[kHalfband12SteepSections] = {
    {0.0366815031f, 0.0366815031f, 0.136547625f, 0.136547625f},
    {0.274631768f, 0.274631768f, 0.423138618f, 0.423138618f},
    {0.561098993f, 0.561098993f, 0.677540064f, 0.677540064f},
    {0.769741833f, 0.769741833f, 0.839889646f, 0.839889646f},
    {0.89226079f, 0.89226079f, 0.931541979f, 0.931541979f},
    {0.962094545f, 0.962094545f, 0.987816393f, 0.987816393f},
};

// ---------------------------------------------------------------------------------------------
// Lane helpers.

// Lane i of the result is lane Si of v; a selection may repeat lanes.
template <int S0, int S1, int S2, int S3> inline __m128 shuffle(__m128 v) {
    static_assert(S0 >= 0 && S0 < 4 && S1 >= 0 && S1 < 4 && S2 >= 0 && S2 < 4 && S3 >= 0 && S3 < 4);
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(S3, S2, S1, S0));
}

// ---------------------------------------------------------------------------------------------
// Float parts.

inline std::uint32_t floatBits(float x) {
    return std::bit_cast<std::uint32_t>(x);
}
inline float floatFromBits(std::uint32_t b) {
    return std::bit_cast<float>(b);
}

// Unbiased base-2 exponent, sign ignored: 7 and -7 give 2.
inline int getFloatExponent(float x) {
    return int((floatBits(x) >> 23) & 0xFF) - 127;
}
// x scaled into [1, 2) in magnitude, sign kept.
inline float getFloatMantissa(float x) {
    return floatFromBits((floatBits(x) & 0x807FFFFFu) | 0x3F800000u);
}
// The mantissa with inExponent added to its exponent field.
inline float getFloat(int inExponent, float inMantissa) {
    return floatFromBits(floatBits(inMantissa) + (std::uint32_t(inExponent) << 23));
}

// ---------------------------------------------------------------------------------------------
// Fast approximations.

// The largest argument whose integer part still fits the exponent field (just below 128), and the
// smallest that still gives a normal result.
constexpr float kFastExp2Max = 127.99999237060546875f;
constexpr float kFastExp2Min = -126.0f;

// Approximately 2^x, relative error at most 1.5e-4. Arguments outside [-126, 128) are clamped
// (NaN to the lower end) so the result stays a finite positive float.
inline float fastExp2(float x) {
    x = x >= kFastExp2Min ? x : kFastExp2Min;
    x = x <= kFastExp2Max ? x : kFastExp2Max;
    // n = round(x - 0.5) ties to even, read from the bits of the sum with 1.5 * 2^23.
    const float shifted = (x - 0.5f) + 12582912.0f;
    const std::int32_t n = std::int32_t(floatBits(shifted) - 0x4B400000u);
    const float f = x - float(n);
    const float p = ((0.0794402361f * f + 0.224494338f) * f + 0.696065664f) * f + 1.0f;
    return floatFromBits(floatBits(p) + (std::uint32_t(n) << 23));
}

// fastExp2 per lane (no clamping: vector callers keep their arguments in range).
inline __m128 fastExp2x4(__m128 x) {
    return AM_simd::fastExp2(x);
}

// Approximately log2(x), absolute error at most 0.0097; 0 for x <= 0 and NaN. Inline: a call out
// of a sample loop makes the loop keep its recursions on the stack, as the call may clobber them.
inline float fastLog2(float x) {
    if (!(x > 0.0f))
        return 0.0f;
    const std::uint32_t bits = floatBits(x);
    const int biasedExponent = int((bits & 0x7F800000u) >> 23);
    const float m = floatFromBits((bits & 0x007FFFFFu) | 0x3F800000u);
    // The quadratic stands for log2(m) + 1, exact at m = 1 and m = 2.
    const float quadratic = (2.0f - m * 0.333333343f) * m - 0.666666687f;
    return float(biasedExponent - 128) + quadratic;
}

// Linear gain of a decibel value through fastExp2(dB * 0.16562499); 0 below -120 dB and for NaN.
float dBToGain(float inDecibels);

// Note number to Hz with note 69 = 110 Hz (the DSP kit's scale, 24 notes below MIDI's). Octaves
// are capped at 121 above note 69 (about note 1521) so the product with 110 stays finite.
inline float NoteToFrequency(float inNote) {
    const float octaves = (inNote - 69.0f) * 0.0833333358f;
    return 110.0f * fastExp2(octaves > 121.0f ? 121.0f : octaves);
}

// The largest angle (radians per sample, 2 pi f / rate) any filter design takes from a parameter:
// just below Nyquist (pi), where the polynomial sine and cosine of the designs still give stable
// poles. A cutoff that suits 44.1 kHz lies above Nyquist at 8 or 22.05 kHz; every design clamps
// its angle here, a NaN included.
constexpr float kMaxDesignOmega = 3.01f;
inline float belowNyquist(float inOmega) {
    return inOmega < kMaxDesignOmega ? inOmega : kMaxDesignOmega;
}
// The same limit for designs that take hertz: the highest frequency at a sample rate.
inline float belowNyquistHz(float inFrequency, float inSampleRate) {
    const float limit = kMaxDesignOmega * 0.159154937f * inSampleRate;
    return inFrequency < limit ? inFrequency : limit;
}

// Hz to a note number with 440 Hz = note 69 (MIDI's scale); not the inverse of NoteToFrequency.
float FrequencyToNote(float inFrequency);

// Saturating tanh-like curve x(27 + x^2) / (27 + 9x^2) on x clipped to +-3.2825; uses the
// processor's reciprocal estimate with one Newton step, so the last bits depend on the processor.
inline __m128 tanhRational4(__m128 inX) {
    using AM_simd::Float4;
    const Float4 clip = kTanhClip4, k27 = clip.broadcast<2>(), k9 = clip.broadcast<3>();
    const Float4 x = AM_simd::max(AM_simd::min(inX, clip.broadcast<0>()), clip.broadcast<1>());
    const Float4 x2 = x * x;
    const Float4 d = k9 * x2 + k27;
    const Float4 q = (k27 + x2) * x;
    Float4 r = AM_simd::reciprocalEstimate(d);
    r = r - (r * d - Float4(kOne4)) * r;
    return q * r;
}

// ---------------------------------------------------------------------------------------------
// Sanitisers: every element whose exponent field is 0 or 255 (zero, subnormal, infinity, NaN)
// becomes +0; normal numbers stay untouched.

// *inCount elements, read once.
void flushDenormals(float *ioData, const int *inCount);
// inCount 4-float vectors; a count of 0 or less does nothing.
void flushDenormals4(__m128 *ioData, int inCount);
// One 4-float vector with the rule applied, inline for loops that flush what they pass on.
inline __m128 flushedDenormals4(__m128 inX) {
    const __m128 mask = _mm_castsi128_ps(_mm_set1_epi32(0x7F800000));
    const __m128 exponent = _mm_and_ps(inX, mask);
    return _mm_and_ps(inX,
                      _mm_and_ps(_mm_cmpgt_ps(exponent, _mm_setzero_ps()), _mm_cmplt_ps(exponent, mask)));
}

// Whether two floats have the same bits, so -0 and every NaN count as values of their own (keys of
// kept coefficients compare this way).
inline bool sameBits(float inA, float inB) {
    return std::bit_cast<uint32_t>(inA) == std::bit_cast<uint32_t>(inB);
}

// Zero or a normal number: neither subnormal, infinite nor not a number.
inline bool isNormalOrZero(float inValue) {
    const int c = std::fpclassify(inValue);
    return c == FP_ZERO || c == FP_NORMAL;
}

// ln 0.01: a time constant's decay reaches 1 % in its time.
constexpr float kLn001 = -4.6051702f;

} // namespace AM_math

// True only when all four lanes compare equal.
inline bool allEqual(__m128 a, __m128 b) {
    return _mm_movemask_ps(_mm_cmpeq_ps(a, b)) == 0xF;
}

// Splits one vector into four broadcasts: out0 repeats lane 0 of inVector, out1 lane 1, and so on.
#define VF_LOAD_CONSTANTS(inVector, out0, out1, out2, out3)                                                  \
    do {                                                                                                     \
        const __m128 vfSource_ = (inVector);                                                                 \
        (out0) = AM_math::shuffle<0, 0, 0, 0>(vfSource_);                                                    \
        (out1) = AM_math::shuffle<1, 1, 1, 1>(vfSource_);                                                    \
        (out2) = AM_math::shuffle<2, 2, 2, 2>(vfSource_);                                                    \
        (out3) = AM_math::shuffle<3, 3, 3, 3>(vfSource_);                                                    \
    } while (0)
