// Cost of the reverbs per stereo sample at spans of 16, 32 and 64 samples, beside each budget.
// Together with the other effects of the full edition's grid they must fit in 0.82 us of the
// ~1.6 us per sample that 64 voices leave at 48 kHz; the per-sample cost must not grow with the span.
// The grid reverb runs the copy of its passes the processor was given (labelled), and the baseline
// copy beside it.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "effects/AM_KRev.h"
#include "effects/AM_KReverb.h"
#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"

namespace reverbsbench {

namespace {

using benchsupport::budgetNs;

template <class Module> struct ReverbBench {
    explicit ReverbBench(const char *inMode, float inModeValue) {
        module = new Module(nullptr, "Rev1: Reverb1");
        modules.add(module);
        modules.prepare(48000.0f);
        modules.set(module, inMode, inModeValue);
        entry = modules.root().entryOf(module);
        entry->process = module->getProcessFunction(&modules.context());
        uint32_t state = 1;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSamples; ++i) {
                state = state * 1664525u + 1013904223u;
                modules.channel(c)[i] = float(int32_t(state)) * (0.25f / 2147483648.0f);
            }
    }
    void run(benchmark::State &ioState, bool inSilent = false) {
        const int span = int(ioState.range(0));
        if (inSilent) {
            std::fill(modules.channel(0), modules.channel(0) + 2 * kBlockSamples, 0.0f);
            for (int i = 0; i < 400; ++i) { // past the gate's hold
                int start = 0, count = kChunksPerBlock;
                entry->process(&start, &count, entry, &modules.context());
            }
        }
        int64_t samples = 0;
        for (auto _ : ioState) {
            for (int start = 0; start < kChunksPerBlock; start += span / 16) {
                int s = start, count = span / 16;
                entry->process(&s, &count, entry, &modules.context());
            }
            samples += kBlockSamples;
            benchmark::DoNotOptimize(modules.channel(0)[63]);
        }
        // CPU seconds per stereo sample, printed with an SI prefix ("152n" is 152 ns).
        ioState.counters["per_sample"] =
            benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    ScopedFlushDenormals flush;
    bench::ModuleBench modules{4};
    Module *module = nullptr;
    ModuleProcessContext *entry = nullptr;
};

const char *passesCopy() {
    return KRevPasses::gWidths.width() == SimdWidth::kAvx2 ? "AVX2 copy" : "SSE2 copy";
}

void GridReverb(benchmark::State &state) {
    ReverbBench<AM_KRev> rig("Mode", 0);
    rig.run(state);
    budgetNs(state, 250);
    state.SetLabel(passesCopy());
}
// The baseline copy of the passes, beside the copy the processor runs (the same one without AVX2).
void GridReverbBaselineCopy(benchmark::State &state) {
    ReverbBench<AM_KRev> rig("Mode", 0);
    const SimdWidth chosen = KRevPasses::gWidths.width();
    KRevPasses::gWidths.use(SimdWidth::kSse2);
    rig.run(state);
    budgetNs(state, 250);
    state.SetLabel(passesCopy());
    KRevPasses::gWidths.use(chosen);
}
void GridMetalVerb(benchmark::State &state) {
    ReverbBench<AM_KRev> rig("Mode", 1);
    rig.run(state);
    budgetNs(state, 300);
}
void GridReverbGated(benchmark::State &state) {
    ReverbBench<AM_KRev> rig("Mode", 0);
    rig.run(state, true);
    budgetNs(state, 2);
}
void FdnReverb(benchmark::State &state) {
    const int mode = int(state.range(1));
    ReverbBench<AM_KReverb> rig("Mode", float(mode));
    rig.run(state);
    const double budgets[8] = {150, 150, 180, 180, 220, 220, 220, 220};
    budgetNs(state, budgets[mode]);
    state.SetLabel(mode < 2    ? "4 lines"
                   : mode < 4  ? "6 lines"
                   : mode < 6  ? "8 lines"
                   : mode == 6 ? "ring"
                               : "parallel");
}

BENCHMARK(GridReverb)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(GridReverbBaselineCopy)->Arg(16)->Arg(64);
BENCHMARK(GridMetalVerb)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(GridReverbGated)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(FdnReverb)->ArgsProduct({{16, 32, 64}, {0, 1, 2, 3, 4, 5, 6, 7}});

} // namespace

} // namespace reverbsbench
