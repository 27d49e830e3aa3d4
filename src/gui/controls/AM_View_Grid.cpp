// The module grid's blob copy, clicks, popups, drags and script lines. Drawing is in
// AM_View_GridDraw.cpp.

#include "gui/controls/AM_View_Grid.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"
#include "gui/AM_GuiMessages.h"
#include "gui/AM_ScriptText.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_View_Rack.h"
#include "gui/controls/PropertyLines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Keeps a private copy of the grid blob, edits cells in it and sends the whole copy out again. A
// value arriving on port 0 is checked, copied, limited to usable counts and then reported to the
// client rack and the interface. Clicks, drags and menu picks end in the same steps: change cell
// flags or swap two cells, then call writeBack. The selected cell links a press to what follows
// it: mouseDown sets it, mouseDrag, mouseUp and menuCommand read it, and clearSelection ends it. A
// module taken out keeps its cell and name with kOff set, which is how the insert menu finds it
// again.
const PortDescriptor kGridPorts[] = {{0, "Grid Structure", 1, AM_PortTypes::kRecord}};
// The position in this list is the colour's index. The drawing code's GridDrawColour enum counts
// in the same order, so a slot added or moved here must be added or moved there too.
const char kGridColourSlots[11][32] = {"Background",   "Border",     "Dot",          "Line",
                                       "Text",         "Moduleback", "Moduleborder", "Moduleshade",
                                       "ModuleSelect", "TextSelect", "TextOff"};
const char kGridGraphicSlots[3][32] = {"Background", "ModuleBG", "ModuleBGSelect"};

// Command numbers of the grid's own menu items. Input columns take 0 up to the column count less
// one, and the count itself means "same", so these fixed codes must stay above the widest grid.
// Everything from kInsertFirst up is an insert position.
constexpr int kRemove = 10, kActive = 11, kSideChainFirst = 50, kSideChainLast = 65, kInsertFirst = 100;
constexpr uint32_t kInputBits = GridCellFlag::kInputMask | GridCellFlag::kPlaced; // 0x100 .. 0x1000

// Menu items keep the address of their text until the menu has run.
const char kInputNames[4][16] = {"Input 1", "Input 2", "Input 3", "Input 4"};
const char kSideChainNames[4][16] = {"SideChain 1", "SideChain 2", "SideChain 3", "SideChain 4"};

// The cell's name as a terminated text (the blob's 8 bytes need not end in one).
struct CellName {
    explicit CellName(const GridCell &inCell) {
        std::memcpy(text, inCell.shortName, AM_View_Grid::kNameSize);
        text[AM_View_Grid::kNameSize] = 0;
    }
    char text[AM_View_Grid::kNameSize + 1];
};
// The first name byte alone decides this; flags left in a nameless cell do not make it occupied.
bool isEmptyCell(const GridCell &inCell) {
    return inCell.shortName[0] == 0;
}
bool isRemoved(const GridCell &inCell) {
    return (inCell.flags & GridCellFlag::kOff) != 0;
}
// A count from outside: 0 (or less) is an empty grid, more than the grid holds is the most.
int32_t usableCount(int32_t inCount, int32_t inMost) {
    return inCount <= 0 ? 0 : std::min(inCount, inMost);
}
} // namespace

// The counts 1, 11 and 3 passed to setup are the lengths of the port, colour and graphic tables
// above and must change with them.
AM_View_Grid::AM_View_Grid(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
    AM_ControlRegistry::nameNewControl(*this, kGridType, "Grid");
    setup(AM_GuiType::kKeepsWheel, 1, kGridPorts, 0, nullptr, 11, kGridColourSlots[0], 3,
          kGridGraphicSlots[0], false);
}

// ---- The blob ----------------------------------------------------------------------------------

