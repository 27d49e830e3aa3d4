/*
 * Turns a layout of named cells into routing entries and a run order, then runs the chosen modules
 * over each span. Two tables drive this: myStructure says which short name sits in which cell and
 * with what input, while myPlacement keeps each child's name and traits by entry number. Children
 * are added first, then initData creates the data block and routes them for the first time. Later
 * edits, whether a new structure, setCell or clearCells, change the cells and leave the routing to
 * rebuildGrid. gridProcess then works from the run order, entry flags and channels found there.
 */
#include "AudioModulesFrame/modules/AM_GridCircuit.h"

#include <algorithm>
#include <cstring>

#include "AudioModulesFrame/modules/AM_ModuleServices.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"

namespace {

// Row order matters: getParamValueAddress and parameterChanged take index 0 for the structure and
// index 1 for the bypass.
constexpr ParamInfo kGridRows[2] = {
    paramRow(0, {.key = "Grid",
                 .name = "Grid Structure",
                 .type = paramType(k_complex, k_layoutRecord),
                 .max = 780,
                 .def = 1,
                 .flags = ParamFlag::kModMarks | ParamFlag::kNotify | ParamFlag::kTextData}),
    paramRow(1, {.key = "GByp", .name = "Bypass", .type = k_int, .max = 1, .flags = ParamFlag::kHostSetting}),
};

constexpr int kCells = GridStructure::kMaxRows * GridStructure::kMaxColumns;

// The name alone decides whether a cell is free; its flags may still hold bits.
bool isEmpty(const GridCell &inCell) {
    return inCell.shortName[0] == 0;
}

// The comparison stops at the field's length, so a name that fills the whole field without a
// closing zero still compares correctly.
bool sameName(const char *inA, const char *inB) {
    return std::strncmp(inA, inB, sizeof(GridCell::shortName)) == 0;
}

// The column of a one-hot field of four bits starting at inFirstBit, or -1.
int oneHotColumn(uint32_t inFlags, uint32_t inFirstBit) {
    // The product covers four neighbouring bits: a first bit of 0x100 gives the mask 0xF00. A
    // field of 0x400 then yields column 2, while 0x500 or 0 matches no single bit and yields -1.
    const uint32_t field = inFlags & (inFirstBit * 0xF);
    for (int k = 0; k < 4; ++k)
        if (field == inFirstBit << k)
            return k;
    return -1;
}

void switchEntry(ModuleProcessContext &ioEntry, bool inOn, AM_RenderContext *inContext) {
    // Grid cells switch at once: no crossfade, a reset when a module comes back on.
    const bool wasOn = ioEntry.isOn();
    // Counted even when the state stays the same, because the fade bits may change below.
    AM_CircuitObject::routingChanged();
    ioEntry.flags &= ~(ModuleEntryFlag::kFadeMask | ModuleEntryFlag::kOn);
    if (inOn) {
        // The reset comes before the entry is marked on, and a module that was already on keeps
        // its state, so a rebuild does not interrupt modules that keep running.
        if (!wasOn && ioEntry.object)
            ioEntry.object->reset(inContext);
        ioEntry.flags |= ModuleEntryFlag::kOn;
    }
    // The module hears about real changes only, not about each rebuild.
    if (wasOn != inOn && ioEntry.object)
        ioEntry.object->liveChanged(inOn);
}

} // namespace

// The circuit is given the channels of four columns even when inColumns is smaller, because
// rebuildGrid accepts modules in any of the four columns a structure can hold.
AM_GridCircuit::AM_GridCircuit(AM_AudioMan *inAudioMan, const char *inName, int inChannelsPerCell,
                               int inChannelOffset, int inColumns, int inRows)
    : AM_CircuitObject(inAudioMan, inName, 4 * inChannelsPerCell, inChannelOffset),
      myChannelsPerCell(inChannelsPerCell),
      myGridColumns(std::clamp(inColumns, 1, GridStructure::kMaxColumns)),
      myGridRows(std::clamp(inRows, 1, GridStructure::kMaxRows)) {
    removeOwnParams();
    setup(AM_Type_SecondIndex, 2, 4 * inChannelsPerCell, 0, 0);
    myStructure.tag = GridStructure::kTag;
    myStructure.GridChannels = myGridColumns;
    myStructure.GridRows = myGridRows;
}

