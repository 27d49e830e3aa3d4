/*
 * Lets a test play notes into a real voice circuit and see what the circuit tells its children.
 * CircuitRig puts the circuit on a bench with a VoiceRecorder as its child, prepares it and runs
 * one block; after that a test sends notes, runs blocks and reads the recorder's two lists. Events
 * arrive through voiceEvent and spans of audio through the static process function, which finds
 * its recorder through the entry's object pointer. Both lists only grow, the first block included,
 * so a test that wants later entries notes the size beforehand.
 */
#pragma once
// A voice circuit on a module bench with a recording per-voice child: it records the voice events
// it receives and, per process call, the voice, the span and what the context says of the voice.

#include <gtest/gtest.h>

#include <vector>

#include "support/ModuleBench.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace voicetest {

class VoiceRecorder : public AM_AudioObject {
  public:
    struct Event {
        int voice, event;
        float velocity, pitch;
        int chunk; // chunk counter of the block
    };
    struct Call {
        int voice, start, count;
        int key, velocity;
        int32_t offsetWords;
        void *state;
        int chunk; // absolute first chunk of the call
        float keyFol, keyFol2;
    };
    VoiceRecorder() : AM_AudioObject(nullptr, "Rec: Recorder") {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 1, 0, 0);
    }
    int getVoiceStateSize() override { return 32; }
    int getDataSize() override { return 16; }
    void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                    AM_RenderContext *inContext) override {
        // Without a context the chunk is recorded as 0, which looks the same as an event in the
        // very first chunk.
        events.push_back({inVoice, inEvent, inVelocity, inPitch, inContext ? inContext->chunkCounter : 0});
    }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        auto *self = static_cast<VoiceRecorder *>(inEntry->object);
        // Each chunk has four control values, and this is the index of the last one in the span:
        // start 2 and count 1 give 4 * 3 - 1 = 11.
        const int last = 4 * (*inStart + *inCount) - 1;
        // Row 0 and rows past the end read as 0, so calls made before the rig has set keyFolRow
        // record zeros instead of some other module's values.
        auto rowAt = [&](int inRow) {
            return inRow > 0 && inRow < inContext->controlRowCount
                       ? inContext->controlValues[inRow * kControlValuesPerBlock + last]
                       : 0.0f;
        };
        self->calls.push_back({inEntry->voice, *inStart, *inCount, inContext->voiceKey,
                               inContext->voiceVelocity, inEntry->voiceStateOffset, inEntry->voiceState,
                               inContext->chunkCounter + *inStart, rowAt(self->keyFolRow),
                               rowAt(self->keyFolRow + 1)});
        // Setting finishVoice lets a test make one voice report itself silent; the default of -1
        // matches no voice.
        if (self->finishVoice == inEntry->voice)
            inEntry->flags |= ModuleEntryFlag::kVoiceSilent;
    }
    // A negative inVoice counts the event over all voices.
    int countEvents(int inEvent, int inVoice = -1) const {
        int n = 0;
        for (const Event &e : events)
            n += e.event == inEvent && (inVoice < 0 || e.voice == inVoice);
        return n;
    }
    std::vector<Event> events;
    std::vector<Call> calls;
    int keyFolRow = 0;
    int finishVoice = -1;
};

struct CircuitRig {
    bench::ModuleBench bench{4};
    AM_VoiceCircuitKestrel *circuit;
    VoiceRecorder *recorder;

    explicit CircuitRig(int inVoices = 16, float inRate = 44100.0f) {
        circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", inVoices, 1, 2, 0);
        bench.add(circuit);
        recorder = new VoiceRecorder();
        // The child is added before prepare, so that the bench prepares the circuit with it in
        // place.
        circuit->addAudioChild(recorder);
        bench.prepare(inRate);
        bench.useAllSources();
        // The key follow values are the circuit's outputs 1 and 2; process reads the second from
        // the row after this one.
        recorder->keyFolRow = row(1);
        bench.runBlock(); // the defaults' mode update settles in the first block
    }
    int row(int inOutput) const { return circuit->params()->firstOutput + inOutput; }
    // The value at the end of the block, once changes within it have taken effect.
    float lastValue(int inOutput) { return bench.controlRow(row(inOutput))[kControlValuesPerBlock - 1]; }
    void note(float inKey, float inVelocity) { bench.sendEvent(0, 0, inKey, inVelocity); }
    void set(const char *inKey, float inValue) { bench.set(circuit, inKey, inValue); }
    note_scheduler &scheduler() { return circuit->scheduler(); }
    VoiceRecord &voice(int inVoice) { return circuit->voice(inVoice); }
    // The chunk at which voice v's first call after event number inAfter begins.
    int firstCallChunk(int inVoice, size_t inFromCall) const {
        // inFromCall is an index into calls, such as the list's size before a note was sent; -1
        // means the voice has not been called since.
        for (size_t i = inFromCall; i < recorder->calls.size(); ++i)
            if (recorder->calls[i].voice == inVoice)
                return recorder->calls[i].chunk;
        return -1;
    }
};

} // namespace voicetest
