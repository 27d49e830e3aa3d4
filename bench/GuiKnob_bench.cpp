// The knob and the label, time per operation beside its budget:
//   KnobDragEvent   one drag event through the view manager into the stand-in product's engine
//                   (three knobs bound, the adapter of the editor back end) (10 µs);
//   KnobPaint       one knob of 28 × 28 units at GUI scale 2 drawn from three bitmaps (a
//                   background strip frame, a foreground and the pointer) on the drawing back end
//                   (15 µs);
//   Label40         a label of 40 characters in Vera (25 µs; about 0.43 µs per glyph);
//   MetaLabel2000   a label of 2,000 characters in its long buffer, as a meta display shows the
//                   preset's texts, wrapped into its lines (1.5 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Label.h"
#include "gui/controls/RegisterControls.h"
#include "gui/windows/AM_AGG_Context.h"
#include "gui/windows/AM_AGG_Graphic.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace guiknobbench {

namespace {

using benchsupport::budgetSeconds;
using benchsupport::perIteration;
using benchsupport::VeraFonts;

struct BuiltProduct : testproduct::TestProductAudioMan {
    BuiltProduct() { init(); }
};

// A headless editor with the real controls over a view interface.
struct Editor {
    explicit Editor(AM_View_Interface *inVi) : viewMan(inVi) {
        registerControls();
        viewMan.getRegistry().registerControlTypes();
        root = new guirig::StubPane(&viewMan, AM_Rect{0, 0, 400, 300});
        viewMan.addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    ~Editor() { AM_ControlRegistry::clearInstalledFactories(); }
    template <class T> T *add(AM_Rect inBounds) {
        auto *control = new T(&viewMan, inBounds);
        root->addChildControl(control, -1, false);
        return control;
    }
    guirig::HeadlessViewMan viewMan;
    guirig::StubPane *root = nullptr;
};

void KnobDragEvent(benchmark::State &state) {
    BuiltProduct audioMan;
    guirig::ProductViewInterface vi(audioMan);
    Editor editor(&vi);
    const std::pair<const char *, const char *> keys[3] = {
        {"Tone", "Level"}, {"Tone", "Freq"}, {"Noise", "Level"}};
    for (int i = 0; i < 3; ++i) {
        auto *knob = editor.add<AM_View_Knob>({10.0f + 40.0f * static_cast<float>(i), 10, 28, 28});
        knob->setPortParameter(0, vi.findParameter(keys[i].first, keys[i].second));
    }
    editor.root->setEditMode(false);
    editor.viewMan.handleMouseDown(24, 24, 0);
    float y = 24;
    float direction = -1;
    for (auto _ : state) {
        y += direction;
        if (y < -60 || y > 100)
            direction = -direction;
        editor.viewMan.getInput().handleMouseMove(24, y, 0, 0);
    }
    editor.viewMan.getInput().handleMouseUp(24, y, 0, 0);
    perIteration(state, "per_event");
    budgetSeconds(state, 10e-6);
}
BENCHMARK(KnobDragEvent);

// A 56 × 56 bitmap in the back end's cache, shown by a graphic.
std::unique_ptr<AM_AGG_Graphic> bitmap(const char *inName, uint32_t inSeed) {
    auto pixels = std::make_unique<AM_AGG_Bitmap>();
    pixels->width = pixels->height = 56;
    pixels->pixels.reset(new uint8_t[56 * 56 * 4]);
    for (int i = 0; i < 56 * 56; ++i) {
        const auto alpha = static_cast<uint8_t>((i * 7 + inSeed) % 256);
        uint8_t *p = pixels->pixels.get() + i * 4;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(alpha / 2);
        p[3] = alpha;
    }
    const std::string path = std::string("memory\\") + inName;
    const AM_AGG_Bitmap *cached = AM_AGG_Graphic::addCachedImage(std::move(pixels), path.c_str(), inName);
    auto graphic = std::make_unique<AM_AGG_Graphic>(nullptr, path.c_str(), inName, 0);
    graphic->load(nullptr);
    AM_AGG_Graphic::releaseCachedImage(cached);
    return graphic;
}

void KnobPaint(benchmark::State &state) {
    // The graphics outlive the editor whose knob shows them.
    auto background = bitmap("back.png", 1), foreground = bitmap("fore.png", 2),
         pointer = bitmap("dot.png", 3);
    guirig::FakeViewInterface vi;
    Editor editor(&vi);
    auto *knob = editor.add<AM_View_Knob>({0, 0, 28, 28});
    knob->setGraphic(background.get(), 0);
    knob->setGraphic(foreground.get(), 1);
    knob->setGraphic(pointer.get(), 2);
    AM_AGG_Context context(56, 56);
    context.setScale(2.0f);
    context.beginDraw();
    float value = 0;
    for (auto _ : state) {
        knob->setParameterValue(0, &value);
        knob->draw(&context);
        value = value >= 100 ? 0 : value + 7;
    }
    perIteration(state, "per_paint");
    budgetSeconds(state, 15e-6);
}
BENCHMARK(KnobPaint);

void drawLabel(benchmark::State &state, const std::string &inText, bool inLong, double inBudget) {
    VeraFonts fonts;
    // A text parameter of 2,048 bytes fills the long buffer as the meta display's texts do.
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    rows.push_back({"Meta", "Text", "Meta Text", paramType(k_complex, k_layoutText), 0, 2048, 0, 0});
    guirig::FakeViewInterface vi(rows);
    Editor editor(&vi);
    const float width = inLong ? 200.0f : 240.0f, height = inLong ? 400.0f : 14.0f;
    auto *label = editor.add<AM_View_Label>({0, 0, width, height});
    if (inLong) {
        label->setPortParameter(0, vi.findParameter("Meta", "Text"));
        std::vector<char> block(2049, '\0');
        std::memcpy(block.data(), inText.data(), std::min<size_t>(inText.size(), 2047));
        label->setParameterValue(0, block.data());
    } else {
        label->setText(inText.c_str());
    }
    AM_AGG_Context context(static_cast<int>(width), static_cast<int>(height));
    context.beginDraw();
    for (auto _ : state)
        label->draw(&context);
    perIteration(state, "per_draw");
    budgetSeconds(state, inBudget);
}

void Label40(benchmark::State &state) {
    drawLabel(state, "Resonance of the filter at forty letters", false, 25e-6);
}
BENCHMARK(Label40);

void MetaLabel2000(benchmark::State &state) {
    std::string text;
    while (text.size() < 2000)
        text += "A warm evolving pad with slow filter sweeps. ";
    text.resize(2000);
    drawLabel(state, text, true, 1.5e-3);
}
BENCHMARK(MetaLabel2000);

} // namespace

} // namespace guiknobbench
