// What the framework costs per sub-block: the processing road alone (block cutting, carries, gain
// ramp, transport, event swap) with an engine that renders nothing, for host blocks of 16, 64, 100
// and 1024 samples. "per_subblock" is the time per rendered sub-block; the host block's time is
// the iteration time.
#include <benchmark/benchmark.h>

#include <vector>

#include "AudioModulesFrame/AM_EventQueue.h"
#include "AudioModulesFrame/AM_MidiEventList.h"
#include "AudioModulesFrame/AM_ProcessingRoad.h"

namespace {

// Renders nothing and counts the sub-blocks the road hands it.
struct CountingEngine : AM_RoadRenderer {
    int64_t subBlocks = 0;
    void renderChunks(AM_RenderContext &, int32_t) override { ++subBlocks; }
};

struct RoadRig {
    AM_RenderContext context{};
    std::vector<float> pool = std::vector<float>(4 * kBlockSamples, 0.0f);
    std::vector<float> in, left, right;
    AM_ProcessingRoad road;
    AM_EventQueue queue;
    AM_MidiEventList receivers;
    CountingEngine engine;
    AM_StereoBlock block;

    explicit RoadRig(int32_t inLength) : in(inLength, 0.25f), left(inLength), right(inLength) {
        context.sampleRate = 44100.0f;
        context.inverseSampleRate = 1.0f / 44100.0f;
        context.sampleRateD = 44100.0;
        context.inverseSampleRateD = 1.0 / 44100.0;
        context.tempo = 120.0;
        context.barLength = 4.0f;
        context.audioPool = pool.data();
        context.audioChannelCount = 4;
        block.inputLeft = in.data();
        block.inputRight = in.data();
        block.outputLeft = left.data();
        block.outputRight = right.data();
        block.length = inLength;
        block.targetGain = 1.0f;
    }
    void run() { road.processBlock(block, context, queue, &receivers, engine); }
};

void setPerSubBlock(benchmark::State &ioState, int64_t inSubBlocks) {
    ioState.counters["per_subblock"] =
        benchmark::Counter(double(inSubBlocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    ioState.SetItemsProcessed(ioState.iterations() * ioState.range(0));
}

void RoadEmptyEngine(benchmark::State &state) {
    RoadRig rig(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        rig.run();
        benchmark::DoNotOptimize(rig.left.data());
        benchmark::ClobberMemory();
    }
    setPerSubBlock(state, rig.engine.subBlocks);
}
BENCHMARK(RoadEmptyEngine)->Arg(16)->Arg(64)->Arg(100)->Arg(1024);

} // namespace
