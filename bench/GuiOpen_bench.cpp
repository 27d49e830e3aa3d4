// Opening the editor and browsing presets, beside the budgets:
//   InitGui            opening an editor whose main script has 5,000 lines, with two themes in
//                      the support folder (150 ms);
//   ScanPresetFolders  scanning a preset tree of 200 folders holding 5,000 presets (100 ms);
//   NextPreset         one step to the next preset across that tree, the state load stubbed
//                      (1 ms; a folder change lists the next folder's presets).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AM_Files/AM_DataFolder.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "gui/PresetLibrary.h"
#include "platform/ModulePath.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/ScriptRig.h"

namespace guiopenbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::silentConsole;
using benchsupport::SilentLog;

namespace fs = std::filesystem;

// Folder numbers split by tens into a bank and a set, so folder 37 becomes "Bank 3/Set 7". A count
// that is not a multiple of 10 leaves the last bank with fewer sets.
constexpr int kFolders = 200;
constexpr int kPresetsPerFolder = 25; // 5,000 presets

// A program-files folder of its own with the preset tree "t-ka/Presets/Kestrel2": 20 folders of
// 10 sub-folders (200 folders with presets), each with 25 small presets.
class PresetTree {
  public:
    // The environment variable and the module path set here belong to the whole process, so only
    // one such tree, or one EditorFiles, may be alive at a time: a second would replace the first
    // one's settings, and whichever ends first clears them for both.
    PresetTree() {
        // mkdtemp writes the unique name over the X's, so the pattern has to be a writable local
        // array; myRoot keeps its own copy of the result.
        char pattern[] = "/tmp/kestrel-bench-XXXXXX";
        myRoot = mkdtemp(pattern);
        const fs::path presets = myRoot / "t-ka" / "Presets" / "Kestrel2";
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder =
                presets / ("Bank " + std::to_string(f / 10)) / ("Set " + std::to_string(f % 10));
            // An ofstream does not create missing directories, so the whole folder chain has to
            // exist before the first preset is written.
            fs::create_directories(folder);
            for (int p = 0; p < kPresetsPerFolder; ++p)
                std::ofstream(folder / ("Preset " + std::to_string(p) + ".kpr"))
                    << "#AM=Kestrel2\n#cm=Osc1\nVol=50\n";
        }
        setenv("KESTREL_PROGRAM_FILES", myRoot.c_str(), 1);
        AM_Platform::overrideModulePath((myRoot / "lib" / "Kestrel2.so").string());
        AM_resetDataFolderSearch();
    }
    ~PresetTree() {
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        unsetenv("KESTREL_PROGRAM_FILES");
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(myRoot, ignored);
    }

  private:
    fs::path myRoot;
};

// The state load stubbed: nothing is applied.
class QuietViewInterface : public guirig::FakeViewInterface {
  public:
    void setStateInfo(const char *, int, const char *) override {}
};

// The two members point at each other: viewMan is built from the address of vi, so vi has to stay
// declared first, and the constructor then hands viewMan back to vi. The list name "Presets" is
// the key both benchmarks pass to their calls.
struct Browser {
    QuietViewInterface vi;
    guirig::HeadlessViewMan viewMan{&vi};
    Browser() {
        vi.setViewMan(&viewMan);
        vi.addModulePresetList("Presets", 1);
    }
};

void ScanPresetFolders(benchmark::State &state) {
    PresetTree tree;
    // Declared after the tree, so the browser is destroyed before the tree deletes its folders.
    Browser browser;
    for (auto _ : state) {
        browser.vi.scanPresetFolders("Presets");
        benchmark::DoNotOptimize(browser.vi.getPresetFolders("Presets"));
    }
    state.counters["folders"] = PresetFolder::countFolders(browser.vi.getPresetFolders("Presets"), true);
    budgetNs(state, 100e6);
}
BENCHMARK(ScanPresetFolders)->Unit(benchmark::kMillisecond);

void NextPreset(benchmark::State &state) {
    PresetTree tree;
    Browser browser;
    // No scan comes before the loop, so whatever the first step has to load counts towards the
    // time. The result is a mean over the steps: with 25 presets a folder, the cost of a folder
    // change is spread over about 25 of them.
    for (auto _ : state) {
        browser.vi.nextPreset("Presets");
        benchmark::DoNotOptimize(browser.vi.getPresetName("Presets"));
    }
    budgetNs(state, 1e6);
}
BENCHMARK(NextPreset)->Unit(benchmark::kMicrosecond);

// ---- Opening the editor ----------------------------------------------------------------------

