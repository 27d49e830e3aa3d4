// The noise source, FM oscillator, wave shaper and ring modulator per voice-sample at 48 kHz,
// 16 voices, in calls of 1 or 4 chunks over host blocks of 64, 512 and 4096 samples, each
// printed beside its budget (ns): noise White, Digital, Crackles 4, Pink 6, Poly forms 8; FM
// single 6, Poly 10; shaper 16; ring modulator 15; a Silent shaper or sleeping ring modulator 1.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "platform/FloatingPointMode.h"
#include "sources/AM_KNoise.h"
#include "sources/AM_KRingMod.h"
#include "sources/AM_KShaper.h"
#include "sources/FM_Osc.h"
#include "support/ModuleBench.h"

namespace sourcesbench {

namespace {

constexpr int kVoices = 16;

struct Case {
    const char *name;
    int module; // 0 noise, 1 FM, 2 shaper, 3 ring modulator
    int type;   // noise Type, FM Wave, shaper Type
    int poly;
    bool silent; // shaper Silent / ring modulator asleep
    double budgetNs;
};
const Case kCases[] = {
    {"Noise White", 0, 0, 0, false, 4},        {"Noise Pink", 0, 1, 0, false, 6},
    {"Noise Digital", 0, 2, 0, false, 4},      {"Noise Crackles", 0, 3, 0, false, 4},
    {"Noise White Poly", 0, 0, 1, false, 8},   {"Noise Pink Poly", 0, 1, 1, false, 8},
    {"Noise Digital Poly", 0, 2, 1, false, 8}, {"Noise Crackles Poly", 0, 3, 1, false, 8},
    {"FM by Input", 1, 0, 0, false, 6},        {"FM self", 1, 1, 0, false, 6},
    {"FM Filtered", 1, 3, 0, false, 6},        {"FM self2 Poly", 1, 4, 1, false, 10},
    {"FM by Input Poly", 1, 0, 1, false, 10},  {"Shaper Shape", 2, 0, 0, false, 16},
    {"Shaper T-Drive", 2, 1, 0, false, 16},    {"Shaper Crush", 2, 2, 0, false, 16},
    {"Shaper Wedge", 2, 3, 0, false, 16},      {"Shaper Silent", 2, 0, 0, true, 1},
    {"Ring modulator", 3, 0, 0, false, 15},    {"Ring modulator asleep", 3, 0, 0, true, 1}};

class SourceRig {
  public:
    explicit SourceRig(const Case &inCase) : myBench(6, new bench::VoiceCircuit(kVoices)), myCase(inCase) {
        switch (inCase.module) {
        case 0:
            myModule = new AM_KNoise(nullptr, "Noise1: Noise1");
            break;
        case 1:
            myModule = new FM_Osc(nullptr, "FMO1: FMO1", 0);
            break;
        case 2:
            myModule = new AM_KShaper(nullptr, "Shape1: Shape1");
            break;
        default:
            myModule = new AM_KRingMod(nullptr, "Ring1: RingModulator1");
            break;
        }
        myBench.add(myModule);
        myBench.prepare(48000.0f, 0, 8);
        if (auto *noise = dynamic_cast<AM_KNoise *>(myModule)) {
            noise->noiseData()->Type = inCase.type;
            noise->noiseData()->Poly = inCase.poly;
            noise->noiseData()->F1 = 70.0f;
            noise->noiseData()->F2 = 30.0f;
        } else if (auto *fm = dynamic_cast<FM_Osc *>(myModule)) {
            fm->fmData()->Wave = inCase.type;
            fm->fmData()->Poly = inCase.poly;
            fm->fmData()->FM = 40.0f;
            fm->fmData()->Getr = 1;
            fm->fmData()->Dtun = 10.0f;
        } else if (auto *shaper = dynamic_cast<AM_KShaper *>(myModule)) {
            shaper->shaperData()->Type = inCase.type;
            shaper->shaperData()->Depth = 50.0f;
        } else if (auto *ring = dynamic_cast<AM_KRingMod *>(myModule)) {
            ring->setSideChain(4);
        }
        myFn = myModule->getProcessFunction(&myBench.context());
        const float level = inCase.silent ? 0.0f : 0.3f;
        for (int c = 0; c < 6; ++c)
            for (int j = 0; j < kBlockSamples; ++j)
                myBench.channel(c)[j] = level * std::sin(0.05f * float(j * (c + 1)));
    }
    // One 64-sample block in calls of inSpan chunks, every voice; the input is restored per voice
    // so the effects never feed back into themselves.
    void block(int inSpan) {
        for (int start = 0; start < kChunksPerBlock; start += inSpan)
            for (int v = 0; v < kVoices; ++v) {
                ModuleProcessContext entry{};
                entry.voiceState = myModule->voiceStateOf(v);
                entry.data = myModule->getData();
                entry.object = myModule;
                entry.inputChannel = 0;
                entry.outputChannel = 2;
                AM_RenderContext &context = myBench.context();
                context.voiceKey = 60 + v;
                int s = start, c = inSpan;
                myFn(&s, &c, &entry, &context);
            }
    }

  private:
    ScopedFlushDenormals myFlush;
    bench::ModuleBench myBench;
    const Case &myCase;
    AM_AudioObject *myModule = nullptr;
    ModuleProcessFn myFn = nullptr;
};

// Arguments: case, span in chunks, host block in samples.
void Sources_Voice(benchmark::State &state) {
    const Case &c = kCases[state.range(0)];
    const int span = static_cast<int>(state.range(1));
    const int hostBlock = static_cast<int>(state.range(2));
    SourceRig rig(c);
    for (int b = 0; b < 200; ++b) // past the voice starts, the tails and the fades
        rig.block(span);
    for (auto _ : state)
        for (int b = 0; b < hostBlock / kBlockSamples; ++b)
            rig.block(span);
    const double voiceSamples = double(state.iterations()) * hostBlock * kVoices;
    state.counters["ns_per_voice_sample"] =
        benchmark::Counter(voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["budget_ns"] = c.budgetNs;
    state.SetLabel(c.name);
}

void sourceArguments(benchmark::internal::Benchmark *b) {
    for (int c = 0; c < static_cast<int>(std::size(kCases)); ++c) {
        for (int span : {1, 4})
            b->Args({c, span, 512});
        for (int block : {64, 4096})
            b->Args({c, 4, block});
    }
}
BENCHMARK(Sources_Voice)
    ->Apply(sourceArguments)
    ->ArgNames({"case", "span", "block"})
    ->MinTime(0.05)
    ->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace sourcesbench
