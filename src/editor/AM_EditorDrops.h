#pragma once
// The drop side of an editor window, the same under either plug-in format: the window takes drops
// of the editor's private type ("TKA_CLIPBOARD_FORMAT", see gui/windows/AM_DragDrop.h), hovering
// and leaving reach the GUI manager's dragOver at once, and a dropped block, read and filtered,
// waits for the editor's next tick to reach its dragDrop. Editor thread only.

#include <cstdint>

#include "gui/windows/AM_DragDrop.h"
#include "platform/WindowSystem.h"

class AM_ViewMan;

// A dropped text of inBlockSize bytes (its terminating zero counted) to the GUI manager's
// dragDrop: the first line (at most 63 characters) names the format and is cut off; what follows
// it within the text, up to its first zero, is handed on with its length.
bool AM_handOnDrop(AM_ViewMan &ioViewMan, AM_Platform::WindowPoint inPoint, uint32_t inKeys, int inKind,
                   int inBlockSize, const char *inText);

class AM_EditorDropTarget final : public AM_DropReceiver {
  public:
    // Makes the window a drop target of the private type; the destructor takes that back.
    AM_EditorDropTarget(AM_ViewMan &inViewMan, AM_Platform::WindowSystem &inWindows,
                        AM_Platform::WindowId inWindow);
    ~AM_EditorDropTarget() override;
    AM_EditorDropTarget(const AM_EditorDropTarget &) = delete;
    AM_EditorDropTarget &operator=(const AM_EditorDropTarget &) = delete;

    // The window's drag events; false for every other event.
    bool handleEvent(const AM_Platform::WindowEvent &inEvent) { return myTarget.handleEvent(inEvent); }
    // The tick: a waiting drop to the GUI manager.
    bool deliverPending() { return myTarget.deliverPending(); }
    const CDropTarget &target() const { return myTarget; }

    void takeDropFocus() override;
    bool dragOverAt(AM_Platform::WindowPoint inPoint, uint32_t inKeys, int inState) override;
    bool dropDataAt(AM_Platform::WindowPoint inPoint, uint32_t inKeys, int inKind, int inBlockSize,
                    const char *inText) override;

  private:
    AM_ViewMan &myViewMan;
    AM_Platform::WindowSystem &myWindows;
    AM_Platform::WindowId myWindow;
    CDropTarget myTarget{*this};
};
