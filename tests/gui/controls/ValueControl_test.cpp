// What the slider, the meter and both knobs share through their common base: port 0's range and
// value, the double click back to the default, the own edit menu's first switch and the learn
// command of the own menu; and the drag-speed tables the knobs and pads read.

#include "SliderRig.h"

#include "gui/controls/AM_View_Knob.h"
#include "gui/controls/AM_View_Rec_Knob.h"
#include "gui/controls/ControlMenuCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace valuecontroltest {

using sliderrig::ControlsEditor;
using sliderrig::ControlsViewInterface;

namespace {

// Puts four control types through one sequence of checks, with the differences between them held
// as data. Each row supplies a factory, functions that read the value and the first switch back,
// the parameter to bind and what the type is expected to do. The first test builds a new editor
// for each row, binds port 0, then sets a value, double clicks and sends menu commands, in that
// order. The second test stands apart and calls the static speed functions without an editor.
struct ValueCase {
    const char *type;
    std::function<AM_ViewControl *(ControlsEditor &)> make;
    std::function<float(AM_ViewControl *)> value;
    const char *module;
    const char *key;
    bool doubleClickResets;                            // a meter is read-only
    bool learns;                                       // the own menu's learn command reaches the manager
    std::function<bool(AM_ViewControl *)> firstSwitch; // null: no switch of its own
};

// Returns the base pointer so that each instantiation has the same signature and fits the table's
// make field.
template <class T> AM_ViewControl *addTo(ControlsEditor &ioEditor) {
    return ioEditor.add<T>({10, 10, 40, 40});
}

// The readers cast to the row's own type and use the result unchecked, so they must only be given
// a control that the same row's factory made.
std::vector<ValueCase> valueCases() {
    return {
        {"Slider", addTo<AM_View_Slider>,
         [](AM_ViewControl *c) { return dynamic_cast<AM_View_Slider *>(c)->getSliderValue(); }, "PCore",
         "ML11", true, true,
         [](AM_ViewControl *c) { return dynamic_cast<AM_View_Slider *>(c)->isVertical(); }},
        {"Meter", addTo<AM_View_Meter>,
         [](AM_ViewControl *c) { return dynamic_cast<AM_View_Meter *>(c)->getMeterValue(); }, "Mtr", "Lvl",
         false, false, [](AM_ViewControl *c) { return dynamic_cast<AM_View_Meter *>(c)->isVertical(); }},
        {"Knob", addTo<AM_View_Knob>,
         [](AM_ViewControl *c) { return dynamic_cast<AM_View_Knob *>(c)->getKnobValue(); }, "PCore", "ML11",
         true, true, nullptr},
        {"Rec_Knob", addTo<AM_View_Rec_Knob>,
         [](AM_ViewControl *c) { return dynamic_cast<AM_View_Rec_Knob *>(c)->getKnobValue(); }, "PCore",
         "ML11", true, false, nullptr},
    };
}

} // namespace

TEST(ValueControls, PortZeroValueDoubleClickSwitchAndLearnAsEachTypeHasThem) {
    for (const ValueCase &c : valueCases()) {
        // A new interface and editor for each row keep the list of learned ids from carrying over
        // to the next type.
        ControlsViewInterface vi;
        ControlsEditor editor(&vi);
        AM_ViewControl *control = c.make(editor);
        const ParamInfo *info = editor.param(c.module, c.key);
        ASSERT_NE(info, nullptr) << c.type;
        control->setPortParameter(0, info);
        ASSERT_EQ(control->getParamInfo(0), info) << c.type;

        float set = 0.75f;
        control->setParameterValue(0, &set);
        EXPECT_FLOAT_EQ(c.value(control), 0.75f) << c.type;
        // The point lies inside the 40 by 40 control at 10, 10. The meter must still read 0.75
        // afterwards, the others their parameter's default.
        control->mouseDoubleClick(20, 20, 0);
        EXPECT_FLOAT_EQ(c.value(control), c.doubleClickResets ? info->defaultValue : 0.75f) << c.type;

        AM_PopupMenuItem own{"x", 0, AM_Menu::ownCode(1), nullptr, 0};
        // An empty std::function throws when called, so rows without a switch skip this. The state
        // is read first because the check is for a change, whatever the starting position.
        if (c.firstSwitch) {
            const bool before = c.firstSwitch(control);
            EXPECT_TRUE(control->handleMenuCommand(nullptr, AM_Menu::kEditMenuId, 1, &own)) << c.type;
            EXPECT_NE(c.firstSwitch(control), before) << c.type;
        }

        AM_PopupMenuItem learn{"x", 0, AM_Menu::ownCode(AM_Menu::kMidiLearn), nullptr, 0};
        control->handleMenuCommand(nullptr, 0, 1, &learn);
        // Compares the whole list, so an id recorded twice fails as well as a missing one.
        EXPECT_EQ(editor.viewMan->learned, c.learns ? std::vector<int32_t>{info->id} : std::vector<int32_t>{})
            << c.type;
        // The same item with index 0 means that the menu closed without a choice. That counts as
        // handled even for the types that do not learn.
        EXPECT_TRUE(control->handleMenuCommand(nullptr, 0, 0, &learn)) << c.type << ": nothing chosen";
    }
}

namespace {

// Dial and knob need separate columns because they differ from 191 to 320, where the dial gives 3
// and the knob 4, and for NaN.
struct SpeedRow {
    float range;
    float dial; // the radius dial's angle speed
    float knob; // the knob's drag step
};

} // namespace

TEST(RangeSteps, EachTableFollowsItsBoundsAndARangeThatIsNoNumberTakesTheLastStep) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The values sit on both sides of each step: 75 still gives 1 while 74.9 gives 0.4, and 8
    // gives 0.2 while 7.9 gives 0.04. Comparisons with NaN are false, so it falls through to
    // whatever a function returns last: 0.04 for the dial, 1 for the knob.
    const SpeedRow rows[] = {
        {321, 4, 4},     {320, 3, 4},          {191, 3, 4},         {190, 2, 2},      {131, 2, 2},
        {130, 1, 1},     {75, 1, 1},           {74.9f, 0.4f, 0.4f}, {16, 0.4f, 0.4f}, {15.9f, 0.2f, 0.2f},
        {8, 0.2f, 0.2f}, {7.9f, 0.04f, 0.04f}, {nan, 0.04f, 1},
    };
    for (const SpeedRow &r : rows) {
        EXPECT_FLOAT_EQ(AM_View_RadiusDial::speedFor(r.range), r.dial) << r.range;
        EXPECT_FLOAT_EQ(AM_View_Knob::dragStepFor(r.range), r.knob) << r.range;
    }
    EXPECT_FLOAT_EQ(AM_View_MetaXY::speedFor(nan), 0.04f);
    // The second argument makes no difference for NaN: both calls must give 1, like the plain
    // knob.
    EXPECT_FLOAT_EQ(AM_View_Rec_Knob::dragStepFor(nan, 0x1), 1.0f);
    EXPECT_FLOAT_EQ(AM_View_Rec_Knob::dragStepFor(nan, 0), 1.0f);
}

} // namespace valuecontroltest
