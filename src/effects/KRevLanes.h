#pragma once
// What both compiled copies of the grid reverb's networks share: the quads' runs through a call, the
// call's record, the comb feedback and the diffuser step. The baseline copy lives in KRevNetworks.cpp,
// the AVX2 copy (two quads, or eight samples, to a register) in KRevNetworksWide.cpp.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effects/AM_KRev.h"
#include "effects/ReverbLines.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace KRevLanes {

using AM_simd::Float4;
using AM_simd::Int4;

// The comb lines' base times in milliseconds.
inline constexpr float kCombMs[8] = {27.21951f, 28.97561f, 37.97561f, 40.75610f,
                                     31.14634f, 33.07317f, 34.68293f, 36.36585f};
inline constexpr float kReverbLeft[8] = {0.2f, 0.8f, 0.7f, 0.95f, 0.8f, 0.2f, 0.3f, 0.05f};
inline constexpr float kMetalLeft[8] = {0.05f, 0.3f, 0.7f, 0.95f, 0.2f, 0.8f, 0.2f, 0.8f};
// The right side's weights, 1 - left, taken once (the same IEEE difference as at run time).
constexpr std::array<float, 8> rightOf(const float (&inLeft)[8]) {
    std::array<float, 8> right{};
    for (int k = 0; k < 8; ++k)
        right[size_t(k)] = 1.0f - inLeft[k];
    return right;
}
inline constexpr std::array<float, 8> kReverbRight = rightOf(kReverbLeft), kMetalRight = rightOf(kMetalLeft);

// The taps' fade at each sample of a call of n samples (n a whole number of chunks, up to a block),
// every entry in all four lanes: the running sum of 1/n that the delay-line kit builds one read at a
// time, summed once here instead of in every call (and, as IEEE sums, to the same bits).
struct FadeRamp {
    alignas(16) float at[kBlockSamples + 1][4];
};

inline constexpr uint32_t kMask = uint32_t(kKRevSegment) - 1;
inline constexpr float kMinDelay = 2.5f; // a read stays at least one sample behind the write
inline constexpr float kMaxDelay = float(kKRevSegment - 3);

// Zero, subnormal, infinite and NaN lanes become +0, the frame's rule (as the delay-line kit's flush),
// at every vector width: a lane stays where its exponent field lies strictly between 0 and all ones.
template <class V> [[gnu::always_inline]] inline V flush(V inX) {
    const V mask = V::fromBits(0x7F800000u);
    const V exponent = inX & mask;
    return inX & ((exponent > V::zero()) & (exponent < mask));
}

inline Int4 loadIndices(const uint32_t *inIndices) {
    return Int4::loadUnaligned(inIndices);
}
inline void storeIndices(Int4 inIndices, uint32_t *outIndices) {
    inIndices.storeUnaligned(outIndices);
}

// A quad's new readers as the delay set-up gives them.
struct QuadTap {
    Float4 lastInput, lastOutput, allpassCoef, gainTarget;
    uint32_t readIndex[4];
};

// One quad of lines through a call: both readers and the write of each lane in registers. A
// reader is kept as its distance behind the shared write position, which stays the same through
// the call, so a read needs no index of its own. Reads gather one float per lane; a write is one
// store of the four.
struct LaneQuad : QuadRun<Float4> {
    float *buffer;
    uint32_t oldBack[4], newBack[4]; // position = write position - back
    Float4 gainTarget;               // the tap's, kept for the call's end

    // AM_DelayLine::storeTap for the four lanes: the tap becomes the line's reader, the level
    // follows what the call wrote. inWrite is the write position after the call.
    void end(KRevLineQuad &ioQuad, float inScale, uint32_t inWrite) const {
        storeIndices((Int4(int(inWrite)) - loadIndices(newBack)) & Int4(int(kMask)), ioQuad.readIndex);
        flush(newIn).storeUnaligned(ioQuad.lastInput);
        flush(newOut).storeUnaligned(ioQuad.lastOutput);
        newCoef.storeUnaligned(ioQuad.allpassCoef); // flushed where the tap was set
        flush(gainTarget).storeUnaligned(ioQuad.gain);
        flush(dcIn).storeUnaligned(ioQuad.dcLastInput);
        flush(dcOut).storeUnaligned(ioQuad.dcOutput);
        const Float4 level = Float4::loadUnaligned(ioQuad.level); // flushed where it was stored
        flush(levelAfter(level, inScale)).storeUnaligned(ioQuad.level);
    }
    static Float4 gather(const float *inBuffer, const uint32_t *inBack, uint32_t inWrite) {
        return Float4(inBuffer[4 * ((inWrite - inBack[0]) & kMask)],
                      inBuffer[4 * ((inWrite - inBack[1]) & kMask) + 1],
                      inBuffer[4 * ((inWrite - inBack[2]) & kMask) + 2],
                      inBuffer[4 * ((inWrite - inBack[3]) & kMask) + 3]);
    }
    // The crossfaded reads of one sample; inWrite is this sample's write position.
    Float4 read(Float4 inFade, uint32_t inWrite) {
        const Float4 vx = gather(buffer, oldBack, inWrite), vx2 = gather(buffer, newBack, inWrite);
        return readPair(vx, vx2, inFade);
    }
    // inWrite is the shared write position, already masked.
    template <bool Unity = false> void write(Float4 inValue, Float4 inDc, Float4 inFade, uint32_t inWrite) {
        written<Unity>(inValue, inDc, inFade).storeUnaligned(buffer + 4 * inWrite);
    }
};

