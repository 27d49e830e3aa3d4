#pragma once
// The FDN reverb: a feedback delay network of four, six or eight lines (or eight in a ring or in
// parallel) and two chains of nested all-passes, one per output side, in one of eight topologies
// chosen by Mode. It is the whole sound of the reverb edition.

#include <cstdint>

#include "effects/ReverbModule.h"
#include "foundation/AM_DelayLine.h"

class KernelWidths;
struct ParamInfo;

constexpr int kKReverbLines = 16;       // F0..F7, then the all-pass lines A0..A7
constexpr int kKReverbLineSize = 8192;  // floats per line
constexpr int kKReverbSpareFloats = 64; // after the sixteen lines
constexpr int kKReverbMemoryFloats = kKReverbLines * kKReverbLineSize + kKReverbSpareFloats;
static_assert(kKReverbMemoryFloats * 4 == 524544, "one 524,544-byte block per voice");

struct KReverbVoiceState {
    int32_t resetFlag; // the next call starts from silence
    int32_t noMemoryLogged;
    float *delayMemory; // owned by the module
    AM_DelayLine lines[kKReverbLines];
    float damp[8];        // one-pole damping state of each FDN line
    float phaseF, phaseA; // radians, 0..pi
};

// The values of the 47 described parameters, in table order (the first 39 are registered).
struct KReverbData {
    int32_t mode;
    float dry, wet, diffusion, damp, size;
    float time[8];
    float speed, depth;
    float apTime[8];
    float apSize, apSpeed, apDepth, emtMix, feedback1, feedback2;
    float room[7]; // RX, RY, RZ, SX, SY, TX, TY: stored, not processed
    float er, erFilter;
    float described[8]; // rows 39..46: described only
};
static_assert(sizeof(KReverbData) == 188, "47 values of four bytes");

// The two compiled copies of the topologies: the baseline one, and one for processors with AVX2 that
// runs eight lines to a register.
namespace KReverbCopies {
extern KernelWidths gWidths;
} // namespace KReverbCopies

class AM_KReverb : public ReverbModule<KReverbVoiceState> {
  public:
    static constexpr int kDescribedParams = 47;
    static constexpr int kRegisteredParams = 39;

    AM_KReverb(AM_AudioMan *inAudioMan, const char *inName);

    int getVoiceStateSize() override { return int(sizeof(KReverbVoiceState)); }
    int getDataSize() override { return int(sizeof(KReverbData)); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Raises every voice's reset flag when the rate differs from the last one prepared for.
    // Never allocates: it may run on the audio thread.
    void reset(AM_RenderContext *inContext) override;
    void forgetSound(AM_RenderContext *inContext) override;
    // The room parameters have no effect on the sound.
    virtual void setRoomGeometry() {}

    // The process function of Mode inMode (0-7): the baseline copy, and the AVX2 copy, whose lanes
    // give the same bits.
    static ModuleProcessFn topology(int inMode);
    static ModuleProcessFn topologyAvx2(int inMode);

    float lastPreparedRate() const { return myLastRate; }
    KReverbVoiceState *voice(int inVoice) { return static_cast<KReverbVoiceState *>(voiceStateOf(inVoice)); }

  private:
    float myLastRate = 0.0f; // the rate the voices were last prepared for; 0: not yet
};
