#pragma once
// A headless editor for the buttons, radio groups, value and info displays and the keyboard: the
// real controls registered, a manager that records MIDI learn and menus (the knob rig's), a view
// interface with the rows these controls bind, link openers recorded and never started.

#include "gui/controls/KnobRig.h"

#include "gui/controls/AM_View_Button.h"
#include "gui/controls/AM_View_Display.h"
#include "gui/controls/AM_View_InfoDisplay.h"
#include "gui/controls/AM_View_Keyboard.h"
#include "gui/controls/AM_View_Radio.h"
#include "platform/WebAddress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace switchrig {

using knobrig::kContext;

// The knob rig's rows plus lists for switches, bit rows for radio groups and the keyboard's meters,
// remote key and velocity and held-note block.
class SwitchViewInterface : public guirig::FakeViewInterface {
  public:
    SwitchViewInterface() : FakeViewInterface(rows()) {}
    explicit SwitchViewInterface(const std::vector<Row> &inRows) : FakeViewInterface(inRows) {}
    static std::vector<Row> rows() {
        std::vector<Row> all = knobrig::KnobViewInterface::rows();
        all.push_back({"Sw", "OnOff", "Switch", k_int, 0, 1, 0, 0x4});
        all.push_back({"Sw", "Three", "Three Way", k_int, 0, 2, 0, 0x4});
        all.push_back({"Sw", "Five", "Five Way", k_int, 0, 4, 0, 0x4});
        all.push_back({"Rd", "Seven", "Bits Seven", k_int, 0, 7, 0, 0x4});
        all.push_back({"Rd", "Three", "Bits Three", k_int, 0, 3, 0, 0x4});
        all.push_back({"Rd", "Five", "Bits Five", k_int, 0, 5, 0, 0x4});
        all.push_back({"Rd", "Two", "Bits Two", k_int, 0, 2, 0, 0x4});
        for (const char *key : {"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"})
            all.push_back({"Rd", key, key, k_int, 0, 255, 0, 0x4});
        all.push_back({"Kb", "Key", "Last Key", k_meter, 0, 127, 60, 0});
        all.push_back({"Kb", "Vel", "Last Velocity", k_meter, 0, 127, 64, 0});
        all.push_back({"Kb", "RNote", "RemoteNote", k_int, 0, 127, 0, 0x4});
        all.push_back({"Kb", "RVel", "RemoteVel", k_int, 0, 127, 0, 0x4});
        all.push_back({"Kb", "Held", "KeyPressed", 0x104, 0, 16, 0, 0});
        all.push_back({"Tone", "Level", "Level", k_float, 0, 100, 50, 0x4});
        all.push_back({"Master", "Vers", "Version", k_int, 0, 1, 1, 0});
        all.push_back({"PCore", "MidiL", "Midi Learn Mode", k_int, 0, 2, 0, 0});
        all.push_back({"PCore", "MidiT", "Midi Learn Type", k_int, 0, 1, 0, 0});
        return all;
    }
    // The display name and the master module's short name of the plug-in info record.
    void getPluginInfo(AM_PluginInfo *outInfo) override {
        FakeViewInterface::getPluginInfo(outInfo);
        std::strcpy(outInfo->displayName, "Kestrel 2 Test");
        AM_STD::copyCut(outInfo->masterName, sizeof outInfo->masterName, masterName.c_str());
    }
    std::string masterName;

    // Texts by parameter id; the rest as the fake formats them.
    void getParameterText(int inIndex, const void *inValue, char *outText) override {
        const auto found = texts.find(inIndex);
        const float value = inValue ? *static_cast<const float *>(inValue) : 0.0f;
        if (found != texts.end() && value >= 0 && value < static_cast<float>(found->second.size())) {
            AM_STD::copyCut(outText, kParameterTextSize, found->second[static_cast<size_t>(value)].c_str());
            return;
        }
        FakeViewInterface::getParameterText(inIndex, inValue, outText);
    }
    std::map<int, std::vector<std::string>> texts;
    // Module records as a test sets them (group words, in-use bits).
    ModuleInfo *module(const char *inShortName) {
        for (int m = 0; m < getNumModules(); ++m)
            if (std::strcmp(getModuleInfo(m)->shortName, inShortName) == 0)
                return getModuleInfo(m);
        return nullptr;
    }
};

// A four-character command code, first character in the top byte.
constexpr int32_t code4(const char (&inCode)[5]) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(inCode[0])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(inCode[1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(inCode[2])) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(inCode[3])));
}

// Records every text with the font size it was drawn at.
class TextContext : public RecordingContext {
  public:
    using RecordingContext::RecordingContext;
    struct Text {
        std::string text;
        float size;
        AM_Rect rect;
        int horizontal;
    };
    void drawText(const char *inText, const AM_Rect &inRect, int inHorizontal, int inVertical) override {
        texts.push_back({inText ? inText : "", getFontSize(), inRect, inHorizontal});
        RecordingContext::drawText(inText, inRect, inHorizontal, inVertical);
    }
    const Text *find(const std::string &inText) const {
        for (const Text &text : texts)
            if (text.text == inText)
                return &text;
        return nullptr;
    }
    std::vector<Text> texts;
};

// Link openers reach this list instead of a browser.
inline std::vector<std::vector<std::string>> &openedLinks() {
    static std::vector<std::vector<std::string>> links;
    return links;
}
inline bool recordLink(const std::vector<std::string> &inArguments) {
    openedLinks().push_back(inArguments);
    return true;
}

// The knob rig's editor with the switch classes' counters reset and the link opener recorded.
struct SwitchEditor : knobrig::KnobEditor {
    explicit SwitchEditor(AM_View_Interface *inVi) : KnobEditor(inVi) {
        guirig::restartInstanceNumbers(
            {&kButtonType, &kRadioType, &kKeyboardType, &kDisplayType, &kInfoDisplayType});
        openedLinks().clear();
        previousOpener = AM_Platform::setWebOpenerHook(&recordLink);
    }
    ~SwitchEditor() { AM_Platform::setWebOpenerHook(previousOpener); }
    AM_Platform::WebOpenerHook previousOpener = nullptr;
};

// What the controls under the root view write (CONTROL lines, then properties), as one text.
inline std::string savedScript(knobrig::KnobEditor &ioEditor) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *file = open_memstream(&buffer, &size);
    if (AM_ViewControl *first = ioEditor.rootView->firstChildControl()) {
        AM_writeControls(first, file);
        AM_writeAllProperties(first, file);
    }
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

} // namespace switchrig
