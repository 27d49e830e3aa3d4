// Software compositing and fills on an 800 × 600 destination, in ns per destination pixel (per
// covered pixel for the fills), each beside its budget: normal at 1:1, the other blend modes,
// bilinear and the exact and table cubics doubling a 400 × 300 layer, and a gradient polygon fill.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/AM_Colour.h"
#include "support/SoftwareContext.h"

#include <cmath>
#include <vector>

namespace guicompositingbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::perItem;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A half-transparent, premultiplied pattern: every blend mode takes its full path.
void paintLayer(AM_Context &ioContext) {
    for (int y = 0; y < ioContext.getHeight(); ++y)
        for (int x = 0; x < ioContext.getWidth(); ++x) {
            const uint32_t a = 128u + static_cast<uint32_t>((x + y) % 128);
            const uint32_t r = a * static_cast<uint32_t>(x % 256) / 255u;
            const uint32_t g = a * static_cast<uint32_t>(y % 256) / 255u;
            const uint32_t b = a / 2u;
            ioContext.setPixel(x, y, r | g << 8 | b << 16 | a << 24);
        }
}

void composite(benchmark::State &ioState, int inSourceWidth, int inSourceHeight, int inAlgorithm, int inMode,
               double inBudget) {
    SoftwareContext source(inSourceWidth, inSourceHeight);
    SoftwareContext destination(kWidth, kHeight);
    paintLayer(source);
    paintLayer(destination);
    destination.setScaleAlgorithm(inAlgorithm);
    double pixels = 0.0;
    for (auto _ : ioState) {
        source.blendContext(&destination, {0, 0, float(kWidth), float(kHeight)}, inMode);
        benchmark::DoNotOptimize(destination.getBuffer());
        benchmark::ClobberMemory();
        pixels += double(kWidth) * kHeight;
    }
    perItem(ioState, "per_pixel", pixels);
    budgetNs(ioState, inBudget);
}

void CompositeNormal(benchmark::State &state) {
    composite(state, kWidth, kHeight, 0, 1, 5);
}
BENCHMARK(CompositeNormal)->Unit(benchmark::kMillisecond);

// Modes 2..10 at 1:1.
void CompositeMode(benchmark::State &state) {
    composite(state, kWidth, kHeight, 0, static_cast<int>(state.range(0)), 10);
}
BENCHMARK(CompositeMode)->DenseRange(2, 10)->Unit(benchmark::kMillisecond);

void CompositeBilinearDouble(benchmark::State &state) {
    composite(state, kWidth / 2, kHeight / 2, 1, 1, 20);
}
BENCHMARK(CompositeBilinearDouble)->Unit(benchmark::kMillisecond);

// Exact cubic (2) and table cubic (5).
void CompositeCubicDouble(benchmark::State &state) {
    composite(state, kWidth / 2, kHeight / 2, static_cast<int>(state.range(0)), 1, 100);
}
BENCHMARK(CompositeCubicDouble)->Arg(2)->Arg(5)->Unit(benchmark::kMillisecond);

// A gradient-painted polygon of 64 points (radius 280) over the destination.
void FillPolygonGradient(benchmark::State &state) {
    AM_Colour gradient(nullptr, "bench", 0xFF2040C0u);
    AM_Colour *end = new AM_Colour(nullptr, nullptr, 0x20FF80FFu);
    end->setLocation(1.0f);
    gradient.addChild(end);
    SoftwareContext context(kWidth, kHeight);
    std::vector<AM_Point> points;
    double area = 0.0;
    for (int k = 0; k < 64; ++k) {
        const double angle = 2.0 * M_PI * k / 64.0;
        points.push_back(
            {400.0f + 280.0f * float(std::cos(angle)), 300.0f + 280.0f * float(std::sin(angle))});
    }
    for (int k = 0; k < 64; ++k) {
        const AM_Point &a = points[size_t(k)], &b = points[size_t((k + 1) % 64)];
        area += 0.5 * (double(a.x) * b.y - double(b.x) * a.y);
    }
    double pixels = 0.0;
    for (auto _ : state) {
        context.fillPolygonGradient(points.data(), 64, &gradient);
        benchmark::DoNotOptimize(context.getBuffer());
        benchmark::ClobberMemory();
        pixels += std::fabs(area);
    }
    perItem(state, "per_pixel", pixels);
    budgetNs(state, 30);
}
BENCHMARK(FillPolygonGradient)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace guicompositingbench
