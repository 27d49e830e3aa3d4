// The voice circuit's arpeggiator mode: held keys played step by step, locked to the host's tempo
// and song position, with swing, per-step gate, transpose, voice count, duration and note control.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/circuits/ArpeggiatorOrder.h"
#include "voices/circuits/VoiceCircuitSpan.h"

// Plays held keys as a stepped pattern. Each block, runArpeggiator turns the song position into a
// place in the step loop, drains the block's key events into the held list, then releases or plays
// notes through the voice records. The voice pass then calls carryOutArp, which turns those
// records into releases, steals and starts. ArpState carries the held keys, step counter,
// reference position and last phase between blocks, while the span carries the tie from one method
// to the other.
void AM_VoiceCircuitKestrel::carryOutArp(AM_VoiceCircuitKestrel &ioSelf, Span &ioSpan, int inVoice,
                                         int inEventStep) {
    VoiceRecord &r = ioSelf.voice(inVoice);
    const VoiceCircuitParams &p = *ioSpan.params;
    if (r.noteVelocity == 0) {
        if (r.state != 0) {
            ioSelf.releaseVoice(ioSpan, inVoice);
            // Gates also release voices between steps while keys are down, so the message goes out
            // only once no key is held.
            if (ioSpan.state->arp.heldCount == 0)
                ioSelf.notifyMessage(AM_Message_LastVoiceStopped);
        }
        return;
    }
    // An untied note on a sounding voice first fades the old one. State 2 and the delayed event
    // step put off the start, and since the state is no longer 1, the next call for this voice
    // goes on to startNote.
    if (r.state == 1 && !ioSpan.tied) {
        r.state = 2;
        ioSelf.sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kSteal, r.velocity, r.pitch);
        VoiceArithmetic::fadeStolen(r);
        r.nextEventStep = inEventStep + VoiceArithmetic::kStealDelay;
        return;
    }
    // A tied step on a sounding voice still goes through startNote but sends no start event, so
    // the modules don't see a new note.
    const bool continues = ioSpan.tied && r.state == 1;
    const bool glide = !(p.arpPorta != 0 && !ioSpan.tied);
    ioSelf.startNote(ioSpan, inVoice, ioSpan.lastPitch, glide, true);
    if (!continues) {
        if (!ioSpan.context->voiceModules)
            ioSelf.logOnce(4, "WTF?\n");
        ioSelf.sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kStart, r.velocity, r.pitch);
    }
}

