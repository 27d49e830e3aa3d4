/*
 * Works out and paints the parts that linear controls share. The bar goes from barRect, which
 * turns a value and its range into a rectangle, to fill, which uses whatever paint the caller set
 * before. face sets its own paints, so the context's paint may differ after it.
 */
#include "gui/controls/AM_ValueBar.h"

#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/draw/AM_Context.h"

#include <cmath>

namespace AM_ValueBar {

bool barRect(const AM_Rect &inInner, float inValue, float inMinimum, float inRange, bool inVertical,
             AM_Rect &outBar) {
    if (inRange == 0.0f || !std::isfinite(inRange) || !std::isfinite(inValue) || !std::isfinite(inMinimum))
        return false;
    // The sign is dropped here and only picks the side of the zero line. With x 0, width 100,
    // minimum -50 and range 100, zero is at 50; the value -25 gives a length of 25 and a bar from
    // 25 to 50.
    const float share = std::fabs(inValue) / inRange;
    if (inVertical) {
        const float zero = inInner.y + inInner.h + inMinimum * inInner.h / inRange;
        const float length = share * inInner.h;
        outBar = {inInner.x, inValue >= 0.0f ? zero - length : zero, inInner.w, length};
    } else {
        const float zero = inInner.x - inMinimum * inInner.w / inRange;
        const float length = share * inInner.w;
        outBar = {inValue >= 0.0f ? zero : zero - length, inInner.y, length, inInner.h};
    }
    return true;
}

void fill(AM_Context *inContext, const AM_Rect &inInner, float inValue, float inMinimum, float inRange,
          bool inVertical) {
    AM_Rect bar{};
    if (inContext && barRect(inInner, inValue, inMinimum, inRange, inVertical, bar))
        inContext->fillRectBlended(bar);
}

void outline(AM_Context *inContext, const AM_Rect &inBounds) {
    if (!inContext)
        return;
    // The path runs half a pixel inside the bounds, so a one-pixel stroke centred on it stays
    // within them.
    const float x = inBounds.x + 0.5f, y = inBounds.y + 0.5f, w = inBounds.w - 1.0f, h = inBounds.h - 1.0f;
    const AM_Point corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    inContext->strokePolygon(corners, 4, 1.0f, true);
}

void face(AM_Context *inContext, const AM_Rect &inBounds, const AM_Colour *inFill,
          const AM_Colour *inBorder) {
    if (!inContext)
        return;
    if (inFill) {
        inContext->setPaint(inFill);
        inContext->fillRectBlended(inBounds);
    }
    if (inBorder) {
        inContext->setPaint(inBorder);
        outline(inContext, inBounds);
    }
}

std::optional<float> handle(AM_Context *inContext, AM_Graphic *inHandle, const AM_Rect &inBounds,
                            float inPosition, bool inVertical, float inFrame) {
    // The negated comparisons also turn away a NaN size, and a zero size never reaches the
    // divisions below.
    if (!inHandle || !(inHandle->getWidth() > 0.0f) || !(inHandle->getHeight() > 0.0f))
        return std::nullopt;
    const AM_Rect &b = inBounds;
    if (inVertical) {
        const float length = inHandle->getHeight() * b.w / inHandle->getWidth();
        // y grows downwards, so the position is turned round: with bounds 100 high and a handle 20
        // long, position 0.25 puts its top 60 below the upper edge.
        inHandle->drawDefault(inContext, {b.x, b.y + (b.h - length) * (1.0f - inPosition), b.w, length},
                              inFrame);
        return length;
    }
    const float length = inHandle->getWidth() * b.h / inHandle->getHeight();
    inHandle->drawDefault(inContext, {b.x + (b.w - length) * inPosition, b.y, length, b.h}, inFrame);
    return length;
}

} // namespace AM_ValueBar
