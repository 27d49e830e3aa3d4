// The knob: drag steps, drags, the wheel, double-clicks and keys against the stand-in product's
// engine; the "Menu" list with its value menu and disabled state; the 300-degree drawing checked
// on spy graphics against the circle it must follow. Faults look like a knob that jumps, a gesture
// left open, a pointer off its circle.

#include "gui/controls/KnobRig.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace knobtest {

using namespace knobrig;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The stand-in product, built before its view interface reads the parameter table.
struct BuiltProduct : testproduct::TestProductAudioMan {
    BuiltProduct() { init(); }
};

// The stand-in product's engine behind the editor.
struct ProductKnobEditor {
    // The order of these members matters: the view interface refers to the audio manager and the
    // editor to the view interface. They are built from top to bottom and destroyed in reverse, so
    // the editor goes first.
    BuiltProduct audioMan;
    guirig::ProductViewInterface vi{audioMan};
    KnobEditor editor{&vi};

    // A knob on "Tone" "Level" (0..100, default 50) at (100, 100), in play mode.
    AM_View_Knob *levelKnob() {
        // The knob covers 100 to 128 in both directions, so the presses at (110, 110) in the tests
        // below hit it.
        auto *knob = editor.add<AM_View_Knob>({100, 100, 28, 28});
        knob->setPortParameter(0, editor.param("Tone", "Level"));
        editor.play();
        return knob;
    }
    // Reads the audio manager and not the knob, so a test sees what arrived in the engine.
    float level() { return audioMan.getParameter(audioMan.indexOf("Tone", "Level"), false); }
    void setLevel(float inValue) {
        const int id = audioMan.indexOf("Tone", "Level");
        vi.setParameter(id, &inValue);
    }
    // Counts the recorded gestures of one parameter, where a value other than 0 is a begin and 0
    // is an end. The count runs from the start of the test, so a second gesture gives 2. A gesture
    // still open at the call fails the comparison.
    int gesturePairs(int inId) const {
        int begins = 0, ends = 0;
        for (const auto &g : vi.gestures)
            if (g.id == inId)
                (g.value != 0.0f ? begins : ends)++;
        EXPECT_EQ(begins, ends) << "every gesture begun is ended";
        return begins;
    }
};

// One row of expected drag steps for a parameter range: the plain knob, the recording knob with
// flag 0x1 set, and the recording knob without it.
struct StepCase {
    float range;
    float knob, recFlagged, recPlain;
};

class DragSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(DragSteps, FollowTheRangeBoundaries) {
    const StepCase c = GetParam();
    EXPECT_FLOAT_EQ(AM_View_Knob::dragStepFor(c.range), c.knob);
    EXPECT_FLOAT_EQ(AM_View_Rec_Knob::dragStepFor(c.range, 0x1), c.recFlagged);
    EXPECT_FLOAT_EQ(AM_View_Rec_Knob::dragStepFor(c.range, 0), c.recPlain);
}

// Neighbouring rows such as 130 and 131 or 1000 and 1001 stand on either side of a change, so a
// limit that moves by one fails. The two knobs differ above 1000, where the recording knob stays
// at 4 while the plain knob goes on to 10 and 40. Without the flag the recording knob never goes
// below 1.
INSTANTIATE_TEST_SUITE_P(Table, DragSteps,
                         ::testing::Values(StepCase{7, 0.04f, 0.04f, 1}, StepCase{8, 0.2f, 0.2f, 1},
                                           StepCase{16, 0.4f, 0.4f, 1}, StepCase{75, 1, 1, 1},
                                           StepCase{130, 1, 1, 1}, StepCase{131, 2, 2, 2},
                                           StepCase{190, 2, 2, 2}, StepCase{191, 4, 4, 4},
                                           StepCase{1000, 4, 4, 4}, StepCase{1001, 10, 4, 4},
                                           StepCase{4000, 10, 4, 4}, StepCase{4001, 40, 4, 4}));

