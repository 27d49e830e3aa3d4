// The preset browser views on the drawing back end at GUI scale 2 over 5,000 presets in one folder
// and 500 folders (files in a temporary folder), time per operation beside its budget:
//   SelectorPaint     the selector at 400 x 400 (1.5 ms);
//   SelectorHitFirst  a hit test of the first shown row (1 µs);
//   SelectorHitLast   a hit test of the last row, scrolled to the end (1 µs);
//   SelectorClick     a click that selects and loads, the load stubbed (50 µs);
//   SelectorDragData  the drag data of 1,000 selected presets (1 ms);
//   ManagerPaint      the folder tree at 400 x 400 (1.5 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "AM_Files/AM_DataFolder.h"
#include "gui/AM_Colour.h"
#include "gui/PresetLibrary.h"
#include "gui/editors/AM_View_PresetManager.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "gui/windows/AM_AGG_Context.h"
#include "platform/ModulePath.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

namespace presetviewsbench {

namespace {

using benchsupport::budgetSeconds;
using benchsupport::perIteration;

namespace fs = std::filesystem;
constexpr float kScale = 2.0f;

// Loads nothing: the click's own work is measured.
class StubLoads : public guirig::FakeViewInterface {
  public:
    StubLoads() : FakeViewInterface(FakeViewInterface::defaultRows()) {}
    bool loadPreset(PresetListItem *inItem, const char *inModuleName) override { return inItem != nullptr; }
};

// A temporary program-files folder with 5,000 presets in the patch folder and 500 sub-folders,
// made once for the program and removed at its end.
class Library {
  public:
    Library() {
        myRoot = fs::temp_directory_path() / ("kestrel-presetviews-" + std::to_string(::getpid()));
        const fs::path presets = myRoot / "ProgramFiles/t-ka/Presets/Kestrel2";
        fs::create_directories(presets);
        fs::create_directories(myRoot / "lib");
        for (int i = 0; i < 5000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Preset %04d.kpr", i);
            std::ofstream(presets / name) << "p";
        }
        for (int i = 0; i < 500; ++i)
            fs::create_directories(presets / ("Folder " + std::to_string(i / 10)) / ("Sub " + std::to_string(i)));
        ::setenv("KESTREL_PROGRAM_FILES", (myRoot / "ProgramFiles").c_str(), 1);
        AM_Platform::overrideModulePath((myRoot / "lib/Kestrel2.so").string());
        AM_resetDataFolderSearch();
    }
    ~Library() {
        std::error_code ignored;
        fs::remove_all(myRoot, ignored);
    }

  private:
    fs::path myRoot;
};

Library &library() {
    static Library theLibrary;
    return theLibrary;
}

struct Browser {
    StubLoads vi;
    guirig::HeadlessViewMan viewMan{&vi};
    AM_View_PresetSelector selector{&viewMan, {0, 0, 400, 400}};
    AM_View_PresetManager manager{&viewMan, {0, 0, 400, 400}};
    std::unique_ptr<AM_AGG_Context> context;
    Browser() {
        library();
        vi.setViewMan(&viewMan);
        vi.addModulePresetList("Presets", 0);
        const uint32_t words[6] = {0x202830FFu, 0xD0D8E0FFu, 0x3070C0FFu, 0xFFFFFFFFu, 0x8090A0FFu, 0x6080A0FFu};
        for (int slot = 0; slot < 6; ++slot) {
            auto *colour = new AM_Colour(&viewMan, ("c" + std::to_string(slot)).c_str(), words[slot]);
            viewMan.getRegistry().addColour(colour);
            selector.setColour(colour, slot);
            manager.setColour(colour, slot);
        }
        context = std::make_unique<AM_AGG_Context>(int(400 * kScale), int(400 * kScale));
        context->setScale(kScale);
        context->beginDraw();
        selector.draw(context.get());
        manager.draw(context.get());
    }
};

void SelectorPaint(benchmark::State &state) {
    Browser b;
    for (auto _ : state)
        b.selector.draw(b.context.get());
    perIteration(state, "per_op");
    budgetSeconds(state, 1.5e-3);
}
BENCHMARK(SelectorPaint);

void SelectorHitFirst(benchmark::State &state) {
    Browser b;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.selector.itemAtPoint(10, 8));
    perIteration(state, "per_op");
    budgetSeconds(state, 1e-6);
}
BENCHMARK(SelectorHitFirst);

void SelectorHitLast(benchmark::State &state) {
    Browser b;
    b.selector.setScrollOffset(5000);
    b.selector.draw(b.context.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(b.selector.itemAtPoint(10, 392));
    perIteration(state, "per_op");
    budgetSeconds(state, 1e-6);
}
BENCHMARK(SelectorHitLast);

void SelectorClick(benchmark::State &state) {
    Browser b;
    int row = 0;
    for (auto _ : state) {
        b.selector.mouseDown(10, 8.0f + 16.0f * float(row), 0);
        row = (row + 1) % 20;
    }
    perIteration(state, "per_op");
    budgetSeconds(state, 50e-6);
}
BENCHMARK(SelectorClick);

void SelectorDragData(benchmark::State &state) {
    Browser b;
    PresetListItem *item = b.vi.getFirstPresetItem(nullptr);
    for (int i = 0; i < 1000 && item; ++i, item = item->getNext(true))
        item->mySelected = true;
    int32_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.selector.getDragData(&size));
    perIteration(state, "per_op");
    budgetSeconds(state, 1e-3);
}
BENCHMARK(SelectorDragData);

void ManagerPaint(benchmark::State &state) {
    Browser b;
    for (auto _ : state)
        b.manager.draw(b.context.get());
    perIteration(state, "per_op");
    budgetSeconds(state, 1.5e-3);
}
BENCHMARK(ManagerPaint);

} // namespace

} // namespace presetviewsbench
