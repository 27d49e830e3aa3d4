#pragma once
// The table pitch converters of the wavetable oscillator's multi-wave forms and the FM
// oscillator: a note value in semitones to Hz, f = 110 * 2^((v - 69) / 12), by an octave taken
// from the exponent and a cubic per sixteenth of an octave.

#include "foundation/AM_Simd.h"

namespace CurveOscPitch {

// Rows {c3, c2, c1, c0}: P_s(c) = ((c3 c + c2) c + c1) c + c0 approximates
// 261.6255653 * 2^(0.75 (s + c) / 12) for c in [0, 1) within 1.5e-6 relative error.
extern const float kCubicRows[16][4];

// One pitch in semitones to Hz. From 0 to just below 192 the octave, segment and fraction come
// from the bits of the float v / 192 + 1; any other pitch takes its octave from the integer part
// of v / 12 (kept where the result stays finite; not a number counts as 0).
float toFrequency(float inPitch);

// Replace each pitch by its frequency.
void toFrequencyPair(float *ioA, float *ioB);
void toFrequencyQuad(float *ioA, float *ioB, float *ioC, float *ioD);
// Four pitches (four voices' waves in the voice lanes) to Hz, each lane toFrequency's result.
AM_simd::Float4 toFrequencyLanes(AM_simd::Float4 inPitch);

} // namespace CurveOscPitch
