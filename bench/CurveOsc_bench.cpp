// The wavetable oscillator's per-chunk and per-note helpers and its voice rendering, each printed
// beside its budget. Helpers:
// the table pitch converter for four pitches (three calls per chunk in the value-3 free form),
// budget 12 ns per call, and the key/velocity zone gain (once per voice start), budget 10 ns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "sources/CurveOsc.h"
#include "sources/KeyVelZones.h"
#include "support/ModuleBench.h"

namespace curveoscbench {

namespace {

void setPerCall(benchmark::State &ioState, double inBudgetNs) {
    ioState.counters["per_call"] = benchmark::Counter(
        double(ioState.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ioState.counters["budget_ns"] = inBudgetNs;
}

void CurveOsc_PitchToFrequencyQuad(benchmark::State &state) {
    float pitch = 40.0f;
    for (auto _ : state) {
        float a = pitch, b = pitch + 0.13f, c = pitch - 0.29f, d = pitch + 0.31f;
        CurveOscPitch::toFrequencyQuad(&a, &b, &c, &d);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(d);
        pitch = pitch < 150.0f ? pitch + 0.37f : 10.0f;
    }
    setPerCall(state, 12.0);
}
BENCHMARK(CurveOsc_PitchToFrequencyQuad);

void CurveOsc_ZoneGain(benchmark::State &state) {
    const KeyVelZones zones = {packZoneWord(20, 50, 80, 110), packZoneWord(10, 40, 90, 120),
                               packZoneWord(10, 60, 90, 120), packZoneWord(30, 127, 100, 60)};
    int32_t key = 0, velocity = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zoneGain(&zones, &key, &velocity));
        key = (key + 7) % 140;
        velocity = (velocity + 13) & 127;
    }
    setPerCall(state, 10.0);
}
BENCHMARK(CurveOsc_ZoneGain);

} // namespace

// --- voice rendering ---------------------------------------------------------------------------
// ns per oscillator voice-sample at 48 kHz for each process function, beside the budgets: free
// forms single/dual/quad/value 3 <= 4/7/12/30 ns, sync/PWM forms <= 8/14/28/40 ns. Four
// oscillators of 1 or 16 voices (16 x 4 tables of 4112 floats, 1 MiB, as the full edition plays
// them), calls of 1 or 4 chunks, renders held still or re-rendering every interval of Resolution 5
// ("Filter" forces each), host blocks of 64, 512 and 4096 samples; the free forms also four voices
// a call through their voice-lane form.

namespace {

struct VoiceFormCase {
    const char *name;
    int poly;
    bool synced;
    double budgetNs;
};
const VoiceFormCase kVoiceForms[] = {{"SingleFree", 0, false, 4.0}, {"DualFree", 1, false, 7.0},
                                     {"QuadFree", 2, false, 12.0},  {"Poly3Free", 3, false, 30.0},
                                     {"Single", 0, true, 8.0},      {"Dual", 1, true, 14.0},
                                     {"Quad", 2, true, 28.0},       {"Poly3", 3, true, 40.0}};

class OscVoiceRig {
  public:
    static constexpr int kOscillators = 4;
    OscVoiceRig(const VoiceFormCase &inForm, int inVoices, bool inRenderEveryInterval)
        : myBench(6, new bench::VoiceCircuit(inVoices)), myVoices(inVoices) {
        for (int o = 0; o < kOscillators; ++o) {
            std::string name = "OSC" + std::to_string(o + 1) + ": Oscillator" + std::to_string(o + 1);
            myOsc[o] = new CurveOsc(nullptr, name.c_str(), 0);
            myBench.add(myOsc[o]);
        }
        myBench.prepare(48000.0f, 0, 8);
        myBench.fillRow(1, 0.1f); // the key row
        for (int o = 0; o < kOscillators; ++o) {
            CurveOscData &d = *myOsc[o]->oscData();
            d.KeySrc = 1;
            d.Tune = -12.0f + 5.0f * static_cast<float>(o);
            d.Poly = inForm.poly;
            d.SncOn = inForm.synced;
            d.PwmOn = inForm.synced;
            d.Sync = 7.0f;
            d.Phse = 30.0f;
            d.Dtun = 20.0f;
            if (inRenderEveryInterval) {
                d.FX1Tp = 4; // Filter: its threshold makes every interval render
                d.SFX1 = 30.0f;
            }
            myFn[o] = myOsc[o]->getProcessFunction(&myBench.context());
            myLaneFn[o] = myOsc[o]->getLaneProcessFunction(myFn[o]);
        }
    }
    // One 64-sample block in calls of inSpan chunks, every oscillator and voice; with inLanes the
    // free forms take four voices a call in their voice-lane form.
    void block(int inSpan, bool inLanes = false) {
        if (inLanes && myLaneFn[0]) {
            laneBlock(inSpan);
            return;
        }
        for (int start = 0; start < kChunksPerBlock; start += inSpan)
            for (int o = 0; o < kOscillators; ++o)
                for (int v = 0; v < myVoices; ++v) {
                    ModuleProcessContext entry{};
                    entry.voiceState = myOsc[o]->oscVoice(v);
                    entry.data = myOsc[o]->oscData();
                    entry.object = myOsc[o];
                    entry.inputChannel = 0;
                    entry.outputChannel = 2;
                    AM_RenderContext &context = myBench.context();
                    context.voiceKey = 60 + v;
                    int s = start, c = inSpan;
                    myFn[o](&s, &c, &entry, &context);
                }
    }
    int voices() const { return myVoices; }
    bool hasLanes() const { return myLaneFn[0] != nullptr; }

