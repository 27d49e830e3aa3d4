#pragma once
// What the older filter family shares beyond the frame: signal scaling, the schedules by which
// coefficients follow the control signals, the angle terms, the state-variable tuning, the
// resonance-to-bandwidth rules of its biquads, the softening of stored outputs and the four-lane
// layout of its two vector forms. Everything is single precision, as those patches were made with.
//
// Frame exceptions (see FilterFrame::Kind): the two older ladders compute every call and only mark
// a quiet voice Silent (Kind::kAlwaysRunMark); LP Vintage2 and LP Formant clear their request after
// computing rather than before, which the frame's clear-then-compute order already gives.

#include <cmath>
#include <cstddef>
#include <cstring>

#include "filters/multimode/KestrelFilterFrame.h"
#include "foundation/AM_DspTables.h"
#include "foundation/AM_Simd.h"

namespace FilterLegacy {

using AM_simd::Float4;

// --- signal scaling ------------------------------------------------------------------------------
// LP 6dB, the biquads and equalisers, the drive low-passes, both LP Xcite forms, LP Formant.
constexpr float kScaleIn5 = 0.2f, kScaleOut5 = 5.0f;
// LP 12dB, HP 12dB, BP RezBand, both LP Allround forms, the two phasers.
constexpr float kScaleIn10 = 0.1f, kScaleOut10 = 10.0f;

// --- cutoff notes ----------------------------------------------------------------------------------
// The common clamp [24, 160], and the drive filters' [24, 140].
inline float clampNote(float n) {
    return FilterNote::clamp(n, 24.0f, 160.0f);
}
inline float clampDriveNote(float n) {
    return FilterNote::clamp(n, 24.0f, 140.0f);
}

// --- schedules -------------------------------------------------------------------------------------
// Per control value: the note of control value j, for its 4 samples (FilterNote::modulated).
// Per block: the fourth control value of each 16-sample chunk.
inline int blockControl(int inChunk) {
    return 4 * inChunk + 3;
}
// Per call: the call's last control value.
inline int lastControl(const FilterCall &inCall) {
    return inCall.controls - 1;
}

// A coefficient of the per-call schedule: it moves from where the last call left it to the new
// target in equal steps, either one step per group of 4 samples or one per sample, and equals the
// target at the end of the call. After a clear it starts at the target.
struct CallRamp {
    float current;

