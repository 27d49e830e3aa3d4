// The value display: iterate steps through a list and wraps, the wheel stops at the ends,
// invisibleDefault hides the default, a client pane follows the chosen entry, the modulation-target
// popup groups in-use modules and ticks "none", a drag copies the value along equal displays, the
// script keys. Faults look like a layer beyond the pane, a target in a module that is not in use,
// an entry read past the list.

#include "gui/controls/SwitchRig.h"

#include "gui/controls/AM_View_Pane.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace displaytest {

using namespace switchrig;

namespace {

// A scene holds one view interface and one editor, and its helper binds a new display's value port
// to a parameter named by module and key. Values reach a display from two sides: the user's
// through mouse calls, the engine's through engineSet. Results are read back from the view
// interface, the shown text or the client pane. For popups a test sets the view manager's choices
// before the press, because the menu opens and is answered within mouseDown; the items offered
// stay in menus.
struct DisplayScene {
    AM_View_Display *display(const char *inModule, const char *inKey, AM_Rect inBounds = {10, 10, 64, 12}) {
        auto *d = editor.add<AM_View_Display>(inBounds);
        d->setPortParameter(AM_View_Display::kValuePort, editor.param(inModule, inKey));
        return d;
    }
    // Declared before editor, so it is still there when the editor and its displays are destroyed.
    SwitchViewInterface vi;
    SwitchEditor editor{&vi};
};

TEST(Display, IterateStepsThroughAFiveEntryListAndWraps) {
    DisplayScene s;
    AM_View_Display *d = s.display("Sw", "Five");
    d->setIterate(true);
    s.editor.play();
    const int id = s.vi.idOf("Sw", "Five");
    std::vector<float> seen;
    for (int click = 0; click < 6; ++click) {
        EXPECT_TRUE(d->mouseDown(20, 15, 0));
        seen.push_back(s.vi.valueOf(id));
    }
    // The entries are 0 to 4. The first click goes from 0 to 1, the fifth from 4 back to 0, and
    // the sixth shows that stepping goes on after the wrap.
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 0, 1}));
    d->mouseDoubleClick(20, 15, 0);
    EXPECT_EQ(s.vi.valueOf(id), 2.0f) << "a double-click steps as a click";
}

TEST(Display, TheWheelStopsAtTheLastEntryAndStepsDownByOne) {
    DisplayScene s;
    AM_View_Display *d = s.display("Sw", "Five");
    const int id = s.vi.idOf("Sw", "Five");
    s.vi.engineSet(id, 4.0f);
    s.vi.setCalls.clear();
    d->mouseWheel(20, 15, 0, 1);
    EXPECT_TRUE(s.vi.setCalls.empty()) << "nothing above the last entry";
    // The size of a wheel movement does not count, just its direction: -3 takes the value from 4
    // to 3.
    d->mouseWheel(20, 15, 0, -3);
    EXPECT_EQ(s.vi.valueOf(id), 3.0f);
    d->mouseWheel(20, 15, 0, -1);
    EXPECT_EQ(s.vi.valueOf(id), 2.0f);
}

TEST(Display, InvisibleDefaultDrawsNothingAtTheDefault) {
    DisplayScene s;
    AM_View_Display *d = s.display("Sw", "Five");
    s.vi.texts[s.vi.idOf("Sw", "Five")] = {"Sine", "Saw", "Square", "Noise", "Pulse"};
    // display() bound the port before the texts existed, so the port is bound again with them in
    // place.
    d->setPortParameter(AM_View_Display::kValuePort, s.editor.param("Sw", "Five"));
    d->setInvisibleDefault(true);
    {
        TextContext context(100, 40);
        context.beginDraw();
        d->draw(&context);
        EXPECT_TRUE(context.texts.empty());
    }
    // Entries count from 0, so the value 2 shows the third text.
    s.vi.engineSet(s.vi.idOf("Sw", "Five"), 2.0f);
    TextContext context(100, 40);
    context.beginDraw();
    d->draw(&context);
    ASSERT_EQ(context.texts.size(), 1u);
    EXPECT_EQ(context.texts[0].text, "Square");
}

TEST(Display, AClientPaneShowsTheChosenLayerWhenItHasIt) {
    DisplayScene s;
    auto *pane = s.editor.add<AM_View_Pane>({100, 100, 80, 80});
    // The loop adds layers up to four whatever number a new pane starts with. Layers 0 to 3 then
    // exist.
    while (pane->getNumLayers() < 4)
        pane->addLayer();
    ASSERT_EQ(pane->getNumLayers(), 4);
    AM_View_Display *d = s.display("Mod1", "Long");
    d->setClientPane(pane);
    s.editor.play();
    // Menu items count from 1 and entries from 0, so the third item gives entry 2.
    s.editor.viewMan->choices = {"#3"}; // entry 2
    d->mouseDown(20, 15, 0);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    EXPECT_EQ(s.vi.valueOf(s.vi.idOf("Mod1", "Long")), 2.0f);
    // The parameter takes the value 7 in any case, but the pane has no layer 7 and must stay on
    // layer 2 rather than go past its last one.
    s.editor.viewMan->choices = {"#8"}; // entry 7: no such layer
    d->mouseDown(20, 15, 0);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    EXPECT_EQ(s.vi.valueOf(s.vi.idOf("Mod1", "Long")), 7.0f);
    s.vi.engineSet(s.vi.idOf("Mod1", "Long"), 1.0f);
    EXPECT_EQ(pane->getCurrentLayer(), 1) << "an engine value moves the pane too";
}

