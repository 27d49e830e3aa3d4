// Buttons and radio groups: a switch read back from the stand-in engine, push buttons and
// double-clicks, slaves under a master, client panes, links through the opener, the script keys;
// radio rows per set bit, each row its own port's bit, hit rows as drawn, 63 rows at most.
// Faults look like a click toggling the row below, a slave that stays lit, a link started for a
// file address.

#include "gui/controls/AM_View_Pane.h"
#include "gui/controls/SwitchRig.h"
#include "gui/editors/AM_View_PresetSelector.h"
#include "support/LogCapture.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace buttontest {

using namespace switchrig;
using knobrig::KnobEditor;

namespace {

// Runs init in the constructor, so the view interface built on top of it in the next declaration
// already finds a product that is set up.
struct BuiltProduct : testproduct::TestProductAudioMan {
    BuiltProduct() { init(); }
};

// Searches the recorded calls from the newest back and returns the last value sent for this
// parameter. If there was none it returns NaN, which equals no number, so a comparison fails even
// where 0 is expected.
float lastSet(const guirig::FakeViewInterface &inVi, int inId) {
    for (auto call = inVi.setCalls.rbegin(); call != inVi.setCalls.rend(); ++call)
        if (call->id == inId)
            return call->value;
    return std::numeric_limits<float>::quiet_NaN();
}

// ---- Button -------------------------------------------------------------------------------------

TEST(Button, SwitchesTheEngineValueOnAndOff) {
    // Each object uses the one declared before it: the interface refers to the product, the editor
    // to the interface. Destruction runs the other way round, so the order of these lines matters.
    BuiltProduct audioMan;
    guirig::ProductViewInterface vi{audioMan};
    SwitchEditor editor(&vi);
    auto *button = editor.add<AM_View_Button>({20, 20, 26, 12});
    button->setPortParameter(0, editor.param("Tone", "Wave"));
    editor.play();
    const int id = audioMan.indexOf("Tone", "Wave");
    // The list starts with the value before any click. Two clicks add two more, which gives 0, 1,
    // 0: off, on and off again.
    std::vector<float> seen{audioMan.getParameter(id, false)};
    for (int click = 0; click < 2; ++click) {
        // The click goes through the view manager and not straight to the button, so finding the
        // control under the mouse is tested too. The point (30, 25) lies inside the button, which
        // covers 20 to 46 across and 20 to 32 down.
        editor.viewMan->handleMouseDown(30, 25, 0);
        editor.viewMan->getInput().handleMouseUp(30, 25, 0, 0);
        seen.push_back(audioMan.getParameter(id, false));
    }
    EXPECT_EQ(seen, (std::vector<float>{0, 1, 0}));
    EXPECT_FALSE(button->isOn());
}

TEST(Button, PushOnlyReturnsToTheMinimumAndADoubleClickPressesAndReleases) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *button = editor.add<AM_View_Button>({20, 20, 26, 12});
    button->setPortParameter(0, editor.param("Sw", "OnOff"));
    button->setPushOnly(true);
    editor.play();
    const int id = vi.idOf("Sw", "OnOff");
    // A push button follows the mouse: the press sends the maximum and the release the minimum. An
    // ordinary switch would keep its value after the release.
    editor.viewMan->handleMouseDown(30, 25, 0);
    EXPECT_EQ(vi.valueOf(id), 1.0f) << "held down";
    editor.viewMan->getInput().handleMouseUp(30, 25, 0, 0);
    EXPECT_EQ(vi.valueOf(id), 0.0f) << "released";
    // The press and release above are recorded as well, so the list is emptied to count the
    // double-click alone. That one call must send both values itself, 1 and then 0, since no
    // mouse-up follows it here.
    vi.setCalls.clear();
    button->mouseDoubleClick(30, 25, 0);
    ASSERT_EQ(vi.setCalls.size(), 2u);
    EXPECT_EQ(vi.setCalls[0].value, 1.0f);
    EXPECT_EQ(vi.setCalls[1].value, 0.0f);
}

