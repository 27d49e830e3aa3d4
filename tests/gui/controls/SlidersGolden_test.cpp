// Sliders, the fader row, meters, pads, the meta range and both dials through the drawing back end
// at GUI scales 1 and 2, compared with their golden images: a vertical slider with its bar and a
// horizontal one with a handle, a fader row with its lit step, a bar meter, a dimmed lamp, eight
// markers and surround cells, an XY pad with its puck, a meta range with its markers and scale, a
// radius dial with both balls and a snapshot dial. Faults show as a mirrored pad axis, a dial a
// quarter turn off, a bar growing from the wrong end.

#include "gui/controls/SliderRig.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include "gui/AM_Colour.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/windows/AM_AGG_Context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace slidersgoldentest {

using namespace sliderrig;

namespace {

struct GoldenScene {
    aggrig::FontFolder fonts;
    ControlsViewInterface vi;
    ControlsEditor editor{&vi};
    std::vector<AM_ViewControl *> controls;

    AM_ViewMan *vm() { return editor.viewMan.get(); }
    AM_Colour *colour(const char *inName, uint32_t inWord) {
        auto *c = new AM_Colour(vm(), inName, inWord);
        vm()->getRegistry().addColour(c);
        return c;
    }
    template <class Shape> Shape *shape(float inWidth, float inHeight) {
        auto *s = new Shape(vm(), 0);
        s->setWidth(inWidth);
        s->setHeight(inHeight);
        vm()->getRegistry().addGraphic(s);
        return s;
    }
    template <class T> T *add(AM_Rect inBounds) {
        T *control = editor.add<T>(inBounds);
        controls.push_back(control);
        return control;
    }
    static void value(AM_ViewControl *inControl, int inPort, float inValue) {
        inControl->setParameterValue(inPort, &inValue);
    }

