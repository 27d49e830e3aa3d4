#pragma once
// The wavetable oscillator's wave set as presets store it: 16 waves as point curves ("Curve",
// 8196 bytes) and as 128 sampled values ("WaTb", 8192 bytes), little-endian floats. The editor
// exchanges these records whole, so this header includes nothing of the engine.
//
// The read side below is what the renderers use: wave a mixed with wave a + 1 at a fraction, with
// whatever a loaded blob holds brought into the ranges the renderers rely on. The stored bytes are
// never changed by reading them.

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

// Every wave a rising ramp from -1 to 1 through (0.5, 0); all shapes 0.
void writeDefaultCurveSet(CurveOscCurveSet &outSet);

// Where a wave position falls between two stored waves: waves a and b (b = a + 1, or a alone at
// the top) and the weight q of b.
struct WaveMix {
    int a;
    int b;
    float q;
};

// The mix for x = wave position - 1 counted from wave 0: below 0 (or not a number) wave 0 alone,
// 15 and above wave 15 alone. The renderers apply their own upper limits before.
WaveMix waveMixAt(float inX);

// One wave of the curve form as the renderers read it, every point value already mixed.
struct MixedCurveWave {
    int pointCount; // 1 .. 32
    bool silent;    // the blob had no points: the renderer writes a flat, silent wave
    float pointX[kCurvePoints];
    float pointY[kCurvePoints];
    float curveIn[kCurvePoints];
    float curveOut[kCurvePoints];
};

// Mixes wave a with wave b, (1 - q) * a + q * b, point by point: positions clamped to [0, 1],
// positions, values and shapes that are not finite read as 0, pointCount as 1 .. 32 (below 1:
// silent). All 32 points are mixed, so the renderers may read points 1 and 2 of a short wave.
void readMixedCurve(const CurveOscCurveSet &inSet, const WaveMix &inMix, MixedCurveWave &outWave);

// The first sample after segment i (0 .. pointCount - 1): the next point's position times 2048
// truncated, 2048 for the last segment; always within 0 .. 2048.
int curveSegmentEnd(const MixedCurveWave &inWave, int inSegment);

// Value k (0 .. 127, wrapped) of the sample form mixed the same way; a value that is not finite
// reads as 0.
float readMixedValue(const CurveOscSampleSet &inSet, const WaveMix &inMix, int inIndex);
