// The rack: units and members, the eased layout, scrolling, unit requests by name and their
// messages, units beyond 32, and the script lines.

#include "gui/controls/ModularRig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace racktest {

using namespace modularrig;

namespace {

// Drives a rack of member panes directly, without waiting for a timer: each arrangeUnits call is
// one layout tick, so tests repeat it until the glide has settled and then read positions. Every
// member joins a unit, and a unit's id is its bit in the layer and unit masks, so the order in
// which a test adds members fixes the masks it expects. The fixture keeps one rack and a message
// spy in the same editor, and requests go to the rack by unit name. The save test instead loads
// whole scripts into fresh editors and compares the written text.
struct RackCase : ModularEditor {
    RackCase() : ModularEditor({0, 0, 600, 600}) {
        // The rack covers x 10 to 210 and y 20 to 420. The positions, the 400 pixels of view
        // height and the scroll bar hits expected below all follow from these bounds.
        rack = add<AM_View_Rack>("Rack", {10, 20, 200, 400});
        spy = new MessageSpy(viewMan.get());
        root->addChildControl(spy, -1, false);
    }
    // A member of its own unit, placed where the layout puts it (6 in from the left).
    AM_View_Pane *member(float inHeight, const char *inUnit = nullptr) {
        auto *pane = new AM_View_Pane(viewMan.get(), {16, 20, 150, inHeight});
        // The property is set before the pane joins the rack, so it is already marked as a member
        // when addChildControl runs.
        pane->readProperty("RackMember", 0, "YES");
        rack->addChildControl(pane, -1, false);
        // Naming has to follow addChildControl: the join makes the new unit the current layer, and
        // this renames that one. Without a name the unit keeps its default, such as "RackUnit 1".
        if (inUnit)
            rack->readProperty("layer", rack->getCurrentLayer(), inUnit);
        return pane;
    }
    AM_View_Rack *rack = nullptr;
    MessageSpy *spy = nullptr;
};

// The design's CONTROL lines after a load of inScript on a fresh editor, with inBeforeSave run on
// the loaded editor first.
template <class Step> std::string rackSaveAfterLoad(const std::string &inScript, Step inBeforeSave) {
    ModularEditor editor({0, 0, 600, 600});
    // The order matters: the old GUI is cleared, the reader is reset to the editor's root, and
    // then the script is parsed. No layout tick is run here, so a save sees the members as the
    // load left them unless inBeforeSave ticks the rack.
    editor.viewMan->getScripts().clearGUI();
    editor.viewMan->getScripts().getScriptReader().resetHints(editor.root);
    editor.viewMan->getScripts().parseScript(inScript.c_str(), inScript.size(), 1);
    inBeforeSave(editor);
    return writtenText([&](FILE *inFile) {
        // Writing starts at the root view's first child. With no child nothing is written and the
        // result is an empty string.
        if (AM_ViewControl *first = editor.viewMan->getRootView()->firstChildControl())
            AM_writeControls(first, inFile);
    });
}

std::string rackMemberBounds(const std::string &inSaved, const char *inName) {
    // The name and bounds must stand next to each other in the saved line. Searching for name='
    // also keeps a parent='A' entry from being taken for the control A.
    const size_t at = inSaved.find(std::string("name='") + inName + "' bounds='");
    // An absent control yields a word that can't equal any bounds, so the comparison fails with a
    // readable value.
    if (at == std::string::npos)
        return "missing";
    // The 8 is the length of bounds=' so start is the first character of the value. For name='A'
    // bounds='6.00 0.00 150.00 100.00' the result is the four numbers without quotes.
    const size_t start = inSaved.find("bounds='", at) + 8;
    return inSaved.substr(start, inSaved.find('\'', start) - start);
}

} // namespace

TEST(Rack, RegisteredWithItsDefaults) {
    ModularEditor editor;
    AM_ViewControl *made = editor.viewMan->getRegistry().createControl("Rack", nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getTypeName(), "Rack");
    EXPECT_STREQ(made->getName(), "Rack 0");
    EXPECT_EQ(made->geometry().getBounds().w, 200);
    EXPECT_EQ(made->geometry().getBounds().h, 400);
    EXPECT_TRUE(made->isRootControl());
    EXPECT_TRUE(made->isTimerEnabled());
    // Names are answered even for units that don't exist yet. Ids count from 0 but the default
    // names count from 1, so id 31 is "RackUnit 32".
    EXPECT_EQ(made->getNumLayers(), 0);
    EXPECT_STREQ(made->getLayerName(0), "RackUnit 1");
    EXPECT_STREQ(made->getLayerName(31), "RackUnit 32");
    // The control was never given a parent, so the test deletes it itself.
    delete made;
}

