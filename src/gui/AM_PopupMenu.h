#pragma once
// The pop-up menu being built: its owner, where it opens, its items and submenus. Controls fill it
// in their menu functions; the window back end shows it (runPopupMenu) and hands the choice back
// to the owner. Editor thread only.

#include <cstdint>
#include <vector>

class AM_ViewControl;
class AM_ViewMan;

// One of the standard commands (a four-character code, first character in the top byte).
struct AM_CommandMenuEntry {
    int32_t code;
    char text[32];
};

// One entry of the pop-up menu being built.
struct AM_PopupMenuItem {
    const char *text;
    int32_t flags; // low byte: the submenu it belongs to
    int32_t id;
    void *data;
    int64_t value;
};

class AM_PopupMenu {
  public:
    static constexpr int kMaxItems = 8192;

    explicit AM_PopupMenu(AM_ViewMan &inViewMan) : myViewMan(inViewMan), myItems(kMaxItems) {}
    AM_PopupMenu(const AM_PopupMenu &) = delete;
    AM_PopupMenu &operator=(const AM_PopupMenu &) = delete;

    // Starts a new menu for the owner at the point (editor units); item 0 carries the menu's id.
    void begin(AM_ViewControl *inOwner, const float *inPoint, int32_t inMenuId);
    // A separator (flags 0x80000) right after another is left out (0).
    int addItem(int inSubMenu, int32_t inId, const char *inText, int64_t inValue, int32_t inFlags,
                void *inData);
    // A "-" line between groups of items.
    int addSeparator(int inSubMenu = 0);
    // Answers the new submenu's number (at most 255).
    int addSubMenu(int inParent, const char *inText, int64_t inValue);
    const AM_PopupMenuItem &getItem(int inIndex) const { return myItems[inIndex & (kMaxItems - 1)]; }
    int getItemCount() const { return myItemCount; }
    AM_ViewControl *getOwner() const { return myOwner; }
    // The point the menu was opened at, as the owner's menu command receives it.
    void getPoint(float outPoint[2]) const;
    // The owner is going away.
    void forget(AM_ViewControl *inControl);

    // The standard command table, ending with code 0.
    static const AM_CommandMenuEntry *getCommandTable();
    // One item per standard command (data = the table entry).
    void addCommandItems(int inSubMenu, int32_t inId);
    // Six submenus of the graphic paths after inSubMenu (the newest submenu) and every active
    // graphic filed under its path's submenu.
    void addGraphicsMenu(int inSubMenu, int32_t inId);

  private:
    AM_ViewMan &myViewMan;
    std::vector<AM_PopupMenuItem> myItems;
    int32_t myPoint[2] = {0, 0};
    AM_ViewControl *myOwner = nullptr;
    int32_t mySubMenuCount = 0;
    int32_t myItemCount = 0;
    bool myLastItemWasSeparator = false;
};
