// The step editor: the fresh row from the editors' own random sequence, strokes, the step-count
// list of the mapper against the LFO's count, the mapping of 128 steps at the default size, hostile
// counts and blobs, the info line, the trace, the stale-anchor fault and the menu commands.

#include "gui/editors/EditorRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace genericsteptest {

using namespace editorrig;

namespace {

// The recurrence as the stored sequence defines it: a += 859219139; b = (b xor 0x8C52F) + a;
// u = the float of exponent 1.0 and the low 23 bits of b, minus 1.
std::vector<float> recurrence(int inCount) {
    // Both words start at 0, the state after a reset, so this matches the editor only if its
    // sequence was reset just before.
    uint32_t a = 0, b = 0;
    std::vector<float> out;
    for (int i = 0; i < inCount; ++i) {
        a += 859219139u;
        // a has to be advanced first, since the new a goes into b. Both sums wrap modulo 2^32 by
        // design.
        b = (b ^ 0x8C52Fu) + a;
        // The result lies in [0, 1): the 23 bits fill the mantissa of a float from 1 up to 2, and
        // 1 is taken off.
        out.push_back(std::bit_cast<float>(0x3F800000u | (b & 0x7FFFFFu)) - 1.0f);
    }
    return out;
}

// An editor with the step view bound to one module's parameters. Passing a null module leaves the
// ports unbound, so that a test can bind them itself.
struct Rig {
    Editor e;
    AM_View_GenericStep *gs = nullptr;
    // The id of the step row's parameter; it stays -1 until a module is bound, and sent and sends
    // are of use only after that.
    int steps = -1;

    explicit Rig(const char *inModule = "LFO1", AM_Rect inBounds = {10, 10, 132, 68}) {
        gs = e.add<AM_View_GenericStep>(inBounds);
        if (!inModule)
            return;
        steps = e.id(inModule, "Stps");
        gs->setPortParameter(AM_View_GenericStep::kSteps, e.param(inModule, "Stps"));
        gs->setPortParameter(AM_View_GenericStep::kMeter, e.param(inModule, "Run"));
        // The mapper names its count parameter differently from the other modules, and its value
        // is an index into a list instead of a count.
        const bool mapper = std::strcmp(inModule, "MMap1") == 0;
        gs->setPortParameter(AM_View_GenericStep::kNumSteps, e.param(inModule, mapper ? "Num" : "Nstp"));
        // Calls made while binding are dropped, so that sends counts only what the test causes.
        e.vi.setCalls.clear();
    }
    // Sets the row from outside, as if a preset had been loaded. Short input is padded with zeros
    // and long input cut to the size of the LFO row, so this helper fits rigs on LFO1 only.
    void pushSteps(const std::vector<float> &inValues) {
        // maxValue of this parameter is the block's size in bytes, so a quarter of it is the
        // number of floats.
        std::vector<float> block(size_t(e.param("LFO1", "Stps")->maxValue / 4), 0.0f);
        std::copy(inValues.begin(), inValues.begin() + std::min(inValues.size(), block.size()),
                  block.begin());
        e.vi.setParameter(steps, block.data());
        // The push itself must not count as a send by the editor.
        e.vi.setCalls.clear();
    }
    // Reads the row as the parameter store holds it, not the view's own copy. inCount must not
    // exceed the floats in that block.
    std::vector<float> sent(int inCount) const {
        std::vector<float> out(static_cast<size_t>(inCount));
        std::memcpy(out.data(), e.vi.blockOf(steps).data(), sizeof(float) * size_t(inCount));
        return out;
    }
    // Counts only calls for the step row; calls for the step count or other parameters are left
    // out.
    int sends() const {
        int count = 0;
        for (const auto &call : e.vi.setCalls)
            count += call.id == steps;
        return count;
    }
    // The screen point of step i's centre at a value.
    AM_Point point(int inStep, float inValue) const {
        // Value 1 is the top of the plot, 0 its middle and -1 its bottom. With steps 7 pixels
        // wide, step 2 has its centre 17.5 pixels from the left edge.
        const AM_Rect plot = gs->plotRect();
        return {plot.x + (float(inStep) + 0.5f) * gs->stepWidth(),
                plot.y + plot.h / 2 - plot.h / 2 * inValue};
    }
};

} // namespace

