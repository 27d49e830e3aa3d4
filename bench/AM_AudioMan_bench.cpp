// What the framework costs per sub-block, for host blocks of 16, 64, 100 and 1024 samples:
//   RoadEmptyEngine     the processing road alone (block cutting, carries, gain ramp, transport,
//                       event swap) with an engine that renders nothing;
//   AudioManEmpty       AM_AudioMan::processBlock with a root circuit that holds only the parameter
//                       manager (state try-lock, parameter bracket, meter watch, the root's run);
//   AudioManTestCircuit the same with the stand-in product's sounding circuit (a droning tone and
//                       noise), so the modules' share can be told from the framework's.
// "per_subblock" is the time per rendered sub-block; the host block's time is the iteration time.
#include <benchmark/benchmark.h>

#include <vector>

#include "AudioModulesFrame/audioman/AM_EventQueue.h"
#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"
#include "AudioModulesFrame/modules/AM_MidiEventList.h"
#include "support/TestProductAudioMan.h"

namespace audiomanbench {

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

// Sub-blocks the road renders for inBlocks host blocks of inLength samples. The carry repeats
// every 16 host blocks (16 x inLength is a whole number of chunks), so 16 blocks of the real road
// give the pattern.
int64_t subBlocksFor(int32_t inLength, int64_t inBlocks) {
    RoadRig period(inLength), rest(inLength);
    for (int b = 0; b < 16; ++b)
        period.run();
    for (int64_t b = 0; b < inBlocks % 16; ++b)
        rest.run();
    return inBlocks / 16 * period.engine.subBlocks + rest.engine.subBlocks;
}

void runAudioMan(benchmark::State &state, testproduct::TestProductAudioMan::Circuit inCircuit) {
    const int32_t length = static_cast<int32_t>(state.range(0));
    testproduct::TestProductAudioMan man(makePluginId("QXT2"), inCircuit);
    man.init();
    man.setSampleRate(44100.0);
    man.reset();
    if (man.tone) {
        man.setParameter(man.indexOf("Tone", "Drone"), 1.0f, false);
        man.setParameter(man.indexOf("Noise", "Level"), 10.0f, false);
    }
    const size_t samples = static_cast<size_t>(length);
    std::vector<float> in(samples, 0.25f), left(samples), right(samples);
    AM_RenderContext &context = *man.getRenderContext();
    context.blockLength = length;
    context.inputs[0] = context.inputs[1] = in.data();
    context.outputs[0] = left.data();
    context.outputs[1] = right.data();
    for (auto _ : state) {
        man.processBlock();
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    setPerSubBlock(state, subBlocksFor(length, state.iterations()));
    man.stopProcessing();
}

void AudioManEmpty(benchmark::State &state) {
    runAudioMan(state, testproduct::TestProductAudioMan::Circuit::kEmpty);
}
BENCHMARK(AudioManEmpty)->Arg(16)->Arg(64)->Arg(100)->Arg(1024);

void AudioManTestCircuit(benchmark::State &state) {
    runAudioMan(state, testproduct::TestProductAudioMan::Circuit::kSound);
}
BENCHMARK(AudioManTestCircuit)->Arg(16)->Arg(64)->Arg(100)->Arg(1024);

} // namespace

} // namespace audiomanbench
