// The context's own software rasteriser on its surface: anti-aliased polygon fills (16
// sub-scan-lines per pixel row, exact horizontal coverage, even-odd pairs, one composition per
// touched row), the circle outline as a polygon and word-wrapped text over drawText.
#include "gui/draw/AM_Context.h"

#include "foundation/AM_STD.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int kSubScanLines = 16;
constexpr int kMaxWrappedLines = 2000;
constexpr int kMaxLineCharacters = 127;

// Adds the span (x0, x1) to the coverage row: the partial end columns get their fractions, the
// columns between get 1. Columns past the row's last one are not touched. ioLow and ioHigh widen
// to the columns written.
void accumulateCoverage(float inX0, float inX1, std::vector<float> &ioRow, int &ioLow, int &ioHigh) {
    if (inX1 < 0.0f)
        return;
    const int last = static_cast<int>(ioRow.size()) - 1;
    const float x0 = std::max(inX0, 0.0f);
    const float floor0 = std::floor(x0);
    if (floor0 > static_cast<float>(last))
        return;
    int start = static_cast<int>(floor0);
    if (x0 != floor0) {
        ioRow[start] += 1.0f - (x0 - floor0);
        ++start;
    }
    const float floor1 = std::floor(inX1);
    const int end = floor1 > static_cast<float>(last) ? last : static_cast<int>(floor1);
    for (int column = start; column <= end; ++column)
        ioRow[column] += 1.0f;
    ioRow[end] -= 1.0f - (inX1 - floor1);
    ioLow = std::min(ioLow, static_cast<int>(floor0));
    ioHigh = std::max(ioHigh, std::max(end, static_cast<int>(floor0)));
}

} // namespace

void AM_Context::fillPolygon(const AM_Point *inPoints, int inCount) {
    if (!getBuffer())
        return;
    if (!myPaint) {
        AM_STD::debugLog("PaintColour is NULL\n");
        return;
    }
    if (!inPoints || inCount < 2)
        return;
    AM_Rect box = {0.0f, 0.0f, 0.0f, 0.0f};
    boundingRect(box, &inPoints[0].x, inCount);
    box.x += myOrigin.x;
    box.y += myOrigin.y;
    printRect(box, "boundingBox of path");
    AM_STD::debugLog("Origin %f %f\n", myOrigin.x, myOrigin.y);
    fillPolygonWith(inPoints, inCount, *myPaint);
}

void AM_Context::fillPolygonGradient(const AM_Point *inPoints, int inCount, const AM_Paint *inPaint) {
    if (!getBuffer() || !inPaint || !inPoints || inCount < 2)
        return;
    fillPolygonWith(inPoints, inCount, *inPaint);
}

void AM_Context::fillPolygonWith(const AM_Point *inPoints, int inCount, const AM_Paint &inPaint) {
    static_assert(sizeof(AM_Point) == 2 * sizeof(float));
    const float ox = myOrigin.x, oy = myOrigin.y;
    // The closed polygon's edges with the origin added, horizontal ones dropped, upper end first,
    // stably sorted by their upper end.
    myFillEdges.clear();
    for (int k = 0; k < inCount; ++k) {
        const AM_Point &a = inPoints[k];
        const AM_Point &b = inPoints[k + 1 < inCount ? k + 1 : 0];
        const float ax = a.x + ox, ay = a.y + oy, bx = b.x + ox, by = b.y + oy;
        if (ay == by || std::isnan(ay) || std::isnan(by))
            continue;
        myFillEdges.push_back(ay < by ? FillEdge{ax, ay, bx, by} : FillEdge{bx, by, ax, ay});
    }
    std::stable_sort(myFillEdges.begin(), myFillEdges.end(),
                     [](const FillEdge &inA, const FillEdge &inB) { return inA.y0 < inB.y0; });
    AM_Rect box = {0.0f, 0.0f, 0.0f, 0.0f};
    boundingRect(box, &inPoints[0].x, inCount);
    box.x += ox;
    box.y += oy;
    if (myFillEdges.empty())
        return;

    const int width = myWidth, height = myHeight;
    const float lowest = -1000.0f, highest = static_cast<float>(width) + 1.0f;
    // Columns 0..width take coverage: the last one only absorbs spans that run past the surface.
    myFillCoverage.assign(static_cast<size_t>(width) + 1, 0.0f);
    myFillCrossings.resize(myFillEdges.size());
    const size_t edgeCount = myFillEdges.size();
    size_t first = 0;
    uint8_t *pixels = getBuffer();

    for (int row = 0; row < height && first < edgeCount; ++row) {
        bool touched = false;
        int low = width, high = -1; // the columns this row's spans wrote
        for (int sub = 0; sub < kSubScanLines; ++sub) {
            const float y = (static_cast<float>(row * kSubScanLines + sub) + 0.5f) / 16.0f;
            if (first >= edgeCount || myFillEdges[first].y0 > y)
                continue;
            size_t count = 0;
            bool headOfEnded = true;
            for (size_t e = first; e < edgeCount; ++e) {
                const FillEdge &edge = myFillEdges[e];
                if (edge.y0 > y)
                    break; // sorted: every later edge starts further down
                if (edge.y1 < y) {
                    if (headOfEnded && e == first)
                        ++first;
                    continue;
                }
                headOfEnded = false;
                if ((edge.y0 - y) * (edge.y1 - y) > 0.0f)
                    continue;
                const float x0 = edge.x0 + 1000.0f, x1 = edge.x1 + 1000.0f;
                float x = x1 + (x0 - x1) * (edge.y1 - y) / (edge.y1 - edge.y0) - 1000.0f;
                // Crossings beyond the kept band are moved onto its bounds, not dropped, so the
                // even-odd pairing of the others stays right; inside the surface nothing changes.
                x = std::clamp(x, lowest, highest);
                myFillCrossings[count++] = x;
            }
            if (count == 0)
                continue;
            touched = true;
            std::sort(myFillCrossings.begin(), myFillCrossings.begin() + static_cast<std::ptrdiff_t>(count));
            for (size_t c = 0; c < count; c += 2) {
                const float x1 = c + 1 < count ? myFillCrossings[c + 1] : static_cast<float>(width) + 1.0f;
                accumulateCoverage(myFillCrossings[c], x1, myFillCoverage, low, high);
            }
        }
        if (!touched)
            continue;
        const float t = (static_cast<float>(row) - box.y) / box.h;
        const ColourValue c = inPaint.colourAt(t);
        uint8_t *line = pixels + static_cast<size_t>(row) * static_cast<size_t>(width) * 4;
        // Columns no span reached hold no coverage and stay as they are.
        high = std::min(high, width - 1);
        for (int x = low; x <= high; ++x) {
            const float v = std::min(myFillCoverage[static_cast<size_t>(x)] * 15.9375f * c.a, 255.0f);
            if (v >= 1.0f) {
                const int s[4] = {static_cast<int>(c.r * v), static_cast<int>(c.g * v),
                                  static_cast<int>(c.b * v), static_cast<int>(v)};
                const int keep = 255 - s[3];
                uint8_t *d = line + static_cast<size_t>(x) * 4;
                for (int k = 0; k < 4; ++k) {
                    const int value = s[k] + ((d[k] * keep + 255) >> 8);
                    d[k] = static_cast<uint8_t>(std::clamp(value, 0, 255));
                }
            }
        }
        if (low <= high)
            std::fill(myFillCoverage.begin() + low, myFillCoverage.begin() + high + 1, 0.0f);
        myFillCoverage[static_cast<size_t>(width)] = 0.0f;
    }
}

