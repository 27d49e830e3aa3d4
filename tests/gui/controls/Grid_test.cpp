// The module grid on a test product holding a real grid circuit of three bench modules: the blob
// copy and hostile blobs, clicks, popups, drags, the rack's units, the routing curves and the
// script lines. The circuit is the oracle: it takes every blob the view writes, and its structure
// then equals the view's copy.

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "gui/controls/ModularRig.h"
#include "support/ConsoleCapture.h"
#include "support/LogCapture.h"
#include "support/ModuleBench.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace gridtest {

using namespace modularrig;

namespace {

// The tests write kPlaced as "same": a cell with this flag takes the input of the column it stands
// in, so its input bit must change when the cell changes column. The input bit for column n is
// 0x100 << n, which gives 0x100, 0x200, 0x400 and 0x800 for the four columns.
constexpr uint32_t kOn = GridCellFlag::kOn, kOff = GridCellFlag::kOff, kSame = GridCellFlag::kPlaced;

class GridProduct : public testproduct::TestProductAudioMan {
  public:
    GridProduct() : TestProductAudioMan(makePluginId("QXT2"), Circuit::kEmpty) {}
    // Ownership passes on success: a module that addModule or addAudioChild refuses is deleted
    // here. After a refused grid the pointer goes back to null, which the first test asserts on
    // before it uses the circuit.
    void buildCircuit() override {
        grid = new AM_GridCircuit(this, "Grid: Grid", 1, 1, 4, 4);
        if (!addModule(grid)) {
            delete grid;
            grid = nullptr;
            return;
        }
        for (const char *name : {"Amp1: Amp1", "Amp2: Amp2", "Amp3: Amp3"}) {
            auto *gain = new bench::Gain(name);
            if (!grid->addAudioChild(gain))
                delete gain;
        }
    }
    AM_GridCircuit *grid = nullptr;
};

// strncpy fills the rest of the name with zeros, which the byte comparisons of whole structures
// rely on. It writes no terminator when the name fills the array, so names passed here should be
// shorter than that.
GridCell cellOf(const char *inName, uint32_t inFlags) {
    GridCell cell{};
    std::strncpy(cell.shortName, inName, sizeof cell.shortName);
    cell.flags = inFlags;
    return cell;
}

// Members are destroyed in reverse order of declaration, so the editor goes before the interface
// it points to, and the interface before the product it wraps. Keep that order when adding
// members.
struct GridCase {
    GridCase() {
        product.init();
        vi = std::make_unique<ProductViewInterface>(product);
        editor = std::make_unique<ModularEditor>(AM_Rect{0, 0, 600, 600}, vi.get());
        view = editor->add<AM_View_Grid>("Grid", {0, 0, 200, 100});
        rack = editor->add<AM_View_Rack>("Rack", {300, 0, 200, 400});
        for (const char *unit : {"Amp1", "Amp2", "Amp3"}) {
            auto *member = new AM_View_Pane(editor->viewMan.get(), {306, 0, 150, 50});
            rack->addChildControl(member, -1, false);
            // Names the rack's current layer after the unit. unitBit later searches the layers by
            // this name, so a unit without it would read as hidden.
            rack->readProperty("layer", rack->getCurrentLayer(), unit);
        }
        spy = new MessageSpy(editor->viewMan.get());
        editor->root->addChildControl(spy, -1, false);
        // The rack is bound before the first blob arrives, so the view already knows its rack when
        // it takes the engine's structure below.
        view->readProperty("clientRack", 1, rack->getName());
        parameter = vi->findParameter("Grid", "Grid");
        // A missing parameter leaves the view without a port and without a blob instead of
        // crashing the setup; the first test asserts that the parameter was found.
        if (parameter) {
            view->setPortParameter(0, parameter);
            view->setParameterValue(0, vi->getParameterValue(parameter->id));
        }
    }
    const GridStructure &engine() const { return product.grid->structure(); }
    // Compares raw bytes, so the tail of a name after its terminator counts too. receive hands a
    // blob to the view alone; a match after a later click therefore shows that the click sent the
    // complete structure to the engine.
    bool engineMatchesView() const { return std::memcmp(&engine(), &view->structure(), sizeof(GridStructure)) == 0; }
    // A blob of 4 columns and 4 rows with the given cells, sent as the engine would.
    void receive(std::initializer_list<std::pair<std::pair<int, int>, GridCell>> inCells, int inColumns = 4,
                 int inRows = 4) {
        // Starts from zeros, so places not listed are empty cells with no name and no flags.
        GridStructure s{};
        s.tag = GridStructure::kTag;
        s.GridChannels = inColumns;
        s.GridRows = inRows;
        // Places are given as (column, row), while the structure is indexed by row first, hence
        // the swapped pair in the assignment. {{3, 1}, cell} lands in cells[1][3].
        for (const auto &[place, cell] : inCells)
            s.cells[place.second][place.first] = cell;
        // The view is given a pointer, so the blob is kept in a member that outlives this call
        // instead of in the local structure.
        blob = s;
        view->setParameterValue(0, &blob);
    }
    // The centre of cell (column, row) of the 200 x 100 view with 4 columns and 4 rows.
    static float cx(int inColumn) { return 25.0f + 50.0f * static_cast<float>(inColumn); }
    // Each of the four rows is 25 pixels high, so row 3 has its centre at 12.5 + 75 = 87.5. The
    // mouse tests aim at these centres, and they hold for a 4 by 4 grid alone.
    static float cy(int inRow) { return 12.5f + 25.0f * static_cast<float>(inRow); }

