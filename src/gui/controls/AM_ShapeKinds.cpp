/*
 * Turns a control's value and a few float properties into triangles, tick marks, ring segments,
 * stars and framed rectangles. Two kinds publish their own fields through generic records; the
 * others share AM_ExplicitShape, which keeps its values in one array laid out like a static table.
 * A draw checks context and rectangle first, limits the stored numbers again, builds its points in
 * a stack buffer and hands them to the context. The second limiting matters because a number read
 * from a script is stored as it comes, even outside the edit range.
 */
#include "gui/controls/AM_ShapeKinds.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

namespace {

double radians(double inDegrees) {
    return inDegrees * std::numbers::pi / 180.0;
}

// The polar point at radius r and angle a (degrees, 0 up, clockwise).
AM_Point polar(float inCx, float inCy, double inRadius, double inDegrees) {
    const double a = radians(inDegrees);
    // Sine drives x and minus cosine drives y because y grows downward: 0 degrees lands on (cx, cy
    // - r), 90 degrees on (cx + r, cy).
    return {static_cast<float>(inCx + std::sin(a) * inRadius), static_cast<float>(inCy - std::cos(a) * inRadius)};
}

// The value a draw moves by: 0 to 1, anything else (NaN too) brought back into it.
float drawValue(float inValue) {
    return AM_Shape::limited(inValue, 0.0f, 1.0f);
}

void fillWith(AM_Context *ioContext, const AM_Point *inPoints, int inCount, AM_Colour *inColour) {
    // Fewer than three points enclose no area. The test also lets callers pass on the 0 that
    // roundedRectPath returns when its buffer is too small.
    if (!inColour || inCount < 3)
        return;
    ioContext->setPaint(inColour);
    ioContext->fillPolygonGradient(inPoints, inCount, inColour);
}

void strokeWith(AM_Context *ioContext, const AM_Point *inPoints, int inCount, float inWidth, bool inClosed,
                AM_Colour *inColour) {
    if (!inColour || inCount < 2)
        return;
    ioContext->setPaint(inColour);
    ioContext->strokePolygon(inPoints, inCount, inWidth, inClosed);
}

// One entry of the generic records of the rotate tri and the tick ring.
struct TableEntry {
    const char *name;
    // The last field only becomes the record's default value; fillRecords does not set the shape's
    // own field from it.
    float minimum, maximum, step, initial;
};

// The table and the field pointers run in parallel: entry n of one must describe field n of the
// other. The result is cut at the capacity, and the return value is the number of records written.
int fillRecords(ControlProperty *outRecords, int inCapacity, const TableEntry *inTable, float *const *inFields,
                int inCount) {
    int n = 0;
    for (; n < inCount && n < inCapacity; ++n) {
        ControlProperty &record = outRecords[n];
        record = {};
        record.kind = kPropertyFloat;
        AM_STD::copyCut(record.name, sizeof record.name, inTable[n].name);
        // Points at the live field, so an edit made through the record changes the shape itself.
        record.value = inFields[n];
        record.minimum = inTable[n].minimum;
        record.maximum = inTable[n].maximum;
        record.defaultValue = inTable[n].initial;
        record.step = inTable[n].step;
    }
    return n;
}

// Corner radius r = radius × 100 and border width b = border × 25, each at most half the height
// and half the width (0 for an empty rectangle).
struct RectMetrics {
    float radius, border;
};
RectMetrics rectMetrics(float inRadius, float inBorder, float inWidth, float inHeight) {
    // Radius 0.1 and border 0.1 on 100 by 30 give 10 and 2.5 pixels; on 100 by 12 the radius is
    // cut to 6. Holding the border to half the shorter side also keeps w - 2b and h - 2b in the
    // draws from going negative.
    const float limit = std::max(0.0f, std::min(inWidth, inHeight) / 2.0f);
    return {std::min(AM_Shape::limited(inRadius, 0.0f, 1.0f) * 100.0f, limit),
            std::min(AM_Shape::limited(inBorder, 0.0f, 1.0f) * 25.0f, limit)};
}

bool drawableRect(const AM_Rect &inRect) {
    // A NaN size already fails the comparison with zero; the finite tests on the sizes are there
    // for infinity.
    return std::isfinite(inRect.x) && std::isfinite(inRect.y) && inRect.w > 0.0f && inRect.h > 0.0f &&
           std::isfinite(inRect.w) && std::isfinite(inRect.h);
}

} // namespace

// ---- Rotate tri ------------------------------------------------------------------------------------

namespace {
const TableEntry kRotateTriTable[] = {
    {"minAngle", -360, 360, 1, -150}, {"maxAngle", -360, 360, 1, 150}, {"innerRadius", 0, 100, 1, 50},
    {"outerRadius", 0, 100, 1, 70},   {"arrowAngle", 1, 120, 1, 60},
};
} // namespace

AM_ShapeRotateTri::AM_ShapeRotateTri(AM_ViewMan *inViewMan, int32_t inTheme) : AM_Shape(inViewMan, inTheme) {}

int AM_ShapeRotateTri::getProperties(ControlProperty *outRecords, int inCapacity) {
    // Must keep the order and the count of kRotateTriTable, since fillRecords pairs the two by
    // index.
    float *const fields[] = {&minAngle, &maxAngle, &innerRadius, &outerRadius, &arrowAngle};
    return fillRecords(outRecords, inCapacity, kRotateTriTable, fields, 5);
}

