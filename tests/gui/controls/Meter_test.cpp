// The level meter: frame-based and threshold redraws, marker blobs with and without a divisor,
// running-light chains built by cloning, dimming, the poll rhythm of unchanged blobs, the module
// re-announcement and its skipped rows, and the script flags that switch on by their key alone.
// Faults look like a frozen meter, a marker off its place, a lamp lit outside its interval.

#include "gui/controls/SliderRig.h"

#include "support/LogCapture.h"
#include "support/SoftwareContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace metertest {

using namespace sliderrig;

namespace {

struct MeterEditor {
    ControlsViewInterface vi;
    ControlsEditor editor{&vi};
    // The port decides how the meter reads its parameter: in these tests 0 is a single level, 1 a
    // blob of markers and 2 a blob of surround cells.
    AM_View_Meter *meter(const char *inKey, int inPort = 0) {
        auto *m = editor.add<AM_View_Meter>({0, 0, 103, 16});
        m->setPortParameter(inPort, vi.findParameter("Mtr", inKey));
        return m;
    }
    int id(const char *inKey) { return vi.idOf("Mtr", inKey); }
    // A multi-frame graphic of n stub frames, owned by the manager.
    AM_Graphic *frames(int inCount) {
        auto *strip = new AM_MultiFrameGraphic(editor.viewMan.get(), 0);
        // The frame count is part of the name, so strips of different lengths do not share a name
        // in the registry.
        strip->setName(("Frames" + std::to_string(inCount)).c_str());
        for (int i = 0; i < inCount; ++i)
            strip->addFrame(new StubGraphic(("f" + std::to_string(i)).c_str()));
        editor.viewMan->getRegistry().addGraphic(strip);
        return strip;
    }
    static std::string written(AM_ViewControl *inControl) {
        char *text = nullptr;
        size_t size = 0;
        // The memory stream allocates the buffer itself. Its pointer and size are only dependable
        // after a flush or close, so the string is built after fclose, and the buffer then has to
        // be freed by the caller.
        FILE *file = open_memstream(&text, &size);
        inControl->writeControl(file);
        std::fclose(file);
        std::string out(text, size);
        std::free(text);
        return out;
    }
};

// Keeps the filled rectangles in drawing order and drops all other logged calls. Searching
// backwards from position 0 can only match at the start of a line, which makes it a prefix test.
std::vector<std::string> fills(const RecordingContext &inContext) {
    std::vector<std::string> out;
    for (const std::string &line : inContext.log)
        if (line.rfind("fillRect", 0) == 0)
            out.push_back(line);
    return out;
}

TEST(MeterRedraw, ATenFrameGraphicRedrawsOnAFrameChangeOnly) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Lvl");
    meter->setGraphic(rig.frames(10), 1);
    // Set directly on the control, so that the first tick has a known shown value to compare with.
    float start = 0.05f;
    meter->setParameterValue(0, &start);
    rig.vi.engineSet(rig.id("Lvl"), 0.06f);
    meter->timerTick();
    // The numbers fit value * 9 rounded to the nearest frame: 0.05 gives 0.45 and frame 0, 0.06
    // gives 0.54 and frame 1, 0.10 gives 0.9 and again frame 1.
    EXPECT_EQ(meter->getMeterValue(), 0.06f) << "frame 0 to frame 1";
    rig.vi.engineSet(rig.id("Lvl"), 0.10f);
    meter->timerTick();
    // The meter keeps the value it last showed, so 0.06 here means that the new engine value
    // caused no redraw.
    EXPECT_EQ(meter->getMeterValue(), 0.06f) << "still frame 1";
}

TEST(MeterRedraw, WithoutFramesAHundredthDecidesAndOneFrameCountsAsNone) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Lvl");
    // A strip of one frame could never report a frame change, so the meter has to fall back to the
    // plain threshold.
    meter->setGraphic(rig.frames(1), 1);
    rig.vi.engineSet(rig.id("Lvl"), 0.05f);
    meter->timerTick();
    EXPECT_EQ(meter->getMeterValue(), 0.05f);
    // 0.055 is only 0.005 away from the shown value, less than the hundredth needed.
    rig.vi.engineSet(rig.id("Lvl"), 0.055f);
    meter->timerTick();
    EXPECT_EQ(meter->getMeterValue(), 0.05f);
}