    GridProduct product;
    std::unique_ptr<ProductViewInterface> vi;
    std::unique_ptr<ModularEditor> editor;
    AM_View_Grid *view = nullptr;
    AM_View_Rack *rack = nullptr;
    MessageSpy *spy = nullptr;
    const ParamInfo *parameter = nullptr;
    GridStructure blob{};
};

// Finds the layer by name and returns its bit from the unit mask. Zero means either that the unit
// is hidden or that no layer has the name, so a check for zero is meaningful only for a unit the
// rack really has. The shift needs layer indices below 32.
uint32_t unitBit(AM_View_Rack &inRack, const char *inName) {
    for (int i = 0; i < inRack.getNumLayers(); ++i)
        if (std::strcmp(inRack.getLayerName(i), inName) == 0)
            return inRack.getUnitMask() & (1u << i);
    return 0;
}

} // namespace

TEST(Grid, ReadsTheEnginesBlobAndKeepsItsOwnCopy) {
    GridCase g;
    ASSERT_NE(g.product.grid, nullptr);
    ASSERT_NE(g.parameter, nullptr);
    EXPECT_EQ(g.view->columns(), 4);
    EXPECT_EQ(g.view->rows(), 4);
    EXPECT_TRUE(g.engineMatchesView());
    EXPECT_STREQ(g.view->structure().cells[0][0].shortName, "Amp1");
    // A control made through the registry gets its default size of 200 by 100. The test owns it
    // and deletes it below.
    AM_ViewControl *made = g.editor->viewMan->getRegistry().createControl("Grid", nullptr);
    EXPECT_EQ(made->geometry().getBounds().w, 200);
    EXPECT_EQ(made->geometry().getBounds().h, 100);
    EXPECT_STREQ(made->getTypeName(), "Grid");
    delete made;
}

TEST(Grid, ForeignTagChangesNothingAndSaysSo) {
    GridCase g;
    const GridStructure before = g.view->structure();
    GridStructure foreign = before;
    // The name and flags of the first cell differ as well, so a view that copied the blob before
    // checking its tag would fail the byte comparison further down.
    foreign.tag = 0x12345678;
    foreign.cells[0][0] = cellOf("Evil", kOn);
    ConsoleCapture console;
    g.view->setParameterValue(0, &foreign);
    EXPECT_NE(console.text().find("AM_View_Grid::setParameterValue encountered non-Grid parameter structure"),
              std::string::npos);
    EXPECT_EQ(std::memcmp(&before, &g.view->structure(), sizeof before), 0);
    // The blob is valid this time, but the view has no parameter on its port. It must report that
    // instead of using a null parameter.
    AM_View_Grid unbound(g.editor->viewMan.get(), {0, 0, 10, 10});
    unbound.setParameterValue(0, &before);
    EXPECT_NE(console.text().find("value NULL"), std::string::npos);
}

