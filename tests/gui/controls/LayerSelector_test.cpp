// The layer selector: cells of a client pane's layers or of a list parameter's values, clicks that
// select a layer or set the parameter, drawing by the colours set, the default layer kept in the
// UI preferences, and its script lines.

#include "gui/AM_Preference.h"
#include "gui/controls/ModularRig.h"
#include "support/ConsoleCapture.h"
#include "support/ScriptRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace layerselectortest {

using namespace modularrig;

namespace {

// Common setup: a pane with four layers and a selector above it. The selector is 102 wide, which
// leaves 100 pixels from x = 1 for clicks, or 25 per cell with four cells. It starts unattached,
// so each test sets the client pane or the parameter it needs.
struct SelectorCase : ModularEditor {
    SelectorCase() {
        pane = paneWithLayers({"a", "b", "c", "d"}, {0, 40, 200, 100});
        selector = add<AM_View_LayerSelector>("LayerSelector", {0, 0, 102, 16});
    }
    // The texts and cell fills of one draw.
    std::vector<std::string> drawn(const char *inWord) {
        // A new context for each call keeps the log to a single draw, so the counts in the tests
        // are per draw.
        RecordingContext context(200, 50);
        context.beginDraw();
        selector->draw(&context);
        return linesStarting(context.log, inWord);
    }
    AM_View_Pane *pane = nullptr;
    AM_View_LayerSelector *selector = nullptr;
};

} // namespace

TEST(LayerSelector, RegisteredWithItsDefaults) {
    ModularEditor editor;
    auto *selector = editor.add<AM_View_LayerSelector>("LayerSelector", {0, 0, 0, 0});
    ASSERT_NE(selector, nullptr);
    EXPECT_STREQ(selector->getName(), "LayerSelector 0");
    // Made by the registry without a parent, this control shows the default size of 200 by 16. It
    // is never added to the editor, so the test deletes it itself.
    AM_ViewControl *made = editor.viewMan->getRegistry().createControl("LayerSelector", nullptr);
    EXPECT_EQ(made->geometry().getBounds().w, 200);
    EXPECT_EQ(made->geometry().getBounds().h, 16);
    delete made;
    EXPECT_NE(selector->getEditState() & 0x800000u, 0u) << "takes presses in edit mode";
    EXPECT_EQ(selector->getTypeFlags() & AM_GuiType::kDisplayChain, 0) << "no display chain";
    EXPECT_EQ(selector->ports().getNumPorts(), 1);
    EXPECT_STREQ(selector->ports().getPortDescriptor(0)->name, "integer");
}

// With layer 1 current, the cells stand for layers 0, 2 and 3, so a cell's index is no longer the
// layer's index. The click at 50 gives (50 - 1) * 3 / 100 = 1.47, cell 1, which must be mapped
// past the skipped layer to layer 2.
TEST(LayerSelector, SkipSelectedLeavesTheCurrentLayerOutAndTheSecondCellSelectsLayerTwo) {
    SelectorCase s;
    // Both colours are needed before the texts can be counted, as a selector without a border
    // colour draws no texts.
    s.selector->slots().setColourByName(s.colour("Line", 0x000000ffu), "Border");
    s.selector->slots().setColourByName(s.colour("Ink", 0xffffffffu), "Text");
    s.selector->setClientPane(s.pane);
    s.selector->readProperty("skipselected", 1, "yes");
    s.pane->selectLayer(1);
    const auto texts = s.drawn("text");
    ASSERT_EQ(texts.size(), 3u);
    // Only the quoted name is compared; the rest of the line holds coordinates that this test does
    // not fix.
    EXPECT_EQ(texts[0].substr(0, 8), "text 'a'");
    EXPECT_EQ(texts[1].substr(0, 8), "text 'c'");
    EXPECT_EQ(texts[2].substr(0, 8), "text 'd'");
    // Three cells over the 100 pixels from x = 1: the second spans 34.3 .. 67.7.
    s.selector->mouseDown(50, 8, 0);
    EXPECT_EQ(s.pane->getCurrentLayer(), 2);
}

