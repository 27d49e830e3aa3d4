// The fixture editor the control benches extend: 1000 × 700 units on the drawing back end, the real
// root pane and root view, 12 panes of 200 stub controls, a rack of three module panels, a module
// grid and 8 cables from 4 source jacks over the panes, and, in the last pane, a slider, a fader
// row, the pads, a meta range, both dials and a meter, one each of the switches, displays and
// keyboard, painted through the view manager. Time
// beside its budget:
//   EditorFullRepaint   the whole editor invalidated and painted (10 ms);
//   EditorTick20        a tick with 20 changed controls (3 ms);
//   EditorIdleTick      a tick with nothing to do (20 µs).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "AudioModulesFrame/records/AM_GridStructure.h"
#include "gui/AM_Colour.h"
#include "gui/AM_GuiHooks.h"
#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_Dials.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_Grid.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/controls/AM_View_Keyboard.h"
#include "gui/controls/AM_View_MetaRange.h"
#include "gui/controls/AM_View_Meter.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/AM_View_Rack.h"
#include "gui/controls/AM_View_Radio.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_Wire.h"
#include "gui/controls/AM_View_XY.h"
#include "gui/controls/RegisterControls.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace guieditorbench {

namespace {

using benchsupport::budgetPerIteration;

// Offscreen buffers come from the same back end as the screen, so painting through them costs what
// the real drawing code costs. Each context is newly allocated and no pointer to it is kept here,
// so it belongs to the caller.
class BenchViewMan : public guirig::HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        return new AM_AGG_Context(inWidth, inHeight);
    }
};

// Stand-ins for controls: a filled body with a frame, drawn where they stand.
class StubControl : public AM_ViewControl {
  public:
    StubControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds, uint32_t inColour)
        : AM_ViewControl(inViewMan, inBounds), myColour(inColour) {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void draw(AM_Context *inContext) override {
        // Counts the draws of all stubs together; EditorFullRepaint turns the total into an
        // average per repaint.
        ++ourDraws;
        inContext->setColourPacked(myColour);
        inContext->fillRectBlended(myGeometry.getBounds());
        inContext->setColourPacked(0xffffffffu);
        // The half-unit inset centres a one-unit line on pixel centres and keeps it within the
        // body: bounds of {10, 10, 40, 40} give a stroke rectangle of {10.5, 10.5, 39, 39}, whose
        // line covers pixels 10 and 49 on each axis.
        inContext->strokeRect({myGeometry.getBounds().x + 0.5f, myGeometry.getBounds().y + 0.5f,
                               myGeometry.getBounds().w - 1, myGeometry.getBounds().h - 1});
    }

    // Shared by every StubControl and not reset by building a fixture, so a benchmark that reads
    // it must zero it first.
    static inline long ourDraws = 0;

  private:
    uint32_t myColour;
};

