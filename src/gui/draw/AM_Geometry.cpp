/*
 * Rectangle arithmetic on position and size: alignment, overlap, intersection, union, bounding
 * boxes and resize handle hits. The functions keep no state and hand results back through a
 * reference or the return value. The far edge is derived as position plus size, so sizes are
 * expected not to be negative. Both axes are handled alike, and alignRect runs one helper for
 * each.
 */
#include "gui/draw/AM_Geometry.h"

#include "foundation/AM_STD.h"

#include <algorithm>

void printRect(const AM_Rect &inRect, const char *inLabel) {
    AM_STD::debugLog("%s: %f %f %f %f\n", inLabel ? inLabel : "", inRect.x, inRect.y, inRect.w, inRect.h);
}

namespace {
// With a reference at 100 of size 50 and an own size of 20, parts 1 to 5 give 80, 100, 115, 130
// and 150.
float alignAxis(float inPos, float inSize, float inRefPos, float inRefSize, int inPart) {
    switch (inPart) {
    case 1:
        return inRefPos - inSize;
    case 2:
        return inRefPos;
    case 3:
        return inRefPos + (inRefSize - inSize) / 2;
    case 4:
        return inRefPos + inRefSize - inSize;
    case 5:
        return inRefPos + inRefSize;
    default:
        return inPos;
    }
}
} // namespace

void alignRect(AM_Rect &ioRect, const AM_Rect &inReference, int inCode) {
    // Without this check a code such as 37 would still move y, since 37 % 6 is 1.
    if (inCode < 0 || inCode > 35)
        return;
    // Code 15 splits into 2 and 3: left edges flush, centred vertically.
    ioRect.x = alignAxis(ioRect.x, ioRect.w, inReference.x, inReference.w, inCode / 6);
    ioRect.y = alignAxis(ioRect.y, ioRect.h, inReference.y, inReference.h, inCode % 6);
}

bool rectsOverlap(const AM_Rect &inA, const AM_Rect &inB) {
    return inB.x <= inA.x + inA.w && inA.x <= inB.x + inB.w && inB.y <= inA.y + inA.h &&
           inA.y <= inB.y + inB.h;
}

void intersectRect(AM_Rect &ioRect, const AM_Rect &inOther) {
    if (!rectsOverlap(ioRect, inOther)) {
        // The position stays as it was; only the size tells that nothing is left.
        ioRect.w = 0;
        ioRect.h = 0;
        return;
    }
    const float left = std::max(ioRect.x, inOther.x);
    const float top = std::max(ioRect.y, inOther.y);
    const float right = std::min(ioRect.x + ioRect.w, inOther.x + inOther.w);
    const float bottom = std::min(ioRect.y + ioRect.h, inOther.y + inOther.h);
    ioRect = {left, top, right - left, bottom - top};
}

void uniteRect(AM_Rect &ioRect, const AM_Rect &inOther) {
    // An empty rectangle still counts by its position: 0, 0, 0, 0 united with 10, 10, 5, 5 gives
    // 0, 0, 15, 15.
    const float left = std::min(ioRect.x, inOther.x);
    const float top = std::min(ioRect.y, inOther.y);
    const float right = std::max(ioRect.x + ioRect.w, inOther.x + inOther.w);
    const float bottom = std::max(ioRect.y + ioRect.h, inOther.y + inOther.h);
    ioRect = {left, top, right - left, bottom - top};
}

void boundingRect(AM_Rect &outRect, const float *inPoints, int inCount) {
    if (!inPoints || inCount < 2)
        return;
    // Seeded from the first point rather than 0, so boxes away from the origin come out right.
    float left = inPoints[0], right = inPoints[0], top = inPoints[1], bottom = inPoints[1];
    for (int i = 1; i < inCount; ++i) {
        left = std::min(left, inPoints[2 * i]);
        right = std::max(right, inPoints[2 * i]);
        top = std::min(top, inPoints[2 * i + 1]);
        bottom = std::max(bottom, inPoints[2 * i + 1]);
    }
    outRect = {left, top, right - left, bottom - top};
}

int hitResizeHandle(const AM_Rect &inRect, float inX, float inY) {
    const float s = (inRect.w > 14 && inRect.h > 14) ? 7.0f : 5.0f;
    // (s - 1) / 2, which centres the handle on the middle of a side.
    const float half = (s == 7.0f) ? 3.0f : 2.0f;
    const float x = inRect.x, y = inRect.y, w = inRect.w, h = inRect.h;
    // Tested before the handles, so a point exactly on this inner border counts as inside although
    // a handle's own edge includes it.
    if (x + s <= inX && inX <= x + w - s && y + s <= inY && inY <= y + h - s)
        return -1;
    struct Handle {
        int number;
        float left, top;
    };
    const Handle handles[] = {
        {5, x + w / 2 - half, y + h - s},
        {3, x + w - s, y + h / 2 - half},
        {7, x, y + h / 2 - half},
        {1, x + w / 2 - half, y},
        {0, x, y},
        {2, x + w - s, y},
        {6, x, y + h - s},
        {4, x + w - s, y + h - s},
    };
    // The first match wins and side handles are listed before corners, which matters when they
    // overlap on small rectangles: in an 8 × 8 one at 0, 0 the point (3, 1) lies in both 1 and 0
    // and gives 1.
    for (const Handle &handle : handles)
        if (handle.left <= inX && inX <= handle.left + s && handle.top <= inY && inY <= handle.top + s)
            return handle.number;
    return -1;
}
