// The meta range editor: offset ranges from symmetric and one-sided targets, the reset of an
// unassigned slot, the marker grab radius, typed binding in the GUI editor, the shared
// double-click cycle and the scale drag that changes the target in the engine. Faults look like a
// marker that cannot be grabbed, a scale that moves the wrong way, a slot left half bound.

#include "gui/controls/SliderRig.h"

#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace metarangetest {

using namespace sliderrig;

namespace {

// Port 0 takes the upper offset, port 1 the lower one and port 2 the target. The interface is
// declared before the editor because the editor is built with its address, and it also has to
// outlive the editor when members are destroyed in reverse order.
struct RangeEditor {
    ControlsViewInterface vi;
    ControlsEditor editor{&vi};
    AM_View_MetaRange *range = nullptr;
    RangeEditor() {
        range = editor.add<AM_View_MetaRange>({0, 0, 107, 40});
        range->setPortParameter(0, vi.findParameter("PCore", "ML11"));
        range->setPortParameter(1, vi.findParameter("PCore", "MR11"));
        range->setPortParameter(2, vi.findParameter("PCore", "MT11"));
    }
    // A target travels through port 2 as a float holding a parameter id, so the integer id is
    // converted first. The value goes straight to the control, so the offset ranges change at once
    // without a timer tick.
    void target(const char *inKey) {
        float id = static_cast<float>(vi.idOf("Tgt", inKey));
        range->setParameterValue(2, &id);
    }
};

TEST(MetaRange, SymmetricTargetsUseTheBipolarScaleAndOffsetsOfTwiceTheirSpan) {
    RangeEditor rig;
    EXPECT_EQ(rig.range->getSource(), rig.vi.findParameter("PCore", "X_1")) << "ML11 is driven by X_1";
    knobrig::SpyGraphic uni("uni"), bi("bi");
    // The width of 100 matters below: the scale is placed by its pixel width, so one unit of a
    // 0..100 target is one pixel.
    for (auto *g : {&uni, &bi}) {
        g->setWidth(100);
        g->setHeight(10);
    }
    // Slot 3 holds the one-sided scale and slot 4 the bipolar one. Each draw should use just one
    // of them, which the two spies tell apart.
    rig.range->setGraphic(&uni, 3);
    rig.range->setGraphic(&bi, 4);
    rig.target("Bi");
    EXPECT_TRUE(rig.range->isSymmetric());
    // An offset may reach across the whole target range in either direction, so a span of 128
    // gives -128..128 and the 0..100 target below gives -100..100.
    EXPECT_EQ(rig.range->upper().minimum, -128.0f);
    EXPECT_EQ(rig.range->lower().maximum, 128.0f);
    RecordingContext context(200, 100);
    rig.range->draw(&context);
    EXPECT_EQ(bi.rects.size(), 1u);
    EXPECT_TRUE(uni.rects.empty());
    rig.target("Uni");
    EXPECT_FALSE(rig.range->isSymmetric());
    EXPECT_EQ(rig.range->upper().minimum, -100.0f);
    EXPECT_EQ(rig.range->upper().maximum, 100.0f);
    rig.range->draw(&context);
    ASSERT_EQ(uni.rects.size(), 1u);
    // Target 30 of 0..100: the scale's point at 0.3 on the centre line.
    EXPECT_FLOAT_EQ(uni.rects[0].x, 53.5f - 30.0f);
    // The scale is centred vertically: (40 - 10) / 2 = 15.
    EXPECT_FLOAT_EQ(uni.rects[0].y, 15.0f);
    EXPECT_EQ(rig.vi.findParameter("PCore", "ML11")->minValue, -100.0f) << "no descriptor is written";
    // The spies are destroyed before the rig, so the control must let go of them here.
    rig.range->setGraphic(nullptr, 3);
    rig.range->setGraphic(nullptr, 4);
}

TEST(MetaRange, MinusOneResetsBothRangesAndOffsets) {
    RangeEditor rig;
    rig.target("Bi");
    // Both offsets are moved off zero, and the symmetric target has widened the ranges to 128, so
    // a reset that does nothing would show in every check below.
    float upper = 100, lower = -20;
    rig.range->setParameterValue(0, &upper);
    rig.range->setParameterValue(1, &lower);
    float none = -1;
    rig.range->setParameterValue(2, &none);
    EXPECT_EQ(rig.range->getTarget(), nullptr);
    for (const auto *offset : {&rig.range->upper(), &rig.range->lower()}) {
        EXPECT_EQ(offset->minimum, -100.0f);
        EXPECT_EQ(offset->maximum, 100.0f);
        EXPECT_EQ(offset->value, 0.0f);
    }
}

TEST(MetaRange, AMarkerIsGrabbedWithinTenPixels) {
    RangeEditor rig;
    rig.editor.play();
    // Upper 0 of -100..100: x = 3.5 + 100 / 2.
    EXPECT_FLOAT_EQ(rig.range->markerX(rig.range->upper()), 53.5f);
    // The drag mode tells what was caught: 0 the upper marker, 1 the lower one, 2 the scale, -1
    // nothing. Nine pixels off is inside the radius and eleven is outside.
    EXPECT_TRUE(rig.range->mouseDown(53.5f + 9, 0, 0));
    EXPECT_EQ(rig.range->getDragMode(), 0);
    EXPECT_FALSE(rig.range->mouseDown(53.5f + 11, 0, 0));
    EXPECT_EQ(rig.range->getDragMode(), -1);
    // The lower marker sits at the bottom edge, so its distance is measured up from y = 40. Both
    // offsets are 0, hence the same x.
    EXPECT_TRUE(rig.range->mouseDown(53.5f, 40 - 9, 0));
    EXPECT_EQ(rig.range->getDragMode(), 1);
    // The lower marker dragged to the right end.
    rig.range->mouseDrag(200, 30, 0);
    // x = 200 lies past the right end of the 107 pixel control, so the offset stops at its maximum
    // of 100, and that clamped value is what reaches the engine.
    EXPECT_EQ(rig.range->lower().value, 100.0f);
    EXPECT_EQ(rig.vi.valueOf(rig.vi.idOf("PCore", "MR11")), 100.0f);
}

struct TypedCase {
    const char *typed;
    int failures; // connections the base refuses
    bool bound;
};
class MetaRangeTyped : public ::testing::TestWithParam<TypedCase> {};

TEST_P(MetaRangeTyped, ATypedMetaAndSlotBindsTheThreePorts) {
    ControlsViewInterface vi;
    ControlsEditor editor(&vi);
    auto *range = editor.add<AM_View_MetaRange>({0, 0, 107, 40});
    // The editor has not been switched to play here, so the double click opens a text field. After
    // play() the same click steps through the offset pairs instead, as the cycle test shows.
    range->mouseDoubleClick(50, 20, 0);
    ASSERT_EQ(editor.viewMan->textFields.size(), 1u);
    EXPECT_EQ(editor.viewMan->textFields[0].capacity, 33);
    LogCapture log;
    editor.viewMan->completeTextField(GetParam().typed);
    // The typed text is appended to each prefix, so "20" must log ML20, MR20 and MT20 as missing.
    for (const char *kind : {"ML", "MR", "MT"})
        EXPECT_EQ(log.contains("no target -> 'PCore' '" + std::string(kind) + GetParam().typed + "'"),
                  GetParam().failures > 0)
            << kind;
    EXPECT_EQ(range->getParamInfo(0) != nullptr, GetParam().bound);
    EXPECT_EQ(range->getParamInfo(2) != nullptr, GetParam().bound);
}

// "20" gets as far as connecting and fails on all three ports, while "10" and "89" leave the ports
// empty without logging a refused connection.
INSTANTIATE_TEST_SUITE_P(Table, MetaRangeTyped,
                         ::testing::Values(TypedCase{"11", 0, true}, TypedCase{"20", 3, false},
                                           TypedCase{"10", 0, false}, TypedCase{"89", 0, false}));

TEST(MetaRange, DoubleClicksCycleThroughThreeOffsetPairs) {
    RangeEditor rig;
    rig.target("Uni");
    rig.editor.play();
    struct Pair {
        float upper, lower;
    };
    // Target 30 of 0..100: defaults, then lo - v / hi - v, then the other way round.
    const Pair want[4] = {{0, 0}, {-30, 70}, {70, -30}, {0, 0}};
    for (const Pair &pair : want) {
        rig.range->mouseDoubleClick(50, 20, 0);
        EXPECT_EQ(rig.range->upper().value, pair.upper);
        EXPECT_EQ(rig.range->lower().value, pair.lower);
    }
    // Four clicks over three pairs leave 4 mod 3 = 1. This counts on the cycle standing at 0 when
    // the test starts.
    EXPECT_EQ(AM_View_MetaRange::getCycle(), 1) << "shared by every meta range";
}

TEST(MetaRange, TheScaleDraggedTenPixelsLowersAZeroToHundredTargetByTen) {
    ProductEditor rig;
    const float target = static_cast<float>(rig.product.indexOf("Sl", "Wide"));
    // The target id and its value are in place before the control is bound, so binding port 2
    // finds a target straight away.
    rig.vi.setParameter(rig.product.indexOf("PCore", "MT11"), &target);
    float start = 40;
    rig.vi.setParameter(static_cast<int>(target), &start);
    auto *range = rig.editor.add<AM_View_MetaRange>({0, 0, 107, 40});
    range->setPortParameter(0, rig.param("PCore", "ML11"));
    range->setPortParameter(1, rig.param("PCore", "MR11"));
    range->setPortParameter(2, rig.param("PCore", "MT11"));
    ASSERT_NE(range->getTarget(), nullptr);
    knobrig::SpyGraphic uni("uni");
    uni.setWidth(100);
    uni.setHeight(10);
    range->setGraphic(&uni, 3);
    rig.editor.play();
    range->timerTick();
    EXPECT_EQ(range->getTargetValue(), 40.0f);
    // At x = 60 the upper and lower markers are only 6.5 pixels away sideways. The middle height
    // keeps the press clear of both, so the scale is taken.
    ASSERT_TRUE(range->mouseDown(60, 20, 0));
    EXPECT_EQ(range->getDragMode(), 2);
    range->mouseDrag(70, 20, 0);
    // The scale slides under a fixed centre line. Ten pixels to the right on a scale of one unit
    // per pixel bring 40 - 10 = 30 under the line, and the value is read back from the product,
    // not from the control.
    EXPECT_FLOAT_EQ(rig.product.value("Sl", "Wide"), 30.0f);
    range->setGraphic(nullptr, 3);
}

TEST(MetaRange, ANarrowControlMapsNothing) {
    ControlsViewInterface vi;
    ControlsEditor editor(&vi);
    // The markers keep a margin of 3.5 pixels at each end, so a width of 6 leaves 6 - 7 = -1
    // pixels of track and no position can be turned into a value.
    auto *range = editor.add<AM_View_MetaRange>({0, 0, 6, 40});
    range->setPortParameter(0, vi.findParameter("PCore", "ML11"));
    editor.play();
    range->mouseDown(3, 0, 0);
    // Calls made by the press are dropped, so only the drag is judged.
    vi.setCalls.clear();
    range->mouseDrag(5, 0, 0);
    EXPECT_TRUE(vi.setCalls.empty());
}

} // namespace

} // namespace metarangetest
