// The product's own editors over the build's data folder (the scripts, fonts and images the build
// puts beside the library), each edition made through the VST 2.4 entry and its editor opened on
// the headless window layer at GUI scale 2, beside the budgets:
//   ProductEditor_OpenToFirstFrame/<edition>  effEditOpen and the first idle call, which paints
//                                             (the musician waits: 250 ms); headless, and in an X11
//                                             window on the benchmarks' Xvfb server (X11/<edition>,
//                                             skipped without Xvfb), where no pixel store of the
//                                             headless layer stands in for the server's;
//   ProductEditor_BusiestPageRepaint  Kestrel2's page with the most visible controls invalidated
//                                     whole and painted by an idle call (10 ms);
//   ProductEditor_Tick20              20 parameters shown on that page changed by the host, then the
//                                     idle call that drains and redraws them (3 ms);
//   ProductEditor_SwitchPage          the next page of the layer selector over the module pages and
//                                     the idle call that shows it (30 ms);
//   ProductEditor_IdleCpu             the process's CPU time over 10 s of idle calls every 50 ms with
//                                     nothing changing, in % of one core (1 %); the smoke run (a
//                                     minimum time under a second) watches 0.5 s instead;
//   ProductEditor_OpenMemory          resident memory and heap in use with the Kestrel2 editor open
//                                     minus closed, the larger of the two (64 MB).
// With no script in the data folder every editor is the fallback pane: the page figures then say
// so in their labels (no layer selector, no bound control).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "XvfbServer.h"

#include "AM_Files/AM_DataFolder.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_View_LayerSelector.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"

#include <X11/Xlib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef KESTREL_PLUGIN_DIR
#define KESTREL_PLUGIN_DIR "."
#endif

namespace producteditorbench {

namespace {

using benchsupport::budgetSeconds;
using benchsupport::cpuSeconds;
using benchsupport::openHeadless;
using benchsupport::theWindows;

// One instance of an edition, made as a host makes it from the library's file name, at GUI scale 2
// (the "GScale" step 2), with a host window to open its editor in: headless, or with inX11 a
// window of a host connection of its own on the Xvfb server.
class ProductEditor {
  public:
    explicit ProductEditor(const char *inEdition, bool inX11 = false) {
        AM_Platform::overrideModulePath(std::string(KESTREL_PLUGIN_DIR) + "/" + inEdition + ".so");
        AM_resetDataFolderSearch();
        theWindows = std::make_shared<AM_Platform::HeadlessWindowSystem>();
        AM_VST_Editor::setWindowSystemOpener(inX11 ? &benchx11::openXvfb : &openHeadless);
        myPlugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &myError);
        if (!myPlugin)
            return;
        myEffect = static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(myPlugin->effect()));
        if (const ParamInfo *gScale = audioMan()->findParameter("PCore", "GScale"))
            audioMan()->setParameter(gScale->id, 2.0f, false);
        if (!inX11) {
            myHost = theWindows->addHostWindow({0, 0, 4096, 4096});
        } else if ((myHostDisplay = XOpenDisplay(benchx11::Xvfb::instance().display().c_str()))) {
            const Window window =
                XCreateSimpleWindow(myHostDisplay, DefaultRootWindow(myHostDisplay), 0, 0, 1920, 1200, 0, 0, 0);
            XMapWindow(myHostDisplay, window);
            XSync(myHostDisplay, False);
            myHost = AM_Platform::NativeWindow(window);
        }
    }
    ~ProductEditor() {
        if (myPlugin && editor()->isOpen())
            myPlugin->closeEditor();
        if (myHostDisplay)
            XCloseDisplay(myHostDisplay);
        myPlugin.reset();
        AM_VST_Editor::setWindowSystemOpener(nullptr);
        theWindows.reset();
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
    }
    ProductEditor(const ProductEditor &) = delete;
    ProductEditor &operator=(const ProductEditor &) = delete;

