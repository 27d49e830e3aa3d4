// The VST 3 controller on the product's editions (it has no audio-thread work):
//   Vst3ControllerInitialize  initialize of each edition: "initialize_ms" whole, the temporary
//                             audio manager's share ("temporary_manager_ms") and publishing alone
//                             ("publish_ms", budget 5 ms for 'QXT2');
//   Vst3ControllerCalls       getParameterInfo, getParamNormalized and setParamNormalized over ids
//                             from every range, "ns_per_call" beside 100 ns;
//   Vst3ControllerRefresh     setComponentState on the processor's shared manager (every value
//                             refreshed, the host told), "refresh_ms" beside 2 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "AM_VST3/AM_VST3_InstanceRegistry.h"
#include "AM_VST3/Vst3ControllerRig.h"
#include "product/Kestrel_AudioMan.h"

namespace vst3controllerbench {

namespace {

using namespace vst3;
using Clock = std::chrono::steady_clock;

// Times controller calls on the test thread with a steady clock and reports averages as counters
// beside fixed budgets. Initialisation and refresh clock each call and hand it over as manual
// time, leaving setup and teardown out. The parameter calls are too short for that, so one pair of
// clock readings spans the whole loop, which walks a sample of ids gathered beforehand. The
// refresh case first registers a shared audio manager and passes its token to the controller by
// message, and only then starts timing.
double msSince(Clock::time_point inStart) {
    return std::chrono::duration<double, std::milli>(Clock::now() - inStart).count();
}

// Each iteration uses a fresh controller, because initialize is what is measured. Publishing and
// the temporary manager are timed again on their own afterwards, so their counters are separate
// measurements and not slices cut out of the whole.
void Vst3ControllerInitialize(benchmark::State &ioState) {
    const auto edition = PluginId(ioState.range(0));
    std::string code;
    // The edition code packs four characters with the first in the highest byte, so shifts of 24,
    // 16, 8 and 0 spell 'QXT2' in reading order.
    for (int shift = 24; shift >= 0; shift -= 8)
        code += char(edition >> shift);
    ioState.SetLabel(code);
    double initializeMs = 0.0, temporaryMs = 0.0, publishMs = 0.0;
    for (auto _ : ioState) {
        AM_VST3_Controller *controller = vst3test::makeController(edition);
        const auto t0 = Clock::now();
        controller->initialize(nullptr);
        const double whole = msSince(t0);
        const auto t1 = Clock::now();
        // A second publish on the controller that initialize has already set up; it must come
        // before terminate.
        controller->publish();
        publishMs += msSince(t1);
        initializeMs += whole;
        // Only initialize counts as iteration time, converted from milliseconds to the seconds the
        // library expects.
        ioState.SetIterationTime(whole * 1e-3);
        controller->terminate();
        static_cast<IEditController *>(controller)->release();
        // The temporary manager alone: made and initialised as initialize does.
        const auto t2 = Clock::now();
        auto man = createProductAudioMan(edition);
        man->init();
        // Read before man goes out of scope, so destroying the manager is not counted.
        temporaryMs += msSince(t2);
    }
    const double n = double(ioState.iterations());
    ioState.counters["initialize_ms"] = initializeMs / n;
    ioState.counters["temporary_manager_ms"] = temporaryMs / n;
    ioState.counters["publish_ms"] = publishMs / n;
    ioState.counters["publish_budget_ms"] = 5.0;
}
BENCHMARK(Vst3ControllerInitialize)
    ->Arg(AM_Edition::kKestrel2)
    ->Arg(AM_Edition::kPipit)
    ->Arg(AM_Edition::kKRev)
    ->Arg(AM_Edition::kKestrelize)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Ids of every range: engine parameters (first, middle, last), the program change, controllers.
std::vector<ParamID> spreadIds(AM_VST3_Controller &inController) {
    std::vector<ParamID> ids;
    const int32_t count = inController.getParameterCount();
    // Takes indices 0, 97, 194 and so on, which keeps the list short while reaching across the
    // whole parameter range. A count of 0 would give an empty list, and the caller needs at least
    // one id.
    for (int32_t i = 0; i < count; i += 97) {
        ParameterInfo info{};
        inController.getParameterInfo(i, info);
        ids.push_back(info.id);
    }
    return ids;
}

// The argument picks the call: 0 reads the info, 1 reads a value, anything else writes one. The
// loop's own switch and index step are part of the reported time, the same for each case.
void Vst3ControllerCalls(benchmark::State &ioState) {
    vst3test::Controller fx(AM_Edition::kKestrel2, nullptr);
    const std::vector<ParamID> ids = spreadIds(*fx.controller);
    const int32_t count = fx->getParameterCount();
    const int which = int(ioState.range(0));
    size_t k = 0;
    double sink = 0.0;
    ParameterInfo info{};
    const auto t0 = Clock::now();
    for (auto _ : ioState) {
        const ParamID id = ids[k];
        switch (which) {
        case 0:
            // ids was sampled every 97 indices, so k * 97 leads back to the parameter behind
            // ids[k]: k = 3 asks for index 291.
            fx->getParameterInfo(int32_t((k * 97) % size_t(count)), info);
            sink += info.stepCount;
            break;
        case 1:
            sink += fx->getParamNormalized(id);
            break;
        default:
            // The values are multiples of 0.125 from 0 to 0.875, inside the normalized range; k =
            // 5 writes 0.625.
            fx->setParamNormalized(id, double(k & 7) * 0.125);
            break;
        }
        // Wraps by comparison, which spares the timed loop a division and keeps k a valid index
        // into ids.
        k = k + 1 == ids.size() ? 0 : k + 1;
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    // Makes the summed results count as used, so the compiler cannot drop the reads that fed them.
    benchmark::DoNotOptimize(sink);
    ioState.counters["ns_per_call"] = ns / double(ioState.iterations());
    ioState.counters["budget_ns"] = 100.0;
    ioState.SetLabel(which == 0   ? "getParameterInfo"
                     : which == 1 ? "getParamNormalized"
                                  : "setParamNormalized");
}
BENCHMARK(Vst3ControllerCalls)->Arg(0)->Arg(1)->Arg(2);

void Vst3ControllerRefresh(benchmark::State &ioState) {
    std::shared_ptr<AM_AudioMan> shared = createProductAudioMan(AM_Edition::kKestrel2);
    shared->init();
    // The controller receives this token in the message, not the manager itself, so the manager
    // must be registered before notify and stay so until the loop is done.
    const auto token = AM_VST3_InstanceRegistry::add(shared);
    vst3test::Controller fx(AM_Edition::kKestrel2, nullptr);
    vst3test::HostMessage message = vst3test::audioPtrMessage(token);
    fx->notify(&message);
    auto *stream = new MemoryStream;
    double ms = 0.0;
    for (auto _ : ioState) {
        const auto t0 = Clock::now();
        fx->setComponentState(stream);
        const double call = msSince(t0);
        ms += call;
        ioState.SetIterationTime(call * 1e-3);
    }
    // The stream is reference counted, so the reference held since new is given up with release
    // instead of delete.
    stream->release();
    ioState.counters["refresh_ms"] = ms / double(ioState.iterations());
    ioState.counters["budget_ms"] = 2.0;
    // Taken out by hand, as the registry entry is not tied to a scope. On return fx is destroyed
    // before shared, since it was declared later, so this function's hold on the manager outlasts
    // the controller.
    AM_VST3_InstanceRegistry::remove(token);
}
// The time column is in microseconds while refresh_ms is in milliseconds, so the budget of 2 reads
// as 2000 there.
BENCHMARK(Vst3ControllerRefresh)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace vst3controllerbench
