// The voice circuit's arpeggiator mode: held keys played step by step, locked to the host's tempo
// and song position, with swing, per-step gate, transpose, voice count, duration and note control.

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/circuits/ArpeggiatorOrder.h"
#include "voices/circuits/VoiceCircuitSpan.h"

// Inserts a held note in order (as played or by key); one that would land past the last place is
// dropped.
static void insertArpNote(ArpState &ioArp, int inOrder, const ArpNote &inNote) {
    int count = std::clamp(ioArp.heldCount, 0, kArpSteps);
    if (inOrder == 1) { // as played
        if (count >= kArpSteps)
            return;
        ioArp.notes[count] = inNote;
        ioArp.heldCount = count + 1;
        return;
    }
    int at = 0;
    while (at < count && ioArp.notes[at].key <= inNote.key)
        ++at;
    if (at >= kArpSteps)
        return;
    const int keep = std::min(count, kArpSteps - 1);
    for (int i = keep; i > at; --i)
        ioArp.notes[i] = ioArp.notes[i - 1];
    ioArp.notes[at] = inNote;
    ioArp.heldCount = keep + 1;
}

void AM_VoiceCircuitKestrel::carryOutArp(AM_VoiceCircuitKestrel &ioSelf, Span &ioSpan, int inVoice,
                                         int inEventStep) {
    VoiceRecord &r = ioSelf.voice(inVoice);
    const VoiceCircuitParams &p = *ioSpan.params;
    if (r.noteVelocity == 0) {
        if (r.state != 0) {
            ioSelf.releaseVoice(ioSpan, inVoice);
            if (ioSpan.state->arp.heldCount == 0)
                ioSelf.notifyMessage(AM_Message_LastVoiceStopped);
        }
        return;
    }
    if (r.state == 1 && !ioSpan.tied) {
        r.state = 2;
        ioSelf.sendVoiceEventTo(ioSpan.context, inVoice, VoiceEvent::kSteal, r.velocity, r.pitch);
        VoiceArithmetic::fadeStolen(r);
        r.nextEventStep = inEventStep + VoiceArithmetic::kStealDelay;
        return;
    }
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
    const int voices = myMaxVoices;
    const int loopLength = std::clamp(p.arpLoopLength, 1, kArpSteps);

    int e = arp.stepCounter % loopLength;
    if (e < 0)
        e += loopLength;
    int gateIndex = std::clamp(p.steps[e].gate, 0, ArpeggiatorOrder::kTieGate);
    double g = ArpeggiatorOrder::kGateLengths[gateIndex];
    span.tied = gateIndex == ArpeggiatorOrder::kTieGate;

    if (inContext->position < arp.reference)
        arp.reference = inContext->position;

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
    double pos = elapsedSteps - std::trunc(elapsedSteps / total) * total;
    int i = 0;
    while (i < loopLength && !(pos < prefix[i + 1]))
        ++i;
    if (i >= loopLength)
        i = 0;
    pos -= prefix[i];
    const double phase =
        pos * ArpeggiatorOrder::kPhaseSpeed[ArpeggiatorOrder::durationOf(p.steps[i].duration)];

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
            insertArpNote(arp, p.arpOrder, {record->key, record->velocity, record->voice});
            const ArpStepParams &step = p.steps[e];
            if (g > arp.phase && arp.notesStarted < step.voices) {
                for (int k = 0; k < voices; ++k) {
                    const int v = (span.last + k) % voices;
                    VoiceRecord &r = voice(v);
                    if (r.state != 0 || r.noteVelocity != 0)
                        continue;
                    r.key = r.key2 = record->key + step.transpose +
                                     12 * ArpeggiatorOrder::octaveOf(arp.octave, p.arpOctave);
                    r.noteVelocity = record->velocity;
                    r.nextEventStep = 0;
                    span.last = v;
                    ++arp.notesStarted;
                    break;
                }
            }
        } else {
            int count = std::clamp(arp.heldCount, 0, kArpSteps);
            for (int k = count - 1; k >= 0; --k)
                if (arp.notes[k].id == record->voice) {
                    for (int m = k; m + 1 < count; ++m)
                        arp.notes[m] = arp.notes[m + 1];
                    --count;
                }
            arp.heldCount = count;
            if (count == 0)
                g = 0.25;
        }
    });

    if (o > g || arp.heldCount == 0)
        for (int v = 0; v < voices; ++v) {
            VoiceRecord &r = voice(v);
            if (r.state != 0 && r.noteVelocity > 0) {
                r.noteVelocity = 0;
                r.nextEventStep = 0;
            }
        }

    if (o >= 1.0) {
        if (restart) {
            arp.stepCounter = 0;
            notifyMessage(AM_Message_FirstVoiceStarted);
        } else {
            ++arp.stepCounter;
        }
        const int s = arp.stepCounter % loopLength;
        // The "ArRun" meter, which others read.
        std::atomic_ref<float>(p.arpRunning).store(float(s), std::memory_order_relaxed);
        o -= 1.0;
        const int held = std::clamp(arp.heldCount, 0, kArpSteps);
        if (held > 0) {
            const ArpStepParams &step = p.steps[s];
            ArpeggiatorOrder::applyStepControl(arp.notePos, step.control, held);
            const int a = ArpeggiatorOrder::noteIndex(arp.notePos, arp.octave, p.arpLoop, held);
            arp.octave = std::max(0, arp.octave);
            const int octave = ArpeggiatorOrder::octaveOf(arp.octave, p.arpOctave);
            arp.modA = step.modA / 100.0f;
            arp.modB = step.modB / 100.0f;
            const int c = std::min(held, std::max(step.voices, 0));
            int first = span.last + 1;
            if (span.tied && !restart) {
                first -= std::min(arp.notesStarted, c);
                while (first < 0)
                    first += voices;
            }
            arp.notesStarted = c;
            first %= voices;
            for (int k = 0; k < c; ++k) {
                const ArpNote &note = arp.notes[(a + k) % held];
                VoiceRecord &r = voice(first);
                r.key = r.key2 = 12 * octave + note.key + step.transpose;
                r.noteVelocity = note.velocity;
                r.nextEventStep = 0;
                span.last = first;
                first = (first + 1) % voices;
            }
            // Fewer voices: the voices after the newest notes fade out.
            const int thin = p.voices <= 0 ? voices - 6 : p.voices == 1 ? (voices - 6) / 2 : 0;
            for (int k = 0; k < thin; ++k) {
                const int v = (first + k) % voices;
                if (voice(v).state == 1) {
                    voiceBroken(v);
                    sendVoiceEventTo(inContext, v, VoiceEvent::kSteal, 0.0f, 0.0f);
                }
            }
        }
    }
    arp.phase = o;

    // The step modulation holds its value from one step start to the next.
    const int first = p.firstOutput;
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
