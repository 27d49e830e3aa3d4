#pragma once
// The states of the current family's types at four times the rate (in the voice record's algorithm
// area), and the hold step of SR Decimate. Left and right sit in lanes 0 and 1 of each vector.

#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"

// The 4x oversampler's four half-band states.
struct FilterOversampler4x {
    AM_simd::Float4 up1[AM_math::kUpStageStateVectors];     // 1x to 2x
    AM_simd::Float4 up2[AM_math::kUpStageStateVectors];     // 2x to 4x
    AM_simd::Float4 down1[AM_math::kDownStageStateVectors]; // 2x to 1x
    AM_simd::Float4 down2[AM_math::kDownStageStateVectors]; // 4x to 2x
};

// LP 12dB, HP 12dB, BP RezBand, LP Allround.
struct FilterSvfState {
    FilterOversampler4x os;
    AM_simd::Float4 low;  // first filter left, right; second filter left, right (LP Allround)
    AM_simd::Float4 band; // same layout
    float freq;           // F of the last control value
    float damp;           // Q of the last control value
};

// LP MS2035, LP MS20SK.
struct FilterTwoPoleState {
    FilterOversampler4x os;
    AM_simd::Float4 pole1PrevIn, pole2PrevIn, pole1Out, pole2Out; // left, right in lanes 0 and 1
    // The second pole's bound on a runaway (the output is 10 times the pole): a full-scale input at
    // full drive holds the pole near 0.34, while the filter singing on its own at full resonance
    // would swing it to 0.6 (MS20SK) or 1.0 (MS2035). Below the knee nothing changes.
    static constexpr float kRunawayKnee = 0.4f, kRunawayRange = 0.1f;
};

// LP TN6SVF.
struct FilterTn6State {
    FilterOversampler4x os;
    AM_simd::Float4 band, low; // left, right in lanes 0 and 1
};

// SR Decimate.
struct FilterDecimateState {
    FilterOversampler4x os;
    AM_simd::Float4 heldFrame; // left, right in lanes 0 and 1
    float holdPhase;           // oversampled frames since the last refresh, with the fraction carried over
};

namespace FilterHold {

using AM_simd::Float4;

// One oversampled frame of the sample-and-hold: count it; once the count reaches the period, hold
// this frame and keep the count's fraction beyond the period. All lanes of ioPhase are equal.
inline Float4 step(Float4 &ioPhase, Float4 &ioHeld, Float4 inFrame, Float4 inPeriod) {
    ioPhase = ioPhase + 1.0f;
    const Float4 refresh = ioPhase >= inPeriod;
    ioHeld = select(refresh, inFrame, ioHeld);
    ioPhase = ioPhase - (refresh & inPeriod);
    return ioHeld;
}

// The hold period in oversampled frames for a modulated note: 4 fs / f, the note clamped to
// [0, 160] branch-free.
float period(float inNote, float inSampleRate);

} // namespace FilterHold
