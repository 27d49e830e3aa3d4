#pragma once
// The grid's channel mixer: mixes a stereo input pair with the side-chain pair, which it pans or
// balances by one of five pan laws before adding it. Gains glide over each rendered span.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

struct ChannelMixerData {
    float pan;
    float mix;
    int32_t panMode;
    float panDepth;
    int32_t panSource;
    int32_t sideChain;
    int32_t channelCount;
};

struct ChannelMixerVoice {
    float sideLToLeft, sideLToRight, sideRToLeft, sideRToRight;
    float dry;
};

// The four side gains of a pan law at pan position p (-1..1).
struct SideGains {
    float lToLeft, lToRight, rToLeft, rToRight;
};

class AM_KChannelMixer : public AM_AudioObject {
  public:
    AM_KChannelMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels);

    int getVoiceStateSize() override { return sizeof(ChannelMixerVoice); }
    int getDataSize() override { return sizeof(ChannelMixerData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void setSideChain(int inChannel) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

  private:
    int mySideChain = 0;
};

// The gains of law inMode (0..4) at pan position p: the formulas the module's operations use.
SideGains channelMixerPanLaw(int inMode, float inPan);
