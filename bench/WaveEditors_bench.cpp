// The wave editors at GUI scale 2 on the drawing back end: the wavetable editor's paint (400 × 200,
// 32 points, morph curve), a point drag that sends the 8 KB curve to the product (with the time
// the write holds the instance's state lock: a long hold silences an audio block), a strip tick
// that rebuilds a thumbnail, the scale editor's paint, and one tick of a page of four oscillators'
// editors with their strips gliding; each beside its budget.
#include <benchmark/benchmark.h>

#include "gui/editors/WaveEditorsRig.h"
#include "support/ProductViewInterface.h"

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "gui/AM_Colour.h"
#include "gui/windows/AM_AGG_Context.h"
#include "platform/NativePath.h"
#include "product/Kestrel_AudioMan.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace waveeditorsbench {

namespace {

using namespace waveeditorsrig;

// The static's initialiser runs on the first call only, so each benchmark that draws text can call
// this without setting the folder again. The folder is converted to the product's backslash form
// and closed with a backslash.
void useSystemFont() {
    static const bool done = [] {
        const std::string folder =
            AM_Platform::fromNativeSeparators("/usr/share/fonts/truetype/ttf-bitstream-vera") + "\\";
        AM_AGG_Context::setFontFolder(folder.c_str());
        return true;
    }();
    (void)done;
}

// Colours in every slot the editors draw with.
void theme(AM_ViewMan &ioViewMan, AM_ViewControl &ioControl) {
    static const uint32_t kWords[7] = {0x1c2430ffu, 0x8090a0ffu, 0xf0f0f0ffu, 0x40c0ffffu,
                                       0xffffff30u, 0xffa030ffu, 0x60ff6080u};
    // Stops at the control's own number of slots or at seven, whichever is smaller, so a control
    // with fewer slots is never indexed past its end and slots from 7 on keep what they had.
    for (int slot = 0; slot < ioControl.slots().getNumColourSlots() && slot < 7; ++slot) {
        auto *colour = new AM_Colour(&ioViewMan, "bench", kWords[slot]);
        // Each call makes new colours and enters them in the registry, so two controls themed in
        // one rig share none.
        ioViewMan.getRegistry().addColour(colour);
        ioControl.setColour(colour, slot);
    }
}

// Starts from sampleCurve and replaces only the heights and the two curve values of each wave. The
// factor w + 1 makes later waves swing faster: point 2 is 0.8 * sin(1.4), about 0.79, in wave 0
// and 0.8 * sin(2.8), about 0.27, in wave 1.
CurveOscCurveSet smoothCurve(int inCount) {
    CurveOscCurveSet set = sampleCurve(inCount);
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int i = 0; i < inCount; ++i) {
            set.pointY[w][i] = 0.8f * std::sin(static_cast<float>(i * (w + 1)) * 0.7f);
            set.curveIn[w][i] = set.curveOut[w][i] = 1.0f / 3.0f;
        }
    return set;
}

// Sizes are given in unscaled units and doubled here, so 400 x 200 makes an 800 x 400 buffer, and
// the scale of 2 lets the editors go on drawing in their own units. beginDraw happens here,
// outside the timed loops.
std::unique_ptr<AM_AGG_Context> scaledContext(float inWidth, float inHeight) {
    auto context =
        std::make_unique<AM_AGG_Context>(static_cast<int>(inWidth * 2), static_cast<int>(inHeight * 2));
    context->setScale(2.0f);
    context->beginDraw();
    return context;
}

void WaveEditorPaint(benchmark::State &ioState) {
    useSystemFont();
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor({0, 0, 400, 200}, smoothCurve(32));
    theme(*rig.viewMan, *e);
    rig.vi.engineSet(rig.selectId, 6.5f);
    // Selects points 0, 3, 6 up to 30, eleven of the 32, so that the paint covers selected and
    // unselected points alike.
    for (int i = 0; i < 32; i += 3)
        e->selectPoint(i, true);
    auto context = scaledContext(400, 200);
    for (auto _ : ioState) {
        e->draw(context.get());
        // Reading the buffer keeps the compiler from treating the drawing as unused work.
        benchmark::DoNotOptimize(context->getBuffer()[1000]);
    }
    // The budget is only printed as a counter beside the time; going over it fails nothing.
    ioState.counters["budget_us"] = 1000;
}
BENCHMARK(WaveEditorPaint)->Unit(benchmark::kMicrosecond);

// Packs four characters with the first in the top byte, so "QXT2" gives 0x51585432. The text needs
// at least four characters. The uint8_t casts keep a character above 0x7F from spreading its sign
// over the other bytes.
PluginId code(const char *inText) {
    return (uint32_t(uint8_t(inText[0])) << 24) | (uint32_t(uint8_t(inText[1])) << 16) |
           (uint32_t(uint8_t(inText[2])) << 8) | uint32_t(uint8_t(inText[3]));
}