void AM_VoiceCircuitKestrel::runArpeggiator(int inStart, int inCount, AM_RenderContext *inContext) {
    if (!pollModeUpdate(inContext))
        return;
    Span span;
    prepareSpan(span, inContext, inStart, inCount);
    VoiceCircuitParams &p = *span.params;
    ArpState &arp = span.state->arp;
    const ArpeggiatorOrder::ArpVoices records{circuitState()->voices, myMaxVoices,
                                              &VoiceRecord::state,    &VoiceRecord::nextEventStep,
                                              &VoiceRecord::key,      &VoiceRecord::key2};
    const int loopLength = std::clamp(p.arpLoopLength, 1, kArpSteps);

    // The remainder keeps the counter's sign: with 8 steps, -1 gives -1, which is moved to 7.
    int e = arp.stepCounter % loopLength;
    if (e < 0)
        e += loopLength;
    int gateIndex = std::clamp(p.steps[e].gate, 0, ArpeggiatorOrder::kTieGate);
    double g = ArpeggiatorOrder::kGateLengths[gateIndex];
    span.tied = gateIndex == ArpeggiatorOrder::kTieGate;

    // When the song jumps back before the reference, the reference follows, or the elapsed time
    // would be negative.
    if (inContext->position < arp.reference)
        arp.reference = inContext->position;

    // Running start positions of the steps: durations 1, 2, 1 give 0, 1, 3, 4, and the last entry
    // is the loop's length.
    int prefix[kArpSteps + 1] = {};
    for (int j = 0; j < loopLength; ++j)
        prefix[j + 1] = prefix[j] + ArpeggiatorOrder::durationOf(p.steps[j].duration);
    const int total = prefix[loopLength];

    // Steps elapsed since the loop's reference: beats times steps per beat, at a usable tempo.
    const double tempo = usableTempo(inContext->tempo);
    const double sync = kSwingNotesPerQuarter[std::clamp(p.arpSync, 0, 16)]; // steps per quarter note
    const double beatsInBlock = 16.0 * inCount * inContext->inverseSampleRateD * tempo / 60.0;
    double elapsed = inContext->position - arp.reference;
    const int swingIndex = inContext->swingRateIndex;
    if (inContext->swingAmount > 0.0f && swingIndex >= 0 && swingIndex < kSwingRateCount) {
        const double swingStepsInBlock = beatsInBlock * kSwingNotesPerQuarter[swingIndex];
        double m = swingStepsInBlock > 0.0 ? (inContext->swingPhase - inContext->warpedSwingPhase) * 2.0 *
                                                 beatsInBlock / swingStepsInBlock
                                           : 0.0;
        if (!std::isfinite(m))
            m = 0.0;
        if (m > 1.0)
            m -= std::floor(m);
        elapsed = std::max(0.0, elapsed - m);
    }
    if (!std::isfinite(elapsed))
        elapsed = 0.0;
    const double elapsedSteps = elapsed * sync;
    // Wraps into the loop: 9.5 steps elapsed with a total of 4 leaves 1.5.
    double pos = elapsedSteps - std::trunc(elapsedSteps / total) * total;
    int i = 0;
    // The negated comparison is also true for NaN, so such a position runs off the end and falls
    // back to step 0 below.
    while (i < loopLength && !(pos < prefix[i + 1]))
        ++i;
    if (i >= loopLength)
        i = 0;
    pos -= prefix[i];
    const double phase =
        pos * ArpeggiatorOrder::kPhaseSpeed[ArpeggiatorOrder::durationOf(p.steps[i].duration)];

    // A value of 1 or more marks a step start. A one-step loop never changes i, so there a falling
    // phase shows the wrap: 0.95 then 0.05 gives 1.05.
    double o = phase;
    if (i != arp.step) {
        o = phase + 1.0;
        arp.step = i;
    } else if (loopLength == 1 && phase < arp.phase) {
        o = phase + 1.0;
    }

    bool restart = false;
    myScheduler->drainBlock(static_cast<unsigned>(inCount * kChunkSamples), [&](const NoteNode *record) {
        if (record->velocity > 0) {
            span.state->voiceStarted = 1;
            // Tested before the key is inserted, so it is true only for the first key of a phrase.
            // That key moves the reference to the current position and sets o to 1, so step 0
            // plays in this block.
            if (arp.heldCount == 0) {
                restart = true;
                arp.octave = -1;
                arp.stepCounter = 0;
                arp.reference = inContext->position;
                arp.step = 0;
                e = 0;
                gateIndex = 0;
                g = ArpeggiatorOrder::kGateLengths[0];
                span.tied = false;
                o = 1.0;
            }
            ArpeggiatorOrder::insertHeld(arp.notes, arp.heldCount, p.arpOrder,
                                         {record->key, record->velocity, record->voice}, false);
            // arp.phase is still the previous block's here, as it is stored only after the step
            // has played.
            records.join(arp, p.steps[e], p.arpOctave, g > arp.phase, span.last, record->key,
                         record->velocity);
        } else {
            ArpeggiatorOrder::removeHeld(arp.notes, arp.heldCount, record->voice);
            if (arp.heldCount == 0)
                g = 0.25;
        }
    });

    // Must come before playStep, or the new step's notes would be released along with the old
    // ones.
    if (o > g || arp.heldCount == 0)
        records.releaseAll();

    if (o >= 1.0) {
        if (restart) {
            arp.stepCounter = 0;
            notifyMessage(AM_Message_FirstVoiceStarted);
        } else {
            // The song position decides only when a step starts; this counter decides which step
            // it is.
            ++arp.stepCounter;
        }
        const int s = arp.stepCounter % loopLength;
        // The "ArRun" meter, which others read.
        std::atomic_ref<float>(p.arpRunning).store(float(s), std::memory_order_relaxed);
        o -= 1.0;
        const ArpStepParams &step = p.steps[s];
        // The tie comes from the gate of the step that is ending, read before the counter moved
        // on.
        if (records.playStep(arp, step, p.arpLoop, p.arpOctave, p.voices, span.tied && !restart, span.last,
                             [&](int v) {
                                 voiceBroken(v);
                                 sendVoiceEventTo(inContext, v, VoiceEvent::kSteal, 0.0f, 0.0f);
                             })) {
            arp.modA = step.modA / 100.0f;
            arp.modB = step.modB / 100.0f;
        }
    }
    arp.phase = o;

    // The step modulation holds its value from one step start to the next.
    const int first = p.firstOutput;
    // Both rows must exist: a first output of 10 writes rows 15 and 16, so it needs at least 17
    // rows.
    if (inContext->controlValues && first > 0 && first + 6 < inContext->controlRowCount) {
        std::fill_n(inContext->controlValues + (first + 5) * kControlValuesPerBlock, kControlValuesPerBlock,
                    arp.modA);
        std::fill_n(inContext->controlValues + (first + 6) * kControlValuesPerBlock, kControlValuesPerBlock,
                    arp.modB);
        if (inContext->rowMarks)
            inContext->rowMarks[first + 5] = inContext->rowMarks[first + 6] = 1;
    }

    voicePass(span, &carryOutArp, false);
}
