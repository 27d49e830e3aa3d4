// The current family's host-rate biquads: BP QBand (one band-pass section), HP 24dB (two
// high-pass sections), BR Notch (two notch sections) and LP Xcite (two low-pass sections with a
// saturating exciter of two state-variable filters between them). Transposed direct form II in
// double, both channels in one two-lane vector; the coefficients follow a smoothed angular
// frequency once per control value.

#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterFrame.h"

namespace {

// Upper limits that keep the designs stable at low sample rates: the polynomial sine and cosine
// leave the stability triangle above about 3.1 rad (at 44.1 kHz and above the cutoff clamp stays
// below 3.01 anyway), and the exciter's damping-1 state-variable filter diverges for coefficients
// above sqrt(5) - 1.
constexpr float kMaxOmega = 3.01f;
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
        return {_mm_set1_pd(b0[j]), _mm_set1_pd(b1[j]), _mm_set1_pd(b2[j]), _mm_set1_pd(a1[j]),
                _mm_set1_pd(a2[j])};
    }
};

enum class Design { kLowpass, kLowpassPlain, kBandpass, kHighpass, kNotch };

// The double polynomials, two angles at a time (the same operations as FilterTrig's).
inline __m128d sinPoly2(__m128d t) {
    const __m128d t2 = _mm_mul_pd(t, t);
    __m128d p =
        _mm_sub_pd(_mm_mul_pd(t2, _mm_set1_pd(2.7557318844628753e-06)), _mm_set1_pd(0.00019841270113829523));
    p = _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.0083333337679505348));
    p = _mm_sub_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.1666666716337204));
    p = _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(1.0));
    return _mm_mul_pd(t, p);
}
inline __m128d cosPoly2(__m128d t) {
    const __m128d t2 = _mm_mul_pd(t, t);
    __m128d p = _mm_add_pd(_mm_mul_pd(t2, _mm_set1_pd(-2.605e-07)), _mm_set1_pd(2.47609e-05));
    p = _mm_sub_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.0013888397));
    p = _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.0416666418));
    p = _mm_sub_pd(_mm_mul_pd(p, t2), _mm_set1_pd(0.4999999963));
    return _mm_add_pd(_mm_mul_pd(p, t2), _mm_set1_pd(1.0));
}

// Sine and cosine of the smoothed angle of every control value of the call.
struct Angles {
    alignas(16) double sinW[16];
    alignas(16) double cosW[16];
};

// Each section's coefficients at the smoothed angles; alpha is H sin w (sin w itself for the
// plain low-pass of LP Xcite's second section). Two control values at a time.
template <Design D>
inline void design(const Angles &inAngles, double inH, int inControls, CoefficientTable &out) {
    const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0), half = _mm_set1_pd(0.5);
    for (int j = 0; j < inControls; j += 2) {
        const __m128d s = _mm_load_pd(inAngles.sinW + j), c = _mm_load_pd(inAngles.cosW + j);
        const __m128d alpha = D == Design::kLowpassPlain ? s : _mm_mul_pd(_mm_set1_pd(inH), s);
        const __m128d norm = _mm_div_pd(one, _mm_add_pd(one, alpha));
        __m128d b0, b1, b2;
        if constexpr (D == Design::kLowpass || D == Design::kLowpassPlain) {
            b1 = _mm_mul_pd(_mm_sub_pd(one, c), norm);
            b0 = b2 = _mm_mul_pd(b1, half);
        } else if constexpr (D == Design::kBandpass) {
            b0 = _mm_mul_pd(alpha, norm);
            b1 = _mm_setzero_pd();
            b2 = _mm_sub_pd(_mm_setzero_pd(), b0);
        } else if constexpr (D == Design::kHighpass) {
            b1 = _mm_sub_pd(_mm_setzero_pd(), _mm_mul_pd(_mm_add_pd(one, c), norm));
            b0 = b2 = _mm_mul_pd(_mm_sub_pd(_mm_setzero_pd(), b1), half);
        } else {
            b0 = b2 = norm;
            b1 = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_setzero_pd(), two), c), norm);
        }
        _mm_store_pd(out.b0 + j, b0);
        _mm_store_pd(out.b1 + j, b1);
        _mm_store_pd(out.b2 + j, b2);
        _mm_store_pd(out.a1 + j, _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_setzero_pd(), two), c), norm));
        _mm_store_pd(out.a2 + j, _mm_mul_pd(_mm_sub_pd(one, alpha), norm));
    }
}

