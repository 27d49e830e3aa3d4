#pragma once
// A control that lets its parent answer its clicks (a label on a knob, a composite view, a pane
// that does not move) hands the press on; when the parent took it, the drags and the release
// follow it there. The flag that says so is the control's own.

#include "gui/AM_ViewControl.h"

#include <cstdint>

namespace AM_ParentGesture {

// A drag of the press, to the parent when it took the press.
inline void drag(const AM_ViewControl &inChild, bool inParentTookPress, float inX, float inY,
                 uint32_t inModifiers) {
    if (inParentTookPress)
        if (AM_ViewControl *parent = inChild.parentControl())
            parent->mouseDrag(inX, inY, inModifiers);
}

// The release, to the parent when it took the press; the press is over then.
inline void release(const AM_ViewControl &inChild, bool &ioParentTookPress, float inX, float inY,
                    uint32_t inModifiers) {
    if (ioParentTookPress)
        if (AM_ViewControl *parent = inChild.parentControl())
            parent->mouseUp(inX, inY, inModifiers);
    ioParentTookPress = false;
}

} // namespace AM_ParentGesture
