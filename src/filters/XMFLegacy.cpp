// The older family of the cross-modulation filter, kept for patches before 2.5 with one of the
// first five types: a fixed stereo ladder with the series curve at four times the rate, a biased
// output stage and a DC blocker, whose coefficients come from a calibrated cubic table.

#include <cmath>
#include <cstring>

#include "filters/AM_XMF.h"
#include "filters/XMFFrame.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_math.h"

namespace {

// Semitones each octave's notes are raised by, for folded rates up to 46 kHz and above.
constexpr float kLowCalibration[17] = {1.22f, 1.22f, 1.22f, 1.22f, 1.22f, 1.22f, 1.23f, 1.25f, 1.29f,
                                       1.33f, 1.42f, 1.60f, 2.0f,  2.93f, 4.0f,  4.0f,  4.0f};
constexpr float kHighCalibration[17] = {1.25f, 1.25f, 1.25f, 1.25f, 1.25f, 1.25f,  1.25f,  1.25f, 1.26f,
                                        1.28f, 1.33f, 1.41f, 1.57f, 1.93f, 2.765f, 2.765f, 2.765f};

// -2 pi ln 2, formed once when the library loads.
const float kMinusTwoPiLn2 = logf(2.0f) * 3.14159265f * -2.0f;

} // namespace

void XMFLegacyTable::build(float inRate) {
    if (!(inRate > 0.0f) || inRate == rate)
        return;
    rate = inRate;
    // Fold high rates down by octaves; the calibration moves down with them.
    int b = 2;
    float r = inRate;
    if (r < 32000.0f) {
        r = 32000.0f;
    } else if (r > 75000.0f) {
        r = r / 2.0f;
        b = 1;
        if (r > 75000.0f) {
            r = r / 2.0f;
            b = 0;
        }
    }
    fold = b;
    foldedRate = r;
    highCalibration = r > 46000.0f;
    const float *k = highCalibration ? kHighCalibration : kLowCalibration;

    // Corrected notes: a Catmull-Rom curve through the calibrated octave points, twelve notes per
    // octave; above the last octave every note is 160.
    float c[kNotes];
    c[0] = 0.0f;
    for (int j = 0; j < 12; ++j) {
        float y[4];
        for (int i = 0; i < 4; ++i)
            y[i] = float((b - 3 + j + i) * 12) + k[b + j + i];
        const float m1 = (y[2] - y[0]) / 2.0f, m2 = (y[3] - y[1]) / 2.0f;
        const float h = 2.0f * (y[1] - y[2]) + m1 + m2;
        const float f = (y[1] - y[2]) + m1 + h;
        float t = 0.0f;
        for (int s = 0; s < 12; ++s) {
            c[1 + 12 * j + s] = ((h * t - f) * t + m1) * t + y[1];
            t += 0.083333336f;
        }
    }
    for (int i = 145; i < kNotes; ++i)
        c[i] = 160.0f;
    // Every entry becomes a coefficient, the last three too, so no segment mixes the two kinds.
    for (int i = 0; i < kNotes; ++i) {
        const float e = AM_math::fastExp2((c[i] - 69.0f) / 12.0f);
        const float v = 1.0f - AM_math::fastExp2(e * (110.0f / r) * kMinusTwoPiLn2);
        c[i] = v < 0.0f ? 0.0f : v;
    }
    for (int s = 0; s < kSegments; ++s) {
        const float m = (c[s + 2] - c[s]) / 2.0f, m2 = (c[s + 3] - c[s + 1]) / 2.0f;
        const float h = 2.0f * (c[s + 1] - c[s + 2]) + m + m2;
        segments[s][0] = h;
        segments[s][1] = (c[s + 1] - c[s + 2]) + m + h;
        segments[s][2] = m;
        segments[s][3] = c[s + 1];
    }
}

void AM_XMF::computeLegacyCoefficients(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                       AM_RenderContext *inContext, float inHighest) {
    const XMFCall call(inStart, inCount, inEntry, inContext);
    XMFVoice &v = *call.voice;
    const XMFLegacyTable &table = static_cast<AM_XMF *>(inEntry->object)->myLegacyTable;
    if (v.resetFlag) {
        v.cutoffNote = 138.0f;
        v.xfmDepth = 0.0f;
    }
    const auto clampNote = [inHighest](float n) {
        n = n > 0.0f ? n : 0.0f; // NaN becomes 0
        return n < inHighest ? n : inHighest;
    };
    call.rampNotes(0.2f, 0.05f, [&](int n, float offset) {
        const float left = 2.0f * v.xfmDepth * call.sideLeft[n] + (offset + v.cutoffNote);
        const float right = 2.0f * v.xfmDepth * call.sideRight[n] + (v.cutoffNote - offset);
        v.coefficientPairs[n][0] = table.lookup(clampNote(left));
        v.coefficientPairs[n][1] = table.lookup(clampNote(right));
    });
}

