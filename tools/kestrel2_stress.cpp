// Runs one instance the way a busy host session does, for a bounded time, and reports what it did:
// the VST 2.4 effect made in process through the library entry, its real editor open headless on an
// editor thread of its own that turns knobs with the mouse, loads presets from the patch browser,
// undoes, and reads every binary value and the program name as the editor's controls do; an audio
// thread playing notes and MIDI program changes over a bank of programs; a host thread saving and
// loading the state, automating, renaming the program. A watchdog ends the run with exit code 3 when
// one of the threads makes no progress for the hang limit (a deadlock or a lost wake-up). Built in
// the ThreadSanitizer tree (make tsan), every report of a race fails the run.
//
//   kestrel2_stress [--seconds S] [--hang-seconds H] [--edition NAME] [--library-dir DIR]
//
// The instance's folders (presets, programs, settings) go to a temporary folder, removed at the end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AM_Files/AM_DataFolder.h"
#include "AM_Files/AM_FileService.h"
#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_ViewControl.h"
#include "gui/windows/AM_AGG_ViewMan.h"
#include "host/VstHost.h"
#include "platform/HeadlessWindows.h"
#include "platform/ModulePath.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_View_Interface.h"

#ifndef KESTREL_PLUGIN_DIR
#define KESTREL_PLUGIN_DIR "."
#endif

namespace {

using Clock = std::chrono::steady_clock;
using AM_Platform::MouseButton;

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
constexpr int kPrograms = 4;
// The editor at half size ("GScale" step -3): a quarter of the pixels to paint each tick.
constexpr int kGuiScaleStep = -3;
constexpr float kGuiScale = 0.5f;

std::shared_ptr<AM_Platform::HeadlessWindowSystem> theWindows;

std::shared_ptr<AM_Platform::WindowSystem> openHeadless(AM_Platform::WindowLog) {
    return theWindows;
}

double secondsSince(Clock::time_point inStart) {
    return std::chrono::duration<double>(Clock::now() - inStart).count();
}

// The longest of some durations, in milliseconds, kept by one thread and read at the end.
struct Longest {
    double ms = 0.0;
    template <class F> void time(F &&inCall) {
        const auto start = Clock::now();
        inCall();
        ms = std::max(ms, secondsSince(start) * 1000.0);
    }
};

// What each thread did; the counts also show the watchdog that the thread moves.
struct Figures {
    std::atomic<long> blocks{0}, programChanges{0};
    std::atomic<long> ticks{0}, gestures{0}, hostEdits{0}, undos{0}, presetLoads{0}, blockReads{0};
    std::atomic<long> stateSaves{0}, stateLoads{0}, renames{0}, automation{0}, hostBeats{0};
    Longest editorOpen, editorRead, tick, hostLoad, hostSave;
};

std::atomic<bool> theStop{false};

struct Options {
    double seconds = 20.0;
    double hangSeconds = 60.0;
    std::string edition = "Kestrel2";
    std::string libraryDir = KESTREL_PLUGIN_DIR;
};

int usage() {
    std::fprintf(stderr, "usage: kestrel2_stress [--seconds S] [--hang-seconds H] [--edition NAME] "
                         "[--library-dir DIR]\n");
    return 2;
}

bool parse(int argc, char **argv, Options &outOptions) {
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return false;
        const std::string key = argv[i], value = argv[++i];
        if (key == "--seconds")
            outOptions.seconds = std::atof(value.c_str());
        else if (key == "--hang-seconds")
            outOptions.hangSeconds = std::atof(value.c_str());
        else if (key == "--edition")
            outOptions.edition = value;
        else if (key == "--library-dir")
            outOptions.libraryDir = value;
        else
            return false;
    }
    return outOptions.seconds > 0.0 && outOptions.hangSeconds > 0.0 &&
           outOptions.edition.find('/') == std::string::npos;
}