    GoldenScene() {
        AM_Colour *panel = colour("Panel", 0x2a3440ffu), *edge = colour("Edge", 0xd8e4f0ffu);
        AM_Colour *bar = colour("Bar", 0xff8a30ffu), *lit = colour("Lit", 0xffe040ffu);
        AM_Colour *line = colour("Line", 0x60ff90ffu);
        const AM_Colour *markers[8] = {colour("M1", 0xff4040ffu),
                                       colour("M2", 0x40ff40ffu),
                                       colour("M3", 0x4080ffffu),
                                       nullptr,
                                       colour("M5", 0xffffffffu),
                                       nullptr,
                                       nullptr,
                                       colour("M8", 0xff40ffffu)};
        auto *disc = shape<AM_RoundRect>(10, 10);
        disc->setColour(0, lit);
        disc->setColour(1, edge);
        *disc->getPropertyField(AM_RoundRect::kRadius) = 0.5f;
        auto *meterDisc = shape<AM_RoundRect>(8, 8);
        meterDisc->setColour(0, line);
        *meterDisc->getPropertyField(AM_RoundRect::kRadius) = 0.5f;
        auto *handle = shape<AM_RoundRect>(24, 8);
        handle->setColour(0, edge);
        handle->setColour(1, panel);
        auto *circ = shape<AM_ShapeCirc>(0, 0);
        for (int i = 0; i < 4; ++i)
            circ->setColour(i, i % 2 ? lit : bar);
        auto *tri = shape<AM_ShapeRotateTri>(0, 0);
        tri->setColour(0, lit);
        auto *scale = shape<AM_RoundRect>(100, 12);
        scale->setColour(0, colour("Scale", 0x5070a0ffu));
        scale->setColour(1, edge);

        auto frame = [&](AM_ViewControl *inControl) {
            inControl->slots().setColourByName(panel, "Background");
            inControl->slots().setColourByName(edge, "Border");
        };
        // Sliders: vertical with its bar at 0.6, horizontal with a handle at 0.3.
        auto *vertical = add<AM_View_Slider>({8, 8, 24, 103});
        frame(vertical);
        vertical->slots().setColourByName(bar, "Value");
        value(vertical, 0, 0.6f);
        auto *horizontal = add<AM_View_Slider>({40, 8, 103, 24});
        horizontal->readProperty("direction", 0, "horizontal");
        horizontal->slots().setColourByName(edge, "Border");
        horizontal->slots().setGraphicByName(handle, "SliderHandle");
        value(horizontal, 0, 0.3f);
        // A fader row with step 2 lit.
        auto *faders = add<AM_View_FaderBox>({40, 40, 161, 71});
        frame(faders);
        faders->slots().setColourByName(bar, "Value");
        faders->slots().setColourByName(lit, "Hilite");
        for (int i = 0; i < 16; ++i)
            value(faders, i + 1, static_cast<float>((i * 5) % 16) / 15.0f);
        faders->setPortParameter(0, vi.findParameter("Mtr", "Run"));
        vi.engineSet(vi.idOf("Mtr", "Run"), 2.0f);
        faders->timerTick();
        // Meters: a bar, a dimmed lamp, eight markers, surround cells.
        auto *level = add<AM_View_Meter>({210, 8, 103, 16});
        frame(level);
        level->slots().setColourByName(bar, "Value");
        level->setPortParameter(0, vi.findParameter("Mtr", "Lvl"));
        value(level, 0, 0.7f);
        auto *lamp = add<AM_View_Meter>({210, 28, 24, 16});
        frame(lamp);
        lamp->slots().setColourByName(lit, "Value");
        lamp->setPortParameter(0, vi.findParameter("Mtr", "Run"));
        for (const char *key : {"RunningLight", "Dimming"})
            lamp->readProperty(key, 0, "Yes");
        lamp->readProperty("runningStep", 0, "2");
        value(lamp, 0, 2.5f);
        auto *marks = add<AM_View_Meter>({240, 28, 73, 16});
        frame(marks);
        for (int i = 0; i < 8; ++i)
            if (markers[i])
                marks->setColour(const_cast<AM_Colour *>(markers[i]), 2 + i);
        marks->setPortParameter(1, vi.findParameter("Mtr", "Multi"));
        vi.engineBlob("Mtr", "Multi", {0, 30, 60, 90, 120, 255, 200, 254, 254, 0, 0, 0});
        marks->timerTick();
        auto *cells = add<AM_View_Meter>({210, 50, 103, 32});
        frame(cells);
        cells->slots().setGraphicByName(circ, "MeterValue");
        cells->setPortParameter(2, vi.findParameter("Mtr", "Surr"));
        vi.engineBlob("Mtr", "Surr", {0xF0, 0xC3, 0x88, 0x5A, 0x0F, 0x33, 0xA1, 0x7E});
        cells->timerTick();
        // An XY pad with its puck at (50, -25).
        auto *pad = add<AM_View_XY>({8, 120, 60, 60});
        frame(pad);
        pad->slots().setGraphicByName(disc, "XYPuck");
        value(pad, 0, 50);
        value(pad, 1, -25);
        auto *bare = add<AM_View_XY>({8, 184, 40, 14});
        bare->slots().setColourByName(lit, "Value");
        value(bare, 0, -100);
        value(bare, 1, 100);
        // A meta range on a 0..100 target at 30: markers at +60 and -30, the modulation line.
        auto *range = add<AM_View_MetaRange>({76, 120, 107, 40});
        frame(range);
        range->slots().setColourByName(lit, "Value");
        range->slots().setColourByName(line, "MetaLine");
        range->slots().setGraphicByName(scale, "MetaUniPolar");
        range->setPortParameter(0, vi.findParameter("PCore", "ML11"));
        range->setPortParameter(1, vi.findParameter("PCore", "MR11"));
        value(range, 2, static_cast<float>(vi.idOf("Tgt", "Uni")));
        value(range, 0, 60);
        value(range, 1, -30);
        vi.engineSet(vi.idOf("PCore", "X_1"), 50);
        range->timerTick();
        // Dials: a radius dial with both balls, a snapshot dial with snapshot 3 selected.
        auto *radius = add<AM_View_RadiusDial>({190, 110, 64, 64});
        radius->slots().setGraphicByName(circ, "RadiusDialBackground");
        radius->slots().setGraphicByName(disc, "RadiusDialBall");
        radius->slots().setGraphicByName(meterDisc, "RadiusDialMeter");
        value(radius, 0, 25);
        value(radius, 1, 80);
        value(radius, 2, 60);
        value(radius, 3, 40);
        auto *snapshot = add<AM_View_SnapshotDial>({262, 110, 64, 64});
        frame(snapshot);
        snapshot->slots().setGraphicByName(tri, "DialCirc");
        snapshot->slots().setGraphicByName(circ, "DialDownlite");
        value(snapshot, 0, 5);
        snapshot->selectSnapshot(3);
    }
    void draw(AM_Context &ioContext) {
        ioContext.beginDraw();
        ioContext.setColourPacked(0x101418ffu);
        ioContext.fillRectBlended({0, 0, 340, 200});
        for (AM_ViewControl *control : controls)
            control->draw(&ioContext);
    }
};

TEST(SlidersGolden, SlidersMetersPadsAndDialsMatchTheirGoldens) {
    if (!aggrig::FontFolder::systemHasVera())
        GTEST_SKIP() << "needs Debian's ttf-bitstream-vera";
    GoldenScene scene;
    for (const auto &[scale, golden] :
         {std::pair{1.0f, "sliders_meters_1"}, std::pair{2.0f, "sliders_meters_2"}}) {
        SCOPED_TRACE(golden);
        AM_AGG_Context context(static_cast<int>(340 * scale), static_cast<int>(200 * scale));
        context.setScale(scale);
        scene.draw(context);
        GoldenCheck check;
        check.tolerance = 2;
        EXPECT_TRUE(matchesGolden(golden, context, check));
    }
}

} // namespace

} // namespace slidersgoldentest
