// The spectral effects of the wavetable oscillator. They run once per table render, never per
// output sample, so clarity wins over speed here (save the "Exophase" chain, whose serial form
// alone would outlast a render's budget); every buffer index goes through wrappedIndex.

#include "sources/CurveOscEffects.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/AM_DspTables.h"
#include "foundation/AM_GeneratorSet.h"
#include "foundation/AM_Simd.h"
#include "sources/CurveOsc.h"

using AM_simd::Float4;

namespace {

constexpr float kStep2047 = 0.0004885198f; // 1 / 2047

float sine(float inPosition) {
    // The position counts table entries, not radians, and the read takes a single entry without
    // interpolation.
    return sineTable2048[wrappedIndex(inPosition)];
}

// The same operation on both spectrum halves.
template <class Fn> void bothHalves(float *inIm, float *inRe, Fn &&inFn) {
    inFn(inRe);
    inFn(inIm);
}

// Bin h of both halves times inGain.
void scaleBin(float *ioIm, float *ioRe, int h, float inGain) {
    ioRe[h] *= inGain;
    ioIm[h] *= inGain;
}

// Bins h in [inFrom, inTo) times f^2, f starting at inFirst and moving by inStep, held within
// [0, 1] once it leaves it (the ramps of "Filter" and "Bandworks").
void rampBins(float *inIm, float *inRe, int inFrom, int inTo, float inFirst, float inStep) {
    // f belongs to bin inFrom and moves by one step per bin. inTo is exclusive here, while
    // clearBins includes its last bin, so callers that join a ramp to a cleared range must mind
    // the difference.
    float f = inFirst;
    for (int h = std::max(inFrom, 0); h < std::min(inTo, kWaveHalf); ++h) {
        const float held = std::clamp(f, 0.0f, 1.0f);
        scaleBin(inIm, inRe, h, held * held);
        f += inStep;
    }
}
void risingRamp(float *inIm, float *inRe, float inB, int inFrom, int inTo) {
    // Bin h gets ((h + 1) / b - 1)^2, zero where h + 1 = b and full gain from h + 1 = 2b. With b =
    // 16, bin 16 gets 0.0625^2 and bin 31 is the first left unchanged.
    rampBins(inIm, inRe, inFrom, inTo, (static_cast<float>(inFrom) + 1.0f) / inB - 1.0f, 1.0f / inB);
}
void fallingRamp(float *inIm, float *inRe, float inB, int inFrom, int inTo) {
    // The mirror image of the rising ramp: gain 1 where h + 1 = b, falling to zero at h + 1 = 2b.
    // With b = 32, bin 47 gets (2 - 48 / 32)^2 = 0.25.
    rampBins(inIm, inRe, inFrom, inTo, 2.0f - (static_cast<float>(inFrom) + 1.0f) / inB, -1.0f / inB);
}
void clearBins(float *inIm, float *inRe, int inFrom, int inTo) {
    // Both ends are inclusive. An inTo of -1, which the filters pass when their corner is below
    // bin 1, clears nothing.
    for (int h = std::max(inFrom, 0); h <= std::min(inTo, kWaveHalf - 1); ++h)
        inRe[h] = inIm[h] = 0.0f;
}

// (g + 1)^e as 2^(e ln(g + 1) / ln 2).
float powerOfLimit(int inG, float inExponent) {
    // As the exponent runs from 0 to 1 the result runs from 1 to g + 1, so equal steps of the
    // amount move a corner by equal musical intervals. For g = 1023 and an exponent of 0.5 it is
    // 32.
    const float l = std::log(static_cast<float>(inG) + 1.0f);
    return std::exp2(inExponent * l / 0.6931472f);
}

// --- the Turbulence generator ------------------------------------------------------------------

constexpr uint64_t packState(uint32_t inP, uint32_t inQ) {
    // p takes the low 32 bits and q the high 32. reserveDraws unpacks in the same order, and both
    // halves travel in one word so that a single atomic exchange can publish them together.
    return static_cast<uint64_t>(inP) | (static_cast<uint64_t>(inQ) << 32);
}
// The shared word holds the state XORed with this value, so a word of zero stands for the start
// state; resetGenerator and generatorState depend on that.
constexpr uint64_t kTurbulenceStart = packState(turbulence::kStartP, turbulence::kStartQ);

// A local copy of the generator. Both words rely on unsigned wrap-around, and next() advances p
// before mixing it into q, so the order of the two lines determines the sequence.
struct TurbulenceDraws {
    uint32_t p, q;
    float next() {
        p += 435395u;
        q = (q ^ 0x8C52Fu) + p;
        // The low 23 bits divided by 2^23 give a value in [0, 1) that a float holds exactly.
        return static_cast<float>(q & 0x7FFFFFu) * (1.0f / 8388608.0f);
    }
};

// Reserves inCount draws from the instance's generator: the run starts from one loaded state, and
// the state after it is published with one compare-exchange (retried when another render drew
// meanwhile).
TurbulenceDraws reserveDraws(int inCount) {
    // The caller must take exactly inCount draws from the result: fewer would skip values, more
    // would overlap the run that the next render reserves. The lambda may run again after a lost
    // exchange, so it works from ioState alone and leaves nothing else changed.
    const uint64_t state =
        drawFromGenerator(AM_GeneratorSet::kTurbulence, kTurbulenceStart, [inCount](uint64_t &ioState) {
            TurbulenceDraws end{static_cast<uint32_t>(ioState), static_cast<uint32_t>(ioState >> 32)};
            for (int i = 0; i < inCount; ++i)
                end.next();
            ioState = packState(end.p, end.q);
        });
    return {static_cast<uint32_t>(state), static_cast<uint32_t>(state >> 32)};
}

float absSum(const float *inBins, int inG) {
    // Bin 0 is left out, so the constant part neither counts towards the level nor gets rescaled
    // by restoreAbsSum.
    float sum = 0.0f;
    for (int h = 1; h <= inG; ++h)
        sum += std::fabs(inBins[h]);
    return sum;
}
void restoreAbsSum(float *ioBins, int inG, float inBefore) {
    const float after = absSum(ioBins, inG);
    // An empty or fully silenced half stays as it is; the division below would otherwise be by
    // zero.
    if (after == 0.0f)
        return;
    const float scale = inBefore / after;
    for (int h = 1; h <= inG; ++h)
        ioBins[h] *= scale;
}

// inScale times the wave into the 2048 scratch floats of a wave effect (re and im lie back to
// back), or in place.
float *scaledCopy(float *outScratch, const float *inWave, float inScale) {
    for (int n = 0; n < kWavePoints; ++n)
        outScratch[n] = inScale * inWave[n];
    return outScratch;
}

// --- the Exophase chain ------------------------------------------------------------------------
// (See exophaseChain.) The second run's segments see the first run's input, so only the first
// eight segments need a zero-state sweep for their end states.

constexpr int kExoStages = 7;
constexpr int kExoState = kExoStages + 1; // the first stage's last input, then every stage's last output
constexpr int kExoSegment = 256;
constexpr int kExoSegments = 2 * kWavePoints / kExoSegment; // 16: both runs
constexpr int kExoFirstRun = kWavePoints / kExoSegment;     // 8
// An all-pass stage passes every frequency at unit gain, so this factor alone sets the loop gain
// of the chain. It must stay below 1 for the resonances to die away.
constexpr float kExoFeedback = 0.9f;

using ExoMatrix = std::array<std::array<double, kExoState>, kExoState>;
using ExoVector = std::array<double, kExoState>;
using ExoLanes = std::array<Float4, kExoState>; // four lanes of the chain's state

// One step of the chain on its state (the first stage's last input, then every stage's last
// output): four lanes of floats, or one chain in double.
template <class T> T exoStep(std::array<T, kExoState> &ioZ, T inSample, T inK, T inFeedback) {
    // The feedback is the last stage's output from the previous sample, read before the loop
    // overwrites it. This dependence from sample to sample is what prevents a plain split of the
    // wave into SIMD lanes.
    T signal = inSample + inFeedback * ioZ[kExoStages];
    T lastIn = ioZ[0];
    ioZ[0] = signal;
    for (int stage = 1; stage <= kExoStages; ++stage) {
        // A first-order all-pass, out = k * (in - previous out) + previous in. One stage's
        // previous output is also the next stage's previous input, so lastIn must be saved before
        // the slot is overwritten, and eight values serve seven stages.
        const T out = inK * (signal - ioZ[stage]) + lastIn;
        lastIn = ioZ[stage];
        ioZ[stage] = out;
        signal = out;
    }
    return signal;
}

ExoMatrix exoMultiply(const ExoMatrix &inA, const ExoMatrix &inB) {
    ExoMatrix product{};
    for (int r = 0; r < kExoState; ++r)
        for (int i = 0; i < kExoState; ++i)
            for (int c = 0; c < kExoState; ++c)
                product[r][c] += inA[r][i] * inB[i][c];
    return product;
}

// The zero-input transition over one segment: one step's matrix squared log2(segment) times.
ExoMatrix exoSegmentTransition(double inK) {
    // The step is linear in its state, so running it on each unit vector with no input yields the
    // matrix column by column.
    ExoMatrix t{};
    for (int c = 0; c < kExoState; ++c) {
        ExoVector column{}; // a zero-input step from the unit state c
        column[c] = 1.0;
        exoStep(column, 0.0, inK, static_cast<double>(kExoFeedback));
        for (int r = 0; r < kExoState; ++r)
            t[r][c] = column[r];
    }
    // Squaring doubles the number of steps covered: 1, 2, 4 and so on up to 256 after eight
    // rounds. This holds only while kExoSegment is a power of two. The work is in double, which
    // limits the rounding that repeated squaring builds up.
    for (int length = 1; length < kExoSegment; length *= 2)
        t = exoMultiply(t, t);
    return t;
}

// The scaled input of four segments (first at inFirst, inSegment apart) at offset inN.
inline Float4 exoInput(const float *inWave, int inFirst, int inN, Float4 inScale) {
    // inFirst is 0 or 4 * kExoSegment, so the two calls per offset cover all eight segments of the
    // wave.
    const float *p = inWave + inFirst + inN;
    return inScale * Float4(p[0], p[kExoSegment], p[2 * kExoSegment], p[3 * kExoSegment]);
}

// States at the start of the 16 segments, lane-major per group of four: [group][value][lane].
void exoSegmentStarts(const float *inWave, Float4 inScale, Float4 inK, Float4 inFeedback, double inK64,
                      float (&outStarts)[kExoSegments / 4][kExoState][4]) {
    // All eight segments are swept at once from a zero state, as if nothing came before them. The
    // influence of the preceding segments is added afterwards through the transition matrix.
    ExoLanes first{}, second{};
    for (int n = 0; n < kExoSegment; ++n) {
        exoStep(first, exoInput(inWave, 0, n, inScale), inK, inFeedback);
        exoStep(second, exoInput(inWave, 4 * kExoSegment, n, inScale), inK, inFeedback);
    }
    float ends[2][kExoState][4];
    for (int i = 0; i < kExoState; ++i) {
        first[i].storeUnaligned(ends[0][i]);
        second[i].storeUnaligned(ends[1][i]);
    }
    const ExoMatrix t = exoSegmentTransition(inK64);
    ExoVector state{};
    // Must run in order, since each start state is the end state of the segment before. By
    // superposition that end is the zero-state end plus the transition applied to the start.
    // Segment 9, for example, takes its zero-state end from segment 1 and writes lane 1 of group
    // 2.
    for (int segment = 0; segment < kExoSegments; ++segment) {
        for (int i = 0; i < kExoState; ++i)
            outStarts[segment / 4][i][segment % 4] = static_cast<float>(state[i]);
        // The zero-state end of this segment (the second run repeats the first run's input).
        const int source = segment % kExoFirstRun;
        ExoVector next{};
        for (int r = 0; r < kExoState; ++r) {
            double sum = static_cast<double>(ends[source / 4][r][source % 4]);
            for (int c = 0; c < kExoState; ++c)
                sum += t[r][c] * state[c];
            next[r] = sum;
        }
        // Going from segment 7 to 8 the state is carried over, not cleared, so the second run
        // continues where the first one ended.
        state = next;
    }
}

} // namespace

