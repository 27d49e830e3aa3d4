#pragma once
// The grid reverb's delay set-up and passes, compiled in both copies: the passes written once over
// the vector type V, Float4 (two registers to a pair of quads, four samples to a register) in
// KRevNetworks.cpp and Float8 (the pair in one register, eight samples) in KRevNetworksWide.cpp.
// Each of those units specialises PairWidth<V> before it instantiates the passes; every lane takes
// the same operations in the same order, so both copies give the same bits. Internal to each unit
// that includes it.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "effects/KRevLanes.h"

namespace KRevLanes {
namespace {

// How a width holds the eight lanes of a pair of quads (the first quad in lanes 0-3):
//   kRegs, kSamples: registers to the eight lanes, samples to a register in the output pass;
//   load / store: four floats of each quad into the registers and back (unaligned);
//   gather: lane l's float at inAt[l][inOffset];
//   join / split: a Float4 of each quad into the registers and back;
//   ring: the comb lines rotated down by one across the eight lanes (line k takes line k + 1);
//   columns: four Float4 rows of a quad as the columns of kSamples samples (each lane a sample);
//   rows: the diffusers' eight columns back to rows; row: sample t's rows out of them;
//   last: the last sample's lane.
template <class V> struct PairWidth;

// The output weights' rows: 0-7 the left side's weight of comb line k in every lane, 8-15 the right's.
template <bool Metal> struct CombWeights {
    alignas(32) static constexpr std::array<std::array<float, 8>, 16> rows = [] {
        std::array<std::array<float, 8>, 16> r{};
        for (size_t k = 0; k < 8; ++k)
            for (size_t l = 0; l < 8; ++l) {
                r[k][l] = Metal ? kMetalLeft[k] : kReverbLeft[k];
                r[8 + k][l] = Metal ? kMetalRight[k] : kReverbRight[k];
            }
        return r;
    }();
};
alignas(32) constexpr float kAlternating[8] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};

[[gnu::always_inline]] inline const float *floats(const Float4 &inRow) {
    return reinterpret_cast<const float *>(&inRow);
}

// Two quads' readers and writes (see LaneQuad), started from the lines' records and the call's tap.
template <class V> struct QuadPair {
    using W = PairWidth<V>;
    static constexpr int R = W::kRegs;
    QuadRun<V> run[R];

    [[gnu::always_inline]] void take(V QuadRun<V>::*outField, const float *inA, const float *inB) {
        V r[R];
        W::load(inA, inB, r);
        for (int k = 0; k < R; ++k)
            run[k].*outField = r[k];
    }
    [[gnu::always_inline]] void put(V QuadRun<V>::*inField, float *outA, float *outB, bool inFlush) const {
        V r[R];
        for (int k = 0; k < R; ++k)
            r[k] = inFlush ? flush(run[k].*inField) : run[k].*inField;
        W::store(r, outA, outB);
    }
    [[gnu::always_inline]] QuadPair(const KRevLineQuad &inA, const KRevLineQuad &inB, const PairTap &inTap) {
        take(&QuadRun<V>::oldIn, inA.lastInput, inB.lastInput);
        take(&QuadRun<V>::oldOut, inA.lastOutput, inB.lastOutput);
        take(&QuadRun<V>::oldCoef, inA.allpassCoef, inB.allpassCoef);
        take(&QuadRun<V>::newIn, inTap.newIn, inTap.newIn + 4);
        take(&QuadRun<V>::newOut, inTap.newOut, inTap.newOut + 4);
        take(&QuadRun<V>::newCoef, inTap.newCoef, inTap.newCoef + 4);
        take(&QuadRun<V>::dcIn, inA.dcLastInput, inB.dcLastInput);
        take(&QuadRun<V>::dcOut, inA.dcOutput, inB.dcOutput);
        take(&QuadRun<V>::gain, inA.gain, inB.gain);
        take(&QuadRun<V>::gainStep, inTap.gainTarget, inTap.gainTarget + 4);
        for (QuadRun<V> &r : run) {
            r.gainStep = r.gainStep - r.gain;
            r.energy = V::zero();
        }
    }
    [[gnu::always_inline]] void readPair(const V *inOld, const V *inNew, V inFade, V *outY) {
        for (int k = 0; k < R; ++k)
            outY[k] = run[k].readPair(inOld[k], inNew[k], inFade);
    }
    // Row inWrite of both quads' buffers.
    template <bool Unity>
    [[gnu::always_inline]] void write(const V *inValue, V inDc, V inFade, float *outA, float *outB,
                                      uint32_t inWrite) {
        V r[R];
        for (int k = 0; k < R; ++k)
            r[k] = run[k].template written<Unity>(inValue[k], inDc, inFade);
        W::store(r, outA + 4 * inWrite, outB + 4 * inWrite);
    }
    // LaneQuad::end's reader part, into the lines' records: the tap becomes the line's reader.
    // inWriteAfter is the write position after the call.
    [[gnu::always_inline]] void endReaders(const PairTap &inTap, uint32_t inWriteAfter, KRevLineQuad &ioA,
                                           KRevLineQuad &ioB) const {
        for (int l = 0; l < 8; ++l)
            (l < 4 ? ioA : ioB).readIndex[l % 4] = (inWriteAfter - inTap.newBack[l]) & kMask;
        put(&QuadRun<V>::newIn, ioA.lastInput, ioB.lastInput, true);
        put(&QuadRun<V>::newOut, ioA.lastOutput, ioB.lastOutput, true);
        put(&QuadRun<V>::newCoef, ioA.allpassCoef, ioB.allpassCoef, false); // flushed where the tap was set
    }
    // LaneQuad::end's write part: the write gains the tap led to, the DC blockers and the levels that
    // follow what the call wrote (inScale 1/n).
    [[gnu::always_inline]] void endWriters(const PairTap &inTap, float inScale, KRevLineQuad &ioA,
                                           KRevLineQuad &ioB) const {
        V target[R], level[R];
        W::load(inTap.gainTarget, inTap.gainTarget + 4, target);
        W::load(ioA.level, ioB.level, level); // flushed where it was stored
        for (int k = 0; k < R; ++k) {
            target[k] = flush(target[k]);
            level[k] = flush(run[k].levelAfter(level[k], inScale));
        }
        W::store(target, ioA.gain, ioB.gain);
        put(&QuadRun<V>::dcIn, ioA.dcLastInput, ioB.dcLastInput, true);
        put(&QuadRun<V>::dcOut, ioA.dcOutput, ioB.dcOutput, true);
        W::store(level, ioA.level, ioB.level);
    }
};

// Where the eight lanes' readers stand: lane l at line position inAt[l] + inSample, as a pointer
// to its sample in its quad's buffer. Gives how many samples follow before one of them wraps.
[[gnu::always_inline]] inline int placeLanes(const KRevLineQuad &inA, const KRevLineQuad &inB,
                                             const uint32_t *inAt, int inSample, const float **outRead) {
    uint32_t furthest = 0;
    for (int l = 0; l < 8; ++l) {
        const uint32_t p = (inAt[l] + uint32_t(inSample)) & kMask;
        outRead[l] = (l < 4 ? inA : inB).buffer + 4 * p + uint32_t(l % 4);
        furthest = std::max(furthest, p);
    }
    return int(uint32_t(kKRevSegment) - furthest);
}

// Where the eight lanes read in a call: the old and new readers' line positions, and whether every
// new reader stands at most a sample from its old one (leaders); then only the reader ahead is
// loaded (leadAt) and the masks tell which lanes take the sample before for their old reader
// (oldMask: the new one is ahead) or their new one (newMask: it is behind).
template <class V> struct LanePlan {
    alignas(32) uint32_t oldAt[8], newAt[8], leadAt[8];
    V oldMask[PairWidth<V>::kRegs], newMask[PairWidth<V>::kRegs];
    bool leaders;
};

// The plan lane by lane, for widths without integer vectors of eight lanes.
template <class V>
[[gnu::always_inline]] inline void planLanes(const PairTap &inTap, uint32_t inWrite, LanePlan<V> &out) {
    alignas(32) float oldTrails[8], newTrails[8];
    bool leaders = true;
    for (int l = 0; l < 8; ++l) {
        out.oldAt[l] = inWrite - inTap.oldBack[l];
        out.newAt[l] = inWrite - inTap.newBack[l];
        const uint32_t step = (inTap.newBack[l] - inTap.oldBack[l]) & kMask;
        const bool ahead = step == kMask, behind = step == 1;
        leaders = leaders && (step == 0 || ahead || behind);
        out.leadAt[l] = ahead ? out.newAt[l] : out.oldAt[l];
        oldTrails[l] = std::bit_cast<float>(ahead ? ~0u : 0u);
        newTrails[l] = std::bit_cast<float>(behind ? ~0u : 0u);
    }
    out.leaders = leaders;
    PairWidth<V>::load(oldTrails, oldTrails + 4, out.oldMask);
    PairWidth<V>::load(newTrails, newTrails + 4, out.newMask);
}

// The reads of two quads over the call, for readers that stay at least the call's length behind
// the write (nothing read is written in the call). Where each lane's new reader stands at most a
// sample from its old one (the delays move slowly, so nearly every call), only the reader ahead is
// loaded and the one behind reads what it read a sample before: the same values, half the loads.
// The quads start as their records and the tap give them, and their readers end there.
template <class V>
[[gnu::always_inline]] inline void readPass(KRevLineQuad &ioA, KRevLineQuad &ioB, const PairTap &inTap,
                                            const FadeRamp &inFade, int inSamples, uint32_t inWrite,
                                            uint32_t inWriteAfter, Float4 *outA, Float4 *outB) {
    using W = PairWidth<V>;
    constexpr int R = W::kRegs;
    QuadPair<V> pair(ioA, ioB, inTap);
    LanePlan<V> plan;
    W::plan(inTap, inWrite, plan);
    const float *read[16];
    V y[R];
    if (plan.leaders) {
        const V *oldMask = plan.oldMask, *newMask = plan.newMask;
        const uint32_t *leadAt = plan.leadAt;
        V previous[R];
        W::place(ioA, ioB, leadAt, -1, read);
        W::gather(read, 0, previous);
        // Sample i from its own loads x and the sample before's.
        const auto led = [&](const V *inBefore, const V *inX, int i) [[gnu::always_inline]] {
            V xOld[R], xNew[R];
            for (int k = 0; k < R; ++k) {
                xOld[k] = select(oldMask[k], inBefore[k], inX[k]);
                xNew[k] = select(newMask[k], inBefore[k], inX[k]);
            }
            pair.readPair(xOld, xNew, V(inFade.at[i][0]), y);
            W::store(y, reinterpret_cast<float *>(&outA[i]), reinterpret_cast<float *>(&outB[i]));
        };
        for (int i = 0; i < inSamples;) {
            const int end = std::min(inSamples, i + W::place(ioA, ioB, leadAt, i, read));
            // Two samples a round, the loads taking turns in x and previous: nothing moves between them.
            for (int j = 0; i < end; ++i, j += 4) {
                V x[R];
                W::gather(read, j, x);
                led(previous, x, i);
                if (++i == end) {
                    std::copy(x, x + R, previous);
                    break;
                }
                j += 4;
                W::gather(read, j, previous);
                led(x, previous, i);
            }
        }
    } else {
        for (int i = 0; i < inSamples;) {
            const int end = std::min({inSamples, i + W::place(ioA, ioB, plan.oldAt, i, read),
                                      i + W::place(ioA, ioB, plan.newAt, i, read + 8)});
            for (int j = 0; i < end; ++i, j += 4) {
                V xOld[R], xNew[R];
                W::gather(read, j, xOld);
                W::gather(read + 8, j, xNew);
                pair.readPair(xOld, xNew, V(inFade.at[i][0]), y);
                W::store(y, reinterpret_cast<float *>(&outA[i]), reinterpret_cast<float *>(&outB[i]));
            }
        }
    }
    pair.endReaders(inTap, inWriteAfter, ioA, ioB);
}

// The comb lines' damped feedback of the call from their reads and the pre-delayed input, written
// into the comb lines; the pre-delay line runs beside it, sample by sample (it may be shorter than
// the call). Reverb: each comb line feeds itself. MetalVerb: one ring, downwards (line 7 takes line
// 0 inverted), the pre-delayed input entering with alternating sign. The gains and the damping
// come from the call's record, and the damping states the call leaves go flushed into
// outDampState. Plain: the comb quads and the pre-delay write at gain 1 through the call and the
// pre-delay's two readers go together, so the pre-delay runs one reader and no gain product.
template <class V, bool Metal, bool Plain>
[[gnu::always_inline]] inline void feedbackPass(const ReverbStereoIO &inIO, const KRevCall &inCall,
                                                const Float4 (*inComb)[kBlockSamples], const FadeRamp &inFade,
                                                uint32_t inWrite, ReverbLineRun &ioPre, KRevLineQuad &ioA,
                                                KRevLineQuad &ioB, float *outDampState) {
    using W = PairWidth<V>;
    constexpr int R = W::kRegs;
    ReverbLineRun pre = ioPre;
    QuadPair<V> pair(ioA, ioB, inCall.taps[0]);
    float g[8];
    std::memcpy(g, inCall.gain, sizeof g);
    if (Metal)
        g[7] = -g[7];
    V gain[R], damp[R];
    W::load(g, g + 4, gain);
    W::load(inCall.damp, inCall.damp + 4, damp);
    const V a(inCall.a), oneMinusA(inCall.oneMinusA), dc(inCall.dc);
    const V sign = V::loadUnaligned(kAlternating);
    float *bufA = ioA.buffer, *bufB = ioB.buffer;
    const float *inL = inIO.inL, *inR = inIO.inR;
    // In locals, or the compiler loads them again after each of the lines' stores.
    const float preDc = inCall.dc;
    const int n = inIO.samples;
    for (int i = 0; i < n; ++i) {
        const float next = inFade.at[i + 1][0];
        const float P = Plain ? pre.readTogether(inFade.at[i][0]) : pre.read(inFade.at[i][0]);
        pre.write<Plain>((inL[i] + inR[i]) * 0.1f, preDc, next);
        V c[R], fed[R];
        W::load(floats(inComb[0][i]), floats(inComb[1][i]), c);
        const V vP(P);
        if constexpr (Metal) {
            W::ring(c, fed);
            const V sP = sign * vP;
            for (int k = 0; k < R; ++k)
                damp[k] = dampStep(damp[k], gain[k], fed[k], sP, a, oneMinusA);
        } else {
            for (int k = 0; k < R; ++k)
                damp[k] = dampStep(damp[k], gain[k], c[k], vP, a, oneMinusA);
        }
        pair.template write<Plain>(damp, dc, V(next), bufA, bufB, (inWrite + uint32_t(i)) & kMask);
    }
    if constexpr (Plain)
        pre.joinReaders();
    ioPre = pre;
    for (int k = 0; k < R; ++k)
        damp[k] = flush(damp[k]);
    W::store(damp, outDampState, outDampState + 4);
    pair.endWriters(inCall.taps[0], inCall.invN, ioA, ioB);
}

// The output sums and both diffusers, kSamples samples to a register (each lane one sample), with
// the diffusers' writes of those samples as soon as their values are there: nothing the call
// reads is written in it. The comb and diffuser reads come in as rows of lines.
template <class V, bool Unity, bool Metal>
[[gnu::always_inline]] inline void outputPass(const ReverbStereoIO &inIO, const KRevCall &inCall,
                                              uint32_t inWrite, const Float4 (*inComb)[kBlockSamples],
                                              const Float4 (*inDiff)[kBlockSamples], const FadeRamp &inFade,
                                              KRevLineQuad &ioA, KRevLineQuad &ioB, float *outLastWet) {
    using W = PairWidth<V>;
    constexpr int R = W::kRegs, S = W::kSamples;
    const V f(inCall.diffFeedback), mix(inCall.diffMix), dry(inCall.dry), wet(inCall.wet), dc(inCall.dc);
    const auto &weights = CombWeights<Metal>::rows;
    QuadPair<V> diffusers(ioA, ioB, inCall.taps[1]);
    float *bufA = ioA.buffer, *bufB = ioB.buffer;
    V wetL = V::zero(), wetR = V::zero();
    for (int i = 0; i < inIO.samples; i += S) {
        V c[8], e[8], u[8];
        W::columns(&inComb[0][i], c);
        W::columns(&inComb[1][i], c + 4);
        W::columns(&inDiff[0][i], e);
        W::columns(&inDiff[1][i], e + 4);
        V SL = V::loadUnaligned(weights[0].data()) * c[0], SR = V::loadUnaligned(weights[8].data()) * c[0];
        for (size_t k = 1; k < 8; ++k) {
            SL = SL + V::loadUnaligned(weights[k].data()) * c[k];
            SR = SR + V::loadUnaligned(weights[8 + k].data()) * c[k];
        }
        V DL, DR;
        diffuse(e, f, SL, u, DL);
        diffuse(e + 4, f, SR, u + 4, DR);
        W::rows(u);
        for (int t = 0; t < S; ++t) {
            V row[R];
            W::row(u, t, row);
            diffusers.template write<Unity>(row, dc, V(inFade.at[i + t + 1][0]), bufA, bufB,
                                            (inWrite + uint32_t(i + t)) & kMask);
        }
        wetL = SL + (DL - SL) * mix;
        wetR = SR + (DR - SR) * mix;
        // Both inputs are loaded before either output is stored: the pairs may share channels.
        const V inL = V::loadUnaligned(inIO.inL + i), inR = V::loadUnaligned(inIO.inR + i);
        (inL * dry + wetL * wet).storeUnaligned(inIO.outL + i);
        (inR * dry + wetR * wet).storeUnaligned(inIO.outR + i);
    }
    diffusers.endWriters(inCall.taps[1], inCall.invN, ioA, ioB);
    outLastWet[0] = W::last(wetL);
    outLastWet[1] = W::last(wetR);
}

// Lane l of the quad's buffer at position inIndex (masked here).
[[gnu::always_inline]] inline float laneSample(const float *inBuffer, uint32_t inIndex, int inLane) {
    return inBuffer[4 * (inIndex & kMask) + uint32_t(inLane)];
}

// AM_DelayLine::setDelayMs for the four lines of a quad, lane by lane the same operations, in three
// steps so that the four quads' warm-ups run side by side: the plan (which lanes moved, where their
// new readers start), the warm-up, and the finish. A lane whose time stands still (and no reset)
// keeps its reader as the call's tap; a reset starts every lane's reader at its delay behind the
// shared write position.
struct QuadDelayPlan {
    Float4 seconds, moved, delay, coef; // delay and coef of the new readers
    Int4 read;                          // their read positions
    bool anyMoved;
};

[[gnu::always_inline]] inline QuadDelayPlan planQuadDelays(const KRevLineQuad &inQuad, uint32_t inWrite,
                                                           const float *inMs, float inFactor, float inRate,
                                                           int inReset) {
    QuadDelayPlan plan;
    Float4 seconds = Float4::loadUnaligned(inMs) * 0.001f * inFactor;
    plan.seconds = select(seconds > 1e-4f, seconds, 1e-4f);
    const Float4 period = Float4::loadUnaligned(inQuad.period);
    plan.moved =
        inReset != 0 ? Float4::fromBits(0xFFFFFFFFu) : (plan.seconds < period) | (plan.seconds > period);
    plan.anyMoved = signBits(plan.moved) != 0;
    if (!plan.anyMoved) {
        plan.delay = plan.coef = 0.0f;
        plan.read = Int4::zero();
        return plan;
    }
    Float4 d = plan.seconds * inRate;
    d = select(d >= kMinDelay, d, kMinDelay);
    d = select(Float4(kMaxDelay) >= d, d, kMaxDelay);
    d = d - 0.3f;
    const Int4 k = Int4::truncated(d) - Int4(1);
    plan.read = (Int4(int(inWrite)) - k) & Int4(int(kMask));
    // p lies in [0.3, 1.3): the all-pass delays low frequencies by about p samples.
    const Float4 p = d - k.toFloat() - 0.7f;
    plan.coef = (Float4(1.0f) - p) / (Float4(1.0f) + p);
    plan.delay = d;
    return plan;
}

// The new readers' all-pass runs over the eight samples before their read positions, per lane, as
// the delay-line kit warms a tap up: both pairs of quads at width V (a quad whose readers stand
// still is warmed too and then left unused). inRow(p, s, out) gives row s (0-9) of pair p, s = 0 at
// ten samples behind the new readers.
template <class V, class Row>
[[gnu::always_inline]] inline void warmUpPairs(const QuadDelayPlan *inPlans, Row inRow, Float4 *outIn,
                                               Float4 *outOut) {
    using W = PairWidth<V>;
    constexpr int R = W::kRegs;
    // One pair after the other: both pairs at once need sixteen readers, which spill, and the
    // all-pass states then go through memory at every step.
    for (int p = 0; p < 2; ++p) {
        V coef[R], in[R], out[R];
        W::join(inPlans[2 * p].coef, inPlans[2 * p + 1].coef, coef);
        inRow(p, 1, in);
        inRow(p, 0, out);
        for (int s = 2; s < 10; ++s) {
            V x[R];
            inRow(p, s, x);
            for (int k = 0; k < R; ++k)
                QuadRun<V>::allpass(x[k], coef[k], in[k], out[k]);
        }
        W::split(in, outIn[2 * p], outIn[2 * p + 1]);
        W::split(out, outOut[2 * p], outOut[2 * p + 1]);
    }
}

// The warm-ups of the four quads. Where no lane's ten samples wrap round the end of its line (all
// but about one call in fifty), each lane reads from one pointer at fixed steps.
template <class V>
[[gnu::always_inline]] inline void warmUpQuads(const KRevLineQuad *inQuads, const QuadDelayPlan *inPlans,
                                               Float4 *outIn, Float4 *outOut) {
    using W = PairWidth<V>;
    uint32_t from[4][4];
    bool wraps = false;
    for (int q = 0; q < 4; ++q) {
        alignas(16) uint32_t read[4];
        storeIndices(inPlans[q].read, read);
        for (int l = 0; l < 4; ++l) {
            from[q][l] = (read[l] - 10) & kMask;
            wraps = wraps || from[q][l] > kMask - 9;
        }
    }
    if (wraps) {
        auto row = [&](int p, int s, V *out) {
            float x[8];
            for (int l = 0; l < 8; ++l) {
                const int q = 2 * p + l / 4;
                x[l] = laneSample(inQuads[q].buffer, from[q][l % 4] + uint32_t(s), l % 4);
            }
            W::load(x, x + 4, out);
        };
        warmUpPairs<V>(inPlans, row, outIn, outOut);
        return;
    }
    const float *at[2][8];
    for (int q = 0; q < 4; ++q)
        for (int l = 0; l < 4; ++l)
            at[q / 2][4 * (q % 2) + l] = inQuads[q].buffer + 4 * from[q][l] + uint32_t(l);
    warmUpPairs<V>(
        inPlans, [&](int p, int s, V *out) { W::gather(at[p], 4 * s, out); }, outIn, outOut);
}

// The plan taken into the quad and its tap after a reset: every lane starts afresh.
[[gnu::always_inline]] inline void resetQuadDelays(KRevLineQuad &ioQuad, const QuadDelayPlan &inPlan,
                                                   QuadTap &outTap) {
    const Float4 zero = 0.0f, one = 1.0f;
    for (float *field : {ioQuad.lastInput, ioQuad.lastOutput, ioQuad.dcLastInput, ioQuad.dcOutput})
        zero.storeUnaligned(field);
    one.storeUnaligned(ioQuad.gain);
    one.storeUnaligned(ioQuad.level);
    flush(inPlan.coef).storeUnaligned(ioQuad.allpassCoef);
    flush(inPlan.delay).storeUnaligned(ioQuad.delaySamples);
    flush(inPlan.seconds).storeUnaligned(ioQuad.period);
    storeIndices(inPlan.read, ioQuad.readIndex);
    outTap.gainTarget = one;
    outTap.lastInput = outTap.lastOutput = zero;
    outTap.allpassCoef = flush(inPlan.coef);
    storeIndices(inPlan.read, outTap.readIndex);
}

// The plan taken into the quad and its tap; inNewIn and inNewOut are the warmed-up reader states.
// Every field of the quad was flushed where it was stored (here, at a reset or at the end of the
// last call), so the reader's state passes to the tap as it is and only what moved is stored.
[[gnu::always_inline]] inline void finishQuadDelays(KRevLineQuad &ioQuad, const QuadDelayPlan &inPlan,
                                                    Float4 inNewIn, Float4 inNewOut, QuadTap &outTap) {
    const Float4 level = Float4::loadUnaligned(ioQuad.level);
    outTap.gainTarget = select(level > 1.0f, Float4(1.0f) / level, 1.0f);
    outTap.lastInput = Float4::loadUnaligned(ioQuad.lastInput);
    outTap.lastOutput = Float4::loadUnaligned(ioQuad.lastOutput);
    outTap.allpassCoef = Float4::loadUnaligned(ioQuad.allpassCoef);
    Int4 tapRead = loadIndices(ioQuad.readIndex);
    if (inPlan.anyMoved) {
        const Float4 moved = inPlan.moved;
        outTap.lastInput = select(moved, flush(inNewIn), outTap.lastInput);
        outTap.lastOutput = select(moved, flush(inNewOut), outTap.lastOutput);
        // The kit flushes the delay and the coefficient too, but neither can change: the delay lies
        // in [kMinDelay - 0.3, kMaxDelay - 0.3], and with p in [0.3, 1.3) the coefficient is +0 or
        // at least 2^-26 in magnitude.
        outTap.allpassCoef = select(moved, inPlan.coef, outTap.allpassCoef);
        tapRead = select(Int4::bitsOf(moved), inPlan.read, tapRead);
        select(moved, flush(inPlan.seconds), Float4::loadUnaligned(ioQuad.period))
            .storeUnaligned(ioQuad.period);
        select(moved, inPlan.delay, Float4::loadUnaligned(ioQuad.delaySamples))
            .storeUnaligned(ioQuad.delaySamples);
    }
    storeIndices(tapRead, outTap.readIndex);
}

// Quad inIndex's new readers as the call's tap for its pair (lanes 4 * (inIndex % 2) on), with where
// both readers of each lane stand behind the write position inWrite; the least (back - 1) & kMask of
// any reader into ioNearest, and whether every lane writes at gain 1 through the call: 1 + 0 * fade is 1 for
// any fade in [0, 1], so it does whenever the written level stays at or below 1.
[[gnu::always_inline]] inline bool putTap(const KRevLineQuad &inQuad, const QuadTap &inTap, uint32_t inWrite,
                                          int inIndex, PairTap &outTap, Int4 &ioNearest) {
    const int at = 4 * (inIndex % 2);
    const Int4 write = Int4(int(inWrite)), one = Int4(1), mask = Int4(int(kMask));
    const Int4 oldBack = write - loadIndices(inQuad.readIndex),
               newBack = write - loadIndices(inTap.readIndex);
    storeIndices(oldBack, outTap.oldBack + at);
    storeIndices(newBack, outTap.newBack + at);
    inTap.lastInput.storeUnaligned(outTap.newIn + at);
    inTap.lastOutput.storeUnaligned(outTap.newOut + at);
    inTap.allpassCoef.storeUnaligned(outTap.newCoef + at);
    inTap.gainTarget.storeUnaligned(outTap.gainTarget + at);
    // Masked, every back - 1 lies below 2^31: the signed minimum is the unsigned one.
    for (const Int4 back : {(oldBack - one) & mask, (newBack - one) & mask})
        ioNearest = select(back < ioNearest, back, ioNearest);
    const Float4 gain = Float4::loadUnaligned(inQuad.gain);
    return signBits((gain == 1.0f) & (inTap.gainTarget - gain == 0.0f)) == 0xF;
}

// The delay times of all sixteen lines: inMs holds the comb times then the diffuser times, inFactor
// the size factor of each quad. The call's taps, and its notes on them, come out.
template <class V>
[[gnu::always_inline]] inline void setLineDelays(KRevVoiceState &ioLane, const float *inMs,
                                                 const float *inFactor, float inRate, int inReset,
                                                 KRevCall &outCall) {
    QuadDelayPlan plans[4];
    bool warm = false;
    for (int q = 0; q < 4; ++q) {
        plans[q] =
            planQuadDelays(ioLane.quads[q], ioLane.writeIndex, inMs + 4 * q, inFactor[q], inRate, inReset);
        warm = warm || plans[q].anyMoved;
    }
    Float4 newIn[4] = {0.0f, 0.0f, 0.0f, 0.0f}, newOut[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (warm && inReset == 0)
        warmUpQuads<V>(ioLane.quads, plans, newIn, newOut);
    Int4 nearest = Int4(int(kMask));
    bool unity[4];
    for (int q = 0; q < 4; ++q) {
        QuadTap tap;
        if (inReset != 0)
            resetQuadDelays(ioLane.quads[q], plans[q], tap);
        else
            finishQuadDelays(ioLane.quads[q], plans[q], newIn[q], newOut[q], tap);
        unity[q] = putTap(ioLane.quads[q], tap, ioLane.writeIndex, q, outCall.taps[q / 2], nearest);
    }
    alignas(16) uint32_t least[4];
    storeIndices(nearest, least);
    outCall.nearest = std::min({least[0], least[1], least[2], least[3]});
    outCall.combsUnity = unity[0] && unity[1];
    outCall.diffusersUnity = unity[2] && unity[3];
}

// The comb quads' reads, then the diffuser quads'.
template <class V>
[[gnu::always_inline]] inline void readPasses(KRevLineQuad *ioQuads, const PairTap *inTaps, uint32_t inWrite,
                                              uint32_t inWriteAfter, const FadeRamp &inFade, int inSamples,
                                              Float4 (*outComb)[kBlockSamples],
                                              Float4 (*outDiff)[kBlockSamples]) {
    readPass<V>(ioQuads[0], ioQuads[1], inTaps[0], inFade, inSamples, inWrite, inWriteAfter, outComb[0],
                outComb[1]);
    readPass<V>(ioQuads[2], ioQuads[3], inTaps[1], inFade, inSamples, inWrite, inWriteAfter, outDiff[0],
                outDiff[1]);
}

// The comb feedback with the pre-delay beside it (from its line's record, the line's own reader
// where its time stood still), then the output sums, the diffusers and their writes.
template <class V, bool Metal>
[[gnu::always_inline]] inline void writePasses(const ReverbStereoIO &inIO, const KRevCall &inCall,
                                               const Float4 (*inComb)[kBlockSamples],
                                               const Float4 (*inDiff)[kBlockSamples], const FadeRamp &inFade,
                                               uint32_t inWrite, KRevVoiceState &ioLane, float *outLastWet) {
    AM_DelayLine &preDelay = ioLane.preDelayLine;
    KRevLineQuad *quads = ioLane.quads;
    ReverbLineRun pre;
    if (inCall.preStill)
        pre.beginOnReader(preDelay, inCall.pre.gainTarget);
    else
        pre.begin(preDelay, inCall.pre);
    if (inCall.combsUnity && pre.unityGain() && (inCall.preStill || pre.readersTogether()))
        feedbackPass<V, Metal, true>(inIO, inCall, inComb, inFade, inWrite, pre, quads[0], quads[1],
                                     ioLane.dampState);
    else
        feedbackPass<V, Metal, false>(inIO, inCall, inComb, inFade, inWrite, pre, quads[0], quads[1],
                                      ioLane.dampState);
    storePreDelay(pre, inCall.pre, inCall.invN, preDelay);
    if (inCall.diffusersUnity)
        outputPass<V, true, Metal>(inIO, inCall, inWrite, inComb, inDiff, inFade, quads[2], quads[3],
                                   outLastWet);
    else
        outputPass<V, false, Metal>(inIO, inCall, inWrite, inComb, inDiff, inFade, quads[2], quads[3],
                                    outLastWet);
}

} // namespace
} // namespace KRevLanes