// Lengths are percentages of half the width; the height only places the centre. With angles -150
// to 150, value 0.5, width 100, radii 50 and 70 and arrow angle 60, t is 0, the tip lies 35 above
// the centre and m is 10. The back corners then lie 5 to either side of the tip and 8.66 below it.
void AM_ShapeRotateTri::corners(const AM_Rect &inRect, float inValue, AM_Point outCorners[3]) const {
    const float cx = inRect.x + inRect.w / 2.0f, cy = inRect.y + inRect.h / 2.0f, e = inRect.w / 2.0f;
    // The angles are only made finite, not held to the edit range, so a script may ask for more
    // than a full turn. A NaN left in here would spoil all three corners.
    const float low = finiteOr(minAngle, -360.0f), high = finiteOr(maxAngle, -360.0f);
    const double t = low + (high - low) * static_cast<double>(drawValue(inValue));
    const float outer = limited(outerRadius, 0.0f, 100.0f), inner = limited(innerRadius, 0.0f, 100.0f);
    const double arrow = limited(arrowAngle, 1.0f, 120.0f);
    outCorners[0] = polar(cx, cy, e * outer / 100.0, t);
    // The two back corners: the tip less the polar offsets of length m either side of t.
    const double m = e * (outer - inner) / 100.0;
    // m turns negative when the inner radius exceeds the outer one. The back corners then lie
    // farther out than the tip, and the triangle points at the centre.
    for (int side = 0; side < 2; ++side) {
        const double a = radians(t + (side == 0 ? -arrow : arrow) / 2.0);
        outCorners[1 + side] = {static_cast<float>(outCorners[0].x - std::sin(a) * m),
                                static_cast<float>(outCorners[0].y + std::cos(a) * m)};
    }
}

void AM_ShapeRotateTri::draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float, float,
                             const AM_Colour *inColour1, const AM_Colour *) {
    // The caller's first colour stands in for slot 0; the second one is not used by this kind.
    AM_Colour *fill = colourFor(0, inColour1);
    if (!inContext || !fill || !drawableRect(inRect))
        return;
    AM_Point points[3];
    corners(inRect, inValue, points);
    fillWith(inContext, points, 3, fill);
}

int AM_ShapeRotateTri::getOutline(AM_Point *outPoints, const AM_Rect &inRect, float inValue, int inCapacity) {
    if (!outPoints || inCapacity < 4)
        return 0;
    corners(inRect, inValue, outPoints);
    // The third corner is repeated to make a four-point outline, which is why a buffer of three is
    // refused above.
    outPoints[3] = outPoints[2];
    return 4;
}

// ---- Tick ring -------------------------------------------------------------------------------------

namespace {
const TableEntry kTickRingTable[] = {
    {"minAngle", -360, 360, 1, -150}, {"maxAngle", -360, 360, 1, 150}, {"numTicks", 2, 100, 1, 5},
    {"numDivs", 0, 10, 1, 0},         {"innerRadius", 0, 100, 1, 50},  {"outerRadius", 0, 100, 1, 70},
    {"tickWidth", 0.1f, 10, 0.1f, 2}, {"divWidth", 1, 100, 1, 1},      {"divLen", 0, 100, 1, 0},
    {"shape", 0, 1, 1, 0},
};
} // namespace

AM_ShapeTickRing::AM_ShapeTickRing(AM_ViewMan *inViewMan, int32_t inTheme) : AM_Shape(inViewMan, inTheme) {
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "Tick Ring #%d", getInstanceNumber());
    setName(name);
}

int AM_ShapeTickRing::getProperties(ControlProperty *outRecords, int inCapacity) {
    // Pairs with kTickRingTable by index, so a property added to one needs its place in the other
    // and a new count below.
    float *const fields[] = {&minAngle,    &maxAngle,  &numTicks, &numDivs, &innerRadius,
                             &outerRadius, &tickWidth, &divWidth, &divLen,  &shape};
    return fillRecords(outRecords, inCapacity, kTickRingTable, fields, 10);
}

int AM_ShapeTickRing::tickCount() const {
    // Both counts within their edit ranges: at least two ticks, so n - 1 never divides by zero.
    const int d = limitedInt(numDivs, 0, 10) + 1;
    // Each gap between main ticks is split into d parts: 5 ticks with 1 division give (5 - 1) * 2
    // + 1 = 9 marks. The largest result is 99 * 11 + 1 = 1090. A fractional tick count is
    // truncated only after the multiplication.
    return static_cast<int>((limited(numTicks, 2.0f, 100.0f) - 1.0f) * static_cast<float>(d) + 1.0f);
}

bool AM_ShapeTickRing::isMainTick(int inIndex) const {
    // Main ticks come every d marks starting at index 0: with 1 division these are 0, 2, 4 and so
    // on. The divisor is at least 1 and must be the same d that tickCount uses.
    return inIndex % (limitedInt(numDivs, 0, 10) + 1) == 0;
}