TEST(KnobBinding, DragStepComesFromTheBoundRange) {
    ProductKnobEditor product;
    auto *knob = product.editor.add<AM_View_Knob>({0, 0, 28, 28});
    auto *rec = product.editor.add<AM_View_Rec_Knob>({40, 0, 28, 28});
    EXPECT_FLOAT_EQ(knob->getDragStep(), 1.0f) << "unbound";
    // The range is 2000 - 20 = 1980, which lies between the table's rows for 1001 and 4000: step
    // 10 for the knob and 4 for the recording knob.
    knob->setPortParameter(0, product.editor.param("Tone", "Freq")); // 20..2000
    rec->setPortParameter(0, product.editor.param("Tone", "Freq"));
    EXPECT_FLOAT_EQ(knob->getDragStep(), 10.0f);
    EXPECT_FLOAT_EQ(rec->getDragStep(), 4.0f);

    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *fine = editor.add<AM_View_Rec_Knob>({0, 0, 28, 28});
    auto *coarse = editor.add<AM_View_Rec_Knob>({40, 0, 28, 28});
    // Both parameters span 0 to 10, so the different steps of 0.2 and 1 can only come from flag
    // 0x1.
    fine->setPortParameter(0, editor.param("Mod1", "Fine"));     // 0..10, flag 0x1
    coarse->setPortParameter(0, editor.param("Mod1", "Coarse")); // 0..10
    EXPECT_FLOAT_EQ(fine->getDragStep(), 0.2f);
    EXPECT_FLOAT_EQ(coarse->getDragStep(), 1.0f);
}

// ---- Against the stand-in's engine --------------------------------------------------------------

TEST(KnobOnProduct, TenPixelsUpAddFiveAndWithShiftATenth) {
    ProductKnobEditor product;
    product.levelKnob();
    // The offsets count from the press and do not add up: the moves to 4 and then 10 make 10
    // pixels in all. At half a unit per pixel that is 50 + 5 = 55.
    product.editor.drag(110, 110, {4, 10});
    EXPECT_FLOAT_EQ(product.level(), 55.0f);
    // Back to 50, so that the second drag is measured from the same start as the first.
    product.setLevel(50);
    product.editor.drag(110, 110, {10}, kShift);
    EXPECT_NEAR(product.level(), 50.1f, 1e-4f);
}

TEST(KnobOnProduct, CustomScaleMovesByWholeQuanta) {
    ProductKnobEditor product;
    AM_View_Knob *knob = product.levelKnob();
    knob->settings().customScale = 0.5f;
    // The product 1.5 is cut to one whole quantum of 1, which gives 50 + 1 = 51.
    product.editor.drag(110, 110, {3});
    EXPECT_FLOAT_EQ(product.level(), 51.0f) << "trunc(0.5 x 3) = 1";

    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *twenty = editor.add<AM_View_Knob>({0, 0, 28, 28});
    twenty->setPortParameter(0, editor.param("Mod1", "Twenty"));
    twenty->settings().customScale = 0.5f;
    editor.play();
    // One pixel at scale 0.5 asks for 0.5, which is 2.5 quanta of 0.2. Two whole quanta remain, so
    // the value is 0.4. In both cases the quantum is a hundredth of the range: 1 for 0 to 100 and
    // 0.2 for 0 to 20.
    editor.drag(10, 10, {1});
    EXPECT_NEAR(vi.valueOf(vi.idOf("Mod1", "Twenty")), 0.4f, 1e-5f) << "quantum 0.2: 0.2 x trunc(2.5)";
}

TEST(KnobOnProduct, QuantizeMovesOneStepPerEvent) {
    ProductKnobEditor product;
    AM_View_Knob *knob = product.levelKnob();
    knob->settings().quantize = 1.0f;
    // The press, moves and release are sent one by one because the level is read after each move,
    // which the drag helper does not allow.
    product.editor.viewMan->handleMouseDown(110, 110, 0);
    std::vector<float> seen;
    // Each move covers 40 pixels, yet the value goes up by a single step of 1: the number of
    // events counts, not the distance.
    for (const float up : {40.0f, 80.0f, 120.0f}) {
        product.editor.viewMan->getInput().handleMouseMove(110, 110 - up, 0, 0);
        seen.push_back(product.level());
    }
    product.editor.viewMan->getInput().handleMouseUp(110, -10, 0, 0);
    EXPECT_EQ(seen, (std::vector<float>{51, 52, 53}));
    // Three moves within one press still make one begin and one end.
    EXPECT_EQ(product.gesturePairs(product.audioMan.indexOf("Tone", "Level")), 1);
}