// The stand-in rows plus the grid's layout and eight source selectors for the cables.
std::vector<guirig::FakeViewInterface::Row> fixtureRows() {
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    // The type word carries the value kind in its low eight bits and the record kind above them.
    // The cast is needed because a braced row does not accept a narrowing conversion.
    rows.push_back({"Grid", "Grid", "Grid Structure", static_cast<uint32_t>(k_complex | (k_layoutRecord << 8)), 0,
                    780, 1, 0});
    // addModular looks these selectors up again as "S" plus a number from 1 to 8, so the names
    // must agree. Their range of 0 to 4 leaves room for the four sources, which take the values 1
    // to 4.
    static const char *const kSelectors[8] = {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"};
    for (const char *key : kSelectors)
        rows.push_back({"Mods", key, key, k_int, 0, 4, 0, 0});
    return rows;
}

// Members are built in declaration order, so vi exists before viewMan takes its address and
// outlives it at the end. The constructor builds the whole tree, shows it and paints it once,
// which leaves the benchmarks an editor that is already complete.
struct EditorFixture {
    EditorFixture() : vi(fixtureRows()), viewMan(&vi), screen(1000, 700) {
        registerControls();
        viewMan.getRegistry().registerControlTypes();
        // The manager gets only the address of the screen, which stays a member of the fixture.
        viewMan.context = &screen;
        screen.beginDraw();
        root = new AM_View_Pane(&viewMan, {0, 0, 1000, 700});
        viewMan.addControl(root, nullptr);
        // This comes before any pane is added, so that clearing cannot take the fixture's own
        // controls with it.
        viewMan.getScripts().clearGUI();
        AM_ViewControl *view = viewMan.getRootView();
        // Four columns of 250 units and three rows of 233 fill the 1000 × 700 editor. Pane 5 is in
        // column 1, row 1: px = 250 and py = 233, and the inset of 2 gives bounds of {252, 235,
        // 246, 229}.
        for (int p = 0; p < 12; ++p) {
            const float px = static_cast<float>((p % 4) * 250), py = static_cast<float>((p / 4) * 233);
            auto *pane = new AM_View_Pane(&viewMan, {px + 2, py + 2, 246, 229});
            view->addChildControl(pane, -1, false);
            // The 200 stubs are a total for the editor, not a number per pane. Eleven panes take
            // 17 each, which makes 187, and the cap leaves 13 for the twelfth.
            for (int c = 0; c < 17 && controls.size() < 200; ++c) {
                // Positions are in editor units, so the pane's origin is added in. Stub 7 sits in
                // column 2 of row 1, at px + 102 and py + 60. Steps of 47 and 52 keep the 40-unit
                // bodies apart.
                const float cx = px + 8 + static_cast<float>(c % 5) * 47,
                            cy = py + 8 + static_cast<float>(c / 5) * 52;
                // The stub's number goes into the third byte of the colour, which runs from 0x60
                // to at most 0x70 and so never carries into the next one.
                auto *control = new StubControl(&viewMan, {cx, cy, 40, 40},
                                                0x304060ffu + (static_cast<uint32_t>(c) << 8));
                pane->addChildControl(control, -1, false);
                controls.push_back(control);
            }
        }
        addModular(view);
        addMeterRow(view);
        // A switch, a radio group, a value and an info display and a keyboard in the last pane's
        // free corner, unbound (they draw their frames and texts).
        if (AM_ViewControl *last = view->firstChildControl()) {
            while (last->nextControl())
                last = last->nextControl();
            AM_Colour *grey = viewMan.getRegistry().findColourNamed("grey"),
                      *white = viewMan.getRegistry().findColourNamed("white");
            AM_ViewControl *extras[] = {new AM_View_Button(&viewMan, {852, 630, 40, 16}),
                                        new AM_View_Display(&viewMan, {852, 650, 60, 14}),
                                        new AM_View_Radio(&viewMan, {932, 630, 30, 40}),
                                        new AM_View_InfoDisplay(&viewMan, {758, 672, 150, 22}),
                                        new AM_View_Keyboard(&viewMan, {912, 672, 84, 22})};
            for (AM_ViewControl *control : extras) {
                control->setColour(grey, 0);
                control->setColour(white, 1);
                last->addChildControl(control, -1, false);
            }
        }
        // Showing the tree comes after every control has been added, so the whole of it is made
        // visible in one call.
        root->setVisible(true, -1, true);
        root->setEditMode(false);
        // The first full paint happens here, outside the timed loops. Stubs drawn by it count in
        // ourDraws.
        viewMan.getPaint().paintAll();
    }
    // A rack of three panels and a grid over the last pane, and 8 cables from 4 sources across
    // the editor, drawn on top.
    void addModular(AM_ViewControl *inView) {
        // Each colour is made without a name and handed to the registry, so the returned pointer
        // is the way to reach it. The callers only assign it and do not delete it.
        auto colour = [&](uint32_t inWord) {
            auto *made = new AM_Colour(&viewMan, nullptr, inWord);
            viewMan.getRegistry().addColour(made);
            return made;
        };
        auto *rack = new AM_View_Rack(&viewMan, {760, 470, 230, 220});
        inView->addChildControl(rack, -1, false);
        rack->setColour(colour(0x202830ffu), 0);
        rack->setColour(colour(0xe08020ffu), 3);
        // The three panels get the same bounds and differ only in the second byte of their colour:
        // 0x60, 0x61 and 0x62.
        for (int i = 0; i < 3; ++i) {
            auto *panel = new AM_View_Pane(&viewMan, {766, 470, 200, 90});
            panel->setColour(colour(0x406080ffu + (static_cast<uint32_t>(i) << 16)), 0);
            rack->addChildControl(panel, -1, false);
        }
        auto *grid = new AM_View_Grid(&viewMan, {510, 480, 230, 200});
        inView->addChildControl(grid, -1, false);
        const char *slots[] = {"Background", "Border", "Line", "Text", "Moduleback", "Moduleborder"};
        // The step's last byte is zero, so all six colours keep 0x80 there. Slot 1 gets
        // 0x41628380. From slot 4 on the third byte overflows into the second, as in 0x74C91C80,
        // which only changes the shade.
        for (int i = 0; i < 6; ++i)
            grid->slots().setColourByName(colour(0x30405080u + 0x11223300u * static_cast<uint32_t>(i)),
                                          slots[i]);
        // The port is bound before the layout is passed through it by setParameterValue below.
        grid->setPortParameter(0, vi.findParameter("Grid", "Grid"));
        // Empty braces zero the whole record, so cells outside the 4 × 6 used here carry no name
        // and no flags. The tag has to be set by hand for the same reason.
        GridStructure layout{};
        layout.tag = GridStructure::kTag;
        layout.GridChannels = 4;
        layout.GridRows = 6;
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 4; ++column) {
                // Cells are indexed by row first, then column; the names run from M0 to M23.
                GridCell &cell = layout.cells[row][column];
                std::snprintf(cell.shortName, sizeof cell.shortName, "M%d", row * 4 + column);
                // Each cell is on and has one of four input bits. Since 3 × row steps back by one
                // modulo 4, every row uses each input once, shifted one column from the row above:
                // row 0 has inputs 0, 1, 2, 3 and row 1 has 3, 0, 1, 2.
                cell.flags = GridCellFlag::kOn | (GridCellFlag::kInput0 << ((column + 3 * row) % 4));
            }
        grid->setParameterValue(0, &layout);
        // Every pass adds a target, and the first four also add a source. A source is named before
        // the target of the same pass is given its value, and the last four targets reuse sources
        // that already exist.
        for (int i = 0; i < 8; ++i) {
            auto *target = new AM_View_WireIn(&viewMan, {40.0f + 120.0f * static_cast<float>(i), 640, 24, 24});
            inView->addChildControl(target, -1, false);
            // The temporary string lives until the end of this statement, which is long enough for
            // the lookup but not for keeping the pointer.
            const ParamInfo *selector = vi.findParameter("Mods", std::string("S" + std::to_string(i + 1)).c_str());
            target->setPortParameter(0, selector);
            if (i < 4) {
                auto *source = new AM_View_WireOut(&viewMan, {60.0f + 230.0f * static_cast<float>(i), 20, 24, 24});
                inView->addChildControl(source, -1, false);
                // The source's name is built from the target's text for value i + 1, so this must
                // follow setPortParameter, which binds the selector those texts belong to. Entry 0
                // is passed over.
                source->setName((std::string("Wire@") + target->getValueTexts().entry(i + 1)).c_str());
            }
            // Targets 0 to 7 get 1, 2, 3, 4, 1, 2, 3, 4, so two cables leave each source: targets
            // 1 and 5 both select the second.
            const float value = static_cast<float>(i % 4 + 1);
            target->setParameterValue(0, &value);
        }
    }
    // The body runs before any member is destroyed, so the factories are cleared while the manager
    // and its interface still exist.
    ~EditorFixture() { AM_ControlRegistry::clearInstalledGraphicFactories(); }
    // A slider, a fader row, a meter, the pads, a meta range and both dials in the last pane's free
    // places, in the view manager's colours.
    void addMeterRow(AM_ViewControl *inView) {
        AM_ViewControl *pane = inView->firstChildControl();
        while (pane && pane->nextControl())
            pane = pane->nextControl();
        if (!pane)
            return;
        const AM_Rect p = pane->geometry().getBounds();
        // The offsets keep the stubs' column step of 47: 8, 55, 102, 149 and 196. The last place
        // is only 16 high.
        const AM_Rect places[8] = {{p.x + 149, p.y + 112, 40, 40}, {p.x + 196, p.y + 112, 40, 40},
                                   {p.x + 8, p.y + 164, 40, 40},   {p.x + 55, p.y + 164, 40, 40},
                                   {p.x + 102, p.y + 164, 40, 40}, {p.x + 149, p.y + 164, 40, 40},
                                   {p.x + 196, p.y + 164, 40, 40}, {p.x + 8, p.y + 208, 40, 16}};
        // The order matches places, and the meter must stay at index 7, because it is bound by
        // that index below.
        AM_ViewControl *meters[8] = {
            new AM_View_Slider(&viewMan, places[0]),       new AM_View_FaderBox(&viewMan, places[1]),
            new AM_View_XY(&viewMan, places[2]),           new AM_View_MetaXY(&viewMan, places[3]),
            new AM_View_MetaRange(&viewMan, places[4]),    new AM_View_RadiusDial(&viewMan, places[5]),
            new AM_View_SnapshotDial(&viewMan, places[6]), new AM_View_Meter(&viewMan, places[7])};
        for (AM_ViewControl *control : meters) {
            pane->addChildControl(control, -1, false);
            for (const auto &[slot, colour] : {std::pair{"Background", "grey"}, std::pair{"Border", "white"},
                                               std::pair{"Value", "orange"}})
                control->slots().setColourByName(viewMan.getRegistry().findColourNamed(colour), slot);
        }
        // Of these eight controls only the meter gets a parameter; the rest are drawn unbound.
        meters[7]->setPortParameter(0, vi.findParameter("Osc1", "Level"));
    }
    guirig::FakeViewInterface vi;
    BenchViewMan viewMan;
    AM_AGG_Context screen;
    AM_View_Pane *root = nullptr;
    // Borrowed pointers in pane order, used by EditorTick20 to pick controls; the fixture does not
    // delete them.
    std::vector<AM_ViewControl *> controls;
};