void AM_View_Grid::setParameterValue(int inPort, const void *inValue) {
    if (inPort != 0)
        return;
    // The base class gets the value first, even one the checks below then reject; a rejected value
    // leaves the grid's own copy and counts as they were.
    AM_ViewControl::setParameterValue(inPort, inValue);
    const ParamInfo *info = myPorts[0].parameter;
    if (!info || !inValue) {
        AM_Console::print("AM_View_Grid::setParameterValue ( int inNumPort, void* inValue ) value NULL\n");
        return;
    }
    int32_t tag = 0;
    // The parameter's maxValue serves as the byte size of the block behind inValue. An infinite or
    // NaN size becomes 0, a fraction is cut off, and a size beyond GridStructure is cut to it, so
    // the copy below can overrun neither the declared block nor the local one.
    const double declared = std::isfinite(info->maxValue) ? std::trunc(static_cast<double>(info->maxValue)) : 0.0;
    const size_t size = declared <= 0.0 ? 0 : static_cast<size_t>(std::min(declared, double{sizeof(GridStructure)}));
    if (size >= sizeof tag)
        std::memcpy(&tag, inValue, sizeof tag);
    // The block must carry the grid tag and reach at least to the first cell, or the two counts
    // might not be in it. With a size too small for the tag, tag stays 0 and the block is turned
    // down here.
    if (tag != GridStructure::kTag || size < offsetof(GridStructure, cells)) {
        AM_Console::print("AM_View_Grid::setParameterValue encountered non-Grid parameter structure\n");
        return;
    }
    // writeBack hands out the address of myStructure itself; if that pointer comes back, there is
    // nothing to copy.
    if (inValue != &myStructure) {
        // At most the blob's own bytes; a shorter block leaves the remaining cells empty.
        GridStructure copy{};
        std::memcpy(&copy, inValue, size);
        myStructure = copy;
    }
    // Loops and cell() index the fixed array with these counts, so they are limited before use: 20
    // rows become 16, and -1 becomes 0. The limited values also go into the blob, so the next
    // writeBack sends them instead of the ones received.
    myColumns = usableCount(myStructure.GridChannels, GridStructure::kMaxColumns);
    myRows = usableCount(myStructure.GridRows, GridStructure::kMaxRows);
    myStructure.GridChannels = myColumns;
    myStructure.GridRows = myRows;
    // The cells may now hold other modules, so a selection or drag target from before is dropped
    // before the units are brought in line.
    clearSelection();
    syncUnits();
}

bool AM_View_Grid::isActive(int inColumn, int inRow) const {
    // The range test uses the current counts, not the array's limits, so a module stored outside
    // the visible part counts as inactive even with kOn set.
    if (inColumn < 0 || inRow < 0 || inColumn >= myColumns || inRow >= myRows)
        return false;
    const GridCell &c = cell(inColumn, inRow);
    return !isEmptyCell(c) && (c.flags & GridCellFlag::kOn) != 0;
}

// Brings the rack's units and the interface's in-use marks in line with the blob. Without a grid
// tag in the blob it reports nothing.
void AM_View_Grid::syncUnits() {
    if (myStructure.tag != GridStructure::kTag)
        return;
    AM_View_Interface *vi = viewInterface();
    // Walks the whole array and not just the current columns and rows: a module left outside a
    // smaller grid is then reported as inactive, and its unit is hidden instead of staying as it
    // was.
    for (int row = 0; row < GridStructure::kMaxRows; ++row)
        for (int column = 0; column < GridStructure::kMaxColumns; ++column) {
            const GridCell &c = cell(column, row);
            if (isEmptyCell(c))
                continue;
            const CellName name(c);
            const bool active = isActive(column, row);
            if (myClientRack)
                myClientRack->showUnit(name.text, active ? AM_View_Rack::kShowUnit : AM_View_Rack::kHideUnit);
            if (vi)
                vi->setModuleInUse(name.text, active);
        }
}

// Sends the complete structure, so callers finish their changes to the cells before calling it.
void AM_View_Grid::writeBack() {
    setParameterValueFromUser(0, &myStructure);
}

void AM_View_Grid::clearSelection() {
    mySelected[0] = mySelected[1] = -1;
    myDragTarget[0] = myDragTarget[1] = -1;
}

// The old name is announced with 0 before the buffer is overwritten, since the message carries
// that buffer. An empty first byte means no module is highlighted. Calling it for the module
// already highlighted sends 0 and then 1 for the same name.
void AM_View_Grid::highlightModule(const GridCell *inCell) {
    if (myHighlighted[0])
        notify(AM_GuiType::kControl, AM_Message_PageSelected, 0, myHighlighted);
    if (inCell) {
        std::memcpy(myHighlighted, CellName(*inCell).text, sizeof myHighlighted);
        notify(AM_GuiType::kControl, AM_Message_PageSelected, 1, myHighlighted);
    } else {
        myHighlighted[0] = 0;
    }
}

// ---- Clicks ------------------------------------------------------------------------------------

