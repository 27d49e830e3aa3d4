// The current family's types at four times the rate: the saturating state-variable filters (LP 12dB,
// HP 12dB, BP RezBand and the four-pole LP Allround), the two-pole feedback low-passes LP MS2035 and
// LP MS20SK, the state-variable low-pass LP TN6SVF and the sample-and-hold SR Decimate. Each call
// upsamples its input into a work buffer on the stack, runs its frames in place and downsamples.
//
// The recursions are serial (every frame waits for the one before), so the frame loops keep their
// state in registers, inline the curves and hoist every per-control-value constant; both channels
// share one vector, lanes 0 and 1 (LP Allround runs its second filter in lanes 2 and 3).

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

#include "filters/AM_KestrelFilter.h"
#include "filters/KestrelFilterCurrentOversampled.h"
#include "filters/KestrelFilterCurves.h"
#include "filters/KestrelFilterFrame.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_math.h"

namespace {

using FilterCurve::absolute;
using FilterCurve::limit10;
using FilterCurve::parabolic;
using FilterCurve::softKnee;
using FilterCurve::rationalTanh;
using FilterFrame::Kind;

constexpr float kPi = 3.14159274f;

// --- the 4x frame ----------------------------------------------------------------------------------

// The call at four times the rate: two frames {L, R, L, R} per vector, 8 vectors per control value.
struct WorkBuffer {
    alignas(16) __m128 v[2 * kBlockSamples];
};
constexpr int kVectorsPerControl = 8;

inline void upsample(const FilterCall &inCall, FilterOversampler4x &ioOs, WorkBuffer &out) {
    AM_math::oversampleUp4x(out.v, inCall.inLeft, inCall.inRight, inCall.samples, ioOs.up1, ioOs.up2);
}
inline void downsample(const FilterCall &inCall, FilterOversampler4x &ioOs, WorkBuffer &ioWork) {
    AM_math::oversampleDown4x(inCall.outLeft, inCall.outRight, ioWork.v, inCall.samples, ioOs.down1,
                              ioOs.down2);
}

// Frame a of a work vector in lanes 0 and 1 (lanes 2 and 3 zero), frame b likewise, and back.
inline __m128 frameA(__m128 v) {
    return _mm_movelh_ps(v, _mm_setzero_ps());
}
inline __m128 frameB(__m128 v) {
    return _mm_movehl_ps(_mm_setzero_ps(), v);
}
inline __m128 joinFrames(__m128 a, __m128 b) {
    return _mm_movelh_ps(a, b);
}

inline double magnitudes(const __m128 *inValues, int inCount) {
    __m128 sum = _mm_setzero_ps();
    for (int i = 0; i < inCount; ++i)
        sum = _mm_add_ps(sum, absolute(inValues[i]));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    return double(lanes[0]) + double(lanes[1]) + double(lanes[2]) + double(lanes[3]);
}

// A tail sum that also carries a NaN or an infinity held in the oversampler's states, so the frame
// clears them: the saturation curves turn a NaN into a finite value, which would hide it from the
// filter's own sum while the oversampler kept feeding it garbage. Adds nothing to a finite sum.
inline double guarded(double inSum, const FilterOversampler4x &inOs) {
    const __m128 *all = inOs.up1;
    constexpr int count = sizeof(FilterOversampler4x) / sizeof(__m128);
    return inSum + 0.0 * magnitudes(all, count);
}

// The modulated note of control values j .. j + 3, with the +12.
inline __m128 notes4(const FilterCall &inCall, float inBase, int j) {
    return FilterNote::modulated4(inCall, inBase, j);
}

// The float sine polynomial, four angles at a time (the same operations as FilterTrig::sinPoly).
inline __m128 sinPoly4(__m128 t) {
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_sub_ps(_mm_mul_ps(t2, _mm_set1_ps(2.75573188e-06f)), _mm_set1_ps(0.000198412701f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(0.00833333377f));
    p = _mm_sub_ps(_mm_mul_ps(p, t2), _mm_set1_ps(0.166666672f));
    p = _mm_add_ps(_mm_mul_ps(p, t2), _mm_set1_ps(1.0f));
    return _mm_mul_ps(t, p);
}

// --- saturation curves -------------------------------------------------------------------------------

// --- saturating state-variable filters -----------------------------------------------------------------

enum class SvfType { kLP12dB, kHP12dB, kBPRezBand, kLPAllround };

template <SvfType Type> struct OversampledSvf {
    using State = FilterSvfState;
    static constexpr Kind kKind = Kind::kStandard;
    // The integrators saturate through A: S for LP 12dB, T for the others.
    static __m128 integratorCurve(__m128 x) {
        if constexpr (Type == SvfType::kLP12dB)
            return parabolic(x);
        else
            return rationalTanh(x);
    }

    static double tailSum(const State &inState) {
        const __m128 values[2] = {inState.low, inState.band};
        return guarded(magnitudes(values, 2), inState.os);
    }

    // F = min(2 s(theta), 0.499) and Q = min(Qmax, 2/F - F/2) of every control value of the call.
    static void coefficients(const FilterCall &inCall, float inQMax, float *outF, float *outQ) {
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const __m128 toTheta = _mm_set1_ps(kPi * 0.25f * inCall.context->inverseSampleRate);
        const __m128 cap = _mm_set1_ps(0.499f);
        for (int j = 0; j < inCall.controls; j += 4) {
            const __m128 n = FilterNote::clamp4(notes4(inCall, base, j), 24.0f, 160.0f);
            __m128 f =
                _mm_mul_ps(_mm_set1_ps(2.0f), sinPoly4(_mm_mul_ps(FilterNote::frequency4(n), toTheta)));
            f = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(f, cap), absolute(_mm_sub_ps(cap, f))), _mm_set1_ps(0.5f));
            const __m128 bound =
                _mm_sub_ps(_mm_div_ps(_mm_set1_ps(2.0f), f), _mm_mul_ps(f, _mm_set1_ps(0.5f)));
            _mm_storeu_ps(outF + j, f);
            _mm_storeu_ps(outQ + j, _mm_min_ps(_mm_set1_ps(inQMax), bound));
        }
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const float e = powf(inCall.data->Res * 0.01f, 0.25f);
        const float qMax = 1.0f - e < 2.0f ? 1.0f - e : 2.0f;
        const float drv = inCall.data->Drv;
        const __m128 drive =
            _mm_set1_ps(Type == SvfType::kLPAllround ? 50.0f * (drv / 100.0f) * (drv / 100.0f) : 0.6f * drv);
        alignas(16) float fTable[4 * kChunksPerBlock], qTable[4 * kChunksPerBlock];
        coefficients(inCall, qMax, fTable, qTable);

        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        const __m128 tenth = _mm_set1_ps(0.1f), ten = _mm_set1_ps(10.0f), fifth = _mm_set1_ps(0.2f);
        __m128 low = ioState.low, band = ioState.band;
        // One frame: the integrators, then the output mix (off the recursion's path).
        auto frame = [&](__m128 u, __m128 F, __m128 Q) {
            low = _mm_add_ps(low, integratorCurve(_mm_mul_ps(F, band)));
            const __m128 h = _mm_sub_ps(_mm_sub_ps(u, _mm_mul_ps(Q, band)), low);
            band = limit10(_mm_add_ps(band, integratorCurve(_mm_mul_ps(F, h))));
            low = limit10(low);
            const __m128 driven = _mm_mul_ps(fifth, rationalTanh(_mm_mul_ps(drive, band)));
            __m128 y;
            if constexpr (Type == SvfType::kHP12dB)
                y = h;
            else if constexpr (Type == SvfType::kBPRezBand)
                y = band;
            else
                y = low;
            return _mm_mul_ps(ten, _mm_add_ps(y, driven));
        };
        for (int j = 0; j < inCall.controls; ++j) {
            const __m128 F = _mm_set1_ps(fTable[j]), Q = _mm_set1_ps(qTable[j]);
            __m128 *v = work.v + kVectorsPerControl * j;
            for (int i = 0; i < kVectorsPerControl; ++i) {
                const __m128 x = _mm_mul_ps(tenth, v[i]);
                if constexpr (Type == SvfType::kLPAllround) {
                    // The second filter (lanes 2, 3) takes the first's low of the previous frame.
                    const __m128 a = frame(_mm_movelh_ps(x, low), F, Q);
                    const __m128 b = frame(_mm_shuffle_ps(x, low, _MM_SHUFFLE(1, 0, 3, 2)), F, Q);
                    v[i] = _mm_movehl_ps(b, a);
                } else {
                    const __m128 a = frame(frameA(x), F, Q);
                    const __m128 b = frame(frameB(x), F, Q);
                    v[i] = joinFrames(a, b);
                }
            }
        }
        ioState.low = low;
        ioState.band = band;
        ioState.freq = fTable[inCall.controls - 1];
        ioState.damp = qTable[inCall.controls - 1];
        downsample(inCall, ioState.os, work);
    }
};

