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

#include "support/ScriptRig.h"

#include "AM_Files/AM_DataFolder.h"
#include "AM_VST3/AM_VST3_ControllerEditions.h"
#include "AM_VST3/AM_VST3_ViewInterface.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "editor/AM_EditorSetup.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/Vst3PlugFrame.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "product/Kestrel_AudioMan.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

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

void setGuiScale2(AM_AudioMan &ioAudioMan) {
    if (const ParamInfo *gScale = ioAudioMan.findParameter("PCore", "GScale"))
        ioAudioMan.setParameter(gScale->id, 2.0f, false);
}

// A data folder beside a library path of its own: the script places 40 knobs on the first
// published parameters, the fonts folder holds Vera.
struct Fixture {
    fs::path root;
    Handler handler;
    AM_VST3_Controller *controller = nullptr;
    AM_VST3_ViewInterface *view = nullptr;
    vsthost::Vst3PlugFrame *frame = nullptr;
    AM_Platform::NativeWindow host = 0;

    Fixture() {
        char pattern[] = "/tmp/kestrel-vst3view-bench-XXXXXX";
        root = mkdtemp(pattern);
        const fs::path data = root / "Kestrel2.data" / "Data";
        fs::create_directories(data / "Scripts");
        fs::create_directories(data / "Images");
        fs::create_directories(data / "Fonts");
        std::error_code ignored;
        fs::copy_file("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", data / "Fonts" / "Vera.ttf",
                      ignored);
        scriptrig::installScriptDoubles();
        AM_Platform::overrideModulePath((root / "Kestrel2.so").string());
        AM_resetDataFolderSearch();
        theWindows = std::make_shared<AM_Platform::HeadlessWindowSystem>();
        AM_EditorSetup::setWindowSystemOpener(&openHeadless);
        AM_VST3_ViewInterface::install();
        controller = static_cast<AM_VST3_Controller *>(
            static_cast<vst3::IEditController *>(AM_VST3_ControllerQXT2::create()));
        controller->initialize(nullptr);
        controller->setComponentHandler(&handler);
        AM_AudioMan &audioMan = *controller->getAudioMan();
        std::string script = "CONTROL type='Pane' name='Top' bounds='0 0 500 400' parent='root'\n";
        int placed = 0;
        for (int i = 0; i < audioMan.getNumParameters(false) && placed < 40; ++i) {
            const ParamInfo *info = audioMan.getParameterInfo(i, false);
            const ModuleInfo *module = info ? audioMan.getModuleInfo(info->moduleIndex) : nullptr;
            if (!module || paramValueType(*info) > k_xy || !paramHasFlags(*info, ParamFlag::kAutomatable))
                continue;
            const std::string name = "K" + std::to_string(placed);
            char key[8] = {};
            std::memcpy(key, info->shortName, 7);
            script += "CONTROL type='Knob' name='" + name + "' bounds='" +
                      std::to_string(10 + (placed % 10) * 48) + " " +
                      std::to_string(10 + (placed / 10) * 48) + " 40 40' parent='Top'\n";
            script += "PARAMETER control='" + name + "' port='Value' module='" + module->shortName +
                      "' parameter='" + key + "'\n";
            ++placed;
        }
        std::ofstream(data / "Scripts" / "Kestrel2.txt") << script;
        setGuiScale2(audioMan);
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
        theWindows.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_ControlRegistry::clearInstalledGraphicFactories();
        std::error_code ignored;
        fs::remove_all(root, ignored);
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
    setGuiScale2(*managers[1]);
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
