// The drawing back end on the editor's largest surface, 1648 × 1180 pixels (824 × 590 at scale 2),
// each figure beside its budget:
//   Rect*          a rectangle over the whole surface, opaque and half transparent (0.5 / 2.5 ns
//                  per pixel);
//   Polygon*       an anti-aliased polygon through AGG (a full ring of 360 two-degree steps, almost
//                  the surface's height) opaque and half transparent (1 / 4.5 ns per covered pixel);
//   SoftwareFill   fillPolygonGradient with a solid paint (once the software fill, now AGG's
//                  rasterizer), printed for comparison (no budget of its own);
//   Bilinear       a bitmap scaled by 1.37 through the bilinear filter (12 ns per pixel);
//   Copy1to1, Copy2x, Copy2_5x   the straight copies (0.3, 0.3, 0.6 ns per destination pixel);
//   GlyphsDrawn    text at 22 device pixels (1 µs per glyph); GlyphsMeasured (60 ns per glyph);
//   CachedImage    a graphic whose bitmap is in the cache, loaded and given back (2 µs);
//   OpenedEditor   the opened-editor scene of the GUI opening test repainted whole at scale 2
//                  (5 ms per repaint).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AM_Files/AM_DataFolder.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_Graphic.h"
#include "platform/ModulePath.h"
#include "platform/NativePath.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/ScriptRig.h"

