/*
 * Fills a fake preset model with a fixed set of sources, modules and rows and ties a preset text
 * object to it. Tests change values by module and key, take the whole state as a string and load
 * it back into the same model. The constructor does all the setup, adding each module just before
 * its rows and finishing the table before it looks up a key.
 */
#pragma once
// A small instrument for preset text tests: a core, a global LFO, a filter with every value form
// (list with a non-zero minimum, selectors, binary data, text) and a delay.
#include <memory>
#include <string>

#include "AudioModulesFrame/presets/AM_PresetText.h"
#include "FakePresetModel.h"

struct PresetTestInstrument {
    FakePresetModel model;
    // Must stay declared after the model: members are constructed in declaration order, and this
    // one is given a reference to it.
    AM_PresetText text{model};

    PresetTestInstrument() {
        model.addSource("none");
        model.addSource("LfoG1");
        model.addSource("Key Follow");
        model.addSource("Velocity");
        model.addSource("Env1", true);
        model.addSource("Env2", true);

        model.addModule("PCore", "Core");
        model.addParam("ChLay", k_int, 0, 8, 0, ParamFlag::kHostSetting);
        model.addParam("SelMod", k_int, 0, 1000, 0, ParamFlag::kHidden);
        model.addParam("ModU1", k_meter, 1, 2, 1);
        model.addParam("Levels", k_complex | k_layoutArray << 8, 0, 16, 0, ParamFlag::kDisplayOnly);
        model.addParam("X_1", k_xy, -100, 100, 0, 0x7);
        model.addParam("MT11", k_target, -1, 0, -1, 0x10080);

        model.addModule("LFOG", "LfoG1");
        model.addParam("#LFOG", k_int, 0, 1, 1, 0x884);
        model.addParam("Rate", k_float, 0, 100, 20, 0x3);
        model.addParam("Wave", k_int, 0, 3, 0, ParamFlag::kQuotedName,
                       {"Sine", "Saw Up", "Saw Down", "Square"});

        model.addModule("VCF1", "Filter1");
        model.addParam("#VCF1", k_int, 0, 1, 1, 0x884);
        model.addParam("Cut", k_float, 0, 100, 75, 0xf);
        // Four names cover the values 1 to 4, whereas Wave starts at 0. Code that used the raw
        // value as a list position would be one off here.
        model.addParam("Type", k_int, 1, 4, 1, ParamFlag::kQuotedName, {"LP 12", "LP 24", "HP", "BP"});
        model.addParam("ModSrc", k_int, 0, 0, 0, ParamFlag::kSourceSelector);
        model.addParam("AmpSrc", k_int, 0, 0, 0, ParamFlag::kSourceSelector | ParamFlag::kRestricted);
        model.addParam("Curve", k_complex | k_layoutArray << 8, 0, 12, 0);
        model.addParam("Name", k_complex | k_layoutText << 8, 0, 16, 0, ParamFlag::kTextData);
        model.addParam("Steps", k_int, -8, 8, 0);

        model.addModule("Delay2", "Delay");
        model.addParam("#Delay2", k_int, 0, 1, 1, 0x884);
        model.addParam("Time", k_float, 0, 100, 50, 0x1);
        model.addParam("Fb", k_float, 0, 100, 30, 0x1);
        model.addParam("Taps", k_complex | k_layoutPlain << 8, 0, 8, 0);

        model.finishTable();
        model.setText(model.index("VCF1", "Name"), "...");
    }

    int at(const char *inModule, const char *inKey) { return model.index(inModule, inKey); }
    void set(const char *inModule, const char *inKey, float inValue) {
        model.setParam(at(inModule, inKey), inValue, 44100.0f, true);
    }
    float get(const char *inModule, const char *inKey) { return model.value(at(inModule, inKey)); }

    // The whole state as the host stores it.
    std::string state(const char *inHeader = nullptr) {
        int size = 0;
        const char *data = text.getState(&size, inHeader);
        // Built from pointer and size, so zero bytes inside the state are kept, and the copy does
        // not depend on the text object's buffer afterwards.
        return std::string(data, data + size);
    }
    void load(const std::string &inText, int inMode = 0) {
        text.setState(inText.data(), int(inText.size()), inMode);
    }
};
