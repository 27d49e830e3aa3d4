// Cost of the product voice circuit itself: 16 sounding voices with empty per-voice children and 12
// matrix slots applied around every voice span, per voice-sample at 48 kHz, for host blocks of 16,
// 64 and 1024 samples (each iteration renders the same 1024 samples); poly and arpeggiator modes.
// The span walk apart: the same circuit without matrix slots, per voice and call (one voice's span
// of a sub-block). And the note scheduler's cost per note (note-on and note-off put in and drained).
#include <benchmark/benchmark.h>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/circuits/NoteScheduler.h"

namespace voicecircuitbench {

namespace {

constexpr int kVoices = 16;
constexpr int kSamples = 1024;
constexpr int kMatrixSlots = 12;
constexpr int kChildren = 4;

// A per-voice module that does nothing: what is measured is the circuit around it.
class EmptyVoiceModule : public AM_AudioObject {
  public:
    explicit EmptyVoiceModule(const char *inName) : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 1, 1, 0, 0);
    }
    int getVoiceStateSize() override { return 64; }
    int getDataSize() override { return 16; }
    const ParamInfo *getParamInfo(int inIndex) override {
        static const ParamInfo kRow = {0, "Amt", "Amount", k_float, -100, 100, 0, 0x9, -1, 0, 0};
        return inIndex == 0 ? &kRow : nullptr;
    }
    void *getParamValueAddress(int inIndex) override { return inIndex == 0 ? myData : nullptr; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &nullProcess; }
};

struct CircuitBench {
    ScopedFlushDenormals flush;
    bench::ModuleBench rig{4};
    AM_VoiceCircuitKestrel *circuit;
    EmptyVoiceModule *children[kChildren];

    explicit CircuitBench(int inMode, int inSlots = kMatrixSlots) {
        circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", kVoices, 1, 2, 0);
        rig.add(circuit);
        for (int k = 0; k < kChildren; ++k) {
            static const char *const kNames[kChildren] = {"E1: Empty1", "E2: Empty2", "E3: Empty3",
                                                          "E4: Empty4"};
            children[k] = new EmptyVoiceModule(kNames[k]);
            circuit->addAudioChild(children[k]);
        }
        rig.prepare(48000.0f, kMatrixSlots);
        rig.useAllSources();
        AM_RenderContext &context = rig.context();
        const int circuitIndex = circuit->getSecondIndex();
        const int firstRow = circuit->params()->firstOutput;
        for (int slot = 0; slot < inSlots; ++slot) {
            AM_MatrixRecord &record = context.matrix[slot];
            record = {};
            record.sourceRow = firstRow + slot % 5;
            record.amount = 0.5f;
            record.target = static_cast<float *>(children[slot % kChildren]->getData());
            record.scale = 1.0f;
            record.minimum = -100.0f;
            record.maximum = 100.0f;
            context.applyLists[circuitIndex * kMatrixSlots + slot] = slot;
            context.restoreLists[circuitIndex * kMatrixSlots + slot] = slot;
        }
        context.applyCounts[circuitIndex] = inSlots;
        context.restoreCounts[circuitIndex] = inSlots;
        rig.set(circuit, "Voices", 2);
        rig.set(circuit, "Mode", float(inMode));
        if (inMode == VoiceMode::kArpeggiator)
            for (int s = 1; s <= 16; ++s) {
                char key[16];
                std::snprintf(key, sizeof key, "Avoc%d", s);
                rig.set(circuit, key, 6); // six notes a step: every voice soon renders
            }
        rig.runBlock();
        for (int k = 0; k < kVoices; ++k)
            rig.sendEvent(0, 0, float(48 + k), 100.0f);
        for (int b = 0; b < 2000; ++b) // every voice sounding (the empty children never end them)
            rig.runBlock();
    }
    // Voices that render (sounding or fading).
    int rendering() const {
        int n = 0;
        for (int v = 0; v < kVoices; ++v)
            n += circuit->voice(v).state != 0;
        return n;
    }
    // The same 1024 samples in sub-blocks of the host block (at most 64).
    void render(int inHostBlock) {
        const int chunks = std::min(inHostBlock, kBlockSamples) / kChunkSamples;
        ModuleProcessContext *entry = rig.root().entryOf(circuit);
        AM_RenderContext &context = rig.context();
        const double beats = chunks * kChunkSamples * context.inverseSampleRateD * context.tempo / 60.0;
        for (int done = 0; done < kSamples; done += chunks * kChunkSamples) {
            int start = 0, count = chunks;
            entry->process(&start, &count, entry, &context);
            context.position += beats;
        }
    }
};

void circuitCost(benchmark::State &state, int inMode, const char *inBudget) {
    CircuitBench b(inMode);
    const int hostBlock = int(state.range(0));
    for (auto _ : state) {
        b.render(hostBlock);
        benchmark::DoNotOptimize(b.rig.controlRow(b.circuit->params()->firstOutput)[15]);
    }
    state.counters["voices"] = b.rendering();
    state.counters["per_voice_sample"] =
        benchmark::Counter(double(kSamples) * kVoices,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(inBudget);
}

void VoiceCircuitPoly(benchmark::State &state) {
    circuitCost(state, VoiceMode::kPoly, "budget 15 ns per voice-sample; 1024 not above 64");
}
BENCHMARK(VoiceCircuitPoly)->Arg(16)->Arg(64)->Arg(1024);

void VoiceCircuitArpeggiator(benchmark::State &state) {
    circuitCost(state, VoiceMode::kArpeggiator, "budget poly + 10 % (16.5 ns per voice-sample)");
}
BENCHMARK(VoiceCircuitArpeggiator)->Arg(16)->Arg(64)->Arg(1024);

// What the walk costs per voice and call, around children that do nothing and without a matrix.
void VoiceSpanWalk(benchmark::State &state) {
    CircuitBench b(VoiceMode::kPoly, 0);
    const int hostBlock = int(state.range(0));
    for (auto _ : state) {
        b.render(hostBlock);
        benchmark::DoNotOptimize(b.rig.controlRow(b.circuit->params()->firstOutput)[15]);
    }
    const int calls = kSamples / std::min(hostBlock, kBlockSamples);
    state.counters["voices"] = b.rendering();
    state.counters["per_voice_call"] = benchmark::Counter(
        double(calls) * kVoices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("budget 60 ns per voice and call");
}
BENCHMARK(VoiceSpanWalk)->Arg(16)->Arg(64);

// One note: its note-on and note-off put in and handed out, 16 notes at a time.
void NoteSchedulerPerNote(benchmark::State &state) {
    note_scheduler scheduler;
    scheduler.polyphony = 16;
    for (auto _ : state) {
        for (int k = 0; k < 16; ++k)
            scheduler.putEvent(48 + k, 100, unsigned(k));
        for (const NoteNode *n = scheduler.getNextEvent(64); n->key != -1; n = scheduler.getNextEvent(64))
            benchmark::DoNotOptimize(n->voice);
        for (int k = 0; k < 16; ++k)
            scheduler.putEvent(48 + k, 0, unsigned(k));
        for (int block = 0; block < 3; ++block)
            for (const NoteNode *n = scheduler.getNextEvent(64); n->key != -1; n = scheduler.getNextEvent(64))
                benchmark::DoNotOptimize(n->voice);
    }
    state.counters["per_note"] =
        benchmark::Counter(16.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel("budget 0.5 us per note");
}
BENCHMARK(NoteSchedulerPerNote);

} // namespace

} // namespace voicecircuitbench
