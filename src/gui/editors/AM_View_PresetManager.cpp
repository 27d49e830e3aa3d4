// The preset folder tree: rows over the shared folder chain, expanders, the re-layout that folds
// long trees, the folder menu and drops of preset files copied on the next tick.
#include "gui/editors/AM_View_PresetManager.h"

#include "foundation/AM_STD.h"
#include "gui/AM_Colour.h"
#include "gui/AM_Graphic.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/PresetLibrary.h"
#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_Geometry.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const PortDescriptor kPresetManagerPorts[] = {{0, "MPreset", 1, AM_PortTypes::kText}};
// Each name takes one 32-byte row. The constructor hands over the address of the first row
// together with kNumColourSlots, so the row count and that constant must stay equal.
const char kPresetManagerColourSlots[AM_View_PresetManager::kNumColourSlots][32] = {
    "PresetManagerBackground", "Text", "HiliteBack", "HiliteText", "ScrollBorder", "ScrollBar"};
const char kPresetManagerGraphicSlots[1][32] = {"PresetManagerBackground"};

// showFolderMenu wraps these numbers with AM_Menu::ownCode, and menuCommand gets them back as
// parts.index after AM_Menu::splitCode.
enum PresetManagerCommand {
    kPresetManagerRefresh = 1,
    kPresetManagerNewFolder = 2,
    kPresetManagerReveal = 3
};

} // namespace

AM_View_PresetManager::AM_View_PresetManager(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_View_PresetTextView(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kPresetManagerType, "PresetManager", 1);
    setUpPresetView(kPresetManagerPorts, kNumColourSlots, kPresetManagerColourSlots[0], 1,
                    kPresetManagerGraphicSlots[0]);
}

AM_View_PresetManager::~AM_View_PresetManager() = default;

// ---- The shown rows ----------------------------------------------------------------------------

PresetFolder *AM_View_PresetManager::folders() {
    // First entry of the folder chain for this control's preset type. It is null while there is no
    // view interface, and callers treat null as an empty tree.
    AM_View_Interface *vi = viewInterface();
    return vi ? vi->getPresetFolders(getPresetType()) : nullptr;
}

// The tree is a flat chain in which a folder's descendants follow it directly with a greater
// myDepth. Stepping over a collapsed folder therefore means skipping entries until the depth falls
// back to its own or less. With depths 0, 1, 2, 2, 1 and the second entry collapsed, the step from
// it lands on the fifth. Folders inside a skipped branch keep their own myCollapsed flags.
PresetFolder *AM_View_PresetManager::nextShown(PresetFolder *inFolder) {
    PresetFolder *next = inFolder ? inFolder->myNext : nullptr;
    if (inFolder && inFolder->myCollapsed)
        while (next && next->myDepth > inFolder->myDepth)
            next = next->myNext;
    return next;
}

// Counts rows as nextShown steps through them, so entries below a collapsed folder are left out.
// Each call walks the chain again.
int AM_View_PresetManager::countShownFolders() {
    int count = 0;
    for (PresetFolder *folder = folders(); folder; folder = nextShown(folder))
        ++count;
    return count;
}

// Maps a point to a shown row through myScroll and the row height, and refreshes myVisibleRows on
// the way. With myScroll 3, a point 2.5 rows below the top edge gives index 5, the sixth shown
// row. inX is ignored, so a caller that cares about the scroll bar column must test for it first.
PresetFolder *AM_View_PresetManager::folderAtPoint(float inX, float inY) {
    myVisibleRows = static_cast<int>(myGeometry.getBounds().h / kRowHeight);
    // The cast below truncates towards zero, so without this test a point less than one row above
    // the control would count as the first row on screen.
    if (inY < myGeometry.getBounds().y)
        return nullptr;
    const int index = myScroll + static_cast<int>((inY - myGeometry.getBounds().y) / kRowHeight);
    if (index < 0 || index >= countShownFolders())
        return nullptr;
    PresetFolder *folder = folders();
    for (int i = 0; i < index && folder; ++i)
        folder = nextShown(folder);
    return folder;
}

// Tells whether the current folder is free of collapsed ancestors; the scroll position plays no
// part. Going backwards, an entry is an ancestor when it is shallower than everything accepted so
// far. With depths 0, 1, 2, 1, 2 and the last entry current, the walk checks the fourth, skips the
// third and second, then checks the first.
bool AM_View_PresetManager::isCurrentFolderVisible() {
    AM_View_Interface *vi = viewInterface();
    PresetFolder *current = vi ? vi->getCurrentPresetFolder(getPresetType()) : nullptr;
    if (!folders() || !current)
        return false;
    int depth = current->myDepth;
    for (PresetFolder *folder = current->myPrevious; folder; folder = folder->myPrevious) {
        if (folder->myDepth >= depth)
            continue;
        if (folder->myCollapsed)
            return false;
        // Lowering the limit to the ancestor just found keeps that ancestor's siblings from being
        // taken for parents.
        depth = folder->myDepth;
    }
    return true;
}

