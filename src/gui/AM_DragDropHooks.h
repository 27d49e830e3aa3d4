#pragma once
// What a control does with the system's drag and drop, for the few controls that take part: they
// derive from this beside AM_ViewControl, and the routing asks each control for it.

#include <cstdint>

class AM_DragDropHooks {
  public:
    virtual ~AM_DragDropHooks() = default;
    // Points in editor coordinates; the extra word is the drag state or the data kind.
    virtual bool dragOver(float inX, float inY, uint32_t inModifiers, int32_t inState) { return false; }
    virtual bool dragLeave() { return false; }
    virtual bool dropData(float inX, float inY, uint32_t inModifiers, const void *inData, int32_t inSize,
                          int32_t inKind) {
        return false;
    }
    // The data a drag started on the control carries (null: the caller's own).
    virtual const void *getDragData(int32_t *outSize) { return nullptr; }
    virtual void mouseDragDropFinished() {}
};

// The control's drag and drop hooks (null for a control without them).
template <class Control> AM_DragDropHooks *AM_dragDropHooks(Control *inControl) {
    return dynamic_cast<AM_DragDropHooks *>(inControl);
}
