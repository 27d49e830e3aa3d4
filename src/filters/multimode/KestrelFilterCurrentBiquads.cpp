// The current family's host-rate biquads: BP QBand (one band-pass section), HP 24dB (two
// high-pass sections), BR Notch (two notch sections) and LP Xcite (two low-pass sections with a
// saturating exciter of two state-variable filters between them). Each section is the bilinear
// design of its analog prototype (the cookbook responses), run as a trapezoidal state-variable
// filter in double, both channels in one two-lane vector; the coefficients follow a smoothed
// angular frequency once per control value. Its states are the two integrators' charges, so a
// cutoff swept fast keeps them bounded: the transposed direct form this replaced held sums weighted
// by the old coefficients, and a cutoff dropped from the top to the bottom while a loud input ran
// overshot by 20 to 40 dB from 44.1 kHz up.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "filters/multimode/AM_KestrelFilter.h"
#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterKept.h"
#include "filters/multimode/KestrelFilterXciteLanes.h"
#include "foundation/AM_STD.h"
#include "foundation/AM_Simd.h"
#include "foundation/KernelWidths.h"

namespace {

using AM_simd::Double2;
using AM_simd::Float4;
using AM_simd::Int4;

// Set by the first still-group pass after a clear, so that a test can tell the pass ran; once set
// the audio thread only reads it, so calls share no written cache line.
std::atomic<bool> gStillPassRan{false};

// Upper limits that keep the designs stable at low sample rates: the polynomial sine and cosine
// leave the stability triangle above about 3.1 rad (at 44.1 kHz and above the cutoff clamp stays
// below 3.01 anyway), and the exciter's damping-1 state-variable filter diverges for coefficients
// above sqrt(5) - 1.
constexpr float kMaxOmega = AM_math::kMaxDesignOmega;
constexpr float kMaxExciterFreq = 1.2f;

struct BiquadFilterState {
    float omegaTable[16];   // target angular frequency of each control value of the call
    Double2 stage1State[2]; // the two integrators of the first section, {left, right} each
    Double2 stage2State[2];
    Double2 exciterLow1, exciterBand1, exciterLow2, exciterBand2;
    Double2 exciterFreq;
    double omegaSmoothed;
    // LP Xcite: both sections' coefficients at the last control value designed, with the smoothed
    // angle and the first section's damping they came from.
    double keptOmega, keptDamping;
    double keptSection1[XciteLanes::kCoefficients], keptSection2[XciteLanes::kCoefficients];
    int32_t coefficientsKept;
    // LP Xcite: what the last call's set-up read, by their bits (the settings from the cutoff to the
    // key source, the rate, the key row's value and both modulation rows' values at its control
    // values), with what it made of them. A call that finds them all as they were takes the
    // results instead of the notes, the keys above and the test of the kept coefficients.
    struct SetUpKey {
        float row1[16], row2[16];
        uint32_t settings[10];
        float keyValue, rate;
        int32_t rowCount, controls;
        double h;
        float target;
        int32_t held; // the kept coefficients held
        int32_t kept;
        int32_t keyRow; // the key row the set-up read: the call's too where rows and source are the same
    } setUpKey;
    // LP Xcite: a full still group's lanes kept between its calls, in its first voice's record, and
    // the record that holds this voice's carried states while one does (its own are stale then).
    // Last, so that the lane form's bookkeeping is one range of the record.
    XciteLanes::GroupRecord group;
    XciteLanes::GroupRecord *parkedIn;
};

// Which of the state-variable filter's outputs a section gives (the cookbook's low-pass, band-pass
// of 0 dB peak, high-pass and notch).
enum class CurrentDesign { kLowpass, kBandpass, kHighpass, kNotch };

// A section as a step of its two integrator states: s1' = n1 x + m12 s2 + m11 s1, s2' = n2 x +
// m21 s1 + m22 s2, output y = d x + c1 s1 + c2 s2. The trapezoidal state-variable filter's step
// (v3 = x - s2, v1 = a1 s1 + a2 v3, v2 = s2 + a2 s1 + a3 v3, s1' = 2 v1 - s1, s2' = 2 v2 - s2)
// written out, so a sample waits on one multiply and two adds, as in the transposed direct form.
struct Coefficients {
    Double2 m11, m12, m21, m22, n1, n2, d, c1, c2;
};

// The coefficients of every control value of a call.
struct CurrentCoefficientTable {
    alignas(16) double m11[16], m12[16], m21[16], m22[16], n1[16], n2[16], d[16], c1[16], c2[16];
    Coefficients at(int j) const {
        return {Double2(m11[j]), Double2(m12[j]), Double2(m21[j]), Double2(m22[j]), Double2(n1[j]),
                Double2(n2[j]),  Double2(d[j]),   Double2(c1[j]),  Double2(c2[j])};
    }
    // Control value j's coefficients in the order of Coefficients.
    void row(int j, double (&out)[XciteLanes::kCoefficients]) const {
        const double values[XciteLanes::kCoefficients] = {m11[j], m12[j], m21[j], m22[j], n1[j],
                                                          n2[j],  d[j],   c1[j],  c2[j]};
        std::memcpy(out, values, sizeof out);
    }
};

inline Coefficients coefficientsOf(const double (&in)[XciteLanes::kCoefficients]) {
    return {Double2(in[0]), Double2(in[1]), Double2(in[2]), Double2(in[3]), Double2(in[4]),
            Double2(in[5]), Double2(in[6]), Double2(in[7]), Double2(in[8])};
}

// Sine and cosine of the smoothed angle of every control value of the call.
struct Angles {
    alignas(16) double sinW[16];
    alignas(16) double cosW[16];
};

// The coefficients at the smoothed angles for damping k = 1 / Q (2 H; 2 for the plain low-pass of
// LP Xcite's second section): g = tan(w / 2) = sin w / (1 + cos w), a1 = 1 / (1 + g (g + k)),
// a2 = g a1, a3 = g a2. Low v2, band-pass k v1, high-pass x - k v1 - v2, notch x - k v1. Two
// control values at a time.
template <CurrentDesign D>
inline void design(const Angles &inAngles, double inK, int inControls, CurrentCoefficientTable &out) {
    const Double2 one = 1.0, two = 2.0, zero = Double2::zero(), k = inK;
    for (int j = 0; j < inControls; j += 2) {
        const Double2 s = Double2::load(inAngles.sinW + j), c = Double2::load(inAngles.cosW + j);
        const Double2 g = s / (one + c);
        const Double2 a1 = one / (one + g * (g + k));
        const Double2 a2 = g * a1, a3 = g * a2;
        (two * a1 - one).store(out.m11 + j);
        (zero - two * a2).store(out.m12 + j);
        (two * a2).store(out.m21 + j);
        (one - two * a3).store(out.m22 + j);
        (two * a2).store(out.n1 + j);
        (two * a3).store(out.n2 + j);
        Double2 d, c1, c2; // v1 = a1 s1 - a2 s2 + a2 x; v2 = a2 s1 + (1 - a3) s2 + a3 x
        if constexpr (D == CurrentDesign::kLowpass) {
            d = a3, c1 = a2, c2 = one - a3;
        } else if constexpr (D == CurrentDesign::kBandpass) {
            d = k * a2, c1 = k * a1, c2 = zero - k * a2;
        } else if constexpr (D == CurrentDesign::kHighpass) {
            d = one - k * a2 - a3, c1 = zero - k * a1 - a2, c2 = k * a2 - (one - a3);
        } else {
            d = one - k * a2, c1 = zero - k * a1, c2 = k * a2;
        }
        d.store(out.d + j);
        c1.store(out.c1 + j);
        c2.store(out.c2 + j);
    }
}

// One step of a section; s holds its two integrator states.
inline Double2 biquadSection(const Coefficients &k, Double2 *s, Double2 x) {
    const Double2 s1 = s[0], s2 = s[1];
    const Double2 y = k.d * x + k.c1 * s1 + k.c2 * s2;
    s[0] = k.n1 * x + k.m12 * s2 + k.m11 * s1;
    s[1] = k.n2 * x + k.m21 * s1 + k.m22 * s2;
    return y;
}

// The magnitudes summed in the order given, then across the channels. The values come as
// arguments, not an array, so they stay in registers.
template <class... V> inline double biquadMagnitudes(V... inValues) {
    const Double2 sum = (Double2::zero() + ... + AM_simd::abs(inValues));
    return sum.first() + sum.second();
}

// The preparation of a call: resonance factor, base note, the omega of every control value, and
// on a clear the zeroed state with the smoothed omega at the call's last target.
struct Prepared {
    double h;
    float base;
};

inline Prepared prepare(const FilterCall &inCall, BiquadFilterState &ioState, bool inClear,
                        double inResScale) {
    const double q = inResScale * inCall.data->Res;
    Prepared p{1.0 / (1.0 + 90.0 * q * q), FilterNote::base(inCall, FilterNote::keyTerm(inCall))};
    if (inClear)
        std::memset(&ioState, 0, sizeof ioState);
    const float toOmegaScale = 6.28318548f * inCall.context->inverseSampleRate;
    const FilterNote::Modulation4 notes(inCall, p.base);
    for (int j = 0; j < inCall.controls; j += 4) {
        const Float4 n = FilterNote::clamp4(notes.at(j), 24.0f, 160.0f);
        const Float4 omega = Float4(FilterNote::frequency4(n)) * Float4(toOmegaScale);
        AM_simd::min(omega, kMaxOmega).storeUnaligned(ioState.omegaTable + j);
    }
    if (inClear) // the first coefficients sit at their target
        ioState.omegaSmoothed = ioState.omegaTable[inCall.controls - 1];
    return p;
}

// Smooths omega towards each control value's target in turn, then takes sine and cosine.
inline void smoothedAngles(BiquadFilterState &ioState, int inControls, Angles &out) {
    alignas(16) double omega[16];
    double smoothed = ioState.omegaSmoothed;
    for (int j = 0; j < inControls; ++j) {
        smoothed += (double(ioState.omegaTable[j]) - smoothed) * 0.05;
        omega[j] = smoothed;
    }
    ioState.omegaSmoothed = smoothed;
    for (int j = 0; j < inControls; j += 2) {
        const Double2 w = Double2::load(omega + j);
        AM_simd::sinPoly(w).store(out.sinW + j);
        AM_simd::cosPoly(w).store(out.cosW + j);
    }
}

inline Double2 loadInput(const FilterCall &inCall, int i) {
    return Double2(double(inCall.inLeft[i]), double(inCall.inRight[i])) * double(0.2f);
}
inline void storeOutput(const FilterCall &inCall, int i, Double2 y) {
    y = y * 5.0;
    inCall.outLeft[i] = float(y.first());
    inCall.outRight[i] = float(y.second());
}

// One or two sections of the same design.
template <CurrentDesign D, bool TwoSections, int ResScaleMilli> struct PlainBiquad {
    using State = BiquadFilterState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    static double tailSum(const State &inState) {
        const Double2 *s = TwoSections ? inState.stage2State : inState.stage1State;
        return biquadMagnitudes(s[0], s[1]);
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const Prepared p = prepare(inCall, ioState, inClear, ResScaleMilli * 1e-4);
        Double2 s1[2] = {ioState.stage1State[0], ioState.stage1State[1]};
        Double2 s2[2] = {ioState.stage2State[0], ioState.stage2State[1]};
        Angles angles;
        smoothedAngles(ioState, inCall.controls, angles);
        CurrentCoefficientTable table;
        design<D>(angles, 2.0 * p.h, inCall.controls, table);
        for (int j = 0; j < inCall.controls; ++j) {
            const Coefficients k = table.at(j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                Double2 y = biquadSection(k, s1, loadInput(inCall, i));
                if constexpr (TwoSections)
                    y = biquadSection(k, s2, y);
                storeOutput(inCall, i, y);
            }
        }
        ioState.stage1State[0] = s1[0];
        ioState.stage1State[1] = s1[1];
        ioState.stage2State[0] = s2[0];
        ioState.stage2State[1] = s2[1];
    }
};

using BPQBand = PlainBiquad<CurrentDesign::kBandpass, false, 100>;
using HP24dB = PlainBiquad<CurrentDesign::kHighpass, true, 35>;
using BRNotch = PlainBiquad<CurrentDesign::kNotch, true, 20>;

// Two low-pass sections with the exciter between them.
struct LPXcite {
    using State = BiquadFilterState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    static double tailSum(const State &inState) {
        return biquadMagnitudes(inState.stage2State[0], inState.stage2State[1], inState.exciterLow2,
                                inState.exciterBand2);
    }

