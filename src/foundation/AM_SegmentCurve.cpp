#include "foundation/AM_SegmentCurve.h"

#include <cmath>

namespace {

struct Point {
    float x, y;
};

// c moves by the fraction s of the way towards the target.
void moveTowards(Point &c, Point inTarget, float s) {
    c.x = c.x + (inTarget.x - c.x) * s;
    c.y = c.y + (inTarget.y - c.y) * s;
}

// Power-form coefficients (cubic, quadratic, linear) of a Bezier coordinate.
void powerForm(float p0, float p1, float p2, float p3, float &cubic, float &quadratic, float &linear) {
    linear = 3.0f * (p1 - p0);
    quadratic = 3.0f * (p2 - p1) - linear;
    cubic = p3 - p0 - linear - quadratic;
}

} // namespace

void computeSegmentCurve(const StagePoint *inFrom, const StagePoint *inTo, SegmentCurve *outCurve) {
    const float b = inFrom->time, c = inFrom->value;
    const float d = inTo->time, a = inTo->value;
    // The inner control points start at one and two thirds of the way (these exact constants).
    Point c1{b + (d - b) * 0.33333f, c + (a - c) * 0.33333f};
    Point c2{b + (d - b) * 0.66667f, c + (a - c) * 0.66667f};
    const Point lateLow{d, c};   // end time, start value
    const Point earlyHigh{b, a}; // start time, end value

    float bend;
    if (std::fabs(inFrom->sCurve) > std::fabs(inFrom->curve)) {
        const float k = inFrom->sCurve;
        bend = std::fabs(k);
        moveTowards(c1, k >= 0.0f ? earlyHigh : lateLow, bend);
        moveTowards(c2, k >= 0.0f ? lateLow : earlyHigh, bend);
    } else {
        const float k = inFrom->curve;
        bend = std::fabs(k);
        const Point target = k >= 0.0f ? lateLow : earlyHigh;
        moveTowards(c1, target, bend);
        moveTowards(c2, target, bend);
    }

    SegmentCurve &r = *outCurve;
    powerForm(b, c1.x, c2.x, d, r.ax, r.bx, r.cx);
    r.x0 = b;
    r.x1 = d;
    powerForm(c, c1.y, c2.y, a, r.ay, r.by, r.cy);
    r.y0 = c;
    r.x = b;
    r.y = c;
    r.t = 0.0f;
    r.straight = (bend < 0.03f || std::fabs(a - c) < 0.02f) ? 1 : 0;
    r.prevX = b;
    r.prevY = c;
}