TEST(Rack, NothingShownLaysOutToNothingWithoutThumbOrWheel) {
    RackCase r;
    r.rack->arrangeUnits();
    EXPECT_EQ(r.rack->getContentHeight(), 0);
    EXPECT_EQ(r.rack->getScrollOffset(), 0);
    AM_Rect thumb{};
    EXPECT_FALSE(r.rack->getThumb(thumb));
    r.rack->mouseWheel(50, 50, 0, -3);
    EXPECT_EQ(r.rack->getScrollOffset(), 0);
    // An empty rack has nothing to scroll, so the wheel must not make it the wheel control either.
    EXPECT_EQ(r.viewMan->getInput().getWheelControl(), nullptr);
    RecordingContext context(600, 600);
    context.beginDraw();
    // The bar gets a colour first, so that the absence of a fillRect is due to the missing thumb
    // and not to an unset colour.
    r.rack->slots().setColourByName(r.colour("Bar", 0xff0000ffu), "ScrollBar");
    r.rack->draw(&context);
    EXPECT_TRUE(linesStarting(context.log, "fillRect").empty());
}

TEST(Rack, MembersStackWithoutGapsAndGlideFarMovesAtThreeQuarters) {
    RackCase r;
    AM_View_Pane *first = r.member(100, "Osc");
    AM_View_Pane *second = r.member(50, "Flt");
    for (int tick = 0; tick < 20; ++tick)
        r.rack->arrangeUnits();
    EXPECT_EQ(first->geometry().getBounds().y, 20);
    // The second member starts at the rack's top, y 20, and settles below the first: 20 + 100 =
    // 120. The content height is 100 + 50 = 150, well inside the 400 of the rack.
    EXPECT_EQ(second->geometry().getBounds().y, 120);
    EXPECT_EQ(second->geometry().getBounds().x, 16) << "6 in while the stack fits";
    EXPECT_EQ(r.rack->getContentHeight(), 150);
    EXPECT_TRUE(r.rack->fits());

    // 20 pixels off: 15 at the first tick (easing 0.75 after a unit change), the rest next.
    second->geometry().moveBy(0, 20, false, false);
    // The unit is already shown, yet the request still sets the easing to 0.75. The member stands
    // at 140, so the tick takes 15 of the 20 pixels and leaves it at 125; the last 5 are close
    // enough to be taken at once.
    r.rack->showUnit("Flt", AM_View_Rack::kShowUnit);
    r.rack->arrangeUnits();
    EXPECT_EQ(second->geometry().getBounds().y, 125);
    r.rack->arrangeUnits();
    EXPECT_EQ(second->geometry().getBounds().y, 120);
    // 8 off: at once.
    second->geometry().moveBy(0, 8, false, false);
    // Easing alone would take 6 of the 8 pixels and stop at 122, so reaching 120 in one tick shows
    // that short distances skip the glide.
    r.rack->showUnit("Flt", AM_View_Rack::kShowUnit);
    r.rack->arrangeUnits();
    EXPECT_EQ(second->geometry().getBounds().y, 120);
    // This further tick finds everything in place, and that brings the easing back to its resting
    // 0.35.
    r.rack->arrangeUnits();
    EXPECT_EQ(r.rack->getEasing(), 0.35f) << "nothing moved";
}

TEST(Rack, HiddenUnitsLeaveNoGapAndTheirMembersHide) {
    RackCase r;
    AM_View_Pane *first = r.member(100, "Osc");
    AM_View_Pane *second = r.member(50, "Flt");
    r.rack->showUnit("Osc", AM_View_Rack::kHideUnit);
    for (int tick = 0; tick < 20; ++tick)
        r.rack->arrangeUnits();
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->geometry().getBounds().y, 20);
    // Only the shown member counts towards the content: 50, not 150.
    EXPECT_EQ(r.rack->getContentHeight(), 50);
    // Message 21 is the unit request: the unit comes back.
    r.rack->receive(r.spy, AM_Message_ModSourceUsed, 1, const_cast<char *>("Osc"));
    // "Osc" joined first, so its unit is bit 0 of the mask.
    EXPECT_NE(r.rack->getUnitMask() & 1u, 0u);
}