TEST(GenericStep, AFreshEditorShowsSixteenBarsOfTheRecurrenceAndLeavesTheEnginesSequenceAlone) {
    // The shared state gets two recognisable words, so any draw from it while the view is built
    // would change them.
    AM_SharedRandom::reset({0x1234u, 0x5678u});
    Editor e;
    // Has to come before the view is added, because the fresh row is drawn when the view is made.
    AM_View_GenericStep::resetRandom();
    auto *gs = e.add<AM_View_GenericStep>({0, 0, 132, 68});
    EXPECT_EQ(AM_SharedRandom::state().s1, 0x1234u);
    EXPECT_EQ(AM_SharedRandom::state().s2, 0x5678u);
    // Puts the shared sequence back so that later tests don't inherit these words.
    AM_SharedRandom::reset();
    EXPECT_STREQ(gs->getTypeName(), "GenericStep");
    const std::vector<float> u = recurrence(128);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(gs->values()[i], 2.0f * u[size_t(i)] - 1.0f) << i;
    EXPECT_EQ(gs->activeSteps(), 16);
    EXPECT_EQ(gs->style(), 2);
    e.colourOnly(gs, {"Line"});
    PaintRecorder context;
    gs->draw(&context);
    // One fill per active step: the row holds 128 values, but only 16 of them are drawn.
    EXPECT_EQ(context.fillsIn(gs->getColour(3)).size(), 16u);
}

TEST(GenericStep, AFastStrokeFillsAStraightRamp) {
    Rig rig;
    rig.e.vi.engineSet(rig.e.id("LFO1", "Nstp"), 16);
    rig.pushSteps(std::vector<float>(32, 0.0f));
    // The pointer jumps eight steps in a single drag event, so the steps between must be filled in
    // by the view. The values rise by 1 / 8 = 0.125 per step.
    const AM_Point from = rig.point(2, -0.5f), to = rig.point(10, 0.5f);
    ASSERT_TRUE(rig.gs->mouseDown(from.x, from.y, 0));
    rig.gs->mouseDrag(to.x, to.y, 0);
    rig.gs->mouseUp(to.x, to.y, 0);
    const std::vector<float> sent = rig.sent(32);
    for (int i = 2; i <= 10; ++i)
        EXPECT_NEAR(sent[size_t(i)], -0.5f + 0.125f * float(i - 2), 1e-5f) << i;
    // The steps just before and after the ramp must keep their 0.
    EXPECT_EQ(sent[1], 0.0f);
    EXPECT_EQ(sent[11], 0.0f);
}

TEST(GenericStep, TheMappersListGivesTableCountsAndTheLfosCountIsTheValue) {
    Rig mapper("MMap1");
    EXPECT_TRUE(mapper.gs->usesTable());
    // Index 17 is the last entry of the table and stands for 128 steps.
    EXPECT_EQ(mapper.gs->activeSteps(), 128); // "Num" 17 by default
    const int num = mapper.e.id("MMap1", "Num");
    const int table[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32, 48, 64, 96, 128};
    for (int index = 0; index < 18; ++index) {
        mapper.e.vi.engineSet(num, float(index));
        EXPECT_EQ(mapper.gs->activeSteps(), table[index]);
    }
    // The scripted choice must be in place before the press, because the menu opens and is
    // answered inside mouseDown.
    mapper.e.viewMan->choices = {"24"};
    mapper.gs->mouseDown(20, 20, 2);
    const auto &items = mapper.e.viewMan->menus.back();
    EXPECT_EQ(items.back(), "128");
    // The menu text is a count, but the parameter receives its index: 24 is entry 12.
    EXPECT_EQ(mapper.e.vi.valueOf(num), 12.0f);
    EXPECT_EQ(mapper.gs->activeSteps(), 24);

    Rig lfo("LFO1");
    EXPECT_FALSE(lfo.gs->usesTable());
    const int nstp = lfo.e.id("LFO1", "Nstp");
    for (int count : {2, 7, 32}) {
        lfo.e.vi.engineSet(nstp, float(count));
        EXPECT_EQ(lfo.gs->activeSteps(), count);
    }
    lfo.gs->mouseDown(20, 20, 2);
    // The LFO's count isn't chosen from a list, so its menu must not offer the step counts.
    for (const std::string &text : lfo.e.viewMan->menus.back())
        EXPECT_NE(text, "128");
    EXPECT_EQ(lfo.e.viewMan->menus.back().size(), 14u); // copy, -, five commands, -, six quantizes
}

