// The multimode filter per voice at 48 kHz: time per voice-sample of each host-rate type (and of a
// silent voice) for host blocks of 16, 64 and 1024 samples, printed beside its budget. The
// filters' share of a full voice is 60 of its 300 ns: two host-rate multimode filters (2 x 25) and
// a frequency shifter (10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SixteenLaneVoices.h"
#include "filters/multimode/KestrelFilterCurrentLadders.h"
#include "filters/KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterSvfLanes.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"
#include "foundation/KernelWidths.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterbench {

namespace {

struct FilterBenchCase {
    const char *name;
    int type;
    bool silent;
    double budgetNs;
    bool older = false;  // a patch from before version 2.5
    bool scalar = false; // processing below the four-wide mode
};

// The oversampled types (from LP 12dB on) do not fit the filters' share: a patch that uses one pays
// its figure on top.
constexpr FilterBenchCase kCases[] = {
    {"Silent", 9, true, 0.5},
    {"BPQBand", 9, false, 8.0},
    {"HP24dB", 10, false, 12.0},
    {"BRNotch", 12, false, 12.0},
    {"LPXcite", 0, false, 25.0},
    {"LP12dB", 6, false, 140.0},
    {"HP12dB", 11, false, 190.0},
    {"BPRezBand", 8, false, 190.0},
    {"LPAllround", 1, false, 230.0},
    {"LPVintage", 5, false, 140.0},
    {"LPVintage2", 18, false, 170.0},
    {"LPMS2035", 21, false, 200.0},
    {"LPMS20SK", 22, false, 160.0},
    {"LPTN6SVF", 20, false, 260.0},
    {"SRDecimate", 19, false, 60.0},
    // the older family
    {"LP12dBOld", 6, false, 15.0, true},
    {"HP12dBOld", 11, false, 15.0, true},
    {"BPRezBandOld", 8, false, 15.0, true},
    {"LPAllroundOld", 1, false, 20.0, true},
    {"LPAllroundScalar", 1, false, 20.0, true, true},
    {"LP6dB", 7, false, 6.0, true},
    {"APPhaser4", 16, false, 20.0, true},
    {"APPhaser8", 17, false, 35.0, true},
    {"BPQBandOld", 9, false, 10.0, true},
    {"BRNotchOld", 12, false, 10.0, true},
    {"HP24dBOld", 10, false, 12.0, true},
    {"EQPeaking", 13, false, 10.0, true},
    {"EQLoShelf", 14, false, 10.0, true},
    {"EQHiShelf", 15, false, 10.0, true},
    {"LPMidDrive", 2, false, 35.0, true},
    {"LPOldDrive", 3, false, 35.0, true},
    {"LPXciteOld", 0, false, 30.0, true},
    {"LPXciteScalar", 0, false, 40.0, true, true},
    {"LPFormant", 4, false, 25.0, true},
    // eight dependent saturating steps per sample: beyond the filters' share
    {"LPVintageOld", 5, false, 110.0, true},
    {"LPVintage2Old", 18, false, 110.0, true},
};
constexpr int kCaseCount = int(sizeof(kCases) / sizeof(kCases[0]));

void BM_KestrelFilterVoice(benchmark::State &state) {
    ScopedFlushDenormals flush;
    const FilterBenchCase &c = kCases[state.range(0)];
    const int hostBlock = int(state.range(1));
    filtertest::KestrelFilterRig rig(48000.0f, c.type);
    if (c.older) {
        rig.filter->receive(&rig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
        rig.bench.context().processingMode = c.scalar ? 2 : 3;
        rig.refresh();
    }
    rig.set("Cut", 70.0f);
    rig.set("Res", 60.0f);
    rig.set("Drv", 50.0f);
    rig.set("FS1", 1);
    rig.set("FM1", 24.0f);
    for (int j = 0; j < 16; ++j)
        rig.controlRow(1)[j] = 0.5f + 0.03f * float(j);
    uint32_t seed = 1;
    for (int s = 0; s < 2 * kBlockSamples; ++s) {
        seed = seed * 1664525u + 1013904223u;
        rig.in(0)[s] = c.silent ? 0.0f : float(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
    }
    rig.startVoice();
    if (c.silent)
        rig.call(); // stays Silent: the input never reaches the threshold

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
    state.SetLabel(std::string(c.name) + " budget " +
                   std::to_string(c.budgetNs).substr(0, c.budgetNs < 100.0 ? 4 : 3) + " ns/sample");
}
// Medians of five runs, so that the block sizes compare on a busy machine.
BENCHMARK(BM_KestrelFilterVoice)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kCaseCount - 1, 1), {16, 64, 1024}})
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The heavy types at 16 voices, each with its own settings' rig: four voices per call through the
// voice-lane form (arg 1) or voice after voice through the one-voice form (arg 0), per voice-sample
// beside the budget of the lane form (LP Allround 50 ns, the other oversampled and ladder types 40;
// LP Xcite, two voices a double register, its one-voice budget).
struct LaneBenchCase {
    const char *name;
    int type;
    double budgetNs;
};
constexpr LaneBenchCase kLaneCases[] = {
    {"LPAllround", 1, 50.0}, {"LP12dB", 6, 40.0},      {"HP12dB", 11, 40.0},   {"BPRezBand", 8, 40.0},
    {"LPVintage", 5, 40.0},  {"LPVintage2", 18, 40.0}, {"LPMS2035", 21, 40.0}, {"LPMS20SK", 22, 40.0},
    {"LPTN6SVF", 20, 40.0},  {"LPXcite", 0, 25.0},
};
constexpr int kLaneCaseCount = int(sizeof(kLaneCases) / sizeof(kLaneCases[0]));

