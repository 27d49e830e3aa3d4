/*
 * Turns the filter type, patch version and processing mode into one process function and keeps the
 * per-voice filter state consistent when that choice changes. getProcessFunction reads the type,
 * has chooseFilterAlgorithm pick an algorithm from a table, and looks up its function in the
 * family tables; the two lane getters then find their variants from that same function pointer.
 * Voice state is not cleared here: the code sets clearRequest on a voice. The flag myXciteRuns
 * links the calls, because it tells later voice starts, resets and function changes whether Xcite
 * lanes must be taken back first.
 */
#include "filters/multimode/AM_KestrelFilter.h"

#include <cstring>
#include <span>

#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "filters/multimode/KestrelFilterCurrentLadders.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterSvfLanes.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"

namespace {

using FlagSet::kModulated;

// Indexed by the stored Typ value, so the order must match the rows of kChoices. Reordering one
// table alone would show one name and run another algorithm.
constexpr ValueNameList kFilterTypeNames[AM_KestrelFilter::kNumTypes] = {
    {"LP Xcite"},    {"LP Allround"}, {"LP MidDrive"}, {"LP OldDrive"}, {"LP Formant"},  {"LP Vintage"},
    {"LP 12dB"},     {"LP 6dB"},      {"BP RezBand"},  {"BP QBand"},    {"HP 24dB"},     {"HP 12dB"},
    {"BR Notch"},    {"EQ Peaking"},  {"EQ LoShelf"},  {"EQ HiShelf"},  {"AP Phaser 4"}, {"AP Phaser 8"},
    {"LP Vintage2"}, {"SR Decimate"}, {"LP TN6SVF"},   {"LP MS2035"},   {"LP MS20SK"},
};

// The first argument of each row is its own position, checked by the assertion below. The maximum
// of 22 for Typ is the last index of the 23 type names, so a new type needs that limit raised
// along with the name and choice tables.
constexpr ModuleRow kFilterRows[AM_KestrelFilter::kNumParams] = {
    moduleRow(0,
              {.key = "Typ",
               .name = "Type",
               .type = k_int,
               .max = 22,
               .flags = ParamFlag::kAutomatable | ParamFlag::kStructural},
              AM_FIELD(kData, KestrelFilterData, Typ), kFilterTypeNames),
    moduleRow(1,
              {.key = "Cut", .name = "Cutoff", .type = k_float, .max = 150, .def = 150, .flags = kModulated},
              AM_FIELD(kData, KestrelFilterData, Cut)),
    moduleRow(2, {.key = "Res", .name = "Resonance", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, KestrelFilterData, Res)),
    moduleRow(3, {.key = "Drv", .name = "Drive", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, KestrelFilterData, Drv)),
    moduleRow(4, {.key = "Gain", .name = "Gain", .type = k_float, .min = -24, .max = 24, .flags = kModulated},
              AM_FIELD(kData, KestrelFilterData, Gain)),
    moduleRow(
        5, {.key = "FM1", .name = "ModDepth1", .type = k_float, .min = -150, .max = 150, .flags = kModulated},
        AM_FIELD(kData, KestrelFilterData, FM1)),
    moduleRow(6, {.key = "FS1", .name = "Modsource1", .type = k_int, .flags = ParamFlag::kSourceSelector},
              AM_FIELD(kData, KestrelFilterData, FS1)),
    moduleRow(
        7, {.key = "FM2", .name = "ModDepth2", .type = k_float, .min = -150, .max = 150, .flags = kModulated},
        AM_FIELD(kData, KestrelFilterData, FM2)),
    moduleRow(8, {.key = "FS2", .name = "Modsource2", .type = k_int, .flags = ParamFlag::kSourceSelector},
              AM_FIELD(kData, KestrelFilterData, FS2)),
    moduleRow(9,
              {.key = "KeySrc",
               .name = "key source",
               .type = k_int,
               .flags = ParamFlag::sourceKind(2) | ParamFlag::kHidden | ParamFlag::kSourceSelector},
              AM_FIELD(kData, KestrelFilterData, KeySrc)),
    moduleRow(10, {.key = "KeyScl", .name = "KeyFollow", .type = k_float, .max = 100, .flags = kModulated},
              AM_FIELD(kData, KestrelFilterData, KeyScl)),
};
static_assert(rowsInOrder(kFilterRows));

// One row per type (and one for every other value): the current algorithm, if any, and whether it
// exists only as a four-wide form; then the older family's four-wide and scalar forms.
using A = FilterAlgorithm;
// The enum's count value doubles as the marker for "no current algorithm". chooseFilterAlgorithm
// tests for it before returning the current column, so it is not handed on as an algorithm.
constexpr A kNone = A::kCount;
struct FilterChoice {
    A current;
    bool currentNeedsVectorMode;
    A olderVector;
    A olderScalar;
};
// The row index is the Typ value, and the extra last row catches values out of range. Where both
// older columns agree, the mode makes no difference to older patches; where all three agree, as
// for kSRDecimate, the patch version makes none either.
constexpr FilterChoice kChoices[AM_KestrelFilter::kNumTypes + 1] = {
    {A::kLPXcite, true, A::kLPXciteLegacy, A::kLPXciteScalar},
    {A::kLPAllround, false, A::kLPAllroundLegacy, A::kLPAllroundScalar},
    {kNone, false, A::kLPMidDrive, A::kLPMidDrive},
    {kNone, false, A::kLPOldDrive, A::kLPOldDrive},
    {kNone, false, A::kLPFormant, A::kLPFormant},
    {A::kLPVintage, false, A::kLPVintageLegacy, A::kLPVintageLegacy},
    {A::kLP12dB, false, A::kLP12dBLegacy, A::kLP12dBLegacy},
    {kNone, false, A::kLP6dB, A::kLP6dB},
    {A::kBPRezBand, false, A::kBPRezBandLegacy, A::kBPRezBandLegacy},
    {A::kBPQBand, true, A::kBPQBandLegacy, A::kBPQBandLegacy},
    {A::kHP24dB, true, A::kHP24dBLegacy, A::kHP24dBLegacy},
    {A::kHP12dB, false, A::kHP12dBLegacy, A::kHP12dBLegacy},
    {A::kBRNotch, true, A::kBRNotchLegacy, A::kBRNotchLegacy},
    {kNone, false, A::kEQPeaking, A::kEQPeaking},
    {kNone, false, A::kEQLoShelf, A::kEQLoShelf},
    {kNone, false, A::kEQHiShelf, A::kEQHiShelf},
    {kNone, false, A::kAPPhaser4, A::kAPPhaser4},
    {kNone, false, A::kAPPhaser8, A::kAPPhaser8},
    {A::kLPVintage2, false, A::kLPVintage2Legacy, A::kLPVintage2Legacy},
    {A::kSRDecimate, false, A::kSRDecimate, A::kSRDecimate},
    {A::kLPTN6SVF, false, A::kLPTN6SVF, A::kLPTN6SVF},
    {A::kLPMS2035, false, A::kLPMS2035, A::kLPMS2035},
    {A::kLPMS20SK, false, A::kLPMS20SK, A::kLPMS20SK},
    {kNone, false, A::kLPXciteLegacy, A::kLPXciteScalar}, // every other value
};

// Every family's algorithms, the current biquads first (LP Xcite, the default patch's type).
constexpr std::span<const FilterForms> kFamilies[] = {
    kCurrentBiquadForms, kOversampledForms, kLadderForms,       kLegacySvfForms,     kLegacyPhaserForms,
    kLegacyBiquadForms,  kLegacyDriveForms, kLegacyLadderForms, kLegacyFormantForms,
};

// Scans the families in order and returns the first match, so an earlier family wins if two rows
// satisfy the test. The pointer refers to a static table entry and stays valid after the call.
template <class Match> const FilterForms *findForms(Match inMatch) {
    for (std::span<const FilterForms> family : kFamilies)
        for (const FilterForms &forms : family)
            if (inMatch(forms))
                return &forms;
    return nullptr;
}

const FilterForms *formsOf(ModuleProcessFn inProcess) {
    return findForms([=](const FilterForms &f) { return f.one == inProcess; });
}

// Does no checking of its own: callers must first make sure that myVoiceState is set and that the
// index is below myVoiceCount.
KestrelFilterVoice &filterVoice(AM_AudioObject &inModule, int inVoice) {
    return *static_cast<KestrelFilterVoice *>(inModule.voiceStateOf(inVoice));
}

} // namespace