TEST(Display, ATargetDisplayShowsNoneAndTicksItInItsPopup) {
    DisplayScene s;
    AM_View_Display *d = s.display("PCore", "MT11");
    EXPECT_STREQ(d->shownText(), "none");
    d->mouseDown(20, 15, 0);
    ASSERT_FALSE(s.editor.viewMan->menus.empty());
    EXPECT_EQ(s.editor.viewMan->menus.back().front(), "none");
    EXPECT_EQ(s.editor.viewMan->openedAt.back(), 1) << "opened at the ticked none";
}

TEST(Display, TheTargetPopupGroupsInUseModulesAndLeavesHiddenRowsOut) {
    DisplayScene s;
    // The group field joins a flag and a number: kInUse marks the module as used, the low part
    // says which group it belongs to. Osc1 is in group 0, so the number alone could not tell it
    // from a module without the flag.
    s.vi.module("Osc1")->group = ModuleGroup::kInUse | 0;
    s.vi.module("Env1")->group = ModuleGroup::kInUse | 1;
    s.vi.module("Mod1")->group = 0; // grouped, not in use
    AM_View_Display *d = s.display("PCore", "MT11");
    s.editor.viewMan->choices = {"Osc1/Osc1 Volume"};
    d->mouseDown(20, 15, 0);
    ASSERT_EQ(s.editor.viewMan->menus.size(), 1u);
    // Each module in use gets a separator, a heading with its short name, and then its parameters.
    // Mod1 has group 0 without the flag and appears nowhere.
    EXPECT_EQ(s.editor.viewMan->menus[0],
              (std::vector<std::string>{"none", "-", "Osc1", "Osc1 Pitch", "Osc1 Volume", "-", "Env1", "Env1 Pitch",
                                        "Env1 Volume", "Env1 No Undo"}));
    const int volume = s.vi.idOf("Osc1", "Vol");
    // A target parameter stores the id of the chosen parameter as a float, not the position of the
    // menu row. The shown text is then built from that id as module and title.
    EXPECT_EQ(s.vi.valueOf(s.vi.idOf("PCore", "MT11")), static_cast<float>(volume));
    EXPECT_STREQ(d->shownText(), "Osc1: Osc1 Volume");
}

TEST(Display, AnUngroupedModuleOpensNoGroup) {
    DisplayScene s;
    AM_View_Display *d = s.display("PCore", "MT11");
    d->mouseDown(20, 15, 0);
    ASSERT_EQ(s.editor.viewMan->menus.size(), 1u);
    EXPECT_EQ(s.editor.viewMan->menus[0], (std::vector<std::string>{"none"}));
}

TEST(Display, ADragCopiesTheValueAlongEqualDisplays) {
    DisplayScene s;
    std::vector<AM_View_Display *> row;
    for (int i = 0; i < 3; ++i) {
        // The three displays start at x = 10, 80 and 150, each 64 wide with a gap of 6. The drags
        // to 100 and 160 therefore land in the second and third, and 240 lands in the 80-pixel one
        // that starts at 220.
        row.push_back(s.display("Sw", i == 0 ? "Five" : i == 1 ? "Three" : "OnOff",
                                {10.0f + 70.0f * static_cast<float>(i), 10, 64, 12}));
        row.back()->setIterate(true);
    }
    AM_View_Display *wider = s.display("Mod1", "Menu", {220, 10, 80, 12});
    s.editor.play();
    s.vi.engineSet(s.vi.idOf("Sw", "Five"), 1.0f);
    // No mouseDown goes first: on an iterating display it would step Five from 1 to 2 and change
    // the value to be copied.
    row[0]->mouseDrag(100, 15, 0);
    row[0]->mouseDrag(160, 15, 0);
    row[0]->mouseDrag(240, 15, 0);
    EXPECT_EQ(s.vi.valueOf(s.vi.idOf("Sw", "Three")), 1.0f);
    EXPECT_EQ(s.vi.valueOf(s.vi.idOf("Sw", "OnOff")), 1.0f);
    EXPECT_EQ(s.vi.valueOf(s.vi.idOf("Mod1", "Menu")), 0.0f) << "another size is left alone";
    (void)wider;
}

