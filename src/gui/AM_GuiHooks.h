#pragma once
// What the GUI core calls of the controls that the control subsystems build: the label's text, the
// pane and the root view. Small abstract bases here, implemented by the controls, so the core stays
// below them; tests use doubles.

#include "gui/AM_ViewControl.h"

// A text label (a control's label child, the fallback GUI's message).
class AM_View_LabelBase : public AM_ViewControl {
  public:
    using AM_ViewControl::AM_ViewControl;
    static constexpr int kTextSize = 256; // 255 characters

    virtual void setText(const char *inText) = 0;
    virtual const char *getText() const = 0;
    virtual void setTextSize(float inSize) = 0;
    // Marks the label as its parent control's own (addLabel's labels).
    virtual void setParentLabel(bool inOn) {}
};

// A container pane (the editor's root pane is one).
class AM_View_PaneBase : public AM_ViewControl {
  public:
    using AM_ViewControl::AM_ViewControl;
};

// The editor's root view inside the root pane: the grid and the GUI editor's selection.
class AM_RootViewBase : public AM_ViewControl {
  public:
    using AM_ViewControl::AM_ViewControl;

    // Moves a point onto the editor grid.
    virtual void snapToGrid(float &ioX, float &ioY) = 0;
    // Rebuilds the selection chain from the root view with the target (selected alone with
    // inReset, else added) and hands its head to the view manager.
    using AM_ViewControl::updateSelection;
    virtual void updateSelection(AM_ViewControl *inTarget, bool inReset);
    // The editor's array and transform settings: the number of controls in a row, and move x,
    // move y, scale x and scale y in percent.
    virtual int getCloneCount() const { return 0; }
    virtual void getTransformSettings(int32_t outSettings[4]) const {}
};
