#pragma once
// The full edition's master: adds the two effect-return buses into the main pair with a master
// level, and keeps the patch-wide texts and editor memories a preset carries (XY pad labels and
// texts, names of loaded module presets, pane and rack memories) with the patch-compatibility
// switch "Vers" ("2.3" or "2.5"), kept in step with the patch-version message.

#include <array>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"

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
// The version word's stored forms and the names of its values (the masters of every edition).
constexpr int32_t kMasterVersion25 = 0x20500;
constexpr int32_t kMasterVersion23 = 0x20000;
inline const ValueNameList kMasterVersionNames[] = {{"2.3"}, {"2.5"}};

// The hidden "Vers" switch as row inId, over the field version of the table's own block Texts.
template <class Texts> constexpr ModuleRow masterVersionRow(int inId) {
    using namespace ParamFlag;
    return moduleRow(inId,
                     {.key = "Vers", .name = "Version", .type = k_int, .max = 1, .flags = kHidden | kNotify},
                     AM_FIELD(kOwn, Texts, version), kMasterVersionNames);
}

// The patch version a "Vers" value stands for (0 for neither).
constexpr int32_t masterPatchVersion(int32_t inSwitch) {
    return inSwitch == 0 ? kMasterVersion23 : inSwitch == 1 ? kMasterVersion25 : 0;
}

// Rows 0-33 of the master's table, which the effect-mode master shares: the two returns and the
// master level (fields of Data, with inLevelFlags), then the texts and memories of the
// MasterTextBlock, the table's own block.
template <class Data> constexpr std::array<ModuleRow, 34> kestrelMasterRows(uint32_t inLevelFlags) {
    using namespace ParamFlag;
    using Texts = MasterTextBlock;
    constexpr uint32_t kText = paramType(k_complex, k_layoutText); // 0x604
    std::array<ModuleRow, 34> rows{};
    rows[0] = moduleRow(0, {.key = "Ret1", .name = "Return1", .max = 100, .flags = inLevelFlags},
                        AM_FIELD(kData, Data, return1));
    rows[1] = moduleRow(1, {.key = "Ret2", .name = "Return2", .max = 100, .flags = inLevelFlags},
                        AM_FIELD(kData, Data, return2));
    rows[2] = moduleRow(2, {.key = "Mast", .name = "Master", .max = 100, .def = 100, .flags = inLevelFlags},
                        AM_FIELD(kData, Data, master));
    for (int i = 0; i < 4; ++i) {
        rows[3 + i] = numberedRow(
            3 + i, i + 1,
            {.key = "XY#L", .name = "XY# Label", .type = kText, .max = 32, .flags = kTextData | kNotify},
            AM_ARRAY(kOwn, Texts, labels).at(i));
        rows[7 + i] = numberedRow(
            7 + i, i + 1,
            {.key = "XY#T", .name = "XY# Text", .type = kText, .max = 256, .flags = kTextData | kNotify},
            AM_ARRAY(kOwn, Texts, texts).at(i));
        rows[11 + i] =
            numberedRow(11 + i, i + 1,
                        {.key = "OSC#", .name = "Oscillator#", .type = kText, .max = 32, .flags = kTextData},
                        AM_ARRAY(kOwn, Texts, names).at(i));
        rows[15 + i] = numberedRow(
            15 + i, i + 1, {.key = "MSEG#", .name = "MSEG#", .type = kText, .max = 32, .flags = kTextData},
            AM_ARRAY(kOwn, Texts, names).at(4 + i));
    }
    rows[19] = moduleRow(19, {.key = "Rev1", .name = "Rev1", .type = kText, .max = 32, .flags = kTextData},
                         AM_ARRAY(kOwn, Texts, names).at(8));
    const char *const panes[] = {"TopPaneMem",  "BottomPaneMem", "MSEGPaneMem", "FXPaneMem",
                                 "OSC1PaneMem", "OSC2PaneMem",   "OSC3PaneMem", "OSC4PaneMem",
                                 "VCF1PaneMem", "VCF2PaneMem",   "VCF3PaneMem", "VCF4PaneMem"};
    for (int i = 0; i < 12; ++i)
        rows[20 + i] = numberedRow(
            20 + i, i,
            {.key = "Pn#", .name = panes[i], .type = k_int, .max = 31, .flags = i < 3 ? kHidden : 0u},
            AM_ARRAY(kOwn, Texts, paneMemories).at(i));
    for (int i = 0; i < 2; ++i)
        rows[32 + i] = numberedRow(32 + i, i,
                                   {.key = "Rack#",
                                    .name = i == 0 ? "MainRackMem" : "ModRackMem",
                                    .type = kText,
                                    .max = 256,
                                    .def = 32,
                                    .flags = kTextData},
                                   AM_ARRAY(kOwn, Texts, racks).at(i));
    return rows;
}

// Row inIndex (0..34) of the master's table; the effect-mode master shares rows 0-33.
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
    ModuleTable moduleTable() override;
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
