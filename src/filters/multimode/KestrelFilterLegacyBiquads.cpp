// The older family's biquads and equalisers: Audio EQ Cookbook sections in direct form I, the input
// scaled by 0.2 and the output by 5, the angle through the polynomial sine and the folded cosine.
// BP QBand, BR Notch, HP 24dB and EQ Peaking follow every control value; the shelves follow the
// call's last one and move their coefficients there in equal steps per 4 samples.

#include <cmath>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLegacyBiquads.h"
#include "filters/multimode/KestrelFilterLegacyRules.h"
#include "foundation/AM_Simd.h"

using AM_simd::Float4;

namespace {

using FilterLegacy::History;

double historiesMagnitude(const History *inFirst, int inCount) {
    double sum = 0.0;
    for (int k = 0; k < inCount; ++k)
        sum += double(FilterLegacy::historyMagnitude(inFirst[k]));
    return sum;
}

namespace L = FilterLegacy::Lanes;

// The angle terms of every control value of the call, computed four control values at a time
// before the samples, so that no sample waits on a design.
struct AngleTable {
    alignas(16) float s[4 * kChunksPerBlock], c[4 * kChunksPerBlock];

    AngleTable(const FilterCall &inCall, float inBase) {
        for (int j = 0; j < inCall.controls; j += 4) {
            const Float4 n = FilterLegacy::clampNote4(FilterNote::modulated4(inCall, inBase, j));
            const Float4 w =
                FilterLegacy::omega4(FilterNote::frequency4(n), inCall.context->inverseSampleRate);
            AM_simd::sinPoly(w).store(s + j);
            FilterLegacy::c4(w).store(c + j);
        }
    }
};

// Five coefficients per control value: b0 b1 b2 a1 a2.
struct LegacyCoefficientTable {
    alignas(16) float k[5][4 * kChunksPerBlock];
    void put(int j, Float4 b0, Float4 b1, Float4 b2, Float4 a1, Float4 a2) {
        b0.store(k[0] + j);
        b1.store(k[1] + j);
        b2.store(k[2] + j);
        a1.store(k[3] + j);
        a2.store(k[4] + j);
    }
};

// One direct-form section per channel, both channels in lanes.
struct LaneCoefficients {
    Float4 b0, b1, b2, a1, a2;
    LaneCoefficients(const LegacyCoefficientTable &inT, int j)
        : b0(inT.k[0][j]), b1(inT.k[1][j]), b2(inT.k[2][j]), a1(inT.k[3][j]), a2(inT.k[4][j]) {}
    // b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, as FilterLegacy::directForm.
    Float4 general(const L::History &inH, Float4 x) const {
        return b0 * x + b1 * inH.x1 + b2 * inH.x2 - a1 * inH.y1 - a2 * inH.y2;
    }
    Float4 symmetric(const L::History &inH, Float4 x) const { return L::symmetric(b0, b1, a1, a2, inH, x); }
};

enum class LegacyDesign { kBandpass, kNotch, kPeaking };

// BP QBand, BR Notch, EQ Peaking: coefficients for every control value.
template <LegacyDesign D> struct LegacyBiquad : FilterLegacy::Algorithm<LegacyBiquadState> {
    static constexpr bool kSoftened = D != LegacyDesign::kPeaking;

    static double tailSum(const State &inState) { return historiesMagnitude(inState.channel, 2); }

    // The designs of four control values, lane by lane as the scalar formulas.
    static void coefficients(Float4 s, Float4 c, float inRes, float inGain, float inPeakScale,
                             LegacyCoefficientTable &outT, int j) {
        const Float4 one = 1.0f, minusTwoC = -2.0f * c;
        if constexpr (D == LegacyDesign::kPeaking) {
            const Float4 alpha = s * inPeakScale, gain = inGain;
            const Float4 alphaOverGain = alpha / gain;
            const Float4 a0inv = one / (one + alphaOverGain);
            const Float4 alphaGain = alpha * gain;
            outT.put(j, (one + alphaGain) * a0inv, minusTwoC * a0inv, (one - alphaGain) * a0inv,
                     minusTwoC * a0inv, (one - alphaOverGain) * a0inv);
        } else {
            const float r = inRes * 0.01f;
            const Float4 alpha = s / Float4(1.0f + 40.0f * r * r);
            const Float4 a0inv = one / (one + alpha);
            const Float4 a1 = minusTwoC * a0inv, a2 = (one - alpha) * a0inv;
            if constexpr (D == LegacyDesign::kBandpass) {
                const Float4 minusAlpha = alpha ^ Float4::fromBits(0x80000000u);
                outT.put(j, alpha * a0inv, Float4::zero(), minusAlpha * a0inv, a1, a2);
            } else {
                outT.put(j, a0inv, minusTwoC * a0inv, a0inv, a1, a2);
            }
        }
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const KestrelFilterData &d = *inCall.data;
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        // EQ Peaking: A = 10^(Gain / 40); alpha = s / (0.707 + Res^2 / 100), the divisor in double.
        const float gain = D == LegacyDesign::kPeaking ? powf(10.0f, d.Gain * 0.025f) : 1.0f;
        const float peakScale =
            D == LegacyDesign::kPeaking ? float(1.0 / FilterLegacy::peakingDivisor(d.Res)) : 0.0f;
        const AngleTable angles(inCall, base);
        LegacyCoefficientTable table;
        for (int j = 0; j < inCall.controls; j += 4)
            coefficients(Float4::load(angles.s + j), Float4::load(angles.c + j), d.Res, gain, peakScale,
                         table, j);
        const Float4 scaleIn = FilterLegacy::kScaleIn5, scaleOut = FilterLegacy::kScaleOut5;
        L::History h = L::load(ioState.channel[0], ioState.channel[1]);
        for (int j = 0; j < inCall.controls; ++j) {
            const LaneCoefficients k(table, j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const Float4 x = scaleIn * L::pair(inCall.inLeft[i], inCall.inRight[i]);
                const Float4 y = k.general(h, x);
                L::shift(h, x, kSoftened ? L::softStore5e4(y) : y);
                L::split(scaleOut * y, inCall.outLeft[i], inCall.outRight[i]);
            }
        }
        L::store(h, ioState.channel[0], ioState.channel[1]);
    }
};

// HP 24dB: two equal high-pass sections; each keeps its softened output, the next gets y itself.
struct LegacyHighpass24 : FilterLegacy::Algorithm<LegacyHighpass24State> {

