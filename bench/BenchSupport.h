#pragma once
// What several benchmarks share: the figures printed beside a time (its budget, a time per item),
// a debug log and console that drop everything, a fonts folder holding the system's Vera, the
// headless window system an editor opens in, the process's CPU time, special folders kept out of
// the user's home, and a VST 2.4 host callback.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "gui/windows/AM_AGG_Context.h"
#include "platform/HeadlessWindows.h"
#include "platform/NativePath.h"
#include "vst2/abi/Vst2Abi.h"

namespace benchsupport {

// The budget as a counter, in seconds as every time counter is.
inline void budgetSeconds(benchmark::State &ioState, double inSeconds) {
    ioState.counters["budget"] = inSeconds;
}
inline void budgetNs(benchmark::State &ioState, double inNs) {
    ioState.counters["budget"] = inNs * 1e-9;
}

// The time per item (pixel, glyph, call) as a counter of its own, from the items done so far.
inline void perItem(benchmark::State &ioState, const char *inName, double inItems) {
    ioState.counters[inName] =
        benchmark::Counter(inItems, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The time per iteration as a counter of its own.
inline void perIteration(benchmark::State &ioState, const char *inName) {
    perItem(ioState, inName, static_cast<double>(ioState.iterations()));
}
// The budget in seconds beside the time per iteration.
inline void budgetPerIteration(benchmark::State &ioState, double inSeconds, const char *inName) {
    budgetSeconds(ioState, inSeconds);
    perIteration(ioState, inName);
}

// The debug log and the engine's console for benchmarks that would otherwise print per iteration.
class SilentLog : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};
inline void silentConsole(std::string_view, void *) {}

// Vera.ttf of Debian's ttf-bitstream-vera in a fonts folder of its own, given to the drawing back
// end; its process-wide font state is dropped before and after.
struct VeraFonts {
    std::filesystem::path folder;
    VeraFonts() {
        char pattern[] = "/tmp/kestrel-fonts-XXXXXX";
        folder = mkdtemp(pattern);
        std::error_code ignored;
        std::filesystem::copy_file("/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf",
                                   folder / "Vera.ttf", ignored);
        AM_AGG_Context::resetFontsForTests();
        AM_AGG_Context::setFontFolder((AM_Platform::fromNativeSeparators(folder.string()) + "\\").c_str());
    }
    ~VeraFonts() {
        AM_AGG_Context::resetFontsForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// The headless window system an editor opens in: a benchmark puts one here before the editor
// opens and drops it after; openHeadless is the opener the editor is given (a plain function).
inline std::shared_ptr<AM_Platform::HeadlessWindowSystem> theWindows;
inline std::shared_ptr<AM_Platform::WindowSystem> openHeadless(AM_Platform::WindowLog) {
    return theWindows;
}

// The process's user and system time so far, in seconds.
inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The instances' folders (presets, settings) go to a temporary folder unless the caller chose them.
inline void keepFoldersOutOfHome() {
    static const bool done = [] {
        const std::string base = (std::filesystem::temp_directory_path() / "kestrel2-bench").string();
        ::setenv("KESTREL_PROGRAM_FILES", (base + "/ProgramFiles").c_str(), 0);
        ::setenv("KESTREL_DOCUMENTS", (base + "/Documents").c_str(), 0);
        ::setenv("KESTREL_PUBLIC_DOCUMENTS", (base + "/Public").c_str(), 0);
        return true;
    }();
    (void)done;
}

// A VST 2.4 host that answers its version and a realtime process level, nothing else.
inline intptr_t benchHost(vst2::AEffect *, int32_t inOpcode, int32_t, intptr_t, void *, float) {
    if (inOpcode == vst2::HostOp::kVersion)
        return vst2::kVstVersion;
    if (inOpcode == vst2::HostOp::kGetCurrentProcessLevel)
        return vst2::ProcessLevel::kRealtime;
    return 0;
}

} // namespace benchsupport
