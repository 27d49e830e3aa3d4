#include "gui/editors/AM_View_PresetTextView.h"

#include "gui/AM_Colour.h"
#include "gui/AM_KindName.h"
#include "gui/AM_ViewMan.h"

void AM_View_PresetTextView::setUpPresetView(const char *inKind, int inNumber, AM_ControlFactory inFactory,
                                             const PortDescriptor *inPorts, int inNumColours,
                                             const char *inColourNames, int inNumGraphics,
                                             const char *inGraphicNames) {
    constexpr int kTextColour = 1;
    nameKind(*this, inKind, inNumber, inFactory);
    setup(0, 1, inPorts, 0, nullptr, inNumColours, inColourNames, inNumGraphics, inGraphicNames, false);
    AM_STD::copyCut(myText, sizeof myText, myName);
    // setup has taken each slot's "default..." colour already; text falls back to black.
    if (myViewMan && !getColour(kTextColour))
        setColour(myViewMan->getRegistry().findColourNamed("black"), kTextColour);
}
