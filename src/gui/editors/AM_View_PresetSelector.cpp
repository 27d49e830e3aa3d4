// The preset selector: the shown items, loading, selection, keys, the tag menu, drag data and the
// GUI-script lines. The drawing is in AM_View_PresetSelectorDraw.cpp.
#include "gui/editors/AM_View_PresetSelector.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_KeyCodes.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/PresetLibrary.h"
#include "gui/draw/AM_Geometry.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One switch for all selectors. Toggling it in one of them makes the others rebuild their items
// too, because each compares it with the value its own list was built with.
bool AM_View_PresetSelector::theShowJunk = false;
// Counts tag commands from any selector. A changed tag can add or remove a shown item without
// changing the list's first item, so shownItems compares this count as well.
uint32_t AM_View_PresetSelector::theTagChanges = 0;

namespace {

const PortDescriptor kPresetSelectorPorts[] = {{0, "MPreset", 1, AM_PortTypes::kText}};
const char kPresetSelectorColourSlots[AM_View_PresetSelector::kNumColourSlots][32] = {
    "PresetSelectorBackground",
    "Text",
    "HiliteBack",
    "HiliteText",
    "ScrollBorder",
    "ScrollBar",
    "FavText",
    "FavHiliteText",
    "FavBack",
    "FavHiliteBack",
    "JunkText",
    "JunkHiliteText",
    "JunkBack",
    "JunkHiliteBack"};
const char kPresetSelectorGraphicSlots[3][32] = {"PresetSelectorBackground", "FavIcon", "JunkIcon"};

// The numbers are the upper half of a menu id. Column counts 1 to 4 use the same half, but arrive
// from the edit menu and are handled before these, so 3 can mean both "3 columns" and reveal.
enum PresetSelectorCommand {
    kPresetSelectorReveal = 3,
    kPresetSelectorUnfavourite = 100,
    kPresetSelectorFavourite = 101,
    kPresetSelectorUnjunk = 102,
    kPresetSelectorJunk = 103,
    kPresetSelectorUnfavouriteSelected = 200,
    kPresetSelectorFavouriteSelected = 201,
    kPresetSelectorUnjunkSelected = 202,
    kPresetSelectorJunkSelected = 203,
    kPresetSelectorToggleJunk = 300,
    kPresetSelectorSelectAll = 400,
    kPresetSelectorDeselect = 401
};

// The tag commands in pairs: the tag one sets and the other clears, on the item or the selection.
struct TagCommand {
    int set;
    int clear;
    const char *name;
    // True tags each selected item through the list; false tags the one item carried by the menu
    // entry.
    bool onSelection;
};
// handleMenuCommand searches this table. Command 103 matches the second row's set value and adds
// "Junk"; 102 matches its clear value and removes it.
constexpr TagCommand kTagCommands[] = {
    {kPresetSelectorFavourite, kPresetSelectorUnfavourite, "Favourites", false},
    {kPresetSelectorJunk, kPresetSelectorUnjunk, "Junk", false},
    {kPresetSelectorFavouriteSelected, kPresetSelectorUnfavouriteSelected, "Favourites", true},
    {kPresetSelectorJunkSelected, kPresetSelectorUnjunkSelected, "Junk", true},
};


// Both names pass through presetTypeName first, so two spellings that it maps to one name count as
// the same type. The caller tests both for null beforehand.
bool sameType(const char *inOurs, const char *inTheirs) {
    return AM_View_Interface::presetTypeName(inOurs) == AM_View_Interface::presetTypeName(inTheirs);
}

} // namespace

AM_View_PresetSelector::AM_View_PresetSelector(AM_ViewMan *inViewMan, const AM_Rect &inBounds)
    : AM_View_PresetTextView(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kPresetSelectorType, "PresetSelector", 1);
    setUpPresetView(kPresetSelectorPorts, kNumColourSlots, kPresetSelectorColourSlots[0], 3,
                    kPresetSelectorGraphicSlots[0]);
}

AM_View_PresetSelector::~AM_View_PresetSelector() = default;

// ---- The shown items ---------------------------------------------------------------------------

PresetListItem *AM_View_PresetSelector::firstShown() {
    AM_View_Interface *vi = viewInterface();
    PresetListItem *first = vi ? vi->getFirstPresetItem(getPresetType()) : nullptr;
    // getNext filters the items after the one it is called on, so the head of the list needs its
    // own junk test.
    if (first && !theShowJunk && first->isJunk())
        first = first->getNext(false);
    return first;
}

