#pragma once
// The base of the editors that take the pointer over their plot (steps, envelopes, waves, the wave
// order strip, equalisers): the wheel stops at them rather than scrolling what holds them, and an
// item of their own menu (kind 5, the command in the high half) arrives as its command.
// Editor thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>

struct AM_PopupMenuItem;

class AM_PlotEditor : public AM_ViewControl {
  public:
    using AM_ViewControl::AM_ViewControl;

    void mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) override {}
    bool menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) override;

  protected:
    // A command of the own menu; false leaves the item to the common commands.
    virtual bool ownCommand(int inCommand, const AM_PopupMenuItem &inEntry) = 0;
};
