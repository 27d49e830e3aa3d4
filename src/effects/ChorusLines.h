#pragma once
// The chorus's and the phorus's samples: the four lines, the feed and dry network, the quad
// low-passes and the output blocker, written once and compiled twice, for the baseline processor
// (AM_KChorus.cpp) and for AVX2 (ChorusLinesWide.cpp, whose three-operand forms spare the copies
// between registers). Both run the same operations in the same order in every lane, so they give
// the same bits. Everything here is internal to the unit that includes it, so neither copy can
// stand in for the other. The phaser shares the network and the blocker.

#include "effects/AM_EffectFrame.h"
#include "effects/AM_KChorus.h"
#include "effects/KLineTaps.h"
#include "foundation/AM_Biquad.h"
#include "foundation/AM_DelayLine.h"
#include "foundation/AM_Simd.h"

namespace {

using AM_simd::Float4;
using ChorusLane = AM_KChorus::Lane;

constexpr AM_Biquad kNoFilter{};

// Two stereo biquads side by side, lanes {first left, first right, second left, second right}:
// each lane runs AM_Biquad::step. Without a second filter lanes 2 and 3 run zeros.
// The designs never ramp here.
struct BiquadLanes {
    AM_Biquad *first, *second;
    Float4 c[AM_Biquad::kCoefficients], s0, s1;

    BiquadLanes(AM_Biquad *inFirst, AM_Biquad *inSecond) : first(inFirst), second(inSecond) {
        const AM_Biquad &other = inSecond ? *inSecond : kNoFilter;
        for (int k = 0; k < AM_Biquad::kCoefficients; ++k)
            c[k] = Float4(first->coefficient[k], first->coefficient[k], other.coefficient[k],
                          other.coefficient[k]);
        const Float4 a = Float4::loadUnaligned(first->state), b = Float4::loadUnaligned(other.state);
        s0 = AM_simd::evenLanes(a, b);
        s1 = AM_simd::oddLanes(a, b);
    }
    Float4 run(Float4 x) { return AM_Biquad::step(c, s0, s1, x); }
    void store() const {
        AM_simd::interleaveLow(s0, s1).storeUnaligned(first->state);
        if (second)
            AM_simd::interleaveHigh(s0, s1).storeUnaligned(second->state);
    }
};

// The feed and dry network over {left, right, left, right}: {feed left, feed right, dry left, dry
// right} = {C(A(x)), D(B(x))}.
struct ChorusNetwork {
    BiquadLanes first, second;
    explicit ChorusNetwork(AM_Biquad *ioEq)
        : first(&ioEq[AM_KChorus::kFeedLow], &ioEq[AM_KChorus::kDryLow]),
          second(&ioEq[AM_KChorus::kFeedHigh], &ioEq[AM_KChorus::kDryHigh]) {}
    Float4 run(float inL, float inR) { return second.run(first.run(Float4(inL, inR, inL, inR))); }
    void store() const {
        first.store();
        second.store();
    }
};

// The output DC blocker over {left, right}: out = o - o_previous + k * out_previous.
struct OutputBlocker {
    Float4 last, out;
    Float4 run(Float4 inO, Float4 inK) {
        out = inO - last + inK * out;
        last = inO;
        return out;
    }
};

OutputBlocker loadOutput(const ChorusLane &inLane) {
    if (inLane.resetFlag != 0)
        return {Float4::zero(), Float4::zero()};
    const float *o = inLane.output;
    return {Float4(o[0], o[2], 0.0f, 0.0f), Float4(o[1], o[3], 0.0f, 0.0f)};
}

// A sample's filters: the network over the input ({feed, dry}) and the quad low-passes over lines
// 3 and 4 (lanes 0 and 1), each pair of stages in a register of its own.
struct ChorusFilters {
    ChorusNetwork network;
    BiquadLanes quadA, quadB;
    explicit ChorusFilters(AM_Biquad *ioEq)
        : network(ioEq), quadA(&ioEq[AM_KChorus::kQuadLowA], nullptr),
          quadB(&ioEq[AM_KChorus::kQuadLowB], nullptr) {}
    void run(float inL, float inR, Float4 inLines, Float4 &outNetwork, Float4 &outQuad) {
        outNetwork = network.run(inL, inR);
        outQuad = quadB.run(quadA.run(AM_simd::highHalves(inLines, inLines)));
    }
    void store() const {
        network.store();
        quadA.store();
        quadB.store();
    }
};

// Mixes the dry and wet pairs (lanes 0 and 1) into the blocker and out.
inline void mixOut(OutputBlocker &ioBlocker, Float4 inDry, Float4 inWet, Float4 inMix, Float4 inK,
                   float *outLeft, float *outRight) {
    const Float4 o = ioBlocker.run(inDry + inMix * (inWet - inDry), inK);
    o.storeFirst(outLeft);
    *outRight = o.lane<1>();
}

// The blocker's memories back into the lane: left before the blocker, left out, then right.
inline void storeOutput(ChorusLane &ioLane, const OutputBlocker &inBlocker) {
    alignas(16) float last[4], out[4];
    inBlocker.last.store(last);
    inBlocker.out.store(out);
    ioLane.output[0] = last[0];
    ioLane.output[1] = out[0];
    ioLane.output[2] = last[1];
    ioLane.output[3] = out[1];
}

// A call's samples once its taps are set and its network designed. Chorus and phorus share
// everything but the per-sample line arithmetic. Lines 1 to 4 run in lanes 0 to 3; the quad
// low-passes take lines 3 and 4 in lanes 0 and 1. Filters runs the network and the quad
// low-passes (ChorusFilters, or a wider copy's own).
template <bool Phorus, class Filters = ChorusFilters>
void runChorusLines(ChorusLane &ioLane, AM_DelayTap *ioTaps, const AM_KChorus::Data &inData,
                    const EffectFrame::StereoSpan &inSpan, float inSampleRate) {
    const int samples = inSpan.samples;
    KLineTaps<AM_KChorus::kLines> taps(ioLane.lines, ioTaps, samples);
    OutputBlocker blocker = loadOutput(ioLane);
    const Float4 fb = inData.feedback * 0.01f, m = inData.mix * 0.01f, a = inData.quad * 0.01f;
    const Float4 k = 1.0f - 126.0f / inSampleRate;
    Filters filters(ioLane.eq);
    for (int i = 0; i < samples; ++i) {
        const Float4 y = taps.read();
        Float4 n, quad;
        filters.run(inSpan.inL[i], inSpan.inR[i], y, n, quad);
        // {y1, y2, qL, qR} and {feedL, feedR, feedL, feedR}
        const Float4 lines = AM_simd::shuffle<0, 1, 0, 1>(y, quad), feed = AM_simd::lowHalves(n, n);
        Float4 wet;
        if constexpr (Phorus) {
            const Float4 e = feed - fb * lines;
            taps.write(e, k);
            wet = fb * e + lines;
        } else {
            taps.write(fb * lines + feed, k);
            wet = lines;
        }
        taps.advance();
        // {w1 - a w4, w2 - a w3}
        wet = wet - a * AM_simd::shuffle<3, 2, 3, 2>(wet, wet);
        mixOut(blocker, AM_simd::highHalves(n, n), wet, m, k, &inSpan.outL[i], &inSpan.outR[i]);
    }
    filters.store();
    taps.store();
    storeOutput(ioLane, blocker);
}

} // namespace
