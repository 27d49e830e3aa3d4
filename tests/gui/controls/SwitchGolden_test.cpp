// Buttons, radio rows, value and info displays and the keyboard through the drawing back end at
// GUI scales 1 and 2, compared with their golden images: a button off and on, five radio rows of
// two ports, a display of "Tone: Level", the info display at rest, with a parameter line and with
// a compatibility watermark, the keyboard with held notes and the last note marked. Text in
// Debian's Vera. Faults show as a lit row of the wrong port, a pressed key an octave off, a
// watermark in the native mode.

#include "gui/controls/SwitchRig.h"
#include "gui/windows/AggTestRig.h"
#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <utility>

namespace switchgoldentest {

using namespace switchrig;

namespace {

// The scene is built once, in a constructor that creates the controls, binds their ports and feeds
// them values, and is then drawn at each scale. Values arrive by three routes: straight into a
// control, through the view interface, or as messages to an info display. The test first checks a
// few results as text and numbers, so that a wrong state shows up by name before the images are
// compared. Nothing is changed between the two drawings, so both goldens show the same state.
constexpr float kWidth = 380, kHeight = 210;

struct GoldenScene {
    GoldenScene() {
        AM_ViewMan &vm = *editor.viewMan;
        AM_Colour *grey = vm.getRegistry().findColourNamed("grey"),
                  *white = vm.getRegistry().findColourNamed("white");
        AM_Colour *orange = vm.getRegistry().findColourNamed("orange"),
                  *black = vm.getRegistry().findColourNamed("black");
        for (int i = 0; i < 2; ++i) {
            // Button 0 sits at x 10 and gets the value 0, button 1 at x 60 and gets 1, which gives
            // one off and one on.
            auto *button = editor.add<AM_View_Button>({10.0f + 50.0f * static_cast<float>(i), 10, 40, 16});
            button->setPortParameter(0, editor.param("Sw", "OnOff"));
            const float value = static_cast<float>(i);
            button->setParameterValue(0, &value);
            button->setColour(grey, 0);
            button->setColour(white, 1);
            button->setColour(white, 2);
            button->setColour(orange, 3);
            button->setColour(black, 4);
            buttons.push_back(button);
        }
        radio = editor.add<AM_View_Radio>({120, 10, 30, 100});
        radio->setPortParameter(0, editor.param("Rd", "Seven"));
        radio->setPortParameter(1, editor.param("Rd", "Three"));
        // The upper limits 7 and 3 are three and two bits, which makes the five rows. 5 is binary
        // 101 and 2 is binary 10, so both ports have set and clear bits and a row read from the
        // wrong port changes the image.
        vi.engineSet(vi.idOf("Rd", "Seven"), 5.0f);
        vi.engineSet(vi.idOf("Rd", "Three"), 2.0f);
        for (int slot = 0; slot < 5; ++slot)
            radio->setColour(slot == 0 ? grey : slot == 3 ? orange : slot == 4 ? black : white, slot);

        display = editor.add<AM_View_Display>({160, 10, 90, 16});
        display->setPortParameter(AM_View_Display::kValuePort, editor.param("PCore", "MT11"));
        // The value is itself a parameter id: the display looks up the parameter with that number
        // and shows its name, here "Tone: Level".
        vi.engineSet(vi.idOf("PCore", "MT11"), static_cast<float>(vi.idOf("Tone", "Level")));
        display->setColour(grey, 0);
        display->setColour(white, 1);
        display->setColour(white, 2);

        for (int i = 0; i < 3; ++i) {
            // The tops fall at 34, 60 and 86, which leaves 2 units between displays and ends the
            // last one at 110, above the keyboard at 120.
            auto *info = editor.add<AM_View_InfoDisplay>({160, 34.0f + 26.0f * static_cast<float>(i), 210, 24});
            info->setColour(grey, 0);
            info->setColour(white, 1);
            info->setColour(white, 2);
            infos.push_back(info);
        }
        infos[0]->receive(nullptr, AM_Message_PresetNameChanged, 0, const_cast<char *>("Warm Pad"));
        AM_ParamInfoLine &line = vm.getInfoLines().getInfoLine(0);
        line.module = vi.module("Osc1");
        AM_STD::copyCut(line.title, sizeof line.title, "Osc1 Volume");
        AM_STD::copyCut(line.text, sizeof line.text, "42.00");
        // The ticks come before the line is sent, because ticks after it would run down the
        // countdown that the test expects to be 100.
        for (int i = 0; i < 10; ++i) // past the hold of a new display
            infos[1]->timerTick();
        infos[1]->receive(nullptr, AM_Message_InfoLineChanged, 0, &line);
        // The parameter's value is the index into this list, so the 0 set below reads as "2.3",
        // the watermark the test expects. Only this display has its mode port bound.
        vi.texts[vi.idOf("Master", "Vers")] = {"2.3", "2.5"};
        vi.engineSet(vi.idOf("Master", "Vers"), 0.0f);
        infos[2]->setPortParameter(AM_View_InfoDisplay::kModePort, editor.param("Master", "Vers"));
        infos[2]->receive(nullptr, AM_Message_PresetNameChanged, 0, const_cast<char *>("An Older Sound"));

        keyboard = editor.add<AM_View_Keyboard>({10, 120, 360, 80});
        keyboard->setPortParameter(AM_View_Keyboard::kKeyMeter, editor.param("Kb", "Key"));
        keyboard->setPortParameter(AM_View_Keyboard::kKeyPressed, editor.param("Kb", "Held"));
        keyboard->setColour(white, 0);
        keyboard->setColour(black, 1);
        const float ow = keyboard->layout().octaveWidth;
        // The key graphics take their sizes from the layout, so the keyboard must already exist
        // with its final bounds.
        whiteKey.setWidth(keyboard->layout().whiteWidth);
        whiteKey.setHeight(80);
        blackKey.setWidth(keyboard->layout().blackWidth);
        blackKey.setHeight(static_cast<float>(keyboard->layout().blackHeight));
        topKey.setWidth(ow / 7.0f);
        topKey.setHeight(80);
        keyboard->setGraphic(&topKey, 3);
        // Slots 4 to 15 hold one graphic for each semitone of the octave, counted from C: p = 3 is
        // D sharp and puts the black key in slot 7. The bool hides the colour pointer of the same
        // name inside this loop.
        for (int p = 0; p < 12; ++p) {
            const bool black = p == 1 || p == 3 || p == 6 || p == 8 || p == 10;
            keyboard->setGraphic(black ? &blackKey : &whiteKey, 4 + p);
        }
        char held[17] = {};
        // Note n is bit n % 8 of byte n / 8. Notes 48 and 49 make byte 6 equal 0x03, 64 and 66
        // make byte 8 equal 0x05, and 96 sets bit 0 of byte 12.
        for (const int n : {48, 49, 64, 66, 96})
            held[n / 8] = static_cast<char>(held[n / 8] | (1 << (n % 8)));
        vi.setParameter(vi.idOf("Kb", "Held"), held);
        // Comes after all ports are bound and all values written, so that the tick and the polls
        // below work on the finished state.
        editor.play();
        keyboard->timerTick();
        for (auto *info : infos)
            info->pollValue();
    }
    // Fills the whole area first, then draws the root view's direct children in sibling order.
    // Coordinates stay in unscaled units, since the caller sets the scale on the context.
    void draw(AM_Context &ioContext) {
        ioContext.beginDraw();
        ioContext.setColourPacked(0x202428ffu);
        ioContext.fillRectBlended({0, 0, kWidth, kHeight});
        for (AM_ViewControl *control = editor.rootView->firstChildControl(); control; control = control->nextControl())
            control->draw(&ioContext);
    }

