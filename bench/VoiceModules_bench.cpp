// Cost of the voice modules per voice-sample at 48 kHz (the master per stereo sample), run in spans
// of 1 and 4 chunks over host blocks of 1024 samples; each figure is printed beside its budget.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <functional>
#include <string>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/mixers/AM_KChannelMixer.h"
#include "voices/mixers/AM_KestrelMaster.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"

namespace voicemodulesbench {

namespace {

constexpr int kHostBlock = 1024;

// Names two amplifier sources, as the envelopes do; the bench writes their rows.
class AmpSources : public AM_AudioObject {
  public:
    AmpSources() : AM_AudioObject(nullptr, "Src: Sources") { setup(AM_Type_ModSource, 0, 0, 2, 2); }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override {
        AM_AudioObject::getModOutputName(inOutput, outInfo);
        outInfo->flags = 0x590000;
    }
};

// Runs one module's process function over a host block in spans of inChunks, as a voice circuit
// calls it: per-sample cost is the time over kHostBlock samples.
void runHostBlock(bench::ModuleBench &ioRig, AM_AudioObject *inModule, int inChunks,
                  const std::function<void()> &inBeforeSpan = {}) {
    ModuleProcessContext *entry = ioRig.root().entryOf(inModule);
    // Circuits leave a module that rests unread out of their walk; here once a host block.
    const CircuitData &data = *ioRig.root().circuitData();
    int32_t order[16];
    const int live = data.runCount <= 16 ? AM_CircuitObject::liveOrder(data, ioRig.context(), order) : 0;
    if (data.runCount <= 16 && std::find(order, order + live, int32_t(entry - data.entries)) == order + live)
        return;
    for (int done = 0; done < kHostBlock; done += 16 * inChunks) {
        int start = (done / 16) % kChunksPerBlock, count = inChunks;
        if (inBeforeSpan)
            inBeforeSpan();
        entry->process(&start, &count, entry, &ioRig.context());
    }
}

void report(benchmark::State &state, const char *inBudget) {
    state.counters["per_sample"] = benchmark::Counter(
        double(kHostBlock), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(inBudget);
}

void Envelope(benchmark::State &state) {
    ScopedFlushDenormals flush;
    bench::ModuleBench rig(2);
    auto *env = new AM_EnvelopeKestrel(nullptr, "ENV1: Env1");
    rig.add(env);
    rig.prepare(48000.0f);
    const bool used = state.range(1) != 0;
    if (used)
        rig.useAllSources();
    rig.set(env, "Dec", 100);
    rig.set(env, "SusT", -30);
    rig.set(env, "sMode", 2); // keeps cycling through its stages
    rig.voiceEvent(0, VoiceEvent::kStart, 0.8f, 60.0f);
    for (auto _ : state) {
        runHostBlock(rig, env, int(state.range(0)));
        benchmark::DoNotOptimize(rig.controlRow(env->getFirstModSlot())[15]);
    }
    report(state, used ? "budget 2 ns" : "budget 0 ns (unused: the walk's check alone)");
}
BENCHMARK(Envelope)->Args({1, 1})->Args({4, 1})->Args({1, 0})->Args({4, 0});

struct VoiceBusBench {
    VoiceBusBench() : rig(14) {
        sources = new AmpSources;
        mixer = new AM_KestrelVoiceMixer(nullptr, "VCA1: VoiceMix", 1, 8);
        copy = new AM_KestrelVoiceCopy(nullptr, "postA1: Voice post Amp", mixer);
        rig.add(sources);
        rig.add(mixer);
        rig.add(copy);
        rig.prepare(48000.0f);
        // Amplifier 2 on a centred pair at full volume (gain 0.5) gives each sample back as it was,
        // so the mixer's signal stays the same from call to call.
        for (int j = 0; j < kControlValuesPerBlock; ++j)
            rig.controlRow(sources->getFirstModSlot())[j] = 2.0f;
        rig.setRowMark(sources->getFirstModSlot(), 1);
        for (int pair = 0; pair < 4; ++pair) {
            const std::string n = std::to_string(pair + 1);
            rig.set(mixer, ("Vol" + n).c_str(), 100.0f);
            rig.set(mixer, ("Bus" + n).c_str(), float(pair % 3));
        }
        rig.voiceEvent(0, VoiceEvent::kStart);
    }
    // The first inLive pairs carry a signal, the others silence (as the unused columns of a patch).
    void fillPairs(int inLive = 4) {
        for (int c = 0; c < 8; ++c)
            for (int s = 0; s < kBlockSamples; ++s)
                rig.channel(c)[s] = c < 2 * inLive ? 0.25f * float((s + c) % 7) - 0.5f : 0.0f;
    }
    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AmpSources *sources;
    AM_KestrelVoiceMixer *mixer;
    AM_KestrelVoiceCopy *copy;
};

// Spans of range(0) chunks, range(1) pairs with a signal (the default patch has one).
void VoiceMixer(benchmark::State &state) {
    VoiceBusBench b;
    const int live = int(state.range(1));
    b.fillPairs(live);
    // The voice copy ends a voice's first span, as in a circuit; without it every call would take
    // the note-on path (gains cleared and jumped) instead of the one a sounding voice takes.
    runHostBlock(b.rig, b.mixer, int(state.range(0)));
    runHostBlock(b.rig, b.copy, int(state.range(0)));
    b.fillPairs(live);
    for (auto _ : state) {
        runHostBlock(b.rig, b.mixer, int(state.range(0)));
        benchmark::DoNotOptimize(b.rig.channel(0)[63]);
    }
    report(state, live == 4 ? "budget 6 ns, four live pairs" : "budget 2 ns, one live pair");
}
BENCHMARK(VoiceMixer)->Args({1, 4})->Args({4, 4})->Args({1, 1})->Args({4, 1});

void VoiceCopy(benchmark::State &state) {
    VoiceBusBench b;
    if (state.range(1))
        b.rig.set(b.mixer, "Send1", 30);
    for (auto _ : state) {
        runHostBlock(b.rig, b.copy, int(state.range(0)));
        benchmark::DoNotOptimize(b.rig.channel(8)[63]);
    }
    report(state, state.range(1) ? "budget 3 ns, sends on" : "budget 3 ns");
}
BENCHMARK(VoiceCopy)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Args({4, 1});

void ChannelMixer(benchmark::State &state) {
    ScopedFlushDenormals flush;
    bench::ModuleBench rig(4);
    auto *mixer = new AM_KChannelMixer(nullptr, "Mix1: ChannelMix1", 2);
    mixer->setSideChain(2);
    rig.add(mixer);
    rig.prepare(48000.0f);
    rig.set(mixer, "PnMd", 1);
    rig.set(mixer, "Pan", 30);
    for (int c = 0; c < 4; ++c)
        for (int s = 0; s < kBlockSamples; ++s)
            rig.channel(c)[s] = 0.1f * float((s * (c + 1)) % 9) - 0.4f;
    for (auto _ : state) {
        runHostBlock(rig, mixer, int(state.range(0)));
        benchmark::DoNotOptimize(rig.channel(0)[63]);
    }
    report(state, "budget 2.5 ns");
}
BENCHMARK(ChannelMixer)->Arg(1)->Arg(4);

void Master(benchmark::State &state) {
    ScopedFlushDenormals flush;
    bench::ModuleBench rig(6);
    auto *master = new AM_KestrelMaster(nullptr, "KMas: Master", 0);
    rig.add(master);
    rig.prepare(48000.0f);
    rig.set(master, "Ret1", 40);
    rig.set(master, "Ret2", 20);
    for (auto _ : state) {
        runHostBlock(rig, master, int(state.range(0)));
        benchmark::DoNotOptimize(rig.channel(0)[63]);
    }
    report(state, "budget 1 ns per stereo sample");
}
BENCHMARK(Master)->Arg(1)->Arg(4);

} // namespace

} // namespace voicemodulesbench