namespace aggcontextbench {

namespace {

using benchsupport::budgetNs;
using benchsupport::perItem;
using benchsupport::VeraFonts;

namespace fs = std::filesystem;

// Device pixels. Drawing calls take logical units, so at kScale the surface measures 824 × 590.
constexpr int kWidth = 1648, kHeight = 1180;
constexpr float kScale = 2.0f;

// Returns a context already scaled and between beginDraw and its end, ready for drawing calls. The
// pixel size stays the same whatever the scale; a larger scale leaves fewer logical units.
std::unique_ptr<AM_AGG_Context> surface(float inScale = kScale) {
    auto context = std::make_unique<AM_AGG_Context>(kWidth, kHeight);
    context->setScale(inScale);
    context->beginDraw();
    return context;
}

// Dividing by kScale makes the rectangle cover the surface exactly, so each iteration counts 1648
// × 1180 = 1,944,640 pixels. At 0.5 ns each, the opaque budget comes to about 0.97 ms per fill.
void Rect(benchmark::State &state, float inAlpha, double inBudget) {
    auto context = surface();
    context->setColourRGBA(0.3f, 0.6f, 0.9f, inAlpha);
    double pixels = 0;
    for (auto _ : state) {
        context->fillRectBlended({0, 0, kWidth / kScale, kHeight / kScale});
        pixels += double(kWidth) * kHeight;
    }
    perItem(state, "per_pixel", pixels);
    budgetNs(state, inBudget);
}
void RectOpaque(benchmark::State &state) {
    Rect(state, 1.0f, 0.5);
}
void RectBlended(benchmark::State &state) {
    Rect(state, 0.5f, 2.5);
}
BENCHMARK(RectOpaque);
BENCHMARK(RectBlended);

// Sums the alpha bytes, the fourth of each pixel, so an edge pixel half covered counts as 0.5. The
// result is an area only if one opaque shape was drawn on a cleared surface.
double coveredPixels(const AM_Context &inContext) {
    double sum = 0;
    for (size_t i = 0; i < size_t(inContext.getWidth()) * inContext.getHeight(); ++i)
        sum += inContext.getBuffer()[i * 4 + 3];
    return sum / 255.0;
}

// Draws the shape once opaque to measure its area, then times it at inAlpha. The radius of 290 is
// 580 device pixels, so the area is about 1.06 million pixels.
void Polygon(benchmark::State &state, float inAlpha, double inBudget) {
    auto context = surface();
    context->clear();
    context->setColourRGBA(0.9f, 0.4f, 0.1f, 1.0f);
    context->fillRingSegment({412, 295}, 0, 290, 0, 360);
    const double covered = coveredPixels(*context);
    // The alpha changes after the count; at half alpha coveredPixels would report about half the
    // area.
    context->setColourRGBA(0.9f, 0.4f, 0.1f, inAlpha);
    double pixels = 0;
    for (auto _ : state) {
        context->fillRingSegment({412, 295}, 0, 290, 0, 360);
        pixels += covered;
    }
    perItem(state, "per_pixel", pixels);
    budgetNs(state, inBudget);
}
void PolygonOpaque(benchmark::State &state) {
    Polygon(state, 1.0f, 1.0);
}
void PolygonBlended(benchmark::State &state) {
    Polygon(state, 0.5f, 4.5);
}
BENCHMARK(PolygonOpaque);
BENCHMARK(PolygonBlended);

// Builds the same circle by hand: 180 points, 0.0349066 radians (two degrees) apart. The last
// point is at 358 degrees, so the first is not repeated.
void SoftwareFill(benchmark::State &state) {
    auto context = surface();
    std::vector<AM_Point> points;
    for (int k = 0; k < 180; ++k)
        points.push_back({412 + 290 * std::cos(k * 0.0349066f), 295 + 290 * std::sin(k * 0.0349066f)});
    const AM_SolidPaint paint(ColourValue{0.9f, 0.4f, 0.1f, 1.0f});
    context->clear();
    context->fillPolygonGradient(points.data(), int(points.size()), &paint);
    const double covered = coveredPixels(*context);
    double pixels = 0;
    for (auto _ : state) {
        context->fillPolygonGradient(points.data(), int(points.size()), &paint);
        pixels += covered;
    }
    perItem(state, "per_pixel", pixels);
}
BENCHMARK(SoftwareFill);

// An opaque bitmap of the side in the cache and a graphic holding it.
struct Bitmap {
    // Holds the bitmap for as long as this object lives.
    std::unique_ptr<AM_AGG_Graphic> graphic;
    Bitmap(int inWidth, int inHeight, const char *inName) {
        auto bitmap = std::make_unique<AM_AGG_Bitmap>();
        bitmap->width = inWidth;
        bitmap->height = inHeight;
        bitmap->pixels.reset(new uint8_t[size_t(inWidth) * inHeight * 4]);
        for (size_t i = 0; i < size_t(inWidth) * inHeight; ++i) {
            uint8_t *p = bitmap->pixels.get() + i * 4;
            // The colour bytes change at different rates, so neighbouring pixels differ; alpha
            // stays 255, which keeps the bitmap opaque.
            p[0] = uint8_t(i), p[1] = uint8_t(i >> 3), p[2] = uint8_t(i >> 7), p[3] = 255;
        }
        const std::string path = std::string("bench\\") + inName;
        // The graphic below is given the same path and name, so its load finds this entry instead
        // of looking for a file.
        const AM_AGG_Bitmap *cached = AM_AGG_Graphic::addCachedImage(std::move(bitmap), path.c_str(), inName);
        graphic = std::make_unique<AM_AGG_Graphic>(nullptr, path.c_str(), inName, 0);
        graphic->load(nullptr);
        // Gives back the hold taken by addCachedImage. It comes after load, so the bitmap is held
        // by one or the other throughout.
        AM_AGG_Graphic::releaseCachedImage(cached);
    }
};

void Bilinear(benchmark::State &state) {
    Bitmap bitmap(600, 430, "bilinear.png");
    auto context = surface();
    // Logical units: dividing by kScale makes the result 822 × 589.1 device pixels, 1.37 times the
    // bitmap on each side.
    const AM_Rect rect{0, 0, 600 * 1.37f / kScale, 430 * 1.37f / kScale};
    double pixels = 0;
    for (auto _ : state) {
        context->drawGraphic(bitmap.graphic.get(), rect);
        pixels += double(rect.w * kScale) * (rect.h * kScale);
    }
    perItem(state, "per_pixel", pixels);
    budgetNs(state, 12);
}
BENCHMARK(Bilinear);

// inPerDevicePixel is the number of device pixels each bitmap pixel spans per axis: 2.0 turns one
// source pixel into four. The cost is counted per destination pixel, hence the square in the sum.
void Copy(benchmark::State &state, float inScale, int inSide, double inPerDevicePixel, double inBudget) {
    const int w = int(inSide * 1.4), h = inSide;
    Bitmap bitmap(w, h, "copy.png");
    auto context = surface(inScale);
    // Dividing by inScale cancels the context's scale, leaving w × inPerDevicePixel device pixels
    // across. For Copy2x that is 588 × 2 = 1176.
    const AM_Rect rect{0, 0, w * float(inPerDevicePixel) / inScale, h * float(inPerDevicePixel) / inScale};
    double pixels = 0;
    for (auto _ : state) {
        context->drawGraphic(bitmap.graphic.get(), rect);
        pixels += double(w) * h * inPerDevicePixel * inPerDevicePixel;
    }
    perItem(state, "per_pixel", pixels);
    budgetNs(state, inBudget);
}
void Copy1to1(benchmark::State &state) {
    Copy(state, 2.0f, 840, 1.0, 0.3);
}
void Copy2x(benchmark::State &state) {
    Copy(state, 2.0f, 420, 2.0, 0.3);
}
// The sides are chosen so that the three copies fill nearly the same area: 1176 × 840 for the
// first two and 1175 × 840 here, as 336 × 1.4 is cut to 470.
void Copy2_5x(benchmark::State &state) {
    Copy(state, 2.5f, 336, 2.5, 0.6);
}
BENCHMARK(Copy1to1);
BENCHMARK(Copy2x);
BENCHMARK(Copy2_5x);

const char kLine[] = "Filter Cutoff 1.25 kHz Resonance"; // 32 glyphs

void GlyphsDrawn(benchmark::State &state) {
    // Declared before the context, so the font folder is set before any text is drawn and removed
    // after the context is gone.
    VeraFonts fonts;
    auto context = surface();
    context->setFontSize(11.0f); // 22 device pixels
    context->setColourPacked(0xf0f0f0ff);
    double glyphs = 0;
    int row = 0;
    for (auto _ : state) {
        // Cycles through 40 rows, from y = 10 to 556. The last ends at 570, inside the 590 logical
        // units of height, so no line falls off the surface.
        context->drawText(kLine, {10, float(10 + 14 * (row++ % 40)), 600, 14}, 0, 0);
        glyphs += sizeof kLine - 1;
    }
    perItem(state, "per_glyph", glyphs);
    budgetNs(state, 1000);
}
BENCHMARK(GlyphsDrawn);

void GlyphsMeasured(benchmark::State &state) {
    VeraFonts fonts;
    auto context = surface();
    context->setFontSize(11.0f);
    double glyphs = 0;
    for (auto _ : state) {
        // Nothing is drawn; the sink keeps the compiler from dropping the unused width.
        benchmark::DoNotOptimize(context->getTextWidth(kLine));
        glyphs += sizeof kLine - 1;
    }
    perItem(state, "per_glyph", glyphs);
    budgetNs(state, 60);
}
BENCHMARK(GlyphsMeasured);

// Times a graphic's whole life: construction, load and destruction at the end of each iteration.
// The path must equal the one Bitmap builds from "knob.png", or load would miss the cache.
void CachedImage(benchmark::State &state) {
    Bitmap first(120, 120, "knob.png"); // keeps the bitmap in the cache
    for (auto _ : state) {
        AM_AGG_Graphic graphic(nullptr, "bench\\knob.png", "knob.png", 0);
        graphic.load(nullptr);
        benchmark::DoNotOptimize(graphic.getBitmap());
    }
    budgetNs(state, 2000);
}
BENCHMARK(CachedImage);

// The GUI opening test's editor: a filled top pane with an inner pane and two knobs, fitted into
// the window at scale 2 and painted whole on the back end.
class FilledKnob : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    // A plain function with the signature installControlFactory takes, so the script's type name
    // can create this class.
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new FilledKnob(inViewMan, *inBounds);
    }
    void draw(AM_Context *inContext) override {
        inContext->setColourPacked(0xd08020ff);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
};
class FilledPane : public guirig::StubPane {
  public:
    using StubPane::StubPane;
    static AM_ViewControl *make(AM_ViewMan *inViewMan, const AM_Rect *inBounds) {
        return new FilledPane(inViewMan, *inBounds);
    }
    void draw(AM_Context *inContext) override {
        // The outer pane gets a darker colour than any other, so the inner pane stands out against
        // it.
        inContext->setColourPacked(std::strcmp(getName(), "Top") == 0 ? 0x203040ff : 0x406080ff);
        inContext->fillRectBlended(myGeometry.getBounds());
        // Comes after the fill, which would otherwise paint over whatever the base class draws.
        StubPane::draw(inContext);
    }
};

// Lays out a temporary installation, opens the editor from its script, then times full repaints.
// Opening and teardown lie outside the loop and are not timed.
void OpenedEditor(benchmark::State &state) {
    char pattern[] = "/tmp/kestrel-editor-XXXXXX";
    // mkdtemp writes the chosen name into pattern, which is why that is a writable array.
    const fs::path root = mkdtemp(pattern);
    const char script[] = "CONTROL type='Pane' name='Top' bounds='40 30 600 400' parent='root'\n"
                          "CONTROL type='Pane' name='Inner' bounds='100 50 200 150' parent='Top'\n"
                          "CONTROL type='Knob' name='Cut' bounds='20 20 28 28' parent='Inner'\n"
                          "CONTROL type='Knob' name='Res' bounds='500 300 40 40' parent='Top'\n";
    fs::create_directories(root / "Scripts");
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before initGUI needs it.
    std::ofstream(root / "Scripts" / "Kestrel2.txt") << script;
    setenv("KESTREL_PROGRAM_FILES", (root / "ProgramFiles").c_str(), 1);
    AM_Platform::overrideModulePath((root / "lib" / "Kestrel2.so").string());
    // Drops an earlier search result, so the next search sees the variable and module path just
    // set.
    AM_resetDataFolderSearch();
    {
        scriptrig::installScriptDoubles();
        // The names must match the type= values in the script.
        AM_ControlRegistry::installControlFactory("Pane", &FilledPane::make, sizeof(FilledPane));
        AM_ControlRegistry::installControlFactory("Knob", &FilledKnob::make, sizeof(FilledKnob));
        guirig::FakeViewInterface vi;
        vi.engineSet(vi.idOf("PCore", "GScale"), 2.0f); // GUI scale 2
        scriptrig::ScriptViewMan viewMan(&vi);
        vi.setViewMan(&viewMan);
        AM_PluginInfo info{};
        // Copies at most size - 1 characters; the zeroed info supplies the terminator.
        std::strncpy(info.productName, "Kestrel2", sizeof info.productName - 1);
        std::strncpy(info.componentName, "Kestrel2", sizeof info.componentName - 1);
        std::strncpy(info.maker, "t-ka", sizeof info.maker - 1);
        viewMan.setPluginInfo(info);
        const std::string scripts = AM_Platform::fromNativeSeparators((root / "Scripts").string()) + "\\";
        viewMan.getPaths().setPath(AM_EditorPaths::kScriptsPath, scripts.c_str());
        AM_AGG_Context context(1, 1);
        viewMan.context = &context;
        AM_Rect window{0, 0, 1648, 1180};
        viewMan.initGUI(window);
        // The context starts at 1 × 1 and gets the window's size once initGUI has returned, before
        // the first timed repaint.
        context.setSize(int(window.w), int(window.h));
        for (auto _ : state) {
            // A null argument marks the whole editor for repainting, and the timer call then
            // paints it. Both are needed in each iteration, as a timer tick alone would have
            // nothing new to draw.
            viewMan.invalidate(nullptr);
            viewMan.handleTimer();
        }
        state.counters["pixels"] = double(context.getWidth()) * context.getHeight();
        // context is declared after viewMan and so destroyed first; clearing the pointer keeps
        // viewMan from holding a dead one during its own destruction.
        viewMan.context = nullptr;
        // The control registry is shared by the process, so the stub controls are put back for
        // whatever runs next.
        AM_ControlRegistry::clearInstalledGraphicFactories();
        guirig::registerStubControls();
    }
    // Undoes the process-wide settings after the block above has destroyed the editor objects,
    // then searches afresh next time.
    AM_Platform::overrideModulePath("");
    AM_resetDataFolderSearch();
    unsetenv("KESTREL_PROGRAM_FILES");
    std::error_code ignored;
    // With the error code given, a failed removal is ignored instead of throwing.
    fs::remove_all(root, ignored);
    budgetNs(state, 5e6);
}
BENCHMARK(OpenedEditor)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace aggcontextbench
