// The slider and the fader box against a test product's engine (values read back through the
// editor's adapter): list snapping and wheel steps, relative drag rates, when a click jumps, the
// feedback bar's zero line, the fader row's gaps and running light, degenerate ranges and sizes,
// and the script properties. Faults look like a list that lands between entries, a slider that
// jumps under a click, a bar growing from the wrong end.

#include "gui/controls/SliderRig.h"

#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace slidertest {

using namespace sliderrig;

namespace {

// A vertical slider at (10, 10, 24, 103) without a handle: the track starts at y = 11 and is 101
// pixels long.
struct SliderOnProduct : ProductEditor {
    // Puts the slider on port 0 of an "Sl" parameter and starts the editor. Both orientations
    // share the corner (10, 10) and have a 101 pixel track, so the same arithmetic serves x and y.
    AM_View_Slider *bind(const char *inKey, bool inVertical = true) {
        auto *slider =
            editor.add<AM_View_Slider>(inVertical ? AM_Rect{10, 10, 24, 103} : AM_Rect{10, 10, 103, 24});
        slider->setVertical(inVertical);
        slider->setPortParameter(0, param("Sl", inKey));
        editor.play();
        return slider;
    }
    // Reads what the product holds rather than the slider's own copy, so an expectation on it
    // covers the whole way from mouse to engine.
    float engine(const char *inKey) { return product.value("Sl", inKey); }
    // Writes past the slider, as a change from outside would; the slider has to follow without any
    // input of its own.
    void set(const char *inKey, float inValue) { vi.setParameter(product.indexOf("Sl", inKey), &inValue); }
};

struct SnapCase {
    float share; // of the track from the bottom
    float want;
};

class SliderListSnap : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SliderListSnap, FourPositionsOfTheTrack) {
    SliderOnProduct rig;
    AM_View_Slider *slider = rig.bind("Four");
    ASSERT_TRUE(slider->isList());
    // Screen y grows downwards, so the share is turned over: 0.26 clicks at 11 + 101 * 0.74 =
    // 85.74, and 1.0 clicks at the very top, y = 11.
    const float y = 11.0f + 101.0f * (1.0f - GetParam().share);
    rig.editor.viewMan->handleMouseDown(20, y, 0);
    rig.editor.viewMan->getInput().handleMouseUp(20, y, 0, 0);
    EXPECT_EQ(rig.engine("Four"), GetParam().want);
}

// The track splits into four equal parts, not into rounded steps of 0..3: 0.24 * 4 = 0.96 gives 0,
// where rounding 0.24 * 3 = 0.72 would give 1. The full share would reach 4 and must be held at 3.
INSTANTIATE_TEST_SUITE_P(Table, SliderListSnap,
                         ::testing::Values(SnapCase{0.1f, 0}, SnapCase{0.24f, 0}, SnapCase{0.26f, 1},
                                           SnapCase{0.6f, 2}, SnapCase{0.8f, 3}, SnapCase{1.0f, 3}));

TEST(SliderList, TheWheelStepsOneAtAnyAmount) {
    SliderOnProduct rig;
    AM_View_Slider *slider = rig.bind("Four");
    rig.set("Four", 1);
    EXPECT_EQ(slider->getSliderValue(), 1.0f);
    slider->mouseWheel(20, 50, 0, 5);
    EXPECT_EQ(rig.engine("Four"), 2.0f);
    // From 2, the -7 and the -1 each take one step down and land on 0; an amount used as a
    // distance would get there with the first call alone.
    slider->mouseWheel(20, 50, 0, -7);
    slider->mouseWheel(20, 50, 0, -1);
    EXPECT_EQ(rig.engine("Four"), 0.0f);
    slider->mouseWheel(20, 50, 0, -1);
    EXPECT_EQ(rig.engine("Four"), 0.0f) << "held at the minimum";
    slider->setUpsideDown(true);
    slider->mouseWheel(20, 50, 0, -3);
    EXPECT_EQ(rig.engine("Four"), 1.0f) << "upside down turns the wheel's sign";
}