    // One step per group of 4 samples: (target - current) / (4 count).
    float groupStep(float inTarget, const FilterCall &inCall, bool inClear) {
        if (inClear)
            current = inTarget;
        return (inTarget - current) / float(inCall.controls);
    }
    // One step per sample: (target - current) / (16 count), through the shared step table.
    float sampleStep(float inTarget, const FilterCall &inCall, bool inClear) {
        if (inClear)
            current = inTarget;
        return (inTarget - current) * rampStep[inCall.chunks];
    }
    // The end of the call: exactly at the target, whatever rounding the steps left.
    void finish(float inTarget) { current = inTarget; }
};

// --- angles and trigonometric terms ------------------------------------------------------------------
// The largest angle the older biquad designs take: the polynomial sine turns negative above about
// 3.14 rad, which at rates below about 42.7 kHz the cutoff clamp would reach.
constexpr float kMaxOmega = AM_math::kMaxDesignOmega;

// w = 2 pi f (1/sr), capped.
inline float omega(float inFrequency, float inInverseRate) {
    return AM_math::belowNyquist(6.28318548f * inFrequency * inInverseRate);
}
// s(theta): the float polynomial sine.
inline float s(float inTheta) {
    return AM_simd::sinPoly(inTheta);
}
// c(w): the folded cosine every older biquad design uses.
inline float c(float inOmega) {
    return 1.0f - std::fabs(1.0f - s(1.57079637f - inOmega));
}
// s(w) and c(w) of a note clamped to [24, 160].
struct Angle {
    float s, c;
};
inline Angle angleOf(float inNote, float inInverseRate) {
    const float w = omega(FilterNote::frequency(clampNote(inNote)), inInverseRate);
    return {s(w), c(w)};
}

// The same four control values at a time, lane by lane with the scalar operations: the note clamp
// in its branch-free form, w, s(theta) and c(w).
inline Float4 clampNote4(Float4 n) {
    const Float4 absMask = Float4::fromBits(0x7FFFFFFF);
    const Float4 below = (n - 24.0f) & absMask;
    const Float4 above = (n - 160.0f) & absMask;
    return (below + 184.0f - above) * 0.5f;
}
inline Float4 omega4(Float4 inFrequency, float inInverseRate) {
    const Float4 w = 6.28318548f * inFrequency * inInverseRate;
    return min(w, kMaxOmega); // a NaN takes the cap, as the scalar comparison
}
inline Float4 c4(Float4 inOmega) {
    const Float4 absMask = Float4::fromBits(0x7FFFFFFF);
    const Float4 one = 1.0f;
    const Float4 folded = one - AM_simd::sinPoly(1.57079637f - inOmega);
    return one - (folded & absMask);
}

// --- state-variable tuning and damping (LP 12dB, HP 12dB, BP RezBand, LP Allround) ---------------
constexpr float kMaxTuning = 0.499f;
constexpr float kMaxTuningRezBand = 0.49f;

// E = powf(Res 0.0099 + 0.0001, 0.25), once per call.
inline float resonanceRoot(float inRes) {
    return powf(inRes * 0.0099f + 0.0001f, 0.25f);
}
// q0 = min(1 - E, 2).
inline float baseDamping(float inE) {
    return halfSumMinimum(1.0f - inE, 2.0f);
}

// --- biquad bandwidth: EQ Peaking's alpha = s / this, in double -----------------------------------
inline double peakingDivisor(float inRes) {
    return 0.707 + double(inRes) * double(inRes) * 0.01;
}

// --- softened output histories ---------------------------------------------------------------------
// BP QBand, BR Notch, both HP 24dB stages and LP Formant's biquad keep this as their y1; the output
// itself goes on unchanged.
inline float softStore5e4(float y) {
    return y - std::fabs(y) * (y * 0.0005f);
}
// The resonant stage of LP MidDrive, LP OldDrive and the scalar LP Xcite: kept as y1 and fed to
// the drive path; the unsoftened y goes on to the second stage.
inline float softStore4e1(float y) {
    const float v = 0.4f * y;
    return y - 0.0001f * v * std::fabs(v);
}

// One low-pass section (b2 = b0), and the one of folded cosine c and bandwidth inAlpha (s: Q 0.5).
struct Section {
    float b0, b1, a1, a2;
};
inline Section lowpassSection(float c, float inAlpha) {
    const float v = 1.0f / (1.0f + inAlpha);
    return {(1.0f - c) / 2.0f * v, (1.0f - c) * v, -2.0f * c * v, (1.0f - inAlpha) * v};
}

// Direct form I with input and output histories; the low- and high-pass designs (b2 = b0) compute
// their feed-forward part as b0 (x + x2) + b1 x1.
struct History {
    float x1, x2, y1, y2;
};
inline float directForm(const float *inK, const History &inH, float x) { // inK: b0 b1 b2 a1 a2
    return inK[0] * x + inK[1] * inH.x1 + inK[2] * inH.x2 - inK[3] * inH.y1 - inK[4] * inH.y2;
}
inline float directFormSymmetric(const float *inK, const History &inH, float x) {
    return inK[0] * (x + inH.x2) + inK[1] * inH.x1 - inK[3] * inH.y1 - inK[4] * inH.y2;
}
// Shifts the histories; inStored is y or its softened form.
inline void shift(History &ioH, float x, float inStored) {
    ioH.x2 = ioH.x1;
    ioH.x1 = x;
    ioH.y2 = ioH.y1;
    ioH.y1 = inStored;
}
inline float historyMagnitude(const History &inH) {
    return std::fabs(inH.x1) + std::fabs(inH.x2) + std::fabs(inH.y1) + std::fabs(inH.y2);
}

// A state-variable filter's two integrators.
struct Svf {
    float low, band;
};

// --- the frame's side ------------------------------------------------------------------------------
// What every older algorithm declares for FilterFrame: its state and kind, and the clear its process
// starts with (the state zeroed, so smoothed values start at their targets).
template <class S, FilterFrame::Kind K = FilterFrame::Kind::kStandard> struct Algorithm {
    using State = S;
    static constexpr FilterFrame::Kind kKind = K;
    static void clearOn(bool inClear, State &ioState) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
    }
};