// Folds the depth-1 branches of a long tree, then picks a scroll position from the current
// folder's place in the chain. Without a folder chain or a current folder it changes nothing.
void AM_View_PresetManager::layoutFolders() {
    AM_View_Interface *vi = viewInterface();
    PresetFolder *first = folders();
    if (!first) {
        AM_STD::debugLog("presetFolders is NULL");
        return;
    }
    // vi needs no null test here, because folders() yields a chain only through an existing view
    // interface.
    PresetFolder *current = vi->getCurrentPresetFolder(getPresetType());
    if (!current) {
        AM_STD::debugLog("currentFolder is NULL");
        return;
    }
    const int total = PresetFolder::countFolders(first, true);
    myFolderCount = total;
    if (total > kCollapseAbove) {
        // The depth-1 folder whose branch holds the current folder stays open.
        PresetFolder *keep = current;
        while (keep && keep->myDepth > 1)
            keep = keep->myPrevious;
        // A current folder at depth 0 or 1 ends the walk above at once and exempts nothing. At
        // depth 1 with children it is folded like its siblings, which still leaves its own row
        // showing.
        if (keep == current)
            keep = nullptr;
        // Folding only sets flags on depth-1 folders that have a depth-2 child directly after
        // them. Deeper folders keep their state, and the direction of the walk does not affect the
        // result.
        for (PresetFolder *folder = PresetFolder::last(first); folder; folder = folder->myPrevious)
            if (folder->myDepth == 1 && folder->myNext && folder->myNext->myDepth == 2 && folder != keep)
                folder->myCollapsed = true;
    }
    // index becomes the chain position of the current folder, and lastShallow that of the nearest
    // earlier entry at depth 0 or 1. The shallow entry goes to the top if fewer than a page of
    // entries lie between them, otherwise the current folder does. With 10 visible rows and index
    // 12, a lastShallow of 9 scrolls to 9, while a lastShallow of 1 scrolls to 12.
    int index = 0, lastShallow = -1;
    for (PresetFolder *folder = first; folder && folder != current; folder = folder->myNext, ++index)
        if (folder->myDepth < 2)
            lastShallow = index;
    const int visible = static_cast<int>(myGeometry.getBounds().h / kRowHeight);
    if (lastShallow < index)
        myScroll = index - lastShallow < visible ? lastShallow : index;
    // Keeps the last page full: with 30 folders, 10 visible rows and a scroll of 25, only 5 would
    // remain, so the scroll drops to 20.
    if (total - myScroll < visible)
        myScroll = std::max(0, total - visible);
    // If the current folder is the first entry, lastShallow is still -1 and can arrive here as the
    // scroll position.
    myScroll = std::max(0, myScroll);
}

// ---- Messages ----------------------------------------------------------------------------------

