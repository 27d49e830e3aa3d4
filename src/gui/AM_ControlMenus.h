#pragma once
// The menus a control builds beside its edit menu: the "assign to" submenus of the meta sources,
// its entries in other controls' menus (listener ports, colours, panes), and the commands of the
// GUI editor's edit menu. Owned by the control; editor thread only.

#include "gui/AM_GuiPart.h"

#include <cstdint>

class AM_Colour;
class AM_ViewControl;
class AM_ViewMan;
struct AM_PopupMenuItem;

class AM_ControlMenus : AM_PartOf<AM_ViewControl> {
  public:
    using AM_PartOf<AM_ViewControl>::AM_PartOf;

    // The start of an edit menu: the control's view manager (null without one, and nothing is
    // begun); a menu of its own gets the control's name as its first item.
    AM_ViewMan *beginEditMenu(const float *inPoint, bool inStandalone);
    // "assign to" submenus of the meta sources for ports of modulatable continuous parameters.
    void fillAssignMenu(int inParentMenu);
    // A port provider (a control whose name begins with '_') offers the ports that a listener slot
    // of the asking control can follow.
    void answerListenerMenu(AM_ViewControl *inAsker, int inSlot, int inMenu);
    // A colour files itself under the slot's submenu (message 37).
    void answerColourMenu(AM_Colour *inColour, const int32_t *inRequest);
    // The control as an item of a menu of controls (layer panes, panes, controls of a type).
    void addSelfToMenu(int inMenu, bool inChecked);
    // An item of the GUI editor's edit menu; true for a command that was handled as it should.
    bool runEditCommand(const float *inPoint, int inCommand, int inIndex, const AM_PopupMenuItem *inEntry);

    // The module a long "Parameters" menu lists (class-wide: one editor thread).
    static int getParameterMenuModule() { return ourParameterMenuModule; }
    static void setParameterMenuModule(int inModule) { ourParameterMenuModule = inModule; }
    static inline int ourParameterMenuModule = 0;
};