TEST(KnobOnProduct, SnapHoldsAtAMultipleForThreeEvents) {
    ProductKnobEditor product;
    AM_View_Knob *knob = product.levelKnob();
    product.setLevel(20);
    knob->settings().customSnap = 12.0f;
    product.editor.viewMan->handleMouseDown(110, 110, 0);
    std::vector<float> seen;
    // The first move gives 20 + 8 / 2 = 24, a multiple of 12, and the value stays there for the
    // next three events. The mouse distance keeps counting meanwhile, so the fifth move lands on
    // 20 + 16 / 2 = 28 and not one small step above 24.
    for (const float up : {8.0f, 10.0f, 12.0f, 14.0f, 16.0f}) {
        product.editor.viewMan->getInput().handleMouseMove(110, 110 - up, 0, 0);
        seen.push_back(product.level());
    }
    EXPECT_EQ(seen, (std::vector<float>{24, 24, 24, 24, 28}));
    EXPECT_EQ(knob->getSnapHold(), 0);
}

TEST(KnobOnProduct, ControlClickSetsTheDefaultAndANotchMovesOneStep) {
    ProductKnobEditor product;
    product.levelKnob();
    // The level is moved away from the default of 50 first, otherwise the control-click would have
    // nothing to show.
    product.setLevel(20);
    product.editor.viewMan->handleMouseDown(110, 110, kControlKey);
    product.editor.viewMan->getInput().handleMouseUp(110, 110, kControlKey, 0);
    EXPECT_FLOAT_EQ(product.level(), 50.0f);
    product.editor.viewMan->getInput().handleMouseWheel(110, 110, 0, 1);
    EXPECT_FLOAT_EQ(product.level(), 51.0f);
    // Two notches down from 51 give 49, so a notch has the same size both ways.
    product.editor.viewMan->getInput().handleMouseWheel(110, 110, 0, -1);
    product.editor.viewMan->getInput().handleMouseWheel(110, 110, 0, -1);
    EXPECT_FLOAT_EQ(product.level(), 49.0f);
}

TEST(KnobOnProduct, EachPressAndWheelBurstIsOneGesturePairAndOneUndoStep) {
    ProductKnobEditor product;
    product.levelKnob();
    const int id = product.audioMan.indexOf("Tone", "Level");
    // Six pixels up bring the level from 50 to 53, the value that the undo at the end has to
    // restore.
    product.editor.drag(110, 110, {2, 4, 6});
    EXPECT_EQ(product.gesturePairs(id), 1);
    EXPECT_EQ(product.editor.undoSteps(), 1);
    // The three notches add 3, from 53 to 56, and are meant to count as one burst.
    for (int notch = 0; notch < 3; ++notch)
        product.editor.viewMan->getInput().handleMouseWheel(110, 110, 0, 1);
    // The wheel has no release event, so the burst is closed by the timer. Without these ticks its
    // gesture could still be open when the pairs are counted below.
    for (int tick = 0; tick < 25; ++tick)
        product.editor.viewMan->handleTimer();
    EXPECT_EQ(product.gesturePairs(id), 2);
    EXPECT_EQ(product.editor.undoSteps(), 2);
    EXPECT_FLOAT_EQ(product.level(), 56.0f);
    product.editor.viewMan->getUndo().undo();
    EXPECT_FLOAT_EQ(product.level(), 53.0f) << "the burst undoes as one step";
}

TEST(KnobOnProduct, TypedDigitsReachTheEngineClampedToTheRange) {
    ProductKnobEditor product;
    AM_View_Knob *knob = product.levelKnob();
    // Typed keys go to the current control, so key control is switched on and the knob is made
    // current before the first digit.
    product.editor.viewMan->keyControl = true;
    product.editor.viewMan->setCurrentControl(knob);
    // The digits make 125 and the carriage return, 13, completes the entry. The range ends at 100,
    // so that is what the engine receives.
    for (const int key : {int('1'), int('2'), int('5'), 13})
        product.editor.viewMan->handleKeyDown(key, 0, 0);
    EXPECT_FLOAT_EQ(product.level(), 100.0f);
}

// ---- Double-click, modulo -------------------------------------------------------------------------