TEST(Rack, OverflowScrollsByWheelAndBarWithinTheContent) {
    RackCase r;
    r.member(300, "A");
    r.member(300, "B");
    for (int tick = 0; tick < 20; ++tick)
        r.rack->arrangeUnits();
    EXPECT_EQ(r.rack->getContentHeight(), 600);
    EXPECT_FALSE(r.rack->fits());
    EXPECT_EQ(r.rack->firstChildControl()->geometry().getBounds().x, 10)
        << "no margin once the stack overflows";
    AM_Rect thumb{};
    ASSERT_TRUE(r.rack->getThumb(thumb));
    // The thumb takes the visible share of a 397 pixel track: 397 * 400 / 600, about 264.7.
    EXPECT_FLOAT_EQ(thumb.h, 397.0f * 400.0f / 600.0f);
    r.rack->mouseWheel(50, 50, 0, -2);
    // Two wheel steps down give -60, 30 pixels a step. The offset is negative because the content
    // moves up.
    EXPECT_EQ(r.rack->getScrollOffset(), -60);
    // At easing 1 the next tick covers the whole distance, so the members follow the wheel without
    // a glide.
    EXPECT_EQ(r.rack->getEasing(), 1.0f);
    EXPECT_EQ(r.viewMan->getInput().getWheelControl(), r.rack);
    r.rack->mouseWheel(50, 50, 0, -20);
    // Another 20 steps would reach -660, but the lower limit is view height minus content height:
    // 400 - 600 = -200. Scrolling back is likewise stopped at 0.
    EXPECT_EQ(r.rack->getScrollOffset(), -200) << "the content's end";
    r.rack->mouseWheel(50, 50, 0, 20);
    EXPECT_EQ(r.rack->getScrollOffset(), 0);
    // The bar: only the 12 pixels at the right edge take the drag.
    EXPECT_FALSE(r.rack->mouseDown(100, 100, 0));
    // The rack's right edge is at 210, so the bar takes x from 198; 205 hits it while 100 falls on
    // the members and is refused.
    ASSERT_TRUE(r.rack->mouseDown(205, 100, 0));
    r.rack->mouseDrag(205, 140, 0); // 40 pixels of bar are 60 of content
    // Dragging down scales by content over view, 40 * 600 / 400 = 60, and moves the content up.
    EXPECT_EQ(r.rack->getScrollOffset(), -60);
}

TEST(Rack, UnknownUnitChangesNothing) {
    RackCase r;
    r.member(100, "Osc");
    const uint32_t mask = r.rack->getUnitMask();
    // Messages from setting up the member are dropped, so the last check sees just what the three
    // requests post.
    r.spy->seen.clear();
    for (int action : {0, 1, 2})
        r.rack->showUnit("Nope", action);
    EXPECT_EQ(r.rack->getUnitMask(), mask);
    EXPECT_STREQ(r.rack->getSelectedUnitName(), "");
    EXPECT_TRUE(r.spy->of(AM_Message_PageSelected).empty());
}

TEST(Rack, SelectingTheSameUnitTwicePostsItsPageOnce) {
    RackCase r;
    r.member(100, "Osc");
    r.member(100, "Flt");
    r.spy->seen.clear();
    r.rack->showUnit("Osc", AM_View_Rack::kSelectUnit);
    r.rack->showUnit("Osc", AM_View_Rack::kSelectUnit);
    auto pages = r.spy->of(AM_Message_PageSelected);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].value, 1);
    EXPECT_EQ(pages[0].text, "Osc");
    r.rack->showUnit("Flt", AM_View_Rack::kSelectUnit);
    pages = r.spy->of(AM_Message_PageSelected);
    // The spy keeps the first message, so changing the selection adds two: value 0 for the unit
    // left, then value 1 for the unit taken.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1].value, 0);
    EXPECT_EQ(pages[1].text, "Osc");
    EXPECT_EQ(pages[2].value, 1);
    EXPECT_EQ(pages[2].text, "Flt");
}

