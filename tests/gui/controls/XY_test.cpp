// The XY pad and the MetaXY pad: the pad's mapping on a test product (corners, one axis sent when
// the other is unchanged, defaults), the wizard's assignments through the landed parameter manager
// (slots of used modules filled, the rest cleared; a pad without a number refused with nothing
// changed; no items outside the full product), and the MetaXY's speeds and selection binding.
// Faults look like a mirrored pad axis, a meta slot left pointing at an unused module.

#include "gui/controls/SliderRig.h"

#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace xytest {

using namespace sliderrig;

namespace {

// A pad with port 0 on the X parameter and port 1 on the Y parameter of PCore. The ports are set
// before the editor starts to play. The default 60 pixel pad has its corner at (10, 10), so the
// tests add 10 to positions inside it.
struct PadOnProduct : ProductEditor {
    AM_View_XY *pad = nullptr;
    explicit PadOnProduct(AM_Rect inBounds = {10, 10, 60, 60}, const char *inX = "X_1",
                          const char *inY = "Y_1") {
        pad = editor.add<AM_View_XY>(inBounds);
        pad->setPortParameter(0, param("PCore", inX));
        pad->setPortParameter(1, param("PCore", inY));
        editor.play();
    }
    float core(const char *inKey) { return product.value("PCore", inKey); }
    // Builds the key from a kind, a meta number and a slot: "MT", 1 and 3 make "MT13". Both
    // numbers need to be single digits to give the keys used here.
    float core(const char *inKind, int inMeta, int inSlot) {
        const std::string key = inKind + std::to_string(inMeta) + std::to_string(inSlot);
        return core(key.c_str());
    }
    int id(const char *inModule, const char *inKey) { return product.indexOf(inModule, inKey); }
};

// The usable travel is 60 - 7 = 53 pixels, starting 3 pixels in. A press at offset 3 is the left
// and top end, and a drag to offset 60 lies beyond the travel and is held at the other end. Y runs
// upwards, so the top gives 100.
TEST(XYPad, TheCornersOfASixtyPixelPad) {
    PadOnProduct rig;
    rig.pad->mouseDown(10 + 3, 10 + 3, 0);
    EXPECT_EQ(rig.core("X_1"), -100.0f);
    EXPECT_EQ(rig.core("Y_1"), 100.0f);
    rig.pad->mouseDrag(70, 70, 0);
    EXPECT_EQ(rig.core("X_1"), 100.0f);
    EXPECT_EQ(rig.core("Y_1"), -100.0f);
    EXPECT_EQ(rig.pad->getPadNumber(), 1);
}

TEST(XYPad, AnUnchangedXSendsOnlyYAndADoubleClickRestoresBothDefaults) {
    PadOnProduct rig;
    rig.pad->mouseDown(13, 13, 0);
    // Forgets what the press sent, so the check below counts the release alone.
    rig.vi.setCalls.clear();
    // 26.5 is half of the 53 pixel travel, so Y lands at 0, the middle of -100 to 100. X hasn't
    // moved and must not be sent again.
    rig.pad->mouseUp(13, 13 + 26.5f, 0);
    ASSERT_EQ(rig.vi.setCalls.size(), 1u);
    EXPECT_EQ(rig.vi.setCalls[0].id, rig.id("PCore", "Y_1"));
    EXPECT_NEAR(rig.vi.setCalls[0].value, 0.0f, 1e-4);
    rig.pad->mouseDoubleClick(20, 20, 0);
    EXPECT_EQ(rig.core("X_1"), rig.param("PCore", "X_1")->defaultValue);
    EXPECT_EQ(rig.core("Y_1"), rig.param("PCore", "Y_1")->defaultValue);
}

TEST(XYPad, APadNarrowerThanItsFrameMapsNothing) {
    // 7 - 7 leaves no travel at all, and a position can't be divided by zero. The press must
    // therefore send nothing rather than a meaningless value.
    PadOnProduct rig({10, 10, 7, 7});
    rig.vi.setCalls.clear();
    rig.pad->mouseDown(12, 12, 0);
    EXPECT_TRUE(rig.vi.setCalls.empty());
}

TEST(XYPad, ThePuckStandsWhereTheValuesAre) {
    ControlsViewInterface vi;
    ControlsEditor editor(&vi);
    auto *pad = editor.add<AM_View_XY>({0, 0, 60, 60});
    float x = 100, y = 100;
    pad->setParameterValue(0, &x);
    pad->setParameterValue(1, &y);
    knobrig::SpyGraphic puck("puck");
    puck.setWidth(10);
    puck.setHeight(10);
    pad->setGraphic(&puck, 1);
    RecordingContext context(100, 100);
    pad->draw(&context);
    ASSERT_EQ(puck.rects.size(), 1u);
    // The puck is 10 wide on a pad of 60, so its left edge can go no further than 60 - 10 = 50 and
    // it stays inside the pad.
    EXPECT_EQ(puck.rects[0].x, 50.0f) << "X at its maximum: the right edge";
    EXPECT_EQ(puck.rects[0].y, 0.0f) << "Y at its maximum: the top";
    // The puck is a local object and is destroyed before the editor, so the pad has to let go of
    // it first.
    pad->setGraphic(nullptr, 1);
}

// ---- Wizard -------------------------------------------------------------------------------------

struct WizardRig : PadOnProduct {
    // Gives the product the full version's name, which the wizard asks for, and puts two of the
    // four filters in use. Tests can then tell filled slots from cleared ones.
    WizardRig() {
        AM_STD::copyCut(product.getPluginInfo()->productName, sizeof product.getPluginInfo()->productName,
                        "Kestrel2");
        for (const char *m : {"VCF1", "VCF2"})
            vi.setModuleInUse(m, true);
        for (const char *m : {"VCF3", "VCF4"})
            vi.setModuleInUse(m, false);
        // Stale targets in every slot, so the clearing shows.
        const float stale = static_cast<float>(id("Tone", "Level"));
        for (int meta = 1; meta <= 2; ++meta)
            for (int slot = 1; slot <= 8; ++slot) {
                const std::string key = "MT" + std::to_string(meta) + std::to_string(slot);
                vi.setParameter(id("PCore", key.c_str()), &stale);
            }
        // The stale targets were sent through the same interface. Without this, the tests that
        // expect no calls would count them.
        vi.setCalls.clear();
    }
};

// The distance a value can really move: the percentage of the range is added, the result held
// within the range, and the start subtracted. From 80 in 0 to 100, 50 percent gives 20 rather than
// 50, and -100 percent gives -80.
float offset(float inCurrent, float inLo, float inHi, float inPercent) {
    return std::min(std::max(inCurrent + (inHi - inLo) * inPercent / 100.0f, inLo), inHi) - inCurrent;
}

TEST(XYWizard, FiltersFillsTheSlotsOfUsedModulesAndClearsTheRest) {
    WizardRig rig;
    ASSERT_TRUE(rig.pad->runWizard(1000));
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const std::string module = "VCF" + std::to_string(k);
        const ParamInfo *res = rig.param(module.c_str(), "Res");
        const ParamInfo *cut = rig.param(module.c_str(), "Cut");
        // Slot k of both metas belongs to filter k: meta 1 drives its Res and meta 2 its Cut. The
        // target is stored as the parameter's id in a float.
        EXPECT_EQ(rig.core("MT", 1, k), static_cast<float>(res->id));
        EXPECT_EQ(rig.core("MT", 2, k), static_cast<float>(cut->id));
        const float r = rig.product.value(module.c_str(), "Res"),
                    c = rig.product.value(module.c_str(), "Cut");
        // ML and MR hold the offsets for the two ends of the axis, so they depend on the current
        // value as well as on the range.
        EXPECT_FLOAT_EQ(rig.core("ML", 1, k), offset(r, 0, 100, 50));
        EXPECT_FLOAT_EQ(rig.core("MR", 1, k), offset(r, 0, 100, -100));
        EXPECT_FLOAT_EQ(rig.core("ML", 2, k), offset(c, 0, 127, 50));
        EXPECT_FLOAT_EQ(rig.core("MR", 2, k), offset(c, 0, 127, -50));
    }
    // VCF3 and VCF4 aren't in use, and there are no further filters for slots 5 to 8. Each must
    // read -1, not the stale id the rig put there.
    for (int slot = 3; slot <= 8; ++slot) {
        EXPECT_EQ(rig.core("MT", 1, slot), -1.0f) << slot;
        EXPECT_EQ(rig.core("MT", 2, slot), -1.0f) << slot;
    }
}