void WaveEditorDragToProduct(benchmark::State &ioState) {
    registerStubControls();
    registerEditors();
    // Uses a real audio manager in place of the rig, so a drag goes through the parameter write it
    // would make in the product. The manager is declared before the interface and the view manager
    // built on it, and therefore outlives both.
    Kestrel_AudioMan man(code("QXT2"));
    man.init();
    man.setSampleRate(48000.0);
    man.reset();
    guirig::ProductViewInterface vi(man);
    HeadlessViewMan viewMan(&vi);
    viewMan.getRegistry().registerControlTypes();
    auto *root = new StubPane(&viewMan, {0, 0, 600, 400});
    viewMan.addControl(root, nullptr);
    const AM_Rect bounds{10, 10, 210, 110};
    auto *e = dynamic_cast<AM_View_Multipoint *>(viewMan.getRegistry().createControl("MultiPoint", &bounds));
    root->addChildControl(e, -1, false);
    root->setEditMode(false);
    const ParamInfo *curve = vi.findParameter("OSC1", "Curve");
    e->setPortParameter(0, curve);
    // Point 2 of wave 0 at (0.5, 0): pressed, then dragged a pixel up and down.
    const float x = 115, y = 15 + (e->getCurve().pointY[0][2] + 1) * 50;
    if (!e->handleMouseDown(x, y, 0))
        ioState.SkipWithError("the point was not grabbed");
    float step = 1;
    for (auto _ : ioState) {
        // The step's sign flips each time, so every drag lands on another position than the one
        // before, y + 1 and then y - 1.
        e->handleMouseDrag(x, y + step, 0);
        step = -step;
    }
    e->handleMouseUp(x, y, 0);
    // The write alone: it holds the state lock for its whole length.
    using Clock = std::chrono::steady_clock;
    // Copied once after the drag, so that fetching the curve is not part of the measured write.
    const CurveOscCurveSet copy = e->getCurve();
    const auto start = Clock::now();
    constexpr int kWrites = 200;
    for (int i = 0; i < kWrites; ++i)
        man.setParameterValueComplex(curve->id, &copy, static_cast<int>(sizeof copy));
    // The mean over all the writes, which spreads the cost of reading the clock: 4000 µs in total
    // would show as 20.
    const double hold = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kWrites;
    ioState.counters["lock_hold_us"] = hold;
    ioState.counters["budget_us"] = 30;
}
BENCHMARK(WaveEditorDragToProduct)->Unit(benchmark::kMicrosecond);

void WaveStripTickWithRebuild(benchmark::State &ioState) {
    WaveEditors rig;
    AM_View_Multipoint *e = rig.editor({0, 0, 240, 120}, smoothCurve(12));
    const AM_Rect stripBounds{0, 130, 400, 30};
    auto *strip = rig.add<AM_View_MultiOrder>("MultiOrder", stripBounds);
    strip->attachClient(e);
    // Untimed ticks first, so that work left over from attaching the editor does not count in the
    // loop.
    for (int i = 0; i < 40; ++i)
        strip->timerTick();
    int slot = 0;
    for (auto _ : ioState) {
        // One slot is marked before each tick to give it a thumbnail to rebuild; the slot runs
        // from 0 to 15 and then starts again.
        strip->markSlotDirty(slot);
        slot = (slot + 1) % 16;
        strip->timerTick();
    }
    ioState.counters["budget_us"] = 100;
}
BENCHMARK(WaveStripTickWithRebuild)->Unit(benchmark::kMicrosecond);

void ScaleEditorPaint(benchmark::State &ioState) {
    WaveEditors rig;
    auto *scale = rig.add<AM_View_Scale4>("Scale4", {0, 0, 132, 68});
    theme(*rig.viewMan, *scale);
    auto context = scaledContext(132, 68);
    for (auto _ : ioState) {
        scale->draw(context.get());
        benchmark::DoNotOptimize(context->getBuffer()[100]);
    }
    ioState.counters["budget_us"] = 150;
}
BENCHMARK(ScaleEditorPaint)->Unit(benchmark::kMicrosecond);

// Four oscillators' editors and strips on one page: each tick the strips glide (restarted when
// they settle) and the whole page paints.
void WaveEditorsPageTick(benchmark::State &ioState) {
    useSystemFont();
    WaveEditors rig;
    std::vector<AM_View_Multipoint *> editors;
    std::vector<AM_View_MultiOrder *> strips;
    for (int n = 0; n < 4; ++n) {
        // Two columns 410 apart and two rows 250 apart. The last editor (n = 3) sits at 410, 250
        // and its strip ends at y = 485, so all of it fits the 820 x 490 page.
        const float left = static_cast<float>(n % 2) * 410, top = static_cast<float>(n / 2) * 250;
        AM_View_Multipoint *e = rig.editor({left, top, 400, 200}, smoothCurve(12));
        theme(*rig.viewMan, *e);
        auto *strip = rig.add<AM_View_MultiOrder>("MultiOrder", {left, top + 205, 400, 30});
        theme(*rig.viewMan, *strip);
        strip->boundsChanged();
        strip->attachClient(e);
        editors.push_back(e);
        strips.push_back(strip);
    }
    auto context = scaledContext(820, 490);
    const AM_Rect page{0, 0, 820, 490};
    rig.root->setVisible(true, -1, true);
    int tick = 0;
    for (auto _ : ioState) {
        for (AM_View_MultiOrder *strip : strips) {
            // Restarts the glide on ticks 0, 30, 60 and so on; without it later iterations would
            // paint strips at rest.
            if (tick % 30 == 0)
                strip->setVisible(true, -1, false);
            strip->timerTick();
        }
        ++tick;
        // Painted after the strips have ticked, so each frame shows the step just taken.
        rig.root->paint(context.get(), page, true, false, false);
        benchmark::DoNotOptimize(context->getBuffer()[5000]);
    }
    ioState.counters["budget_us"] = 10000;
}
BENCHMARK(WaveEditorsPageTick)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace waveeditorsbench
