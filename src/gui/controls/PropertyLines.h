#pragma once
// The PROPERTY lines a control writes into a saved GUI script after its CONTROL line.

#include "gui/AM_GuiObject.h"
#include "gui/AM_ScriptText.h"

#include <cstdio>
#include <string>

namespace propertyline {

// A line of the control inControl (its script-safe name).
inline void write(FILE *ioFile, const std::string &inControl, const char *inProperty, int inId,
                  const char *inValue) {
    std::fprintf(ioFile, "\nPROPERTY control='%s' name='%s' id='%d' value='%s'", inControl.c_str(),
                 inProperty, inId, inValue);
}
// Another control it refers to, by name (id 1); no line without one.
inline void writeReference(FILE *ioFile, const std::string &inControl, const char *inProperty,
                           const AM_GuiObject *inOther) {
    if (inOther)
        write(ioFile, inControl, inProperty, 1, scriptSafeText(inOther->getName()).c_str());
}

} // namespace propertyline
