#pragma once
// The pitch detector of the effect-only mode: finds the input's pitch in the time domain and
// publishes four modulation sources (the pitch as key follow, a pitchness confidence, a sibilance
// flag and a transient pulse). The input is DC-blocked and low-pass filtered; a four-state tracker
// walks through minimum, rising zero crossing, positive threshold, maximum, falling zero crossing
// and negative threshold of each cycle and measures six candidate periods; their trimmed mean
// gives the period, and agreement with earlier detections decides whether the pitch is taken.
//
// Samples and event times count in 64 bits, so a session of any length gives no negative period.

#include <cstddef>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "foundation/AM_Biquad.h"

struct PitchDetectorData {
    int32_t mode; // 0 percussive, 1 voiced, 2 clear
    float lowNote, highNote;
    float sense1, sense2, sense3, sense4;
    float volumeMeter, pitchnessMeter, pitchMeter; // written by the analysis
    float sense, pitchnessSense, essSense;
    float essMeter;
    float transientSense, transientDecay;
    float transientMeter;
    int32_t transientEss;
    int32_t inputSource; // 0 left, 1 right, 2 monosum
    int32_t outputRow;   // first of the four output rows
    uint32_t *useMask;   // the render context's mask of sources in use
    uint32_t useBits;    // the first two outputs' bits in it
};

static_assert(offsetof(PitchDetectorData, inputSource) == 18 * 4, "the 19 rows lie in table order");

// The tracker's event slots: the rising crossing, the positive threshold, the falling crossing and
// the negative threshold each keep a time, a value and a running sum.
struct PitchTracker {
    float monoSum[kBlockSamples];
    float dcInput, dcOutput;
    AM_Biquad lowpass;
    int32_t state; // 0, 1, 3, 4
    int64_t sampleCounter;
    int64_t sinceEvent;
    float previous; // previous filtered value
    float sums[4];
    float extremes[4];
    int64_t eventTimes[4];
    int64_t candidates[8]; // six used; 0 is no candidate
    float extreme;
    int64_t extremeTime;
    int64_t minimumTime, maximumTime;
    float previousMinimum, previousMaximum;
    int32_t maximaIndex, minimaIndex;
    float maxima[4], minima[4];
    int32_t historyIndex;
    float history[4];
    float pitch; // note
    float pitchness;
    float meanSquare;
    float sibilanceBandEnergy, sibilanceLowEnergy, sibilanceLow, sibilanceBand;
    float transientEnvelope, transientValue;
    float pitchnessSmoothed, essSmoothed;
    int32_t resetFlag;
    // The set-up's factors and the inputs they came from, by their bits: a call that finds the rate
    // and the settings as they were takes them (and the low-pass as it stands) instead of its
    // exponentials and the low-pass design.
    struct Rates {
        float sampleRate, inverseSampleRate, sense3, transientDecay; // the inputs
        float smoothing, attack, release, decay, svfFreq, dcPole;
        int32_t kept;
    } rates;
};

// Decibels as the detector measures them: fastLog2 x 6.0377364 from 0.00001 up, -120 below, and 0
// for values at or below 0.
float pitchDetectorDb(float inValue);

// The period from six candidates (0 = none): with more than inMoreThan of them, their mean without
// one smallest and one largest; else 0.
double pitchDetectorPeriod(const int64_t *inCandidates, int inMoreThan);

class AM_PitchDetector : public AM_AudioObject {
  public:
    AM_PitchDetector(AM_AudioMan *inAudioMan, const char *inName);

    int getVoiceStateSize() override { return sizeof(PitchTracker); }
    int getDataSize() override { return sizeof(PitchDetectorData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;

    static void analyse(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);
};