    static double tailSum(const State &inState) { return historiesMagnitude(&inState.section[0][0], 4); }

    static Float4 section(const LaneCoefficients &inK, L::History &ioH, Float4 x) {
        const Float4 y = inK.symmetric(ioH, x);
        L::shift(ioH, x, L::softStore5e4(y));
        return y;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const AngleTable angles(inCall, base);
        LegacyCoefficientTable table;
        const float r = inCall.data->Res * 0.005f;
        const Float4 divisor = 1.0f + 40.0f * r * r, one = 1.0f;
        for (int j = 0; j < inCall.controls; j += 4) {
            const Float4 s = Float4::load(angles.s + j), c = Float4::load(angles.c + j);
            const Float4 alpha = s / divisor;
            const Float4 a0inv = one / (one + alpha);
            const Float4 onePlusC = one + c;
            const Float4 b0 = onePlusC / 2.0f * a0inv;
            const Float4 b1 = (onePlusC ^ Float4::fromBits(0x80000000u)) * a0inv;
            table.put(j, b0, b1, b0, -2.0f * c * a0inv, (one - alpha) * a0inv);
        }
        const Float4 scaleIn = FilterLegacy::kScaleIn5, scaleOut = FilterLegacy::kScaleOut5;
        L::History first = L::load(ioState.section[0][0], ioState.section[1][0]);
        L::History second = L::load(ioState.section[0][1], ioState.section[1][1]);
        for (int j = 0; j < inCall.controls; ++j) {
            const LaneCoefficients k(table, j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const Float4 x = scaleIn * L::pair(inCall.inLeft[i], inCall.inRight[i]);
                const Float4 y = section(k, second, section(k, first, x));
                L::split(scaleOut * y, inCall.outLeft[i], inCall.outRight[i]);
            }
        }
        L::store(first, ioState.section[0][0], ioState.section[1][0]);
        L::store(second, ioState.section[0][1], ioState.section[1][1]);
    }
};

// The shelves' 1/Q^2 = (1/S - 1)(A + 1/A) + 2 turns negative for steep slopes at large gains (Res
// near 100 with Gain near +-24), where the square root would give NaN; it stops at Q = 10.
constexpr float kMinShelfRoot = 0.01f;

// EQ LoShelf and EQ HiShelf on the per-call schedule.
template <bool High> struct LegacyShelf : FilterLegacy::Algorithm<LegacyShelfState> {

    static double tailSum(const State &inState) { return historiesMagnitude(inState.channel, 2); }

    static void targets(const FilterCall &inCall, float *outK) {
        const KestrelFilterData &d = *inCall.data;
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const FilterLegacy::Angle w =
            FilterLegacy::angleOf(FilterNote::modulated(inCall, base, FilterLegacy::lastControl(inCall)),
                                  inCall.context->inverseSampleRate);
        const float A = powf(10.0f, d.Gain * 0.025f);
        const float r = d.Res * 0.01f;
        const float slope = r * r + 0.41f;
        float root = (1.0f / slope - 1.0f) * (A + 1.0f / A) + 2.0f;
        if (!(root >= kMinShelfRoot))
            root = kMinShelfRoot;
        const float E = sqrtf(A) * w.s * sqrtf(root);
        // The high shelf is the low one with the cosine and the signs of b1 and a1 turned.
        const float sign = High ? -1.0f : 1.0f;
        const float c = sign * w.c, p = A + 1.0f, m = A - 1.0f;
        const float a0inv = 1.0f / ((p + m * c) + E);
        outK[0] = A * ((p - m * c) + E) * a0inv;
        outK[1] = sign * 2.0f * A * (m - p * c) * a0inv;
        outK[2] = A * ((p - m * c) - E) * a0inv;
        outK[3] = -2.0f * sign * (m + p * c) * a0inv;
        outK[4] = ((p + m * c) - E) * a0inv;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        float target[5], step[5], k[5];
        targets(inCall, target);
        for (int n = 0; n < 5; ++n) {
            step[n] = ioState.coefficient[n].groupStep(target[n], inCall, inClear);
            k[n] = ioState.coefficient[n].current;
        }
        History left = ioState.channel[0], right = ioState.channel[1];
        for (int j = 0; j < inCall.controls; ++j) {
            for (int n = 0; n < 5; ++n)
                k[n] += step[n];
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const float xl = FilterLegacy::kScaleIn5 * inCall.inLeft[i];
                const float xr = FilterLegacy::kScaleIn5 * inCall.inRight[i];
                const float yl = FilterLegacy::directForm(k, left, xl);
                const float yr = FilterLegacy::directForm(k, right, xr);
                FilterLegacy::shift(left, xl, yl);
                FilterLegacy::shift(right, xr, yr);
                inCall.outLeft[i] = FilterLegacy::kScaleOut5 * yl;
                inCall.outRight[i] = FilterLegacy::kScaleOut5 * yr;
            }
        }
        for (int n = 0; n < 5; ++n)
            ioState.coefficient[n].finish(target[n]);
        ioState.channel[0] = left;
        ioState.channel[1] = right;
    }
};

} // namespace

const FilterForms kLegacyBiquadForms[6] = {
    {FilterAlgorithm::kBPQBandLegacy, &FilterFrame::run<LegacyBiquad<LegacyDesign::kBandpass>>},
    {FilterAlgorithm::kBRNotchLegacy, &FilterFrame::run<LegacyBiquad<LegacyDesign::kNotch>>},
    {FilterAlgorithm::kEQPeaking, &FilterFrame::run<LegacyBiquad<LegacyDesign::kPeaking>>},
    {FilterAlgorithm::kHP24dBLegacy, &FilterFrame::run<LegacyHighpass24>},
    {FilterAlgorithm::kEQLoShelf, &FilterFrame::run<LegacyShelf<false>>},
    {FilterAlgorithm::kEQHiShelf, &FilterFrame::run<LegacyShelf<true>>},
};