TEST(SliderList, ChoosingAValueWritesItsNameIntoTheInfoLine) {
    SliderOnProduct rig;
    AM_View_Slider *slider = rig.bind("Four");
    float value = 2;
    slider->setParameterValueFromUser(0, &value);
    const AM_ParamInfoLine &line = rig.editor.viewMan->getInfoLines().getInfoLine(0);
    EXPECT_EQ(line.control, slider);
    EXPECT_STREQ(line.title, "Four Way");
    char expected[kParameterTextSize];
    // The expected text comes from the interface's own formatter for the same value, so the test
    // does not depend on how a list entry is worded.
    rig.vi.getParameterText(rig.product.indexOf("Sl", "Four"), &value, expected);
    EXPECT_STREQ(line.text, expected);
}

// A new rig for each pass makes both drags start from the default 0.5.
TEST(SliderRelative, HalfAPercentAPixelAndAHundredthOfThatWithShift) {
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        SliderOnProduct rig;
        rig.bind("Unit");
        EXPECT_EQ(rig.engine("Unit"), 0.5f);
        // The offsets count upwards from the press and are not added together: the last one, 10,
        // gives 0.5 + 10 * 0.005 = 0.55, whereas a sum of 14 would give 0.57. With shift the same
        // ten pixels add 0.0005.
        rig.editor.drag(20, 60, {4, 10}, shift ? kShift : 0);
        EXPECT_NEAR(rig.engine("Unit"), shift ? 0.5005f : 0.55f, 1e-6);
    }
}

TEST(SliderRelative, DragsStopAtTheEnds) {
    SliderOnProduct rig;
    rig.bind("Wide");
    rig.editor.drag(20, 100, {-40});
    EXPECT_EQ(rig.engine("Wide"), 0.0f);
    // Starts a new gesture from 0. The 40 pixels lost below the minimum are not carried over, or
    // the result would fall short of 90.
    rig.editor.drag(20, 100, {90});
    EXPECT_EQ(rig.engine("Wide"), 90.0f) << "range 100: a pixel is one step (no halving on 101 pixels)";
}

TEST(SliderJumps, VerticalNeverHorizontalUntilTheWheelListAlways) {
    SliderOnProduct rig;
    AM_View_Slider *vertical = rig.bind("Unit");
    // A jump to y = 20 would give 1 - 9 / 101, about 0.91, so an unchanged 0.5 is clear proof that
    // none happened.
    rig.editor.viewMan->handleMouseDown(20, 20, 0);
    rig.editor.viewMan->getInput().handleMouseUp(20, 20, 0, 0);
    EXPECT_EQ(rig.engine("Unit"), 0.5f) << "a vertical click does not jump";
    EXPECT_TRUE(vertical->isRelative());
    // Both sliders cover x = 10 to 34, and the last click of this test, at x = 21.1, falls inside
    // both. The first one is taken away so that the horizontal slider gets the input.
    vertical->geometry().setDisposed(true, false);
    vertical->setVisible(false, -1, false);

    AM_View_Slider *horizontal = rig.bind("Unit", false);
    // 103 wide: the track starts at x = 11 and runs 101 pixels.
    rig.editor.viewMan->handleMouseDown(11 + 80, 20, 0);
    rig.editor.viewMan->getInput().handleMouseUp(11 + 80, 20, 0, 0);
    EXPECT_NEAR(rig.engine("Unit"), 80.0f / 101.0f, 1e-6) << "a horizontal click jumps";
    horizontal->mouseWheel(50, 20, 0, 10);
    EXPECT_TRUE(horizontal->isRelative());
    const float afterWheel = rig.engine("Unit");
    EXPECT_NEAR(afterWheel, 80.0f / 101.0f + 0.05f, 1e-6) << "ten units: ten pixels of relative drag";
    // A jump here would give 10.1 / 101 = 0.1, far from the 0.84 or so left by the wheel.
    rig.editor.viewMan->handleMouseDown(11 + 10.1f, 20, 0);
    rig.editor.viewMan->getInput().handleMouseUp(11 + 10.1f, 20, 0, 0);
    EXPECT_EQ(rig.engine("Unit"), afterWheel) << "after the wheel, a click no longer jumps";
}

