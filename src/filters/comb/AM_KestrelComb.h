#pragma once
// The comb filter "Comb1: Comb1" / "Comb2: Comb2": a per-voice resonator tuned to the note, in seven
// structures. Six are feedback loops of two or four delay lines that filter the voice or, from the
// burst written into them at each voice start, sound by themselves; "Cluster" replays short
// pitch-synchronous grains of the input. The process functions read every parameter from the data
// block at each call, so a parameter change needs no action here.
//
// Memory: the module owns one block of voices x (four quarters + 4 spare floats), allocated on
// set-up (initData, voicesChanged, prepareSampleRate) only; the voice records point into it. reset
// may run on the audio thread, so it never allocates: it lays the records out for the rate inside
// the block, which the rate's set-up step sized (at most at the block's quarter, should a rate
// arrive without it), and a reset at the same rate only marks the voices.

#include <cstdint>
#include <memory>
#include <type_traits>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "foundation/AM_ZeroedArray.h"

struct KestrelCombData;
struct KestrelCombVoice;
struct CombGrain;

// The structures, as Mode numbers them.
namespace CombMode {
constexpr int32_t kComb = 0;
constexpr int32_t kSplitComb = 1;
constexpr int32_t kSplitDual = 2;
constexpr int32_t kDiffComb = 3;
constexpr int32_t kDissonant = 4;
constexpr int32_t kCluster = 5;
constexpr int32_t kBlown = 6;
} // namespace CombMode

// What one grain player works on in one call.
struct CombGrainCall {
    const float *inLeft; // the call's first sample
    const float *inRight;
    float *accLeft; // accumulators the grains add into, from the call's first sample
    float *accRight;
    int samples;
    float period; // the note's period in samples (any value; kept in range by the player)
    float sampleRate;
};

class AM_KestrelComb : public AM_AudioObject {
  public:
    // The shape of the process functions.
    using ProcessEntry = std::remove_pointer_t<ModuleProcessFn>;
    static constexpr int kNumParams = 36;
    static constexpr int kNumModes = 7;
    // The render mode from which the four-wide forms are chosen.
    static constexpr int32_t kVectorMode = 3;

    // inLane 0 or 1: which of the two key-follow sources the instance follows.
    AM_KestrelComb(AM_AudioMan *inAudioMan, const char *inName, int inLane);
    ~AM_KestrelComb() override;

    int getVoiceStateSize() override;
    int getDataSize() override;
    void initData(AM_RenderContext *inContext) override;
    void voicesChanged() override;
    void prepareSampleRate(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;

    int getLane() const { return myLane; }
    // The function for a Mode value (outside 0..6: "Comb") and a render mode.
    static ModuleProcessFn chooseProcess(int32_t inMode, int32_t inRenderMode);

    // Tests: make the next allocations fail, as when memory runs out.
    static void failAllocationsForTest(bool inFail);

    // The structures' functions; "Split Dual" and "Dissonant" have a scalar form of their own, and
    // "Diff Comb"'s scalar form runs the same loop.
    static const ModuleProcessFn processComb, processSplitComb, processSplitDual, processSplitDualScalar,
        processDiffComb, processDiffCombScalar, processDissonant, processDissonantScalar, processCluster,
        processBlown;

    // Advances one grain player over one call, adding what it plays into the accumulators.
    static void runGrain(CombGrain &ioGrain, const CombGrainCall &inCall);

  private:
    static ProcessEntry runCluster;
    KestrelCombData *data() const { return static_cast<KestrelCombData *>(myData); }
    KestrelCombVoice &voice(int inVoice) const;
    // Gives every voice record its part of the block, allocating the block when there is none,
    // the voice count changed or inQuarter is longer than the block's quarters.
    void attachBuffers(int32_t inQuarter);
    // Points the voice records at quarters of inQuarter in the block; never allocates.
    void layOutRecords(int32_t inQuarter);

    int32_t myLane = 0;
    AM_ZeroedArray<float> myBlock;
    int myBlockVoices = 0;
    int32_t myBlockQuarter = 0; // quarter length the block was allocated for
    int32_t myQuarter = 0;      // quarter length the records use now
};
