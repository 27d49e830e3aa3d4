// The filter views on a 400 × 300 pane in ns per pixel, a lit body in ns per pixel of its disc,
// and the graphic control's whole draw, each beside its budget.
#include <benchmark/benchmark.h>

#include "gui/views/AM_ViewGraphicControl.h"
#include "gui/views/AM_ViewLight.h"
#include "gui/views/AM_ViewPrimitive.h"
#include "support/EffectViewsRig.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace guifilterviewsbench {

namespace {

using namespace effectrig;

constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Shapes of several alphas over a transparent pane, so every filter has edges and flat parts.
void paintShapes(AM_Context &ioContext) {
    // Pixels outside the shapes are skipped below, so clearing is what makes them transparent.
    ioContext.clear();
    for (int y = 0; y < ioContext.getHeight(); ++y)
        for (int x = 0; x < ioContext.getWidth(); ++x) {
            // The pane is divided into cells of 40 × 30, and those whose column and row add up to
            // a multiple of 3 stay empty, which leaves diagonal gaps between the shapes.
            const bool inside = ((x / 40) + (y / 30)) % 3 != 0;
            if (!inside)
                continue;
            // Alpha runs from 160 to 255, so it always fits its byte.
            const uint32_t a = 160u + static_cast<uint32_t>((x + 2 * y) % 96);
            // Colours are scaled by alpha and so never exceed it, as premultiplied pixels require.
            // At (50, 10) alpha is 230, red 230 × 50 / 255 = 45, green 9 and blue 76.
            const uint32_t r = a * static_cast<uint32_t>(x % 256) / 255u;
            const uint32_t g = a * static_cast<uint32_t>(y % 256) / 255u;
            ioContext.setPixel(x, y, r | g << 8 | (a / 3u) << 16 | a << 24);
        }
}

// The filter painted over the pane's offscreen buffer, which is restored before every run.
template <class Filter>
void runView(benchmark::State &ioState, double inBudget, const char *inType, void (*inSetUp)(Filter &)) {
    EffectEditor editor({0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight});
    auto *filter = editor.add<Filter>(inType, {0, 0, 20, 10});
    inSetUp(*filter);
    editor.paint(); // sizes the pane's offscreen context
    // Taken only after the paint above, which is what gives the pane a context of the right size.
    AM_Context &offscreen = *editor.pane->getOffScreenContext();
    SoftwareContext pattern(kWidth, kHeight);
    paintShapes(pattern);
    // The copy below takes both buffers as 400 × 300 pixels of four bytes without padding between
    // rows.
    const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
    const AM_Rect dirty{0, 0, kWidth, kHeight};
    for (auto _ : ioState) {
        // Each run must start from the same pattern, or the filter would work on its own output.
        // The copy is kept out of the measured time.
        ioState.PauseTiming();
        std::memcpy(offscreen.getBuffer(), pattern.getBuffer(), bytes);
        ioState.ResumeTiming();
        filter->paint(&offscreen, dirty, true, false, false);
        benchmark::DoNotOptimize(offscreen.getBuffer()[bytes / 2]);
    }
    // The rate counts all 120,000 pixels of the pane, not the filter's 20 × 10 bounds, and is
    // inverted to seconds per pixel. A run of 9.6 ms reads as 80 ns. The budget is scaled to
    // seconds to match.
    ioState.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ioState.counters["budget"] = inBudget * 1e-9;
}

void ViewStandardFilter(benchmark::State &s) {
    runView<AM_View_StandardFilter>(s, 80, "StandardFilter", [](AM_View_StandardFilter &f) {
        f.contrast = 0.3f;
        f.gamma = 1.3f;
        f.gauss = 3.0f;
        f.noise = 0.2f;
        f.hue = 0.1f;
        f.saturation = 0.2f;
        f.value = -0.1f;
    });
}
void ViewBumpFilter(benchmark::State &s) {
    runView<AM_View_BumpFilter>(s, 40, "BumpFilter", [](AM_View_BumpFilter &) {});
}
void ViewShadow(benchmark::State &s) {
    runView<AM_View_Shadow>(s, 60, "Shadow", [](AM_View_Shadow &f) {
        f.highLight = 1.5f;
        f.shade = 1.2f;
        f.depth = 0.6f;
        f.softness = 0.4f;
        f.distance = 5;
    });
}
void ViewPNoise(benchmark::State &s) {
    runView<AM_View_PNoise>(s, 130, "PNoise", [](AM_View_PNoise &f) { f.octaves = 8; });
}

// A sphere of radius 100 shaded under one light with hard shadows, two other bodies registered.
void ViewPrimitiveSphere(benchmark::State &ioState) {
    EffectEditor editor({0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight});
    auto *sphere = editor.add<AM_ViewPrimitive>("ViewPrimitive", {100, 50, 200, 200});
    sphere->baseShape = 0;
    sphere->extrusion = 40;
    auto *box = editor.add<AM_ViewPrimitive>("ViewPrimitive", {0, 250, 120, 50});
    box->baseShape = 2;
    auto *cylinder = editor.add<AM_ViewPrimitive>("ViewPrimitive", {320, 0, 80, 80});
    cylinder->baseShape = 1;
    auto *light = editor.add<AM_ViewLight>("ViewLight", {150, 100, 20, 20});
    light->z = 20;
    // The context is given pointers to controls that the editor holds. Declared after the editor,
    // it is destroyed first.
    SoftwareContext context(kWidth, kHeight);
    context.addLight(light);
    context.addPrimitive(box);
    context.addPrimitive(sphere);
    context.addPrimitive(cylinder);
    for (auto _ : ioState) {
        sphere->render(&context);
        // Byte offset of pixel (200, 150), the centre of the sphere's bounds.
        benchmark::DoNotOptimize(context.getBuffer()[(150 * kWidth + 200) * 4]);
    }
    // The divisor is the disc's area, about 31,416 pixels, not the 40,000 of its bounds, so 30 ns
    // per pixel allows roughly 0.94 ms per render.
    const double disc = M_PI * 100.0 * 100.0;
    ioState.counters["per_pixel"] =
        benchmark::Counter(disc, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    ioState.counters["budget"] = 30e-9;
}

// The whole draw of a 128 × 128 graphic control: blur 2 and 4 octaves of Perlin noise on a
// 128 × 128 second graphic, composited in Cubic.
void ViewGraphicControlDraw(benchmark::State &ioState) {
    EffectEditor editor({0, 0, 128, 128}, {0, 0, 128, 128});
    auto *control = editor.add<AM_ViewGraphicControl>("GraphicControl", {0, 0, 128, 128});
    StubGraphic first("First", 0x204080FFu), second("Second", 0xC08040C0u);
    second.setWidth(128);
    second.setHeight(128);
    control->setGraphic(&first, 0);
    control->setGraphic(&second, 1);
    control->blur = 2.0f;
    control->perlinN = 4.0f;
    control->scale = 0.9f;
    for (auto _ : ioState) {
        control->draw(&editor.target);
        benchmark::DoNotOptimize(editor.target.getBuffer()[64 * 128 * 4]);
    }
    // The graphics are declared after the editor and so are destroyed before it. Taking them out
    // of the control keeps it from holding pointers to graphics that are gone.
    control->setGraphic(nullptr, 0);
    control->setGraphic(nullptr, 1);
    // This budget is a plain number of milliseconds for the whole draw, unlike the counters above,
    // which are in seconds per pixel.
    ioState.counters["budget_ms"] = 3.0;
}

} // namespace

// The unit applies only to the printed times; the counters keep their own.
BENCHMARK(ViewStandardFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewBumpFilter)->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewShadow)->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewPNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewPrimitiveSphere)->Unit(benchmark::kMicrosecond);
BENCHMARK(ViewGraphicControlDraw)->Unit(benchmark::kMillisecond);

} // namespace guifilterviewsbench
