/*
 * Builds a pop-up menu as a flat array in which the low byte of an entry's flags says which
 * submenu it belongs to. begin resets the counts and has to come first; after that addSubMenu
 * hands out the numbers that addItem takes. The array is reused from menu to menu, and texts and
 * data are held as plain pointers, so they have to outlive the menu.
 */
#include "gui/AM_PopupMenu.h"

#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ViewMan.h"

#include <algorithm>
#include <cstdio>

namespace {

// Code 0 ends the table; the loop in addCommandItems relies on it.
const AM_CommandMenuEntry kCommands[] = {
    {AM_fourCC("nepr"), "next preset"}, {AM_fourCC("pvpr"), "prev preset"},
    {AM_fourCC("undo"), "undo"},        {AM_fourCC("redo"), "redo"},
    {AM_fourCC("xfrm"), "transform"},   {AM_fourCC("xarr"), "array"},
    {AM_fourCC("alnt"), "align top"},   {AM_fourCC("alnl"), "align left"},
    {AM_fourCC("alnr"), "align right"}, {AM_fourCC("alnb"), "align bottom"},
    {AM_fourCC("_web"), "go website"},  {0, ""},
};

constexpr int kFirstGraphicPath = 1;
constexpr int kLastGraphicPath = 6;
} // namespace

// The point loses its fraction here, so 12.7 comes back from getPoint as 12.
void AM_PopupMenu::begin(AM_ViewControl *inOwner, const float *inPoint, int32_t inMenuId) {
    myOwner = inOwner;
    myPoint[0] = inPoint ? static_cast<int32_t>(inPoint[0]) : 0;
    myPoint[1] = inPoint ? static_cast<int32_t>(inPoint[1]) : 0;
    myLastItemWasSeparator = false;
    mySubMenuCount = 0;
    myItemCount = 0;
    myItems[0] = {"MainMenu", 0x10000, inMenuId, nullptr, 0};
}

int AM_PopupMenu::addItem(int inSubMenu, int32_t inId, const char *inText, int64_t inValue, int32_t inFlags,
                          void *inData) {
    const bool separator = inFlags == 0x80000;
    if (separator && myLastItemWasSeparator)
        return 0;
    myLastItemWasSeparator = separator;
    // Counting first gives the first item index 1, so 0 can mean a separator left out. When the
    // array is full the count stays at 8191 and each further item replaces the last.
    if (++myItemCount >= kMaxItems) {
        std::printf("WARNING: more than max MenuItems!\n");
        myItemCount = kMaxItems - 1;
    }
    myItems[static_cast<size_t>(myItemCount)] = {inText, inFlags | (inSubMenu & 0xFF), inId, inData, inValue};
    return myItemCount;
}

int AM_PopupMenu::addSeparator(int inSubMenu) {
    return addItem(inSubMenu, 0, "-", 0, AM_Menu::kSeparator, nullptr);
}

int AM_PopupMenu::addSubMenu(int inParent, const char *inText, int64_t inValue) {
    if (++myItemCount >= kMaxItems) {
        std::printf("WARNING: more than max MenuItems!\n");
        myItemCount = kMaxItems - 1;
    }
    if (++mySubMenuCount >= 256) {
        std::printf("WARNING: more than max SubMenus!\n");
        mySubMenuCount = 255;
    }
    // The id field carries the new number: the first submenu under the main menu is stored with
    // parent 0 and id 1, and items added with inSubMenu 1 belong to it.
    myItems[static_cast<size_t>(myItemCount)] = {inText, (inParent & 0xFF) | 0x10000, mySubMenuCount, nullptr,
                                                 inValue};
    return mySubMenuCount;
}

void AM_PopupMenu::getPoint(float outPoint[2]) const {
    outPoint[0] = static_cast<float>(myPoint[0]);
    outPoint[1] = static_cast<float>(myPoint[1]);
}

void AM_PopupMenu::forget(AM_ViewControl *inControl) {
    if (myOwner == inControl)
        myOwner = nullptr;
}

const AM_CommandMenuEntry *AM_PopupMenu::getCommandTable() {
    return kCommands;
}

void AM_PopupMenu::addCommandItems(int inSubMenu, int32_t inId) {
    for (const AM_CommandMenuEntry *entry = kCommands; entry->code != 0; ++entry)
        addItem(inSubMenu, inId, entry->text, 0, 0, const_cast<AM_CommandMenuEntry *>(entry));
}

void AM_PopupMenu::addGraphicsMenu(int inSubMenu, int32_t inId) {
    for (int path = kFirstGraphicPath; path <= kLastGraphicPath; ++path)
        addSubMenu(inSubMenu, myViewMan.getRegistry().getGraphicPathName(path), 0);
    for (AM_Tree *node = myViewMan.getRegistry().getGraphics(); node; node = node->getNextSibling()) {
        auto *graphic = dynamic_cast<AM_Graphic *>(node);
        if (!graphic || !graphic->isActive())
            continue;
        // inSubMenu has to be the newest number for the sum below to fit: with 2, the six paths
        // became 3 to 8, and a graphic of path 4 goes to 6. Path 0, or one outside the range,
        // stays in inSubMenu itself.
        const int path = graphic->getPathId();
        // Submenu numbers stay within the 255 that the flags' low byte holds.
        const int subMenu = (path >= 0 && path < 7) ? std::min(inSubMenu + path, 255) : inSubMenu;
        addItem(subMenu, inId, graphic->getName(), 0, 0, graphic);
    }
}
