// The GUI designer at GUI scale 2 on the drawing back end, beside budgets:
//   DesignerShowInspector    the inspector filled for a control with 16 colour slots and 20
//                            properties (rows cloned on the first call, bound on every) (2 ms);
//   DesignerTickPolling100   one editor tick in which 100 fields poll what they show and nothing
//                            changed (100 µs);
//   DesignerValidateGradient a main colour editor validating a gradient of 15 elements: info
//                            line, message 42 and 16 rows of channel fields bound (1 ms).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "gui/AM_Colour.h"
#include "gui/AM_PropertyRecords.h"
#include "gui/editors/AM_View_ColourView.h"
#include "gui/editors/AM_View_EditMenus.h"
#include "gui/editors/RegisterEditors.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"

#include <memory>
#include <string>

namespace designerbench {

namespace {

using benchsupport::budgetSeconds;

// The surface and scale sizes in Designer spell this factor as a literal 2 (2 * 800), so a change
// here must be made there too.
constexpr float kScale = 2.0f;

// A control with 16 colour slots and 20 float properties.
class WideControl : public AM_ViewControl {
  public:
    // One table shared by all instances; each constructor writes the same text again. setup() gets
    // the count 16 and only the address of the first name, so the names have to stay in one
    // contiguous block of 32-byte rows.
    static inline char kSlots[16][32] = {};
    WideControl(AM_ViewMan *inViewMan, const AM_Rect &inBounds) : AM_ViewControl(inViewMan, inBounds) {
        for (int i = 0; i < 16; ++i)
            std::snprintf(kSlots[i], sizeof kSlots[i], "Slot %d", i);
        setup(0, 0, nullptr, 0, nullptr, 16, kSlots[0], 0, nullptr, false);
    }
    // The records are given the addresses of this control's own values, so those addresses hold
    // only while the control lives. The names are static and stay valid after the call returns.
    // The writer counts what it adds, here 20.
    int getProperties(ControlProperty *outRecords) override {
        PropertyRecordWriter writer{outRecords, 0};
        static char names[20][16];
        for (int i = 0; i < 20; ++i) {
            std::snprintf(names[i], sizeof names[i], "value%d", i);
            writer.addFloat(names[i], &values[i], 0, 1, 0, 0.01f);
        }
        return writer.count;
    }
    float values[20] = {};
};

// The member order matters: viewMan is given the address of vi, so vi is declared first and
// destroyed after it. A bench adds its controls, binds them, and then calls start() once before
// timing.
struct Designer {
    guirig::FakeViewInterface vi;
    std::unique_ptr<guirig::HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    AM_AGG_Context context{2 * 800, 2 * 800};

    Designer() {
        registerEditors();
        viewMan = std::make_unique<guirig::HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 800, 800});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
        context.setScale(kScale, 2 * 800, 2 * 800);
        context.beginDraw();
    }
    // Without a parent the control goes under root. Bounds are given in root coordinates even for
    // nested controls: a row in the pane at x 400 is itself placed at x 400.
    template <class Control> Control *add(const AM_Rect &inBounds, AM_ViewControl *inParent = nullptr) {
        auto *control = new Control(viewMan.get(), inBounds);
        (inParent ? inParent : root)->addChildControl(control, -1, false);
        control->setVisible(true, -1, false);
        return control;
    }
    // Call this after the last add(), so that the timer chain is built over the complete tree. The
    // 25 ticks at the end run the first updates outside the timed loop.
    void start() {
        root->setEditMode(false);
        viewMan->getPaint().updateTimerChain();
        viewMan->setGUIScale(kScale);
        viewMan->context = &context;
        for (int i = 0; i < 25; ++i)
            viewMan->handleTimer();
    }
};

