#pragma once
// The multimode filter "VCF1: Filter1" .. "VCF6: Filter6": a stereo module with 23 filter types.
// Patches of version 2.5 and later run the current algorithms where a type has one; older patches,
// and the types that only ever had one algorithm, run the older family. getProcessFunction picks
// one plain process function per type, patch version and processing mode; every voice then starts
// that function from a zeroed state.
//
// Stable at every rate: the host-rate sections of the current family run as trapezoidal
// state-variable filters (a transposed direct form overshot by 20 to 40 dB when the cutoff fell
// fast), and the designs cap what would go unstable below 44.1 kHz (the 1x biquads' angle at 3.01
// rad, the Xcite exciter's coefficient at 1.2, LP TN6SVF's angle at pi/2, the older ladders' cutoff
// fraction at 0.4784); from 44.1 kHz up nothing changes.

#include <cstdint>
#include <type_traits>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

struct KestrelFilterData;

// Every process function the filter can hand out.
enum class FilterAlgorithm : int {
    // the current family
    kLPXcite,
    kLPAllround,
    kLPVintage,
    kLP12dB,
    kBPRezBand,
    kBPQBand,
    kHP24dB,
    kHP12dB,
    kBRNotch,
    kLPVintage2,
    kSRDecimate,
    kLPTN6SVF,
    kLPMS2035,
    kLPMS20SK,
    // the older family
    kLPXciteLegacy,
    kLPXciteScalar,
    kLPAllroundLegacy,
    kLPAllroundScalar,
    kLPMidDrive,
    kLPOldDrive,
    kLPFormant,
    kLPVintageLegacy,
    kLP12dBLegacy,
    kLP6dB,
    kBPRezBandLegacy,
    kBPQBandLegacy,
    kHP24dBLegacy,
    kHP12dBLegacy,
    kBRNotchLegacy,
    kEQPeaking,
    kEQLoShelf,
    kEQHiShelf,
    kAPPhaser4,
    kAPPhaser8,
    kLPVintage2Legacy,
    kCount
};

// The version from which patches use the current family (2.5).
constexpr int32_t kFilterCurrentVersion = 0x20500;
// The processing mode from which the four-wide forms are chosen.
constexpr int32_t kFilterVectorMode = 3;

// The algorithm for a type (any value; outside 0..22 it is LP Xcite's older form), a patch version
// and a processing mode.
FilterAlgorithm chooseFilterAlgorithm(int inType, int32_t inPatchVersion, int32_t inProcessingMode);

struct KestrelFilterVoice;

class AM_KestrelFilter : public AM_AudioObject {
  public:
    static constexpr int kNumParams = 11;
    static constexpr int kNumTypes = 23;
    // The shape of the process functions.
    using ProcessEntry = std::remove_pointer_t<ModuleProcessFn>;

    // inLane 0 or 1: which of the two key-follow sources the instance follows.
    AM_KestrelFilter(AM_AudioMan *inAudioMan, const char *inName, int inLane);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override;
    int getDataSize() override;
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // The voice-lane and the pair form of a process function the filter hands out, or null.
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override;
    ModuleLaneProcessFn getPairLaneProcessFunction(ModuleProcessFn inProcess) override;
    void reset(AM_RenderContext *inContext) override;

    // Every voice whose carried states a kept LP Xcite group record holds gets them back (the
    // records stay), so that the voices' records can be read from outside the module.
    void writeBackLanes();

    int32_t getCurrentType() const { return myCurrentType; }
    int32_t getPatchVersion() const { return myPatchVersion; }
    int getLane() const { return myLane; }

    // The one-voice function that runs an algorithm (each family file lists its own); a value
    // outside the list passes its input through.
    static ModuleProcessFn processFunctionOf(FilterAlgorithm inAlgorithm);

    // The input, unchanged, on the output channels.
    static ProcessEntry processPassThrough;

  private:
    KestrelFilterData *data() const { return static_cast<KestrelFilterData *>(myData); }
    // Before a voice's record is written from outside the process functions: a kept LP Xcite group
    // record that holds its states gives them back (where LP Xcite runs).
    static void takeBackXciteLanes(KestrelFilterVoice &ioVoice);
    void takeBackAllXciteLanes();

    int32_t myCurrentType = 0;
    int32_t myPatchVersion = kFilterCurrentVersion;
    int32_t myLane = 0;
    bool myXciteRuns = false; // the process function handed out last is LP Xcite's
};
