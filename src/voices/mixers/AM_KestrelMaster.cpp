// The master: its stored table, the version switch and the process function.

#include "voices/mixers/AM_KestrelMaster.h"

#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_ParamRow.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

using namespace ParamFlag;
constexpr uint32_t kLevel = kContinuous | kRamped | kModTarget; // 0xb
constexpr uint32_t kText = paramType(k_complex, k_layoutText);  // 0x604

constexpr int kRowCount = 35;
constexpr int kVersionRow = 34;
constexpr int32_t kVersion25 = 0x20500;
constexpr int32_t kVersion23 = 0x20000;

struct MasterRows {
    ParamInfo rows[kRowCount];
    MasterRows() {
        rows[0] = paramRow(0, {.key = "Ret1", .name = "Return1", .max = 100, .flags = kLevel});
        rows[1] = paramRow(1, {.key = "Ret2", .name = "Return2", .max = 100, .flags = kLevel});
        rows[2] = paramRow(2, {.key = "Mast", .name = "Master", .max = 100, .def = 100, .flags = kLevel});
        char key[16], name[64];
        auto row = [&](int inRow, const char *inKey, const char *inName, uint32_t inType, float inMax,
                       float inDef, uint32_t inFlags) {
            rows[inRow] = paramRow(
                inRow,
                {.key = inKey, .name = inName, .type = inType, .max = inMax, .def = inDef, .flags = inFlags});
        };
        for (int i = 0; i < 4; ++i) {
            std::snprintf(key, sizeof key, "XY%dL", i + 1);
            std::snprintf(name, sizeof name, "XY%d Label", i + 1);
            row(3 + i, key, name, kText, 32, 0, kTextData | kNotify);
            std::snprintf(key, sizeof key, "XY%dT", i + 1);
            std::snprintf(name, sizeof name, "XY%d Text", i + 1);
            row(7 + i, key, name, kText, 256, 0, kTextData | kNotify);
            std::snprintf(key, sizeof key, "OSC%d", i + 1);
            std::snprintf(name, sizeof name, "Oscillator%d", i + 1);
            row(11 + i, key, name, kText, 32, 0, kTextData);
            std::snprintf(key, sizeof key, "MSEG%d", i + 1);
            std::snprintf(name, sizeof name, "MSEG%d", i + 1);
            row(15 + i, key, name, kText, 32, 0, kTextData);
        }
        row(19, "Rev1", "Rev1", kText, 32, 0, kTextData);
        const char *panes[] = {"TopPaneMem",  "BottomPaneMem", "MSEGPaneMem", "FXPaneMem",
                               "OSC1PaneMem", "OSC2PaneMem",   "OSC3PaneMem", "OSC4PaneMem",
                               "VCF1PaneMem", "VCF2PaneMem",   "VCF3PaneMem", "VCF4PaneMem"};
        for (int i = 0; i < 12; ++i) {
            std::snprintf(key, sizeof key, "Pn%d", i);
            row(20 + i, key, panes[i], k_int, 31, 0, i < 3 ? kHidden : 0);
        }
        row(32, "Rack0", "MainRackMem", kText, 256, 32, kTextData);
        row(33, "Rack1", "ModRackMem", kText, 256, 32, kTextData);
        row(kVersionRow, "Vers", "Version", k_int, 1, 0, kHidden | kNotify);
    }
};

const MasterRows &masterRows() {
    static const MasterRows kRows;
    return kRows;
}

const ValueNameList kVersionNames[] = {{"2.3"}, {"2.5"}};

} // namespace

AM_KestrelMaster::AM_KestrelMaster(AM_AudioMan *inAudioMan, const char *inName, int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myOutputBase(inOutputBase) {
    setup(AM_Type_AudioModule, kRowCount, 6, 0, 0);
    initMasterTextBlock(myTexts);
}

const ParamInfo *kestrelMasterRow(int inIndex) {
    return inIndex >= 0 && inIndex < kRowCount ? &masterRows().rows[inIndex] : nullptr;
}

void initMasterTextBlock(MasterTextBlock &outTexts) {
    outTexts = {};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(outTexts.labels[i], sizeof outTexts.labels[i], "XY%d", i + 1);
        std::snprintf(outTexts.texts[i], sizeof outTexts.texts[i], "XY%d not assigned", i + 1);
    }
    for (auto &name : outTexts.names)
        std::snprintf(name, sizeof name, "default");
    outTexts.version = 0x20501;
}

void AM_KestrelMaster::applyPatchVersion(int32_t inVersion) {
    const int32_t newer = inVersion >= kVersion25 ? 1 : 0;
    myTexts.version = newer;
    // Without an audio manager (a bench) only the version word is kept.
    if (myAudioMan)
        myAudioMan->getPluginInfo()->newPatchVersion = static_cast<uint8_t>(newer);
}

void AM_KestrelMaster::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_PatchVersion)
        applyPatchVersion(inValue);
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