TEST(MeterMarkers, DivisorZeroLogsAndPutsByte127AtHalfAnd255DrawsNothing) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Multi", 1);
    meter->setColour(rig.editor.viewMan->getRegistry().findColourNamed("red"), 2);
    // Byte 8 is the divisor, here 0. A marker byte of 255 stands for no marker, so only the first
    // byte may give a bar.
    rig.vi.engineBlob("Mtr", "Multi", {127, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0});
    meter->timerTick();
    // The capture starts after the tick, so the message has to come from drawing.
    LogCapture log;
    RecordingContext context(200, 50);
    meter->draw(&context);
    EXPECT_TRUE(log.contains("div not set - 0"));
    char want[64];
    // A marker is one pixel wide, which leaves 103 - 1 = 102 pixels of travel, and half of that is
    // 51. The text is formatted with %g to match the context's log lines.
    std::snprintf(want, sizeof want, "fillRect %g %g %g %g", 51.0, 0.0, 1.0, 16.0);
    EXPECT_EQ(fills(context), std::vector<std::string>{want});
}

TEST(MeterMarkers, ADivisorPlacesMarkersAlongAVerticalMeter) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Multi", 1);
    meter->readProperty("direction", 0, "vertical");
    meter->setColour(rig.editor.viewMan->getRegistry().findColourNamed("red"), 2);
    // With a divisor of 100 in byte 8, a byte of 0 is a real marker at the bottom end and 100 one
    // at the top. Only the bytes of 255 are left out.
    rig.vi.engineBlob("Mtr", "Multi", {0, 50, 100, 255, 255, 255, 255, 255, 100, 0, 0, 0});
    meter->timerTick();
    EXPECT_EQ(meter->getDivisor(), 100);
    RecordingContext context(200, 50);
    meter->draw(&context);
    // (1 - b / 100) * 15 from the top; markers 2 and 3 keep marker 1's colour.
    EXPECT_EQ(fills(context), (std::vector<std::string>{"fillRect 0 15 103 1", "fillRect 0 7.5 103 1",
                                                        "fillRect 0 0 103 1"}));
}

TEST(MeterLamps, FourClonedLampsLightOnlyStepTwoAtTwoAndAHalf) {
    MeterEditor rig;
    AM_View_Meter *first = rig.meter("Run");
    first->readProperty("RunningLight", 0, "Yes");
    std::vector<AM_View_Meter *> lamps{first};
    for (int i = 0; i < 3; ++i) {
        auto *clone = rig.editor.add<AM_View_Meter>({0, 20.0f * static_cast<float>(i + 1), 103, 16});
        // Each clone is made from the lamp before it, not from the first one. Copying moves the
        // step on by one, so the chain counts 0, 1, 2, 3.
        lamps.back()->copySettingsTo(clone);
        lamps.push_back(clone);
    }
    rig.vi.engineSet(rig.id("Run"), 2.5f);
    for (size_t i = 0; i < lamps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lamps[i]->getRunningStep(), static_cast<float>(i));
        // The clone takes over the bound parameter as well, so the whole chain follows one value.
        EXPECT_EQ(lamps[i]->getParamInfo(0), rig.vi.findParameter("Mtr", "Run"));
        lamps[i]->setColour(rig.editor.viewMan->getRegistry().findColourNamed("red"), 2);
        lamps[i]->timerTick();
        RecordingContext context(200, 100);
        lamps[i]->draw(&context);
        // A lamp covers the interval from its step up to one unit further. 2.5 lies in 2..3, so
        // only the lamp with step 2 draws a bar.
        EXPECT_EQ(fills(context).size(), i == 2 ? 1u : 0u);
    }
}

// Counts the values the meter shows (each one redraws it).
class CountingMeter : public AM_View_Meter {
  public:
    using AM_View_Meter::AM_View_Meter;
    // Counts first and then passes the value on unchanged, so the lamp behaves like a plain meter.
    // It works because a tick hands a value to be shown to this virtual method.
    void setParameterValue(int inPort, const void *inValue) override {
        ++shown;
        AM_View_Meter::setParameterValue(inPort, inValue);
    }
    int shown = 0;
};

TEST(MeterLamps, DimmingNoStillDimsAndEveryChangeInsideRedraws) {
    MeterEditor rig;
    auto *lamp = rig.editor.add<CountingMeter>({0, 0, 103, 16});
    lamp->setPortParameter(0, rig.vi.findParameter("Mtr", "Run"));
    lamp->readProperty("RunningLight", 0, "Yes");
    lamp->readProperty("runningStep", 0, "2");
    lamp->readProperty("Dimming", 0, "No");
    EXPECT_TRUE(lamp->isDimming());
    EXPECT_FLOAT_EQ(lamp->lampLevel(2.0f), 1.0f);
    // The level falls in a straight line across the lamp's interval: 1 - (2.75 - 2) = 0.25.
    EXPECT_FLOAT_EQ(lamp->lampLevel(2.75f), 0.25f);
    // Values shown while the lamp was being set up do not count.
    lamp->shown = 0;
    for (const float v : {2.5f, 2.7f, 3.5f, 3.7f}) {
        rig.vi.engineSet(rig.id("Run"), v);
        lamp->timerTick();
    }
    EXPECT_EQ(lamp->shown, 3) << "lit, dimmed further, off; nothing while it stays off";
    // 3.7 was never passed to setParameterValue, yet the meter holds it. Values are followed while
    // the lamp is off, only the redraw is saved.
    EXPECT_EQ(lamp->getMeterValue(), 3.7f);
}

