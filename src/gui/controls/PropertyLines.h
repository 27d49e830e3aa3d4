#pragma once
// The PROPERTY lines a control writes into a saved GUI script after its CONTROL line.

#include "gui/AM_GuiObject.h"
#include "gui/AM_ScriptText.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace propertyline {

// Where a control writes its lines: the script's file (null: nothing to write) and the control's
// script-safe name.
struct Target {
    FILE *file;
    std::string control;
};
inline Target target(void *inFile, const char *inControlName) {
    return {static_cast<FILE *>(inFile), scriptSafeText(inControlName)};
}

// A line of the control inControl (its script-safe name).
inline void write(FILE *ioFile, const std::string &inControl, const char *inProperty, int inId,
                  const char *inValue) {
    std::fprintf(ioFile, "\nPROPERTY control='%s' name='%s' id='%d' value='%s'", inControl.c_str(),
                 inProperty, inId, inValue);
}
// A number with two decimals (id 0).
inline void writeNumber(FILE *ioFile, const std::string &inControl, const char *inProperty, float inValue) {
    std::fprintf(ioFile, "\nPROPERTY control='%s' name='%s' id='0' value='%.2f'", inControl.c_str(),
                 inProperty, static_cast<double>(inValue));
}
// Another control it refers to, by name (id 1); no line without one.
inline void writeReference(FILE *ioFile, const std::string &inControl, const char *inProperty,
                           const AM_GuiObject *inOther) {
    if (inOther)
        write(ioFile, inControl, inProperty, 1, scriptSafeText(inOther->getName()).c_str());
}

// The linear controls' orientation (id 0): "vertical" or "horizontal".
inline void writeDirection(FILE *ioFile, const std::string &inControl, bool inVertical) {
    write(ioFile, inControl, "direction", 0, inVertical ? "vertical" : "horizontal");
}
// A "direction" line read: only "vertical" is; any other text or none is horizontal.
inline bool readsVertical(const char *inValue) {
    return inValue && std::strcmp(inValue, "vertical") == 0;
}

} // namespace propertyline
