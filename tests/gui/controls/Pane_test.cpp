// The layered pane and the surface: layers and their parameter, collapsing, pages, the editor
// tools, script ids outside the 32 layers, the script lines and their round trip.

#include "gui/AM_ScriptReader.h"
#include "gui/controls/AM_ShapeKinds.h"
#include "gui/controls/PaneRig.h"
#include "support/LogCapture.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace panetest {

using namespace panerig;

namespace {

// Drives the layered pane and the surface through script properties, edit menu choices, mouse
// events and messages, then checks state, geometry and written script text. The tests build a
// fresh PaneEditor, add a pane below its root and read the outcome from the pane or its parent,
// from the calls recorded by the view interface, or from captured log lines. Layers come into
// being when "layer" properties are read by id, and bit masks tie children to them. Two tests also
// load a script, save it and load it again, expecting the same text. findId gives -1 for an
// unknown parameter, which a caller must rule out before using the id.
int findId(FakeViewInterface &inVi, const char *inModule, const char *inKey) {
    const ParamInfo *info = inVi.findParameter(inModule, inKey);
    return info ? info->id : -1;
}

// True as soon as one recorded call matches, whatever else was recorded. The exact float
// comparison is sound for small whole numbers such as a page.
bool hasCall(const std::vector<FakeViewInterface::Call> &inCalls, int inId, float inValue) {
    return std::any_of(inCalls.begin(), inCalls.end(),
                       [&](const FakeViewInterface::Call &c) { return c.id == inId && c.value == inValue; });
}

// The position in the list becomes the layer id, so {"a", "b", "c"} makes layers 0 to 2. With an
// empty list no property is read and the pane keeps the single layer it starts with.
AM_View_Pane *paneWithLayers(PaneEditor &ioEditor, std::initializer_list<const char *> inNames,
                             AM_Rect inBounds = {0, 0, 200, 100}, const char *inType = "Pane") {
    auto *pane = ioEditor.add<AM_View_Pane>(inType, inBounds);
    int id = 0;
    for (const char *name : inNames)
        pane->readProperty("layer", id++, name);
    return pane;
}

} // namespace

TEST(Pane, RegisteredTypesAndTheirDefaults) {
    PaneEditor editor;
    // The sizes are what createControl gives when it gets no bounds. A RoundedPane reports the
    // type name "Pane", unlike a CollPane, which keeps its own.
    const struct {
        const char *type;
        float w, h;
        const char *typeName;
    } cases[] = {{"Pane", 200, 200, "Pane"},
                 {"CollPane", 200, 200, "CollPane"},
                 {"RoundedPane", 200, 200, "Pane"},
                 {"Surface", 32, 32, "Surface"},
                 {"GSwitch", 16, 16, "GSwitch"},
                 {"Hotspot", 24, 24, "Hotspot"}};
    for (const auto &c : cases) {
        AM_ViewControl *made = editor.viewMan->getRegistry().createControl(c.type, nullptr);
        ASSERT_NE(made, nullptr) << c.type;
        EXPECT_STREQ(made->getTypeName(), c.typeName);
        EXPECT_EQ(made->geometry().getBounds().w, c.w) << c.type;
        EXPECT_EQ(made->geometry().getBounds().h, c.h) << c.type;
        // The control was never added to a parent, so the test still owns it and has to delete it.
        delete made;
    }
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 50, 50});
    EXPECT_EQ(std::string(pane->getName()).rfind("Pane ", 0), 0u);
    EXPECT_EQ(pane->getNumLayers(), 1);
    EXPECT_STREQ(pane->getLayerName(0), "Layer 1");
    // Default names exist for the whole range of ids, even though the pane has just one layer so
    // far.
    EXPECT_STREQ(pane->getLayerName(31), "Layer 32");
    // 32 is one past the last layer id, 31, so it matches no layer: nothing is highlighted yet.
    EXPECT_EQ(pane->getHighlight(), 32);
}

