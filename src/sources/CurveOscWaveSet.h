#pragma once
// The read side of the wavetable oscillator's wave set (foundation/AM_WaveSetRecord.h), what the
// renderers use: wave a mixed with wave a + 1 at a fraction, with whatever a loaded blob holds
// brought into the ranges the renderers rely on. The stored bytes are never changed by reading them.

#include "foundation/AM_WaveSetRecord.h"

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