// The blob declares two columns but still has cells in columns 2 and 3. Their kOn flag does not
// help them: a module outside the columns in use counts as not in use and its unit is hidden.
TEST(Grid, ColumnsOutOfUseHideTheirModulesUnits) {
    GridCase g;
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100)},
               {{2, 0}, cellOf("Amp2", kOn | 0x400)},
               {{3, 1}, cellOf("Amp3", kOn | 0x800)}},
              2, 4);
    EXPECT_EQ(g.view->columns(), 2);
    EXPECT_NE(unitBit(*g.rack, "Amp1"), 0u);
    EXPECT_EQ(unitBit(*g.rack, "Amp2"), 0u);
    EXPECT_EQ(unitBit(*g.rack, "Amp3"), 0u);
    EXPECT_TRUE(g.vi->isModuleInUse("Amp1"));
    EXPECT_FALSE(g.vi->isModuleInUse("Amp2"));
    EXPECT_FALSE(g.vi->isModuleInUse("Amp3"));
}

TEST(Grid, AltClickTwiceLeavesTheModuleActiveAndShown) {
    GridCase g;
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100 | kSame)}, {{1, 0}, cellOf("Amp2", kOn | 0x100)},
               {{3, 3}, cellOf("Amp3", kOff | 0x800)}});
    // Modifier 8 is the alt click. It toggles kOn of the cell at column 1, row 0, which is
    // cells[0][1], and returns false because no drag is to follow.
    EXPECT_FALSE(g.view->mouseDown(GridCase::cx(1), GridCase::cy(0), 8));
    EXPECT_EQ(g.view->structure().cells[0][1].flags & kOn, 0u);
    EXPECT_EQ(unitBit(*g.rack, "Amp2"), 0u);
    EXPECT_TRUE(g.engineMatchesView());
    // The second click must undo the first completely: flag, rack unit and engine copy. It also
    // leaves the module highlighted.
    g.view->mouseDown(GridCase::cx(1), GridCase::cy(0), 8);
    EXPECT_NE(g.view->structure().cells[0][1].flags & kOn, 0u);
    EXPECT_NE(unitBit(*g.rack, "Amp2"), 0u);
    EXPECT_STREQ(g.view->getHighlighted(), "Amp2");
    EXPECT_TRUE(g.engineMatchesView());
}

TEST(Grid, PlainClickSelectsTheUnitAndHighlightsTheModule) {
    GridCase g;
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100 | kSame)}, {{1, 0}, cellOf("Amp2", kOn | 0x100)},
               {{3, 3}, cellOf("Amp3", kOff | 0x800)}});
    // Setting up the scene may already have sent messages, so the record is emptied to leave those
    // of the click.
    g.spy->seen.clear();
    EXPECT_TRUE(g.view->mouseDown(GridCase::cx(1), GridCase::cy(0), 0)) << "a drag follows";
    EXPECT_STREQ(g.rack->getSelectedUnitName(), "Amp2");
    const auto pages = g.spy->of(AM_Message_PageSelected);
    // An assertion rather than an expectation, since back() on an empty list is undefined.
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back().text, "Amp2");
    EXPECT_EQ(pages.back().value, 1);
}

TEST(Grid, SameMovedFromColumnZeroToTwoTakesInputTwo) {
    GridCase g;
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100 | kSame)}, {{1, 0}, cellOf("Amp2", kOn | 0x100)},
               {{3, 3}, cellOf("Amp3", kOff | 0x800)}});
    // The drag runs from x = 25 to x = 125, that is from the centre of column 0 to the centre of
    // column 2 in the same row. Had the press returned false, no drag would be under way and the
    // later steps would prove nothing.
    ASSERT_TRUE(g.view->mouseDown(GridCase::cx(0), GridCase::cy(0), 0));
    g.view->mouseDrag(GridCase::cx(2), GridCase::cy(0), 0);
    g.view->mouseUp(GridCase::cx(2), GridCase::cy(0), 0);
    const GridStructure &s = g.view->structure();
    EXPECT_STREQ(s.cells[0][2].shortName, "Amp1");
    // The cell carried "same", so its input follows it: 0x100 for column 0 becomes 0x100 << 2 =
    // 0x400, and the flag itself stays set.
    EXPECT_EQ(s.cells[0][2].flags & (GridCellFlag::kInputMask | kSame), 0x400u | kSame);
    EXPECT_EQ(s.cells[0][0].shortName[0], 0) << "the empty cell went to column 0";
    EXPECT_EQ(g.view->selectedColumn(), -1);
    EXPECT_TRUE(g.engineMatchesView());
}

