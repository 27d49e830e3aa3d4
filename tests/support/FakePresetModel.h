/*
 * Holds a whole parameter table in memory and lets the preset code read and write it through the
 * AM_PresetModel interface. A test builds the table first, with modules, their parameters and the
 * sources, then calls finishTable to set the ranges that depend on the totals. After that the
 * preset code works on values, binary data and meta texts, while public counters and records show
 * the test what was called. A parameter's id is its position in the parallel vectors for info,
 * names, values and data.
 */
#pragma once
// A small stand-in for the parameter manager and its audio manager, as the preset text sees them:
// modules with parameter tables, values, value names, binary data and modulation sources.
// Header-only so that the fuzz targets can use it too.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "AudioModulesFrame/presets/AM_PresetModel.h"

class FakePresetModel : public AM_PresetModel {
  public:
    // The module's parameters are the global indices from base up to, but not including, base +
    // count.
    struct Module {
        std::string shortName;
        std::string longName;
        bool active = true;
        int base = 0;
        int count = 0;
    };

    // Modules and parameters are added in global order: a module, then its parameters.
    int addModule(const char *inShortName, const char *inLongName) {
        // The base is the number of parameters so far, which is why a module's parameters must all
        // be added before the next module: after 5 parameters, a new module starts at index 5.
        myModules.push_back(Module{inShortName, inLongName, true, int(myInfo.size()), 0});
        return int(myModules.size()) - 1;
    }
    // Appends one element to each of the four parallel vectors, also for kinds that do not use
    // them, so the id fits all of them.
    int addParam(const char *inKey, std::uint32_t inType, float inMin, float inMax, float inDefault,
                 std::uint32_t inFlags = 0, std::vector<std::string> inNames = {},
                 const char *inLongName = nullptr) {
        ParamInfo info{};
        info.id = int(myInfo.size());
        setParamKey(info, inKey);
        setParamLongName(info, inLongName ? inLongName : inKey);
        info.type = inType;
        info.minValue = inMin;
        info.maxValue = inMax;
        info.defaultValue = inDefault;
        info.flags = inFlags;
        info.moduleIndex = int(myModules.size()) - 1;
        // Takes the position within the module and advances the count in one step. It needs a
        // module to exist already.
        info.indexInModule = myModules.back().count++;
        info.publishedId = -1;
        myInfo.push_back(info);
        // The records start zeroed and each copy stops one byte short of the field, so a long name
        // is cut but stays terminated.
        std::vector<ValueNameList> names(inNames.size());
        for (std::size_t k = 0; k < inNames.size(); ++k)
            std::strncpy(names[k].name, inNames[k].c_str(), kValueNameSize - 1);
        myNames.push_back(names);
        // Binary parameters have no number of their own, so theirs stays 0.
        myValues.push_back((inType & 0xFF) == k_complex ? 0.0f : inDefault);
        // For a binary parameter inMax is the size in bytes: 64 gives a buffer of 64 zeros. Other
        // kinds get an empty buffer.
        myData.emplace_back((inType & 0xFF) == k_complex ? std::size_t(inMax) : 0, 0);
        return info.id;
    }
    // A restricted source goes into both lists, so its position can differ between them. With A
    // plain and B restricted, B is 1 among all sources and 0 among the restricted ones.
    void addSource(const char *inName, bool inRestricted = false) {
        mySources.push_back(inName);
        if (inRestricted)
            myRestricted.push_back(inName);
    }
    // Selectors range over the sources; targets over the parameters.
    void finishTable() {
        // Call this once everything has been added, since the highest valid index is the count
        // less one: three sources give a selector the maximum 2. Later additions would not widen
        // the ranges.
        for (ParamInfo &info : myInfo) {
            if (info.flags & ParamFlag::kSourceSelector)
                info.maxValue =
                    float((info.flags & ParamFlag::kRestricted ? myRestricted.size() : mySources.size()) - 1);
            if ((info.type & 0xFF) == k_target)
                info.maxValue = float(myInfo.size() - 1);
        }
    }