// Before the data block exists there is no stored value, and the grid counts as not bypassed.
int32_t AM_GridCircuit::bypass() const {
    const CircuitData *data = circuitData();
    return data && data->tail ? *static_cast<const int32_t *>(data->tail) : 0;
}

bool AM_GridCircuit::addAudioChild(AM_AudioObject *inChild) {
    if (!inChild || !hasChannelsFor(inChild))
        return false;
    const int n = myEntryCount;
    // The cell follows the grid's own width, but the placement slot below is packed by the maximum
    // width. With 2 columns, child 5 gets cell row 2, column 1, and placement slot row 1, column
    // 1. Code that turns an entry number into a placement slot must keep dividing by kMaxColumns.
    const int row = n / myGridColumns, column = n % myGridColumns;
    if (row >= GridStructure::kMaxRows) {
        AM_STD::debugLog("Grid %s has no cell left for %s\n", getName(), inChild->getName());
        return false;
    }
    const int32_t type = inChild->typeFlags;
    // By default a module reads the column it sits in.
    uint32_t flags = GridCellFlag::kPlaced | (GridCellFlag::kInput0 << column);
    if (type & AM_Type_GridHintA)
        flags |= GridCellFlag::kHintA;
    if (type & AM_Type_SideChain)
        flags |= GridCellFlag::kSideChain | GridCellFlag::kSide0;
    if (!(type & AM_Type_GridHintB))
        flags |= GridCellFlag::kNoHintB;

    GridCell &placed = myPlacement[n / GridStructure::kMaxColumns][n % GridStructure::kMaxColumns];
    copyToField(placed.shortName, sizeof placed.shortName, inChild->getShortName());
    // The placement copy is stored as off, so a module that rebuildGrid has to put back from it
    // returns switched off.
    placed.flags = flags | GridCellFlag::kOff;
    GridCell &cell = myStructure.cells[row][column];
    copyToField(cell.shortName, sizeof cell.shortName, inChild->getShortName());
    // Only the first child starts switched on; the others wait for a structure or a script.
    cell.flags = flags | (n == 0 ? GridCellFlag::kOn : GridCellFlag::kOff);

    inChild->typeFlags &= ~AM_Type_Switchable; // cells have no "Active" parameter
    return AM_CircuitObject::addAudioChild(inChild);
}

void AM_GridCircuit::initData(AM_RenderContext *inContext) {
    AM_CircuitObject::initData(inContext);
    // Route after the structure from the start, not only once a patch sets it.
    rebuildGrid();
}

const ParamInfo *AM_GridCircuit::getParamInfo(int inIndex) {
    return inIndex >= 0 && inIndex < 2 ? &kGridRows[inIndex] : nullptr;
}

// The structure is a member and has an address at once; the bypass lives in the data block and has
// none until that exists.
void *AM_GridCircuit::getParamValueAddress(int inIndex) {
    if (inIndex == 0)
        return &myStructure;
    CircuitData *data = circuitData();
    return inIndex == 1 && data ? data->tail : nullptr;
}

// The bypass needs no action here because gridProcess reads it on each call. Higher indices are
// passed to the base circuit counted from 0, so index 2 becomes its 0.
void AM_GridCircuit::parameterChanged(int inIndex, float &ioValue, float inRate) {
    if (inIndex == 0)
        rebuildGrid();
    else if (inIndex > 1)
        AM_CircuitObject::parameterChanged(inIndex - 2, ioValue, inRate);
}

void AM_GridCircuit::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    AM_CircuitObject::receive(inSender, inMessage, inValue, inData);
}

// Each match creates a new method object; an unknown name gives nullptr.
AMM_ObjectMethod *AM_GridCircuit::getMethod(const AM_PathSegment *inSegments, int inCount) {
    if (!inSegments || inCount < 1)
        return nullptr;
    AM_AudioObjectMethod *method = nullptr;
    if (std::strncmp(inSegments[0], "setCell", sizeof(AM_PathSegment)) == 0) {
        AM_Console::print("okay, let's do GridSetCell()\n");
        method = new GridSetCell();
    } else if (std::strncmp(inSegments[0], "clear", sizeof(AM_PathSegment)) == 0) {
        AM_Console::print("okay, let's do GridClearCells()\n");
        method = new GridClearCells();
    }
    if (method)
        method->targets[0] = this; // the script compiler fills the list with the path's modules
    return method;
}

