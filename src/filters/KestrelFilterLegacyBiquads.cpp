// The older family's biquads and equalisers: Audio EQ Cookbook sections in direct form I, the input
// scaled by 0.2 and the output by 5, the angle through the polynomial sine and the folded cosine.
// BP QBand, BR Notch, HP 24dB and EQ Peaking follow every control value; the shelves follow the
// call's last one and move their coefficients there in equal steps per 4 samples.

#include <cmath>
#include <cstring>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterFrame.h"
#include "filters/KestrelFilterLegacyBiquads.h"
#include "filters/KestrelFilterLegacyRules.h"

namespace {

using FilterLegacy::History;

// Sine and cosine of one angle travel as a pair, so all the coefficients of a set are built from
// the same w.
struct Angle {
    float s, c;
};

// s(w) and c(w) of a note.
Angle angleOf(float inNote, const FilterCall &inCall) {
    // The note is clamped before the conversion to a frequency, so modulation that runs past the
    // range can't push w beyond what the clamp allows.
    const float f = FilterNote::frequency(FilterLegacy::clampNote(inNote));
    const float w = FilterLegacy::omega(f, inCall.context->inverseSampleRate);
    return {FilterLegacy::s(w), FilterLegacy::c(w)};
}

// Adds up inCount histories lying next to each other in memory, in double. The tailSum methods use
// it to report how much signal the recursions still hold; a count of 0 gives 0.
double historiesMagnitude(const History *inFirst, int inCount) {
    double sum = 0.0;
    for (int k = 0; k < inCount; ++k)
        sum += double(FilterLegacy::historyMagnitude(inFirst[k]));
    return sum;
}

enum class Design { kBandpass, kNotch, kPeaking };

// BP QBand, BR Notch, EQ Peaking: coefficients for every control value.
template <Design D> struct LegacyBiquad {
    using State = LegacyBiquadState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;
    // Bandpass and notch feed softStore5e4(y) back into their history, which bounds the recursion
    // differently from the linear one; peaking stores y unchanged.
    static constexpr bool kSoftened = D != Design::kPeaking;

    static double tailSum(const State &inState) { return historiesMagnitude(inState.channel, 2); }

    // Fills outK with the three feed-forward terms, then the two feedback terms, all divided by a0
    // so that a0 itself needs no slot. Peaking ignores inRes, whose effect is already in
    // inPeakScale; the other two designs ignore inGain and inPeakScale.
    static void coefficients(Angle inAngle, float inRes, float inGain, float inPeakScale, float *outK) {
        const float s = inAngle.s, c = inAngle.c;
        if constexpr (D == Design::kPeaking) {
            // Gain multiplies alpha above and divides it below, so the gain at the centre is
            // inGain squared: Gain 20 gives A = 10^0.5 = 3.162 and a tenfold centre. At Gain 0, A
            // is 1, numerator and denominator match, and the section passes its input unchanged.
            const float alpha = s * inPeakScale;
            const float a0inv = 1.0f / (1.0f + alpha / inGain);
            outK[0] = (1.0f + alpha * inGain) * a0inv;
            outK[1] = -2.0f * c * a0inv;
            outK[2] = (1.0f - alpha * inGain) * a0inv;
            outK[3] = -2.0f * c * a0inv;
            outK[4] = (1.0f - alpha / inGain) * a0inv;
        } else {
            const float alpha = FilterLegacy::alphaBandpass(s, inRes);
            const float a0inv = 1.0f / (1.0f + alpha);
            if constexpr (D == Design::kBandpass) {
                // The outer taps are equal and opposite with nothing between them, which cancels
                // DC and half the sample rate; the factor alpha brings the centre to a gain of 1,
                // leaving the softened store aside.
                outK[0] = alpha * a0inv;
                outK[1] = 0.0f;
                outK[2] = -alpha * a0inv;
            } else {
                // Numerator and denominator share the middle term, and the numerator's zeros lie
                // on the unit circle at w, so the centre cancels while DC keeps a gain of 1.
                outK[0] = a0inv;
                outK[1] = -2.0f * c * a0inv;
                outK[2] = a0inv;
            }
            outK[3] = -2.0f * c * a0inv;
            outK[4] = (1.0f - alpha) * a0inv;
        }
    }

    static float sample(const float *inK, History &ioH, float inInput) {
        const float x = FilterLegacy::kScaleIn5 * inInput;
        // y has to be computed before shift moves the history on. The caller gets y itself; only
        // the stored copy is softened.
        const float y = FilterLegacy::directForm(inK, ioH, x);
        FilterLegacy::shift(ioH, x, kSoftened ? FilterLegacy::softStore5e4(y) : y);
        return FilterLegacy::kScaleOut5 * y;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const KestrelFilterData &d = *inCall.data;
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        // EQ Peaking: A = 10^(Gain / 40); alpha = s / (0.707 + Res^2 / 100), the divisor in double.
        const float gain = D == Design::kPeaking ? powf(10.0f, d.Gain * 0.025f) : 1.0f;
        // Taken once per call, so the loop needs one multiplication per control value to get
        // alpha. The other designs pass 0, which they never read.
        const float peakScale =
            D == Design::kPeaking ? float(1.0 / FilterLegacy::peakingDivisor(d.Res)) : 0.0f;
        // The loop works on local copies, so both histories must be written back after it or the
        // next call would resume from old samples.
        History left = ioState.channel[0], right = ioState.channel[1];
        float k[5];
        for (int j = 0; j < inCall.controls; ++j) {
            coefficients(angleOf(FilterNote::modulated(inCall, base, j), inCall), d.Res, gain, peakScale, k);
            // One control value covers four samples: j = 2 drives samples 8 to 11. The buffers
            // must therefore hold 4 * controls samples.
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                // Both inputs are read before either output is written, so processing in place
                // reads unmodified samples.
                const float xl = inCall.inLeft[i], xr = inCall.inRight[i];
                inCall.outLeft[i] = sample(k, left, xl);
                inCall.outRight[i] = sample(k, right, xr);
            }
        }
        ioState.channel[0] = left;
        ioState.channel[1] = right;
    }
};

