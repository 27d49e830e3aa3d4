// The VST 2.4 editor of the product, opened through the effect on the headless window layer at GUI
// scale 2 over a fixture data folder (a pane of 40 stub knobs bound to parameters, Vera), beside
// the budgets:
//   FullRepaintAndBlit       the whole editor painted and copied to the window (7 ms headless);
//   KnobDirtyTick            one parameter changed by the host, then the tick that shows it (0.5 ms);
//   Drain2000Changes         2,000 parameters changed by the host, handed to the view interface (0.3 ms);
//   EmptyIdle                the host's idle call with nothing changing (20 µs);
//   OpenToFirstFrame         open and the first idle (printed, no budget);
//   IdleCpuAt50ms            an open editor with nothing changing, idled every 50 ms for 10 s: the
//                            process's CPU time from getrusage as a share of one core (budget 1 %),
//                            headless and in an X11 window under Xvfb (skipped without Xvfb).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "XvfbServer.h"
#include "support/GuiRig.h"
#include "support/ScriptRig.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace editortickbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::cpuSeconds;
using benchsupport::openHeadless;
using benchsupport::theWindows;

// A data folder beside a library path of its own: the script places 40 knobs on the first
// published parameters, the fonts folder holds Vera. The editor opens headless, or with inX11 in
// a host window on the Xvfb server.
struct Fixture {
    fs::path root;
    std::unique_ptr<vsthost::Plugin> plugin;
    AM_VST_Editor *editor = nullptr;
    Display *hostDisplay = nullptr;

    explicit Fixture(bool inX11 = false) {
        char pattern[] = "/tmp/kestrel-editor-bench-XXXXXX";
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
        AM_VST_Editor::setWindowSystemOpener(inX11 ? &benchx11::openXvfb : &openHeadless);
        plugin = vsthost::Plugin::fromEntry(&vst2PluginMain);
        auto *effect = static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()));
        editor = effect->getVSTEditor();
        AM_AudioMan &audioMan = *effect->getAudioMan();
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
        if (const ParamInfo *gScale = audioMan.findParameter("PCore", "GScale"))
            audioMan.setParameter(gScale->id, 2.0f, false); // GUI scale 2
        if (!inX11) {
            host = theWindows->addHostWindow({0, 0, 2400, 1800});
        } else if ((hostDisplay = XOpenDisplay(benchx11::Xvfb::instance().display().c_str()))) {
            const Window window = XCreateSimpleWindow(hostDisplay, DefaultRootWindow(hostDisplay), 0, 0, 1200,
                                                      1000, 0, 0, 0);
            XMapWindow(hostDisplay, window);
            XSync(hostDisplay, False);
            host = AM_Platform::NativeWindow(window);
        }
    }
    ~Fixture() {
        if (editor->isOpen())
            plugin->closeEditor();
        if (hostDisplay)
            XCloseDisplay(hostDisplay);
        plugin.reset();
        AM_VST_Editor::setWindowSystemOpener(nullptr);
        theWindows.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        AM_ControlRegistry::clearInstalledGraphicFactories();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    void open() {
        plugin->openEditor(host);
        plugin->idleEditor();
    }
    AM_Platform::NativeWindow host = 0;
};

void EditorTick_FullRepaintAndBlit(benchmark::State &ioState) {
    Fixture fixture;
    fixture.open();
    for (auto _ : ioState) {
        fixture.editor->getViewMan()->invalidate(nullptr);
        fixture.editor->timerTick();
    }
    budgetNs(ioState, 7e6);
}
BENCHMARK(EditorTick_FullRepaintAndBlit)->Unit(benchmark::kMillisecond);

void EditorTick_KnobDirtyTick(benchmark::State &ioState) {
    Fixture fixture;
    fixture.open();
    int step = 0;
    for (auto _ : ioState) {
        fixture.plugin->setParameter(0, float(step++ % 100) / 100.0f);
        fixture.editor->timerTick();
    }
    budgetNs(ioState, 0.5e6);
}
BENCHMARK(EditorTick_KnobDirtyTick)->Unit(benchmark::kMicrosecond);

void EditorTick_Drain2000Changes(benchmark::State &ioState) {
    Fixture fixture;
    fixture.open();
    float value = 0.0f;
    for (auto _ : ioState) {
        ioState.PauseTiming();
        value = value == 0.0f ? 1.0f : 0.0f;
        for (int i = 0; i < 2000; ++i)
            fixture.editor->noticeParameter(i, value);
        ioState.ResumeTiming();
        benchmark::DoNotOptimize(fixture.editor->drainNotices());
    }
    budgetNs(ioState, 0.3e6);
}
BENCHMARK(EditorTick_Drain2000Changes)->Unit(benchmark::kMicrosecond);

void EditorTick_EmptyIdle(benchmark::State &ioState) {
    Fixture fixture;
    fixture.open();
    for (auto _ : ioState)
        fixture.plugin->idleEditor();
    budgetNs(ioState, 20e3);
}
BENCHMARK(EditorTick_EmptyIdle)->Unit(benchmark::kMicrosecond);

void EditorTick_OpenToFirstFrame(benchmark::State &ioState) {
    Fixture fixture;
    for (auto _ : ioState) {
        fixture.open();
        ioState.PauseTiming();
        fixture.plugin->closeEditor();
        ioState.ResumeTiming();
    }
}
BENCHMARK(EditorTick_OpenToFirstFrame)->Unit(benchmark::kMillisecond);

void idleCpuAt50ms(benchmark::State &ioState, bool inX11) {
    if (inX11 && benchx11::Xvfb::instance().display().empty()) {
        ioState.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    Fixture fixture(inX11);
    fixture.open();
    if (!fixture.editor->isOpen()) {
        ioState.SkipWithError("the editor did not open");
        return;
    }
    double share = 0.0;
    for (auto _ : ioState) {
        const double before = cpuSeconds();
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) { // 10 s
            fixture.plugin->idleEditor();
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
        share = (cpuSeconds() - before) / 10.0;
    }
    ioState.counters["core_share_percent"] = share * 100.0;
    ioState.counters["budget_percent"] = 1.0;
}

void EditorTick_IdleCpuAt50ms(benchmark::State &ioState) {
    idleCpuAt50ms(ioState, false);
}
BENCHMARK(EditorTick_IdleCpuAt50ms)->Unit(benchmark::kSecond)->Iterations(1);

void EditorTick_IdleCpuAt50msXvfb(benchmark::State &ioState) {
    idleCpuAt50ms(ioState, true);
}
BENCHMARK(EditorTick_IdleCpuAt50msXvfb)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

} // namespace editortickbench