// For example, type 9 at a current patch version gives kBPQBand in vector mode, but kBPQBandLegacy
// in a lower mode because its current form needs vector mode. Types -1 and 23 both land on the
// last row, which has no current algorithm, so they give kLPXciteLegacy or kLPXciteScalar whatever
// the version.
FilterAlgorithm chooseFilterAlgorithm(int inType, int32_t inPatchVersion, int32_t inProcessingMode) {
    const bool known = inType >= 0 && inType < AM_KestrelFilter::kNumTypes;
    const FilterChoice &choice = kChoices[known ? inType : AM_KestrelFilter::kNumTypes];
    const bool vectorMode = inProcessingMode >= kFilterVectorMode;
    if (inPatchVersion >= kFilterCurrentVersion && choice.current != kNone &&
        (vectorMode || !choice.currentNeedsVectorMode))
        return choice.current;
    return vectorMode ? choice.olderVector : choice.olderScalar;
}

// An algorithm without a table row falls back to passing the audio through, so the caller always
// gets a callable function.
ModuleProcessFn AM_KestrelFilter::processFunctionOf(FilterAlgorithm inAlgorithm) {
    const FilterForms *forms = findForms([=](const FilterForms &f) { return f.algorithm == inAlgorithm; });
    return forms ? forms->one : &processPassThrough;
}

AM_KestrelFilter::AM_KestrelFilter(AM_AudioMan *inAudioMan, const char *inName, int inLane)
    : AM_AudioObject(inAudioMan, inName), myLane(inLane) {
    setup(AM_Type_GridHintB | AM_Type_Switchable | AM_Type_PerVoice | AM_Type_AudioModule, kNumParams, 2, 0,
          0);
}

