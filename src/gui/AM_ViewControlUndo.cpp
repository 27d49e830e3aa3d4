/*
 * Lets edits to a control be reversed and repeated. A record takes the old state in its
 * constructor and the new state in complete(), which returns false when it finds the parameter or
 * bounds unchanged; undo() and redo() then write one state or the other back. The deletion record
 * differs, because its complete() is what takes the control out of the tree. pushUndo creates
 * bounds and deletion records and passes them to the view manager's history. Records keep raw
 * control pointers, so a control has to exist for as long as a record may be replayed on it.
 */
#include "gui/AM_ViewControlUndo.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"

#include <cmath>
#include <cstring>

namespace {
// A null manager gives a null interface, so callers need to test only the result.
AM_View_Interface *interfaceOf(AM_ViewMan *inViewMan) {
    return inViewMan ? inViewMan->getViewInterface() : nullptr;
}
} // namespace

// ---- Parameter change ----------------------------------------------------------------------------

AM_ViewControl_ParameterUndo::AM_ViewControl_ParameterUndo(AM_ViewMan *inViewMan, const char *inName,
                                                           const ParamInfo *inInfo, AM_ViewControl *inControl)
    : AM_UndoObject(inName), myManager(inViewMan), myInfo(inInfo), myControl(inControl) {
    AM_View_Interface *vi = interfaceOf(myManager);
    // The kind stays kNone here, and apply() then returns before it touches myInfo, which may be
    // null.
    if (!myInfo || !vi)
        return;
    const void *value = vi->getParameterValue(myInfo->id);
    switch (paramValueType(*myInfo)) {
    case k_int:
    case k_float:
    case k_xy:
    case k_target:
        // Each of these types, k_int included, is read as one float, and apply() passes a float's
        // address back. A null value leaves the old number at 0.
        myKind = Kind::kNumber;
        if (value)
            std::memcpy(&myOldNumber, value, sizeof myOldNumber);
        break;
    case k_complex:
        // maxValue serves as the block's size in bytes: at 256, 256 bytes are copied from the
        // value's address; below 1, none are.
        myKind = Kind::kBlock;
        if (value && myInfo->maxValue >= 1)
            myOldBlock.assign(static_cast<const uint8_t *>(value),
                              static_cast<const uint8_t *>(value) + static_cast<size_t>(myInfo->maxValue));
        break;
    default:
        break;
    }
}

bool AM_ViewControl_ParameterUndo::complete() {
    AM_View_Interface *vi = interfaceOf(myManager);
    if (myKind == Kind::kNone || !vi)
        return true;
    const void *value = vi->getParameterValue(myInfo->id);
    if (!value)
        return false;
    if (myKind == Kind::kNumber) {
        std::memcpy(&myNewNumber, value, sizeof myNewNumber);
        // Equal or unordered (NaN on either side) is no change.
        return std::islessgreater(myNewNumber, myOldNumber);
    }
    const size_t size = myInfo->maxValue >= 1 ? static_cast<size_t>(myInfo->maxValue) : 0;
    // If the value was null at construction the old block is empty, so the sizes differ and the
    // block counts as changed. undo() then writes no data, since apply() skips an empty block.
    if (size == 0 || (myOldBlock.size() == size && std::memcmp(myOldBlock.data(), value, size) == 0))
        return false;
    myNewBlock.assign(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + size);
    return true;
}

void AM_ViewControl_ParameterUndo::apply(float inNumber, const std::vector<uint8_t> &inBlock) {
    AM_View_Interface *vi = interfaceOf(myManager);
    if (!vi || myKind == Kind::kNone)
        return;
    if (myKind == Kind::kNumber)
        vi->setParameter(myInfo->id, &inNumber);
    else if (!inBlock.empty())
        vi->setParameter(myInfo->id, inBlock.data());
    // A control in a hidden layer asks its container to show it.
    if (myControl && !myControl->isVisible(true))
        if (AM_ViewControl *parent = myControl->parentControl())
            parent->receive(myControl, AM_Message_RevealControl, 0, nullptr);
}

void AM_ViewControl_ParameterUndo::undo() {
    apply(myOldNumber, myOldBlock);
}

void AM_ViewControl_ParameterUndo::redo() {
    // For a number both blocks are empty and only the number counts. For a block, an empty new one
    // means complete() stored none, so the old one is written.
    apply(myNewNumber, myNewBlock.empty() ? myOldBlock : myNewBlock);
}