TEST(Rack, SelectedUnitScrollsIntoViewOrMovesToTheTop) {
    RackCase r;
    r.member(300, "A");
    r.member(300, "B");
    AM_View_Pane *third = r.member(300, "C");
    for (int tick = 0; tick < 20; ++tick)
        r.rack->arrangeUnits();
    // Auto scroll: C (620 .. 920) centred: offset += (400 - 300) / 2 + (20 - 620) = -550, limited to -500.
    r.rack->showUnit("C", AM_View_Rack::kSelectUnit);
    // The content is 900 high, so the limit is 400 - 900 = -500 and the centred position can't be
    // reached.
    EXPECT_EQ(r.rack->getScrollOffset(), -500);
    // Selected on top: C leads the chain and the stack starts at the top again.
    r.viewMan->choices = {"selected on top"};
    r.rack->mouseDown(50, 50, 2);
    EXPECT_EQ(r.rack->getScrollMode(), AM_View_Rack::kSelectedOnTop);
    r.rack->showUnit("C", AM_View_Rack::kSelectUnit); // already selected: no message, still moved
    // The stack follows the order of the children, so moving a unit to the top means moving its
    // member to the front of the chain.
    EXPECT_EQ(r.rack->firstChildControl(), third);
    EXPECT_EQ(r.rack->getScrollOffset(), 0);
    // Choosing the active mode again switches it off, which leaves no scrolling rather than a
    // return to auto scroll.
    r.viewMan->choices = {"selected on top"};
    r.rack->mouseDown(50, 50, 2);
    EXPECT_EQ(r.rack->getScrollMode(), AM_View_Rack::kNoScroll);
}

TEST(Rack, MembersPast32UnitsJoinTheLastAndLayerIdsOutsideAreIgnored) {
    RackCase r;
    LogCapture log;
    AM_View_Pane *last = nullptr;
    // Each unnamed member opens a unit of its own until 32 exist. The 33rd finds none free, so it
    // shares bit 31 with the one before and the rack logs it.
    for (int i = 0; i < 33; ++i)
        last = r.member(10);
    EXPECT_EQ(r.rack->getNumLayers(), 32);
    EXPECT_EQ(static_cast<uint32_t>(last->getLayerMask()), 1u << 31);
    EXPECT_TRUE(log.contains("joins unit 32"));
    // 32 and -1 are the nearest ids on either side of the valid range 0 to 31. Both must be logged
    // and leave the unit count alone.
    r.rack->readProperty("layer", 32, "Too far");
    r.rack->readProperty("layer", -1, "Before");
    EXPECT_EQ(r.rack->getNumLayers(), 32);
    EXPECT_TRUE(log.contains("layer id 32 is outside units 0..31"));
    EXPECT_TRUE(log.contains("layer id -1 is outside units 0..31"));
}

TEST(Rack, ReassignedMemberTakesTheNamedUnitOnly) {
    RackCase r;
    AM_View_Pane *first = r.member(100, "Osc");
    r.member(100, "Flt");
    r.rack->receive(first, AM_Message_AssignRackMember, 0, const_cast<char *>("Flt"));
    // "Flt" is unit 1, so its mask is 1 << 1 = 2. A result of 3 would mean the member had kept its
    // old unit as well.
    EXPECT_EQ(first->getLayerMask(), 2);
}

TEST(Rack, TypedUnitNameIsMadeScriptSafe) {
    RackCase r;
    r.member(100, "Osc");
    // The menu answer has to be queued before fillEditMenu runs. Picking it opens a text field,
    // and the new name is applied once that field is completed.
    r.viewMan->choices = {"rename Osc"};
    const float point[2] = {5, 5};
    r.rack->fillEditMenu(point, true);
    ASSERT_EQ(r.viewMan->textFields.size(), 1u);
    EXPECT_EQ(r.viewMan->textFields[0].capacity, 32);
    r.viewMan->completeTextField("Os'c=1");
    // Script values are enclosed in apostrophes, so one inside a unit name would end the value
    // early when the line is read back.
    EXPECT_EQ(std::string(r.rack->getLayerName(0)).find('\''), std::string::npos);
}