void AM_KestrelMaster::initData(AM_RenderContext *) {
    if (myVoiceState)
        static_cast<MasterState *>(myVoiceState)->firstBlock = 1;
    static_cast<MasterData *>(myData)->outputBase = myOutputBase;
}

const ParamInfo *AM_KestrelMaster::getParamInfo(int inIndex) {
    return kestrelMasterRow(inIndex);
}

int AM_KestrelMaster::getValueNames(int inIndex, const ValueNameList **outFirst) {
    if (outFirst)
        *outFirst = inIndex == kVersionRow ? kVersionNames : nullptr;
    return inIndex == kVersionRow ? 2 : 0;
}

void *AM_KestrelMaster::getParamValueAddress(int inIndex) {
    auto *data = static_cast<MasterData *>(myData);
    switch (inIndex) {
    case 0:
        return data ? &data->return1 : nullptr;
    case 1:
        return data ? &data->return2 : nullptr;
    case 2:
        return data ? &data->master : nullptr;
    case kVersionRow:
        return &myTexts.version;
    default:
        break;
    }
    if (inIndex >= 3 && inIndex < 7)
        return myTexts.labels[inIndex - 3];
    if (inIndex >= 7 && inIndex < 11)
        return myTexts.texts[inIndex - 7];
    if (inIndex >= 11 && inIndex < 20)
        return myTexts.names[inIndex - 11];
    if (inIndex >= 20 && inIndex < 32)
        return &myTexts.paneMemories[inIndex - 20];
    if (inIndex == 32 || inIndex == 33)
        return myTexts.racks[inIndex - 32];
    return nullptr;
}

void AM_KestrelMaster::parameterChanged(int inIndex, float &ioValue, float) {
    if (inIndex != kVersionRow)
        return;
    const int32_t version = myTexts.version == 0 ? kVersion23 : myTexts.version == 1 ? kVersion25 : 0;
    notify(0, AM_Message_PatchVersion, version, nullptr); // every listener but this one
    applyPatchVersion(version);
}

ModuleProcessFn AM_KestrelMaster::getProcessFunction(AM_RenderContext *) {
    return &process;
}

void AM_KestrelMaster::reset(AM_RenderContext *) {
    for (int v = 0; v < myVoiceCount && myVoiceState; ++v)
        static_cast<MasterState *>(voiceStateOf(v))->firstBlock = 1;
}

void AM_KestrelMaster::process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext) {
    const MasterData &data = *static_cast<const MasterData *>(inEntry->data);
    MasterState &state = *static_cast<MasterState *>(inEntry->voiceState);
    const int first = *inStart * kChunkSamples, n = *inCount * kChunkSamples;
    const float mainTarget = data.master * 0.01f, target1 = data.return1 * 0.01f,
                target2 = data.return2 * 0.01f;
    if (state.firstBlock) {
        state.firstBlock = 0;
        state.master = mainTarget;
        state.return1 = target1;
        state.return2 = target2;
    }
    float main = state.master, gain1 = state.return1, gain2 = state.return2;
    const float inverse = 1.0f / static_cast<float>(n);
    const float stepMain = (mainTarget - main) * inverse, step1 = (target1 - gain1) * inverse,
                step2 = (target2 - gain2) * inverse;

    float *left = inContext->audioPool + data.outputBase * kBlockSamples + first;
    float *right = left + kBlockSamples;
    float *bus1L = right + kBlockSamples, *bus1R = bus1L + kBlockSamples;
    float *bus2L = bus1R + kBlockSamples, *bus2R = bus2L + kBlockSamples;
    if (stepMain == 0.0f && step1 == 0.0f && step2 == 0.0f) {
        // Steady gains: the same sums as the gliding loop below, four samples at a time.
        const Float4 g = main, g1 = gain1, g2 = gain2;
        const Float4 zero = Float4::zero();
        for (int s = 0; s < n; s += 4) {
            (g * Float4::loadUnaligned(left + s) + g1 * Float4::loadUnaligned(bus1L + s) +
             g2 * Float4::loadUnaligned(bus2L + s))
                .storeUnaligned(left + s);
            (g * Float4::loadUnaligned(right + s) + g1 * Float4::loadUnaligned(bus1R + s) +
             g2 * Float4::loadUnaligned(bus2R + s))
                .storeUnaligned(right + s);
            zero.storeUnaligned(bus1L + s);
            zero.storeUnaligned(bus1R + s);
            zero.storeUnaligned(bus2L + s);
            zero.storeUnaligned(bus2R + s);
        }
        return;
    }
    for (int s = 0; s < n; ++s) {
        main += stepMain;
        gain1 += step1;
        gain2 += step2;
        left[s] = main * left[s] + gain1 * bus1L[s] + gain2 * bus2L[s];
        right[s] = main * right[s] + gain1 * bus1R[s] + gain2 * bus2R[s];
        bus1L[s] = bus1R[s] = bus2L[s] = bus2R[s] = 0.0f;
    }
    state.master = main;
    state.return1 = gain1;
    state.return2 = gain2;
}