void AM_View_PresetManager::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    switch (inMessage) {
    // Follows the text editor that menuCommand opens on myNewFolderName. This case returns, so the
    // base class does not see the message, unlike the others.
    case AM_Message_TextEdited: {
        // The folder name is cleaned and checked by the view interface.
        AM_STD::debugLog("New folder '%s'", static_cast<const char *>(myNewFolderName));
        if (!myNewFolderName[0])
            AM_STD::debugLog("zero length - preset folder creation discarted");
        else if (AM_View_Interface *vi = viewInterface())
            vi->createPresetFolder(myNewFolderName, getPresetType());
        invalidate();
        return;
    }
    // The layout is redone only if a fold hides the current folder or there is none to find.
    // Otherwise the user's folds and scroll position survive a list change.
    case AM_Message_PresetListChanged:
        if (!isCurrentFolderVisible())
            layoutFolders();
        invalidate();
        break;
    case AM_Message_ScriptLoaded:
        layoutFolders();
        break;
    default:
        break;
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

// ---- Mouse -------------------------------------------------------------------------------------

void AM_View_PresetManager::toggleExpander(PresetFolder *inFolder) {
    // A folder has children exactly when the next chain entry is deeper. A childless one has its
    // flag cleared, so that children added later do not start out hidden.
    if (inFolder->myNext && inFolder->myNext->myDepth > inFolder->myDepth)
        inFolder->myCollapsed = !inFolder->myCollapsed;
    else
        inFolder->myCollapsed = false;
}

// Handles the scroll bar column first, then the folder menu, the expander and finally the
// selection. It returns true only when the thumb is grabbed, the one press that mouseDrag carries
// on.
bool AM_View_PresetManager::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myDragMode = 0;
    fitVisibleRows();
    const float point[2] = {inX, inY};
    // The right-hand 16 units belong to the scroll bar. The width is cut to a whole number just as
    // in draw, so the press boundary matches the drawn row width. A menu opened here has no
    // folder.
    if (inX >=
        myGeometry.getBounds().x + static_cast<float>(static_cast<int>(myGeometry.getBounds().w) - 16)) {
        if (inModifiers & AM_Modifier::kSecondary) {
            showFolderMenu(point, nullptr);
        } else if (myStep > 0.0f && pointInRectHalfOpen(myThumb, inX, inY)) {
            myDragY = inY;
            myDragMode = 1;
            return true;
        }
        return false;
    }
    PresetFolder *folder = folderAtPoint(inX, inY);
    if (!folder)
        return false;
    if (inModifiers & AM_Modifier::kSecondary) {
        showFolderMenu(point, folder);
        return false;
    }
    const bool hasChildren = folder->myNext && folder->myNext->myDepth > folder->myDepth;
    // draw places the expander box from depth * 10 + 2 to depth * 10 + 10, and this zone reaches
    // two units further and all the way to the left edge. At depth 2 the box covers 22 to 30 and
    // presses left of 32 toggle it. Such a press leaves the current folder unchanged.
    if (inX - myGeometry.getBounds().x < static_cast<float>(folder->myDepth * 10 + 12) && hasChildren) {
        folder->myCollapsed = !folder->myCollapsed;
        invalidate();
        return false;
    }
    if (folder->myNext && !hasChildren)
        folder->myCollapsed = false;
    if (AM_View_Interface *vi = viewInterface())
        vi->setCurrentPresetFolder(folder, getPresetType());
    invalidate();
    return false;
}

// Works along the whole row, whereas a single press folds only near the expander box.
void AM_View_PresetManager::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    if (PresetFolder *folder = folderAtPoint(inX, inY)) {
        toggleExpander(folder);
        invalidate();
    }
}

void AM_View_PresetManager::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myDragMode != 1 || myStep <= 0.0f)
        return;
    if (dragThumbRows(inY, myDragY, myFolderCount))
        invalidate();
}

void AM_View_PresetManager::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    // Only the upper end is limited here; draw pulls back a scroll that has run past the last
    // page.
    myScroll = std::max(0, myScroll - inDelta);
    invalidate();
}

// ---- Drops -------------------------------------------------------------------------------------

bool AM_View_PresetManager::dragOver(float inX, float inY, uint32_t inModifiers, int32_t inKind) {
    if (inKind != 1)
        return false;
    PresetFolder *folder = folderAtPoint(inX, inY);
    // Redraws only when the pointer reaches another row, since drag events may repeat over the
    // same one. drawFolder outlines myDropTarget.
    if (folder != myDropTarget) {
        myDropTarget = folder;
        invalidate();
    }
    return folder != nullptr;
}

bool AM_View_PresetManager::dragLeave() {
    if (!myDropTarget)
        return false;
    myDropTarget = nullptr;
    invalidate();
    return true;
}

// Only records the paths and the target and starts the timer; timerTick does the copying. A second
// drop before that tick replaces the first. The outline is cleared whether or not the drop is
// accepted.
bool AM_View_PresetManager::dropData(float inX, float inY, uint32_t inModifiers, const void *inData,
                                     int32_t inSize, int32_t inKind) {
    PresetFolder *folder = inKind == 1 && inData && inSize > 0 ? folderAtPoint(inX, inY) : nullptr;
    if (folder) {
        // A copy of exactly the dropped bytes, terminated here: the block need not end in a zero.
        // Drops carry system paths ('/'); the preset library knows its folders in its own form,
        // so a file from one of them keeps its tags.
        const std::string list = AM_Platform::fromNativeSeparators(
            std::string_view(static_cast<const char *>(inData), size_t(inSize)));
        myPendingList.assign(list.begin(), list.end());
        // copyFiles receives a bare pointer without a length, so the list has to carry its own
        // end.
        myPendingList.push_back(0);
        myPendingFolder = folder;
        setTimerEnabled(true);
    }
    myDropTarget = nullptr;
    invalidate();
    return folder != nullptr;
}

