// Cost of whole editions through the product audio manager, as a host drives them: one host block
// of the given size after another at 48 kHz. Printed per stereo sample beside the budgets.
//   vrQ0: the reverb edition at its defaults, with a noise input (budget 250 ns per stereo sample).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "product/Kestrel_AudioMan.h"

namespace {

constexpr double kRate = 48000.0;

// The instances' folders (presets, settings) go to a temporary folder unless the caller chose them.
void keepFoldersOutOfHome() {
    static const bool done = [] {
        const std::string base = (std::filesystem::temp_directory_path() / "kestrel2-bench").string();
        ::setenv("KESTREL_PROGRAM_FILES", (base + "/ProgramFiles").c_str(), 0);
        ::setenv("KESTREL_DOCUMENTS", (base + "/Documents").c_str(), 0);
        ::setenv("KESTREL_PUBLIC_DOCUMENTS", (base + "/Public").c_str(), 0);
        return true;
    }();
    (void)done;
}

// One initialised edition and the host's buffers; input is noise at -12 dBFS.
struct EditionRig {
    EditionRig(PluginId inId, int inBlock)
        : block(inBlock), left(size_t(inBlock)), right(size_t(inBlock)), input(size_t(inBlock)) {
        keepFoldersOutOfHome();
        man = createProductAudioMan(inId);
        man->setRenderMode(1);
        man->init();
        man->setSampleRate(kRate);
        man->reset();
        uint32_t state = 1;
        for (float &sample : input) {
            state = state * 1664525u + 1013904223u;
            sample = float(int32_t(state)) * (0.25f / 2147483648.0f);
        }
    }
    void renderBlock() {
        AM_RenderContext &context = *man->getRenderContext();
        context.blockLength = block;
        context.inputs[0] = context.inputs[1] = input.data();
        context.outputs[0] = left.data();
        context.outputs[1] = right.data();
        man->processBlock();
        benchmark::DoNotOptimize(left[size_t(block) - 1]);
    }
    void run(benchmark::State &ioState, double inBudgetNs) {
        for (int i = 0; i < 50; ++i)
            renderBlock();
        int64_t samples = 0;
        for (auto _ : ioState) {
            renderBlock();
            samples += block;
        }
        ioState.counters["per_sample"] =
            benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        ioState.counters["budget"] = inBudgetNs * 1e-9;
    }
    int block;
    std::unique_ptr<Kestrel_AudioMan> man;
    std::vector<float> left, right, input;
};

void ReverbEdition(benchmark::State &state) {
    EditionRig rig(AM_Edition::kKRev, int(state.range(0)));
    rig.run(state, 250);
}

} // namespace

BENCHMARK(ReverbEdition)->Arg(64)->Arg(441)->Arg(4096)->Unit(benchmark::kMicrosecond);