    // The exciter's coefficient target, from the call's last control value.
    static float exciterTarget(const FilterCall &inCall, float inBase) {
        const float n =
            FilterNote::clamp(FilterNote::modulated(inCall, inBase, inCall.controls - 1), 24.0f, 140.0f);
        const float target =
            2.0f * sinf(3.14159274f * FilterNote::frequency(n) * inCall.context->inverseSampleRate);
        return target < kMaxExciterFreq ? target : kMaxExciterFreq;
    }

    // Whether the call can take the kept coefficients: every control value's target is one value,
    // the smoothed angle is that target's fixed point (so every control value smooths to it) and
    // the coefficients were kept at that angle and damping. The design gives them to the bit.
    static bool coefficientsHold(const State &inState, int inControls, double inDamping) {
        // Four targets a compare, by their bits.
        const Int4 first(std::bit_cast<int32_t>(inState.omegaTable[0]));
        Int4 same(-1);
        for (int j = 0; j < inControls; j += 4)
            same = same & (Int4::loadUnaligned(inState.omegaTable + j) == first);
        if (!FilterKept::allSame(same))
            return false;
        const double w = inState.omegaSmoothed;
        return inState.coefficientsKept != 0 &&
               FilterKept::sameBits(w + (double(inState.omegaTable[0]) - w) * 0.05, w) &&
               FilterKept::sameBits(w, inState.keptOmega) &&
               FilterKept::sameBits(inDamping, inState.keptDamping);
    }