bool AM_View_Grid::cellAt(float inX, float inY, int &outColumn, int &outRow) const {
    // An empty grid or a control without area has no cell to find, and the divisions below need
    // both sizes above zero.
    if (myColumns <= 0 || myRows <= 0 || myGeometry.getBounds().w <= 0.0f || myGeometry.getBounds().h <= 0.0f)
        return false;
    // The position as a fraction of the width, times the column count. With x = 0, a width of 200
    // and 4 columns, a point at 130 gives 2.6 and so column 2.
    const double column = std::trunc((static_cast<double>(inX) - myGeometry.getBounds().x) * myColumns /
                                     myGeometry.getBounds().w);
    const double row =
        std::trunc((static_cast<double>(inY) - myGeometry.getBounds().y) * myRows / myGeometry.getBounds().h);
    // Converting NaN or infinity to int is undefined, so such a point finds no cell.
    if (!std::isfinite(column) || !std::isfinite(row))
        return false;
    // A point outside the control gets the nearest edge cell: at 250 in the same grid the result 5
    // becomes column 3. A drag that leaves the control therefore still has a target.
    outColumn = static_cast<int>(std::clamp(column, 0.0, static_cast<double>(myColumns - 1)));
    outRow = static_cast<int>(std::clamp(row, 0.0, static_cast<double>(myRows - 1)));
    return true;
}

// The cell less a margin of 4 at the left and right and 3 at the top and bottom. With cells 50
// wide, column 2 starts at 104 from the grid's edge and is 42 wide. It divides by both counts, so
// neither may be 0.
AM_Rect AM_View_Grid::cellRect(int inColumn, int inRow) const {
    const float w = myGeometry.getBounds().w / static_cast<float>(myColumns),
                h = myGeometry.getBounds().h / static_cast<float>(myRows);
    return {myGeometry.getBounds().x + static_cast<float>(inColumn) * w + 4.0f,
            myGeometry.getBounds().y + static_cast<float>(inRow) * h + 3.0f, w - 8.0f, h - 6.0f};
}

// Flips kOn and shows or hides the module's unit to match. Switching on moves the highlight here;
// switching off clears it unless inKeepHighlight is set. The blob is only changed in memory, so
// the caller must follow with writeBack.
void AM_View_Grid::toggleActivity(int inColumn, int inRow, bool inKeepHighlight) {
    GridCell &c = cell(inColumn, inRow);
    const CellName name(c);
    if (c.flags & GridCellFlag::kOn) {
        if (myClientRack)
            myClientRack->showUnit(name.text, AM_View_Rack::kHideUnit);
        if (!inKeepHighlight)
            highlightModule(nullptr);
        c.flags &= ~GridCellFlag::kOn;
    } else {
        if (myClientRack)
            myClientRack->showUnit(name.text, AM_View_Rack::kShowUnit);
        highlightModule(&c);
        c.flags |= GridCellFlag::kOn;
    }
}

// Opens the menu for an occupied cell. The item codes do not name the cell: menuCommand takes it
// from mySelected, so the selection must be set before this call and still stand when the command
// arrives.
bool AM_View_Grid::openCellMenu(const float *inPoint, int inColumn, int inRow) {
    AM_ViewMan *vm = myViewMan;
    const uint32_t flags = cell(inColumn, inRow).flags;
    const bool same = (flags & GridCellFlag::kPlaced) != 0;
    vm->getMenus().begin(this, inPoint, 0);
    // One item for each column, with the column as its code; the name tables therefore need an
    // entry for every possible column. With "same" chosen the module follows its own column, so
    // none of the inputs is ticked, whatever input bit is set.
    for (int i = 0; i < myColumns; ++i)
        vm->getMenus().addItem(0, AM_Menu::ownCode(i), kInputNames[i], 0,
                               AM_Menu::checkFlags(!same && (flags & (GridCellFlag::kInput0 << i))), nullptr);
    vm->getMenus().addItem(0, AM_Menu::ownCode(myColumns), "same", 0, AM_Menu::checkFlags(same), nullptr);
    // Side-chain columns are offered only for a module that carries the kSideChain flag.
    if (flags & GridCellFlag::kSideChain) {
        vm->getMenus().addSeparator();
        for (int i = 0; i < myColumns; ++i)
            vm->getMenus().addItem(0, AM_Menu::ownCode(kSideChainFirst + i), kSideChainNames[i], 0,
                                   AM_Menu::checkFlags((flags & (GridCellFlag::kSide0 << i)) != 0), nullptr);
    }
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kActive), "active", 0,
                           AM_Menu::checkFlags((flags & GridCellFlag::kOn) != 0), nullptr);
    vm->getMenus().addSeparator();
    vm->getMenus().addItem(0, AM_Menu::ownCode(kRemove), "remove", 0, 0, nullptr);
    return vm->runPopupMenu(0);
}

