#pragma once
// Up to four delay lines of one lane as the effects run them within a call, one line to a lane of a
// Float4: the line's stored reader and the call's tap are read through their all-pass
// interpolators and crossfaded, writes pass the line's DC blocker and the write gain that moves
// from the line's gain to the tap's over the call. Per sample the effect reads, writes, then
// advances. Each lane runs the operations of one line in the same order, so every line sounds to
// the bit as it would alone; lanes from Lines on hold zeros and touch no memory. Internal to each
// unit that includes it: the AVX2 copies of the effects compile their own.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "foundation/AM_DelayLine.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

// The leading fields stored together.
static_assert(offsetof(AM_DelayLine, lastOutput) == 4 && offsetof(AM_DelayLine, dcLastInput) == 8 &&
              offsetof(AM_DelayLine, dcOutput) == 12);
static_assert(offsetof(AM_DelayTap, lastOutput) == 4 && offsetof(AM_DelayTap, allpassCoef) == 8 &&
              offsetof(AM_DelayTap, fade) == 12);

namespace {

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
        mySteady = true;
        for (int k = 0; k < Lines; ++k)
            mySteady = mySteady && sameReader(ioLines[k], ioTaps[k]);
    }

    Float4 read() {
        const Float4 x = gather(myLineRead);
        const Float4 y = (x - myLineOut) * myLineCoef + myLineIn;
        myLineIn = x;
        myLineOut = y;
        if (mySteady) // the crossfade with itself, kept for its bits (a signed zero, an infinity)
            return y + (y - y) * myFade;
        const Float4 x2 = gather(myTapRead);
        const Float4 y2 = (x2 - myTapOut) * myTapCoef + myTapIn;
        myTapIn = x2;
        myTapOut = y2;
        return y + (y2 - y) * myFade;
    }

    // v through the DC blocker z = (v - previous v) + k * previous z, then the write gain.
    // A value that is not finite is written as silence: it would circulate for ever otherwise.
    // The test only branches: the next sample's sum starts from z without waiting for it.
    void write(Float4 inValue, Float4 inBlocker) {
        Float4 z = (inValue - myDcIn) + inBlocker * myDcOut;
        const Float4 finite = abs(z) <= Float4(3.40282347e38f);
        if (signBits(finite) != 0xF) [[unlikely]] {
            z = z & finite;
            inValue = inValue & finite;
        }
        myDcIn = inValue;
        myDcOut = z;
        alignas(16) float written[4];
        ((myGain + (myGainTarget - myGain) * myFade) * z).store(written);
        for (int k = 0; k < Lines; ++k)
            myBuffer[k][(myWrite[k] + myDone) & myMask[k]] = written[k];
        myEnergy += z * z;
    }

    void advance() {
        myFade += myFadeStep;
        myDone += 1;
    }

    // After the call: the records take the lanes back and each tap becomes its line's reader. The
    // leading four fields of each record go in one store, which storeTap's loads of them
    // can take straight from the store buffer.
    void store() {
        if (mySteady) {
            myTapIn = myLineIn;
            myTapOut = myLineOut;
            for (int k = 0; k < Lines; ++k)
                myTapRead[k] = myLineRead[k];
        }
        Float4 line[4] = {myLineIn, myLineOut, myDcIn, myDcOut},
               tap[4] = {myTapIn, myTapOut, myTapCoef, myFade};
        AM_simd::transpose4(line[0], line[1], line[2], line[3]);
        AM_simd::transpose4(tap[0], tap[1], tap[2], tap[3]);
        alignas(16) float energy[4];
        myEnergy.store(energy);
        for (int k = 0; k < Lines; ++k) {
            AM_DelayLine &l = myLines[k];
            AM_DelayTap &t = myTaps[k];
            line[k].storeUnaligned(&l.lastInput);
            l.writeIndex = myWrite[k] + myDone;
            tap[k].storeUnaligned(&t.lastInput);
            // The line reads (index & mask) and keeps that plus one.
            if (myDone > 0)
                t.readIndex = ((myTapRead[k] + myDone - 1) & myMask[k]) + 1;
            t.energy = energy[k];
            AM_DelayLine::storeTap(&l, &t, &myStep);
        }
    }

  private:
    // A tap whose delay did not move starts as its line's reader: it reads what the reader reads.
    static bool sameReader(const AM_DelayLine &inLine, const AM_DelayTap &inTap) {
        return inTap.readIndex == inLine.readIndex && AM_math::sameBits(inTap.lastInput, inLine.lastInput) &&
               AM_math::sameBits(inTap.lastOutput, inLine.lastOutput) &&
               AM_math::sameBits(inTap.allpassCoef, inLine.allpassCoef);
    }

    template <class Field> static Float4 lanes(Field inField) {
        return Float4(inField(0), Lines > 1 ? inField(1) : 0.0f, Lines > 2 ? inField(2) : 0.0f,
                      Lines > 3 ? inField(3) : 0.0f);
    }
    // Each line's value this sample from its index at the start of the call.
    Float4 gather(const std::uint32_t *inStart) const {
        return lanes([&](int k) { return myBuffer[k][(inStart[k] + myDone) & myMask[k]]; });
    }

    AM_DelayLine *myLines;
    AM_DelayTap *myTaps;
    float *myBuffer[4] = {};
    // Indices at the start of the call; the samples done since count on from them.
    std::uint32_t myMask[4] = {}, myLineRead[4] = {}, myTapRead[4] = {}, myWrite[4] = {};
    std::uint32_t myDone = 0;
    bool mySteady; // every tap starts as its line's reader: one read gives both
    Float4 myLineIn, myLineOut, myLineCoef, myTapIn, myTapOut, myTapCoef, myFade, myEnergy, myDcIn, myDcOut,
        myGain, myGainTarget;
    float myStep; // 1 / samples of the call
    Float4 myFadeStep;
};

} // namespace

// Sets up a line record over its share of a lane's memory, everything else zero.
inline void setUpLine(AM_DelayLine *outLine, float *inBuffer, std::uint32_t inSize) {
    *outLine = AM_DelayLine{};
    outLine->buffer = inBuffer;
    outLine->mask = inSize - 1;
    outLine->minDelay = 2.0f;
    outLine->maxDelay = float(inSize - 3);
}
