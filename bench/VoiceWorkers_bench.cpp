// The minimal voice circuit's worker threads at 48 kHz with 16 sounding voices, per 64-sample
// block: the hand-off alone (posting and collecting voices whose children do nothing), the
// circuit with "MuCore" off, and voices whose child burns about 2 us per call, inline and on the
// workers. Also the circuit's own arpeggiator loop against its poly loop per voice-sample.
#include <benchmark/benchmark.h>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"
#include "voices/VoiceWorkersRig.h"

namespace voiceworkersbench {

namespace {

constexpr int kVoices = 16;

using voicetest::EmptyVoiceModule;

struct CircuitRig {
    ScopedFlushDenormals flush;
    bench::ModuleBench rig{4};
    AM_VoiceCircuitMin *circuit;
    ModuleProcessContext *entry = nullptr;

    CircuitRig(bool inMultiCore, AM_AudioObject *inChild, int inMode = MinVoiceMode::kPoly) {
        circuit = new AM_VoiceCircuitMin(nullptr, "VCC: VoiceCircuit", kVoices, 1, 2, 2);
        rig.add(circuit);
        circuit->addAudioChild(inChild);
        rig.prepare(48000.0f);
        rig.useAllSources();
        rig.set(circuit, "Voices", 2);
        rig.set(circuit, "MuCore", inMultiCore ? 1.0f : 0.0f);
        rig.set(circuit, "Mode", float(inMode));
        if (inMode == MinVoiceMode::kArpeggiator) {
            rig.set(circuit, "ArSc", 0);
            for (int s = 1; s <= kMinArpSteps; ++s)
                rig.set(circuit, ("Avoc" + std::to_string(s)).c_str(), 6);
        }
        for (int k = 0; k < kVoices; ++k)
            rig.sendEvent(0, 0, float(48 + k), 100.0f);
        rig.runBlocks(400);
        entry = rig.root().entryOf(circuit);
    }
    int sounding() const {
        int count = 0;
        for (int v = 0; v < kVoices; ++v)
            count += circuit->voice(v).playing == 1;
        return count;
    }
    void block() {
        int start = 0, count = kChunksPerBlock;
        entry->process(&start, &count, entry, &rig.context());
    }
};

void perBlock(benchmark::State &state, CircuitRig &inRig, const char *inBudget) {
    for (auto _ : state) {
        inRig.block();
        benchmark::DoNotOptimize(inRig.rig.channel(2)[63]);
    }
    state.counters["voices"] = inRig.sounding();
    state.counters["posts"] = double(inRig.circuit->postCount());
    state.SetLabel(inBudget);
}

// Posting and collecting 16 voices with empty children, workers on; off for comparison.
void VoiceWorkersHandOff(benchmark::State &state) {
    CircuitRig rig(state.range(0) != 0, new EmptyVoiceModule("E1: Empty1"));
    perBlock(state, rig,
             state.range(0) ? "workers: budget <= 50 us per 64-sample block (min of runs)"
                            : "MuCore off: within 2 % of the circuit without workers");
}
BENCHMARK(VoiceWorkersHandOff)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min",
                        [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

// 16 voices of a child burning about 2 us (and 20 us) per call: where the workers start to pay.
void VoiceWorkersBurn(benchmark::State &state) {
    auto *partial = new voicetest::VoicePartial();
    CircuitRig rig(state.range(0) != 0, partial);
    partial->data().burnNanoseconds = int32_t(state.range(1));
    perBlock(state, rig,
             state.range(0) ? "workers: 16 voices of busy work" : "inline: 16 voices of busy work");
}
BENCHMARK(VoiceWorkersBurn)
    ->ArgNames({"workers", "burn_ns"})
    ->Args({0, 2000})
    ->Args({1, 2000})
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min",
                        [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

// The arpeggiator loop against the poly loop, per voice-sample, 16 voices sounding.
void MinVoiceCircuitLoop(benchmark::State &state) {
    const int mode = int(state.range(0));
    CircuitRig rig(false, new EmptyVoiceModule("E1: Empty1"), mode);
    for (auto _ : state) {
        rig.block();
        benchmark::DoNotOptimize(rig.rig.channel(2)[63]);
    }
    state.counters["voices"] = rig.sounding();
    state.counters["per_voice_sample"] =
        benchmark::Counter(double(kBlockSamples) * kVoices,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(mode == MinVoiceMode::kArpeggiator ? "arpeggiator: budget <= 10 % above poly" : "poly");
}
BENCHMARK(MinVoiceCircuitLoop)->Arg(MinVoiceMode::kPoly)->Arg(MinVoiceMode::kArpeggiator);

} // namespace

} // namespace voiceworkersbench
