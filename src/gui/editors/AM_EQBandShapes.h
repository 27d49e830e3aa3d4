#pragma once
// The band shapes both equaliser views draw their curves from: simple per-band bumps, shelves and
// slopes added to the y values of the response points (screen y grows downward, so a positive
// amount raises the curve). They are a drawing, not the equaliser's transfer function.
//
// Each takes the points' y values and their count (101 in the views), a position (the band's
// frequency value, a point index), an amount in pixels and the band's Q or slope value 0..100.
// Positions are taken into 0..count - 1 and Q into 0..100 first (NaN as the lower end), so a
// value from a host or a preset can neither divide by zero nor reach outside the array.

namespace AM_EQBandShapes {

constexpr int kPoints = 101;

// The sine series to the ninth power, within a few millionths of sin(u) on [-pi/2, pi/2].
float sineSeries(float inU);

// A raised-cosine bell of height a, about 50/(1 + 0.06 q) points to each side.
void addPeak(float *ioY, int inCount, float inPosition, float inAmount, float inQ);
// The full amount below the position, an S-shaped transition above it.
void addLowShelf(float *ioY, int inCount, float inPosition, float inAmount, float inQ);
// The mirror image from the right end.
void addHighShelf(float *ioY, int inCount, float inPosition, float inAmount, float inQ);
// A passband a + 48 pixels up, a corner at the position and a slope back to the base line.
void addLowpass(float *ioY, int inCount, float inPosition, float inAmount, float inQ);
// The lowpass mirrored about the right end.
void addHighpass(float *ioY, int inCount, float inPosition, float inAmount, float inQ);
// A smooth bump of height a + 48 (and more with q) around the position.
void addBandpass(float *ioY, int inCount, float inPosition, float inAmount, float inQ);

using ShapeFunction = void (*)(float *, int, float, float, float);

// The four-band view's band shape in an EQ mode: low shelf, two peaks and high shelf in mode 0 and
// any mode it does not know, peaks in 1, lowpass, two bandpasses and highpass in 2, bandpasses in
// 3 and 4. Null outside bands 0..3.
ShapeFunction fourBandShape(int inMode, int inBand);

} // namespace AM_EQBandShapes
