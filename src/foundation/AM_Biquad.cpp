/*
 * Designs second-order filter sections and installs them in a filter record, either at once or as
 * a linear ramp. Each designer first parks the old coefficients in the record's increment slots,
 * then computes and writes the new ones, and last lets applyCoefficients turn the parked values
 * into per-sample decrements. That order matters, because the increment array is the only place
 * the old values survive. The caller's sample loop then moves the coefficients with
 * stepCoefficients.
 */
#include "foundation/AM_Biquad.h"

#include <cmath>

#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace {

struct SinCos {
    double sine;
    double cosine;
};

// w = 2 pi f / fs with f = NoteToFrequency(cutoff), multiplied in exactly this order, kept below
// Nyquist: a cutoff above it would design a filter with poles outside the unit circle.
float angularFrequency(float inCutoff, float inInverseSampleRate) {
    // Twelve notes double the frequency: cutoff 81 gives about 2 * 110 = 220 Hz, which at 44100 Hz
    // is w = 0.0313 radians per sample.
    return AM_math::belowNyquist(AM_math::fastExp2((inCutoff - 69.0f) * 0.0833333358f) * 110.0f *
                                 inInverseSampleRate * 2.0f * 3.14159274f);
}

// Sine and cosine by polynomials in double precision: no runtime trigonometry per design.
SinCos polynomialSinCos(float inW) {
    const double w = inW;
    return {AM_simd::sinPoly(w), AM_simd::cosPoly(w)};
}

// Must run before setCoefficients overwrites the values; applyCoefficients reads the increment
// slots as old coefficients, not as steps.
void keepOldCoefficients(AM_Biquad *ioFilter) {
    for (int k = 0; k < AM_Biquad::kCoefficients; ++k)
        ioFilter->increment[k] = ioFilter->coefficient[k];
}

void finishDesign(AM_Biquad *ioFilter, int inReset, float inRampRate) {
    if (inReset != 0)
        for (float &s : ioFilter->state)
            s = 0.0f;
    // A non-zero reset also rules out the ramp, so a cleared state starts directly on the new
    // coefficients.
    ioFilter->applyCoefficients(&inRampRate, inReset);
}

void setCoefficients(AM_Biquad *ioFilter, double b0, double b1, double b2, double a1, double a2) {
    float *c = ioFilter->coefficient;
    c[AM_Biquad::kB0] = float(b0);
    c[AM_Biquad::kB1] = float(b1);
    c[AM_Biquad::kB2] = float(b2);
    c[AM_Biquad::kA1] = float(a1);
    c[AM_Biquad::kA2] = float(a2);
}

// Shelf terms: A = 10^(gain / 40) and k = 2 sqrt(A) alpha for the slope S = slope + 0.41.
struct ShelfTerms {
    double a;
    double k;
    SinCos w;
};

ShelfTerms shelfTerms(float inCutoff, float inSlope, float inGain, float inInverseSampleRate) {
    const SinCos w = polynomialSinCos(angularFrequency(inCutoff, inInverseSampleRate));
    const float a = powf(10.0f, inGain * 0.025f);
    const float s = inSlope + 0.41f;
    // A steep slope with a large gain makes this negative; its root would be NaN and the filter
    // would ramp towards NaN coefficients, so the argument stops at 0.
    float root = (a + 1.0f / a) * (1.0f / s - 1.0f) + 2.0f;
    // The comparison is false for NaN too, so that also becomes 0.
    root = root > 0.0f ? root : 0.0f;
    const double k = double(sqrtf(a)) * w.sine * double(sqrtf(root));
    return {a, k, w};
}

} // namespace

void AM_Biquad::setLowpass(const float *inCutoff, const float *inResonance, const float *,
                           AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate) {
    keepOldCoefficients(ioFilter);
    const SinCos w = polynomialSinCos(angularFrequency(*inCutoff, inInverseSampleRate));
    // In the cookbook's terms alpha = sin(w) / (2Q), so Q is (resonance + 0.707) / 2: resonance
    // 0.707 gives Q = 0.707. The factor g below is 1 / a0, and the gain at 0 Hz comes out as 1
    // whatever the resonance, apart from the state leak.
    const float q = float(1.0 / (double(*inResonance) + 0.707));
    const double alpha = w.sine * q;
    const double g = 1.0 / (1.0 + alpha);
    const double b0 = g * (1.0 - w.cosine) / 2.0;
    setCoefficients(ioFilter, b0, g * (1.0 - w.cosine), b0, g * (-2.0 * w.cosine), g * (1.0 - alpha));
    finishDesign(ioFilter, inReset, inRampRate);
}

