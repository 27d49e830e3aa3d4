#pragma once
// The stereo compressor of the effects sections. Three detectors: "Eco" (peak of a high-passed
// copy, hyperbolic gain law), "smooth" (RMS of its own output, soft knee in decibels) and "strong"
// (peak of the input, the same knee). One gain serves both channels.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "effects/AM_EffectFrame.h"
#include "foundation/AM_Biquad.h"

class AM_KCompressor : public AM_AudioObject {
  public:
    static constexpr int kParams = 9;
    enum Type : int32_t { kEco = 0, kSmooth = 1, kStrong = 2 };
    using enum EffectFrame::Idle;

    struct Data {
        int32_t type;
        float compression, threshold, attack, release, input, output, inMeter, outMeter;
        int32_t channelOffset;
    };
    static_assert(sizeof(Data) == 40);

    struct Lane {
        int32_t resetFlag;
        AM_Biquad highpass; // the Eco detector's
        float envelope;
        float meanSquare; // smooth
        int32_t idleState;
    };

    AM_KCompressor(AM_AudioMan *inAudioMan, const char *inName);

    int getVoiceStateSize() override { return sizeof(Lane); }
    int getDataSize() override { return sizeof(Data); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    // Shifts both channel pairs by this many channels (0 unless a circuit asks otherwise).
    virtual void setOption(int inChannelOffset) { myOptionOffset = inChannelOffset; }
    void randomize(float) override {} // the compressor is never randomised

    static ModuleProcessForm processEco, processSmooth, processStrong;

  private:
    Lane *lane(int inVoice) { return static_cast<Lane *>(voiceStateOf(inVoice)); }
    int32_t myOptionOffset = 0;
};
