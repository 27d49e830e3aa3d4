/*
 * Keeps modules, parameters and their values in plain vectors and answers the controller map from
 * them. A test fills the tables first with addModule and addParameter; the map then looks up rows
 * by name or index and changes values through setParameter. What it does to the host is appended
 * to public vectors or stored in public fields, which the test reads directly. A parameter's id is
 * its position in both params and values.
 */
#pragma once
// A stand-in instance for the MIDI controller map: a few modules with parameter tables, values
// that setParameter changes as the audio manager does (integers rounded), and records of every
// event, host call and bank select. "PCore" carries the learn mode, learn type and page rows.

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"

class FakeMidiMapHost : public AM_MidiMapHost {
  public:
    // These rows come first, so the core module has index 0 and its three parameters have ids 0, 1
    // and 2. The ids are kept in fields for the tests.
    FakeMidiMapHost() {
        addModule("PCore", "Core");
        midiL = addParameter("MidiL", "MIDI Learn", k_int, 0, 13, 1);
        midiT = addParameter("MidiT", "MIDI Type", k_int, 0, 3, 2);
        page = addParameter("PAGE", "PAGE", k_int, 0, 128, 0);
    }

    int addModule(const char *inShort, const char *inLong) {
        ModuleInfo row{};
        // The row starts zeroed and the copy stops one byte short, so an overlong name is cut and
        // still ends in a zero.
        std::strncpy(row.shortName, inShort, sizeof(row.shortName) - 1);
        std::strncpy(row.longName, inLong, sizeof(row.longName) - 1);
        row.moduleIndex = int32_t(modules.size());
        row.group = ModuleGroup::kNone;
        modules.push_back(row);
        return row.moduleIndex;
    }
    // A parameter of the module added last.
    int addParameter(const char *inKey, const char *inName, uint32_t inType, float inMin, float inMax,
                     float inValue) {
        ParamInfo info{};
        info.id = int32_t(params.size());
        setParamKey(info, inKey);
        setParamLongName(info, inName);
        info.type = inType;
        info.minValue = inMin;
        info.maxValue = inMax;
        info.defaultValue = inValue;
        // The newest module owns the parameter, so a module must be added before its parameters.
        info.moduleIndex = int32_t(modules.size()) - 1;
        info.publishedId = -1;
        params.push_back(info);
        // Grows together with params, so that one index serves both.
        values.push_back(inValue);
        return info.id;
    }

    // --- AM_MidiMapHost -------------------------------------------------------------------------
    const ParamInfo *findParameter(const char *inModule, const char *inParameter) override {
        // The first module with the name decides: if it lacks the parameter, the search ends with
        // null and later modules are not tried. A parameter key of eight or more characters
        // matches nothing.
        for (const ModuleInfo &module : modules) {
            if (std::strncmp(module.shortName, inModule, 8) != 0)
                continue;
            for (const ParamInfo &info : params)
                if (info.moduleIndex == module.moduleIndex &&
                    std::strncmp(info.shortName, inParameter, 8) == 0 && std::strlen(inParameter) < 8)
                    return &info;
            return nullptr;
        }
        return nullptr;
    }
    // The pointer leads into the params vector, so a later addParameter can invalidate it.
    const ParamInfo *getParameterInfo(int inIndex) override {
        return inIndex >= 0 && inIndex < int(params.size()) ? &params[size_t(inIndex)] : nullptr;
    }
    float getParameter(int inIndex) override {
        return inIndex >= 0 && inIndex < int(values.size()) ? values[size_t(inIndex)] : 0.0f;
    }
    // An unknown index changes and records nothing. The low byte of the type tells the kind;
    // integers are rounded by adding a half and taking the floor, so 2.4 becomes 2 and 2.5 becomes
    // 3. The value is not limited to the parameter's range.
    void setParameter(int inIndex, float inValue) override {
        if (inIndex < 0 || inIndex >= int(values.size()))
            return;
        if ((params[size_t(inIndex)].type & 0xFF) == k_int)
            inValue = std::floor(inValue + 0.5f);
        values[size_t(inIndex)] = inValue;
        lastParameter = inIndex;
        // Keeps the value after rounding, in call order.
        sets.emplace_back(inIndex, inValue);
    }
    const ModuleInfo *getModuleInfo(int inModuleIndex) override {
        return inModuleIndex >= 0 && inModuleIndex < int(modules.size()) ? &modules[size_t(inModuleIndex)]
                                                                         : nullptr;
    }
    bool hasHostCallback() override { return withCallback; }
    void callHost(int inOpcode, int inValue) override { hostCalls.emplace_back(inOpcode, inValue); }
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override {
        events.push_back({inType, inData, inValue, inValue2, inOffset});
    }
    void setMidiBank(int inBank) override { midiBank = inBank; }
    int getLastParameter() override { return lastParameter; }
    void setLastParameter(int inIndex) override { lastParameter = inIndex; }
    int getNumParameters() override { return int(params.size()); }

    std::vector<ModuleInfo> modules;
    std::vector<ParamInfo> params;
    std::vector<float> values;
    std::vector<AM_MidiEvent> events;
    std::vector<std::pair<int, int>> hostCalls;
    std::vector<std::pair<int, float>> sets;
    bool withCallback = true;
    int midiBank = 0;
    int lastParameter = -1;
    int midiL = -1, midiT = -1, page = -1;
};