TEST(Button, SlavesOfAMasterActAsOneSelector) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *master = editor.add<AM_View_Button>({0, 0, 10, 10});
    master->setIsMaster(true);
    // Only the master is bound to the parameter. A slave has no port of its own and reaches the
    // engine through its master.
    master->setPortParameter(0, editor.param("Sw", "Three"));
    std::vector<AM_View_Button *> slaves;
    for (int i = 0; i < 3; ++i) {
        // The slaves start at x = 20, 50 and 80 and are 26 wide, so x = 85 below lies in the
        // third. Their on values are 0, 1 and 2, the three positions of the selector.
        auto *slave = editor.add<AM_View_Button>({20.0f + 30.0f * static_cast<float>(i), 0, 26, 12});
        slave->setOnValue(static_cast<float>(i));
        slave->setMaster(master);
        slaves.push_back(slave);
    }
    editor.play();
    // The click sends the slave's on value, 2, through the master. A slave is lit while the
    // master's value equals its own on value, so the other two must be dark afterwards.
    EXPECT_FALSE(slaves[2]->mouseDown(85, 5, 0)) << "a slave's click ends at once";
    const int id = vi.idOf("Sw", "Three");
    EXPECT_EQ(vi.valueOf(id), 2.0f);
    EXPECT_EQ(master->getButtonValue(), 2.0f);
    EXPECT_FALSE(slaves[0]->isOn());
    EXPECT_FALSE(slaves[1]->isOn());
    EXPECT_TRUE(slaves[2]->isOn());
    // This change comes from the engine's side, without a click. The master has to pass it on,
    // otherwise the third slave would stay lit beside the second.
    vi.engineSet(id, 1.0f); // the engine moves the master: its slaves follow
    EXPECT_EQ(slaves[1]->getButtonValue(), 1.0f) << "message 32 reached the slave";
    EXPECT_TRUE(slaves[1]->isOn());
    EXPECT_FALSE(slaves[2]->isOn());
}

TEST(Button, TheCloneOfAMasterIsOneOfItsSlaves) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *master = editor.add<AM_View_Button>({0, 0, 26, 12});
    master->setIsMaster(true);
    // The copy must not become a second master: it gives up that role and points to the original.
    // The assertion after the cast stops the test before a null pointer is used.
    auto *copy = dynamic_cast<AM_View_Button *>(master->clone(false, nullptr, 30, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isMaster());
    EXPECT_EQ(copy->getMaster(), master);
}

TEST(Button, AClientPaneShowsAndHidesOnEachClick) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *pane = editor.add<guirig::StubPane>({100, 100, 50, 50});
    pane->setName("Settings");
    // The pane is made visible before the client is clicked, so the first click has to hide it.
    // The list holds this starting state and then one entry per click: shown, hidden, shown,
    // hidden.
    pane->setVisible(true, -1, false);
    auto *button = editor.add<AM_View_Button>({20, 20, 26, 12});
    button->setClientPane(pane);
    editor.play();
    std::vector<bool> shown{pane->isVisible()};
    for (int click = 0; click < 3; ++click) {
        button->mouseDown(30, 25, 0);
        shown.push_back(pane->isVisible());
        // The button has no parameter here; its on state must mirror the visibility of its pane
        // after each click.
        EXPECT_EQ(button->isOn(), pane->isVisible());
    }
    EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
    // The pane is marked as disposed and unlinked before it is deleted. By the end of these steps
    // the button must have dropped its pointer, or the next click would reach into freed memory.
    pane->geometry().setDisposed(true, false); // as the GUI editor deletes it
    pane->unlink();
    delete pane;
    EXPECT_EQ(button->getClientPane(), nullptr) << "a deleted pane leaves no reference";
}

TEST(Button, LinksReachTheOpenerOnlyForWebAddresses) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *link = editor.add<AM_View_Button>({20, 20, 26, 12});
    // For this action the text doubles as the address to open. Setting it also makes the button
    // push-only, though the test never asks for that directly.
    link->setAction(code4("_lnk"), "https://t-ka.example/manual");
    EXPECT_TRUE(link->isPushOnly());
    EXPECT_STREQ(link->getOffText(), "https://t-ka.example/manual");
    editor.play();
    EXPECT_FALSE(link->mouseDown(30, 25, 0));
    ASSERT_EQ(openedLinks().size(), 1u);
    // Each opened link is recorded as a list of strings with the address as its last entry.
    EXPECT_EQ(openedLinks()[0].back(), "https://t-ka.example/manual");

    // The same button now gets a file address. The log is captured only from here on, so the
    // message must come from the second click, and the count of opened links has to stay at 1.
    link->setAction(code4("_lnk"), "file:///etc/passwd");
    LogCapture log;
    link->mouseDown(30, 25, 0);
    EXPECT_EQ(openedLinks().size(), 1u) << "a file address opens nothing";
    EXPECT_TRUE(log.contains("no web address"));
}

