#pragma once
// The base of the GUI editor's undo records. Records form groups as trees: a record's children and
// following siblings belong to its group and are undone and redone with it.

#include "gui/AM_GuiObject.h"

class AM_UndoObject : public AM_GuiObject {
  public:
    // No view manager, instance number 0; the name is cut to 31 characters.
    explicit AM_UndoObject(const char *inName);

    virtual void hook() {}
    // Takes the after-state; true when the record changed something.
    virtual bool complete() { return false; }
    virtual void undo() {}
    virtual void redo() {}

    bool isDone() const { return myDone; }
    void setDone(bool inDone) { myDone = inDone; }

    // hook on the record (and, unless thisChainOnly, its following siblings), each followed by
    // the same walk over its first child's chain.
    static void callHookTree(AM_UndoObject *inRecord, bool inThisChainOnly);
    // complete on every record of the group: the record, its first child's chain, then (unless
    // thisOnly) its next sibling's chain. True when any call was.
    static bool completeGroup(AM_UndoObject *inRecord, bool inThisOnly);
    // undo in the same order; each done flag is cleared after its children and followers.
    static void undoGroup(AM_UndoObject *inRecord, bool inThisOnly);
    // redo in the same order; each done flag is set.
    static void redoGroup(AM_UndoObject *inRecord, bool inThisOnly);

    AM_UndoObject *nextRecord() const;
    AM_UndoObject *firstChildRecord() const;

  protected:
    bool myDone = true;

  private:
    static void replayGroup(AM_UndoObject *inRecord, bool inThisOnly, bool inUndo);
};

// Along the sibling chain from first: the last done record before the first one that is not;
// null when first itself is not done.
AM_UndoObject *findLastDoneUndo(AM_UndoObject *inFirst);
// The first record of the chain that is not done; null when all are.
AM_UndoObject *findFirstUndoneUndo(AM_UndoObject *inFirst);
