#pragma once
// The effect-only edition's mixer: pans, scales and modulates the four lane pairs and sums them
// into one stereo output pair. Volume and its modulation add; a muted lane is cleared.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

struct KestrelizeMixerData {
    float pan[4];
    int32_t panSource[4];
    float panDepth[4];
    float volume[4];
    int32_t modSource[4];
    float modDepth[4];
    int32_t mute[4];
    int32_t outputBase;
};

struct KestrelizeMixerState {
    float lToL[4], rToR[4], lToR[4], rToL[4];
    float amplitude[4];
    float accumulator[2][kBlockSamples];
    int32_t firstBlock;
};

class AM_KestrelizeMixer : public AM_AudioObject {
  public:
    AM_KestrelizeMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels, int inOutputBase);

    int getVoiceStateSize() override { return sizeof(KestrelizeMixerState); }
    int getDataSize() override { return sizeof(KestrelizeMixerData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    void forgetSound(AM_RenderContext *inContext) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

  private:
    int myOutputBase;
};