void AM_ShapeTickRing::draw(AM_Context *inContext, const AM_Rect &inRect, float, float, float,
                            const AM_Colour *inColour1, const AM_Colour *) {
    AM_Colour *colour = colourFor(0, inColour1);
    // int(shape): 0 bars, 1 dots, any other value (NaN too) nothing.
    const bool bars = shape > -1.0f && shape < 1.0f, dots = shape >= 1.0f && shape < 2.0f;
    if (!inContext || !colour || !drawableRect(inRect) || !(bars || dots))
        return;
    const float cx = inRect.x + inRect.w / 2.0f, cy = inRect.y + inRect.h / 2.0f, e = inRect.w / 2.0f;
    const float low = finiteOr(minAngle, -360.0f), high = finiteOr(maxAngle, -360.0f);
    const int n = tickCount();
    const float inner = e * limited(innerRadius, 0.0f, 100.0f) / 100.0f;
    const float outer = e * limited(outerRadius, 0.0f, 100.0f) / 100.0f;
    const float width = e * limited(tickWidth, 0.1f, 10.0f) / 100.0f;
    // Division marks scale from the main ticks: divLen is a percentage of the outer radius,
    // measured from the centre, and divWidth one of the tick width. With an outer radius of 35 and
    // a width of 1, divLen 80 and divWidth 50 give 28 and 0.5.
    const float divOuter = outer * limited(divLen, 0.0f, 100.0f) / 100.0f;
    const float divTickWidth = width * limited(divWidth, 1.0f, 100.0f) / 100.0f;
    // Has to hold the larger of the two forms: a bar takes 4 points, a dot up to 30.
    AM_Point points[kMaxDotPoints];
    for (int i = 0; i < n; ++i) {
        // n marks span n - 1 gaps, so the first falls on low and the last on high. Nine marks from
        // -150 to 150 are 37.5 degrees apart.
        const double angle = low + static_cast<double>(i) * (high - low) / (n - 1);
        const bool main = isMainTick(i);
        const float tickOuter = main ? outer : divOuter;
        int count = 0;
        if (bars) {
            // From the inner to the outer radius along the angle, widened across the radius.
            const float half = (main ? width : divTickWidth) / 2.0f;
            const double a = radians(angle);
            // The direction of a tick is (sin a, -cos a), so (cos a, sin a) is at right angles to
            // it. Half the width to each side gives the bar its full width.
            const float px = static_cast<float>(std::cos(a)) * half, py = static_cast<float>(std::sin(a)) * half;
            const AM_Point from = polar(cx, cy, inner, angle), to = polar(cx, cy, tickOuter, angle);
            points[count++] = {from.x - px, from.y - py};
            points[count++] = {to.x - px, to.y - py};
            points[count++] = {to.x + px, to.y + py};
            points[count++] = {from.x + px, from.y + py};
        } else {
            // A dot as large as the tick's outer radius, centred on the inner radius.
            const AM_Point centre = polar(cx, cy, inner, angle);
            // Larger dots get more corners: an outer radius of 4 gives 8, and from 15 pixels on
            // the count stays at 30. At least 5 are made even for radius 0, where they all fall on
            // the centre.
            count = limitedInt(2.0f * tickOuter, 5, 30);
            for (int k = 0; k < count; ++k) {
                const double a = 2.0 * std::numbers::pi * k / count;
                points[k] = {static_cast<float>(centre.x + std::cos(a) * tickOuter),
                             static_cast<float>(centre.y + std::sin(a) * tickOuter)};
            }
        }
        // Walks the colour's gradient along the ring, 0 at the first mark and 1 at the last. The
        // fill then takes the paint this call has just set in the context.
        inContext->setColourFromGradient(colour, static_cast<float>(i) / static_cast<float>(n - 1));
        inContext->fillPolygonGradient(points, count, inContext->getPaint());
    }
    // The loop has changed the context's paint with each mark; this leaves the whole colour set
    // instead of the last gradient step.
    inContext->setPaint(colour);
}

// ---- Kinds with their own property list --------------------------------------------------------

AM_ExplicitShape::AM_ExplicitShape(AM_ViewMan *inViewMan, int32_t inTheme, const AM_ExplicitShapeKind &inKind)
    : AM_Shape(inViewMan, inTheme), myTypeName(inKind.typeName), myColourCount(inKind.colourCount),
      myInfo(inKind.info), myInfoCount(std::min(inKind.infoCount, kMaxProperties)),
      myInfoTitle(inKind.infoTitle) {
    // Values sit at the same index as their table entry, and the rest of the class relies on that.
    // The count was capped at kMaxProperties above, so the loop stays inside the array.
    for (int i = 0; i < myInfoCount; ++i)
        myValues[i] = myInfo[i].initial;
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "%s #%d", inKind.instanceName, getInstanceNumber());
    setName(name);
}

const char *AM_ExplicitShape::getPropertyName(int inIndex) {
    // The text comes straight from the static table, so unlike the base's shared buffer it stays
    // valid over later calls.
    return (inIndex >= 0 && inIndex < myInfoCount) ? myInfo[inIndex].name : "huh?";
}

float *AM_ExplicitShape::getPropertyField(int inIndex) {
    // A write through this pointer passes by editRange and announceChange; the caller has to see
    // to both.
    return (inIndex >= 0 && inIndex < myInfoCount) ? &myValues[inIndex] : nullptr;
}

void AM_ExplicitShape::draw(AM_Context *inContext, const AM_Rect &inRect, float inValue, float, float,
                            const AM_Colour *inColour1, const AM_Colour *inColour2) {
    // One gate for the kinds below: their drawShape can count on a context and on a finite
    // rectangle with positive sides. The two unnamed floats are dropped here.
    if (inContext && drawableRect(inRect))
        drawShape(inContext, inRect, inValue, inColour1, inColour2);
}

// Does not check the index; setPropertyValue does so before the call. A kind whose limits depend
// on its other values narrows the range in an override.
void AM_ExplicitShape::editRange(int inIndex, float &outMinimum, float &outMaximum) const {
    outMinimum = myInfo[inIndex].minimum;
    outMaximum = myInfo[inIndex].maximum;
}

void AM_ExplicitShape::setPropertyValue(int inIndex, float inDelta) {
    AM_ParamInfoLine *line = myViewMan ? &myViewMan->getInfoLines().getInfoLine(1) : nullptr;
    if (inIndex >= 0 && inIndex < myInfoCount) {
        float minimum = 0.0f, maximum = 0.0f;
        editRange(inIndex, minimum, maximum);
        float &value = myValues[inIndex];
        value = limited(value + inDelta * myInfo[inIndex].step, minimum, maximum);
        if (line) {
            // The line's owner field holds controls only; a shape leaves it empty.
            line->control = nullptr;
            line->module = nullptr;
            // A table format must contain exactly one floating-point conversion, because the value
            // is its only argument. The circ shows "minAngleStart: -134.00" after one step from
            // -135; a border without a format shows "border: 0.11".
            AM_STD::copyCut(line->title, sizeof line->title, myInfoTitle);
            if (myInfo[inIndex].infoFormat)
                AM_STD::sprintv(line->text, myInfo[inIndex].infoFormat, static_cast<double>(value));
            else
                AM_STD::sprintv(line->text, "%s: %.2f", myInfo[inIndex].name, static_cast<double>(value));
        }
    }
    if (myViewMan)
        myViewMan->getInfoLines().setInfoLineState(1, 1);
    announceChange();
}

