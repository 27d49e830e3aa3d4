#pragma once
// The full edition's master: adds the two effect-return buses into the main pair with a master
// level, and keeps the patch-wide texts and editor memories a preset carries (XY pad labels and
// texts, names of loaded module presets, pane and rack memories) with the patch-compatibility
// switch "Vers" ("2.3" or "2.5"), kept in step with the patch-version message.

#include <cstdint>

#include "AudioModulesFrame/AM_AudioObject.h"

struct MasterData {
    int32_t outputBase;
    float return1, return2, master;
};

struct MasterState {
    int32_t firstBlock;
    float return1, return2, master; // current gains
};

// The texts behind rows 3-33 and the version word behind row 34; not part of the module data.
struct MasterTextBlock {
    char labels[4][32];
    char texts[4][256];
    char names[9][32]; // OSC1-OSC4, MSEG1-MSEG4, Rev1
    int32_t paneMemories[12];
    char racks[2][256];
    int32_t version; // 0 "2.3", 1 "2.5"; 0x20501 until set
};

// Row inIndex (0..34) of the master's stored table; the effect-mode master shares rows 0-33.
const ParamInfo *kestrelMasterRow(int inIndex);
// The text block as a new master starts it: labels, texts, "default" names, version 0x20501.
void initMasterTextBlock(MasterTextBlock &outTexts);

class AM_KestrelMaster : public AM_AudioObject {
  public:
    AM_KestrelMaster(AM_AudioMan *inAudioMan, const char *inName, int inOutputBase);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return sizeof(MasterState); }
    int getDataSize() override { return sizeof(MasterData); }
    void initData(AM_RenderContext *inContext) override;
    const ParamInfo *getParamInfo(int inIndex) override;
    int getValueNames(int inIndex, const ValueNameList **outFirst) override;
    void *getParamValueAddress(int inIndex) override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

    const MasterTextBlock &texts() const { return myTexts; }
    int32_t getVersionWord() const { return myTexts.version; }

  private:
    // Version word and the audio manager's newPatchVersion from a patch version number.
    void applyPatchVersion(int32_t inVersion);

    int myOutputBase;
    MasterTextBlock myTexts{};
};
