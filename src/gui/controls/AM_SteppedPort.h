#pragma once
// A port bound to a stepped parameter (a whole number or a list): the parameter's range and
// default, the value last received and the texts of its values, counted from the minimum.

#include "gui/controls/ValueTextTable.h"

class AM_View_Interface;
struct ParamInfo;

struct AM_SteppedPort {
    float minimum = 0.0f;
    float maximum = 16.0f;
    float defaultValue = 0.0f;
    float value = 0.0f;
    ValueTextTable texts;

    // Range, default and texts from the parameter; the texts are made afresh.
    void takeRange(AM_View_Interface *inViewInterface, const ParamInfo &inInfo);
    // The current value's text, or null outside the list.
    const char *currentText() const { return texts.at(value); }
};
