// Sliders, meters, pads and dials, time per operation beside its budget:
//   MeterTick64          a tick of 64 meters whose values and blobs did not change (32 level meters,
//                        16 marker and 16 surround blobs, polled as the timer chain does) (50 µs);
//   MarkerPaint8         a meter's eight markers painted at GUI scale 2 on the drawing back end (20 µs);
//   SliderDragEvent      one drag event through the view manager into the stand-in product's engine
//                        (10 µs);
//   XYWizard             the pad's "Filters" assignment on a product of four filter modules: eight
//                        rows written through the parameter manager, twelve slots cleared (1 ms);
//   SnapshotRebind600    a snapshot dial's selection that moves 600 bound ports to another snapshot
//                        (0.5 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "gui/AM_Colour.h"
#include "gui/controls/AM_View_Dials.h"
#include "gui/controls/AM_View_Meter.h"
#include "gui/controls/AM_View_Slider.h"
#include "gui/controls/AM_View_XY.h"
#include "gui/controls/RegisterControls.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace guimetersbench {

namespace {

using benchsupport::budgetPerIteration;

// A headless editor with the real controls over a view interface.
struct Editor {
    // The control factories are installed before the registry registers its types, and the root is
    // added and shown before a benchmark attaches controls to it.
    explicit Editor(AM_View_Interface *inVi) : viewMan(inVi) {
        registerControls();
        viewMan.getRegistry().registerControlTypes();
        root = new guirig::StubPane(&viewMan, AM_Rect{0, 0, 1000, 1000});
        viewMan.addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    // The factories are installed statically, outside this object, so they are cleared here for
    // the next benchmark's editor to install its own. This body runs before viewMan is destroyed.
    ~Editor() {
        AM_ControlRegistry::clearInstalledFactories();
        AM_ControlRegistry::clearInstalledGraphicFactories();
    }
    // Builds a control on this editor's view manager and hangs it under the root. Callers use the
    // returned pointer without deleting it.
    template <class T> T *add(AM_Rect inBounds) {
        auto *control = new T(&viewMan, inBounds);
        root->addChildControl(control, -1, false);
        return control;
    }
    guirig::HeadlessViewMan viewMan;
    guirig::StubPane *root = nullptr;
};

// The fake's rows plus the blobs the meters read and a block of parameters for snapshots.
std::vector<guirig::FakeViewInterface::Row> meterRows() {
    // The rows are given c_str() pointers into these strings, so the list is static and outlives
    // the call.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 700; ++i)
            out.push_back("P" + std::to_string(i));
        return out;
    }();
    auto rows = guirig::FakeViewInterface::defaultRows();
    // The 12 here matches the 12 bytes that MarkerPaint8 copies into this parameter's block.
    rows.push_back({"Mtr", "Multi", "Markers", 0x104, 0, 12, 0, 0});
    rows.push_back({"Mtr", "Surr", "Surround", 0x104, 0, 8, 0, 0});
    // The block is appended in order without gaps, so the id of P0 plus n is the id of Pn.
    // SnapshotRebind600 computes its ids that way.
    for (const std::string &key : keys)
        rows.push_back({"Many", key.c_str(), key.c_str(), k_float, 0, 100, 0, 0x4});
    return rows;
}

void MeterTick64(benchmark::State &state) {
    guirig::FakeViewInterface vi(meterRows());
    Editor editor(&vi);
    std::vector<AM_View_Meter *> meters;
    for (int i = 0; i < 64; ++i) {
        // Eight meters to a row: meter 10 sits in column 2 of row 1, at x = 220, y = 20.
        auto *meter = editor.add<AM_View_Meter>(
            {static_cast<float>(i % 8) * 110, static_cast<float>(i / 8) * 20, 103, 16});
        // The port depends on the index: meter 10 reads a level on port 0, meter 40 the markers on
        // port 1, meter 50 the surround blob on port 2.
        if (i < 32)
            meter->setPortParameter(0, vi.findParameter("Osc1", "Level"));
        else
            meter->setPortParameter(i < 48 ? 1 : 2, vi.findParameter("Mtr", i < 48 ? "Multi" : "Surr"));
        meters.push_back(meter);
    }
    editor.root->setEditMode(false);
    // Nothing writes a value between ticks, which keeps the meters on their unchanged path. One
    // iteration ticks all 64, so the budget leaves about 0.78 µs for each.
    for (auto _ : state)
        for (AM_View_Meter *meter : meters)
            meter->timerTick();
    budgetPerIteration(state, 50e-6, "per_tick");
}
BENCHMARK(MeterTick64);

void MarkerPaint8(benchmark::State &state) {
    guirig::FakeViewInterface vi(meterRows());
    Editor editor(&vi);
    auto *meter = editor.add<AM_View_Meter>({0, 0, 103, 16});
    const char *names[8] = {"red", "green", "blue", "yellow", "orange", "white", "grey", "trans red"};
    // The eight marker colours go into slots 2 to 9.
    for (int i = 0; i < 8; ++i)
        meter->setColour(editor.viewMan.getRegistry().findColourNamed(names[i]), 2 + i);
    meter->setPortParameter(1, vi.findParameter("Mtr", "Multi"));
    const int id = vi.idOf("Mtr", "Multi");
    const uint8_t bytes[12] = {10, 40, 70, 100, 130, 160, 190, 220, 254, 0, 0, 0};
    // The block is exposed as const, hence the cast; it must hold at least 12 bytes. The tick that
    // follows lets the meter poll the new bytes before the first paint.
    std::memcpy(const_cast<char *>(vi.blockOf(id).data()), bytes, sizeof bytes);
    meter->timerTick();
    // The meter's 103 × 16 units at scale 2 fill exactly 206 × 32 pixels.
    AM_AGG_Context context(206, 32);
    context.setScale(2.0f);
    context.beginDraw();
    for (auto _ : state)
        meter->draw(&context);
    budgetPerIteration(state, 20e-6, "per_paint");
}
BENCHMARK(MarkerPaint8);

struct BuiltProduct : testproduct::TestProductAudioMan {
    // Initialising in the constructor means the product is ready before a view interface is built
    // over it.
    BuiltProduct() { init(); }
};

// The product, the interface and the editor are declared in order of dependence, so they are
// destroyed in reverse and none outlives what it refers to.
void SliderDragEvent(benchmark::State &state) {
    BuiltProduct audioMan;
    guirig::ProductViewInterface vi(audioMan);
    Editor editor(&vi);
    auto *slider = editor.add<AM_View_Slider>({10, 10, 24, 103});
    slider->setPortParameter(0, vi.findParameter("Tone", "Level"));
    editor.root->setEditMode(false);
    // The press lands inside the slider and comes before the loop, so each timed move is a drag
    // rather than a hover.
    editor.viewMan.handleMouseDown(20, 60, 0);
    float y = 60;
    float direction = -1;
    for (auto _ : state) {
        y += direction;
        // The pointer moves one unit per event and turns at -41 and 161. It thus also leaves the
        // slider, which spans 10 to 113.
        if (y < -40 || y > 160)
            direction = -direction;
        editor.viewMan.getInput().handleMouseMove(20, y, 0, 0);
    }
    editor.viewMan.getInput().handleMouseUp(20, y, 0, 0);
    budgetPerIteration(state, 10e-6, "per_event");
}
BENCHMARK(SliderDragEvent);

// A filter of the full product as the wizard sees it: resonance and cutoff.
class FilterModule : public AM_AudioObject {
  public:
    // Supplies just the parameter side of a filter; its process function is empty, so no audio
    // work is involved.
    explicit FilterModule(const char *inName) : AM_AudioObject(nullptr, inName) {
        setup(AM_Type_AudioModule, 2, 2, 0, 0);
    }
    int getVoiceStateSize() override { return 16; }
    // The two parameter values are floats at the start of myData and take 8 of these 16 bytes.
    int getDataSize() override { return 16; }
    const ParamInfo *getParamInfo(int inIndex) override {
        // Static rows keep the returned pointers valid after the call. An index other than 0 or 1
        // yields null, as it does for the value address.
        static constexpr ParamInfo kRows[2] = {
            paramRow(0, {.key = "Res",
                         .name = "Res",
                         .type = k_float,
                         .max = 100,
                         .def = 20,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable}),
            paramRow(1, {.key = "Cut",
                         .name = "Cut",
                         .type = k_float,
                         .max = 127,
                         .def = 64,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable})};
        return inIndex >= 0 && inIndex < 2 ? &kRows[inIndex] : nullptr;
    }
    void *getParamValueAddress(int inIndex) override {
        return inIndex >= 0 && inIndex < 2 ? static_cast<float *>(myData) + inIndex : nullptr;
    }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *, int *, ModuleProcessContext *, AM_RenderContext *) {}
};