TEST(KnobDoubleClick, ModuloMovesTheDefaultIntoTheCurrentPeriod) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *knob = editor.add<AM_View_Knob>({0, 0, 28, 28});
    knob->setPortParameter(0, editor.param("Mod1", "Wide")); // 0..100, default 0
    editor.play();
    const int id = vi.idOf("Mod1", "Wide");
    // With a period of 12 the value 29 lies between 24 and 36, so the default 0 is carried up to
    // 24. Once modulo is off, the same double-click gives the plain default 0.
    vi.engineSet(id, 29);
    knob->settings().quantize = 12;
    knob->settings().modulo = true;
    editor.viewMan->getInput().handleDoubleClick(10, 10, 0);
    EXPECT_FLOAT_EQ(vi.valueOf(id), 24.0f);
    knob->settings().modulo = false;
    editor.viewMan->getInput().handleDoubleClick(10, 10, 0);
    EXPECT_FLOAT_EQ(vi.valueOf(id), 0.0f);
}

TEST(KnobDoubleClick, APeriodBelowTheValuesPrecisionEnds) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *knob = editor.add<AM_View_Knob>({0, 0, 28, 28});
    knob->setPortParameter(0, editor.param("Mod1", "Wide"));
    editor.play();
    vi.engineSet(vi.idOf("Mod1", "Wide"), 90);
    // A float of 2 or more does not change when 1e-7 is added, because its neighbouring values are
    // further apart than that. A walk from 0 towards 90 in such steps would stop advancing and
    // never end, so returning at all is the result tested here.
    knob->settings().quantize = 1e-7f;
    knob->settings().modulo = true;
    knob->mouseDoubleClick(10, 10, 0); // returns: bounded walks
    SUCCEED();
}

// ---- The "Menu" list --------------------------------------------------------------------------

struct MenuKnob {
    MenuKnob() {
        // The texts are set before the list is bound to port 1, so they are there for whatever
        // reads the list from the binding on. The list starts at 0, "none", so each test begins
        // with a disabled knob.
        vi.texts[vi.idOf("Mod1", "Menu")] = {"none", "LFO1", "LFO2", "Env1", "Env2"};
        knob = editor.add<AM_View_Knob>({100, 100, 28, 28});
        knob->setPortParameter(0, editor.param("Osc1", "Vol")); // 0..100, default 70
        knob->setPortParameter(1, editor.param("Mod1", "Menu"));
        label = editor.labelOn(knob);
        editor.play();
    }
    KnobViewInterface vi;
    KnobEditor editor{&vi};
    AM_View_Knob *knob = nullptr;
    AM_View_Label *label = nullptr;
};

TEST(KnobMenu, NoneDisablesTheKnobAndItsLabelReadsDots) {
    MenuKnob m;
    ASSERT_NE(m.label, nullptr);
    EXPECT_FALSE(m.knob->isEnabled());
    EXPECT_STREQ(m.label->getText(), "...");
    EXPECT_TRUE(m.label->isTextLocked());
    const int vol = m.vi.idOf("Osc1", "Vol");
    // The engine holds 20 while the pointer has to stay at 70 of 100, the parameter's default. The
    // two numbers differ so that the test can tell them apart.
    m.vi.engineSet(vol, 20);
    EXPECT_FLOAT_EQ(m.knob->pointerPosition(), 0.7f) << "the pointer shows the default";

    m.editor.viewMan->getInput().handleMouseWheel(110, 110, 0, 1);
    m.editor.drag(110, 110, {10});
    EXPECT_FLOAT_EQ(m.vi.valueOf(vol), 20.0f) << "wheel and drags do nothing";
    // The count of one also shows that the wheel opened no menu; only the press of the drag did.
    ASSERT_EQ(m.editor.viewMan->menus.size(), 1u) << "the click opened the value menu";
    const std::vector<std::string> &items = m.editor.viewMan->menus[0];
    // This has to stop the test when the menu is too short, since the next line reads nine
    // entries. Entries after the ninth are not compared.
    ASSERT_GE(items.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 9),
              (std::vector<std::string>{"none", "LFO1", "LFO2", "Env1", "Env2", "-", "MidiLearn",
                                        "MidiUnLearn", "assign to"}))
        << "\"Osc1\" \"Vol\" is a modulation target";
    EXPECT_EQ(m.editor.viewMan->openedAt.back(), 1) << "opened at the ticked entry";
}

