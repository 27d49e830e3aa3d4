#pragma once
// The voice circuit of the full synthesizer. It takes the host's notes, pressure, sustain and
// all-notes-off events, feeds the notes to its note scheduler, turns the scheduler's voice
// assignments into voice starts, releases and steals by voice mode (poly, retrigger, legato,
// arpeggiator, duophonic), computes each voice's pitch, publishes seven per-voice modulation
// sources and renders the voices one after another by running all its children once per voice span
// with that voice's state slice. Audio thread only; parameter changes and state loads only raise
// the mode-update flag that the next block reads.
//
// A mode change snapshots the held keys, their pedal flags and the pedal before the scheduler is
// reset, resets only the circuit's own subtree and puts the keys straight back into the
// scheduler, so keys held across a change of Voices or Mode stay held.

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "voices/circuits/ArpeggiatorOrder.h"
#include "voices/circuits/NoteScheduler.h"

namespace VoiceMode {
constexpr int32_t kPoly = 0;
constexpr int32_t kRetrigger = 1;
constexpr int32_t kLegato = 2;
constexpr int32_t kArpeggiator = 3;
constexpr int32_t kDuophonic = 4;
} // namespace VoiceMode

constexpr int kArpSteps = 16;
constexpr int kArpStepFields = 7;
constexpr int kVoiceCircuitFixedRows = 22;
constexpr int kVoiceCircuitOwnRows = kVoiceCircuitFixedRows + kArpSteps * kArpStepFields; // 134
constexpr int kVoiceCircuitOutputs = 7;
constexpr int kSavedModOutputs = 32;
constexpr int kMaxCollectedNotes = 32;
// The root circuit's smoothed pitch wheel, which bends every voice.
constexpr int kPitchWheelRow = 2;

// Own rows after the circuit base's "Active" rows.
namespace VoiceCircuitRow {
enum : int {
    kVoices,
    kVoicing,
    kMode,
    kPorta,
    kPitchBendUp,
    kPitchBendDown,
    kArpSync,
    kArpOrder,
    kArpLoop,
    kArpOctave,
    kArpLoopLength,
    kArpPorta,
    kArpRunning,
    kDrift,
    kTuningMode,
    kTuningName,
    kTuningTable,
    kTranspose,
    kFineTune,
    kPortaRange,
    kPortaMode,
    kPorta2,
};
} // namespace VoiceCircuitRow

struct ArpStepParams {
    int32_t gate;      // 0..5: 0.1, 0.25, 0.5, 0.75, 0.99, 1.25 (a tie) of the step
    int32_t transpose; // semitones
    int32_t voices;    // notes the step plays, 0..6
    int32_t duration;  // 1..4 step units
    int32_t control;   // 0 next, 1 same, 2 first, 3 last
    float modA;        // percent
    float modB;
};

// The parameter block after the circuit's head.
struct VoiceCircuitParams {
    int32_t voices; // 0 few, 1 medium, 2 many
    int32_t voicing;
    int32_t mode;
    int32_t portaMode; // 0 time, 1 rate
    float porta;
    float porta2;
    float portaRange;
    int32_t arpSync;
    int32_t arpOrder;
    int32_t arpLoop;
    int32_t arpOctave;
    int32_t arpLoopLength;
    int32_t arpPorta;
    ArpStepParams steps[kArpSteps];
    int32_t pitchBendUp;
    int32_t pitchBendDown;
    // Private fields.
    int32_t firstOutput; // control row of "Gate"; the others follow
    note_scheduler *scheduler;
    int32_t voiceCount;
    int32_t voiceStride; // bytes between two voices' states of the child tree
    float arpRunning;    // the "ArRun" meter: the step playing
    int32_t drift;
    int32_t tuningMode;
    char tuningName[64];
    float tuningTable[128];
    int32_t transpose;
    float fineTune;
};

