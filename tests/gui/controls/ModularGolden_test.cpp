// The modular editor through the drawing back end at GUI scales 1 and 2: a horizontal tab strip
// with its current cell and a vertical one skipping its current layer, a rack scrolled by one
// wheel step with its bar, a module grid with names, a highlight, lines and curves of its routing,
// and the five cable styles. Faults look like a straight cable, cells of a strip at the wrong
// layer or a grid's routing in the wrong column.

#include "AudioModulesFrame/records/AM_GridStructure.h"
#include "gui/controls/ModularRig.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace modulargoldentest {

using namespace modularrig;

namespace {

// Adds a grid parameter to the default rows, so that the scene can look it up by name and bind it
// like any other parameter.
std::vector<FakeViewInterface::Row> rowsWithGrid() {
    std::vector<FakeViewInterface::Row> rows = FakeViewInterface::defaultRows();
    // The type word carries the complex flag in its low bits and the kind of record from bit 8
    // upwards.
    rows.push_back({"Grid", "Grid", "Grid Structure", static_cast<uint32_t>(k_complex | (k_layoutRecord << 8)), 0,
                    780, 1, 0});
    return rows;
}

// The constructor builds and settles the whole editor, and render() only paints it, so the
// controls are in their final state before any pixel is drawn.
struct GoldenScene {
    GoldenScene() : vi(rowsWithGrid()), editor({0, 0, 480, 300}, &vi) {
        AM_Colour *ink = editor.colour("Ink", 0xf0f0f0ffu), *edge = editor.colour("Edge", 0x8090a0ffu);
        AM_Colour *back = editor.colour("Back", 0x202830ffu), *hilite = editor.colour("Hilite", 0xe08020ffu);
        // A small pane in the far corner supplies the layers. Both strips are attached to it, so
        // one selection decides the highlighted cell of the horizontal strip and the omitted cell
        // of the vertical one.
        tabs = editor.paneWithLayers({"Osc", "Flt", "Amp", "Fx"}, {400, 280, 20, 20});
        tabs->selectLayer(2);
        for (const bool vertical : {false, true}) {
            auto *strip = editor.add<AM_View_LayerSelector>(
                "LayerSelector", vertical ? AM_Rect{180, 10, 50, 100} : AM_Rect{10, 10, 160, 18});
            strip->slots().setColourByName(back, "Background");
            strip->slots().setColourByName(edge, "Border");
            strip->slots().setColourByName(ink, "Text");
            strip->slots().setColourByName(hilite, "BackgroundHilite");
            strip->setClientPane(tabs);
            if (vertical) {
                strip->readProperty("vertical", 1, "yes");
                strip->readProperty("skipselected", 1, "yes");
            }
        }

        rack = editor.add<AM_View_Rack>("Rack", {10, 40, 160, 120});
        rack->slots().setColourByName(back, "Background");
        rack->slots().setColourByName(edge, "Border");
        rack->slots().setColourByName(edge, "ScrollBorder");
        rack->slots().setColourByName(hilite, "ScrollBar");
        // Three different body colours show in the picture which member ended up where after
        // scrolling.
        const uint32_t bodies[3] = {0x406080ffu, 0x608040ffu, 0x804060ffu};
        for (uint32_t body : bodies) {
            // Three members of height 60 need at least 180 pixels in a rack of 120, so there is
            // something to scroll and a bar to draw.
            auto *member = new AM_View_Pane(editor.viewMan.get(), {16, 40, 140, 60});
            member->setColour(editor.colour(nullptr, body), 0);
            member->setColour(ink, 1);
            rack->addChildControl(member, -1, false);
        }
        // The stack is given time to settle before the wheel step and again after it, so that the
        // picture shows a rack at rest.
        for (int tick = 0; tick < 30; ++tick)
            rack->arrangeUnits();
        rack->mouseWheel(50, 50, 0, -1);
        for (int tick = 0; tick < 30; ++tick)
            rack->arrangeUnits();

        grid = editor.add<AM_View_Grid>("Grid", {250, 10, 220, 130});
        // Each pair is a slot of the grid and the name of its colour. Entry i belongs to word i
        // below, so both arrays and the loop's count of 8 have to change together.
        const char *slots[][2] = {{"Background", "GBack"}, {"Border", "GEdge"},    {"Line", "GLine"},
                                  {"Text", "GText"},       {"Moduleback", "GCell"}, {"Moduleborder", "GFrame"},
                                  {"ModuleSelect", "GSel"}, {"TextOff", "GOff"}};
        const uint32_t words[] = {0x101820ffu, 0x8090a0ffu, 0x60d0ffffu, 0xf0f0f0ffu,
                                  0x304860ffu, 0x506070ffu, 0xe08020ffu, 0x808080ffu};
        for (int i = 0; i < 8; ++i)
            grid->slots().setColourByName(editor.colour(slots[i][1], words[i]), slots[i][0]);
        grid->setPortParameter(0, vi.findParameter("Grid", "Grid"));
        // Zero initialisation leaves every cell that is not filled below empty, with no name and
        // no flags.
        GridStructure s{};
        s.tag = GridStructure::kTag;
        s.GridChannels = 4;
        s.GridRows = 4;
        // Takes the column first, while the record is indexed by row first. Copying at most 8
        // characters adds no terminator to a name of full length, but the names used here have six
        // at most and are padded with zeros.
        auto put = [&](int inColumn, int inRow, const char *inName, uint32_t inFlags) {
            std::strncpy(s.cells[inRow][inColumn].shortName, inName, 8);
            s.cells[inRow][inColumn].flags = inFlags;
        };
        put(0, 0, "Osc1", GridCellFlag::kOn | 0x100 | GridCellFlag::kPlaced);
        put(1, 0, "Osc2", GridCellFlag::kOn | 0x200 | GridCellFlag::kPlaced);
        put(0, 1, "Filter", GridCellFlag::kOn | 0x100);
        put(2, 1, "Shaper", GridCellFlag::kOn | 0x200 | GridCellFlag::kSideChain | 0x4000);
        // Comb lacks the on flag and Ring carries the off flag, so cells in other states are drawn
        // beside the active ones.
        put(2, 2, "Comb", 0x400);
        put(3, 3, "Ring", GridCellFlag::kOff);
        grid->setParameterValue(0, &s);
        // The pointer refers to the grid's own record, so the value must be set first. It cannot
        // point into the local record, which is gone when the constructor returns. Row 1, column 0
        // is Filter.
        grid->highlightModule(&grid->structure().cells[1][0]);
    }
    void render(AM_Context &ioTarget) {
        editor.root->setVisible(true, -1, false);
        editor.root->setEditMode(false);
        ioTarget.beginDraw();
        editor.root->paint(&ioTarget, editor.root->geometry().getBounds(), true, false, false);
        // There is one colour per cable style. The loop below indexes this array up to the style
        // count, so a new style needs a new entry.
        const uint32_t colours[5] = {0xff8800ffu, 0x8080ffffu, 0xff0000ffu, 0xffff00ffu, 0x60ff60ffu};
        for (int style = 0; style < AM_WireCable::kStyleCount; ++style) {
            AM_WireCable cable;
            // The starts are 92 pixels apart and the last cable runs from x = 388 to 458, inside
            // the width of 480. Each style also ends 10 pixels lower than the one before, from y =
            // 200 to 240.
            const float x = 20.0f + 92.0f * static_cast<float>(style);
            cable.start = {x, 180};
            cable.end = {x + 70.0f, 200.0f + 10.0f * static_cast<float>(style)};
            // The points and their count have to be computed from the two ends before they are
            // handed to the drawing call.
            cable.compute();
            AM_Colour colour;
            colour.setPacked(colours[style]);
            AM_WireCable::draw(&ioTarget, editor.root->geometry().getBounds(), cable.points, cable.count,
                               &colour.getValue(), style);
        }
    }
    // Declared ahead of the editor, which is constructed with its address.
    FakeViewInterface vi;
    ModularEditor editor;
    AM_View_Pane *tabs = nullptr;
    AM_View_Rack *rack = nullptr;
    AM_View_Grid *grid = nullptr;
};

} // namespace

// Each scale gets a newly built scene and its own reference picture, so nothing carries over from
// the first pass to the second.
TEST(ModularGolden, StripsRackGridAndCablesAtScalesOneAndTwo) {
    aggrig::FontFolder fonts;
    for (const float scale : {1.0f, 2.0f}) {
        GoldenScene scene;
        // The surface grows with the scale, to 960 by 600 at scale 2, while the scene keeps its
        // 480 by 300 coordinates.
        AM_AGG_Context target(static_cast<int>(480 * scale), static_cast<int>(300 * scale));
        target.setScale(scale);
        target.clear();
        scene.render(target);
        const std::string name = scale == 1.0f ? "modular_1" : "modular_2";
        EXPECT_TRUE(matchesGolden(name, target, GoldenCheck{.tolerance = 2})) << name;
    }
}

} // namespace modulargoldentest