    std::vector<std::uint8_t> &data(int inIndex) { return myData[inIndex]; }
    void setText(int inIndex, const char *inText) {
        // Cleared first, so that no tail of a longer old text remains. The copy leaves the last
        // byte zero, which text() relies on to find the end. The parameter must be a binary one
        // with room for that byte.
        std::fill(myData[inIndex].begin(), myData[inIndex].end(), 0);
        std::strncpy(reinterpret_cast<char *>(myData[inIndex].data()), inText, myData[inIndex].size() - 1);
    }
    std::string text(int inIndex) const { return reinterpret_cast<const char *>(myData[inIndex].data()); }
    float value(int inIndex) const { return myValues[inIndex]; }
    Module &module(int inModule) { return myModules[inModule]; }
    // Gives -1 when the module or the key is unknown.
    int index(const char *inModule, const char *inKey) {
        const ParamInfo *info = findParameter(inModule, inKey);
        return info ? info->id : -1;
    }
    void setMeta(int inWhich, const char *inText) { myMeta[inWhich] = inText; }
    std::string meta(int inWhich) const { return myMeta[inWhich]; }

    // Settings that a test changes directly and the overrides below hand to the preset code; the
    // counters and records after them work the other way round.
    int patchFormat = 1;
    int patchCompression = 0;
    int selectedModule = 0;
    bool patchNamed = true;
    std::uint32_t patchVersion = 0x20600;
    std::string productName = "Kestrel2";
    bool acceptOptions = false;
    int options[4] = {0, 0, 0, 0};
    int setParamCalls = 0;
    int hostCalls = 0;
    int stateLevel = 0;
    // The highest level ever set, so a test can still see how deep the nesting went after the
    // level has dropped again.
    int deepestLevel = 0;
    // Not owned: the test keeps the adapters alive as long as the model may search them.
    std::vector<AM_PresetAdapter *> adapters;
    std::string dump;
    std::vector<std::pair<int, int>> messages;

