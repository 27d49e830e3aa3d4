#pragma once
// The wavetable oscillator's spectral effects: 24 operations that reshape a freshly drawn table
// either as its spectrum (cosine half re, sine half im, harmonic h at index h) or as its 2048
// samples, the table of which domain each needs and how large a change of its amount must be
// before a still voice renders again, and the shared generator of "Turbulence".

#include <cstdint>

struct CurveOscFxState;

// im, re, harmonic limit g (1..1023), amount a (-1..1), wave buffer x (2048 floats), effect scale
// D, the voice's state for the slot. Wave effects may use re..re+2047 as scratch, spectrum effects
// the wave buffer.
using SpectralEffectForm = void(float *im, float *re, int g, float a, float *x, float D,
                                CurveOscFxState *state);
using SpectralEffectFn = SpectralEffectForm *;

enum class EffectDomain : uint8_t { kNone, kSpectrum, kWave };

struct SpectralEffect {
    SpectralEffectFn function; // null for "none"
    EffectDomain domain;
    float threshold; // a negative one renders every interval, 0 on any change of the amount
};

constexpr int kSpectralEffectCount = 25;
// The stored type of "Turbulence", the one effect whose draws all voices share.
constexpr int kTurbulenceType = 8;
// The wave buffer's points, and half of them.
constexpr int kWavePoints = 2048;
constexpr int kWaveHalf = 1024;
extern const SpectralEffect spectralEffectTable[kSpectralEffectCount];

// The row for a stored effect type; anything outside 0..24 is "none". Inline: the voice lanes ask
// it every call.
inline const SpectralEffect &spectralEffect(int inType) {
    return spectralEffectTable[inType >= 0 && inType < kSpectralEffectCount ? inType : 0];
}

// Index into a 2048-entry buffer for a float position: truncated toward zero (saturating, not a
// number as 0), plus inOffset, then the low 11 bits in two's complement.
inline int wrappedIndex(float inPosition, int32_t inOffset = 0) {
    int32_t whole = 0;
    if (inPosition >= 2147483520.0f)
        whole = INT32_MAX;
    else if (inPosition <= -2147483648.0f)
        whole = INT32_MIN;
    else if (inPosition == inPosition)
        whole = static_cast<int32_t>(inPosition);
    return static_cast<int>((static_cast<uint32_t>(whole) + static_cast<uint32_t>(inOffset)) & 2047u);
}

// The "Turbulence" noise generator shared by every oscillator and voice of an instance (one per
// AM_GeneratorSet): P and Q in one atomic word, so a render's run of draws is one indivisible
// step. The hooks (tests) reach the process-wide one, which oscillators run alone use.
namespace turbulence {
constexpr uint32_t kStartP = 4319464u;
constexpr uint32_t kStartQ = 2627792u;
// Back to the start state (tests).
void resetGenerator();
// The state word, P low and Q high.
uint64_t generatorState();
} // namespace turbulence

// The all-pass chain of "Exophase" on a 2048-sample wave: seven first-order all-passes with
// coefficient inK (y = k (in - y') + in'), fed with inScale x[n] plus 0.9 times the chain's last
// output, run twice over the wave from zero states; the result crossfades the first run's output
// into the second's over the wave and is scaled back to the input's peak.
// The chain is serial, so it runs as 16 SSE2 lanes over segments of 256 samples: each segment
// starts from the true state at its start (the zero-state end states carried through the
// segment's zero-input transition in double). The cut states differ from the one-by-one loop's by
// rounding only: the result stays within 1e-5 of its peak.
void exophaseChain(float *ioWave, float inScale, float inK);
