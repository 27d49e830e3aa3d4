#pragma once
// The base of the editors that take the pointer over their plot (steps, envelopes, waves, the wave
// order strip, equalisers): an item of their own menu (kind 5, the command in the high half)
// arrives as its command. Each keeps the wheel (AM_GuiType::kKeepsWheel in its set-up).
// Editor thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

struct AM_PopupMenuItem;

class AM_PlotEditor : public AM_ViewControl {
  public:
    // Every own menu begins with these two.
    enum ClipboardCommand : int { kCopy = 1, kPaste = 2 };

    using AM_ViewControl::AM_ViewControl;

    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;

  protected:
    // Opens the own menu at the point with "copy", "paste" when there is something to paste, and a
    // separator; false without a manager.
    bool beginOwnMenu(const float *inPoint, bool inCanPaste);
    // A command of the own menu; false leaves the item to the common commands.
    virtual bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) = 0;
};