TEST(GenericStep, OneHundredTwentyEightStepsAtTheDefaultSizeMapEveryPressInsideTheRow) {
    Rig rig("MMap1");
    ASSERT_EQ(rig.gs->activeSteps(), 128);
    const AM_Rect plot = rig.gs->plotRect(); // 122 pixels: less than one pixel per step
    // 122 / 128 = 0.953, so the width stays fractional here. Rounded down to whole pixels it would
    // be 0.
    EXPECT_NEAR(rig.gs->stepWidth(), 122.0f / 128.0f, 1e-6f);
    int last = -1;
    // Quarter-pixel moves are finer than a step, so the index must never run backwards and must
    // reach 127 by the end.
    for (float x = plot.x; x < plot.x + plot.w; x += 0.25f) {
        int step;
        float value;
        rig.gs->pointToStep(x, plot.y + 10, &step, &value);
        EXPECT_GE(step, 0);
        EXPECT_LE(step, 127);
        EXPECT_GE(step, last);
        last = step;
    }
    EXPECT_EQ(last, 127);
    // The last step must begin inside the plot, or it could be neither seen nor grabbed.
    EXPECT_LT(rig.gs->stepGeometry(127).x, plot.x + plot.w);
    // A press on the right end edits the last step.
    ASSERT_TRUE(rig.gs->mouseDown(plot.x + plot.w - 0.2f, plot.y + 2, 0));
    rig.gs->mouseUp(plot.x + plot.w - 0.2f, plot.y + 2, 0);
    EXPECT_EQ(rig.gs->lastEditedStep(), 127);
    PaintRecorder context;
    rig.e.colourAll(rig.gs);
    // Nothing is asserted about this picture; drawing bars narrower than a pixel only has to
    // finish.
    rig.gs->draw(&context);
}