TEST(Grid, InsertPopupListsRemovedModulesOnceInModuleOrder) {
    std::vector<FakeViewInterface::Row> rows = FakeViewInterface::defaultRows();
    rows.push_back({"Grid", "Grid", "Grid Structure", static_cast<uint32_t>(k_complex | (k_layoutRecord << 8)), 0,
                    780, 1, 0});
    // This scene uses a fake interface with a fixed module list, because the order of the popup is
    // compared with the order of the modules, not with the order of the cells.
    FakeViewInterface vi(rows);
    ModularEditor editor({0, 0, 400, 300}, &vi);
    auto *view = editor.add<AM_View_Grid>("Grid", {0, 0, 200, 100});
    view->setPortParameter(0, vi.findParameter("Grid", "Grid"));
    GridStructure s{};
    s.tag = GridStructure::kTag;
    s.GridChannels = 4;
    s.GridRows = 4;
    s.cells[0][1] = cellOf("Env1", kOff);
    s.cells[0][2] = cellOf("Osc1", kOff);
    // A second removed cell with the same name. The popup must list the module once, and its item
    // must point to the first such cell, cells[0][2].
    s.cells[0][3] = cellOf("Osc1", kOff);
    // No module has this name, so the cell must not appear in the popup although it is marked as
    // removed.
    s.cells[1][0] = cellOf("Nobody", kOff);
    s.cells[2][0] = cellOf("Env1", kOn); // not removed: not offered
    view->setParameterValue(0, &s);
    LogCapture log;
    view->mouseDown(GridCase::cx(1), GridCase::cy(3), 0);
    ASSERT_EQ(editor.viewMan->menus.size(), 1u);
    // Env1 comes first in the cells, yet Osc1 comes first in the menu: the entries follow the
    // module list.
    EXPECT_EQ(editor.viewMan->menus[0], (std::vector<std::string>{"Osc1", "Env1"}));
    // The click was on column 1, row 3, and 1 + 3 * 4 = 13. With 100 added, 113 goes into the
    // upper 16 bits of the id and 5 into the lower ones.
    EXPECT_EQ(editor.viewMan->getMenus().getItem(1).id, ((1 + 12 + 100) << 16) | 5);
    EXPECT_EQ(editor.viewMan->getMenus().getItem(1).data, &view->structure().cells[0][2]);
    for (const char *step : {"AM_View_Grid::mouseDown 1", "AM_View_Grid::mouseDown 2", "AM_View_Grid::mouseDown 3"})
        EXPECT_TRUE(log.contains(step)) << step;
}

TEST(Grid, InsertAtRowThreeColumnOneTakesTheRemovedModule) {
    GridCase g;
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100 | kSame)},
               {{2, 0}, cellOf("Amp2", kOff | 0x400 | kSame)},
               {{3, 3}, cellOf("Amp3", kOff | 0x800)}});
    LogCapture log;
    // The rig answers a popup from this list, so the choice has to be set before the click that
    // opens the menu.
    g.editor->viewMan->choices = {"Amp2"};
    g.view->mouseDown(GridCase::cx(1), GridCase::cy(3), 0);
    EXPECT_EQ(g.editor->viewMan->menus.back(), (std::vector<std::string>{"Amp2", "Amp3"}));
    EXPECT_TRUE(log.contains("inserting GridObject at 1 - 3"));
    EXPECT_TRUE(log.contains("done that"));
    const GridStructure &s = g.view->structure();
    EXPECT_STREQ(s.cells[3][1].shortName, "Amp2");
    // Amp2 was off in column 2 with input 0x400. In column 1 its input becomes 0x100 << 1 = 0x200,
    // kOff gives way to kOn, and "same" survives the move.
    EXPECT_EQ(s.cells[3][1].flags & (kOn | kOff | GridCellFlag::kInputMask | kSame), kOn | 0x200u | kSame)
        << "input of its new column, on, 'same' kept";
    // The insertion moves the removed cell instead of copying it, so its old place at column 2,
    // row 0 must have lost its name.
    EXPECT_EQ(s.cells[0][2].shortName[0], 0);
    EXPECT_STREQ(g.view->getHighlighted(), "Amp2");
    EXPECT_NE(unitBit(*g.rack, "Amp2"), 0u);
    EXPECT_TRUE(g.engineMatchesView());
}