TEST(Rack, ScriptLinesRoundTrip) {
    RackCase r;
    r.rack->readProperty("layer", 0, "Osc");
    r.rack->readProperty("layer", 1, "Flt");
    r.rack->readProperty("movable", 0, "YES");
    r.rack->readProperty("hideOnInit", 0, "YES");
    r.rack->readProperty("allowSwapping", 0, "NO");
    const std::string written = writtenText([&](FILE *inFile) { r.rack->writeControl(inFile); });
    // Lines written ahead of the first layer property are cut off, so the comparison covers the
    // rack's own properties and their order up to the end of the text.
    const std::string own = written.substr(written.find("\nPROPERTY control='Rack 0' name='layer'"));
    EXPECT_EQ(own, "\nPROPERTY control='Rack 0' name='layer' id='0' value='Osc'"
                   "\nPROPERTY control='Rack 0' name='layer' id='1' value='Flt'"
                   "\nPROPERTY control='Rack 0' name='movable' id='0' value='YES'"
                   "\nPROPERTY control='Rack 0' name='hideOnInit' id='0' value='YES'"
                   "\nPROPERTY control='Rack 0' name='allowSwapping' id='0' value='NO'");
    auto *other = r.add<AM_View_Rack>("Rack", {10, 20, 200, 400});
    // Each property line carries the control's name, so the second rack must have the same name
    // for the two texts to match.
    other->setName("Rack 0");
    other->readProperty("layer", 0, "Osc");
    other->readProperty("layer", 1, "Flt");
    other->readProperty("movable", 0, "YES");
    other->readProperty("hideOnInit", 0, "YES");
    other->readProperty("allowSwapping", 0, "NO");
    const std::string again = writtenText([&](FILE *inFile) { other->writeControl(inFile); });
    EXPECT_EQ(again.substr(again.find("\nPROPERTY control='Rack 0' name='layer'")), own);
    other->receive(r.spy, AM_Message_ScriptLoaded, 0, nullptr);
    EXPECT_FALSE(other->isVisible()) << "hide on init";
}

// The members glide on every load; a save writes where the layout puts them, not where they are
// half way there, so saving and reloading leave them in place round after round. Expected: the
// stack from the rack's top, 6 in while it fits and flush once it overflows, whatever the scroll.
TEST(Rack, SaveAndReloadRoundsKeepTheMembersInPlace) {
    // All members start at 0 0, so the expected positions come from the layout alone. Both stacks
    // are 100 + 50 + 80 = 230 high: that fits in 400, giving x 6, but overflows 100, giving x 0.
    // Bounds in the script are relative to the parent, so the first member of each rack is at y 0.
    const std::string script = "CONTROL type='Pane' name='Main' bounds='0 0 600 600' parent='root'\n"
                               "CONTROL type='Rack' name='Fits' bounds='10 20 200 400' parent='Main'\n"
                               "CONTROL type='Pane' name='A' bounds='0 0 150 100' parent='Fits'\n"
                               "CONTROL type='Pane' name='B' bounds='0 0 150 50' parent='Fits'\n"
                               "CONTROL type='Pane' name='C' bounds='0 0 150 80' parent='Fits'\n"
                               "CONTROL type='Rack' name='Over' bounds='300 20 200 100' parent='Main'\n"
                               "CONTROL type='Pane' name='D' bounds='0 0 150 100' parent='Over'\n"
                               "CONTROL type='Pane' name='E' bounds='0 0 150 50' parent='Over'\n"
                               "CONTROL type='Pane' name='F' bounds='0 0 150 80' parent='Over'\n";
    const struct {
        const char *name, *bounds;
    } expected[] = {{"A", "6.00 0.00 150.00 100.00"},  {"B", "6.00 100.00 150.00 50.00"},
                    {"C", "6.00 150.00 150.00 80.00"}, {"D", "0.00 0.00 150.00 100.00"},
                    {"E", "0.00 100.00 150.00 50.00"}, {"F", "0.00 150.00 150.00 80.00"}};
    // The first editor scrolls the overflowing rack before its save.
    std::string saved = rackSaveAfterLoad(script, [](ModularEditor &ioEditor) {
        auto *over = dynamic_cast<AM_View_Rack *>(ioEditor.root->findByName("Over"));
        ASSERT_NE(over, nullptr);
        for (int tick = 0; tick < 20; ++tick)
            over->arrangeUnits();
        // The rack can scroll 230 - 100 = 130 pixels, so two steps really move it by 60. The saved
        // y of D must still be 0 and not -60.
        over->mouseWheel(310, 50, 0, -2);
        over->arrangeUnits();
        EXPECT_NE(over->getScrollOffset(), 0.0f);
    });
    for (int round = 0; round < 3; ++round) {
        for (const auto &member : expected)
            EXPECT_EQ(rackMemberBounds(saved, member.name), member.bounds)
                << member.name << ", round " << round;
        // The reloaded editor is saved without a single explicit tick, so the text must already
        // hold the final places. Comparing the whole text also catches drift in anything else that
        // is saved.
        const std::string again = rackSaveAfterLoad(saved, [](ModularEditor &) {});
        EXPECT_EQ(again, saved) << "round " << round;
        saved = again;
    }
}

} // namespace racktest