TEST(Pane, RoundedPanesShareOneRoundedRectangleInTheThemeColours) {
    PaneEditor editor;
    AM_Colour *back = editor.colour("defaultBackground", 0x203040ffu);
    AM_Colour *border = editor.colour("defaultBorder", 0xffffffffu);
    auto *first = editor.add<AM_View_Pane>("RoundedPane", {0, 0, 50, 50});
    auto *second = editor.add<AM_View_Pane>("RoundedPane", {60, 0, 50, 50});
    auto *shape = dynamic_cast<AM_RoundRect *>(first->slots().getGraphic(0));
    ASSERT_NE(shape, nullptr);
    EXPECT_STREQ(shape->getName(), "defaultRoundRect");
    // Compares addresses: both panes must hold the same shape object, and its two colour slots the
    // registered colours themselves, not copies.
    EXPECT_EQ(second->slots().getGraphic(0), shape);
    EXPECT_EQ(shape->getColour(0), back);
    EXPECT_EQ(shape->getColour(1), border);
}

TEST(Pane, LayerMemOutsideTheLayersSelectsLayerZero) {
    PaneEditor editor;
    auto *pane = paneWithLayers(editor, {"a", "b", "c"});
    // A fraction is cut off, not rounded: 2.9 selects layer 2. With three layers 3.0 is the first
    // value past the end. 5.0 comes right after layer 2 was selected, so its fall to layer 0 is a
    // visible change.
    for (const auto &[value, layer] : {std::pair{1.0f, 1}, std::pair{2.9f, 2}, std::pair{5.0f, 0},
                                       std::pair{-1.0f, 0}, std::pair{3.0f, 0}}) {
        pane->setParameterValue(0, &value);
        EXPECT_EQ(pane->getCurrentLayer(), layer) << value;
    }
}

TEST(Pane, ChildrenShowOnTheirLayersOnly) {
    PaneEditor editor;
    auto *pane = paneWithLayers(editor, {"a", "b"});
    editor.root->setVisible(true, -1, false);
    Spy *onFirst = editor.spy({10, 10, 10, 10}, pane);
    // The second argument of addChildControl is a bit mask: 2 is bit 1, so this child belongs to
    // layer 1. The first child was added with -1 while layer 0 was current and is expected on that
    // layer alone.
    auto *onSecond = new Spy(editor.viewMan.get(), {30, 10, 10, 10}, 0);
    pane->addChildControl(onSecond, 2, false);
    EXPECT_TRUE(onFirst->isVisible());
    EXPECT_FALSE(onSecond->isVisible());
    LogCapture log;
    pane->selectLayer(1);
    EXPECT_FALSE(onFirst->isVisible());
    EXPECT_TRUE(onSecond->isVisible());
}

TEST(Pane, SelectLayerWritesTheBoundParameterThroughTheViewInterface) {
    testproduct::TestProductAudioMan audioMan;
    audioMan.init();
    // The view interface is declared before the editor so that it is destroyed after it; the
    // editor's view manager was built with a pointer to it. The audio manager comes first for the
    // same reason.
    ProductViewInterface vi{audioMan};
    PaneEditor editor({0, 0, 400, 300}, &vi);
    auto *pane = paneWithLayers(editor, {"a", "b", "c"});
    const ParamInfo *scale = vi.findParameter("PCore", "GScale");
    ASSERT_NE(scale, nullptr);
    pane->setPortParameter(0, scale);
    // Drops whatever was recorded up to here, so that the count of one below belongs to
    // selectLayer alone.
    vi.setCalls.clear();
    pane->selectLayer(2);
    ASSERT_EQ(vi.setCalls.size(), 1u);
    EXPECT_EQ(vi.setCalls[0].id, scale->id);
    // The value written is the layer index itself, not a fraction of the layer count.
    EXPECT_EQ(vi.setCalls[0].value, 2.0f);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
}

TEST(Pane, CollapsingShrinksKeepsAndGrowsTheParent) {
    PaneEditor editor;
    auto *parent = editor.add<AM_View_Pane>("Pane", {0, 0, 200, 300});
    auto *pane = paneWithLayers(editor, {}, {0, 200, 200, 100}, "CollPane");
    // The helper put the pane under the root, so it has to be taken out there before it can join
    // the other parent. Its layers are named only afterwards, when the parent to be resized is in
    // place.
    pane->unlink();
    parent->addChildControl(pane, -1, false);
    pane->readProperty("layer", 0, "open");
    pane->readProperty("layer", 1, "-");
    ASSERT_TRUE(pane->isCollapsible());
    pane->selectLayer(1);
    // The pane fills y 200 to 300 of a parent 300 high, so collapsing leaves 300 - 100 = 200.
    // Selecting the same layer again must not take off another 100, and "open" adds the 100 back.
    EXPECT_EQ(parent->geometry().getBounds().h, 200.0f) << "\"-\" shrinks the parent by the pane's height";
    EXPECT_TRUE(pane->isCollapsed());
    pane->selectLayer(1);
    EXPECT_EQ(parent->geometry().getBounds().h, 200.0f) << "the pane sticks out: the parent stays";
    pane->selectLayer(0);
    EXPECT_EQ(parent->geometry().getBounds().h, 300.0f) << "\"open\" grows it back";
    EXPECT_FALSE(pane->isCollapsed());
    // A collapsed pane draws nothing.
    pane->selectLayer(1);
    RecordingContext drawn(400, 300);
    editor.colour("defaultBackground", 0xff0000ffu);
    // Gives the pane a background to fill; without one an empty log would say nothing about the
    // collapse.
    pane->setColour(editor.viewMan->getRegistry().findColourNamed("defaultBackground"), 0);
    pane->draw(&drawn);
    EXPECT_TRUE(drawn.log.empty());
}