// y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
inline __m128d section(const Coefficients &k, __m128d *s, __m128d x) {
    const __m128d y = _mm_add_pd(_mm_mul_pd(k.b0, x), s[0]);
    s[0] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(k.b1, x), _mm_mul_pd(k.a1, y)), s[1]);
    s[1] = _mm_sub_pd(_mm_mul_pd(k.b2, x), _mm_mul_pd(k.a2, y));
    return y;
}

inline double magnitudes(const __m128d *inValues, int inCount) {
    __m128d sum = _mm_setzero_pd();
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    for (int i = 0; i < inCount; ++i)
        sum = _mm_add_pd(sum, _mm_and_pd(inValues[i], absMask));
    return _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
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
    const __m128 toOmega = _mm_set1_ps(6.28318548f * inCall.context->inverseSampleRate);
    for (int j = 0; j < inCall.controls; j += 4) {
        const __m128 n = FilterNote::clamp4(FilterNote::modulated4(inCall, p.base, j), 24.0f, 160.0f);
        const __m128 omega = _mm_mul_ps(FilterNote::frequency4(n), toOmega);
        _mm_storeu_ps(ioState.omegaTable + j, _mm_min_ps(omega, _mm_set1_ps(kMaxOmega)));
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
        const __m128d w = _mm_load_pd(omega + j);
        _mm_store_pd(out.sinW + j, sinPoly2(w));
        _mm_store_pd(out.cosW + j, cosPoly2(w));
    }
}

inline __m128d loadInput(const FilterCall &inCall, int i) {
    const __m128d x = _mm_set_pd(double(inCall.inRight[i]), double(inCall.inLeft[i]));
    return _mm_mul_pd(x, _mm_set1_pd(double(0.2f)));
}
inline void storeOutput(const FilterCall &inCall, int i, __m128d y) {
    y = _mm_mul_pd(y, _mm_set1_pd(5.0));
    inCall.outLeft[i] = float(_mm_cvtsd_f64(y));
    inCall.outRight[i] = float(_mm_cvtsd_f64(_mm_unpackhi_pd(y, y)));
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
                __m128d y = section(k, s1, loadInput(inCall, i));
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
        const __m128d gHalf = _mm_set1_pd(drive * 0.5);
        const __m128d gPlus = _mm_set1_pd(drive + 0.2);
        const __m128d bias = _mm_set1_pd(0.04);
        const __m128d one = _mm_set1_pd(1.0);
        const __m128d two = _mm_set1_pd(2.0);
        const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));

        const double target = exciterTarget(inCall, p.base);
        __m128d freq = ioState.exciterFreq;
        const __m128d step =
            _mm_div_pd(_mm_sub_pd(_mm_set1_pd(target), freq), _mm_set1_pd(double(inCall.samples)));
        __m128d s1[2] = {ioState.stage1State[0], ioState.stage1State[1]};
        __m128d s2[2] = {ioState.stage2State[0], ioState.stage2State[1]};
        __m128d low1 = ioState.exciterLow1, band1 = ioState.exciterBand1;
        __m128d low2 = ioState.exciterLow2, band2 = ioState.exciterBand2;

        Angles angles;
        smoothedAngles(ioState, inCall.controls, angles);
        CoefficientTable table1, table2;
        design<Design::kLowpass>(angles, p.h, inCall.controls, table1);
        design<Design::kLowpassPlain>(angles, p.h, inCall.controls, table2);
        for (int j = 0; j < inCall.controls; ++j) {
            const Coefficients k1 = table1.at(j), k2 = table2.at(j);
            for (int i = 4 * j; i < 4 * j + 4; ++i) {
                const __m128d y1 = section(k1, s1, loadInput(inCall, i));
                freq = _mm_add_pd(freq, step);
                low1 = _mm_add_pd(low1, _mm_mul_pd(freq, band1));
                const __m128d high1 = _mm_sub_pd(_mm_sub_pd(y1, low1), band1);
                band1 = _mm_add_pd(band1, _mm_mul_pd(freq, high1));
                const __m128d e = _mm_mul_pd(two, high1);
                low2 = _mm_add_pd(low2, _mm_mul_pd(freq, band2));
                const __m128d biased = _mm_add_pd(e, bias);
                const __m128d d =
                    _mm_div_pd(biased, _mm_mul_pd(_mm_add_pd(_mm_and_pd(biased, absMask), one), gPlus));
                const __m128d high2 = _mm_sub_pd(_mm_sub_pd(d, low2), band2);
                band2 = _mm_add_pd(band2, _mm_mul_pd(freq, high2));
                const __m128d v = _mm_sub_pd(y1, _mm_mul_pd(_mm_sub_pd(high2, e), gHalf));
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