// --- two-pole feedback low-passes ------------------------------------------------------------------------

enum class TwoPoleType { kMS2035, kMS20SK };

template <TwoPoleType Type> struct TwoPoleLowpass {
    using State = FilterTwoPoleState;
    static constexpr Kind kKind = Kind::kStandard;

    // The input history and both poles, so the tail ends when what the filter outputs has decayed.
    static double tailSum(const State &inState) {
        const __m128 values[3] = {inState.pole1PrevIn, inState.pole1Out, inState.pole2Out};
        return guarded(magnitudes(values, 3), inState.os);
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        const float r = 1.0f - inCall.data->Res / 100.0f;
        const float k = (Type == TwoPoleType::kMS2035 ? 2.25f : 0.625f) * (1.0f - r * r);
        const float gain = 0.1f + (Type == TwoPoleType::kMS2035 ? 0.25f : 0.125f) * inCall.data->Drv / 100.0f;
        if (inClear) {
            std::memset(&ioState, 0, sizeof ioState);
            if constexpr (Type == TwoPoleType::kMS20SK)
                AM_AudioThreadLog::post("Resonance %.7f", double(k));
        }
        // G and H of every control value: the bilinear one-pole at the prewarped cutoff.
        alignas(16) float gTable[4 * kChunksPerBlock], hTable[4 * kChunksPerBlock];
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const float toAngle = kPi * 0.25f * inCall.context->inverseSampleRate;
        for (int j = 0; j < inCall.controls; ++j) {
            const float n = FilterNote::clamp(FilterNote::modulated(inCall, base, j), 10.0f, 160.0f);
            const float K = tanf(FilterNote::frequency(n) * toAngle);
            gTable[j] = K / (K + 1.0f);
            hTable[j] = (K - 1.0f) / (K + 1.0f);
        }

        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        const __m128 D = _mm_set1_ps(gain), feedback = _mm_set1_ps(k), ten = _mm_set1_ps(10.0f);
        __m128 p1 = ioState.pole1PrevIn, p2 = ioState.pole2PrevIn, y1 = ioState.pole1Out,
               y2 = ioState.pole2Out;
        for (int j = 0; j < inCall.controls; ++j) {
            const __m128 G = _mm_set1_ps(gTable[j]), H = _mm_set1_ps(hTable[j]);
            auto frame = [&](__m128 x) {
                __m128 in1, in2;
                if constexpr (Type == TwoPoleType::kMS2035) {
                    const __m128 f = _mm_mul_ps(feedback, y2);
                    in1 = rationalTanh(_mm_sub_ps(x, f));
                    y1 = _mm_sub_ps(_mm_mul_ps(G, _mm_add_ps(in1, p1)), _mm_mul_ps(H, y1));
                    in2 = rationalTanh(_mm_add_ps(y1, f));
                } else {
                    const __m128 f = _mm_mul_ps(feedback, rationalTanh(_mm_mul_ps(_mm_set1_ps(4.0f), y2)));
                    in1 = _mm_sub_ps(x, f);
                    y1 = _mm_sub_ps(_mm_mul_ps(G, _mm_add_ps(in1, p1)), _mm_mul_ps(H, y1));
                    in2 = _mm_add_ps(y1, f);
                }
                p1 = in1;
                y2 = _mm_sub_ps(_mm_mul_ps(G, _mm_add_ps(in2, p2)), _mm_mul_ps(H, y2));
                p2 = in2;
                return _mm_mul_ps(ten, y2);
            };
            __m128 *v = work.v + kVectorsPerControl * j;
            for (int i = 0; i < kVectorsPerControl; ++i) {
                const __m128 x = _mm_mul_ps(D, v[i]);
                const __m128 a = frame(frameA(x));
                const __m128 b = frame(frameB(x));
                v[i] = joinFrames(a, b);
            }
        }
        ioState.pole1PrevIn = p1;
        ioState.pole2PrevIn = p2;
        ioState.pole1Out = y1;
        ioState.pole2Out = y2;
        downsample(inCall, ioState.os, work);
    }
};