TEST(Grid, CellPopupChoosesInputsSideChainAndRemoves) {
    GridCase g;
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100 | kSame)},
               {{1, 1}, cellOf("Amp2", kOn | 0x200 | kSame | GridCellFlag::kSideChain | 0x4000)},
               {{3, 3}, cellOf("Amp3", kOff | 0x800)}});
    g.editor->viewMan->choices = {"Input 1"};
    g.view->mouseDown(GridCase::cx(1), GridCase::cy(1), 2);
    // This reference points into the list of menus, which grows with later popups. It is used
    // before the next click and must not be read after one.
    const auto &menu = g.editor->viewMan->menus.back();
    EXPECT_EQ(menu, (std::vector<std::string>{"Input 1", "Input 2", "Input 3", "Input 4", "same", "-", "SideChain 1",
                                              "SideChain 2", "SideChain 3", "SideChain 4", "-", "active", "-",
                                              "remove"}));
    // The mask 0x1f00 covers the four input bits and "same". Picking an input by hand thus
    // replaces 0x200 with 0x100 and also clears "same".
    EXPECT_EQ(g.view->structure().cells[1][1].flags & 0x1f00u, 0x100u);
    g.editor->viewMan->choices = {"SideChain 3"};
    g.view->mouseDown(GridCase::cx(1), GridCase::cy(1), 2);
    // The side chain bits start at 0x4000 for the first entry, so the third is 0x4000 << 2 =
    // 0x10000. The old choice 0x4000 has to be gone, as one source is held at a time.
    EXPECT_EQ(g.view->structure().cells[1][1].flags & GridCellFlag::kSideMask, 0x10000u);
    g.editor->viewMan->choices = {"same"};
    g.view->mouseDown(GridCase::cx(1), GridCase::cy(1), 2);
    // Choosing "same" turns the input back to that of the cell's own column: column 1 gives 0x200,
    // with the flag set again.
    EXPECT_EQ(g.view->structure().cells[1][1].flags & 0x1f00u, 0x200u | kSame);
    g.editor->viewMan->choices = {"remove"};
    g.view->mouseDown(GridCase::cx(1), GridCase::cy(1), 2);
    // Removing swaps kOn for kOff, the mark by which the insert popup recognises modules it can
    // offer again.
    EXPECT_EQ(g.view->structure().cells[1][1].flags & (kOn | kOff), kOff);
    EXPECT_EQ(g.view->selectedColumn(), -1);
    EXPECT_TRUE(g.engineMatchesView());
}

// One row of the table: the counts written into the blob and the counts the view must report for
// them.
struct CountCase {
    int32_t columns, rows;
    int wantColumns, wantRows;
};
class GridCounts : public ::testing::TestWithParam<CountCase> {};
TEST_P(GridCounts, AreLimitedAndZeroIsAnEmptyGrid) {
    const CountCase c = GetParam();
    GridCase g;
    // The number of writes is taken before the blob arrives, so the last check shows that neither
    // limiting the counts nor drawing nor clicking writes anything back.
    const uint64_t writes = g.vi->setCalls.size();
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100)}}, c.columns, c.rows);
    EXPECT_EQ(g.view->columns(), c.wantColumns);
    EXPECT_EQ(g.view->rows(), c.wantRows);
    // Drawing and clicking never divide by an empty count.
    RecordingContext context(300, 200);
    context.beginDraw();
    g.view->slots().setColourByName(g.editor->colour("Cell", 0x808080ffu), "Moduleborder");
    g.view->slots().setColourByName(g.editor->colour("Ink", 0xffffffffu), "Text");
    g.view->draw(&context);
    // A division of zero by zero would show up as "nan" among the recorded coordinates.
    for (const std::string &line : context.log)
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    // With columns present the click may start a drag, so its result is left open. Without columns
    // it must be refused.
    EXPECT_FALSE(g.view->mouseDown(5, 5, 0) && c.wantColumns == 0);
    EXPECT_EQ(g.vi->setCalls.size(), writes);
}
// Zero stays zero in either direction, 5 columns are cut to 4, 17 rows to 16, and -3 columns
// become 0. A negative count must not pass as a large unsigned one.
INSTANTIATE_TEST_SUITE_P(Table, GridCounts,
                         ::testing::Values(CountCase{0, 4, 0, 4}, CountCase{4, 0, 4, 0}, CountCase{5, 4, 4, 4},
                                           CountCase{4, 17, 4, 16}, CountCase{-3, 2, 0, 2}));

