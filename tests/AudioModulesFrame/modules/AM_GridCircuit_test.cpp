/*
 * Exercises the grid module inside a small test bench and checks the cell structure it reports,
 * the number of cells it runs and the samples left in its channels. Most tests start from a
 * GridBench, whose constructor has the grid place four children, then hand over a whole
 * GridStructure through apply() or move one module with setCell(), and often run a block to see
 * the routing in the audio. The structure read back is the grid's own normalised copy, so it can
 * differ from the one applied: flags are completed and modules left out are parked. The last group
 * reaches the same operations through the script method objects from getMethod().
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/ModuleBench.h"

namespace amgridcircuittest {

using bench::Gain;
using bench::ModuleBench;
using bench::RampSource;

namespace {

// Fills the name field to its full width, padding short names with zeros. A name as long as the
// field would end up without a terminator.
GridCell cellOf(const char *inName, uint32_t inFlags) {
    GridCell cell{};
    std::strncpy(cell.shortName, inName, sizeof cell.shortName);
    cell.flags = inFlags;
    return cell;
}

// A one-lane grid of 4 columns: a ramp source, two gains and a side-chain taker.
struct GridBench {
    // The children join the grid before the bench prepares it, so their placement already exists
    // when the parameters are set. Gains are percentages: 50 halves the signal and 25 quarters it,
    // which the routing tests rely on.
    explicit GridBench(int inColumns = 4, int inRows = 12) : bench(5) {
        grid = new AM_GridCircuit(nullptr, "Grid: Grid", 1, 1, inColumns, inRows);
        ramp = new RampSource("Osc: Ramp");
        half = new Gain("Half: Half", AM_Type_Switchable);
        quarter = new Gain("Qtr: Quarter");
        side = new Gain("Side: Side", AM_Type_SideChain | AM_Type_GridHintA | AM_Type_GridHintB);
        EXPECT_TRUE(grid->addAudioChild(ramp));
        EXPECT_TRUE(grid->addAudioChild(half));
        EXPECT_TRUE(grid->addAudioChild(quarter));
        EXPECT_TRUE(grid->addAudioChild(side));
        bench.add(grid);
        bench.prepare(44100.0f, 1);
        bench.set(ramp, "Start", 1);
        bench.set(half, "Gain", 50);
        bench.set(quarter, "Gain", 25);
    }
    // Channel of grid column c (the grid starts at channel 1).
    float *column(int inColumn) { return bench.channel(1 + inColumn); }
    // Value-initialised, so the cells start with empty names and zero flags and a test fills in
    // just those it needs. The dimensions match the default bench of 4 columns and 12 rows, not a
    // narrower one.
    GridStructure blank() const {
        GridStructure s{};
        s.tag = GridStructure::kTag;
        s.GridChannels = 4;
        s.GridRows = 12;
        return s;
    }
    // Sends the structure as the raw bytes of the "Grid" parameter. A failed ASSERT here leaves
    // only this helper, and the calling test goes on.
    void apply(const GridStructure &inStructure) {
        ASSERT_TRUE(bench.setComplex(bench.paramIndex(grid, "Grid"), &inStructure, sizeof inStructure));
    }
    // Counts the cells that take part in processing; cells that are switched off are not in it.
    int runCount() const { return grid->circuitData()->runCount; }
    ModuleBench bench;
    AM_GridCircuit *grid;
    RampSource *ramp;
    Gain *half, *quarter, *side;
};

TEST(AM_GridCircuit, PlacesChildrenRowByRowWithTheirHints) {
    GridBench g;
    const GridStructure &s = g.grid->structure();
    // Compared with the literal instead of kTag, so a changed constant fails here.
    EXPECT_EQ(s.tag, 0x47524944);
    EXPECT_STREQ(s.cells[0][0].shortName, "Osc");
    EXPECT_EQ(s.cells[0][0].flags, 0x1000u | 0x100u | 0x8u | 0x1u); // the first cell is on
    // Bits 0xf00 name the input column as 0x100 shifted left by the column: column 1 gives 0x200
    // and column 3 gives 0x800. Bit 0x1 means on and 0x2 off, and only the first placed child
    // starts on.
    EXPECT_EQ(s.cells[0][1].flags, 0x1000u | 0x200u | 0x8u | 0x2u);
    EXPECT_EQ(s.cells[0][3].flags, 0x1000u | 0x800u | 0x4u | 0x6000u | 0x2u); // hint A, side chain, hint B
    EXPECT_EQ(g.half->getTypeFlags() & AM_Type_Switchable, 0);                // cells have no Active row
    // The grid's own two parameters are "Grid" and "GByp"; the children's rows are not counted.
    EXPECT_EQ(g.grid->getNumParams(), 2);
    EXPECT_EQ(g.runCount(), 1);
}

// With three columns, the first three children fill row 0 and the fourth wraps to row 1, column 0.
// The structure still has room for a fourth column, which has to stay empty.
TEST(AM_GridCircuit, NarrowGridPlacesWithinItsOwnColumns) {
    GridBench g(3, 6);
    const GridStructure &s = g.grid->structure();
    EXPECT_STREQ(s.cells[1][0].shortName, "Side");
    EXPECT_EQ(s.cells[0][3].shortName[0], 0);
    EXPECT_EQ(s.cells[1][0].flags & 0xf00u, 0x100u);
    EXPECT_EQ(s.GridChannels, 3);
}

TEST(AM_GridCircuit, RebuildRoutesCellsByColumn) {
    GridBench g;
    // Cells run in row order, so a lower row reads what a higher one wrote in the same block. For
    // sample 10 the ramp gives 11 in column 1, Half makes it 5.5 in column 2 and Qtr 1.375 in
    // column 3.
    GridStructure s = g.blank();
    s.cells[0][1] = cellOf("Osc", 0x1 | 0x200);  // writes column 1
    s.cells[1][2] = cellOf("Half", 0x1 | 0x200); // column 1 in, column 2 out
    s.cells[2][3] = cellOf("Qtr", 0x1 | 0x400);  // column 2 in, column 3 out
    g.apply(s);
    EXPECT_EQ(g.runCount(), 3);
    g.bench.runBlock();
    for (int i = 0; i < 64; ++i) {
        // Exact comparison works because the ramp holds small whole numbers and both gains are
        // powers of two.
        ASSERT_EQ(g.column(1)[i], 1.0f + static_cast<float>(i));
        ASSERT_EQ(g.column(2)[i], 0.5f * g.column(1)[i]);
        ASSERT_EQ(g.column(3)[i], 0.25f * g.column(2)[i]);
    }
    // The module the structure left out is parked, switched off, in the first free cell.
    EXPECT_STREQ(g.grid->structure().cells[0][0].shortName, "Side");
    EXPECT_EQ(g.grid->structure().cells[0][0].flags & 0x3u, 0x2u);
}

// Works on a copy and reverses the 32-bit fields only. The names are plain bytes and read the same
// in either byte order.
GridStructure byteSwapped(GridStructure inStructure) {
    inStructure.tag = __builtin_bswap32(inStructure.tag);
    inStructure.GridChannels = __builtin_bswap32(inStructure.GridChannels);
    inStructure.GridRows = __builtin_bswap32(inStructure.GridRows);
    for (auto &row : inStructure.cells)
        for (auto &cell : row)
            cell.flags = __builtin_bswap32(cell.flags);
    return inStructure;
}

TEST(AM_GridCircuit, ByteSwappedStructureLoadsTheSame) {
    GridBench g;
    GridStructure s = g.blank();
    s.cells[0][1] = cellOf("Osc", 0x1 | 0x200);
    s.cells[0][2] = cellOf("Half", 0x1 | 0x200);
    g.apply(byteSwapped(s));
    EXPECT_EQ(g.grid->structure().tag, GridStructure::kTag);
    // The mask drops the bits from 0x1000 upwards, which the grid adds from the module's type and
    // which were not in the applied flags.
    EXPECT_EQ(g.grid->structure().cells[0][2].flags & 0xfffu, 0x201u);
    g.bench.runBlock();
    // The ramp is 11 at sample 10, so 5.5 appears only if Half is on and reads column 1.
    EXPECT_EQ(g.column(2)[10], 5.5f);
}

struct MalformedCase {
    const char *name;
    // A plain function pointer, which the table can fill with lambdas because they capture
    // nothing.
    void (*spoil)(GridStructure &);
    const char *log;
};
class MalformedGrid : public ::testing::TestWithParam<MalformedCase> {};

// The cell is valid and switched on before spoil() runs, so an accepted structure would give a run
// count of 1. apply() still expects the parameter call to succeed: a refusal shows in the log and
// the run count, not in the return value.
TEST_P(MalformedGrid, IsRefusedWithALogLineAndRunsNothing) {
    GridBench g;
    GridStructure s = g.blank();
    s.cells[0][0] = cellOf("Osc", 0x1 | 0x100);
    GetParam().spoil(s);
    LogCapture log;
    g.apply(s);
    EXPECT_EQ(g.runCount(), 0);
    EXPECT_TRUE(log.contains(GetParam().log));
    // Channel 1 is grid column 0, where the ramp would write 4 at sample 3. The 7 survives only if
    // nothing ran.
    g.bench.channel(1)[3] = 7.0f;
    g.bench.runBlock();
    EXPECT_EQ(g.bench.channel(1)[3], 7.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedGrid,
    ::testing::Values(
        MalformedCase{"BadTag", [](GridStructure &s) { s.tag = 0x12345678; }, "wtf myStructure.tag"},
        MalformedCase{"TooManyRows", [](GridStructure &s) { s.GridRows = 17; }, "GridRows > 16"},
        MalformedCase{"TooManyColumns", [](GridStructure &s) { s.GridChannels = 5; }, "GridChannels > 4"},
        MalformedCase{"NegativeRows", [](GridStructure &s) { s.GridRows = -1; }, "negative"},
        MalformedCase{"SwappedTooManyRows",
                      [](GridStructure &s) {
                          // The row count is spoiled before the swap, so the limit has to be
                          // checked on the converted value, 40, and not on the bytes as they
                          // arrive.
                          s.GridRows = 40;
                          s = byteSwapped(s);
                      },
                      "GridRows > 16"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AM_GridCircuit, ModuleNamedTwiceRunsOnce) {
    GridBench g;
    GridStructure s = g.blank();
    // Names the same module in all 64 cells, including rows 12 to 15, which lie beyond the 12 rows
    // in use. The first cell keeps the module and the repeats are emptied.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 4; ++c)
            s.cells[r][c] = cellOf("Osc", 0x1 | 0x100);
    g.apply(s);
    EXPECT_EQ(g.runCount(), 1);
    EXPECT_STREQ(g.grid->structure().cells[0][0].shortName, "Osc");
    EXPECT_EQ(g.grid->structure().cells[5][3].shortName[0], 0);
    g.bench.runBlock();
    EXPECT_EQ(g.column(0)[63], 64.0f); // one step per sample: it ran once
}

TEST(AM_GridCircuit, UnknownAndUnterminatedNamesEmptyTheirCells) {
    GridBench g;
    GridStructure s = g.blank();
    s.cells[0][0] = cellOf("Nope", 0x1 | 0x100);
    // Fills the whole name field, so any comparison with a module name has to stop at the field's
    // width.
    std::memset(s.cells[0][1].shortName, 'Q', 8); // no terminator
    s.cells[0][1].flags = 0x1 | 0x100;
    s.cells[0][2] = cellOf("Osc", 0x1 | 0xf00); // several input bits: column 0
    g.apply(s);
    EXPECT_EQ(g.runCount(), 1);
    // Checked as "not Nope" instead of empty, because the freed cell may already hold a module
    // parked there. The comparison is bounded because the field need not be terminated.
    EXPECT_NE(std::strncmp(g.grid->structure().cells[0][0].shortName, "Nope", 8), 0);
    EXPECT_EQ(g.grid->structure().cells[0][2].flags & 0xf00u, 0x100u);
}

TEST(AM_GridCircuit, SideChainColumnReachesTheModule) {
    GridBench g;
    ConsoleCapture console;
    GridStructure s = g.blank();
    s.cells[0][3] = cellOf("Side", 0x1 | 0x800 | 0x10000); // side chain from column 2
    g.apply(s);
    // The printed number is a channel, not a column: side-chain column 2 plus the grid's first
    // channel, 1, gives 3.
    EXPECT_NE(console.text().find("Side: Side SideChain: 3\n"), std::string::npos);
    // Bit 0x2000 was not in the applied flags; the grid adds it for a side-chain module.
    EXPECT_EQ(g.grid->structure().cells[0][3].flags & 0x2000u, 0x2000u);
}

TEST(AM_GridCircuit, SetCellOntoAnOccupiedCellExchangesThem) {
    GridBench g;
    GridStructure s = g.blank();
    s.cells[0][0] = cellOf("Osc", 0x1 | 0x100);
    s.cells[0][1] = cellOf("Half", 0x1 | 0x100);
    g.apply(s);
    // The arguments are column, then row, then module index. Osc moves from column 0 to column 1
    // and stays on, while Half takes the cell Osc left.
    g.grid->setCell(1, 0, g.ramp->getModuleIndex(), 0, 0);
    const GridStructure &after = g.grid->structure();
    EXPECT_STREQ(after.cells[0][1].shortName, "Osc");
    EXPECT_EQ(after.cells[0][1].flags & 0x3u, 0x1u);
    EXPECT_STREQ(after.cells[0][0].shortName, "Half");
    EXPECT_EQ(after.cells[0][0].flags & 0x3u, 0x2u); // the displaced one is off
    EXPECT_EQ(g.runCount(), 1);
}

TEST(AM_GridCircuit, SetCellOutOfRangeSwitchesThePresentCellOff) {
    GridBench g;
    // Row 12 is the first one past the end, as rows count from 0 to 11. The ramp stays in its cell
    // but no longer runs.
    g.grid->setCell(0, 12, g.ramp->getModuleIndex(), 0, 0);
    EXPECT_EQ(g.grid->structure().cells[0][0].flags & 0x3u, 0x2u);
    EXPECT_EQ(g.runCount(), 0);
}

TEST(AM_GridCircuit, SetCellForAModuleOutsideTheGridChangesNothing) {
    GridBench g;
    auto *stranger = new Gain("Far: Far");
    g.bench.add(stranger);
    // Prepared again because the new module joined after the first prepare. It then has an index
    // known to the bench, unlike 999, yet both must be rejected by the grid.
    g.bench.prepare(44100.0f, 1);
    // Taken by value, since structure() refers to the live data and would otherwise be compared
    // with itself.
    const GridStructure before = g.grid->structure();
    LogCapture log;
    g.grid->setCell(2, 2, stranger->getModuleIndex(), 0, 0);
    g.grid->setCell(2, 2, 999, 0, 0);
    EXPECT_EQ(std::memcmp(&before, &g.grid->structure(), sizeof before), 0);
    EXPECT_TRUE(log.contains("in none of its cells"));
}

TEST(AM_GridCircuit, ClearedGridPassesItsInput) {
    GridBench g;
    g.grid->clearCells();
    EXPECT_EQ(g.runCount(), 0);
    for (int c = 0; c < 4; ++c)
        g.column(c)[9] = static_cast<float>(c + 1);
    g.bench.runBlock();
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(g.column(c)[9], static_cast<float>(c + 1));
}

TEST(AM_GridCircuit, BypassLeavesChannelsButKeepsTheMatrix) {
    GridBench g;
    g.bench.set(g.grid, "GByp", 1);
    // The ramp would put 1 here, so an unchanged -3 shows that the cell did not run.
    g.column(0)[0] = -3.0f;
    AM_RenderContext &context = g.bench.context();
    auto *target = static_cast<float *>(g.half->getParamValueAddress(0));
    // The modulation source has the value 1 and the slot's amount is 10, so the gain of 50 becomes
    // 50 + 10 * 1 = 60.
    g.bench.controlRow(1)[15] = 1.0f;
    context.matrix[0] = {1, 10.0f, 0, 0, target, 0, 0, 0, 1.0f, 0.0f, 400.0f, {}};
    const int gridSlot = g.grid->getSecondIndex();
    context.applyCounts[gridSlot] = 1;
    // The lists lie one after another with matrixSlotCount entries per module slot; this makes
    // matrix entry 0 the first in the grid's list.
    context.applyLists[gridSlot * context.matrixSlotCount] = 0;
    g.bench.runBlock();
    EXPECT_EQ(g.column(0)[0], -3.0f);
    EXPECT_EQ(context.matrix[0].applied, 1); // applied, and left for a restore list to undo
    EXPECT_EQ(*target, 60.0f);
}

// Records the voice-state pointer it is called with.
class Probe : public Gain {
  public:
    Probe() : Gain("Prb: Probe") {}
    // 64 bytes leave room for the offset of 8 32-bit words, 32 bytes, that the test below applies.
    int getVoiceStateSize() override { return 64; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &record; }
    static void record(int *, int *, ModuleProcessContext *inEntry, AM_RenderContext *) {
        seen = inEntry->voiceState;
        seenVoice = inEntry->voice;
    }
    // Static because the process function is a plain function with no module pointer. The values
    // outlast a Probe, so a second test using them would have to reset them.
    static inline void *seen = nullptr;
    static inline int seenVoice = -1;
};

TEST(AM_GridCircuit, CellsRunWithTheGridsVoiceOffset) {
    ModuleBench bench(4);
    auto *grid = new AM_GridCircuit(nullptr, "Grid: Grid", 1, 0, 4, 4);
    auto *probe = new Probe();
    grid->addAudioChild(probe);
    bench.add(grid);
    bench.prepare();
    ModuleProcessContext *entry = bench.root().entryOf(grid);
    // The offset counts 32-bit words, not bytes.
    entry->voiceStateOffset = 8;
    entry->voice = 3;
    bench.runBlock();
    EXPECT_EQ(Probe::seen, static_cast<int32_t *>(probe->getVoiceState()) + 8);
    EXPECT_EQ(Probe::seenVoice, 3);
    // The shift applies to the call only; after the block the cell's own entry again holds the
    // unshifted base, so offsets cannot add up over blocks.
    EXPECT_EQ(grid->entryOf(probe)->voiceState, probe->getVoiceState());
}

// --- script methods ----------------------------------------------------------------------------

std::unique_ptr<AMM_ObjectMethod> methodOf(AM_GridCircuit *inGrid, const char *inName) {
    AM_PathSegment segments[2] = {};
    std::strncpy(segments[0], inName, sizeof segments[0] - 1);
    return std::unique_ptr<AMM_ObjectMethod>(inGrid->getMethod(segments, 1));
}

TEST(GridMethods, AreHandedOutByName) {
    GridBench g;
    ConsoleCapture console;
    auto setCell = methodOf(g.grid, "setCell");
    auto clear = methodOf(g.grid, "clear");
    // Names are case-sensitive, and a failed look-up prints nothing, as the console text below
    // shows.
    EXPECT_EQ(methodOf(g.grid, "setcell"), nullptr);
    ASSERT_NE(setCell, nullptr);
    ASSERT_NE(clear, nullptr);
    // One letter more than the five values setCell() takes; callers fill args[1] to args[5].
    EXPECT_STREQ(setCell->signature, "IIIIII");
    EXPECT_EQ(setCell->signatureLength, 6);
    EXPECT_EQ(setCell->valueType, 1);
    EXPECT_STREQ(clear->signature, "I");
    EXPECT_EQ(console.text(), "okay, let's do GridSetCell()\nokay, let's do GridClearCells()\n");
}

TEST(GridMethods, SetCellActsOnTheOnlyTargetWhateverTheSubscript) {
    GridBench g;
    auto method = methodOf(g.grid, "setCell");
    for (int16_t subscript : {0, 1, 2, -5}) {
        method->subscripts[0] = subscript;
        EXPECT_EQ(method->targetIndex(), 0);
    }
    method->subscripts[0] = 2;
    method->args[1].asInt = 2; // column
    method->args[2].asInt = 0; // row
    method->args[3].asInt = g.half->getModuleIndex();
    method->args[4].asInt = 0;
    method->args[5].asInt = 0;
    EXPECT_EQ(method->callInt(nullptr), 1);
    EXPECT_STREQ(g.grid->structure().cells[0][2].shortName, "Half");
    EXPECT_EQ(g.grid->structure().cells[0][2].flags & 0x1u, 0x1u);
}

TEST(GridMethods, FloatCallsOnlyPrint) {
    GridBench g;
    auto setCell = methodOf(g.grid, "setCell");
    auto clear = methodOf(g.grid, "clear");
    // Created after the look-ups, whose own lines would otherwise be in the captured text.
    ConsoleCapture console;
    EXPECT_EQ(setCell->callFloat(nullptr), 0.0f);
    EXPECT_EQ(clear->callFloat(nullptr), 0.0f);
    EXPECT_EQ(console.text(), "GridSetCell::callFloat\nGridClearCells::callFloat\n");
    // Still the one cell from placement: the float form of clear did not empty the grid, while the
    // integer form below does.
    EXPECT_EQ(g.runCount(), 1);
    EXPECT_EQ(clear->callInt(nullptr), 1);
    EXPECT_EQ(g.runCount(), 0);
}

TEST(GridMethods, AccessorListIsFreedFromItsHead) {
    GridBench g;
    auto head = methodOf(g.grid, "clear");
    AMM_ObjectAccessor *tail = head.get();
    for (int i = 0; i < 10000; ++i) {
        // A node owns the one after it through a raw pointer, so resetting the head has to release
        // the whole chain, however long.
        tail->nextAccessor = new GridClearCells();
        tail = tail->nextAccessor;
    }
    head.reset(); // ASan checks the whole list went
}

} // namespace

} // namespace amgridcircuittest