void turbulence::resetGenerator() {
    // Affects the process-wide generator only; the generators of other sets keep their state.
    AM_GeneratorSet::processWide().word(AM_GeneratorSet::kTurbulence).store(0, std::memory_order_relaxed);
}
uint64_t turbulence::generatorState() {
    return AM_GeneratorSet::processWide().word(AM_GeneratorSet::kTurbulence).load(std::memory_order_relaxed) ^
           kTurbulenceStart;
}

// --- spectrum effects --------------------------------------------------------------------------

void CurveOsc::fxFundamental(float *im, float *re, int, float a, float *, float, CurveOscFxState *) {
    // The old fundamental is replaced, not scaled, and the other bins stay. An amount of 0.5 gives
    // im[1] = -1000, and 0 removes the fundamental.
    re[1] = 0.0f;
    im[1] = -2000.0f * a;
}

void CurveOsc::fxOddForEven(float *im, float *re, int, float a, float *, float, CurveOscFxState *) {
    const float m = std::fabs(a);
    bothHalves(im, re, [&](float *X) {
        // Works on the pairs (2, 3) to (1020, 1021); bin 1 and the two highest bins are never
        // touched. The receiving bin must be updated first because it needs the giving bin's old
        // value. With a = 0.25, bins of 8 and 4 become 6 and 6.
        for (int j = 1; j <= 510; ++j) {
            if (a >= 0.0f) {
                X[2 * j + 1] += a * X[2 * j];
                X[2 * j] *= 1.0f - a;
            } else {
                X[2 * j] += m * X[2 * j + 1];
                X[2 * j + 1] *= 1.0f - m;
            }
        }
    });
}