// ---- Move and resize -----------------------------------------------------------------------------

AM_ViewControl_BoundsUndo::AM_ViewControl_BoundsUndo(AM_ViewControl *inControl, const char *inName,
                                                     bool inResize)
    : AM_UndoObject(inName), myControl(inControl), myOldBounds(inControl->geometry().getBounds()),
      myResize(inResize) {}

bool AM_ViewControl_BoundsUndo::complete() {
    myNewBounds = myControl->geometry().getBounds();
    return myNewBounds.x != myOldBounds.x || myNewBounds.y != myOldBounds.y ||
           myNewBounds.w != myOldBounds.w || myNewBounds.h != myOldBounds.h;
}

void AM_ViewControl_BoundsUndo::returnTo(const AM_Rect &inBounds) {
    const AM_Rect now = myControl->geometry().getBounds();
    // Measured from where the control stands now, so returning to bounds it already has gives zero
    // differences. Resizing from x 10, w 50 to x 4, w 60 makes dx -6: the first amount is 6, the
    // third 10 - 6 = 4, and together they are the 10 units of added width.
    const float dx = inBounds.x - now.x, dy = inBounds.y - now.y;
    if (myResize)
        myControl->geometry().resizeBy(-dx, -dy, inBounds.w - now.w + dx, inBounds.h - now.h + dy, false);
    else
        myControl->geometry().moveBy(dx, dy, false, false);
}

// ---- Deletion ------------------------------------------------------------------------------------

AM_ViewControl_DeleteUndo::AM_ViewControl_DeleteUndo(AM_ViewControl *inControl, const char *inName)
    : AM_UndoObject(inName), myControl(inControl), myParent(inControl->parentControl()),
      myPrevious(dynamic_cast<AM_ViewControl *>(inControl->getPrevSibling())) {}

AM_ViewControl_DeleteUndo::~AM_ViewControl_DeleteUndo() {
    // myPerformed stays true through undo(), so only myDone can tell a deletion in effect from an
    // undone one, whose control is back in the tree.
    if (myDone && myPerformed)
        delete myControl;
}

bool AM_ViewControl_DeleteUndo::complete() {
    myPerformed = true;
    myControl->unlink();
    myControl->geometry().setDisposed(true, false);
    // The control is unlinked by now, so the repaint goes through the parent pointer saved in the
    // constructor.
    if (myParent)
        myParent->invalidate();
    return true;
}

// Puts the control back by its saved neighbour. Among A, B, C, a deleted B goes after A, a deleted
// A goes before B, now the first child, and an only child is simply added to the parent.
void AM_ViewControl_DeleteUndo::undo() {
    if (myPrevious)
        myControl->moveAfter(myPrevious);
    else if (myParent && myParent->getFirstChild())
        myControl->moveBefore(myParent->getFirstChild());
    else if (myParent)
        myParent->addChild(myControl);
    myControl->geometry().setDisposed(false, false);
    myControl->invalidate();
}

// ---- The control operations that record ----------------------------------------------------------

void AM_ControlInput::pushUndo(const char *inName, int inKind, bool inWithChildren, bool inWithSiblings) {
    // Kind 0 records a resize, 1 a move and 4 a deletion. Other kinds create no record, yet the
    // walk below still runs.
    AM_UndoObject *record = nullptr;
    if (inKind == 0 || inKind == 1)
        record = new AM_ViewControl_BoundsUndo(&myOwner, inName, inKind == 0);
    else if (inKind == 4)
        record = new AM_ViewControl_DeleteUndo(&myOwner, inName);
    if (record) {
        if (AM_ViewMan *vm = myOwner.getViewMan())
            vm->getUndo().add(record);
        else
            delete record;
    }
    // Starting at the first child with siblings switched on covers the whole subtree.
    if (inWithChildren)
        if (AM_ViewControl *child = myOwner.firstChildControl())
            child->input().pushUndo(inName, inKind, true, true);
    if (inWithSiblings)
        if (AM_ViewControl *next = myOwner.nextControl())
            next->input().pushUndo(inName, inKind, inWithChildren, true);
    // Each selected control calls the next, without children or siblings, so the chain has to end
    // in null or the recursion would not stop.
    if (AM_ViewControl *next = myOwner.myNextSelected)
        next->input().pushUndo(inName, inKind, false, false);
}

// Creates the records only; a control leaves the tree when complete() runs on its record.
void AM_ControlInput::deleteWithUndo() {
    pushUndo("delete control", 4, false, false);
}
