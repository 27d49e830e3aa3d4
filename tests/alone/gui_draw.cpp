// The drawing room alone: this program links the gui_draw library (every object of it) with the
// foundation and nothing of the GUI core, so an unresolved reference from the room upwards fails
// its link. It then draws a little through a context of its own and checks the pixels.
#include "foundation/AM_LogSink.h"
#include "gui/draw/AM_ColourValue.h"
#include "gui/draw/AM_Context.h"
#include "gui/draw/AM_Geometry.h"
#include "gui/draw/AM_NoiseTextures.h"
#include "gui/draw/AM_Paint.h"

#include <cstdio>
#include <string>

namespace {

// The debug log stays quiet and away from the user's desktop log file.
class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};

// The least a back end adds: the frame's clip over the whole surface and outlines as thin fills.
class AloneContext : public AM_Context {
  public:
    AloneContext(int inWidth, int inHeight) { setSize(inWidth, inHeight); }
    void beginDraw() override {
        startFrameClip({0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(getHeight())});
    }
    void strokePolygon(const AM_Point *inPoints, int inCount, float, bool) override {
        fillPolygon(inPoints, inCount);
    }
};

// A two-stop gradient as plain values, walked as the named gradients are.
class TwoStops : public AM_Paint {
  public:
    TwoStops(const ColourValue &inTop, const ColourValue &inBottom) : myTop(inTop), myBottom(inBottom) {}
    ColourValue colourAt(float inPosition) const override {
        ColourMath::GradientWalk walk(myTop, 0.0f, inPosition);
        walk.visit(myTop, 0.0f);
        walk.visit(myBottom, 1.0f);
        return walk.result();
    }

  private:
    ColourValue myTop;
    ColourValue myBottom;
};

int gFailures = 0;

void expectPixel(const AM_Context &inContext, int inX, int inY, const uint8_t (&inWant)[4], const char *inWhat) {
    uint8_t got[4];
    inContext.getPixel(got, inX, inY);
    for (int k = 0; k < 4; ++k)
        if (got[k] != inWant[k]) {
            std::fprintf(stderr, "%s: pixel (%d, %d) is %d %d %d %d, want %d %d %d %d\n", inWhat, inX, inY,
                         got[0], got[1], got[2], got[3], inWant[0], inWant[1], inWant[2], inWant[3]);
            ++gFailures;
            return;
        }
}

void expect(bool inHolds, const char *inWhat) {
    if (!inHolds) {
        std::fprintf(stderr, "%s\n", inWhat);
        ++gFailures;
    }
}

const AM_Point square[4] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};

void solidFill() {
    AloneContext context(16, 16);
    context.beginDraw();
    const AM_SolidPaint red(ColourValue{1.0f, 0.0f, 0.0f, 1.0f});
    context.setPaint(&red);
    context.fillPolygon(square, 4);
    expectPixel(context, 5, 5, {255, 0, 0, 255}, "inside the square");
    expectPixel(context, 12, 5, {0, 0, 0, 0}, "beside the square");
    // Half a pixel covered at the square's right edge when it ends at 9.5.
    const AM_Point half[4] = {{2, 2}, {9.5f, 2}, {9.5f, 10}, {2, 10}};
    AloneContext edge(16, 16);
    edge.setPaint(&red);
    edge.fillPolygon(half, 4);
    expectPixel(edge, 9, 5, {127, 0, 0, 127}, "half-covered edge");
}

void gradientFill() {
    AloneContext context(16, 16);
    const TwoStops blueToRed(ColourValue{0.0f, 0.0f, 1.0f, 1.0f}, ColourValue{1.0f, 0.0f, 0.0f, 1.0f});
    context.fillPolygonGradient(square, 4, &blueToRed);
    // Row 2 is the top of the polygon (blue), row 9 seven eighths down.
    expectPixel(context, 5, 2, {0, 0, 255, 255}, "gradient top");
    expectPixel(context, 5, 9, {223, 0, 31, 255}, "gradient near the bottom");
}

void compositingAndFilters() {
    AloneContext source(16, 16);
    source.setColourFromGradient(nullptr, 0.0f); // no paint: nothing changes
    expect(source.getPaint() == nullptr, "no paint without one given");
    const AM_SolidPaint white(ColourValue{1.0f, 1.0f, 1.0f, 1.0f});
    source.setColourFromGradient(&white, 0.5f);
    expect(source.getPaint() != nullptr && source.getCurrentColour().g == 1.0f, "current colour as paint");
    source.fillPolygon(square, 4);
    AloneContext destination(16, 16);
    source.drawContext(&destination, {0.0f, 0.0f, 16.0f, 16.0f}, 1);
    expectPixel(destination, 4, 4, {255, 255, 255, 255}, "composited");
    destination.fade(0.5f); // 0.5 × 255 truncated = 127: every byte × 127 >> 8
    expectPixel(destination, 4, 4, {126, 126, 126, 126}, "faded");
    // A Perlin texture in the gradient keeps the alpha and stays within it.
    const TwoStops greys(ColourValue{0.0f, 0.0f, 0.0f, 1.0f}, ColourValue{1.0f, 1.0f, 1.0f, 1.0f});
    AM_NoiseTextures::perlinGradientFill(source, 2.0, 2.0, 2.0, 2.0, 3, greys);
    uint8_t p[4];
    source.getPixel(p, 5, 5);
    expect(p[3] == 255 && p[0] <= p[3], "noise keeps the alpha");
}

void geometry() {
    AM_Rect a{0, 0, 10, 10};
    intersectRect(a, AM_Rect{5, 5, 10, 10});
    expect(a.x == 5 && a.y == 5 && a.w == 5 && a.h == 5, "rectangle intersection");
}

} // namespace

int main() {
    SilentSink silent;
    AM_STD::setLogSink(&silent);
    solidFill();
    gradientFill();
    compositingAndFilters();
    geometry();
    AM_STD::setLogSink(nullptr);
    if (gFailures == 0)
        std::printf("the drawing room draws alone\n");
    return gFailures == 0 ? 0 : 1;
}