TEST(MeterPolling, AnUnchangedBlobIsReadEveryFifthTickAChangingOneEveryTick) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Surr", 2);
    const int id = rig.id("Surr");
    // Reads made while binding are discarded, so the count starts with the first tick.
    rig.vi.reads[id] = 0;
    for (int tick = 0; tick < 11; ++tick)
        meter->timerTick();
    EXPECT_EQ(rig.vi.reads[id], 3) << "ticks 1, 6 and 11";
    // These are ticks 12 to 15, none of which is due to read. The next read falls on tick 16, the
    // first one of the loop below.
    for (int tick = 0; tick < 4; ++tick)
        meter->timerTick();
    rig.vi.reads[id] = 0;
    for (int tick = 0; tick < 4; ++tick) {
        // The blob differs on every tick. The due read on tick 16 sees the first change, and from
        // then on each tick reads, which gives four reads in four ticks.
        rig.vi.engineBlob("Mtr", "Surr", {static_cast<uint8_t>(tick + 1), 0x0F, 0, 0, 0, 0, 0, 0});
        meter->timerTick();
    }
    EXPECT_EQ(rig.vi.reads[id], 4);
    EXPECT_EQ(meter->getCells()[0], 4);
}

TEST(MeterSurround, EachChannelDrawsItsUpperAndLowerCell) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Surr", 2);
    knobrig::SpyGraphic cells("cells");
    meter->setGraphic(&cells, 1);
    // Each byte holds two cells, the upper one in its high four bits and the lower one in its low
    // four. 0x53 becomes 5/15 and 3/15, and eight bytes make sixteen cells.
    rig.vi.engineBlob("Mtr", "Surr", {0xF0, 0x0F, 0x53, 0, 0, 0, 0, 0});
    meter->timerTick();
    RecordingContext context(200, 50);
    meter->draw(&context);
    // Stops the test here if cells are missing, since the lines below index into the list.
    ASSERT_EQ(cells.calls.size(), 16u);
    EXPECT_FLOAT_EQ(cells.calls[0].value, 1.0f);
    EXPECT_FLOAT_EQ(cells.calls[1].value, 0.0f);
    EXPECT_FLOAT_EQ(cells.calls[3].value, 1.0f);
    EXPECT_FLOAT_EQ(cells.calls[4].value, 5.0f / 15.0f);
    EXPECT_FLOAT_EQ(cells.calls[5].value, 3.0f / 15.0f);
    // Cells of int((103 + 7) / 8) = 13 by int(16 / 2) = 8.
    EXPECT_EQ(cells.rects[5].x, 26.0f);
    EXPECT_EQ(cells.rects[5].y, 8.0f);
    EXPECT_EQ(cells.rects[5].w, 13.0f);
    meter->setGraphic(nullptr, 1);
}

TEST(MeterModuleUpdate, ReannouncesItsModuleButMetersAndFlaggedRows) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Lvl");
    meter->readProperty("ModuleUpdate", 0, "Yes");
    rig.vi.announced.clear();
    rig.vi.engineSet(rig.id("Lvl"), 0.5f);
    // Cleared again after the engine change, so that only announcements made by the tick are
    // compared.
    rig.vi.announced.clear();
    meter->timerTick();
    std::vector<int> want;
    // The meter's own row Lvl and the row Run must not appear. Comparing whole vectors checks the
    // order of the announcements too.
    for (const char *key : {"Multi", "Surr", "A", "E"})
        want.push_back(rig.id(key));
    EXPECT_EQ(rig.vi.announced, want);
    rig.vi.announced.clear();
    meter->timerTick();
    EXPECT_TRUE(rig.vi.announced.empty()) << "only on a change";
}