// Zero steps return the start itself, and five steps from the first item give the sixth. Running
// past the end, or starting from null, gives null.
PresetListItem *AM_View_PresetSelector::walk(PresetListItem *inFrom, int inSteps) {
    PresetListItem *item = inFrom;
    for (int i = 0; i < inSteps && item; ++i)
        item = item->getNext(theShowJunk);
    return item;
}

const std::vector<PresetListItem *> &AM_View_PresetSelector::shownItems() {
    AM_View_Interface *vi = viewInterface();
    // The head is fetched on each call, because a different head shows that another type or a new
    // list is in use.
    PresetListItem *first = vi ? vi->getFirstPresetItem(getPresetType()) : nullptr;
    // The vector is reused until the stale flag, the head, the junk switch or the tag count
    // differs. Code that changes the list in some other way must set myShownStale, or clicks would
    // hit old pointers.
    if (myShownStale || first != myShownFirst || myShownJunk != theShowJunk || myShownTagChanges != theTagChanges)
        rebuildShown(first);
    return myShown;
}

void AM_View_PresetSelector::rebuildShown(PresetListItem *inFirst) {
    myShown.clear();
    PresetListItem *item = inFirst;
    if (item && !theShowJunk && item->isJunk())
        item = item->getNext(false);
    for (; item; item = item->getNext(theShowJunk))
        myShown.push_back(item);
    // The unfiltered head is stored, not the first shown item. With junk at the head the two
    // differ, and storing the shown one would force a rebuild on each call.
    myShownFirst = inFirst;
    myShownJunk = theShowJunk;
    myShownTagChanges = theTagChanges;
    myShownStale = false;
}

PresetListItem *AM_View_PresetSelector::findCurrentPreset(int *outCount, int *outIndex, bool inMark) {
    // The count is complete only if the interface gives both a name and a suffix; otherwise it
    // stays 0 and the index -1. The loop does not stop at a match, so it counts every shown item,
    // and with duplicates the last match wins.
    int count = 0, index = -1;
    PresetListItem *found = nullptr;
    AM_View_Interface *vi = viewInterface();
    const char *name = vi ? vi->getPresetName(getPresetType()) : nullptr;
    const char *suffix = vi ? vi->getPresetSuffix(getPresetType()) : nullptr;
    if (name && suffix) {
        for (PresetListItem *item = firstShown(); item; item = item->getNext(theShowJunk), ++count) {
            // Marking makes the current preset the sole selection among the shown items. Junk
            // items that are hidden are not visited and keep their flag.
            if (inMark)
                item->mySelected = false;
            // The extension is compared too, because the same name can exist in several file
            // formats.
            if (std::strcmp(item->myName, name) == 0 && std::strcmp(item->myExtension, suffix) == 0) {
                found = item;
                index = count;
            }
        }
        if (found && inMark)
            found->mySelected = true;
    }
    if (outCount)
        *outCount = count;
    if (outIndex)
        *outIndex = index;
    return found;
}

void AM_View_PresetSelector::displayName(const PresetListItem &inItem, char *outText) {
    const char *extension = inItem.myExtension;
    // The kpr format shows the bare name, and the others say what they are: "Lead" as fxp becomes
    // "Lead (VST)", and with an unlisted extension xyz it becomes "Lead.xyz". Each form is limited
    // to kTextSize.
    if (std::strcmp(extension, "kpr") == 0)
        AM_STD::copyCut(outText, kTextSize, inItem.myName);
    else if (std::strcmp(extension, "aupreset") == 0)
        AM_STD::snprintv(outText, kTextSize, "%s (AU)", inItem.myName);
    else if (std::strcmp(extension, "vstpreset") == 0)
        AM_STD::snprintv(outText, kTextSize, "%s (VST3)", inItem.myName);
    else if (std::strcmp(extension, "fxp") == 0)
        AM_STD::snprintv(outText, kTextSize, "%s (VST)", inItem.myName);
    else
        AM_STD::snprintv(outText, kTextSize, "%s.%s", inItem.myName, extension);
}

// ---- Hit tests ---------------------------------------------------------------------------------

