#pragma once
// The "Menu" port both knobs share: an optional list parameter (in practice a modulation-source
// selector) whose current entry the knob's child label shows. The knob is disabled exactly while
// that entry reads "none"; a value outside the list shows an empty label and leaves it enabled.

#include "gui/controls/AM_SteppedPort.h"

class AM_ViewControl;
struct ParamInfo;

struct AM_KnobMenuPort : AM_SteppedPort {
    bool enabled = true;
    bool bound = false;

    // A new binding: range and texts from the parameter; null frees the texts and enables.
    void bind(AM_View_Interface *inViewInterface, const ParamInfo *inInfo);
    // A new value: the enabled flag follows its text.
    void setValue(float inValue);
    // What the child label shows: the entry, "..." while disabled, "" outside the list.
    const char *labelText() const;
    // A child label added while the port is bound is locked to the entry (a "Label" child only).
    void adoptLabel(AM_ViewControl *inChild) const;
    // Sets the owner's label child to labelText and redraws it.
    void showInLabel(AM_ViewControl *inOwner) const;
};