// --- LP TN6SVF --------------------------------------------------------------------------------------------

struct Tn6Svf {
    using State = FilterTn6State;
    static constexpr Kind kKind = Kind::kStandard;
    // The largest angle: the polynomial sine folds back above pi / 2, which the note clamp reaches
    // at rates below 44.1 kHz.
    static constexpr float kMaxTheta = 1.57079637f;

    // Band and low, so the tail ends when the low-pass output has decayed.
    static double tailSum(const State &inState) {
        const __m128 values[2] = {inState.band, inState.low};
        return guarded(magnitudes(values, 2), inState.os);
    }

    struct Control {
        float s, c, m;
    };
    static Control control(const FilterCall &inCall, float inBase, int j, float inLc, float inExtra) {
        float n = FilterNote::modulated(inCall, inBase, j);
        n = n > 160.0f ? 160.0f : n;
        n = n >= 10.0f ? n : 10.0f; // NaN as well
        float d = inLc;
        if (n > 80.0f) {
            const float N = (n - 80.0f) * 0.5f * 0.0125f;
            d = (1.0f - N) * inLc + 2.0f * N;
        }
        const float f = 220.0f * AM_math::fastExp2((n - 69.0f) * FilterNote::kOctavesPerNote);
        float theta = kPi * f * 0.5f * inCall.context->inverseSampleRate;
        theta = theta < kMaxTheta ? theta : kMaxTheta;
        const float fk = 0.00002f * f;
        return {FilterTrig::sinPoly(theta), 2.0f - d, 1.0f + inExtra * (1.0f - fk * fk)};
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        const float R = inCall.data->Res / 100.0f;
        const bool above = 2.5f * R > 2.0f;
        const float lc = above ? 2.0f : 2.5f * R;
        const float extra = above ? (R - 0.8f) * 4.0f * 0.0005f : 0.0f;
        const __m128 D = _mm_set1_ps(0.1f + 0.25f * inCall.data->Drv / 100.0f), ten = _mm_set1_ps(10.0f);
        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));

        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        __m128 band = ioState.band, low = ioState.low;
        for (int j = 0; j < inCall.controls; ++j) {
            const Control k = control(inCall, base, j, lc, extra);
            const __m128 s = _mm_set1_ps(k.s), c = _mm_set1_ps(k.c), m = _mm_set1_ps(k.m);
            // Without the extra gain (Res up to 80) m is exactly 1 and stays off the chain.
            auto frame = [&](__m128 x, auto withGain) {
                auto gain = [&](__m128 y) { return withGain ? _mm_mul_ps(m, y) : y; };
                const __m128 h = _mm_sub_ps(x, gain(softKnee(_mm_add_ps(_mm_mul_ps(c, band), low))));
                band = gain(softKnee(_mm_add_ps(_mm_mul_ps(s, h), band)));
                low = gain(softKnee(_mm_add_ps(low, _mm_mul_ps(s, band))));
                return _mm_mul_ps(ten, low);
            };
            auto frames = [&](auto withGain) {
                __m128 *v = work.v + kVectorsPerControl * j;
                for (int i = 0; i < kVectorsPerControl; ++i) {
                    const __m128 x = _mm_mul_ps(D, v[i]);
                    const __m128 a = frame(frameA(x), withGain);
                    const __m128 b = frame(frameB(x), withGain);
                    v[i] = joinFrames(a, b);
                }
            };
            if (extra != 0.0f)
                frames(std::true_type{});
            else
                frames(std::false_type{});
        }
        ioState.band = band;
        ioState.low = low;
        downsample(inCall, ioState.os, work);
    }
};