void CurveOsc::fxBrilliance(float *im, float *re, int g, float a, float *, float, CurveOscFxState *) {
    if (a >= 0.0f) {
        const int c = g / 2;
        if (c < 2)
            return; // no room for the boost (and no division by zero)
        // k climbs from 0 at bin 2 to nearly 4 at the middle bin c, then falls back to about 0
        // near g. For g = 1000 and a = 1 the gain at bin 500 is about 4.98. Cubing keeps small
        // amounts subtle: 0.5 gives only an eighth of the boost.
        const float a3 = a * a * a, step = 4.0f / static_cast<float>(c);
        float k = 0.0f;
        for (int h = 2; h < c; ++h, k += step)
            scaleBin(im, re, h, a3 * k + 1.0f);
        // k carries over from the first loop, so the two slopes meet without a jump.
        for (int h = c; h < g; ++h, k -= step)
            scaleBin(im, re, h, a3 * k + 1.0f);
        return;
    }
    // A negative amount damps progressively with the bin number: at a = -1, bin 2 is halved and
    // bin 10 drops to a sixth. Bins 1 and g keep their level.
    for (int h = 2; h < g; ++h)
        scaleBin(im, re, h, 1.0f / (1.0f + a * a * static_cast<float>(h) / 2.0f));
}

