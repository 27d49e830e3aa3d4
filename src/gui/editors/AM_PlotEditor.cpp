/*
 * Routes picks from an editor's own menu to its ownCommand, and opens that menu with the shared
 * copy and paste entries.
 */
#include "gui/editors/AM_PlotEditor.h"

#include "gui/AM_GuiMessages.h"
#include "gui/AM_PopupMenu.h"
#include "gui/AM_ViewMan.h"

bool AM_PlotEditor::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const AM_Menu::ItemParts parts = AM_Menu::splitCode(inEntry.id);
    // Both the menu and the item kind must match before ownCommand runs; otherwise the result is
    // false.
    return inMenuId == AM_Menu::kOwnMenu && parts.command == AM_Menu::kOwnKind &&
           ownCommand(parts.index, inEntry);
}

bool AM_PlotEditor::beginOwnMenu(const float *inPoint, bool inCanPaste) {
    if (!myViewMan)
        return false;
    AM_PopupMenu &menus = myViewMan->getMenus();
    menus.begin(this, inPoint, AM_Menu::kOwnMenu);
    menus.addItem(0, AM_Menu::ownCode(kCopy), "copy", 0, 0, nullptr);
    if (inCanPaste)
        menus.addItem(0, AM_Menu::ownCode(kPaste), "paste", 0, 0, nullptr);
    menus.addSeparator();
    return true;
}
