// The cross-modulation filter and the frequency shifter for one voice at 48 kHz: time per
// voice-sample of every driver, of the older family and of the shifter (whose voice-sample is one
// stereo sample; "SB3" keeps one state in the effects grid) for host blocks of 16, 64 and 1024
// samples, printed beside its budget. A whole voice has 300 ns: one "XMF", "analogue" or "biased"
// filter takes more than that on its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/sideband/AM_Sideband.h"
#include "filters/xmf/XMFLanes.h"
#include "filters/XMFRig.h"
#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"
#include "SixteenLaneVoices.h"

namespace xmfbench {

namespace {

struct XMFBenchCase {
    const char *name;
    int driver; // -1: the shifter
    bool older; // a patch from before version 2.5 (type LP4 or BP2)
    int type;
    double budgetNs;
    bool perVoice = true;
};

constexpr XMFBenchCase kCases[] = {
    {"XMF", 0, false, 0, 450.0},      {"analogue", 1, false, 0, 450.0}, {"biased", 2, false, 0, 450.0},
    {"eco", 3, false, 0, 300.0},      {"folded", 4, false, 0, 300.0},   {"LegacyLP4", 1, true, 0, 260.0},
    {"LegacyBP2", 1, true, 1, 260.0}, {"SB1", -1, false, 0, 10.0},      {"SB3", -1, false, 0, 10.0, false},
};
constexpr int kCaseCount = int(sizeof(kCases) / sizeof(kCases[0]));

template <class Rig> void fillInput(Rig &ioRig) {
    uint32_t seed = 1;
    for (int s = 0; s < 2 * kBlockSamples; ++s) {
        seed = seed * 1664525u + 1013904223u;
        ioRig.in(0)[s] = float(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
}

// Every iteration renders 1024 samples in host blocks of the given size, cut as the audio manager
// cuts them (sub-blocks of at most 64 samples), so the sizes compare on the same amount of audio.
template <class Rig> void runCalls(benchmark::State &state, Rig &ioRig, int inHostBlock) {
    constexpr int kSamplesPerIteration = 1024;
    const int chunksPerCall = inHostBlock < kBlockSamples ? inHostBlock / kChunkSamples : kChunksPerBlock;
    const int calls = kSamplesPerIteration / (kChunkSamples * chunksPerCall);
    int start = 0;
    for (auto _ : state) {
        for (int k = 0; k < calls; ++k) {
            ioRig.call(start, chunksPerCall);
            start = (start + chunksPerCall) % kChunksPerBlock;
        }
        benchmark::DoNotOptimize(ioRig.out(0)[0]);
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] =
        benchmark::Counter(double(kSamplesPerIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct SidebandBenchRig : ModuleEntryRig<AM_Sideband> {
    explicit SidebandBenchRig(bool inPerVoice)
        : ModuleEntryRig(
              new AM_Sideband(nullptr, inPerVoice ? "SB1: SideBand1" : "SB3: SideBand3", inPerVoice),
              48000.0f, 4, false) {
        refresh();
    }
};

void BM_XMFVoice(benchmark::State &state) {
    ScopedFlushDenormals flush;
    const XMFBenchCase &c = kCases[state.range(0)];
    const int hostBlock = int(state.range(1));
    if (c.driver < 0) {
        SidebandBenchRig rig(c.perVoice);
        rig.set("Range", 1);
        rig.set("Freq", 40.0f);
        rig.set("Offs", 10.0f);
        fillInput(rig);
        rig.startVoice();
        runCalls(state, rig, hostBlock);
    } else {
        xmftest::XMFRig rig(48000.0f, c.type, c.driver, 2);
        if (c.older) {
            rig.xmf->receive(&rig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
            rig.refresh();
        }
        rig.set("Cut", 80.0f);
        rig.set("Res", 60.0f);
        rig.set("OLoad", 30.0f);
        rig.set("XFM", 40.0f);
        rig.set("Typ2", 3.0f);
        rig.refresh();
        fillInput(rig);
        for (int s = 0; s < kBlockSamples; ++s) {
            rig.bench.channel(xmftest::kSideChannel)[s] = 0.5f * rig.in(0)[(s * 7) % kBlockSamples];
            rig.bench.channel(xmftest::kSideChannel + 1)[s] = 0.5f * rig.in(1)[(s * 5) % kBlockSamples];
        }
        rig.startVoice();
        runCalls(state, rig, hostBlock);
    }
    state.SetLabel(std::string(c.name) + " budget " + std::to_string(int(c.budgetNs)) + " ns/sample");
}
// Medians of five runs, so that the block sizes compare on a busy machine.
BENCHMARK(BM_XMFVoice)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kCaseCount - 1, 1), {16, 64, 1024}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Sixteen voices of one driver (parallel routing) and their lane-form calls.
struct SixteenXMFVoices : SixteenLaneVoices<xmftest::XMFRig> {
    explicit SixteenXMFVoices(const XMFBenchCase &inCase) {
        for (int v = 0; v < kVoices; ++v) {
            auto rig = std::make_unique<xmftest::XMFRig>(48000.0f, inCase.type, inCase.driver, 2);
            rig->set("Cut", 70.0f + float(v));
            rig->set("Res", 60.0f);
            rig->set("OLoad", 30.0f);
            rig->set("XFM", 40.0f);
            rig->refresh();
            fillInput(*rig);
            add(std::move(rig));
        }
        laneFunction = rigs[0]->xmf->getLaneProcessFunction(rigs[0]->entry.process);
    }
};

// Every driver at 16 voices (parallel routing): four voices a call through the voice-lane form
// (arg 1) or voice after voice (arg 0), per voice-sample beside the lane form's budget of 80 ns.
void BM_XMFSixteenVoices(benchmark::State &state) {
    ScopedFlushDenormals flush;
    const XMFBenchCase &c = kCases[state.range(0)];
    const bool lanes = state.range(1) != 0;
    SixteenXMFVoices voices(c);
    voices.run(state, lanes);
    state.SetLabel(std::string(c.name) + (lanes ? " lanes" : " one voice a call") + " budget 80 ns/voice-sample");
}
BENCHMARK(BM_XMFSixteenVoices)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Repetitions(3)->ReportAggregatesOnly(true);

// The lane form's ladder in each compiled copy: SSE2 (arg 1 = 0) and AVX2 (arg 1 = 1, skipped where
// the processor has no AVX2), every driver at 16 voices as above.
void BM_XMFLaneCopies(benchmark::State &state) {
    const XMFBenchCase &c = kCases[state.range(0)];
    const SimdWidth copy = state.range(1) != 0 ? SimdWidth::kAvx2 : SimdWidth::kSse2;
    ScopedFlushDenormals flush;
    SixteenXMFVoices voices(c);
    voices.runCopy(state, XMFLanes::gWidths, copy);
    state.SetLabel(std::string(c.name) + " lanes, " + (copy == SimdWidth::kAvx2 ? "AVX2" : "SSE2") +
                   " copy, budget 80 ns/voice-sample");
}
BENCHMARK(BM_XMFLaneCopies)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Repetitions(3)->ReportAggregatesOnly(true);

// The pair form (two groups of four voices a call), every driver at 16 voices as above: the lane
// form a group at a time (arg 1 = 0) or both groups in one pass of the AVX-512 copy (1; skipped
// where the processor has no AVX-512), per voice-sample beside the budget of 80 ns.
void BM_XMFPairCopies(benchmark::State &state) {
    const bool wide = state.range(1) != 0;
    if (wide && !KernelWidths::runs(SimdWidth::kAvx512)) {
        state.SkipWithError("the processor has no AVX-512");
        return;
    }
    ScopedFlushDenormals flush;
    const XMFBenchCase &c = kCases[state.range(0)];
    SixteenXMFVoices voices(c);
    const ModuleLaneProcessFn pairFunction =
        voices.rigs[0]->xmf->getPairLaneProcessFunction(voices.rigs[0]->entry.process);
    const SimdWidth before = XMFLanes::gPairWidths.width();
    XMFLanes::gPairWidths.use(wide ? SimdWidth::kAvx512 : SimdWidth::kSse2);
    for (auto _ : state) {
        for (int v = 0; v < SixteenXMFVoices::kVoices; v += kPairVoices) {
            int start = 0, count = kChunksPerBlock;
            pairFunction(&start, &count, voices.entries + v, voices.contexts + v, kPairVoices);
        }
        benchmark::ClobberMemory();
    }
    XMFLanes::gPairWidths.use(before);
    voices.perVoiceSample(state);
    state.SetLabel(std::string(c.name) + " pairs, " + (wide ? "AVX-512 copy" : "lane form") +
                   ", budget 80 ns/voice-sample");
}
BENCHMARK(BM_XMFPairCopies)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

} // namespace xmfbench
