/*
 * Walks trees of undo records: first the record, then its child chain, then its following
 * siblings. Completing, undoing and redoing share this order, so an undo does not run backwards.
 * The done flags left by a replay are what the two find functions read along a sibling chain to
 * place the border between done and undone steps.
 */
#include "gui/AM_UndoObject.h"

AM_UndoObject::AM_UndoObject(const char *inName) : AM_GuiObject(nullptr) {
    setName(inName);
}

AM_UndoObject *AM_UndoObject::nextRecord() const {
    // A sibling of another class gives null, which ends the walk there.
    return dynamic_cast<AM_UndoObject *>(myNextSibling);
}

AM_UndoObject *AM_UndoObject::firstChildRecord() const {
    return dynamic_cast<AM_UndoObject *>(myFirstChild);
}

void AM_UndoObject::callHookTree(AM_UndoObject *inRecord, bool inThisChainOnly) {
    for (AM_UndoObject *record = inRecord; record;
         record = inThisChainOnly ? nullptr : record->nextRecord()) {
        record->hook();
        if (AM_UndoObject *child = record->firstChildRecord())
            callHookTree(child, false);
    }
}

bool AM_UndoObject::completeGroup(AM_UndoObject *inRecord, bool inThisOnly) {
    bool changed = false;
    for (AM_UndoObject *record = inRecord; record; record = inThisOnly ? nullptr : record->nextRecord()) {
        // Every record is completed: no short-circuit once one reported a change.
        changed = record->complete() || changed;
        if (AM_UndoObject *child = record->firstChildRecord())
            changed = completeGroup(child, false) || changed;
    }
    return changed;
}

void AM_UndoObject::undoGroup(AM_UndoObject *inRecord, bool inThisOnly) {
    replayGroup(inRecord, inThisOnly, true);
}

void AM_UndoObject::redoGroup(AM_UndoObject *inRecord, bool inThisOnly) {
    replayGroup(inRecord, inThisOnly, false);
}

void AM_UndoObject::replayGroup(AM_UndoObject *inRecord, bool inThisOnly, bool inUndo) {
    if (!inRecord)
        return;
    if (inUndo)
        inRecord->undo();
    else
        inRecord->redo();
    // Children are replayed as a whole chain even when inThisOnly spares the record's own
    // siblings.
    if (AM_UndoObject *child = inRecord->firstChildRecord())
        replayGroup(child, false, inUndo);
    if (!inThisOnly)
        replayGroup(inRecord->nextRecord(), false, inUndo);
    // Set on the way back from the recursion, so the last follower's flag changes first and this
    // one last.
    inRecord->myDone = !inUndo;
}

AM_UndoObject *findLastDoneUndo(AM_UndoObject *inFirst) {
    AM_UndoObject *last = nullptr;
    // Flags done, done, undone, done give the second record: a done one behind the gap is not
    // reached.
    for (AM_UndoObject *record = inFirst; record && record->isDone(); record = record->nextRecord())
        last = record;
    return last;
}

AM_UndoObject *findFirstUndoneUndo(AM_UndoObject *inFirst) {
    for (AM_UndoObject *record = inFirst; record; record = record->nextRecord())
        if (!record->isDone())
            return record;
    return nullptr;
}