void AM_ExplicitShape::writeDescription(FILE *inFile) {
    if (!inFile)
        return;
    AM_Shape::writeDescription(inFile);
    const std::string name = scriptSafeText(getName());
    // The outer loop puts the lines in writeRank order, which may differ from the table's. Ranks
    // have to lie between 0 and the count less one, or the property is not written. An id of -1 is
    // written as 0.
    for (int rank = 0; rank < myInfoCount; ++rank)
        for (int i = 0; i < myInfoCount; ++i)
            if (myInfo[i].writeRank == rank)
                std::fprintf(inFile, "\nGR_PROPERTY graphic='%s' name='%s' id='%d' value='%.2f'", name.c_str(),
                             myInfo[i].scriptName, std::max(myInfo[i].id, 0), static_cast<double>(myValues[i]));
}

// Finds the entry by script name and id; a negative table id matches whatever id the script gives.
// So "angles" with id 2 reaches the circ's AS1, while "border" is taken with any id. The number is
// stored without limiting, which is left to the draws.
bool AM_ExplicitShape::readOwnProperty(const char *inName, int inId, const char *inValueText) {
    for (int i = 0; i < myInfoCount; ++i) {
        const AM_ShapePropertyInfo &info = myInfo[i];
        if (std::strcmp(info.scriptName, inName) != 0 || (info.id >= 0 && info.id != inId))
            continue;
        float read = std::numeric_limits<float>::quiet_NaN(); // the scanner writes only what it reads
        AM_STD::SScanf(inValueText ? inValueText : "", "%f", &read);
        if (std::isnan(read))
            AM_STD::debugLog("%s: %s '%s' is not a number, kept %f", getName(), inName,
                             inValueText ? inValueText : "", static_cast<double>(myValues[i]));
        else
            myValues[i] = read;
        // Also true when the number could not be read: the name was known, and false would make
        // setProperty report it as unknown too.
        return true;
    }
    return false;
}

// ---- Lolli rect ------------------------------------------------------------------------------------

namespace {
// Columns: shown name, script name, script id (-1 takes any), edit minimum and maximum, step,
// initial value, info line format, rank when written.
const AM_ShapePropertyInfo kLolliInfo[] = {
    {"border", "border", -1, 0, 1, 0.01f, 0.1f, nullptr, 0},
    {"radius", "radius", -1, 0, 1, 0.01f, 0.1f, nullptr, 1},
    {"shadowSize", "shadowSize", -1, 0, 1, 0.01f, 0.0f, nullptr, 2},
    {"shadowAlpha", "shadowAlpha", -1, 0, 1, 0.01f, 1.0f, nullptr, 3},
};
// In order: type name, number of colours, property table, its length, info line title, and the
// name that instances are numbered under.
constexpr AM_ExplicitShapeKind kLolliKind{"lolli rect", 4, kLolliInfo, 4, "RRParam", "Lolli Rect"};
} // namespace

AM_LolliRect::AM_LolliRect(AM_ViewMan *inViewMan, int32_t inTheme)
    : AM_ExplicitShape(inViewMan, inTheme, kLolliKind) {}

void AM_LolliRect::drawShape(AM_Context *inContext, const AM_Rect &inRect, float, const AM_Colour *,
                             const AM_Colour *) {
    const float x = inRect.x, y = inRect.y;
    // The shadow (up to 10 pixels) only on rectangles of 16 pixels and more each way.
    const int s = (inRect.w >= 16.0f && inRect.h >= 16.0f)
                      ? static_cast<int>(limited(value(kShadowSize), 0.0f, 1.0f) * 10.0f)
                      : 0;
    // The body gives up s pixels to the right and below to make room for the shadow. On a
    // rectangle 100 wide with s = 10 the body is 90 wide, the shadow runs from 15 to 95 and its
    // widest layer ends at 99, still inside.
    const float w = inRect.w - static_cast<float>(s), h = inRect.h - static_cast<float>(s);
    const RectMetrics m = rectMetrics(value(kRadius), value(kBorder), w, h);
    AM_Point path[kRoundedRectPoints];
    if (s != 0 && myColours[2]) {
        const ColourValue &shadow = myColours[2]->getValue();
        AM_SolidPaint paint(shadow);
        // The shadow property replaces the colour's own alpha; only red, green and blue come from
        // slot 2.
        paint.colour.a = limited(value(kShadowAlpha), 0.0f, 1.0f);
        const float fs = static_cast<float>(s);
        const AM_Rect base = {x + 1.5f * fs, y + 1.5f * fs, w - fs, h - fs};
        inContext->setColourRGBA(shadow.r, shadow.g, shadow.b, paint.colour.a);
        // The path's address is passed on while the inner call fills it. Both arguments are ready
        // before the fill starts, so the fill reads the finished points.
        inContext->fillPolygonGradient(path, roundedRectPath(path, kRoundedRectPoints, base, m.radius), &paint);
        // Softer layers, each a pixel larger all round.
        for (int k = 1; static_cast<float>(k) < fs / 2.0f; ++k) {
            // Alpha falls with each layer: starting from 1 it goes 0.707, 0.5, 0.35, 0.25. The
            // layers cover one another, so the shadow is densest where all overlap and thins out
            // at the rim.
            paint.colour.a *= 0.707f;
            const float g = static_cast<float>(k);
            const AM_Rect grown = {base.x - g, base.y - g, base.w + 2.0f * g, base.h + 2.0f * g};
            inContext->fillPolygonGradient(path, roundedRectPath(path, kRoundedRectPoints, grown, m.radius + 1.0f),
                                           &paint);
        }
    }
    // Inset by half the border, so that a line of that width centred on the path ends at the
    // body's edge. The radius shrinks by the same half to keep the corner concentric: 10 with a
    // border of 3 gives 8.5.
    const AM_Rect body = {x + m.border / 2.0f, y + m.border / 2.0f, w - m.border, h - m.border};
    const int count = roundedRectPath(path, kRoundedRectPoints, body, m.radius - m.border / 2.0f);
    fillWith(inContext, path, count, myColours[0]);
    // Stroked after the fill, which reaches to the middle of the border and would otherwise cover
    // its inner half.
    strokeWith(inContext, path, count, m.border, true, myColours[1]);
}

