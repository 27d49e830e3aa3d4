#pragma once
// Up to four delay lines of one lane as the effects run them within a call, one line to a lane of a
// Float4: the line's stored reader and the call's tap are read through their all-pass
// interpolators and crossfaded, writes pass the line's DC blocker and the write gain that moves
// from the line's gain to the tap's over the call. Per sample the effect reads, writes, then
// advances. Each lane runs the operations of one line in the same order, so every line sounds to
// the bit as it would alone; lanes from Lines on hold zeros and touch no memory.

#include <cmath>
#include <cstdint>

#include "foundation/AM_DelayLine.h"
#include "foundation/AM_Simd.h"

template <int Lines> class KLineTaps {
  public:
    using Float4 = AM_simd::Float4;
    static_assert(Lines >= 1 && Lines <= 4);

    // Over the lines and the taps their setDelay call has just prepared, for a call of inSamples.
    KLineTaps(AM_DelayLine *ioLines, AM_DelayTap *ioTaps, int inSamples)
        : myLines(ioLines), myTaps(ioTaps), myStep(1.0f / float(inSamples)), myFadeStep(myStep) {
        for (int k = 0; k < Lines; ++k) {
            myBuffer[k] = ioLines[k].buffer;
            myMask[k] = ioLines[k].mask;
            myLineRead[k] = ioLines[k].readIndex;
            myTapRead[k] = ioTaps[k].readIndex;
            myWrite[k] = ioLines[k].writeIndex;
        }
        myLineIn = lanes([&](int k) { return ioLines[k].lastInput; });
        myLineOut = lanes([&](int k) { return ioLines[k].lastOutput; });
        myLineCoef = lanes([&](int k) { return ioLines[k].allpassCoef; });
        myTapIn = lanes([&](int k) { return ioTaps[k].lastInput; });
        myTapOut = lanes([&](int k) { return ioTaps[k].lastOutput; });
        myTapCoef = lanes([&](int k) { return ioTaps[k].allpassCoef; });
        myFade = lanes([&](int k) { return ioTaps[k].fade; });
        myEnergy = lanes([&](int k) { return ioTaps[k].energy; });
        myDcIn = lanes([&](int k) { return ioLines[k].dcLastInput; });
        myDcOut = lanes([&](int k) { return ioLines[k].dcOutput; });
        myGain = lanes([&](int k) { return ioLines[k].gain; });
        myGainTarget = lanes([&](int k) { return ioTaps[k].gainTarget; });
    }

    Float4 read() {
        const Float4 x = gather(myLineRead);
        const Float4 y = (x - myLineOut) * myLineCoef + myLineIn;
        myLineIn = x;
        myLineOut = y;
        const Float4 x2 = gather(myTapRead);
        const Float4 y2 = (x2 - myTapOut) * myTapCoef + myTapIn;
        myTapIn = x2;
        myTapOut = y2;
        return y + (y2 - y) * myFade;
    }

    // v through the DC blocker z = (v - previous v) + k * previous z, then the write gain.
    // A value that is not finite is written as silence: it would circulate for ever otherwise.
    void write(Float4 inValue, Float4 inBlocker) {
        Float4 z = (inValue - myDcIn) + inBlocker * myDcOut;
        const Float4 finite = abs(z) <= Float4(3.40282347e38f);
        z = z & finite;
        myDcIn = inValue & finite;
        myDcOut = z;
        alignas(16) float written[4];
        ((myGain + (myGainTarget - myGain) * myFade) * z).store(written);
        for (int k = 0; k < Lines; ++k) {
            myBuffer[k][myWrite[k] & myMask[k]] = written[k];
            myWrite[k] += 1;
        }
        myEnergy += z * z;
    }

    void advance() { myFade += myFadeStep; }

    // After the call: the records take the lanes back and each tap becomes its line's reader (so
    // the reader's own state is not kept).
    void store() {
        alignas(16) float tapIn[4], tapOut[4], energy[4], dcIn[4], dcOut[4];
        myTapIn.store(tapIn);
        myTapOut.store(tapOut);
        myEnergy.store(energy);
        myDcIn.store(dcIn);
        myDcOut.store(dcOut);
        for (int k = 0; k < Lines; ++k) {
            AM_DelayLine &l = myLines[k];
            AM_DelayTap &t = myTaps[k];
            l.dcLastInput = dcIn[k];
            l.dcOutput = dcOut[k];
            l.writeIndex = myWrite[k];
            t.lastInput = tapIn[k];
            t.lastOutput = tapOut[k];
            t.readIndex = myTapRead[k];
            t.energy = energy[k];
            AM_DelayLine::storeTap(&l, &t, &myStep);
        }
    }

  private:
    template <class Field> static Float4 lanes(Field inField) {
        return Float4(inField(0), Lines > 1 ? inField(1) : 0.0f, Lines > 2 ? inField(2) : 0.0f,
                      Lines > 3 ? inField(3) : 0.0f);
    }
    // Each line's value at its index, which moves on by one (masked first, as the line keeps it).
    Float4 gather(std::uint32_t *ioIndex) const {
        return lanes([&](int k) {
            const std::uint32_t i = ioIndex[k] & myMask[k];
            ioIndex[k] = i + 1;
            return myBuffer[k][i];
        });
    }

    AM_DelayLine *myLines;
    AM_DelayTap *myTaps;
    float *myBuffer[4] = {};
    std::uint32_t myMask[4] = {}, myLineRead[4] = {}, myTapRead[4] = {}, myWrite[4] = {};
    Float4 myLineIn, myLineOut, myLineCoef, myTapIn, myTapOut, myTapCoef, myFade, myEnergy, myDcIn, myDcOut,
        myGain, myGainTarget;
    float myStep; // 1 / samples of the call
    Float4 myFadeStep;
};

// Sets up a line record over its share of a lane's memory, everything else zero.
inline void setUpLine(AM_DelayLine *outLine, float *inBuffer, std::uint32_t inSize) {
    *outLine = AM_DelayLine{};
    outLine->buffer = inBuffer;
    outLine->mask = inSize - 1;
    outLine->minDelay = 2.0f;
    outLine->maxDelay = float(inSize - 3);
}