struct VoiceRecord {
    int32_t state;         // 0 idle, 1 sounding, 2 stolen (fading out fast)
    int32_t nextEventStep; // 16-sample steps from the block start; INT_MAX when none
    int32_t held;          // duophonic: the voice holds notes
    int32_t keyIndex;      // key + transpose
    float pitch, pitch2;   // targets in semitones
    float velocity;        // 0..1
    int32_t countdown;     // 1024 held, 127 on release, 32 or 31 on a steal
    float glide, glide2;   // progress 0..1
    float glideStart, glideStart2;
    float gate;
    float gateStep;
    float pressure;
    int32_t key, key2;
    int32_t noteVelocity; // 0..127, 0 = note-off pending
    float savedMod[kSavedModOutputs];
};

struct ArpState {
    double phase;     // within the current step at the end of the previous block
    double reference; // song position of step 0 of the loop
    int32_t step;
    int32_t octave; // -1 after a restart
    int32_t heldCount;
    int32_t notePos;
    int32_t stepCounter;
    int32_t notesStarted;
    ArpNote notes[ArpeggiatorOrder::kHeldNotes];
    float modA, modB; // the step modulation the outputs carry
};

// The circuit's own state after the circuit base's.
struct VoiceCircuitState {
    CircuitVoiceState base;
    ArpState arp;
    float keyPressure[128];
    void *laneRecords;
    VoiceRecord *voices;
    int32_t voiceStarted;
    int32_t changeModeCount;
    int32_t modeUpdate; // 0 none, 1 apply at the next block, 2 muted while a state loads
    int32_t savedPedalMode;
    float changeKeys[kMaxCollectedNotes];
    float changeVelocities[kMaxCollectedNotes];
    int32_t changeAssigned[kMaxCollectedNotes];
    int32_t pedal;
    uint8_t keyDown[128];
    int32_t soundingVoices; // voice starts minus other voice events
    int32_t activeMode;     // the mode the voices were last set up for
    uint32_t loggedKinds;   // one audio-thread log line per kind and block
};

class AM_GridCircuit;
class KernelWidths;
struct GroupHeldSources; // a voice group's held sources as its last call wrote them

class AM_VoiceCircuitKestrel final : public AM_CircuitObject {
  public:
    static constexpr int kLaneRecordBytes = 16;

    AM_VoiceCircuitKestrel(AM_AudioMan *inAudioMan, const char *inName, int inMaxVoices, int inLanes,
                           int inChannels, int inChannelOffset);
    ~AM_VoiceCircuitKestrel() override;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override;
    int getDataSize() override;
    void initData(AM_RenderContext *inContext) override;
    ModuleTable moduleTable() override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void reset(AM_RenderContext *inContext) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override;

    virtual void changeMode(AM_RenderContext *inContext);
    virtual void requestModeUpdate();
    virtual void applyVoiceMode(AM_RenderContext *inContext);