TEST(SliderJumps, AListJumpsEvenAfterTheWheel) {
    SliderOnProduct rig;
    AM_View_Slider *slider = rig.bind("Four");
    // The wheel leaves the list at 1, so the 3 expected below can only come from the click at the
    // top of the track.
    slider->mouseWheel(20, 50, 0, 1);
    rig.editor.viewMan->handleMouseDown(20, 11, 0);
    rig.editor.viewMan->getInput().handleMouseUp(20, 11, 0, 0);
    EXPECT_EQ(rig.engine("Four"), 3.0f);
}

TEST(SliderDrawing, AFeedbackBarOnMinusOneToOneGrowsUpFromTheMiddle) {
    SliderOnProduct rig;
    AM_View_Slider *slider = rig.bind("Unit");
    // Port 1 carries the feedback value. Binding it turns the timer on, since the slider picks the
    // meter up by polling.
    slider->setPortParameter(1, rig.param("Sl", "Bi"));
    EXPECT_TRUE(slider->isTimerEnabled());
    slider->setColour(rig.editor.viewMan->getRegistry().findColourNamed("red"), 2);
    // Row 3 of the bench module is "Bi". The value is set in the module itself, so the slider
    // shows it only after the next timerTick.
    rig.product.sliders->setFloatAt(3, 0.5f);
    slider->timerTick();
    EXPECT_EQ(slider->getFeedbackValue(), 0.5f);
    RecordingContext context(200, 200);
    slider->draw(&context);
    // Inner rectangle (11, 11, 22, 101): the zero line at 11 + 101 - 101 / 2, the bar a quarter up.
    char want[96];
    // The zero line is at 11 + 50.5 = 61.5. A value of 0.5 is a quarter of the 2 wide range, so
    // the bar is 101 / 4 = 25.25 long and its top lies at 36.25.
    std::snprintf(want, sizeof want, "fillRect %g %g %g %g", 11.0, 61.5 - 25.25, 22.0, 25.25);
    EXPECT_NE(std::find(context.log.begin(), context.log.end(), want), context.log.end()) << want;
    rig.product.sliders->setFloatAt(3, -1.0f);
    slider->timerTick();
    context.log.clear();
    slider->draw(&context);
    // For -1 the bar hangs from the zero line: 61.5 + 50.5 = 112, the lower end of the track.
    std::snprintf(want, sizeof want, "fillRect %g %g %g %g", 11.0, 61.5, 22.0, 50.5);
    EXPECT_NE(std::find(context.log.begin(), context.log.end(), want), context.log.end())
        << "down for negatives";
}