PresetListItem *AM_View_PresetSelector::itemAtPoint(float inX, float inY) {
    if (myColumnMode)
        return itemAtPointColumns(inX, inY);
    // When not all rows fit, the scroll bar takes a strip one row height wide at the right, and
    // points in that strip hit no item.
    float usable = myGeometry.getBounds().w;
    if (myVisibleRows < myRowsPerColumn)
        usable -= kRowHeight;
    // Whole pixels per column: a usable width of 384 with 3 columns gives 128. setColumns keeps
    // the divisor at 1 or more.
    const int columnWidth = static_cast<int>(usable) / myColumns;
    if (columnWidth <= 0 || inX < myGeometry.getBounds().x || inY < myGeometry.getBounds().y ||
        inX >= myGeometry.getBounds().x + usable)
        return nullptr;
    const std::vector<PresetListItem *> &shown = shownItems();
    const int count = static_cast<int>(shown.size());
    // Items fill one column before the next. Ten items in 3 columns need 4 rows, but if 10 rows
    // fit the height, rows is 10 and all of them stand in the first column.
    const int rows = std::max((count + myColumns - 1) / myColumns,
                              static_cast<int>(myGeometry.getBounds().h / kRowHeight));
    // Column times rows, plus the scrolled rows, plus the row under the point; 0.0625 is 1/16, one
    // row of 16 pixels. With 20 rows, the second column, a scroll of 3 and a point 40 pixels down,
    // the index is 20 + 3 + 2 = 25.
    const int index =
        static_cast<int>((inX - myGeometry.getBounds().x) / static_cast<float>(columnWidth)) * rows +
        myScroll + static_cast<int>((inY - myGeometry.getBounds().y) * 0.0625f);
    if (index < 0 || index >= count)
        return nullptr;
    return shown[static_cast<size_t>(index)];
}

PresetListItem *AM_View_PresetSelector::itemAtPointColumns(float inX, float inY) {
    if (myGeometry.getBounds().w <= 0.0f || inX < myGeometry.getBounds().x || inY < myGeometry.getBounds().y)
        return nullptr;
    // Here myScroll counts columns and is added before the cut to a whole number. With width 400,
    // 4 columns and x at 250 the column is 2.5; a scroll of 1 makes it 3. With 10 visible rows and
    // the third row hit, the index is 32.
    const int index = static_cast<int>((inX - myGeometry.getBounds().x) * static_cast<float>(myColumns) /
                                           myGeometry.getBounds().w +
                                       static_cast<float>(myScroll)) *
                          myVisibleRows +
                      static_cast<int>((inY - myGeometry.getBounds().y) / kRowHeight);
    // An index at the count lies past the last item: none, as beyond it.
    if (index < 0 || index >= myItemCount)
        return nullptr;
    const std::vector<PresetListItem *> &shown = shownItems();
    // myItemCount can differ from the vector's size, so the index is tested against the vector as
    // well before it is used.
    return index < static_cast<int>(shown.size()) ? shown[static_cast<size_t>(index)] : nullptr;
}

// ---- Loading -----------------------------------------------------------------------------------

void AM_View_PresetSelector::sendName(AM_ViewControl *inControl, const char *inName) {
    // A null control is allowed, so loadItem can pass the linked saver without asking whether
    // there is one.
    const ControlPort *port = inControl ? inControl->ports().getPort(0) : nullptr;
    // maxValue is the size of the text block in bytes. Below 1 there is no room even for the
    // terminator.
    if (!port || !port->parameter || port->parameter->maxValue < 1.0f)
        return;
    // The whole text parameter, zeroed: the engine copies its full size.
    std::vector<char> text(static_cast<size_t>(port->parameter->maxValue), 0);
    // One byte fewer than the block is copied, so the final zero remains and a long name is cut.
    std::strncpy(text.data(), inName, text.size() - 1);
    inControl->setParameterValueFromUser(0, text.data());
}

void AM_View_PresetSelector::loadItem(PresetListItem *inItem) {
    const std::vector<PresetListItem *> &shown = shownItems();
    // Loading reduces the selection to the loaded item. The argument must not be null; callers
    // test it first.
    for (PresetListItem *item : shown)
        item->mySelected = false;
    const int walked = static_cast<int>(shown.size());
    // A difference is only logged: the count belongs to an earlier pass over the list and may be
    // behind.
    if (walked != myItemCount)
        AM_STD::debugLog("n != numPresets %d, %d", walked, myItemCount);
    inItem->mySelected = true;
    char name[PresetListItem::kNameSize];
    // The name is copied before the load, which may lead to the items being made again; inItem is
    // not used after loadPreset.
    AM_STD::copyCut(name, sizeof name, inItem->myName);
    if (AM_View_Interface *vi = viewInterface())
        vi->loadPreset(inItem, getPresetType());
    sendName(this, name);
    // The saver gets the name through its own port 0, with the block sized by its own parameter,
    // so its box and this list name the same preset.
    sendName(myLinkedSaver, name);
}