// Panes of 20 knobs, each knob a CONTROL line, two PROPERTY lines and a PARAMETER line.
std::string mainScript(int inLines) {
    // The colour comes first, so each knob's PROPERTY line names a colour defined above it.
    std::string text = "COLOUR name='Face' rgba='203040ff'\n";
    int written = 1;
    for (int pane = 0; written < inLines; ++pane) {
        text += "CONTROL type='Pane' name='Pane" + std::to_string(pane) + "' bounds='" +
                std::to_string((pane % 10) * 200) + " " + std::to_string((pane / 10) * 150) +
                " 200 150' parent='root'\n";
        ++written;
        // The limit is tested only between knobs, so a knob's four lines stay together and the
        // text can run up to three lines over. For 5,000 lines, 61 full panes of 81 lines bring
        // the count to 4,942; the next pane line and 15 knobs end it at 5,003.
        for (int k = 0; k < 20 && written < inLines; ++k, written += 4) {
            const std::string name = "Knob" + std::to_string(pane * 20 + k);
            text += "CONTROL type='Knob' name='" + name + "' bounds='" + std::to_string((k % 5) * 36) + " " +
                    std::to_string((k / 5) * 36) + " 28 28' parent='Pane" + std::to_string(pane) + "'\n" +
                    "PROPERTY control='" + name + "' name='colours' id='0' value='Face'\n" +
                    "PROPERTY control='" + name + "' name='count' id='0' value='" + std::to_string(k % 10) +
                    "'\n" + "PARAMETER control='" + name + "' port='Value' module='Osc1' parameter='Vol'\n";
        }
    }
    return text;
}

// The plug-in's scripts folder with the main script, and two themes in the support folder.
class EditorFiles {
  public:
    EditorFiles() {
        char pattern[] = "/tmp/kestrel-bench-open-XXXXXX";
        myRoot = mkdtemp(pattern);
        fs::create_directories(myRoot / "Scripts");
        std::ofstream(myRoot / "Scripts" / "Kestrel2.txt") << mainScript(5000);
        for (const char *theme : {"Dark", "Light"}) {
            // This local path hides the member of the same name, which is assigned only after the
            // loop.
            const fs::path scripts = myRoot / "t-ka" / "Support" / "Themes" / theme / "Scripts";
            fs::create_directories(scripts);
            std::ofstream(scripts / "Kestrel2.txt") << mainScript(200);
        }
        setenv("KESTREL_PROGRAM_FILES", myRoot.c_str(), 1);
        AM_Platform::overrideModulePath((myRoot / "lib" / "Kestrel2.so").string());
        AM_resetDataFolderSearch();
        scripts = AM_Platform::fromNativeSeparators((myRoot / "Scripts").string()) + "\\";
    }
    ~EditorFiles() {
        AM_Platform::overrideModulePath("");
        AM_resetDataFolderSearch();
        unsetenv("KESTREL_PROGRAM_FILES");
        std::error_code ignored;
        fs::remove_all(myRoot, ignored);
    }
    std::string scripts;

  private:
    fs::path myRoot;
};

void InitGui(benchmark::State &state) {
    EditorFiles files;
    SilentLog log;
    AM_STD::setLogSink(&log);
    AM_Console::setSink(&silentConsole, nullptr);
    scriptrig::installScriptDoubles();
    // Zeroed first, so fields not filled below hold zeros.
    AM_PluginInfo info{};
    std::strcpy(info.productName, "Kestrel2");
    std::strcpy(info.componentName, "Kestrel2");
    std::strcpy(info.maker, "t-ka");
    for (auto _ : state) {
        // Each pass opens a new editor; building and destroying it stay outside the measured time,
        // which covers initGUI alone.
        state.PauseTiming();
        auto vi = std::make_unique<guirig::FakeViewInterface>();
        auto viewMan = std::make_unique<scriptrig::ScriptViewMan>(vi.get());
        vi->setViewMan(viewMan.get());
        viewMan->setPluginInfo(info);
        viewMan->getPaths().setPath(AM_EditorPaths::kScriptsPath, files.scripts.c_str());
        AM_Rect window{0, 0, 800, 600};
        state.ResumeTiming();
        viewMan->initGUI(window);
        state.PauseTiming();
        // A check rather than a count: Knob1199 is the last knob of pane 59, so finding it shows
        // that loading got through 60 panes.
        state.counters["knobs_loaded"] = viewMan->getRootPane()->findByName("Knob1199") != nullptr ? 1200 : 0;
        // The manager holds a pointer to the view interface, so it goes first.
        viewMan.reset();
        vi.reset();
        state.ResumeTiming();
    }
    AM_ControlRegistry::clearInstalledGraphicFactories();
    // The sinks are process-wide and log is a local, so they are detached before it goes out of
    // scope.
    AM_Console::setSink(nullptr, nullptr);
    AM_STD::setLogSink(nullptr);
    budgetNs(state, 150e6);
}
BENCHMARK(InitGui)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace guiopenbench
