#pragma once
// The curve of one multi-stage envelope segment, shared by the envelope module (which plays it) and
// its editor (which draws it), so the shape drawn is the shape heard.

#include <cstdint>

// One breakpoint of a multi-stage envelope (16 bytes, stored in the envelope blob).
struct StagePoint {
    float time;   // position on the time axis
    float value;  // 0..1
    float sCurve; // -1..1, S-shaped bend of the segment that starts here
    float curve;  // -1..1, plain bend of that segment
};
static_assert(sizeof(StagePoint) == 16, "envelope points are 16 bytes");

// A cubic Bezier segment in power form plus the state for stepping along it:
// x(s) = ((ax s + bx) s + cx) s + x0 and y(s) likewise, for s from 0 to 1.
struct SegmentCurve {
    float ax, bx, cx, x0;
    float x1; // end time
    float ay, by, cy, y0;
    float x, y; // point at the curve parameter t
    float t;
    std::int32_t straight; // 1 when the segment may be treated as a straight line
    float prevX, prevY;
};
static_assert(sizeof(SegmentCurve) == 60, "the segment curve is fifteen 4-byte fields");

// Builds the segment from inFrom to inTo, bent by inFrom's sCurve or curve (whichever is larger in
// magnitude; curve on a tie). Writes only *outCurve.
void computeSegmentCurve(const StagePoint *inFrom, const StagePoint *inTo, SegmentCurve *outCurve);