    bool made() const { return myPlugin != nullptr; }
    const std::string &error() const { return myError; }
    AM_AudioMan *audioMan() const { return myEffect->getAudioMan(); }
    AM_VST_Editor *editor() const { return myEffect->getVSTEditor(); }
    // Opened and its first frame painted.
    bool open() {
        if (!myPlugin->openEditor(myHost))
            return false;
        myPlugin->idleEditor();
        return true;
    }
    void close() { myPlugin->closeEditor(); }
    // Past the one-off work of the first ticks: the editor applies its GUI scale again on its 20th.
    void settle() {
        for (int i = 0; i < 25; ++i)
            myPlugin->idleEditor();
    }
    vsthost::Plugin::Rect rect() const { return myPlugin->editorRect(); }
    void idle() { myPlugin->idleEditor(); }
    AM_ViewControl *root() const {
        AM_AGG_ViewMan *viewMan = editor()->getViewMan();
        return viewMan ? viewMan->getRootPane() : nullptr;
    }
    // A parameter change as the host's automation brings it: engine first, then the editor's slot.
    void automate(const ParamInfo &inInfo, float inPlain) {
        audioMan()->setParameter(inInfo.id, inPlain, false);
        editor()->noticeParameter(inInfo.id, audioMan()->getParameter(inInfo.id, false));
    }

  private:
    std::string myError;
    std::unique_ptr<vsthost::Plugin> myPlugin;
    AM_VST_Edit *myEffect = nullptr;
    Display *myHostDisplay = nullptr;
    AM_Platform::NativeWindow myHost = 0;
};

// Every control under inFirst and its following siblings, depth first.
void collect(AM_ViewControl *inFirst, std::vector<AM_ViewControl *> &ioControls) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        ioControls.push_back(control);
        collect(control->firstChildControl(), ioControls);
    }
}

std::vector<AM_ViewControl *> controlsOf(AM_ViewControl *inRoot) {
    std::vector<AM_ViewControl *> controls;
    if (inRoot)
        collect(inRoot->firstChildControl(), controls);
    return controls;
}

int visibleCount(AM_ViewControl *inRoot) {
    const std::vector<AM_ViewControl *> controls = controlsOf(inRoot);
    return static_cast<int>(
        std::count_if(controls.begin(), controls.end(), [](AM_ViewControl *c) { return c->isVisible(true); }));
}

// The pane the module pages are layers of: the client pane of a layer selector with the most
// layers (null without one).
AM_ViewControl *pagedPane(AM_ViewControl *inRoot) {
    AM_ViewControl *best = nullptr;
    for (AM_ViewControl *control : controlsOf(inRoot))
        if (std::strcmp(control->getTypeName(), "LayerSelector") == 0)
            if (AM_ViewControl *pane = static_cast<AM_View_LayerSelector *>(control)->getClientPane())
                if (pane->getNumLayers() > 1 && (!best || pane->getNumLayers() > best->getNumLayers()))
                    best = pane;
    return best;
}

// Shows the page with the most visible controls; its layer (-1 without pages).
int showBusiestPage(ProductEditor &ioEditor, AM_ViewControl *inPages) {
    if (!inPages)
        return -1;
    int busiest = 0, most = -1;
    for (int layer = 0; layer < inPages->getNumLayers(); ++layer) {
        inPages->selectLayer(layer);
        ioEditor.idle();
        if (const int count = visibleCount(ioEditor.root()); count > most) {
            most = count;
            busiest = layer;
        }
    }
    inPages->selectLayer(busiest);
    ioEditor.idle();
    return busiest;
}

std::string pageLabel(AM_ViewControl *inPages, int inLayer) {
    if (!inPages)
        return "no layer selector: one page";
    const char *name = inPages->getLayerName(inLayer);
    return "page " + std::to_string(inLayer) + " '" + (name ? name : "") + "' of " +
           std::to_string(inPages->getNumLayers());
}

// Up to inCount distinct parameters of kinds 0-2 bound to visible controls.
std::vector<const ParamInfo *> shownParameters(AM_ViewControl *inRoot, size_t inCount) {
    std::vector<const ParamInfo *> found;
    std::set<int> ids;
    for (AM_ViewControl *control : controlsOf(inRoot)) {
        if (!control->isVisible(true))
            continue;
        for (int port = 0; port < control->ports().getNumPorts() && found.size() < inCount; ++port) {
            const ControlPort *bound = control->ports().getPort(port);
            const ParamInfo *info = bound ? bound->parameter : nullptr;
            if (info && paramValueType(*info) <= 2 && info->maxValue > info->minValue && ids.insert(info->id).second)
                found.push_back(info);
        }
    }
    return found;
}

