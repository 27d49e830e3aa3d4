#pragma once
// The older family's state-variable filters LP 12dB, HP 12dB, BP RezBand and LP Allround: one
// low-pass and band-pass integrator pair run twice per sample with the same input, the two results
// averaged. The states sit in the voice record's algorithm area; the step is shared so that both
// LP Allround forms compute the same stages bit for bit.

#include <cmath>

// LP 12dB, HP 12dB, BP RezBand: per channel the low-pass and band-pass integrators.
struct LegacySvfChannel {
    float low, band;
};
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

namespace FilterLegacySvf {

// The results of both steps of one sample.
struct TwoStep {
    float low1, low2, high1, high2, band1, band2;
};

// One sample of the loop. The drive term -|B| d B softly limits the band integrator in the first
// step (FirstDrive) and the second (SecondDrive).
template <bool FirstDrive, bool SecondDrive>
inline TwoStep twoStep(LegacySvfChannel &ioState, float x, float inTuning, float inDamping, float inDrive) {
    TwoStep r;
    const float low = ioState.low, band = ioState.band;
    r.low1 = low + inTuning * band;
    r.high1 = (x - inDamping * band) - r.low1;
    r.band1 = band + inTuning * r.high1;
    if constexpr (FirstDrive)
        r.band1 = r.band1 - (std::fabs(band) * inDrive) * band;
    r.low2 = r.low1 + inTuning * r.band1;
    r.high2 = (x - inDamping * r.band1) - r.low2;
    r.band2 = r.band1 + inTuning * r.high2;
    if constexpr (SecondDrive)
        r.band2 = r.band2 - (std::fabs(r.band1) * inDrive) * r.band1;
    ioState.low = r.low2;
    ioState.band = r.band2;
    return r;
}

} // namespace FilterLegacySvf
