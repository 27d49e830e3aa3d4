#pragma once
// Turns a parameter value into display text. Formatters are registered with the view manager by
// name; "generic" is the one ports fall back on for continuous parameters.

#include "gui/AM_GuiObject.h"

struct ParamInfo;

class AM_ValueToStringObject : public AM_GuiObject {
  public:
    // A null name keeps the name empty.
    AM_ValueToStringObject(AM_ViewMan *inViewMan, const char *inName);

    virtual bool acceptsParameter(const ParamInfo *inInfo) const { return true; }
    // Type 0: the value truncated toward zero; types 1 and 2: two decimals; others "unknown
    // value". Nothing for a null descriptor. The text holds inCapacity bytes.
    virtual void valueToString(const ParamInfo *inInfo, const float *inValue, char *outText,
                               int inCapacity = 32) const;
};
