#pragma once
// What both reverbs do per sample with a delay line: a crossfaded read through the line's own
// reader and the call's tap, and a DC-blocked, level-guarded write. The line and tap fields are
// copied into a local record for the call so that the loop keeps them in registers instead of
// reloading them after every buffer write. All taps of a call start at fade 0 and advance by 1/N
// per read, so one fade value serves every line.

#include <bit>
#include <cstdint>
#include <cstring>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_DelayLine.h"

struct ReverbLineRun {
    float *buffer;
    uint32_t mask;
    uint32_t oldIndex, newIndex, writeIndex;
    float oldIn, oldOut, oldCoef;
    float newIn, newOut, newCoef;
    float dcIn, dcOut;
    float gain, gainStep; // write gain at fade 0 and its change up to fade 1
    float energy;

    void begin(const AM_DelayLine &inLine, const AM_DelayTap &inTap) {
        buffer = inLine.buffer;
        mask = inLine.mask;
        oldIndex = inLine.readIndex;
        newIndex = inTap.readIndex;
        writeIndex = inLine.writeIndex;
        oldIn = inLine.lastInput;
        oldOut = inLine.lastOutput;
        oldCoef = inLine.allpassCoef;
        newIn = inTap.lastInput;
        newOut = inTap.lastOutput;
        newCoef = inTap.allpassCoef;
        dcIn = inLine.dcLastInput;
        dcOut = inLine.dcOutput;
        gain = inLine.gain;
        gainStep = inTap.gainTarget - inLine.gain;
        energy = inTap.energy;
    }
    // begin() with the line's own reader as the tap (a delay that stands still: a fresh tap, energy 0),
    // the write gain going to inGainTarget. Both readers start together (readersTogether()).
    void beginOnReader(const AM_DelayLine &inLine, float inGainTarget) {
        begin(inLine, {inLine.lastInput, inLine.lastOutput, inLine.allpassCoef, 0.0f, 0.0f, 0.0f,
                       inGainTarget, inLine.readIndex});
    }
    // Before AM_DelayLine::storeTap.
    void end(AM_DelayLine &ioLine, AM_DelayTap &ioTap, float inFade) const {
        ioLine.readIndex = oldIndex;
        ioLine.writeIndex = writeIndex;
        ioLine.lastInput = oldIn;
        ioLine.lastOutput = oldOut;
        ioLine.dcLastInput = dcIn;
        ioLine.dcOutput = dcOut;
        ioTap.readIndex = newIndex;
        ioTap.lastInput = newIn;
        ioTap.lastOutput = newOut;
        ioTap.energy = energy;
        ioTap.fade = inFade;
    }

    // One reader's sample through its all-pass; the reader moves on.
    float step(uint32_t &ioIndex, float &ioIn, float &ioOut, float inCoef) const {
        const uint32_t p = ioIndex & mask;
        const float x = buffer[p];
        const float y = (x - ioOut) * inCoef + ioIn;
        ioIn = x;
        ioOut = y;
        ioIndex = p + 1;
        return y;
    }
    // Old reader, new reader, crossfaded by the fade before this sample's advance.
    float read(float inFade) {
        const float y = step(oldIndex, oldIn, oldOut, oldCoef);
        const float y2 = step(newIndex, newIn, newOut, newCoef);
        return y + (y2 - y) * inFade;
    }
    // Both readers in the same place with the same state: they give the same value at every
    // sample of the call, so one reader serves for both.
    bool readersTogether() const {
        return oldIndex == newIndex && std::bit_cast<uint32_t>(oldIn) == std::bit_cast<uint32_t>(newIn) &&
               std::bit_cast<uint32_t>(oldOut) == std::bit_cast<uint32_t>(newOut) &&
               std::bit_cast<uint32_t>(oldCoef) == std::bit_cast<uint32_t>(newCoef);
    }
    // read() while readersTogether() holds: the crossfade of a value with itself, taken as read()
    // takes it. The new reader catches up in joinReaders().
    float readTogether(float inFade) {
        const float y = step(oldIndex, oldIn, oldOut, oldCoef);
        return y + (y - y) * inFade;
    }
    void joinReaders() {
        newIndex = oldIndex;
        newIn = oldIn;
        newOut = oldOut;
    }
    // The write gain is 1 from the first sample to the last: 1 + 0 * fade is 1 for any fade in [0, 1].
    bool unityGain() const { return gain == 1.0f && gainStep == 0.0f; }
    // inFade is the fade after this sample's advance; inDcCoef the DC blocker's pole. Unity: while
    // unityGain() holds, v times the gain is v to the bit and the product is skipped.
    template <bool Unity = false> void write(float inValue, float inDcCoef, float inFade) {
        const uint32_t w = writeIndex & mask;
        const float v = (inValue - dcIn) + inDcCoef * dcOut;
        dcIn = inValue;
        dcOut = v;
        if constexpr (Unity)
            buffer[w] = v;
        else
            buffer[w] = v * (gain + gainStep * inFade);
        writeIndex = w + 1;
        energy += v * v;
    }
};

