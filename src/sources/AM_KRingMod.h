#pragma once
// The ring modulator ("Ring1: RingModulator1" ..): multiplies its channel pair with the side-chain
// pair at twice the sample rate (zero insertion, a polyphase IIR half-band low-pass per signal,
// the product low-passed again and taken back), and sleeps while its signals are silent. It has
// no parameters; its only setting is the side-chain channel its circuit chooses.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

struct RingModData {
    int32_t sideChainChannel; // first of the two side-chain channels
    int32_t channelCount;
};
static_assert(sizeof(RingModData) == 8);

// One half-band low-pass for one signal, at the doubled rate: the two previous inputs, then the
// two previous outputs of each all-pass section (path 0 first section, path 1 first section,
// path 0 second section, path 1 second section), each pair as {n-1, n-2}.
struct HalfBandState {
    float x1, x2;
    float p0a, p0b;
    float p1a, p1b;
    float q0a, q0b;
    float q1a, q1b;
};
static_assert(sizeof(HalfBandState) == 40);

struct RingModVoice {
    // Input left, input right, side chain left, side chain right, product left, product right.
    HalfBandState filters[6];
    int32_t clearRequest;
    int32_t asleep;
};
static_assert(sizeof(RingModVoice) == 248);

class AM_KRingMod : public AM_AudioObject {
  public:
    // The full synthesizer places it per voice in its voice grid and, per-voice cleared, in its
    // effects grid; every instance has two channels.
    AM_KRingMod(AM_AudioMan *inAudioMan, const char *inName, int inChannels = 2, bool inPerVoice = true);

    int getVoiceStateSize() override { return static_cast<int>(sizeof(RingModVoice)); }
    int getDataSize() override { return static_cast<int>(sizeof(RingModData)); }
    void initData(AM_RenderContext *inContext) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    void setSideChain(int inChannel) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    void reset(AM_RenderContext *) override { armAll(); }

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

    // One step of the half-band low-pass (scalar reference of the lanes the process runs).
    static float halfBandStep(HalfBandState &ioState, float inValue);
    // The coefficients of the two all-pass paths, in single precision.
    static constexpr float kCoefficients[4] = {0.12073212f, 0.39036217f, 0.66320205f, 0.8907868f};

    RingModData *ringData() const { return static_cast<RingModData *>(myData); }
    RingModVoice *ringVoice(int inVoice) const { return static_cast<RingModVoice *>(voiceStateOf(inVoice)); }

  private:
    void armAll();
};