// Lists the removed modules that can go into the clicked cell. Here the item's code holds the
// place and its data holds the removed cell, so no selection is needed.
bool AM_View_Grid::openInsertMenu(const float *inPoint, int inColumn, int inRow) {
    AM_ViewMan *vm = myViewMan;
    AM_View_Interface *vi = viewInterface();
    AM_STD::debugLog("AM_View_Grid::mouseDown 1");
    // The removed modules by module index; of two cells naming one module the first in row order.
    struct Candidate {
        int32_t moduleIndex;
        GridCell *cell;
    };
    std::vector<Candidate> candidates;
    // Removed modules may lie outside the current columns and rows, so the whole array is
    // searched. Names the interface does not know are left out, and without an interface the list
    // stays empty.
    for (int row = 0; row < GridStructure::kMaxRows; ++row)
        for (int column = 0; column < GridStructure::kMaxColumns; ++column) {
            GridCell &c = cell(column, row);
            if (isEmptyCell(c) || !isRemoved(c) || !vi)
                continue;
            const ModuleInfo *module = vi->findModuleInfo(CellName(c).text);
            if (!module)
                continue;
            const bool known = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate &inOther) {
                return inOther.moduleIndex == module->moduleIndex;
            });
            if (!known)
                candidates.push_back({module->moduleIndex, &c});
        }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &inA, const Candidate &inB) { return inA.moduleIndex < inB.moduleIndex; });
    AM_STD::debugLog("AM_View_Grid::mouseDown 2");
    vm->getMenus().begin(this, inPoint, 0);
    // Every item shares this code, which packs the target place: column 2 of row 3 in a grid of 4
    // columns gives 100 + 2 + 12 = 114.
    const int code = kInsertFirst + inColumn + inRow * myColumns;
    std::vector<CellName> names;
    // Each menu item points into its element of names. Without the reserve, a growing vector would
    // move the texts and leave earlier items pointing at freed memory; the vector must also
    // outlive runPopupMenu.
    names.reserve(candidates.size());
    for (const Candidate &candidate : candidates) {
        names.emplace_back(*candidate.cell);
        vm->getMenus().addItem(0, AM_Menu::ownCode(code), names.back().text, 0, 0, candidate.cell);
    }
    AM_STD::debugLog("AM_View_Grid::mouseDown 3");
    return vm->runPopupMenu(0);
}

// Sorts a press into its cases: a free cell opens the insert menu, the secondary button opens the
// cell menu, Alt switches the module, and a press without modifiers starts a possible drag. Only
// that last case and the cell menu leave the cell selected.
bool AM_View_Grid::mouseDown(float inX, float inY, uint32_t inModifiers) {
    myLastPoint[0] = inX;
    myLastPoint[1] = inY;
    int column = 0, row = 0;
    if (!myViewMan || !cellAt(inX, inY, column, row))
        return false;
    const float point[2] = {inX, inY};
    GridCell &c = cell(column, row);
    if (isEmptyCell(c) || isRemoved(c)) {
        clearSelection();
        return openInsertMenu(point, column, row);
    }
    mySelected[0] = column;
    mySelected[1] = row;
    const AM_Rect rect = cellRect(column, row);
    // The distance from the pointer to the cell's centre. Adding it during a drag makes the
    // module's centre choose the target: pressed at 110 in a cell centred on 125, the grab is 15,
    // and a pointer at 160 counts as 175.
    myGrab[0] = rect.x + rect.w / 2.0f - inX;
    myGrab[1] = rect.y + rect.h / 2.0f - inY;
    if (inModifiers & AM_Modifier::kSecondary)
        return openCellMenu(point, column, row);
    invalidate();
    if (inModifiers & AM_Modifier::kAlt) {
        toggleActivity(column, row, false);
        clearSelection();
        writeBack();
        return false;
    }
    // Any other modifier ends the press without an edit or a drag.
    if (inModifiers) {
        clearSelection();
        return false;
    }
    // A plain press on an active module brings its unit forward in the rack and highlights it; an
    // inactive one can still be dragged.
    if (isActive(column, row)) {
        if (myClientRack)
            myClientRack->showUnit(CellName(c).text, AM_View_Rack::kSelectUnit);
        highlightModule(&c);
    }
    return true;
}