void DesignerShowInspector(benchmark::State &ioState) {
    Designer designer;
    auto *colours = designer.add<guirig::StubPane>({400, 0, 200, 400});
    colours->setName("*i*CtrlColours");
    designer.add<AM_View_EditMenus>({400, 0, 120, 14}, colours)->setName("*i*CtrlColour0");
    designer.add<AM_View_ColourView>({530, 0, 14, 14}, colours)->setName("*i*Ctrl_Co1");
    auto *props = designer.add<guirig::StubPane>({600, 0, 200, 600});
    props->setName("*i*CtrlProps");
    designer.add<AM_View_EditMenus>({600, 0, 120, 14}, props)->setName("*i*CtrlName");
    auto *control = designer.add<WideControl>({10, 10, 64, 64});
    for (int i = 0; i < 16; ++i) {
        // The colours run from 0x10203040 for slot 0 to 0x1020304f for slot 15, so no two slots
        // show the same one.
        auto *colour =
            new AM_Colour(designer.viewMan.get(), ("c" + std::to_string(i)).c_str(), 0x10203040u + i);
        designer.viewMan->getRegistry().addColour(colour);
        control->setColour(colour, i);
    }
    designer.start();
    control->showInspector(); // the rows are made once
    for (auto _ : ioState)
        control->showInspector();
    budgetSeconds(ioState, 2e-3);
}
BENCHMARK(DesignerShowInspector)->Unit(benchmark::kMicrosecond);

void DesignerTickPolling100(benchmark::State &ioState) {
    Designer designer;
    auto *target = designer.add<guirig::StubKnob>({10, 10, 28, 28});
    AM_Colour *colour = new AM_Colour(designer.viewMan.get(), "Face", 0x304050ffu);
    designer.viewMan->getRegistry().addColour(colour);
    target->setColour(colour, 0);
    // Nothing here writes to these values or to the text after binding, so every timed tick finds
    // them unchanged. The 25 entries match the fields of case 0, where i / 4 runs from 0 to 24.
    static int32_t fields[25] = {};
    static char text[32] = "Label text";
    for (int i = 0; i < 100; ++i) {
        // Four columns 100 apart and 25 rows 16 apart: the last field, i = 99, sits at x 700, y
        // 384 and still ends inside the 800 by 800 root. As i % 4 picks both column and kind, each
        // column holds one kind of field.
        auto *box = designer.add<AM_View_EditMenus>({400.0f + 100.0f * (i % 4), 16.0f * (i / 4), 96, 14});
        switch (i % 4) {
        case 0:
            box->bindValue(target, nullptr, &fields[i / 4], nullptr, 16, 0);
            break;
        case 1:
            box->showColourSlot(target, i % 2);
            break;
        case 2:
            box->showPort(target, 0);
            break;
        default:
            box->bindText(target, text, sizeof text, nullptr);
            break;
        }
    }
    designer.start();
    // Counts the edit fields that are really in the timer chain once start() has built it, so the
    // "fields" counter shows whether the tick covers all 100.
    int polled = 0;
    for (AM_ViewControl *member = designer.viewMan->getPaint().getTimerChain(); member;
         member = member->myNextTimer)
        polled += dynamic_cast<AM_View_EditMenus *>(member) != nullptr;
    for (auto _ : ioState)
        designer.viewMan->handleTimer();
    ioState.counters["fields"] = polled;
    budgetSeconds(ioState, 100e-6);
}
BENCHMARK(DesignerTickPolling100)->Unit(benchmark::kMicrosecond);

void DesignerValidateGradient(benchmark::State &ioState) {
    Designer designer;
    auto *pane = designer.add<guirig::StubPane>({0, 0, 300, 200});
    auto *editor = designer.add<AM_View_ColourView>({12, 36, 40, 40}, pane);
    editor->setMainEditor(true);
    designer.add<AM_View_EditMenus>({64, 36, 120, 14}, pane)->setName("*i*ColSlider_1_1");
    auto *gradient = new AM_Colour(designer.viewMan.get(), "Ramp", 0xff0000ffu);
    designer.viewMan->getRegistry().addColour(gradient);
    // Locations rise evenly from 1/15 to 15/15 = 1. The divisor is a literal, so a larger
    // kMaxGradientElements would push the last ones past 1. The shifted index gives each element
    // its own colour, up to 0x000effff for i = 14.
    for (int i = 0; i < AM_View_ColourView::kMaxGradientElements; ++i) {
        auto *element = new AM_Colour(designer.viewMan.get(), nullptr, 0x0000ffffu + (uint32_t(i) << 16));
        element->setElement(true);
        element->setLocation(float(i + 1) / 15.0f);
        gradient->addChild(element);
    }
    // The gradient is handed over with its elements already attached: the main colour and 15
    // elements make the 16 rows that validation binds.
    editor->setEditedColour(gradient);
    designer.start();
    editor->validateColourChange(); // the rows are made once
    for (auto _ : ioState)
        editor->validateColourChange();
    budgetSeconds(ioState, 1e-3);
}
BENCHMARK(DesignerValidateGradient)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace designerbench
