#pragma once
// The undo records controls create: a parameter change, a move or resize, a deletion. The view
// manager groups them into steps (addUndo, commitUndo) and walks the groups to undo and redo.

#include "gui/AM_UndoObject.h"
#include "gui/AM_ViewControl.h"

#include <vector>

struct ParamInfo;

class AM_ViewControl_ParameterUndo : public AM_UndoObject {
  public:
    // Keeps the parameter's current value as the value to return to.
    AM_ViewControl_ParameterUndo(AM_ViewMan *inViewMan, const char *inName, const ParamInfo *inInfo,
                                 AM_ViewControl *inControl);
    bool complete() override;
    void undo() override;
    void redo() override;

  private:
    enum class Kind { kNone, kNumber, kBlock };
    void apply(float inNumber, const std::vector<uint8_t> &inBlock);

    AM_ViewMan *myManager;
    const ParamInfo *myInfo;
    AM_ViewControl *myControl;
    Kind myKind = Kind::kNone;
    float myOldNumber = 0, myNewNumber = 0;
    std::vector<uint8_t> myOldBlock, myNewBlock; // data-block parameters
};

class AM_ViewControl_BoundsUndo : public AM_UndoObject {
  public:
    // With inResize the step is replayed with resizeBy (size and place), else with moveBy.
    AM_ViewControl_BoundsUndo(AM_ViewControl *inControl, const char *inName, bool inResize);
    bool complete() override;
    void undo() override { returnTo(myOldBounds); }
    void redo() override { returnTo(myNewBounds); }

  private:
    void returnTo(const AM_Rect &inBounds);

    AM_ViewControl *myControl;
    AM_Rect myOldBounds;
    AM_Rect myNewBounds{};
    bool myResize;
};

class AM_ViewControl_DeleteUndo : public AM_UndoObject {
  public:
    AM_ViewControl_DeleteUndo(AM_ViewControl *inControl, const char *inName);
    // A deletion in effect owns the control (it is out of the tree) and deletes it.
    ~AM_ViewControl_DeleteUndo() override;
    // Performs the deletion.
    bool complete() override;
    void undo() override;
    void redo() override { complete(); }

  private:
    AM_ViewControl *myControl;
    AM_ViewControl *myParent;
    AM_ViewControl *myPrevious;
    bool myPerformed = false; // a group dropped before it was committed deleted nothing
};