// --- SR Decimate
// ----------------------------------------------------------------------------------------------

struct SRDecimate {
    using State = FilterDecimateState;
    static constexpr Kind kKind = Kind::kStandard;

    // The first upsampling stage: the tail ends as soon as the recent input has died away.
    static double tailSum(const State &inState) {
        const double held = magnitudes(&inState.heldFrame, 1) + double(inState.holdPhase);
        return guarded(magnitudes(inState.os.up1, AM_math::kUpStageStateVectors), inState.os) + 0.0 * held;
    }

    static void process(const FilterCall &inCall, State &ioState, bool inClear) {
        if (inClear)
            std::memset(&ioState, 0, sizeof ioState);
        WorkBuffer work;
        upsample(inCall, ioState.os, work);
        if (inClear)
            ioState.heldFrame = frameA(work.v[0]);

        const float base = FilterNote::base(inCall, FilterNote::keyTerm(inCall));
        const float rate = inCall.context->sampleRate;
        __m128 held = ioState.heldFrame;
        __m128 phase = _mm_set1_ps(ioState.holdPhase);
        for (int j = 0; j < inCall.controls; ++j) {
            const __m128 period =
                _mm_set1_ps(FilterHold::period(FilterNote::modulated(inCall, base, j), rate));
            __m128 *v = work.v + kVectorsPerControl * j;
            for (int i = 0; i < kVectorsPerControl; ++i) {
                const __m128 a = FilterHold::step(phase, held, frameA(v[i]), period);
                const __m128 b = FilterHold::step(phase, held, frameB(v[i]), period);
                v[i] = joinFrames(a, b);
            }
        }
        ioState.heldFrame = held;
        ioState.holdPhase = _mm_cvtss_f32(phase);
        downsample(inCall, ioState.os, work);
    }
};

} // namespace

