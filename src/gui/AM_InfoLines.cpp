/*
 * Serves the two shared information lines and passes a line's new state, with the line itself, to
 * the display chain.
 */
#include "gui/AM_InfoLines.h"

#include "gui/AM_GuiMessages.h"
#include "gui/AM_PaintScheduler.h"
#include "gui/AM_ViewControl.h"

AM_ParamInfoLine &AM_InfoLines::getInfoLine(int inLine) {
    return myLines[inLine == 1 ? 1 : 0];
}

void AM_InfoLines::setInfoLineState(int inLine, uint8_t inState) {
    AM_ParamInfoLine &line = getInfoLine(inLine);
    // Stored before the message goes out, and kept even when there is no display.
    line.state = inState;
    if (AM_ViewControl *displays = myPaint.getDisplayChain())
        displays->receive(&mySender, AM_Message_InfoLineChanged, inLine == 1 ? 1 : 0, &line);
}

void AM_InfoLines::forget(AM_ViewControl *inControl) {
    for (AM_ParamInfoLine &line : myLines)
        if (!inControl || line.control == inControl)
            line.control = nullptr;
}
