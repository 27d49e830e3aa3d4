#pragma once
// The preset text's view of a running instance: the parameter manager, and through its services
// the audio manager (module table, product name, options, adapters, binary values, the host).

#include "AudioModulesFrame/presets/AM_PresetModel.h"

#include <vector>

class AM_ParaMan;
class AM_AudioObject;

class AM_ParaManPresetModel : public AM_PresetModel {
  public:
    explicit AM_ParaManPresetModel(AM_ParaMan &inParaMan) : myParaMan(inParaMan) {}

    // Copies the descriptor table. The writer marks rows (flag 0x4000000) while it writes; it marks
    // this copy, so the audio thread never sees a descriptor change under it.
    // Called at the start of every outermost state call.
    void refreshDescriptors();

    int getNumParams() override;
    ParamInfo &getParamInfo(int inIndex) override;
    float getCurrentValue(int inIndex) override;
    float getParam(int inIndex) override;
    void setParam(int inIndex, float inValue, float inRate, bool inImmediate) override;
    int getValueNames(int inIndex, const ValueNameList **outNames) override;
    const void *getParameterValueComplex(int inIndex) override;
    void setParameterValueComplex(int inIndex, const void *inData, int inSize) override;
    void callHost(int inOpcode, int inValue) override;
    const ParamInfo *findParameter(const char *inModule, const char *inKey) override;

    int getNumModules() override;
    const char *getModuleShortName(int inModule) override;
    const char *getModuleLongName(int inModule) override;
    bool isModuleActive(int inModule) override;
    int getModuleParamBase(int inModule) override;
    int getModuleParamCount(int inModule) override;

    int getNumModSources() override;
    const char *getModSourceName(int inSource) override;
    int getNumRestrictedSources() override;
    const char *getRestrictedSourceName(int inPosition) override;

    const char *getProductName() override;
    std::uint32_t getPatchVersion() override;
    void setPatchVersion(std::uint32_t inVersion, bool inQuiet) override;
    int getPatchFormat() override;
    int getPatchCompression() override;
    int getSelectedModule() override;
    void setPatchNamed(bool inNamed) override;
    float getRateValue() override;

    const char *getMetaText(int inWhich) override;
    void setMetaBufferSizes(int inAuthor, int inDescription, int inUsage) override;
    void setMetaText(int inWhich, const char *inText) override;

    void broadcast(int inMessage, int inValue, std::intptr_t inData) override;
    int getStateLevel() override;
    void setStateLevel(int inLevel) override;
    int getCurrentModule() override;
    void setCurrentModule(int inModule) override;
    int getReadPosition() override;
    void setReadPosition(int inPosition) override;
    bool setForceImmediate(bool inOn) override;
    void clearRampQueue() override;
    void markRampQueueAfterLoad() override;

    bool getAcceptOptions() override;
    bool getOption(int inOption) override;
    void setOption(int inOption, int inValue) override;
    AM_PresetAdapter *findPresetAdapter(const char *inProductName) override;
    bool writeStateDump(const std::string &inContent) override;

  private:
    AM_AudioObject *module(int inModule);
    float coreValue(int inCore);
    int coreGlobal(int inCore);
    void refreshMetaRows();

    AM_ParaMan &myParaMan;
    std::vector<ParamInfo> myDescriptors;
    ParamInfo myNoDescriptor{};
};
