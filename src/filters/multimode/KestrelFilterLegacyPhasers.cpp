// The older family's LP 6dB and all-pass phasers, on the per-call schedule: the cutoff note of the
// call's last control value, coefficients computed once and moved there in equal steps across the
// call. The phasers output the all-pass chain alone; their colour comes from the feedback Res sets
// and from whatever later mixes them with the dry signal.

#include <cmath>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLegacyPhasers.h"
#include "filters/multimode/KestrelFilterLegacyRules.h"

namespace {

// The note of the call's last control value, unclamped.
float lastNote(const FilterCall &inCall) {
    const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
    return FilterNote::modulated(inCall, base, FilterLegacy::lastControl(inCall));
}

// w = 2 pi f (1/sr) of a clamped note. The one-pole and the phasers are stable at every angle (k >= 1,
// and the phasers limit w themselves), so no biquad cap applies.
float phaserAngle(float inNote, const FilterCall &inCall) {
    const float f = FilterNote::frequency(FilterLegacy::clampNote(inNote));
    return 6.28318548f * f * inCall.context->inverseSampleRate;
}

// LP 6dB: y = 0.2 x (1 - b) + b y, with b = k - sqrt(k^2 - 1), k = 2 - cos w (-3 dB at f).
struct LegacyOnePole : FilterLegacy::Algorithm<LegacyOnePoleState> {

    static double tailSum(const State &inState) {
        return double(std::fabs(inState.y[0])) + double(std::fabs(inState.y[1]));
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const float k = 2.0f - cosf(phaserAngle(lastNote(inCall), inCall));
        const float target = k - sqrtf(k * k - 1.0f);
        const float step = ioState.pole.groupStep(target, inCall, inClear);
        float b = ioState.pole.current, yl = ioState.y[0], yr = ioState.y[1];
        for (int j = 0; j < inCall.controls; ++j) {
            b += step;
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                yl = FilterLegacy::kScaleIn5 * inCall.inLeft[i] * (1.0f - b) + b * yl;
                yr = FilterLegacy::kScaleIn5 * inCall.inRight[i] * (1.0f - b) + b * yr;
                inCall.outLeft[i] = FilterLegacy::kScaleOut5 * yl;
                inCall.outRight[i] = FilterLegacy::kScaleOut5 * yr;
            }
        }
        ioState.pole.finish(target);
        ioState.y[0] = yl;
        ioState.y[1] = yr;
    }
};

// --- phasers ----------------------------------------------------------------------------------------

// The largest angle a phaser section takes: tan(0.999) - 1 is about 0.554.
constexpr float kMaxPhaserAngle = 0.999f;

float phaserCoefficient(float inNote, const FilterCall &inCall) {
    float w = phaserAngle(inNote, inCall);
    if (w > kMaxPhaserAngle)
        w = kMaxPhaserAngle;
    return tanf(w) - 1.0f;
}

float phaserFeedback(const FilterCall &inCall) {
    return inCall.data->Res * 0.0089f + 0.0001f;
}

// One sample of a chain: u = 0.1 x + g y_last, then y_k = (i_k - y_k') a_k + i_k' per section, the
// first-order all-pass y[n] = a x[n] + x[n-1] - a y[n-1]. inA(k) is section k's coefficient.
template <int Sections, class Coefficient>
inline float phaserSample(LegacyPhaserChannel<Sections> &ioChannel, float x, float inFeedback,
                          const Coefficient &inA) {
    const float u = FilterLegacy::kScaleIn10 * x + inFeedback * ioChannel.y[Sections - 1];
    float input = u, previousInput = ioChannel.input;
    ioChannel.input = u;
    for (int k = 0; k < Sections; ++k) {
        const float previousOutput = ioChannel.y[k];
        const float y = (input - previousOutput) * inA(k) + previousInput;
        previousInput = previousOutput;
        input = y;
        ioChannel.y[k] = y;
    }
    return FilterLegacy::kScaleOut10 * input;
}

// Both phasers: the chains' inputs and section outputs.
template <class S> struct LegacyPhaser : FilterLegacy::Algorithm<S> {
    static double tailSum(const S &inState) {
        const auto magnitude = [](const auto &inChannel) {
            double sum = std::fabs(inChannel.input);
            for (float y : inChannel.y)
                sum += std::fabs(y);
            return sum;
        };
        return magnitude(inState.channel[0]) + magnitude(inState.channel[1]);
    }
};

// AP Phaser 4: four sections on one coefficient that moves one step per sample.
struct LegacyPhaser4 : LegacyPhaser<LegacyPhaser4State> {
    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const float target = phaserCoefficient(lastNote(inCall), inCall);
        const float g = phaserFeedback(inCall);
        const float step = ioState.coefficient.sampleStep(target, inCall, inClear);
        float a = ioState.coefficient.current;
        const auto coefficient = [&a](int) { return a; };
        for (int i = 0; i < inCall.samples; ++i) {
            a += step;
            const float xl = inCall.inLeft[i], xr = inCall.inRight[i];
            inCall.outLeft[i] = phaserSample(ioState.channel[0], xl, g, coefficient);
            inCall.outRight[i] = phaserSample(ioState.channel[1], xr, g, coefficient);
        }
        ioState.coefficient.finish(target);
    }
};

// AP Phaser 8: eight sections in pairs on four notes spread by Drv (24 semitones below to 36
// above at Drv 100), each coefficient stepped every 4 samples.
struct LegacyPhaser8 : LegacyPhaser<LegacyPhaser8State> {
    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        clearOn(inClear, ioState);
        const float note = lastNote(inCall);
        const float d = inCall.data->Drv * 0.01f;
        const float notes[4] = {note - 24.0f * d, note, note + 19.0f * d, note + 36.0f * d};
        float target[4], step[4], a[4];
        for (int p = 0; p < 4; ++p) {
            target[p] = phaserCoefficient(notes[p], inCall);
            step[p] = ioState.coefficient[p].groupStep(target[p], inCall, inClear);
            a[p] = ioState.coefficient[p].current;
        }
        const float g = phaserFeedback(inCall);
        const auto coefficient = [&a](int k) { return a[k >> 1]; };
        for (int j = 0; j < inCall.controls; ++j) {
            for (int p = 0; p < 4; ++p)
                a[p] += step[p];
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const float xl = inCall.inLeft[i], xr = inCall.inRight[i];
                inCall.outLeft[i] = phaserSample(ioState.channel[0], xl, g, coefficient);
                inCall.outRight[i] = phaserSample(ioState.channel[1], xr, g, coefficient);
            }
        }
        for (int p = 0; p < 4; ++p)
            ioState.coefficient[p].finish(target[p]);
    }
};

} // namespace

const FilterForms kLegacyPhaserForms[3] = {
    {FilterAlgorithm::kLP6dB, &FilterFrame::run<LegacyOnePole>},
    {FilterAlgorithm::kAPPhaser4, &FilterFrame::run<LegacyPhaser4>},
    {FilterAlgorithm::kAPPhaser8, &FilterFrame::run<LegacyPhaser8>},
};
