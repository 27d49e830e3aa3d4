// The master: its stored table, the version switch and the process function.

#include "voices/mixers/AM_KestrelMaster.h"

#include <cstdio>
#include <cstring>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

// The version row follows the 34 shared rows (0 to 33); parameterChanged recognises it by this
// index.
constexpr int kMasterVersionRow = 34;

// The two parts keep their values in different blocks: the shared rows in MasterData, the version
// row in the master's own MasterTextBlock.
constexpr auto kMasterRows = joinRows(kestrelMasterRows<MasterData>(FlagSet::kModulatedUnpublished),
                                      masterVersionRow<MasterTextBlock>(kMasterVersionRow));
static_assert(kMasterRows.size() == 35 && rowsInOrder(kMasterRows));

} // namespace

AM_KestrelMaster::AM_KestrelMaster(AM_AudioMan *inAudioMan, const char *inName, int inOutputBase)
    : AM_AudioObject(inAudioMan, inName), myOutputBase(inOutputBase) {
    // Six channels are the three stereo pairs process works on: main, first bus, second bus.
    setup(AM_Type_AudioModule, static_cast<int>(kMasterRows.size()), 6, 0, 0);
    initMasterTextBlock(myTexts);
}

// Gives null when the table has no row of that index, so callers must check.
const ParamInfo *kestrelMasterRow(int inIndex) {
    const ModuleRow *row = ModuleTable(kMasterRows).row(inIndex);
    return row ? &row->info : nullptr;
}

void initMasterTextBlock(MasterTextBlock &outTexts) {
    // Clears everything first, so that fields not filled below are zero.
    outTexts = {};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(outTexts.labels[i], sizeof outTexts.labels[i], "XY%d", i + 1);
        std::snprintf(outTexts.texts[i], sizeof outTexts.texts[i], "XY%d not assigned", i + 1);
    }
    for (auto &name : outTexts.names)
        std::snprintf(name, sizeof name, "default");
    // This starting value stands only until applyPatchVersion replaces it with 1 or 0.
    outTexts.version = 0x20501;
}

void AM_KestrelMaster::applyPatchVersion(int32_t inVersion) {
    // From here on only the flag is kept: 1 from kMasterVersion25 upwards, 0 below it.
    const int32_t newer = inVersion >= kMasterVersion25 ? 1 : 0;
    // A stored value that host threads read meanwhile: written the way the store writes it.
    AM_ParamValueStore::storeIntAt(&myTexts.version, newer);
    // Without an audio manager (a bench) only the version word is kept.
    if (myAudioMan)
        myAudioMan->getPluginInfo()->newPatchVersion = static_cast<uint8_t>(newer);
}

void AM_KestrelMaster::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    // Applies the version without notifying anyone, so a received version is not sent round again.
    // The message still goes on to the base class.
    if (inMessage == AM_Message_PatchVersion)
        applyPatchVersion(inValue);
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

void AM_KestrelMaster::initData(AM_RenderContext *) {
    // Makes the first process call jump to its target gains; the voice state may not exist yet.
    if (myVoiceState)
        static_cast<MasterState *>(myVoiceState)->firstBlock = 1;
    static_cast<MasterData *>(myData)->outputBase = myOutputBase;
}

ModuleTable AM_KestrelMaster::moduleTable() {
    // The text block goes along with the rows because the version row's value lies in it, not in
    // the module's data.
    return {kMasterRows, &myTexts};
}

void AM_KestrelMaster::parameterChanged(int inIndex, float &ioValue, float) {
    if (inIndex != kMasterVersionRow)
        return;
    // The version comes from the stored word, not from ioValue, so the store must already hold the
    // new value. It has to be read before applyPatchVersion overwrites that word with the flag.
    const int32_t version = masterPatchVersion(myTexts.version);
    notify(0, AM_Message_PatchVersion, version, nullptr); // every listener but this one
    // The notification does not come back to this object, so it applies the version itself.
    applyPatchVersion(version);
}

ModuleProcessFn AM_KestrelMaster::getProcessFunction(AM_RenderContext *) {
    return &process;
}

// Marks every voice's state, so that after a reset the gains start at their targets instead of
// gliding from old values. Without voice state the loop does not run.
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
    // There is no earlier gain to glide from, so the stored gains take the targets, all three
    // steps become 0 and this span renders steady.
    if (state.firstBlock) {
        state.firstBlock = 0;
        state.master = mainTarget;
        state.return1 = target1;
        state.return2 = target2;
    }
    float main = state.master, gain1 = state.return1, gain2 = state.return2;
    const float inverse = 1.0f / static_cast<float>(n);
    // Each gain covers its whole change within this span: from 0 to 1 over 32 samples is 1/32 a
    // sample. The span must not be empty, as n is the divisor.
    const float stepMain = (mainTarget - main) * inverse, step1 = (target1 - gain1) * inverse,
                step2 = (target2 - gain2) * inverse;

    // The six channels lie next to each other in the pool: with outputBase 0, main is 0 and 1, the
    // first bus 2 and 3, the second 4 and 5.
    float *left = inContext->audioPool + data.outputBase * kBlockSamples + first;
    float *right = left + kBlockSamples;
    float *bus1L = right + kBlockSamples, *bus1R = bus1L + kBlockSamples;
    float *bus2L = bus1R + kBlockSamples, *bus2R = bus2L + kBlockSamples;
    // One moving gain is enough to send all three through the gliding loop.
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
            // The buses are emptied once their samples are in the main pair, so the same returns
            // cannot be added a second time.
            zero.storeUnaligned(bus1L + s);
            zero.storeUnaligned(bus1R + s);
            zero.storeUnaligned(bus2L + s);
            zero.storeUnaligned(bus2R + s);
        }
        // The stored gains need no update, as none of them moved.
        return;
    }
    for (int s = 0; s < n; ++s) {
        // Stepping before use means the first sample already moves and the last one arrives at the
        // target, apart from rounding.
        main += stepMain;
        gain1 += step1;
        gain2 += step2;
        left[s] = main * left[s] + gain1 * bus1L[s] + gain2 * bus2L[s];
        right[s] = main * right[s] + gain1 * bus1R[s] + gain2 * bus2R[s];
        bus1L[s] = bus1R[s] = bus2L[s] = bus2R[s] = 0.0f;
    }
    // The gains actually reached are stored, not the targets, so a rounding remainder becomes a
    // tiny glide in the next span rather than a jump.
    state.master = main;
    state.return1 = gain1;
    state.return2 = gain2;
}
