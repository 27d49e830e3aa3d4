#pragma once
// The layout blob of a grid circuit ("Grid Structure"): a tag, the counts in use and 16 x 4 cells
// of a module name and a flag word. Free of engine types, so the editor's grid view reads the same
// record the circuit does.

#include <cstdint>

namespace GridCellFlag {
constexpr uint32_t kOn = 0x1;
constexpr uint32_t kOff = 0x2;      // holds a module that is off
constexpr uint32_t kHintA = 0x4;    // the module has type flag 0x4000000
constexpr uint32_t kNoHintB = 0x8;  // the module lacks type flag 0x8000000
constexpr uint32_t kInput0 = 0x100; // input column k: 0x100 << k
constexpr uint32_t kInputMask = 0xf00;
constexpr uint32_t kPlaced = 0x1000;
constexpr uint32_t kSideChain = 0x2000; // the module takes a side chain
constexpr uint32_t kSide0 = 0x4000;     // side-chain column k: 0x4000 << k
constexpr uint32_t kSideMask = 0x3c000;
} // namespace GridCellFlag

struct GridCell {
    char shortName[8]; // may lack a terminator when it comes from outside
    uint32_t flags;
};

// The stored blob, little-endian; a structure written in the other byte order has its tag read
// as kGridTagSwapped.
struct GridStructure {
    static constexpr int32_t kTag = 0x47524944; // "DIRG" in memory
    static constexpr int32_t kTagSwapped = 0x44495247;
    static constexpr int kMaxRows = 16;
    static constexpr int kMaxColumns = 4;
    int32_t tag;
    int32_t GridChannels; // cells per row
    int32_t GridRows;
    GridCell cells[kMaxRows][kMaxColumns];
};
static_assert(sizeof(GridCell) == 12, "a cell is a name of 8 bytes and a flag word");
static_assert(sizeof(GridStructure) == 780, "the grid structure is a 780-byte blob");
