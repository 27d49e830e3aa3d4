// The info display: a turned control's line for 100 ticks, then the preset name again; a preset
// load cuts an edit line short and holds parameter lines off for 10 ticks; "initialize" and the
// display name; name sizes by length; the compatibility watermark; presets listed without junk
// and loaded on choice; the channel layout reaching the engine; bounded mode texts and an owned
// copy of the preset name. Faults look like a stale preset name or a mode text past its entry.

#include "gui/controls/SwitchRig.h"

#include "gui/PresetLibrary.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace infodisplaytest {

using namespace switchrig;

namespace {

// A preset list of the test's own: items by name, a junk one among them, loads recorded.
class PresetViewInterface : public SwitchViewInterface {
  public:
    // Links the items in the order of the names. The first goes into the owning pointer and the
    // others hang on myNext, so the list is walked from its head. The junk item sits between good
    // ones, which makes skipping it different from stopping at it.
    PresetViewInterface() {
        const char *names[] = {"Bass", "Junk", "Lead", "Pad"};
        PresetListItem *last = nullptr;
        for (const char *name : names) {
            auto *item = new PresetListItem(nullptr, nullptr);
            AM_STD::copyCut(item->myName, PresetListItem::kNameSize, name);
            AM_STD::copyCut(item->myExtension, PresetListItem::kExtensionSize, "kpr");
            item->setJunk(std::strcmp(name, "Junk") == 0);
            if (last)
                last->myNext = item;
            else
                first.reset(item);
            last = item;
        }
    }
    PresetListItem *getFirstPresetItem(const char *) override { return first.get(); }
    // The current preset is "Lead", the name at which the popup must open.
    const char *getPresetName(const char *) override { return "Lead"; }
    const char *getPresetSuffix(const char *) override { return "kpr"; }
    // A load without an item is recorded as an empty string, so it would show up in the comparison
    // instead of crashing the test.
    bool loadPreset(PresetListItem *inItem, const char *) override {
        loaded.push_back(inItem ? inItem->myName : "");
        return true;
    }
    std::unique_ptr<PresetListItem> first;
    std::vector<std::string> loaded;
};

// Keeps a reference to the interface, which therefore has to be declared before the scene and
// outlive it. Time is driven by hand through ticks, so counts of ticks are exact.
struct InfoScene {
    explicit InfoScene(SwitchViewInterface &ioVi, const char *inMaster = "") : vi(ioVi) {
        // The master name has to be in place before the display is shown, because that is when the
        // display looks up its bindings.
        vi.masterName = inMaster;
        editor = std::make_unique<SwitchEditor>(&vi);
        display = editor->add<AM_View_InfoDisplay>({0, 0, 200, 24});
        display->setVisible(false, -1, false);
        display->setVisible(true, -1, false); // showing makes the missing bindings
        editor->viewMan->getPaint().updateDisplayChain();
        editor->play();
    }
    // Sends the message straight to the display. The cast is there because the message argument is
    // not const.
    void presetName(const char *inName) {
        display->receive(nullptr, AM_Message_PresetNameChanged, 0, const_cast<char *>(inName));
    }
    void ticks(int inCount) {
        for (int i = 0; i < inCount; ++i)
            display->timerTick();
    }
    // Paints into a fresh context and returns the texts in the order of drawing, so each call
    // reflects the current state and nothing from earlier paints.
    std::vector<TextContext::Text> drawn() {
        TextContext context(200, 40);
        context.beginDraw();
        display->draw(&context);
        return context.texts;
    }
    // Compares whole texts, so "Osc1" does not match a drawn "Osc1 Volume".
    bool shows(const std::string &inText) {
        for (const auto &text : drawn())
            if (text.text == inText)
                return true;
        return false;
    }
    SwitchViewInterface &vi;
    std::unique_ptr<SwitchEditor> editor;
    AM_View_InfoDisplay *display = nullptr;
};

TEST(InfoDisplay, ATurnedControlsLineStaysForAHundredTicks) {
    SwitchViewInterface vi;
    InfoScene s(vi);
    ASSERT_EQ(s.editor->viewMan->getPaint().getDisplayChain(), s.display);
    s.presetName("Warm Pad");
    s.ticks(10);
    auto *knob = s.editor->add<AM_View_Knob>({0, 40, 28, 28});
    knob->setPortParameter(0, s.editor->param("Osc1", "Vol"));
    float value = 42;
    knob->setParameterValueFromUser(0, &value);
    EXPECT_EQ(s.display->getCurrentLine(), 0);
    EXPECT_TRUE(s.shows("Osc1")) << "the module";
    EXPECT_TRUE(s.shows("Osc1 Volume")) << "the parameter";
    EXPECT_FALSE(s.shows("Warm Pad"));
    // Checks both sides of the limit: after 99 ticks the line still stands, and the hundredth
    // brings the name back.
    s.ticks(99);
    EXPECT_TRUE(s.shows("Osc1 Volume"));
    s.ticks(1);
    EXPECT_TRUE(s.shows("Warm Pad")) << "the name is back after 100 ticks";
}

TEST(InfoDisplay, ALoadDuringAnEditLineShowsTheNameAtOnceAndHoldsLineZeroOff) {
    SwitchViewInterface vi;
    InfoScene s(vi);
    s.ticks(10);
    AM_ParamInfoLine &edit = s.editor->viewMan->getInfoLines().getInfoLine(1);
    // The title is filled in before the state is set, because setting the state is what makes the
    // display take the line.
    AM_STD::copyCut(edit.title, sizeof edit.title, "Bounds");
    s.editor->viewMan->getInfoLines().setInfoLineState(1, 1);
    EXPECT_EQ(s.display->getCurrentLine(), 1);
    EXPECT_GT(s.display->getShowCountdown(), 0);
    s.presetName("Glass Bells");
    // The preset name does not wait for the edit line to run out: it sets the countdown to zero
    // and appears with the next paint.
    EXPECT_EQ(s.display->getShowCountdown(), 0);
    EXPECT_TRUE(s.shows("Glass Bells"));
    s.editor->viewMan->getInfoLines().setInfoLineState(0, 1);
    EXPECT_EQ(s.display->getShowCountdown(), 0) << "line 0 muted after a load";
    // The hold is counted from the preset name: a parameter line is refused at once and again
    // after 9 ticks, then accepted after the tenth, which starts a countdown of 100.
    s.ticks(9);
    s.editor->viewMan->getInfoLines().setInfoLineState(0, 1);
    EXPECT_EQ(s.display->getShowCountdown(), 0) << "still muted at tick 9";
    s.ticks(1);
    s.editor->viewMan->getInfoLines().setInfoLineState(0, 1);
    EXPECT_EQ(s.display->getShowCountdown(), 100) << "taken after 10 ticks";
    s.editor->viewMan->getInfoLines().setInfoLineState(1, 1);
    EXPECT_EQ(s.display->getCurrentLine(), 1) << "an edit line is always taken";
}

TEST(InfoDisplay, InitializeShowsTheDisplayName) {
    SwitchViewInterface vi;
    InfoScene s(vi);
    s.presetName("initialize");
    EXPECT_TRUE(s.shows("Kestrel 2 Test"));
    EXPECT_FALSE(s.shows("initialize"));
}

// The size falls in steps: 15 characters get 20, both 20 and 26 characters get 14, and 30 get 10.
// The cases fix the sizes at these lengths, not the exact length at which a step happens.
TEST(InfoDisplay, LongerNamesAreDrawnSmaller) {
    SwitchViewInterface vi;
    InfoScene s(vi);
    struct Case {
        std::string name;
        float size;
    };
    for (const Case &c : {Case{std::string(15, 'a'), 20.0f}, Case{std::string(20, 'b'), 14.0f},
                          Case{std::string(26, 'c'), 14.0f}, Case{std::string(30, 'd'), 10.0f}}) {
        s.presetName(c.name.c_str());
        const auto texts = s.drawn();
        // An assertion, because the checks below read the first text. A single text also means
        // that no watermark was drawn.
        ASSERT_EQ(texts.size(), 1u) << c.name;
        EXPECT_EQ(texts[0].text, c.name);
        EXPECT_EQ(texts[0].size, c.size) << c.name.size() << " characters";
        EXPECT_EQ(texts[0].horizontal, 1);
    }
}

TEST(InfoDisplay, TheWatermarkShowsAnOlderModeOnly) {
    SwitchViewInterface vi;
    vi.texts[vi.idOf("Master", "Vers")] = {"2.3", "2.5"};
    const int version = vi.idOf("Master", "Vers");
    // The engine stands at index 0, the older mode, before the scene is built, so the display
    // starts with a watermark to show.
    vi.engineSet(version, 0.0f);
    InfoScene s(vi, "Master");
    // The native mode is the last entry of the parameter's texts: two texts make it index 1, and
    // that entry gets the "(native)" addition.
    ASSERT_EQ(s.display->getNativeIndex(), 1);
    EXPECT_STREQ(s.display->modeText(0), "2.3 mode");
    EXPECT_STREQ(s.display->modeText(1), "2.5 mode (native)");
    s.presetName("Pad");
    const auto texts = s.drawn();
    // The watermark is drawn first and the preset name second. The watermark also has a different
    // horizontal alignment, 2 instead of the name's 1.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "2.3");
    EXPECT_EQ(texts[0].size, 20.0f);
    EXPECT_EQ(texts[0].horizontal, 2);
    vi.engineSet(version, 1.0f);
    // The change in the engine is not announced to the display, which polls the value as it ticks.
    // The 51 ticks are enough for the next poll to take place.
    s.ticks(51);
    EXPECT_EQ(s.display->getPolledValue(), 1);
    EXPECT_FALSE(s.shows("2.5")) << "no watermark in the native mode";
    EXPECT_TRUE(s.shows("Pad"));
}

// With an empty master name there is no version parameter to read, so the display knows no modes
// and has nothing to compare for a watermark.
TEST(InfoDisplay, NoMasterNameNoWatermark) {
    SwitchViewInterface vi;
    InfoScene s(vi);
    EXPECT_EQ(s.display->getNativeIndex(), 0);
    EXPECT_EQ(s.display->getModeCount(), 0);
}

TEST(InfoDisplay, ModeTextsAreCutIntoTheirThirtyTwoCharacters) {
    SwitchViewInterface vi;
    // 31 characters and the terminator fill an entry of 32 exactly. Nothing of the added " mode"
    // or " (native)" fits, so the text must come back unchanged and still terminated.
    const std::string longText(31, 'v');
    vi.texts[vi.idOf("Master", "Vers")] = {longText, longText};
    InfoScene s(vi, "Master");
    ASSERT_EQ(s.display->getModeCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::string(s.display->modeText(i)), longText) << "cut, terminated";
}

TEST(InfoDisplay, ThePresetNameIsTheDisplaysOwnCopy) {
    SwitchViewInterface vi;
    InfoScene s(vi);
    // The name lives on the heap so that it can really be freed between the message and the paint.
    // A display that kept the pointer would read released memory.
    auto name = std::make_unique<char[]>(32);
    std::strcpy(name.get(), "Freed Name");
    s.presetName(name.get());
    name.reset(); // the sender's text is gone before the paint
    EXPECT_TRUE(s.shows("Freed Name"));
    const std::string longName(400, 'x');
    s.presetName(longName.c_str());
    // 400 characters are cut to the size of the display's buffer less one, which leaves room for
    // the terminator.
    EXPECT_EQ(std::strlen(s.display->getPresetName()), AM_View_InfoDisplay::kPresetNameSize - 1u);
}

TEST(InfoDisplay, PresetsAreListedWithoutJunkAndLoadedOnChoice) {
    PresetViewInterface vi;
    InfoScene s(vi);
    s.editor->viewMan->choices = {"Pad"};
    s.display->mouseDown(10, 10, 0);
    ASSERT_EQ(s.editor->viewMan->menus.size(), 1u);
    // Junk is left out, and the remaining presets keep the order of the list. The current one,
    // "Lead", is the second of the three.
    EXPECT_EQ(s.editor->viewMan->menus[0], (std::vector<std::string>{"Bass", "Lead", "Pad"}));
    EXPECT_EQ(s.editor->viewMan->openedAt.back(), 2) << "opened at the current preset";
    // The chosen entry has to lead to the right item although the menu has one entry fewer than
    // the list. The record also shows that it was loaded exactly once.
    EXPECT_EQ(vi.loaded, (std::vector<std::string>{"Pad"}));
}

TEST(InfoDisplay, AContextClickOffersMidiOptionsAndModes) {
    SwitchViewInterface vi;
    vi.texts[vi.idOf("PCore", "MidiL")] = {"Off", "Learn", "Fixed"};
    vi.texts[vi.idOf("PCore", "MidiT")] = {"CC", "NRPN"};
    vi.texts[vi.idOf("Master", "Vers")] = {"2.3", "2.5"};
    InfoScene s(vi, "Master");
    // The path names an entry inside a submenu. In the recorded menu the entries of the submenu
    // follow its title in one flat list, with "-" for the separators.
    s.editor->viewMan->choices = {"MIDI Controllers/NRPN"};
    s.display->mouseDown(10, 10, kContext);
    ASSERT_EQ(s.editor->viewMan->menus.size(), 1u);
    EXPECT_EQ(s.editor->viewMan->menus[0],
              (std::vector<std::string>{"MIDI Controllers", "Off", "Learn", "Fixed", "-", "CC", "NRPN", "-",
                                        "Show Midi pages", "-", "2.3 mode", "2.5 mode (native)"}));
    // The value written is the position within the parameter's own texts, not within the menu:
    // NRPN is the second of two, so 1. In the same way "2.3 mode" writes 0 below.
    EXPECT_EQ(vi.valueOf(vi.idOf("PCore", "MidiT")), 1.0f);
    s.editor->viewMan->choices = {"2.3 mode"};
    s.display->mouseDown(10, 10, kContext);
    EXPECT_EQ(vi.valueOf(vi.idOf("Master", "Vers")), 0.0f);
}

// Runs against a real product instead of the fake interface, so the value is read back from the
// engine itself. The product initialises itself in its constructor, before the interface is built
// on it.
TEST(InfoDisplay, StereoThreeAndFourSetsTheChannelLayoutInTheEngine) {
    struct BuiltProduct : testproduct::TestProductAudioMan {
        BuiltProduct() { init(); }
    } audioMan;
    guirig::ProductViewInterface vi{audioMan};
    SwitchEditor editor(&vi);
    auto *display = editor.add<AM_View_InfoDisplay>({0, 0, 200, 24});
    // Switches the channel information on, so that the context menu offers the channel layouts.
    display->readProperty("channel", 0, "YES");
    editor.play();
    editor.viewMan->choices = {"stereo 3+4"};
    display->mouseDown(10, 10, kContext);
    EXPECT_EQ(audioMan.getParameter(audioMan.indexOf("PCore", "ChLay"), false), 3.0f);
    // The display is 24 pixels high, yet a point at y = 30 still hits it, while y = 37 lies
    // outside the strip.
    EXPECT_EQ(display->getControlInPoint(10, 30, false), display) << "the hit strip below";
    EXPECT_EQ(display->getControlInPoint(10, 37, false), nullptr);
}

TEST(InfoDisplay, ScriptKeysRoundTripAndEditModeRefusesClicks) {
    SwitchViewInterface vi;
    std::string first;
    {
        // The inner scope destroys the first editor before a second one is built on the same
        // interface; the saved text alone carries the state over.
        SwitchEditor editor(&vi);
        auto *display = editor.add<AM_View_InfoDisplay>({0, 0, 200, 24});
        display->setChannelInfo(true);
        const float point[2] = {5, 5};
        editor.viewMan->choices = {"edit info"};
        display->fillEditMenu(point, true);
        // The edit command clears bit 1 of the line mask: 0xffff less 2 is 0xfffd. The script
        // stores it as hexadecimal digits without a prefix.
        EXPECT_EQ(display->getLineMask(), 0xfffd);
        EXPECT_FALSE(display->mouseDown(10, 10, 0)) << "edit mode";
        first = savedScript(editor);
    }
    for (const char *line : {"\nPROPERTY control='InfoDisplay 0' name='infodisplaytype' id='0' value='FFFD'",
                             "\nPROPERTY control='InfoDisplay 0' name='channel' id='0' value='YES'"})
        EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
    SwitchEditor editor(&vi);
    editor.viewMan->getScripts().parseScript(first.c_str(), first.size(), 1);
    auto *display = dynamic_cast<AM_View_InfoDisplay *>(editor.root->findByName("InfoDisplay 0"));
    // The cast gives null both when no control has this name and when it is of another type, so
    // this stops the test before the pointer is used.
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->getLineMask(), 0xfffd);
    EXPECT_TRUE(display->hasChannelInfo());
    // Saving the loaded editor must give the same text character for character, which also covers
    // properties that the checks above do not name.
    EXPECT_EQ(savedScript(editor), first);
}

} // namespace

} // namespace infodisplaytest
