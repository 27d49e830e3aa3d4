#pragma once
// The delay's samples in each topology, written once and compiled twice, for the baseline
// processor (AM_KDelay.cpp) and for AVX2 (DelayLinesWide.cpp, whose three-operand forms spare the
// copies between registers). Both run the same operations in the same order in every lane, so they
// give the same bits. Everything here is internal to the unit that includes it, so neither copy can
// stand in for the other.

#include "effects/AM_EffectFrame.h"
#include "effects/AM_KDelay.h"
#include "effects/KLineTaps.h"
#include "foundation/AM_Simd.h"

namespace {

using AM_simd::Float4;
using DelayLane = AM_KDelay::Lane;
using Mode = AM_KDelay::Mode;

// The feed low-passes' lanes a topology runs: its lines', but for the pre-delays' pair (2 and 3).
constexpr bool feedsLane(Mode inMode, int inLane) {
    return inMode == AM_KDelay::kDubby ? inLane >= 2 : inLane < AM_KDelay::linesOf(inMode);
}

// A topology over the call's samples, one line a lane: reads, writes, the wet pair (lanes 0 and 1)
// mixed with the input. Gives the summed read magnitude of the last sample.
template <Mode M>
float runDelayLines(AM_KDelay::CallSetup &ioSetup, DelayLane &ioLane, const EffectFrame::StereoSpan &inSpan) {
    KLineTaps<AM_KDelay::linesOf(M)> taps(ioLane.lines, ioSetup.taps, inSpan.samples);
    const Float4 g = Float4::loadUnaligned(ioSetup.gain), X = ioSetup.cross, k = ioSetup.blocker;
    const Float4 pole = ioSetup.pole, open = 1.0f - ioSetup.pole, m = ioSetup.mix;
    const float *l = ioSetup.left, *r = ioSetup.right;
    // Each topology's pans as lanes {left, right}: the first pair weighs the first value it mixes.
    Float4 panFirst, panSecond;
    if constexpr (M == AM_KDelay::kStereo || M == AM_KDelay::kSerial) {
        panFirst = Float4(l[0], r[0], 0.0f, 0.0f);
        panSecond = Float4(1.0f - ioSetup.pan[1], ioSetup.pan[1], 0.0f, 0.0f);
    } else if constexpr (M == AM_KDelay::kMultitap) {
        panFirst = Float4::loadUnaligned(l);
        panSecond = Float4::loadUnaligned(r);
    } else {
        panFirst = Float4(l[2], r[2], 0.0f, 0.0f);
        panSecond = Float4(l[3], r[3], 0.0f, 0.0f);
    }
    const Float4 dubbyFirst(0.0f, 0.0f, l[0], r[0]), dubbySecond(0.0f, 0.0f, l[1], r[1]);
    Float4 feed = Float4::loadUnaligned(ioLane.feed), reads = Float4::zero();
    for (int i = 0; i < inSpan.samples; ++i) {
        const float xL = inSpan.inL[i], xR = inSpan.inR[i];
        const Float4 x(xL, xR, xL, xR);
        const Float4 y = taps.read();
        const Float4 crossed = AM_simd::shuffle<1, 0, 3, 2>(y, y);
        Float4 wet;
        if constexpr (M == AM_KDelay::kStereo || M == AM_KDelay::kMultitap) {
            feed = ((x + g * y) + X * crossed) * open + feed * pole;
            taps.write(feed, k);
        } else if constexpr (M == AM_KDelay::kSerial) {
            const Float4 sum = (Float4((xL + xR) * 0.707f) + g * y) + X * crossed;
            feed = AM_simd::interleaveLow(sum, y) * open + feed * pole;
            taps.write(feed, k);
        } else {
            const Float4 sum =
                ((X * crossed + g * y) + y.broadcast<0>() * dubbyFirst) + y.broadcast<1>() * dubbySecond;
            feed = sum * open + feed * pole;
            taps.write(AM_simd::shuffle<0, 1, 2, 3>(x, feed), k);
        }
        if constexpr (M == AM_KDelay::kStereo || M == AM_KDelay::kSerial) {
            wet = y.broadcast<0>() * panFirst + y.broadcast<1>() * panSecond;
        } else if constexpr (M == AM_KDelay::kMultitap) {
            const Float4 wetL = y * panFirst, wetR = y * panSecond;
            const Float4 low = AM_simd::interleaveLow(wetL, wetR), high = AM_simd::interleaveHigh(wetL, wetR);
            wet = ((low + AM_simd::highHalves(low, low)) + high) + AM_simd::highHalves(high, high);
        } else {
            wet = feed.broadcast<2>() * panFirst + feed.broadcast<3>() * panSecond;
        }
        taps.advance();
        const Float4 out = x + m * (wet - x);
        out.storeFirst(&inSpan.outL[i]);
        inSpan.outR[i] = out.lane<1>();
        reads = y;
    }
    taps.store();
    alignas(16) float kept[4], magnitudes[4];
    feed.store(kept);
    for (int j = 0; j < 4; ++j)
        if (feedsLane(M, j))
            ioLane.feed[j] = kept[j];
    abs(reads).store(magnitudes);
    float sum = magnitudes[0] + magnitudes[1];
    for (int j = 2; j < AM_KDelay::linesOf(M); ++j)
        sum += magnitudes[j];
    return sum;
}

// The copy's run of each topology.
inline AM_KDelay::LinesRun delayRunOf(Mode inMode) {
    static constexpr AM_KDelay::LinesRun kRuns[] = {
        &runDelayLines<AM_KDelay::kStereo>, &runDelayLines<AM_KDelay::kMultitap>,
        &runDelayLines<AM_KDelay::kDubby>, &runDelayLines<AM_KDelay::kSerial>};
    return kRuns[inMode >= 0 && inMode <= AM_KDelay::kSerial ? inMode : 0];
}

} // namespace