void CurveOsc::fxFilter(float *im, float *re, int g, float a, float *, float, CurveOscFxState *) {
    if (a >= 0.0f) {
        // High-pass: bins below b vanish and gain is back to 1 an octave higher. An amount of 0
        // gives b = 0.5 and n = 0, which touches bin 0 alone, with gain 1. Bin g is outside the
        // ramp's range, but its gain would be 1 anyway because b never exceeds (g + 1) / 2 for
        // amounts up to 1.
        const float b = powerOfLimit(g, a) * 0.5f;
        const int n = static_cast<int>(b);
        risingRamp(im, re, b, n, std::min(2 * n + 1, g));
        clearBins(im, re, 0, n - 1);
        return;
    }
    // Low-pass: the corner drops as a goes towards -1. For g = 1023 and a = -0.5, b is 16: bins up
    // to 16 stay, bins 17 to 33 fade out, and the rest is cleared.
    const float b = powerOfLimit(g, 1.0f + a) * 0.5f;
    const int r = static_cast<int>(b);
    if (r > g)
        return;
    const int end = std::min(2 * r + 1, g);
    // The low-pass ramp starts from 2 - h / b.
    rampBins(im, re, r + 1, end + 1, 2.0f - static_cast<float>(r + 1) / b, -1.0f / b);
    clearBins(im, re, end + 1, g);
}

void CurveOsc::fxBandworks(float *im, float *re, int g, float a, float *, float, CurveOscFxState *) {
    if (a > 0.0f) {
        // A positive amount leaves a band that rises from b to c = 2b and falls from c to 2c. For
        // g = 1023 and a = 0.5 that means bins 16 to 32 rising and 32 to 64 falling; bin 32
        // receives both gains.
        const float c = powerOfLimit(g, a), b = c * 0.5f;
        const int n = static_cast<int>(b);
        risingRamp(im, re, b, n, std::min(2 * n + 1, g));
        clearBins(im, re, 0, n - 1);
        const int m = static_cast<int>(c);
        // Near the top of the amount's range c passes g. The falling side then lies beyond the
        // last harmonic, and only the rising side remains.
        if (m <= g) {
            const int end = std::min(2 * m + 1, g);
            fallingRamp(im, re, c, m, end);
            clearBins(im, re, end, g);
        }
        return;
    }
    // A negative amount cuts a notch around c instead: gain falls from b to c and recovers from c
    // to 2c, while the bins outside keep their level. If c lies above g, the rising ramp's range
    // is empty.
    const float c = powerOfLimit(g, 1.0f + a), b = c * 0.5f;
    const int e = static_cast<int>(b);
    if (e > g)
        return;
    fallingRamp(im, re, b, e, std::min(2 * e + 1, g));
    const int m = static_cast<int>(c);
    risingRamp(im, re, c, m, std::min(2 * m + 1, g));
}

void CurveOsc::fxRegisterizer(float *im, float *re, int g, float a, float *, float, CurveOscFxState *) {
    // Bins 2, 4, 8, ... are the octaves of the fundamental. A positive amount multiplies them by
    // 1, 2, 3, ... whatever its size, while the size sets how far the bins between them fade. A
    // negative amount only fades the bins between. Bin 1 is never changed.
    float count = a > 0.0f ? 1.0f : 0.0f;
    const float rest = a > 0.0f ? 1.0f - a : 1.0f + a;
    for (int b = 1, octave = 0; 2 * b < g && octave < 10; b *= 2, ++octave, count += 1.0f) {
        if (a > 0.0f)
            scaleBin(im, re, 2 * b, count);
        for (int h = 2 * b + 1; h <= std::min(4 * b - 1, g); ++h)
            scaleBin(im, re, h, rest);
    }
}

void CurveOsc::fxTurbulence(float *im, float *re, int g, float a, float *, float, CurveOscFxState *state) {
    static constexpr float kWeights[10] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    // Taken before any gain is applied, so that the random gains change the balance between
    // harmonics but not the sum of magnitudes in each half.
    const float sumRe = absSum(re, g), sumIm = absSum(im, g);
    if (a >= 0.0f) {
        // One draw before the loop and ten inside it; the count must change together with the
        // loop.
        TurbulenceDraws draws = reserveDraws(11);
        float *ring = state->values;
        int32_t &position = state->counters[0];
        // Moves one place round the ten-value ring per render and sends an out-of-range position
        // back to 0. The ring belongs to the voice's effect slot, so values from earlier renders
        // carry over.
        position = position >= 0 && position < 9 ? position + 1 : 0;
        ring[position] = draws.next() * a;
        for (int k = 0; k < 10; ++k) {
            ring[position] = draws.next() * a;
            // Each gain serves every tenth bin, starting at bin k + 1. With a = 0.5, a ring value
            // of 0.4 and k = 4 it is 0.4 * 1 + 0.5 = 0.9. The last weight is 0, so bins 10, 20,
            // ... always get 1 - a.
            const float gain = ring[(position + k) % 10] * kWeights[k] + 1.0f - a;
            for (int h = k + 1; h <= g; h += 10)
                scaleBin(im, re, h, gain);
        }
    } else {
        TurbulenceDraws draws = reserveDraws(g);
        for (int h = 1; h <= g; ++h) {
            // Each bin has its own draw and a gain spread evenly around 1: from 0.5 to 1.5 at a =
            // -0.5, and from 0 to 2 at a = -1.
            const float gain = 1.0f + a - 2.0f * a * draws.next();
            scaleBin(im, re, h, gain);
        }
    }
    restoreAbsSum(re, g, sumRe);
    restoreAbsSum(im, g, sumIm);
}

