#pragma once
// The plain geometry of the editor: points and rectangles in editor coordinates and the few
// rectangle functions the drawing context, the controls and the view manager share.

#include <algorithm>
#include <cmath>

struct AM_Point {
    float x, y;
};
static_assert(sizeof(AM_Point) == 8);

// Rectangles of the whole editor: left, top, width, height in unscaled editor pixels.
struct AM_Rect {
    float x, y, w, h;
};
static_assert(sizeof(AM_Rect) == 16);

// Logs "label: x y w h".
void printRect(const AM_Rect &inRect, const char *inLabel);
// Moves the rectangle against the reference by an anchor code 0..35 (code / 6 places x, code % 6
// places y: 0 unchanged, 1 outside before, 2 near edge, 3 centred, 4 far edge inside, 5 outside
// after). The size stays.
void alignRect(AM_Rect &ioRect, const AM_Rect &inReference, int inCode);
// Touching rectangles overlap.
bool rectsOverlap(const AM_Rect &inA, const AM_Rect &inB);
// The first becomes the intersection; without overlap its width and height become 0.
void intersectRect(AM_Rect &ioRect, const AM_Rect &inOther);
// The smallest rectangle holding both.
void uniteRect(AM_Rect &ioRect, const AM_Rect &inOther);
// The bounding box of count (x, y) pairs; nothing for null points or fewer than 2.
void boundingRect(AM_Rect &outRect, const float *inPoints, int inCount);
// Which of the eight resize handles (0 top left, clockwise to 7 left middle) lies under the
// point; -1 inside or outside every handle.
int hitResizeHandle(const AM_Rect &inRect, float inX, float inY);
// The rectangle's middle.
inline AM_Point rectCentre(const AM_Rect &inRect) {
    return {inRect.x + inRect.w / 2.0f, inRect.y + inRect.h / 2.0f};
}
// Whether the point lies in the rectangle, its edges included.
inline bool pointInRect(const AM_Rect &inRect, float inX, float inY) {
    return inX >= inRect.x && inX <= inRect.x + inRect.w && inY >= inRect.y && inY <= inRect.y + inRect.h;
}
// Whether the point lies in the rectangle, its right and bottom edges excluded.
inline bool pointInRectHalfOpen(const AM_Rect &inRect, float inX, float inY) {
    return inX >= inRect.x && inX < inRect.x + inRect.w && inY >= inRect.y && inY < inRect.y + inRect.h;
}
// Whether every field is a finite number.
inline bool rectIsFinite(const AM_Rect &inRect) {
    return std::isfinite(inRect.x) && std::isfinite(inRect.y) && std::isfinite(inRect.w) &&
           std::isfinite(inRect.h);
}
// The pixels of an offscreen picture's side: none for no side, at most 16384 (larger pictures
// are no editor's).
inline int pixelSide(float inSide) {
    return inSide > 0.0f ? static_cast<int>(std::min(inSide, 16384.0f)) : 0;
}
