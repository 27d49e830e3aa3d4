// The editors on the drawing back end at scale 1 against their goldens: the envelope editor with
// its loop bar, a shaded second envelope, the pointer, grid labels and mode buttons; the step
// editor's three styles and its trace.

#include "gui/editors/EditorRig.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include "gui/AM_GuiMessages.h"

#include <gtest/gtest.h>

namespace envelopeeditorsgoldentest {

using namespace editorrig;

namespace {
// Both goldens are compared with the same tolerance; change it here to keep them alike.
GoldenCheck tolerance2() {
    GoldenCheck check;
    check.tolerance = 2;
    return check;
}
} // namespace

TEST(EnvelopeEditorGolden, LoopShadingPointerAndGridLabels) {
    // The labels need this font, so without it the picture could not match. The skip leaves the
    // test at once, before anything is built.
    if (!aggrig::FontFolder::systemHasVera())
        GTEST_SKIP() << "Debian's ttf-bitstream-vera is not installed";
    // Declared before the editor, so the fonts outlive every control that may use them.
    aggrig::FontFolder fonts;
    Editor e;
    auto *ms = e.add<AM_View_MultiStage>({0, 0, 300, 140});
    ms->setPortParameter(0, e.param("MSEG1", "Env"));
    ms->setPortParameter(1, e.param("MSEG2", "Env"));
    ms->setPortParameter(4, e.param("MSEG1", "Phs"));
    e.colourAll(ms);
    e.addModeButtons(ms);
    // End point 6 with a loop from point 2 to point 4. The flags are 1024 + 1, which adds bit 10
    // to the helper's default of 1.
    MultiStageEnv shown = envelopeWith(6, 2, 4, 1025);
    // Seven entries for points 0 to 6, matching the end point. Later points keep the helper's
    // values and lie past the end.
    const float times[7] = {0, 1.5f, 3, 5, 8, 10.5f, 13}, values[7] = {0, 0.9f, 0.6f, 0.7f, 0.3f, 0.45f, 0};
    for (int k = 0; k < 7; ++k)
        shown.points[k] = {times[k], values[k], k == 2 ? 0.6f : 0.0f, k == 4 ? 0.7f : -0.4f};
    MultiStageEnv behind = envelopeWith(3, 1, 1, 1);
    // Times 0, 4, 8 and 12 with values 0.8, 0.2, 0.8, 0.2: high where the helper's pattern is low,
    // so the two envelopes cross and can be told apart.
    for (int k = 0; k < 4; ++k)
        behind.points[k] = {4.0f * float(k), k % 2 ? 0.2f : 0.8f, 0, 0.5f};
    e.vi.setParameter(e.id("MSEG2", "Env"), &behind);
    e.vi.setParameter(e.id("MSEG1", "Env"), &shown);
    // Writable arrays, because a string literal cannot be passed as a non-const pointer.
    char mseg1[] = "MSEG1", mseg2[] = "MSEG2";
    ms->receive(nullptr, AM_Message_ModSourceUsed, 1, mseg1);
    ms->receive(nullptr, AM_Message_ModSourceUsed, 1, mseg2);
    // Set before the tick and the draw, so that the picture shows the pointer for this reading.
    e.vi.engineSet(e.id("MSEG1", "Phs"), 6.4f);
    ms->timerTick();

    AM_AGG_Context agg(300, 140);
    agg.setScale(1.0f);
    agg.beginDraw();
    ms->draw(&agg);
    EXPECT_TRUE(matchesGolden("mseg_editor", agg, tolerance2()));
}

TEST(StepEditorGolden, ThreeStylesAndTheTrace) {
    Editor e;
    const float values[16] = {0.9f,  -0.2f, 0.4f, -0.8f, 0.1f,  0.6f, -0.5f, 0.0f,
                              0.75f, -1.0f, 0.3f, 0.5f,  -0.3f, 0.2f, -0.6f, 1.0f};
    // The row takes 128 bytes, which is 32 floats. Only the first 16 carry values; the zeros keep
    // the interface from reading past the data.
    std::vector<float> block(32, 0.0f);
    std::copy(values, values + 16, block.begin());
    AM_AGG_Context agg(4 * 140, 76);
    agg.setScale(1.0f);
    agg.beginDraw();
    for (int style = 0; style < 4; ++style) {
        // Cells are 140 wide with a margin of 4: the left edges are 4, 144, 284 and 424, and the
        // last editor ends at 556 of 560.
        auto *gs = e.add<AM_View_GenericStep>({4.0f + 140.0f * float(style), 4, 132, 68});
        gs->setPortParameter(AM_View_GenericStep::kSteps, e.param("LFO1", "Stps"));
        gs->setPortParameter(AM_View_GenericStep::kMeter, e.param("LFO1", "Run"));
        gs->setPortParameter(AM_View_GenericStep::kNumSteps, e.param("LFO1", "Nstp"));
        gs->setPortParameter(AM_View_GenericStep::kStepMode, e.param("LFO1", "Mode"));
        gs->setPortParameter(AM_View_GenericStep::kWaveMode, e.param("LFO1", "USE"));
        gs->setPortParameter(AM_View_GenericStep::kWaveVal, e.param("LFO1", "VMet"));
        e.colourAll(gs);
        e.vi.setParameter(e.id("LFO1", "Stps"), block.data());
        // Styles 0 to 2 use their own step mode and the trace pass returns to mode 0. It is set
        // after binding, so it replaces whatever the bound row supplied.
        const float mode = float(style % 3);
        gs->setParameterValue(AM_View_GenericStep::kStepMode, &mode);
        // All four editors share the LFO1 rows, so this also changes the value for the earlier
        // ones. Each is therefore drawn within its own pass, before the next pass alters the rows.
        e.vi.engineSet(e.id("LFO1", "USE"), style < 3 ? 1.0f : 0.0f);
        e.vi.engineSet(e.id("LFO1", "Run"), 5.0f);
        gs->timerTick();
        if (style == 3) // the trace: eight meter positions with a falling output
            for (int tick = 0; tick < 8; ++tick) {
                // The position runs from 0.1 to 0.8 while the output falls from 0.8 to -0.6. Each
                // pair gets its own tick and draw, so the picture builds up on one context;
                // setting all pairs first would leave only the last.
                e.vi.engineSet(e.id("LFO1", "Run"), 0.1f + 0.1f * float(tick));
                e.vi.engineSet(e.id("LFO1", "VMet"), 0.8f - 0.2f * float(tick));
                gs->timerTick();
                gs->draw(&agg);
            }
        else
            gs->draw(&agg);
    }
    EXPECT_TRUE(matchesGolden("step_editor_styles", agg, tolerance2()));
}

} // namespace envelopeeditorsgoldentest