TEST(SliderDegenerate, EqualEndsOrAHandleLongerThanTheSliderDrawAndMapNothing) {
    ControlsViewInterface vi;
    ControlsEditor editor(&vi);
    auto *same = editor.add<AM_View_Slider>({0, 0, 103, 24});
    same->readProperty("direction", 0, "horizontal");
    same->setPortParameter(0, vi.findParameter("Deg", "Same"));
    // With a bar colour set, a missing bar is due to the equal ends and not to a missing colour.
    same->setColour(editor.viewMan->getRegistry().findColourNamed("red"), 2);
    RecordingContext context(200, 200);
    same->draw(&context);
    EXPECT_EQ(same->position(), 0.0f);
    // Searching backwards from position 0 can only match at the start of the line, so this tests
    // for a prefix.
    for (const std::string &line : context.log)
        EXPECT_NE(line.rfind("fillRect", 0), 0u) << "no bar for equal ends";
    editor.play();
    same->mouseDown(50, 10, 0);
    same->mouseDrag(90, 10, 0);
    EXPECT_EQ(same->getSliderValue(), 5.0f);

    // A handle four times the slider's length: its travel is negative.
    auto *longHandle = editor.add<AM_View_Slider>({0, 40, 24, 40});
    longHandle->readProperty("direction", 0, "horizontal");
    longHandle->setPortParameter(0, vi.findParameter("Deg", "Unit"));
    knobrig::SpyGraphic handle("handle");
    handle.setWidth(100);
    handle.setHeight(40);
    longHandle->setGraphic(&handle, 2);
    longHandle->draw(&context);
    EXPECT_EQ(longHandle->getHandleLength(), 100.0f);
    // Forgets earlier calls so that the loop below sees only what the drag sends. The loop also
    // holds if the drag sends nothing.
    vi.setCalls.clear();
    longHandle->mouseDrag(20, 50, 0);
    EXPECT_EQ(longHandle->getSliderValue(), 0.0f);
    for (const auto &call : vi.setCalls)
        EXPECT_EQ(call.value, 0.0f) << "only the unchanged value is sent";
    // The handle is a local declared after the editor and is destroyed before it, so the slider
    // must let go of the pointer first.
    longHandle->setGraphic(nullptr, 2);
}

TEST(SliderScript, DirectionAndOrderRoundTrip) {
    ControlsViewInterface vi;
    ControlsEditor editor(&vi);
    auto *slider = editor.add<AM_View_Slider>({0, 0, 24, 103});
    slider->readProperty("order", 0, "upsideDown");
    slider->readProperty("direction", 0, "sideways");
    EXPECT_FALSE(slider->isVertical()) << "any text but vertical is horizontal";
    EXPECT_TRUE(slider->isUpsideDown());
    char *text = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&text, &size);
    slider->writeControl(file);
    // The stream's buffer and size are only valid once it is flushed or closed, so the text is
    // read after this. The buffer then belongs to the caller and is freed below.
    std::fclose(file);
    const std::string written(text, size);
    std::free(text);
    // Direction is written before order although the two were read the other way round. The name
    // "Slider 0" relies on the editor restarting the instance numbers.
    EXPECT_NE(written.find("\nPROPERTY control='Slider 0' name='direction' id='0' value='horizontal'"
                           "\nPROPERTY control='Slider 0' name='order' id='0' value='upsideDown'"),
              std::string::npos)
        << written;
    auto *copy = editor.add<AM_View_Slider>({0, 0, 24, 103});
    slider->copySettingsTo(copy);
    EXPECT_FALSE(copy->isVertical());
    EXPECT_TRUE(copy->isUpsideDown());
}

// ---- Fader box ----------------------------------------------------------------------------------

struct FaderRow : ProductEditor {
    // Port 0 takes the running step and port n + 1 drives fader n, so here "Unit" is fader 0 and
    // "Wide" is fader 1.
    AM_View_FaderBox *box = nullptr;
    FaderRow() {
        box = editor.add<AM_View_FaderBox>({0, 0, 161, 103});
        box->setPortParameter(0, param("Sl", "Step"));
        box->setPortParameter(1, param("Sl", "Unit"));
        box->setPortParameter(2, param("Sl", "Wide"));
        editor.play();
    }
};