void AM_View_Grid::mouseDoubleClick(float inX, float inY, uint32_t inModifiers) {
    int column = 0, row = 0;
    if (!cellAt(inX, inY, column, row))
        return;
    const GridCell &c = cell(column, row);
    if (isEmptyCell(c) || isRemoved(c))
        return;
    // Switches the module as an Alt click does; free cells were sorted out above.
    toggleActivity(column, row, false);
    clearSelection();
    writeBack();
}

void AM_View_Grid::mouseDrag(float inX, float inY, uint32_t inModifiers) {
    myLastPoint[0] = inX;
    myLastPoint[1] = inY;
    if (mySelected[0] < 0)
        return;
    int column = 0, row = 0;
    // When no cell can be found, the last target stays in place.
    if (cellAt(inX + myGrab[0], inY + myGrab[1], column, row)) {
        myDragTarget[0] = column;
        myDragTarget[1] = row;
    }
    invalidate();
}

void AM_View_Grid::mouseUp(float inX, float inY, uint32_t inModifiers) {
    int column = 0, row = 0;
    // The target is worked out afresh from the release point, with the same grab offset as in
    // mouseDrag, and not taken from myDragTarget. Without a selection there was no drag to finish.
    if (mySelected[0] < 0 || !cellAt(inX + myGrab[0], inY + myGrab[1], column, row)) {
        clearSelection();
        return;
    }
    GridCell &from = cell(mySelected[0], mySelected[1]);
    GridCell &to = cell(column, row);
    // Whole cells change places, flags included, so dropping on an empty cell moves the module. A
    // release over the starting cell swaps it with itself and still writes the blob.
    std::swap(from, to);
    // A module set to "same" takes its input from its own column, so its input bit must follow the
    // move: dropped in column 3, it gets kInput0 << 3 in place of the old bit.
    if (to.flags & GridCellFlag::kPlaced)
        to.flags = (to.flags & ~GridCellFlag::kInputMask) | (GridCellFlag::kInput0 << column);
    clearSelection();
    writeBack();
    invalidate();
}

// ---- Menus -------------------------------------------------------------------------------------

void AM_View_Grid::insertModule(int inCode, const AM_PopupMenuItem *inEntry) {
    auto *removed = static_cast<GridCell *>(inEntry->data);
    const GridCell *first = &myStructure.cells[0][0];
    // The entry's pointer is used only if it lies within this grid's own cell array and still
    // names a removed module; the blob may have been replaced since the menu was built.
    const bool ours = removed >= first && removed < first + GridStructure::kMaxRows * GridStructure::kMaxColumns;
    if (!ours || myColumns <= 0 || myRows <= 0 || isEmptyCell(*removed) || !isRemoved(*removed))
        return;
    // Undoes the packing of openInsertMenu: 114 gives 14, and with 4 columns 14 % 4 is column 2
    // and 14 / 4 is row 3. The limits keep the place inside a grid that has shrunk in the
    // meantime.
    const int place = inCode - kInsertFirst;
    const int column = std::min(place % myColumns, myColumns - 1), row = std::min(place / myColumns, myRows - 1);
    AM_STD::debugLog("inserting GridObject at %d - %d\n", column, row);
    GridCell &target = cell(column, row);
    // What stood in the target, an empty cell or another removed module, moves to where the
    // inserted module was, so nothing is lost from the blob. The module then starts switched on,
    // fed from its new column.
    std::swap(*removed, target);
    target.flags &= ~(GridCellFlag::kInputMask | GridCellFlag::kOff);
    target.flags |= (GridCellFlag::kInput0 << column) | GridCellFlag::kOn;
    writeBack();
    highlightModule(&target);
    AM_STD::debugLog("done that");
}

