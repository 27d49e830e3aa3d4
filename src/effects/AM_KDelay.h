#pragma once
// The tempo-synchronised stereo delay of the effects sections: four lines of up to 131069 samples
// in one of four topologies (two cross-fed lines, two such pairs, two pre-delays feeding a cross-fed
// pair, a mono line followed by a second one). Times are note values of the tempo (or one second)
// times a ratio; feedback is a decay per second; a one-pole low-pass and a DC blocker sit in every
// feedback path; the lines are panned and mixed with the dry input.
//
// The lines exist only while the delay is switched on (LineHandOff.h): a switch on a set-up thread
// gives them at once, a switch on the audio thread asks the worker for them. Until they arrive a
// lane gives what a delay over silent lines gives, the dry input scaled by 1 - Mix (x + m (0 - x));
// its first call with lines starts them as freshly cleared lines at that moment (a restart).

#include <cstdint>

#include "effects/EffectLanes.h"
#include "effects/LineHandOff.h"
#include "foundation/AM_DelayLine.h"

class KernelWidths;

// The two compiled copies of the delay's samples: the baseline one, and one for processors with
// AVX2.
namespace DelayCopies {
extern KernelWidths gWidths;
} // namespace DelayCopies

class AM_KDelay : public EffectLanes::LaneModule<AM_KDelay, 4, 131072, false> {
  public:
    static constexpr int kParams = 19;
    static constexpr int kSyncValues = 17; // Sync 0..16; -1 is one second

    enum Mode : int32_t { kStereo = 0, kMultitap = 1, kDubby = 2, kSerial = 3 };

    struct Data {
        int32_t mode;
        float mix, feedback, crossFeedback, lowpass, hipass, drive;
        int32_t sync[kLines];
        float ratio[kLines];
        float pan[kLines];
        int32_t silenceHold;
    };
    static_assert(sizeof(Data) == 80);

    struct Lane {
        int32_t resetFlag;
        int32_t silenceCount;
        float *delayMemory;      // kLines * kLineSamples floats, owned by the module; null while none came
        LineHandOff::Slot *slot; // the lane's lines on their way to and from it
        AM_DelayLine lines[kLines];
        float feed[8]; // the feed low-passes' last outputs, by line
        int32_t loggedNoMemory;
        int32_t linesClear; // 1 while the lines hold nothing but zeros: a restart need not clear them
        // The feedback gains and the feed low-pass pole of the last call with what they came from
        // (compared by bits), so a call takes its powers and its cosine again only when the
        // feedback, a line's time, the low-pass or the rate moved. Zeroed, nothing is kept.
        int32_t coefficientsKept;
        float gainFeedback, gainPeriod[kLines], gain[kLines];
        float poleLowpass, poleRate, pole;
    };

    // Lines a topology runs.
    static constexpr int linesOf(Mode inMode) { return inMode == kStereo || inMode == kSerial ? 2 : 4; }

    // What a call computes once: line times and taps, feedback gains, the feed low-pass, the write DC
    // blocker and the pans.
    struct CallSetup {
        AM_DelayTap taps[kLines];
        float gain[kLines] = {};
        float pole;                        // P of the feed low-pass y = x (1 - P) + y_previous P
        float blocker;                     // k of the write DC blocker
        float left[kLines], right[kLines]; // equal-power pan gains
        float pan[kLines];                 // linear pan (line 2 of the two-line modes)
        float cross, mix;
    };

    // A call's samples in topology M over its set-up (DelayLines.h), giving the summed read
    // magnitude of the last sample: the baseline copy and the AVX2 one.
    using LinesRun = float (*)(CallSetup &ioSetup, Lane &ioLane, const EffectFrame::StereoSpan &inSpan);
    static LinesRun lines(Mode inMode);
    static LinesRun linesAvx2(Mode inMode);

    // Notes per beat of Sync 0..16 ("1/64" .. "1/1 trip").
    static const double kNotesPerBeat[kSyncValues];

    AM_KDelay(AM_AudioMan *inAudioMan, const char *inName);

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    void initData(AM_RenderContext *inContext) override;
    // Off the audio thread the lines follow the routing now (made for a delay that is on, freed for
    // one that is off).
    void resetAll(AM_RenderContext *inContext) override;
    void liveChanged(bool inLive) override;
    ModuleTable moduleTable() override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;

    static ModuleProcessForm processStereo, processMultitap, processDubby, processSerial;

    // Line blocks the delay holds (in use, offered, waiting to be freed): for tests.
    int heldLineBlocks() { return myLines.heldBlocks(); }
    // Waits until the worker answered every request so far: for tests.
    static void waitForLineWorker() { LineHandOff::Lines::waitForWorker(); }

  private:
    // Whether the parent's routing runs the delay now.
    bool isLive();
    // Set-up side: every lane gets lines (inLive) or gives them up, now.
    void followRouting(bool inLive);

    LineHandOff::Lines myLines{sizeof(float) * kLines * kLineSamples};
};