  private:
    void laneBlock(int inSpan) {
        // Every voice its own context copy (its key), as the voice circuit's groups have.
        std::vector<AM_RenderContext> contexts(static_cast<size_t>(myVoices), myBench.context());
        for (int v = 0; v < myVoices; ++v)
            contexts[static_cast<size_t>(v)].voiceKey = 60 + v;
        for (int start = 0; start < kChunksPerBlock; start += inSpan)
            for (int o = 0; o < kOscillators; ++o)
                for (int first = 0; first < myVoices; first += kLaneVoices) {
                    const int count = std::min(kLaneVoices, myVoices - first);
                    ModuleProcessContext entries[kLaneVoices] = {};
                    ModuleProcessContext *entryOf[kLaneVoices] = {};
                    AM_RenderContext *contextOf[kLaneVoices] = {};
                    for (int k = 0; k < count; ++k) {
                        entries[k].voiceState = myOsc[o]->oscVoice(first + k);
                        entries[k].data = myOsc[o]->oscData();
                        entries[k].object = myOsc[o];
                        entries[k].inputChannel = 0;
                        entries[k].outputChannel = 2;
                        entryOf[k] = &entries[k];
                        contextOf[k] = &contexts[static_cast<size_t>(first + k)];
                    }
                    int s = start, c = inSpan;
                    myLaneFn[o](&s, &c, entryOf, contextOf, count);
                }
    }

    ScopedFlushDenormals myFlush;
    bench::ModuleBench myBench;
    CurveOsc *myOsc[kOscillators] = {};
    ModuleProcessFn myFn[kOscillators] = {};
    ModuleLaneProcessFn myLaneFn[kOscillators] = {};
    int myVoices;
};

// Arguments: form, voices, span in chunks, renders every interval (0/1), host block in samples.
void CurveOsc_Voice(benchmark::State &state) {
    const VoiceFormCase &form = kVoiceForms[state.range(0)];
    const int voices = static_cast<int>(state.range(1));
    const int span = static_cast<int>(state.range(2));
    const int hostBlock = static_cast<int>(state.range(4));
    const bool lanes = state.range(5) != 0;
    OscVoiceRig rig(form, voices, state.range(3) != 0);
    for (int b = 0; b < 400; ++b) // past the voice start and the first renders
        rig.block(span, lanes);
    for (auto _ : state)
        for (int b = 0; b < hostBlock / kBlockSamples; ++b)
            rig.block(span, lanes);
    const double voiceSamples = double(state.iterations()) * hostBlock * voices * OscVoiceRig::kOscillators;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_ns"] = form.budgetNs;
    state.SetLabel(std::string(form.name) +
                   (state.range(3) ? ", renders every interval" : ", renders still") +
                   (lanes && rig.hasLanes() ? ", four voices a call" : ""));
}

void voiceArguments(benchmark::internal::Benchmark *b) {
    for (int form = 0; form < 8; ++form) {
        for (int voices : {1, 16})
            for (int span : {1, 4})
                b->Args({form, voices, span, 0, 512, 0});
        b->Args({form, 16, 4, 1, 512, 0});
    }
    for (int form : {0, 6})
        for (int block : {64, 4096})
            b->Args({form, 16, 4, 0, block, 0});
    // The free forms' voice-lane form (the full edition's voice groups), at the same budgets.
    for (int form = 0; form < 4; ++form) {
        for (int span : {1, 4})
            b->Args({form, 16, span, 0, 512, 1});
        b->Args({form, 16, 4, 1, 512, 1});
    }
}
BENCHMARK(CurveOsc_Voice)
    ->Apply(voiceArguments)
    ->ArgNames({"form", "voices", "span", "render", "block", "lanes"})
    ->MinTime(0.1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace curveoscbench