// ---- Messages ----------------------------------------------------------------------------------

void AM_View_PresetSelector::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // Cases that return keep the message from the base class; those that break pass it on after
    // their own work.
    switch (inMessage) {
    case AM_Message_TextEdited:
        invalidate();
        return;
    case AM_Message_PresetSaved:
    case AM_Message_PresetListChanged: {
        // Whatever its type: the items may have been made again.
        myShownStale = true;
        const char *type = static_cast<const char *>(inData);
        // A message without a type concerns every selector that has one. With a type, only
        // selectors of the same type go on to scroll and redraw.
        if (getPresetType() && (!type || !sameType(getPresetType(), type)))
            return;
        // With no visible rows there is no page to scroll by. The stale flag is already set, so
        // the items are still renewed on the next use.
        if (myVisibleRows == 0)
            return;
        scrollToCurrent();
        invalidate();
        return;
    }
    case AM_Message_ControlDeleted:
        if (inSender && inSender == myLinkedSaver)
            myLinkedSaver = nullptr;
        break;
    case AM_Message_QueryShowJunk:
        // The answer is written as a single byte into the sender's variable.
        if (inData)
            *static_cast<uint8_t *>(inData) = theShowJunk ? 1 : 0;
        break;
    case AM_Message_QueryPresetType:
        // The sender gets a pointer into this control's own string, so it must not keep it beyond
        // a change of type.
        if (inData)
            *static_cast<const char **>(inData) = getPresetType();
        return;
    default:
        break;
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

void AM_View_PresetSelector::scrollToCurrent() {
    int count = 0, index = -1;
    // This also marks the current preset as selected. An index of -1 means it is not among the
    // shown items, and the scroll position then stays as it is.
    findCurrentPreset(&count, &index, true);
    if (index < 0)
        return;
    if (!myColumnMode) {
        // The same row count as in itemAtPoint; the two must agree, or the view would scroll to
        // another row than the one a click hits.
        const int rows = std::max((count + myColumns - 1) / myColumns,
                                  static_cast<int>(myGeometry.getBounds().h / kRowHeight));
        const int row = rows > 0 ? index % rows : 0;
        // A row out of view is brought to the middle: row 30 with 10 visible rows gives scroll 25.
        // A row already in view moves nothing.
        if (row >= myScroll + myVisibleRows || row < myScroll)
            myScroll = row - myVisibleRows / 2;
    } else if (myVisibleRows > 0) {
        // In column mode the first index on screen is scroll times visible rows. Index 12 with 10
        // rows and scroll 3 lies to the left, and the scroll becomes 1.
        if (myScroll * myVisibleRows > index)
            myScroll = index / myVisibleRows;
        // For an item to the right of the view: index 55 with 10 rows, 2 columns and scroll 0
        // gives (55 - 2 + 1) / 10 = 5, so the view begins with the column holding 50 to 59.
        if ((myColumns + myScroll) * myVisibleRows <= index)
            myScroll = (index - myColumns + 1) / myVisibleRows;
    }
    // Centring a row near the top goes below zero, for example row 2 with 10 visible rows gives
    // -3.
    myScroll = std::max(0, myScroll);
}

void AM_View_PresetSelector::setPortParameter(int inPort, const ParamInfo *inInfo) {
    if (inPort == 0 && inInfo) {
        myPresetType = inInfo->longName;
        // The cached items belong to the previous type, so they are dropped even if the interface
        // is missing.
        myShownStale = true;
        if (AM_View_Interface *vi = viewInterface())
            vi->addModulePresetList(myPresetType.c_str(), ModulePresetList::kModuleList);
    }
    AM_ViewControl::setPortParameter(inPort, inInfo);
}

// ---- Mouse -------------------------------------------------------------------------------------

bool AM_View_PresetSelector::pressScrollBar(float inX, float inY) {
    // A press on the thumb only records the start point and enters mode 1; mouseDrag does the
    // moving. A press beside it scrolls one page at once and starts no drag.
    if (pointInRectHalfOpen(myThumb, inX, inY)) {
        myDragPoint[0] = inX;
        myDragPoint[1] = inY;
        myDragMode = 1;
        return true;
    }
    if (myColumnMode) {
        if (inX < myThumb.x)
            myScroll = std::max(0, myScroll - 1);
        else if (inX >= myThumb.x + myThumb.w)
            ++myScroll;
    } else {
        // myStep is the number of pixels the thumb moves per scrolled row, so a thumb 50 pixels
        // high with a step of 0.5 stands for a page of 100 rows. The caller has made sure that the
        // step is above zero.
        const int page = static_cast<int>(myThumb.h / myStep);
        if (inY < myThumb.y)
            myScroll = std::max(0, myScroll - page);
        else if (inY >= myThumb.y + myThumb.h)
            myScroll += page;
    }
    invalidate();
    return false;
}

void AM_View_PresetSelector::selectRange(PresetListItem *inClicked) {
    // The range is first sought before the clicked item. With item 2 selected, a click on 5
    // selects 2 to 5. Nothing is cleared, so an item 8 selected earlier stays selected.
    bool selecting = false;
    for (PresetListItem *item = firstShown(); item && item != inClicked; item = item->getNext(theShowJunk)) {
        selecting = selecting || item->mySelected;
        if (selecting)
            item->mySelected = true;
    }
    if (selecting) {
        inClicked->mySelected = true;
        return;
    }
    PresetListItem *last = nullptr;
    // Reached only when nothing before the clicked item is selected. The search stops at the
    // nearest selected item after it: with 7 selected, a click on 5 selects 5 to 7.
    for (PresetListItem *item = inClicked->getNext(theShowJunk); item && !last; item = item->getNext(theShowJunk))
        if (item->mySelected)
            last = item;
    if (last)
        for (PresetListItem *item = inClicked; item && item != last; item = item->getNext(theShowJunk))
            item->mySelected = true;
    inClicked->mySelected = true;
}

bool AM_View_PresetSelector::mouseDown(float inX, float inY, uint32_t inModifiers) {
    // The state of the previous press is dropped first, so that an early return below cannot leave
    // an old drag armed.
    myDragMode = -1;
    myClickedItem = nullptr;
    // The scroll bar is tested before the items. A step of zero means there is nothing to scroll,
    // and the track is then ignored.
    if (myStep > 0.0f && pointInRectHalfOpen(myTrack, inX, inY))
        return pressScrollBar(inX, inY);
    PresetListItem *item = itemAtPoint(inX, inY);
    myClickedItem = item;
    if (inModifiers & 2) {
        const float point[2] = {inX, inY};
        return runContextMenu(point, item);
    }
    if (!item)
        return false;
    // The toggle key changes the one flag and loads nothing, so a selection can be built without
    // changing the sound.
    if (inModifiers & 8) {
        item->mySelected = !item->mySelected;
    } else if (inModifiers & 1) {
        selectRange(item);
    } else if (item->mySelected) {
        // A click on a selected item reloads it only if it is the sole one. With several selected
        // nothing changes, so the press can begin a drag of them all.
        const std::vector<PresetListItem *> &shown = shownItems();
        const auto selected = std::count_if(shown.begin(), shown.end(),
                                            [](const PresetListItem *inEach) { return inEach->mySelected; });
        if (selected == 1)
            loadItem(item);
    } else {
        const std::vector<PresetListItem *> &shown = shownItems();
        // Limited by both the vector and the last item count; a negative count is taken as zero.
        const size_t clear = std::min(shown.size(), static_cast<size_t>(std::max(myItemCount, 0)));
        for (size_t i = 0; i < clear; ++i)
            shown[i]->mySelected = false;
        item->mySelected = true;
        loadItem(item);
    }
    invalidate();
    // An item that has just been toggled off cannot be dragged.
    if (!item->mySelected)
        return false;
    myDragPoint[0] = inX;
    myDragPoint[1] = inY;
    // Armed only: the drag begins in mouseDrag once the pointer has moved far enough, and mouseUp
    // disarms it, which leaves a plain click.
    myDragMode = kDragArmed;
    return true;
}

void AM_View_PresetSelector::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    // Only the track beside the thumb answers a double click, so quick clicks there keep paging.
    // On an item the first press has already done the loading, and a second one would repeat it.
    if (myStep > 0.0f && pointInRectHalfOpen(myTrack, inX, inY) && !pointInRectHalfOpen(myThumb, inX, inY))
        mouseDown(inX, inY, inModifiers);
}

