// GUI script lines of the label, knob and recording knob: every key written and read back by a
// second editor, whose save is the same text; the pinned "backgroundNeedsValue" NO of a new knob;
// script values that are no numbers or are out of all range. Faults look like a setting lost on
// reload or a save that changes every time.

#include "gui/controls/KnobRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace knobscripttest {

using namespace knobrig;

namespace {

// What the controls under the root view write (CONTROL lines, then properties), as one text.
std::string saved(KnobEditor &ioEditor) {
    // The stream allocates its own memory and grows it as the writers print. With no control under
    // the root view nothing is written and the result is an empty string.
    char *buffer = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&buffer, &size);
    if (AM_ViewControl *first = ioEditor.rootView->firstChildControl()) {
        AM_writeControls(first, file);
        AM_writeAllProperties(first, file);
    }
    // Buffer and size are only certain to be current after a flush or a close, so the close has to
    // come before the string is built. The memory then belongs to this function, which copies it
    // and frees it.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Parses the text into the editor's tree, then looks the control up by name from the root. The
// result is null when the name is not found or belongs to another type, so callers check it before
// use.
template <class T> T *loaded(KnobEditor &ioEditor, const std::string &inText, const char *inName) {
    ioEditor.viewMan->getScripts().parseScript(inText.c_str(), inText.size(), 1);
    return dynamic_cast<T *>(ioEditor.root->findByName(inName));
}

TEST(KnobScript, ANewKnobWritesBackgroundNeedsValueNo) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    editor.add<AM_View_Knob>({10, 20, 28, 28});
    const std::string text = saved(editor);
    // The leading newline ties the match to the start of a line. The number in "Knob 0" is
    // predictable because the KnobEditor constructor restarts the instance numbers of the three
    // control types.
    EXPECT_NE(text.find("\nPROPERTY control='Knob 0' name='backgroundNeedsValue' id='0' value='NO'"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("touchSelect"), std::string::npos) << "defaults are not written";
}

TEST(KnobScript, EveryKnobKeyRoundTrips) {
    KnobViewInterface vi;
    std::string first;
    {
        // The inner block destroys this editor before the second one is built: the constructor
        // resets class-wide state and the destructor swaps the real controls for stubs. Only the
        // text and the view interface carry over.
        KnobEditor editor(&vi);
        auto *knob = editor.add<AM_View_Knob>({10, 20, 28, 28});
        knob->setPortParameter(0, editor.param("Osc1", "Vol"));
        AM_View_Knob::Settings &s = knob->settings();
        // The values differ from those of a new knob because defaults are left out of the save,
        // and a key that is never written would not be tested.
        s.customScale = 0.5f;
        s.quantize = 2.0f;
        s.pointerSize = 12.0f;
        s.pointerRadius = 40.0f;
        s.touchSelect = false;
        s.foreGroundBlend = 3;
        s.pointerBlend = 10;
        s.pointerNeedsRotation = false;
        s.backgroundNeedsValue = true;
        editor.labelOn(knob);
        first = saved(editor);
    }
    // Blend modes are numbers in the settings but names in the script: 3 is written as "screen"
    // and 10 as "colour", and both must come back as the same numbers.
    for (const char *line :
         {"name='touchSelect' id='0' value='NO'", "name='quantize' id='0' value='2.00'",
          "name='customScale' id='0' value='0.50'", "name='pointerSize' id='0' value='12.00'",
          "name='pointerRadius' id='0' value='40.00'", "name='foreGroundBlend' id='0' value='screen'",
          "name='pointerBlend' id='0' value='colour'", "name='pointerNeedsRotation' id='0' value='NO'",
          "name='parentLabel' id='0' value='yes'"})
        EXPECT_NE(first.find(line), std::string::npos) << line << "\n" << first;
    EXPECT_NE(first.find("name='backgroundNeedsValue' id='0' value='YES'"), std::string::npos)
        << "on is written too: a new knob starts with it off";

    KnobEditor other(&vi);
    auto *knob = loaded<AM_View_Knob>(other, first, "Knob 0");
    ASSERT_NE(knob, nullptr) << first;
    const AM_View_Knob::Settings &s = knob->settings();
    EXPECT_FLOAT_EQ(s.customScale, 0.5f);
    EXPECT_FLOAT_EQ(s.quantize, 2.0f);
    // The step was saved under the key "quantize", which leaves the flag off. The key "modulo"
    // carries the same number and switches the flag on.
    EXPECT_FALSE(s.modulo);
    EXPECT_FLOAT_EQ(s.pointerSize, 12.0f);
    EXPECT_FLOAT_EQ(s.pointerRadius, 40.0f);
    EXPECT_FALSE(s.touchSelect);
    EXPECT_EQ(s.foreGroundBlend, 3);
    EXPECT_EQ(s.pointerBlend, 10);
    EXPECT_FALSE(s.pointerNeedsRotation);
    EXPECT_TRUE(s.backgroundNeedsValue);
    auto *label = dynamic_cast<AM_View_Label *>(knob->firstChildControl());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isParentLabel());
    EXPECT_STREQ(label->getText(), knob->getName()) << "added after the binding, it kept the knob's name";
    EXPECT_EQ(saved(other), first) << "a save is a fixed point";
}