TEST(Pane, APageLayerSetsThePageButPageZeroDoesNot) {
    PaneEditor editor;
    const int page = findId(editor.vi, "PCore", "PAGE");
    ASSERT_GE(page, 0);
    // The leading "#" is what makes a layer name a page link: "#page3" writes 3 to PAGE, while
    // "page3" is just a name. "#page0" has the right form, yet must not cause a call.
    for (const auto &[name, sets] : {std::pair{"#page0", false}, std::pair{"#page3", true}, std::pair{"page3", false}}) {
        auto *pane = paneWithLayers(editor, {name});
        editor.vi.setCalls.clear();
        // The click goes straight to this pane, so the panes left over from earlier rounds at the
        // same place do not get in the way.
        pane->mouseDown(10, 10, 0);
        EXPECT_EQ(hasCall(editor.vi.setCalls, page, 3.0f), sets) << name;
        if (!sets) {
            EXPECT_TRUE(editor.vi.setCalls.empty()) << name;
        }
    }
}

TEST(Pane, EnumerateChildrenNamesThemAfterPaneTypeAndCounter) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    pane->setName("P");
    Spy *first = editor.spy({0, 0, 10, 10}, pane);
    Spy *second = editor.spy({20, 0, 10, 10}, pane);
    editor.viewMan->choices = {"enumerate children"};
    const float point[2] = {1, 1};
    pane->fillEditMenu(point, true);
    // The name is the pane's "P", the first two letters of the type name "Knob" that a Spy
    // reports, and the child's number counted from 0.
    EXPECT_STREQ(first->getName(), "PKn0");
    EXPECT_STREQ(second->getName(), "PKn1");
    // A long pane name puts the counter first, cut to 31 characters.
    pane->setName("ABCDEFGHIJKLMNOPQRSTUVWXYZabcd");
    editor.viewMan->choices = {"enumerate children"};
    pane->fillEditMenu(point, true);
    // "Kn0" and the 30 characters of the pane name make 33, so the last two are cut. With the
    // number in front, the cut cannot take it away and leave siblings with equal names.
    EXPECT_STREQ(first->getName(), "Kn0ABCDEFGHIJKLMNOPQRSTUVWXYZab");
}

TEST(Pane, IntegerizeChildrenTruncatesAndSquaresNearSquares) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    // Each value loses its fraction: 30.9 becomes 30, where rounding would give 31.
    Spy *child = editor.spy({10.7f, 5.2f, 30.9f, 30.2f}, pane);
    editor.viewMan->choices = {"integerize children"};
    const float point[2] = {1, 1};
    pane->fillEditMenu(point, true);
    const AM_Rect bounds = child->geometry().getBounds();
    EXPECT_EQ(bounds.x, 10.0f);
    EXPECT_EQ(bounds.y, 5.0f);
    EXPECT_EQ(bounds.w, 30.0f);
    EXPECT_EQ(bounds.h, 30.0f);
}

TEST(Pane, LayerAndGraphicIdsOutsideTheThirtyTwoLayersAreIgnoredWithALogLine) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    // -1 and 32 are the nearest ids on either side of the valid range. A new LogCapture per round
    // makes each id produce its own line.
    for (const int id : {-1, 32, 1000}) {
        LogCapture log;
        pane->readProperty("layer", id, "far");
        pane->readProperty("graphics", id, "none");
        EXPECT_EQ(pane->getNumLayers(), 1) << id;
        EXPECT_TRUE(log.contains("outside layers 0..31")) << id;
    }
    // The layer count follows the highest id read: naming layer 31 alone takes the pane from 1
    // layer to 32. It is then full, and addLayer may only log.
    pane->readProperty("layer", 31, "last");
    EXPECT_EQ(pane->getNumLayers(), 32);
    LogCapture log;
    pane->addLayer();
    EXPECT_EQ(pane->getNumLayers(), 32);
    EXPECT_TRUE(log.contains("no more"));
}

