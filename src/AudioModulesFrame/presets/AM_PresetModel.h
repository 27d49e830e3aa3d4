#pragma once
#include <cstdint>
#include <string>

#include "AudioModulesFrame/records/AM_ParamInfo.h"

class AM_PresetAdapter;

// What the preset text (writer, reader, binary chunks and snapshots) needs of the parameter
// manager and its audio manager. The parameter manager answers it for a running instance; tests
// answer it with a small table of modules and parameters. The reader only asks (descriptors,
// names, sources, adapters); the set operations are the apply's (AM_PresetTextApply.cpp).
class AM_PresetModel {
  public:
    virtual ~AM_PresetModel() = default;

    // ---- Parameters (global index 0 .. getNumParams() - 1) --------------------------------
    virtual int getNumParams() = 0;
    // The descriptor in the global table; the writer sets and clears its flag 0x4000000.
    virtual ParamInfo &getParamInfo(int inIndex) = 0;
    // The stored current value (what a k_int parameter is written as).
    virtual float getCurrentValue(int inIndex) = 0;
    // The value as the manager's getParam reads it (a ramp's target, ...).
    virtual float getParam(int inIndex) = 0;
    virtual void setParam(int inIndex, float inValue, float inRate, bool inImmediate) = 0;
    // The value names of a list parameter (entry k names minValue + k); 0 when it has none.
    virtual int getValueNames(int inIndex, const ValueNameList **outNames) = 0;
    virtual const void *getParameterValueComplex(int inIndex) = 0;
    virtual void setParameterValueComplex(int inIndex, const void *inData, int inSize) = 0;
    // Tells the host wrapper (opcode 1: parameter inValue changed).
    virtual void callHost(int inOpcode, int inValue) = 0;
    // The descriptor of module inModule's parameter inKey (short names), or null.
    virtual const ParamInfo *findParameter(const char *inModule, const char *inKey) = 0;

    // ---- Modules (module index 0 .. getNumModules() - 1) ----------------------------------
    virtual int getNumModules() = 0;
    virtual const char *getModuleShortName(int inModule) = 0;
    virtual const char *getModuleLongName(int inModule) = 0;
    virtual bool isModuleActive(int inModule) = 0;
    virtual int getModuleParamBase(int inModule) = 0;
    virtual int getModuleParamCount(int inModule) = 0;

    // ---- Modulation sources -----------------------------------------------------------------
    virtual int getNumModSources() = 0; // entry 0 ("none") included
    virtual const char *getModSourceName(int inSource) = 0;
    virtual int getNumRestrictedSources() = 0;
    virtual const char *getRestrictedSourceName(int inPosition) = 0;

    // ---- Settings of the instance ---------------------------------------------------------
    virtual const char *getProductName() = 0; // the "#AM=" name
    virtual std::uint32_t getPatchVersion() = 0;
    virtual void setPatchVersion(std::uint32_t inVersion, bool inQuiet) = 0;
    virtual int getPatchFormat() = 0;             // core "PForm": 0 native, 1 kpr, 2 verbose
    virtual int getPatchCompression() = 0;        // core "PComp": 1 leaves inactive modules out
    virtual int getSelectedModule() = 0;          // core "SelMod": above 0 limits the text to that module
    virtual void setPatchNamed(bool inNamed) = 0; // core "PName"
    virtual float getRateValue() = 0;             // handed to setParam during a load

    // ---- Meta texts: 0 author, 1 description, 2 usage --------------------------------------
    virtual const char *getMetaText(int inWhich) = 0;
    virtual void setMetaBufferSizes(int inAuthor, int inDescription, int inUsage) = 0;
    virtual void setMetaText(int inWhich, const char *inText) = 0; // null or "" clears it

    // ---- Load and write bracket -----------------------------------------------------------
    virtual void broadcast(int inMessage, int inValue, std::intptr_t inData) = 0;
    virtual int getStateLevel() = 0;
    virtual void setStateLevel(int inLevel) = 0;
    virtual int getCurrentModule() = 0;
    virtual void setCurrentModule(int inModule) = 0;
    virtual int getReadPosition() = 0;
    virtual void setReadPosition(int inPosition) = 0;
    virtual bool setForceImmediate(bool inOn) = 0; // returns the previous setting
    virtual void clearRampQueue() = 0;             // no ramp left, queue empty
    virtual void markRampQueueAfterLoad() = 0;     // count -1: immediate until the next block

    // ---- Options, adapters, scripts, dumps -------------------------------------------------
    virtual bool getAcceptOptions() = 0;
    virtual bool getOption(int inOption) = 0;
    virtual void setOption(int inOption, int inValue) = 0;
    virtual AM_PresetAdapter *findPresetAdapter(const char *inProductName) = 0;
    // Writes the state dump file; false when it can't be opened.
    virtual bool writeStateDump(const std::string &inContent) = 0;
};