TEST(FaderBox, AClickInAGapChangesNothingAndACellSetsItsFader) {
    FaderRow rig;
    // Cells are 159 / 16 wide from x = 1.5: cell 0 ends at 10.4375, cell 1 starts at 11.4375.
    EXPECT_EQ(rig.box->faderAt(10.4f, 50), 0);
    // A cell is spaced 9.9375 pixels from the next but is only 8.9375 wide; the pixel between them
    // belongs to no fader and answers -1.
    EXPECT_EQ(rig.box->faderAt(11.0f, 50), -1);
    EXPECT_EQ(rig.box->faderAt(11.5f, 50), 1);
    rig.box->mouseDown(11.0f, 20, 0);
    EXPECT_TRUE(rig.vi.setCalls.empty());
    // Cell 1 (Wide, 0..100) from y = 1 over 101 pixels: a quarter down gives 75.
    rig.box->mouseDown(15, 1 + 101 * 0.25f, 0);
    EXPECT_NEAR(rig.product.value("Sl", "Wide"), 75.0f, 1e-4);
    EXPECT_EQ(*static_cast<const float *>(rig.box->fetchParameterValue(2)), rig.box->getFaderValue(1))
        << "each port answers its own fader";
    EXPECT_FALSE(rig.box->mouseDown(15, 20, kContext));
}

TEST(FaderBox, TheStepValueModuloSixteenLightsItsFader) {
    FaderRow rig;
    // Row 4 is "Step". The fraction is cut off before the modulo: 17.9 becomes 17 and lights fader
    // 1, while rounding to 18 would light fader 2.
    rig.product.sliders->setFloatAt(4, 17.9f);
    rig.box->timerTick();
    EXPECT_EQ(rig.box->getHighlighted(), 1);
    rig.product.sliders->setFloatAt(4, 31.0f);
    rig.box->timerTick();
    EXPECT_EQ(rig.box->getHighlighted(), 15);
}

TEST(FaderBox, TheLitFadersBarIsAtLeastAPixelAndEqualEndsDrawNone) {
    knobrig::KnobViewInterface vi;
    ControlsEditor editor(&vi);
    auto *box = editor.add<AM_View_FaderBox>({0, 0, 161, 103});
    box->setColour(editor.viewMan->getRegistry().findColourNamed("white"), 2);
    box->setColour(editor.viewMan->getRegistry().findColourNamed("red"), 3);
    vi.engineSet(vi.idOf("Mod1", "Step"), 0.0f);
    box->setPortParameter(0, vi.findParameter("Mod1", "Step"));
    box->timerTick();
    ASSERT_EQ(box->getHighlighted(), 0);
    RecordingContext context(200, 200);
    box->draw(&context);
    // Fader 0 at 0: a bar of no length, grown to a pixel about the zero line (y = 1 + 1 + 99).
    char want[96];
    const AM_Rect c = box->cell(0);
    // The zero line is at y = 101, and the one pixel bar is centred on it, from 100.5 to 101.5.
    // The bar is inset by a pixel on each side of its cell.
    std::snprintf(want, sizeof want, "fillRect %g %g %g %g", c.x + 1, 101.0 - 0.5, c.w - 2, 1.0);
    EXPECT_NE(std::find(context.log.begin(), context.log.end(), want), context.log.end()) << want;
    int bars = 0;
    for (const std::string &line : context.log)
        bars += line.rfind("fillRect", 0) == 0;
    EXPECT_EQ(bars, 16) << "every fader draws its bar (length 0 but the lit one)";
}

TEST(FaderBox, DirectionRoundTripsAndOnlySixteenFadersClone) {
    knobrig::KnobViewInterface vi;
    ControlsEditor editor(&vi);
    auto *box = editor.add<AM_View_FaderBox>({0, 0, 161, 103});
    EXPECT_NE(dynamic_cast<AM_View_FaderBox *>(box->clone(false, nullptr, 0, 0)), nullptr) << "sixteen faders clone";
    box->readProperty("direction", 0, "horizontal");
    EXPECT_FALSE(box->isVertical());
    AM_View_FaderBox eight(editor.viewMan.get(), {0, 0, 80, 40}, 8);
    EXPECT_EQ(eight.clone(false, nullptr, 0, 0), nullptr) << "eight faders never clone";
    // One port for each of the eight faders plus port 0 for the step.
    EXPECT_EQ(eight.ports().getNumPorts(), 9);
}

} // namespace

} // namespace slidertest