// Sixteen voices of one type with the same settings and noise inputs, and their lane-form calls.
// As the default patch has its filters (inOpen): wide open, no resonance, drive or modulation, the
// same signal on both channels.
struct SixteenVoices : SixteenLaneVoices<filtertest::KestrelFilterRig> {
    explicit SixteenVoices(int inType, bool inOpen = false) {
        uint32_t seed = 1;
        for (int v = 0; v < kVoices; ++v) {
            auto rig = std::make_unique<filtertest::KestrelFilterRig>(48000.0f, inType);
            rig->set("Cut", inOpen ? 150.0f : 60.0f + float(v));
            rig->set("Res", inOpen ? 0.0f : 60.0f);
            rig->set("Drv", inOpen ? 0.0f : 50.0f);
            rig->set("FS1", 1);
            rig->set("FM1", inOpen ? 0.0f : 24.0f);
            for (int j = 0; j < 16; ++j)
                rig->controlRow(1)[j] = 0.5f + 0.03f * float(j);
            for (int s = 0; s < 2 * kBlockSamples; ++s) {
                seed = seed * 1664525u + 1013904223u;
                rig->in(0)[s] = float(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
            }
            if (inOpen)
                std::copy(rig->in(0), rig->in(0) + kBlockSamples, rig->in(1));
            add(std::move(rig));
        }
        laneFunction = rigs[0]->filter->getLaneProcessFunction(rigs[0]->entry.process);
    }
};

void BM_KestrelFilterSixteenVoices(benchmark::State &state) {
    ScopedFlushDenormals flush;
    const LaneBenchCase &c = kLaneCases[state.range(0)];
    const bool lanes = state.range(1) != 0;
    SixteenVoices voices(c.type);
    voices.run(state, lanes);
    state.SetLabel(std::string(c.name) + (lanes ? " lanes" : " one voice a call") + " budget " +
                   std::to_string(int(c.budgetNs)) + " ns/voice-sample");
}
BENCHMARK(BM_KestrelFilterSixteenVoices)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kLaneCaseCount - 1, 1), {0, 1}})
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// LP Xcite as the default patch has it (see SixteenVoices) at 16 voices: voice after voice through
// the one-voice form (arg 0) or four voices per call through the lane form (arg 1).
void BM_KestrelFilterXciteOpen(benchmark::State &state) {
    ScopedFlushDenormals flush;
    const bool lanes = state.range(0) != 0;
    SixteenVoices voices(0, true);
    voices.run(state, lanes);
    state.SetLabel(std::string("LPXcite open") + (lanes ? " lanes" : " one voice a call") +
                   " budget 25 ns/voice-sample");
}
BENCHMARK(BM_KestrelFilterXciteOpen)->Arg(0)->Arg(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The same sixteen voices through the lane form in calls of one chunk (host blocks of 16 samples:
// arg 1) or of a whole block (arg 4), so the two figures show what a call costs beside its samples.
void BM_KestrelFilterXciteOpenCalls(benchmark::State &state) {
    ScopedFlushDenormals flush;
    const int chunks = int(state.range(0));
    SixteenVoices voices(0, true);
    voices.run(state, true, chunks);
    state.SetLabel(std::string("LPXcite open lanes, ") + std::to_string(kChunkSamples * chunks) +
                   "-sample calls, budget 25 ns/voice-sample");
}
BENCHMARK(BM_KestrelFilterXciteOpenCalls)->Arg(1)->Arg(4)->Repetitions(3)->ReportAggregatesOnly(true);

// LP Xcite's lane form in each compiled copy of its sample loop: SSE2 (arg 0, two voices a double
// register) and AVX2 (arg 1, four voices a register; skipped where the processor has no AVX2).
void BM_KestrelFilterXciteLaneCopies(benchmark::State &state) {
    const SimdWidth copy = state.range(0) != 0 ? SimdWidth::kAvx2 : SimdWidth::kSse2;
    ScopedFlushDenormals flush;
    SixteenVoices voices(0);
    voices.runCopy(state, XciteLanes::gWidths, copy);
    state.SetLabel(std::string("LPXcite lanes, ") + (state.range(0) != 0 ? "AVX2" : "SSE2") +
                   " copy, budget 25 ns/voice-sample");
}
BENCHMARK(BM_KestrelFilterXciteLaneCopies)->Arg(0)->Arg(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The oversampled state-variable and two-pole types' lane form in each compiled copy of its loop
// (arg 1): SSE2 (0, a lane pair in two registers) and AVX2 (1, in one; skipped where the processor
// has no AVX2), per voice-sample beside the lane form's budget.
void BM_KestrelFilterSvfLaneCopies(benchmark::State &state) {
    const SimdWidth copy = state.range(1) != 0 ? SimdWidth::kAvx2 : SimdWidth::kSse2;
    ScopedFlushDenormals flush;
    const LaneBenchCase &c = kLaneCases[state.range(0)];
    SixteenVoices voices(c.type);
    voices.runCopy(state, SvfLanes::gWidths, copy);
    state.SetLabel(std::string(c.name) + " lanes, " + (state.range(1) != 0 ? "AVX2" : "SSE2") +
                   " copy, budget " + std::to_string(int(c.budgetNs)) + " ns/voice-sample");
}
// The four state-variable types are the first four lane cases, the two-pole types 6 and 7.
BENCHMARK(BM_KestrelFilterSvfLaneCopies)
    ->ArgsProduct({{0, 1, 2, 3, 6, 7}, {0, 1}})
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// LP Vintage and LP Vintage2 (lane cases 4 and 5) the same way: their SSE2 form (0) and their AVX2
// copy (1, left and right in one register; skipped where the processor has no AVX2).
void BM_KestrelFilterLadderLaneCopies(benchmark::State &state) {
    const SimdWidth copy = state.range(1) != 0 ? SimdWidth::kAvx2 : SimdWidth::kSse2;
    ScopedFlushDenormals flush;
    const LaneBenchCase &c = kLaneCases[state.range(0)];
    SixteenVoices voices(c.type);
    voices.runCopy(state, LadderLanes::gWidths, copy);
    state.SetLabel(std::string(c.name) + " lanes, " + (state.range(1) != 0 ? "AVX2" : "SSE2") +
                   " copy, budget " + std::to_string(int(c.budgetNs)) + " ns/voice-sample");
}
BENCHMARK(BM_KestrelFilterLadderLaneCopies)->ArgsProduct({{4, 5}, {0, 1}})->Repetitions(3)->ReportAggregatesOnly(true);

// The same types' pair form (two groups of four voices a call) at 16 voices: the lane form a group
// at a time (arg 1: 0) or both groups in one pass of the AVX-512 copy (1; skipped where the processor
// has no AVX-512), the lane copy as chosen at load, per voice-sample beside the lane form's budget.
void BM_KestrelFilterSvfPairCopies(benchmark::State &state) {
    const bool wide = state.range(1) != 0;
    if (wide && !KernelWidths::runs(SimdWidth::kAvx512)) {
        state.SkipWithError("the processor has no AVX-512");
        return;
    }
    ScopedFlushDenormals flush;
    const LaneBenchCase &c = kLaneCases[state.range(0)];
    SixteenVoices voices(c.type);
    const ModuleLaneProcessFn pairFunction =
        voices.rigs[0]->filter->getPairLaneProcessFunction(voices.rigs[0]->entry.process);
    const SimdWidth before = SvfLanes::gPairWidths.width();
    SvfLanes::gPairWidths.use(wide ? SimdWidth::kAvx512 : SimdWidth::kSse2);
    for (auto _ : state) {
        for (int v = 0; v < SixteenVoices::kVoices; v += kPairVoices) {
            int start = 0, count = kChunksPerBlock;
            pairFunction(&start, &count, voices.entries + v, voices.contexts + v, kPairVoices);
        }
        benchmark::ClobberMemory();
    }
    SvfLanes::gPairWidths.use(before);
    voices.perVoiceSample(state);
    state.SetLabel(std::string(c.name) + " pairs, " + (wide ? "AVX-512 copy" : "lane form") + ", budget " +
                   std::to_string(int(c.budgetNs)) + " ns/voice-sample");
}
BENCHMARK(BM_KestrelFilterSvfPairCopies)
    ->ArgsProduct({{0, 1, 2, 3, 6, 7}, {0, 1}})
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

} // namespace kestrelfilterbench
