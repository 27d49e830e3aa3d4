// The cut-down synthesizer circuit's own arpeggiator: up to 16 held keys, a step sequence whose
// free-running phase advances at the host tempo, one or more keys per step chosen by order, loop
// direction, octave range and the step's controls; each step drives the "ArpModulator" source.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"
#include "foundation/AM_SharedRandom.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"
#include "voices/circuits/ArpeggiatorOrder.h"
#include "voices/circuits/VoiceCircuitFrame.h"

namespace {

constexpr double kReleasedGate = 0.25;
constexpr int kArpOutput = 8;

constexpr int kLogNoReceiver = 20;

// A step's note on voice v: the key is the pitch (plus drift), without transpose, tuning or fine tune.
void startArpNote(AM_VoiceCircuitMin &inSelf, AM_RenderContext *inContext, int inVoice, bool inTied) {
    using namespace VoiceArithmetic;
    MinVoiceParams &p = *inSelf.params();
    MinCircuitState &state = *inSelf.circuitState();
    MinVoiceData &r = inSelf.voice(inVoice);
    const bool sounding = r.playing == 1;
    const int32_t key = r.nextNoteKey1;
    r.keyIndex = std::clamp<int32_t>(key, -12, 127);
    r.pitch = r.pitch2 = float(key) + (p.drift != 0 ? drift(inVoice) : 0.0f);
    r.velocity = velocityOf(r.noteVelocity);
    r.pressure = state.keyPressure[clampKey(key)];
    VoiceArithmetic::openGate(r);
    r.alternate = inSelf.nextAlternate(true);
    r.random = 2.0f * (AM_SharedRandom::nextOneToTwo() - 1.0f) - 1.0f;
    const int voicing = std::clamp(p.voicing, 1, 8);
    r.spread = voicing > 1 ? 1.0f - 2.0f * float(r.stackIndex) / float(voicing - 1) : 1.0f;
    startGlide(r, (p.porta > 0.0f || p.porta2 > 0.0f) && (inTied || p.arpGlide == 0), state.blockStartPitch,
               p.portaRange);
    std::fill(std::begin(r.savedMod), std::end(r.savedMod), 0.0f);
    if (!(inTied && sounding)) {
        if (!inContext->voiceModules && !sounding)
            inSelf.logOnce(kLogNoReceiver, "WTF?\n");
        inSelf.sendVoiceEventTo(inContext, inVoice, VoiceEvent::kStart, r.velocity, r.pitch);
    }
    r.playing = 1;
}

// A voice's event within the block; returns the chunk of its next event (INT_MAX: none).
int32_t carryOut(AM_VoiceCircuitMin &inSelf, AM_RenderContext *inContext, int inVoice, int inEvent,
                 bool inTied) {
    MinVoiceData &r = inSelf.voice(inVoice);
    if (r.noteVelocity < 1) {
        if (r.playing != 0)
            inSelf.releaseVoice(inContext, inVoice);
        return INT_MAX;
    }
    if (r.playing == 1 && !inTied) { // fade it, and start the note when it is silent
        r.playing = 2;
        inSelf.sendVoiceEventTo(inContext, inVoice, VoiceEvent::kSteal, r.velocity, r.pitch);
        VoiceArithmetic::fadeStolen(r);
        return std::max(inEvent, 0) + VoiceArithmetic::kStealDelay;
    }
    startArpNote(inSelf, inContext, inVoice, inTied);
    return INT_MAX;
}

} // namespace