void EditorFullRepaint(benchmark::State &state) {
    EditorFixture editor;
    // Building the fixture has already painted once, so the count starts again here. Otherwise
    // those draws would be added to the average.
    StubControl::ourDraws = 0;
    for (auto _ : state) {
        // The invalidation belongs inside the loop, as each paint needs the whole editor marked
        // anew.
        editor.viewMan.invalidate(nullptr);
        editor.viewMan.getPaint().paint(nullptr);
    }
    budgetPerIteration(state, 10e-3, "per_call");
    // Draws per repaint, which is 200 when every stub is drawn exactly once. The lower bound of 1
    // avoids a division by zero.
    state.counters["controls_drawn"] = static_cast<double>(StubControl::ourDraws) /
                                       static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(EditorFullRepaint)->Unit(benchmark::kMicrosecond);

void EditorTick20(benchmark::State &state) {
    EditorFixture editor;
    size_t next = 0;
    for (auto _ : state) {
        // 7 and 200 share no factor, so all 200 stubs are visited before one repeats, and the 20
        // of a tick are distinct. The first tick takes 7, 14 and so on to 140, which spreads the
        // changes over nine panes; the next starts at 147.
        for (int i = 0; i < 20; ++i)
            editor.controls[(next += 7) % editor.controls.size()]->invalidate();
        editor.viewMan.handleTimer();
    }
    budgetPerIteration(state, 3e-3, "per_call");
}
BENCHMARK(EditorTick20)->Unit(benchmark::kMicrosecond);

void EditorIdleTick(benchmark::State &state) {
    EditorFixture editor;
    // One untimed tick takes care of work left over from building the editor, so that the loop
    // measures only idle ones.
    editor.viewMan.handleTimer();
    for (auto _ : state)
        editor.viewMan.handleTimer();
    budgetPerIteration(state, 20e-6, "per_call");
}
BENCHMARK(EditorIdleTick)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guieditorbench