TEST(Button, TheWebMenuOpensTheForumAndRevealsNothingUnasked) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *web = editor.add<AM_View_Button>({20, 20, 26, 12});
    web->setAction(code4("_web"), "Web");
    editor.viewMan->choices = {"support forum"};
    web->mouseDown(30, 25, 0);
    ASSERT_EQ(editor.viewMan->menus.size(), 1u);
    // One list of item texts is recorded for each menu opened, so this checks the wording and the
    // order. Only the chosen item may open a link, hence the single address afterwards.
    EXPECT_EQ(editor.viewMan->menus[0],
              (std::vector<std::string>{AM_View_Button::kSiteLabel, "user guide", "support forum",
                                        "t-ka on Twitter", "t-ka on Facebook", "t-ka on Youtube"}));
    ASSERT_EQ(openedLinks().size(), 1u);
    EXPECT_EQ(openedLinks()[0].back(), AM_View_Button::kForumAddress);
}

// Records the preset steps the buttons ask for, by list (empty for the patches).
class SteppingViewInterface : public SwitchViewInterface {
  public:
    std::vector<std::string> steps;
    // A null list name is recorded as an empty one, so a step through the patches reads "next "
    // with the blank at its end. That also keeps the string from being built from a null pointer.
    void nextPreset(const char *inType) override {
        steps.push_back(std::string("next ") + (inType ? inType : ""));
    }
    void previousPreset(const char *inType) override {
        steps.push_back(std::string("previous ") + (inType ? inType : ""));
    }
};

TEST(Button, PresetStepButtonsStepTheListTheBrowserShows) {
    SteppingViewInterface vi;
    SwitchEditor editor(&vi);
    auto *previous = editor.add<AM_View_Button>({0, 0, 20, 12});
    previous->setAction(code4("pvpr"), "<");
    auto *next = editor.add<AM_View_Button>({30, 0, 20, 12});
    next->setAction(code4("nepr"), ">");
    // The first press happens with no browser in the editor, the second with one that has no
    // preset type yet. Both must step the patches; only after the type is set do the buttons step
    // "Osc1".
    next->mouseDown(35, 5, 0);
    auto *browser = editor.add<AM_View_PresetSelector>({0, 40, 200, 100});
    browser->setName("_ModulePresets");
    next->mouseDown(35, 5, 0);
    browser->setPresetType("Osc1");
    previous->mouseDown(5, 5, 0);
    next->mouseDown(35, 5, 0);
    EXPECT_EQ(vi.steps, (std::vector<std::string>{"next ", "next ", "previous Osc1", "next Osc1"}));
}

TEST(Button, ScriptKeysRoundTripAndAMissingPaneIsLogged) {
    SwitchViewInterface vi;
    // Declared outside the blocks because the script saved by the first editor is loaded and
    // compared in the second, after the first is gone.
    std::string first;
    {
        SwitchEditor editor(&vi);
        auto *pane = editor.add<AM_View_Pane>({100, 100, 50, 50});
        // The script refers to controls by name, so the pane needs one. The buttons are not named
        // here and are saved as "Button 0" and "Button 1".
        pane->setName("Settings");
        auto *master = editor.add<AM_View_Button>({0, 0, 26, 12});
        master->setIsMaster(true);
        auto *button = editor.add<AM_View_Button>({30, 0, 26, 12});
        button->setClientPane(pane);
        button->setMaster(master);
        button->setOnValue(2);
        // The action code is saved in hexadecimal, one byte for each letter: n, e, p, r become 6E,
        // 65, 70, 72. The action also switches push-only on, which explains that line in the
        // script.
        button->setAction(code4("nepr"), "Next");
        first = savedScript(editor);
    }
    // The leading line break pins each property to the start of a line, so a match in the middle
    // of another line does not count.
    for (const char *line : {"\nPROPERTY control='Button 1' name='clientpane' id='1' value='Settings'",
                             "\nPROPERTY control='Button 1' name='master' id='1' value='Button 0'",
                             "\nPROPERTY control='Button 1' name='ActionID' id='1' value='6E657072'",
                             "\nPROPERTY control='Button 1' name='PushOnly' id='1' value='Yes'",
                             "name='isMaster'"})
        EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
    {
        SwitchEditor editor(&vi);
        // Loads into an empty editor, so whatever is found afterwards comes from the script. The
        // links to the master and the pane have to be rebuilt from their names.
        editor.viewMan->getScripts().parseScript(first.c_str(), first.size(), 1);
        auto *button = dynamic_cast<AM_View_Button *>(editor.root->findByName("Button 1"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->getActionCode(), code4("nepr"));
        EXPECT_TRUE(button->isPushOnly());
        EXPECT_EQ(button->getOnValue(), 2.0f);
        ASSERT_NE(button->getMaster(), nullptr);
        EXPECT_TRUE(button->getMaster()->isMaster());
        EXPECT_EQ(savedScript(editor), first) << "a load and a save give the same lines";

        LogCapture log;
        // The button already has a client pane from the script. A name that cannot be found must
        // clear it and not leave the old pane attached.
        button->readProperty("clientpane", 1, "Nowhere");
        EXPECT_EQ(button->getClientPane(), nullptr);
        EXPECT_TRUE(log.contains("WOOOPS... Button 1 wants clientpane Nowhere, but it doesn't exist..."));
    }
}

TEST(Button, AContextClickOffersMidiLearnForTheBoundParameter) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *button = editor.add<AM_View_Button>({20, 20, 26, 12});
    button->setPortParameter(0, editor.param("Sw", "OnOff"));
    // The answer for the menu is set before the click. The context click must then pass the id of
    // the parameter on port 0 to MIDI learn and send no value to the engine.
    editor.viewMan->choices = {"MidiLearn"};
    button->mouseDown(30, 25, kContext);
    EXPECT_EQ(editor.viewMan->learned, (std::vector<int32_t>{vi.idOf("Sw", "OnOff")}));
    EXPECT_TRUE(vi.setCalls.empty()) << "a context click switches nothing";
}