TEST(GenericStep, HostileStepCountsAndOversizeBlobsStayInsideTheRow) {
    Rig lfo("LFO1");
    const int nstp = lfo.e.id("LFO1", "Nstp");
    struct Case {
        // Counts are limited to 1..32 for this row, and NaN gives 1. The huge 1e30 must be limited
        // before it becomes an int, since that conversion would be undefined.
        float value;
        int want;
    } cases[] = {{40, 32},    {-5, 1}, {0, 1}, {std::numeric_limits<float>::quiet_NaN(), 1},
                 {1e30f, 32}, {17, 17}};
    for (const Case &c : cases) {
        lfo.e.vi.engineSet(nstp, c.value);
        EXPECT_EQ(lfo.gs->activeSteps(), c.want) << c.value;
    }
    // A 1,024-byte row: 128 steps at most, only 512 bytes taken, values clamped.
    Rig big(nullptr);
    // The id is set by hand because the rig was built without a module.
    big.steps = big.e.id("Big1", "Stps");
    big.gs->setPortParameter(AM_View_GenericStep::kSteps, big.e.param("Big1", "Stps"));
    // With no count bound, the row's size decides, limited to the 128 steps the view can hold.
    EXPECT_EQ(big.gs->activeSteps(), 128);
    // 256 floats are the 1,024 bytes of the parameter. The second half is set to 7 and lies beyond
    // what the view may take.
    std::vector<float> block(256);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = i < 128 ? (i % 2 ? 3.0f : -0.25f) : 7.0f;
    block[5] = std::numeric_limits<float>::infinity();
    big.e.vi.setParameter(big.steps, block.data());
    EXPECT_EQ(big.gs->values()[0], -0.25f);
    EXPECT_EQ(big.gs->values()[1], 1.0f);
    // Infinity becomes 0 and not 1: finite values are clamped, others are replaced.
    EXPECT_EQ(big.gs->values()[5], 0.0f);
    big.gs->setPortParameter(AM_View_GenericStep::kNumSteps, big.e.param("Big1", "Nstp"));
    EXPECT_FALSE(big.gs->usesTable());
    big.e.vi.engineSet(big.e.id("Big1", "Nstp"), 40);
    EXPECT_EQ(big.gs->activeSteps(), 40);
    // The parameter may say 400, but the view's own limit of 128 still holds.
    big.e.vi.engineSet(big.e.id("Big1", "Nstp"), 400);
    EXPECT_EQ(big.gs->activeSteps(), 128);
    PaintRecorder context;
    big.e.colourAll(big.gs);
    big.gs->draw(&context);
    const AM_Rect plot = big.gs->plotRect();
    big.gs->mouseDown(plot.x + 1, plot.y + 1, 0);
    // The pointer leaves the plot by 50 pixels while the button is held, so the step found there
    // has to stay inside the row.
    big.gs->mouseDrag(plot.x + plot.w + 50, plot.y + 5, 0);
    big.gs->mouseUp(plot.x + plot.w + 50, plot.y + 5, 0);
    // These runs have no expected values; the commands only have to get through a full row of 128
    // steps.
    for (const char *item : {"randomize", "soften", "normalize", "straighten", "Quantize 24"}) {
        big.e.viewMan->choices = {item};
        big.gs->mouseDown(plot.x + 1, plot.y + 1, 2);
    }
}

TEST(GenericStep, SoftenReadsTheInactiveNeighbourOfTheLastActiveStep) {
    Rig rig;
    rig.e.vi.engineSet(rig.e.id("LFO1", "Nstp"), 16);
    std::vector<float> values(32);
    // Step 16 is the first inactive one and gets 1.0, a value the pattern never reaches, so its
    // share in the result is easy to see.
    for (int i = 0; i < 32; ++i)
        values[size_t(i)] = i == 16 ? 1.0f : (i % 3) * 0.25f - 0.25f;
    rig.pushSteps(values);
    rig.e.viewMan->choices = {"soften"};
    rig.gs->mouseDown(20, 20, 2);
    const std::vector<float> sent = rig.sent(32);
    // 0.2 * (0.25 + 1.0) + 0.6 * -0.25 = 0.1. Without the inactive neighbour's 0.2 the result
    // would be -0.1.
    EXPECT_NEAR(sent[15], 0.2f * (values[14] + values[16]) + 0.6f * values[15], 1e-6f);
    // The first step has no left neighbour and is left as it is.
    EXPECT_EQ(sent[0], values[0]);
}

TEST(GenericStep, TheInfoLineReadsStepValueAndThePercentOfTheEditedStep) {
    Rig rig;
    rig.e.vi.engineSet(rig.e.id("LFO1", "Nstp"), 16);
    rig.pushSteps(std::vector<float>(32, 0.0f));
    const AM_Point p = rig.point(2, 0.5f);
    ASSERT_TRUE(rig.gs->mouseDown(p.x, p.y, 0));
    const AM_ParamInfoLine &line = rig.e.viewMan->getInfoLines().getInfoLine(0);
    EXPECT_STREQ(line.title, "Step Value");
    // The step is shown counting from 1, so index 2 reads #3, and the value 0.5 as a percentage.
    EXPECT_STREQ(line.text, "#3=50.00");
    ASSERT_NE(line.module, nullptr);
    EXPECT_STREQ(line.module->shortName, "LFO1");
    rig.gs->mouseUp(p.x, p.y, 0);
}

