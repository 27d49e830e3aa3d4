#pragma once
// The older family's biquads and equalisers BP QBand, BR Notch, HP 24dB, EQ Peaking, EQ LoShelf and
// EQ HiShelf (in the voice record's algorithm area): direct form I sections in single precision.

#include "filters/multimode/KestrelFilterLegacyRules.h"

// BP QBand, BR Notch, EQ Peaking: one section per channel.
struct LegacyBiquadState {
    FilterLegacy::History channel[2];
};

// HP 24dB: two sections per channel, the second fed with the first's output.
struct LegacyHighpass24State {
    FilterLegacy::History section[2][2]; // [channel][section]
};

// The shelves: five coefficients shared by both channels, smoothed across the call.
struct LegacyShelfState {
    FilterLegacy::CallRamp coefficient[5]; // b0 b1 b2 a1 a2
    FilterLegacy::History channel[2];
};