// The product's folders below a fresh temporary folder, for this process.
std::filesystem::path useTemporaryFolders() {
    char pattern[] = "/tmp/kestrel2-stress-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made)
        return {};
    const std::filesystem::path root(made);
    for (const char *name : {"ProgramFiles", "Documents", "Public", "Desktop"})
        std::filesystem::create_directories(root / name);
    setenv("KESTREL_PROGRAM_FILES", (root / "ProgramFiles").c_str(), 1);
    setenv("KESTREL_DOCUMENTS", (root / "Documents").c_str(), 1);
    setenv("KESTREL_PUBLIC_DOCUMENTS", (root / "Public").c_str(), 1);
    setenv("KESTREL_DESKTOP", (root / "Desktop").c_str(), 1);
    return root;
}

bool writeFile(AM_Filesystem &ioFilesystem, const std::string &inPath, const std::string &inText) {
    AM_VirtualFilePtr file = ioFilesystem.open(inPath.c_str(), AM_Filesystem::kWrite);
    return file && file->write(inText.data(), uint32_t(inText.size())) == inText.size() && file->flush();
}

// The automatable plain values of the instance.
std::vector<int> automatable(AM_AudioMan &inMan) {
    std::vector<int> rows;
    for (int i = 0; i < inMan.getNumParameters(false); ++i) {
        const ParamInfo *info = inMan.getParameterInfo(i, false);
        const uint32_t type = info ? paramValueType(*info) : k_complex;
        if (info && (info->flags & ParamFlag::kAutomatable) && (type == k_float || type == k_int))
            rows.push_back(i);
    }
    return rows;
}

void randomise(AM_AudioMan &ioMan, const std::vector<int> &inRows, std::mt19937 &ioRandom, int inCount) {
    for (int k = 0; k < inCount && !inRows.empty(); ++k) {
        const int index = inRows[ioRandom() % inRows.size()];
        const ParamInfo &info = *ioMan.getParameterInfo(index, false);
        ioMan.setParameter(
            index, info.minValue + (info.maxValue - info.minValue) * float(ioRandom() % 101) / 100.0f, false);
    }
}

// Presets for the patch browser and a bank of MIDI programs, each a variation of the sound.
void writePresets(AM_AudioMan &ioMan) {
    AM_Filesystem &filesystem = ioMan.requireFilesystem();
    const std::vector<int> rows = automatable(ioMan);
    std::mt19937 random(7);
    std::string original;
    ioMan.copyState(original, nullptr);
    for (int p = 0; p < kPrograms; ++p) {
        randomise(ioMan, rows, random, 30);
        ioMan.stopProcessing();
        std::string text;
        ioMan.copyState(text, nullptr);
        writeFile(filesystem, "/patches/Stress " + std::to_string(p) + ".kpr", text);
        writeFile(filesystem, "/patches/MIDI Programs/p" + std::to_string(p) + ".kpr", text);
    }
    ioMan.setState(original.data(), int(original.size()), 1);
    ioMan.scanMidiPrograms();
}

// The visible controls under inFirst that a left drag turns: knobs and the curve editors.
void turnable(AM_ViewControl *inFirst, std::vector<AM_ViewControl *> &ioFound) {
    for (AM_ViewControl *control = inFirst; control; control = control->nextControl()) {
        if (!control->isVisible(true))
            continue;
        const std::string type = control->getTypeName();
        const ControlPort *port = control->ports().getNumPorts() > 0 ? control->ports().getPort(0) : nullptr;
        if ((type == "Knob" || type == "MultiPoint") && port && port->parameter)
            ioFound.push_back(control);
        turnable(control->firstChildControl(), ioFound);
    }
}

class EditorThread {
  public:
    EditorThread(vsthost::Plugin &ioPlugin, AM_VST_Edit &ioEffect, Figures &ioFigures)
        : myPlugin(ioPlugin), myEffect(ioEffect), myFigures(ioFigures) {}

