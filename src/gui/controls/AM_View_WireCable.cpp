// The cable of the modulation wires: its points (a sagging quadratic curve) and its drawing as a
// tube of strands or a line.

#include "gui/controls/AM_View_Wire.h"

#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns the two ends of a wire into a hanging curve and paints it. compute() reads start and end
// and fills points and count; area() boxes those points for invalidation, so it describes the
// cable as last computed. draw() takes a run of points and a style, rejects runs outside the clip,
// and hands the rest to drawStrands(), which strokes parallel strands or one line. The colours in
// the namespace below are shared between cables, so a cable drawn without a colour depends on the
// one drawn before it.
const char AM_WireCable::kStyleNames[kStyleCount][32] = {"thick and solid", "thick and see thru", "slim and solid",
                                                         "slim and see thru", "line"};

namespace {
// The three colours every cable shares: the edge ("Wire1"), the cable's own ("Wire2", which keeps
// the last cable colour given) and the highlight ("Wire3").
ColourValue gWire1{0.0f, 0.0f, 0.0f, 1.0f};
ColourValue gWire2{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};

// The extremes of a run of points (at least one).
struct Extent {
    float left, right, top, bottom;
};
Extent extentOf(const AM_Point *inPoints, int inCount) {
    Extent e{inPoints[0].x, inPoints[0].x, inPoints[0].y, inPoints[0].y};
    for (int i = 1; i < inCount; ++i) {
        e.left = std::min(e.left, inPoints[i].x);
        e.right = std::max(e.right, inPoints[i].x);
        e.top = std::min(e.top, inPoints[i].y);
        e.bottom = std::max(e.bottom, inPoints[i].y);
    }
    return e;
}

} // namespace

// Gives -1 for null or an unknown name, so a caller can keep its present style. The match is
// exact, and the menu code saves these same texts as the preference, so rewording one makes saved
// preferences unknown.
int AM_WireCable::styleIndex(const char *inName) {
    for (int i = 0; inName && i < kStyleCount; ++i)
        if (std::strcmp(kStyleNames[i], inName) == 0)
            return i;
    return -1;
}

// Samples a quadratic Bezier curve from the upper end to the lower one, whichever of them is
// start. With start (0,0) and end (100,0) the length is 100, giving 10 points, a control point at
// (50,60) and a lowest point near y = 30.
void AM_WireCable::compute() {
    const bool startIsUpper = start.y <= end.y;
    const AM_Point upper = startIsUpper ? start : end, lower = startIsUpper ? end : start;
    const double dx = static_cast<double>(lower.x) - upper.x, dy = static_cast<double>(lower.y) - upper.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // One point per 10 units of length, between 8 and 64: a length of 205 gives 20 points. A
    // length that is not finite falls back to 8, because converting it to int would be undefined.
    const double tenth = std::isfinite(length) ? std::trunc(length * 0.1) : 8.0;
    const int n = static_cast<int>(std::clamp(tenth, 8.0, 64.0));
    // y grows downwards, so the control point hangs at most 60 below the lower end. A short cable
    // sags less, because the control is no further below the upper end than the cable is long.
    const float sag = static_cast<float>(std::min(static_cast<double>(upper.y) + length, lower.y + 60.0));
    const AM_Point control{(upper.x + lower.x) * 0.5f, sag};
    const bool straight = upper.x == lower.x;
    for (int k = 0; k < n; ++k) {
        // Dividing by n - 1 puts the first and last points exactly on the ends; n is at least 8,
        // so the divisor cannot be zero.
        const float s = static_cast<float>(k) / static_cast<float>(n - 1), r = 1.0f - s;
        if (straight)
            points[k] = {upper.x + (lower.x - upper.x) * s, upper.y + (lower.y - upper.y) * s};
        else
            points[k] = {r * r * upper.x + 2.0f * s * r * control.x + s * s * lower.x,
                         r * r * upper.y + 2.0f * s * r * control.y + s * s * lower.y};
    }
    count = n;
}

AM_Rect AM_WireCable::area() const {
    if (count <= 0)
        return {0, 0, 0, 0};
    const auto [left, right, top, bottom] = extentOf(points, count);
    // The margin of 8 on each side leaves room for the tube, whose outermost strands run 4 units
    // from the curve.
    return {left - 8.0f, top - 8.0f, right - left + 16.0f, bottom - top + 16.0f};
}

void AM_WireCable::draw(AM_Context *inContext, const AM_Rect &inClip, const AM_Point *inPoints, int inCount,
                        const ColourValue *inColour, int inStyle) {
    if (!inContext || !inPoints || inCount <= 0)
        return;
    // drawStrands() indexes local arrays of kMaxPoints, so longer runs are cut here.
    inCount = std::min(inCount, kMaxPoints);
    // A cable whose box, grown by its width, misses the clip costs nothing; one that meets it is
    // rasterized within the clip only.
    const float reach = 10.0f;
    const auto [left, right, top, bottom] = extentOf(inPoints, inCount);
    if (right + reach < inClip.x || left - reach > inClip.x + inClip.w || bottom + reach < inClip.y ||
        top - reach > inClip.y + inClip.h)
        return;
    inContext->pushClip();
    inContext->intersectClip(inClip);
    drawStrands(inContext, inClip, inPoints, inCount, inColour, inStyle);
    inContext->popClip();
}

