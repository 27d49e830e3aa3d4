#pragma once
// The older family's one-pole low-pass LP 6dB and the all-pass phasers AP Phaser 4 and AP Phaser 8
// (in the voice record's algorithm area). Their coefficients follow the call's last control value
// and are smoothed across the call.

#include "filters/multimode/KestrelFilterLegacyRules.h"

struct LegacyOnePoleState {
    FilterLegacy::CallRamp pole; // b
    float y[2];                  // per channel the stored value
};

// One channel of a phaser: the previous chain input and the previous output of every section.
template <int Sections> struct LegacyPhaserChannel {
    float input;
    float y[Sections];
};

struct LegacyPhaser4State {
    FilterLegacy::CallRamp coefficient; // a, stepped every sample
    LegacyPhaserChannel<4> channel[2];
};

struct LegacyPhaser8State {
    FilterLegacy::CallRamp coefficient[4]; // a1 .. a4, each for two sections, stepped every 4 samples
    LegacyPhaserChannel<8> channel[2];
};