// Two quads' new readers (the first quad in lanes 0-3, the second in 4-7) as the passes take them:
// their states, the write gains they lead to, and where both readers of each lane stand (position =
// write position - back). The passes take everything else
// from the lines' own records and store the quads' ends straight back there.
struct alignas(32) PairTap {
    float newIn[8], newOut[8], newCoef[8], gainTarget[8];
    uint32_t oldBack[8], newBack[8];
};

struct KRevCall {
    PairTap taps[2];   // the new readers as the delay set-up leaves them (combs, diffusers)
    LaneQuad quads[4]; // combs 0-3, combs 4-7, diffusers 0-3, diffusers 4-7, only for a call sample by sample
    // Taken where the runs were set up: the least (back - 1) & kMask of any reader (every reader is
    // at least n samples behind the write when this is n - 1 or more; a reader on the write position
    // reads the oldest sample, a whole line behind), and whether both comb quads, and both diffuser
    // quads, write at gain 1 (putTap).
    uint32_t nearest;
    bool combsUnity, diffusersUnity;
    AM_DelayTap pre; // only its write gain target where preStill
    bool preStill;   // the pre-delay's time stood still: its line's reader is the tap
    float gain[8];
    float damp[8];
    float a, oneMinusA, dc;
    float dry, wet, diffFeedback, diffMix;
    float invN;
};

// One side's diffuser: two nested all-pass stages over four line outputs e0..e3 (outer, inner of
// the second stage, outer, inner of the first). Gives the four line inputs in outW and the side's
// output in outY. T is a float (one sample), a Float4 (four samples of the same side) or, in the
// AVX2 copy, eight samples; taken by reference and always inlined, so no 256-bit value crosses the
// boundary of a function compiled for the baseline processor.
template <class T>
[[gnu::always_inline]] inline void diffuse(const T *inE, const T &inF, const T &inX, T *outW, T &outY) {
    const T q3 = inE[2] - inF * inE[3];
    const T y3 = inE[3] + inF * q3;
    const T u2 = inX - inF * y3;
    const T o = y3 + inF * u2;
    const T q1 = inE[0] - inF * inE[1];
    const T y1 = inE[1] + inF * q1;
    const T u0 = o - inF * y1;
    outW[0] = u0;
    outW[1] = q1;
    outW[2] = u2;
    outW[3] = q3;
    outY = y1 + inF * u0;
}

// One step of a comb line's damping low-pass over its fed-back read inComb and the pre-delayed
// input inP, at every vector width.
template <class V>
[[gnu::always_inline]] inline V dampStep(V inDamp, V inGain, V inComb, V inP, V inA, V inOneMinusA) {
    return (inGain * inComb + inP) * inOneMinusA + inDamp * inA;
}

// The comb lines' damped feedback. Reverb: each comb line feeds itself. MetalVerb: one ring,
// downwards (line k takes line k + 1, line 7 takes line 0 inverted), the pre-delayed input entering
// with alternating sign; in lanes the ring is a rotation by one across the two comb quads.
// The ring across the two comb quads (c0-c3, c4-c7): (c1 c2 c3 c4) and (c5 c6 c7 c0).
inline void ringDown(const Float4 *inC, Float4 *outNext) {
    const Float4 a = withFirstOf(inC[0], inC[1]), b = withFirstOf(inC[1], inC[0]);
    outNext[0] = shuffle<1, 2, 3, 0>(a, a);
    outNext[1] = shuffle<1, 2, 3, 0>(b, b);
}

struct CombFeedback {
    Float4 gainA, gainB, a, oneMinusA;
    Float4 dampA, dampB; // the damping low-passes, what the comb lines are written

    template <bool Metal> void step(Float4 inCA, Float4 inCB, float inP) {
        const Float4 vP = inP;
        if constexpr (Metal) {
            // g7 is negated, and x - P is x + (-P) to the bit.
            const Float4 sign(1.0f, -1.0f, 1.0f, -1.0f);
            const Float4 c[2] = {inCA, inCB};
            Float4 next[2];
            ringDown(c, next);
            const Float4 sP = sign * vP;
            dampA = dampStep(dampA, gainA, next[0], sP, a, oneMinusA);
            dampB = dampStep(dampB, gainB, next[1], sP, a, oneMinusA);
        } else {
            dampA = dampStep(dampA, gainA, inCA, vP, a, oneMinusA);
            dampB = dampStep(dampB, gainB, inCB, vP, a, oneMinusA);
        }
    }
};

