// Values with their units on the info line, against the product's own modules: the cutoff note in
// Hz (f = 110 * 2^((note - 69) / 12), 12 semitones above the knob's note), equaliser bands in Hz
// (57 semitones above the knob's value), envelope times on their time base, the LFO rate on its
// sync value, levels in dB, percent, pans, semitones and cents, lists by their names. A parameter
// of the same name but another range (another make of module) keeps the plain number. Then the
// pointer resting on a knob bound as the shipped script binds it shows that line in the info
// display. Faults look like a plain "110.00" or a unit on a value it does not describe.

#include "gui/controls/SwitchRig.h"

#include "gui/AM_UnitValueToString.h"
#include "gui/controls/AM_View_Knob.h"
#include "product/ProductRig.h"
#include "support/ProductViewInterface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace unitinfolinetest {

namespace {

struct UnitEditor {
    explicit UnitEditor(const char *inEdition = "QXT2")
        : audioMan(productrig::makeEdition(productrig::code(inEdition))) {
        guirig::registerStubControls();
        viewMan = std::make_unique<guirig::HeadlessViewMan>(&vi);
        viewMan->getRegistry().registerControlTypes();
        root = new guirig::StubPane(viewMan.get(), AM_Rect{0, 0, 800, 600});
        viewMan->addControl(root, nullptr);
        root->setVisible(true, -1, false);
    }
    template <class Control> Control *add(const AM_Rect &inBounds) {
        auto *control = new Control(viewMan.get(), inBounds);
        root->addChildControl(control, -1, false);
        control->setEditMode(false);
        control->setVisible(true, -1, false);
        return control;
    }
    void set(const char *inModule, const char *inKey, float inValue) {
        const ParamInfo *info = vi.findParameter(inModule, inKey);
        ASSERT_NE(info, nullptr) << inModule << " " << inKey;
        vi.setParameter(info->id, &inValue);
    }
    // The text a touched knob bound to the parameter puts on the info line.
    std::string text(const char *inModule, const char *inKey, float inValue) {
        const ParamInfo *info = vi.findParameter(inModule, inKey);
        if (!info)
            return std::string("no parameter ") + inModule + " " + inKey;
        if (!knob)
            knob = add<AM_View_Knob>({0, 0, 28, 28});
        knob->setPortParameter(0, nullptr);
        knob->setPortParameter(0, info);
        knob->ports().showValueInfo(0, &inValue);
        return viewMan->getInfoLines().getInfoLine(0).text;
    }
    std::unique_ptr<Kestrel_AudioMan> audioMan;
    guirig::ProductViewInterface vi{*audioMan};
    std::unique_ptr<guirig::HeadlessViewMan> viewMan;
    guirig::StubPane *root = nullptr;
    AM_View_Knob *knob = nullptr;
};

struct UnitCase {
    const char *module;
    const char *key;
    float value;
    const char *expected;
};

} // namespace

