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
    using AM_ViewControl::AM_ViewControl;

    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;

  protected:
    // A command of the own menu; false leaves the item to the common commands.
    virtual bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) = 0;
};
