// Buttons, radio groups, value and info displays and the keyboard, time per operation beside its
// budget:
//   TargetPopup2500      a value display's modulation-target popup built over 2,500 parameters in
//                        70 modules, every module in use in one of four groups (2 ms);
//   InfoDisplayTickPaint one editor tick of the info display and its paint at rest, the preset
//                        name and a compatibility watermark in Vera (30 µs);
//   KeyboardPaint        the 720 × 108 keyboard at GUI scale 2 with ten held notes drawn from
//                        pressed-key graphics and the last note marked (0.5 ms);
//   RadioClickToEngine   a radio row click through the stand-in product's engine (10 µs).
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "gui/AM_GuiMessages.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/controls/AM_View_Keyboard.h"
#include "gui/controls/AM_View_Radio.h"
#include "gui/controls/RegisterControls.h"
#include "gui/windows/AM_AGG_Context.h"
#include "support/FakeViewInterface.h"
#include "support/GuiRig.h"
#include "support/ProductViewInterface.h"
#include "support/SoftwareContext.h"
#include "support/TestProductAudioMan.h"

#include <cstring>
#include <string>
#include <vector>

namespace guidisplaysbench {

namespace {

using benchsupport::budgetPerIteration;
using benchsupport::VeraFonts;

// Menus are built and closed without a choice; nothing is recorded.
class BenchViewMan : public guirig::HeadlessViewMan {
  public:
    using HeadlessViewMan::HeadlessViewMan;
    // Answering at once keeps the timed loop from waiting for a user. The items stay countable
    // afterwards, as TargetPopup2500 relies on.
    bool runPopupMenu(int inOpenAt) override { return false; }
};

// The interface passed in is kept by pointer, so each benchmark declares it before its Editor and
// it is destroyed after. The destructor body clears the installed factories while viewMan still
// exists, because members are destroyed only after that body has run.
struct Editor {
    explicit Editor(AM_View_Interface *inVi) : viewMan(inVi) {
        registerControls();
        viewMan.getRegistry().registerControlTypes();
        root = new guirig::StubPane(&viewMan, AM_Rect{0, 0, 800, 300});
        viewMan.addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    ~Editor() { AM_ControlRegistry::clearInstalledFactories(); }
    // T needs a constructor taking the view manager and a rectangle. The returned pointer is
    // borrowed: the control hangs under root and Editor never deletes it.
    template <class T> T *add(AM_Rect inBounds) {
        auto *control = new T(&viewMan, inBounds);
        root->addChildControl(control, -1, false);
        return control;
    }
    BenchViewMan viewMan;
    guirig::StubPane *root = nullptr;
};

// Running init() in the constructor means the product is already built when a ProductViewInterface
// takes it by reference.
struct BuiltProduct : testproduct::TestProductAudioMan {
    BuiltProduct() { init(); }
};

void TargetPopup2500(benchmark::State &state) {
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    static std::vector<std::string> names; // the rows keep pointers to the texts
    names.clear();
    // 2,640 slots cover the 70 module names and 2,500 parameter names. Pointers into the strings
    // are taken only after both filling loops, so no growth of the vector can move a text under
    // them. The vector is static and the function may run several times, hence the clear() first.
    names.reserve(70 * 2 + 2500);
    for (int m = 0; m < 70; ++m)
        names.push_back("Mod" + std::to_string(m));
    for (int p = 0; p < 2500; ++p)
        names.push_back("P" + std::to_string(p));
    // Integer division spreads the parameters over the modules in contiguous runs of 35 or 36: p =
    // 35 gives 2450 / 2500 = 0, p = 36 gives 2520 / 2500 = 1, and p = 2499 gives 69. Parameter
    // names start at index 70, behind the module names.
    for (int p = 0; p < 2500; ++p)
        rows.push_back({names[static_cast<size_t>(p * 70 / 2500)].c_str(), names[70 + static_cast<size_t>(p)].c_str(),
                        names[70 + static_cast<size_t>(p)].c_str(), k_float, 0, 100, 0, 0x4});
    guirig::FakeViewInterface vi(rows);
    // The default rows bring modules of their own, so the prefix test limits the change to the
    // generated ones. The group comes from the interface's index m, not from the number in the
    // module's name.
    for (int m = 0; m < vi.getNumModules(); ++m)
        if (ModuleInfo *record = vi.getModuleInfo(m); record && std::strncmp(record->shortName, "Mod", 3) == 0)
            record->group = ModuleGroup::kInUse | (m % 4);
    Editor editor(&vi);
    auto *display = editor.add<AM_View_Display>({10, 10, 90, 14});
    display->setPortParameter(AM_View_Display::kValuePort, vi.findParameter("PCore", "MT11"));
    editor.root->setEditMode(false);
    // The point (20, 15) lies inside the display's bounds, x 10 to 100 and y 10 to 24, so each
    // iteration is a click on the control.
    for (auto _ : state)
        benchmark::DoNotOptimize(display->mouseDown(20, 15, 0));
    state.counters["items"] = editor.viewMan.getMenus().getItemCount();
    // The budget is passed in seconds, so 2e-3 is 2 ms.
    budgetPerIteration(state, 2e-3, "per_popup");
}
BENCHMARK(TargetPopup2500)->Unit(benchmark::kMicrosecond);

void InfoDisplayTickPaint(benchmark::State &state) {
    // Nothing reads this variable; it is held for its lifetime. Being declared first, it is
    // destroyed last, after the editor and the context that draw text.
    VeraFonts fonts;
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    rows.push_back({"Master", "Vers", "Version", k_int, 0, 1, 0, 0});
    guirig::FakeViewInterface vi(rows);
    Editor editor(&vi);
    auto *info = editor.add<AM_View_InfoDisplay>({0, 0, 200, 24});
    info->setPortParameter(AM_View_InfoDisplay::kModePort, vi.findParameter("Master", "Vers"));
    info->setColour(editor.viewMan.getRegistry().findColourNamed("grey"), 0);
    info->setColour(editor.viewMan.getRegistry().findColourNamed("white"), 2);
    // The message is sent once, before the loop, so the name's arrival is not timed. The cast only
    // satisfies the parameter type: the text is a string literal and must not be written to.
    info->receive(nullptr, AM_Message_PresetNameChanged, 0, const_cast<char *>("Warm Evolving Pad"));
    AM_AGG_Context context(200, 24);
    context.beginDraw();
    for (auto _ : state) {
        info->timerTick();
        info->draw(&context);
    }
    budgetPerIteration(state, 30e-6, "per_tick");
}
BENCHMARK(InfoDisplayTickPaint);

void KeyboardPaint(benchmark::State &state) {
    std::vector<guirig::FakeViewInterface::Row> rows = guirig::FakeViewInterface::defaultRows();
    rows.push_back({"Kb", "Key", "Last Key", k_meter, 0, 127, 60, 0});
    rows.push_back({"Kb", "Held", "KeyPressed", 0x104, 0, 16, 0, 0});
    guirig::FakeViewInterface vi(rows);
    StubGraphic white("key_white", 0x5090e0ffu), black("key_black", 0xe06030ffu); // outlive the keyboard
    Editor editor(&vi);
    auto *keyboard = editor.add<AM_View_Keyboard>({0, 0, 720, 108});
    keyboard->setPortParameter(AM_View_Keyboard::kKeyMeter, vi.findParameter("Kb", "Key"));
    keyboard->setPortParameter(AM_View_Keyboard::kKeyPressed, vi.findParameter("Kb", "Held"));
    keyboard->setColour(editor.viewMan.getRegistry().findColourNamed("white"), 0);
    keyboard->setColour(editor.viewMan.getRegistry().findColourNamed("black"), 1);
    white.setWidth(20);
    white.setHeight(108);
    black.setWidth(13);
    black.setHeight(70);
    // Pitches 0 to 11 go to graphic slots 4 to 15, and the two graphics are shared: pitch 1 puts
    // the black one in slot 5, pitch 2 the white one in slot 6.
    for (int p = 0; p < 12; ++p) {
        const bool isBlack = p == 1 || p == 3 || p == 6 || p == 8 || p == 10;
        keyboard->setGraphic(isBlack ? &black : &white, 4 + p);
    }
    // One bit per note, eight notes to a byte, low bit first: note 61 sets bit 5 of byte 7.
    // Sixteen bytes hold 128 notes and the seventeenth stays zero.
    char held[17] = {};
    for (const int n : {36, 40, 43, 48, 52, 55, 61, 66, 70, 84})
        held[n / 8] = static_cast<char>(held[n / 8] | (1 << (n % 8)));
    vi.setParameter(vi.findParameter("Kb", "Held")->id, held);
    // The bits were written to the interface, not to the keyboard, so a tick comes before the
    // first paint to give the keyboard a turn to read them.
    keyboard->timerTick();
    // The buffer is the 720 × 108 keyboard times the scale of 2; a change to one needs a change to
    // the other.
    AM_AGG_Context context(1440, 216);
    context.setScale(2.0f);
    context.beginDraw();
    for (auto _ : state)
        keyboard->draw(&context);
    budgetPerIteration(state, 0.5e-3, "per_paint");
}
BENCHMARK(KeyboardPaint)->Unit(benchmark::kMicrosecond);

void RadioClickToEngine(benchmark::State &state) {
    // Each object refers to the one before it: the interface to the product, the editor to the
    // interface. Destruction in reverse order keeps those references valid.
    BuiltProduct audioMan;
    guirig::ProductViewInterface vi(audioMan);
    Editor editor(&vi);
    auto *radio = editor.add<AM_View_Radio>({0, 0, 30, 80});
    radio->setPortParameter(0, vi.findParameter("Tone", "Wave"));
    radio->setPortParameter(1, vi.findParameter("Tone", "Drone"));
    editor.root->setEditMode(false);
    float y = 10;
    for (auto _ : state) {
        radio->mouseDown(10, y, 0);
        // From 10 the next click is at 60, and from 60 it is back at 10, both inside the 80-unit
        // height.
        y = y > 40 ? 10 : 60; // the Wave row, then the Drone row
        // The interface records the calls made through it; emptying the record each time keeps it
        // from growing with the iteration count.
        vi.setCalls.clear();
    }
    budgetPerIteration(state, 10e-6, "per_click");
}
BENCHMARK(RadioClickToEngine);

} // namespace

} // namespace guidisplaysbench