TEST(KnobMenu, ChoosingAnEntryEnablesTheKnob) {
    MenuKnob m;
    // Scripts the answer to the next popup menu, so it has to be set before the press that opens
    // it.
    m.editor.viewMan->choices = {"LFO2"};
    m.editor.viewMan->handleMouseDown(110, 110, 0);
    m.editor.viewMan->getInput().handleMouseUp(110, 110, 0, 0);
    // "LFO2" is the third text and the values count from 0, so the list parameter becomes 2.
    EXPECT_FLOAT_EQ(m.vi.valueOf(m.vi.idOf("Mod1", "Menu")), 2.0f);
    EXPECT_TRUE(m.knob->isEnabled());
    EXPECT_STREQ(m.label->getText(), "LFO2");
    // The knob is enabled now, so a drag moves the value again: 70 + 10 / 2 = 75.
    m.editor.drag(110, 110, {10});
    EXPECT_FLOAT_EQ(m.vi.valueOf(m.vi.idOf("Osc1", "Vol")), 75.0f);
    EXPECT_EQ(m.editor.viewMan->pages.back(), "LFO2") << "touchSelect picks the entry's page";
}

TEST(KnobMenu, AValueOutsideTheListShowsAnEmptyLabelAndStaysEnabled) {
    MenuKnob m;
    // The list has five texts, for 0 to 4. The value 9 has none, and only the entry "none"
    // disables the knob, so it stays enabled with nothing to show.
    m.vi.engineSet(m.vi.idOf("Mod1", "Menu"), 9);
    EXPECT_TRUE(m.knob->isEnabled());
    EXPECT_STREQ(m.label->getText(), "");
    // NaN compares false with either end of the list, so it is tested apart from a value that is
    // too large.
    m.vi.engineSet(m.vi.idOf("Mod1", "Menu"), std::numeric_limits<float>::quiet_NaN());
    EXPECT_STREQ(m.label->getText(), "");
}

TEST(KnobMenu, UnbindingTheListEnablesTheKnob) {
    MenuKnob m;
    // The knob was disabled by "none" before this call. Taking the list away has to lift that
    // state and also empty the stored entries.
    m.knob->setPortParameter(1, nullptr);
    EXPECT_TRUE(m.knob->isEnabled());
    EXPECT_TRUE(m.knob->getMenu().texts.empty());
}

TEST(KnobMenu, EntriesTwoHundredAndTwoHundredOneOfALongListSelectTheirValues) {
    MenuKnob m;
    std::vector<std::string> texts;
    // One text for each value from 0 to 209, so the entry "v200" stands for the value 200.
    for (int i = 0; i < 210; ++i)
        texts.push_back("v" + std::to_string(i));
    texts[0] = "none";
    m.vi.texts[m.vi.idOf("Mod1", "Long")] = texts;
    m.knob->setPortParameter(1, m.editor.param("Mod1", "Long"));
    for (const char *choice : {"v200", "v201"}) {
        m.editor.viewMan->choices = {choice};
        // The context modifier opens the menu whether or not the knob is enabled. After the first
        // choice the knob is enabled, and a plain press would start a drag.
        m.editor.viewMan->handleMouseDown(110, 110, kContext);
        m.editor.viewMan->getInput().handleMouseUp(110, 110, kContext, 0);
    }
    EXPECT_FLOAT_EQ(m.vi.valueOf(m.vi.idOf("Mod1", "Long")), 201.0f);
    // List entries and MIDI commands share one menu. High entries such as 200 and 201 must not be
    // taken for the commands.
    EXPECT_TRUE(m.editor.viewMan->learned.empty());
    EXPECT_TRUE(m.editor.viewMan->unlearned.empty());
    m.editor.viewMan->choices = {"MidiLearn"};
    m.editor.viewMan->handleMouseDown(110, 110, kContext);
    m.editor.viewMan->getInput().handleMouseUp(110, 110, kContext, 0);
    // MIDI learn goes to the parameter on port 0, the one the knob turns, and not to the list on
    // port 1.
    EXPECT_EQ(m.editor.viewMan->learned, (std::vector<int32_t>{m.vi.idOf("Osc1", "Vol")}));
}