    // Opens the editor, works it until the stop, closes it; false when it did not open.
    bool run() {
        const AM_Platform::NativeWindow host = theWindows->addHostWindow({0, 0, 4096, 4096});
        bool opened = false;
        myFigures.editorOpen.time([&] { opened = myPlugin.openEditor(host); });
        myFigures.ticks.fetch_add(1); // the watchdog sees the editor move
        if (!opened) {
            std::fprintf(stderr, "kestrel2_stress: the editor did not open\n");
            return false;
        }
        AM_VST_Editor &editor = *myEffect.getVSTEditor();
        auto *vi = static_cast<AM_VST_View_Interface *>(editor.getViewMan()->getViewInterface());
        for (int i = 0; i < vi->getNumParameters(); ++i)
            if (const ParamInfo *info = vi->getParameterInfo(i); info && paramValueType(*info) == k_complex)
                myBlocks.push_back(i);
        std::mt19937 random(3);
        for (long tick = 0; !theStop.load(); ++tick) {
            myFigures.tick.time([&] { myPlugin.idleEditor(); });
            myFigures.ticks.fetch_add(1);
            turnOne(editor, random);
            if (tick % 5 == 4)
                readBlocks(*vi);
            if (tick % 7 == 6) {
                editor.getViewMan()->getUndo().undo(); // the last turn (or nothing, when none is left)
                myFigures.undos.fetch_add(1);
            }
            if (tick % 11 == 10) {
                vi->nextPreset(nullptr); // the browser's step to the next preset, which it loads
                myFigures.presetLoads.fetch_add(1);
            }
            if (tick % 20 == 0)
                countAutomation();
        }
        countAutomation();
        myPlugin.closeEditor();
        return true;
    }

  private:
    // The gestures that reached the host (begin edits), from the host side's records, which it
    // keeps until cleared.
    void countAutomation() {
        for (const vsthost::Plugin::HostCall &call : myPlugin.hostCalls())
            if (call.opcode == vst2::HostOp::kBeginEdit)
                myFigures.hostEdits.fetch_add(1);
        myPlugin.clearHostCalls();
    }

    // A left drag on a knob or a curve editor: the user's gesture, automated to the host.
    void turnOne(AM_VST_Editor &inEditor, std::mt19937 &ioRandom) {
        std::vector<AM_ViewControl *> controls;
        turnable(inEditor.getViewMan()->getRootPane()->firstChildControl(), controls);
        if (controls.empty())
            return;
        // Window pixels are GUI units at the editor's scale.
        const AM_Rect b = controls[ioRandom() % controls.size()]->geometry().getBounds();
        const int x = int((b.x + b.w / 2) * kGuiScale), y = int((b.y + b.h / 2) * kGuiScale);
        const int dy = int(ioRandom() % 41) - 20;
        const auto window = inEditor.getWindow();
        theWindows->advanceClock(1000); // never a double click
        theWindows->queueButtonDown(window, MouseButton::left, x, y);
        theWindows->queueMouseMove(window, x, y + dy / 2);
        theWindows->queueMouseMove(window, x + 1, y + dy);
        theWindows->queueButtonUp(window, MouseButton::left, x + 1, y + dy);
        myPlugin.idleEditor();
        myFigures.gestures.fetch_add(1);
    }

    // Every binary value and the program name, as the editor's controls read them.
    void readBlocks(AM_VST_View_Interface &ioVi) {
        for (int id : myBlocks) {
            const ParamInfo *info = ioVi.getParameterInfo(id);
            const void *value = nullptr;
            myFigures.editorRead.time([&] { value = ioVi.getParameterValue(id); });
            if (value && info->maxValue >= 1)
                myCopy.assign(static_cast<const char *>(value),
                              static_cast<const char *>(value) + size_t(info->maxValue));
            myFigures.blockReads.fetch_add(1);
        }
        myName = ioVi.hostProgramName();
    }

    vsthost::Plugin &myPlugin;
    AM_VST_Edit &myEffect;
    Figures &myFigures;
    std::vector<int> myBlocks;
    std::vector<char> myCopy;
    std::string myName;
};

