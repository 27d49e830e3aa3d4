#pragma once
// The effect-only mode's MIDI section: a circuit of one voice that plays the mode's per-voice
// modulators (envelopes, multi-stage envelopes, LFOs) as one monophonic voice. Its key comes from
// MIDI through its own note scheduler (only the last note of a block plays), from two remote
// parameters a host can automate, or from the pitch detector's row, optionally quantised to
// semitones. It publishes Gate, KeyFol, Velocity and ATouch with glide, pitch bend, transpose,
// fine tune and a tuning table as the synthesizer's voice circuit computes them. Audio thread only;
// the remote note goes through the section's own sink from parameterChanged, which the parameter
// manager runs on the audio thread.

#include <cstdint>
#include <memory>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "voices/circuits/NoteScheduler.h"

constexpr int kMidi4FXOwnRows = 18;
constexpr int kMidi4FXOutputs = 4;

// Own rows after the circuit's "Active" rows.
namespace Midi4FXRow {
enum : int {
    kMode,
    kPorta,
    kPitchBendUp,
    kPitchBendDown,
    kTuningMode,
    kTuningName,
    kTuningTable,
    kTranspose,
    kFineTune,
    kPortaRange,
    kNote,
    kVelocity,
    kRemoteNote,
    kRemoteVelocity,
    kKeysPressed,
    kPitchSource,
    kTransientSource,
    kKeySource,
};
} // namespace Midi4FXRow

namespace Midi4FXKeySource {
constexpr int32_t kMidi = 0;
constexpr int32_t kInput = 1;
constexpr int32_t kInputQuantised = 2;
} // namespace Midi4FXKeySource

// The parameter block after the circuit's head.
struct Midi4FXParams {
    int32_t mode; // 0 retrigger, 1 legato
    float porta;
    float portaRange;
    int32_t pitchBendUp;
    int32_t pitchBendDown;
    int32_t firstOutput; // control row of "Gate"; the others follow
    note_scheduler *scheduler;
    int32_t tuningMode;
    char tuningName[64];
    float tuningTable[128];
    int32_t transpose;
    float fineTune;
    int32_t remoteNote;
    int32_t remoteVelocity;
    int32_t pitchSource;     // control row of the detected pitch
    int32_t transientSource; // stored only
    int32_t keySource;       // Midi4FXKeySource
};

// The one voice, after the circuit base's controller smoothing.
struct Midi4FXVoice {
    CircuitVoiceState base;
    float keyPressure[128]; // by key index (key + transpose, within 0..127)
    int32_t keyIndex;       // key + transpose
    float velocityMeter;
    float noteMeter;
    float pitch; // target, semitones
    float velocity;
    float glide; // progress 0..1
    float glideStart;
    float gate;
    float pressure; // the slewed ATouch value
    int32_t lastKey, lastVelocity;
    uint8_t keysPressed[16]; // bit k % 8 of byte k / 8 for key k
    int32_t soundingVoices;  // voice starts minus releases seen
};

class AM_Midi4FX : public AM_CircuitObject {
  public:
    AM_Midi4FX(AM_AudioMan *inAudioMan, const char *inName, int inChannels, int inChannelOffset);
    ~AM_Midi4FX() override;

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

    static void processMidi(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext);
    static void processInput(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                             AM_RenderContext *inContext);

    // Own row (after the "Active" rows) as an index within this module.
    int ownRow(int inRow) const { return activeCount() + inRow; }
    note_scheduler &scheduler() { return *myScheduler; }
    Midi4FXParams *params() const;
    Midi4FXVoice *voice() const { return static_cast<Midi4FXVoice *>(myVoiceState); }
    bool isKeyPressed(int inKey) const;

  private:
    struct Span; // one span's sources
    void runMidi(int inStart, int inCount, AM_RenderContext *inContext);
    void runInput(int inStart, int inCount, AM_RenderContext *inContext);
    void renderMidiSpan(int inStart, int inCount, AM_RenderContext *inContext);
    void renderSpan(const Span &inSpan, AM_RenderContext *inContext);
    void playRecord(AM_RenderContext *inContext);
    void restartScheduler();
    void setKeyPressed(int inKey, bool inDown);
    void clearKeysPressed();

    std::unique_ptr<note_scheduler> myScheduler;
};
