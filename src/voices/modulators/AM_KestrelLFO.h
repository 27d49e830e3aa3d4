#pragma once
// The LFO of the full synthesizer and the effect-only mode: one bipolar control row with nine waves
// (a user step wave of up to 32 steps among them), free-running in seconds or locked to the host
// tempo, with a phase offset, cubic rate control and rate modulation, an amplitude and a two-pole
// slew filter. The global kind restarts on bar lines; the per-voice kind restarts on notes and
// fades in.
//
// The phase is a running cycle count (bar restarts compare it), but each call starts from its
// fraction plus the offset, so a wave wraps at most once per value and the cost does not grow with
// running time. A note restart glides from a second random draw, so the first cycle stays within
// the amplitude.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/modulators/LaneRecords.h"

namespace KestrelLfoKind {
constexpr int32_t kGlobal = 0;
constexpr int32_t kPerVoice = 1;
constexpr int32_t kFurther = 2; // built by no edition: per-voice rows, "gate" at -1, bar restarts
} // namespace KestrelLfoKind

// The cut-down LFO's eight waves, then the user's steps.
namespace KestrelLfoWave {
using namespace LfoWave;
constexpr int32_t kUser = 8;
} // namespace KestrelLfoWave

// The shared part of a span's parked sine lanes: the span (chunk, start, count), whether the lanes
// run from it, the slew's coefficients in every lane, and the phases' steps of an unmodulated rate.
// The four contexts a span's full groups were last handed (every full group of a span gets the same
// ones) are kept with where they write once their rows and swing were found fit.
struct KestrelLfoSpanSetUp {
    int32_t chunk, start, count;
    int32_t lanes;    // 1: the parked lanes run from it; 0: the group takes the usual path
    int32_t endsNear; // 1: perSpan lies in 0..2^30, so a phase in 0..1 plus it truncates as 32 bits
    float slew[5][4]; // h, l2, lx, b2, bx0 of the slew, one per lane
    double offset;    // Phse as a cycle
    double perCall;   // the phase's step over the call (plain cycles x the rate's factor)
    double perSpan;   // the shifted phase's step over the call's values
    laneRecords::SpanContexts contexts;
};

struct KestrelLfoData {
    int32_t sync, trig, wave;
    float phaseOffset; // Phse, percent of a cycle
    int32_t output;
    float valueMeter; // VMet (other threads read it)
    float rate, amp;
    int32_t slew;
    float fastSlew, slowSlew; // coefficients
    int32_t kind;
    float delay;       // Dly
    float depthAmount; // DMD1
    int32_t depthSource;
    float freqAmount; // FMD1
    int32_t freqSource;
    uint32_t *useMask; // the render context's mask of sources in use holding the output
    uint32_t useBit;
    float steps[32];
    int32_t numSteps;
    float running; // Run meter: the phase, or the step played
    int32_t userWaveMode;
    float useStepEdit; // USE meter
    int32_t lastChunk;
    int32_t outputRow; // the control row written
    // The rate's factors from Sync, the tempos and the sample period, worked out by every call.
    double cyclesPerValue; // cycles x 4 x seconds per sample
    double plainCycles16;  // the cycles at the plain tempo x 16
    double tempo;          // the usable plain tempo
    // What every full group of one span shares, worked out by the span's first parked group call and
    // kept with the span it came from: the later groups take it on one compare of the span. It relies
    // on the four context pointers, each context's controlValues, rowMarks, controlRowCount and
    // swingAmount, the first context's chunkCounter, tempo, effectiveTempo and inverseSampleRateD,
    // and the data block (groups form only while the matrix is idle) staying over the span's groups;
    // other context fields may change.
    KestrelLfoSpanSetUp span;
};

struct KestrelLfoVoice;

// A full group's sine lanes kept between its calls (of any length), in the group's first voice: while
// it stands, those calls leave their voices' phases and slew fields (phase, fade to slewLow) in it;
// they go back to the voices before anything else reads them.
struct KestrelLfoLaneRecord {
    double phase[4];
    float slew[4][4]; // fade, last value, band, low: one entry each, lane k in element k
    KestrelLfoVoice *voice[4];
    int32_t holds; // 1 while its voices' fields are in it
};

// fade to slewLow form one four-float block for the lane form.
struct KestrelLfoVoice {
    double phase; // a running cycle count that only restarts set back
    float fade;
    float lastValue; // the last value written
    float slewBand, slewLow;
    int32_t barCount;
    float current;  // the held random value, the random goal, or the current step value
    float previous; // the random glide's start, or the previous step value
    int32_t stepIndex;
    int32_t slewReset;
    // The group record holding this voice's phase and slew fields, or null. Not part of the voice's
    // values: the one-voice form never lends them.
    KestrelLfoLaneRecord *lentTo;
    KestrelLfoLaneRecord record; // kept while the voice leads a group
};

class AM_KestrelLFO : public AM_AudioObject {
  public:
    AM_KestrelLFO(AM_AudioMan *inAudioMan, const char *inName, int32_t inKind);

    int getVoiceStateSize() override { return sizeof(KestrelLfoVoice); }
    int getDataSize() override { return sizeof(KestrelLfoData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Up to four voices a call: what the voices share is worked out once and the sine's slew runs
    // in SSE lanes, each voice's values as process gives them.
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override;
    // Unread, the LFO changes nothing: its first step is the use check.
    bool restsWhenUnread() const override { return true; }
    void reset(AM_RenderContext *inContext) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;
    // Every voice's phase and slew fields back from the group records that hold them (the records
    // stay), so the voices' states can be read from outside the module.
    void writeBackLanes();

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);
    static void processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                             AM_RenderContext *const *inContexts, int inVoices);

    int32_t kind() const { return myKind; }
    KestrelLfoData *data() const { return static_cast<KestrelLfoData *>(myData); }

  private:
    int32_t myKind;
};
