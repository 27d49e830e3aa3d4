// Cost of the modulation modules per voice-sample at 48 kHz with their output in use (and 0 when
// nobody uses it: circuits leave them out of their walks): the multi-stage envelope, the LFO (each wave, and after a million blocks), the
// modulation mixer and the mapper, in spans of 1 and 4 chunks over host blocks of 64 and 1024
// samples; and the full edition's envelope and LFO as its voice circuit calls them, sixteen voices
// four a call through their lane forms, in calls of one chunk (host blocks of 16 samples) and of
// four. Each figure is printed beside its budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"
#include "voices/modulators/AM_ModMapper.h"
#include "voices/modulators/AM_ModMixer.h"
#include "voices/modulators/AM_MultiStage.h"

namespace modulatorsbench {

namespace {

// Three sources the mixer and the mapper read: the bench writes their rows once.
class BenchSources : public AM_AudioObject {
  public:
    BenchSources() : AM_AudioObject(nullptr, "Src: Sources") { setup(AM_Type_ModSource, 0, 0, 3, 3); }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override {
        AM_AudioObject::getModOutputName(inOutput, outInfo);
        outInfo->flags = 0xa0001; // bipolar
    }
};

// A rig of one voice: the sources, then the module under test.
struct Rig {
    explicit Rig(AM_AudioObject *inModule) : module(inModule) {
        sources = new BenchSources;
        rig.add(sources);
        rig.add(module);
        rig.prepare(48000.0f);
        for (int s = 0; s < 3; ++s)
            for (int j = 0; j < kControlValuesPerBlock; ++j)
                rig.controlRow(sources->getFirstModSlot() + s)[j] = 0.9f * std::sin(0.37f * float(j + 5 * s));
        entry = rig.root().entryOf(module);
    }
    int sourceRow(int inSource) const { return sources->getFirstModSlot() + inSource; }
    // One host block in spans of inChunks, as a voice circuit calls the module; the chunk counter
    // moves on per sub-block of 64 samples.
    void hostBlock(int inChunks, int inSamples) {
        // Circuits leave a module that rests unread out of their walk (the check is the walk's
        // cost, measured with it); here once a host block.
        int32_t order[8];
        const CircuitData &data = *rig.root().circuitData();
        const int live = AM_CircuitObject::liveOrder(data, rig.context(), order);
        if (std::find(order, order + live, int32_t(entry - data.entries)) == order + live)
            return;
        for (int done = 0; done < inSamples; done += 16 * inChunks) {
            int start = (done / 16) % kChunksPerBlock, count = inChunks;
            entry->process(&start, &count, entry, &rig.context());
            if ((done + 16 * inChunks) % kBlockSamples == 0)
                rig.context().chunkCounter += kChunksPerBlock;
        }
    }
    void use(bool inUsed) {
        if (inUsed)
            rig.useAllSources();
        else
            rig.useNoSources();
    }