float FilterHold::period(float inNote, float inSampleRate) {
    const float n = (std::fabs(inNote) + 160.0f - std::fabs(inNote - 160.0f)) * 0.5f;
    return 4.0f * inSampleRate / FilterNote::frequency(n);
}

void AM_KestrelFilter::processLP12dB(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                     AM_RenderContext *inContext) {
    FilterFrame::run<OversampledSvf<SvfType::kLP12dB>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processHP12dB(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                     AM_RenderContext *inContext) {
    FilterFrame::run<OversampledSvf<SvfType::kHP12dB>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processBPRezBand(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                        AM_RenderContext *inContext) {
    FilterFrame::run<OversampledSvf<SvfType::kBPRezBand>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPAllround(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                         AM_RenderContext *inContext) {
    FilterFrame::run<OversampledSvf<SvfType::kLPAllround>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPMS2035(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                       AM_RenderContext *inContext) {
    FilterFrame::run<TwoPoleLowpass<TwoPoleType::kMS2035>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPMS20SK(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                       AM_RenderContext *inContext) {
    FilterFrame::run<TwoPoleLowpass<TwoPoleType::kMS20SK>>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processLPTN6SVF(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                       AM_RenderContext *inContext) {
    FilterFrame::run<Tn6Svf>(inStart, inCount, inEntry, inContext);
}

void AM_KestrelFilter::processSRDecimate(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                         AM_RenderContext *inContext) {
    FilterFrame::run<SRDecimate>(inStart, inCount, inEntry, inContext);
}