// Runs once per drop, as the timer is switched off on every path. If the target folder has gone,
// the pending list is discarded without copying.
void AM_View_PresetManager::timerTick() {
    if (!myPendingList.empty() && myPendingFolder) {
        AM_View_Interface *vi = viewInterface();
        ModulePresetList *list = vi ? vi->getModulePresetList(getPresetType()) : nullptr;
        // The target must still be one of the type's folders (a rescan may have replaced them).
        PresetFolder *target = nullptr;
        // Compares addresses without dereferencing myPendingFolder, which may point to a folder
        // that no longer exists. It follows myNext rather than nextShown, so a target hidden by a
        // fold since the drop is still found.
        for (PresetFolder *folder = folders(); folder && !target; folder = folder->myNext)
            if (folder == myPendingFolder)
                target = folder;
        // A folder shipped beside the library takes no copies: they go to the user's own.
        if (vi && target)
            target = vi->getWritablePresetFolder(target, getPresetType());
        if (list && target)
            list->copyFiles(myPendingList.data(), target, false);
        // The pending state is emptied before the refresh, so no folder pointer is held across a
        // rebuild of the list.
        myPendingList.clear();
        myPendingFolder = nullptr;
        if (vi)
            vi->refreshPresetList(getPresetType());
    }
    setTimerEnabled(false);
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_PresetManager::showFolderMenu(const float *inPoint, PresetFolder *inFolder) {
    AM_ViewMan *vm = myViewMan;
    if (!vm)
        return;
    vm->getMenus().begin(this, inPoint, 0);
    vm->getMenus().addItem(0, AM_Menu::ownCode(kPresetManagerRefresh), "refresh", 0, 0, nullptr);
    // Creating a folder needs a row under the pointer and a depth below the limit. The folder
    // pointer travels in the menu item and returns as inEntry.data.
    if (inFolder && inFolder->myDepth < kMaxNewFolderDepth) {
        vm->getMenus().addSeparator();
        vm->getMenus().addItem(0, AM_Menu::ownCode(kPresetManagerNewFolder), "create new folder", 0, 0,
                               inFolder);
    }
    vm->getMenus().addItem(0, AM_Menu::ownCode(kPresetManagerReveal), "open in Explorer", 0, 0, inFolder);
    vm->runPopupMenu(0);
}

bool AM_View_PresetManager::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const AM_Menu::ItemParts parts = AM_Menu::splitCode(inEntry.id);
    // Returning false leaves entries of other menus and kinds unhandled. Own commands report true
    // even when a missing view interface or folder leaves nothing to do.
    if (inMenuId != AM_Menu::kOwnMenu || parts.command != AM_Menu::kOwnKind)
        return false;
    AM_View_Interface *vi = viewInterface();
    auto *folder = static_cast<PresetFolder *>(inEntry.data);
    switch (parts.index) {
    case kPresetManagerRefresh:
        if (vi)
            vi->rescanPresetFolder(getPresetType());
        layoutFolders();
        invalidate();
        return true;
    case kPresetManagerNewFolder:
        if (myViewMan) {
            // Offers "new" as the starting name. Nothing is created here; that waits for
            // AM_Message_TextEdited in receive.
            AM_STD::copyCut(myNewFolderName, sizeof myNewFolderName, "new");
            myViewMan->openTextEditor(this, 0, myNewFolderName, myNewFolderName, sizeof myNewFolderName, false);
        }
        return true;
    case kPresetManagerReveal:
        if (vi && folder && folder->myFile)
            vi->revealFile(folder->myFile);
        return true;
    default:
        return false;
    }
}

// ---- Drawing -----------------------------------------------------------------------------------