ModuleProcessFn AM_GridCircuit::getProcessFunction(AM_RenderContext *) {
    return &gridProcess;
}

// --- layout ------------------------------------------------------------------------------------

int AM_GridCircuit::findPlacement(const char *inName) const {
    for (int n = 0; n < myEntryCount && n < kCells; ++n) {
        const GridCell &placed = myPlacement[n / GridStructure::kMaxColumns][n % GridStructure::kMaxColumns];
        if (!isEmpty(placed) && sameName(placed.shortName, inName))
            return n;
    }
    return -1;
}

// The size comes from the structure and is clamped, because a structure that rebuildGrid refused
// stays in place with whatever dimensions it has.
bool AM_GridCircuit::findCell(const char *inName, int &outRow, int &outColumn) const {
    const int rows = std::clamp(myStructure.GridRows, 0, GridStructure::kMaxRows);
    const int columns = std::clamp(myStructure.GridChannels, 0, GridStructure::kMaxColumns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!isEmpty(myStructure.cells[r][c]) && sameName(myStructure.cells[r][c].shortName, inName)) {
                outRow = r;
                outColumn = c;
                return true;
            }
    return false;
}

// Names are plain bytes and need no swap. Setting the native tag keeps the next rebuild from
// swapping the same structure back.
void AM_GridCircuit::swapByteOrder() {
    myStructure.tag = GridStructure::kTag;
    myStructure.GridChannels =
        static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(myStructure.GridChannels)));
    myStructure.GridRows =
        static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(myStructure.GridRows)));
    for (auto &row : myStructure.cells)
        for (auto &cell : row)
            cell.flags = __builtin_bswap32(cell.flags);
}

