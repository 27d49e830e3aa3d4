#pragma once
// The order in which an arpeggiator walks its held notes, shared by the synthesizer's voice
// circuit and the minimal circuit: a step's control moves the note position, the loop mode turns
// the position into a held note, and a position past the loop's end starts the next octave.

#include <algorithm>

namespace ArpeggiatorOrder {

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

} // namespace ArpeggiatorOrder