TEST(Button, DrawsItsTextAtNinePointsInTheHiliteWhenOn) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *button = editor.add<AM_View_Button>({20, 20, 40, 16});
    button->setPortParameter(0, editor.param("Sw", "OnOff"));
    button->setColour(editor.viewMan->getRegistry().findColourNamed("white"), 2);
    for (const float value : {0.0f, 1.0f}) {
        // The value is handed straight to port 0 without an engine or a click, so only the drawing
        // is tested. The context is new in each pass, which keeps the number of recorded texts at
        // one.
        button->setParameterValue(0, &value);
        TextContext context(100, 60);
        context.beginDraw();
        button->draw(&context);
        ASSERT_EQ(context.texts.size(), 1u);
        EXPECT_EQ(context.texts[0].text, value == 0.0f ? "Off" : "On");
        EXPECT_EQ(context.texts[0].size, 9.0f);
        // The button lies at y = 20, so a text rectangle at 18 shows the shift.
        EXPECT_EQ(context.texts[0].rect.y, 18.0f) << "two units up";
        EXPECT_EQ(context.texts[0].horizontal, 1);
    }
}

// ---- Radio group --------------------------------------------------------------------------------

TEST(Radio, MaximaSevenAndThreeGiveFiveRowsAndTheFourthFlipsTheSecondsLowestBit) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *radio = editor.add<AM_View_Radio>({0, 0, 30, 100});
    radio->setPortParameter(0, editor.param("Rd", "Seven"));
    radio->setPortParameter(1, editor.param("Rd", "Three"));
    AM_View_Radio::Row rows[AM_View_Radio::kMaxRows];
    // There is one row for each bit set in a port's maximum: 7 is binary 111 and gives three rows,
    // 3 is binary 11 and gives two. The ports follow one another, so rows 0 to 2 belong to Seven
    // and rows 3 and 4 to Three.
    ASSERT_EQ(radio->collectRows(rows), 5);
    // Five rows in a height of 100 are 20 each, so y = 70 is the middle of the row from 60 to 80.
    // This is row 3, the first of the second port, and its bit has the value 1.
    radio->mouseDown(10, 3.5f * 20.0f, 0); // inside the fourth row
    ASSERT_EQ(vi.setCalls.size(), 1u);
    EXPECT_EQ(vi.setCalls[0].id, vi.idOf("Rd", "Three"));
    EXPECT_EQ(vi.setCalls[0].value, 1.0f);
}

TEST(Radio, ClickRowsAreTheDrawnRows) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *radio = editor.add<AM_View_Radio>({0, 0, 30, 100});
    radio->setPortParameter(0, editor.param("Rd", "Three")); // two rows of 50
    struct Case {
        float y;
        int row;
    };
    // Each row includes its upper edge and excludes its lower one: 0 is row 0, 99 is still row 1,
    // and 100 is already outside. NaN compares false with everything, so a test for "too small or
    // too large" alone would let it through.
    for (const Case c : {Case{45, 0}, Case{85, 1}, Case{99, 1}, Case{0, 0}, Case{100, -1}, Case{-1, -1},
                         Case{std::numeric_limits<float>::quiet_NaN(), -1}})
        EXPECT_EQ(radio->rowAt(c.y, 2), c.row) << c.y;
    radio->mouseDown(10, 45, 0);
    EXPECT_EQ(lastSet(vi, vi.idOf("Rd", "Three")), 1.0f) << "y = 45 flips bit 1 (the first row)";
    // The second click adds to the first: bit 1 is still set, so flipping bit 2 gives 1 + 2 = 3.
    radio->mouseDown(10, 85, 0);
    EXPECT_EQ(lastSet(vi, vi.idOf("Rd", "Three")), 3.0f) << "y = 85 flips bit 2";
}

