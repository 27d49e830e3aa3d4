#pragma once
// The cubic the wavetable editor draws between two points of a wave, with the neighbour rules of
// its two curve modes. Plain functions over one wave's four arrays, shared by the drawing, the
// morph curve, the rendered thumbnails and point insertion.
//
// The oscillator's renderer takes other outer neighbours on the last two segments of a closed
// wave; with non-zero shapes the drawing and the sound differ slightly there.

#include "foundation/AM_WaveSetRecord.h"

// One wave's points: positions, values, arriving and leaving shapes, and the point count.
struct WavePoints {
    const float *x;
    const float *y;
    const float *shapeIn;
    const float *shapeOut;
    int count; // 1 .. 32
};

inline WavePoints wavePoints(const CurveOscCurveSet &inSet, int inWave, int inCount) {
    return {inSet.pointX[inWave], inSet.pointY[inWave], inSet.curveIn[inWave], inSet.curveOut[inWave],
            inCount};
}

// The ends of one segment: the two values, the outer neighbours and the two shapes.
struct SegmentEnds {
    float y0, y1, yp, yq;
    float shapeOut, shapeIn;
    float x0, x1; // positions 0..1 (the end point stands at 1)
};

// y(t), t = 0..1: a shape of 1/3 gives the Catmull-Rom tangent, 0 the straight line, -1 a peak.
inline float segmentCubic(const SegmentEnds &inEnds, float inT) {
    const float y0 = inEnds.y0, y1 = inEnds.y1;
    const float m0 = (2.0f * y0 - y1) + 3.0f * inEnds.shapeOut * (inEnds.yp - (2.0f * y0 - y1));
    const float m1 = (2.0f * y1 - y0) + 3.0f * inEnds.shapeIn * (inEnds.yq - (2.0f * y1 - y0));
    const float t0 = (y1 - m0) / 2.0f;
    const float t1 = (m1 - y0) / 2.0f;
    const float t2 = inT * inT;
    return y0 + t0 * inT + (3.0f * (y1 - y0) - 2.0f * t0 - t1) * t2 + (2.0f * (y0 - y1) + t0 + t1) * t2 * inT;
}

// Segment i (0 .. count - 1) from point i to its successor: the next point, or after the last the
// end point at x = 1 that repeats point 0. Mode 1 (open curve) ends at inOpenEnd instead (+1, the
// bottom edge, when drawing; 0 for the values new points take). Point 0 stands at x = 0.
inline SegmentEnds segmentEnds(const WavePoints &inWave, int inSegment, int inMode, float inOpenEnd = 1.0f) {
    const int count = inWave.count;
    const int i = inSegment;
    const int n = i + 1; // count: the end point
    SegmentEnds ends{};
    ends.y0 = inWave.y[i];
    ends.x0 = i == 0 ? 0.0f : inWave.x[i];
    ends.x1 = n >= count ? 1.0f : inWave.x[n];
    ends.shapeOut = inWave.shapeOut[i];
    ends.shapeIn = n >= count ? inWave.shapeIn[0] : inWave.shapeIn[n];
    if (inMode == 1) {
        ends.yp = i == 0 ? ends.y0 : inWave.y[i - 1];
        if (n >= count) {
            ends.y1 = inOpenEnd;
            ends.yq = inOpenEnd;
        } else {
            ends.y1 = inWave.y[n];
            ends.yq = n + 1 >= count ? inOpenEnd : inWave.y[n + 1];
        }
        return ends;
    }
    ends.yp = i == 0 ? inWave.y[count - 1] : inWave.y[i - 1];
    ends.y1 = n >= count ? inWave.y[0] : inWave.y[n];
    // The point after the end point is point 1 (entries past the count are carried along).
    ends.yq = n + 1 < count ? inWave.y[n + 1] : inWave.y[1];
    return ends;
}