    // The states of both channels over a run of samples with one pair of coefficient sets.
    struct SampleRun {
        Double2 s1[2], s2[2];
        Double2 low1, band1, low2, band2, freq, step, gHalf, gPlus;

        void samples(const FilterCall &inCall, int inFrom, int inTo, const Coefficients &k1,
                     const Coefficients &k2) {
            for (int i = inFrom; i < inTo; ++i) {
                const Double2 y1 = biquadSection(k1, s1, loadInput(inCall, i));
                freq = freq + step;
                low1 = low1 + freq * band1;
                const Double2 high1 = y1 - low1 - band1;
                band1 = band1 + freq * high1;
                const Double2 e = Double2(2.0) * high1;
                low2 = low2 + freq * band2;
                const Double2 biased = e + 0.04;
                const Double2 d = biased / ((AM_simd::abs(biased) + 1.0) * gPlus);
                const Double2 high2 = d - low2 - band2;
                band2 = band2 + freq * high2;
                const Double2 v = y1 - (high2 - e) * gHalf;
                storeOutput(inCall, i, biquadSection(k2, s2, v));
            }
        }
    };

    // A call's set-up: the resonance factor, the exciter's target and whether the kept coefficients
    // hold (the record's h, target and held), from the record of the last call's where nothing it
    // reads has moved. Kept coefficients that held still hold while nothing moves (a held call
    // leaves the smoothed angle and the kept values as they are); ones that did not are tested
    // again, as the smoothed angle may have reached its target since.
    static const State::SetUpKey &setUp(const FilterCall &inCall, State &ioState, bool inClear) {
        State::SetUpKey &key = ioState.setUpKey;
        if (inClear || !inputsHold(inCall, key))
            setUpAfresh(inCall, ioState, inClear);
        else if (key.held == 0)
            key.held = coefficientsHold(ioState, inCall.controls, 2.0 * key.h) ? 1 : 0;
        return key;
    }
    static const float *modulationRow(const FilterCall &inCall, int32_t inRow) {
        return inCall.context->controlValues + kControlValuesPerBlock * inRow + inCall.firstControl;
    }
    static const void *settingsOf(const KestrelFilterData &inData) { return &inData.Cut; }
    // Every value compared in one mask and one test at the end: a call that holds, the usual
    // case, takes no branch per value.
    static bool inputsHold(const FilterCall &inCall, const State::SetUpKey &inKey) {
        return inKey.kept != 0 &&
               inputsAsKept(*inCall.context, *inCall.data, inCall.firstControl, inCall.controls, inKey);
    }
    // The same from a call's parts, for a record known to keep its set-up's inputs.
    [[gnu::always_inline]] static bool inputsAsKept(const AM_RenderContext &inContext,
                                                    const KestrelFilterData &inData, int inFirstControl,
                                                    int inControls, const State::SetUpKey &inKey) {
        static_assert(offsetof(KestrelFilterData, KeySrc) - offsetof(KestrelFilterData, Cut) ==
                      sizeof inKey.settings - 4);
        static_assert(offsetof(State::SetUpKey, controls) - offsetof(State::SetUpKey, keyValue) == 12);
        const auto *settings = static_cast<const unsigned char *>(settingsOf(inData));
        const auto *kept = reinterpret_cast<const unsigned char *>(inKey.settings);
        const float *values = inContext.controlValues + inFirstControl;
        // The key row as FilterCall::keySourceRow keeps it inside the rows.
        const int keyRow = std::max(0, std::min(int(inData.KeySrc), inContext.controlRowCount - 1));
        const Int4 call(std::bit_cast<int32_t>(values[kControlValuesPerBlock * keyRow]),
                        std::bit_cast<int32_t>(inContext.inverseSampleRate), inContext.controlRowCount,
                        inControls);
        using FilterKept::sameBits4;
        Int4 same = (call == Int4::loadUnaligned(&inKey.keyValue)) &
                    (sameBits4(settings, kept) &
                     (sameBits4(settings + 16, kept + 16) & sameBits4(settings + 24, kept + 24)));
        const float *row1 = values + kControlValuesPerBlock * inData.FS1,
                    *row2 = values + kControlValuesPerBlock * inData.FS2;
        for (int j = 0; j < inControls; j += 4)
            same = same & (sameBits4(row1 + j, inKey.row1 + j) & sameBits4(row2 + j, inKey.row2 + j));
        return FilterKept::allSame(same);
    }
    // The set-up itself, recorded with what it read. Out of line: a held call runs without it.
    [[gnu::noinline]] static void setUpAfresh(const FilterCall &inCall, State &ioState, bool inClear) {
        const Prepared p = prepare(inCall, ioState, inClear, 0.01);
        const float target = exciterTarget(inCall, p.base);
        const bool held = coefficientsHold(ioState, inCall.controls, 2.0 * p.h);
        State::SetUpKey &key = ioState.setUpKey;
        std::memcpy(key.settings, settingsOf(*inCall.data), sizeof key.settings);
        const float *row1 = modulationRow(inCall, inCall.data->FS1),
                    *row2 = modulationRow(inCall, inCall.data->FS2);
        std::memcpy(key.row1, row1, sizeof(float) * size_t(inCall.controls));
        std::memcpy(key.row2, row2, sizeof(float) * size_t(inCall.controls));
        key.keyValue = inCall.control(inCall.keySourceRow(), 0);
        key.rate = inCall.context->inverseSampleRate;
        key.rowCount = inCall.context->controlRowCount;
        key.controls = inCall.controls;
        key.h = p.h, key.target = target, key.held = held ? 1 : 0, key.kept = 1;
        key.keyRow = inCall.keySourceRow();
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const State::SetUpKey &up = setUp(inCall, ioState, inClear);
        const double drive = double(inCall.data->Drv) / 100.0;
        const double target = up.target;
        if (up.held != 0 && inCall.samples >= XciteLanes::kOneVoiceSamples && XciteLanes::gWidths.wide()) {
            static_assert(offsetof(State, exciterFreq) - offsetof(State, stage1State) ==
                          sizeof(Double2) * XciteLanes::kStates);
            XciteLanes::runOneVoiceAvx2({inCall.inLeft, inCall.inRight, inCall.outLeft, inCall.outRight,
                                         reinterpret_cast<double *>(ioState.stage1State),
                                         ioState.keptSection1, ioState.keptSection2, drive * 0.5, drive + 0.2,
                                         target, inCall.samples});
            return;
        }
        SampleRun run{{ioState.stage1State[0], ioState.stage1State[1]},
                      {ioState.stage2State[0], ioState.stage2State[1]},
                      ioState.exciterLow1,
                      ioState.exciterBand1,
                      ioState.exciterLow2,
                      ioState.exciterBand2,
                      ioState.exciterFreq,
                      Double2::zero(),
                      drive * 0.5,
                      drive + 0.2};
        run.step = (Double2(target) - run.freq) / double(inCall.samples);

        const double damping = 2.0 * up.h;
        if (up.held != 0) {
            run.samples(inCall, 0, inCall.samples, coefficientsOf(ioState.keptSection1),
                        coefficientsOf(ioState.keptSection2));
        } else {
            Angles angles;
            smoothedAngles(ioState, inCall.controls, angles);
            CurrentCoefficientTable table1, table2;
            design<CurrentDesign::kLowpass>(angles, damping, inCall.controls, table1);
            // Without resonance both sections are the plain low-pass.
            const bool plain = FilterKept::sameBits(damping, 2.0);
            if (!plain)
                design<CurrentDesign::kLowpass>(angles, 2.0, inCall.controls, table2);
            const CurrentCoefficientTable &second = plain ? table1 : table2;
            for (int j = 0; j < inCall.controls; ++j)
                run.samples(inCall, 4 * j, 4 * j + 4, table1.at(j), second.at(j));
            const int last = inCall.controls - 1;
            table1.row(last, ioState.keptSection1);
            second.row(last, ioState.keptSection2);
            keep(ioState, damping);
        }
        ioState.stage1State[0] = run.s1[0];
        ioState.stage1State[1] = run.s1[1];
        ioState.stage2State[0] = run.s2[0];
        ioState.stage2State[1] = run.s2[1];
        ioState.exciterLow1 = run.low1;
        ioState.exciterBand1 = run.band1;
        ioState.exciterLow2 = run.low2;
        ioState.exciterBand2 = run.band2;
        ioState.exciterFreq = run.freq;
    }