bool openEditor(benchmark::State &ioState, ProductEditor &ioEditor) {
    if (!ioEditor.made()) {
        ioState.SkipWithError(("the plug-in was not made: " + ioEditor.error()).c_str());
        return false;
    }
    if (!ioEditor.open()) {
        ioState.SkipWithError("the editor did not open");
        return false;
    }
    return true;
}

bool openSettled(benchmark::State &ioState, ProductEditor &ioEditor) {
    if (!openEditor(ioState, ioEditor))
        return false;
    ioEditor.settle();
    return true;
}

void openToFirstFrame(benchmark::State &ioState, const char *inEdition, bool inX11) {
    if (inX11 && benchx11::Xvfb::instance().display().empty())
        return ioState.SkipWithError("Xvfb is not installed or did not start");
    ProductEditor product(inEdition, inX11);
    const auto start = std::chrono::steady_clock::now();
    if (!openEditor(ioState, product))
        return;
    // The instance's first open may fill caches (fonts, shapes): shown apart, the figure is a later one.
    ioState.counters["first_open"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto rect = product.rect();
    ioState.counters["controls"] = static_cast<double>(controlsOf(product.root()).size());
    ioState.SetLabel(std::to_string(rect.right - rect.left) + " x " + std::to_string(rect.bottom - rect.top) +
                     " pixels at scale 2");
    product.close();
    for (auto _ : ioState) {
        if (!product.open())
            return ioState.SkipWithError("the editor did not open");
        ioState.PauseTiming();
        product.close();
        ioState.ResumeTiming();
    }
    budgetSeconds(ioState, 250e-3);
}
void ProductEditor_OpenToFirstFrame(benchmark::State &ioState, const char *inEdition) {
    openToFirstFrame(ioState, inEdition, false);
}
void ProductEditor_OpenToFirstFrameX11(benchmark::State &ioState, const char *inEdition) {
    openToFirstFrame(ioState, inEdition, true);
}
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrame, Kestrel2, "Kestrel2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrame, Pipit, "Pipit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrame, Kestrelize, "Kestrelize")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrame, KRev, "KRev")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrame, KestrelVX, "KestrelVX")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrameX11, Kestrel2, "Kestrel2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrameX11, Pipit, "Pipit")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrameX11, Kestrelize, "Kestrelize")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrameX11, KRev, "KRev")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ProductEditor_OpenToFirstFrameX11, KestrelVX, "KestrelVX")->Unit(benchmark::kMillisecond);

void ProductEditor_BusiestPageRepaint(benchmark::State &ioState) {
    ProductEditor product("Kestrel2");
    if (!openSettled(ioState, product))
        return;
    AM_ViewControl *pages = pagedPane(product.root());
    const int page = showBusiestPage(product, pages);
    AM_AGG_ViewMan *viewMan = product.editor()->getViewMan();
    for (auto _ : ioState) {
        viewMan->invalidate(nullptr);
        product.idle();
    }
    ioState.counters["visible_controls"] = visibleCount(product.root());
    ioState.SetLabel(pageLabel(pages, page));
    budgetSeconds(ioState, 10e-3);
}
BENCHMARK(ProductEditor_BusiestPageRepaint)->Unit(benchmark::kMillisecond);

void ProductEditor_Tick20(benchmark::State &ioState) {
    ProductEditor product("Kestrel2");
    if (!openSettled(ioState, product))
        return;
    AM_ViewControl *pages = pagedPane(product.root());
    const int page = showBusiestPage(product, pages);
    std::vector<const ParamInfo *> changed = shownParameters(product.root(), 20);
    const size_t bound = changed.size();
    // Without 20 shown ones, automatable parameters the page does not show fill the tick up.
    for (int i = 0; changed.size() < 20 && i < product.audioMan()->getNumParameters(false); ++i) {
        const ParamInfo *info = product.audioMan()->getParameterInfo(i, false);
        if (info && paramValueType(*info) <= 2 && paramHasFlags(*info, ParamFlag::kAutomatable) &&
            info->maxValue > info->minValue && std::find(changed.begin(), changed.end(), info) == changed.end())
            changed.push_back(info);
    }
    bool high = false;
    for (auto _ : ioState) {
        high = !high;
        for (const ParamInfo *info : changed)
            product.automate(*info, high ? info->maxValue : info->minValue);
        product.idle();
    }
    ioState.counters["changed"] = static_cast<double>(changed.size());
    ioState.counters["shown"] = static_cast<double>(bound);
    ioState.SetLabel(pageLabel(pages, page));
    budgetSeconds(ioState, 3e-3);
}
BENCHMARK(ProductEditor_Tick20)->Unit(benchmark::kMillisecond);

