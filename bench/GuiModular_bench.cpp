// The modular editor's controls at GUI scale 2 on the drawing back end, time beside its budget:
//   Cable300          one cable of 300 units, 9 strands (thick and solid) (0.7 ms);
//   CablesOverKnob    a knob-sized repaint (28 × 28 units) crossed by 16 cables (2.5 ms);
//   ArrangeUnits100   one layout step of a rack of 100 members, all in place (50 µs);
//   GridPaint         the product's 4 × 12 module grid with names, a highlight, routing lines and a
//                     curve from every third module (1 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "AudioModulesFrame/records/AM_GridStructure.h"
#include "gui/AM_Colour.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Rack.h"
#include "gui/controls/AM_View_Wire.h"
#include "gui/controls/RegisterControls.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include <cstring>
#include <memory>

namespace guimodularbench {

namespace {

using benchsupport::budgetPerIteration;
using benchsupport::VeraFonts;

void Cable300(benchmark::State &state) {
    AM_AGG_Context context(800, 800);
    context.setScale(2.0f);
    context.beginDraw();
    AM_WireCable cable;
    cable.start = {40, 40};
    cable.end = {340, 40};
    cable.compute();
    const ColourValue colour{1.0f, 0.5f, 0.0f, 1.0f};
    for (auto _ : state)
        AM_WireCable::draw(&context, {0, 0, 400, 400}, cable.points, cable.count, &colour,
                           AM_WireCable::kThickSolid);
    budgetPerIteration(state, 0.7e-3, "per_call");
}
BENCHMARK(Cable300)->Unit(benchmark::kMicrosecond);

void CablesOverKnob(benchmark::State &state) {
    AM_AGG_Context context(800, 800);
    context.setScale(2.0f);
    context.beginDraw();
    AM_WireCable cables[16];
    for (int i = 0; i < 16; ++i) {
        // Each sags through the knob (the middle of a level cable hangs 30 below its ends).
        const float f = static_cast<float>(i);
        cables[i].start = {20.0f + 4.0f * f, 128.0f + f};
        cables[i].end = {380.0f - 4.0f * f, 136.0f - f};
        cables[i].compute();
    }
    const AM_Rect knob{186, 150, 28, 28};
    const ColourValue colour{0.5f, 0.5f, 1.0f, 1.0f};
    for (auto _ : state)
        for (const AM_WireCable &cable : cables)
            AM_WireCable::draw(&context, knob, cable.points, cable.count, &colour, AM_WireCable::kThickSolid);
    budgetPerIteration(state, 2.5e-3, "per_call");
}
BENCHMARK(CablesOverKnob)->Unit(benchmark::kMicrosecond);

struct ModularEditor {
    explicit ModularEditor(AM_Rect inRoot, guirig::FakeViewInterface *inVi = nullptr)
        : viewMan(inVi ? inVi : &vi) {
        registerControls();
        viewMan.getRegistry().registerControlTypes();
        root = new guirig::StubPane(&viewMan, inRoot);
        viewMan.addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    ~ModularEditor() { AM_ControlRegistry::clearInstalledGraphicFactories(); }
    AM_Colour *colour(const char *inName, uint32_t inWord) {
        auto *made = new AM_Colour(&viewMan, inName, inWord);
        viewMan.getRegistry().addColour(made);
        return made;
    }
    guirig::FakeViewInterface vi;
    guirig::HeadlessViewMan viewMan;
    guirig::StubPane *root = nullptr;
};

void ArrangeUnits100(benchmark::State &state) {
    ModularEditor editor({0, 0, 400, 4000});
    auto *rack = new AM_View_Rack(&editor.viewMan, {0, 0, 240, 600});
    editor.root->addChildControl(rack, -1, false);
    for (int i = 0; i < 100; ++i) {
        auto *member = new AM_View_Pane(&editor.viewMan, {0, 0, 200, 40});
        rack->addChildControl(member, i < 32 ? -1 : static_cast<int32_t>(1u << (i % 32)), false);
    }
    for (int settle = 0; settle < 200; ++settle)
        rack->arrangeUnits();
    for (auto _ : state)
        rack->arrangeUnits();
    budgetPerIteration(state, 50e-6, "per_call");
}
BENCHMARK(ArrangeUnits100)->Unit(benchmark::kMicrosecond);

void GridPaint(benchmark::State &state) {
    VeraFonts fonts;
    const int32_t gridType = static_cast<int32_t>(k_complex | (k_layoutRecord << 8));
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    rows.push_back({"Grid", "Grid", "Grid Structure", static_cast<uint32_t>(gridType), 0, 780, 1, 0});
    guirig::FakeViewInterface vi(rows);
    ModularEditor editor({0, 0, 400, 400}, &vi);
    auto *grid = new AM_View_Grid(&editor.viewMan, {0, 0, 200, 320});
    editor.root->addChildControl(grid, -1, false);
    const char *colours[][2] = {{"Background", "GBack"}, {"Border", "GEdge"},       {"Line", "GLine"},
                                {"Text", "GText"},       {"Moduleback", "GCell"},   {"Moduleborder", "GCellEdge"},
                                {"ModuleSelect", "GSel"}, {"TextOff", "GTextOff"}};
    // A theme's opaque colours.
    const uint32_t words[] = {0x101820ffu, 0x8090a0ffu, 0x60d0ffffu, 0xf0f0f0ffu,
                              0x304860ffu, 0x506070ffu, 0xe08020ffu, 0x808080ffu};
    for (int i = 0; i < 8; ++i)
        grid->slots().setColourByName(editor.colour(colours[i][1], words[i]), colours[i][0]);
    grid->setPortParameter(0, vi.findParameter("Grid", "Grid"));
    // The product's voice grid: 4 columns by 12 rows, every cell a module; most read their own
    // column (a line), every third the column to its left (a curve).
    GridStructure s{};
    s.tag = GridStructure::kTag;
    s.GridChannels = 4;
    s.GridRows = 12;
    for (int row = 0; row < 12; ++row)
        for (int column = 0; column < 4; ++column) {
            GridCell &cell = s.cells[row][column];
            std::snprintf(cell.shortName, sizeof cell.shortName, "M%d_%d", row, column);
            const bool fromLeft = (row * 4 + column) % 3 == 0 && column > 0;
            cell.flags = GridCellFlag::kOn | (GridCellFlag::kInput0 << (fromLeft ? column - 1 : column)) |
                         (fromLeft ? 0u : GridCellFlag::kPlaced);
        }
    grid->setParameterValue(0, &s);
    grid->highlightModule(&s.cells[3][1]);
    AM_AGG_Context context(400, 640);
    context.setScale(2.0f);
    context.beginDraw();
    for (auto _ : state)
        grid->draw(&context);
    budgetPerIteration(state, 1e-3, "per_call");
}
BENCHMARK(GridPaint)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guimodularbench