    // The coefficients just written to the kept rows belong to the smoothed angle the call ended on.
    static void keep(State &ioState, double inDamping) {
        ioState.keptOmega = ioState.omegaSmoothed;
        ioState.keptDamping = inDamping;
        ioState.coefficientsKept = 1;
    }

    // Up to four voices: each voice's targets as in the one-voice form, then the coefficient design
    // and the sample loop over the voices side by side (KestrelFilterXciteLanes.h) in the copy
    // chosen at load. States and coefficients move between the voices' records and the lanes two
    // voices at a time: an SSE2 register holds one voice's {left, right} or one lane pair.
    static void processLanes(const FilterFrame::LaneGroup<State> &inGroup) {
        const int samples = inGroup.calls[0]->samples;
        XciteLanes::Block block;
        setUpVoices(inGroup, block.freqTarget, block);
        if (!block.keptCoefficients)
            gatherTargets(inGroup, block);
        // One channel runs where every lane's right channel is its left to the bit: carried states,
        // the exciter's coefficient and the call's input.
        const bool sameInput = gatherChannel<true>(inGroup, 0, samples, block);
        if (sameInput && runOnCarried(inGroup, block)) {
            if (!block.keptCoefficients) // kept ones leave the smoothed angles as they were
                for (int k = 0; k < inGroup.voices; ++k)
                    inGroup.states[k]->omegaSmoothed = block.omegaSmoothed[k];
        } else {
            if (block.keptCoefficients)
                takeKeptCoefficients(inGroup, block);
            block.channels = gatherStates(inGroup, block.freqTarget, samples, block) && sameInput ? 1 : 2;
            if (block.channels == 2)
                gatherChannel<false>(inGroup, 1, samples, block);
            if (XciteLanes::gWidths.wide())
                XciteLanes::runAvx2(block);
            else
                XciteLanes::runSse2(block);
            scatterStates(inGroup, samples, block);
        }
        scatterOutputs(inGroup, samples, block);
        if (!block.keptCoefficients)
            keepCoefficients(inGroup, block);
    }

    // A full still group's record keeps its voices' carried states between its calls (parked):
    // anything else that reads or writes them (the frame's steps, a one-voice call, another group,
    // a voice start, a reset, a change of type) takes them back first, which ends the record. A
    // voice with a clear request is never parked: every writer of a request takes the voice back
    // first, and a voice record another type has written since (its parking fields not ours) has
    // one until it is cleared, so its fields are never followed.

    // The record's lanes back into its voices' own fields, both channels the lane's value.
    static void writeBack(const XciteLanes::GroupRecord &inRecord) {
        static_assert(offsetof(State, exciterFreq) - offsetof(State, stage1State) ==
                      sizeof(Double2) * XciteLanes::kStates);
        for (int k = 0; k < kLaneVoices; ++k) {
            auto *fields = reinterpret_cast<double *>(static_cast<State *>(inRecord.voices[k])->stage1State);
            for (int m = 0; m < XciteLanes::kCarriedPairs; ++m)
                Double2(inRecord.carried[m][k]).store(fields + 2 * m);
        }
    }
    [[gnu::noinline]] static void endRecord(XciteLanes::GroupRecord &ioRecord) {
        if (ioRecord.holds == 0)
            return;
        writeBack(ioRecord);
        for (void *voice : ioRecord.voices)
            static_cast<State *>(voice)->parkedIn = nullptr;
        // Zeroed, as a cleared record: a voice no record holds has the bytes of one never grouped.
        std::memset(&ioRecord, 0, sizeof ioRecord);
    }
    static void takeBack(KestrelFilterVoice &ioVoice) {
        if (ioVoice.clearRequest != 0)
            return;
        State &state = filterState<State>(ioVoice);
        if (state.parkedIn)
            endRecord(*state.parkedIn);
    }
    static void takeBack(ModuleProcessContext *const *inEntries, int inVoices) {
        for (int k = 0; k < inVoices && k < kLaneVoices; ++k)
            takeBack(*static_cast<KestrelFilterVoice *>(inEntries[k]->voiceState));
    }
    // Whether the record holds the call's voices, in its lanes' order.
    // Two pointers' halves compared a register, all four halves equal where the pointers are.
    [[gnu::always_inline]] static bool holdsGroup(const XciteLanes::GroupRecord &inRecord,
                                                  ModuleProcessContext *const *inEntries) {
        const Int4 first = Int4::fromWords(reinterpret_cast<intptr_t>(inEntries[0]->voiceState),
                                           reinterpret_cast<intptr_t>(inEntries[1]->voiceState));
        const Int4 second = Int4::fromWords(reinterpret_cast<intptr_t>(inEntries[2]->voiceState),
                                            reinterpret_cast<intptr_t>(inEntries[3]->voiceState));
        const Int4 same = (first == Int4::loadUnaligned(inRecord.voices)) &
                          (second == Int4::loadUnaligned(inRecord.voices + 2));
        return inRecord.holds != 0 && FilterKept::allSame(same);
    }