struct FilterProduct : testproduct::TestProductAudioMan {
    // init() runs in this constructor, where virtual calls already reach the buildCircuit below;
    // from a base constructor they would not.
    FilterProduct() { init(); }
    void buildCircuit() override {
        TestProductAudioMan::buildCircuit();
        for (const char *name : {"VCF1: Filter 1", "VCF2: Filter 2", "VCF3: Filter 3", "VCF4: Filter 4"})
            addModule(new FilterModule(name));
    }
};

void XYWizard(benchmark::State &state) {
    FilterProduct audioMan;
    // The copy needs room for nine bytes, the terminator included, and is made before the view
    // interface is built.
    std::strcpy(audioMan.getPluginInfo()->productName, "Kestrel2");
    guirig::ProductViewInterface vi(audioMan);
    // These short names are the part of the module names before the colon.
    for (const char *m : {"VCF1", "VCF2", "VCF3", "VCF4"})
        vi.setModuleInUse(m, true);
    Editor editor(&vi);
    auto *pad = editor.add<AM_View_XY>({0, 0, 167, 167});
    pad->setPortParameter(0, vi.findParameter("PCore", "X_1"));
    pad->setPortParameter(1, vi.findParameter("PCore", "Y_1"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(pad->runWizard(1000));
        // The fake's call log is emptied after each run so that it does not grow with the
        // iteration count; this small cost is inside the timing.
        vi.setCalls.clear();
    }
    budgetPerIteration(state, 1e-3, "per_run");
}
BENCHMARK(XYWizard)->Unit(benchmark::kMicrosecond);

void SnapshotRebind600(benchmark::State &state) {
    guirig::FakeViewInterface vi(meterRows());
    Editor editor(&vi);
    auto *dial = editor.add<AM_View_SnapshotDial>({0, 0, 129, 129});
    const int first = vi.idOf("Many", "P0");
    // 60 table parameters, snapshot k of parameter p at p + 60k; ten controls on each.
    for (int e = 0; e < 60; ++e) {
        // Entry 5 pairs P5 with P65, its place in snapshot 1; snapshot 2 then lies at P125.
        dial->addEntry(first + e, first + e + 60);
        for (int c = 0; c < 10; ++c) {
            auto *knob = editor.add<guirig::StubKnob>(
                {200.0f + static_cast<float>(c) * 30, static_cast<float>(e) * 10, 28, 28});
            // All 600 knobs start on the base parameters P0 to P59, so the first selection has to
            // move them too.
            knob->setPortParameter(0, vi.getParameterInfo(first + e));
        }
    }
    int snapshot = 1;
    for (auto _ : state) {
        dial->selectSnapshot(snapshot);
        // Alternating between 1 and 2 gives every selection ports to move; choosing the same
        // snapshot again would leave them where they are.
        snapshot = snapshot == 1 ? 2 : 1;
    }
    budgetPerIteration(state, 0.5e-3, "per_selection");
}
BENCHMARK(SnapshotRebind600)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace guimetersbench