TEST(Pane, AddLayerSelectsTheNewLayer) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    pane->addLayer();
    EXPECT_EQ(pane->getNumLayers(), 2);
    EXPECT_EQ(pane->getCurrentLayer(), 1);
}

TEST(Pane, ANewPaneWritesBlendModeNormalAndRadiusTwelve) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {10, 20, 100, 50});
    pane->setName("Plain");
    const std::string text = scriptLines(*pane);
    // Script lines start with their line break, so the "\n" in the search text ties the match to
    // the start of a line.
    EXPECT_NE(text.find("\nPROPERTY control='Plain' name='BlendMode' id='0' value='normal'"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPROPERTY control='Plain' name='Radius' id='0' value='12.00'"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPROPERTY control='Plain' name='layer' id='0' value='Layer 1'"), std::string::npos) << text;
    // Settings still at their default of off are left out of the script, whereas BlendMode and
    // Radius are written even when untouched.
    EXPECT_EQ(text.find("useOffscreen"), std::string::npos);
    EXPECT_EQ(text.find("movable"), std::string::npos);
}

TEST(Pane, UnknownBlendModeKeepsNormalAndNaNRadiusDrawsNoFrame) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    LogCapture log;
    pane->readProperty("BlendMode", 0, "multiply");
    EXPECT_EQ(pane->getBlendMode(), 2);
    // Comes after "multiply" so that the fallback shows: an unknown name sets the mode to normal,
    // 1, and does not leave the former 2 in place.
    pane->readProperty("BlendMode", 0, "sparkle");
    EXPECT_EQ(pane->getBlendMode(), 1);
    EXPECT_TRUE(log.contains("unknown blend mode sparkle"));
    // A frame with a radius that is not a number, and an inset bigger than the pane: no frame,
    // no fill, and the values are written back as read.
    pane->setColour(editor.colour("Glow", 0xffa030ffu), 2);
    pane->readProperty("Radius", 0, "nan");
    // The message carries a layer name, and the pane highlights the layer so called, here 0.
    // Together with the colour in slot 2 this would normally draw a frame, so only the radius can
    // be what prevents it.
    pane->receive(nullptr, AM_Message_PageSelected, 1, const_cast<char *>("Layer 1"));
    EXPECT_EQ(pane->getHighlight(), 0);
    RecordingContext drawn(100, 100);
    pane->draw(&drawn);
    for (const std::string &call : drawn.log)
        EXPECT_EQ(call.rfind("strokePolygon", 0), std::string::npos) << call;
    pane->readProperty("Inset", 0, "80");
    drawn.log.clear();
    pane->draw(&drawn);
    EXPECT_TRUE(drawn.log.empty());
    // The inset is saved as it was read, not cut down to a size that fits the pane.
    EXPECT_NE(scriptLines(*pane).find("name='Inset' id='0' value='80.00'"), std::string::npos);
}

