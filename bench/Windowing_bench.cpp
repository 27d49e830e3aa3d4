// The windowing layer, beside its budgets:
//   BlitConversion  the surface's bytes into a 24-bit visual's pixels, 1648 x 1180 (1 ns a pixel);
//   X11FullBlit     a full 1648 x 1180 blit under Xvfb, until the server has drawn it (5 ms);
//   X11IdlePump     pumping an editor connection with nothing queued (5 µs).
// The X11 figures come from an Xvfb server of their own, started on a free display (skipped when
// Xvfb is not installed).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "XvfbServer.h"
#include "platform/VisualPixels.h"
#include "platform/X11Windows.h"

namespace windowingbench {

namespace {

constexpr int kWidth = 1648, kHeight = 1180;

std::vector<uint8_t> randomSurface() {
    std::vector<uint8_t> surface(size_t(kWidth) * kHeight * 4);
    std::mt19937 random(1648);
    for (auto &byte : surface)
        byte = uint8_t(random());
    return surface;
}

void BlitConversion(benchmark::State &ioState) {
    const std::vector<uint8_t> surface = randomSurface();
    std::vector<uint8_t> image(surface.size());
    const AM_Platform::PixelPacker packer(AM_Platform::VisualFormat{0xFF0000, 0x00FF00, 0x0000FF, 32});
    for (auto _ : ioState) {
        for (int row = 0; row < kHeight; ++row)
            packer.convertRow(surface.data() + size_t(row) * kWidth * 4, kWidth,
                              image.data() + size_t(row) * kWidth * 4);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    ioState.counters["per_pixel"] =
        benchmark::Counter(double(kWidth) * kHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ioState.counters["budget_per_pixel"] = 1e-9;
}
BENCHMARK(BlitConversion)->Unit(benchmark::kMillisecond);

struct X11Editor {
    Display *host = nullptr;
    std::unique_ptr<AM_Platform::WindowSystem> windows;
    AM_Platform::WindowId child = 0;

    explicit X11Editor(const std::string &inDisplay) {
        host = XOpenDisplay(inDisplay.c_str());
        if (!host)
            return;
        const Window parent =
            XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(host, parent);
        XSync(host, False);
        windows = AM_Platform::openX11Windows(inDisplay.c_str(), {});
        if (!windows)
            return;
        child = windows->createChild(parent, kWidth, kHeight, nullptr, nullptr);
        windows->pointerOnScreen();
        windows->pump();
    }
    ~X11Editor() {
        windows.reset();
        if (host)
            XCloseDisplay(host);
    }
};

void X11FullBlit(benchmark::State &ioState) {
    if (benchx11::Xvfb::instance().display().empty()) {
        ioState.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    X11Editor editor(benchx11::Xvfb::instance().display());
    if (!editor.child) {
        ioState.SkipWithError("no editor window on the Xvfb server");
        return;
    }
    const std::vector<uint8_t> surface = randomSurface();
    for (auto _ : ioState) {
        editor.windows->blit(editor.child, {surface.data(), kWidth, kHeight, kWidth * 4},
                             {0, 0, kWidth, kHeight});
        editor.windows->pointerOnScreen(); // a round trip: the server has drawn it
    }
    ioState.counters["budget"] = 5e-3;
}
BENCHMARK(X11FullBlit)->Unit(benchmark::kMillisecond);

void X11IdlePump(benchmark::State &ioState) {
    if (benchx11::Xvfb::instance().display().empty()) {
        ioState.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    X11Editor editor(benchx11::Xvfb::instance().display());
    if (!editor.child) {
        ioState.SkipWithError("no editor window on the Xvfb server");
        return;
    }
    for (auto _ : ioState)
        benchmark::DoNotOptimize(editor.windows->pump());
    ioState.counters["budget"] = 5e-6;
}
BENCHMARK(X11IdlePump)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace windowingbench
