// The cut-down edition's master: its table and the version switch.

#include "voices/mixers/PipitMaster.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_ParamRow.h"

namespace {

using namespace ParamFlag;
constexpr uint32_t kText = paramType(k_complex, k_layoutText);

constexpr ParamInfo kRows[] = {
    paramRow(0, {.key = "OSC1", .name = "Oscillator1", .type = kText, .max = 64, .flags = kTextData}),
    paramRow(1, {.key = "MSEG1", .name = "MSEG1", .type = kText, .max = 64, .flags = kTextData}),
    paramRow(2, {.key = "Vers", .name = "Version", .type = k_int, .max = 1, .flags = kNotify | kHidden}),
};
static_assert(std::size(kRows) == PipitMaster::kDescribedParams);

const ValueNameList kVersionNames[] = {{"2.3"}, {"2.5"}};

// Patches from 2.5 on (later than 2.4.255) use the newer spectrum convention.
constexpr int32_t kLastOldVersion = 0x204FF;

} // namespace

PipitMaster::PipitMaster(AM_AudioMan *inAudioMan, const char *inName) : AM_AudioObject(inAudioMan, inName) {
    setup(AM_Type_AudioModule, kRegisteredParams, 2, 0, 0);
    copyToField(myOscillatorText, kTextSize, "...");
    copyToField(myMultiStageText, kTextSize, "...");
}

void PipitMaster::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_PatchVersion) {
        const bool newer = inValue > kLastOldVersion;
        myVersion = newer ? 1 : 0;
        if (myAudioMan)
            myAudioMan->getPluginInfo()->newPatchVersion = newer ? 1 : 0;
    }
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

const ParamInfo *PipitMaster::getParamInfo(int inIndex) {
    return inIndex >= 0 && inIndex < kDescribedParams ? &kRows[inIndex] : nullptr;
}

int PipitMaster::getValueNames(int inIndex, const ValueNameList **outFirst) {
    if (inIndex != 2)
        return 0;
    if (outFirst)
        *outFirst = kVersionNames;
    return 2;
}

void *PipitMaster::getParamValueAddress(int inIndex) {
    switch (inIndex) {
    case 0:
        return myOscillatorText;
    case 1:
        return myMultiStageText;
    case 2:
        return &myVersion;
    default:
        return nullptr;
    }
}