TEST(XYWizard, APadWithoutANumberIsRefusedAndChangesNothing) {
    WizardRig rig;
    auto *pad = rig.editor.add<AM_View_XY>({100, 10, 60, 60});
    // This parameter is bound to the port but isn't one of the numbered X and Y pairs, so the pad
    // can't tell which meta it belongs to.
    pad->setPortParameter(0, rig.param("Sl", "Unit"));
    LogCapture log;
    EXPECT_FALSE(pad->runWizard(1000));
    EXPECT_TRUE(log.contains("XY Wizard: Meta out of range..."));
    EXPECT_TRUE(rig.vi.setCalls.empty());
    // The rig's own pad has a number, so here it is the unknown wizard id that is refused, again
    // before anything is sent.
    EXPECT_FALSE(rig.pad->runWizard(999));
    EXPECT_TRUE(log.contains("NO WIZARD SELECTED"));
    EXPECT_TRUE(rig.vi.setCalls.empty());
}

TEST(XYWizard, OnlyTheFullProductOffersTheItems) {
    ControlsViewInterface vi;
    ControlsEditor editor(&vi);
    auto *pad = editor.add<AM_View_XY>({0, 0, 60, 60});
    pad->setPortParameter(0, vi.findParameter("PCore", "X_1"));
    editor.play();
    pad->mouseDown(10, 10, kContext);
    ASSERT_FALSE(editor.viewMan->menus.empty());
    EXPECT_EQ(editor.viewMan->menus.back(),
              (std::vector<std::string>{"MidiLearn X Axis", "MidiLearn Y Axis", "-", "Filters", "FilterMod",
                                        "EnvSpeed", "EnvDyn"}));
    // The name changes between two presses on the same pad, so the menu has to look it up each
    // time it opens.
    vi.productName = "Kestrel2 FX";
    pad->mouseDown(10, 10, kContext);
    EXPECT_EQ(editor.viewMan->menus.back(),
              (std::vector<std::string>{"MidiLearn X Axis", "MidiLearn Y Axis"}));
    LogCapture log;
    // Hiding the entries isn't enough: a direct call must be refused too.
    EXPECT_FALSE(pad->runWizard(1000));
    EXPECT_TRUE(log.contains("NO WIZARD SELECTED"));
    editor.viewMan->choices = {"MidiLearn X Axis"};
    pad->mouseDown(10, 10, kContext);
    // The X entry learns the parameter on port 0 and leaves Y alone.
    EXPECT_EQ(editor.viewMan->learned, (std::vector<int32_t>{vi.idOf("PCore", "X_1")}));
}

