// The label: the parameter name its parent shows, locked and script texts, the meta display of
// the stand-in product's author, description and usage texts and its fitting, the shadow, text
// entry, clicks passed to the parent knob, and text parameters without a terminator. Faults look
// like a cut label, a label that grows without end or reads past a text block.

#include "gui/controls/KnobRig.h"
#include "support/ProductViewInterface.h"
#include "support/TestProductAudioMan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace labeltest {

using namespace knobrig;

namespace {

// Runs init in the constructor, so a member declared as BuiltProduct is already set up when the
// next member takes a reference to it.
struct BuiltProduct : testproduct::TestProductAudioMan {
    BuiltProduct() { init(); }
};

// The label is the one found on the knob, not one the test adds. With no parameter bound it shows
// the knob's own name. Binding "Cut" switches it to that parameter's long name, and the knob's
// getLabelText gives the same string.
TEST(Label, ShowsTheLongNameOfItsControlsFirstParameter) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *knob = editor.add<AM_View_Knob>({100, 100, 28, 28});
    AM_View_Label *label = editor.labelOn(knob);
    ASSERT_NE(label, nullptr) << "the registered \"Label\" is the real label";
    EXPECT_STREQ(label->getText(), knob->getName());
    EXPECT_STREQ(label->getTypeName(), "Label");
    knob->setPortParameter(0, editor.param("Mod1", "Cut"));
    EXPECT_STREQ(label->getText(), "Cutoff");
    EXPECT_STREQ(knob->getLabelText(), "Cutoff");
}

// The lock blocks the labeltext property: "Other" leaves "Resonance" in place. It has to be
// released before the long text is sent, or the cut at the end would not be reached.
TEST(Label, ALockedTextIgnoresLabeltextAndALongOneIsCut) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *label = editor.add<AM_View_Label>({0, 0, 64, 12});
    label->readProperty("labeltext", 0, "Resonance");
    EXPECT_STREQ(label->getText(), "Resonance");
    label->setTextLocked(true);
    label->readProperty("labeltext", 0, "Other");
    EXPECT_STREQ(label->getText(), "Resonance");
    label->setTextLocked(false);
    const std::string longText(300, 'x');
    label->readProperty("labeltext", 0, longText.c_str());
    // Of 300 characters the first 255 are kept and the rest dropped. The whole string is compared,
    // so a text that ran on past the cut would fail as well.
    EXPECT_EQ(std::string(label->getText()), std::string(255, 'x'));
}

// ---- Meta display ------------------------------------------------------------------------------

struct MetaEditor {
    // The order of these three members matters: the interface is built on the product and the
    // editor on the interface, and they are destroyed in reverse, so neither outlives what it
    // points to.
    BuiltProduct audioMan;
    guirig::ProductViewInterface vi{audioMan};
    KnobEditor editor{&vi};
    void setText(const char *inKey, const char *inText) {
        const ParamInfo *info = vi.findParameter("PCore", inKey);
        // A failed ASSERT returns from setText only; the calling test runs on and fails later at
        // its own expectations.
        ASSERT_NE(info, nullptr) << inKey;
        // For a text parameter maxValue is the size of its block in bytes. The block is
        // zero-filled and one byte less than its size is copied, so even a text that is too long
        // ends with a terminator.
        std::vector<char> block(static_cast<size_t>(info->maxValue), '\0');
        std::strncpy(block.data(), inText, block.size() - 1);
        vi.setParameter(info->id, block.data());
    }
};

// The display joins description, usage and author in that order, with a blank line between parts.
// Empty parts leave no gap: with the author alone set, the text is just "Ann Author". With all
// three empty, a fixed notice stands in.
TEST(LabelMeta, BuildsDescriptionUsageAndAuthorFromThePresetsTexts) {
    MetaEditor m;
    auto *label = m.editor.add<AM_View_Label>({0, 0, 200, 20});
    label->readProperty("metaDisplay", 0, "yes");
    EXPECT_STREQ(label->getShownText(), "- no information available -");
    m.setText("MetaA", "Ann Author");
    // The text is rebuilt here through the preset message and further down by calling
    // updateMetaText directly, so both ways in are covered.
    label->receive(nullptr, AM_Message_PresetSaved, 0, nullptr);
    EXPECT_STREQ(label->getShownText(), "Ann Author");
    m.setText("MetaD", "A bright pad");
    m.setText("MetaH", "Mod wheel opens");
    label->updateMetaText();
    EXPECT_STREQ(label->getShownText(), "A bright pad\n\nMod wheel opens\n\nAnn Author");
}

// A context whose wrapped text always needs the given height.
class MeasuringContext : public SoftwareContext {
  public:
    MeasuringContext() : SoftwareContext(400, 400) {}
    // Ignores text, rectangle and size, so the growth in the test depends on this one number and
    // not on a font.
    float drawTextWrapped(const char *, const AM_Rect &, int, float) override { return height; }
    float height = 60;
};

