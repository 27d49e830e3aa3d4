#pragma once
// The edit-mode caption that panes and racks share.

#include "foundation/AM_STD.h"
#include "gui/draw/AM_Context.h"

namespace controllayers {

// "<name> - Layer <n>" (n from 1), faint blue in 12 points, in the bounds' top-left corner.
inline void drawCaption(AM_Context &ioContext, const char *inName, int inLayer, const AM_Rect &inBounds) {
    char label[80];
    AM_STD::sprintv(label, "%s - Layer %d", inName, inLayer + 1);
    ioContext.setFontSize(12.0f);
    ioContext.setColourRGBA(0.0f, 0.0f, 0.4f, 0.2f);
    ioContext.drawText(label, inBounds, 1, 1);
}

} // namespace controllayers
