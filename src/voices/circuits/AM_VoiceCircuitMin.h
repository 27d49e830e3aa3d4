#pragma once
// The cut-down synthesizer's voice circuit: takes notes, pressure, sustain and all-notes-off,
// feeds the notes to its note scheduler, maps the scheduler's voices to its own by voice mode
// (poly, mono, legato, duophonic; unison and poly2 when configured), can stack up to eight voices
// per note with a detune each, computes pitch, glide and the per-voice modulation sources and
// renders each voice by running its children with that voice's state slice. Configuration
// operations cut it down to what an edition offers; the loop is chosen per block.

#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/ArpeggiatorOrder.h"
#include "voices/circuits/NoteScheduler.h"

class VoiceWorkerPool;

namespace MinVoiceMode {
constexpr int32_t kPoly = 0;
constexpr int32_t kMono = 1;
constexpr int32_t kLegato = 2;
constexpr int32_t kArpeggiator = 3;
constexpr int32_t kDuo = 4;
constexpr int32_t kUnison = 5;
constexpr int32_t kPoly2 = 6;
} // namespace MinVoiceMode

constexpr int kMinVoicesMax = 16; // per-voice arrays and the worker threads hold 16
constexpr int kMinFixedRows = 33;
constexpr int kMinArpSteps = 16;
constexpr int kMinStepRows = 6;
constexpr int kMinOwnRows = kMinFixedRows + kMinArpSteps * kMinStepRows; // 129
constexpr int kMinOutputs = 9;
constexpr int kMinSavedMod = 32;
constexpr int kMinPitchWheelRow = 2; // the root circuit's smoothed pitch wheel

namespace MinRow {
enum : int {
    kVoices,
    kVoicing,
    kMode,
    kPortaMode,
    kPorta,
    kPorta2,
    kPortaRange,
    kBendUp,
    kBendDown,
    kDrift,
    kTuningMode,
    kTuningName,
    kTuningTable,
    kTranspose,
    kFineTune,
    kStack1, // .. kStack1 + 7
    kPrior = 23,
    kMultiCore,
    kContinuousEnv,
    kArpSync,
    kArpOrder,
    kArpLoop,
    kArpOctave,
    kArpLoopLength,
    kArpGlide,
    kArpRunning,
};
} // namespace MinRow

struct MinArpStep {
    int32_t gate, transpose, voices, duration, control;
    float mod;
};

// The parameter block after the circuit's head.
struct MinVoiceParams {
    int32_t voices;
    int32_t voicing;
    int32_t effectiveMode;
    int32_t mode;
    int32_t portaMode;
    float porta, porta2, portaRange;
    int32_t bendUp, bendDown;
    int32_t drift;
    int32_t tuningMode;
    char tuningName[64]; // the full length the row allows
    float tuningTable[128];
    int32_t transpose;
    float fineTune;
    float stack[8]; // Vc1..Vc8, semitones
    int32_t arpSync, arpOrder, arpLoop, arpOctave, arpLoopLength, arpGlide;
    MinArpStep steps[kMinArpSteps];
    int32_t firstOutput;
    note_scheduler *scheduler;
    int32_t voiceCount;
    int32_t voiceStride;
    float arpRunning; // the "ArRun" meter: the step playing
    int32_t continuousEnv;
    int32_t prior;
    alignas(8) char unused[12]; // keeps multiCore's place in the data block
    int32_t multiCore;
};

struct MinVoiceData {
    int32_t playing; // 0 idle, 1 sounding, 2 stolen
    int32_t chunksTillNextEvent;
    int32_t held;
    int32_t chunksSinceGateOff;
    int32_t keyIndex;
    float pitch, pitch2;
    float velocity;
    int32_t countdown;
    float alternate, random, spread;
    float glide, glide2;
    float glideStart, glideStart2;
    float gate, gateStep;
    float pressure;
    int32_t nextNoteKey1, nextNoteKey2;
    int32_t noteVelocity;
    int32_t stackIndex;
    float savedMod[kMinSavedMod];
};

struct MinArpState {
    double phase;
    int32_t octave, heldCount, notePos, step, notesStarted;
    std::array<int32_t, 3> notes[ArpeggiatorOrder::kHeldNotes]; // key, velocity, scheduler voice
};

struct MinCircuitState {
    CircuitVoiceState base;
    MinArpState arp;
    float keyPressure[128];
    void *laneRecords;
    MinVoiceData *voices;
    uint8_t lastHighestKey;
    float alternateSign;
    int32_t noteBalance;
    int32_t voiceStarted;
    int32_t pedal;
    uint8_t keyDown[128];
    uint32_t loggedKinds;
    float blockStartPitch; // the last voice's current pitch when the block began
};

class AM_VoiceCircuitMin : public AM_CircuitObject {
  public:
    static constexpr int kLaneRecordBytes = 24;

    AM_VoiceCircuitMin(AM_AudioMan *inAudioMan, const char *inName, int inVoices, int inLanes, int inChannels,
                       int inChannelOffset);
    ~AM_VoiceCircuitMin() override;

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

    // Configuration, once after construction.
    virtual void disableArpeggiator();
    virtual void disableStackVoices(bool inRemoveRows);
    virtual void limitModes();
    virtual void setContinuousEnvDefault();
    virtual void setFirstParameterVariant(int inVariant);
    virtual void setVoiceLimit(const char (*inNames)[32], int inCount);
    // Hands the span of the entry's voice to that voice's worker (audio thread, "MuCore" on,
    // after workersUsable said yes for the block); the worker starts at collectWorkers.
    virtual void postVoiceToWorker(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                   AM_RenderContext *inContext);