    // A voice mode's process function: its loop (kRun) on the entry's circuit.
    template <void (AM_VoiceCircuitKestrel::*kRun)(int, int, AM_RenderContext *)>
    static void processBy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                          AM_RenderContext *inContext) {
        (static_cast<AM_VoiceCircuitKestrel *>(inEntry->object)->*kRun)(*inStart, *inCount, inContext);
    }

    // Own row (after the "Active" rows) as a global index within this module.
    int ownRow(int inRow) const { return activeCount() + inRow; }
    int voiceCount() const { return myMaxVoices; }
    // Whether voices may render in groups where a grid cell offers a voice-lane form (on unless
    // switched off; a switch-off renders every voice alone, for comparison).
    void setVoiceGroups(bool inOn) { myVoiceGroups = inOn; }
    // For tests: full groups go in pairs whether or not a cell has a pair form (a step without one
    // then takes each group's lane call in turn), so every patch's walks can be compared.
    void setPairWalks(bool inOn) { myPairWalks = inOn; }
    // The compiled copy the groups' +0 scans and area fills run: AVX2 where the process's width
    // allows it, else the baseline one; tests compare them.
    static KernelWidths theScanWidths;
    // Groups of two or more voices rendered since construction.
    int64_t voiceGroupsRendered() const { return myGroupsRendered; }
    // Of those, the groups whose lane steps were told their group is kept from the last call.
    int64_t voiceGroupsKept() const { return myGroupsKept; }
    note_scheduler &scheduler() { return *myScheduler; }
    VoiceCircuitParams *params() const;
    VoiceCircuitState *circuitState() const { return static_cast<VoiceCircuitState *>(myVoiceState); }
    VoiceRecord &voice(int inVoice) const { return circuitState()->voices[inVoice]; }

  private:
    struct Span;      // one process call's shared values
    struct GroupPlan; // a group's kept walk through the children
    struct GroupRun;  // a group's part of a walk under way
    // Counts the process call (kept groups) and applies a pending voice mode; false while muted.
    bool pollModeUpdate(AM_RenderContext *inContext);
    void renderVoiceSpan(Span &ioSpan, int inVoice, int inStart, int inCount, bool inModulationsOnly);
    void renderLastVoiceModulations(Span &ioSpan, int inVoice, int inStart, int inCount);
    void beginVoiceSpan(Span &ioSpan, int inVoice, int inStart, int inCount, AM_RenderContext *ctx,
                        const char *const *inLabels);
    void endVoiceSpan(Span &ioSpan, int inVoice, int inStart, int inCount, AM_RenderContext *ctx,
                      const char *const *inLabels, bool inSilent);
    // The same for a group's voices over the call's span, voice k in inContexts[k]; inRows: the
    // contexts' rows four lanes wide (laneRows), null when the source rows do not fit. ioHeld: the
    // group's record of its held sources, written again unless inKept (ModuleEntryFlag::kGroupKept).
    void beginVoiceSpans(Span &ioSpan, const int *inVoices, int inCount, AM_RenderContext *const *inContexts,
                         float *const *inRows, GroupHeldSources &ioHeld, bool inKept);
    void endVoiceSpans(Span &ioSpan, const int *inVoices, int inCount, AM_RenderContext *const *inContexts,
                       float *const *inRows, const GroupHeldSources &inHeld, const bool *inSilent);
    const int32_t *keptPlaces(Span &ioSpan);
    // beginVoiceSpans for a kept group from its record (false: it does not apply).
    bool beginKeptSpans(Span &ioSpan, int inCount, AM_RenderContext *const *inContexts, float *const *inRows,
                        const GroupHeldSources &inHeld);
    // The values four voices keep of their modules' rows, into the rows (inIn) or back.
    void copyKeptRows(Span &ioSpan, VoiceRecord *const *inRecords, float *const *inRows, bool inIn);
    // Voice groups (AM_VoiceCircuitKestrelLanes.cpp).
    void sizeLaneArea(AM_RenderContext *inContext);
    // inMatrixIdle: no matrix slot applies or restores in the circuit this call (Span::matrixIdle).
    AM_GridCircuit *laneGrid(AM_RenderContext *inContext, bool inMatrixIdle);
    AM_GridCircuit *laneGridOfRouting(AM_RenderContext *inContext);
    AM_GridCircuit *gridOf(AM_AudioObject *inChild);
    void renderVoiceGroup(Span &ioSpan, AM_GridCircuit *inGrid, const int *inVoices, int inCount);
    // Two full groups (kPairVoices voices) whose walks go side by side, where a cell has a pair form.
    void renderVoiceGroupPair(Span &ioSpan, AM_GridCircuit *inGrid, const int *inVoices);
    // One group's walk, or two side by side (kRuns).
    template <int kRuns> void renderGroupRuns(Span &ioSpan, GroupRun *ioRuns);
    // Whether the plan's walk rendered these voices in the circuit's previous call with nothing in
    // between (ModuleEntryFlag::kGroupKept).
    bool groupKept(const GroupPlan &inPlan, const AM_RenderContext *inShared, const int *inVoices,
                   int inCount, uint64_t inDataGeneration) const;
    // Something reached the voice's modules other than a kept group's walk (an event, a lone
    // render), or every voice's (a reset, a mode or state change): no walk rendered before is kept.
    void voiceBroken(int inVoice) { myVoiceBroken[size_t(inVoice)] = ++myBreakTick; }
    void allBroken() { myAllBroken = ++myBreakTick; }
    // The kept walk for this group of the pass, drawn again when what it holds moved; null when
    // the walk does not fit its room (the voices then render one after another). Inline in its one
    // caller: asked for every group of every pass.
    [[gnu::always_inline]] GroupPlan *groupPlan(const Span &inSpan, AM_GridCircuit *inGrid,
                                                const int *inVoices, int inCount);
    void beginGroupPlans(const Span &inSpan, AM_GridCircuit *inGrid);
    bool planGroup(GroupPlan &outPlan, const Span &inSpan, AM_GridCircuit *inGrid, const int *inVoices,
                   int inCount);
    void fillLaneAreas(const AM_RenderContext &inShared, const int *inAreas, int inCount);
    void fillLaneAreaBatch(const AM_RenderContext &inShared, const int *inAreas, int inCount);
    void takeNewestRows(AM_RenderContext *ioShared);
    void startNote(Span &ioSpan, int inVoice, float inFrom, bool inGlide, bool inDrift);
    void stealVoice(Span &ioSpan, int inVoice, int inCountdown);
    void releaseVoice(Span &ioSpan, int inVoice);
    void checkHangingNotes(AM_RenderContext *inContext);
    void logOnce(int inKind, const char *inFormat, double inValue = 0.0);
    int collectHeldNotes(int inMode);
    // The pass over every voice, the most recent one last. inLastModulations: the most recent voice
    // keeps its sources running when it does not sound (else only when no voice rendered at all).
    void voicePass(Span &ioSpan, void (*inCarryOut)(AM_VoiceCircuitKestrel &, Span &, int, int),
                   bool inLastModulations);
    void prepareSpan(Span &outSpan, AM_RenderContext *inContext, int inStart, int inCount);
    // inLiveKept: the live order is the last call's (and so is the run order).
    void listSavedRows(Span &ioSpan, const AM_RenderContext *inContext, bool inLiveKept);
    void runPoly(int inStart, int inCount, AM_RenderContext *inContext);
    void runMono(int inStart, int inCount, AM_RenderContext *inContext);
    void runDuophonic(int inStart, int inCount, AM_RenderContext *inContext);
    void runArpeggiator(int inStart, int inCount, AM_RenderContext *inContext);
    void notifyMessage(int32_t inMessage);

    static void carryOutPoly(AM_VoiceCircuitKestrel &ioSelf, Span &ioSpan, int inVoice, int inEventStep);
    static void carryOutMono(AM_VoiceCircuitKestrel &ioSelf, Span &ioSpan, int inVoice, int inEventStep);
    static void carryOutArp(AM_VoiceCircuitKestrel &ioSelf, Span &ioSpan, int inVoice, int inEventStep);

    int myMaxVoices;
    int myLanes;
    std::unique_ptr<note_scheduler> myScheduler;
    // The private areas of a group's voices after its first (audio, scratch, rows; marks), sized at
    // set-up for these many channels and rows.
    std::vector<float> myLaneArea;
    std::vector<int32_t> myLiveOrder; // a call's children without those resting unread
    // The live order holds for this routing generation and these sources in use (0: not yet).
    uint64_t myLiveGeneration = 0;
    uint32_t myLiveSources[2] = {};
    int myLiveCount = 0;
    uint64_t myLiveVersion = 1; // moves whenever the live order is walked again
    // The kept walks of a pass's groups, by the group's place in the pass (the last one takes the
    // groups after it).
    static constexpr int kGroupPlans = 8;
    std::vector<GroupPlan> myGroupPlans;
    int myGroupOrdinal = 0;
    // What every kept walk was drawn from besides its voices: the live order's version and place,
    // the children it holds, the grid and the voices' stride.
    struct PlansKey {
        uint64_t liveVersion = 0;
        const int32_t *order = nullptr;
        int children = -1;
        const AM_GridCircuit *grid = nullptr;
        int stride = -1;
        bool operator==(const PlansKey &) const = default;
    };
    PlansKey myPlansKey;
    // The saved-row list of the last call and what it came from (first output row, rows kept, run
    // and live counts; the run order then the live order), taken again while they are the same.
    struct SavedRowsKey {
        int first = -1, saved = -1, runCount = -1, liveCount = -1;
        bool operator==(const SavedRowsKey &) const = default;
    };
    SavedRowsKey mySavedRowsKey;
    std::vector<int32_t> mySavedRowsOrder;
    int8_t mySavedRows[kSavedModOutputs] = {};
    int mySavedRowsCount = 0;
    std::vector<int32_t> myLaneMarks;
    int myLaneChannels = 0;
    int myLaneRows = 0;
    // A private area takes all the shared rows and row marks once per voice pass: until the pass
    // ends only the voices write rows and marks, each over the span before it reads it. The rows and
    // marks the last rendered voice left stay in its area (myLaneNewest) until the shared ones are
    // read again.
    // The areas: a group's voices after its first in areas 0-2; the second group of a pair's voices
    // in areas 3-6, whose records lie at the end (laneContext and laneAreaPass reach both).
    static constexpr int kGroupAreas = kLaneVoices - 1;
    static constexpr int kLaneAreas = kPairVoices - 1;
    uint64_t myLanePass = 0;
    uint64_t myLaneAreaPass[kGroupAreas] = {};
    int myLaneNewest = -1;
    // The render contexts over the private areas, copied from the shared one at the same time as
    // the rows (the voice fields are set per voice).
    AM_RenderContext myLaneContexts[kGroupAreas] = {};
    // Per area, the chunks (bit c: chunk c) where its copies of the circuit's channels hold +0.
    static constexpr uint8_t kAllChunks = (1u << kChunksPerBlock) - 1u;
    uint8_t myLaneZeroChunks[kGroupAreas] = {};
    // The chunks where the shared pool's copy of the circuit's channels holds +0, as the last group
    // of this voice pass left it (0 once anything else rendered there).
    uint8_t mySharedZeroChunks = 0;
    // laneGridOfRouting's answer and the routing generation it holds for (0: not yet).
    uint64_t myLaneGridGeneration = 0;
    AM_GridCircuit *myLaneGridOfRouting = nullptr;
    AM_AudioObject *myGridChild = nullptr; // the child gridOf last cast, and the result
    AM_GridCircuit *myGridOfChild = nullptr;
    // A note can hang only after a key, the pedal or a voice's note moved: until then the last
    // check's answer (none) stands.
    bool myHangingCheckDue = true;
    bool myVoiceGroups = true; // tests and benches switch groups off to compare
    int64_t myGroupsRendered = 0;
    int64_t myGroupsKept = 0;
    // The circuit's process calls, and the ticks of the breaks (voiceBroken, allBroken).
    uint64_t myCalls = 0;
    uint64_t myBreakTick = 1;
    uint64_t myAllBroken = 1;
    std::vector<uint64_t> myVoiceBroken; // per voice, sized at construction
    // Pairs of groups: whether a cell of the lane grid offers a pair form, the tests' switch, and
    // the second group's areas (3-6).
    bool myLaneGridPairs = false;
    bool myPairWalks = false;
    uint64_t myPairAreaPass[kLaneVoices] = {};
    uint8_t myPairZeroChunks[kLaneVoices] = {};
    AM_RenderContext myPairLaneContexts[kLaneVoices] = {};

    AM_RenderContext &laneContext(int inArea) {
        return inArea < kGroupAreas ? myLaneContexts[inArea] : myPairLaneContexts[inArea - kGroupAreas];
    }
    uint64_t &laneAreaPass(int inArea) {
        return inArea < kGroupAreas ? myLaneAreaPass[inArea] : myPairAreaPass[inArea - kGroupAreas];
    }
};