void AM_WireCable::drawStrands(AM_Context *inContext, const AM_Rect &inClip, const AM_Point *inPoints, int inCount,
                               const ColourValue *inColour, int inStyle) {
    // Points within 20 units of the clip select the section to stroke. One more point is added on
    // either side below, so that segments leading into the area are drawn too.
    const AM_Rect near{inClip.x - 20.0f, inClip.y - 20.0f, inClip.w + 40.0f, inClip.h + 40.0f};
    int first = -1, last = -1;
    for (int i = 0; i < inCount; ++i)
        if (pointInRect(near, inPoints[i].x, inPoints[i].y)) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return;
    // Taken before the section is widened: the end rings are drawn only when the end point itself
    // lies near the clip.
    const bool firstEnd = first == 0, lastEnd = last == inCount - 1;
    first = std::max(first - 1, 0);
    last = std::min(last + 1, inCount - 1);
    // Remembered for later cables: when inColour is null, the last colour given is used again.
    if (inColour)
        gWire2 = *inColour;
    const int strands = inStyle == kSlimSolid || inStyle == kSlimSeeThru ? 7 : 9;
    const bool seeThru = inStyle == kThickSeeThru || inStyle == kSlimSeeThru || inStyle == kLine;
    // Each cable's own alphas: a solid cable drawn after a see-through one stays solid.
    ColourValue edge = gWire1, body = gWire2;
    edge.a = seeThru ? 0.5f : 1.0f;
    body.a = seeThru ? 0.5f : body.a;
    // Neighbouring strands lie 1 unit apart, so a width of 2 makes solid ones overlap, while 1
    // keeps see-through strands from doubling up.
    const float width = seeThru ? 1.0f : 2.0f;
    const int n = last - first + 1;
    if (inStyle == kLine) {
        inContext->setColour(body);
        inContext->strokePolygon(inPoints + first, n, 3.0f, false);
        return;
    }
    // The normal at each point, from its neighbours (the ends mirror their one neighbour).
    AM_Point normals[kMaxPoints];
    for (int i = first; i <= last; ++i) {
        const AM_Point here = inPoints[i];
        // Neighbours come from the whole run, not just the drawn section, so a point keeps the
        // same normal whatever the clip. A run of one point gets a zero normal, which avoids
        // dividing by zero.
        const AM_Point previous = i > 0 ? inPoints[i - 1] : AM_Point{2 * here.x - inPoints[std::min(i + 1, inCount - 1)].x,
                                                                    2 * here.y - inPoints[std::min(i + 1, inCount - 1)].y};
        const AM_Point next = i < inCount - 1 ? inPoints[i + 1] : AM_Point{2 * here.x - previous.x, 2 * here.y - previous.y};
        const float dx = next.x - previous.x, dy = next.y - previous.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        normals[i] = length > 0.0f ? AM_Point{-dy / length, dx / length} : AM_Point{0.0f, 0.0f};
    }
    AM_Point strand[kMaxPoints];
    const float a = static_cast<float>(strands);
    for (int k = 0; k < strands; ++k) {
        // across runs from one side of the tube to the other. With 9 strands it goes from -8/9
        // through 0 to 8/9, giving offsets from -4 to 4; the middle strand has the pure body
        // colour and the outer ones are 8/9 edge colour.
        const float t = (static_cast<float>(k) + 0.5f) / a, across = 2.0f * t - 1.0f, towardsEdge = std::fabs(across);
        ColourValue colour = body;
        colour.r = body.r + (edge.r - body.r) * towardsEdge;
        colour.g = body.g + (edge.g - body.g) * towardsEdge;
        colour.b = body.b + (edge.b - body.b) * towardsEdge;
        colour.a = body.a + (edge.a - body.a) * towardsEdge;
        inContext->setColour(colour);
        const float offset = across * a / 2.0f;
        for (int i = first; i <= last; ++i)
            strand[i - first] = {inPoints[i].x + normals[i].x * offset, inPoints[i].y + normals[i].y * offset};
        // The rings grow by half a unit per strand, from 0.25 to 4.25 with 9 strands, and so fill
        // a round cap at the cable's end.
        const float radius = t * a / 2.0f;
        if (firstEnd)
            inContext->strokeCircle(inPoints[0], radius, width);
        if (lastEnd)
            inContext->strokeCircle(inPoints[inCount - 1], radius, width);
        inContext->strokePolygon(strand, n, width, false);
    }
}