// ---- Circ ------------------------------------------------------------------------------------------

namespace {
// Entries 0 to 3 describe the ring at value 0, entries 4 to 7 the ring at value 1. Each inner
// radius must stand directly before its outer one, because editRange looks at the neighbouring
// index. The ranks write the four angles first, then the four radii.
const AM_ShapePropertyInfo kCircInfo[] = {
    {"AS0", "angles", 0, -360, 360, 1, -135, "minAngleStart: %.2f", 0},
    {"AE0", "angles", 1, -359, 359, 1, 1, "minAngleArc: %.2f", 1},
    {"RI0", "radius", 0, 0, 0.499f, 0.02f, 0.4f, "minRadiusInner: %.2f", 4},
    {"RO0", "radius", 1, 0, 0.499f, 0.02f, 0.45f, "minRadiusOuter: %.2f", 5},
    {"AS1", "angles", 2, -360, 360, 1, -135, "maxAngleStart: %.2f", 2},
    {"AE1", "angles", 3, -359, 359, 1, 270, "maxAngleArc: %.2f", 3},
    {"RI1", "radius", 2, 0, 0.499f, 0.02f, 0.4f, "maxRadiusInner: %.2f", 6},
    {"RO1", "radius", 3, 0, 0.499f, 0.02f, 0.45f, "maxRadiusOuter: %.2f", 7},
};
constexpr AM_ExplicitShapeKind kCircKind{"circ", 9, kCircInfo, 8, "CircParam", "Circ"};
} // namespace

AM_ShapeCirc::AM_ShapeCirc(AM_ViewMan *inViewMan, int32_t inTheme)
    : AM_ExplicitShape(inViewMan, inTheme, kCircKind) {
    // Fills the nine slots by name from defaultCirc1 to defaultCirc9. Without a view manager there
    // is nowhere to look, and the slots stay empty.
    for (int i = 0; i < 9 && inViewMan; ++i) {
        char colour[kGuiNameSize];
        AM_STD::sprintv(colour, "defaultCirc%d", i + 1);
        myColours[i] = inViewMan->getRegistry().findColourNamed(colour);
    }
}

// With RI0 at 0.4 and RO0 at 0.45, three steps of 0.02 would give 0.46, and the edit stops at
// 0.45. To widen the ring outward, the outer radius has to be moved first.
void AM_ShapeCirc::editRange(int inIndex, float &outMinimum, float &outMaximum) const {
    AM_ExplicitShape::editRange(inIndex, outMinimum, outMaximum);
    // An inner radius up to its outer one, an outer radius from its inner one.
    if (inIndex == kRI0 || inIndex == kRI1)
        outMaximum = value(inIndex + 1);
    else if (inIndex == kRO0 || inIndex == kRO1)
        outMinimum = value(inIndex - 1);
}

// Blends the two end rings. With starts of -135, arcs of 1 and 270 and value 0.5, the segment
// starts at -135, its arc is 135.5 and it ends at 0.5. Radii of 0.4 and 0.45 on a shorter side of
// 100 become 40 and 45.
AM_ShapeCirc::Ring AM_ShapeCirc::ringAt(const AM_Rect &inRect, float inValue) const {
    const float v = drawValue(inValue);
    const float size = std::min(inRect.w, inRect.h);
    // Radii are fractions of the shorter side, so 0.499 keeps the ring just inside the rectangle.
    const auto radius = [&](int inIndex) { return limited(value(inIndex), 0.0f, 0.499f); };
    // The arcs size the ring fill's step count: kept within a turn.
    const auto arc = [&](int inIndex) { return limited(value(inIndex), -359.0f, 359.0f); };
    const float as0 = finiteOr(value(kAS0), -360.0f), as1 = finiteOr(value(kAS1), -360.0f);
    Ring ring;
    ring.centre = {inRect.x + inRect.w / 2.0f, inRect.y + inRect.h / 2.0f};
    ring.inner = size * (radius(kRI0) + (radius(kRI1) - radius(kRI0)) * v);
    ring.outer = size * (radius(kRO0) + (radius(kRO1) - radius(kRO0)) * v);
    const float start = as0 + (as1 - as0) * v;
    ring.endAngle = start + arc(kAE0) + (arc(kAE1) - arc(kAE0)) * v;
    // A negative arc ends below its start, so the pair is sorted for the fill. endAngle keeps the
    // unsorted end, because the mark has to follow the moving end whichever way the arc runs.
    ring.start = std::min(start, ring.endAngle);
    ring.end = std::max(start, ring.endAngle);
    return ring;
}

void AM_ShapeCirc::drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue, const AM_Colour *,
                             const AM_Colour *) {
    const float v = drawValue(inValue);
    // Colours 1 to 2 over the first half of the value, 2 to 3 over the second.
    AM_Colour *lower = v < 0.5f ? myColours[0] : myColours[1];
    AM_Colour *upper = v < 0.5f ? myColours[1] : myColours[2];
    // Each half of the value is stretched to 0 to 1: 0.25 gives 0.5, midway between slots 0 and 1.
    // At exactly 0.5 the second half applies with t = 0, which is slot 1 unmixed, so the colour
    // does not jump.
    const float t = v < 0.5f ? 2.0f * v : 2.0f * (v - 0.5f);
    // Opaque black stands when both slots are empty. With only one of them filled, its colour is
    // used unmixed.
    ColourValue colour;
    colour.r = colour.g = colour.b = 0.0f;
    colour.a = 1.0f;
    if (lower && upper) {
        const ColourValue &a = lower->getValue(), &b = upper->getValue();
        colour.r = a.r + (b.r - a.r) * t;
        colour.g = a.g + (b.g - a.g) * t;
        colour.b = a.b + (b.b - a.b) * t;
        colour.a = a.a + (b.a - a.a) * t;
    } else if (lower || upper) {
        colour = (lower ? lower : upper)->getValue();
    }
    inContext->setColourRGBA(colour.r, colour.g, colour.b, colour.a);
    const Ring ring = ringAt(inRect, v);
    inContext->fillRingSegment(ring.centre, ring.inner, ring.outer, ring.start, ring.end);
    if (AM_Colour *mark = myColours[3]) {
        // The end mark lies across the ring where the segment ends, in the ring fill's angles.
        const double a = radians(ring.endAngle);
        // Here 0 degrees points right and 90 up, unlike polar(), where 0 points up. Using polar()
        // would put the mark a quarter turn off.
        const auto at = [&](float inRadius) {
            return AM_Point{static_cast<float>(ring.centre.x + std::cos(a) * inRadius),
                            static_cast<float>(ring.centre.y - std::sin(a) * inRadius)};
        };
        inContext->setPaint(mark);
        inContext->drawLine(at(ring.inner), at(ring.outer), 1.0f);
    }
}

