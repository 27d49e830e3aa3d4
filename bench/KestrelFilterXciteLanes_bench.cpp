// LP Xcite at 16 voices through its voice-lane form, four voices a call, in each compiled copy of
// its sample loop: SSE2 (arg 0, two voices a double register) and AVX2 (arg 1, four voices a
// register; skipped where the processor has no AVX2). Per voice-sample beside the lane form's
// budget (25 ns, the one-voice form's); the settings are those of BM_KestrelFilterSixteenVoices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/KestrelFilterRig.h"
#include "filters/KestrelFilterXciteLanes.h"
#include "platform/FloatingPointMode.h"

namespace {

void BM_KestrelFilterXciteLaneCopies(benchmark::State &state) {
    const XciteLanes::Copy copy = state.range(0) != 0 ? XciteLanes::Copy::kAvx2 : XciteLanes::Copy::kSse2;
    if (copy == XciteLanes::Copy::kAvx2 && !XciteLanes::avx2Available()) {
        state.SkipWithError("the processor has no AVX2");
        return;
    }
    ScopedFlushDenormals flush;
    constexpr int kVoices = 16;
    std::vector<std::unique_ptr<filtertest::KestrelFilterRig>> rigs;
    uint32_t seed = 1;
    for (int v = 0; v < kVoices; ++v) {
        auto rig = std::make_unique<filtertest::KestrelFilterRig>(48000.0f, 0);
        rig->set("Cut", 60.0f + float(v));
        rig->set("Res", 60.0f);
        rig->set("Drv", 50.0f);
        rig->set("FS1", 1);
        rig->set("FM1", 24.0f);
        for (int j = 0; j < 16; ++j)
            rig->controlRow(1)[j] = 0.5f + 0.03f * float(j);
        for (int s = 0; s < 2 * kBlockSamples; ++s) {
            seed = seed * 1664525u + 1013904223u;
            rig->in(0)[s] = float(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
        }
        rig->startVoice();
        rigs.push_back(std::move(rig));
    }
    const XciteLanes::Copy before = XciteLanes::chosen();
    XciteLanes::use(copy);
    const ModuleLaneProcessFn laneFunction = rigs[0]->filter->getLaneProcessFunction(rigs[0]->entry.process);
    ModuleProcessContext *entries[kVoices];
    AM_RenderContext *contexts[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        entries[v] = &rigs[size_t(v)]->entry;
        contexts[v] = &rigs[size_t(v)]->bench.context();
    }
    for (auto _ : state) {
        for (int v = 0; v < kVoices; v += kLaneVoices) {
            int start = 0, count = kChunksPerBlock;
            laneFunction(&start, &count, entries + v, contexts + v, kLaneVoices);
        }
        benchmark::DoNotOptimize(rigs[0]->out(0)[0]);
        benchmark::ClobberMemory();
    }
    XciteLanes::use(before);
    state.counters["per_voice_sample"] =
        benchmark::Counter(double(kVoices * kBlockSamples),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string("LPXcite lanes, ") + (state.range(0) != 0 ? "AVX2" : "SSE2") +
                   " copy, budget 25 ns/voice-sample");
}
BENCHMARK(BM_KestrelFilterXciteLaneCopies)->Arg(0)->Arg(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
