#pragma once
// The editor's view of the stand-in product: a view interface over a real audio manager and its
// parameter core, as the plug-in editors build it (module table from the audio manager, values
// through its parameter calls, modulation-source names from the first source selector). Values
// come back through a scratch word that the next read overwrites, as the editors' bridge does.

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_ParamInfo.h"
#include "foundation/PresetLibrary.h"
#include "gui/AM_View_Interface.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace guirig {

class ProductViewInterface : public AM_View_Interface {
  public:
    struct Call {
        int id;
        float value;
    };

    explicit ProductViewInterface(AM_AudioMan &inAudioMan) : myAudioMan(inAudioMan) {}

    void setViewMan(AM_ViewMan *inViewMan) override {
        std::vector<ModuleInfo> rows;
        for (int m = 0; m < myAudioMan.getNumModules(); ++m)
            if (const ModuleInfo *row = myAudioMan.getModuleInfo(m))
                rows.push_back(*row);
        setModuleTable(rows.data(), static_cast<int>(rows.size()));
        AM_View_Interface::setViewMan(inViewMan);
        for (int i = 0; i < getNumParameters(); ++i) {
            const ParamInfo *info = getParameterInfo(i);
            if (info && paramValueType(*info) == k_int && (info->flags & ParamFlag::kSourceSelector)) {
                buildModSourceNames(info);
                break;
            }
        }
    }

    AM_AudioMan *getAudioMan() override { return &myAudioMan; }
    int getNumParameters() override { return myAudioMan.getNumParameters(false); }
    const ParamInfo *getParameterInfo(int inIndex) override {
        return myAudioMan.getParameterInfo(inIndex, false);
    }

    const void *getParameterValue(int inId) override {
        const ParamInfo *info = getParameterInfo(inId);
        if (!info)
            return nullptr;
        if (paramValueType(*info) == k_complex)
            return myAudioMan.getParameterValueComplex(inId);
        myScratch = myAudioMan.getParameter(inId, false);
        return &myScratch;
    }

    void setParameter(int inId, const void *inValue) override {
        const ParamInfo *info = getParameterInfo(inId);
        if (!info || !inValue)
            return;
        if (paramValueType(*info) == k_complex) {
            myAudioMan.setParameterValueComplex(inId, inValue, static_cast<int>(info->maxValue));
        } else {
            float value;
            std::memcpy(&value, inValue, sizeof value);
            setCalls.push_back({inId, value});
            myAudioMan.setParameter(inId, value, false);
        }
        parameterChanged(inId, getParameterValue(inId));
    }

    void getParameterText(int inIndex, const void *inValue, char *outText) override {
        const ValueNameList *names = nullptr;
        const int count = myAudioMan.getParameterKeywords(inIndex, &names, false);
        const ParamInfo *info = getParameterInfo(inIndex);
        if (info && names && inValue) {
            float value;
            std::memcpy(&value, inValue, sizeof value);
            if (const char *name = valueNameAt(names, count, roundParamInt(value - info->minValue))) {
                std::strncpy(outText, name, kParameterTextSize - 1);
                outText[kParameterTextSize - 1] = 0;
                return;
            }
        }
        AM_View_Interface::getParameterText(inIndex, inValue, outText);
    }

    void parameterGesture(int inId, bool inBegin) override {
        gestures.push_back({inId, inBegin ? 1.0f : 0.0f});
    }
    void getPluginInfo(AM_PluginInfo *outInfo) override { *outInfo = *myAudioMan.getPluginInfo(); }
    void nativePresetChanged(const char *inName) override {}
    void *createFxpData(const char *inFile, int *outLength) override { return nullptr; }
    // The state side of the editor back end: a module preset list's module is selected through
    // "SelMod" for the time of the call, so the text holds (or loads into) that module only.
    char *getStateInfo(const char *inModuleName, int *outLength) override {
        selectForState(moduleOfList(inModuleName));
        int size = 0;
        const char *text = myAudioMan.getState(&size, nullptr);
        char *copy = nullptr;
        if (text && size > 0) {
            copy = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 1));
            std::memcpy(copy, text, static_cast<size_t>(size));
            copy[size] = 0;
        }
        selectForState(0);
        if (outLength)
            *outLength = copy ? size : 0;
        return copy;
    }
    void setStateInfo(const char *inData, int inLength, const char *inModuleName) override {
        selectForState(moduleOfList(inModuleName));
        myAudioMan.setState(inData, inLength, 0);
        selectForState(0);
    }
    void *getWindowHandle() override { return nullptr; }

    std::vector<Call> setCalls;
    std::vector<Call> gestures;

  private:
    int moduleOfList(const char *inModuleName) {
        const ModulePresetList *list = inModuleName ? getModulePresetList(inModuleName) : nullptr;
        const ModuleInfo *row = list && list->myFlag == 2 ? findModuleInfoByPath(inModuleName) : nullptr;
        return row ? row->moduleIndex : 0;
    }
    void selectForState(int inModule) {
        if (const ParamInfo *select = myAudioMan.findParameter("PCore", "SelMod"))
            myAudioMan.setParameter(select->id, static_cast<float>(inModule), false);
    }

    AM_AudioMan &myAudioMan;
    float myScratch = 0;
};

} // namespace guirig
