// The cut-down edition's master: its table and the version switch.

#include "voices/mixers/PipitMaster.h"

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"
#include "voices/mixers/AM_KestrelMaster.h"

namespace {

using ParamFlag::kTextData;
using Texts = PipitMaster::Texts;

// "Vers" is described, not registered.
constexpr ModuleRow kPipitMasterRows[] = {
    moduleRow(0, {.key = "OSC1", .name = "Oscillator1", .type = kTextRowType, .max = 64, .flags = kTextData},
              AM_FIELD(kOwn, Texts, oscillator)),
    moduleRow(1, {.key = "MSEG1", .name = "MSEG1", .type = kTextRowType, .max = 64, .flags = kTextData},
              AM_FIELD(kOwn, Texts, multiStage)),
    masterVersionRow<Texts>(2),
};
// Stops the build when a row is added without raising kDescribedParams, or when the rows fall out
// of order.
static_assert(std::size(kPipitMasterRows) == PipitMaster::kDescribedParams && rowsInOrder(kPipitMasterRows));

// Patches from 2.5 on (later than 2.4.255) use the newer spectrum convention.
constexpr int32_t kLastOldVersion = 0x204FF;

} // namespace

PipitMaster::PipitMaster(AM_AudioMan *inAudioMan, const char *inName) : AM_AudioObject(inAudioMan, inName) {
    // Registers two parameters although the table describes three, leaving out the version row.
    setup(AM_Type_AudioModule, kRegisteredParams, 2, 0, 0);
    copyToField(myTexts.oscillator, kTextSize, "...");
    copyToField(myTexts.multiStage, kTextSize, "...");
}

void PipitMaster::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_PatchVersion) {
        // Version 2.5.0 is 0x20500 and counts as newer; 0x204FF itself still counts as old.
        const bool newer = inValue > kLastOldVersion;
        AM_ParamValueStore::storeIntAt(&myTexts.version, newer ? 1 : 0); // a stored value
        // The flag is kept twice, in the word behind the version row and in the instance's plug-in
        // info, so both must be set together. Without an audio manager only the row's word is.
        if (myAudioMan)
            myAudioMan->getPluginInfo()->newPatchVersion = newer ? 1 : 0;
    }
    // The base class gets every message, the patch version included.
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

ModuleTable PipitMaster::moduleTable() {
    // The rows' fields lie in myTexts, not in the module data, whose size is 0, so the table
    // carries that struct's address.
    return {kPipitMasterRows, &myTexts};
}
