// Sixteen voices of one module, each in its own test rig, called four at a time through the
// module's lane form: the set-up the lane benches of the filters share.

#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/KernelWidths.h"

template <class Rig> struct SixteenLaneVoices {
    static constexpr int kVoices = 16;
    std::vector<std::unique_ptr<Rig>> rigs;
    ModuleProcessContext *entries[kVoices] = {};
    AM_RenderContext *contexts[kVoices] = {};
    ModuleLaneProcessFn laneFunction = nullptr;

    // A started voice joins the next place.
    void add(std::unique_ptr<Rig> inRig) {
        inRig->startVoice();
        const size_t v = rigs.size();
        entries[v] = &inRig->entry;
        contexts[v] = &inRig->bench.context();
        rigs.push_back(std::move(inRig));
    }
    // A block in calls of inChunks chunks each (a host block of 16 samples is one chunk a call).
    void callLanes(int inChunks = kChunksPerBlock) {
        for (int first = 0; first < kChunksPerBlock; first += inChunks)
            for (int v = 0; v < kVoices; v += kLaneVoices) {
                int start = first, count = inChunks;
                laneFunction(&start, &count, entries + v, contexts + v, kLaneVoices);
            }
    }
    // The timed loop: four voices a call through the lane form where inLanes asks for it and the
    // module offers one, else voice after voice through the one-voice form.
    void run(benchmark::State &ioState, bool inLanes, int inChunks = kChunksPerBlock) {
        for (auto _ : ioState) {
            if (inLanes && laneFunction) {
                callLanes(inChunks);
            } else {
                for (auto &rig : rigs)
                    rig->call();
            }
            benchmark::DoNotOptimize(rigs[0]->out(0)[0]);
            benchmark::ClobberMemory();
        }
        perVoiceSample(ioState);
    }
    // The lane form timed in one compiled copy of the module's loop (the kernel's row put back
    // after); skipped where the process's width has no AVX2.
    void runCopy(benchmark::State &ioState, KernelWidths &ioRow, SimdWidth inCopy) {
        const SimdWidth before = ioRow.width();
        if (!ioRow.use(inCopy)) {
            ioRow.use(before);
            ioState.SkipWithError("the processor has no AVX2");
            return;
        }
        run(ioState, true);
        ioRow.use(before);
    }
    void perVoiceSample(benchmark::State &ioState) const {
        benchmark::DoNotOptimize(rigs[0]->out(0)[0]);
        ioState.counters["per_voice_sample"] =
            benchmark::Counter(double(kVoices * kBlockSamples),
                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
};
