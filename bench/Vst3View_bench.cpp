// The VST 3 editor view of the product, made by its controller and attached through our host's
// frame and run loop on the headless window layer at GUI scale 2 over a fixture data folder (a
// pane of 40 stub knobs bound to parameters, Vera), beside the budgets:
//   FullRepaintTick     the whole editor painted and copied to the window on a tick (7 ms);
//   EmptyTick           the run loop's timer with nothing changing (20 µs);
//   AttachToFirstFrame  attached and the first tick (the musician waits: 250 ms);
//   RebindAttached      the attached view moved to another audio manager, its GUI rebuilt (250 ms);
//   IdleCpuAt50ms       CPU time of 200 empty ticks from getrusage, as the share of one core a view
//                       ticked every 50 ms takes (budget 1 %).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "EditorBenchFolder.h"

#include "AM_VST3/AM_VST3_ControllerEditions.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "editor/AM_EditorSetup.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/Vst3PlugFrame.h"
#include "product/Kestrel_AudioMan.h"

#include <memory>

namespace vst3viewbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::cpuSeconds;
using benchsupport::openHeadless;
using benchsupport::theWindows;

// The host's component handler: takes every edit.
class Handler : public vst3::IComponentHandler {
  public:
    vst3::tresult queryInterface(const vst3::TUID, void **outObject) override {
        *outObject = nullptr;
        return vst3::Result::kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::tresult beginEdit(vst3::ParamID) override { return vst3::Result::kOk; }
    vst3::tresult performEdit(vst3::ParamID, vst3::ParamValue) override { return vst3::Result::kOk; }
    vst3::tresult endEdit(vst3::ParamID) override { return vst3::Result::kOk; }
    vst3::tresult restartComponent(int32_t) override { return vst3::Result::kOk; }
};

// The product's VST 3 view over the bench data folder, made by its controller.
struct Fixture {
    benchsupport::EditorBenchFolder folder{"kestrel-vst3view-bench"};
    Handler handler;
    AM_VST3_Controller *controller = nullptr;
    AM_VST3_ViewInterface *view = nullptr;
    vsthost::Vst3PlugFrame *frame = nullptr;
    AM_Platform::NativeWindow host = 0;

    Fixture() {
        AM_EditorSetup::setWindowSystemOpener(&openHeadless);
        AM_VST3_ViewInterface::install();
        controller = static_cast<AM_VST3_Controller *>(
            static_cast<vst3::IEditController *>(AM_VST3_ControllerQXT2::create()));
        controller->initialize(nullptr);
        controller->setComponentHandler(&handler);
        folder.writeKnobScript(*controller->getAudioMan());
        host = theWindows->addHostWindow({0, 0, 2400, 1800});
        view = static_cast<AM_VST3_ViewInterface *>(static_cast<AM_VST3_EditorView *>(controller->createView("editor")));
        frame = new vsthost::Vst3PlugFrame;
        view->setFrame(frame);
    }
    ~Fixture() {
        if (view->isAttached())
            view->removed();
        view->release();
        controller->terminate();
        static_cast<vst3::IEditController *>(controller)->release();
        frame->release();
        AM_VST3_Controller::setViewFactory(nullptr);
        AM_EditorSetup::setWindowSystemOpener(nullptr);
    }
    bool attach() {
        if (view->attached(reinterpret_cast<void *>(uintptr_t(host)), "X11EmbedWindowID") != vst3::Result::kOk)
            return false;
        view->onTimer();
        return true;
    }
};

void Vst3View_FullRepaintTick(benchmark::State &ioState) {
    Fixture fixture;
    if (!fixture.attach())
        return ioState.SkipWithError("the view did not attach");
    for (auto _ : ioState) {
        fixture.view->getGuiManager()->invalidate(nullptr);
        fixture.view->onTimer();
    }
    budgetNs(ioState, 7e6);
}
BENCHMARK(Vst3View_FullRepaintTick)->Unit(benchmark::kMillisecond);

void Vst3View_EmptyTick(benchmark::State &ioState) {
    Fixture fixture;
    if (!fixture.attach())
        return ioState.SkipWithError("the view did not attach");
    for (auto _ : ioState)
        fixture.view->onTimer();
    budgetNs(ioState, 20e3);
}
BENCHMARK(Vst3View_EmptyTick)->Unit(benchmark::kMicrosecond);

void Vst3View_AttachToFirstFrame(benchmark::State &ioState) {
    Fixture fixture;
    for (auto _ : ioState) {
        if (!fixture.attach())
            return ioState.SkipWithError("the view did not attach");
        ioState.PauseTiming();
        fixture.view->removed();
        ioState.ResumeTiming();
    }
    budgetNs(ioState, 250e6);
}
BENCHMARK(Vst3View_AttachToFirstFrame)->Unit(benchmark::kMillisecond);

void Vst3View_RebindAttached(benchmark::State &ioState) {
    Fixture fixture;
    if (!fixture.attach())
        return ioState.SkipWithError("the view did not attach");
    std::shared_ptr<AM_AudioMan> managers[2] = {fixture.view->getSharedAudioMan(),
                                                createProductAudioMan(AM_Edition::kKestrel2)};
    managers[1]->init();
    benchsupport::EditorBenchFolder::setGuiScale2(*managers[1]);
    int next = 1;
    for (auto _ : ioState) {
        fixture.view->rebind(managers[next]);
        fixture.view->onTimer();
        next ^= 1;
    }
    if (next == 0) // the view back on the controller's manager before both go
        fixture.view->rebind(managers[0]);
    budgetNs(ioState, 250e6);
}
BENCHMARK(Vst3View_RebindAttached)->Unit(benchmark::kMillisecond);

void Vst3View_IdleCpuAt50ms(benchmark::State &ioState) {
    Fixture fixture;
    if (!fixture.attach())
        return ioState.SkipWithError("the view did not attach");
    double share = 0.0;
    for (auto _ : ioState) {
        const double before = cpuSeconds();
        for (int i = 0; i < 200; ++i) // 10 s of ticks every 50 ms, without the waits
            fixture.view->onTimer();
        share = (cpuSeconds() - before) / 10.0;
    }
    ioState.counters["core_share_percent"] = share * 100.0;
    ioState.counters["budget_percent"] = 1.0;
}
BENCHMARK(Vst3View_IdleCpuAt50ms)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

} // namespace vst3viewbench
