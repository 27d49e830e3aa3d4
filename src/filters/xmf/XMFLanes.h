#pragma once
// The cross-modulation filter's voice-lane ladder, apart from its set-up so that it can be compiled
// three times: for SSE2 (a pair of four-voice registers per step), for AVX2 (one eight-float
// register, a second copy chosen once at load where the processor has it) and, for the pair form,
// for AVX-512 (two groups' blocks in one sixteen-float register, chosen the same way).
//
// The one-voice ladder keeps four lanes in a vector: the first filter's left and right, the second
// filter's left and right. Here every such lane c is four floats, voice k in float k, and a vector
// of the copy holds two of them side by side (c = 0 and 1, or 2 and 3), so one step takes eight
// one-voice lanes. Each lane does the one-voice form's float operations in its order (no fused
// multiply-add: the build keeps -ffp-contract=off), so both copies give each voice that form's
// output and state to the bit.
//
// Everything here is a template over an operations type of the including file's own (an anonymous
// namespace), so the two copies share no compiled function.

#include "AudioModulesFrame/modules/AM_RenderContext.h"

class KernelWidths;

// Slots of the ladder vectors, the one-voice form's and the lanes' alike: the input stage's output,
// s1, y1 .. s4, y4, s4 of the frame before, the mix.
namespace XMFLadder {
constexpr int kInput = 0;
constexpr int kS1 = 1, kY1 = 2, kS2 = 3, kY2 = 4, kS3 = 5, kY3 = 6, kS4 = 7, kY4 = 8;
constexpr int kS4Previous = 9;
constexpr int kMix = 10;
constexpr int kCount = 11;
} // namespace XMFLadder