// ---- Rounded rect ----------------------------------------------------------------------------------

namespace {
// The rounded rect's properties lead the captioned rect's, which adds the caption band's height.
const AM_ShapePropertyInfo kRectInfo[] = {
    {"border", "border", -1, 0, 1, 0.01f, 0.1f, nullptr, 0},
    {"radius", "radius", -1, 0, 1, 0.01f, 0.1f, nullptr, 1},
    {"caption", "caption", -1, 5, 100, 1, 12, nullptr, 2},
};
// Both kinds read kRectInfo and differ in how many entries they take. The caption entry must stay
// last, or the rounded rect would pick it up.
constexpr AM_ExplicitShapeKind kRoundRectKind{"rounded rect", 2, kRectInfo, 2, "RRParam", "Rounded Rect"};
constexpr AM_ExplicitShapeKind kCaptionKind{"captioned rect", 4, kRectInfo, 3, "RRParam", "Captioned Rect"};
} // namespace

AM_RoundRect::AM_RoundRect(AM_ViewMan *inViewMan, int32_t inTheme)
    : AM_ExplicitShape(inViewMan, inTheme, kRoundRectKind) {}

void AM_RoundRect::drawShape(AM_Context *inContext, const AM_Rect &inRect, float, const AM_Colour *inColour1,
                             const AM_Colour *inColour2) {
    AM_Colour *fill = colourFor(0, inColour1), *border = colourFor(1, inColour2);
    const float x = inRect.x, y = inRect.y, w = inRect.w, h = inRect.h;
    const RectMetrics m = rectMetrics(value(kRadius), value(kBorder), w, h);
    const float b = m.border;
    // A radius below one pixel takes the plain rectangle calls. From there on the path is used,
    // though it still has four square corners while the radius less half the border stays below 2,
    // or turns negative under a wide border.
    if (static_cast<int>(m.radius) != 0) {
        AM_Point path[kRoundedRectPoints];
        const int count = roundedRectPath(path, kRoundedRectPoints, {x + b / 2, y + b / 2, w - b, h - b},
                                          m.radius - b / 2);
        fillWith(inContext, path, count, fill);
        strokeWith(inContext, path, count, b, true, border);
        return;
    }
    // The plain fill stops at the inner edge of the border, whereas the path fill above reaches to
    // its middle.
    if (fill) {
        inContext->setPaint(fill);
        inContext->fillRectBlended({x + b, y + b, w - 2 * b, h - 2 * b});
    }
    if (border) {
        inContext->setPaint(border);
        inContext->strokeRect({x + b / 2, y + b / 2, w - b, h - b});
    }
}

// ---- Star ------------------------------------------------------------------------------------------

namespace {
// Both angles start at 0, so a new star does not turn with the value until one of them is changed.
const AM_ShapePropertyInfo kStarInfo[] = {
    {"minAngle", "minAngle", -1, -360, 360, 1, 0, nullptr, 0},
    {"maxAngle", "maxAngle", -1, -360, 360, 1, 0, nullptr, 1},
    {"numEdges", "numEdges", -1, 3, 23, 1, 5, nullptr, 2},
    {"cornerRadius", "cornerRadius", -1, 0, 50, 1, 0, nullptr, 3},
    {"edgeBow", "edgeBow", -1, 0, 100, 1, 0, nullptr, 4},
};
constexpr AM_ExplicitShapeKind kStarKind{"star shape", 1, kStarInfo, 5, "RRParam", "Star Shape"};

// Plane helpers of the star (a = 0 pointing right, growing clockwise on screen).
struct Vec {
    double x, y;
};
Vec unit(double inAngle) {
    return {std::cos(inAngle), std::sin(inAngle)};
}
// Zero when the two directions are parallel; outline() uses this to find where two lines meet.
double cross(Vec inA, Vec inB) {
    return inA.x * inB.y - inA.y * inB.x;
}
} // namespace

AM_ShapeStar::AM_ShapeStar(AM_ViewMan *inViewMan, int32_t inTheme)
    : AM_ExplicitShape(inViewMan, inTheme, kStarKind) {}

