#pragma once
// A control's name of its kind and number ("Scale4 2"), given with the type the control is
// of. Editor thread only.

#include "foundation/AM_STD.h"
#include "gui/AM_ControlTypeRow.h"

// Names the control "<kind> <number>" (cut to the name size) and sets its type.
inline void nameKind(AM_ViewControl &ioControl, const char *inKind, int inNumber,
                     const AM_ControlTypeRow &inRow) {
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "%s %d", inKind, inNumber);
    ioControl.setName(name);
    ioControl.setType(inRow);
}