namespace XMFLanes {

using namespace XMFLadder;

// The saturation curves a stage may take.
enum class Curve { kSeries, kRational, kBiased, kQuadratic, kFold };

// Where the output gain meets the mix.
enum class OutputStage {
    kSeriesOnDrive, // outGain * series(drive * mix), the mix scaled at the next frame
    kPlainAtStart,  // outGain * mix with the next frame's gain
    kPlainAtEnd,    // outGain * mix with the frame's own gain, kept for the next frame
};

// How a driver differs: the five stage curves, whether the coefficients glide across a sample's
// four frames, the output stage and which gains it takes (0: the "XMF" gains, 1: the others').
struct Driver {
    Curve sat[5];
    bool interpolate;
    OutputStage output;
    int gainsOf;
};

// A driver whose five stages take one curve.
constexpr Driver uniformDriver(Curve inCurve, OutputStage inOutput, bool inInterpolate = false,
                               int inGainsOf = 1) {
    return {{inCurve, inCurve, inCurve, inCurve, inCurve}, inInterpolate, inOutput, inGainsOf};
}

// "XMF", "analogue", "biased", "eco", "folded".
constexpr int kDriverCount = 5;
constexpr Driver kDrivers[kDriverCount] = {
    uniformDriver(Curve::kSeries, OutputStage::kSeriesOnDrive, true, 0),
    uniformDriver(Curve::kRational, OutputStage::kPlainAtEnd),
    {{Curve::kBiased, Curve::kBiased, Curve::kQuadratic, Curve::kSeries, Curve::kRational},
     false,
     OutputStage::kPlainAtEnd,
     1},
    uniformDriver(Curve::kQuadratic, OutputStage::kPlainAtEnd),
    uniformDriver(Curve::kFold, OutputStage::kPlainAtStart),
};

enum Routing { kSingle = 0, kSerial = 1, kParallel = 2, kDiffed = 3 };

// A group's ladder for one call; [c][k] is one-voice lane c of voice k. Lanes past the group hold
// zero state and voice 0's numbers, and their output is dropped.
struct Block {
    alignas(32) float ladder[kCount][4][kLaneVoices];
    alignas(32) float poleMix[5][4][kLaneVoices];
    alignas(32) float ramp[4][kLaneVoices]; // resonance, input gain, output gain, output gain
    alignas(32) float rampStep[4][kLaneVoices];
    alignas(32) float drive[kLaneVoices];
    alignas(32) float coefficients[2][kLaneVoices]; // the gliding pair, carried between calls
    alignas(32) float pairs[kBlockSamples][2][kLaneVoices];
    // The oversampled frames in place, two frames a vector: [vector][c][k], c the lanes of the
    // one-voice work vector (frame a left and right, frame b left and right). 32-byte aligned.
    float *frames;
    int frameCount;
};

// The ladder's two copies. Avx2 only where gWidths allows it.
void runSse2(int inDriver, int inRouting, Block &ioBlock);
void runAvx2(int inDriver, int inRouting, Block &ioBlock);
// Two groups' blocks of the same routing and length in one pass, each as runSse2 would leave it.
// Only where gPairWidths allows it.
void runAvx512(int inDriver, int inRouting, Block &ioFirst, Block &ioSecond);

// The copy the voice-lane form runs.
extern KernelWidths gWidths;
// The pair form's way: the lane form a group at a time (its baseline), or the AVX-512 pass.
extern KernelWidths gPairWidths;

// The kernel's reads and writes of one block: Ops::V holds two one-voice lanes of four voices, the
// block's eight floats at a place. A wider V holds several blocks' (the pair form's own access).
//   load(const float *) / store(float *, V)   eight floats at a place of the block, 32-byte aligned
//   storeLow(float *, V)        the low half's four floats
//   twice(const float *)        four floats in both halves
//   frame(i) / storeFrame(i, V) the block's oversampled frame i
template <class Ops> struct OneBlock {
    using V = typename Ops::V;
    Block &block;
    V load(const float *inPlace) const { return Ops::load(inPlace); }
    void store(float *outPlace, V inValue) const { Ops::store(outPlace, inValue); }
    void storeLow(float *outPlace, V inValue) const { Ops::storeLow(outPlace, inValue); }
    V twice(const float *inPlace) const { return Ops::twice(inPlace); }
    V frame(int i) const { return Ops::load(block.frames + 8 * i); }
    void storeFrame(int i, V inValue) const { Ops::store(block.frames + 8 * i, inValue); }
};

// The ladder over the block's frames (Io: OneBlock or the pair form's own). Ops::V:
//   V(float)                         every float the value
//   + - * /                          the processor's operations, float by float
//   Ops::load, store, storeLow, twice   OneBlock's, at an address
//   Ops::lowTwice(V) / highTwice(V)  a block's half in both its halves
//   Ops::min(a, b) / max(a, b)       the processor's: b where a lane holds a NaN
//   Ops::magnitude(V)                the sign bits cleared
//   Ops::allAtMost(V, V)             true when every float of a is <= b's
//   Ops::reciprocalEstimate(V)       the processor's estimate
//   Ops::zero()
template <class Ops> struct Kernel {
    using V = typename Ops::V;

    // NaN takes the upper limit, so a curve never hands a NaN on.
    static V clamp(V x, float inLimit) { return Ops::max(Ops::min(x, V(inLimit)), V(-inLimit)); }
    // The same: within the limits the clamp gives x itself, so when every lane lies there it is
    // left out (a predicted jump).
    static V clampUnlessWithin(V x, float inLimit) {
        if (Ops::allAtMost(Ops::magnitude(x), V(inLimit))) [[likely]]
            return x;
        return clamp(x, inLimit);
    }
    static V series(V inX) {
        const V x = clampUnlessWithin(inX, 1.139f);
        const V x2 = x * x;
        V p = x2 * V(-0.0539682545f) + V(0.13333334f);
        p = x2 * p + V(-0.333333343f);
        p = x2 * p + V(1.0f);
        return x * p;
    }
    // The rational tanh x (27 + x^2) / (27 + 9 x^2) with one Newton step on the estimate.
    static V rational(V inX) {
        const V x = Ops::max(Ops::min(inX, V(3.2825f)), V(-3.2825f));
        const V x2 = x * x;
        const V d = V(9.0f) * x2 + V(27.0f);
        const V q = (V(27.0f) + x2) * x;
        V r = Ops::reciprocalEstimate(d);
        r = r - (r * d - V(1.0f)) * r;
        return q * r;
    }
    static V quadratic(V inX) {
        const V x = clamp(inX, 2.0f);
        const V magnitude = Ops::magnitude(x);
        return x - x * magnitude * V(0.25f);
    }
    static V fold(V inX) {
        const V x = clampUnlessWithin(inX, 2.0f);
        const V x2 = x * x;
        V p = x2 * V(0.1f) + V(-0.8f);
        p = x2 * p + V(1.6f);
        return x * p;
    }
    template <Curve C> static V curve(V x, V inBiasTanh) {
        if constexpr (C == Curve::kSeries)
            return series(x);
        else if constexpr (C == Curve::kRational)
            return rational(x);
        else if constexpr (C == Curve::kBiased)
            return rational(x + V(0.4f)) - inBiasTanh;
        else if constexpr (C == Curve::kQuadratic)
            return quadratic(x);
        else
            return fold(x);
    }

    // A ladder stage in both halves: s moves by g (input - y), its output the curve of s.
    template <Curve C>
    [[gnu::always_inline]] static void stage(V (&ioS)[2], const V (&inY)[2], const V (&g)[2],
                                             const V (&inInput)[2], V (&outN)[2], V inBiasTanh) {
        for (int h = 0; h < 2; ++h) {
            ioS[h] = ioS[h] + g[h] * (inInput[h] - inY[h]);
            outN[h] = curve<C>(ioS[h], inBiasTanh);
        }
    }

    template <int DriverIndex, int Route, class Io> static void run(const Io &inIo) {
        constexpr Driver driver = kDrivers[DriverIndex];
        // The places of the first block; the pair form's access finds the second's at the same ones.
        Block &io = inIo.block;
        // L[f][h]: field f, one-voice lanes 2h and 2h + 1.
        V L[kCount][2], m[5][2];
        for (int f = 0; f < kCount; ++f)
            for (int h = 0; h < 2; ++h)
                L[f][h] = inIo.load(io.ladder[f][2 * h]);
        for (int p = 0; p < 5; ++p)
            for (int h = 0; h < 2; ++h)
                m[p][h] = inIo.load(io.poleMix[p][2 * h]);
        V ramp[4], rampStep[4];
        for (int c = 0; c < 4; ++c) {
            ramp[c] = inIo.twice(io.ramp[c]);
            rampStep[c] = inIo.twice(io.rampStep[c]);
        }
        const V drive = inIo.twice(io.drive);
        const V biasTanh = rational(V(0.4f));
        // Both coefficients of the pair side by side: g0 in the low half, g1 in the high.
        V g01 = inIo.load(io.coefficients[0]), step = Ops::zero(), pair = Ops::zero();

        for (int i = 0; i < io.frameCount; ++i) {
            if ((i & 3) == 0)
                pair = inIo.load(io.pairs[i >> 2][0]);
            if constexpr (driver.interpolate) {
                if ((i & 3) == 0)
                    step = (pair - g01) / V(4.0f);
                g01 = g01 + step;
            } else {
                g01 = pair;
            }
            for (int c = 0; c < 4; ++c)
                ramp[c] = ramp[c] + rampStep[c];
            const V res = ramp[0], inGain = ramp[1], outGain = ramp[2];
            V y[2];
            for (int h = 0; h < 2; ++h) {
                const V mix = L[kMix][h];
                if constexpr (driver.output == OutputStage::kSeriesOnDrive)
                    y[h] = outGain * series(drive * mix);
                else if constexpr (driver.output == OutputStage::kPlainAtStart)
                    y[h] = outGain * mix;
                else
                    y[h] = mix;
            }
            // The frame's left and right in one vector, and the routing's choices among the halves.
            const V x = inIo.frame(i);
            V input[2], g[2], out;
            if constexpr (Route == kSerial) {
                input[0] = x, input[1] = y[0];
                out = y[1];
            } else if constexpr (Route == kParallel) {
                input[0] = x, input[1] = x;
                out = y[0] + y[1];
            } else if constexpr (Route == kDiffed) {
                input[0] = x, input[1] = x;
                out = y[0] - y[1];
            } else {
                input[0] = x, input[1] = Ops::zero(); // lanes 2 and 3 are fed zeros
                out = y[0];
            }
            if constexpr (Route == kSingle) {
                g[0] = g01, g[1] = g01;
            } else {
                g[0] = Ops::lowTwice(g01), g[1] = Ops::highTwice(g01);
            }

            V n0[2], n1[2], n2[2], n3[2], n4[2];
            for (int h = 0; h < 2; ++h)
                n0[h] =
                    curve<driver.sat[0]>(inGain * input[h] - res * (L[kS4][h] + L[kS4Previous][h]), biasTanh);
            stage<driver.sat[1]>(L[kS1], L[kY1], g, n0, n1, biasTanh);
            stage<driver.sat[2]>(L[kS2], L[kY2], g, n1, n2, biasTanh);
            stage<driver.sat[3]>(L[kS3], L[kY3], g, n2, n3, biasTanh);
            for (int h = 0; h < 2; ++h)
                L[kS4Previous][h] = L[kS4][h];
            stage<driver.sat[4]>(L[kS4], L[kY4], g, n3, n4, biasTanh);
            for (int h = 0; h < 2; ++h) {
                // The first four taps enter one frame old, the last one new.
                V mix = m[0][h] * L[kInput][h] + m[1][h] * L[kY1][h] + m[2][h] * L[kY2][h] +
                        m[3][h] * L[kY3][h] + m[4][h] * n4[h];
                if constexpr (driver.output == OutputStage::kPlainAtEnd)
                    mix = outGain * mix;
                L[kMix][h] = mix;
                L[kInput][h] = n0[h], L[kY1][h] = n1[h], L[kY2][h] = n2[h], L[kY3][h] = n3[h];
                L[kY4][h] = n4[h];
            }
            inIo.storeFrame(i, out);
        }

        for (int f = 0; f < kCount; ++f)
            for (int h = 0; h < 2; ++h)
                inIo.store(io.ladder[f][2 * h], L[f][h]);
        for (int c = 0; c < 4; ++c)
            inIo.storeLow(io.ramp[c], ramp[c]);
        inIo.store(io.coefficients[0], g01);
    }

    // The ladder of driver inDriver (outside 1..4: "XMF") in routing inRouting (outside 1..3: single).
    template <class Io> static void runDriver(int inDriver, int inRouting, const Io &io) {
        using Run = void (*)(const Io &);
        static constexpr Run kRuns[kDriverCount][4] = {
            {&run<0, kSingle>, &run<0, kSerial>, &run<0, kParallel>, &run<0, kDiffed>},
            {&run<1, kSingle>, &run<1, kSerial>, &run<1, kParallel>, &run<1, kDiffed>},
            {&run<2, kSingle>, &run<2, kSerial>, &run<2, kParallel>, &run<2, kDiffed>},
            {&run<3, kSingle>, &run<3, kSerial>, &run<3, kParallel>, &run<3, kDiffed>},
            {&run<4, kSingle>, &run<4, kSerial>, &run<4, kParallel>, &run<4, kDiffed>},
        };
        const int driver = inDriver > 0 && inDriver < kDriverCount ? inDriver : 0;
        kRuns[driver][inRouting >= kSerial && inRouting <= kDiffed ? inRouting : kSingle](io);
    }
};

} // namespace XMFLanes
