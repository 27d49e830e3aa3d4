/*
 * Gathers records into a pending group, makes that group one step of the history and replays steps
 * in either direction. Records passed to add() collect until commit() appends them as a step; undo
 * takes the last done group and redo the first undone one, both from the same list. The list and
 * the pending group are owned and deleted here. Commits of a pending group, replays and clear()
 * also refresh the Undo and Redo buttons.
 */
#include "gui/AM_UndoHistory.h"

#include "foundation/AM_STD.h"
#include "gui/AM_UndoObject.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"

AM_UndoObject *AM_UndoHistory::getList() const {
    return static_cast<AM_UndoObject *>(myList);
}

AM_UndoObject *AM_UndoHistory::getPending() const {
    return static_cast<AM_UndoObject *>(myPending);
}

void AM_UndoHistory::add(AM_UndoObject *inRecord) {
    if (!inRecord)
        return;
    // The first record is the root of the group, and later ones become its children.
    if (myPending)
        myPending->addChild(inRecord);
    else
        myPending = inRecord;
    AM_UndoObject::callHookTree(inRecord, true);
}

void AM_UndoHistory::commit() {
    myOwner.myInput.setKeyMovePending(false);
    AM_UndoObject *pending = getPending();
    if (!pending)
        return;
    // Detached first, so a record added while the group is being completed would start a new
    // group.
    myPending = nullptr;
    if (AM_UndoObject::completeGroup(pending, true)) {
        // A new step drops whatever could have been redone.
        if (AM_UndoObject *tail = findFirstUndoneUndo(getList())) {
            // When every step was undone, the tail is the head of the list, and myList would
            // dangle after the delete.
            if (tail == myList)
                myList = nullptr;
            tail->unlink();
            delete tail; // with the groups after it
        }
        if (AM_UndoObject *list = getList())
            list->appendSibling(pending);
        else
            myList = pending;
    } else {
        delete pending;
    }
    updateButtons();
}

void AM_UndoHistory::undo() {
    AM_STD::debugLog("undo!\n");
    replay(true);
}

void AM_UndoHistory::redo() {
    AM_STD::debugLog("redo!\n");
    replay(false);
}

void AM_UndoHistory::replay(bool inUndo) {
    // A pending key move is committed first, so that undo can take it back. Before a redo, this
    // commit can drop the very steps that were waiting to be redone.
    if (myOwner.myInput.isKeyMovePending())
        commit();
    if (AM_UndoObject *group = inUndo ? findLastDoneUndo(getList()) : findFirstUndoneUndo(getList())) {
        // A step of several records replays them without the clones following each one.
        const bool history = myOwner.getOptions().isConstructionHistoryOn();
        if (group->getFirstChild())
            myOwner.getOptions().setConstructionHistory(false);
        (inUndo ? AM_UndoObject::undoGroup : AM_UndoObject::redoGroup)(group, true);
        myOwner.getOptions().setConstructionHistory(history);
    }
    if (myOwner.myPaint.hasDirty())
        myOwner.getPaint().paint(nullptr);
    updateButtons();
}

void AM_UndoHistory::clear() {
    dropAll();
    updateButtons();
}

void AM_UndoHistory::dropPending() {
    delete myPending;
    myPending = nullptr;
}

void AM_UndoHistory::dropList() {
    delete myList;
    myList = nullptr;
}

void AM_UndoHistory::dropAll() {
    dropPending();
    dropList();
}

void AM_UndoHistory::updateButtons() {
    AM_ViewControl *root = myOwner.myRootPane;
    if (!root)
        return;
    const struct {
        const char *button, *highlight;
        bool on;
    } buttons[2] = {{"UndoButton", "UndoHighlight", findLastDoneUndo(getList()) != nullptr},
                    {"RedoButton", "RedoHighlight", findFirstUndoneUndo(getList()) != nullptr}};
    for (const auto &entry : buttons) {
        auto *button = dynamic_cast<AM_ViewControl *>(root->findByName(entry.button));
        if (!button)
            continue;
        // When the highlight graphic isn't found, the button keeps the graphic it has.
        if (!entry.on)
            button->setGraphic(nullptr, 0);
        else if (AM_Graphic *highlight = myOwner.getRegistry().findGraphic(entry.highlight))
            button->setGraphic(highlight, 0);
        button->invalidate();
    }
}
