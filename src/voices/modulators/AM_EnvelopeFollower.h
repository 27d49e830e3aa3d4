#pragma once
// The envelope follower: turns the level of the audio running through it into a modulation
// signal, one control value per four samples. "Follow" tracks the level with attack and release
// times above a threshold; "AR Env" runs a linear attack/release envelope gated by the threshold.
// A band-, low- or high-pass can sit in front of the rectifier, and the output can be linear or
// on a decibel scale.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"

struct EnvelopeFollowerData {
    float attenuation; // dB
    float attack, release;
    float threshold; // dB
    float smooth;
    float inputMeter;   // dB, written by the audio thread
    int32_t filterType; // 0 signal, 1 band-pass, 2 low-pass, 3 high-pass
    float cutoff;
    int32_t channels; // "Chan": stored, the process always sums two channels
    int32_t mode;     // 0 "Follow", 1 "AR Env"
    int32_t channelCount;
    int32_t outputRow;
    int32_t exponential;
};

struct FollowerState {
    int32_t resetFlag;
    float envelope; // 0..1
    float level;    // "Levl"
    float smoothed; // smoothed rectified input
    float filterState[4];
    float cutoff;         // the cutoff the coefficients were made for
    float coefficient[5]; // b0, b1, b2, a1, a2, divided by a0
};

// The follower's filter: its coefficients for a filter type (1 band-pass, 2 low-pass, 3 high-pass)
// at note clamp(inCutoff + 57, 24, 160), with the frequency kept below 0.49 of the sample rate.
// inHalfAngle uses pi instead of 2 pi per cycle (the one-channel variant).
void followerFilterCoefficients(int inType, float inCutoff, float inSampleRate, bool inHalfAngle,
                                float outCoefficient[5]);
// The polynomial sine the coefficients use.
float followerSine(float x);
// The frequency of the filter's note at a sample rate, after the limit.
float followerFilterFrequency(float inCutoff, float inSampleRate);
// The decibel curve of the output: 0 below the threshold (dB), then 1 - D / threshold with D the
// value in dB, so the threshold maps to 0 and 0 dB to 1 (a threshold of 0 divides by 1).
float followerDecibelCurve(float inValue, float inThresholdDb);
// One sample through the transposed direct form II section with states ioState[0..1].
inline float followerBiquad(const float *inC, float *ioState, float x) {
    const float y = inC[0] * x + ioState[0];
    ioState[0] = inC[1] * x - inC[3] * y + ioState[1];
    ioState[1] = inC[2] * x - inC[4] * y;
    return y;
}

class AM_EnvelopeFollower : public AM_AudioObject {
  public:
    // inChannelMode: 1 and 2 sum the input pair; 0 reads one channel.
    AM_EnvelopeFollower(AM_AudioMan *inAudioMan, const char *inName, int inChannelMode);

    int getVoiceStateSize() override { return sizeof(FollowerState); }
    int getDataSize() override { return sizeof(EnvelopeFollowerData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;

    static void processSignal(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext);
    static void processFiltered(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext);
    static void processSignalChannel0(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                      AM_RenderContext *inContext);
    static void processFilteredChannel0(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext);

  private:
    int myChannelMode;
    int myChannelCount;
};
