// Cost of the cut-down synthesizer's voices per voice-sample at 48 kHz with 16 sounding voices:
// the minimal voice circuit itself (empty children), its LFO and its simple voice mixer, for host
// blocks of 16, 64 and 1024 samples (each iteration renders the same 1024 samples in sub-blocks of
// at most 64).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/mixers/AM_SimpleVoiceMixer.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"
#include "voices/VoiceWorkersRig.h"

namespace minvoicecircuitbench {

namespace {

// Times the voice code by rendering 1024 samples for 16 voices in each iteration and reporting
// time per voice-sample. The host block argument only sets how many chunks go into one call. The
// circuit bench plays notes into a whole circuit and calls its process function directly. The
// other two share a fixture that starts every voice and then calls a single module voice by voice
// through a hand-built entry. Settings and input are put in place before the timed loop, so only
// rendering is measured.
constexpr int kVoices = 16;
constexpr int kSamples = 1024;
constexpr int kChildren = 5;

using voicetest::EmptyVoiceModule;

void setCounters(benchmark::State &state, const char *inBudget) {
    // The inverted rate gives seconds per voice-sample: an iteration covers 1024 * 16 = 16384 of
    // them, so one lasting 32.768 us shows as 2 ns.
    state.counters["per_voice_sample"] =
        benchmark::Counter(double(kSamples) * kVoices,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(inBudget);
}

// Host blocks of 16, 64 and 1024 give 1, 4 and 4 chunks. The argument must be at least one chunk
// long, since a result of 0 would keep the render loops from advancing.
int chunksOf(int inHostBlock) {
    return std::min(inHostBlock, kBlockSamples) / kChunkSamples;
}

void MinVoiceCircuitPoly(benchmark::State &state) {
    ScopedFlushDenormals flush;
    bench::ModuleBench rig{4};
    auto *circuit = new AM_VoiceCircuitMin(nullptr, "VCC: VoiceCircuit", kVoices, 1, 2, 2);
    rig.add(circuit);
    static const char *const kNames[kChildren] = {"E1: Empty1", "E2: Empty2", "E3: Empty3", "E4: Empty4",
                                                  "E5: Empty5"};
    for (const char *name : kNames)
        circuit->addAudioChild(new EmptyVoiceModule(name));
    rig.prepare(48000.0f);
    rig.useAllSources();
    rig.set(circuit, "Voices", 2);
    // Sixteen different keys, 48 to 63, so that each note asks for a voice of its own.
    for (int k = 0; k < kVoices; ++k)
        rig.sendEvent(0, 0, float(48 + k), 100.0f);
    rig.runBlocks(100);
    // Counted after the warm-up and shown as a counter, because the time is divided by kVoices
    // however many voices really sound; a figure is only comparable when this reads 16.
    int sounding = 0;
    for (int v = 0; v < kVoices; ++v)
        sounding += circuit->voice(v).playing == 1;
    const int chunks = chunksOf(int(state.range(0)));
    ModuleProcessContext *entry = rig.root().entryOf(circuit);
    for (auto _ : state) {
        for (int done = 0; done < kSamples; done += chunks * kChunkSamples) {
            int start = 0, count = chunks;
            entry->process(&start, &count, entry, &rig.context());
        }
        benchmark::DoNotOptimize(rig.controlRow(circuit->params()->firstOutput)[15]);
    }
    state.counters["voices"] = sounding;
    setCounters(state, "budget 15 ns per voice-sample; 1024 not above 64");
}
BENCHMARK(MinVoiceCircuitPoly)->Arg(16)->Arg(64)->Arg(1024);

// One per-voice module over 16 voices, called as the circuit's span does.
template <typename Module> struct VoiceModuleBench {
    ScopedFlushDenormals flush;
    bench::VoiceCircuit *voices = new bench::VoiceCircuit(kVoices, 4);
    // Members are built in declaration order, so voices has to stay above rig, whose initializer
    // uses it.
    bench::ModuleBench rig{4, voices};
    Module *module;
    ModuleProcessContext entry{};

    explicit VoiceModuleBench(Module *inModule) : module(inModule) {
        voices->addAudioChild(module);
        rig.prepare(48000.0f, 0, 12);
        rig.useAllSources();
        entry.data = module->getData();
        entry.object = module;
        // The mixer bench writes its stereo input from this channel on, so the two numbers must
        // change together.
        entry.inputChannel = 2;
        entry.flags = ModuleEntryFlag::kOn;
        for (int v = 0; v < kVoices; ++v)
            rig.voiceEvent(v, VoiceEvent::kStart);
    }
    void render(int inChunks) {
        // Looked up on each render, not in the constructor, because the benches change settings
        // after construction.
        const ModuleProcessFn process = module->getProcessFunction(&rig.context());
        for (int done = 0; done < kSamples; done += inChunks * kChunkSamples) {
            for (int v = 0; v < kVoices; ++v) {
                // All voices share one entry, so the state and the voice number must be switched
                // together before each call.
                entry.voiceState = module->voiceStateOf(v);
                entry.voice = uint8_t(v);
                int start = 0, count = inChunks;
                process(&start, &count, &entry, &rig.context());
            }
            // Moves on only after all voices have rendered the same chunks, so they see the same
            // time; an iteration adds 64 whether in steps of 1 or 4.
            rig.context().chunkCounter += inChunks;
        }
    }
};

void LfoPerVoice(benchmark::State &state) {
    VoiceModuleBench<AM_Lfo> b(new AM_Lfo(nullptr, "LFO1: Lfo1", true, false));
    b.rig.set(b.module, "Wave", LfoWave::kSine);
    b.rig.set(b.module, "Dly", 30);
    const int chunks = chunksOf(int(state.range(0)));
    for (auto _ : state) {
        b.render(chunks);
        benchmark::DoNotOptimize(b.rig.controlRow(b.module->getFirstModSlot())[15]);
    }
    setCounters(state, "budget 2 ns per voice-sample; 1024 not above 64");
}
BENCHMARK(LfoPerVoice)->Arg(16)->Arg(64)->Arg(1024);

void SimpleVoiceMixerStereo(benchmark::State &state) {
    VoiceModuleBench<AM_SimpleVoiceMixer> b(new AM_SimpleVoiceMixer(nullptr, "VMix: VoiceMix", 2, 0));
    // The context keeps a pointer to this array, so it must outlive the render calls. The vca
    // value 1 below is an index into it and leads to row 5, the one filled with 0.7.
    int32_t restricted[2] = {0, 5};
    b.rig.context().restrictedSources = restricted;
    b.rig.context().restrictedSourceCount = 2;
    b.module->data()->vca = 1;
    b.rig.fillRow(5, 0.7f);
    // One fill covers both input channels, relying on channel 3 following channel 2 directly in
    // memory.
    std::fill_n(b.rig.channel(2), 2 * kBlockSamples, 0.5f);
    const int chunks = chunksOf(int(state.range(0)));
    for (auto _ : state) {
        b.render(chunks);
        benchmark::DoNotOptimize(b.rig.channel(0)[63]);
    }
    setCounters(state, "budget 3 ns per voice-sample; 1024 not above 64");
}
BENCHMARK(SimpleVoiceMixerStereo)->Arg(16)->Arg(64)->Arg(1024);

} // namespace

} // namespace minvoicecircuitbench