TEST(KnobMenu, AContextClickWithoutAListOffersMidiLearnOrIsRefused) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *knob = editor.add<AM_View_Knob>({0, 0, 28, 28});
    editor.play();
    // The knob is called directly here because the test needs the return value of the press.
    EXPECT_FALSE(knob->mouseDown(10, 10, kContext)) << "nothing bound";
    EXPECT_TRUE(editor.viewMan->menus.empty());
    knob->setPortParameter(0, editor.param("Osc1", "Vol"));
    editor.viewMan->choices = {"MidiUnLearn"};
    knob->mouseDown(10, 10, kContext);
    ASSERT_EQ(editor.viewMan->menus.size(), 1u);
    // Without a list there are no value entries, so the menu begins with the MIDI commands.
    EXPECT_EQ(editor.viewMan->menus[0][0], "MidiLearn");
    EXPECT_EQ(editor.viewMan->unlearned, (std::vector<int32_t>{vi.idOf("Osc1", "Vol")}));
}

TEST(KnobKeys, ADisabledKnobTakesNoFocus) {
    MenuKnob m;
    auto *other = m.editor.add<AM_View_Knob>({40, 100, 28, 28});
    other->setPortParameter(0, m.editor.param("Osc1", "Pitch"));
    m.editor.play();
    m.editor.viewMan->keyControl = true;
    EXPECT_FALSE(m.knob->acceptsKeyControl());
    EXPECT_TRUE(other->acceptsKeyControl());
    m.editor.viewMan->setCurrentControl(other);
    m.editor.viewMan->handleKeyDown(29, 0, 0); // right
    // The knob to the right, at x = 100, is disabled, so the focus stays where it was. Once its
    // list leaves "none", the same key reaches it.
    EXPECT_EQ(m.editor.viewMan->getCurrentControl(), other);
    m.vi.engineSet(m.vi.idOf("Mod1", "Menu"), 1);
    m.editor.viewMan->handleKeyDown(29, 0, 0);
    EXPECT_EQ(m.editor.viewMan->getCurrentControl(), m.knob);
}

// ---- Drawing -----------------------------------------------------------------------------------

struct DrawnKnob {
    DrawnKnob() {
        knob = editor.add<AM_View_Knob>({100, 100, 40, 40});
        knob->setPortParameter(0, editor.param("Mod1", "Wide")); // 0..100
        // Slot 0 is the background, 1 the foreground and 2 the pointer; the drawing tests index
        // the spies by these numbers.
        for (int slot = 0; slot < 3; ++slot)
            knob->setGraphic(&spies[slot], slot);
    }
    void drawAt(float inValue) {
        vi.engineSet(vi.idOf("Mod1", "Wide"), inValue);
        // The spies collect over all draws, so they are emptied first and entry 0 belongs to the
        // draw made here.
        for (SpyGraphic &spy : spies) {
            spy.calls.clear();
            spy.rects.clear();
            spy.modes.clear();
        }
        knob->draw(&context);
    }
    KnobViewInterface vi;
    KnobEditor editor{&vi};
    SpyGraphic spies[3];
    SoftwareContext context{300, 300};
    AM_View_Knob *knob = nullptr;
};

TEST(KnobDrawing, ThePointerFollowsItsCircleThroughThreeHundredDegrees) {
    DrawnKnob d;
    for (const float p : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(p);
        d.drawAt(p * 100.0f);
        const SpyGraphic &pointer = d.spies[2];
        ASSERT_EQ(pointer.rects.size(), 1u);
        const AM_Rect r = pointer.rects[0];
        EXPECT_FLOAT_EQ(r.w, 4.0f) << "10 percent of the width";
        // Position 0.5 points straight up and the ends lie 150 degrees to either side. The radius
        // is 40 x 50 / 200 = 10 around the centre (120, 120). At p = 0 the sine is -0.5 and the
        // cosine -0.866, which puts the pointer at about (115, 128.66): y grows downwards, so the
        // cosine is subtracted.
        const double a = (p - 0.5) * 300.0 * kPi / 180.0;
        const double radius = 40.0 * 50.0 / 200.0;
        EXPECT_NEAR(r.x + r.w / 2, 120.0 + std::sin(a) * radius, 1e-4);
        EXPECT_NEAR(r.y + r.h / 2, 120.0 - std::cos(a) * radius, 1e-4);
        EXPECT_NEAR(std::hypot(r.x + r.w / 2 - 120.0, r.y + r.h / 2 - 120.0), radius, 1e-4)
            << "on the circle";
        // The rotated pointer shows the position by its place, so it is drawn with the value 1.
        EXPECT_FLOAT_EQ(pointer.calls[0].value, 1.0f);
        EXPECT_FLOAT_EQ(d.spies[1].calls[0].value, p) << "the foreground at the position";
        EXPECT_FLOAT_EQ(d.spies[0].calls[0].value, 1.0f) << "background at 1 while it needs no value";
    }
    d.knob->settings().backgroundNeedsValue = true;
    d.drawAt(25);
    EXPECT_FLOAT_EQ(d.spies[0].calls[0].value, 0.25f);
}