bool AM_View_Grid::menuCommand(int32_t inMenuId, const AM_PopupMenuItem &inEntry) {
    const auto [kind, command] = AM_Menu::splitCode(inEntry.id);
    // Menu 0 is the grid's own popup. Insert codes are handled first because they need no
    // selection; the others act on the selected cell and are ignored without one.
    if (inMenuId == 0) {
        if (kind == 5 && command >= kInsertFirst)
            insertModule(command, &inEntry);
        else if (kind == 5 && mySelected[0] >= 0) {
            const int column = mySelected[0], row = mySelected[1];
            GridCell &c = cell(column, row);
            bool changed = true;
            // Input columns and "same" exclude each other, so both branches clear all of
            // kInputBits first. "same" also stores the current column's input bit, which the
            // routing is drawn from.
            if (command < myColumns)
                c.flags = (c.flags & ~kInputBits) | (GridCellFlag::kInput0 << command);
            else if (command == myColumns)
                c.flags = (c.flags & ~kInputBits) | (GridCellFlag::kInput0 << column) | GridCellFlag::kPlaced;
            else if (command >= kSideChainFirst && command <= kSideChainLast)
                c.flags = (c.flags & ~GridCellFlag::kSideMask) | (GridCellFlag::kSide0 << (command - kSideChainFirst));
            else if (command == kRemove)
                c.flags = (c.flags & ~GridCellFlag::kOn) | GridCellFlag::kOff;
            else if (command == kActive)
                toggleActivity(column, row, true);
            else
                changed = false;
            if (changed)
                writeBack();
        }
        clearSelection();
        invalidate();
        return true;
    }
    if (inMenuId == AM_Menu::kEditMenuId && kind == AM_Menu::kAttachKind) {
        auto *control = static_cast<AM_ViewControl *>(inEntry.data);
        // An entry without a control detaches the rack and the pane together. Otherwise the
        // control's type name decides which of the two is replaced.
        if (!control) {
            myClientRack = nullptr;
            myClientPane = nullptr;
        } else if (std::strcmp(control->getTypeName(), "Rack") == 0) {
            myClientRack = dynamic_cast<AM_View_Rack *>(control);
        } else if (std::strcmp(control->getTypeName(), "Pane") == 0) {
            myClientPane = control;
        }
        invalidate();
        return true;
    }
    return false;
}

void AM_View_Grid::addOwnEditItems(const float *) {
    AM_ViewMan *vm = myViewMan;
    vm->getMenus().addSeparator();
    // Passed by address with the message below and valid only until this method returns.
    struct TypeChoice {
        char typeName[32];
        AM_ViewControl *current;
    } choice{"Rack", myClientRack};
    const int racks = vm->getMenus().addSubMenu(0, "Attach Rack", 0);
    notify(AM_GuiType::kControl, AM_Message_FillTypeMenu, racks, &choice);
    const int panes = vm->getMenus().addSubMenu(0, "Attach Pane", 0);
    notify(AM_GuiType::kControl, AM_Message_FillLayerPaneMenu, panes, myClientPane);
}

// ---- Messages and script lines -----------------------------------------------------------------

void AM_View_Grid::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // The base class still gets the message afterwards, whatever it was.
    if (inMessage == AM_Message_ControlDeleted && inSender) {
        // A deleted client must not stay attached.
        if (inSender == myClientRack)
            myClientRack = nullptr;
        if (inSender == myClientPane)
            myClientPane = nullptr;
    }
    AM_ViewControl::receive(inSender, inMessage, inValue, inData);
}

void AM_View_Grid::writeOwnProperties(FILE *inFile, const std::string &inName) {
    propertyline::writeReference(inFile, inName, "clientRack", myClientRack);
    propertyline::writeReference(inFile, inName, "clientPane", myClientPane);
}

void AM_View_Grid::readOwnProperty(const char *inName, int32_t inId, const char *inValue) {
    const bool rack = std::strcmp(inName, "clientRack") == 0, pane = std::strcmp(inName, "clientPane") == 0;
    if (!rack && !pane)
        return;
    // Both names are resolved through the view manager, so the control must already exist when the
    // line is read. If it does not, or a rack is wanted and the control is no rack, the line is
    // reported and the present attachment stays.
    AM_ViewControl *found = AM_findControl(myViewMan, inValue);
    if (!found || (rack && !dynamic_cast<AM_View_Rack *>(found))) {
        AM_Console::print("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", myName, inValue);
        return;
    }
    if (rack)
        myClientRack = dynamic_cast<AM_View_Rack *>(found);
    else
        myClientPane = found;
    // The rack's units and the in-use marks follow the grid the engine sent; loading a GUI
    // writes nothing back to the engine.
    syncUnits();
    invalidate();
}
