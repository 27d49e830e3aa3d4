// A host parameter set through each format, on the full edition 'QXT2' with its real parameter
// table (every float parameter the host sees, in published order, each set to a new value):
//   Vst2SetParameter   setParameter through the effect record between blocks (the host's own
//                      thread while audio runs: the change is queued for the next block);
//                      "per_set_ns" beside its budget of 250 ns;
//   Vst3ParameterPoint one point per queue in process over a process without points, both of 0
//                      samples (the points are held, then applied inside the block);
//                      "per_point_ns" beside its budget of 250 ns.
// Each figure is the median over the iterations (64 sets, or the paired difference of two calls),
// so a preemption on a loaded machine moves it little.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "AM_VST3/AM_VST3_Editions.h"
#include "AM_VST3/Vst3TestHost.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/abi/Vst2Abi.h"

namespace hostparametersbench {

namespace {

using benchsupport::benchHost;
using benchsupport::keepFoldersOutOfHome;

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 64;
constexpr double kBudgetNs = 250.0;

double median(std::vector<double> &ioSamples) {
    if (ioSamples.empty())
        return 0.0;
    auto middle = ioSamples.begin() + std::ptrdiff_t(ioSamples.size() / 2);
    std::nth_element(ioSamples.begin(), middle, ioSamples.end());
    return *middle;
}

// The published positions of the float parameters: the ones a host automates most.
std::vector<int32_t> publishedFloats(AM_AudioMan &inMan) {
    std::vector<int32_t> published;
    for (int p = 0; p < inMan.getNumParameters(true); ++p)
        if (const ParamInfo *info = inMan.getParameterInfo(p, true); info && paramValueType(*info) == k_float)
            published.push_back(p);
    return published;
}

// Alternates between two normalised values per round over the list, so every set is a change.
float roundValue(size_t inCall, size_t inCount) {
    return (inCall / inCount) % 2 ? 0.25f : 0.75f;
}

void Vst2SetParameter(benchmark::State &ioState) {
    keepFoldersOutOfHome();
    AM_Platform::overrideModulePath("/bench/Kestrel2.so");
    vst2::AEffect *effect = vst2PluginMain(&benchHost);
    AM_Platform::overrideModulePath("");
    effect->dispatcher(effect, vst2::Op::kSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher(effect, vst2::Op::kSetBlockSize, 0, 16, nullptr, 0.0f);
    effect->dispatcher(effect, vst2::Op::kMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> left(16), right(16);
    float *ins[2] = {left.data(), right.data()}, *outs[2] = {left.data(), right.data()};
    auto block = [&] { effect->processReplacing(effect, ins, outs, 16); };
    block(); // audio runs from here on
    const std::vector<int32_t> ids =
        publishedFloats(*static_cast<AM_VST_base *>(vst2::Vst2Effect::fromRecord(effect))->getAudioMan());
    std::vector<double> perSet;
    size_t call = 0;
    for (auto _ : ioState) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kBatch; ++k, ++call)
            effect->setParameter(effect, ids[call % ids.size()], roundValue(call, ids.size()));
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        perSet.push_back(ns / kBatch);
        ioState.SetIterationTime(ns * 1e-9);
        block(); // applies the queued changes, untimed
    }
    ioState.counters["per_set_ns"] = median(perSet);
    ioState.counters["budget_ns"] = kBudgetNs;
    ioState.counters["parameters"] = double(ids.size());
    effect->dispatcher(effect, vst2::Op::kClose, 0, 0, nullptr, 0.0f);
}
BENCHMARK(Vst2SetParameter)->UseManualTime();

void Vst3ParameterPoint(benchmark::State &ioState) {
    using namespace vst3;
    keepFoldersOutOfHome();
    auto *processor =
        static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(AM_VST3_Processor_QXT2::create()));
    processor->initialize(nullptr);
    ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, 256, 48000.0};
    processor->setupProcessing(setup);
    processor->setActive(1);
    processor->setProcessing(1);
    ProcessData data{};
    data.symbolicSampleSize = SampleSize::k32;
    data.numSamples = 0; // the points alone: no rendering on either side of the pair
    auto timed = [&] {
        const auto t0 = Clock::now();
        processor->process(data);
        return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };
    processor->process(data);
    const std::vector<int32_t> ids = publishedFloats(*processor->getAudioMan());
    vst3test::Changes changes;
    for (size_t k = 0; k < kBatch; ++k) // spread over the table
        changes.add(ParamID(ids[k * ids.size() / kBatch]), {{0, 0.5}});
    std::vector<double> perPoint;
    size_t round = 0;
    for (auto _ : ioState) {
        for (auto &queue : changes.queues)
            queue->points[0].second = roundValue(round, 1);
        ++round;
        data.inputParameterChanges = &changes;
        const double with = timed();
        data.inputParameterChanges = nullptr;
        perPoint.push_back((with - timed()) / kBatch);
        ioState.SetIterationTime(with * 1e-9);
    }
    ioState.counters["per_point_ns"] = median(perPoint);
    ioState.counters["budget_ns"] = kBudgetNs;
    ioState.counters["parameters"] = double(ids.size());
    processor->setActive(0);
    processor->terminate();
    static_cast<IAudioProcessor *>(processor)->release();
}
BENCHMARK(Vst3ParameterPoint)->UseManualTime();

} // namespace

} // namespace hostparametersbench