void AM_View_PresetSelector::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    if (myDragMode == kDragArmed) {
        // Both distances must stay within the threshold to count as a click; more than that along
        // one axis is enough to start.
        if (std::fabs(inX - myDragPoint[0]) <= kDragThreshold &&
            std::fabs(inY - myDragPoint[1]) <= kDragThreshold)
            return;
        // Disarmed before the drag starts, so further mouse moves do not start another one.
        myDragMode = -1;
        // A true answer means that a drop took place, and the files may have changed, so the list
        // is read again.
        if (myViewMan && myViewMan->startDrag(this, 1, 0, nullptr))
            if (AM_View_Interface *vi = viewInterface())
                vi->refreshPresetList(getPresetType());
        return;
    }
    if (myDragMode == 0)
        myDragMode = -1;
    if (myDragMode != 1 || myStep <= 0.0f)
        return;
    if (!myColumnMode) {
        // The total is the number of rows, rounded up: 10 items in 3 columns make 4.
        if (!dragThumbRows(inY, myDragPoint[1], (myItemCount + myColumns - 1) / myColumns))
            return;
    } else {
        const int delta = static_cast<int>((inX - myDragPoint[0]) / myStep);
        myScroll = std::max(0, myScroll + delta);
        // The start point moves by whole steps only, so the rest is kept for the next move. With a
        // step of 30, a move of 70 scrolls 2 columns, advances the point by 60 and leaves 10.
        myDragPoint[0] += static_cast<float>(delta) * myStep;
    }
    invalidate();
}