void MinVoiceCircuitProcArp(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                            AM_RenderContext *inContext) {
    auto &self = *static_cast<AM_VoiceCircuitMin *>(inEntry->object);
    MinVoiceParams &p = *self.params();
    MinCircuitState &state = *self.circuitState();
    MinArpState &arp = state.arp;
    note_scheduler &scheduler = self.scheduler();
    const int s0 = *inStart, n = *inCount, V = self.voiceCount();
    const int loopLength = std::clamp(p.arpLoopLength, 1, kMinArpSteps);
    using R = MinVoiceData;
    const ArpeggiatorOrder::ArpVoices records{
        state.voices, V, &R::playing, &R::chunksTillNextEvent, &R::nextNoteKey1, &R::nextNoteKey2};
    int L = std::clamp(inContext->lastVoice, 0, V - 1);
    state.blockStartPitch = VoiceArithmetic::currentPitch(self.voice(L));
    VoiceCircuitFrame::clearSpan(inContext, s0, n);

    // The running step's gate and the phase at the block's end.
    const int c = std::clamp(arp.step, 0, loopLength - 1);
    const MinArpStep &current = p.steps[c];
    const int gateIndex = std::clamp(current.gate, 0, ArpeggiatorOrder::kTieGate);
    double g = ArpeggiatorOrder::kGateLengths[gateIndex];
    bool tied = gateIndex == ArpeggiatorOrder::kTieGate;
    const double tempo = usableTempo(inContext->tempo);
    const double stepsPerBlock = 16.0 * n * kSwingNotesPerQuarter[std::clamp(p.arpSync, 0, 16)] *
                                 inContext->inverseSampleRateD * tempo / 60.0;
    double phase = arp.phase + ArpeggiatorOrder::kPhaseSpeed[ArpeggiatorOrder::durationOf(current.duration)] *
                                   stepsPerBlock;

    // Held keys; a key while the running step's gate is open joins it on a free voice.
    bool restart = false;
    scheduler.drainBlock(unsigned(n * kChunkSamples), [&](const NoteNode *record) {
        if (record->velocity == 0) {
            ArpeggiatorOrder::removeHeld(arp.notes, arp.heldCount, record->voice);
            if (arp.heldCount == 0)
                g = kReleasedGate;
            return;
        }
        if (arp.heldCount <= 0) {
            arp.octave = -1;
            arp.step = 0;
            tied = false;
            restart = true;
            phase = 1.0;
        }
        ArpeggiatorOrder::insertHeld(arp.notes, arp.heldCount, p.arpOrder,
                                     {record->key, record->velocity, record->voice}, true);
        records.join(arp, current, p.arpOctave, g > arp.phase, L, record->key, record->velocity);
    });

    // The gate closed, or nothing held: release at the block start.
    if (g < phase || arp.heldCount <= 0)
        records.releaseAll();

    // A step starts.
    if (phase >= 1.0) {
        if (restart) {
            arp.step = 0;
            self.notify(0, AM_Message_FirstVoiceStarted, 0, &self);
        } else {
            arp.step = arp.step + 1 >= loopLength ? 0 : arp.step + 1;
        }
        phase -= 1.0;
        const int s = std::clamp(arp.step, 0, loopLength - 1);
        const MinArpStep &step = p.steps[s];
        const int first = p.firstOutput;
        if (records.playStep(arp, step, p.arpLoop, p.arpOctave, p.voices, tied && !restart, L, [&](int v) {
                self.sendVoiceEventTo(inContext, v, VoiceEvent::kSteal, 0.0f, 0.0f);
            })) {
            if (inContext->controlValues && first > 0 && first + kArpOutput < inContext->controlRowCount &&
                self.getNumModOutputs() > kArpOutput) {
                float *row = inContext->controlValues + (first + kArpOutput) * kControlValuesPerBlock;
                std::fill(row + 4 * s0, row + kControlValuesPerBlock, step.mod * 0.01f);
                if (inContext->rowMarks)
                    inContext->rowMarks[first + kArpOutput] = 1;
            }
            // The "ArRun" meter, which others read.
            std::atomic_ref<float>(p.arpRunning).store(float(s), std::memory_order_relaxed);
        }
    }
    arp.phase = phase;

    // The voice pass, the last voice last. No hanging-note check: a transposed key has no
    // sounding count of its own.
    minVoicePass(
        self, inEntry, inContext, s0, n, V, L, false,
        [&](MinVoiceData &, int v, int e) { return carryOut(self, inContext, v, e, tied); },
        [](MinVoiceData &, int) {});
    inContext->lastVoice = L;
}
