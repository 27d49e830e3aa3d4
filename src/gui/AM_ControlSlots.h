#pragma once
// The named colour and graphic slots of a control: the widget kind's tables of slot names and what
// each slot holds. Owned by the control; editor thread only.

#include "gui/AM_GuiPart.h"

#include <cstdint>
#include <vector>

class AM_Colour;
class AM_Graphic;
class AM_ViewControl;

class AM_ControlSlots : AM_PartOf<AM_ViewControl> {
  public:
    using AM_PartOf<AM_ViewControl>::AM_PartOf;

    // The name tables hold 32 characters a slot; at most 255 slots each. Every slot starts with
    // the registry's "default<slot name>" (graphics not on a root control).
    void setup(int inNumColours, const char *inColourNames, int inNumGraphics, const char *inGraphicNames);

    int getNumColourSlots() const { return static_cast<int>(myColours.size()); }
    int getNumGraphicSlots() const { return static_cast<int>(myGraphics.size()); }
    const char *getColourSlotName(int inSlot) const;
    const char *getGraphicSlotName(int inSlot) const;
    AM_Graphic *getGraphic(int inSlot) const;
    // The slot arrays themselves, one entry a slot.
    AM_Colour **colours() { return myColours.data(); }
    AM_Graphic **graphics() { return myGraphics.data(); }
    AM_Colour *const *colours() const { return myColours.data(); }
    bool holdsColour(const AM_Colour *inColour) const;
    // A colour slot the running GUI fills, not the script (none unless set): written as 'none' and
    // not read back, so a load and a save give the same file.
    void setRunningColourSlot(int inSlot) { myRunningColourSlot = inSlot; }
    bool isRunningColourSlot(int inSlot) const { return inSlot == myRunningColourSlot; }
    bool holdsGraphic(const AM_Graphic *inGraphic) const;

    // Fills the slot of that name here and in the rest of the selection chain.
    void setGraphicByName(AM_Graphic *inGraphic, const char *inSlotName);
    void setColourByName(AM_Colour *inColour, const char *inSlotName);
    // Fills a slot and tells the followers of the construction history (the control's own
    // setGraphic without the selection).
    void putGraphic(AM_Graphic *inGraphic, int inSlot);

  private:
    const char *myColourNames = nullptr;
    const char *myGraphicNames = nullptr;
    std::vector<AM_Colour *> myColours;
    std::vector<AM_Graphic *> myGraphics;
    int myRunningColourSlot = -1;
};