// The draw finds that 60 is needed where the label has 20 and starts the timer; the ticks then do
// the growing. The heights run 20, 36, 52 and then 56, so the last step is 4 instead of 16.
TEST(LabelMeta, AGrowingTextFitsInStepsOfSixteenThenLeavesTheTimer) {
    MetaEditor m;
    auto *knob = m.editor.add<AM_View_Knob>({0, 0, 100, 100});
    // The label fills the bottom 20 of the knob's 100, so its lower edge meets the knob's. Its
    // growth from 20 to 56 therefore shows up in the parent as 100 + 36 = 136.
    auto *label = m.editor.add<AM_View_Label>({0, 80, 100, 20}, knob);
    label->readProperty("metaDisplay", 0, "yes");
    MeasuringContext context;
    label->draw(&context);
    EXPECT_TRUE(label->isTimerEnabled());
    std::vector<float> heights;
    // Three ticks do the growing; the fourth shows that the height then stays put.
    for (int tick = 0; tick < 4; ++tick) {
        label->timerTick();
        heights.push_back(label->geometry().getBounds().h);
    }
    EXPECT_EQ(heights, (std::vector<float>{36, 52, 56, 56}));
    EXPECT_FLOAT_EQ(knob->geometry().getBounds().h, 136.0f) << "the parent grows with it";
    EXPECT_FALSE(label->isTimerEnabled());
    // Measures once more at the final height. The need of 60 is above 56 but within 56 + 8 = 64,
    // so the draw does not start the timer again.
    label->draw(&context);
    EXPECT_FALSE(label->isTimerEnabled()) << "fitted: 60 lies within the height and 8 more";
}

// ---- Drawing -----------------------------------------------------------------------------------

TEST(LabelDrawing, TheShadowIsATenthOfTheSizeWithinBounds) {
    // A tenth of the size, held between 1.2 and 2.5: 30 would give 3.0 and is lowered to 2.5,
    // while 4 would give 0.4 and is raised to 1.2.
    EXPECT_FLOAT_EQ(AM_View_Label::shadowOffset(12), 1.2f);
    EXPECT_FLOAT_EQ(AM_View_Label::shadowOffset(18), 1.8f);
    EXPECT_FLOAT_EQ(AM_View_Label::shadowOffset(30), 2.5f);
    EXPECT_FLOAT_EQ(AM_View_Label::shadowOffset(4), 1.2f);

    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *label = editor.add<AM_View_Label>({10, 20, 64, 12});
    label->setText("Drive");
    // At size 18 the offset of 1.8 lies between the two limits, so the log shows the tenth itself
    // and not a limit.
    label->setTextSize(18);
    label->readProperty("hasShadow", 0, "yes");
    RecordingContext context(200, 200);
    label->draw(&context);
    std::vector<std::string> texts;
    for (const std::string &line : context.log)
        if (line.rfind("text", 0) == 0)
            texts.push_back(line);
    // The order counts too: the shadow comes first so that the text lands on top of it. The text
    // is at y 20 - 2 = 18, the shadow at x 10 + 1.8 = 11.8 and y 18 + 1.8 = 19.8.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"text 'Drive' 11.8 19.8 64 12 1 1", "text 'Drive' 10 18 64 12 1 1"}))
        << "shadow moved by 1.8 right and down, both by the vertical offset -2";
}

// Each key moves the size by one. At the floor of 3 a minus changes nothing but still returns
// true, so the key counts as handled. Outside edit mode the key is refused and the size stays.
TEST(LabelKeys, PlusAndMinusChangeTheSizeInEditModeDownToThree) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *label = editor.add<AM_View_Label>({0, 0, 64, 12});
    label->setTextSize(4);
    EXPECT_TRUE(label->keyDown('-', 0, 0));
    EXPECT_FLOAT_EQ(label->getTextSize(), 3.0f);
    EXPECT_TRUE(label->keyDown('-', 0, 0));
    EXPECT_FLOAT_EQ(label->getTextSize(), 3.0f);
    EXPECT_TRUE(label->keyDown('+', 0, 0));
    EXPECT_FLOAT_EQ(label->getTextSize(), 4.0f);
    editor.play();
    EXPECT_FALSE(label->keyDown('+', 0, 0));
    EXPECT_FLOAT_EQ(label->getTextSize(), 4.0f);
}

// ---- Input -------------------------------------------------------------------------------------

TEST(LabelInput, DraggingAKnobsLabelTurnsTheKnob) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    // Outside edit mode a point is looked for in a control's children only inside its bounds, so
    // the label lies at the foot of the knob.
    auto *knob = editor.add<AM_View_Knob>({100, 100, 28, 40});
    knob->setPortParameter(0, editor.param("Osc1", "Vol")); // 70
    auto *label = editor.add<AM_View_Label>({100, 128, 28, 12}, knob);
    // Marks the label as its parent's label, which is what lets a press on it act on the knob.
    label->setParentLabel(true);
    editor.play();
    const float x = 114, y = 134;
    // The point lies inside both knob and label. Without this check the drag could reach the knob
    // directly and the test would pass without the label taking part.
    ASSERT_EQ(editor.viewMan->getInput().getControlAtPoint(x, y), label);
    // The drag of 10 raises the value by 5, from 70 to 75, on the knob's parameter; the label
    // itself has none bound.
    editor.drag(x, y, {10});
    EXPECT_FLOAT_EQ(vi.valueOf(vi.idOf("Osc1", "Vol")), 75.0f);
    EXPECT_FALSE(label->parentTookClick()) << "cleared at the release";
}

