// The editor tick at the size of a full editor: 600 controls in nested panes (1000 x 700) at GUI
// scale 2 on the software context, beside the budgets:
//   TickTwentyKnobsAndADisplay  one tick with 20 knobs and one 400 x 200 display dirty (10 ms);
//   InvalidateEightSlotsInUse   one invalidation when all eight dirty slots hold rectangles (200 ns);
//   ControlInPoint              the topmost control under a point among 1,000 controls (20 µs).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <memory>
#include <vector>

#include "support/GuiRig.h"
#include "support/SoftwareContext.h"

namespace guitickbench {

namespace {

using benchsupport::budgetNs;

// A knob that draws a filled square, like a simple bitmap knob.
class FilledKnob : public guirig::StubKnob {
  public:
    using StubKnob::StubKnob;
    void draw(AM_Context *inContext) override {
        inContext->setColourPacked(0x406080ff);
        inContext->fillRectBlended(myGeometry.getBounds());
    }
};

struct Editor {
    SoftwareContext context{2000, 1400};
    std::unique_ptr<guirig::HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    std::vector<AM_ViewControl *> knobs;
    AM_ViewControl *display = nullptr;

    // Panes of 10 x 6 controls of 30 x 30 in a grid of 100 x 100 cells.
    explicit Editor(int inControls) {
        viewMan = std::make_unique<guirig::HeadlessViewMan>(nullptr);
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 1000, 700});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        const int panes = (inControls + 59) / 60;
        for (int p = 0; p < panes; ++p) {
            const float px = static_cast<float>(p % 5) * 200.0f, py = static_cast<float>(p / 5) * 140.0f;
            auto *pane = new guirig::StubPane(viewMan.get(), AM_Rect{px, py, 200, 140});
            root->addChildControl(pane, -1, false);
            for (int k = 0; k < 60 && static_cast<int>(knobs.size()) < inControls; ++k) {
                const float x = px + static_cast<float>(k % 10) * 20.0f,
                            y = py + static_cast<float>(k / 10) * 23.0f;
                auto *knob = new FilledKnob(viewMan.get(), AM_Rect{x, y, 18, 18});
                pane->addChildControl(knob, -1, false);
                knobs.push_back(knob);
            }
        }
        display = new FilledKnob(viewMan.get(), AM_Rect{300, 250, 400, 200});
        root->addChildControl(display, -1, false);
        root->setEditMode(false);
        viewMan->setGUIScale(2.0f);
        viewMan->context = &context;
        context.setScale(2.0f, 2000, 1400);
        for (int i = 0; i < 25; ++i)
            viewMan->handleTimer(); // past the scale countdown
    }
};

void TickTwentyKnobsAndADisplay(benchmark::State &ioState) {
    Editor editor(600);
    for (auto _ : ioState) {
        for (int i = 0; i < 20; ++i)
            editor.knobs[static_cast<size_t>(i * 29)]->invalidate();
        editor.display->invalidate();
        editor.viewMan->handleTimer();
    }
    budgetNs(ioState, 10e6);
}
BENCHMARK(TickTwentyKnobsAndADisplay)->Unit(benchmark::kMicrosecond);

void InvalidateEightSlotsInUse(benchmark::State &ioState) {
    Editor editor(600);
    for (int i = 0; i < 8; ++i) {
        const AM_Rect far{static_cast<float>(i) * 120.0f, 0, 10, 10};
        editor.viewMan->invalidate(&far);
    }
    const AM_Rect inside{0, 0, 5, 5};
    for (auto _ : ioState) {
        editor.viewMan->invalidate(&inside);
        benchmark::ClobberMemory();
    }
    budgetNs(ioState, 200);
}
BENCHMARK(InvalidateEightSlotsInUse);

void ControlInPoint(benchmark::State &ioState) {
    Editor editor(1000);
    float y = 0;
    for (auto _ : ioState) {
        y = y >= 690 ? 0 : y + 7;
        benchmark::DoNotOptimize(editor.root->getControlInPoint(505, y, false));
    }
    budgetNs(ioState, 20e3);
}
BENCHMARK(ControlInPoint)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guitickbench