TEST(Pane, ScriptLinesRoundTripByteForByte) {
    // The comparison is byte for byte, so the order of the properties, the two decimals and the
    // blank line before each CONTROL are all part of the expected output. Deck stands before
    // Glass, which names it as parent. Empty colour and graphic slots are spelled "none".
    const char *kScript =
        "\n\nCONTROL type='CollPane' name='Deck' bounds='10.00 20.00 300.00 200.00' parent='rootPane' layerMask='1'"
        "\nPROPERTY control='Deck' name='colours' id='0' value='Face'"
        "\nPROPERTY control='Deck' name='colours' id='1' value='none'"
        "\nPROPERTY control='Deck' name='colours' id='2' value='Face'"
        "\nPROPERTY control='Deck' name='colours' id='3' value='none'"
        "\nPROPERTY control='Deck' name='graphics' id='0' value='none'"
        "\nPROPERTY control='Deck' name='layer' id='0' value='open'"
        "\nPROPERTY control='Deck' name='layer' id='1' value='#page2'"
        "\nPROPERTY control='Deck' name='layer' id='2' value='-'"
        "\nPROPERTY control='Deck' name='graphics' id='1' value='Plate'"
        "\nPROPERTY control='Deck' name='movable' id='0' value='YES'"
        "\nPROPERTY control='Deck' name='hideOnInit' id='0' value='YES'"
        "\nPROPERTY control='Deck' name='RackMember' id='0' value='YES'"
        "\nPROPERTY control='Deck' name='BlendMode' id='0' value='screen'"
        "\nPROPERTY control='Deck' name='Inset' id='0' value='2.00'"
        "\nPROPERTY control='Deck' name='Radius' id='0' value='6.50'"
        "\nPROPERTY control='Deck' name='useOffscreen' id='0' value='YES'"
        "\nPROPERTY control='Deck' name='keepOffscreenCached' id='0' value='NO'"
        "\n\nCONTROL type='Surface' name='Glass' bounds='0.00 0.00 32.00 32.00' parent='Deck' layerMask='1'"
        "\nPROPERTY control='Glass' name='graphics' id='0' value='none'"
        "\nPROPERTY control='Glass' name='BlendMode' id='0' value='multiply'"
        "\nPROPERTY control='Glass' name='compositing' id='0' value='offscreen buffer'"
        "\nPROPERTY control='Glass' name='keepOffscreenCached' id='0' value='NO'";
    auto written = [&](PaneEditor &ioEditor) {
        auto *deck = dynamic_cast<AM_View_Pane *>(ioEditor.root->findByName("Deck"));
        auto *glass = dynamic_cast<AM_View_Surface *>(ioEditor.root->findByName("Glass"));
        EXPECT_NE(deck, nullptr);
        EXPECT_NE(glass, nullptr);
        // If either control was not found, the empty text makes the comparison fail instead of a
        // null pointer being followed.
        return deck && glass ? scriptLines(*deck) + scriptLines(*glass) : std::string();
    };
    // The colour and the graphic are registered before parsing because the script refers to them
    // by name. The editor lives on the heap since its view manager holds the address of its vi
    // member, so it must not change place when it is returned.
    auto loaded = [&](const std::string &inText) {
        auto editor = std::make_unique<PaneEditor>();
        editor->colour("Face", 0x203040ffu);
        auto *plate = new StubGraphic("Plate");
        editor->viewMan->getRegistry().addGraphic(plate);
        editor->viewMan->getScripts().getScriptReader().resetHints(editor->root);
        editor->viewMan->getScripts().parseScript(inText.c_str(), inText.size(), 1);
        return editor;
    };
    auto first = loaded(kScript);
    const std::string once = written(*first);
    EXPECT_EQ(once, kScript);
    auto second = loaded(once);
    // The second pass reads the pane's own output and must reproduce it, so saving repeatedly
    // cannot make a script drift.
    EXPECT_EQ(written(*second), once);
    auto *deck = dynamic_cast<AM_View_Pane *>(second->root->findByName("Deck"));
    ASSERT_NE(deck, nullptr);
    EXPECT_TRUE(deck->isMovable() && deck->isRackMember() && deck->isHiddenOnInit() && deck->isCollapsible());
    EXPECT_EQ(deck->getNumLayers(), 3);
    EXPECT_STREQ(deck->getLayerGraphic(1)->getName(), "Plate");
}

TEST(Pane, OldScriptKeysTurnTheCacheAndTheBackgroundFiltersOff) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    // The old keys are still read, but the current names are written, so a script changes over to
    // them when it is saved.
    pane->readProperty("OScache", 0, "NO");
    pane->readProperty("FxOnback", 0, "NO");
    const std::string text = scriptLines(*pane);
    EXPECT_NE(text.find("name='keepOffscreenCached' id='0' value='NO'"), std::string::npos);
    EXPECT_NE(text.find("name='filtersOnBackground' id='0' value='NO'"), std::string::npos);
}

TEST(Pane, ATypedLayerNameBecomesScriptSafe) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    editor.viewMan->choices = {"rename Layer 1"};
    const float point[2] = {1, 1};
    pane->fillEditMenu(point, true);
    ASSERT_FALSE(editor.viewMan->textFields.empty());
    // The typed text holds the two characters that structure a script line, as in name='layer'. A
    // quote left in the name would end the value early when the script is read back.
    editor.viewMan->completeTextField("it's=bad");
    EXPECT_EQ(std::string(pane->getLayerName(0)).find_first_of("'="), std::string::npos) << pane->getLayerName(0);
}