// Writes N points for a plain polygon, otherwise N times the c points of a corner, or 2c with
// bowed edges. No capacity is passed, so the buffer must have room for 23 * 20 = 460 points.
int AM_ShapeStar::outline(AM_Point *outPoints, const AM_Rect &inRect, float inValue) const {
    const double cx = inRect.x + inRect.w / 2.0, cy = inRect.y + inRect.h / 2.0, R = inRect.w / 2.0;
    // The edge count sizes the buffer and divides the turn: always 3 to 23 here.
    const float edges = limited(value(kNumEdges), 3.0f, 23.0f);
    const int N = static_cast<int>(edges);
    // q is the corner radius in pixels, at most half of R. f is how far a corner arc turns, in
    // sectors: 1 without bow, 2 for 5 edges at full bow. What a corner turns beyond its sector,
    // the edge arc has to bend back.
    const double q = R * limited(value(kCornerRadius), 0.0f, 50.0f) / 100.0;
    const double f = 1.0 + limited(value(kEdgeBow), 0.0f, 100.0f) * 0.002 * edges;
    const float low = finiteOr(value(kMinAngle), -360.0f), high = finiteOr(value(kMaxAngle), -360.0f);
    const double p = radians(low + (high - low) * static_cast<double>(drawValue(inValue)));
    // More points for larger corners, up to 10: R = 50 with cornerRadius 10 and no bow gives q = 5
    // and 5 points. Comparing before the cast keeps a huge product from being converted to int.
    const int c = q * f >= 10.0 ? 10 : static_cast<int>(q * f);
    const double sector = 2.0 * std::numbers::pi / N;
    int n = 0;
    const auto put = [&](double inX, double inY) {
        outPoints[n++] = {static_cast<float>(inX), static_cast<float>(inY)};
    };
    // An arc needs two points, and c - 1 divides below, so smaller corners become plain vertices
    // at the full radius R.
    if (c < 2) {
        for (int i = 0; i < N; ++i)
            put(cx + std::cos(p + sector * i) * R, cy + std::sin(p + sector * i) * R);
        return n;
    }
    // One vertex's corner arc and following edge arc, for the vertex at angle 0 (relative to the
    // centre); every vertex is the same points turned by its angle.
    const double span = sector * f; // each corner arc, centred on its vertex
    // Room for 10 corner points and 10 edge points, the most that c allows.
    Vec local[20];
    int k = 0;
    // Set back by q, so the middle of the corner arc just touches radius R.
    const Vec centre = {R - q, 0.0};
    for (int j = 0; j < c; ++j) {
        const Vec u = unit(-span / 2.0 + span * j / (c - 1));
        local[k++] = {centre.x + u.x * q, u.y * q};
    }
    // At f = 1 the end normal points along the edge's middle line. The two would be parallel,
    // cross(d, m) zero and the division undefined; the corner arcs are then simply joined by
    // straight edges.
    if (f > 1.0) {
        // The edge arc: centred where the corner arc's end normal crosses the edge's middle line,
        // so it meets both corner arcs at a tangent and bends inward.
        const Vec d = unit(span / 2.0), m = unit(std::numbers::pi / N);
        // Solves cross(centre + t * d, m) = 0, the point on the normal that lies on the line
        // through the star's centre along m.
        const double t = -cross(centre, m) / cross(d, m);
        const Vec D = {centre.x + d.x * t, d.y * t};
        // The corner arc ends at distance q along the same normal on which D lies at distance t,
        // so the difference is the edge arc's radius.
        const double rho = std::fabs(t - q);
        // Both ends are taken relative to D: this corner arc's last point and the next one's
        // first, whose centre is the same point turned by one sector.
        const Vec end = {centre.x + d.x * q - D.x, d.y * q - D.y};
        const Vec nextCentre = {std::cos(sector) * (R - q), std::sin(sector) * (R - q)};
        const Vec s = unit(sector - span / 2.0);
        const Vec start = {nextCentre.x + s.x * q - D.x, nextCentre.y + s.y * q - D.y};
        const double from = std::atan2(end.y, end.x);
        double sweep = std::atan2(start.y, start.x) - from;
        // Brings the sweep into -pi to pi so the arc goes the short way round. From 170 to -170
        // degrees the plain difference is -340, which becomes 20.
        while (sweep > std::numbers::pi)
            sweep -= 2.0 * std::numbers::pi;
        while (sweep <= -std::numbers::pi)
            sweep += 2.0 * std::numbers::pi;
        // Dividing by c + 1 and starting at 1 leaves out both ends, which the corner arcs have
        // already placed. Repeating them would put double points in the polygon.
        for (int j = 1; j <= c; ++j) {
            const Vec u = unit(from + sweep * j / (c + 1));
            local[k++] = {D.x + u.x * rho, D.y + u.y * rho};
        }
    }
    for (int i = 0; i < N; ++i) {
        // Angle 0 points right here, so with p = 0 the first vertex lies to the right of the
        // centre, not above it.
        const Vec turn = unit(p + sector * i);
        for (int j = 0; j < k; ++j)
            put(cx + local[j].x * turn.x - local[j].y * turn.y, cy + local[j].x * turn.y + local[j].y * turn.x);
    }
    return n;
}

void AM_ShapeStar::drawShape(AM_Context *inContext, const AM_Rect &inRect, float inValue,
                             const AM_Colour *inColour1, const AM_Colour *) {
    AM_Colour *fill = colourFor(0, inColour1);
    if (!fill)
        return;
    AM_Point points[kMaxPoints];
    fillWith(inContext, points, outline(points, inRect, inValue), fill);
}

int AM_ShapeStar::getOutline(AM_Point *outPoints, const AM_Rect &inRect, float inValue, int inCapacity) {
    // An outline has at least one point per edge, so a buffer smaller than that is refused before
    // anything is computed.
    if (!outPoints || limitedInt(value(kNumEdges), 3, 23) > inCapacity)
        return 0;
    // Built in a local buffer of full size because outline() takes no capacity. The caller's
    // buffer is written only once the count is known to fit.
    AM_Point points[kMaxPoints];
    const int count = outline(points, inRect, inValue);
    if (count > inCapacity)
        return 0;
    std::copy(points, points + count, outPoints);
    return count;
}

// ---- Captioned rect --------------------------------------------------------------------------------

AM_CaptionRect::AM_CaptionRect(AM_ViewMan *inViewMan, int32_t inTheme)
    : AM_ExplicitShape(inViewMan, inTheme, kCaptionKind) {}

