// Cost of the effects grid's stereo modules per stereo sample, per process function, at spans of
// 16, 32 and 64 samples, each beside its budget in ns. Together, two of each of these four and the
// reverb stay within 0.82 us of the ~1.6 us per 48 kHz sample that 64 voices at 300 ns leave.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "effects/AM_KChorus.h"
#include "effects/AM_KCompressor.h"
#include "effects/AM_KDelay.h"
#include "effects/AM_KEQ.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"

namespace effectsbench {

namespace {

// Times single effect modules through the process function they pick for given settings, and
// reports time per stereo sample beside a budget that is printed but not enforced. EffectBench
// owns the set-up order: add the module, prepare it, apply the settings, then ask for the process
// function and fill the input with noise. runEffect times steady calls on that noise. The silence,
// gate and reset cases reuse the same rig but change its input or state first, and keep that
// preparation out of the timed part.
struct Setting {
    const char *key;
    float value;
};

// One module on the bench at 48 kHz, input noise on channels 0 and 1, output on 2 and 3.
template <class Module> struct EffectBench {
    bench::ModuleBench bench{4};
    Module *module;
    ModuleProcessContext *entry;

    EffectBench(const char *inName, std::initializer_list<Setting> inSettings) {
        module = new Module(nullptr, inName);
        bench.add(module);
        bench.prepare(48000.0f);
        for (const Setting &s : inSettings)
            bench.set(module, s.key, s.value);
        entry = bench.root().entryOf(module);
        // Sending the output to channels 2 and 3 leaves the noise on 0 and 1 intact, so each call
        // reads the same input.
        entry->outputChannel = 2;
        // Asked for only after the settings are applied, because the choice can depend on them, as
        // with Mode or Type.
        entry->process = module->getProcessFunction(&bench.context());
        // The fixed seed makes the noise identical from run to run. It carries on from channel 0
        // into channel 1, so the two sides differ.
        uint32_t seed = 5;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlockSamples; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly and map to -0.5 up to just under 0.5: 0
                // gives -0.5, and 8388608 gives 1 - 1 = 0.
                bench.channel(c)[i] = 0.5f * (float(seed >> 8) * (2.0f / 16777216.0f) - 1.0f);
            }
    }
    // Starts at chunk 0 each time, so inChunks must not exceed kChunksPerBlock, the extent of the
    // filled input.
    void call(int inChunks) {
        int start = 0, count = inChunks;
        entry->process(&start, &count, entry, &bench.context());
    }
};

void report(benchmark::State &state, int inSamplesPerCall, double inBudgetNs) {
    // A rate divides samples by elapsed seconds, and the inversion turns that into seconds per
    // sample: 1000 calls of 64 samples in 1.92 ms show as 30 ns. The budget counter is a plain
    // number already in ns.
    state.counters["per_sample"] =
        benchmark::Counter(double(state.iterations()) * inSamplesPerCall,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_ns"] = inBudgetNs;
}

template <class Module>
void runEffect(benchmark::State &state, const char *inName, std::initializer_list<Setting> inSettings,
               double inBudgetNs) {
    // Held for the whole run, so denormals in decaying filter or feedback tails do not slow the
    // arithmetic and distort the figure.
    ScopedFlushDenormals flush;
    EffectBench<Module> effect(inName, inSettings);
    const int chunks = int(state.range(0)) / kChunkSamples;
    effect.call(chunks); // the restart after set-up
    for (auto _ : state) {
        effect.call(chunks);
        benchmark::DoNotOptimize(effect.bench.channel(2)[0]);
    }
    report(state, chunks * kChunkSamples, inBudgetNs);
}

// This case and the next two run one module class with equal Quad and FeeB, so only Mode separates
// their figures.
void Chorus(benchmark::State &state) {
    runEffect<AM_KChorus>(state, "ModFX1: ModFX1", {{"Mode", 0}, {"Quad", 50}, {"FeeB", 40}}, 120);
}
void Phorus(benchmark::State &state) {
    runEffect<AM_KChorus>(state, "ModFX1: ModFX1", {{"Mode", 1}, {"Quad", 50}, {"FeeB", 40}}, 120);
}
void Phaser(benchmark::State &state) {
    runEffect<AM_KChorus>(state, "ModFX1: ModFX1", {{"Mode", 2}, {"Quad", 50}, {"FeeB", 40}}, 100);
}
void CompressorEco(benchmark::State &state) {
    runEffect<AM_KCompressor>(state, "Comp1: Compressor1", {{"Type", 0}, {"Thres", -40}}, 30);
}
void CompressorSmooth(benchmark::State &state) {
    runEffect<AM_KCompressor>(state, "Comp1: Compressor1", {{"Type", 1}, {"Thres", -40}}, 30);
}
void CompressorStrong(benchmark::State &state) {
    runEffect<AM_KCompressor>(state, "Comp1: Compressor1", {{"Type", 2}, {"Thres", -40}}, 30);
}
// The four delay cases share Mix and LP and differ in Mode; modes 1 and 2 get 70 ns, modes 0 and 3
// get 50.
void DelayStereo(benchmark::State &state) {
    runEffect<AM_KDelay>(state, "Delay1: Delay1", {{"Mode", 0}, {"Mix", 50}, {"LP", 60}}, 50);
}
void DelaySerial(benchmark::State &state) {
    runEffect<AM_KDelay>(state, "Delay1: Delay1", {{"Mode", 3}, {"Mix", 50}, {"LP", 60}}, 50);
}
void DelayMultitap(benchmark::State &state) {
    runEffect<AM_KDelay>(state, "Delay1: Delay1", {{"Mode", 1}, {"Mix", 50}, {"LP", 60}}, 70);
}
void DelayDubby(benchmark::State &state) {
    runEffect<AM_KDelay>(state, "Delay1: Delay1", {{"Mode", 2}, {"Mix", 50}, {"LP", 60}}, 70);
}
void Equaliser(benchmark::State &state) {
    runEffect<AM_KEQ>(state, "EQ1: Equalizer1", {{"gain1", 6}, {"gain2", -4}, {"gain3", 3}, {"gain4", -6}},
                      40);
}

// A chorus whose gate has shut: the call only sums the quiet input.
void GatedCall(benchmark::State &state) {
    ScopedFlushDenormals flush;
    EffectBench<AM_KChorus> effect("ModFX1: ModFX1", {});
    // The constructor has just filled the inputs with noise, so they must be cleared before the
    // gate can see silence.
    for (int c = 0; c < 2; ++c)
        std::fill(effect.bench.channel(c), effect.bench.channel(c) + kBlockSamples, 0.0f);
    // Without this the gate would wait out its 4800-sample hold, 300 calls at 16 samples, far
    // beyond the four warm-up calls below.
    static_cast<AM_KChorus::Data *>(effect.module->getData())->silenceHold = 0;
    const int chunks = int(state.range(0)) / kChunkSamples;
    for (int i = 0; i < 4; ++i)
        effect.call(chunks);
    for (auto _ : state) {
        effect.call(chunks);
        benchmark::DoNotOptimize(effect.bench.channel(2)[0]);
    }
    report(state, chunks * kChunkSamples, 2);
}

// An effect that hears nothing, as in an instance without notes: what four seconds of silence
// from set-up cost per sample on average, the gates shutting after their holds (the chorus's 4800
// samples; the delay's second, or its longest line if that is longer).
template <class Module>
void silenceFromSetUp(benchmark::State &state, const char *inName, std::initializer_list<Setting> inSettings,
                      double inBudgetNs) {
    ScopedFlushDenormals flush;
    const int chunks = int(state.range(0)) / kChunkSamples;
    // Keeps the audio length equal for both spans: 192000 samples take 12000 calls at 16 samples
    // or 3000 at 64.
    const int calls = 4 * 48000 / (chunks * kChunkSamples);
    int64_t silent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh module per iteration starts the holds again; a reused one would have its gates
        // already shut and hide the cost of reaching that state.
        auto effect = std::make_unique<EffectBench<Module>>(inName, inSettings);
        // One fill covers both inputs, which relies on channel 1 lying directly after channel 0 in
        // memory.
        std::fill(effect->bench.channel(0), effect->bench.channel(0) + 2 * kBlockSamples, 0.0f);
        state.ResumeTiming();
        for (int i = 0; i < calls; ++i)
            effect->call(chunks);
        silent += int64_t(calls) * chunks * kChunkSamples;
        benchmark::DoNotOptimize(effect->bench.channel(2)[0]);
        // Destruction is kept out of the timing, as construction is.
        state.PauseTiming();
        effect.reset();
        state.ResumeTiming();
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(silent), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_ns"] = inBudgetNs;
}

void ChorusSilence(benchmark::State &state) {
    silenceFromSetUp<AM_KChorus>(state, "ModFX1: ModFX1", {}, 2);
}
void DelaySilence(benchmark::State &state) {
    silenceFromSetUp<AM_KDelay>(state, "Delay1: Delay1", {{"Mix", 50}}, 10);
}

// The first delay call after a reset clears the lane's 2 MB: microseconds per call, budget 200.
void DelayFirstCallAfterReset(benchmark::State &state) {
    ScopedFlushDenormals flush;
    EffectBench<AM_KDelay> effect("Delay1: Delay1", {{"Mix", 50}});
    for (auto _ : state) {
        state.PauseTiming();
        // Repeated before each timed call, since otherwise only the first iteration would pay for
        // the clearing.
        effect.module->reset(&effect.bench.context());
        state.ResumeTiming();
        effect.call(kChunksPerBlock);
        benchmark::DoNotOptimize(effect.bench.channel(2)[0]);
    }
    // Scaling the count by 1e-6 makes the inverted rate read in microseconds: 1000 calls in 0.15 s
    // give 150.
    state.counters["per_call"] = benchmark::Counter(
        double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_us"] = 200;
}

} // namespace

BENCHMARK(Chorus)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(Phorus)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(Phaser)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(CompressorEco)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(CompressorSmooth)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(CompressorStrong)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(DelayStereo)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(DelaySerial)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(DelayMultitap)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(DelayDubby)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(Equaliser)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(GatedCall)->Arg(16)->Arg(32)->Arg(64);
// Each iteration covers four seconds of audio, hence milliseconds for the iteration time;
// per_sample is unaffected by this unit.
BENCHMARK(ChorusSilence)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(DelaySilence)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(DelayFirstCallAfterReset);

} // namespace effectsbench
