/*
 * Keeps the chain of selected controls in step with their selected flags. Selecting a control
 * changes its flag and then has the root view build the chain anew, whose head comes back through
 * setSelection; a control that is going away is unlinked directly, with no flag changed. While
 * there is no root view, a rebuild does nothing and the old chain stays.
 */
#include "gui/AM_SelectionSet.h"

#include "foundation/AM_STD.h"
#include "gui/AM_GuiHooks.h"
#include "gui/AM_ViewMan.h"

void AM_RootViewBase::updateSelection(AM_ViewControl *inTarget, bool inReset) {
    AM_ViewControl *head = nullptr;
    AM_ViewControl::updateSelection(&head, inTarget, false, inReset);
    if (myViewMan)
        myViewMan->getSelectionSet().setSelection(head);
}

bool AM_SelectionSet::hasMultipleSelection() const {
    return myHead && myHead->myNextSelected;
}

void AM_SelectionSet::rebuildSelection(AM_ViewControl *inTarget, bool inExclusive) {
    if (myRootView)
        myRootView->updateSelection(inTarget, inExclusive);
}

void AM_SelectionSet::selectControl(AM_ViewControl *inControl, bool inSelect) {
    if (!inControl) {
        rebuildSelection(nullptr, true);
        return;
    }
    if (!inControl->isMutable()) {
        AM_STD::debugLog("Can't select immutable control");
        return;
    }
    if ((inControl->getEditState() & (AM_ViewControl::kLocked | AM_ViewControl::kNotLockable)) ||
        inControl == myRootView)
        return;
    const uint32_t state = inControl->getEditState();
    inControl->setEditState(inSelect ? (state | AM_ViewControl::kSelected)
                                     : (state & ~AM_ViewControl::kSelected));
    inControl->invalidate();
    rebuildSelection(nullptr, false);
}

void AM_SelectionSet::forget(AM_ViewControl *inControl) {
    // The control's own link is still read here, so this must run before it is deleted.
    if (myHead == inControl)
        myHead = inControl->myNextSelected;
    for (AM_ViewControl *c = myHead; c; c = c->myNextSelected)
        if (c->myNextSelected == inControl)
            c->myNextSelected = inControl->myNextSelected;
}
