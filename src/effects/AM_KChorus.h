#pragma once
// The stereo modulation effect of the effects sections: chorus, phorus (the chorus lines turned
// into modulated all-passes) and phaser (two chains of four swept first-order all-passes), with a
// fixed six-biquad network that shapes the feed and the dry signal, a dry/wet mix and a DC blocker.

#include <cstdint>

#include "effects/EffectLanes.h"
#include "foundation/AM_Biquad.h"
#include "foundation/AM_DelayLine.h"

class KernelWidths;

// The two compiled copies of the chorus's and the phorus's samples: the baseline one, and one for
// processors with AVX2.
namespace ChorusCopies {
extern KernelWidths gWidths;
} // namespace ChorusCopies

class AM_KChorus : public EffectLanes::LaneModule<AM_KChorus, 4, 8192, true> {
  public:
    static constexpr int kParams = 17;
    static constexpr int kPlotPoints = 64;

    enum Mode : int32_t { kChorus = 0, kPhorus = 1, kPhaser = 2 };

    struct Data {
        int32_t mode;
        float center, speed, stereo, depth, feedback, mix, lowCut, hiCut, quad, quadPhase, lowBoost,
            highBoost, q1, q2;
        int32_t eqOn;
        int32_t silenceHold;
    };
    static_assert(sizeof(Data) == 68);

    // The six network biquads, by their role.
    enum Eq { kFeedLow = 0, kDryLow, kFeedHigh, kDryHigh, kQuadLowA, kQuadLowB, kEqCount };

    struct Lane {
        int32_t resetFlag;
        int32_t silenceCount;
        float *delayMemory; // kLines * kLineSamples floats, owned by the module
        AM_DelayLine lines[kLines];
        float lfoPhase;
        AM_Biquad eq[kEqCount];
        float chain[18]; // per phaser chain: last output, then each stage's last input and output
        float output[4]; // left before the blocker, left out, right before the blocker, right out
        int32_t loggedNoMemory;
        // The network's designs of the last call with what they came from (compared by bits): a
        // call designs again only when one moved. Zeroed, nothing is kept.
        int32_t networkKept;
        float networkKey[7];
    };

    // 2 curves of 64 points, then the points; nothing fills it yet.
    struct PlotData {
        int32_t curves;
        int32_t points;
        float values[2 * kPlotPoints];
    };
    static_assert(sizeof(PlotData) == 520);

    AM_KChorus(AM_AudioMan *inAudioMan, const char *inName);

    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;

    const PlotData &plotData() const { return myPlot; }
    const float *plotFrequencies() const { return myPlotFrequencies; }

    // The phaser's loop and its wet sum pass through this bound: the identity, bit for bit, up to
    // kRunawayKnee (0 dBFS, which no ordinary signal reaches in the loop), then a soft limit that
    // leaves the knee with slope 1 and levels off kRunawayRange higher. It holds a resonance peak
    // of the loud kind (+26 dB at full feedback) near full scale.
    static constexpr float kRunawayKnee = 1.0f, kRunawayRange = 0.5f;
    static float limitRunaway(float inX);

    static ModuleProcessForm processChorus, processPhorus, processPhaser;

    // A chorus or phorus call's samples over its taps, once the delays are set and the network
    // designed (ChorusLines.h): the baseline copy and the AVX2 one.
    using LinesRun = void (*)(Lane &ioLane, AM_DelayTap *ioTaps, const Data &inData,
                              const EffectFrame::StereoSpan &inSpan, float inSampleRate);
    static LinesRun lines(bool inPhorus);
    static LinesRun linesAvx2(bool inPhorus);

  private:
    PlotData myPlot{};
    float myPlotFrequencies[kPlotPoints] = {};
};
