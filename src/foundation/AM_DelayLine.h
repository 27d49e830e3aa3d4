#pragma once
// Delay lines whose delay time changes without jumps: each processing call prepares a second
// reader (AM_DelayTap) at the new position with a warmed-up first-order all-pass interpolator; the
// module crossfades from the line's reader to the tap over the call, then storeTap makes the tap
// the line's reader. The kit also keeps a smoothed level of what is written, from which the next
// call derives a write gain that holds a feedback loop's level near 1.
//
// Per sample, the module itself: reads the line's reader and the tap through their all-passes
// (y = (x - lastOutput) * allpassCoef + lastInput), outputs y + (y2 - y) * fade, grows fade by 1/N,
// writes v times the gain moving from the line's gain to the tap's gainTarget at writeIndex & mask,
// and adds v * v to the tap's energy.

#include <cstdint>

// A plain record inside the owning module's data block. The owner allocates the buffer (a power of
// two of floats), zeroes the record and sets mask, maxDelay (size - 3) and minDelay (2).
struct AM_DelayLine {
    float lastInput;   // the line's reader: last buffer value it took
    float lastOutput;  // the line's reader: last interpolated output
    float dcLastInput; // owner state (the delay's DC blocker), cleared on reset
    float dcOutput;
    float allpassCoef;  // the line's reader
    float gain;         // gain applied to what is written; 1 after a reset
    float level;        // smoothed RMS of what is written; 1 after a reset
    float delaySamples; // last delay set, minus 0.3
    float period;       // last delay set in seconds, to detect a change
    float maxDelay;     // in samples, set by the owner
    float minDelay;
    std::uint32_t writeIndex; // masked by the owner before use
    std::uint32_t readIndex;  // the line's reader
    std::uint32_t mask;       // buffer size - 1
    float *buffer;            // owned by the module

    // Delay = *inMilliseconds * 0.001 * inFactor seconds, at least 0.1 ms.
    static void setDelayMs(AM_DelayLine *ioLine, struct AM_DelayTap *outTap, const float *inMilliseconds,
                           float inFactor, float inSampleRate, int inReset);
    // Delay = inFactor periods of NoteToFrequency(*inNote) (note 69 = 110 Hz); reads one sample
    // further back than setDelayMs for the same delay.
    static void setDelayFromNote(AM_DelayLine *ioLine, struct AM_DelayTap *outTap, const float *inNote,
                                 float inFactor, float inSampleRate, int inReset);
    // After the call's samples; *inScale is 1 / samples of the call.
    static void storeTap(AM_DelayLine *ioLine, struct AM_DelayTap *ioTap, const float *inScale);
};

// The per-call reader a module keeps on its stack.
struct AM_DelayTap {
    float lastInput;
    float lastOutput;
    float allpassCoef;
    float fade;       // 0 at the start of the call: all line reader
    float energy;     // sum of squares of what the call wrote
    float rms;        // set by storeTap
    float gainTarget; // write gain to reach by the end of the call
    std::uint32_t readIndex;
};

static_assert(sizeof(float) == 4 && sizeof(AM_DelayTap) == 32, "the tap is eight 32-bit fields");