    aggrig::FontFolder fonts;
    StubGraphic whiteKey{"key_white", 0x5090e0ffu}, blackKey{"key_black", 0xe06030ffu}, topKey{"key_top", 0x50e090ffu};
    // The editor holds the address of this interface, so it must be declared after it: members are
    // destroyed in reverse order, and the editor then goes first.
    SwitchViewInterface vi;
    SwitchEditor editor{&vi};
    std::vector<AM_View_Button *> buttons;
    AM_View_Radio *radio = nullptr;
    AM_View_Display *display = nullptr;
    std::vector<AM_View_InfoDisplay *> infos;
    AM_View_Keyboard *keyboard = nullptr;
};

TEST(SwitchGolden, SwitchesDisplaysAndTheKeyboardMatchTheirGoldens) {
    // Checked before the scene is built, since the goldens contain text in this font and cannot
    // match without it.
    if (!aggrig::FontFolder::systemHasVera())
        GTEST_SKIP() << "needs Debian's ttf-bitstream-vera";
    GoldenScene scene;
    EXPECT_STREQ(scene.display->shownText(), "Tone: Level");
    EXPECT_TRUE(scene.buttons[1]->isOn());
    EXPECT_EQ(scene.infos[1]->getShowCountdown(), 100);
    char word[AM_View_InfoDisplay::kModeTextSize];
    EXPECT_STREQ(scene.infos[2]->watermark(word), "2.3");
    EXPECT_EQ(scene.infos[0]->watermark(word), nullptr);
    for (const auto &[scale, golden] :
         {std::pair{1.0f, "switches_displays_1"}, std::pair{2.0f, "switches_displays_2"}}) {
        SCOPED_TRACE(golden);
        // The bitmap grows with the scale, 380 by 210 and then 760 by 420, so the scene fills it
        // both times.
        AM_AGG_Context context(static_cast<int>(kWidth * scale), static_cast<int>(kHeight * scale));
        context.setScale(scale);
        scene.draw(context);
        GoldenCheck check;
        check.tolerance = 2;
        EXPECT_TRUE(matchesGolden(golden, context, check));
    }
}

} // namespace

} // namespace switchgoldentest