    ScopedFlushDenormals flush;
    bench::ModuleBench rig{2};
    AM_AudioObject *module;
    BenchSources *sources;
    ModuleProcessContext *entry = nullptr;
};

// Time per voice-sample; args: span in chunks, host block in samples, output used.
void measure(benchmark::State &state, Rig &ioRig, double inBudget, const std::string &inWhat = {}) {
    const int span = int(state.range(0)), host = int(state.range(1));
    const bool used = state.range(2) != 0;
    ioRig.use(used);
    for (auto _ : state) {
        ioRig.hostBlock(span, host);
        benchmark::DoNotOptimize(ioRig.rig.controlRow(ioRig.module->getFirstModSlot())[15]);
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(host), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    char label[96];
    std::snprintf(label, sizeof label, "%sbudget %g ns%s", inWhat.c_str(), used ? inBudget : 0.0,
                  used ? "" : " (unused: the walk's check alone)");
    state.SetLabel(label);
}

void spansAndBlocks(benchmark::internal::Benchmark *b) {
    for (int used : {1, 0})
        for (int host : {64, 1024})
            for (int span : {1, 4})
                if (used || host == 1024)
                    b->Args({span, host, used});
}

void MultiStage(benchmark::State &state) {
    auto *mseg = new AM_MultiStage(nullptr, "MSEG1: MSEG1");
    Rig r(mseg);
    // A held loop over three bent segments, so the curve keeps moving and rebuilding.
    MultiStageEnv &env = mseg->data()->env;
    env.points[1] = {0.5f, 1.0f, 0.4f, 0.0f};
    env.points[2] = {1.0f, 0.2f, 0.0f, -0.6f};
    env.points[3] = {1.5f, 0.9f, -0.3f, 0.2f};
    env.points[4] = {2.0f, 0.0f, 0.0f, 0.0f};
    env.endPoint = 4, env.loopStart = 1, env.loopEnd = 3;
    r.rig.set(mseg, "TmUn", 0); // sixteenths: a loop round in 0.25 s
    r.rig.set(mseg, "Vel", 50);
    r.rig.voiceEvent(0, VoiceEvent::kStart, 0.8f, 60.0f);
    measure(state, r, 3.0);
}
BENCHMARK(MultiStage)->Apply(spansAndBlocks);

// Args as measure's, then the wave, then 1 for a LFO that has run a million blocks already.
void Lfo(benchmark::State &state) {
    auto *lfo = new AM_KestrelLFO(nullptr, "LFO1: Lfo1", KestrelLfoKind::kPerVoice);
    Rig r(lfo);
    const int wave = int(state.range(3));
    r.rig.set(lfo, "Wave", float(wave));
    r.rig.set(lfo, "Sync", 2);
    r.rig.set(lfo, "Phse", 30);
    r.rig.set(lfo, "UWv", 1);
    r.rig.set(lfo, "Nstp", 8);
    r.rig.set(lfo, "Dly", 20);
    lfo->data()->depthSource = r.sourceRow(0);
    lfo->data()->freqSource = r.sourceRow(1);
    r.rig.set(lfo, "DMD1", 40);
    r.rig.set(lfo, "FMD1", 30);
    for (int k = 0; k < 32; ++k)
        lfo->data()->steps[k] = (k % 5) * 0.4f - 0.8f;
    r.rig.voiceEvent(0, VoiceEvent::kStart);
    const bool aged = state.range(4) != 0;
    if (aged) {
        r.use(true);
        for (int b = 0; b < 1000000; ++b)
            r.hostBlock(kChunksPerBlock, kBlockSamples);
    }
    static const char *kNames[] = {"sine",      "triangle",  "saw up",     "saw down", "sqr hi-lo",
                                   "sqr lo-hi", "rand hold", "rand glide", "user"};
    measure(state, r, 2.0, std::string(kNames[wave]) + (aged ? ", after 10^6 blocks, " : ", "));
}
void lfoArgs(benchmark::internal::Benchmark *b) {
    for (int wave = 0; wave <= 8; ++wave)
        for (int span : {1, 4})
            b->Args({span, 1024, 1, wave, 0});
    for (int wave : {0, 1, 7, 8}) {
        b->Args({1, 64, 1, wave, 0});
        b->Args({4, 64, 1, wave, 0});
        b->Args({4, 1024, 1, wave, 1});
    }
    b->Args({1, 1024, 0, 0, 0});
    b->Args({4, 1024, 0, 0, 0});
}
BENCHMARK(Lfo)->Apply(lfoArgs);

void ModMixer(benchmark::State &state) {
    auto *mixer = new AM_ModMixer(nullptr, "MMix1: MMix1");
    Rig r(mixer);
    r.rig.set(mixer, "Type", 2);
    for (int s = 0; s < 3; ++s)
        mixer->data()->sources[s] = r.sourceRow(s);
    r.rig.set(mixer, "Cst", 70);
    measure(state, r, 1.0, "fade of three sources, ");
}
BENCHMARK(ModMixer)->Apply(spansAndBlocks);

void ModMapper(benchmark::State &state) {
    auto *mapper = new AM_ModMapper(nullptr, "MMap1: MMap1");
    Rig r(mapper);
    r.rig.set(mapper, "Mode", 1);
    r.rig.set(mapper, "Num", 17);
    mapper->data()->source = r.sourceRow(2);
    r.rig.voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f);
    measure(state, r, 1.5, "map smooth, bipolar source, ");
}
BENCHMARK(ModMapper)->Apply(spansAndBlocks);

// One voice of sixteen: a rig of its own, so every voice has its own rows and marks, as in a circuit.
struct LaneVoice {
    explicit LaneVoice(AM_AudioObject *inModule) : module(inModule) {
        rig.add(module);
        rig.prepare(48000.0f);
        rig.useAllSources();
        entry = rig.root().entryOf(module);
    }
    bench::ModuleBench rig{2};
    AM_AudioObject *module;
    ModuleProcessContext *entry = nullptr;
};

// Sixteen voices of the default patch's envelope (Vel 98) or LFO, each started with its own key and
// velocity, called four at a time through the lane form in spans of range(0) chunks; per
// voice-sample beside the budget.
void laneVoices(benchmark::State &state, bool inLfo) {
    ScopedFlushDenormals flush;
    constexpr int kVoices = 16;
    std::vector<std::unique_ptr<LaneVoice>> voices;
    ModuleProcessContext *entries[kVoices];
    AM_RenderContext *contexts[kVoices];
    for (int v = 0; v < kVoices; ++v) {
        AM_AudioObject *module = inLfo ? static_cast<AM_AudioObject *>(
                                             new AM_KestrelLFO(nullptr, "LFO1: Lfo1", KestrelLfoKind::kPerVoice))
                                       : new AM_EnvelopeKestrel(nullptr, "ENV1: Env1");
        voices.push_back(std::make_unique<LaneVoice>(module));
        if (!inLfo)
            voices.back()->rig.set(module, "Vel", 98);
        voices.back()->rig.voiceEvent(0, VoiceEvent::kStart, 0.5f + 0.03f * float(v), 36.0f + 3.0f * float(v));
        entries[v] = voices.back()->entry;
        contexts[v] = &voices.back()->rig.context();
    }
    const ModuleLaneProcessFn lanes = voices[0]->module->getLaneProcessFunction(entries[0]->process);
    const int chunks = int(state.range(0));
    int32_t chunk = 0;
    for (auto _ : state) {
        for (int start = 0; start < kChunksPerBlock; start += chunks) {
            for (int v = 0; v < kVoices; v += kLaneVoices) {
                int first = start, count = chunks;
                lanes(&first, &count, entries + v, contexts + v, kLaneVoices);
            }
        }
        chunk += kChunksPerBlock;
        for (AM_RenderContext *context : contexts)
            context->chunkCounter = chunk;
        benchmark::DoNotOptimize(voices[0]->rig.controlRow(voices[0]->module->getFirstModSlot())[15]);
    }
    state.counters["per_voice_sample"] =
        benchmark::Counter(double(kVoices * kBlockSamples),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const double budget = chunks == 1 ? 1.0 : 0.5;
    char label[96];
    std::snprintf(label, sizeof label, "16 voices in lanes, calls of %d chunk%s, budget %g ns", chunks,
                  chunks == 1 ? "" : "s", budget);
    state.SetLabel(label);
}

void EnvelopeLanes(benchmark::State &state) {
    laneVoices(state, false);
}
BENCHMARK(EnvelopeLanes)->Arg(1)->Arg(4);

void LfoLanes(benchmark::State &state) {
    laneVoices(state, true);
}
BENCHMARK(LfoLanes)->Arg(1)->Arg(4);

} // namespace

} // namespace modulatorsbench