// ---- MetaXY -------------------------------------------------------------------------------------

TEST(MetaXY, HalfAUnitAPixelOnZeroTo127AndAHundredthWithShift) {
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        ProductEditor rig;
        auto *meta = rig.editor.add<AM_View_MetaXY>({10, 10, 28, 28});
        meta->setPortParameter(0, rig.param("VCF1", "Cut"));
        // Port 4 is the first of the Y ports; ports 0 to 3 belong to X.
        meta->setPortParameter(4, rig.param("VCF2", "Cut"));
        EXPECT_EQ(meta->getXSpeed(), 1.0f);
        rig.editor.play();
        // Shift goes with the press and not with the drag, so the press alone settles the speed
        // for the whole movement.
        meta->mouseDown(20, 20, shift ? kShift : 0);
        meta->mouseDrag(30, 16, 0);
        // Both values start at 64. The drag goes 10 pixels right and 4 up: at half a unit a pixel
        // that adds 5 and 2, and with Shift 0.1 and 0.04.
        EXPECT_FLOAT_EQ(rig.product.value("VCF1", "Cut"), shift ? 64.1f : 69.0f);
        EXPECT_FLOAT_EQ(rig.product.value("VCF2", "Cut"), shift ? 64.04f : 66.0f);
    }
}

struct SpeedCase {
    float range, speed;
};
class MetaXYSpeeds : public ::testing::TestWithParam<SpeedCase> {};
TEST_P(MetaXYSpeeds, FollowTheRangeBoundaries) {
    EXPECT_EQ(AM_View_MetaXY::speedFor(GetParam().range), GetParam().speed);
}
// The pairs stand on either side of each step. 190 and 130 still belong to the slower speed below
// them, while 75, 16 and 8 already take the faster one.
INSTANTIATE_TEST_SUITE_P(Table, MetaXYSpeeds,
                         ::testing::Values(SpeedCase{191, 4}, SpeedCase{190, 2}, SpeedCase{131, 2},
                                           SpeedCase{130, 1}, SpeedCase{75, 1}, SpeedCase{74.9f, 0.4f},
                                           SpeedCase{16, 0.4f}, SpeedCase{15.9f, 0.2f}, SpeedCase{8, 0.2f},
                                           SpeedCase{7.9f, 0.04f}));

