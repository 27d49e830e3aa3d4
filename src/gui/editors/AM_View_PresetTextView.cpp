/*
 * Stores the label settings as script properties and draws and drags a scroll bar that moves in
 * whole rows. drawRowScrollBar turns the scroll offset into a thumb position and leaves the track,
 * the thumb and the pixels per row in fields. dragThumbRows divides by that step, so it may be
 * called only after a bar has been drawn. The script writer and the reader must keep using the
 * same five property names, or a saved setting is not found again.
 */
#include "gui/editors/AM_View_PresetTextView.h"

#include "gui/AM_Colour.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/draw/AM_Context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void AM_View_PresetTextView::setUpPresetView(const PortDescriptor *inPorts, int inNumColours,
                                             const char *inColourNames, int inNumGraphics,
                                             const char *inGraphicNames) {
    constexpr int kTextColour = 1;
    setup(0, 1, inPorts, 0, nullptr, inNumColours, inColourNames, inNumGraphics, inGraphicNames, false);
    AM_STD::copyCut(myText, sizeof myText, myName);
    // setup has taken each slot's "default..." colour already; text falls back to black.
    if (myViewMan && !getColour(kTextColour))
        setColour(myViewMan->getRegistry().findColourNamed("black"), kTextColour);
}

void AM_View_PresetTextView::writeTextSettings(void *ioFile) const {
    char value[32];
    writeScriptProperty(ioFile, myName, "labeltext", 0, myText);
    AM_STD::sprintv(value, "%d", myHAlign);
    writeScriptProperty(ioFile, myName, "labelTextAlignment", 0, value);
    AM_STD::sprintv(value, "%d", myVAlign);
    writeScriptProperty(ioFile, myName, "labelTextVAlignment", 0, value);
    AM_STD::sprintv(value, "%.2f", static_cast<double>(myTextSize));
    writeScriptProperty(ioFile, myName, "labelTextSize", 0, value);
    AM_STD::sprintv(value, "%.2f", static_cast<double>(myTextVOffset));
    writeScriptProperty(ioFile, myName, "labelTextVOffset", 0, value);
}

// False tells the caller that the property is not a text setting. A label too long for myText is
// cut, and a number that cannot be parsed reads as 0.
bool AM_View_PresetTextView::readTextSetting(const char *inName, const char *inValue) {
    if (std::strcmp(inName, "labeltext") == 0)
        AM_STD::copyCut(myText, sizeof myText, inValue);
    else if (std::strcmp(inName, "labelTextAlignment") == 0)
        myHAlign = std::atoi(inValue);
    else if (std::strcmp(inName, "labelTextVAlignment") == 0)
        myVAlign = std::atoi(inValue);
    else if (std::strcmp(inName, "labelTextSize") == 0)
        myTextSize = std::strtof(inValue, nullptr);
    else if (std::strcmp(inName, "labelTextVOffset") == 0)
        myTextVOffset = std::strtof(inValue, nullptr);
    else
        return false;
    return true;
}

void AM_View_PresetTextView::drawRowScrollBar(AM_Context *inContext, const AM_Rect &inTrack,
                                              float inThumbHeight, int inRows) {
    myTrack = inTrack;
    const float span = myTrack.h - 1.0f;
    // Pixels the thumb travels per row. A track 101 high with a thumb of 20, 30 rows and 10
    // visible gives (100 - 20) / 20 = 4. inRows must be greater than myVisibleRows, since equal
    // counts would divide by zero.
    myStep = (span - inThumbHeight) / static_cast<float>(inRows - myVisibleRows);
    myThumb = {myTrack.x + 0.5f, myTrack.y + 0.5f + static_cast<float>(myScroll) * myStep, 10.0f,
               inThumbHeight};
    drawScrollBar(inContext);
}

void AM_View_PresetTextView::drawScrollBar(AM_Context *inContext) {
    if (AM_Colour *border = getColour(kScrollBorder))
        inContext->setPaint(border);
    inContext->strokeRect(myTrack);
    if (AM_Colour *bar = getColour(kScrollBar)) {
        inContext->setPaint(bar);
        inContext->fillRectBlended(myThumb);
    }
}

bool AM_View_PresetTextView::dragThumbRows(float inY, float &ioDragY, int inRows) {
    // The cast drops the fraction: at 4 pixels per row a drag of 7 pixels scrolls one row.
    int delta = static_cast<int>((inY - ioDragY) / myStep);
    if (delta == 0)
        return false;
    delta = std::max(delta, -myScroll);
    delta = std::min(delta, std::max(0, inRows - myVisibleRows - myScroll));
    myScroll += delta;
    // Moves on only by the rows really scrolled, so the 3 pixels left over count towards the next
    // row. Past the end of the list it stands still, and the pointer has to come back before the
    // thumb follows again.
    ioDragY += static_cast<float>(delta) * myStep;
    return true;
}