void AM_GridCircuit::rebuildGrid() {
    if (myStructure.tag == GridStructure::kTagSwapped)
        swapByteOrder();
    CircuitData *data = circuitData();
    routingChanged();
    // Emptied before the checks, so each early return below leaves the grid running nothing.
    if (data)
        data->runCount = 0;
    if (myStructure.tag != GridStructure::kTag) {
        AM_STD::debugLog("wtf myStructure.tag %x!\n", static_cast<unsigned>(myStructure.tag));
        return;
    }
    if (myStructure.GridRows > GridStructure::kMaxRows) {
        AM_STD::debugLog("wtf myStructure.GridRows > 16!\n");
        return;
    }
    if (myStructure.GridChannels > GridStructure::kMaxColumns) {
        AM_STD::debugLog("wtf myStructure.GridChannels > 4!\n");
        return;
    }
    if (myStructure.GridRows < 0 || myStructure.GridChannels < 0) {
        AM_STD::debugLog("wtf myStructure has negative dimensions!\n");
        return;
    }

    // Each of the kCells cells adds at most one entry, so the array cannot overflow.
    int32_t order[kCells];
    int runCount = 0;
    // The walk covers all cells, not just the structure's stated size, and its row-by-row order
    // becomes the run order. Entry 4 in row 0 thus runs before entry 2 in row 1, and a module can
    // read what an earlier cell wrote in the same span.
    for (int r = 0; r < GridStructure::kMaxRows; ++r) {
        for (int c = 0; c < GridStructure::kMaxColumns; ++c) {
            GridCell &cell = myStructure.cells[r][c];
            if (isEmpty(cell))
                continue;
            const int p = findPlacement(cell.shortName);
            GridCell *placed =
                p >= 0 ? &myPlacement[p / GridStructure::kMaxColumns][p % GridStructure::kMaxColumns]
                       : nullptr;
            // Bit 0 of a placement's flags marks a module as already seen in this walk. It is
            // clear on entry and must be clear again at the end, or the next rebuild would drop
            // the module as a duplicate.
            if (!placed || (placed->flags & 1u)) {
                // Not one of this grid's modules, or named again: each module has one cell.
                cell = GridCell{};
                continue;
            }
            placed->flags |= 1u;
            ModuleProcessContext *entry = data && p < data->entryCount ? &data->entries[p] : nullptr;
            const bool on = (cell.flags & GridCellFlag::kOn) != 0;
            if (entry) {
                switchEntry(*entry, on, myRenderContext);
                if (on) {
                    order[runCount++] = p;
                    // With a channel offset of 2 and 2 channels per cell, column 3 writes from
                    // channel 8. The field takes one byte, so the sum must stay below 256.
                    entry->outputChannel = static_cast<uint8_t>(myChannelOffset + c * myChannelsPerCell);
                    entry->inputChannel = entry->outputChannel;
                }
            }
            int input = oneHotColumn(cell.flags, GridCellFlag::kInput0);
            // No input bit, or several, falls back to column 0, and the cell is corrected too so
            // that the stored layout agrees with the routing.
            if (input < 0) {
                cell.flags = (cell.flags & ~GridCellFlag::kInputMask) | GridCellFlag::kInput0;
                input = 0;
            }
            if (entry)
                entry->inputChannel = static_cast<uint8_t>(myChannelOffset + input * myChannelsPerCell);
            // Whether a module takes a side chain is read from its placement, not from the
            // incoming structure, which may lack the flag.
            if (placed->flags & GridCellFlag::kSideChain) {
                cell.flags |= GridCellFlag::kSideChain;
                int side = oneHotColumn(cell.flags, GridCellFlag::kSide0);
                if (side < 0) {
                    cell.flags = (cell.flags & ~GridCellFlag::kSideMask) | GridCellFlag::kSide0;
                    side = 0;
                }
                if (entry && entry->object)
                    entry->object->setSideChain(myChannelOffset + side * myChannelsPerCell);
            }
        }
    }
    // The count is set after the order is copied, and the generation moves once more so that
    // answers drawn during the walk do not outlive it.
    if (data) {
        std::copy(order, order + runCount, data->runOrder);
        data->runCount = runCount;
        routingChanged();
    }

    // The grid's own size replaces the incoming one, whatever that was, before free cells are
    // looked for.
    myStructure.GridChannels = myGridColumns;
    myStructure.GridRows = myGridRows;
    // Modules the structure left out come back switched off in the first free cell of the grid.
    for (int n = 0; n < myEntryCount && n < kCells; ++n) {
        GridCell &placed = myPlacement[n / GridStructure::kMaxColumns][n % GridStructure::kMaxColumns];
        if (isEmpty(placed))
            continue;
        if (!(placed.flags & 1u)) {
            bool parked = false;
            for (int r = 0; r < myGridRows && !parked; ++r)
                for (int c = 0; c < myGridColumns && !parked; ++c)
                    if (isEmpty(myStructure.cells[r][c])) {
                        myStructure.cells[r][c] = placed;
                        myStructure.cells[r][c].flags &= ~(1u | 0x70000000u);
                        parked = true;
                    }
            if (!parked)
                AM_STD::debugLog("Grid %s has no free cell for %s\n", getName(), placed.shortName);
            // Switched off even if no cell was free, since the module is not in the new run order.
            if (data && n < data->entryCount)
                switchEntry(data->entries[n], false, myRenderContext);
        }
        placed.flags &= ~1u;
    }
    // Done last, when the on and off states are settled.
    if (myServices)
        myServices->recountModSourceUse();
}