void AM_Context::strokeCircle(AM_Point inCentre, float inRadius, float inWidth) {
    const int n = std::clamp(
        static_cast<int>(std::isfinite(inRadius) ? std::clamp(inRadius, -1e6f, 1e6f) : 0.0f), 1, 64);
    const float halfPi = 1.5707963f;
    const float step = halfPi / static_cast<float>(n);
    // The sine's Taylor polynomial to the ninth power, in single precision.
    const auto sine = [](float inT) {
        const float t2 = inT * inT;
        const float t3 = t2 * inT, t5 = t3 * t2, t7 = t5 * t2, t9 = t7 * t2;
        return inT - t3 / 6.0f + t5 / 120.0f - t7 / 5040.0f + t9 / 362880.0f;
    };
    std::array<AM_Point, 256> points;
    const float cx = inCentre.x, cy = inCentre.y, r = inRadius;
    for (int k = 0; k < n; ++k) {
        const float theta = static_cast<float>(k) * step;
        const float s = sine(theta);
        const float c = 1.0f - std::fabs(1.0f - sine(halfPi - theta));
        points[static_cast<size_t>(k)] = {cx + r * s, cy + r * c};
        points[static_cast<size_t>(n + k)] = {cx + r * c, cy - r * s};
        points[static_cast<size_t>(2 * n + k)] = {cx - r * s, cy - r * c};
        points[static_cast<size_t>(3 * n + k)] = {cx - r * c, cy + r * s};
    }
    strokePolygon(points.data(), 4 * n, inWidth, true);
}

float AM_Context::drawTextWrapped(const char *inText, const AM_Rect &inRect, int inLayout,
                                  float inLineHeight) {
    pushClip();
    intersectClip(inRect);
    float total = 0.0f;
    if (!inText || !*inText) {
        popClip();
        return total;
    }
    const float scale = getScale() > 0.0f ? getScale() : 1.0f;
    float y = inRect.y;
    const char *position = inText;
    for (int lines = 0;; ++lines) {
        if (lines >= kMaxWrappedLines) {
            AM_STD::debugLog("lots of iterations...\n");
            break;
        }
        char line[kMaxLineCharacters + 1];
        int length = 0;
        int consumed = 0;
        int breakLength = -1; // the line's length before the last space
        bool last = false;
        for (;;) {
            const char ch = position[consumed];
            if (ch == '\r' || ch == '\n') {
                ++consumed;
                const char partner = ch == '\r' ? '\n' : '\r';
                if (position[consumed] == partner)
                    ++consumed;
                break;
            }
            if (ch == 0) {
                last = true;
                break;
            }
            if (ch == ' ')
                breakLength = length;
            line[length] = ch;
            line[length + 1] = 0;
            if (getGrowingTextWidth(line, length + 1) / scale > inRect.w) {
                if (breakLength >= 0) {
                    // Cut at the space: it is consumed and not drawn; what followed it starts the
                    // next line.
                    consumed -= length - breakLength;
                    consumed += 1;
                    length = breakLength;
                } // else the character is left for the next line
                break;
            }
            ++length;
            ++consumed;
            if (length >= kMaxLineCharacters)
                break;
        }
        line[length] = 0;
        if (consumed == 0)
            break; // the first character alone is wider than the rectangle
        if (y < inRect.y + inRect.h - inLineHeight / 2.0f)
            drawText(line, {inRect.x, y, inRect.w, inLineHeight}, inLayout, 0);
        y += inLineHeight;
        total += inLineHeight;
        position += consumed;
        if (last || !*position)
            break;
    }
    popClip();
    return total;
}