TEST(KnobScript, ModuloAndLabelKeysRoundTrip) {
    KnobViewInterface vi;
    std::string first;
    {
        KnobEditor editor(&vi);
        auto *knob = editor.add<AM_View_Knob>({10, 20, 28, 28});
        knob->settings().quantize = 12.0f;
        knob->settings().modulo = true;
        auto *label = editor.add<AM_View_Label>({10, 60, 80, 14});
        // Script values stand between single quotes, so a quote inside the text is saved as a
        // blank. The text changes once, to "Drive  hot ", and stays the same in every later save.
        label->setText("Drive 'hot'");
        label->setAlignment(2);
        label->setVAlignment(0);
        label->setTextSize(12);
        label->readProperty("hasShadow", 0, "yes");
        label->readProperty("metaDisplay", 0, "yes");
        auto *rec = editor.add<AM_View_Rec_Knob>({100, 20, 28, 28});
        rec->setRecParamOffset(4);
        first = saved(editor);
    }
    EXPECT_NE(first.find("name='modulo' id='0' value='12.00'"), std::string::npos) << first;
    EXPECT_NE(first.find("name='labeltext' id='0' value='Drive  hot '"), std::string::npos) << first;
    EXPECT_NE(first.find("name='labelTextAlignment' id='0' value='2'"), std::string::npos) << first;
    EXPECT_EQ(first.find("name='labelTextVAlignment' id='0' value='1'"), std::string::npos)
        << "the preference";
    EXPECT_NE(first.find("name='recParamOffset' id='0' value='4'"), std::string::npos) << first;

    KnobEditor other(&vi);
    auto *knob = loaded<AM_View_Knob>(other, first, "Knob 0");
    // Each control type counts its instances from 0, so the label and the recording knob also
    // carry the number 0.
    auto *label = dynamic_cast<AM_View_Label *>(other.root->findByName("Label 0"));
    auto *rec = dynamic_cast<AM_View_Rec_Knob *>(other.root->findByName("Rec_Knob 0"));
    ASSERT_TRUE(knob && label && rec) << first;
    EXPECT_TRUE(knob->settings().modulo);
    EXPECT_FLOAT_EQ(knob->settings().quantize, 12.0f);
    EXPECT_STREQ(label->getText(), "Drive  hot ");
    EXPECT_EQ(label->getAlignment(), 2);
    EXPECT_EQ(label->getVAlignment(), 0);
    EXPECT_FLOAT_EQ(label->getTextSize(), 12.0f);
    EXPECT_TRUE(label->hasShadow());
    EXPECT_TRUE(label->isMetaDisplay());
    EXPECT_EQ(rec->getRecParamOffset(), 4);
    EXPECT_EQ(saved(other), first);
}

TEST(KnobScript, ValuesThatAreNoNumbersOrOutOfRangeNeitherHangNorDivide) {
    KnobViewInterface vi;
    KnobEditor editor(&vi);
    auto *knob = editor.add<AM_View_Knob>({10, 20, 28, 28});
    knob->setPortParameter(0, editor.param("Osc1", "Vol"));
    knob->readProperty("customScale", 0, "abc");
    EXPECT_FLOAT_EQ(knob->settings().customScale, 0.0f) << "no number leaves it";
    // Zero and a negative step test divisions and walks, 1e30 exceeds what an int can hold, and
    // 1e-30 is still a nonzero float, so a check against zero alone does not catch it.
    for (const char *value : {"0", "-3", "1e30", "1e-30"}) {
        SCOPED_TRACE(value);
        for (const char *key : {"customScale", "quantize", "modulo", "pointerSize", "pointerRadius"})
            knob->readProperty(key, 0, value);
        knob->settings().customSnap = std::strtof(value, nullptr);
        editor.play();
        // The point (24, 34) is the centre of the 28-unit knob placed at (10, 20), so the drag,
        // the wheel and the double-click all land on it.
        editor.drag(24, 34, {3, 9});
        knob->mouseWheel(24, 34, 0, 1);
        knob->mouseDoubleClick(24, 34, 0);
        SoftwareContext context(100, 100);
        SpyGraphic pointer;
        knob->setGraphic(&pointer, 2);
        knob->draw(&context);
        // The spy lives for one round of the loop while the knob lives on, so it is taken off
        // before it goes out of scope.
        knob->setGraphic(nullptr, 2);
        const float p = knob->pointerPosition();
        // Both comparisons are false for NaN, so a position that is no number fails here as well.
        EXPECT_TRUE(p >= 0.0f && p <= 1.0f);
        const float v = vi.valueOf(vi.idOf("Osc1", "Vol"));
        EXPECT_TRUE(v >= 0.0f && v <= 100.0f) << v;
    }
}

} // namespace

} // namespace knobscripttest