void AM_View_PresetSelector::mouseUp(float inX, float inY, uint32_t inModifiers) {
    if (myDragMode == kDragArmed)
        myDragMode = -1; // a click: no drag
}

void AM_View_PresetSelector::mouseDragDropFinished() {
    // The drag start answers whether a drop happened; the list is refreshed there.
    AM_STD::debugLog("AM_View_PresetSelector::mouseDragDropFinished( %d )", 0);
    invalidate();
}

void AM_View_PresetSelector::mouseWheel(float inX, float inY, uint32_t inModifiers, int inDelta) {
    // The wheel works in opposite directions: a positive delta goes forward through the columns in
    // column mode, but up the rows otherwise. The result is kept from going below zero.
    myScroll = std::max(0, myColumnMode ? myScroll + inDelta : myScroll - inDelta);
    invalidate();
}

// ---- Drag data ---------------------------------------------------------------------------------

const void *AM_View_PresetSelector::getDragData(int32_t *outSize) {
    AM_STD::debugLog("AM_View_PresetSelector::getDragData( UInt32 &outSize )");
    myDragData.clear();
    for (PresetListItem *item : shownItems()) {
        // Items without a file have no path to hand over.
        if (!item->mySelected || !item->myFile)
            continue;
        // The paths leave the editor as the system writes them ('/', UTF-8): the drop side, in this
        // process or another, checks them as system paths.
        const std::string path =
            AM_Platform::toSystemPath(AM_Platform::toNativePath(item->myFile->path().chars()));
        myDragData.insert(myDragData.end(), path.begin(), path.end());
        myDragData.push_back('\n');
    }
    // Nothing selected, or no files: the result is null with size 0, and the replacement of the
    // last byte below is never done on an empty buffer.
    if (myDragData.empty()) {
        if (outSize)
            *outSize = 0;
        AM_STD::debugLog("done AM_View_PresetSelector::getDragData( UInt32 &outSize )");
        return nullptr;
    }
    // The last line break becomes the terminator. Two paths of 6 characters give 6 + 1 + 6 + 1 =
    // 14 bytes, and the reported size includes the final zero.
    myDragData.back() = 0;
    // The paths are outside input (file names): logged by their size only.
    AM_STD::debugLog("drag data of %d bytes", static_cast<int>(myDragData.size()));
    if (outSize)
        *outSize = static_cast<int32_t>(myDragData.size());
    AM_STD::debugLog("done AM_View_PresetSelector::getDragData( UInt32 &outSize )");
    // The data stays owned by this control and holds until the next call, which clears the buffer.
    return myDragData.data();
}

// ---- Keys --------------------------------------------------------------------------------------

bool AM_View_PresetSelector::stepSideways(int inKey) {
    int count = 0, index = -1;
    PresetListItem *current = findCurrentPreset(&count, &index, false);
    // The key counts as handled even if the current preset is not shown and there is nothing to
    // step from.
    if (!current)
        return true;
    PresetListItem *target = nullptr;
    if (inKey == AM_Key::kLeft) {
        // One column to the left is one page of visible rows back; from the first column there is
        // nowhere to go.
        if (index - myVisibleRows < 0)
            return true;
        // The list is followed forward only, so a step back counts from the start: from index 25
        // with 10 rows it walks 15 steps.
        target = walk(firstShown(), index - myVisibleRows);
    } else {
        // No item lies a full column further on, so the view moves by one column and the current
        // preset stays loaded.
        if (index + myVisibleRows >= count) {
            ++myScroll;
            invalidate();
            return true;
        }
        target = walk(current, myVisibleRows);
    }
    if (!target) {
        AM_STD::debugLog("Oh, can't go right... something's wrong!");
        return true;
    }
    loadItem(target);
    invalidate();
    return true;
}