// A nested all-pass stage: outer line O whose delay holds an inner all-pass on line I; dO and dI
// were read at the start of the sample. Gives the stage's output; outInner and outOuter are what
// the two lines are to be written.
inline float reverbAllpassStage(float inDO, float inDI, float inCoef, float inX, float &outInner,
                                float &outOuter) {
    const float w = inDO - inCoef * inDI;
    const float u = inDI + inCoef * w;
    const float v = inX - inCoef * u;
    outInner = w;
    outOuter = v;
    return u + inCoef * v;
}

// The per-sample work of lines side by side, one per lane, written once for every vector width: V
// holds four lines (Float4) or eight (Float8, the grid reverb's AVX2 copy), each lane the operations
// of ReverbLineRun in the same order, so every width gives the same bits. Both readers of each lane
// are first-order all-passes crossfaded from the old to the new; a write goes through the DC blocker
// and the write gain.
template <class V> struct QuadRun {
    V oldIn, oldOut, oldCoef, newIn, newOut, newCoef, dcIn, dcOut, gain, gainStep, energy;

    // One all-pass step over sample inX (also the new readers' warm-up).
    [[gnu::always_inline]] static void allpass(V inX, V inCoef, V &ioIn, V &ioOut) {
        const V y = (inX - ioOut) * inCoef + ioIn;
        ioIn = inX;
        ioOut = y;
    }
    // The crossfaded reads of one sample from both readers' raw samples.
    [[gnu::always_inline]] V readPair(V inOld, V inNew, V inFade) {
        allpass(inOld, oldCoef, oldIn, oldOut);
        allpass(inNew, newCoef, newIn, newOut);
        return oldOut + (newOut - oldOut) * inFade;
    }
    // What one sample's write stores. Unity: every lane's write gain stays 1 through the call, so v
    // times it is v to the bit and the product is skipped.
    template <bool Unity> [[gnu::always_inline]] V written(V inValue, V inDc, V inFade) {
        const V v = inValue - dcIn + inDc * dcOut;
        dcIn = inValue;
        dcOut = v;
        energy = energy + v * v;
        if constexpr (Unity)
            return v;
        else
            return v * (gain + gainStep * inFade);
    }
    // The level that follows what the call wrote (inScale 1/n), before its flush.
    [[gnu::always_inline]] V levelAfter(V inLevel, float inScale) const {
        V meanSquare = energy * V(inScale);
        meanSquare = select(meanSquare >= V::zero(), meanSquare, V::zero());
        return (inLevel + (sqrt(meanSquare) - inLevel) * V(0.01f)) * V(0.999f);
    }
};

// The stereo pair of a call: input and output channel pairs, 16 samples per chunk.
struct ReverbStereoIO {
    const float *inL, *inR;
    float *outL, *outR;
    int samples;
    bool separate; // output pair differs from the input pair

    ReverbStereoIO(const int *inStart, const int *inCount, const ModuleProcessContext *inEntry,
                   AM_RenderContext *inContext) {
        float *pool = inContext->audioPool;
        const int offset = kChunkSamples * *inStart;
        float *in = pool + kBlockSamples * inEntry->inputChannel + offset;
        float *out = pool + kBlockSamples * inEntry->outputChannel + offset;
        inL = in;
        inR = in + kBlockSamples;
        outL = out;
        outR = out + kBlockSamples;
        samples = kChunkSamples * *inCount;
        separate = inEntry->inputChannel != inEntry->outputChannel;
    }
    // Pairs one channel apart overlap: copy the channel that is read later first.
    void passThrough() const {
        if (!separate)
            return;
        const size_t bytes = sizeof(float) * size_t(samples);
        if (outL > inL) {
            std::memmove(outR, inR, bytes);
            std::memmove(outL, inL, bytes);
        } else {
            std::memmove(outL, inL, bytes);
            std::memmove(outR, inR, bytes);
        }
    }
    void silence() const {
        if (!separate)
            return;
        std::memset(outL, 0, sizeof(float) * size_t(samples));
        std::memset(outR, 0, sizeof(float) * size_t(samples));
    }
};
