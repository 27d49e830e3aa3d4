#include "gui/editors/AM_PlotEditor.h"

#include "gui/AM_GuiMessages.h"
#include "gui/AM_PopupMenu.h"

bool AM_PlotEditor::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const AM_Menu::ItemParts parts = AM_Menu::splitCode(inEntry.id);
    return inMenuId == AM_Menu::kOwnMenu && parts.command == AM_Menu::kOwnKind &&
           ownCommand(parts.index, inEntry);
}