TEST(MetaXY, OfSixSelectedControlsTheFirstFourBind) {
    ControlsViewInterface vi;
    ControlsEditor editor(&vi);
    auto *meta = editor.add<AM_View_MetaXY>({300, 10, 28, 28});
    std::vector<const ParamInfo *> params;
    for (const char *key : {"A", "B", "C", "E", "Lvl", "Run"})
        params.push_back(vi.findParameter("Mtr", key));
    for (int i = 0; i < 6; ++i) {
        auto *knob = editor.add<AM_View_Knob>({10.0f + 30.0f * static_cast<float>(i), 10, 28, 28});
        // The last two knobs are selected but have no parameter. With the two sliders below, eight
        // controls are selected and six of them have something to bind.
        if (i < 4)
            knob->setPortParameter(0, params[static_cast<size_t>(i)]);
        editor.viewMan->getSelectionSet().selectControl(knob, true);
    }
    // Two selected sliders with float parameters after the four knobs.
    for (int i = 0; i < 2; ++i) {
        auto *slider = editor.add<AM_View_Slider>({10.0f + 30.0f * static_cast<float>(i), 50, 24, 103});
        slider->setPortParameter(0, vi.findParameter("Osc1", i == 0 ? "Pitch" : "Vol"));
        editor.viewMan->getSelectionSet().selectControl(slider, true);
    }
    editor.viewMan->choices = {"Selection 2 X"};
    const float point[2] = {310, 20};
    LogCapture log;
    meta->fillEditMenu(point, true);
    EXPECT_TRUE(log.contains("assign X from selection"));
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(meta->getParamInfo(p), params[static_cast<size_t>(p)]) << p;
    // Assigning to X fills its four ports from the knobs. The sliders are left over and must not
    // spill into the Y ports.
    for (int p = 4; p < 8; ++p)
        EXPECT_EQ(meta->getParamInfo(p), nullptr) << p;
    // The assign mode belongs to the class, so a value left behind would reach every other pad.
    EXPECT_EQ(AM_View_MetaXY::getAssignMode(), 0);
}

} // namespace

} // namespace xytest