void CurveOsc::fxExpander(float *im, float *re, int, float a, float *x, float, CurveOscFxState *) {
    // t is the distance between reads in the old spectrum for each new bin. a = 0.5 gives t = 1
    // and no shift; larger amounts spread the harmonics upwards, smaller ones squeeze them
    // together. At a = 0, t is 3.375, so new bin 2 reads old position 4.375.
    const float b = 1.5f - a, t = b * b * b;
    std::memcpy(x, re, sizeof(float) * kWavePoints); // the old spectrum, both halves
    const float *oldRe = x, *oldIm = x + kWaveHalf;
    float position = 1.0f;
    int i = 1;
    // Stopping at position 1022 keeps the read at k + 1 within the same half.
    for (; static_cast<int>(position) <= 1022 && i < kWaveHalf; ++i, position += t) {
        const int k = static_cast<int>(position);
        const float f = position - static_cast<float>(k);
        re[i] = oldRe[k] + (oldRe[k + 1] - oldRe[k]) * f;
        im[i] = oldIm[k] + (oldIm[k + 1] - oldIm[k]) * f;
    }
    clearBins(im, re, i, kWaveHalf - 1);
    re[kWaveHalf - 1] = im[kWaveHalf - 1] = 0.0f;
}

void CurveOsc::fxFormanzilla(float *im, float *re, int, float a, float *, float, CurveOscFxState *) {
    // d shrinks by 0.5625 per pair, so c settles at 512 plus four times the first d, which is 4608
    // for a = 0. The gains therefore swing widely in the low bins and level out higher up.
    float c = 512.0f, d = 512.0f * a + 1024.0f;
    for (int j = 0; j < 512; ++j) {
        const float even = (sine(c) + 1.0f) * 0.5f, odd = (sine(c + d) + 1.0f) * 0.5f;
        scaleBin(im, re, 2 * j, even);
        scaleBin(im, re, 2 * j + 1, odd);
        // c must move by the current d before d shrinks; swapping these two lines would shift the
        // whole gain curve.
        c += 1.75f * d;
        d *= 0.5625f;
    }
}

void CurveOsc::fxScale(float *im, float *re, int, float a, float *, float, CurveOscFxState *) {
    float m = 0.0f;
    // One peak serves both halves, so the ratio between the real and imaginary peaks enters the
    // shaping. Bin 0 is neither measured nor changed.
    for (int h = 1; h < kWaveHalf; ++h)
        m = std::max({m, std::fabs(re[h]), std::fabs(im[h])});
    if (!(m > 0.0f) || !std::isfinite(m))
        return;
    bothHalves(im, re, [&](float *X) {
        for (int h = 1; h < kWaveHalf; ++h) {
            const float e = X[h] / m, mag = std::fabs(e);
            // The strongest bin has e = 1 and keeps its level in both cases. A positive amount
            // lifts weak bins, by up to 4 times at a = 1 (1.875 times at e = 0.5). A negative one
            // lowers them: at a = -1 the gain is e squared, 0.25 at e = 0.5.
            X[h] = a >= 0.0f ? m * e * ((1.0f - a) + a * (2.0f - 2.0f * mag + e * e) * (2.0f - mag))
                             : m * e * (1.0f + a - a * e * e);
        }
    });
}

void CurveOsc::fxChopLift(float *im, float *re, int, float a, float *, float, CurveOscFxState *) {
    const float t = a * a * a;
    auto peak = [](const float *X) {
        float m = 0.0f;
        for (int h = 0; h < kWaveHalf; ++h)
            m = std::max(m, std::fabs(X[h]));
        return m;
    };
    // Both peaks are measured before either half is modified; unlike fxScale, each half uses its
    // own peak and bin 0 takes part.
    const float peaks[2] = {peak(im), peak(re)};
    float *halves[2] = {im, re};
    for (int half = 0; half < 2; ++half) {
        float *X = halves[half];
        if (t < 0.0f) {
            // Bins below the threshold vanish and the rest is stretched so that the peak keeps its
            // level. With a peak of 10 and q = 0.5, 4 becomes 0, 8 becomes 6 and 10 stays 10. The
            // factor 0.999 keeps the divisor above zero at a = -1.
            const float q = 0.999f * std::fabs(t), threshold = q * peaks[half];
            for (int h = 0; h < kWaveHalf; ++h) {
                const float mag = std::fabs(X[h]);
                X[h] = mag < threshold ? 0.0f : std::copysign((mag - threshold) / (1.0f - q), X[h]);
            }
        } else {
            // Raises every nonzero bin by the same amount and divides so that the peak stays. At a
            // = 1 with a peak of 10, a bin of 2 becomes 6. Zero bins have sign 0 and remain
            // silent.
            const float lift = t * t * peaks[half];
            for (int h = 0; h < kWaveHalf; ++h) {
                const float sign = X[h] > 0.0f ? 1.0f : X[h] < 0.0f ? -1.0f : 0.0f;
                X[h] = (X[h] + sign * lift) / (1.0f + t * t);
            }
        }
    }
}

// --- wave effects ------------------------------------------------------------------------------