TEST(KnobDrawing, BlendModesApplyToTheirGraphicOnly) {
    DrawnKnob d;
    // The context starts in mode 1, unlike either setting, so a mode that leaks into the
    // background or outlasts the draw shows up.
    d.context.setBlendMode(1);
    d.knob->settings().foreGroundBlend = 3;
    d.knob->settings().pointerBlend = 2;
    d.drawAt(50);
    EXPECT_EQ(d.spies[0].modes, std::vector<int>{1});
    EXPECT_EQ(d.spies[1].modes, std::vector<int>{3});
    EXPECT_EQ(d.spies[2].modes, std::vector<int>{2});
    EXPECT_EQ(d.context.getBlendMode(), 1);
    d.knob->settings().pointerNeedsRotation = false;
    d.drawAt(50);
    EXPECT_FLOAT_EQ(d.spies[2].rects[0].w, 40.0f) << "without rotation the pointer fills the bounds";
    // A pointer that does not rotate gets the position as its value, as the foreground does,
    // because its place no longer tells it.
    EXPECT_FLOAT_EQ(d.spies[2].calls[0].value, 0.5f);
}

TEST(KnobDrawing, QuantizePositionsCountGridPoints) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *knob = editor.add<AM_View_Knob>({0, 0, 28, 28});
    knob->setPortParameter(0, editor.param("Mod1", "Coarse")); // 0..10
    const int id = vi.idOf("Mod1", "Coarse");
    knob->settings().quantize = 1;
    vi.engineSet(id, 5);
    // With step 1 over a range of 10, n = trunc(10 / 1) - 1 = 9. The points below 5 are 1, 2, 3
    // and 4, which gives 4 / 9. At 10 all nine points lie below, which gives 1.
    EXPECT_FLOAT_EQ(knob->pointerPosition(), 4.0f / 9.0f) << "four grid points below 5, n = 9";
    vi.engineSet(id, 10);
    EXPECT_FLOAT_EQ(knob->pointerPosition(), 1.0f);
    // A step above half the range: n = trunc(10 / 6) - 1 = 0 is taken as 1.
    knob->settings().quantize = 6;
    // The only grid point that counts is 6: none lies below 5, so the position is 0 / 1, and one
    // lies below 8, so it is 1 / 1.
    vi.engineSet(id, 5);
    EXPECT_FLOAT_EQ(knob->pointerPosition(), 0.0f);
    vi.engineSet(id, 8);
    EXPECT_FLOAT_EQ(knob->pointerPosition(), 1.0f);
    // A tiny step ends at once.
    knob->settings().quantize = 1e-6f;
    vi.engineSet(id, 5);
    // Counting points would take about five million additions here, so the result is only expected
    // near the plain position 5 / 10.
    EXPECT_NEAR(knob->pointerPosition(), 0.5f, 1e-3f);

    ProductKnobEditor product;
    auto *freq = product.editor.add<AM_View_Knob>({0, 0, 28, 28});
    freq->setPortParameter(0, product.editor.param("Tone", "Freq")); // 20..2000
    freq->settings().quantize = 100;
    const float value = 1010;
    product.vi.setParameter(product.audioMan.indexOf("Tone", "Freq"), &value);
    // The plain position is (1010 - 20) / (2000 - 20) = 0.5.
    EXPECT_FLOAT_EQ(freq->pointerPosition(), 0.5f) << "a minimum above 0 keeps the plain position";
}

TEST(KnobDrawing, EngineValuesOutsideTheRangeDrawClamped) {
    DrawnKnob d;
    // One value below the range, one above it and one that is no number. NaN would fail both
    // comparisons below, so it has to be replaced before it reaches the graphic.
    for (const float value : {-50.0f, 250.0f, std::numeric_limits<float>::quiet_NaN()}) {
        d.drawAt(value);
        const float p = d.spies[1].calls[0].value;
        EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << value;
    }
}

} // namespace

} // namespace knobtest
