// The envelope and step editors on the drawing back end at GUI scale 2, time per operation beside
// its budget:
//   MsegPaint     the envelope editor at 500 x 160 with four 32-point envelopes (1.5 ms);
//   MsegDragStep  one point-drag step, with the 560-byte send to the product (20 µs);
//   StepPaint     the step editor with 128 bars (300 µs);
//   EditorPage    a page of one envelope editor and four step editors, all animating: one tick
//                 with its paint (10 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/AM_GuiMessages.h"
#include "gui/editors/EditorRig.h"
#include "gui/windows/AM_AGG_Context.h"
#include "product/ProductRig.h"
#include "support/ProductViewInterface.h"

#include <cmath>
#include <memory>

namespace envelopeeditorsbench {

namespace {

using benchsupport::budgetSeconds;
using benchsupport::perIteration;

constexpr float kScale = 2.0f;

std::unique_ptr<AM_AGG_Context> surface(int inWidth, int inHeight) {
    auto context = std::make_unique<AM_AGG_Context>(int(inWidth * kScale), int(inHeight * kScale));
    context->setScale(kScale);
    context->beginDraw();
    return context;
}

// 32 segments over 0..32 with bends and S-bends, loop 8..24.
MultiStageEnv busyEnvelope(int inSeed) {
    MultiStageEnv env{};
    env.endPoint = 32;
    env.loopStart = 8;
    env.loopEnd = 24;
    env.editorFlags = 1;
    for (int k = 0; k < MultiStageEnv::kPoints; ++k)
        env.points[k] = {float(k), 0.5f + 0.45f * std::sin(0.7f * float(k + inSeed)), k % 3 ? 0.0f : 0.5f,
                         k % 2 ? -0.4f : 0.3f};
    return env;
}

AM_View_MultiStage *envelopeEditor(editorrig::Editor &ioEditor, const AM_Rect &inBounds) {
    auto *ms = ioEditor.add<AM_View_MultiStage>(inBounds);
    static const char *const kNames[4] = {"MSEG1", "MSEG2", "MSEG3", "MSEG4"};
    for (int e = 0; e < 4; ++e) {
        ms->setPortParameter(e, ioEditor.param(kNames[e], "Env"));
        ms->setPortParameter(4 + e, ioEditor.param(kNames[e], "Phs"));
        const MultiStageEnv env = busyEnvelope(e);
        ioEditor.vi.setParameter(ioEditor.id(kNames[e], "Env"), &env);
        char name[8];
        std::snprintf(name, sizeof name, "%s", kNames[e]);
        ms->receive(nullptr, AM_Message_ModSourceUsed, 1, name);
    }
    ioEditor.colourAll(ms);
    ms->setViewRange(32.0f, 0.0f);
    return ms;
}

void MsegPaint(benchmark::State &state) {
    editorrig::Editor editor;
    AM_View_MultiStage *ms = envelopeEditor(editor, {0, 0, 500, 160});
    auto context = surface(500, 160);
    for (auto _ : state)
        ms->draw(context.get());
    perIteration(state, "per_op");
    budgetSeconds(state, 1.5e-3);
}
BENCHMARK(MsegPaint);

void MsegDragStep(benchmark::State &state) {
    auto audioMan = productrig::makeEdition(productrig::code("QXT2"), 44100.0);
    guirig::ProductViewInterface vi(*audioMan);
    guirig::HeadlessViewMan viewMan(&vi);
    viewMan.getRegistry().registerControlTypes();
    auto *ms = new AM_View_MultiStage(&viewMan, {0, 0, 500, 160});
    viewMan.addControl(ms, nullptr);
    ms->setEditMode(false);
    ms->setPortParameter(0, vi.findParameter("MSEG1", "Env"));
    const StagePoint &p = ms->envelope(0).points[1];
    const float x = ms->timeToX(p.time), y = ms->valueToY(p.value);
    ms->mouseDown(x, y, 0);
    float dy = 0.0f;
    for (auto _ : state) {
        dy = dy > 20.0f ? 0.0f : dy + 1.0f;
        ms->mouseDrag(x, y + dy, 0);
    }
    ms->mouseUp(x, y + dy, 0);
    perIteration(state, "per_op");
    budgetSeconds(state, 20e-6);
}
BENCHMARK(MsegDragStep);

AM_View_GenericStep *stepEditor(editorrig::Editor &ioEditor, const AM_Rect &inBounds) {
    auto *gs = ioEditor.add<AM_View_GenericStep>(inBounds);
    gs->setPortParameter(AM_View_GenericStep::kSteps, ioEditor.param("MMap1", "Stps"));
    gs->setPortParameter(AM_View_GenericStep::kMeter, ioEditor.param("MMap1", "Run"));
    gs->setPortParameter(AM_View_GenericStep::kNumSteps, ioEditor.param("MMap1", "Num"));
    ioEditor.colourAll(gs);
    return gs;
}

void StepPaint(benchmark::State &state) {
    editorrig::Editor editor;
    AM_View_GenericStep *gs = stepEditor(editor, {0, 0, 132, 68});
    auto context = surface(132, 68);
    for (auto _ : state)
        gs->draw(context.get());
    state.counters["bars"] = gs->activeSteps();
    perIteration(state, "per_op");
    budgetSeconds(state, 300e-6);
}
BENCHMARK(StepPaint);

// One tick of a page: the meters move, each editor polls them and repaints, the manager paints the
// dirty areas into the window's context.
void EditorPage(benchmark::State &state) {
    editorrig::Editor editor;
    envelopeEditor(editor, {0, 0, 500, 160});
    for (int i = 0; i < 4; ++i)
        stepEditor(editor, {float(140 * i), 170, 132, 68});
    auto context = surface(800, 600);
    editor.viewMan->context = context.get();
    editor.viewMan->handleTimer();
    const int phase = editor.id("MSEG1", "Phs"), run = editor.id("MMap1", "Run");
    float t = 0.0f;
    for (auto _ : state) {
        t = t >= 31.0f ? 0.0f : t + 0.5f;
        editor.vi.engineSet(phase, t);
        editor.vi.engineSet(run, std::floor(t * 4.0f));
        editor.viewMan->handleTimer();
    }
    editor.viewMan->context = nullptr;
    perIteration(state, "per_op");
    budgetSeconds(state, 10e-3);
}
BENCHMARK(EditorPage);

} // namespace

} // namespace envelopeeditorsbench
