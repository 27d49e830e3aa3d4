// The current family's host-rate biquads: BP QBand (one band-pass section), HP 24dB (two
// high-pass sections), BR Notch (two notch sections) and LP Xcite (two low-pass sections with a
// saturating exciter of two state-variable filters between them). Each section is the bilinear
// design of its analog prototype (the cookbook responses), run as a trapezoidal state-variable
// filter in double, both channels in one two-lane vector; the coefficients follow a smoothed
// angular frequency once per control value. Its states are the two integrators' charges, so a
// cutoff swept fast keeps them bounded: the transposed direct form this replaced held sums weighted
// by the old coefficients, and a cutoff dropped from the top to the bottom while a loud input ran
// overshot by 20 to 40 dB from 44.1 kHz up.

#include <cmath>
#include <cstring>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterFrame.h"
#include "foundation/AM_Simd.h"

namespace {

using AM_simd::Double2;
using AM_simd::Float4;

// Upper limits that keep the designs stable at low sample rates: the polynomial sine and cosine
// leave the stability triangle above about 3.1 rad (at 44.1 kHz and above the cutoff clamp stays
// below 3.01 anyway), and the exciter's damping-1 state-variable filter diverges for coefficients
// above sqrt(5) - 1.
constexpr float kMaxOmega = AM_math::kMaxDesignOmega;
constexpr float kMaxExciterFreq = 1.2f;

struct BiquadFilterState {
    float omegaTable[16];   // target angular frequency of each control value of the call
    __m128d stage1State[2]; // the two integrators of the first section, {left, right} each
    __m128d stage2State[2];
    __m128d exciterLow1, exciterBand1, exciterLow2, exciterBand2;
    __m128d exciterFreq;
    double omegaSmoothed;
};

// A section's coefficients: a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2, with g = tan(w / 2)
// and k = 1 / Q.
struct Coefficients {
    __m128d a1, a2, a3;
};

// The coefficients of every control value of a call.
struct CoefficientTable {
    alignas(16) double a1[16], a2[16], a3[16];
    Coefficients at(int j) const { return {Double2(a1[j]), Double2(a2[j]), Double2(a3[j])}; }
};

// Which of the state-variable filter's outputs a section gives (the cookbook's low-pass, band-pass
// of 0 dB peak, high-pass and notch).
enum class Design { kLowpass, kBandpass, kHighpass, kNotch };

// Sine and cosine of the smoothed angle of every control value of the call.
struct Angles {
    alignas(16) double sinW[16];
    alignas(16) double cosW[16];
};

// The coefficients at the smoothed angles for damping k = 1 / Q (2 H; 2 for the plain low-pass of
// LP Xcite's second section); tan(w / 2) = sin w / (1 + cos w). Two control values at a time.
inline void design(const Angles &inAngles, double inK, int inControls, CoefficientTable &out) {
    const Double2 one = 1.0, k = inK;
    for (int j = 0; j < inControls; j += 2) {
        const Double2 s = Double2::load(inAngles.sinW + j), c = Double2::load(inAngles.cosW + j);
        const Double2 g = s / (one + c);
        const Double2 a1 = one / (one + g * (g + k));
        const Double2 a2 = g * a1;
        a1.store(out.a1 + j);
        a2.store(out.a2 + j);
        (g * a2).store(out.a3 + j);
    }
}

// One trapezoidal state-variable step: band v1 and low v2 from the integrators s, then the output
// the design asks for.
template <Design D> inline Double2 section(const Coefficients &c, Double2 k, __m128d *s, Double2 x) {
    const Double2 ic1 = s[0], ic2 = s[1];
    const Double2 v3 = x - ic2;
    const Double2 v1 = c.a1 * ic1 + c.a2 * v3;
    const Double2 v2 = ic2 + c.a2 * ic1 + c.a3 * v3;
    s[0] = v1 + v1 - ic1;
    s[1] = v2 + v2 - ic2;
    if constexpr (D == Design::kLowpass)
        return v2;
    else if constexpr (D == Design::kBandpass)
        return k * v1;
    else if constexpr (D == Design::kHighpass)
        return x - k * v1 - v2;
    else
        return x - k * v1;
}

inline double magnitudes(const __m128d *inValues, int inCount) {
    Double2 sum = Double2::zero();
    for (int i = 0; i < inCount; ++i)
        sum = sum + AM_simd::abs(Double2(inValues[i]));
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
    const Float4 toOmega = 6.28318548f * inCall.context->inverseSampleRate;
    for (int j = 0; j < inCall.controls; j += 4) {
        const Float4 n = FilterNote::clamp4(FilterNote::modulated4(inCall, p.base, j), 24.0f, 160.0f);
        const Float4 omega = Float4(FilterNote::frequency4(n)) * toOmega;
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
template <Design D, bool TwoSections, int ResScaleMilli> struct PlainBiquad {
    using State = BiquadFilterState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    static double tailSum(const State &inState) {
        return magnitudes(TwoSections ? inState.stage2State : inState.stage1State, 2);
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const Prepared p = prepare(inCall, ioState, inClear, ResScaleMilli * 1e-4);
        __m128d s1[2] = {ioState.stage1State[0], ioState.stage1State[1]};
        __m128d s2[2] = {ioState.stage2State[0], ioState.stage2State[1]};
        Angles angles;
        smoothedAngles(ioState, inCall.controls, angles);
        CoefficientTable table;
        const Double2 damping = 2.0 * p.h;
        design(angles, 2.0 * p.h, inCall.controls, table);
        for (int j = 0; j < inCall.controls; ++j) {
            const Coefficients k = table.at(j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                Double2 y = section<D>(k, damping, s1, loadInput(inCall, i));
                if constexpr (TwoSections)
                    y = section<D>(k, damping, s2, y);
                storeOutput(inCall, i, y);
            }
        }
        ioState.stage1State[0] = s1[0];
        ioState.stage1State[1] = s1[1];
        ioState.stage2State[0] = s2[0];
        ioState.stage2State[1] = s2[1];
    }
};

using BPQBand = PlainBiquad<Design::kBandpass, false, 100>;
using HP24dB = PlainBiquad<Design::kHighpass, true, 35>;
using BRNotch = PlainBiquad<Design::kNotch, true, 20>;

// Two low-pass sections with the exciter between them.
struct LPXcite {
    using State = BiquadFilterState;
    static constexpr FilterFrame::Kind kKind = FilterFrame::Kind::kStandard;

    static double tailSum(const State &inState) {
        const __m128d values[4] = {inState.stage2State[0], inState.stage2State[1], inState.exciterLow2,
                                   inState.exciterBand2};
        return magnitudes(values, 4);
    }

    // The exciter's coefficient target, from the call's last control value.
    static float exciterTarget(const FilterCall &inCall, float inBase) {
        const float n =
            FilterNote::clamp(FilterNote::modulated(inCall, inBase, inCall.controls - 1), 24.0f, 140.0f);
        const float target =
            2.0f * sinf(3.14159274f * FilterNote::frequency(n) * inCall.context->inverseSampleRate);
        return target < kMaxExciterFreq ? target : kMaxExciterFreq;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const Prepared p = prepare(inCall, ioState, inClear, 0.01);
        const double drive = double(inCall.data->Drv) / 100.0;
        const Double2 gHalf = drive * 0.5, gPlus = drive + 0.2;

        const double target = exciterTarget(inCall, p.base);
        Double2 freq = ioState.exciterFreq;
        const Double2 step = (Double2(target) - freq) / double(inCall.samples);
        __m128d s1[2] = {ioState.stage1State[0], ioState.stage1State[1]};
        __m128d s2[2] = {ioState.stage2State[0], ioState.stage2State[1]};
        Double2 low1 = ioState.exciterLow1, band1 = ioState.exciterBand1;
        Double2 low2 = ioState.exciterLow2, band2 = ioState.exciterBand2;

        Angles angles;
        smoothedAngles(ioState, inCall.controls, angles);
        CoefficientTable table1, table2;
        design(angles, 2.0 * p.h, inCall.controls, table1);
        design(angles, 2.0, inCall.controls, table2);
        const Double2 unused = 0.0; // the low-pass output does not read the damping
        for (int j = 0; j < inCall.controls; ++j) {
            const Coefficients k1 = table1.at(j), k2 = table2.at(j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const Double2 y1 = section<Design::kLowpass>(k1, unused, s1, loadInput(inCall, i));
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
                storeOutput(inCall, i, section<Design::kLowpass>(k2, unused, s2, v));
            }
        }
        ioState.stage1State[0] = s1[0];
        ioState.stage1State[1] = s1[1];
        ioState.stage2State[0] = s2[0];
        ioState.stage2State[1] = s2[1];
        ioState.exciterLow1 = low1;
        ioState.exciterBand1 = band1;
        ioState.exciterLow2 = low2;
        ioState.exciterBand2 = band2;
        ioState.exciterFreq = freq;
    }
};

} // namespace

void AM_KestrelFilter::processLPXcite(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                      AM_RenderContext *inContext) {
    FilterFrame::run<LPXcite>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processBPQBand(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                      AM_RenderContext *inContext) {
    FilterFrame::run<BPQBand>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processHP24dB(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                     AM_RenderContext *inContext) {
    FilterFrame::run<HP24dB>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processBRNotch(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                      AM_RenderContext *inContext) {
    FilterFrame::run<BRNotch>(inStart, inCount, inEntry, inContext);
}