TEST(Display, AUserChoiceWritesInfoLineZeroWithTheEntrysText) {
    DisplayScene s;
    s.vi.texts[s.vi.idOf("Sw", "Five")] = {"Sine", "Saw", "Square", "Noise", "Pulse"};
    AM_View_Display *d = s.display("Sw", "Five");
    // The user's value is passed by address. 3 is the fourth entry, and the info line takes its
    // text from the list and its title and module from the bound parameter.
    float value = 3;
    d->setParameterValueFromUser(AM_View_Display::kValuePort, &value);
    const AM_ParamInfoLine &line = s.editor.viewMan->getInfoLines().getInfoLine(0);
    EXPECT_STREQ(line.title, "Five Way");
    EXPECT_STREQ(line.text, "Noise");
    ASSERT_NE(line.module, nullptr);
    EXPECT_STREQ(line.module->shortName, "Sw");
}

TEST(Display, EngineValuesOutsideTheListShowNoText) {
    DisplayScene s;
    AM_View_Display *d = s.display("Sw", "Five");
    // The valid entries are 0 to 4, so -1 and 5 test both edges. 1e30 does not fit an int, and
    // converting it would be undefined. NaN fails every ordered comparison, so a check that only
    // asks whether a value is too small or too large would let it pass.
    for (const float value : {-1.0f, 5.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        s.vi.engineSet(s.vi.idOf("Sw", "Five"), value);
        EXPECT_EQ(d->shownText(), nullptr) << value;
    }
}

TEST(Display, ScriptKeysRoundTripAndIterateNoStillSwitchesOn) {
    SwitchViewInterface vi;
    std::string first;
    {
        // The first editor is gone before the second one is made on the same view interface; only
        // the script text carries the settings over.
        SwitchEditor editor(&vi);
        auto *pane = editor.add<AM_View_Pane>({100, 100, 80, 80});
        pane->setName("Layers");
        auto *d = editor.add<AM_View_Display>({10, 10, 64, 12});
        d->setClientPane(pane);
        d->setIterate(true);
        d->setInvisibleDefault(true);
        first = savedScript(editor);
    }
    for (const char *line : {"\nPROPERTY control='Display 0' name='clientpane' id='1' value='Layers'",
                             "\nPROPERTY control='Display 0' name='iterate' id='1' value='yes'",
                             "\nPROPERTY control='Display 0' name='invisibleDefault' id='1' value='yes'"})
        EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
    SwitchEditor editor(&vi);
    editor.viewMan->getScripts().parseScript(first.c_str(), first.size(), 1);
    auto *d = dynamic_cast<AM_View_Display *>(editor.root->findByName("Display 0"));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isIterating());
    EXPECT_TRUE(d->isInvisibleDefault());
    ASSERT_NE(d->getClientPane(), nullptr);
    // Saving the loaded editor must give the same text again, which also covers the lines not
    // searched for above.
    EXPECT_EQ(savedScript(editor), first);

    auto *plain = editor.add<AM_View_Display>({10, 40, 64, 12});
    plain->readProperty("iterate", 1, "no");
    EXPECT_TRUE(plain->isIterating()) << "the key alone switches it on (pinned)";
    LogCapture log;
    // An unknown pane name is logged and leaves the display without a client pane; reading goes
    // on.
    plain->readProperty("clientpane", 1, "Nowhere");
    EXPECT_EQ(plain->getClientPane(), nullptr);
    EXPECT_TRUE(log.contains("WOOOPS... Display 1 wants clientpane Nowhere, but it doesn't exist..."));
    auto *copy = editor.add<AM_View_Display>({10, 70, 64, 12});
    plain->copySettingsTo(copy);
    EXPECT_TRUE(copy->isIterating()) << "settings copy to another display";
    EXPECT_FALSE(copy->isInvisibleDefault());
}

TEST(Display, AMeterMovesTheValueGraphicAtTheTick) {
    knobrig::SpyGraphic value("DisplayValue"); // outlives the display
    DisplayScene s;
    auto *d = s.editor.add<AM_View_Display>({10, 10, 64, 12});
    // Binding the meter port switches the display's timer on, since a meter is brought up to date
    // at the tick.
    d->setPortParameter(AM_View_Display::kMeterPort, s.editor.param("Osc1", "Level"));
    EXPECT_TRUE(d->isTimerEnabled());
    d->setGraphic(&value, 1);
    s.vi.engineSet(s.vi.idOf("Osc1", "Level"), 0.25f);
    // The engine's value is taken over here, and the next draw passes it to the graphic in slot 1.
    d->timerTick();
    EXPECT_EQ(d->getMeterValue(), 0.25f);
    SoftwareContext context(100, 40);
    context.beginDraw();
    d->draw(&context);
    ASSERT_EQ(value.calls.size(), 1u);
    EXPECT_FLOAT_EQ(value.calls[0].value, 0.25f);
}

} // namespace

} // namespace displaytest