TEST(LayerSelector, ClickOnTheCurrentLayersCellSelectsNothingAgain) {
    SelectorCase s;
    s.selector->setClientPane(s.pane);
    // The spy sits in the same tree and records the messages that reach it, so a repeated
    // selection would show even though the layer number stays the same.
    auto *spy = new MessageSpy(s.viewMan.get());
    s.root->addChildControl(spy, -1, false);
    s.pane->selectLayer(0);
    // Drops what selectLayer(0) itself sent, so that anything seen afterwards comes from the
    // click.
    spy->seen.clear();
    s.selector->mouseDown(10, 8, 0); // four cells of 25: the first
    EXPECT_TRUE(spy->of(AM_Message_LayerSelected).empty());
    // (90 - 1) * 4 / 100 = 3.56, the fourth cell. This shows that the clicks do arrive and that
    // the first one was ignored only because its layer was current.
    s.selector->mouseDown(90, 8, 0);
    EXPECT_EQ(s.pane->getCurrentLayer(), 3);
}

// The x of 5 would give cell 0 if the strip still counted along its width, so layer 2 can only
// come from the height.
TEST(LayerSelector, VerticalStripCountsAlongItsHeight) {
    SelectorCase s;
    s.selector->setClientPane(s.pane);
    s.selector->readProperty("vertical", 1, "yes");
    s.selector->geometry().resizeBy(0, 0, 0, 86, false); // 102 high
    s.selector->mouseDown(5, 60, 0);           // (60 - 1) * 4 / 100 = 2.36
    EXPECT_EQ(s.pane->getCurrentLayer(), 2);
}

TEST(LayerSelector, BoundParameterZeroToThreeAcross102PixelsClickAt75SetsTwoInTheEngine) {
    SelectorCase s;
    const ParamInfo *wave = s.vi.findParameter("Osc1", "Wave");
    ASSERT_NE(wave, nullptr);
    // The expected values below rest on a range of 0 to 3, so the range is checked before it is
    // used.
    ASSERT_EQ(wave->minValue, 0);
    ASSERT_EQ(wave->maxValue, 3);
    s.selector->setPortParameter(0, wave);
    EXPECT_EQ(s.selector->getValueTexts().size(), 4);
    // Clears calls made so far, so the last entry below belongs to the click.
    s.vi.setCalls.clear();
    // (75 - 1) * 4 / 100 = 2.96, which is cut down to cell 2 and, with a minimum of 0, sets the
    // value 2.
    EXPECT_FALSE(s.selector->mouseDown(75, 8, 0)) << "no drag follows";
    ASSERT_FALSE(s.vi.setCalls.empty());
    EXPECT_EQ(s.vi.setCalls.back().id, wave->id);
    EXPECT_EQ(s.vi.setCalls.back().value, 2.0f);
    // Past the ends the value stays within the range.
    s.selector->mouseDown(400, 8, 0);
    EXPECT_EQ(s.vi.setCalls.back().value, 3.0f);
    s.selector->mouseDown(-50, 8, 0);
    EXPECT_EQ(s.vi.setCalls.back().value, 0.0f);
}

// Here control runs the other way: a value coming in from the parameter selects the layer with
// that number. A value of 9 with four layers is ignored, and the pane stays on layer 3.
TEST(LayerSelector, ParameterValueDrivesTheClientPanesLayer) {
    SelectorCase s;
    const ParamInfo *wave = s.vi.findParameter("Osc1", "Wave");
    s.selector->setPortParameter(0, wave);
    s.selector->setClientPane(s.pane);
    const float three = 3.0f, nine = 9.0f;
    s.selector->setParameterValue(0, &three);
    EXPECT_EQ(s.pane->getCurrentLayer(), 3);
    s.selector->setParameterValue(0, &nine); // no such layer
    EXPECT_EQ(s.pane->getCurrentLayer(), 3);
}

