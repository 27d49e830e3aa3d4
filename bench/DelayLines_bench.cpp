// Memory an edition's instance holds with its default patch, after a second of audio at 48 kHz:
// what the instance added to the process's resident and mapped size (/proc/self/statm) and the
// delay lines its delays hold (2 MB a lane). A delay the patch does not run holds no lines
// (budget 0 MB); the full edition's default patch runs none.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "effects/AM_KDelay.h"
#include "product/Kestrel_AudioMan.h"

namespace delaylinesbench {

namespace {

using benchsupport::keepFoldersOutOfHome;

struct Footprint {
    double mappedMB = 0.0, residentMB = 0.0;
};

Footprint footprint() {
    Footprint f;
    if (FILE *file = std::fopen("/proc/self/statm", "r")) {
        long size = 0, resident = 0;
        if (std::fscanf(file, "%ld %ld", &size, &resident) == 2) {
            const double page = double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
            f.mappedMB = double(size) * page;
            f.residentMB = double(resident) * page;
        }
        std::fclose(file);
    }
    return f;
}

// Delay lanes that hold lines, and the delays the routing does not run that hold some.
void countLines(AM_AudioMan &inMan, int &outLanes, int &outUnusedLanes) {
    outLanes = outUnusedLanes = 0;
    const AM_RenderContext &context = *inMan.getRenderContext();
    for (int m = 0; m < context.moduleCount; ++m) {
        auto *delay = dynamic_cast<AM_KDelay *>(context.moduleTable[m]);
        if (!delay)
            continue;
        AM_AudioObject *parent = delay->parentObject();
        const bool live = !parent || parent->isActive(delay->getModuleIndex());
        for (int v = 0; v < delay->getVoiceCount(); ++v)
            if (static_cast<const AM_KDelay::Lane *>(delay->voiceStateOf(v))->delayMemory) {
                ++outLanes;
                outUnusedLanes += live ? 0 : 1;
            }
    }
}

void DefaultPatchMemory(benchmark::State &state) {
    keepFoldersOutOfHome();
    const PluginId id = PluginId(state.range(0));
    constexpr int kBlock = 256;
    std::vector<float> input(kBlock), left(kBlock), right(kBlock);
    uint32_t seed = 1;
    for (float &sample : input) {
        seed = seed * 1664525u + 1013904223u;
        sample = float(int32_t(seed)) * (0.25f / 2147483648.0f);
    }
    Footprint added;
    int lanes = 0, unused = 0;
    for (auto _ : state) {
        const Footprint before = footprint();
        auto man = createProductAudioMan(id);
        man->init();
        man->setSampleRate(48000.0);
        man->reset();
        AM_RenderContext &context = *man->getRenderContext();
        for (int i = 0; i < 48000 / kBlock; ++i) {
            context.blockLength = kBlock;
            context.inputs[0] = context.inputs[1] = input.data();
            context.outputs[0] = left.data();
            context.outputs[1] = right.data();
            man->processBlock();
        }
        const Footprint after = footprint();
        added.mappedMB = after.mappedMB - before.mappedMB;
        added.residentMB = after.residentMB - before.residentMB;
        countLines(*man, lanes, unused);
    }
    state.counters["resident_MB"] = added.residentMB;
    state.counters["mapped_MB"] = added.mappedMB;
    state.counters["delay_lines_MB"] = double(lanes) * sizeof(float) * AM_KDelay::kLines * AM_KDelay::kLineSamples /
                                       (1024.0 * 1024.0);
    state.counters["unused_lines_MB"] = double(unused) * 2.0;
    state.counters["unused_budget_MB"] = 0.0;
}

BENCHMARK(DefaultPatchMemory)
    ->Arg(int64_t(AM_Edition::kKestrel2))
    ->Arg(int64_t(AM_Edition::kPipit))
    ->Arg(int64_t(AM_Edition::kKestrelize))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

} // namespace delaylinesbench
