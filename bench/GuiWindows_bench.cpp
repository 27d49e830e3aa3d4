// The GUI manager's windows on the headless layer, in Vera, beside the budgets:
//   MenuOf30ItemsFirstFrame     a 30-item pop-up menu at GUI scale 2 from the call to its first
//                               frame on the window (5 ms);
//   SavePresetDialogFirstFrame  the Save Preset dialog at GUI scale 2, likewise (5 ms);
//   TickNothingDirty            one editor tick with nothing to paint (20 µs);
//   ImageScanTwoThemes          the scan of two themes of 300 PNG files each, decoding
//                               included, into a fresh manager (300 ms);
//   DragBlockOf1000Paths        building and serving a drag block of 1,000 preset paths: the
//                               block, the data object's copy, the layer's drop record (1 ms);
//   DropFilterOf1000Paths       the drop reader over a patch list of 1,000 existing preset
//                               files, every file checked (20 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_Dialog.h"
#include "gui/windows/AM_AGG_PopupMenu.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "gui/windows/AM_DragDrop.h"
#include "platform/HeadlessWindows.h"
#include "platform/NativePath.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace guiwindowsbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::VeraFonts;

// An editor window with the real manager on the headless layer.
struct Editor {
    AM_Platform::HeadlessWindowSystem windows;
    guirig::FakeViewInterface vi;
    AM_Platform::WindowId window = 0;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    guirig::StubKnob *knob = nullptr;

    explicit Editor(float inScale) {
        guirig::registerStubControls();
        const AM_Platform::NativeWindow host = windows.addHostWindow({0, 0, 2400, 1600});
        window = windows.createChild(host, 1200, 800, &AM_AGG_ViewMan::windowProcedure, nullptr);
        viewMan = std::make_unique<AM_AGG_ViewMan>(&vi, nullptr, nullptr, &windows, window);
        viewMan->setGUIScale(inScale);
        auto *root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 600, 400});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        for (int i = 0; i < 40; ++i) {
            knob = new guirig::StubKnob(viewMan.get(),
                                        AM_Rect{float(i % 10) * 50.0f, float(i / 10) * 50.0f, 40, 40});
            root->addChildControl(knob, -1, false);
        }
        root->setEditMode(false);
        viewMan->setWindowRect(AM_Rect{0, 0, 600 * inScale, 400 * inScale});
        windows.pump();
        for (int i = 0; i < 25; ++i)
            viewMan->handleTimer(); // past the scale countdown, nothing dirty after it
    }
};

void MenuOf30ItemsFirstFrame(benchmark::State &ioState) {
    VeraFonts fonts;
    Editor editor(2.0f);
    const float point[2] = {10, 10};
    editor.viewMan->getMenus().begin(editor.knob, point, 0);
    const int sub = editor.viewMan->getMenus().addSubMenu(0, "More settings", 0);
    for (int i = 0; i < 30; ++i)
        editor.viewMan->getMenus().addItem(i < 25 ? 0 : sub, (i << 16) | 5, "Filter cutoff follows keys", 0,
                                           i % 3 ? 0 : 0x60000, nullptr);
    for (auto _ : ioState) {
        AM_AGG_PopupMenu menu(editor.windows, editor.window, buildMenuTree(*editor.viewMan), 2.0f);
        benchmark::DoNotOptimize(menu.open({100, 100})); // drawn and copied to its window
        ioState.PauseTiming();
        menu.close();
        editor.windows.pump();
        ioState.ResumeTiming();
    }
    budgetNs(ioState, 5e6);
}
BENCHMARK(MenuOf30ItemsFirstFrame)->Unit(benchmark::kMillisecond);

void SavePresetDialogFirstFrame(benchmark::State &ioState) {
    VeraFonts fonts;
    Editor editor(2.0f);
    for (auto _ : ioState) {
        editor.viewMan->openSavePresetDialog(nullptr); // made, filled, drawn and copied
        ioState.PauseTiming();
        editor.viewMan->getSavePresetDialog()->close();
        editor.viewMan->handleTimer(); // the closed dialog goes
        editor.windows.pump();
        ioState.ResumeTiming();
    }
    budgetNs(ioState, 5e6);
}
BENCHMARK(SavePresetDialogFirstFrame)->Unit(benchmark::kMillisecond);

void TickNothingDirty(benchmark::State &ioState) {
    Editor editor(2.0f);
    for (auto _ : ioState)
        editor.viewMan->handleTimer();
    budgetNs(ioState, 20e3);
}
BENCHMARK(TickNothingDirty)->Unit(benchmark::kMicrosecond);

