// The designer through the drawing back end at scale 1 in Debian's Vera, compared with its goldens:
// an inspector pane with a field of each mode, the chequer under a translucent colour (and a
// gradient), and the shape lab with a star at 0, 1 and a preview. A fault looks like a field
// showing a stale colour, a chequer that does not show through, a preview off its square.

#include "gui/editors/DesignerRig.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/controls/AM_View_Pane.h"
#include "gui/windows/AM_AGG_Context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace designergoldentest {

using namespace designerrig;

namespace {

// The rows lie back to back, 32 bytes apart, so the single char pointer handed to bindInteger can
// reach the later names: "Log" begins at byte 32, "Exp" at byte 64.
struct NameTable {
    char names[4][32] = {"Linear", "Log", "Exp", ""};
};

// Common ground for the three tests: a target with a colour in slot 0 and a port parameter, plus
// three colours that every field shares. The target sits at 600, 600, beyond the small contexts,
// and no test draws it.
struct Scene {
    Scene() {
        // State held by the class rather than by an object would carry over from an earlier test
        // in the same process. The members, bench included, are already built when this runs.
        AM_ViewControl::resetClassState();
        target = bench.add<Target>({600, 600, 28, 28});
        target->setName("Cutoff");
        target->setColour(bench.colour("Rust", 0xb7410effu), 0);
        target->setPortParameter(0, bench.vi.findParameter("PCore", "LED"));
        background = bench.colour("fieldBack", 0x283038ffu);
        border = bench.colour("fieldBorder", 0x8090a0ffu);
        text = bench.colour("fieldText", 0xf0f0e0ffu);
    }
    // Uses add rather than Bench::field, so the box gets no label child. Callers step inY by 18
    // for a height of 14, which leaves 4 units between boxes.
    AM_View_EditMenus *field(float inY) {
        AM_View_EditMenus *box = bench.add<AM_View_EditMenus>({8, inY, 120, 14});
        box->setColour(background, 0);
        box->setColour(border, 1);
        box->setColour(text, 2);
        return box;
    }
    // Declared before the bench, so it is built first and destroyed after the bench and its views.
    aggrig::FontFolder fonts;
    Bench bench;
    Target *target = nullptr;
    AM_Colour *background = nullptr, *border = nullptr, *text = nullptr;
};

// The value is kept as a pointer, so the caller's variable must outlive its use. Zeroing the
// record first keeps the name terminated, because strncpy copies at most one byte less than the
// array holds.
ControlProperty property(int32_t inKind, const char *inName, void *inValue, float inStep) {
    ControlProperty r{};
    r.kind = inKind;
    std::strncpy(r.name, inName, sizeof r.name - 1);
    r.value = inValue;
    r.maximum = 10;
    r.step = inStep;
    return r;
}

TEST(DesignerGolden, AnInspectorPaneWithAFieldOfEachModeMatchesItsGolden) {
    if (!aggrig::FontFolder::systemHasVera())
        GTEST_SKIP() << "needs Debian's ttf-bitstream-vera";
    Scene scene;
    NameTable names;
    int32_t count = 7, mode = 1;
    char label[32] = "Filter";
    float gain = 0.625f;
    bool lit = true;
    // Layer 1 is selected, so the two bindLayer fields below show one selected layer and one that
    // is not.
    auto *pane = scene.bench.add<AM_View_Pane>({300, 300, 100, 100});
    pane->addLayer();
    pane->addLayer();
    pane->setLayerName(0, "Main");
    pane->setLayerName(1, "Mods");
    pane->selectLayer(1);
    AM_Colour *edited = scene.bench.colour("Edited", 0x40c0ffc0u);

    scene.field(8)->bindValue(scene.target, nullptr, &count, nullptr, 16, 0);
    scene.field(26)->bindInteger(scene.target, nullptr, &mode, names.names[0], 0, 2);
    scene.field(44)->showColourSlot(scene.target, 0);
    scene.field(62)->showGraphicSlot(scene.target, 0);
    scene.field(80)->showPort(scene.target, 0);
    scene.field(98)->bindText(scene.target, label, sizeof label, nullptr);
    scene.field(116)->bindColourChannel(nullptr, edited, 1);
    scene.field(134)->bindLayer(pane, 1);
    scene.field(152)->bindLayer(pane, 0);
    scene.field(170)->showProperty(scene.target, property(kPropertyFloat, "gain", &gain, 0.001f));
    scene.field(188)->showProperty(scene.target, property(kPropertyYesNo, "lit", &lit, 1));

    // The last field ends at 188 + 14 = 202, and 8 + 120 = 128 across, so a margin of 8 remains on
    // each side.
    AM_AGG_Context context(136, 210);
    context.beginDraw();
    context.setColourPacked(0x101418ffu);
    context.fillRectBlended({0, 0, 136, 210});
    // The target and the layer pane are children of the same root, so the cast picks out the
    // fields alone. The boxes do not overlap, so their order does not affect the picture.
    for (AM_ViewControl *control = scene.bench.root->firstChildControl(); control;
         control = control->nextControl())
        if (dynamic_cast<AM_View_EditMenus *>(control))
            control->draw(&context);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("designer_fields", context, check));
}

TEST(DesignerGolden, TheChequerUnderATranslucentColourAndAGradientMatchesItsGolden) {
    Scene scene;
    auto *plain = scene.bench.add<AM_View_ColourView>({4, 4, 48, 48});
    // Alpha 0x80 is 128 of 255, about half, so both the colour and the chequer contribute to each
    // pixel.
    plain->setEditedColour(scene.bench.colour("Glass", 0xff400080u));
    auto *ramp = scene.bench.add<AM_View_ColourView>({56, 4, 48, 48});
    // With one element, Bench::gradient places it at (0 + 1) / 1 = 1, so the ramp goes from opaque
    // red to blue at about a quarter alpha.
    ramp->setEditedColour(scene.bench.gradient("Ramp", 0xff0000ffu, {0x0000ff40u}));
    // No colour is set on this view, so the golden also covers the unassigned state.
    auto *empty = scene.bench.add<AM_View_ColourView>({108, 4, 48, 48});
    AM_AGG_Context context(160, 56);
    context.beginDraw();
    for (AM_View_ColourView *view : {plain, ramp, empty})
        view->draw(&context);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("designer_colour_views", context, check));
}

TEST(DesignerGolden, TheShapeLabWithAStarMatchesItsGolden) {
    if (!aggrig::FontFolder::systemHasVera())
        GTEST_SKIP() << "needs Debian's ttf-bitstream-vera";
    Scene scene;
    auto *lab = scene.bench.add<AM_View_ShapeView>({0, 0, 300, 100});
    lab->setColour(scene.bench.colour("labBack", 0x202830ffu), 0);
    auto *star = new AM_ShapeStar(scene.bench.viewMan.get(), 0);
    scene.bench.viewMan->getRegistry().addGraphic(star);
    star->setColour(0, scene.bench.colour("starInk", 0xffc040ffu));
    lab->setShape(star);
    const float value = 0.5f, width = 0.5f, height = 0.75f;
    // The values are delivered directly by index, with no knob involved, and must arrive before
    // the draw. Width and height differ, so swapping them would change the preview.
    lab->listenedValueChanged(0, &value);
    lab->listenedValueChanged(1, &width);
    lab->listenedValueChanged(2, &height);
    AM_AGG_Context context(300, 100);
    context.beginDraw();
    lab->draw(&context);
    GoldenCheck check;
    check.tolerance = 2;
    EXPECT_TRUE(matchesGolden("designer_shape_lab", context, check));
}

} // namespace

} // namespace designergoldentest
