// The current family's host-rate biquads: BP QBand (one band-pass section), HP 24dB (two
// high-pass sections), BR Notch (two notch sections) and LP Xcite (two low-pass sections with a
// saturating exciter of two state-variable filters between them). Transposed direct form II in
// double, both channels in one two-lane vector; the coefficients follow a smoothed angular
// frequency once per control value.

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
    __m128d stage1State[2]; // s1, s2 of the first section, {left, right} each
    __m128d stage2State[2];
    __m128d exciterLow1, exciterBand1, exciterLow2, exciterBand2;
    __m128d exciterFreq;
    double omegaSmoothed;
};

struct Coefficients {
    __m128d b0, b1, b2, a1, a2;
};

// The coefficients of every control value of a call.
struct CoefficientTable {
    alignas(16) double b0[16], b1[16], b2[16], a1[16], a2[16];
    Coefficients at(int j) const {
        return {Double2(b0[j]), Double2(b1[j]), Double2(b2[j]), Double2(a1[j]), Double2(a2[j])};
    }
};

enum class Design { kLowpass, kLowpassPlain, kBandpass, kHighpass, kNotch };

// Sine and cosine of the smoothed angle of every control value of the call.
struct Angles {
    alignas(16) double sinW[16];
    alignas(16) double cosW[16];
};

// Each section's coefficients at the smoothed angles; alpha is H sin w (sin w itself for the
// plain low-pass of LP Xcite's second section). Two control values at a time.
template <Design D>
inline void design(const Angles &inAngles, double inH, int inControls, CoefficientTable &out) {
    const Double2 one = 1.0, zero = Double2::zero();
    for (int j = 0; j < inControls; j += 2) {
        const Double2 s = Double2::load(inAngles.sinW + j), c = Double2::load(inAngles.cosW + j);
        const Double2 alpha = D == Design::kLowpassPlain ? s : Double2(inH) * s;
        const Double2 norm = one / (one + alpha);
        Double2 b0, b1, b2;
        if constexpr (D == Design::kLowpass || D == Design::kLowpassPlain) {
            b1 = (one - c) * norm;
            b0 = b2 = b1 * 0.5;
        } else if constexpr (D == Design::kBandpass) {
            b0 = alpha * norm;
            b1 = zero;
            b2 = zero - b0;
        } else if constexpr (D == Design::kHighpass) {
            b1 = zero - (one + c) * norm;
            b0 = b2 = (zero - b1) * 0.5;
        } else {
            b0 = b2 = norm;
            b1 = (zero - 2.0) * c * norm;
        }
        b0.store(out.b0 + j);
        b1.store(out.b1 + j);
        b2.store(out.b2 + j);
        ((zero - 2.0) * c * norm).store(out.a1 + j);
        ((one - alpha) * norm).store(out.a2 + j);
    }
}

// y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
inline Double2 section(const Coefficients &k, __m128d *s, Double2 x) {
    const Double2 y = k.b0 * x + s[0];
    s[0] = k.b1 * x - k.a1 * y + s[1];
    s[1] = k.b2 * x - k.a2 * y;
    return y;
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
        design<D>(angles, p.h, inCall.controls, table);
        for (int j = 0; j < inCall.controls; ++j) {
            const Coefficients k = table.at(j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                Double2 y = section(k, s1, loadInput(inCall, i));
                if constexpr (TwoSections)
                    y = section(k, s2, y);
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
        design<Design::kLowpass>(angles, p.h, inCall.controls, table1);
        design<Design::kLowpassPlain>(angles, p.h, inCall.controls, table2);
        for (int j = 0; j < inCall.controls; ++j) {
            const Coefficients k1 = table1.at(j), k2 = table2.at(j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const Double2 y1 = section(k1, s1, loadInput(inCall, i));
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
                storeOutput(inCall, i, section(k2, s2, v));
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