// HP 24dB: two equal high-pass sections; each keeps its softened output, the next gets y itself.
struct LegacyHighpass24 {
    using State = LegacyHighpass24State;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    // Walks the 2 x 2 array as four histories in a row; the first index is the channel, the second
    // the section.
    static double tailSum(const State &inState) { return historiesMagnitude(&inState.section[0][0], 4); }

    static float section(const float *inK, History &ioH, float x) {
        const float y = FilterLegacy::directFormSymmetric(inK, ioH, x);
        FilterLegacy::shift(ioH, x, FilterLegacy::softStore5e4(y));
        return y;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        State s = ioState;
        float k[5];
        for (int j = 0; j < inCall.controls; ++j) {
            const Angle a = angleOf(FilterNote::modulated(inCall, base, j), inCall);
            const float alpha = FilterLegacy::alphaHighpass(a.s, inCall.data->Res);
            const float a0inv = 1.0f / (1.0f + alpha);
            // The numerator is k[0] times (1, -2, 1), a double zero at DC, with a gain of 1 at
            // half the sample rate. With c = 0 and alpha = 0.5, k[0] = 0.333, k[1] = -0.667 and
            // k[4] = 0.333: there the numerator sums to 1.333 and so does the denominator.
            k[0] = (1.0f + a.c) / 2.0f * a0inv;
            k[1] = -(1.0f + a.c) * a0inv;
            k[2] = k[0];
            k[3] = -2.0f * a.c * a0inv;
            k[4] = (1.0f - alpha) * a0inv;
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const float xl = FilterLegacy::kScaleIn5 * inCall.inLeft[i];
                const float xr = FilterLegacy::kScaleIn5 * inCall.inRight[i];
                // The inner call runs first and feeds the outer one. Each section needs its own
                // history, although both share k.
                const float yl = section(k, s.section[0][1], section(k, s.section[0][0], xl));
                const float yr = section(k, s.section[1][1], section(k, s.section[1][0], xr));
                inCall.outLeft[i] = FilterLegacy::kScaleOut5 * yl;
                inCall.outRight[i] = FilterLegacy::kScaleOut5 * yr;
            }
        }
        ioState = s;
    }
};

// The shelves' 1/Q^2 = (1/S - 1)(A + 1/A) + 2 turns negative for steep slopes at large gains (Res
// near 100 with Gain near +-24), where the square root would give NaN; it stops at Q = 10.
constexpr float kMinShelfRoot = 0.01f;

