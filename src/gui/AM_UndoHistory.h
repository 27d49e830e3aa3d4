#pragma once
// The editor's undo history: a list of groups, each group the records of one step, and the group
// being gathered. The groups before the first undone one can be undone. Editor thread only.

#include "gui/AM_GuiPart.h"

class AM_GuiObject;
class AM_UndoObject;
class AM_ViewMan;

class AM_UndoHistory : AM_PartOf<AM_ViewMan> {
  public:
    using AM_PartOf<AM_ViewMan>::AM_PartOf;
    ~AM_UndoHistory() { dropAll(); }

    // The record joins the pending group (or starts it).
    void add(AM_UndoObject *inRecord);
    // Completes the pending group; a group that changed something drops the redo tail and is
    // appended, any other is deleted.
    void commit();
    void undo();
    void redo();
    // Deletes the history and the pending group and updates the buttons.
    void clear();
    // The undo and redo buttons of the design show whether there is a step to undo or redo.
    void updateButtons();
    AM_UndoObject *getList() const;
    AM_UndoObject *getPending() const;
    // Without touching the buttons: the pending group, the history, or both.
    void dropPending();
    void dropList();
    void dropAll();

  private:
    // The last done step undone, or the first undone one redone; then the buttons follow.
    void replay(bool inUndo);

    AM_GuiObject *myList = nullptr;
    AM_GuiObject *myPending = nullptr;
};