    // The frame's steps for a group that is not still. Out of line, so that a still group's call
    // sets up no frame for them.
    [[gnu::noinline]] static void runFrameLanes(int *inStart, int *inCount,
                                                ModuleProcessContext *const *inEntries,
                                                AM_RenderContext *const *inContexts, int inVoices) {
        takeBack(inEntries, inVoices);
        FilterFrame::runLanes<LPXcite>(inStart, inCount, inEntries, inContexts, inVoices);
    }

    // A still group: every voice of two to four computes (its input loud enough, its state finite,
    // no clear asked), finds its set-up's inputs as they were with its kept coefficients holding
    // and no resonance, and is fed the same signal on both channels. Such a group runs the AVX2
    // one-channel pass straight from its voices' buffers, its states taken from its voices' records
    // or, for a full group parked by its last call, from the group record that holds its states and
    // set-up lanes (keptGroup); its checks are done for the group at once (the input level and the
    // state test in lanes), instead of the frame's steps voice by voice; what it writes is what
    // those steps write. Any other group goes to the frame's steps from here, having been written
    // nothing, so that the call's entry passes its arguments on untouched. Only called where the
    // AVX2 copy was chosen: a voice's set-up check is four 16-byte compares and two a chunk, with no
    // copies to aligned places.
    [[gnu::noinline]] static void runStill(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                           AM_RenderContext *const *inContexts, int inVoices) {
        const int start = *inStart, count = *inCount;
        if (!(count == 1 ? stillGroup<1>(start, count, inEntries, inContexts, inVoices)
                         : stillGroup<0>(start, count, inEntries, inContexts, inVoices)))
            runFrameLanes(inStart, inCount, inEntries, inContexts, inVoices);
    }
    // runStill for calls of Chunks chunks (0: inCount): a one-chunk call, every call at host blocks
    // of 16, compares its rows without a loop.
    template <int Chunks>
    [[gnu::always_inline]] static bool stillGroup(int inStart, int inCount,
                                                  ModuleProcessContext *const *inEntries,
                                                  AM_RenderContext *const *inContexts, int inVoices) {
        const int voices = inVoices < kLaneVoices ? inVoices : kLaneVoices;
        XciteLanes::StillCall still;
        const int count = Chunks != 0 ? Chunks : inCount;
        const int first = kChunkSamples * inStart, firstControl = 4 * inStart, controls = 4 * count;
        // The record's words from the settings' ninth on as a still call finds them: the key row's
        // value, the rate and the row count go in per voice; the control count and the plain
        // resonance factor 1 are the group's.
        const Int4 tailBase(0, controls, 0, int32_t(std::bit_cast<uint64_t>(1.0) >> 32));
        // A full group: the record in its first voice, which may hold its lanes from its last call.
        XciteLanes::GroupRecord *const host =
            voices == kLaneVoices
                ? &filterState<State>(*static_cast<KestrelFilterVoice *>(inEntries[0]->voiceState)).group
                : nullptr;
        if (host && holdsGroup(*host, inEntries))
            return keptGroup<Chunks>(count, first, firstControl, tailBase, inEntries, inContexts, *host);
        for (int k = 0; k < voices; ++k) {
            const ModuleProcessContext &entry = *inEntries[k];
            const AM_RenderContext &context = *inContexts[k];
            auto &record = *static_cast<KestrelFilterVoice *>(entry.voiceState);
            State &state = filterState<State>(record);
            const auto &data = *static_cast<const KestrelFilterData *>(entry.data);
            if (record.clearRequest != 0 || state.setUpKey.held == 0 ||
                !stillInputs(context, data, firstControl, controls, tailBase, state.setUpKey))
                return false;
            float *pool = context.audioPool + first;
            still.in[k] = pool + kBlockSamples * entry.inputChannel;
            still.out[k] = pool + kBlockSamples * entry.outputChannel;
            still.carried[k] = reinterpret_cast<double *>(state.stage1State);
            still.keptSets[k] = state.keptSection1;
            still.drives[k] = data.Drv;
            still.targets[k] = state.setUpKey.target;
        }
        still.chunks = count;
        still.voices = voices;
        if (!stillAfresh(inEntries, voices, host, still))
            return false;
        markStillPassRan();
        return true;
    }
    static void markStillPassRan() {
        if (!gStillPassRan.load(std::memory_order_relaxed))
            gStillPassRan.store(true, std::memory_order_relaxed);
    }
    // A still call of the four voices whose lanes ioRecord holds: each voice's clear request, kept
    // coefficients and set-up inputs checked as stillGroup checks them (the compares gathered over
    // the voices and tested once), then the pass on the record. Its voices were left Active by the
    // call that parked them and still are: whatever writes a voice's idle state (the frame's steps,
    // a one-voice call, a voice start) takes the voice back first, which ends the record.
    template <int Chunks>
    [[gnu::always_inline]] static bool keptGroup(int inCount, int inFirst, int inFirstControl,
                                                 Int4 inTailBase, ModuleProcessContext *const *inEntries,
                                                 AM_RenderContext *const *inContexts,
                                                 XciteLanes::GroupRecord &ioRecord) {
        const int count = Chunks != 0 ? Chunks : inCount, controls = 4 * count;
        XciteLanes::StillCall still;
        int32_t refused = 0;
        Int4 same(-1);
        Int4 rowsSame(-1);
#pragma GCC unroll 1
        for (int k = 0; k < kLaneVoices; ++k) {
            const ModuleProcessContext &entry = *inEntries[k];
            const AM_RenderContext &context = *inContexts[k];
            auto &record = *static_cast<KestrelFilterVoice *>(entry.voiceState);
            const State::SetUpKey &key = filterState<State>(record).setUpKey;
            refused |= record.clearRequest | (key.held == 0 ? 1 : 0);
            stillMasks(context, *static_cast<const KestrelFilterData *>(entry.data), inFirstControl, controls,
                       inTailBase, key, same, rowsSame);
            float *pool = context.audioPool + inFirst;
            still.in[k] = pool + kBlockSamples * entry.inputChannel;
            still.out[k] = pool + kBlockSamples * entry.outputChannel;
        }
        if (refused != 0 || !FilterKept::allSame(same) || !FilterKept::allSame(rowsSame))
            return false;
        still.chunks = count;
        still.voices = kLaneVoices;
        if (!XciteLanes::runAvx2Kept(still, ioRecord))
            return false;
        markStillPassRan();
        return true;
    }
    // A still group's pass from its voices' own records (taken back first where another record
    // holds them); a full group's lanes are then parked in its first voice's record.
    [[gnu::noinline]] static bool stillAfresh(ModuleProcessContext *const *inEntries, int inVoices,
                                              XciteLanes::GroupRecord *inHost,
                                              XciteLanes::StillCall &ioStill) {
        takeBack(inEntries, inVoices);
        alignas(16) double spareCarried[2 * XciteLanes::kCarriedPairs];
        alignas(16) float spareOut[2 * kBlockSamples];
        if (inVoices < kLaneVoices)
            fillPastTheGroup(inVoices, ioStill, spareCarried, spareOut);
        if (!XciteLanes::runAvx2Still(ioStill, inHost))
            return false;
        for (int k = 0; k < inVoices; ++k) {
            auto &voice = *static_cast<KestrelFilterVoice *>(inEntries[k]->voiceState);
            voice.idleState = FilterIdle::kActive;
            if (inHost) {
                inHost->voices[k] = voice.algorithm;
                filterState<State>(voice).parkedIn = inHost;
            }
        }
        if (inHost)
            inHost->holds = 1;
        return true;
    }
    // inputsAsKept for a still voice (its resonance factor the plain 1 as well): the settings, the
    // key row's value, the rate, the row count, the control count and the factor are the record's
    // 64 bytes from the settings on, compared in four registers.
    [[gnu::always_inline]] static bool stillInputs(const AM_RenderContext &inContext,
                                                   const KestrelFilterData &inData, int inFirstControl,
                                                   int inControls, Int4 inTailBase,
                                                   const State::SetUpKey &inKey) {
        static_assert(offsetof(State::SetUpKey, keyValue) - offsetof(State::SetUpKey, settings) == 40 &&
                      offsetof(State::SetUpKey, rate) - offsetof(State::SetUpKey, settings) == 44 &&
                      offsetof(State::SetUpKey, rowCount) - offsetof(State::SetUpKey, settings) == 48 &&
                      offsetof(State::SetUpKey, controls) - offsetof(State::SetUpKey, settings) == 52 &&
                      offsetof(State::SetUpKey, h) - offsetof(State::SetUpKey, settings) == 56);
        Int4 same(-1);
        Int4 rowsSame(-1);
        stillMasks(inContext, inData, inFirstControl, inControls, inTailBase, inKey, same, rowsSame);
        return FilterKept::allSame(same) && FilterKept::allSame(rowsSame);
    }
    // stillInputs' compares, each folded into ioSame (the settings and the words after them) and
    // ioRowsSame (the modulation rows).
    [[gnu::always_inline]] static void stillMasks(const AM_RenderContext &inContext,
                                                  const KestrelFilterData &inData, int inFirstControl,
                                                  int inControls, Int4 inTailBase,
                                                  const State::SetUpKey &inKey, Int4 &ioSame,
                                                  Int4 &ioRowsSame) {
        const auto *settings = static_cast<const unsigned char *>(settingsOf(inData));
        const auto *kept = reinterpret_cast<const unsigned char *>(inKey.settings);
        const float *values = inContext.controlValues + inFirstControl;
        const int rows = inContext.controlRowCount;
        // The record's key row is the call's where the row count and the source compare equal, and
        // a row inside the rows is read in any case.
        const int keyRow = inKey.keyRow < rows ? inKey.keyRow : 0;
        const Int4 low = lowWords(Int4::loadLowWord(settings + 32),
                                  Int4(std::bit_cast<int32_t>(values[kControlValuesPerBlock * keyRow]),
                                       std::bit_cast<int32_t>(inContext.inverseSampleRate), 0, 0));
        const Int4 high = inTailBase | Int4::first(rows); // its word 0 is 0
        const Int4 head =
            FilterKept::sameBits4(settings, kept) & FilterKept::sameBits4(settings + 16, kept + 16);
        const Int4 tail = (low == Int4::loadUnaligned(kept + 32)) & (high == Int4::loadUnaligned(kept + 48));
        const float *row1 = values + kControlValuesPerBlock * inData.FS1,
                    *row2 = values + kControlValuesPerBlock * inData.FS2;
        for (int j = 0; j < inControls; j += 4)
            ioRowsSame = ioRowsSame & (FilterKept::sameBits4(row1 + j, inKey.row1 + j) &
                                       FilterKept::sameBits4(row2 + j, inKey.row2 + j));
        ioSame = ioSame & (head & tail);
    }
    // Lanes past the group: zero input and state, a spare output, voice 0's numbers.
    static void fillPastTheGroup(int inVoices, XciteLanes::StillCall &io,
                                 double (&outCarried)[2 * XciteLanes::kCarriedPairs],
                                 float (&outSpare)[2 * kBlockSamples]) {
        static const float zeros[2 * kBlockSamples] = {};
        std::memset(outCarried, 0, sizeof outCarried);
        for (int k = inVoices; k < kLaneVoices; ++k) {
            io.in[k] = zeros, io.out[k] = outSpare;
            io.carried[k] = outCarried;
            io.keptSets[k] = io.keptSets[0];
            io.drives[k] = io.drives[0], io.targets[k] = io.targets[0];
        }
    }