void audioThread(vsthost::Plugin &ioPlugin, Figures &ioFigures) {
    std::vector<float> in(kBlock, 0.0f), left(kBlock), right(kBlock);
    float *ins[2] = {in.data(), in.data()}, *outs[2] = {left.data(), right.data()};
    std::mt19937 random(5);
    // Paced like a sound card: a block is due every 256 / 48000 s; a late block goes at once.
    const auto start = Clock::now();
    const auto period = std::chrono::duration<double>(double(kBlock) / kRate);
    for (long b = 0; !theStop.load(); ++b) {
        std::this_thread::sleep_until(start +
                                      std::chrono::duration_cast<Clock::duration>(period * double(b)));
        const uint8_t note = uint8_t(36 + random() % 48);
        ioPlugin.queueMidi(0, 0x90, note, uint8_t(40 + random() % 80));
        ioPlugin.queueMidi(kBlock / 2, 0x80, uint8_t(36 + random() % 48), 0);
        if (b % 8 == 0)
            ioPlugin.queueMidi(1, 0xE0, 0, uint8_t(random() % 128));
        if (b % 64 == 32) {
            ioPlugin.queueMidi(2, 0xC0, uint8_t(random() % kPrograms));
            ioFigures.programChanges.fetch_add(1);
        }
        ioPlugin.process(ins, outs, kBlock);
        ioFigures.blocks.fetch_add(1);
    }
}

