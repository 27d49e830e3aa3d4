// What the VST 3 processor adds over the engine, with the stand-in product's empty circuit:
//   Vst3Process      process through the audio-processor interface against
//                    AM_AudioMan::processBlock alone on the same buffers, host blocks of 32, 256
//                    and 4096; "over_processBlock_ns" beside its budget of 400 ns;
//   Vst3ParamPoints  64 parameter queues of one point each, over an empty call; "per_point_ns"
//                    beside 50 ns;
//   Vst3Events       64 note events, over an empty call; "per_event_ns" beside 40 ns;
//   Vst3Flush        a 0-sample call; "flush_ns" beside 300 ns.
// Each figure is the median over the iterations of the paired difference (or of the call), so a
// preemption on a loaded machine moves it little.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "AM_VST3/Vst3TestHost.h"

namespace vst3processbench {

namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

// Paired samples of one benchmark run; kept outside the timed calls.
class Samples {
  public:
    void add(double inNs) { myNs.push_back(inNs); }
    double median() {
        if (myNs.empty())
            return 0.0;
        auto middle = myNs.begin() + std::ptrdiff_t(myNs.size() / 2);
        std::nth_element(myNs.begin(), middle, myNs.end());
        return *middle;
    }

  private:
    std::vector<double> myNs;
};

std::unique_ptr<AM_AudioMan> makeEmpty(PluginId inId) {
    return std::make_unique<testproduct::TestProductAudioMan>(
        inId, testproduct::TestProductAudioMan::Circuit::kEmpty);
}

struct Rig {
    explicit Rig(int32_t inBlock) : in(2, std::vector<float>(size_t(inBlock), 0.1f)), out(in) {
        AM_VST3_Processor::setAudioManFactory(&makeEmpty);
        processor = static_cast<AM_VST3_Processor *>(
            static_cast<IAudioProcessor *>(AM_VST3_Processor_QXT2::create()));
        processor->initialize(nullptr);
        AM_VST3_Processor::setAudioManFactory(nullptr);
        ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, inBlock, 48000.0};
        processor->setupProcessing(setup);
        processor->setActive(1);
        processor->setProcessing(1);
        for (int c = 0; c < 2; ++c) {
            ins[c] = in[size_t(c)].data();
            outs[c] = out[size_t(c)].data();
        }
        inBus = {2, 0, {ins}};
        outBus = {2, 0, {outs}};
        data.symbolicSampleSize = SampleSize::k32;
        data.numSamples = inBlock;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        man = processor->getAudioMan();
    }
    ~Rig() {
        processor->setActive(0);
        processor->terminate();
        static_cast<IAudioProcessor *>(processor)->release();
    }
    void direct(int32_t inBlock) {
        AM_RenderContext &context = *man->getRenderContext();
        context.inputs[0] = ins[0];
        context.inputs[1] = ins[1];
        context.outputs[0] = outs[0];
        context.outputs[1] = outs[1];
        context.blockLength = inBlock;
        man->processBlock();
    }
    double timed() {
        const auto t0 = Clock::now();
        processor->process(data);
        return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    }
    std::vector<std::vector<float>> in, out;
    float *ins[2] = {}, *outs[2] = {};
    AudioBusBuffers inBus{}, outBus{};
    ProcessData data{};
    AM_VST3_Processor *processor = nullptr;
    AM_AudioMan *man = nullptr;
};

void Vst3Process(benchmark::State &ioState) {
    const auto block = int32_t(ioState.range(0));
    Rig rig(block);
    Samples over;
    for (auto _ : ioState) {
        const double entry = rig.timed();
        const auto t1 = Clock::now();
        rig.direct(block);
        over.add(entry - std::chrono::duration<double, std::nano>(Clock::now() - t1).count());
        ioState.SetIterationTime(entry * 1e-9);
    }
    const double overNs = over.median();
    ioState.counters["over_processBlock_ns"] = overNs;
    ioState.counters["over_per_sample_ns"] = overNs / block;
    ioState.counters["budget_ns"] = 400.0;
    ioState.SetItemsProcessed(ioState.iterations() * block);
}
BENCHMARK(Vst3Process)->Arg(32)->Arg(256)->Arg(4096)->UseManualTime();

// The cost of a filled input against the same call without it, per item.
template <class Fill>
void perItem(benchmark::State &ioState, int inItems, const char *inCounter, double inBudget, Fill &&inFill) {
    Rig rig(256);
    vst3test::Changes changes;
    vst3test::Events events;
    inFill(rig, changes, events);
    Samples added;
    for (auto _ : ioState) {
        rig.data.inputParameterChanges = changes.queues.empty() ? nullptr : &changes;
        rig.data.inputEvents = events.events.empty() ? nullptr : &events;
        const double with = rig.timed();
        rig.data.inputParameterChanges = nullptr;
        rig.data.inputEvents = nullptr;
        added.add(with - rig.timed());
        ioState.SetIterationTime(with * 1e-9);
    }
    ioState.counters[inCounter] = added.median() / inItems;
    ioState.counters["budget_ns"] = inBudget;
}

void Vst3ParamPoints(benchmark::State &ioState) {
    constexpr int kQueues = 64;
    perItem(ioState, kQueues, "per_point_ns", 50.0, [](Rig &ioRig, vst3test::Changes &ioChanges, auto &) {
        const int params = ioRig.man->getNumParameters(false);
        for (int q = 0; q < kQueues; ++q)
            ioChanges.add(AM_VST3_Processor::kInternalIdBase + uint32_t(q % params), {{q, 0.5}});
    });
}
BENCHMARK(Vst3ParamPoints)->UseManualTime();

void Vst3Events(benchmark::State &ioState) {
    constexpr int kEvents = 64;
    perItem(ioState, kEvents, "per_event_ns", 40.0, [](Rig &, auto &, vst3test::Events &ioEvents) {
        for (int k = 0; k < kEvents; ++k) {
            Event event{};
            event.type = k % 2 ? Event::kNoteOff : Event::kNoteOn;
            event.sampleOffset = k * 4;
            event.noteOn = {0, int16_t(40 + k / 2), 0.0f, 0.8f, 0, -1};
            ioEvents.events.push_back(event);
        }
    });
}
BENCHMARK(Vst3Events)->UseManualTime();

void Vst3Flush(benchmark::State &ioState) {
    Rig rig(256);
    rig.data.numSamples = 0;
    Samples calls;
    for (auto _ : ioState) {
        const double call = rig.timed();
        calls.add(call);
        ioState.SetIterationTime(call * 1e-9);
    }
    ioState.counters["flush_ns"] = calls.median();
    ioState.counters["budget_ns"] = 300.0;
}
BENCHMARK(Vst3Flush)->UseManualTime();

} // namespace

} // namespace vst3processbench
