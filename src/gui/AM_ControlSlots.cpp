/*
 * Fills a control's colour and graphic slots with the registry's defaults and later replaces them
 * by slot name. setup must run first, since it sets the name tables and array sizes the other
 * methods rely on. The slots hold plain pointers and nothing here deletes what they point to. The
 * setters by name pass the call along the selection chain, where each control looks the name up in
 * its own table.
 */
#include "gui/AM_ControlSlots.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"

#include <algorithm>
#include <cstring>

namespace {
const char *slotName(const char *inTable, int inSlot) {
    // The table is one flat block of fixed-width names: slot 2 starts two name widths in.
    return inTable ? inTable + inSlot * AM_ViewControl::kSlotNameSize : nullptr;
}
} // namespace

void AM_ControlSlots::setup(int inNumColours, const char *inColourNames, int inNumGraphics,
                            const char *inGraphicNames) {
    AM_ViewMan *vm = myOwner.getViewMan();
    char name[2 * AM_ViewControl::kSlotNameSize];
    myColourNames = inColourNames;
    // Without a name table there are no slots, whatever the count; a count of 300 becomes 255.
    // Running setup again discards earlier assignments.
    myColours.assign(static_cast<size_t>(std::clamp(inColourNames ? inNumColours : 0, 0, 255)), nullptr);
    for (int slot = 0; slot < getNumColourSlots(); ++slot) {
        AM_STD::sprintv(name, "default%s", slotName(myColourNames, slot));
        myColours[static_cast<size_t>(slot)] = vm ? vm->getRegistry().findColourNamed(name) : nullptr;
    }

    myGraphicNames = inGraphicNames;
    myGraphics.assign(static_cast<size_t>(std::clamp(inGraphicNames ? inNumGraphics : 0, 0, 255)), nullptr);
    // A root control keeps its graphic slots, but they stay null.
    if (myOwner.isRootControl())
        return;
    for (int slot = 0; slot < getNumGraphicSlots(); ++slot) {
        AM_STD::sprintv(name, "default%s", slotName(myGraphicNames, slot));
        AM_Graphic *graphic = vm ? vm->getRegistry().findGraphic(name) : nullptr;
        myGraphics[static_cast<size_t>(slot)] = graphic;
        if (graphic)
            graphic->load(&myOwner);
    }
}

const char *AM_ControlSlots::getColourSlotName(int inSlot) const {
    return (inSlot >= 0 && inSlot < getNumColourSlots()) ? slotName(myColourNames, inSlot) : nullptr;
}

const char *AM_ControlSlots::getGraphicSlotName(int inSlot) const {
    return (inSlot >= 0 && inSlot < getNumGraphicSlots()) ? slotName(myGraphicNames, inSlot) : nullptr;
}

AM_Graphic *AM_ControlSlots::getGraphic(int inSlot) const {
    return (inSlot >= 0 && inSlot < getNumGraphicSlots()) ? myGraphics[static_cast<size_t>(inSlot)] : nullptr;
}

bool AM_ControlSlots::holdsColour(const AM_Colour *inColour) const {
    // Asking for null answers whether some slot is empty.
    return std::find(myColours.begin(), myColours.end(), inColour) != myColours.end();
}

bool AM_ControlSlots::holdsGraphic(const AM_Graphic *inGraphic) const {
    return std::find(myGraphics.begin(), myGraphics.end(), inGraphic) != myGraphics.end();
}

void AM_ControlSlots::putGraphic(AM_Graphic *inGraphic, int inSlot) {
    // The slot is not checked, so the caller must pass one below getNumGraphicSlots().
    myGraphics[static_cast<size_t>(inSlot)] = inGraphic;
    if (inGraphic)
        inGraphic->load(&myOwner);
    myOwner.invalidate();
    AM_ViewMan *vm = myOwner.getViewMan();
    if (vm && vm->getOptions().getConstructionHistory())
        myOwner.notify(AM_GuiType::kControl, AM_Message_GraphicAssigned, inSlot, inGraphic);
}

void AM_ControlSlots::setGraphicByName(AM_Graphic *inGraphic, const char *inSlotName) {
    for (int slot = 0; inSlotName && slot < getNumGraphicSlots(); ++slot) {
        // Only the first slot of that name is filled.
        if (std::strncmp(getGraphicSlotName(slot), inSlotName, AM_ViewControl::kSlotNameSize) == 0) {
            putGraphic(inGraphic, slot);
            break;
        }
    }
    // Runs even without a match here, because the next control may have the slot. The chain must
    // end in null for the recursion to stop.
    if (AM_ViewControl *next = myOwner.myNextSelected)
        next->slots().setGraphicByName(inGraphic, inSlotName);
}

void AM_ControlSlots::setColourByName(AM_Colour *inColour, const char *inSlotName) {
    for (int slot = 0; inSlotName && slot < getNumColourSlots(); ++slot) {
        if (std::strncmp(getColourSlotName(slot), inSlotName, AM_ViewControl::kSlotNameSize) == 0) {
            // Unlike a graphic, a colour is neither loaded nor announced to the construction
            // history.
            myColours[static_cast<size_t>(slot)] = inColour;
            myOwner.invalidate();
            break;
        }
    }
    if (AM_ViewControl *next = myOwner.myNextSelected)
        next->slots().setColourByName(inColour, inSlotName);
}
