// A state load of each edition's default patch, as an edition loads it at start-up: the built-in
// preset text (the reverb edition, which has none, its own defaults written back through the
// preset text), read and applied through the audio manager while no audio runs. Printed per load
// beside its budget: the time the same load took before it was read into a list of changes and
// applied under one lock (the fastest of 12 repetitions on a loaded 8-core machine).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "product/EmbeddedPatches.h"
#include "product/Kestrel_AudioMan.h"

namespace stateloadbench {

namespace {

using benchsupport::keepFoldersOutOfHome;

void stateLoad(benchmark::State &ioState, PluginId inEdition, EmbeddedPatch inPatch, bool inHasPatch,
               double inBudgetUs) {
    keepFoldersOutOfHome();
    std::unique_ptr<Kestrel_AudioMan> man = createProductAudioMan(inEdition);
    man->setRenderMode(1);
    man->init();
    man->setSampleRate(48000.0);
    man->reset();
    std::string text;
    if (inHasPatch) {
        const EmbeddedText &patch = embeddedPatch(inPatch);
        text.assign(patch.text, size_t(patch.size));
    } else {
        int size = 0;
        const char *state = man->getState(&size, nullptr);
        text.assign(state, size_t(size));
    }
    for (auto _ : ioState)
        man->setState(text.data(), int(text.size()), 0);
    ioState.counters["bytes"] = double(text.size());
    ioState.counters["budget_us"] = inBudgetUs;
}

void FullEditionStateLoad(benchmark::State &state) {
    stateLoad(state, AM_Edition::kKestrel2, EmbeddedPatch::kFull, true, 340);
}
void CutDownEditionStateLoad(benchmark::State &state) {
    stateLoad(state, AM_Edition::kPipit, EmbeddedPatch::kCutDown, true, 48);
}
void ReverbEditionStateLoad(benchmark::State &state) {
    stateLoad(state, AM_Edition::kKRev, EmbeddedPatch::kFull, false, 10);
}
void EffectEditionStateLoad(benchmark::State &state) {
    stateLoad(state, AM_Edition::kKestrelize, EmbeddedPatch::kEffect, true, 250);
}
void LinkedEditionStateLoad(benchmark::State &state) {
    stateLoad(state, AM_Edition::kKestrelVX, EmbeddedPatch::kFull, true, 275);
}

} // namespace

BENCHMARK(FullEditionStateLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(CutDownEditionStateLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReverbEditionStateLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(EffectEditionStateLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(LinkedEditionStateLoad)->Unit(benchmark::kMicrosecond);

} // namespace stateloadbench
