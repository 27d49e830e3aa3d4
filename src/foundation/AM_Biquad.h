#pragma once
// The shared second-order filter record and its coefficient designers. A designer takes the cutoff
// as a note number (note 69 = 110 Hz), writes the normalised coefficients of an Audio EQ Cookbook
// section and either switches to them at once or ramps to them linearly over one processing call.
// The modules run the per-sample step inside their own loops (stepCoefficients, processSample).

// Fourteen floats, stored inside the modules' voice and data blocks.
struct AM_Biquad {
    enum Coefficient { kB0 = 0, kB1, kB2, kA1, kA2, kCoefficients };

    // s1 and s2 of channel 0, then of channel 1 (transposed direct form II).
    float state[4];
    // Per-sample decrement of each coefficient while a ramp runs; all 0 otherwise.
    float increment[kCoefficients];
    // b0, b1, b2, a1, a2, already divided by a0.
    float coefficient[kCoefficients];

    // The designers' common arguments: cutoff note, resonance (low/high-pass) or slope (shelves),
    // gain in dB (ignored by low/high-pass); the record; seconds per sample; a non-zero reset clears
    // the state and switches at once; the ramp rate is the fraction of the change per sample (1 /
    // samples of the call), 0 for no ramp.
    static void setLowpass(const float *inCutoff, const float *inResonance, const float *inGain,
                           AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate);
    static void setHighpass(const float *inCutoff, const float *inResonance, const float *inGain,
                            AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate);
    static void setLowShelf(const float *inCutoff, const float *inSlope, const float *inGain,
                            AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate);
    static void setHighShelf(const float *inCutoff, const float *inSlope, const float *inGain,
                             AM_Biquad *ioFilter, float inInverseSampleRate, int inReset, float inRampRate);

    // The designers' last step, also for modules that write their own coefficients: with the old
    // coefficients in the increment slots and the new ones written, either set up a ramp over
    // 1 / rate samples or switch at once; then clean the state and the increments.
    void applyCoefficients(const float *inRampRate, int inReset);

    // Per-sample step, once per sample before the channels: move the coefficients along the ramp.
    void stepCoefficients() {
        for (int k = 0; k < kCoefficients; ++k)
            coefficient[k] -= increment[k];
    }
    // One sample of channel 0 or 1.
    float processSample(int inChannel, float x) {
        return step(coefficient, state[2 * inChannel], state[2 * inChannel + 1], x);
    }
    // The same step over a float or a vector type, a filter or channel to each lane: coefficients
    // inC, states ioS1 and ioS2.
    template <class V> static V step(const V *inC, V &ioS1, V &ioS2, V x) {
        const V y = inC[kB0] * x + V(kStateLeak) * ioS1;
        ioS1 = inC[kB1] * x - inC[kA1] * y + ioS2;
        ioS2 = inC[kB2] * x - inC[kA2] * y;
        return y;
    }

    // 0.99999 (bits 0x3F7FFF58) on the first state: a slight leak that is part of the sound.
    static constexpr float kStateLeak = 0.99999f;
};
static_assert(sizeof(AM_Biquad) == 14 * sizeof(float), "the biquad record is fourteen floats");