// --- finiteness ------------------------------------------------------------------------------------
// 0 while every float of a state is finite, NaN otherwise: added to a tail sum that leaves part of
// the state out (smoothed coefficients, saturated values), so that the frame still clears a NaN or
// an infinity held there.
inline double finiteGuard(const void *inState, size_t inBytes) {
    const float *values = static_cast<const float *>(inState);
    double sum = 0.0;
    for (size_t k = 0; k < inBytes / sizeof(float); ++k)
        sum += double(values[k]) * 0.0;
    return sum;
}

// --- channel lanes -----------------------------------------------------------------------------------
// Scalar types whose left and right channels run the same operations keep them in the two low lanes
// of one register (left, right, 0, 0): every lane does exactly the scalar arithmetic, in order.
namespace Lanes {
// A state-variable filter's two integrators, a channel or a stage to a lane.
struct LaneSvf {
    Float4 low, band;
};
inline Float4 pair(float inLeft, float inRight) {
    return Float4(inLeft, inRight, 0.0f, 0.0f);
}
inline void split(Float4 v, float &outLeft, float &outRight) {
    v.storeFirst(&outLeft);
    v.broadcast<1>().storeFirst(&outRight);
}
inline LaneSvf load(const Svf &inLeft, const Svf &inRight) {
    return {pair(inLeft.low, inRight.low), pair(inLeft.band, inRight.band)};
}
inline void store(const LaneSvf &inSvf, Svf &outLeft, Svf &outRight) {
    split(inSvf.low, outLeft.low, outRight.low);
    split(inSvf.band, outLeft.band, outRight.band);
}
// A direct-form history of both channels.
struct History {
    Float4 x1, x2, y1, y2;
};
inline History load(const FilterLegacy::History &inLeft, const FilterLegacy::History &inRight) {
    return {pair(inLeft.x1, inRight.x1), pair(inLeft.x2, inRight.x2), pair(inLeft.y1, inRight.y1),
            pair(inLeft.y2, inRight.y2)};
}
inline void store(const History &inH, FilterLegacy::History &outLeft, FilterLegacy::History &outRight) {
    split(inH.x1, outLeft.x1, outRight.x1);
    split(inH.x2, outLeft.x2, outRight.x2);
    split(inH.y1, outLeft.y1, outRight.y1);
    split(inH.y2, outLeft.y2, outRight.y2);
}
inline void shift(History &ioH, Float4 x, Float4 inStored) {
    ioH.x2 = ioH.x1;
    ioH.x1 = x;
    ioH.y2 = ioH.y1;
    ioH.y1 = inStored;
}
// b0 (x + x2) + b1 x1 - a1 y1 - a2 y2, as directFormSymmetric.
inline Float4 symmetric(Float4 b0, Float4 b1, Float4 a1, Float4 a2, const History &inH, Float4 x) {
    return b0 * (x + inH.x2) + b1 * inH.x1 - a1 * inH.y1 - a2 * inH.y2;
}
// A section of both channels (b2 = b0), its coefficients in every lane.
struct Section {
    Float4 b0, b1, a1, a2;
    explicit Section(const FilterLegacy::Section &inK) : b0(inK.b0), b1(inK.b1), a1(inK.a1), a2(inK.a2) {}
    Float4 operator()(const History &inH, Float4 x) const { return symmetric(b0, b1, a1, a2, inH, x); }
};
inline Float4 softStore5e4(Float4 y) {
    return y - abs(y) * (y * 0.0005f);
}
inline Float4 softStore4e1(Float4 y) {
    const Float4 v = 0.4f * y;
    return y - 0.0001f * v * abs(v);
}
} // namespace Lanes

// --- four-lane layout ------------------------------------------------------------------------------
// Lanes: 0 left first stage, 1 right first stage, 2 left second stage, 3 right second stage. A second
// stage takes its channel's first-stage output of the previous sample, so both stages of a sample
// run in one operation; the outputs are lanes 2 and 3.
inline float laneLeftOutput(Float4 inOutputs) {
    return inOutputs.broadcast<2>().first();
}
inline float laneRightOutput(Float4 inOutputs) {
    return inOutputs.broadcast<3>().first();
}
} // namespace FilterLegacy