// The border colour decides whether cells are drawn. With no colours there are no fills and no
// lines, and a text colour alone still draws no texts. Once the border is set, one fill marks the
// current layer.
TEST(LayerSelector, BorderAloneFillsTheCurrentCellAndWithoutBorderNoCellIsDrawn) {
    SelectorCase s;
    s.selector->setClientPane(s.pane);
    s.pane->selectLayer(2);
    EXPECT_TRUE(s.drawn("fillRect").empty());
    EXPECT_TRUE(s.drawn("drawLine").empty());
    s.selector->slots().setColourByName(s.colour("Ink", 0xffffffffu), "Text");
    EXPECT_TRUE(s.drawn("text").empty()) << "texts need the border too";

    s.selector->slots().setColourByName(s.colour("Line", 0x000000ffu), "Border");
    const auto fills = s.drawn("fillRect");
    ASSERT_EQ(fills.size(), 1u);
    // Inner rectangle 1.5 .. 100.5 wide 99, four cells of 24.75: the third from 51.
    EXPECT_EQ(fills[0], "fillRect 51 1.5 24.75 13");
    EXPECT_EQ(s.drawn("drawLine").size(), 4u) << "a separator per cell";
}

// The range of 2 to 5 gives four cells, and a cell's index is the value less the minimum. Value 3
// is index 1, so its fill starts at 1.5 + 24.75 = 26.25.
TEST(LayerSelector, ValueCellsCountFromTheMinimum) {
    // Declared before the editor that keeps its address, so it is destroyed after it.
    FakeViewInterface vi({{"Mix", "Sel", "Mix Select", k_int, 2, 5, 2, 0}});
    ModularEditor editor({0, 0, 400, 300}, &vi);
    auto *selector = editor.add<AM_View_LayerSelector>("LayerSelector", {0, 0, 102, 16});
    selector->slots().setColourByName(editor.colour("Line", 0x000000ffu), "Border");
    selector->setPortParameter(0, vi.findParameter("Mix", "Sel"));
    ASSERT_EQ(selector->getValueTexts().size(), 4);
    const float three = 3.0f;
    selector->setParameterValue(0, &three);
    RecordingContext context(200, 50);
    context.beginDraw();
    selector->draw(&context);
    const auto fills = linesStarting(context.log, "fillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0], "fillRect 26.25 1.5 24.75 13") << "value 3 is the second of 2..5";
    // A click at the left end sets the minimum.
    vi.setCalls.clear();
    // (2 - 1) * 4 / 100 = 0.04 is cell 0, and adding the minimum gives 2.
    selector->mouseDown(2, 8, 0);
    ASSERT_FALSE(vi.setCalls.empty());
    EXPECT_EQ(vi.setCalls.back().value, 2.0f);
}

TEST(LayerSelector, ClientPaneThatDoesNotExistLeavesItUnattachedWithTheMessage) {
    SelectorCase s;
    // The capture has to exist before the property is read, since the message is printed during
    // that call.
    ConsoleCapture console;
    s.selector->readProperty("clientpane", 1, "nowhere");
    EXPECT_EQ(s.selector->getClientPane(), nullptr);
    EXPECT_NE(console.text().find("WOOOPS... LayerSelector 0 wants clientpane nowhere, but it doesn't exist..."),
              std::string::npos);
}

TEST(LayerSelector, ScriptLinesRoundTrip) {
    SelectorCase s;
    // The script refers to the pane by name, so the pane is named before the property looks it up.
    s.pane->setName("Tabs");
    s.selector->readProperty("clientpane", 1, "Tabs");
    s.selector->readProperty("skipselected", 1, "yes");
    s.selector->readProperty("vertical", 1, "yes");
    const std::string written = writtenText([&](FILE *inFile) { s.selector->writeProperties(inFile); });
    EXPECT_EQ(written, "\nPROPERTY control='LayerSelector 0' name='clientpane' id='1' value='Tabs'"
                       "\nPROPERTY control='LayerSelector 0' name='skipselected' id='1' value='yes'"
                       "\nPROPERTY control='LayerSelector 0' name='vertical' id='1' value='yes'");
    auto *other = s.add<AM_View_LayerSelector>("LayerSelector", {0, 0, 102, 16});
    // The control's name is part of each line written, so the second selector needs the same name
    // for its output to match.
    other->setName("LayerSelector 0");
    for (const char *key : {"clientpane", "skipselected", "vertical"}) {
        // Finds the key first and searches for the value from there, so it picks the value on that
        // key's line. The 7 skips "value='", and the text runs to the next quote.
        const size_t at = written.find(std::string("name='") + key);
        const size_t start = written.find("value='", at) + 7;
        other->readProperty(key, 1, written.substr(start, written.find('\'', start) - start).c_str());
    }
    EXPECT_EQ(written, writtenText([&](FILE *inFile) { other->writeProperties(inFile); }));
    // The flag was on after the round trip, so "YES" is not merely ignored: it switches the flag
    // off.
    other->readProperty("skipselected", 1, "YES"); // only "yes" is true
    EXPECT_FALSE(other->isSkipSelected());
}

TEST(LayerSelector, EditMenuTogglesAndAttachesPanes) {
    SelectorCase s;
    s.viewMan->choices = {"skip selected"};
    const float point[2] = {5, 5};
    s.selector->fillEditMenu(point, true);
    EXPECT_TRUE(s.selector->isSkipSelected());
    // A slash in the choice leads into a submenu: the panes are listed by name under "Attach
    // Pane", and picking one makes it the client pane.
    s.viewMan->choices = {"Attach Pane/" + std::string(s.pane->getName())};
    s.selector->fillEditMenu(point, true);
    EXPECT_EQ(s.selector->getClientPane(), s.pane);
}

// The default layer is a UI preference of the selector's name ("default", id 0, scope 0): it is
// written to the preferences file and selected again when a GUI of a later session is initialised.
TEST(LayerSelector, DefaultLayerSurvivesAPreferencesReload) {
    TempFolder folder;
    scriptrig::SupportFolder support(folder);
    static std::atomic<int> counter{0};
    // The counter gives each run within one process its own product name, so a repeated run does
    // not find preferences saved by an earlier one.
    const std::string product = "SelectorPrefs" + std::to_string(counter++);
    SelectorCase s;
    AM_PluginInfo info = s.viewMan->getPluginInfo();
    std::strncpy(info.productName, product.c_str(), sizeof info.productName - 1);
    std::strncpy(info.maker, "t-ka", sizeof info.maker - 1);
    // The info was changed in a local copy and has to be set back before anything is saved or
    // loaded under the new names.
    s.viewMan->setPluginInfo(info);
    s.selector->setClientPane(s.pane);
    s.pane->selectLayer(2);
    s.viewMan->choices = {"set current to default"};
    // This press goes through the selector's menu, where the prepared choice stores the current
    // layer as the default.
    s.selector->mouseDown(5, 5, 2);
    // The default is kept as the layer's name, "c", and not as its index 2.
    ASSERT_STREQ(s.viewMan->getPrefs().get("LayerSelector 0", "default", 0), "c");

    s.viewMan->getPrefs().save();
    AM_ViewInstanceRecord *record = s.viewMan->getPrefs().getInstanceRecord();
    // Throws away the preferences in memory after the save, so the value can only come back from
    // the file. The pointer is cleared because the record would otherwise still refer to the
    // deleted data, and the null result confirms that nothing is left.
    deletePreferences(record->preferences);
    record->preferences = nullptr;
    EXPECT_EQ(s.viewMan->getPrefs().get("LayerSelector 0", "default", 0), nullptr);
    s.viewMan->loadDefaults();
    // Moves away from the default first; otherwise the pane would still be on layer 2 and the last
    // check would pass without any reload.
    s.pane->selectLayer(0);
    // The default is applied when the selector is told that the script is loaded, so this message
    // has to come after loadDefaults.
    s.selector->receive(s.viewMan.get(), AM_Message_ScriptLoaded, 0, nullptr);
    EXPECT_EQ(s.pane->getCurrentLayer(), 2);
}

} // namespace layerselectortest
