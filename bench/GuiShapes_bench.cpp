// The vector shapes, each drawn into 64 × 64 units at GUI scale 2 on the drawing back end, time per
// draw beside its budget:
//   TickRing41     a tick ring of 41 ticks (50 µs);
//   LolliShadow    a lolli rect with the largest shadow, 10 pixels in 4 layers (100 µs);
//   RotateTri, Circ, RoundRect, Star, CaptionRect   the other kinds (30 µs each);
//   RoundRectFill  a rounded rect's fill per covered device pixel (1.2 ns);
//   Geometry*      the geometry alone, into a context that draws nothing (2 µs per shape).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/AM_Colour.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include <memory>

namespace guishapesbench {

namespace {

using benchsupport::budgetSeconds;

constexpr float kScale = 2.0f;
constexpr AM_Rect kRect = {0, 0, 64, 64};

// A manager with two colours, one a gradient, that the shapes draw with.
struct Theme {
    Theme() : viewMan(&vi) {
        face = new AM_Colour(&viewMan, "Face", 0x3a4f66ffu);
        edge = new AM_Colour(&viewMan, "Edge", 0xd8e4f0ffu);
        auto *end = new AM_Colour(&viewMan, "FaceEnd", 0xff4060ffu);
        end->setLocation(1.0f);
        face->addChild(end);
        viewMan.getRegistry().addColour(face);
        viewMan.getRegistry().addColour(edge);
    }
    template <class Shape> Shape *make() {
        auto *shape = new Shape(&viewMan, 0);
        viewMan.getRegistry().addGraphic(shape);
        for (int i = 0; i < shape->getColourCount(); ++i)
            shape->setColour(i, i % 2 ? edge : face);
        return shape;
    }
    guirig::FakeViewInterface vi;
    guirig::HeadlessViewMan viewMan;
    AM_Colour *face = nullptr, *edge = nullptr;
};

std::unique_ptr<AM_AGG_Context> surface() {
    auto context = std::make_unique<AM_AGG_Context>(128, 128);
    context->setScale(kScale);
    context->beginDraw();
    return context;
}

void drawLoop(benchmark::State &ioState, AM_Shape *inShape, double inBudget) {
    auto context = surface();
    float value = 0.0f;
    for (auto _ : ioState) {
        inShape->draw(context.get(), kRect, value, 0.0f, 1.0f);
        value = value >= 1.0f ? 0.0f : value + 0.125f;
    }
    ioState.counters["per_draw"] = benchmark::Counter(static_cast<double>(ioState.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    budgetSeconds(ioState, inBudget);
}

void TickRing41(benchmark::State &state) {
    Theme theme;
    auto *ring = theme.make<AM_ShapeTickRing>();
    ring->numTicks = 41;
    drawLoop(state, ring, 50e-6);
}
BENCHMARK(TickRing41);

void LolliShadow(benchmark::State &state) {
    Theme theme;
    auto *lolli = theme.make<AM_LolliRect>();
    *lolli->getPropertyField(AM_LolliRect::kShadowSize) = 1.0f;
    *lolli->getPropertyField(AM_LolliRect::kShadowAlpha) = 0.6f;
    drawLoop(state, lolli, 100e-6);
}
BENCHMARK(LolliShadow);

void RotateTri(benchmark::State &state) {
    Theme theme;
    drawLoop(state, theme.make<AM_ShapeRotateTri>(), 30e-6);
}
BENCHMARK(RotateTri);

void Circ(benchmark::State &state) {
    Theme theme;
    drawLoop(state, theme.make<AM_ShapeCirc>(), 30e-6);
}
BENCHMARK(Circ);

void RoundRect(benchmark::State &state) {
    Theme theme;
    drawLoop(state, theme.make<AM_RoundRect>(), 30e-6);
}
BENCHMARK(RoundRect);

void Star(benchmark::State &state) {
    Theme theme;
    auto *star = theme.make<AM_ShapeStar>();
    *star->getPropertyField(AM_ShapeStar::kNumEdges) = 7;
    *star->getPropertyField(AM_ShapeStar::kCornerRadius) = 20;
    *star->getPropertyField(AM_ShapeStar::kEdgeBow) = 50;
    drawLoop(state, star, 30e-6);
}
BENCHMARK(Star);

void CaptionRect(benchmark::State &state) {
    Theme theme;
    drawLoop(state, theme.make<AM_CaptionRect>(), 30e-6);
}
BENCHMARK(CaptionRect);

// The fill alone (no border), per device pixel it covers.
void RoundRectFill(benchmark::State &state) {
    Theme theme;
    auto *plate = theme.make<AM_RoundRect>();
    plate->setColour(1, nullptr);
    *plate->getPropertyField(AM_RoundRect::kRadius) = 0.12f;
    auto context = surface();
    context->clear();
    plate->drawDefault(context.get(), kRect);
    double covered = 0;
    for (int i = 0; i < context->getWidth() * context->getHeight(); ++i)
        covered += context->getBuffer()[i * 4 + 3] / 255.0;
    double pixels = 0;
    for (auto _ : state) {
        plate->drawDefault(context.get(), kRect);
        pixels += covered;
    }
    state.counters["per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    budgetSeconds(state, 1.2e-9);
}
BENCHMARK(RoundRectFill);

// A context that takes every call and draws nothing: what is left is the shapes' own geometry.
class NullContext : public AM_Context {
  public:
    void strokePolygon(const AM_Point *, int, float, bool) override {}
    void fillPolygonGradient(const AM_Point *inPoints, int inCount, const AM_Paint *) override {
        benchmark::DoNotOptimize(inPoints[inCount - 1]);
    }
    void setColourFromGradient(const AM_Paint *, float) override {}
    void setPaint(const AM_Paint *) override {}
};

template <class Shape> void Geometry(benchmark::State &state) {
    Theme theme;
    Shape *shape = theme.make<Shape>();
    if constexpr (std::is_same_v<Shape, AM_ShapeTickRing>)
        shape->numTicks = 41;
    if constexpr (std::is_same_v<Shape, AM_ShapeStar>) {
        *shape->getPropertyField(AM_ShapeStar::kNumEdges) = 23;
        *shape->getPropertyField(AM_ShapeStar::kCornerRadius) = 20;
        *shape->getPropertyField(AM_ShapeStar::kEdgeBow) = 50;
    }
    NullContext context;
    float value = 0.0f;
    for (auto _ : state) {
        shape->draw(&context, kRect, value, 0.0f, 1.0f);
        value = value >= 1.0f ? 0.0f : value + 0.125f;
    }
    state.counters["per_shape"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    budgetSeconds(state, 2e-6);
}
BENCHMARK(Geometry<AM_ShapeRotateTri>);
BENCHMARK(Geometry<AM_ShapeTickRing>);
BENCHMARK(Geometry<AM_LolliRect>);
BENCHMARK(Geometry<AM_ShapeCirc>);
BENCHMARK(Geometry<AM_RoundRect>);
BENCHMARK(Geometry<AM_ShapeStar>);
BENCHMARK(Geometry<AM_CaptionRect>);

} // namespace

} // namespace guishapesbench