TEST(MeterScript, EveryKeyRoundTrips) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.meter("Run");
    for (const char *key : {"ModuleUpdate", "Dimming", "RunningLight"})
        meter->readProperty(key, 0, "Yes");
    meter->readProperty("direction", 0, "vertical");
    meter->readProperty("runningStep", 0, "1.25");
    meter->readProperty("runningRange", 0, "0.5");
    const std::string text = MeterEditor::written(meter);
    // Whatever is written ahead of the direction line is cut off, so the comparison covers the
    // meter's own properties.
    const std::string own = text.substr(text.find("\nPROPERTY control='Meter 0' name='direction'"));
    EXPECT_EQ(own, "\nPROPERTY control='Meter 0' name='direction' id='0' value='vertical'"
                   "\nPROPERTY control='Meter 0' name='ModuleUpdate' id='0' value='Yes'"
                   "\nPROPERTY control='Meter 0' name='Dimming' id='0' value='Yes'"
                   "\nPROPERTY control='Meter 0' name='RunningLight' id='0' value='Yes'"
                   "\nPROPERTY control='Meter 0' name='runningStep' id='0' value='1.25'"
                   "\nPROPERTY control='Meter 0' name='runningRange' id='0' value='0.50'");
    // The copy is fed the values exactly as they were written, such as 0.50 for 0.5, so its output
    // must match apart from the control's name.
    auto *copy = rig.editor.add<AM_View_Meter>({0, 0, 103, 16});
    for (const char *key : {"ModuleUpdate", "Dimming", "RunningLight"})
        copy->readProperty(key, 0, "Yes");
    copy->readProperty("direction", 0, "vertical");
    copy->readProperty("runningStep", 0, "1.25");
    copy->readProperty("runningRange", 0, "0.50");
    std::string again = MeterEditor::written(copy);
    again = again.substr(again.find("\nPROPERTY control='Meter 1' name='direction'"));
    // The loop ends because the replacement no longer contains the text searched for. Both names
    // have seven characters.
    for (size_t at; (at = again.find("Meter 1")) != std::string::npos;)
        again.replace(at, 7, "Meter 0");
    EXPECT_EQ(again, own);
    auto *fresh = rig.editor.add<AM_View_Meter>({0, 0, 103, 16});
    // Two vertical meters already exist, so this also shows that the direction is kept per meter.
    EXPECT_FALSE(fresh->isVertical()) << "a new meter is horizontal";
}

TEST(MeterDegenerate, EqualEndsDrawNoBar) {
    MeterEditor rig;
    AM_View_Meter *meter = rig.editor.add<AM_View_Meter>({0, 0, 103, 16});
    // A copy is changed, so the interface's own row keeps its range. With both ends equal the span
    // is zero and no ratio can be formed from it.
    ParamInfo same = *rig.vi.findParameter("Mtr", "Lvl");
    same.maxValue = same.minValue;
    meter->setPortParameter(0, &same);
    meter->setColour(rig.editor.viewMan->getRegistry().findColourNamed("red"), 2);
    RecordingContext context(200, 50);
    meter->draw(&context);
    EXPECT_TRUE(fills(context).empty());
    // The descriptor is a local that dies before the rig, so the port has to be released first.
    meter->setPortParameter(0, nullptr);
}

// A range without zero (the parameter core's 1..2 meters): the bar grows from zero, left of the
// box, and stays inside the box all the same.
TEST(MeterDegenerate, ARangeWithoutZeroDrawsInsideTheBox) {
    MeterEditor rig;
    // The box covers x 40 to 99 and y 10 to 17 of a 120 by 30 surface, which leaves room on every
    // side for stray pixels to show up.
    AM_View_Meter *meter = rig.editor.add<AM_View_Meter>({40, 10, 60, 8});
    ParamInfo oneToTwo = *rig.vi.findParameter("Mtr", "Lvl");
    oneToTwo.minValue = 1.0f;
    oneToTwo.maxValue = 2.0f;
    meter->setPortParameter(0, &oneToTwo);
    meter->setColour(rig.editor.viewMan->getRegistry().findColourNamed("red"), 2);
    // On a linear scale zero lies one whole span below 1, so the bar starts about one box width to
    // the left of x = 40 and must be cut at the edge.
    const float value = 1.5f;
    meter->setParameterValue(0, &value);
    SoftwareContext context(120, 30);
    context.beginDraw();
    meter->draw(&context);
    int inside = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            // The buffer holds rows of 120 pixels with four bytes each. A pixel counts as painted
            // as soon as one of its bytes is not zero.
            const uint8_t *p = context.getBuffer() + (size_t(y) * 120 + size_t(x)) * 4;
            const bool painted = p[0] || p[1] || p[2] || p[3];
            const bool inBox = x >= 40 && x < 100 && y >= 10 && y < 18;
            EXPECT_TRUE(!painted || inBox) << "painted at " << x << ", " << y;
            inside += painted && inBox ? 1 : 0;
            if (painted && !inBox)
                return;
        }
    // Without this check a meter that drew nothing at all would pass the loop above.
    EXPECT_GT(inside, 0) << "the bar shows";
    meter->setPortParameter(0, nullptr);
}

} // namespace

} // namespace metertest
