#pragma once
// The editor's pop-up menus, drawn by the editor itself in popups of the windowing layer.
//
// The GUI manager collects a menu as numbered entries (from 1), each a text and a flag word whose
// low byte is the number of the menu it belongs to (0 the root); 0x10000 makes a submenu, numbered
// in table order from 1, and 0x40000 a check mark; the text "-" is a separator. buildMenuTree
// turns the entries into menus; AM_AGG_PopupMenu shows them and lets the user choose: hovering a
// submenu opens it, a release over an item chooses it, the arrow keys move through the menus,
// Return chooses and Escape closes a submenu (the root: nothing chosen); a press outside every
// menu closes them all. Editor thread only.

#include "platform/WindowSystem.h"

#include <memory>
#include <string>
#include <vector>

class AM_AGG_Context;
class AM_ViewMan;

struct AM_AGG_MenuRow {
    int entry = 0;    // the entry's number in the manager's table (0 for a separator)
    std::string text; // empty for a separator
    bool separator = false;
    bool checked = false;
    int subMenu = -1; // the menu this row opens, -1 for none
};

struct AM_AGG_Menu {
    std::vector<AM_AGG_MenuRow> rows;
};

// Menus by number, the root first. An entry whose menu number names no menu made so far goes
// into the root, and a separator into the menu it names. Submenus past 255 are left out, with
// one log line.
std::vector<AM_AGG_Menu> buildMenuTree(AM_ViewMan &inViewMan);

class AM_AGG_PopupMenu {
  public:
    // Layout in menu units (window pixels at GUI scale 1).
    static constexpr float kFontSize = 12.0f;
    static constexpr float kRowHeight = 20.0f;
    static constexpr float kSeparatorHeight = 7.0f;
    static constexpr float kPadding = 3.0f;    // between the outline and the first and last rows
    static constexpr float kTextLeft = 22.0f;  // room for the check mark
    static constexpr float kTextRight = 26.0f; // room for the submenu arrow
    static constexpr float kMinWidth = 96.0f;
    // A submenu overlaps its parent by this much.
    static constexpr float kSubMenuOverlap = 3.0f;

    AM_AGG_PopupMenu(AM_Platform::WindowSystem &inWindows, AM_Platform::WindowId inOwner,
                     std::vector<AM_AGG_Menu> inMenus, float inScale);
    ~AM_AGG_PopupMenu();
    AM_AGG_PopupMenu(const AM_AGG_PopupMenu &) = delete;
    AM_AGG_PopupMenu &operator=(const AM_AGG_PopupMenu &) = delete;

    // Shows the root menu with its top-left corner at the screen point; false when no popup could
    // be made (no owner, an empty menu).
    bool open(AM_Platform::WindowPoint inScreenPoint);
    // The layer's nested loop until a choice or the menus close; the chosen entry, 0 for none.
    int run();
    // Closes every menu (nothing chosen unless a choice was made before).
    void close();
    int getChoice() const { return myChoice; }

    // Open menus, the root first: their windows, their menus' numbers, highlighted rows (-1 none).
    int getOpenCount() const { return static_cast<int>(myLevels.size()); }
    AM_Platform::WindowId getWindow(int inLevel) const;
    int getMenuNumber(int inLevel) const;
    int getHighlight(int inLevel) const;
    // The row's rectangle within its menu's window, in window pixels.
    AM_Platform::WindowRect getRowRect(int inLevel, int inRow) const;

  private:
    struct Level;

    static void handleEvent(const AM_Platform::WindowEvent &inEvent, void *inUser);
    void handle(const AM_Platform::WindowEvent &inEvent);
    void handleKey(const AM_Platform::WindowEvent &inEvent);
    Level *levelOf(AM_Platform::WindowId inWindow, int *outIndex);
    bool openLevel(int inMenu, AM_Platform::WindowPoint inScreenPoint);
    void closeLevelsAfter(int inLevel);
    void hover(int inLevel, int inRow);
    void openSubMenu(int inLevel, int inRow, bool inHighlightFirst);
    void choose(int inLevel, int inRow);
    void step(int inLevel, int inDirection);
    int rowAt(const Level &inLevel, int32_t inX, int32_t inY) const;
    void measure(Level &ioLevel);
    void draw(Level &ioLevel);
    bool selectable(int inMenu, int inRow) const;
    float rowTop(const Level &inLevel, int inRow) const;

    AM_Platform::WindowSystem &myWindows;
    AM_Platform::WindowId myOwner;
    std::vector<AM_AGG_Menu> myMenus;
    float myScale;
    std::vector<std::unique_ptr<Level>> myLevels;
    int myChoice = 0;
    bool myPressed = false; // a press inside a menu since it opened
};
