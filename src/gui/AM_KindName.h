#pragma once
// A control's name of its kind and number ("Scale4 2"), given with the factory that makes the
// kind. Editor thread only.

#include "foundation/AM_STD.h"
#include "gui/AM_ViewControl.h"

// Names the control "<kind> <number>" (cut to the name size) and sets the factory of its kind.
inline void nameKind(AM_ViewControl &ioControl, const char *inKind, int inNumber,
                     AM_ControlFactory inFactory) {
    char name[kGuiNameSize];
    AM_STD::sprintv(name, "%s %d", inKind, inNumber);
    ioControl.setName(name);
    ioControl.setFactory(inFactory);
}