TEST(UnitInfoLine, EachTableValueReadsAsItsFormulaGives) {
    UnitEditor e;
    // Time bases and sync values the time and rate rows below are read against.
    e.set("ENV1", "TBase", 0); // "8sX": 8 d^3 + 0.0001 s
    e.set("ENV2", "TBase", 2); // "10s": 10 d s
    e.set("ENV3", "TBase", 3); // "1/4": d quarter notes
    e.set("LFO1", "Sync", -2); // 1 cycle a second
    e.set("LFO2", "Sync", -3); // 10 cycles a second
    e.set("LFO3", "Sync", 4);  // a note value: the factor alone
    const UnitCase cases[] = {
        {"VCF1", "Cut", 57, "110 Hz"},    // note 69
        {"VCF1", "Cut", 69, "220 Hz"},    // note 81
        {"VCF2", "Cut", 81, "440 Hz"},    // note 93
        {"VCF1", "Cut", 105, "1.76 kHz"}, // note 117: 110 * 16
        {"VCF1", "Cut", 0, "8.18 Hz"},    // note 12, clamped to 24: 8.1758 Hz
        {"VCF1", "Cut", 150, "21.1 kHz"}, // note 162, clamped to 160: 21096 Hz
        {"VCF1", "Res", 25, "25.0 %"},
        {"VCF1", "Drv", 100, "100 %"},
        {"VCF1", "Gain", -12, "-12.0 dB"},
        {"VCF1", "FM1", 7, "+7.00 st"},
        {"EQ1", "fc1", 12, "110 Hz"}, // note 69
        {"EQ1", "fc3", 0, "55.0 Hz"}, // note 57
        {"EQ2", "fc4", 36, "440 Hz"}, // note 93
        {"EQ1", "gain2", 6, "+6.0 dB"},
        {"OSC1", "Tune", 12, "+12.00 st"},
        {"OSC2", "Tune", -7.5f, "-7.50 st"},
        {"OSC1", "Dtun", 25, "+25.0 cents"}, // 0.01 semitone a unit
        {"OSC1", "Vol", 100, "100 %"},
        {"OSC1", "Pan", -100, "100 L"},
        {"OSC1", "Pan", 0, "C"},
        {"FMO1", "Pan", 40, "40 R"},
        {"FMO1", "Dtun", -10, "-10.0 cents"},
        {"ENV1", "Atk", 100, "8.00 s"}, // 8.0001 s
        {"ENV1", "Atk", 50, "1.00 s"},  // 1.0001 s
        {"ENV1", "Dec", 25, "125 ms"},  // 0.1251 s
        {"ENV2", "Rel", 30, "3.00 s"},  // 10 * 0.3
        {"ENV3", "Dec", 50, "0.50 beats"},
        {"ENV1", "Sus", 80, "80.0 %"},
        {"LFO1", "Rate", 100, "1.00 Hz"}, // (100 / 100)^3 * 1
        {"LFO2", "Rate", 200, "80.0 Hz"}, // 2^3 * 10
        {"LFO3", "Rate", 50, "x0.125"},   // 0.5^3
        {"Delay1", "Mix", 30, "30.0 %"},
        {"Delay1", "T0", 50, "50.0 %"},
        {"Delay1", "Pan2", 100, "100 R"},
        {"Rev1", "Wet", 52, "52.0 %"},
        {"Rev1", "Pre", 20, "20.0 ms"},
        {"KMas", "Mast", 100, "0.0 dB"},
        {"KMas", "Mast", 50, "-6.0 dB"}, // 20 log10(0.5)
        {"KMas", "Mast", 0, "-inf dB"},
        {"OSC1", "Phse", 12.5f, "12.50"}, // no row: the plain number
    };
    for (const UnitCase &c : cases)
        EXPECT_EQ(e.text(c.module, c.key, c.value), c.expected) << c.module << " " << c.key << " " << c.value;
}

TEST(UnitInfoLine, AModuleOfAnotherMakeUnderTheSameNameKeepsThePlainNumber) {
    // The effect edition's master stores its levels without playing them; the cut-down edition's
    // LFO has a rate of -5..5 on another curve.
    UnitEditor effects("QXF2");
    EXPECT_EQ(effects.text("KMas", "Mast", 50), "50.00");
    UnitEditor cutDown("QXT3");
    EXPECT_EQ(cutDown.text("LFO1", "Rate", 1), "1.00");
}

TEST(UnitInfoLine, AFormatterTheScriptNamesStaysAndGenericFollowsTheParameter) {
    UnitEditor e;
    e.text("VCF1", "Cut", 57);
    EXPECT_STREQ(e.knob->ports().getPort(0)->formatter->getName(), "cutoffHz");
    // Moved to another kind of parameter, the unit follows.
    e.knob->setPortParameter(0, e.vi.findParameter("OSC1", "Tune"));
    EXPECT_STREQ(e.knob->ports().getPort(0)->formatter->getName(), "semitones");
    // A formatter of its own that a script names stays; "generic" (what the shipped scripts name)
    // and the units follow the table.
    e.viewMan->getRegistry().addValueToString(new AM_ValueToStringObject(e.viewMan.get(), "plain"));
    e.knob->ports().connectParameter("Knob Value", "VCF1", "Res", "plain");
    EXPECT_STREQ(e.knob->ports().getPort(0)->formatter->getName(), "plain");
    e.knob->ports().connectParameter("Knob Value", "VCF1", "Res", "generic");
    EXPECT_STREQ(e.knob->ports().getPort(0)->formatter->getName(), "percent");
}

// A unit the table chose is chosen again on reading, so a written script keeps the name it was read
// with: designs stay as they were saved.
TEST(UnitInfoLine, AWrittenScriptKeepsGenericWhereTheTableChoseTheUnit) {
    UnitEditor e;
    e.text("VCF1", "Cut", 57);
    e.knob->ports().connectParameter("Knob Value", "VCF1", "Cut", "generic");
    ASSERT_STREQ(e.knob->ports().getPort(0)->formatter->getName(), "cutoffHz");
    char *data = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&data, &size);
    e.knob->writeControl(file);
    std::fclose(file);
    const std::string written(data, size);
    std::free(data);
    EXPECT_NE(written.find("parameter='Cut' valuestring='generic'"), std::string::npos) << written;
}

