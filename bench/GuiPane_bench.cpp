// The layered pane's offscreen painting at GUI scale 2 on the drawing back end: a 400 × 300 pane
// (800 × 600 device pixels) with 30 stub children, time per paint beside its budget:
//   PaneCached     the cache reused: only the composite into the target (3 ms; 5 ns a pixel);
//   PaneUncached   the children painted into the pane's context and composited (6 ms);
//   PaneKnobClip   a knob-sized dirty rectangle (48 × 48 units) over the cached pane (0.2 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/RegisterControls.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include <memory>

namespace guipanebench {

namespace {

using benchsupport::budgetPerIteration;

constexpr float kScale = 2.0f;

class AggViewMan : public guirig::HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        return new AM_AGG_Context(inWidth, inHeight);
    }
};

struct PaneScene {
    explicit PaneScene(bool inCached) : viewMan(&vi), target(800, 600) {
        target.setScale(kScale);
        root = new AM_View_Pane(&viewMan, {0, 0, 400, 300});
        viewMan.addControl(root, nullptr);
        pane = new AM_View_Pane(&viewMan, {0, 0, 400, 300});
        root->addChildControl(pane, -1, false);
        pane->readProperty("useOffscreen", 0, "YES");
        if (!inCached)
            pane->readProperty("keepOffscreenCached", 0, "NO");
        for (int i = 0; i < 30; ++i) {
            const float x = static_cast<float>(10 + (i % 6) * 64), y = static_cast<float>(10 + (i / 6) * 56);
            pane->addChildControl(new guirig::Filler(&viewMan, {x, y, 48, 48}, 0x4080c0c0u + static_cast<uint32_t>(i)),
                                  -1, false);
        }
        root->setVisible(true, -1, false);
        root->setEditMode(false);
        paint(root->geometry().getBounds());
    }
    void paint(const AM_Rect &inClip) {
        target.beginDraw();
        root->paint(&target, inClip, true, false, false);
    }
    guirig::FakeViewInterface vi;
    AggViewMan viewMan;
    AM_AGG_Context target;
    AM_View_Pane *root = nullptr;
    AM_View_Pane *pane = nullptr;
};

void PaneCached(benchmark::State &state) {
    PaneScene scene(true);
    for (auto _ : state)
        scene.paint(scene.root->geometry().getBounds());
    budgetPerIteration(state, 3e-3, "per_paint");
    state.counters["per_pixel_budget"] = 5e-9;
}
BENCHMARK(PaneCached)->Unit(benchmark::kMicrosecond);

void PaneUncached(benchmark::State &state) {
    PaneScene scene(false);
    for (auto _ : state)
        scene.paint(scene.root->geometry().getBounds());
    budgetPerIteration(state, 6e-3, "per_paint");
}
BENCHMARK(PaneUncached)->Unit(benchmark::kMicrosecond);

void PaneKnobClip(benchmark::State &state) {
    PaneScene scene(true);
    for (auto _ : state)
        scene.paint({138, 66, 48, 48});
    budgetPerIteration(state, 0.2e-3, "per_paint");
}
BENCHMARK(PaneKnobClip)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guipanebench