namespace {

enum class LegacyType { kLP4, kBP2, kBP4, kHP2, kBR2 };

// Slots of the legacy state: the four integrators, the saturated outputs of stages 1 and 3, the
// stage-4 integrator of the step before, and the DC blocker (lanes: previous x L, R, previous y
// L, R). Ladder lanes 0 and 1 are the left and right channel.
enum LegacySlot { kA1, kA2, kA3, kA4, kY1, kY3, kA4Previous, kDC };

// The series curve without its clamp.
inline __m128 seriesPolynomial(__m128 x) {
    const __m128 x2 = _mm_mul_ps(x, x);
    __m128 p = _mm_add_ps(_mm_mul_ps(x2, _mm_set1_ps(-0.0539682545f)), _mm_set1_ps(0.13333334f));
    p = _mm_add_ps(_mm_mul_ps(x2, p), _mm_set1_ps(-0.333333343f));
    p = _mm_add_ps(_mm_mul_ps(x2, p), AM_math::kOne4);
    return _mm_mul_ps(x, p);
}

template <LegacyType Type>
void processLegacy(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext) {
    if (*inCount <= 0)
        return;
    const XMFCall call(inStart, inCount, inEntry, inContext);
    XMFVoice &v = *call.voice;
    const XMFData &d = *call.data;
    constexpr bool kBandPass = Type == LegacyType::kBP2 || Type == LegacyType::kBP4;
    const float highest = kBandPass ? 142.0f : std::max(154.0f - 0.42f * d.Res, 142.0f);
    AM_XMF::computeLegacyCoefficients(inStart, inCount, inEntry, inContext, highest);

    __m128 *state = v.legacyState;
    if (v.resetFlag) {
        XMFState::clearOversampling(v);
        std::memset(v.legacyState, 0, sizeof(v.legacyState));
        v.coefficientRamp[0] = v.coefficientRamp[1] = 0.2f;
        const float charge = 0.02f * d.Click;
        state[kA2] = _mm_setr_ps(charge, charge, 0.0f, 0.0f);
        if (v.legacyDither == 0.0f)
            v.legacyDither = 1e-11f;
    }

    // Block values.
    const float res = std::max(0.04f * d.Res, 0.0f);
    const float open = 1.0f - 0.01f * d.Res;
    const float inGain = std::min(1.25f - open * open, 1.0f);
    const float bias = (kBandPass ? 0.007f : 0.008f) * d.Bias;
    const __m128 biasVector = _mm_set1_ps(bias);
    const __m128 biasOut = XMFCurve::series(biasVector);
    const float driveFull = 1.0f + 0.2f * d.OLoad;
    const __m128 drive = _mm_set1_ps(Type == LegacyType::kBP2 ? driveFull / 2.0f : driveFull);
    const float dc = 1.0f - 126.0f / inContext->sampleRate;
    const __m128 resVector = _mm_set1_ps(res);

    // The scaled, dithered input, raised to four times the rate in one go.
    alignas(16) float scaledLeft[kBlockSamples], scaledRight[kBlockSamples];
    float dither = v.legacyDither;
    for (int k = 0; k < call.samples; ++k) {
        scaledLeft[k] = inGain * call.inLeft[k] + dither;
        scaledRight[k] = inGain * call.inRight[k] + dither;
        dither = -dither;
    }
    v.legacyDither = dither;
    AM_math::oversampleUp4x(v.frames, scaledLeft, scaledRight, call.samples, v.up1xTo2x, v.up2xTo4x);

    __m128 a1 = state[kA1], a2 = state[kA2], a3 = state[kA3], a4 = state[kA4];
    __m128 y1 = state[kY1], y3 = state[kY3], a4p = state[kA4Previous];
    float *frames = reinterpret_cast<float *>(v.frames);
    for (int k = 0; k < call.samples; ++k) {
        const float *pair = v.coefficientPairs[k];
        const __m128 step = _mm_setr_ps((pair[0] - v.coefficientRamp[0]) / 4.0f,
                                        (pair[1] - v.coefficientRamp[1]) / 4.0f, 0.0f, 0.0f);
        __m128 g = _mm_setr_ps(v.coefficientRamp[0], v.coefficientRamp[1], 0.0f, 0.0f);
        v.coefficientRamp[0] = pair[0];
        v.coefficientRamp[1] = pair[1];
        for (int j = 0; j < 4; ++j) {
            float *frame = frames + 2 * (4 * k + j);
            const __m128 x = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64 *>(frame));
            g = _mm_add_ps(g, step);
            const __m128 h = XMFCurve::series(_mm_sub_ps(x, _mm_mul_ps(resVector, _mm_add_ps(a4, a4p))));
            const __m128 u3 = XMFCurve::series(a2);
            const __m128 y1Before = y1;
            a1 = _mm_add_ps(a1, _mm_mul_ps(g, _mm_sub_ps(h, y1)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(g, _mm_sub_ps(u3, y3)));
            if constexpr (Type == LegacyType::kLP4) {
                y1 = seriesPolynomial(a1);
                y3 = seriesPolynomial(a3);
            } else {
                y1 = XMFCurve::series(a1);
                y3 = XMFCurve::series(a3);
            }
            a4p = a4;
            a2 = _mm_add_ps(a2, _mm_mul_ps(g, _mm_sub_ps(y1, a2)));
            a4 = _mm_add_ps(a4, _mm_mul_ps(g, _mm_sub_ps(y3, a4)));
            __m128 m;
            if constexpr (Type == LegacyType::kLP4)
                m = a4;
            else if constexpr (Type == LegacyType::kBP2)
                m = _mm_sub_ps(y1Before, a2);
            else if constexpr (Type == LegacyType::kBP4)
                m = _mm_sub_ps(a4, y3);
            else if constexpr (Type == LegacyType::kHP2)
                m = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(h, a2), AM_math::kHalf4), y1);
            else
                m = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(h, AM_math::kHalf4), a2), y1);
            const __m128 o =
                _mm_sub_ps(XMFCurve::series(_mm_add_ps(_mm_mul_ps(drive, m), biasVector)), biasOut);
            _mm_storel_pi(reinterpret_cast<__m64 *>(frame), o);
        }
    }
    state[kA1] = a1, state[kA2] = a2, state[kA3] = a3, state[kA4] = a4;
    state[kY1] = y1, state[kY3] = y3, state[kA4Previous] = a4p;

    // Down to the host rate: the shared decimator's quarter is undone (a power of two, exact).
    alignas(16) float downLeft[kBlockSamples], downRight[kBlockSamples];
    AM_math::oversampleDown4x(downLeft, downRight, v.frames, call.samples, v.down2xTo1x, v.down4xTo2x);
    alignas(16) float blocker[4];
    _mm_store_ps(blocker, state[kDC]);
    for (int k = 0; k < call.samples; ++k) {
        const float xl = 4.0f * downLeft[k], xr = 4.0f * downRight[k];
        const float yl = (xl - blocker[0]) + dc * blocker[2];
        const float yr = (xr - blocker[1]) + dc * blocker[3];
        blocker[0] = xl, blocker[1] = xr, blocker[2] = yl, blocker[3] = yr;
        call.outLeft[k] = yl;
        call.outRight[k] = yr;
    }
    state[kDC] = _mm_load_ps(blocker);
    v.resetFlag = 0;
    XMFState::clearIfNotFinite(v, v.legacyState, 8);
}

} // namespace

void AM_XMF::processLegacyLP4(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    processLegacy<LegacyType::kLP4>(inStart, inCount, inEntry, inContext);
}

void AM_XMF::processLegacyBP2(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    processLegacy<LegacyType::kBP2>(inStart, inCount, inEntry, inContext);
}

void AM_XMF::processLegacyBP4(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    processLegacy<LegacyType::kBP4>(inStart, inCount, inEntry, inContext);
}

void AM_XMF::processLegacyHP2(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    processLegacy<LegacyType::kHP2>(inStart, inCount, inEntry, inContext);
}

void AM_XMF::processLegacyBR2(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                              AM_RenderContext *inContext) {
    processLegacy<LegacyType::kBR2>(inStart, inCount, inEntry, inContext);
}
