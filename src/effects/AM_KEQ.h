#pragma once
// The stereo four-band equaliser of the effects sections: a low shelf, two peaking bands and a
// high shelf in series, their coefficients ramped linearly over each call so that moves do not
// click.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "effects/AM_EffectFrame.h"
#include "foundation/AM_Biquad.h"

class AM_KEQ : public AM_AudioObject {
  public:
    static constexpr int kParams = 12;
    static constexpr int kBands = 4;
    using enum EffectFrame::Idle;

    // Per band: frequency 0..100 (note + 57), resonance or slope 0..100, gain in dB.
    struct Band {
        float frequency, resonance, gain;
    };
    struct Data {
        Band bands[kBands];
    };
    static_assert(sizeof(Data) == 48);

    struct Lane {
        int32_t resetFlag;
        AM_Biquad bands[kBands];
        int32_t idleState;
    };

    AM_KEQ(AM_AudioMan *inAudioMan, const char *inName);

    int getVoiceStateSize() override { return sizeof(Lane); }
    int getDataSize() override { return sizeof(Data); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override { return &process; }
    void reset(AM_RenderContext *inContext) override { initData(inContext); }
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    void randomize(float) override {} // the equaliser is never randomised

    // The peaking band: gain in dB at the note's frequency, bandwidth from 2Q = resonance + 0.707.
    // Arguments as the kit's designers take them; the ramp starts from the coefficients in use.
    static void setPeakBand(const float *inNote, const float *inResonance, const float *inGain,
                            AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate);

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);

  private:
    Lane *lane(int inVoice) { return static_cast<Lane *>(voiceStateOf(inVoice)); }
};