void AM_Biquad::setHighpass(const float *inCutoff, const float *inResonance, const float *,
                            AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate) {
    keepOldCoefficients(ioFilter);
    const SinCos w = polynomialSinCos(angularFrequency(*inCutoff, inInverseSampleRate));
    const float q = float(1.0 / (double(*inResonance) + 0.707));
    // Alpha and g are rounded to float here, unlike in the low-pass, so sharing one helper could
    // change the last bits of the coefficients.
    const float alpha = float(w.sine * q);
    const float g = float(1.0 / (1.0 + double(alpha)));
    const double b0 = g * (1.0 + w.cosine) / 2.0;
    setCoefficients(ioFilter, b0, g * (-1.0 - w.cosine), b0, g * (-2.0 * w.cosine), (1.0f - alpha) * g);
    finishDesign(ioFilter, inReset, inRampRate);
}

void AM_Biquad::setLowShelf(const float *inCutoff, const float *inSlope, const float *inGain,
                            AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate) {
    keepOldCoefficients(ioFilter);
    const ShelfTerms t = shelfTerms(*inCutoff, *inSlope, *inGain, inInverseSampleRate);
    // The gain is A * A at 0 Hz and 1 at Nyquist: 12 dB gives A = 1.995 and a boost of 3.98. At 0
    // dB A is 1, numerator and denominator match, and the section is flat.
    const double a = t.a, c = t.w.cosine, k = t.k;
    const double a0 = (a + 1.0) + (a - 1.0) * c + k;
    setCoefficients(ioFilter, a * ((a + 1.0) - (a - 1.0) * c + k) / a0,
                    2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0, a * ((a + 1.0) - (a - 1.0) * c - k) / a0,
                    -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0, ((a + 1.0) + (a - 1.0) * c - k) / a0);
    finishDesign(ioFilter, inReset, inRampRate);
}

void AM_Biquad::setHighShelf(const float *inCutoff, const float *inSlope, const float *inGain,
                             AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate) {
    keepOldCoefficients(ioFilter);
    const ShelfTerms t = shelfTerms(*inCutoff, *inSlope, *inGain, inInverseSampleRate);
    // The low shelf mirrored: the cosine and the odd coefficients change sign, which moves the
    // gain of A * A to Nyquist and leaves 1 at 0 Hz.
    const double a = t.a, c = t.w.cosine, k = t.k;
    const double a0 = (a + 1.0) - (a - 1.0) * c + k;
    setCoefficients(ioFilter, a * ((a + 1.0) + (a - 1.0) * c + k) / a0,
                    -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0, a * ((a + 1.0) + (a - 1.0) * c - k) / a0,
                    2.0 * ((a - 1.0) - (a + 1.0) * c) / a0, ((a + 1.0) - (a - 1.0) * c - k) / a0);
    finishDesign(ioFilter, inReset, inRampRate);
}

void AM_Biquad::applyCoefficients(const float *inRampRate, int inReset) {
    // A filter whose old coefficients overflowed would ramp from NaN and stay silent: start afresh.
    bool oldFinite = true;
    for (float old : increment)
        oldFinite = oldFinite && std::isfinite(old);
    const float rate = *inRampRate;
    // With old 1.0, new 0.5 and rate 0.01 the decrement is 0.005 and the coefficient goes back to
    // 1.0; 100 steps bring it to 0.5. Nothing stops the ramp there, so the caller must set up the
    // next one or switch by then. Rates up to 1e-5 switch at once.
    if (inReset == 0 && double(rate) > 1e-5 && oldFinite) {
        for (int k = 0; k < kCoefficients; ++k) {
            const float old = increment[k];
            increment[k] = (old - coefficient[k]) * rate;
            coefficient[k] = old;
        }
    } else {
        // The slots still hold the old coefficients, which stepCoefficients would otherwise
        // subtract on every sample.
        for (float &inc : increment)
            inc = 0.0f;
    }
    // Infinite and NaN states become 0 as well; left in place they would feed back through the
    // recursion.
    int count = 4;
    AM_math::flushDenormals(state, &count);
    count = kCoefficients;
    AM_math::flushDenormals(increment, &count);
}