// 32 × 32 RGBA PNG files written by libpng: every theme its own pixels.
bool writePng(const fs::path &inPath, int inSeed) {
    FILE *file = std::fopen(inPath.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, 32, 32, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            png_byte *pixel = &row[static_cast<size_t>(x) * 4];
            pixel[0] = png_byte(x * 8 + inSeed);
            pixel[1] = png_byte(y * 8);
            pixel[2] = png_byte(inSeed * 3);
            pixel[3] = png_byte((x + y) % 2 ? 255 : 128);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

void ImageScanTwoThemes(benchmark::State &ioState) {
    char pattern[] = "/tmp/kestrel-themes-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::vector<std::string> themes;
    for (const char *theme : {"ThemeA", "ThemeB"}) {
        // Spread as themes are: top level, path folders, animations.
        const fs::path images = folder / theme / "Images";
        for (const char *sub : {"", "Controls", "Panes", "Animations/Spin"}) {
            fs::create_directories(images / sub);
            for (int i = 0; i < 75; ++i)
                if (!writePng(images / sub / ("image" + std::to_string(i) + ".png"), i)) {
                    ioState.SkipWithError("cannot write the PNG files");
                    return;
                }
        }
        themes.push_back(AM_Platform::fromNativeSeparators(images.string()) + "\\");
    }
    for (auto _ : ioState) {
        ioState.PauseTiming();
        auto editor = std::make_unique<Editor>(1.0f);
        ioState.ResumeTiming();
        editor->viewMan->loadImageFolder(themes[0].c_str(), 1);
        editor->viewMan->loadImageFolder(themes[1].c_str(), 2);
        ioState.PauseTiming();
        editor.reset();
        ioState.ResumeTiming();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    budgetNs(ioState, 300e6);
}
BENCHMARK(ImageScanTwoThemes)->Unit(benchmark::kMillisecond);

// ---- Drag and drop --------------------------------------------------------------------------------

// A folder of 1,000 preset files and their paths as a patch list (one a line).
struct PresetFiles {
    fs::path folder;
    std::string list;
    PresetFiles() {
        char pattern[] = "/tmp/kestrel-bench-drop-XXXXXX";
        folder = mkdtemp(pattern);
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Preset %04d.kpr", i);
            const fs::path file = folder / name;
            std::FILE *out = std::fopen(file.c_str(), "w");
            if (out) {
                std::fputs("x", out);
                std::fclose(out);
            }
            list += (i ? "\n" : "") + file.string();
        }
    }
    ~PresetFiles() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

void countDropped(const AM_Platform::WindowEvent &inEvent, void *inUser) {
    if (inEvent.type == AM_Platform::EventType::drop)
        *static_cast<size_t *>(inUser) += inEvent.dataSize;
}

// The drag start's work for 1,000 paths: the block, the data object's copy, and the layer handing
// it to a drop target's window.
void DragBlockOf1000Paths(benchmark::State &ioState) {
    const PresetFiles files;
    AM_Platform::HeadlessWindowSystem windows;
    const auto host = windows.addHostWindow({0, 0, 800, 600});
    size_t received = 0;
    const auto source = windows.createChild(host, 400, 300, nullptr, nullptr);
    const auto target = windows.createChild(host, 400, 300, &countDropped, &received);
    windows.acceptDrops(target, AM_DragDrop::kFormatName);
    AM_FormatEtc format;
    format.format = AM_registerDragFormat(AM_DragDrop::kFormatName);
    for (auto _ : ioState) {
        windows.planDrop({target, {10, 10}, 0, AM_Platform::HeadlessWindowSystem::DropEnd::drop});
        AM_StorageMedium medium{AM_FormatEtc::kStorageBlock,
                                AM_makeDragData(files.list.data(), int32_t(files.list.size() + 1), 1)};
        const CDataObject object(&format, &medium, 1);
        AM_StorageMedium offered;
        object.GetData(format, offered);
        windows.runDrag(source, AM_DragDrop::kFormatName, offered.block.data(), offered.block.size());
    }
    benchmark::DoNotOptimize(received);
    budgetNs(ioState, 1e6);
}
BENCHMARK(DragBlockOf1000Paths)->Unit(benchmark::kMicrosecond);

// The drop reader over a patch list of 1,000 existing preset files, every file checked.
void DropFilterOf1000Paths(benchmark::State &ioState) {
    const PresetFiles files;
    const std::vector<char> block = AM_makeDragData(files.list.data(), -1, 1);
    AM_DroppedText text;
    for (auto _ : ioState) {
        AM_readDroppedBlock(block.data(), block.size(), text);
        benchmark::DoNotOptimize(text.text.data());
    }
    if (std::count(text.text.begin(), text.text.end(), '\n') != 1000)
        ioState.SkipWithError("the filter did not keep the 1,000 files");
    budgetNs(ioState, 20e6);
}
BENCHMARK(DropFilterOf1000Paths)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace guiwindowsbench
