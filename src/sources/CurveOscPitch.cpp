#include "sources/CurveOscPitch.h"

#include "foundation/AM_Simd.h"

#include <bit>
#include <cmath>
#include <cstdint>

using AM_simd::Float4;
using AM_simd::Int4;

namespace CurveOscPitch {

// Rows 0 and 12 are the stored originals; the others are cubics through the four Chebyshev nodes
// of [0, 1], fitted once in double and rounded to float (largest relative error about 1.2e-7;
// the two originals reach about 1.4e-6).
const float kCubicRows[16][4] = {
    {0.0108642578f, 0.234680176f, 11.337616f, 261.62558f},
    {0.00378335523f, 0.256323993f, 11.8358765f, 273.20871f},
    {0.00395085849f, 0.26767242f, 12.3598948f, 285.304688f},
    {0.0041257781f, 0.279523313f, 12.907114f, 297.936218f},
    {0.00430844165f, 0.291898847f, 13.4785614f, 311.126984f},
    {0.00449919282f, 0.304822326f, 14.0753078f, 324.901764f},
    {0.00469838921f, 0.31831795f, 14.6984749f, 339.286377f},
    {0.00490640476f, 0.33241111f, 15.3492317f, 354.307861f},
    {0.0051236297f, 0.347128183f, 16.028801f, 369.994415f},
    {0.00535047241f, 0.362496883f, 16.7384567f, 386.375488f},
    {0.00558735803f, 0.37854597f, 17.4795303f, 403.481781f},
    {0.00583473127f, 0.395305634f, 18.2534161f, 421.345428f},
    {0.0182800293f, 0.39465332f, 19.0675201f, 440.000031f},
    {0.00636281958f, 0.431083858f, 19.9054909f, 459.480469f},
    {0.00664452557f, 0.450169563f, 20.7867832f, 479.823395f},
    {0.00693870382f, 0.470100284f, 21.7070923f, 501.066986f},
};

namespace {

constexpr float kInverse192 = 0.0052083335f;
// Octaves the result can take and stay a finite, normal float (P_s is below 2^9).
constexpr int kLowestOctave = -119;
constexpr int kHighestOctave = 125;

// 2^(octave - 7) times the segment's cubic at the fraction, from the 23 fraction bits F of
// v / 192 + 1: octave = the top 4 bits plus inOctaveBase, segment = the next 4, c = the low 15.
inline float fromBits(uint32_t inBits, int inOctaveBase) {
    const uint32_t fraction = inBits & 0x7FFFFFu;
    int octave = static_cast<int>(fraction >> 19) + inOctaveBase;
    const float *row = kCubicRows[(fraction >> 15) & 15u];
    const float c = static_cast<float>(fraction & 0x7FFFu) * (1.0f / 32768.0f);
    const float cubic = ((row[0] * c + row[1]) * c + row[2]) * c + row[3];
    octave = octave < kLowestOctave ? kLowestOctave : octave > kHighestOctave ? kHighestOctave : octave;
    const float scale = std::bit_cast<float>(static_cast<uint32_t>(octave - 7 + 127) << 23);
    return cubic * scale;
}

// Pitches whose v / 192 + 1 leaves [1, 2): the octave from the integer part of v / 12, the rest
// converted as a pitch of the lowest octave.
float outOfRange(float inPitch) {
    if (std::isnan(inPitch))
        inPitch = 0.0f;
    const float bounded = std::fmax(std::fmin(inPitch, 12.0f * kHighestOctave), 12.0f * kLowestOctave);
    const float octave = std::floor(bounded / 12.0f);
    const float rest = bounded - 12.0f * octave;
    return fromBits(std::bit_cast<uint32_t>(rest * kInverse192 + 1.0f), static_cast<int>(octave));
}

} // namespace

float toFrequency(float inPitch) {
    const float scaled = inPitch * kInverse192 + 1.0f;
    if (inPitch >= 0.0f && scaled < 2.0f)
        return fromBits(std::bit_cast<uint32_t>(scaled), 0);
    return outOfRange(inPitch);
}

void toFrequencyPair(float *ioA, float *ioB) {
    *ioA = toFrequency(*ioA);
    *ioB = toFrequency(*ioB);
}

Float4 toFrequencyLanes(Float4 inPitch) {
    // The same float operations and order as toFrequency, so each lane is bit for bit what the
    // single conversion gives; lanes outside the table take that one.
    const Float4 scaled = inPitch * kInverse192 + 1.0f;
    const Float4 inTable = (inPitch >= Float4::zero()) & (scaled < 2.0f);
    const Int4 fraction = Int4::bitsOf(scaled) & Int4(0x7FFFFF);
    alignas(16) int32_t segment[4];
    (AM_simd::shiftRight<15>(fraction) & Int4(15)).store(segment);
    Float4 c3 = Float4::loadUnaligned(kCubicRows[segment[0]]);
    Float4 c2 = Float4::loadUnaligned(kCubicRows[segment[1]]);
    Float4 c1 = Float4::loadUnaligned(kCubicRows[segment[2]]);
    Float4 c0 = Float4::loadUnaligned(kCubicRows[segment[3]]);
    AM_simd::transpose4(c3, c2, c1, c0);
    const Float4 c = (fraction & Int4(0x7FFF)).toFloat() * (1.0f / 32768.0f);
    const Float4 cubic = ((c3 * c + c2) * c + c1) * c + c0;
    const Int4 exponent = AM_simd::shiftLeft<23>(AM_simd::shiftRight<19>(fraction) + Int4(127 - 7));
    const Float4 out = cubic * exponent.asFloat();
    const int lanes = AM_simd::signBits(inTable);
    if (lanes == 15)
        return out;
    alignas(16) float given[4], result[4];
    inPitch.store(given);
    out.store(result);
    for (int k = 0; k < 4; ++k)
        if (!((lanes >> k) & 1))
            result[k] = outOfRange(given[k]);
    return Float4::load(result);
}

void toFrequencyQuad(float *ioA, float *ioB, float *ioC, float *ioD) {
    alignas(16) float out[4];
    toFrequencyLanes(Float4(*ioA, *ioB, *ioC, *ioD)).store(out);
    *ioA = out[0];
    *ioB = out[1];
    *ioC = out[2];
    *ioD = out[3];
}

} // namespace CurveOscPitch