TEST(GenericStep, WaveModeZeroIgnoresTheMouseAndShowsTheTrace) {
    Rig rig;
    rig.gs->setPortParameter(AM_View_GenericStep::kWaveMode, rig.e.param("LFO1", "USE"));
    rig.gs->setPortParameter(AM_View_GenericStep::kWaveVal, rig.e.param("LFO1", "VMet"));
    rig.e.colourOnly(rig.gs, {"Dot", "Line"});
    const int use = rig.e.id("LFO1", "USE"), run = rig.e.id("LFO1", "Run"), vmet = rig.e.id("LFO1", "VMet");
    rig.e.vi.engineSet(use, 0);
    // The new mode is looked at after a tick, which gives the view the chance to pick it up.
    rig.gs->timerTick();
    EXPECT_FALSE(rig.gs->showsSteps());
    // A copy is needed: values() points into the view's live row, which would compare equal to
    // itself.
    const std::vector<float> before(rig.gs->values(), rig.gs->values() + 32);
    EXPECT_FALSE(rig.gs->mouseDown(40, 30, 0));
    EXPECT_EQ(std::vector<float>(rig.gs->values(), rig.gs->values() + 32), before);
    EXPECT_EQ(rig.sends(), 0);

    PaintRecorder context;
    for (int tick = 0; tick < 10; ++tick) {
        rig.e.vi.engineSet(run, 0.1f * float(tick)); // the meter is a position 0..1 here
        rig.e.vi.engineSet(vmet, 0.5f);
        rig.gs->timerTick();
        // Lines from earlier frames are dropped, so the counts below describe the last frame
        // alone.
        context.lines.clear();
        rig.gs->draw(&context);
    }
    // The newest stem in the full colour, seven fading ones; no step lines.
    size_t stems = 0;
    for (const auto &line : context.lines)
        stems += line.width == 2.0f;
    // Ten ticks were given, but only the newest stem and seven older ones remain in the trace.
    EXPECT_EQ(stems, 8u);
    // The trace is laid out in the view's bounds less 2.5 pixels on each side, giving 127 x 63.
    const AM_Rect box{10 + 2.5f, 10 + 2.5f, 132 - 5.0f, 68 - 5.0f};
    const auto newest = context.linesIn(rig.gs->getColour(2));
    ASSERT_FALSE(newest.empty());
    // The last position was 0.9, so the stem stands at 12.5 + 127 * 0.9 = 126.8.
    EXPECT_NEAR(newest.back().from.x, box.x + box.w * 0.9f, 1e-3f);
    // A value of 0.5 reaches halfway from the middle to the top: 12.5 + 31.5 - 15.75 = 28.25.
    EXPECT_NEAR(newest.back().to.y, box.y + box.h / 2 - box.h * 0.5f / 2, 1e-3f);

    rig.e.vi.engineSet(use, 1);
    rig.gs->timerTick();
    EXPECT_TRUE(rig.gs->showsSteps());
    EXPECT_TRUE(rig.gs->mouseDown(40, 30, 0));
}

