// GUI scripts at the size of a large editor: a generated script of 10,000 lines (2,000 knobs in 100
// panes, each bound to one of a 2,500-parameter table, with colour, graphic and property lines),
// beside the budgets:
//   GuiScriptLoad/10000   loading it into a new GUI: clear, read, interpret, fit (100 ms);
//   GuiScriptSave/10000   writing the whole design back to the file (50 ms);
//   GuiScriptLoad/20000   twice the lines within 2.5 x the 10,000-line time (a look-up that grows
//                         with the tree shows here).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "support/ScriptRig.h"

namespace guiscriptbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::silentConsole;
using benchsupport::SilentLog;

std::vector<guirig::FakeViewInterface::Row> parameterTable() {
    static std::vector<std::string> names;
    if (names.empty())
        for (int m = 0; m < 25; ++m) {
            names.push_back("M" + std::to_string(m));
            for (int p = 0; p < 100; ++p)
                names.push_back("P" + std::to_string(p));
        }
    std::vector<guirig::FakeViewInterface::Row> rows;
    for (int m = 0; m < 25; ++m)
        for (int p = 0; p < 100; ++p)
            rows.push_back({names[static_cast<size_t>(m * 101)].c_str(),
                            names[static_cast<size_t>(m * 101 + 1 + p)].c_str(), "Parameter", k_float, 0, 1,
                            0, 0});
    return rows;
}

// Per knob: CONTROL, two PROPERTY slot lines and PARAMETER; per pane one CONTROL line; the
// properties section gives one line per knob until the count is reached.
std::string generateScript(int inLines) {
    const int knobs = inLines / 5, panes = knobs / 20;
    std::string text = "COLOUR name='Face' rgba='203040ff'\nGRAPHIC name='Dot' path='1' type='circ'\n";
    char line[1024];
    int written = 2;
    for (int p = 0; p < panes; ++p) {
        std::snprintf(line, sizeof line,
                      "CONTROL type='Pane' name='Pane%d' bounds='%d.00 %d.00 200.00 150.00' parent='root' "
                      "layerMask='ffffffff'\n",
                      p, (p % 10) * 200, (p / 10) * 150);
        text += line;
        ++written;
        for (int k = 0; k < 20; ++k) {
            const int n = p * 20 + k, id = n % 2500;
            std::snprintf(
                line, sizeof line,
                "CONTROL type='Knob' name='Knob%d' bounds='%d.00 %d.00 28.00 28.00' parent='Pane%d' "
                "layerMask='ffffffff'\n"
                "PROPERTY control='Knob%d' name='colours' id='0' value='Face'\n"
                "PROPERTY control='Knob%d' name='graphics' id='0' value='Dot'\n"
                "PARAMETER control='Knob%d' port='Value' module='M%d' parameter='P%d'\n",
                n, (k % 5) * 36, (k / 5) * 36, p, n, n, n, id / 100, id % 100);
            text += line;
            written += 4;
        }
    }
    for (int n = 0; written < inLines; ++n, ++written) {
        std::snprintf(line, sizeof line, "PROPERTY control='Knob%d' name='count' id='0' value='%d'\n",
                      n % knobs, n % 10);
        text += line;
    }
    return text;
}

struct ScriptBench {
    explicit ScriptBench(int inLines) : vi(parameterTable()) {
        AM_STD::setLogSink(&log);
        AM_Console::setSink(&silentConsole, nullptr);
        scriptrig::installScriptDoubles();
        folder =
            std::filesystem::temp_directory_path() / ("kestrel2-bench-script-" + std::to_string(inLines));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "Bench.txt", std::ios::binary) << generateScript(inLines);
        viewMan = std::make_unique<scriptrig::ScriptViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        auto *root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 2000, 1500});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        const std::string scripts = AM_Platform::fromNativeSeparators(folder.string()) + "\\";
        viewMan->getPaths().setPath(AM_EditorPaths::kScriptsPath, scripts.c_str());
        viewMan->getScripts().setLoadEditable(true);
        viewMan->getScripts().addScript("Bench.txt", "Bench", 0, 0);
    }
    ~ScriptBench() {
        viewMan.reset();
        std::filesystem::remove_all(folder);
        AM_Console::setSink(nullptr, nullptr);
        AM_STD::setLogSink(nullptr);
    }
    SilentLog log;
    guirig::FakeViewInterface vi;
    std::unique_ptr<scriptrig::ScriptViewMan> viewMan;
    std::filesystem::path folder;
};

void GuiScriptLoad(benchmark::State &ioState) {
    ScriptBench bench(static_cast<int>(ioState.range(0)));
    for (auto _ : ioState)
        bench.viewMan->loadScript(0);
    budgetNs(ioState, ioState.range(0) == 10000 ? 100e6 : 250e6);
}
BENCHMARK(GuiScriptLoad)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void GuiScriptSave(benchmark::State &ioState) {
    ScriptBench bench(static_cast<int>(ioState.range(0)));
    bench.viewMan->loadScript(0);
    for (auto _ : ioState)
        benchmark::DoNotOptimize(bench.viewMan->getScripts().saveScript());
    budgetNs(ioState, 50e6);
}
BENCHMARK(GuiScriptSave)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace guiscriptbench