void hostThread(vsthost::Plugin &ioPlugin, AM_AudioMan &ioMan, Figures &ioFigures) {
    const std::vector<int> rows = automatable(ioMan);
    std::mt19937 random(9);
    std::vector<std::vector<char>> saved;
    // Automation and a rename every 50 ms, a save every half second, a load every two seconds (a
    // load refreshes the whole editor).
    for (long k = 0; !theStop.load(); ++k) {
        if (k % 10 == 0) {
            std::vector<char> chunk;
            ioFigures.hostSave.time([&] { chunk = ioPlugin.getChunk(k % 30 == 0); });
            ioFigures.stateSaves.fetch_add(1);
            if (saved.size() < 4)
                saved.push_back(chunk);
        }
        if (k % 40 == 39 && !saved.empty()) {
            const std::vector<char> &state = saved[random() % saved.size()];
            ioFigures.hostLoad.time([&] { ioPlugin.setChunk(state, false); });
            ioFigures.stateLoads.fetch_add(1);
        }
        char name[24];
        std::snprintf(name, sizeof name, "Host program %ld", k % 10);
        ioPlugin.dispatch(vst2::Op::kSetProgramName, 0, 0, name);
        ioFigures.renames.fetch_add(1);
        for (int a = 0; a < 4 && !rows.empty(); ++a) {
            const ParamInfo &info = *ioMan.getParameterInfo(rows[random() % rows.size()], false);
            if (info.publishedId >= 0)
                ioPlugin.setParameter(info.publishedId, float(random() % 101) / 100.0f);
        }
        ioFigures.automation.fetch_add(4);
        ioFigures.hostBeats.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Progress of one thread as the watchdog sees it.
struct Watched {
    const char *name;
    const std::atomic<long> *count;
    long last = -1;
    Clock::time_point since = Clock::now();
};

// Waits for the run's end, then for the threads to finish; false (after naming the thread) when one
// made no progress for the hang limit.
bool watch(const Options &inOptions, std::vector<Watched> &ioWatched, const std::atomic<int> &inRunning) {
    const auto start = Clock::now();
    while (inRunning.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (secondsSince(start) >= inOptions.seconds)
            theStop.store(true);
        for (Watched &w : ioWatched) {
            const long now = w.count->load();
            if (now != w.last) {
                w.last = now;
                w.since = Clock::now();
            } else if (secondsSince(w.since) > inOptions.hangSeconds) {
                std::fprintf(stderr, "kestrel2_stress: HANG: the %s thread made no progress for %.1f s\n",
                             w.name, inOptions.hangSeconds);
                return false;
            }
        }
        if (theStop.load())
            for (Watched &w : ioWatched)
                w.since = std::max(w.since, start + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(inOptions.seconds)));
    }
    return true;
}

void report(const Figures &inFigures, double inSeconds) {
    const long blocks = inFigures.blocks.load();
    std::printf("kestrel2_stress: %.1f s\n", inSeconds);
    std::printf("  audio:  %ld blocks of %d (%.1f s of sound), %ld MIDI program changes\n", blocks, kBlock,
                double(blocks) * kBlock / kRate, inFigures.programChanges.load());
    std::printf(
        "  editor: %ld ticks, %ld gestures (%ld edits reached the host), %ld undos, %ld preset loads, "
        "%ld binary reads\n",
        inFigures.ticks.load(), inFigures.gestures.load(), inFigures.hostEdits.load(), inFigures.undos.load(),
        inFigures.presetLoads.load(), inFigures.blockReads.load());
    std::printf("  host:   %ld state saves, %ld state loads, %ld renames, %ld automation steps\n",
                inFigures.stateSaves.load(), inFigures.stateLoads.load(), inFigures.renames.load(),
                inFigures.automation.load());
    std::printf("  longest: editor read of a binary value (state lock wait) %.2f ms, editor tick %.2f ms, "
                "host state load %.2f ms, host state save %.2f ms (the editor opened in %.0f ms)\n",
                inFigures.editorRead.ms, inFigures.tick.ms, inFigures.hostLoad.ms, inFigures.hostSave.ms,
                inFigures.editorOpen.ms);
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    if (!parse(argc, argv, options))
        return usage();
    const std::filesystem::path folders = useTemporaryFolders();
    if (folders.empty()) {
        std::fprintf(stderr, "kestrel2_stress: no temporary folder\n");
        return 1;
    }
    // The edition and the editor's data folder come from the library's path, as in a host.
    AM_Platform::overrideModulePath(options.libraryDir + "/" + options.edition + ".so");
    AM_resetDataFolderSearch();
    theWindows = std::make_shared<AM_Platform::HeadlessWindowSystem>();
    AM_VST_Editor::setWindowSystemOpener(&openHeadless);
    std::string error;
    auto plugin = vsthost::Plugin::fromEntry(&vst2PluginMain, &error);
    if (!plugin) {
        std::fprintf(stderr, "kestrel2_stress: %s\n", error.c_str());
        return 1;
    }
    auto &effect = *static_cast<AM_VST_Edit *>(vst2::Vst2Effect::fromRecord(plugin->effect()));
    AM_AudioMan &audioMan = *effect.getAudioMan();
    if (const ParamInfo *scale = audioMan.findParameter("PCore", "GScale"))
        audioMan.setParameter(scale->id, float(kGuiScaleStep), false);
    writePresets(audioMan);
    plugin->start(kRate, kBlock);

    Figures figures;
    std::atomic<int> running{3};
    bool editorOpened = true;
    const auto start = Clock::now();
    std::thread editor([&] {
        editorOpened = EditorThread(*plugin, effect, figures).run();
        theStop.store(true);
        running.fetch_sub(1);
    });
    std::thread audio([&] {
        audioThread(*plugin, figures);
        running.fetch_sub(1);
    });
    std::thread host([&] {
        hostThread(*plugin, audioMan, figures);
        running.fetch_sub(1);
    });
    std::vector<Watched> watched = {
        {"editor", &figures.ticks}, {"audio", &figures.blocks}, {"host", &figures.hostBeats}};
    if (!watch(options, watched, running)) {
        report(figures, secondsSince(start));
        std::fflush(stdout);
        std::error_code ignored;
        std::filesystem::remove_all(folders, ignored);
        std::_Exit(3); // the hung thread cannot be joined
    }
    editor.join();
    audio.join();
    host.join();
    plugin->stop();
    report(figures, secondsSince(start));
    plugin.reset();
    AM_VST_Editor::setWindowSystemOpener(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folders, ignored);
    return editorOpened ? 0 : 1;
}