TEST(Grid, UnterminatedNamesAreReadWithinEightBytes) {
    GridCase g;
    GridStructure s{};
    s.tag = GridStructure::kTag;
    s.GridChannels = 4;
    s.GridRows = 4;
    for (auto &row : s.cells)
        for (GridCell &cell : row) {
            // Fills the name to its last byte and leaves no terminator, so a plain string function
            // would read on into whatever follows it.
            std::memset(cell.shortName, 'Z', sizeof cell.shortName);
            // Both flags at once send the cells through the code for active modules as well as
            // through the search for removed ones.
            cell.flags = kOn | kOff;
        }
    g.view->setParameterValue(0, &s);
    RecordingContext context(300, 200);
    context.beginDraw();
    g.view->slots().setColourByName(g.editor->colour("Ink", 0xffffffffu), "Text");
    g.view->draw(&context);
    // An empty list of choices picks nothing. The popup is opened and searched for names, but no
    // insertion follows.
    g.editor->viewMan->choices = {};
    g.view->mouseDown(GridCase::cx(0), GridCase::cy(0), 0);
    ASSERT_FALSE(g.editor->viewMan->menus.empty());
    EXPECT_TRUE(g.editor->viewMan->menus.back().empty()) << "no module is named ZZZZZZZZ";
    EXPECT_FALSE(g.vi->isModuleInUse("ZZZZZZZZ"));
}

TEST(Grid, LoadingAGuiWritesNothingToTheEngine) {
    GridCase g;
    const GridStructure before = g.engine();
    // Gives the view a structure that differs from the engine's, with Amp1 switched off. A
    // property that wrote to the engine, or read the rack's state from it, would now be noticed.
    g.receive({{{0, 0}, cellOf("Amp2", kOn | 0x100)}, {{1, 0}, cellOf("Amp1", 0x100)}});
    g.vi->setCalls.clear();
    g.view->readProperty("clientRack", 1, g.rack->getName());
    g.view->readProperty("clientPane", 1, "rootPane");
    EXPECT_EQ(std::memcmp(&before, &g.engine(), sizeof before), 0) << "no rebuild";
    EXPECT_TRUE(g.vi->setCalls.empty());
    EXPECT_NE(unitBit(*g.rack, "Amp2"), 0u) << "the rack follows the view's copy";
    EXPECT_EQ(unitBit(*g.rack, "Amp1"), 0u);
    ConsoleCapture console;
    // The unknown rack is reported, and the earlier binding stays: the properties written below
    // still name 'Rack 0'.
    g.view->readProperty("clientRack", 1, "NoRack");
    EXPECT_NE(console.text().find("WOOOPS... Grid 0 wants clientpane NoRack, but it doesn't exist..."),
              std::string::npos);
    const std::string written = writtenText([&](FILE *inFile) { g.view->writeProperties(inFile); });
    EXPECT_EQ(written, "\nPROPERTY control='Grid 0' name='clientRack' id='1' value='Rack 0'"
                       "\nPROPERTY control='Grid 0' name='clientPane' id='1' value='rootPane'");
}

// This view never receives a blob, so its copy has no valid tag. Binding a rack normally brings
// the units in line with the copy; here it must leave the mask as it was, including the unit
// hidden beforehand.
TEST(Grid, CopyWithoutTheTagSyncsNothing) {
    ModularEditor editor;
    auto *view = editor.add<AM_View_Grid>("Grid", {0, 0, 200, 100});
    auto *rack = editor.add<AM_View_Rack>("Rack", {300, 0, 200, 400});
    rack->readProperty("layer", 0, "Amp1");
    rack->showUnit("Amp1", AM_View_Rack::kHideUnit);
    const uint32_t mask = rack->getUnitMask();
    view->readProperty("clientRack", 1, rack->getName());
    EXPECT_EQ(rack->getUnitMask(), mask);
}