void CurveOsc::fxScrambler(float *, float *re, int, float a, float *x, float D, CurveOscFxState *) {
    const float *s = scaledCopy(re, x, D);
    const float scale = 2048.0f * a;
    float y = 0.0f;
    for (int n = 0; n < kWavePoints; ++n) {
        // The previous output shifts the next read, a feedback that can land anywhere in the wave.
        // That is why the input is read from the copy: x already holds new samples.
        y = s[wrappedIndex(scale * y, n)];
        x[n] = y;
    }
}

void CurveOsc::fxSymmetry(float *, float *re, int, float a, float *x, float D, CurveOscFxState *) {
    const float *s = scaledCopy(re, x, D);
    const float bend = 3.5f * a;
    float u = 0.0f;
    for (int n = 0; n < kWavePoints; ++n, u += kStep2047) {
        // A parabola that maps 0 to 0 and 1 to 2046, bent in between. At a = 1 the middle of the
        // wave would read 1.375 * 2046, past the end, so the branches below hold the position at
        // the first or last sample.
        float G = ((1.0f + bend) * u - bend * u * u) * 2046.0f;
        int k = 0;
        // Written as a negation so that a NaN also lands here, before the conversion to int.
        if (!(G >= 0.0f)) {
            G = 0.0f;
        } else if (G > 2046.0f) {
            // k = 2046 with a fraction of 1 yields exactly the last sample while s[k + 1] stays in
            // range.
            k = 2046;
            G = 2047.0f;
        } else {
            k = static_cast<int>(G);
        }
        x[n] = s[k] + (s[k + 1] - s[k]) * (G - static_cast<float>(k));
    }
}

void CurveOsc::fxPhaseXFer(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    // The carrier slows as the modulation deepens: at a = 0 the result is the plain sine, at a = 1
    // or -1 the carrier stands still and only the wave moves the phase.
    const float d = 2048.0f * a * D, step = 1.0f - std::fabs(a);
    float c = 0.0f;
    for (int n = 0; n < kWavePoints; ++n, c += step)
        x[n] = sine(c + d * x[n] * sineTable2048[n / 2]);
}

void CurveOsc::fxPhaseRoot(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    const float d = 16.0f * a * D;
    // The phase offset is multiplied by n, so the modulation grows from nothing at the start to
    // its strongest at the end of the cycle.
    for (int n = 0; n < kWavePoints; ++n)
        x[n] = sine((d * x[n] + 1.0f) * static_cast<float>(n));
    // The growing phase leaves the two ends at different levels. Subtracting the straight line
    // through them brings both to zero, so the cycle repeats without a step.
    const float first = x[0], slope = (x[kWavePoints - 1] - x[0]) * kStep2047;
    float line = 0.0f;
    for (int n = 0; n < kWavePoints; ++n, line += slope)
        x[n] -= first + line;
}

void CurveOsc::fxTrajector(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    const float d = 2048.0f * a * D;
    for (int n = 0; n < kWavePoints; ++n)
        x[n] = sine(d * x[n] + static_cast<float>(n));
}

void CurveOsc::fxRipples(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    // From 1 table entry per sample at a = -1 through 16 at a = 0 to 31 at a = 1. The resulting
    // gain lies between 0 and 1, so the effect only attenuates.
    const float step = 15.0f * a + 16.0f;
    float c = 0.0f;
    for (int n = 0; n < kWavePoints; ++n, c += step)
        x[n] = (sine(c) + 1.0f) * 0.5f * D * x[n];
}

void CurveOsc::fxSyncMojo(float *, float *re, int, float a, float *x, float D, CurveOscFxState *) {
    const float *s = scaledCopy(re, x, D);
    // Reads the wave 1 to 3 times as fast, starting over at its end; a = 0 fits two copies into
    // the cycle.
    const float step = a + 2.0f;
    float c = 0.0f;
    for (int n = 0; n < kWavePoints; ++n, c += step)
        x[n] = s[wrappedIndex(c)];
}

void CurveOsc::fxFractalz(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    scaledCopy(x, x, D);
    const float step = 2.0f * a + 3.0f;
    float c = 0.0f;
    // Reading and writing the same buffer is the point here: once the read position wraps, it
    // meets samples already replaced, which nests the wave in itself. With a = 0, x[1] takes the
    // old x[3], and n = 683 later reads x[1] again. A separate copy would lose this.
    for (int n = 0; n < kWavePoints; ++n, c += step)
        x[n] = x[wrappedIndex(c)];
}