TEST(Radio, EachRowTogglesAndDrawsItsOwnPortsBit) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *radio = editor.add<AM_View_Radio>({0, 0, 30, 90});
    // Rows come from the set bits, not from their positions: 5 is binary 101 and gives two rows,
    // with no row for the missing bit 2. The parameter Two fills that value with a single row of
    // its own.
    radio->setPortParameter(0, editor.param("Rd", "Five")); // bits 1 and 4
    radio->setPortParameter(1, editor.param("Rd", "Two"));  // bit 2
    const int five = vi.idOf("Rd", "Five"), two = vi.idOf("Rd", "Two");
    AM_View_Radio::Row rows[AM_View_Radio::kMaxRows];
    ASSERT_EQ(radio->collectRows(rows), 3);
    struct Case {
        float y;
        int id;
        float value;
        uint64_t state;
    };
    // Rows of 30: Five's bit 1, Five's bit 4, Two's bit 2.
    for (const Case c : {Case{10, five, 1, 0b001}, Case{40, five, 5, 0b011}, Case{70, two, 2, 0b111},
                         Case{10, five, 4, 0b110}}) {
        // The cases build on each other. Five goes to 1, then to 1 + 4 = 5, Two goes to 2, and the
        // last click takes bit 1 away again, leaving 5 - 1 = 4. In the state word the bit position
        // is the row number, so row 1 counts as 0b010 though it stands for the value 4.
        radio->mouseDown(10, c.y, 0);
        EXPECT_EQ(vi.valueOf(c.id), c.value) << c.y;
        EXPECT_EQ(radio->stateWord(rows, 3), c.state) << c.y;
    }
}

TEST(Radio, RowsStopAtSixtyThreeAndTheLastOneStillFlips) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *radio = editor.add<AM_View_Radio>({0, 0, 30, 630});
    const char *keys[8] = {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"};
    for (int p = 0; p < 8; ++p) {
        // Eight ports with eight bits each would make 64 rows, one more than the limit, so the
        // last bit of B7 gets no row.
        radio->setPortParameter(p, editor.param("Rd", keys[p]));
        const float all = 255;
        vi.engineSet(vi.idOf("Rd", keys[p]), all);
    }
    AM_View_Radio::Row rows[AM_View_Radio::kMaxRows];
    ASSERT_EQ(radio->collectRows(rows), 63);
    // All 63 rows are on, so the lowest 63 bits are set. The expression stays within 64 bits; the
    // same form for 64 rows would shift by the full width of the type, which C++ leaves undefined.
    EXPECT_EQ(radio->stateWord(rows, 63), (uint64_t{1} << 63) - 1);
    SoftwareContext context(30, 630);
    context.beginDraw();
    radio->draw(&context);
    EXPECT_EQ(radio->getRowCount(), 63);
    // Rows are 630 / 63 = 10 high, so y = 625 is row 62. The first seven ports take rows 0 to 55,
    // which leaves 62 - 56 = 6, the bit worth 64. Flipping it takes B7 from 255 to 191.
    radio->mouseDown(10, 625, 0); // row 62: the seventh bit of B7
    EXPECT_EQ(vi.valueOf(vi.idOf("Rd", "B7")), 255.0f - 64.0f);
}

TEST(Radio, AContextClickLearnsThePortOfItsRow) {
    SwitchViewInterface vi;
    SwitchEditor editor(&vi);
    auto *radio = editor.add<AM_View_Radio>({0, 0, 30, 100});
    radio->setPortParameter(0, editor.param("Rd", "Seven"));
    radio->setPortParameter(1, editor.param("Rd", "Three"));
    editor.viewMan->choices = {"MidiLearn"};
    // With five rows of 20, y = 90 is row 4, which belongs to the second port. The learn port must
    // come from the row under the mouse, not from port 0.
    radio->mouseDown(10, 90, kContext);
    EXPECT_EQ(radio->getLearnPort(), 1);
    EXPECT_EQ(editor.viewMan->learned, (std::vector<int32_t>{vi.idOf("Rd", "Three")}));
    EXPECT_TRUE(vi.setCalls.empty());
}

} // namespace

} // namespace buttontest
