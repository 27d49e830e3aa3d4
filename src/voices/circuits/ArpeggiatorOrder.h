#pragma once
// The order in which an arpeggiator walks its held notes, shared by the synthesizer's voice
// circuit and the minimal circuit: a step's control moves the note position, the loop mode turns
// the position into a held note, and a position past the loop's end starts the next octave. Both
// keep their held notes alike and play a step's notes on their voices alike (ArpVoices).

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

struct ArpNote {
    int32_t key;
    int32_t velocity;
    int32_t id; // the voice the scheduler gave the key; note-offs match by it
};

namespace ArpeggiatorOrder {

constexpr int kHeldNotes = 16;

// A held note's fields, from either circuit's form (the minimal one keeps key, velocity, id in an array).
template <class Note> ArpNote fieldsOf(const Note &inNote) {
    const auto &[key, velocity, id] = inNote;
    return {key, velocity, id};
}

// Takes a held note in order: as played (inOrder 1; a full list takes no more), else before the
// first greater key. The full circuit searches every held note and drops one past the last place;
// the minimal one searches the first fifteen (inFirstFifteen), so such a note takes the last place.
template <class Note>
void insertHeld(Note *ioNotes, int32_t &ioCount, int inOrder, const std::type_identity_t<Note> &inNote,
                bool inFirstFifteen) {
    const int count = std::clamp(ioCount, 0, kHeldNotes);
    int at = count;
    if (inOrder == 1) {
        if (count >= kHeldNotes)
            return;
    } else {
        const int searched = inFirstFifteen ? std::min(count, kHeldNotes - 1) : count;
        at = searched;
        for (int k = 0; k < searched; ++k)
            if (fieldsOf(ioNotes[k]).key > fieldsOf(inNote).key) {
                at = k;
                break;
            }
        if (at >= kHeldNotes)
            return;
    }
    const int kept = std::min(count, kHeldNotes - 1);
    for (int k = kept; k > at; --k)
        ioNotes[k] = ioNotes[k - 1];
    ioNotes[at] = inNote;
    ioCount = kept + 1;
}

// Drops every held note the scheduler's voice inId played.
template <class Note> void removeHeld(Note *ioNotes, int32_t &ioCount, int32_t inId) {
    int count = std::clamp(ioCount, 0, kHeldNotes);
    for (int k = count - 1; k >= 0; --k)
        if (fieldsOf(ioNotes[k]).id == inId) {
            for (int m = k; m + 1 < count; ++m)
                ioNotes[m] = ioNotes[m + 1];
            --count;
        }
    ioCount = count;
}

// Gate length in step units; the last one ties into the next step.
constexpr double kGateLengths[6] = {0.1, 0.25, 0.5, 0.75, 0.99, 1.25};
constexpr int kTieGate = 5;

// A step's length in step units (1..4), and the speed of its phase by length.
inline int durationOf(int inDuration) {
    return std::clamp(inDuration, 1, 4);
}
constexpr double kPhaseSpeed[5] = {1.0, 1.0, 0.5, 1.0 / 3.0, 0.25};

// The octave of a counter within a range of 0..inRange octaves. The remainder takes the sign of
// the counter, as the note that joins right after a restart (counter -1) expects.
inline int octaveOf(int inCounter, int inRange) {
    return inCounter % (std::max(inRange, 0) + 1);
}

// A step's control: 0 the next note, 2 the first, 3 the last, anything else the same.
inline void applyStepControl(int &ioNotePos, int inControl, int inHeld) {
    switch (inControl) {
    case 0:
        ++ioNotePos;
        break;
    case 2:
        ioNotePos = 0;
        break;
    case 3:
        ioNotePos = inHeld - 1;
        break;
    default:
        break;
    }
}

// The held note (0..inHeld-1) the position plays: loop 0 up, 1 down, 2 up and down, 3 down and
// up. A position outside the loop restarts it and counts an octave up.
inline int noteIndex(int &ioNotePos, int &ioOctave, int inLoop, int inHeld) {
    const int q = 2 * inHeld;
    const bool bothWays = inLoop == 2 || inLoop == 3;
    const int wrapAt = bothWays ? q - 2 : inHeld;
    if (ioNotePos >= wrapAt || ioNotePos < 0) {
        ++ioOctave;
        ioNotePos = 0;
    }
    const int pos = ioNotePos;
    int a = pos;
    switch (inLoop) {
    case 1:
        a = inHeld - pos - 1;
        break;
    case 2:
        a = pos >= inHeld ? q - pos - 2 : pos;
        break;
    case 3:
        a = q - pos - 2;
        if (a >= inHeld)
            a = pos;
        break;
    default:
        break;
    }
    return std::clamp(a, 0, inHeld - 1);
}

// A circuit's voice records as its arpeggiator plays them, with the fields of the record's state (0
// idle, 1 sounding, 2 stolen), its next event's step and its two keys.
template <class Record> struct ArpVoices {
    Record *records;
    int count;
    int32_t Record::*state, Record::*nextEvent, Record::*key, Record::*key2;

    // A note for the voice at the block's start.
    void setNote(int inVoice, int inKey, int inVelocity) const {
        auto &r = records[inVoice];
        r.*key = r.*key2 = inKey;
        r.noteVelocity = inVelocity;
        r.*nextEvent = 0;
    }

    // A key played while the running step's gate is open (inOpen) joins the step, when it plays
    // fewer notes than its voices, on the first free voice from ioLast on (then ioLast).
    template <class Arp, class Step>
    void join(Arp &ioArp, const Step &inStep, int inOctaves, bool inOpen, int &ioLast, int inKey,
              int inVelocity) const {
        if (!inOpen || ioArp.notesStarted >= inStep.voices)
            return;
        for (int k = 0; k < count; ++k) {
            const int v = (ioLast + k) % count;
            const auto &r = records[v];
            if (r.*state != 0 || r.noteVelocity != 0)
                continue;
            setNote(v, inKey + inStep.transpose + 12 * octaveOf(ioArp.octave, inOctaves), inVelocity);
            ioLast = v;
            ++ioArp.notesStarted;
            return;
        }
    }

    // Every sounding voice's note ends at the block start.
    void releaseAll() const {
        for (int v = 0; v < count; ++v) {
            auto &r = records[v];
            if (r.*state != 0 && r.noteVelocity > 0) {
                r.noteVelocity = 0;
                r.*nextEvent = 0;
            }
        }
    }

    // A step's notes, when any is held (else false): its control moves the note position, the loop
    // order (inLoop, over inOctaves octaves) picks the first note, and the step's voices notes go
    // to the voices after ioLast (a tied step's to those the step before started); ioLast: the
    // newest. Then, with fewer Voices (inVoices 0 few, 1 medium), the voices after it fade out.
    template <class Arp, class Step, class Steal>
    bool playStep(Arp &ioArp, const Step &inStep, int inLoop, int inOctaves, int inVoices, bool inTied,
                  int &ioLast, Steal &&inSteal) const {
        const int held = std::clamp(ioArp.heldCount, 0, kHeldNotes);
        if (held <= 0)
            return false;
        applyStepControl(ioArp.notePos, inStep.control, held);
        const int from = noteIndex(ioArp.notePos, ioArp.octave, inLoop, held);
        ioArp.octave = std::max(ioArp.octave, 0);
        const int shift = 12 * octaveOf(ioArp.octave, inOctaves) + inStep.transpose;
        const int played = std::min(held, std::max(inStep.voices, 0));
        int first = ioLast + 1;
        if (inTied) {
            first -= std::min(ioArp.notesStarted, played);
            while (first < 0)
                first += count;
        }
        ioArp.notesStarted = played;
        first %= count;
        for (int k = 0; k < played; ++k) {
            const ArpNote note = fieldsOf(ioArp.notes[(from + k) % held]);
            setNote(first, note.key + shift, note.velocity);
            ioLast = first;
            first = (first + 1) % count;
        }
        const int thin = inVoices <= 0 ? count - 6 : inVoices == 1 ? (count - 6) / 2 : 0;
        for (int k = 0; k < thin; ++k) {
            const int v = (first + k) % count;
            if (records[v].*state == 1)
                inSteal(v);
        }
        return true;
    }
};

} // namespace ArpeggiatorOrder
