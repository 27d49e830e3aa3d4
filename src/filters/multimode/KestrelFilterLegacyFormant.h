#pragma once
// The older family's formant low-pass LP Formant (in the voice record's algorithm area): three
// resonators at a vowel's formants, mixed with the dry signal, then a plain low-pass section.

#include "filters/multimode/KestrelFilterLegacyRules.h"

// The vowel settings a, e, i, o, u: the first three formants in Hz and the resonators' gains.
struct FormantVowel {
    float frequency[3];
    float gain[3];
};
constexpr int kFormantVowels = 5;
constexpr FormantVowel kFormantVowel[kFormantVowels] = {
    {{600.0f, 1040.0f, 2250.0f}, {0.43f, 0.3f, 0.3f}},  {{400.0f, 1620.0f, 2400.0f}, {0.6f, 0.3f, 0.38f}},
    {{250.0f, 1750.0f, 2600.0f}, {0.6f, 0.1f, 0.28f}},  {{400.0f, 750.0f, 2400.0f}, {0.44f, 0.3f, 0.17f}},
    {{350.0f, 600.0f, 2400.0f}, {0.43f, 0.07f, 0.08f}},
};

struct LegacyFormantChannel {
    float x1, x2;                  // the last two scaled inputs
    float r[3][2];                 // each resonator's last two outputs
    FilterLegacy::History lowpass; // its inputs m and outputs y
};

struct LegacyFormantState {
    // c1, c2, c3, G1, G2, G3 and the mix J, smoothed across the call.
    FilterLegacy::CallRamp cosine[3], gain[3], mix;
    LegacyFormantChannel channel[2];
};

namespace FilterLegacyFormant {

// The vowel position of Drv and the second modulation slot: [0, 3.99], a NaN at 0.
float vowelPosition(float inDrive, float inDepth2, float inControl2);

} // namespace FilterLegacyFormant
