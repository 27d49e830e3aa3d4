// The older family of the cross-modulation filter, kept for patches before 2.5 with one of the
// first five types: a fixed stereo ladder with the series curve at four times the rate, a biased
// output stage and a DC blocker, whose coefficients come from a calibrated cubic table.

#include <cmath>
#include <cstring>

#include "filters/xmf/AM_XMF.h"
#include "filters/xmf/XMFFrame.h"
#include "foundation/AM_Oversampling.h"
#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

using AM_simd::Float4;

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
inline Float4 seriesPolynomial(Float4 x) {
    const Float4 x2 = x * x;
    Float4 p = x2 * (-0.0539682545f) + 0.13333334f;
    p = x2 * p + (-0.333333343f);
    p = x2 * p + AM_math::kOne4;
    return x * p;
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

    Float4 *state = v.legacyState;
    if (v.resetFlag) {
        XMFState::clearOversampling(v);
        std::memset(v.legacyState, 0, sizeof(v.legacyState));
        v.coefficientRamp[0] = v.coefficientRamp[1] = 0.2f;
        const float charge = 0.02f * d.Click;
        state[kA2] = Float4(charge, charge, 0.0f, 0.0f);
        if (v.legacyDither == 0.0f)
            v.legacyDither = 1e-11f;
    }

    // Block values.
    const float res = std::max(0.04f * d.Res, 0.0f);
    const float open = 1.0f - 0.01f * d.Res;
    const float inGain = std::min(1.25f - open * open, 1.0f);
    const float bias = (kBandPass ? 0.007f : 0.008f) * d.Bias;
    const Float4 biasVector = bias;
    const Float4 biasOut = XMFCurve::series(biasVector);
    const float driveFull = 1.0f + 0.2f * d.OLoad;
    const Float4 drive = Type == LegacyType::kBP2 ? driveFull / 2.0f : driveFull;
    const float dc = 1.0f - 126.0f / inContext->sampleRate;
    const Float4 resVector = res;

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

    Float4 a1 = state[kA1], a2 = state[kA2], a3 = state[kA3], a4 = state[kA4];
    Float4 y1 = state[kY1], y3 = state[kY3], a4p = state[kA4Previous];
    float *frames = reinterpret_cast<float *>(v.frames);
    for (int k = 0; k < call.samples; ++k) {
        const float *pair = v.coefficientPairs[k];
        const Float4 step = Float4((pair[0] - v.coefficientRamp[0]) / 4.0f,
                                   (pair[1] - v.coefficientRamp[1]) / 4.0f, 0.0f, 0.0f);
        Float4 g = Float4(v.coefficientRamp[0], v.coefficientRamp[1], 0.0f, 0.0f);
        v.coefficientRamp[0] = pair[0];
        v.coefficientRamp[1] = pair[1];
        for (int j = 0; j < 4; ++j) {
            float *frame = frames + 2 * (4 * k + j);
            const Float4 x = Float4::loadLow(frame);
            g = g + step;
            const Float4 h = XMFCurve::series(x - resVector * (a4 + a4p));
            const Float4 u3 = XMFCurve::series(a2);
            const Float4 y1Before = y1;
            a1 = a1 + g * (h - y1);
            a3 = a3 + g * (u3 - y3);
            if constexpr (Type == LegacyType::kLP4) {
                y1 = seriesPolynomial(a1);
                y3 = seriesPolynomial(a3);
            } else {
                y1 = XMFCurve::series(a1);
                y3 = XMFCurve::series(a3);
            }
            a4p = a4;
            a2 = a2 + g * (y1 - a2);
            a4 = a4 + g * (y3 - a4);
            Float4 m;
            if constexpr (Type == LegacyType::kLP4)
                m = a4;
            else if constexpr (Type == LegacyType::kBP2)
                m = y1Before - a2;
            else if constexpr (Type == LegacyType::kBP4)
                m = a4 - y3;
            else if constexpr (Type == LegacyType::kHP2)
                m = (h + a2) * AM_math::kHalf4 - y1;
            else
                m = h * AM_math::kHalf4 + a2 - y1;
            const Float4 o = XMFCurve::series(drive * m + biasVector) - biasOut;
            o.storeLow(frame);
        }
    }
    state[kA1] = a1, state[kA2] = a2, state[kA3] = a3, state[kA4] = a4;
    state[kY1] = y1, state[kY3] = y3, state[kA4Previous] = a4p;

    // Down to the host rate: the shared decimator's quarter is undone (a power of two, exact).
    alignas(16) float downLeft[kBlockSamples], downRight[kBlockSamples];
    AM_math::oversampleDown4x(downLeft, downRight, v.frames, call.samples, v.down2xTo1x, v.down4xTo2x);
    alignas(16) float blocker[4];
    state[kDC].store(blocker);
    for (int k = 0; k < call.samples; ++k) {
        const float xl = 4.0f * downLeft[k], xr = 4.0f * downRight[k];
        const float yl = (xl - blocker[0]) + dc * blocker[2];
        const float yr = (xr - blocker[1]) + dc * blocker[3];
        blocker[0] = xl, blocker[1] = xr, blocker[2] = yl, blocker[3] = yr;
        call.outLeft[k] = yl;
        call.outRight[k] = yr;
    }
    state[kDC] = Float4::load(blocker);
    v.resetFlag = 0;
    XMFState::clearIfNotFinite(v, v.legacyState, 8);
}

} // namespace

ModuleProcessFn AM_XMF::legacyProcess(int inType) {
    static constexpr ModuleProcessFn kTypes[5] = {
        &processLegacy<LegacyType::kLP4>, &processLegacy<LegacyType::kBP2>, &processLegacy<LegacyType::kBP4>,
        &processLegacy<LegacyType::kHP2>, &processLegacy<LegacyType::kBR2>};
    return kTypes[inType];
}
