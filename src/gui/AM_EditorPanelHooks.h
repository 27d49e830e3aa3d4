#pragma once
// What the GUI editor's input and inspector call of controls that other subsystems build: the
// inspector's rows (the edit-menu control of the GUI designer) and the control tree view. Small
// abstract bases here, found by name in the root pane ("*i*CtrlColour%d", "*i*TreeView", ...);
// the controls implement them and tests use recording doubles.

#include "gui/AM_ViewControl.h"

// One row of the inspector. The inspector tells it what to show for the selected control; the row
// draws it and edits it from then on. A row keeps what it needs: the records passed are the
// inspector's and live only for the call.
class AM_View_EditMenusBase : public AM_ViewControl {
  public:
    using AM_ViewControl::AM_ViewControl;

    // A colour slot of the control ("no colour object" without a control, "n/a" past its slots).
    virtual void showColourSlot(AM_ViewControl *inControl, int inSlot) = 0;
    // A graphic slot ("no graphic object", "n/a").
    virtual void showGraphicSlot(AM_ViewControl *inControl, int inSlot) = 0;
    // A port and its binding ("no parameters", "n/a").
    virtual void showPort(AM_ViewControl *inControl, int inPort) = 0;
    // One property: the record's value pointer addresses the control's own field.
    virtual void showProperty(AM_ViewControl *inControl, const ControlProperty &inProperty) = 0;
    // A text of the control (at most inMaxLength bytes with the terminator), captioned inLabel.
    virtual void editText(AM_ViewControl *inControl, char *ioText, int inMaxLength, const char *inLabel) = 0;

    // Bindings the composite view's reserved rows use (a row without them ignores the call). From
    // then on the row edits the owner's field, shows the caption (when given) and redraws.
    // An int32 field: value names are a table of 32-character entries ending with an empty one
    // (null: a plain number); values run 0..inMaximum. inExtra is passed as 0.
    virtual void bindValue(AM_ViewControl *inOwner, const char *inCaption, int32_t *ioField,
                           const char *inValueNames, int inMaximum, int32_t inExtra) {}
    // The owner's choice of one of its layers.
    virtual void bindLayer(AM_ViewControl *inOwner, int inLayer) {}
    // A text buffer of the owner (at most inLength bytes with the terminator).
    virtual void bindText(AM_ViewControl *inOwner, char *ioText, int inLength, const char *inCaption) {}
};

// The GUI editor's tree of controls: it lists the children of one control.
class AM_View_TreeGraphBase : public AM_ViewControl {
  public:
    using AM_ViewControl::AM_ViewControl;

    // Lists the children of the control from the first row on.
    virtual void setListLevel(AM_ViewControl *inLevel) = 0;
};
