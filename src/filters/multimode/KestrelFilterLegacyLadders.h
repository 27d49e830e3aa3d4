#pragma once
// The older family's ladder low-passes LP Vintage and LP Vintage2 (in the voice record's algorithm
// area): four saturating one-pole stages run in two half-steps per sample, the feedback from the
// average of the last two fourth-stage values, a DC blocker at the end.

// LP Vintage2's curve: entry i is tanh(i / 128) for i = 0 .. 512, filled when the library loads.
constexpr int kTanhTableSize = 513;
extern const float (&tanhTable)[kTanhTableSize];

struct LegacyLadderChannel {
    float s[4];  // stage values
    float a[4];  // their saturated values of the last half-step
    float t;     // the ladder output of the previous sample (the feedback)
    float e;     // the fourth stage's value at the end of the previous sample
    float dcIn;  // the DC blocker's previous input
    float dcOut; // and its previous output
};

struct LegacyLadderState {
    LegacyLadderChannel channel[2];
    float bias; // LP Vintage's input bias G
};

namespace FilterLegacyLadder {

// The largest cutoff as a fraction of the rate (note 160 at 44.1 kHz): beyond it the resonance
// polynomial turns the feedback positive.
constexpr float kMaxFraction = 0.4784f;

// J = Res 0.0095 within [0, 0.95].
float feedbackAmount(float inRes);

// From Drv through q = Drv 0.00499 + 0.00001: LP Vintage's input gain K = 16 q^3 + 0.1 (the output
// is divided by it), LP Vintage2's input gain Gi = 32 q + 1 and output gain Go = 1 / (8 q + 1).
struct Gains {
    float K, Gi, Go;
};
Gains gains(float inDrive);

// g and k of a block from the cutoff fraction L and J.
struct Tuning {
    float g, k;
};
Tuning tuning(float inFraction, float inJ);

} // namespace FilterLegacyLadder