void AM_View_PresetManager::draw(AM_Context *inContext) {
    if (!inContext)
        return;
    inContext->setFontSize(myTextSize);
    if (AM_Graphic *background = mySlots.getGraphic(0))
        background->draw(inContext, myGeometry.getBounds(), 0.0f, 0.0f, 1.0f);
    if (AM_Colour *fill = getColour(kBackground)) {
        inContext->setPaint(fill);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
    AM_Colour *text = getColour(kText);
    const float rowWidth = static_cast<float>(static_cast<int>(myGeometry.getBounds().w) - 16);
    resetScrollBar();
    PresetFolder *folder = folders();
    if (!folder) {
        AM_STD::debugLog("presetFolders is NULL");
        return;
    }
    // Replaces the count stored by layoutFolders with the number of shown rows, the unit mouseDrag
    // needs when it passes myFolderCount to dragThumbRows.
    myFolderCount = countShownFolders();
    // Catches scroll positions left too far down by the wheel or by folding. With 30 rows, 10
    // visible and a scroll of 27, it becomes 20.
    if (myFolderCount - myScroll < myVisibleRows)
        myScroll = std::max(0, myFolderCount - myVisibleRows);
    float y = myGeometry.getBounds().y + myTextVOffset;
    int drawn = 0;
    // i counts shown rows from the top of the tree, so rows above myScroll are walked but not
    // drawn, and y advances for drawn rows only.
    for (int i = 0; folder && drawn < myVisibleRows; folder = nextShown(folder), ++i) {
        if (i < myScroll)
            continue;
        drawFolder(inContext, folder, y, rowWidth, text);
        y += kRowHeight;
        ++drawn;
    }

    if (myVisibleRows >= myFolderCount)
        return;
    // Margins of 2.5 on both sides of an 11-wide track fill the 16 units kept free beside the
    // rows.
    const AM_Rect track = {myGeometry.getBounds().x + rowWidth + 2.5f, myGeometry.getBounds().y + 2.5f, 11.0f,
                           myGeometry.getBounds().h - 5.0f};
    const float span = track.h - 1.0f;
    // The thumb takes the visible share of the track: with a span of 200 and 10 of 40 rows visible
    // it is 50 long.
    drawRowScrollBar(inContext, track,
                     static_cast<float>(myVisibleRows) / static_cast<float>(myFolderCount) * span,
                     myFolderCount);
}

void AM_View_PresetManager::drawFolder(AM_Context *inContext, PresetFolder *inFolder, float inY, float inRowWidth,
                                       AM_Colour *inText) {
    AM_View_Interface *vi = viewInterface();
    const bool current = vi && inFolder == vi->getCurrentPresetFolder(getPresetType());
    AM_Colour *name = inText;
    if (current) {
        if (AM_Colour *band = getColour(kHiliteBack)) {
            inContext->setPaint(band);
            inContext->fillRectBlended({myGeometry.getBounds().x, inY + 3.0f, inRowWidth, 15.0f});
        }
        if (AM_Colour *hilite = getColour(kHiliteText))
            name = hilite;
    }
    // Must come before the drop outline and expander box as well as the text, because all three
    // use the paint set here. On the current row it also replaces the band's paint.
    if (name)
        inContext->setPaint(name);
    else
        inContext->setColourPacked(255);
    if (inFolder == myDropTarget)
        inContext->strokeRect({myGeometry.getBounds().x + 0.5f, inY + 3.5f, inRowWidth - 1.0f, 14.0f});
    const float indent = static_cast<float>(inFolder->myDepth * 10);
    // Only folders with children get a box, filled when collapsed and hollow when open. The
    // half-unit inset lets a one-unit outline cover the same 8 by 8 area as the filled box.
    if (inFolder->myNext && inFolder->myNext->myDepth > inFolder->myDepth) {
        const float boxX = myGeometry.getBounds().x + indent + 2.0f, boxY = inY + 5.0f;
        if (inFolder->myCollapsed)
            inContext->fillRectBlended({boxX, boxY, 8.0f, 8.0f});
        else
            inContext->strokeRect({boxX + 0.5f, boxY + 0.5f, 7.0f, 7.0f});
    }
    // The text starts at the same offset with or without a box, so names at equal depth line up.
    inContext->drawText(inFolder->myName,
                        {myGeometry.getBounds().x + indent + 16.0f, inY, inRowWidth, kRowHeight}, myHAlign,
                        myVAlign);
}

// ---- GUI script --------------------------------------------------------------------------------

AM_ViewControl *AM_View_PresetManager::clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx,
                                             float inDy) {
    // The cast covers both a failed clone and an object of another type; the text settings are
    // then copied in a separate step.
    AM_ViewControl *made = AM_ViewControl::clone(inWithSiblings, inNewParent, inDx, inDy);
    if (auto *copy = dynamic_cast<AM_View_PresetManager *>(made))
        copy->copyTextSettings(*this);
    return made;
}

void AM_View_PresetManager::writeControl(void *inFile) {
    AM_ViewControl::writeControl(inFile);
    FILE *file = static_cast<FILE *>(inFile);
    if (!file)
        return;
    writeTextSettings(file);
}

// The base class is offered each property first, even with a null name or value; the text settings
// need both.
void AM_View_PresetManager::readProperty(const char *inName, int32_t inId, const char *inValue) {
    AM_ViewControl::readProperty(inName, inId, inValue);
    if (!inName || !inValue)
        return;
    readTextSetting(inName, inValue);
}