// EQ LoShelf and EQ HiShelf on the per-call schedule.
template <bool High> struct LegacyShelf {
    using State = LegacyShelfState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    // Only the histories count: the coefficients stay nonzero in silence and would keep the sum
    // from decaying.
    static double tailSum(const State &inState) { return historiesMagnitude(inState.channel, 2); }

    static void targets(const FilterCall &inCall, float *outK) {
        const KestrelFilterData &d = *inCall.data;
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        // Only the last control value is looked up, so modulation within the call is reached by
        // the ramp, not followed.
        const Angle w =
            angleOf(FilterNote::modulated(inCall, base, FilterLegacy::lastControl(inCall)), inCall);
        const float A = powf(10.0f, d.Gain * 0.025f);
        const float r = d.Res * 0.01f;
        const float slope = r * r + 0.41f;
        float root = (1.0f / slope - 1.0f) * (A + 1.0f / A) + 2.0f;
        // Written as a negated comparison so that a NaN also ends at the floor. At Res 100 and
        // Gain 24, slope is 1.41, A + 1/A is 4.23 and root is about 0.77; the floor takes over
        // near Gain 33.
        if (!(root >= kMinShelfRoot))
            root = kMinShelfRoot;
        // This is the cookbook's 2 sqrt(A) alpha, with alpha = s / (2Q) and root standing for
        // 1/Q^2.
        const float E = sqrtf(A) * w.s * sqrtf(root);
        const float c = w.c, p = A + 1.0f, m = A - 1.0f;
        // The low shelf reaches A squared at DC and 1 at half the sample rate. The high shelf is
        // its mirror: c changes sign and so do the two middle coefficients. At Gain 0, m is 0 and
        // both pass the signal unchanged.
        if constexpr (!High) {
            const float a0inv = 1.0f / ((p + m * c) + E);
            outK[0] = A * ((p - m * c) + E) * a0inv;
            outK[1] = 2.0f * A * (m - p * c) * a0inv;
            outK[2] = A * ((p - m * c) - E) * a0inv;
            outK[3] = -2.0f * (m + p * c) * a0inv;
            outK[4] = ((p + m * c) - E) * a0inv;
        } else {
            const float a0inv = 1.0f / ((p - m * c) + E);
            outK[0] = A * ((p + m * c) + E) * a0inv;
            outK[1] = -2.0f * A * (m + p * c) * a0inv;
            outK[2] = A * ((p + m * c) - E) * a0inv;
            outK[3] = 2.0f * (m - p * c) * a0inv;
            outK[4] = ((p - m * c) - E) * a0inv;
        }
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        float target[5], step[5], k[5];
        targets(inCall, target);
        for (int n = 0; n < 5; ++n) {
            // Call groupStep before reading current, so that k starts from whatever it leaves
            // there. It also receives inClear, because a cleared state holds zeros instead of the
            // last call's target.
            step[n] = ioState.coefficient[n].groupStep(target[n], inCall, inClear);
            k[n] = ioState.coefficient[n].current;
        }
        History left = ioState.channel[0], right = ioState.channel[1];
        for (int j = 0; j < inCall.controls; ++j) {
            // The step comes before the samples, so the first group is already one step along and
            // the last lands on the target: from 1 with a step of 0.25, four groups use 1.25, 1.5,
            // 1.75 and 2.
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
        // finish gets the exact target, not k, so rounding from the repeated additions isn't
        // handed on to the next call.
        for (int n = 0; n < 5; ++n)
            ioState.coefficient[n].finish(target[n]);
        ioState.channel[0] = left;
        ioState.channel[1] = right;
    }
};

} // namespace

// The entry points differ only in the type given to run, which supplies the state, tailSum and
// process; the design is settled at compile time, so the sample loop has no branch on it.
void AM_KestrelFilter::processBPQBandLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                            AM_RenderContext *inContext) {
    FilterFrame::run<LegacyBiquad<Design::kBandpass>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processBRNotchLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                            AM_RenderContext *inContext) {
    FilterFrame::run<LegacyBiquad<Design::kNotch>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processEQPeaking(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    FilterFrame::run<LegacyBiquad<Design::kPeaking>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processHP24dBLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                           AM_RenderContext *inContext) {
    FilterFrame::run<LegacyHighpass24>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processEQLoShelf(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    FilterFrame::run<LegacyShelf<false>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processEQHiShelf(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    FilterFrame::run<LegacyShelf<true>>(inStart, inCount, inEntry, inContext);
}
