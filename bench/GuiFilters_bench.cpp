// The context's pixel filters and the noise textures on 800 × 600, in ns per pixel beside each
// budget. Every iteration starts from the same half-transparent test pattern.
#include <benchmark/benchmark.h>

#include "gui/draw/AM_NoiseTextures.h"
#include "support/SoftwareContext.h"

#include <cstring>
#include <functional>
#include <vector>

namespace guifiltersbench {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// Colours are premultiplied: alpha runs from 128 to 255 and scales red and green, so no channel
// exceeds it. At x = 200, y = 100, alpha is 128 + 300 % 128 = 172, red 172 * 200 / 255 = 134,
// green 67 and blue 86.
void paintPattern(AM_Context &ioContext) {
    for (int y = 0; y < ioContext.getHeight(); ++y)
        for (int x = 0; x < ioContext.getWidth(); ++x) {
            const uint32_t a = 128u + static_cast<uint32_t>((x + y) % 128);
            const uint32_t r = a * static_cast<uint32_t>(x % 256) / 255u;
            const uint32_t g = a * static_cast<uint32_t>(y % 256) / 255u;
            const uint32_t b = a / 2u;
            ioContext.setPixel(x, y, r | g << 8 | b << 16 | a << 24);
        }
}

// The filter works in place on one context, so its input is copied back from the untouched pattern
// before every run. Without that a fade would act on the already faded result of the run before.
void runFilter(benchmark::State &ioState, double inBudget,
               const std::function<void(AM_Context &)> &inFilter) {
    SoftwareContext pattern(kWidth, kHeight), context(kWidth, kHeight), mask(kWidth, kHeight);
    paintPattern(pattern);
    // Four bytes a pixel give 1,920,000 bytes. The single copy relies on both buffers having the
    // same size and row layout.
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    for (auto _ : ioState) {
        // The timer stands still during the copy, so only the filter counts.
        ioState.PauseTiming();
        std::memcpy(context.getBuffer(), pattern.getBuffer(), bytes);
        ioState.ResumeTiming();
        inFilter(context);
        // Handing over one byte, the first of row 300, keeps the compiler from treating the result
        // as unused.
        benchmark::DoNotOptimize(context.getBuffer()[bytes / 2]);
    }
    // The inverted rate turns pixels per second into seconds per pixel: an iteration of 1.44 ms
    // over 480,000 pixels gives 3 ns.
    ioState.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Budgets come in as nanoseconds and are stored as seconds, the unit of per_pixel. The figure
    // is only reported; exceeding it stops nothing.
    ioState.counters["budget"] = inBudget * 1e-9;
}

// The mask is built and painted on the first call, then shared by every later one. It is not
// repainted, so a filter that wrote to its mask would change the input of later runs.
SoftwareContext &maskContext() {
    static SoftwareContext mask(kWidth, kHeight);
    static const bool painted = (paintPattern(mask), true);
    (void)painted;
    return mask;
}

// The wrappers differ in budget and call only. A budget of 3 ns per pixel allows 1.44 ms for the
// whole image.
void FilterFade(benchmark::State &s) {
    runFilter(s, 3, [](AM_Context &c) { c.fade(0.6f); });
}
void FilterApplyMask(benchmark::State &s) {
    runFilter(s, 3, [](AM_Context &c) { c.applyMask(&maskContext(), 0.8f, false); });
}
void FilterAlphaToGrey(benchmark::State &s) {
    runFilter(s, 3, [](AM_Context &c) { c.alphaToGrey(&maskContext()); });
}
void FilterDesaturate(benchmark::State &s) {
    runFilter(s, 3, [](AM_Context &c) { c.desaturate(); });
}
void FilterBlurFourPasses(benchmark::State &s) {
    runFilter(s, 30, [](AM_Context &c) { c.blur(0.5f, 0.5f, 0.5f, 0.5f); });
}
void FilterBlurPasses(benchmark::State &s) {
    runFilter(s, 20, [](AM_Context &c) { c.blurPasses(0.5f, 0.0f); });
}
void FilterGaussian2(benchmark::State &s) {
    runFilter(s, 40, [](AM_Context &c) { c.gaussianBlur(2.0f); });
}
void FilterGaussian10(benchmark::State &s) {
    runFilter(s, 100, [](AM_Context &c) { c.gaussianBlur(10.0f); });
}
void FilterBrightnessContrast(benchmark::State &s) {
    runFilter(s, 10, [](AM_Context &c) { c.adjustBrightnessContrast(0.1f, 0.3f); });
}
void FilterGamma(benchmark::State &s) {
    runFilter(s, 10, [](AM_Context &c) { c.adjustGamma(2.2f); });
}
void FilterColorize(benchmark::State &s) {
    runFilter(s, 15, [](AM_Context &c) { c.colorize(200.0f, 0.6f); });
}
void FilterAdjustHSV(benchmark::State &s) {
    runFilter(s, 15, [](AM_Context &c) { c.adjustHSV(40.0f, 0.8f, 1.1f); });
}
void FilterSharpen(benchmark::State &s) {
    runFilter(s, 30, [](AM_Context &c) { c.sharpen(0.5f); });
}
void FilterAddNoise(benchmark::State &s) {
    runFilter(s, 6, [](AM_Context &c) { c.addNoise(0.5f, 3); });
}
// The texture fills go through the same harness, pattern copy included; 130 ns per pixel allows
// 62.4 ms per fill.
void TexturePerlin8(benchmark::State &s) {
    runFilter(s, 130, [](AM_Context &c) { AM_NoiseTextures::perlinFill(c, 4.0, 4.0, 2.0, 2.0, 8); });
}
void TextureWorley(benchmark::State &s) {
    runFilter(s, 110, [](AM_Context &c) { AM_NoiseTextures::worleyFill(c, 7, 3.0f); });
}

} // namespace

// The unit affects the time columns alone; per_pixel and budget remain in seconds.
BENCHMARK(FilterFade)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterApplyMask)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterAlphaToGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterDesaturate)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterBlurFourPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterBlurPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterGaussian2)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterGaussian10)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterBrightnessContrast)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterGamma)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterColorize)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterAdjustHSV)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterSharpen)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterAddNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(TexturePerlin8)->Unit(benchmark::kMillisecond);
BENCHMARK(TextureWorley)->Unit(benchmark::kMillisecond);

} // namespace guifiltersbench
