// The comb filter per voice at 48 kHz: time per voice-sample of every structure (and of a silent
// voice) for host blocks of 16, 64 and 1024 samples, printed beside its budget. A comb takes the
// place of one multimode filter in the filters' 60 ns share of a voice.
#include <benchmark/benchmark.h>

#include <string>

#include "filters/KestrelCombRig.h"
#include "platform/FloatingPointMode.h"

namespace kestrelcombbench {

namespace {

struct CombBenchCase {
    const char *name;
    int mode;
    int renderMode;
    bool silent;
    double budgetNs;
};

constexpr CombBenchCase kCases[] = {
    {"Silent", 0, 3, true, 2.0},
    {"Comb", 0, 3, false, 25.0},
    {"SplitComb", 1, 3, false, 25.0},
    {"SplitDual", 2, 3, false, 40.0},
    {"SplitDualScalar", 2, 2, false, 40.0},
    {"DiffComb", 3, 3, false, 40.0},
    {"Dissonant", 4, 3, false, 40.0},
    {"Cluster", 5, 3, false, 15.0},
    {"Blown", 6, 3, false, 90.0},
};

void BM_KestrelCombVoice(benchmark::State &state) {
    ScopedFlushDenormals flush;
    const CombBenchCase &c = kCases[state.range(0)];
    const int hostBlock = int(state.range(1));
    combtest::KestrelCombRig rig(48000.0f, c.mode);
    rig.bench.context().processingMode = c.renderMode;
    rig.refresh();
    rig.set("FB", 90);
    rig.set("Damp", 30);
    rig.set("Dist", 50);
    rig.set("Exc", 80);
    rig.set("Inj", 40);
    rig.set("Sec", 30);
    rig.set("Detn", 20);
    rig.set("Tune", -5);
    rig.set("Vol", c.silent ? 0.0f : 100.0f);
    uint32_t seed = 1;
    for (int s = 0; s < 2 * kBlockSamples; ++s) {
        seed = seed * 1664525u + 1013904223u;
        rig.in(0)[s] = float(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
    rig.startVoice();
    rig.call();
    rig.call(); // the gains have reached their targets (0 for the silent voice)

    // The module sees a host block as the audio manager cuts it: sub-blocks of at most 64 samples,
    // a block of 16 as one call of one chunk. Every iteration renders 1024 samples of host blocks
    // of the given size, so the sizes compare on the same amount of audio.
    constexpr int kSamplesPerIteration = 1024;
    const int chunksPerCall = hostBlock < kBlockSamples ? hostBlock / kChunkSamples : kChunksPerBlock;
    const int calls = kSamplesPerIteration / (kChunkSamples * chunksPerCall);
    int start = 0;
    for (auto _ : state) {
        for (int k = 0; k < calls; ++k) {
            rig.call(start, chunksPerCall);
            start = (start + chunksPerCall) % kChunksPerBlock;
        }
        benchmark::DoNotOptimize(rig.out(0)[0]);
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(kSamplesPerIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(std::string(c.name) + " budget " + std::to_string(c.budgetNs).substr(0, 4) + " ns/sample");
}
// Medians of five runs, so that the block sizes compare on a busy machine.
BENCHMARK(BM_KestrelCombVoice)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {16, 64, 1024}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

} // namespace kestrelcombbench
