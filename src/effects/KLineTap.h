#pragma once
// One delay line as the effects use it within a call: the line's stored reader and the call's tap
// are read through their all-pass interpolators and crossfaded, writes pass the line's DC blocker
// and the write gain that moves from the line's gain to the tap's over the call. Per sample the
// effect reads, writes, then advances.

#include <cmath>

#include "foundation/AM_DelayLine.h"

struct KLineTap {
    AM_DelayLine *line;
    AM_DelayTap tap;
    float fadeStep; // 1 / samples of the call

    float read() {
        AM_DelayLine &l = *line;
        std::uint32_t i = l.readIndex & l.mask;
        float x = l.buffer[i];
        const float y = (x - l.lastOutput) * l.allpassCoef + l.lastInput;
        l.lastInput = x;
        l.lastOutput = y;
        l.readIndex = i + 1;
        i = tap.readIndex & l.mask;
        x = l.buffer[i];
        const float y2 = (x - tap.lastOutput) * tap.allpassCoef + tap.lastInput;
        tap.lastInput = x;
        tap.lastOutput = y2;
        tap.readIndex = i + 1;
        return y + (y2 - y) * tap.fade;
    }

    // v through the DC blocker z = (v - previous v) + k * previous z, then the write gain.
    // A value that is not finite is written as silence: it would circulate for ever otherwise.
    void write(float inValue, float inBlocker) {
        AM_DelayLine &l = *line;
        float z = (inValue - l.dcLastInput) + inBlocker * l.dcOutput;
        if (!(std::fabs(z) <= 3.40282347e38f)) {
            z = 0.0f;
            inValue = 0.0f;
        }
        l.dcLastInput = inValue;
        l.dcOutput = z;
        const float gain = l.gain + (tap.gainTarget - l.gain) * tap.fade;
        l.buffer[l.writeIndex & l.mask] = gain * z;
        l.writeIndex += 1;
        tap.energy += z * z;
    }

    void advance() { tap.fade += fadeStep; }

    // After the call: the tap becomes the line's reader.
    void store() { AM_DelayLine::storeTap(line, &tap, &fadeStep); }
};

// Sets up a line record over its share of a lane's memory, everything else zero.
inline void setUpLine(AM_DelayLine *outLine, float *inBuffer, std::uint32_t inSize) {
    *outLine = AM_DelayLine{};
    outLine->buffer = inBuffer;
    outLine->mask = inSize - 1;
    outLine->minDelay = 2.0f;
    outLine->maxDelay = float(inSize - 3);
}