TEST(GenericStep, APressOutsideTheRowForgetsTheEarlierStroke) {
    Rig rig;
    rig.e.vi.engineSet(rig.e.id("LFO1", "Nstp"), 16);
    rig.pushSteps(std::vector<float>(32, 0.0f));
    const AM_Point a = rig.point(1, 0.8f);
    ASSERT_TRUE(rig.gs->mouseDown(a.x, a.y, 0));
    rig.gs->mouseUp(a.x, a.y, 0);
    // 16 steps of 7 pixels fill 112 of 122: a press at 118 lies on step 16, outside the row.
    const AM_Rect plot = rig.gs->plotRect();
    ASSERT_TRUE(rig.gs->mouseDown(plot.x + 118, plot.y + 10, 0));
    // The press is accepted although it hits no step, and it must clear the step remembered from
    // the first stroke.
    EXPECT_EQ(rig.gs->lastEditedStep(), -1);
    const AM_Point b = rig.point(6, -0.4f);
    rig.gs->mouseDrag(b.x, b.y, 0);
    rig.gs->mouseUp(b.x, b.y, 0);
    const std::vector<float> sent = rig.sent(32);
    EXPECT_NEAR(sent[1], 0.8f, 1e-5f);
    // Had step 1 remained the anchor, the drag to step 6 would have drawn a ramp across these four
    // steps.
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(sent[size_t(i)], 0.0f) << i;
    EXPECT_NEAR(sent[6], -0.4f, 1e-5f);
}

TEST(GenericStep, TheBarStyleGrabsThePlayingStep) {
    Rig rig;
    // 122 / 8 = 15.25, cut to 15 whole pixels.
    rig.e.vi.engineSet(rig.e.id("LFO1", "Nstp"), 8); // 15-pixel steps
    rig.pushSteps(std::vector<float>(32, 0.0f));
    // For a step row the meter holds the index of the playing step, and the tick lets the view
    // read it.
    rig.e.vi.engineSet(rig.e.id("LFO1", "Run"), 3);
    rig.gs->timerTick();
    EXPECT_EQ(rig.gs->playingStep(), 3);
    const AM_Point p = rig.point(3, 0.6f), q = rig.point(6, -0.6f);
    ASSERT_TRUE(rig.gs->mouseDown(p.x, p.y, 0));
    rig.gs->mouseDrag(q.x, q.y, 0); // the anchor keeps the grabbed step
    rig.gs->mouseUp(q.x, q.y, 0);
    const std::vector<float> sent = rig.sent(8);
    // The drag ended over step 6, but only its height counts: the grabbed step 3 takes -0.6 and
    // step 6 keeps its 0.
    EXPECT_NEAR(sent[3], -0.6f, 1e-5f);
    EXPECT_EQ(sent[6], 0.0f);
}

struct CommandCase {
    const char *item;
    std::vector<float> want; // the first eight values after the command (n = 8)
};
class GenericStepMenu : public ::testing::TestWithParam<CommandCase> {};

TEST_P(GenericStepMenu, CommandsGiveTheirResults) {
    const CommandCase c = GetParam();
    Rig rig;
    rig.e.vi.engineSet(rig.e.id("LFO1", "Nstp"), 8);
    // Nine values for eight active steps: the ninth, 0.7, is the right neighbour that soften reads
    // for step 7.
    const std::vector<float> start = {-0.6f, 0.2f, 0.9f, -0.1f, 0.33f, 0.0f, -1.0f, 0.5f, 0.7f};
    rig.pushSteps(start);
    rig.e.viewMan->choices = {c.item};
    rig.gs->mouseDown(20, 20, 2);
    // A command must send the row once as a whole, not once per changed step.
    ASSERT_EQ(rig.sends(), 1) << c.item;
    const std::vector<float> sent = rig.sent(8);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(sent[i], c.want[i], 1e-5f) << c.item << " " << i;
}

