/*
 * Turns a four-character command code into work on the current selection, the undo history, the
 * view interface or the root view. performCommand picks the branch, and a code it does not know
 * does nothing. Branches that change geometry call pushUndo first and commit last, so one command
 * makes one undo step. MIDI learn and host messages have their own entries, which go out through
 * the view interface and the view host.
 */
#include "gui/AM_EditorCommands.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "platform/WebAddress.h"

#include <algorithm>
#include <cstring>

// Null clears the address.
void AM_EditorCommands::setMakerAddress(const char *inAddress) {
    myMakerAddress = inAddress ? inAddress : "";
}

bool AM_EditorCommands::openWebAddress(const char *inAddress) {
    return AM_Platform::openWebAddress(inAddress);
}

void AM_EditorCommands::performCommand(int32_t inCode, const char *inText, int32_t inExtra) {
    AM_ViewControl *selection = myOwner.getSelectionSet().getSelection();
    if (inCode == AM_fourCC("_lnk") || inCode == AM_fourCC("_web")) {
        // A null and an empty text both fall back to the maker's address.
        const char *address = (inText && *inText) ? inText : myMakerAddress.c_str();
        if (!openWebAddress(address))
            AM_STD::debugLog("not opened: '%s' is no web address", address);
    } else if (inCode == AM_fourCC("alnt") || inCode == AM_fourCC("alnl") || inCode == AM_fourCC("alnr") ||
               inCode == AM_fourCC("alnb")) {
        // Aligning needs two selected controls at least: the head of the selection gives the
        // reference, and the others follow through myNextSelected.
        if (!selection || !selection->myNextSelected)
            return;
        const int anchor = inCode == AM_fourCC("alnt")   ? 2
                           : inCode == AM_fourCC("alnl") ? 12
                           : inCode == AM_fourCC("alnr") ? 24
                                                         : 4;
        selection->input().pushUndo("move", 0, false, false);
        // Held as a copy, so the reference stays the same while alignTo moves controls.
        const AM_Rect reference = selection->geometry().getBounds();
        selection->geometry().alignTo(reference, anchor, true);
        myOwner.myUndo.commit();
    } else if (inCode == AM_fourCC("nepr") || inCode == AM_fourCC("pvpr")) {
        if (myOwner.myViewInterface) {
            if (inCode == AM_fourCC("nepr"))
                myOwner.myViewInterface->nextPreset(inText);
            else
                myOwner.myViewInterface->previousPreset(inText);
        }
    } else if (inCode == AM_fourCC("undo")) {
        myOwner.myUndo.undo();
    } else if (inCode == AM_fourCC("redo")) {
        myOwner.myUndo.redo();
    } else if (inCode == AM_fourCC("xarr")) {
        arrayClones();
    } else if (inCode == AM_fourCC("xfrm")) {
        if (!selection || !myOwner.myRootView)
            return;
        // These defaults amount to no change, should the root view leave an entry untouched.
        int32_t settings[4] = {0, 0, 100, 100}; // move x, move y, scale x %, scale y %
        myOwner.myRootView->getTransformSettings(settings);
        // Percent to factor: 150 gives 1.5, and 100 rounds to exactly 1.0f, which the comparison
        // below relies on to tell a plain move from a scaling.
        const float sx = static_cast<float>(settings[2]) * 0.01f,
                    sy = static_cast<float>(settings[3]) * 0.01f;
        const float dx = static_cast<float>(settings[0]), dy = static_cast<float>(settings[1]);
        if (sx != 1.0f || sy != 1.0f) {
            // Move and scaling share this one undo step, so a single undo takes back both.
            selection->input().pushUndo("scale", 0, true, false);
            selection->geometry().moveBy(dx, dy, false, true);
            selection->geometry().scaleBy(sx, sy, false, true);
        } else {
            selection->input().pushUndo("move", 0, false, false);
            selection->geometry().moveBy(dx, dy, false, true);
        }
        myOwner.myUndo.commit();
    }
}

// The prototype, the selection and the clones become a row of n controls at equal steps.
void AM_EditorCommands::arrayClones() {
    AM_ViewControl *selection = myOwner.getSelectionSet().getSelection();
    AM_ViewControl *prototype = selection ? selection->getPrototype() : nullptr;
    if (!prototype || !myOwner.myRootView || !myOwner.myRootPane)
        return;
    const AM_Rect from = prototype->geometry().getBounds(), to = selection->geometry().getBounds();
    // The step is the offset from prototype to selection: with x at 10 and 40, dx is 30 and the
    // next copies are meant for 70, 100 and so on.
    const float dx = to.x - from.x, dy = to.y - from.y;
    const int count = myOwner.myRootView->getCloneCount();
    AM_STD::debugLog("doing %d clones now...", count);
    // The prototype and the selection already count as two, so a count of 5 makes three clones and
    // a count of 2 or less makes none.
    for (int i = 0; i + 2 < count && selection; ++i) {
        AM_ViewControl *copy = selection->clone(false, nullptr, dx, dy);
        if (!copy)
            break;
        AM_ViewControl *head = nullptr;
        myOwner.myRootPane->updateSelection(&head, copy, false, false);
        myOwner.getSelectionSet().setSelection(head);
        myOwner.myCurrentControl = copy;
        // The next round clones this copy, so the same dx and dy carry the row one step further
        // each time.
        selection = copy;
    }
}

void AM_EditorCommands::midiLearn(int32_t inParameterId) {
    sendMidiCommand(inParameterId, 1);
}

void AM_EditorCommands::midiUnLearn(int32_t inParameterId) {
    sendMidiCommand(inParameterId, 0);
}

void AM_EditorCommands::sendMidiCommand(int32_t inParameterId, int32_t inLearn) {
    if (!myOwner.myViewInterface)
        return;
    const ParamInfo *command = myOwner.myViewInterface->findParameter("PCore", "MidiC");
    if (!command)
        return;
    // Both numbers go out in one call, the parameter's id first, then 1 to start learning or 0 to
    // end it.
    const int32_t value[2] = {inParameterId, inLearn};
    myOwner.myViewInterface->setParameter(command->id, value);
}

void AM_EditorCommands::postHostMessage(const char *inText, int32_t inNumber) {
    if (myOwner.myViewHost)
        myOwner.myViewHost->broadcast(&myOwner, 0, AM_Message_ScriptCommand, inNumber,
                                      const_cast<char *>(inText));
}