TEST(UnitInfoLine, WholeNumbersShownAsGenericReadByTheirListNames) {
    UnitEditor e;
    auto *knob = e.add<AM_View_Knob>({0, 0, 28, 28});
    const auto text = [&](const char *inModule, const char *inKey, float inValue) {
        knob->ports().connectParameter("Menu", inModule, inKey, "generic");
        knob->ports().showValueInfo(1, &inValue);
        return std::string(e.viewMan->getInfoLines().getInfoLine(0).text);
    };
    EXPECT_EQ(text("Delay1", "Sync1", 4), "1/4");
    EXPECT_EQ(text("Delay1", "Sync1", -1), "1 sec");
    EXPECT_EQ(text("LFO1", "Sync", -3), "0.1s");
    EXPECT_EQ(text("LFO1", "Sync", 11), "1/2 dot");
    EXPECT_EQ(text("VCF1", "Typ", 5), "LP Vintage");
}

// The pointer resting on a knob bound as the shipped editor binds its first filter's cutoff.
TEST(UnitInfoLine, ThePointerRestingOnAKnobShowsItsLineInTheInfoDisplay) {
    std::ifstream file(std::string(KESTREL_TEST_DATA_DIR) + "/Scripts/Kestrel2Generated.txt");
    ASSERT_TRUE(file.good());
    std::stringstream script;
    script << file.rdbuf();
    std::smatch bound;
    const std::string text = script.str();
    ASSERT_TRUE(std::regex_search(text, bound,
                                  std::regex("PARAMETER control='([^']+)' port='([^']+)' module='VCF1' "
                                             "parameter='Cut' valuestring='([^']*)'")));
    std::smatch control;
    ASSERT_TRUE(
        std::regex_search(text, control, std::regex("CONTROL type='Knob' name='" + bound[1].str() + "'")));

    UnitEditor e;
    auto *display = e.add<AM_View_InfoDisplay>({0, 0, 200, 24});
    e.viewMan->getPaint().updateDisplayChain();
    auto *knob = e.add<AM_View_Knob>({100, 100, 28, 28});
    knob->ports().connectParameter(bound[2].str().c_str(), "VCF1", "Cut", bound[3].str().c_str());
    e.set("VCF1", "Cut", 81);
    display->receive(nullptr, AM_Message_PresetNameChanged, 0, const_cast<char *>("Warm Pad"));
    for (int i = 0; i < 10; ++i)
        display->timerTick(); // past a load's hold
    const auto shows = [&](const std::string &inText) {
        switchrig::TextContext context(200, 40);
        context.beginDraw();
        display->draw(&context);
        return context.find(inText) != nullptr;
    };
    ASSERT_TRUE(shows("Warm Pad"));

    e.viewMan->getInput().handleMouseMove(10, 300, 0, 0); // over nothing
    EXPECT_TRUE(shows("Warm Pad"));
    e.viewMan->getInput().handleMouseMove(114, 114, 0, 0); // over the knob, no button held
    EXPECT_TRUE(shows("440 Hz"));
    EXPECT_TRUE(shows("Cutoff"));
    EXPECT_FALSE(shows("Warm Pad"));
    for (int i = 0; i < 100; ++i)
        display->timerTick();
    EXPECT_TRUE(shows("Warm Pad")) << "the line times out as a touched one does";
}

TEST(UnitInfoLine, NoHoverLineWhileTheGuiIsEdited) {
    UnitEditor e;
    auto *display = e.add<AM_View_InfoDisplay>({0, 0, 200, 24});
    e.viewMan->getPaint().updateDisplayChain();
    auto *knob = e.add<AM_View_Knob>({100, 100, 28, 28});
    knob->setPortParameter(0, e.vi.findParameter("VCF1", "Cut"));
    knob->setEditMode(true);
    display->receive(nullptr, AM_Message_PresetNameChanged, 0, const_cast<char *>("Warm Pad"));
    for (int i = 0; i < 10; ++i)
        display->timerTick();
    e.viewMan->getInput().handleMouseMove(114, 114, 0, 0);
    EXPECT_EQ(display->getShowCountdown(), 0);
}

} // namespace unitinfolinetest
