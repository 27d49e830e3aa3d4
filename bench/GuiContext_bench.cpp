// Per-call cost of the drawing context's hot primitives beside their budgets: a gradient's value
// as premultiplied bytes and as a colour (fills call them per row, highlights and gradient
// textures per pixel; a registration or allocation per temporary colour would show here), and
// reading and writing every pixel of a 1648 × 1180 surface.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/AM_Colour.h"
#include "support/SoftwareContext.h"

namespace guicontextbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::perItem;

// A gradient of four stops: its own colour at 0 and three elements.
struct FourStops {
    AM_Colour gradient{nullptr, "bench", 0x102030FFu};
    FourStops() {
        const uint32_t words[] = {0x808000C0u, 0x00FF80FFu, 0xFFFFFF80u};
        const float locations[] = {0.3f, 0.6f, 1.0f};
        for (int i = 0; i < 3; ++i) {
            AM_Colour *stop = new AM_Colour(nullptr, nullptr, words[i]);
            stop->setLocation(locations[i]);
            gradient.addChild(stop);
        }
    }
};

void GradientBytesAt(benchmark::State &state) {
    FourStops g;
    uint8_t bytes[4];
    float position = 0.0f;
    int64_t calls = 0;
    for (auto _ : state) {
        g.gradient.getBytesAt(bytes, position);
        benchmark::DoNotOptimize(bytes);
        position = position >= 1.0f ? 0.0f : position + 0.0137f;
        ++calls;
    }
    perItem(state, "per_call", double(calls));
    budgetNs(state, 30);
}
BENCHMARK(GradientBytesAt);

void GradientSetFrom(benchmark::State &state) {
    FourStops g;
    AM_Colour value;
    float position = 0.0f;
    int64_t calls = 0;
    for (auto _ : state) {
        value.setFromGradient(g.gradient, position);
        benchmark::DoNotOptimize(value.getValue());
        position = position >= 1.0f ? 0.0f : position + 0.0137f;
        ++calls;
    }
    perItem(state, "per_call", double(calls));
    budgetNs(state, 30);
}
BENCHMARK(GradientSetFrom);

constexpr int kWidth = 1648;
constexpr int kHeight = 1180;

void PixelReadEvery(benchmark::State &state) {
    SoftwareContext context(kWidth, kHeight);
    int64_t pixels = 0;
    for (auto _ : state) {
        uint32_t sum = 0;
        uint8_t p[4];
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                sum += context.getPixel(p, x, y)[1];
        benchmark::DoNotOptimize(sum);
        pixels += int64_t(kWidth) * kHeight;
    }
    state.counters["per_pixel"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    budgetNs(state, 1);
}
BENCHMARK(PixelReadEvery)->Unit(benchmark::kMillisecond);

void PixelWriteEvery(benchmark::State &state) {
    SoftwareContext context(kWidth, kHeight);
    int64_t pixels = 0;
    uint32_t word = 0x80402010u;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                context.setPixel(x, y, word + uint32_t(x));
        benchmark::DoNotOptimize(context.getBuffer());
        benchmark::ClobberMemory();
        pixels += int64_t(kWidth) * kHeight;
        ++word;
    }
    state.counters["per_pixel"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    budgetNs(state, 1);
}
BENCHMARK(PixelWriteEvery)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace guicontextbench