// Modules keep their cells and inputs; only the on state goes, and the rebuild then produces an
// empty run order.
void AM_GridCircuit::clearCells() {
    const int rows = std::clamp(myStructure.GridRows, 0, GridStructure::kMaxRows);
    const int columns = std::clamp(myStructure.GridChannels, 0, GridStructure::kMaxColumns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            myStructure.cells[r][c].flags =
                (myStructure.cells[r][c].flags & ~GridCellFlag::kOn) | GridCellFlag::kOff;
    rebuildGrid();
}

void AM_GridCircuit::setCell(int inColumn, int inRow, int inModule, int inInputColumn, int inSideColumn) {
    AM_RenderContext *context = myRenderContext;
    if (!context || !context->moduleTable || inModule < 0 || inModule >= context->moduleCount ||
        !context->moduleTable[inModule])
        return;
    // The table index only supplies a short name; the cell is found by that name.
    const char *name = context->moduleTable[inModule]->getShortName();
    int row = 0, column = 0;
    if (!findCell(name, row, column)) {
        AM_STD::debugLog("Grid %s: setCell for %s, which is in none of its cells\n", getName(), name);
        return;
    }
    GridCell &present = myStructure.cells[row][column];
    const int rows = myStructure.GridRows, columns = myStructure.GridChannels;
    // Any position or column out of range, such as column -1, switches the module off where it
    // sits instead of moving it.
    if (inRow < 0 || inRow >= rows || inColumn < 0 || inColumn >= columns || inInputColumn < 0 ||
        inInputColumn >= columns || inSideColumn < 0 || inSideColumn >= columns) {
        present.flags = (present.flags & ~GridCellFlag::kOn) | GridCellFlag::kOff;
        rebuildGrid();
        return;
    }
    GridCell &target = myStructure.cells[inRow][inColumn];
    // The module in the target cell is switched off and trades places. Moving A from row 0, column
    // 0 onto B in row 1, column 2 leaves B off in row 0, column 0. After the swap, target refers
    // to the moved module.
    if (&target != &present) {
        target.flags = (target.flags & ~GridCellFlag::kOn) | GridCellFlag::kOff;
        std::swap(target, present);
    }
    // Exactly one input bit may remain: with two, oneHotColumn would return -1 and the rebuild
    // would fall back to column 0.
    target.flags = (target.flags & ~0xf02u) | GridCellFlag::kOn | (GridCellFlag::kInput0 << inInputColumn);
    if (target.flags & GridCellFlag::kSideChain)
        target.flags = (target.flags & ~0x3c002u) | (GridCellFlag::kSide0 << inSideColumn);
    rebuildGrid();
}

// --- processing --------------------------------------------------------------------------------

void AM_GridCircuit::gridProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                 AM_RenderContext *inContext) {
    auto *data = static_cast<CircuitData *>(inEntry->data);
    const bool bypassed = *static_cast<const int32_t *>(data->tail) != 0;
    // The matrix runs even when bypassed: modules after the grid may be its targets.
    applyMatrix(data->secondIndex, *inStart, *inCount, inContext);
    if (!bypassed) {
        for (int i = 0; i < data->runCount; ++i) {
            ModuleProcessContext *entry = &data->entries[data->runOrder[i]];
            entry->voice = inEntry->voice;
            entry->voiceStateOffset = inEntry->voiceStateOffset;
            void *state = entry->voiceState;
            // The offset counts 32-bit words, so 14 moves the pointer by 56 bytes. The saved
            // pointer goes back after the call; otherwise the offsets would add up from one voice
            // or span to the next.
            entry->voiceState = static_cast<int32_t *>(state) + inEntry->voiceStateOffset;
            // A running fade is tested before the on flag, since an entry that is fading out still
            // has to be heard.
            if (entry->fadeCounter() != 0)
                runCircuitChild(inStart, inCount, entry, inContext);
            else if (entry->isOn())
                entry->process(inStart, inCount, entry, inContext);
            entry->voiceState = state;
        }
    }
    // Outside the bypass test, like the apply, so that the two stay paired.
    restoreMatrix(data->secondIndex, inContext);
}

// --- script methods ----------------------------------------------------------------------------

int32_t GridSetCell::callInt(AM_ScriptContext *) {
    // The cast covers paths that lead to another kind of module: nothing happens then, and the
    // result is still 1.
    if (auto *grid = dynamic_cast<AM_GridCircuit *>(target()))
        grid->setCell(args[1].asInt, args[2].asInt, args[3].asInt, args[4].asInt, args[5].asInt);
    return 1;
}

// The float form leaves the grid as it is.
float GridSetCell::callFloat(AM_ScriptContext *) {
    AM_Console::print("GridSetCell::callFloat\n");
    return 0.0f;
}

int32_t GridClearCells::callInt(AM_ScriptContext *) {
    if (auto *grid = dynamic_cast<AM_GridCircuit *>(target()))
        grid->clearCells();
    return 1;
}

float GridClearCells::callFloat(AM_ScriptContext *) {
    AM_Console::print("GridClearCells::callFloat\n");
    return 0.0f;
}
