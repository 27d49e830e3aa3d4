#pragma once
// The audio manager's processing road: takes a host block of any length, cuts it into sub-blocks
// of at most 64 samples in whole 16-sample chunks, hands each sub-block's events to the engine,
// advances tempo, bar and swing, runs the engine and applies the ramping master gain. A 16-sample
// carry on input and output decouples host block lengths from the chunk grid at a fixed latency
// of 16 samples. Owned by the audio manager; runs on the audio thread and never allocates.

#include <bit>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_RenderContext.h"

class AM_EventQueue;
class AM_MidiEventList;

// What the road renders: the root circuit of the owner, run on audio-pool channels 0 and 1.
class AM_RoadRenderer {
  public:
    virtual ~AM_RoadRenderer() = default;
    // Renders inChunkCount 16-sample chunks from chunk 0 of the 64-sample pool channels.
    virtual void renderChunks(AM_RenderContext &ioContext, int32_t inChunkCount) = 0;
};

// One stereo host block. A mono bus passes the same pointer for both outputs.
struct AM_StereoBlock {
    const float *inputLeft = nullptr; // null: no input, the engine hears silence
    const float *inputRight = nullptr;
    float *outputLeft = nullptr;
    float *outputRight = nullptr;
    int32_t length = 0;
    float targetGain = 0.0f; // the master output level as a factor
    bool bypass = false;
    bool bypassCopiesInput = false; // effects pass their input through; instruments go silent
};

// The number of notes of each "SwingBase" value per quarter note, in list order.
constexpr int kSwingRateCount = 24;
extern const double kSwingNotesPerQuarter[kSwingRateCount];

// Whether one of the first inInputCount inputs shares memory with one of the first inOutputCount
// outputs over a block of inLength samples: hosts may process in place.
bool hostInputMeetsOutput(const float *const *inInputs, int inInputCount, float *const *inOutputs,
                          int inOutputCount, int32_t inLength);

class AM_ProcessingRoad {
  public:
    static constexpr int32_t kLatency = kChunkSamples;

    // The whole block entry: swaps the event queue, then renders (or bypasses) the block,
    // dispatching every queued event below the block length exactly once and requeueing the rest.
    void processBlock(const AM_StereoBlock &inBlock, AM_RenderContext &ioContext, AM_EventQueue &ioQueue,
                      AM_MidiEventList *inReceivers, AM_RoadRenderer &inRenderer);

    // Transport: once per host block before the first sub-block, then per sub-block of
    // inSamples; advance returns the swing advance and moves position and swing cycle counter.
    void beginTransport(const AM_RenderContext &inContext);
    void transportForSubBlock(AM_RenderContext &ioContext, int32_t inSamples, double *outBeats,
                              double *outSwingAdvance);

    float lastGain() const { return myLastGain; }
    // Where the next block's gain ramp starts (after a reset, or a block of another path).
    void setLastGain(float inGain) { myLastGain = inGain; }
    // Another path rendered into the pool: the road clears whole channels again at its next block.
    void poolWrittenElsewhere() { myWrittenSamples = kBlockSamples; }
    int32_t outputCarry() const { return myOutputCarry; }
    int32_t inputCarry() const { return myInputCarry; }
    void reset();

  private:
    // The master gain across a host block of inLength samples (see writeHostOutput).
    struct GainRamp {
        float last, increment, target;
        int32_t length;
        float gainAt(int32_t inSample) const {
            return inSample >= length - 1 ? target : last + increment * float(inSample + 1);
        }
        // Every sample's gain is the target to the bit: it starts there, so last + (+0) * (j + 1)
        // is last (not for -0, whose sum is +0, nor a NaN).
        bool holds() const {
            return std::bit_cast<uint32_t>(last) == std::bit_cast<uint32_t>(target) &&
                   std::bit_cast<uint32_t>(increment) == 0u && last == target &&
                   std::bit_cast<uint32_t>(last) != 0x80000000u;
        }
    };

    void renderStereo(const AM_StereoBlock &inBlock, AM_RenderContext &ioContext,
                      const AM_EventQueue &inQueue, AM_MidiEventList *inReceivers,
                      AM_RoadRenderer &inRenderer);
    void renderWholeChunks(const AM_StereoBlock &inBlock, const GainRamp &inRamp, AM_RenderContext &ioContext,
                           const AM_EventQueue &inQueue, AM_MidiEventList *inReceivers,
                           AM_RoadRenderer &inRenderer);
    void bypassBlock(const AM_StereoBlock &inBlock);
    void clearEngineChannels(AM_RenderContext &ioContext, int32_t inSamples);
    void readInputStream(const float *const inHost[2], int32_t inFrom, int32_t inCount, float *outLeft,
                         float *outRight) const;
    void keepUnreadInput(const float *ioHost[2], int32_t &ioConsumed, int32_t &ioHostBase, int32_t inUpTo);
    void writeHostOutput(const AM_StereoBlock &inBlock, const GainRamp &inRamp, const float *inPool,
                         int32_t inCount, int32_t inHostOut) const;

    float myOutCarry[2][kBlockSamples] = {};
    float myInCarry[2][kBlockSamples] = {};
    int32_t myOutputCarry = 0;
    int32_t myInputCarry = 0;
    float myLastGain = 0.0f;
    double myNextBarLine = 0.0;
    // How far into the pool's channels the engine may have written since they were last cleared
    // (the whole channel until the road has cleared it itself).
    int32_t myWrittenSamples = kBlockSamples;
};

// Level meters of the multi-channel paths: one read of a level keeps metering on for 1,000 blocks.
class AM_LevelMeters {
  public:
    float inputLevel(int inIndex);
    float outputLevel(int inIndex);
    void measureInputs(float *const *inChannels, int32_t inLength) { measure(myInput, inChannels, inLength); }
    void measureOutputs(float *const *inChannels, int32_t inLength) {
        measure(myOutput, inChannels, inLength);
    }
    // level = sqrt(S * 0.03 / n) + level * 0.97, S the block's sum of squares; tiny levels are 0.
    static float nextLevel(float inLevel, const float *inSamples, int32_t inLength);

  private:
    void measure(float *ioLevels, float *const *inChannels, int32_t inLength);
    float myInput[kMaxHostChannels] = {};
    float myOutput[kMaxHostChannels] = {};
    int32_t myCountdown = 0;
};
