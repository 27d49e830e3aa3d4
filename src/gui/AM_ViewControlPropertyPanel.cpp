// The GUI editor's inspector: controls of the editor's set-up script, found by name in the root
// pane, that show the selected control's colour slots, graphic slots, ports and properties. Rows
// a control needs beyond those in the script are cloned from the row before, 20 pixels lower.

#include "foundation/AM_STD.h"
#include "gui/AM_ControlProperty.h"
#include "gui/AM_EditorPanelHooks.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kSlotRows = 32;
constexpr int kRowHeight = 20;

// A copy of the row under the new name, moved down by the offset (null when it cannot be copied).
AM_ViewControl *cloneRow(AM_ViewControl *inSource, const char *inName, float inOffset, const char *inLog) {
    if (!inSource)
        return nullptr;
    AM_STD::debugLog("%s", inLog);
    AM_ViewControl *copy = inSource->clone(false, nullptr, 0, inOffset);
    if (copy)
        copy->setName(inName);
    return copy;
}

struct SlotSection {
    const char *rider;
    const char *pane;
    const char *rowFormat; // "%d" = the slot
    const char *cloneLog;
    int count;
    void (*show)(AM_View_EditMenusBase *, AM_ViewControl *, int);
};

// Rows for slots 0..31: a slot's row shows it (cloned when missing), rows past the count show no
// control and hide (row 0 stays). Without row 0 there is nothing to clone from: the section is
// skipped.
void showSlotSection(AM_ViewControl *inControl, AM_ViewMan *inViewMan, const SlotSection &inSection) {
    char name[kGuiNameSize];
    AM_STD::sprintv(name, inSection.rowFormat, 0);
    AM_ViewControl *previous = AM_findControl(inViewMan, name);
    if (!previous)
        return;
    for (int slot = 0; slot < kSlotRows; ++slot) {
        AM_STD::sprintv(name, inSection.rowFormat, slot);
        AM_ViewControl *row = slot == 0 ? previous : AM_findControl(inViewMan, name);
        if (slot < inSection.count) {
            if (!row)
                row = cloneRow(previous, name, kRowHeight, inSection.cloneLog);
            if (!row)
                continue;
            if (auto *editor = dynamic_cast<AM_View_EditMenusBase *>(row))
                inSection.show(editor, inControl, slot);
            row->setLayerMask(AM_ViewControl::kShownLayer);
        } else if (row) {
            if (auto *editor = dynamic_cast<AM_View_EditMenusBase *>(row))
                inSection.show(editor, nullptr, slot);
            row->setLayerMask(slot == 0 ? AM_ViewControl::kShownLayer : AM_ViewControl::kHiddenLayer);
        }
        if (row)
            previous = row;
    }
    AM_sizeInspector(AM_findControl(inViewMan, inSection.rider), AM_findControl(inViewMan, inSection.pane),
                     std::max(inSection.count, 1));
}

// The colour views beside the colour rows ("*i*Ctrl_Co1" for slot 0) get message 85 with the
// slot's colour, or none past the slots.
void showColourViews(AM_ViewControl *inControl, AM_ViewMan *inViewMan) {
    char name[kGuiNameSize];
    AM_ViewControl *previous = nullptr;
    for (int slot = 0; slot < kSlotRows; ++slot) {
        AM_STD::sprintv(name, "*i*Ctrl_Co%d", slot + 1);
        AM_ViewControl *view = AM_findControl(inViewMan, name);
        if (slot < inControl->slots().getNumColourSlots()) {
            if (view)
                AM_STD::debugLog("UpdateInspector Colour on existing View");
            else
                view = cloneRow(previous, name, kRowHeight, "creating clone!");
            if (!view)
                continue;
            view->receive(inControl, AM_Message_ColourViewSelectColour, slot, inControl->getColour(slot));
            view->setLayerMask(AM_ViewControl::kShownLayer);
        } else if (view) {
            view->receive(inControl, AM_Message_ColourViewSelectColour, slot, nullptr);
            view->setLayerMask(AM_ViewControl::kHiddenLayer);
        }
        if (view)
            previous = view;
    }
}
} // namespace

