// The composite view's renderer beside its budgets: a 256 × 256 view with three layers (one with a
// shadow, one with a bump) rendered whole, as every paint does (budget 8 ms: the editor tick has
// 10), and one layer without effects in ns per pixel beyond drawing its children (budget 15 ns).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/views/AM_CompositeView.h"
#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

#include <cstring>

namespace guicompositebench {

namespace {

using benchsupport::budgetSeconds;

class SoftwareViewMan : public guirig::HeadlessViewMan {
  public:
    SoftwareViewMan() : HeadlessViewMan(nullptr) {}
    AM_Context *createOffscreenContext(int inWidth, int inHeight) override {
        return new SoftwareContext(inWidth, inHeight);
    }
};

using Fill = guirig::Filler;

void CompositeThreeLayers(benchmark::State &state) {
    SoftwareViewMan viewMan;
    AM_CompositeView view(&viewMan, {40, 30, 256, 256});
    view.addLayer();
    view.addLayer();
    view.addChildControl(new Fill(&viewMan, {40, 30, 256, 256}, 0x203040FFu), 1, false);
    view.addChildControl(new Fill(&viewMan, {80, 70, 120, 100}, 0xE0C020FFu), 2, false);
    view.addChildControl(new Fill(&viewMan, {140, 150, 100, 100}, 0x40A0E0C0u), 4, false);
    CompositeLayer &shadowed = view.getLayer(1);
    shadowed.fxType[0] = 1;
    const int32_t shadow[4] = {40, 50, 50, 80};
    std::memcpy(shadowed.fxParam[0], shadow, sizeof shadow);
    CompositeLayer &bumped = view.getLayer(2);
    bumped.fxType[0] = 7;
    const int32_t bump[4] = {50, 30, 100, 0};
    std::memcpy(bumped.fxParam[0], bump, sizeof bump);
    for (auto _ : state) {
        view.renderLayers();
        benchmark::DoNotOptimize(view.getOffScreenContext()->getBuffer());
        benchmark::ClobberMemory();
    }
    budgetSeconds(state, 8e-3);
}
BENCHMARK(CompositeThreeLayers)->Unit(benchmark::kMillisecond);

// One layer without children or effects: clearing, the mask copy and the blend into the main buffer.
void CompositePlainLayer(benchmark::State &state) {
    SoftwareViewMan viewMan;
    AM_CompositeView view(&viewMan, {40, 30, 256, 256});
    double pixels = 0;
    for (auto _ : state) {
        view.renderLayers();
        benchmark::DoNotOptimize(view.getOffScreenContext()->getBuffer());
        benchmark::ClobberMemory();
        pixels += 256.0 * 256.0;
    }
    state.counters["per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    budgetSeconds(state, 15e-9);
}
BENCHMARK(CompositePlainLayer)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guicompositebench