// What both ways through a call share: the lines, the comb feedback and the constants.
struct NetworkRun {
    ReverbLineRun pre;
    LaneQuad &combA, &combB, &diffA, &diffB;
    uint32_t write; // the shared write position at the start of the call
    CombFeedback feedback;
    Float4 dc;
    const float *left, *right; // output weights of the comb lines
    float wetL = 0.0f, wetR = 0.0f;

    // The quads' runs are the call's, set up with its delays.
    NetworkRun(KRevVoiceState *ioLane, KRevCall &inCall, bool inMetal)
        : combA(inCall.quads[0]), combB(inCall.quads[1]), diffA(inCall.quads[2]), diffB(inCall.quads[3]) {
        if (inCall.preStill)
            pre.beginOnReader(ioLane->preDelayLine, inCall.pre.gainTarget);
        else
            pre.begin(ioLane->preDelayLine, inCall.pre);
        write = ioLane->writeIndex;
        float g[8];
        std::memcpy(g, inCall.gain, sizeof g);
        if (inMetal)
            g[7] = -g[7];
        feedback.gainA = Float4::loadUnaligned(g);
        feedback.gainB = Float4::loadUnaligned(g + 4);
        feedback.dampA = Float4::loadUnaligned(inCall.damp);
        feedback.dampB = Float4::loadUnaligned(inCall.damp + 4);
        feedback.a = inCall.a;
        feedback.oneMinusA = inCall.oneMinusA;
        dc = inCall.dc;
        left = inMetal ? kMetalLeft : kReverbLeft;
        right = inMetal ? kMetalRight.data() : kReverbRight.data();
    }
    // The write position after inSamples samples, as the sample-by-sample loop leaves it.
    uint32_t writeAfter(int inSamples) const {
        return inSamples > 0 ? ((write + uint32_t(inSamples) - 1) & kMask) + 1 : write;
    }
};

// ReverbLineRun::end and then AM_DelayLine::storeTap for the pre-delay line, in one step: the line's
// reader, which storeTap replaces by the tap, is not stored first, and the tap's record is not
// written back. Every field the line keeps comes out as storeTap leaves it (flushed), to the bit.
// The level, period and delay limits are flushed wherever they are stored (the line's set-up, the
// kit's setDelayMs, here) and nothing else writes them, so storeTap's flushes of them change nothing
// and are left out.
inline void storePreDelay(const ReverbLineRun &inRun, const AM_DelayTap &inTap, float inScale,
                          AM_DelayLine &ioLine) {
    static_assert(offsetof(AM_DelayLine, lastInput) == 0 && offsetof(AM_DelayLine, dcOutput) == 12 &&
                  offsetof(AM_DelayLine, allpassCoef) == 16 && offsetof(AM_DelayLine, delaySamples) == 28);
    ioLine.writeIndex = inRun.writeIndex;
    ioLine.readIndex = inRun.newIndex;
    float meanSquare = inRun.energy * inScale;
    if (!(meanSquare >= 0.0f))
        meanSquare = 0.0f;
    const float level = ioLine.level;
    const float newLevel = (level + (sqrtf(meanSquare) - level) * 0.01f) * 0.999f;
    flush(Float4(inRun.newIn, inRun.newOut, inRun.dcIn, inRun.dcOut)).storeUnaligned(&ioLine.lastInput);
    flush(Float4(inRun.newCoef, inTap.gainTarget, newLevel, ioLine.delaySamples))
        .storeUnaligned(&ioLine.allpassCoef);
}

// The AVX2 copy of the delay set-up and the passes (KRevNetworksWide.cpp; the baseline copy is
// SsePasses beside the networks), both over KRevPassBodies.h. The passes run on the lines' records
// and the call's taps, each ending the quads it leaves last: read() the readers of all four
// (inWriteAfter is the write position after the call), writeAll() the comb quads' writes with the
// pre-delay line beside them and the damping states (into the lane), then the diffuser quads'
// writes and the call's last wet pair (into outLastWet). The gains, damping, mix and 1/n come from
// the call's record.
struct AvxPasses {
    // The delay times of all sixteen lines (KRevPassBodies.h: setLineDelays) into the call's taps.
    static void setUp(KRevVoiceState &ioLane, const float *inMs, const float *inFactor, float inRate,
                      int inReset, KRevCall &outCall);
    static void read(KRevLineQuad *ioQuads, const PairTap *inTaps, uint32_t inWrite, uint32_t inWriteAfter,
                     const FadeRamp &inFade, int inSamples, Float4 (*outComb)[kBlockSamples],
                     Float4 (*outDiff)[kBlockSamples]);
    template <bool Metal>
    static void writeAll(const ReverbStereoIO &inIO, const KRevCall &inCall,
                         const Float4 (*inComb)[kBlockSamples], const Float4 (*inDiff)[kBlockSamples],
                         const FadeRamp &inFade, uint32_t inWrite, KRevVoiceState &ioLane, float *outLastWet);
};

} // namespace KRevLanes