void exophaseChain(float *ioWave, float inScale, float inK) {
    const Float4 scale = inScale, k = inK, feedback = kExoFeedback;
    float starts[kExoSegments / 4][kExoState][4];
    // Needs the untouched wave, so it must come before the main loop, which overwrites ioWave.
    exoSegmentStarts(ioWave, scale, k, feedback, static_cast<double>(inK), starts);
    ExoLanes lanes[kExoSegments / 4];
    for (int group = 0; group < kExoSegments / 4; ++group)
        for (int i = 0; i < kExoState; ++i)
            lanes[group][i] = Float4::loadUnaligned(starts[group][i]);
    // Lanes of groups 0 and 1 hold the first run, 2 and 3 the second run over the same samples.
    const Float4 step = kStep2047;
    const Float4 lanePositions = Float4(0.0f, kExoSegment, 2 * kExoSegment, 3 * kExoSegment);
    const Float4 halfOffset = 4.0f * kExoSegment;
    Float4 peakIn = Float4::zero(), peakOut = Float4::zero();
    for (int n = 0; n < kExoSegment; ++n) {
        // All eight segments are read at offset n before any result is stored there, which is what
        // allows working in place. The second run reuses these inputs.
        const Float4 in[2] = {exoInput(ioWave, 0, n, scale), exoInput(ioWave, 4 * kExoSegment, n, scale)};
        const Float4 first[2] = {exoStep(lanes[0], in[0], k, feedback),
                                 exoStep(lanes[1], in[1], k, feedback)};
        const Float4 second[2] = {exoStep(lanes[2], in[0], k, feedback),
                                  exoStep(lanes[3], in[1], k, feedback)};
        const Float4 position = lanePositions + (static_cast<float>(n));
        for (int half = 0; half < 2; ++half) {
            const Float4 v = (half == 0 ? position : position + halfOffset) * step;
            const Float4 o = second[half];
            // Fades from the second run at the start of the cycle to the first run at its end. The
            // second run continues from the state the first one ended in, so the end of the cycle
            // leads into its start.
            const Float4 mixed = o + (first[half] - o) * v;
            peakIn = max(AM_simd::abs(in[half]), peakIn); // a NaN keeps the peak
            peakOut = max(AM_simd::abs(mixed), peakOut);
            alignas(16) float out[4];
            mixed.store(out);
            for (int lane = 0; lane < 4; ++lane)
                ioWave[(4 * half + lane) * kExoSegment + n] = out[lane];
        }
    }
    alignas(16) float peaks[2][4];
    peakIn.store(peaks[0]);
    peakOut.store(peaks[1]);
    const float in = std::max({peaks[0][0], peaks[0][1], peaks[0][2], peaks[0][3]});
    const float out = std::max({peaks[1][0], peaks[1][1], peaks[1][2], peaks[1][3]});
    // Brings the peak back to that of the scaled input, since the feedback can raise it
    // considerably. A silent result is left alone.
    if (out > 0.0f) {
        const float ratio = in / out;
        for (int n = 0; n < kWavePoints; ++n)
            ioWave[n] *= ratio;
    }
}

void CurveOsc::fxExophase(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    // Amount to octaves above 110 Hz, 30 semitones per unit: a = 0 gives (6 + 9) / 12 = 1.25
    // octaves, about 262 Hz. The polynomial below approximates 2^fraction and ldexp applies the
    // whole octaves.
    const float y = ((a + 0.2f) * 30.0f + 9.0f) / 12.0f;
    const float whole = std::floor(y), fraction = y - whole;
    const float power =
        std::ldexp(((0.079440236f * fraction + 0.22449434f) * fraction + 0.69606566f) * fraction + 1.0f,
                   static_cast<int>(whole));
    const float f = 110.0f * power;
    // The cap keeps the coefficient tan(w) - 1 below about 0.56, and a positive w keeps it above
    // -1. Each stage needs a magnitude below 1 to be stable.
    const float w = std::min(f * 0.00031415926f, 0.999f);
    exophaseChain(x, D, std::tan(w) - 1.0f);
}

void CurveOsc::fxScatter(float *, float *re, int, float a, float *x, float D, CurveOscFxState *) {
    const float *s = scaledCopy(re, x, D);
    const float k = 1024.0f * a;
    float y1 = 0.0f, y2 = 0.0f;
    // The first pass only settles the two feedback values; the second starts from them and is the
    // one stored, so the start of the cycle follows on from its end.
    for (int pass = 0; pass < 2; ++pass) {
        for (int n = 0; n < kWavePoints; ++n) {
            const float sum = y1 + y2;
            const float y = s[wrappedIndex(sum * sum * k, n)];
            y2 = y1;
            y1 = y;
            if (pass == 1)
                x[n] = y;
        }
    }
}

void CurveOsc::fxHyperComb(float *, float *re, int, float a, float *x, float D, CurveOscFxState *state) {
    float *s = re;
    if (a >= 0.0f) {
        scaledCopy(s, x, 0.5f * a * D);
        static constexpr int32_t kDrift[4] = {4, 7, -2, -9};
        static constexpr int32_t kTaps[4] = {237, 1484, 1109, 446};
        uint32_t taps[4];
        for (int t = 0; t < 4; ++t) {
            int32_t &offset = state->counters[1 + t];
            // Uses the offset as it was before this render's drift. The pattern therefore moves by
            // 4, 7, -2 and -9 samples from one render to the next, even with an unchanged amount.
            // counters[0] is not used here.
            taps[t] = static_cast<uint32_t>(offset) + static_cast<uint32_t>(kTaps[t]);
            // Reads are modulo 2048, so the drifting offsets are kept that way (no overflow).
            offset = static_cast<int32_t>((static_cast<uint32_t>(offset) + static_cast<uint32_t>(kDrift[t])) &
                                          2047u);
        }
        const float dry = (1.0f - a / 2.0f) * D;
        for (int n = 0; n < kWavePoints; ++n) {
            float sum = dry * x[n];
            for (int t = 0; t < 4; ++t)
                sum += s[(static_cast<uint32_t>(n) + taps[t]) & 2047u];
            x[n] = sum;
        }
        return;
    }
    for (int n = 0; n < kWavePoints; ++n)
        s[n] = D * x[n] * 0.33333334f;
    // early is negative and late positive: a = -0.25 reads at n - 512, n and n + 1024. Masking
    // with 2047 also wraps negative indexes, and the factor of one third keeps the sum of three
    // copies within the scaled peak.
    const int32_t early = static_cast<int32_t>(2048.0f * a), late = static_cast<int32_t>(-4096.0f * a);
    for (int n = 0; n < kWavePoints; ++n)
        x[n] = s[(n + early) & 2047] + s[n] + s[(n + late) & 2047];
}

