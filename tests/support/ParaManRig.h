#pragma once
// A small instance around a parameter manager for tests: a root, the manager as its first child,
// test modules with static parameter tables, the numbering messages, one memory area and a render
// context, as the audio manager sets them up. The rig answers the manager's services itself.

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "foundation/AM_Object.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// A module whose parameters are a given table; every value lives in its data block (4 bytes per
// row) unless the row is listed as having no address; a binary row (k_complex) has a block of its
// size of its own. It records parameterChanged and complexParameterChanged calls.
class RigModule : public AM_AudioObject {
  public:
    struct Change {
        int index;
        float value;
    };

    RigModule(const char *inName, std::vector<ParamInfo> inRows, int inModOutputs = 0, int32_t inFlags = 0x10,
              std::set<int> inNoAddress = {});

    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return static_cast<int>(myRows.size()) * 4 + 16; }
    const ParamInfo *getParamInfo(int inIndex) override;
    void *getParamValueAddress(int inIndex) override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;
    void complexParameterChanged(int inIndex, const void *inData, int inSize) override;

    float floatAt(int inIndex) const;
    int32_t intAt(int inIndex) const;
    void setFloatAt(int inIndex, float inValue);

    std::vector<Change> changes;
    std::vector<int32_t> sourceFlags; // ModSourceInfo flags of each output (default generic)
    std::vector<int> complexChanges;  // rows told of new binary data
    std::vector<std::vector<uint8_t>> blobs; // per row; empty unless the row is binary

  private:
    std::vector<ParamInfo> myRows;
    std::set<int> myNoAddress;
};

// A descriptor row for a test table.
ParamInfo rigRow(const char *inKey, uint32_t inType, float inMin, float inMax, float inDefault,
                 uint32_t inFlags = 0, const char *inName = nullptr);

// Receives every broadcast of the rig's host.
class RigListener : public AM_Object {
  public:
    explicit RigListener(AM_ObjectHost *inHost) : AM_Object(inHost) {}
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    std::vector<std::pair<int32_t, int32_t>> messages; // message, value
};

class AM_PresetAdapter;

class ParaManRig : public AM_ParaManServices {
  public:
    ParaManRig(int inAxes, int inTargets, int inMatrixSlots);
    ~ParaManRig() override;

    // Appends a module to the root (before build); the root owns it. inGroup -1 leaves it ungrouped.
    RigModule *add(RigModule *inModule, int inGroup = 0);
    // Numbers, registers and places every module, then builds the parameter table.
    void build();
    // One block on the calling thread, bracketed as the audio manager does.
    void runBlock();
    // The global index of a module's parameter by keys, or -1.
    int indexOf(const char *inModule, const char *inKey) const;

    AM_ObjectHost host{64};
    RigModule *root = nullptr;
    AM_ParaMan *paraMan = nullptr;
    AM_RenderContext context{};
    std::vector<AM_AudioObject *> table;
    std::vector<ModuleInfo> infos;
    std::vector<AM_MatrixRecord> matrix;
    std::string infoText;
    int modulationUpdates = 0;
    std::vector<std::pair<int, int>> midiLearn; // command (1 learn, 0 forget), parameter
    float inputLevels[16] = {}, outputLevels[16] = {};

    // Services.
    const char *getInfoText() override { return infoText.c_str(); }
    const ModuleInfo *getModuleInfo(int inModuleIndex) override;
    void requestModulationUpdate() override { ++modulationUpdates; }
    void startMIDILearn(int inParameter) override { midiLearn.push_back({1, inParameter}); }
    void MIDIUnLearn(int inParameter) override { midiLearn.push_back({0, inParameter}); }
    float getInputLevel(int inChannel) override { return inputLevels[inChannel]; }
    float getOutputLevel(int inChannel) override { return outputLevels[inChannel]; }
    const char *getProductName() override { return productName.c_str(); }
    bool getOption(int inOption) override;
    void setOption(int inOption, int inValue) override;
    AM_PresetAdapter *findPresetAdapter(const char *inProductName) override;
    void callHost(int inOpcode, int inValue) override { hostCalls.push_back({inOpcode, inValue}); }
    // As the audio manager does: the owning module's value address (or its produced data); copies
    // at most the parameter's size and tells the module.
    void *getParameterValueComplex(int inIndex) override;
    void setParameterValueComplex(int inIndex, const void *inData, int inSize) override;

    std::string productName = "Kestrel2";
    int options[8] = {};
    std::vector<AM_PresetAdapter *> adapters;
    std::vector<std::pair<int, int>> hostCalls; // opcode, value

  private:
    std::unique_ptr<char[]> myMemory;
    std::vector<int> myGroups;
};
