// The equaliser views and the data graph at GUI scale 2 on the drawing back end, beside budgets:
//   EQViewPaint            one paint of a four-band view (221 x 117) with both curves and handles (300 µs);
//   GraphTickNewSpectrum   a graph tick at 256 x 128 with new spectrum data: trail, fade, blur,
//                          stroke and the paint (3 ms);
//   GraphTickNoNewData     a graph tick without new data, its paint every third tick included (50 µs);
//   PageTickAllAnimating   one editor tick of a page with two EQ views whose meters move and two
//                          spectrum graphs with new data (10 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/editors/EditorsRig.h"
#include "gui/windows/AM_AGG_Context.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace eqgraphbench {

namespace {

using benchsupport::budgetSeconds;

constexpr float kScale = 2.0f;

class AggViewMan : public guirig::HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        return new AM_AGG_Context(std::max(inWidth, 0), std::max(inHeight, 0));
    }
};

// A page on the back end's window context at scale 2.
struct Page : editorsrig::Editor {
    AM_AGG_Context context{2 * 600, 2 * 300};
    Page() {
        viewMan.reset();
        viewMan = std::make_unique<AggViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 600, 300});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        context.setScale(kScale, 2 * 600, 2 * 300);
        context.beginDraw();
    }
    void start() {
        root->setEditMode(false);
        viewMan->getPaint().updateTimerChain();
        viewMan->setGUIScale(kScale);
        viewMan->context = &context;
        for (int i = 0; i < 25; ++i)
            viewMan->handleTimer(); // past the scale countdown
    }
    AM_View_EQView *eqView(float inX, float inY) {
        auto *view = make<AM_View_EQView>({inX, inY, 221, 117});
        view->setColour(colour("background", 0x1C2430FFu), 0);
        view->setColour(colour("border", 0x8090A0FFu), 1);
        view->setColour(colour("value", 0xFFD040FFu), 2);
        view->setColour(colour("meter", 0x40C0FF90u), 3);
        giveHandles(view);
        const float gains[4] = {8, -10, 6, -5};
        for (int b = 0; b < 4; ++b)
            view->setParameterValue(4 + b, &gains[b]);
        bindEQ(view, "EQX", false, true, false);
        return view;
    }
    AM_View_DataGraph *spectrumGraph(float inX, float inY) {
        auto *graph = make<AM_View_DataGraph>({inX, inY, 256, 128});
        graph->setColour(colour("gBackground", 0x101820FFu), 0);
        graph->setColour(colour("gBorder", 0x8090A0FFu), 1);
        graph->setColour(colour("gValue", 0x60FF80FFu), 2);
        graph->setPortParameter(AM_View_DataGraph::kUpdatePort, info("Graph", "Update"));
        graph->setPortParameter(AM_View_DataGraph::kSpectrumPort, info("Graph", "Spec"));
        return graph;
    }
    // A spectrum of a few partials with some noise floor.
    void publishSpectrum(int inStep) {
        std::vector<uint8_t> blob(AM_View_DataGraph::kSpectrumBytes, 0);
        const int32_t n = 2048;
        const float rate = 48000;
        std::memcpy(blob.data(), &n, 4);
        std::memcpy(blob.data() + 4, &rate, 4);
        for (int k = 0; k < 1024; ++k) {
            const float re = 1024.0f * (0.001f + (k % (17 + inStep % 5) == 3 ? 0.5f : 0.0f) / float(1 + k / 64));
            std::memcpy(blob.data() + 8 + 4 * k, &re, 4);
        }
        vi.setParameter(id("Graph", "Spec"), blob.data());
    }
};

void EQViewPaint(benchmark::State &ioState) {
    Page page;
    AM_View_EQView *view = page.eqView(0, 0);
    for (auto _ : ioState)
        view->draw(&page.context);
    budgetSeconds(ioState, 300e-6);
}
BENCHMARK(EQViewPaint)->Unit(benchmark::kMicrosecond);

void GraphTickNewSpectrum(benchmark::State &ioState) {
    Page page;
    page.spectrumGraph(0, 0);
    page.start();
    page.vi.engineSet(page.id("Graph", "Update"), 1);
    int step = 0;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        page.publishSpectrum(step++);
        ioState.ResumeTiming();
        page.viewMan->handleTimer();
    }
    budgetSeconds(ioState, 3e-3);
}
BENCHMARK(GraphTickNewSpectrum)->Unit(benchmark::kMicrosecond);

void GraphTickNoNewData(benchmark::State &ioState) {
    Page page;
    page.spectrumGraph(0, 0);
    page.publishSpectrum(0);
    page.start();
    page.vi.engineSet(page.id("Graph", "Update"), 1);
    page.viewMan->handleTimer(); // one trail to show
    page.vi.engineSet(page.id("Graph", "Update"), 0);
    for (auto _ : ioState)
        page.viewMan->handleTimer();
    budgetSeconds(ioState, 50e-6);
}
BENCHMARK(GraphTickNoNewData)->Unit(benchmark::kMicrosecond);

void PageTickAllAnimating(benchmark::State &ioState) {
    Page page;
    page.eqView(0, 0);
    page.eqView(0, 150);
    page.spectrumGraph(240, 0);
    page.spectrumGraph(240, 150);
    page.start();
    page.vi.engineSet(page.id("Graph", "Update"), 1);
    int step = 0;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        page.publishSpectrum(step);
        for (int i = 0; i < 13; ++i)
            page.vi.engineSet(page.id("EQX", "M" + std::to_string(i)),
                              (i < 4 ? 20.0f * float(i + 1) : 0.0f) + float(std::sin(0.3 * (step + i))));
        ++step;
        ioState.ResumeTiming();
        page.viewMan->handleTimer();
    }
    budgetSeconds(ioState, 10e-3);
}
BENCHMARK(PageTickAllAnimating)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace eqgraphbench
