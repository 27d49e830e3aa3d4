#pragma once
// The older family's state-variable filters LP 12dB, HP 12dB, BP RezBand and LP Allround: one
// low-pass and band-pass integrator pair run twice per sample with the same input, the two results
// averaged. The states sit in the voice record's algorithm area.

#include "filters/multimode/KestrelFilterLegacyRules.h"

// LP 12dB, HP 12dB, BP RezBand: per channel the low-pass and band-pass integrators.
using LegacySvfChannel = FilterLegacy::Svf;
struct LegacySvfState {
    LegacySvfChannel channel[2];
};

// LP Allround, four-wide: lanes 0 and 1 the first stage of left and right, lanes 2 and 3 the second
// stage; lane holds the lane's input and, after a sample, its output.
struct LegacyAllroundVectorState {
    float low[4], band[4], lane[4];
};

// LP Allround, one stage after the other: the second stage's input is the first stage's output of
// the previous sample, kept per channel.
struct LegacyAllroundScalarState {
    LegacySvfChannel first[2], second[2];
    float pending[2];
};