    // The AVX2 copy's one-channel loop on the states and kept coefficients where the voices'
    // records hold them; false where that copy does not run or some state's channels differ.
    static bool runOnCarried(const FilterFrame::LaneGroup<State> &inGroup, XciteLanes::Block &io) {
        static_assert(offsetof(State, exciterFreq) - offsetof(State, stage1State) ==
                      sizeof(Double2) * XciteLanes::kStates);
        if (!XciteLanes::gWidths.wide())
            return false;
        alignas(16) double spare[2 * XciteLanes::kCarriedPairs];
        if (inGroup.voices < kLaneVoices) // the lanes past the group start from zero
            std::memset(spare, 0, sizeof spare);
        // Kept coefficients of one section table go in its loads; of two, the usual way (taken
        // again should the call go that way after all).
        const bool keptSets = io.keptCoefficients && io.sameSections;
        for (int k = 0; k < kLaneVoices; ++k) {
            State *state = k < inGroup.voices ? inGroup.states[k] : nullptr;
            io.carried[k] = state ? reinterpret_cast<double *>(state->stage1State) : spare;
            io.keptSets[k] = keptSets ? (state ? state : inGroup.states[0])->keptSection1 : nullptr;
        }
        if (io.keptCoefficients && !keptSets)
            takeKeptCoefficients(inGroup, io);
        return XciteLanes::runAvx2OnCarried(io);
    }

    // Each voice's targets, drive terms and damping as the one-voice form takes them, and whether
    // the whole group can take its kept coefficients. A lane past the group takes voice 0's numbers.
    static void setUpVoices(const FilterFrame::LaneGroup<State> &inGroup, double (&outTargets)[kLaneVoices],
                            XciteLanes::Block &out) {
        const int voices = inGroup.voices;
        out.controls = inGroup.calls[0]->controls;
        out.voices = voices;
        bool kept = true, same = true; // in registers rather than the block's flags
        for (int k = 0; k < voices; ++k) {
            const FilterCall &call = *inGroup.calls[k];
            State &state = *inGroup.states[k];
            const State::SetUpKey &up = setUp(call, state, inGroup.clears[k]);
            const double drive = double(call.data->Drv) / 100.0;
            out.gHalf[k] = drive * 0.5, out.gPlus[k] = drive + 0.2;
            outTargets[k] = up.target;
            const double damping = 2.0 * up.h;
            out.damping[k] = damping;
            out.omegaSmoothed[k] = state.omegaSmoothed;
            kept = kept && up.held != 0;
            // The second section is designed with damping 2: the first one's to the bit.
            same = same && FilterKept::sameBits(damping, 2.0);
        }
        out.keptCoefficients = kept;
        out.sameSections = same;
        for (int k = voices; k < kLaneVoices; ++k) {
            out.gHalf[k] = out.gHalf[0], out.gPlus[k] = out.gPlus[0], outTargets[k] = outTargets[0];
            out.damping[k] = out.damping[0], out.omegaSmoothed[k] = out.omegaSmoothed[0];
        }
    }

