#pragma once
// The GUI editor's selection: a chain of controls linked through the controls themselves, whose
// head this keeps. The root view rebuilds the chain from the selected flags. Editor thread only.

class AM_RootViewBase;
class AM_ViewControl;

class AM_SelectionSet {
  public:
    // The root view is the manager's (it may come and go).
    explicit AM_SelectionSet(AM_RootViewBase *const &inRootView) : myRootView(inRootView) {}
    AM_SelectionSet(const AM_SelectionSet &) = delete;
    AM_SelectionSet &operator=(const AM_SelectionSet &) = delete;

    AM_ViewControl *getSelection() const { return myHead; }
    void setSelection(AM_ViewControl *inHead) { myHead = inHead; }
    bool hasMultipleSelection() const;
    // Immutable, locked-out and root-view controls are left alone; null empties the selection.
    void selectControl(AM_ViewControl *inControl, bool inSelect);
    // The root view rebuilds the selection chain (the target selected alone when exclusive).
    void rebuildSelection(AM_ViewControl *inTarget, bool inExclusive);
    // Unlinks the control (which is going away) from the chain.
    void forget(AM_ViewControl *inControl);

  private:
    AM_RootViewBase *const &myRootView;
    AM_ViewControl *myHead = nullptr;
};