bool AM_View_PresetSelector::keyDown(int inKey, uint32_t inModifiers, int32_t inExtra) {
    AM_View_Interface *vi = viewInterface();
    switch (inKey) {
    case AM_Key::kUp:
    case AM_Key::kDown:
        if (vi) {
            if (inKey == AM_Key::kUp)
                vi->previousPreset(getPresetType());
            else
                vi->nextPreset(getPresetType());
        }
        invalidate();
        return true;
    case AM_Key::kLeft:
    case AM_Key::kRight:
        // With a single column the key is reported as not handled.
        return myColumns > 1 ? stepSideways(inKey) : false;
    default:
        return false;
    }
}

// ---- Menus -------------------------------------------------------------------------------------

bool AM_View_PresetSelector::runContextMenu(const float *inPoint, PresetListItem *inItem) {
    AM_ViewMan *vm = myViewMan;
    if (!vm)
        return false;
    vm->getMenus().begin(this, inPoint, 0);
    // For a selected item the commands act on the whole selection and carry no item. The clicked
    // item's own tag chooses between setting and clearing, so a mixed selection ends up with one
    // common state.
    if (inItem && inItem->mySelected) {
        vm->getMenus().addItem(0,
                               AM_Menu::ownCode(inItem->isFavourite() ? kPresetSelectorUnfavouriteSelected
                                                                      : kPresetSelectorFavouriteSelected),
                               inItem->isFavourite() ? "un-favourite selected" : "make selected favourite", 0,
                               0, nullptr);
        vm->getMenus().addItem(
            0,
            AM_Menu::ownCode(inItem->isJunk() ? kPresetSelectorUnjunkSelected : kPresetSelectorJunkSelected),
            inItem->isJunk() ? "un-junk selected" : "mark selected as Junk", 0, 0, nullptr);
        vm->getMenus().addSeparator();
    } else if (inItem) {
        vm->getMenus().addItem(
            0,
            AM_Menu::ownCode(inItem->isFavourite() ? kPresetSelectorUnfavourite : kPresetSelectorFavourite),
            inItem->isFavourite() ? "un-favourite" : "make favourite", 0, 0, inItem);
        vm->getMenus().addItem(
            0, AM_Menu::ownCode(inItem->isJunk() ? kPresetSelectorUnjunk : kPresetSelectorJunk),
            inItem->isJunk() ? "un-junk" : "mark as junk", 0, 0, inItem);
        vm->getMenus().addSeparator();
    }
    // Without a clicked item these entries appear only if something is shown to select.
    if (inItem || firstShown()) {
        vm->getMenus().addItem(0, AM_Menu::ownCode(kPresetSelectorSelectAll), "select all", 0, 0, nullptr);
        vm->getMenus().addItem(0, AM_Menu::ownCode(kPresetSelectorDeselect), "deselect", 0, 0, nullptr);
        vm->getMenus().addSeparator();
    }
    vm->getMenus().addItem(0, AM_Menu::ownCode(kPresetSelectorToggleJunk),
                           theShowJunk ? "hide Junk" : "show Junk", 0, 0, nullptr);
    if (inItem) {
        vm->getMenus().addSeparator();
        vm->getMenus().addItem(0, AM_Menu::ownCode(kPresetSelectorReveal), "open in Explorer", 0, 0, inItem);
    }
    return vm->runPopupMenu(0);
}

void AM_View_PresetSelector::setColumns(int inColumns) {
    // Keeps a script value or menu choice within 1 to 4. The hit tests and row counts divide by
    // this number, so it must never be 0.
    myColumns = std::clamp(inColumns, 1, 4);
    if (myColumns > 1)
        myColumnMode = true;
    invalidate();
}