void ProductEditor_SwitchPage(benchmark::State &ioState) {
    ProductEditor product("Kestrel2");
    if (!openSettled(ioState, product))
        return;
    AM_ViewControl *pages = pagedPane(product.root());
    if (!pages)
        return ioState.SkipWithError("no layer selector over pages in the Kestrel2 editor (the fallback pane?)");
    // Every page shown once first: the figure is a switch between pages already built.
    showBusiestPage(product, pages);
    const int count = pages->getNumLayers();
    double slowest = 0.0;
    for (auto _ : ioState) {
        const auto start = std::chrono::steady_clock::now();
        pages->selectLayer((pages->getCurrentLayer() + 1) % count);
        product.idle();
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    ioState.counters["pages"] = count;
    ioState.counters["slowest"] = slowest;
    budgetSeconds(ioState, 30e-3);
}
BENCHMARK(ProductEditor_SwitchPage)->Unit(benchmark::kMillisecond);

// The smoke run asks for a minimum time far below a second (--benchmark_min_time=0.001): then the
// idle figure watches half a second instead of ten.
double idleWindowSeconds() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string flag = "--benchmark_min_time=";
    for (size_t at = 0; at < line.size(); at = line.find('\0', at) + 1) {
        if (line.compare(at, flag.size(), flag) == 0 && std::strtod(line.c_str() + at + flag.size(), nullptr) < 1.0)
            return 0.5;
        if (line.find('\0', at) == std::string::npos)
            break;
    }
    return 10.0;
}

void ProductEditor_IdleCpu(benchmark::State &ioState) {
    ProductEditor product("Kestrel2");
    if (!openSettled(ioState, product))
        return;
    const double window = idleWindowSeconds();
    const auto period = std::chrono::milliseconds(50);
    double share = 0.0;
    for (auto _ : ioState) {
        const double before = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        auto next = start;
        const int ticks = static_cast<int>(window * 20.0 + 0.5);
        for (int i = 0; i < ticks; ++i) {
            product.idle();
            next += period;
            std::this_thread::sleep_until(next);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = (cpuSeconds() - before) / wall;
    }
    ioState.counters["core_share_percent"] = share * 100.0;
    ioState.counters["budget_percent"] = 1.0;
    ioState.counters["seconds_watched"] = window;
}
BENCHMARK(ProductEditor_IdleCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

struct MemoryFigures {
    double resident;
    double heap;
};

MemoryFigures memoryNow() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    const struct mallinfo2 heap = mallinfo2();
    return {static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)),
            static_cast<double>(heap.uordblks + heap.hblkhd)};
}

void ProductEditor_OpenMemory(benchmark::State &ioState) {
    ProductEditor product("Kestrel2");
    if (!product.made())
        return ioState.SkipWithError(("the plug-in was not made: " + product.error()).c_str());
    MemoryFigures closed{}, open{};
    for (auto _ : ioState) {
        malloc_trim(0);
        closed = memoryNow();
        if (!product.open())
            return ioState.SkipWithError("the editor did not open");
        product.settle();
        open = memoryNow();
        product.close();
    }
    const double resident = open.resident - closed.resident, heap = open.heap - closed.heap;
    ioState.counters["resident_MB"] = resident / 1048576.0;
    ioState.counters["heap_MB"] = heap / 1048576.0;
    ioState.counters["more_MB"] = std::max(resident, heap) / 1048576.0;
    ioState.counters["budget_MB"] = 64.0;
}
BENCHMARK(ProductEditor_OpenMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

} // namespace producteditorbench