namespace {
// Levels are counted from -1 upwards, inLevels to each unit, and halves round up. With 4 levels
// 0.33 gives floor(1.33 * 4 + 0.5) = 5, and 5 / 4 - 1 = 0.25.
std::vector<float> quantized(float inLevels) {
    std::vector<float> out;
    for (float v : {-0.6f, 0.2f, 0.9f, -0.1f, 0.33f, 0.0f, -1.0f, 0.5f})
        out.push_back(std::floor((v + 1) * inLevels + 0.5f) / inLevels - 1);
    return out;
}
// Over the eight active values the lowest is -1 and the highest 0.9: scaled by 2 / 1.9 about -0.05.
std::vector<float> normalized() {
    // The ends check out: 2 / 1.9 * (-1 + 0.05) = -1 and 2 / 1.9 * (0.9 + 0.05) = 1.
    std::vector<float> out;
    for (float v : {-0.6f, 0.2f, 0.9f, -0.1f, 0.33f, 0.0f, -1.0f, 0.5f})
        out.push_back(2.0f / 1.9f * (v + 0.05f));
    return out;
}
// From the first value (-0.6) to the eighth (0.5) in seven equal steps.
std::vector<float> straightened() {
    std::vector<float> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(-0.6f + float(i) * 1.1f / 7.0f);
    return out;
}
} // namespace

// The soften row is written from the starting values throughout: each step must read its
// neighbours as they were before the command, not as already softened. Step 1 becomes 0.2 * 0.3 +
// 0.6 * 0.2 = 0.18.
INSTANTIATE_TEST_SUITE_P(
    Table, GenericStepMenu,
    ::testing::Values(CommandCase{"soften",
                                  {-0.6f, 0.2f * (-0.6f + 0.9f) + 0.6f * 0.2f,
                                   0.2f * (0.2f - 0.1f) + 0.6f * 0.9f, 0.2f * (0.9f + 0.33f) + 0.6f * -0.1f,
                                   0.2f * (-0.1f + 0.0f) + 0.6f * 0.33f, 0.2f * (0.33f - 1.0f) + 0.6f * 0.0f,
                                   0.2f * (0.0f + 0.5f) + 0.6f * -1.0f, 0.2f * (-1.0f + 0.7f) + 0.6f * 0.5f}},
                      CommandCase{"normalize", normalized()}, CommandCase{"straighten", straightened()},
                      CommandCase{"reset", {0, 0, 0, 0, 0, 0, 0, 0}}, CommandCase{"Quantize 4", quantized(4)},
                      CommandCase{"Quantize 6", quantized(6)}, CommandCase{"Quantize 24", quantized(24)}));

TEST(GenericStep, CopyPasteAndRandomizeUseTheEditorsOwnSequence) {
    // Two separate editors, so a successful paste shows that the copied row is shared between them
    // and not kept in one view.
    Rig rig, other;
    rig.e.vi.engineSet(rig.e.id("LFO1", "Nstp"), 4);
    // The fifth value lies beyond the four active steps and must not be copied.
    rig.pushSteps({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    rig.e.viewMan->choices = {"copy"};
    rig.gs->mouseDown(20, 20, 2);
    EXPECT_EQ(rig.sends(), 0);
    other.pushSteps(std::vector<float>(32, -1.0f));
    other.e.viewMan->choices = {"paste"};
    other.gs->mouseDown(20, 20, 2);
    // The target was filled with -1, so the zeros at the end show that paste clears the steps that
    // the copy doesn't cover.
    EXPECT_EQ(other.sent(6), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f}));

    AM_SharedRandom::reset();
    // Restarts the editors' sequence after both views drew their fresh rows from it; otherwise the
    // values below would start further along.
    AM_View_GenericStep::resetRandom();
    rig.pushSteps(std::vector<float>(32, 0.0f));
    rig.e.viewMan->choices = {"randomize"};
    rig.gs->mouseDown(20, 20, 2);
    // Only four steps are active, yet 32 draws are expected: randomize fills the whole row.
    const std::vector<float> u = recurrence(32), sent = rig.sent(32);
    for (size_t i = 0; i < 32; ++i)
        EXPECT_EQ(sent[i], u[i] - 0.5f) << i;
    // The shared state is still at its reset value, so the command took nothing from it.
    EXPECT_EQ(AM_SharedRandom::state().s1, 0u);
    EXPECT_EQ(AM_SharedRandom::state().s2, 0u);
}

} // namespace genericsteptest