    // Lanes inLane and inLane + 1 of the rows of a coefficient table from two voices' sets, and the
    // way back. Coefficient m of a set is row m's.
    static void setsToRows(const double *inA, const double *inB, double (*outRows)[kLaneVoices], int inLane) {
        int m = 0;
        for (; m + 1 < XciteLanes::kCoefficients; m += 2) {
            const Double2 a = Double2::loadUnaligned(inA + m), b = Double2::loadUnaligned(inB + m);
            lowLanes(a, b).store(outRows[m] + inLane);
            highLanes(a, b).store(outRows[m + 1] + inLane);
        }
        if (m < XciteLanes::kCoefficients)
            lowLanes(Double2::loadFirst(inA + m), Double2::loadFirst(inB + m)).store(outRows[m] + inLane);
    }
    static void rowsToSets(const double (*inRows)[kLaneVoices], int inLane, double *outA, double *outB) {
        int m = 0;
        for (; m + 1 < XciteLanes::kCoefficients; m += 2) {
            const Double2 r0 = Double2::load(inRows[m] + inLane), r1 = Double2::load(inRows[m + 1] + inLane);
            lowLanes(r0, r1).storeUnaligned(outA + m);
            highLanes(r0, r1).storeUnaligned(outB + m);
        }
        if (m < XciteLanes::kCoefficients) {
            const Double2 r = Double2::load(inRows[m] + inLane);
            r.storeFirst(outA + m), r.storeSecond(outB + m);
        }
    }

    // Row 0 of the block's tables from each voice's kept coefficients (voice 0's past the group).
    // With every damping plain the kept second sections are the first ones, so only those are read.
    static void takeKeptCoefficients(const FilterFrame::LaneGroup<State> &inGroup, XciteLanes::Block &io) {
        for (int k = 0; k < kLaneVoices; k += 2) {
            const State &a = *inGroup.states[k < inGroup.voices ? k : 0];
            const State &b = *inGroup.states[k + 1 < inGroup.voices ? k + 1 : 0];
            setsToRows(a.keptSection1, b.keptSection1, io.section1[0], k);
            if (!io.sameSections)
                setsToRows(a.keptSection2, b.keptSection2, io.section2[0], k);
        }
    }
    // Each voice keeps the last control value's coefficients the loop designed.
    static void keepCoefficients(const FilterFrame::LaneGroup<State> &inGroup,
                                 const XciteLanes::Block &inBlock) {
        const int last = inBlock.controls - 1;
        const auto &second = inBlock.sameSections ? inBlock.section1[last] : inBlock.section2[last];
        double spare[2][XciteLanes::kCoefficients];
        for (int k = 0; k < inGroup.voices; k += 2) {
            State &a = *inGroup.states[k];
            State *b = k + 1 < inGroup.voices ? inGroup.states[k + 1] : nullptr;
            rowsToSets(inBlock.section1[last], k, a.keptSection1, b ? b->keptSection1 : spare[0]);
            rowsToSets(second, k, a.keptSection2, b ? b->keptSection2 : spare[1]);
            keep(a, inBlock.damping[k]);
            if (b)
                keep(*b, inBlock.damping[k + 1]);
        }
    }

    // Each control value's angle target (voice 0's past the group), for the loop's design: four
    // control values of the four lanes transposed, then widened.
    static void gatherTargets(const FilterFrame::LaneGroup<State> &inGroup, XciteLanes::Block &io) {
        const float *tables[kLaneVoices];
        for (int k = 0; k < kLaneVoices; ++k)
            tables[k] = inGroup.states[k < inGroup.voices ? k : 0]->omegaTable;
        for (int j = 0; j < io.controls; j += 4) {
            Float4 v[kLaneVoices];
            for (int k = 0; k < kLaneVoices; ++k)
                v[k] = Float4::loadUnaligned(tables[k] + j);
            AM_simd::transpose4(v[0], v[1], v[2], v[3]);
            for (int q = 0; q < 4; ++q) {
                AM_simd::lowToDouble(v[q]).store(io.omegaTarget[j + q]);
                AM_simd::highToDouble(v[q]).store(io.omegaTarget[j + q] + 2);
            }
        }
    }

    // The carried states into the lanes (zero past the group), and the exciter's coefficient ramp:
    // the one-voice form's, from the state's value towards the call's target. Two voices at a time,
    // each field's {left, right} pair of both unpacked into a left and a right lane pair. True when
    // every lane's right channel holds its left one's bits.
    static bool gatherStates(const FilterFrame::LaneGroup<State> &inGroup,
                             const double (&inTargets)[kLaneVoices], int inSamples, XciteLanes::Block &io) {
        static const State empty{};
        Int4 differ = Int4::zero();
        const auto split = [&differ](Double2 inA, Double2 inB, double *outLeft, double *outRight) {
            const Double2 left = lowLanes(inA, inB), right = highLanes(inA, inB);
            left.store(outLeft), right.store(outRight);
            differ = differ | Int4::bitsOf(left ^ right);
        };
        const Double2 samples = double(inSamples);
        for (int k = 0; k < kLaneVoices; k += 2) {
            const State &a = k < inGroup.voices ? *inGroup.states[k] : empty;
            const State &b = k + 1 < inGroup.voices ? *inGroup.states[k + 1] : empty;
            // The carried states lie in one range of the record, in the lanes' order (writeBack).
            const Double2 *fieldsA = a.stage1State, *fieldsB = b.stage1State;
            for (int m = 0; m < XciteLanes::kStates; ++m)
                split(fieldsA[m], fieldsB[m], io.state[0][m] + k, io.state[1][m] + k);
            split(a.exciterFreq, b.exciterFreq, io.freqStart[0] + k, io.freqStart[1] + k);
            const Double2 target = Double2::loadUnaligned(inTargets + k);
            for (int c = 0; c < 2; ++c)
                ((target - Double2::load(io.freqStart[c] + k)) / samples).store(io.freqStep[c] + k);
        }
        return allBytesClear(differ);
    }
    // The way back, two voices at a time; a loop that ran one channel gives it to both.
    static void scatterStates(const FilterFrame::LaneGroup<State> &inGroup, int inSamples,
                              const XciteLanes::Block &inBlock) {
        const int right = inBlock.channels - 1;
        State spare;
        for (int k = 0; k < inGroup.voices; k += 2) {
            State &a = *inGroup.states[k];
            State &b = k + 1 < inGroup.voices ? *inGroup.states[k + 1] : spare;
            Double2 *fieldsA = a.stage1State, *fieldsB = b.stage1State;
            const auto join = [](const double *inLeft, const double *inRight, Double2 *outA, Double2 *outB) {
                const Double2 left = Double2::load(inLeft), right = Double2::load(inRight);
                *outA = lowLanes(left, right), *outB = highLanes(left, right);
            };
            for (int m = 0; m < XciteLanes::kStates; ++m)
                join(inBlock.state[0][m] + k, inBlock.state[right][m] + k, fieldsA + m, fieldsB + m);
            join(inBlock.freq[0][inSamples - 1] + k, inBlock.freq[right][inSamples - 1] + k, &a.exciterFreq,
                 &b.exciterFreq);
            a.omegaSmoothed = inBlock.omegaSmoothed[k], b.omegaSmoothed = inBlock.omegaSmoothed[k + 1];
        }
    }

