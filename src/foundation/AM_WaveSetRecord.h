#pragma once
// The wavetable oscillator's wave set as presets store it and the wave editor edits it: 16 waves as
// point curves ("Curve", 8196 bytes) and as 128 sampled values ("WaTb", 8192 bytes), little-endian
// floats. Plain records, so the editor and the oscillator share them without one including the
// other.

#include <cstdint>

constexpr int kWaveSetWaves = 16;
constexpr int kCurvePoints = 32;
constexpr int kWaveValues = 128;

// Point k of wave w is entry [w][k] of each array. Point 0 stands at position 0 (its pointX is
// never read); the last segment runs from the last point to the end of the cycle.
struct CurveOscCurveSet {
    float pointX[kWaveSetWaves][kCurvePoints];   // position on the cycle, 0 .. 1
    float pointY[kWaveSetWaves][kCurvePoints];   // value
    float curveIn[kWaveSetWaves][kCurvePoints];  // shape of the segment arriving at the point, -1 .. 1
    float curveOut[kWaveSetWaves][kCurvePoints]; // shape of the segment leaving the point, -1 .. 1
    int32_t pointCount;                          // points of every wave, 1 .. 32
};
static_assert(sizeof(CurveOscCurveSet) == 8196, "the curve blob is 8196 stored bytes");

// GeoBlend: one cycle, value k at position k / 128. SpectroBlend: value k is the sine amplitude of
// harmonic k + 1 relative to a sawtooth.
struct CurveOscSampleSet {
    float Wavevalues[kWaveSetWaves][kWaveValues]; // -1 .. 1
};
static_assert(sizeof(CurveOscSampleSet) == 8192, "the sample blob is 8192 stored bytes");