    // The loop of the present block: chosen per block from the effective mode, the scheduler's
    // polyphony and the note priority, so it never goes stale.
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext);
    // The loop process() would run now.
    ModuleProcessFn currentLoop() const;

    int ownRow(int inRow) const { return myOwnParamCount + myActiveParamCount + inRow; }
    int voiceCount() const { return myVoiceCount; }
    note_scheduler &scheduler() { return *myScheduler; }
    MinVoiceParams *params() const;
    MinCircuitState *circuitState() const { return static_cast<MinCircuitState *>(myVoiceState); }
    MinVoiceData &voice(int inVoice) const { return circuitState()->voices[inVoice]; }

    // Voice-loop helpers the loops in AM_VoiceCircuitMinLoops.cpp share.
    void startNote(AM_RenderContext *inContext, int inVoice, bool inGlide, bool inFlipAlternate,
                   bool inSendEvent);
    void releaseVoice(AM_RenderContext *inContext, int inVoice);
    void stealVoice(AM_RenderContext *inContext, int inVoice, int inCountdown);
    using AM_CircuitObject::sendVoiceEventTo;
    void releaseHangingNotes();
    void logOnce(int inKind, const char *inFormat, double inValue = 0.0);
    float nextAlternate(bool inFlip);

    // Workers render this block's voices: they are started and sized for the context, no matrix
    // slot applies inside the circuit, and no child is a circuit, crossfades or shares state
    // between voices. Otherwise every voice renders on the audio thread.
    bool workersUsable(AM_RenderContext *inContext);
    // Starts every voice posted in this block, waits for them and sums them in posting order.
    void collectWorkers(AM_RenderContext *inContext);
    bool workersStarted() const { return myWorkers != nullptr; }
    int workerState(int inVoice) const;
    // Posts since construction (a test hook).
    uint64_t postCount() const { return myPostCount; }
    // Test hook: false leaves every posted span to its worker (the audio thread only waits).
    void setAudioThreadHelps(bool inOn);

  private:
    void buildRows();
    void applyVoiceMode();
    void resetVoices(bool inKeepFading);
    void setOwnRowCount(int inRows, int inOutputs);

    int myVoiceCount;
    int myLanes;
    std::unique_ptr<note_scheduler> myScheduler;
    std::vector<ModuleRow> myOwnRows; // this instance's rows, as its configuration left them
    int myOwnRowCount = kMinOwnRows;
    bool myArpDisabled = false, myStackDisabled = false, myModesLimited = false;
    bool myContinuousDefault = false;
    int myFirstVariant = 0;
    std::vector<ValueNameList> myModeNames; // a custom mode list
    int32_t myRemembered[5] = {-1000, -1000, -1000, -1000, -1000};
    std::unique_ptr<VoiceWorkerPool> myWorkers;
    int32_t myPosted[kMinVoicesMax] = {}; // this block's posted voices, in posting order
    int myPostedCount = 0;
    uint64_t myPostCount = 0;
};

// The voice loops and the rendering of one voice span (entry voice byte = the voice).
void MinVoiceCircuitProcMT(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext);
void MinVoiceCircuitProcST(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                           AM_RenderContext *inContext);
void MinVoiceCircuitProcLowHigh(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext);
// The arpeggiator's loop (effective mode 3 while the arpeggiator is enabled).
void MinVoiceCircuitProcArp(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext);
void MinVoiceCircuitRenderVoice(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext);
void MinVoiceCircuitRenderIdleModulations(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                          AM_RenderContext *inContext);

// One span of a voice through the circuit's children; with inPost a worker may render it.
void renderLoopSpan(AM_VoiceCircuitMin &inSelf, ModuleProcessContext *inEntry, AM_RenderContext *inContext,
                    int inVoice, int inStart, int inCount, bool inPost = false);

// The voice pass every loop ends with, over voices 0..inVoices-1 and voice inLast (if not -1) last.
// A voice with an event in the call renders up to it while sounding, takes it (inEvent(r, v, e)
// returns the chunks to its next event) and renders the rest; any other voice that plays renders
// the whole call after inIdle(r, v).
template <class Event, class Idle>
inline void minVoicePass(AM_VoiceCircuitMin &inSelf, ModuleProcessContext *inEntry,
                         AM_RenderContext *inContext, int inStart, int inCount, int inVoices, int inLast,
                         bool inPost, Event inEvent, Idle inIdle) {
    for (int i = 0; i < inVoices + (inLast >= 0); ++i) {
        if (i == inLast)
            continue;
        const int v = i == inVoices ? inLast : i;
        MinVoiceData &r = inSelf.voice(v);
        const int e = r.chunksTillNextEvent;
        int32_t next = e;
        if (e < inCount) {
            int s = inStart, rest = inCount;
            if (e > 0) {
                if (r.playing == 1)
                    renderLoopSpan(inSelf, inEntry, inContext, v, s, e, inPost);
                s += e;
                rest -= e;
            }
            next = inEvent(r, v, e);
            if (rest > 0 && r.playing != 0)
                renderLoopSpan(inSelf, inEntry, inContext, v, s, rest, inPost);
        } else if (r.playing != 0) {
            inIdle(r, v);
            renderLoopSpan(inSelf, inEntry, inContext, v, inStart, inCount, inPost);
        }
        r.chunksTillNextEvent = VoiceArithmetic::lowered(next, inCount);
    }
}