bool AM_View_PresetSelector::fillEditMenu(const float *inPoint, bool inStandalone) {
    AM_ViewMan *vm = menus().beginEditMenu(inPoint, inStandalone);
    if (!vm)
        return false;
    vm->getMenus().addSeparator();
    static const char *const kLabels[4] = {"1 Column", "2 Cols", "3 Cols", "4 Cols"};
    for (int n = 1; n <= 4; ++n)
        vm->getMenus().addItem(0, AM_Menu::ownCode(n), kLabels[n - 1], 0, AM_Menu::checkFlags(n == myColumns),
                               nullptr);
    // The base class adds its entries after the column choices. It is told false, so that it does
    // not run the menu itself; that is done below, once the menu is complete.
    AM_ViewControl::fillEditMenu(inPoint, false);
    return inStandalone ? vm->runPopupMenu(0) : true;
}

bool AM_View_PresetSelector::handleMenuCommand(const float *inPoint, int32_t inMenuId, int inItem,
                                               const AM_PopupMenuItem *inEntry) {
    // The low half of the id is the kind and the upper half the number. Kind 5 with 1 to 4 sets
    // the columns; kind 7 from this menu is only reported as handled.
    if (inMenuId == AM_Menu::kEditMenuId && inEntry &&
        ((inEntry->id & 0xffff) == 5 || (inEntry->id & 0xffff) == 7)) {
        const int n = inEntry->id >> 16;
        if ((inEntry->id & 0xffff) == 5 && n >= 1 && n <= 4)
            setColumns(n);
        return true;
    }
    // Only kind 5 of menu 0 holds the commands of runContextMenu; everything else belongs to the
    // base class.
    if (inMenuId != 0 || !inEntry || (inEntry->id & 0xffff) != 5)
        return AM_ViewControl::handleMenuCommand(inPoint, inMenuId, inItem, inEntry);
    auto *item = static_cast<PresetListItem *>(inEntry->data);
    AM_View_Interface *vi = viewInterface();
    ModulePresetList *list = vi ? vi->getModulePresetList(getPresetType()) : nullptr;
    switch (inEntry->id >> 16) {
    case kPresetSelectorReveal:
        if (vi && item && item->myFile)
            vi->revealFile(item->myFile);
        return true;
    case kPresetSelectorToggleJunk:
        theShowJunk = !theShowJunk;
        break;
    case kPresetSelectorSelectAll:
    case kPresetSelectorDeselect:
        // Runs from the first shown item and passes the junk switch on. The same call serves both
        // commands, with true for "select all" and false for "deselect".
        if (PresetListItem *first = firstShown())
            first->selectAll((inEntry->id >> 16) == kPresetSelectorSelectAll, theShowJunk);
        break;
    default:
        for (const TagCommand &tag : kTagCommands)
            if (const int command = inEntry->id >> 16; command == tag.set || command == tag.clear) {
                // Raised for each tag command, so that every selector rebuilds its items on next
                // use: a preset just tagged as junk must leave the lists that hide junk.
                ++theTagChanges;
                if (list && tag.onSelection)
                    list->tagSelected(tag.name, command == tag.set);
                else if (list && item)
                    list->tagPreset(item, tag.name, command == tag.set);
            }
        break;
    }
    invalidate();
    return AM_ViewControl::handleMenuCommand(inPoint, inMenuId, inItem, inEntry);
}

// ---- GUI script --------------------------------------------------------------------------------

AM_ViewControl *AM_View_PresetSelector::clone(bool inWithSiblings, AM_ViewControl *inNewParent, float inDx,
                                              float inDy) {
    AM_ViewControl *made = AM_ViewControl::clone(inWithSiblings, inNewParent, inDx, inDy);
    // The base class makes the new control; the text settings of this class are added only if it
    // really is a selector, and a null result passes through unchanged.
    if (auto *copy = dynamic_cast<AM_View_PresetSelector *>(made))
        copy->copyTextSettings(*this);
    return made;
}

void AM_View_PresetSelector::writeControl(void *inFile) {
    AM_ViewControl::writeControl(inFile);
    FILE *file = static_cast<FILE *>(inFile);
    if (!file)
        return;
    writeTextSettings(file);
    // A single column writes no line, so a script without "Columns" says nothing about the layout.
    if (myColumns > 1) {
        char value[32];
        AM_STD::sprintv(value, "%d", myColumns);
        writeScriptProperty(file, myName, "Columns", 1, value);
    }
}

void AM_View_PresetSelector::readProperty(const char *inName, int32_t inId, const char *inValue) {
    AM_ViewControl::readProperty(inName, inId, inValue);
    if (!inName || !inValue)
        return;
    // The shared text settings get the first chance at the name. A "Columns" value that is no
    // number is read as 0, which setColumns raises to 1.
    if (!readTextSetting(inName, inValue) && std::strcmp(inName, "Columns") == 0)
        setColumns(std::atoi(inValue));
}