void AM_ViewControl::showInspector() {
    AM_ViewMan *vm = myViewMan;
    if (!vm || !vm->getRootPane())
        return;

    AM_STD::debugLog("COLOURS");
    showSlotSection(this, vm,
                    {"*i*ColoursRider", "*i*CtrlColours", "*i*CtrlColour%d", "creating clone!",
                     mySlots.getNumColourSlots(),
                     [](AM_View_EditMenusBase *inRow, AM_ViewControl *inControl, int inSlot) {
                         inRow->showColourSlot(inControl, inSlot);
                     }});
    showColourViews(this, vm);
    AM_STD::debugLog("/COLOURS");

    showSlotSection(this, vm,
                    {"*i*GraphicsRider", "*i*CtrlGraphics", "*i*CtrlGraphic%d",
                     "creating clone for graphics!", mySlots.getNumGraphicSlots(),
                     [](AM_View_EditMenusBase *inRow, AM_ViewControl *inControl, int inSlot) {
                         inRow->showGraphicSlot(inControl, inSlot);
                     }});
    showSlotSection(this, vm,
                    {"*i*ParamsRider", "*i*CtrlParams", "*i*CtrlParam%d", "creating clone for graphics!",
                     myPorts.getNumPorts(),
                     [](AM_View_EditMenusBase *inRow, AM_ViewControl *inControl, int inPort) {
                         inRow->showPort(inControl, inPort);
                     }});

    // Properties: the name row first, then one row per property record.
    AM_ViewControl *nameRow = AM_findControl(vm, "*i*CtrlName");
    if (!nameRow)
        return;
    if (auto *editor = dynamic_cast<AM_View_EditMenusBase *>(nameRow))
        editor->editText(this, myName, kGuiNameSize, "Control");
    nameRow->setLayerMask(AM_ViewControl::kShownLayer);
    static ControlProperty records[kMaxControlProperties];
    const int count = std::clamp(getProperties(records), 0, kMaxControlProperties);
    char name[kGuiNameSize];
    int index = 0;
    for (; index < count; ++index) {
        AM_STD::sprintv(name, "*i*CtrlProperty%d", index);
        AM_ViewControl *row = AM_findControl(vm, name);
        if (!row)
            row = cloneRow(nameRow, name, static_cast<float>(kRowHeight * (index + 1)),
                           "creating clone for props!");
        if (!row)
            continue;
        if (auto *editor = dynamic_cast<AM_View_EditMenusBase *>(row))
            editor->showProperty(this, records[index]);
        row->setLayerMask(AM_ViewControl::kShownLayer);
    }
    // The rows a control with more properties left behind.
    for (; index < kMaxControlProperties; ++index) {
        AM_STD::sprintv(name, "*i*CtrlProperty%d", index);
        AM_ViewControl *row = AM_findControl(vm, name);
        if (!row)
            break;
        row->setLayerMask(AM_ViewControl::kHiddenLayer);
    }
    AM_sizeInspector(AM_findControl(vm, "*i*CtrlRider"), AM_findControl(vm, "*i*CtrlProps"), count + 1);
}

void AM_sizeInspector(AM_ViewControl *inRider, AM_ViewControl *inPane, int inRows) {
    if (!inPane) {
        AM_STD::debugLog("sizeInsopector inPane NULL");
        return;
    }
    AM_STD::debugLog("sizeInsopector inPane %s", inPane->getName());
    inPane->invalidate();
    auto setHeight = [](AM_ViewControl *inControl, float inHeight) {
        const AM_Rect bounds = inControl->geometry().getBounds();
        if (bounds.h != inHeight)
            inControl->geometry().resizeBy(0, 0, 0, inHeight - bounds.h, false);
    };
    setHeight(inPane, static_cast<float>(kRowHeight * inRows));
    if (!inRider) {
        AM_STD::debugLog("Rider NULL");
        return;
    }
    float riderHeight = kRowHeight;
    if (inRider->getCurrentLayer() != 1) { // layer 1: collapsed
        const char *layer = inPane->getLayerName(inPane->getCurrentLayer());
        if (!layer || std::strcmp(layer, "-") != 0)
            riderHeight = static_cast<float>(kRowHeight * (inRows + 1));
        if (inRider->isVisible())
            inPane->setVisible(true, -1, false);
    }
    setHeight(inRider, riderHeight);
    const AM_Rect pane = inPane->geometry().getBounds();
    const float below[2] = {pane.x, inRider->geometry().getBounds().y + kRowHeight};
    inPane->geometry().moveTo(below, false);
}
