// Mouse routing and the edit menu at the size of a full editor (1,000 controls), beside the budgets:
//   PressDragReleaseOnAKnob  a press, one drag move and the release on a knob bound to an
//                            automatable parameter: hit test, routing, undo record, host gestures
//                            (50 µs per event, 150 µs for the three; "per_event" is the figure);
//   DragMove                 one drag move while a knob tracks the mouse (10 µs);
//   FillEditMenu             the edit menu of a 4-port control with 70 modules (2 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

namespace guiinputbench {

namespace {

using benchsupport::budgetNs;

// A knob whose drag sets port 0 from the vertical distance.
class DragKnob : public guirig::StubKnob {
  public:
    static inline const PortDescriptor kFourPorts[] = {{0, "A", 3, guirig::kValueTypes},
                                                       {1, "B", 3, guirig::kValueTypes},
                                                       {2, "C", 3, guirig::kValueTypes},
                                                       {3, "D", 3, guirig::kValueTypes}};
    DragKnob(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : StubKnob(inViewMan, inBounds) {
        setup(0, 4, kFourPorts, 1, kListeners, 2, kColourSlots[0], 3, kGraphicSlots[0], false);
    }
    bool mouseDown(float, float inY, uint32_t) override {
        startY = inY;
        return true;
    }
    void mouseDrag(float, float inY, uint32_t) override {
        const float value = 50.0f + (inY - startY);
        setParameterValueFromUser(0, &value);
    }
    float startY = 0;
};

// 70 modules of 20 continuous automatable parameters.
std::vector<guirig::FakeViewInterface::Row> rows() {
    static std::vector<std::string> names;
    names.clear();
    names.reserve(70 * 21);
    std::vector<guirig::FakeViewInterface::Row> table;
    for (int m = 0; m < 70; ++m) {
        names.push_back("Mod" + std::to_string(m));
        const size_t module = names.size() - 1;
        for (int p = 0; p < 20; ++p) {
            names.push_back("P" + std::to_string(p));
            table.push_back({names[module].c_str(), names.back().c_str(), names.back().c_str(), k_float, 0,
                             100, 50, 0x4 | 0x1});
        }
    }
    return table;
}

struct Editor {
    guirig::FakeViewInterface vi{rows()};
    std::unique_ptr<guirig::HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    std::vector<DragKnob *> knobs;

    Editor() {
        viewMan = std::make_unique<guirig::HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 1000, 700});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        auto *rootView = new guirig::StubRootView(viewMan.get(), AM_Rect{0, 0, 1000, 700});
        root->addChildControl(rootView, -1, false);
        viewMan->setRootView(rootView);
        // Panes of 10 x 6 knobs, as in a full editor.
        for (int p = 0; p < 17; ++p) {
            const float px = static_cast<float>(p % 5) * 200.0f, py = static_cast<float>(p / 5) * 140.0f;
            auto *pane = new guirig::StubPane(viewMan.get(), AM_Rect{px, py, 200, 140});
            rootView->addChildControl(pane, -1, false);
            for (int k = 0; k < 60 && knobs.size() < 1000; ++k) {
                const float x = px + static_cast<float>(k % 10) * 20.0f,
                            y = py + static_cast<float>(k / 10) * 23.0f;
                auto *knob = new DragKnob(viewMan.get(), AM_Rect{x, y, 18, 18});
                pane->addChildControl(knob, -1, false);
                knob->setPortParameter(0, vi.getParameterInfo(static_cast<int>(knobs.size())));
                knobs.push_back(knob);
            }
        }
    }
    void play() { root->setEditMode(false); }
};

void PressDragReleaseOnAKnob(benchmark::State &ioState) {
    Editor editor;
    editor.play();
    const AM_Rect b = editor.knobs[777]->geometry().getBounds();
    const float x = b.x + 9, y = b.y + 9;
    float dy = 1;
    int presses = 0;
    for (auto _ : ioState) {
        editor.viewMan->handleMouseDown(x, y, 0);
        editor.viewMan->getInput().handleMouseMove(x, y + dy, 0, 0);
        editor.viewMan->getInput().handleMouseUp(x, y + dy, 0, 0);
        dy = dy > 20 ? 1 : dy + 1;
        // Every release keeps an undo step: the history is emptied now and then.
        if (++presses % 256 == 0) {
            editor.viewMan->getUndo().clear();
            editor.vi.gestures.clear();
            editor.vi.setCalls.clear();
        }
    }
    // Seconds per event (three per iteration).
    ioState.counters["per_event"] =
        benchmark::Counter(3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    budgetNs(ioState, 150e3);
}
BENCHMARK(PressDragReleaseOnAKnob)->Unit(benchmark::kMicrosecond);

void DragMove(benchmark::State &ioState) {
    Editor editor;
    editor.play();
    const AM_Rect b = editor.knobs[777]->geometry().getBounds();
    const float x = b.x + 9, y = b.y + 9;
    editor.viewMan->handleMouseDown(x, y, 0);
    float dy = 1;
    for (auto _ : ioState) {
        editor.viewMan->getInput().handleMouseMove(x, y + dy, 0, 0);
        dy = dy > 40 ? -40 : dy + 1;
        editor.vi.setCalls.clear();
    }
    editor.viewMan->getInput().handleMouseUp(x, y, 0, 0);
    budgetNs(ioState, 10e3);
}
BENCHMARK(DragMove)->Unit(benchmark::kMicrosecond);

void FillEditMenu(benchmark::State &ioState) {
    Editor editor;
    editor.viewMan->setEditMode(false);
    editor.viewMan->setEditMode(true);
    DragKnob *knob = editor.knobs[5];
    const float point[2] = {10, 10};
    for (auto _ : ioState) {
        editor.viewMan->getMenus().begin(knob, point, 0x7fffffff);
        knob->fillEditMenu(point, false);
        benchmark::DoNotOptimize(editor.viewMan->getMenus().getItemCount());
    }
    ioState.counters["items"] = editor.viewMan->getMenus().getItemCount();
    budgetNs(ioState, 2e6);
}
BENCHMARK(FillEditMenu)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guiinputbench