// The quote and the equals sign each become a blank. Both are part of the syntax of the script's
// PROPERTY lines, where values stand between single quotes.
TEST(LabelInput, TextTypedInEditModeIsMadeSafeForTheScript) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *label = editor.add<AM_View_Label>({0, 0, 64, 12});
    editor.viewMan->getInput().handleDoubleClick(10, 5, 0);
    ASSERT_EQ(editor.viewMan->textFields.size(), 1u);
    // With no parameter bound, the entry is a single line with room for 32.
    EXPECT_EQ(editor.viewMan->textFields[0].capacity, 32);
    EXPECT_FALSE(editor.viewMan->textFields[0].multiLine);
    editor.viewMan->completeTextField("a'b=c");
    EXPECT_STREQ(label->getText(), "a b c");
}

// Unlike a label's own text, a parameter's text does not go into the script as a label text, so
// the quote in "x'y" must reach the engine unchanged. The label then shows the same string.
TEST(LabelInput, TextSentToATextParameterIsData) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *label = editor.add<AM_View_Label>({0, 0, 64, 12});
    label->setPortParameter(0, editor.param("Mod1", "Short"));
    editor.play();
    editor.viewMan->getInput().handleDoubleClick(10, 5, 0);
    ASSERT_EQ(editor.viewMan->textFields.size(), 1u);
    editor.viewMan->completeTextField("x'y");
    EXPECT_EQ(vi.textOf("Mod1", "Short"), "x'y");
    EXPECT_STREQ(label->getText(), "x'y");

    auto *unbound = editor.add<AM_View_Label>({0, 40, 64, 12});
    // With the edit state cleared and the double click called directly, only a bound text
    // parameter can open an entry.
    unbound->setEditState(0);
    unbound->mouseDoubleClick(10, 45, 0);
    EXPECT_EQ(editor.viewMan->textFields.size(), 1u) << "no text parameter, no entry outside edit mode";

    auto *longLabel = editor.add<AM_View_Label>({0, 60, 64, 12});
    longLabel->setPortParameter(0, editor.param("Mod1", "Text")); // 64 bytes
    longLabel->setEditState(0);
    longLabel->mouseDoubleClick(10, 65, 0);
    // The rig's list keeps the earlier field, so a count of two means one new entry, found at
    // index 1.
    ASSERT_EQ(editor.viewMan->textFields.size(), 2u);
    // The capacity now comes from the parameter's 64 bytes instead of the 32 of an unbound label,
    // and this entry takes several lines.
    EXPECT_EQ(editor.viewMan->textFields[1].capacity, 64);
    EXPECT_TRUE(editor.viewMan->textFields[1].multiLine);
}

// Neither block holds a zero byte, so only the parameter's capacity can stop the read. The two
// sizes end differently: the 64-byte text shows 63 characters, the 16-byte one all 16.
TEST(LabelText, ABlockWithoutTerminatorIsCutToItsCapacity) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *longLabel = editor.add<AM_View_Label>({0, 0, 64, 12});
    longLabel->setPortParameter(0, editor.param("Mod1", "Text")); // 64 bytes: the long text
    auto *shortLabel = editor.add<AM_View_Label>({0, 20, 64, 12});
    shortLabel->setPortParameter(0, editor.param("Mod1", "Short")); // 16 bytes: the short text
    // Exactly the block's bytes on the heap, so reading one more is caught.
    auto full = std::make_unique<char[]>(64);
    std::memset(full.get(), 'x', 64);
    longLabel->setParameterValue(0, full.get());
    EXPECT_EQ(std::string(longLabel->getShownText()), std::string(63, 'x'));
    auto shortBlock = std::make_unique<char[]>(16);
    std::memset(shortBlock.get(), 'y', 16);
    shortLabel->setParameterValue(0, shortBlock.get());
    EXPECT_EQ(std::string(shortLabel->getShownText()), std::string(16, 'y'));
}

// ---- Edit menu ---------------------------------------------------------------------------------

TEST(LabelMenu, EditMenuTogglesAlignmentShadowAndMeta) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *label = editor.add<AM_View_Label>({0, 0, 64, 12});
    // The rig answers the next menu with this entry, so fillEditMenu both builds the menu and
    // carries out the choice.
    editor.viewMan->choices = {"align right"};
    label->fillEditMenu(nullptr, true);
    EXPECT_EQ(label->getAlignment(), 2);
    editor.viewMan->choices = {"hasShadow"};
    label->fillEditMenu(nullptr, true);
    EXPECT_TRUE(label->hasShadow());
    // The last menu built, used to check that the two other entries are offered; they are not
    // chosen here.
    const std::vector<std::string> &items = editor.viewMan->menus.back();
    EXPECT_NE(std::find(items.begin(), items.end(), "parentClickThrough"), items.end());
    EXPECT_NE(std::find(items.begin(), items.end(), "metaDisplay"), items.end());
}

} // namespace

} // namespace labeltest
