// The view manager's undo history: a list of groups, each group the records of one step.

#include "foundation/AM_STD.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"

// Keeps the undo history as a chain of groups, with the done groups before the undone ones.
// Records gather in a pending group through addUndo, and commitUndo closes that group and appends
// it to the chain. Undo takes the last done group and redo the first undone one, both after
// committing a key move that is still pending. The undo and redo buttons are then set from the
// state of the chain.
AM_UndoObject *AM_ViewMan::getUndoList() const {
    return static_cast<AM_UndoObject *>(myUndoList);
}

AM_UndoObject *AM_ViewMan::getPendingUndo() const {
    return static_cast<AM_UndoObject *>(myPendingUndo);
}

// Takes ownership of the record. The first one becomes the pending group itself and later ones its
// children, so a step of one record has no child, which undo and redo test for.
void AM_ViewMan::addUndo(AM_UndoObject *inRecord) {
    if (!inRecord)
        return;
    if (myPendingUndo)
        myPendingUndo->addChild(inRecord);
    else
        myPendingUndo = inRecord;
    AM_UndoObject::callHookTree(inRecord, true);
}

void AM_ViewMan::commitUndo() {
    myKeyMovePending = false;
    AM_UndoObject *pending = getPendingUndo();
    if (!pending)
        return;
    // Detached before the group is completed, so a record added meanwhile would start a new group.
    myPendingUndo = nullptr;
    if (AM_UndoObject::completeGroup(pending, true)) {
        // A new step drops whatever could have been redone.
        if (AM_UndoObject *tail = findFirstUndoneUndo(getUndoList())) {
            // With A done and B and C undone, a new step D removes B together with C and leaves A,
            // D. If the first group is already undone, the whole list goes, so the head is cleared
            // before the delete.
            if (tail == myUndoList)
                myUndoList = nullptr;
            tail->unlink();
            delete tail; // with the groups after it
        }
        if (AM_UndoObject *list = getUndoList())
            list->appendSibling(pending);
        else
            myUndoList = pending;
    } else {
        // A group that is refused is freed here, and the undone groups stay available for redo.
        delete pending;
    }
    updateUndoButtons();
}

void AM_ViewMan::undo() {
    AM_STD::debugLog("undo!\n");
    if (myKeyMovePending)
        commitUndo();
    if (AM_UndoObject *group = findLastDoneUndo(getUndoList())) {
        // A step of several records replays them without the clones following each one.
        const bool history = myConstructionHistory;
        // The flag is saved and put back afterwards, so a replay does not change the user's
        // setting.
        if (group->getFirstChild())
            myConstructionHistory = false;
        AM_UndoObject::undoGroup(group, true);
        myConstructionHistory = history;
    }
    if (myHasDirty)
        paint(nullptr);
    updateUndoButtons();
}

void AM_ViewMan::redo() {
    AM_STD::debugLog("redo!\n");
    if (myKeyMovePending)
        commitUndo();
    if (AM_UndoObject *group = findFirstUndoneUndo(getUndoList())) {
        const bool history = myConstructionHistory;
        if (group->getFirstChild())
            myConstructionHistory = false;
        AM_UndoObject::redoGroup(group, true);
        myConstructionHistory = history;
    }
    if (myHasDirty)
        paint(nullptr);
    updateUndoButtons();
}

void AM_ViewMan::clearUndo() {
    delete myPendingUndo;
    myPendingUndo = nullptr;
    delete myUndoList;
    myUndoList = nullptr;
    updateUndoButtons();
}

void AM_ViewMan::updateUndoButtons() {
    if (!myRootPane)
        return;
    const struct {
        const char *button, *highlight;
        bool on;
    } buttons[2] = {{"UndoButton", "UndoHighlight", findLastDoneUndo(getUndoList()) != nullptr},
                    {"RedoButton", "RedoHighlight", findFirstUndoneUndo(getUndoList()) != nullptr}};
    for (const auto &entry : buttons) {
        auto *button = dynamic_cast<AM_ViewControl *>(myRootPane->findByName(entry.button));
        if (!button)
            continue;
        // A button that is on but whose highlight graphic is not found keeps the graphic it has.
        if (!entry.on)
            button->setGraphic(nullptr, 0);
        else if (AM_Graphic *highlight = findGraphic(entry.highlight))
            button->setGraphic(highlight, 0);
        button->invalidate();
    }
}
