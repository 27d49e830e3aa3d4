// Opening the editor and browsing presets, beside the budgets:
//   ScanPresetFolders  scanning a preset tree of 200 folders holding 5,000 presets (100 ms);
//   NextPreset         one step to the next preset across that tree, the state load stubbed
//                      (1 ms; a folder change lists the next folder's presets).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "AM_Files/AM_DataFolder.h"
#include "foundation/PresetLibrary.h"
#include "platform/ModulePath.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 200;
constexpr int kPresetsPerFolder = 25; // 5,000 presets

void budget(benchmark::State &ioState, double inNs) {
    ioState.counters["budget"] = inNs * 1e-9;
}

// A program-files folder of its own with the preset tree "t-ka/Presets/Kestrel2": 20 folders of
// 10 sub-folders (200 folders with presets), each with 25 small presets.
class PresetTree {
  public:
    PresetTree() {
        char pattern[] = "/tmp/kestrel-bench-XXXXXX";
        myRoot = mkdtemp(pattern);
        const fs::path presets = myRoot / "t-ka" / "Presets" / "Kestrel2";
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder =
                presets / ("Bank " + std::to_string(f / 10)) / ("Set " + std::to_string(f % 10));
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
    Browser browser;
    for (auto _ : state) {
        browser.vi.scanPresetFolders("Presets");
        benchmark::DoNotOptimize(browser.vi.getPresetFolders("Presets"));
    }
    state.counters["folders"] = PresetFolder::countFolders(browser.vi.getPresetFolders("Presets"), true);
    budget(state, 100e6);
}
BENCHMARK(ScanPresetFolders)->Unit(benchmark::kMillisecond);

void NextPreset(benchmark::State &state) {
    PresetTree tree;
    Browser browser;
    for (auto _ : state) {
        browser.vi.nextPreset("Presets");
        benchmark::DoNotOptimize(browser.vi.getPresetName("Presets"));
    }
    budget(state, 1e6);
}
BENCHMARK(NextPreset)->Unit(benchmark::kMicrosecond);

} // namespace