// The uniform Catmull-Rom segment from P1 to P2 with outer points P0 and P3 at t.
AM_Point catmullRom(AM_Point p0, AM_Point p1, AM_Point p2, AM_Point p3, double t) {
    // Works on one coordinate at a time. At t = 0 the sum reduces to b and at t = 1 to c, so the
    // segment starts at P1 and ends at P2; the outer points just shape the tangents.
    auto one = [t](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
    };
    return {static_cast<float>(one(p0.x, p1.x, p2.x, p3.x)), static_cast<float>(one(p0.y, p1.y, p2.y, p3.y))};
}

TEST(Grid, RoutingCurveIsTheUniformCatmullRomSegment) {
    const AM_Point top{125, 28}, source{25, 22};
    const float h = 25;
    AM_Point points[AM_View_Grid::kMaxCurvePoints];
    const int count = AM_View_Grid::routingCurve(top, source, h, points);
    // One piece for every 2 pixels of straight distance: sqrt(10036) is about 100.2, half of it is
    // cut to 50, and 50 pieces need 51 points.
    const int pieces = static_cast<int>(std::sqrt(100.0 * 100.0 + 6.0 * 6.0) / 2.0);
    ASSERT_EQ(count, pieces + 1);
    for (int k = 0; k <= pieces; ++k) {
        // The outer points lie 5 * h = 125 pixels away vertically and share the x of the opposite
        // end: (25, 153) and (125, -103). The horizontal part of both end tangents is therefore
        // zero, and the curve meets the two cells vertically.
        const AM_Point want = catmullRom({source.x, top.y + 5 * h}, top, source, {top.x, source.y - 5 * h},
                                         static_cast<double>(k) / pieces);
        EXPECT_NEAR(points[k].x, want.x, 1e-3) << k;
        EXPECT_NEAR(points[k].y, want.y, 1e-3) << k;
    }
    // The distance is about 1.41, half of it is cut to 0 pieces, and the result is 0 points rather
    // than a single one.
    EXPECT_EQ(AM_View_Grid::routingCurve({0, 0}, {1, 1}, h, points), 0) << "under 2 pixels: no piece";
}

TEST(Grid, RoutingLinesFollowTheEvaluationOrder) {
    GridCase g;
    g.view->slots().setColourByName(g.editor->colour("Wire", 0xffffffffu), "Line");
    // A new context for each call keeps the lines of one drawing out of the log of the next.
    auto draw = [&] {
        RecordingContext context(300, 200);
        context.beginDraw();
        g.view->draw(&context);
        return context.log;
    };
    // Row 0 taking its own column: no source, no routing line but the column's line to the bottom.
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100 | kSame)}});
    auto log = draw();
    EXPECT_EQ(linesStarting(log, "drawLine"), (std::vector<std::string>{"drawLine 25.5 22 25.5 100 1"}));
    EXPECT_TRUE(linesStarting(log, "strokePolygon").size() == 0u);
    // Amp2 in column 1 row 0 reads column 0 (left of it, same row): a curve; Amp3 below reads its
    // own column: a vertical line from Amp2's bottom to its top.
    g.receive({{{0, 0}, cellOf("Amp1", kOn | 0x100 | kSame)},
               {{1, 0}, cellOf("Amp2", kOn | 0x100)},
               {{1, 1}, cellOf("Amp3", kOn | 0x200 | kSame)}});
    log = draw();
    const auto lines = linesStarting(log, "drawLine");
    // x is the centre of column 1. The line bridges the gap around the row border at 25, from 3
    // pixels above it to 3 pixels below.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "drawLine 75.5 22 75.5 28 1"), lines.end());
    const auto curves = linesStarting(log, "strokePolygon");
    // From the top of Amp2 at y = 3 to the bottom of Amp1 at y = 22 is 19 pixels, and the columns
    // are 50 apart. That is about 53.5 pixels, so 26 pieces and 27 points.
    const int pieces = static_cast<int>(std::sqrt(50.0 * 50.0 + 19.0 * 19.0) / 2.0);
    EXPECT_NE(std::find(curves.begin(), curves.end(), "strokePolygon " + std::to_string(pieces + 1) + " 1 0"),
              curves.end());
}

} // namespace gridtest