void AM_CaptionRect::drawShape(AM_Context *inContext, const AM_Rect &inRect, float,
                               const AM_Colour *inColour1, const AM_Colour *inColour2) {
    // Slot 0 is the body, 1 the caption band, 2 the border or its upper-left part, 3 the
    // lower-right part. The caller's overrides reach only the first two.
    AM_Colour *const colours[4] = {colourFor(0, inColour1), colourFor(1, inColour2), myColours[2], myColours[3]};
    const RectMetrics m = rectMetrics(value(kRadius), value(kBorder), inRect.w, inRect.h);
    if (static_cast<int>(m.radius) != 0)
        drawRounded(inContext, inRect, m.radius, m.border, colours);
    else
        drawSquare(inContext, inRect, m.border, colours);
}

void AM_CaptionRect::drawRounded(AM_Context *inContext, const AM_Rect &inRect, float inRadius, float inBorder,
                                 AM_Colour *const inColours[4]) {
    const float b = inBorder, r = inRadius - b / 2.0f;
    const AM_Rect frame = {inRect.x + b / 2.0f, inRect.y + b / 2.0f, inRect.w - b, inRect.h - b};
    AM_Point path[kRoundedRectPoints];
    const int n = roundedRectPath(path, kRoundedRectPoints, frame, r);
    // Four points can only mean square corners: the rounded path has at least two points per
    // corner, so 8 or more.
    if (n == 4) {
        // Square corners come counter-clockwise from the top left; the halves below need the
        // rounded path's clockwise order, whose first half runs over the two upper corners.
        path[1] = {frame.x + frame.w, frame.y};
        path[3] = {frame.x, frame.y + frame.h};
    }
    // k is the number of points per corner, 1 for square corners, so the index sums below hold for
    // both forms.
    const int k = n / 4, half = n / 2;
    // The path starts r below the frame's top, so taking r off the caption height puts the band's
    // lower edge at that height: caption 20 with r = 8 gives a drop of 12. A caption smaller than
    // r still gets one pixel, so the band does not fold back.
    const float drop = std::max(std::min(limited(value(kCaption), 5.0f, 100.0f) - r, inRect.h - r), 1.0f);
    const AM_Point lowLeft = {path[0].x, path[0].y + drop}, lowRight = {path[half - 1].x, path[half - 1].y + drop};
    AM_Point shape[kRoundedRectPoints + 2];
    // The caption band: the upper half closed by the two lowered points.
    std::copy(path, path + half, shape);
    // The upper half ends on the right side, so the right point comes first. Swapping the two
    // would make the outline cross itself.
    shape[half] = lowRight;
    shape[half + 1] = lowLeft;
    fillWith(inContext, shape, half + 2, inColours[1]);
    // The body: the lowered points, then the lower half.
    shape[0] = lowLeft;
    // The order is now left to right, because the lower half carries on from the right side and
    // runs clockwise back to the left.
    shape[1] = lowRight;
    std::copy(path + half, path + n, shape + 2);
    fillWith(inContext, shape, n - half + 2, inColours[0]);
    // Slot 2 decides whether there is a border at all; a colour in slot 3 alone draws nothing.
    if (!inColours[2])
        return;
    if (!inColours[3]) {
        strokeWith(inContext, path, n, b, true, inColours[2]);
        return;
    }
    // From the middle of the lower-left corner over the left side, the upper-left corner and the
    // top to the middle of the upper-right corner; the rest in the lower-right colour.
    const int lowerLeftMiddle = 3 * k + k / 2, upperRightMiddle = k + k / 2;
    // With k = 10 the two middles are points 35 and 15. This run takes 35 to 39 and then 0 to 15,
    // wrapping over the end of the path, hence the copy into one piece.
    int count = 0;
    for (int i = lowerLeftMiddle; i < n; ++i)
        shape[count++] = path[i];
    for (int i = 0; i <= upperRightMiddle; ++i)
        shape[count++] = path[i];
    strokeWith(inContext, shape, count, b, false, inColours[2]);
    // Runs on from 15 to 35 without wrapping, so it is read from the path directly. The + 1
    // includes both middles, which the first stroke also has, so the two lines meet without a gap.
    strokeWith(inContext, path + upperRightMiddle, lowerLeftMiddle - upperRightMiddle + 1, b, false, inColours[3]);
}

void AM_CaptionRect::drawSquare(AM_Context *inContext, const AM_Rect &inRect, float inBorder,
                                AM_Colour *const inColours[4]) {
    const float b = inBorder;
    const AM_Rect inner = {inRect.x + b, inRect.y + b, inRect.w - 2 * b, inRect.h - 2 * b};
    // A low rectangle cuts the band to the room inside the border. With height 20 and border 2 the
    // inside is 16: caption 12 leaves 4 for the body, caption 30 fills all 16 and the body is
    // skipped.
    const float band = std::min(limited(value(kCaption), 5.0f, 100.0f), inner.h);
    if (inColours[1]) {
        inContext->setPaint(inColours[1]);
        inContext->fillRectBlended({inner.x, inner.y, inner.w, band});
    }
    if (inColours[0] && inner.h - band > 0.0f) {
        inContext->setPaint(inColours[0]);
        inContext->fillRectBlended({inner.x, inner.y + band, inner.w, inner.h - band});
    }
    if (!inColours[2])
        return;
    const AM_Rect o = {inRect.x + b / 2, inRect.y + b / 2, inRect.w - b, inRect.h - b};
    // Both lines run from the lower left to the upper right corner and share these end points. The
    // lower-right line is drawn second and lies on top there.
    if (inColours[3]) {
        const AM_Point upperLeft[3] = {{o.x, o.y + o.h}, {o.x, o.y}, {o.x + o.w, o.y}};
        const AM_Point lowerRight[3] = {{o.x, o.y + o.h}, {o.x + o.w, o.y + o.h}, {o.x + o.w, o.y}};
        strokeWith(inContext, upperLeft, 3, b, false, inColours[2]);
        strokeWith(inContext, lowerRight, 3, b, false, inColours[3]);
        return;
    }
    inContext->setPaint(inColours[2]);
    inContext->strokeRect(o);
}