    // Channel inChannel of the call's input into the lanes, voice k in lane k (zeros past the group);
    // with Compare, whether every voice's right channel equals its left to the bit as well. Every
    // voice's input is read before any output is written: a voice's output pair may overlap its
    // input pair.
    template <bool Compare>
    static bool gatherChannel(const FilterFrame::LaneGroup<State> &inGroup, int inChannel, int inSamples,
                              XciteLanes::Block &io) {
        static const float zeros[kBlockSamples] = {};
        const float *in[kLaneVoices], *other[kLaneVoices];
        for (int k = 0; k < kLaneVoices; ++k) {
            const bool voice = k < inGroup.voices;
            in[k] = !voice ? zeros : inChannel == 0 ? inGroup.calls[k]->inLeft : inGroup.calls[k]->inRight;
            other[k] = voice ? inGroup.calls[k]->inRight : zeros;
        }
        Int4 differ = Int4::zero();
        for (int i = 0; i < inSamples; i += 4) {
            Float4 v[kLaneVoices];
            for (int k = 0; k < kLaneVoices; ++k) {
                v[k] = Float4::loadUnaligned(in[k] + i);
                if constexpr (Compare)
                    differ = differ | Int4::bitsOf(v[k] ^ Float4::loadUnaligned(other[k] + i));
            }
            AM_simd::transpose4(v[0], v[1], v[2], v[3]);
            for (int q = 0; q < 4; ++q)
                v[q].store(io.io[inChannel][i + q]);
        }
        return Compare && allBytesClear(differ);
    }
    // Both channels of every voice (lanes past the group go to a spare row); a loop that ran one
    // channel gives it to both.
    static void scatterOutputs(const FilterFrame::LaneGroup<State> &inGroup, int inSamples,
                               const XciteLanes::Block &inBlock) {
        alignas(16) float spare[kBlockSamples];
        float *out[2][kLaneVoices];
        for (int k = 0; k < kLaneVoices; ++k) {
            const bool voice = k < inGroup.voices;
            out[0][k] = voice ? inGroup.calls[k]->outLeft : spare;
            out[1][k] = voice ? inGroup.calls[k]->outRight : spare;
        }
        if (inBlock.channels == 1) {
            scatterChannel<true>(inBlock.io[0], inSamples, out[0], out[1]);
        } else {
            scatterChannel<false>(inBlock.io[0], inSamples, out[0], nullptr);
            scatterChannel<false>(inBlock.io[1], inSamples, out[1], nullptr);
        }
    }
    template <bool Both>
    static void scatterChannel(const float (&inLanes)[kBlockSamples][kLaneVoices], int inSamples,
                               float *const *inOut, float *const *inAlso) {
        for (int i = 0; i < inSamples; i += 4) {
            Float4 v[4];
            for (int q = 0; q < 4; ++q)
                v[q] = Float4::load(inLanes[i + q]);
            AM_simd::transpose4(v[0], v[1], v[2], v[3]);
            for (int k = 0; k < kLaneVoices; ++k) {
                v[k].storeUnaligned(inOut[k] + i);
                if constexpr (Both)
                    v[k].storeUnaligned(inAlso[k] + i);
            }
        }
    }
};

} // namespace

void XciteLanes::runSse2(Block &ioBlock) {
    Kernel<LaneOps<Double2>>::run(ioBlock);
}

KernelWidths
    XciteLanes::gWidths("Kestrel filter: LP Xcite voice lanes (SSE2 two voices a register, AVX2 four)",
                        SimdWidth::kAvx2);

bool XciteLanes::stillPassRan() {
    return gStillPassRan.load(std::memory_order_relaxed);
}
void XciteLanes::clearStillPassRan() {
    gStillPassRan.store(false, std::memory_order_relaxed);
}

void AM_KestrelFilter::takeBackXciteLanes(KestrelFilterVoice &ioVoice) {
    LPXcite::takeBack(ioVoice);
}

void AM_KestrelFilter::writeBackLanes() {
    if (!myVoiceState || !myXciteRuns)
        return;
    for (int v = 0; v < myVoiceCount; ++v) {
        auto &voice = *static_cast<KestrelFilterVoice *>(voiceStateOf(v));
        const BiquadFilterState &state = filterState<BiquadFilterState>(voice);
        if (voice.clearRequest == 0 && state.parkedIn && state.parkedIn->holds != 0)
            LPXcite::writeBack(*state.parkedIn);
    }
}

XciteLanes::ParkedBytes XciteLanes::parkedBytes() {
    constexpr size_t offset = offsetof(BiquadFilterState, group);
    return {offset, sizeof(BiquadFilterState) - offset};
}

namespace {
void processLPXcite(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    LPXcite::takeBack(*static_cast<KestrelFilterVoice *>(inEntry->voiceState));
    FilterFrame::run<LPXcite>(inStart, inCount, inEntry, inContext);
}
void processLPXciteLanes(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                         AM_RenderContext *const *inContexts, int inVoices) {
    if (inVoices >= 2 && XciteLanes::gWidths.wide())
        LPXcite::runStill(inStart, inCount, inEntries, inContexts, inVoices);
    else
        LPXcite::runFrameLanes(inStart, inCount, inEntries, inContexts, inVoices);
}
} // namespace

// LP Xcite first: the default patch's type.
const FilterForms kCurrentBiquadForms[4] = {
    {FilterAlgorithm::kLPXcite, &processLPXcite, &processLPXciteLanes},
    {FilterAlgorithm::kBPQBand, &FilterFrame::run<BPQBand>},
    {FilterAlgorithm::kHP24dB, &FilterFrame::run<HP24dB>},
    {FilterAlgorithm::kBRNotch, &FilterFrame::run<BRNotch>},
};