void AM_KestrelFilter::receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) {
    if (inMessage == AM_Message_PatchVersion) {
        // Compares the old version with the incoming one, so it has to come before the message
        // goes to the base class. The threshold is the one chooseFilterAlgorithm tests, so
        // crossing it can change the process function.
        if (crossesFilterFamily(myPatchVersion, inValue, kFilterCurrentVersion))
            notify(0, AM_Message_RefreshRouting, 0, myData);
    }
    AM_AudioObject::receive(inSender, inMessage, inValue, inData);
}

int AM_KestrelFilter::getVoiceStateSize() {
    return sizeof(KestrelFilterVoice);
}

int AM_KestrelFilter::getDataSize() {
    return sizeof(KestrelFilterData);
}

void AM_KestrelFilter::initData(AM_RenderContext *) {
    if (myVoiceState)
        filterVoice(*this, 0).clearRequest = 1;
    if (KestrelFilterData *d = data()) {
        // The latch starts as the lane number and is marked unresolved; reset later passes both to
        // resolveKeySource together with KeySrc.
        d->keySourceLatch = myLane;
        d->keySourceResolved = 0;
    }
}

ModuleTable AM_KestrelFilter::moduleTable() {
    return kFilterRows;
}

void AM_KestrelFilter::voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) {
    // Besides ignoring other events, this guards the unchecked voice access below.
    if (inEvent != VoiceEvent::kStart || !myVoiceState || inVoice < 0 || inVoice >= myVoiceCount)
        return;
    KestrelFilterVoice &voice = filterVoice(*this, inVoice);
    if (myXciteRuns)
        takeBackXciteLanes(voice);
    voice.clearRequest = 1;
    voice.idleState = FilterIdle::kSilent;
}

ModuleProcessFn AM_KestrelFilter::getProcessFunction(AM_RenderContext *inContext) {
    // Must run before myXciteRuns is overwritten below, since the flag still describes the
    // function used until now.
    takeBackAllXciteLanes();
    if (myVoiceState)
        for (int v = 0; v < myVoiceCount; ++v)
            filterVoice(*this, v).clearRequest = 2;
    const KestrelFilterData *d = data();
    myCurrentType = d ? d->Typ : 0;
    const AM_RenderContext *context = inContext ? inContext : myContext;
    // With neither a passed nor a stored context, vector mode is assumed.
    const int32_t mode = context ? context->processingMode : kFilterVectorMode;
    const ModuleProcessFn process =
        processFunctionOf(chooseFilterAlgorithm(myCurrentType, myPatchVersion, mode));
    // kLPXcite is chosen only for type 0 at a current patch version in vector mode.
    myXciteRuns = process == processFunctionOf(FilterAlgorithm::kLPXcite);
    return process;
}

void AM_KestrelFilter::takeBackAllXciteLanes() {
    if (myVoiceState && myXciteRuns)
        for (int v = 0; v < myVoiceCount; ++v)
            takeBackXciteLanes(filterVoice(*this, v));
}

// Expects the pointer that getProcessFunction returned. A function found in no family, such as the
// pass-through, yields null.
ModuleLaneProcessFn AM_KestrelFilter::getLaneProcessFunction(ModuleProcessFn inProcess) {
    const FilterForms *forms = formsOf(inProcess);
    return forms ? forms->lanes : nullptr;
}

ModuleLaneProcessFn AM_KestrelFilter::getPairLaneProcessFunction(ModuleProcessFn inProcess) {
    const FilterForms *forms = formsOf(inProcess);
    return forms ? forms->pair : nullptr;
}

void AM_KestrelFilter::reset(AM_RenderContext *) {
    // The algorithm does not change here, so myXciteRuns keeps its value.
    takeBackAllXciteLanes();
    if (myVoiceState)
        for (int v = 0; v < myVoiceCount; ++v)
            filterVoice(*this, v).clearRequest = 1;
    if (KestrelFilterData *d = data()) // the first reset resolves the lane's key source
        resolveKeySource(d->KeySrc, d->keySourceLatch, d->keySourceResolved);
}

void AM_KestrelFilter::processPassThrough(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                          AM_RenderContext *inContext) {
    // Input and output are the same channels, so the audio is already in place.
    if (inEntry->inputChannel == inEntry->outputChannel)
        return;
    FilterCall call(inStart, inCount, inEntry, inContext);
    const size_t bytes = sizeof(float) * size_t(call.samples);
    // Overlapping pairs: the channel written first is the one no later read needs.
    if (inEntry->outputChannel > inEntry->inputChannel) {
        // With input pair 2/3 and output pair 3/4, writing left first would overwrite channel 3
        // before the right side had been read from it.
        std::memmove(call.outRight, call.inRight, bytes);
        std::memmove(call.outLeft, call.inLeft, bytes);
    } else {
        // The mirrored case: from 3/4 to 2/3, left goes to channel 2 first, and channel 3 is
        // overwritten only after it has been read.
        std::memmove(call.outLeft, call.inLeft, bytes);
        std::memmove(call.outRight, call.inRight, bytes);
    }
}
