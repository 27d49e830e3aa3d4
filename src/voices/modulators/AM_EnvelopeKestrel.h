#pragma once
// The per-voice envelope of the synthesizer editions: one modulation output carrying a level 0..1
// per voice, shaped by a seven-stage machine (init or delay, attack, decay, fall or rise, a
// sustain-mode stage, release, off) with velocity and key scaling of every stage time, three curve
// shapes and six time bases, three of them locked to the host tempo.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "voices/modulators/LaneRecords.h"

namespace EnvelopeStage {
constexpr int32_t kStart = 0; // init or delay
constexpr int32_t kAttack = 1;
constexpr int32_t kDecay = 2;
constexpr int32_t kFallRise = 4;
constexpr int32_t kSustainMode = 5;
constexpr int32_t kRelease = 6;
constexpr int32_t kOff = 7;
} // namespace EnvelopeStage

// Where a stage starts or heads: one of the data block's level constants or a level the voice
// keeps. Indices rather than pointers, so a zeroed voice state (reset) is a valid one: level 0.
enum EnvelopeLevelRef : int32_t {
    kEnvLevelZero = 0,
    kEnvLevel100,
    kEnvLevel75,
    kEnvLevel50,
    kEnvLevel25,
    kEnvLevelHeld,    // heldLevel: a computed start or target
    kEnvLevelSustain, // sustainLevel, refreshed every call
    kEnvLevelStore,   // startLevelStore: where a note started from
};

// What the full groups of one span share, worked out at the span's first group call and kept with
// the span it came from: the set-up generation, and the four contexts the span's full groups were
// last handed (every full group of a span gets the same ones) with where each writes and marks,
// once their rows were found there. It relies on the four context pointers, each context's
// controlValues, rowMarks and controlRowCount, the first context's chunkCounter, and the data block
// (groups form only while the matrix is idle) staying over the span's groups; other context fields
// may change.
struct EnvelopeSpanSetUp {
    int32_t chunk, start, count;
    uint32_t generation;
    laneRecords::SpanContexts contexts;
};

struct EnvelopeData {
    float stage[7]; // init, Atk, Dec, Sus, SusT, Sus2, Rel: stage index k selects entry k
    float velocityAmount[7];
    float keyAmount[7];
    float velocity; // Vel
    int32_t mode;   // 0 quadric, 1 linear, 2 v-slope
    int32_t initMode;
    int32_t sustainMode;
    int32_t output;  // modulation output number
    float levels[5]; // 100, 75, 50, 25, 0 percent
    int32_t nextStage[8];
    float slope;
    int32_t timeBase;
    uint32_t *useMask; // the render context's mask of sources in use holding the output
    uint32_t useBit;
    int32_t startFromLevel;
    int32_t outputRow; // the control row written
    // The inputs of a call's set-up every stage shares (Sus, V2S, K2S, Vel, Mode) as bits, and a
    // generation a call moves when it finds them moved: a kept group record stands while it does.
    uint32_t setUpInputs[5];
    uint32_t setUpGeneration;
    EnvelopeSpanSetUp span;
};

struct EnvelopeVoice;

// A full group's lanes kept between its calls, in the group's first voice: while it stands, the
// group's quiet calls run from it and leave its voices' moving fields (phase, level, slopeTerm,
// slopeOffset, output) in it; they go back to the voices before anything else reads them.
struct EnvelopeLaneRecord {
    float lanes[12][4]; // the lanes as a call leaves them, then each lane's last value
    EnvelopeVoice *voice[4];
    uint32_t generation; // the data block's setUpGeneration it was set up in; 0: holds nothing
    int32_t held;        // the last call's first value left every curve as it was
};

// Grouped in four-float blocks for the lane form: first the fields every value changes, then what
// a stage's curve and its levels are set up from.
struct EnvelopeVoice {
    float phase; // 0..1 within the stage
    float level; // percent
    float slopeTerm, slopeOffset;
    float phaseStep; // per control value
    float slopeFactor, slopeDrift;
    float scaleFrom, scaleTo;
    // The levels startLevel and targetLevel stood for when the stage began (a sustain reference
    // reads sustainLevel instead, refreshed every call).
    float startValue, targetValue;
    int32_t startLevel;  // EnvelopeLevelRef
    int32_t targetLevel; // EnvelopeLevelRef
    float sustainLevel;
    float keyValue; // (pitch - 64) / 64
    float velocity; // 0..1
    float heldLevel;
    float output; // last value written
    int32_t stage;
    int32_t gateOn;
    int32_t pendingEvent; // -1 none, 0 release, 1 start
    float pendingVelocity;
    float pendingPitch;
    float startLevelStore;
    // The group record holding this voice's moving fields, or null. Not part of the voice's values:
    // the one-voice form never lends them.
    EnvelopeLaneRecord *lentTo;
    EnvelopeLaneRecord record; // kept while the voice leads a group
};

class AM_EnvelopeKestrel : public AM_AudioObject {
  public:
    AM_EnvelopeKestrel(AM_AudioMan *inAudioMan, const char *inName);

    int getVoiceStateSize() override { return sizeof(EnvelopeVoice); }
    int getDataSize() override { return sizeof(EnvelopeData); }
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    // Up to four voices a call: the stage curves in SSE lanes, each voice's values as process gives them.
    ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) override;
    // Unread, the envelope changes nothing (it takes its voice events when they come).
    bool restsWhenUnread() const override { return true; }
    void reset(AM_RenderContext *inContext) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;
    // Every voice's moving fields back from the group records that hold them (the records stay), so
    // the voices' states can be read from outside the module.
    void writeBackLanes();

    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);
    static void processLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                             AM_RenderContext *const *inContexts, int inVoices);

    // Each note starts from the level the envelope stands at (the effect-only mode); reset copies it
    // into the data block.
    int32_t startFromLevel = 0;
};

// The length in samples of a stage of time value d (clamped to 0.0001..1) in time base inTimeBase
// ("8sX", "16sX", "10s", "1/4", "1/1", "4/1").
double envelopeStageSamples(float inTime, int inTimeBase, double inSampleRate, double inTempo);