TEST(Pane, HideOnInitHidesAtScriptLoadAndStaysHiddenInChains) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {0, 0, 100, 100});
    pane->readProperty("hideOnInit", 0, "YES");
    // Makes the pane visible first, so that the message has something to hide. The later call
    // differs in its last argument, true, and must leave the pane hidden.
    editor.root->setVisible(true, -1, false);
    pane->receive(nullptr, AM_Message_ScriptLoaded, 0, nullptr);
    EXPECT_FALSE(pane->isVisible());
    editor.root->setVisible(true, -1, true);
    EXPECT_FALSE(pane->isVisible());
}

TEST(Pane, AChildAskingToBeShownSwitchesToItsLayer) {
    PaneEditor editor;
    auto *pane = paneWithLayers(editor, {"a", "b", "c"});
    editor.root->setVisible(true, -1, false);
    auto *child = new Spy(editor.viewMan.get(), {10, 10, 10, 10}, 0);
    // The mask 4 is bit 2, so the child belongs to layer 2 and is hidden while layer 0 is current.
    // The message goes to the child, and the pane has to change its layer in response.
    pane->addChildControl(child, 4, false);
    child->receive(nullptr, AM_Message_RevealControl, 0, nullptr);
    EXPECT_EQ(pane->getCurrentLayer(), 2);
    EXPECT_TRUE(child->isVisible());
}

TEST(Pane, MovablePaneFollowsTheMouseInsideItsParent) {
    PaneEditor editor;
    auto *pane = editor.add<AM_View_Pane>("Pane", {50, 50, 100, 100});
    pane->readProperty("movable", 0, "YES");
    EXPECT_TRUE(pane->mouseDown(60, 60, 0));
    // The mouse moved by 20.4 and 10.6 from where it was pressed. 50 + 20.4 = 70.4 gives 70 and 50
    // + 10.6 = 60.6 gives 61: the position is rounded to whole units, not cut.
    pane->mouseDrag(80.4f, 70.6f, 0);
    EXPECT_EQ(pane->geometry().getBounds().x, 70.0f);
    EXPECT_EQ(pane->geometry().getBounds().y, 61.0f);
    pane->mouseDrag(900, -900, 0);
    EXPECT_EQ(pane->geometry().getBounds().x, 300.0f) << "the right edge stays inside the 400-wide root";
    EXPECT_EQ(pane->geometry().getBounds().y, 0.0f);
    pane->mouseUp(900, -900, 0);
}

TEST(Pane, ACollapsiblePaneReadAgainKeepsItsParentsSize) {
    auto load = [](const std::string &inText) {
        auto editor = std::make_unique<PaneEditor>();
        editor->viewMan->getScripts().getScriptReader().resetHints(editor->root);
        editor->viewMan->getScripts().parseScript(inText.c_str(), inText.size(), 1);
        return editor;
    };
    auto lines = [](PaneEditor &ioEditor) {
        std::string text;
        for (const char *name : {"Outer", "Fold"})
            if (AM_ViewControl *control = dynamic_cast<AM_ViewControl *>(ioEditor.root->findByName(name)))
                text += scriptLines(*control);
        return text;
    };
    // In both cases Fold is 50 high and stands at y 150. With "open" the outer pane is 100 high
    // and loading must not grow it. With "-" it starts at 200 and shrinks to 150 at the first
    // load. Fold then sticks out below it, so loading the saved text must not shrink it again to
    // 100.
    const struct {
        const char *layer;
        float paneY, outerHeight;
    } cases[] = {{"open", 150, 100}, {"-", 150, 150}};
    for (const auto &c : cases) {
        char script[512];
        std::snprintf(script, sizeof script,
                      "CONTROL type='Pane' name='Outer' bounds='0 0 200 %g' parent='rootPane'\n"
                      "CONTROL type='CollPane' name='Fold' bounds='0 %g 200 50' parent='Outer'\n"
                      "PROPERTY control='Fold' name='layer' id='0' value='%s'\n",
                      c.layer[0] == '-' ? 200.0 : 100.0, static_cast<double>(c.paneY), c.layer);
        auto first = load(script);
        EXPECT_EQ(
            first->root->findByName("Outer")
                ? dynamic_cast<AM_ViewControl *>(first->root->findByName("Outer"))->geometry().getBounds().h
                : 0.0f,
            c.outerHeight)
            << c.layer;
        const std::string saved = lines(*first);
        auto second = load(saved);
        EXPECT_EQ(lines(*second), saved) << c.layer;
    }
}

} // namespace panetest