void CurveOsc::fxPhaseDist(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    // As in fxPhaseXFer, the carrier slows as the wave takes over the phase. At a = 0 the result
    // is the sine read from entry 1536 onwards.
    const float d = -1024.0f * a * D, step = 1.0f - std::fabs(a);
    float c = 0.0f;
    for (int n = 0; n < kWavePoints; ++n, c += step) {
        const float v = (x[n] + 1.0f) * d + c + 1536.0f;
        const int k = wrappedIndex(v);
        // Truncation toward zero, as the wave always was read; the fraction may be negative.
        const float whole = std::isfinite(v) ? std::trunc(v) : 0.0f;
        // The read at k + 1 relies on the table having an entry after the highest index that
        // wrappedIndex returns.
        x[n] = sineTable2048[k] + (sineTable2048[k + 1] - sineTable2048[k]) * (v - whole);
    }
}

void CurveOsc::fxWrap(float *, float *, int, float a, float *x, float D, CurveOscFxState *) {
    float peak = 0.0f;
    for (int n = 0; n < kWavePoints; ++n)
        peak = std::max(peak, std::fabs(x[n]));
    const float m = D * peak;
    // Folds at the peak: a positive amount mirrors (19 rounds), a negative one wraps (11 rounds).
    const bool mirror = a >= 0.0f;
    // Mirroring turns 1.5m into 0.5m, wrapping turns it into -0.5m. The gain reaches 21 at full
    // amount, and a round takes up to 4m off when mirroring but 2m when wrapping. Wrapping 21m
    // down to m thus needs ten rounds, which the fixed counts cover; a higher gain would need them
    // checked again.
    const float gain = (mirror ? 20.0f * a + 1.0f : 1.0f - 20.0f * a) * D, edge = mirror ? 2.0f * m : m;
    for (int n = 0; n < kWavePoints; ++n) {
        float h = gain * x[n];
        for (int i = 0; i < (mirror ? 19 : 11); ++i) {
            if (h > m)
                h = edge - h;
            if (h < -m)
                h = -edge - h;
        }
        x[n] = h;
    }
}

// --- the table ---------------------------------------------------------------------------------

namespace {
using enum EffectDomain;
} // namespace

// The row position is the effect type, from 0 for none to 24 for Wrap, so rows must not be
// reordered. The domain must match what the function rewrites: spectrum effects change re and im,
// wave effects change x and may use re and im as scratch space.
const SpectralEffect spectralEffectTable[kSpectralEffectCount] = {
    {nullptr, kNone, 10.0f},                       // none
    {&CurveOsc::fxFundamental, kSpectrum, 0.05f},  // Fundamental
    {&CurveOsc::fxOddForEven, kSpectrum, 0.05f},   // Odd for Even
    {&CurveOsc::fxBrilliance, kSpectrum, 0.05f},   // Brilliance
    {&CurveOsc::fxFilter, kSpectrum, -1.0f},       // Filter
    {&CurveOsc::fxBandworks, kSpectrum, 0.03f},    // Bandworks
    {&CurveOsc::fxRegisterizer, kSpectrum, 0.05f}, // Registerizer
    {&CurveOsc::fxScrambler, kWave, 0.0f},         // Scrambler
    {&CurveOsc::fxTurbulence, kSpectrum, -1.0f},   // Turbulence
    {&CurveOsc::fxExpander, kSpectrum, 0.02f},     // Expander
    {&CurveOsc::fxSymmetry, kWave, 0.01f},         // Symmetry
    {&CurveOsc::fxPhaseXFer, kWave, 0.01f},        // Phase XFer
    {&CurveOsc::fxPhaseRoot, kWave, 0.01f},        // Phase Root
    {&CurveOsc::fxTrajector, kWave, 0.01f},        // Trajector
    {&CurveOsc::fxRipples, kWave, 0.03f},          // Ripples
    {&CurveOsc::fxFormanzilla, kSpectrum, 0.05f},  // Formanzilla
    {&CurveOsc::fxSyncMojo, kWave, 0.03f},         // Sync Mojo
    {&CurveOsc::fxFractalz, kWave, 0.03f},         // Fractalz
    {&CurveOsc::fxExophase, kWave, 0.0f},          // Exophase
    {&CurveOsc::fxScale, kSpectrum, 0.0f},         // Scale
    {&CurveOsc::fxScatter, kWave, 0.0f},           // Scatter
    {&CurveOsc::fxChopLift, kSpectrum, 0.0f},      // ChopLift
    {&CurveOsc::fxHyperComb, kWave, -1.0f},        // HyperComb
    {&CurveOsc::fxPhaseDist, kWave, -1.0f},        // PhaseDist
    {&CurveOsc::fxWrap, kWave, -1.0f},             // Wrap
};
