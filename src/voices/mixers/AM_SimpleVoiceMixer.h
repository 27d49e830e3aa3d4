#pragma once
// The cut-down synthesizer's voice amplifier: per voice it scales the voice's audio by its VCA
// source (with modulation), pans it, adds it into the circuit's stereo pair, clears its input,
// fades a stolen voice out and reports the voice finished once it is silent. Mono-input and
// stereo-input forms.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

struct SimpleVoiceMixerData {
    float pan, volume;
    int32_t gate, vca, modSource; // source numbers; VCA a position in the restricted list
    float modDepth;
    int32_t panSource;
    float panDepth;
    int32_t outputBase, channels;
    int32_t unused; // keeps attackSmooth's place in the data block
    int32_t attackSmooth;
};

struct SimpleVoiceMixerVoice {
    int32_t started; // the next span is the voice's first
    float left, right, amplifier;
    int32_t fadeCounter; // 16-sample units left of a steal fade
    float fadeGain;
};

class AM_SimpleVoiceMixer : public AM_AudioObject {
  public:
    AM_SimpleVoiceMixer(AM_AudioMan *inAudioMan, const char *inName, int inChannels, int inOutputBase);

    int getVoiceStateSize() override { return sizeof(SimpleVoiceMixerVoice); }
    int getDataSize() override { return sizeof(SimpleVoiceMixerData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);
    static void processStereo(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext);

    SimpleVoiceMixerData *data() const { return static_cast<SimpleVoiceMixerData *>(myData); }

  private:
    int32_t myChannels, myOutputBase;
};