    // ---- AM_PresetModel ----------------------------------------------------------------------
    int getNumParams() override { return int(myInfo.size()); }
    ParamInfo &getParamInfo(int inIndex) override { return myInfo[inIndex]; }
    float getCurrentValue(int inIndex) override { return myValues[inIndex]; }
    float getParam(int inIndex) override { return myValues[inIndex]; }
    // A bad index or a NaN is dropped before anything is touched, and the last two arguments have
    // no effect here.
    void setParam(int inIndex, float inValue, float, bool) override {
        if (inIndex < 0 || inIndex >= getNumParams() || std::isnan(inValue))
            return;
        const ParamInfo &info = myInfo[inIndex];
        const std::uint32_t type = info.type & 0xFF;
        // Binary data has its own setter, and meters are not set from here, so both leave the
        // value and the call counter alone.
        if (type == k_complex || type == k_meter)
            return;
        // Counts accepted calls, including those that leave the value as it was.
        ++setParamCalls;
        // Limited to the range before rounding: in a range of 0 to 3, an incoming 7.6 is stored as
        // 3.
        float v = std::min(std::max(inValue, info.minValue), info.maxValue);
        if (type == k_int || type == k_target)
            v = float(roundParamInt(v));
        myValues[inIndex] = v;
    }
    // Returns the number of names. For kinds other than integers that is 0 and outNames is left
    // untouched.
    int getValueNames(int inIndex, const ValueNameList **outNames) override {
        const ParamInfo &info = myInfo[inIndex];
        if ((info.type & 0xFF) != k_int)
            return 0;
        if (info.flags & ParamFlag::kSourceSelector) {
            // The list is rebuilt from the current sources on every selector call, so the pointer
            // from an earlier call must not be used after the next one.
            mySourceNames.clear();
            for (const std::string &s : info.flags &ParamFlag::kRestricted ? myRestricted : mySources) {
                ValueNameList entry{};
                std::strncpy(entry.name, s.c_str(), kValueNameSize - 1);
                mySourceNames.push_back(entry);
            }
            *outNames = mySourceNames.data();
            return int(mySourceNames.size());
        }
        *outNames = myNames[inIndex].data();
        return int(myNames[inIndex].size());
    }
    const void *getParameterValueComplex(int inIndex) override {
        return (myInfo[inIndex].type & 0xFF) == k_complex ? myData[inIndex].data() : nullptr;
    }
    // Size 0 stands for the whole buffer, so inData must then hold that many bytes. A block larger
    // than the buffer is refused entirely; a smaller one replaces the beginning and leaves the
    // rest.
    void setParameterValueComplex(int inIndex, const void *inData, int inSize) override {
        if (!inData || (myInfo[inIndex].type & 0xFF) != k_complex || inSize > int(myData[inIndex].size()))
            return;
        const int size = inSize == 0 ? int(myData[inIndex].size()) : inSize;
        std::memcpy(myData[inIndex].data(), inData, size);
    }
    void callHost(int, int) override { ++hostCalls; }
    // The first module of that name decides, and its own index range is all that is searched. Keys
    // are compared over eight characters at most.
    const ParamInfo *findParameter(const char *inModule, const char *inKey) override {
        for (const Module &m : myModules)
            if (m.shortName == inModule) {
                for (int i = m.base; i < m.base + m.count; ++i)
                    if (std::strncmp(myInfo[i].shortName, inKey, 8) == 0)
                        return &myInfo[i];
                return nullptr;
            }
        return nullptr;
    }
    int getNumModules() override { return int(myModules.size()); }
    const char *getModuleShortName(int inModule) override { return myModules[inModule].shortName.c_str(); }
    const char *getModuleLongName(int inModule) override { return myModules[inModule].longName.c_str(); }
    bool isModuleActive(int inModule) override { return myModules[inModule].active; }
    int getModuleParamBase(int inModule) override { return myModules[inModule].base; }
    int getModuleParamCount(int inModule) override { return myModules[inModule].count; }
    int getNumModSources() override { return int(mySources.size()); }
    const char *getModSourceName(int inSource) override { return mySources[inSource].c_str(); }
    int getNumRestrictedSources() override { return int(myRestricted.size()); }
    const char *getRestrictedSourceName(int inPosition) override { return myRestricted[inPosition].c_str(); }
    const char *getProductName() override { return productName.c_str(); }
    std::uint32_t getPatchVersion() override { return patchVersion; }
    void setPatchVersion(std::uint32_t inVersion, bool) override { patchVersion = inVersion; }
    int getPatchFormat() override { return patchFormat; }
    int getPatchCompression() override { return patchCompression; }
    int getSelectedModule() override { return selectedModule; }
    void setPatchNamed(bool inNamed) override { patchNamed = inNamed; }
    float getRateValue() override { return 44100.0f; }
    const char *getMetaText(int inWhich) override { return myMeta[inWhich].c_str(); }
    void setMetaBufferSizes(int, int, int) override {}
    // Null is stored as an empty text, so getMetaText always has a string to return.
    void setMetaText(int inWhich, const char *inText) override { myMeta[inWhich] = inText ? inText : ""; }
    // Records the message and its value in call order; the third argument is dropped.
    void broadcast(int inMessage, int inValue, std::intptr_t) override {
        messages.emplace_back(inMessage, inValue);
    }
    int getStateLevel() override { return stateLevel; }
    void setStateLevel(int inLevel) override {
        stateLevel = inLevel;
        deepestLevel = std::max(deepestLevel, inLevel);
    }
    int getCurrentModule() override { return myCurrentModule; }
    void setCurrentModule(int inModule) override { myCurrentModule = inModule; }
    int getReadPosition() override { return myReadPosition; }
    void setReadPosition(int inPosition) override { myReadPosition = inPosition; }
    // Returns the previous setting, so a caller can put it back afterwards.
    bool setForceImmediate(bool inOn) override { return std::exchange(myForceImmediate, inOn); }
    void clearRampQueue() override {}
    void markRampQueueAfterLoad() override {}
    bool getAcceptOptions() override { return acceptOptions; }
    // An option outside 0 to 3 reads as off, and setting one is ignored.
    bool getOption(int inOption) override { return inOption >= 0 && inOption < 4 && options[inOption] != 0; }
    void setOption(int inOption, int inValue) override {
        if (inOption >= 0 && inOption < 4)
            options[inOption] = inValue;
    }
    // The name must match exactly; with two adapters of the same name the one added first is
    // found.
    AM_PresetAdapter *findPresetAdapter(const char *inProductName) override {
        for (AM_PresetAdapter *a : adapters)
            if (std::strcmp(a->getProductName(), inProductName) == 0)
                return a;
        return nullptr;
    }
    // Keeps the latest dump in memory in place of a file and reports success.
    bool writeStateDump(const std::string &inContent) override {
        dump = inContent;
        return true;
    }

  private:
    std::vector<Module> myModules;
    std::vector<ParamInfo> myInfo;
    std::vector<std::vector<ValueNameList>> myNames;
    // Backing store for the selector names that getValueNames hands out by pointer.
    std::vector<ValueNameList> mySourceNames;
    std::vector<float> myValues;
    std::vector<std::vector<std::uint8_t>> myData;
    std::vector<std::string> mySources;
    std::vector<std::string> myRestricted;
    std::string myMeta[3];
    // -1 until a module has been set.
    int myCurrentModule = -1;
    int myReadPosition = 0;
    bool myForceImmediate = false;
};
