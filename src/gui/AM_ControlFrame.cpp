/*
 * Forwards a control's fill and border to the shared drawing routine, ignoring a null context.
 */
#include "gui/AM_ControlFrame.h"

#include "gui/AM_Colour.h"
#include "gui/draw/AM_Context.h"

void drawControlFrame(AM_Context *ioContext, const AM_Rect &inBounds, AM_Colour *inFill,
                      AM_Colour *inBorder) {
    if (ioContext)
        AM_fillAndFrame(*ioContext, inBounds, inFill, inBorder);
}
