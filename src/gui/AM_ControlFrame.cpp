#include "gui/AM_ControlFrame.h"

#include "gui/AM_Colour.h"
#include "gui/draw/AM_Context.h"

void drawControlFrame(AM_Context *ioContext, const AM_Rect &inBounds, AM_Colour *inFill,
                      AM_Colour *inBorder) {
    if (!ioContext)
        return;
    if (inFill) {
        ioContext->setPaint(inFill);
        ioContext->fillRectBlended(inBounds);
    }
    if (inBorder) {
        ioContext->setPaint(inBorder);
        ioContext->strokeRect({inBounds.x + 0.5f, inBounds.y + 0.5f, inBounds.w - 1.0f, inBounds.h - 1.0f});
    }
}
