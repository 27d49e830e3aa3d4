// The equaliser views' band shapes. Loops step their parameter by repeated addition, as the curves
// have always been drawn; positions, Q values and amounts are made safe first.
#include "gui/editors/AM_EQBandShapes.h"

#include <algorithm>
#include <cmath>

namespace AM_EQBandShapes {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;

// Q or slope: 0..100, NaN as 0.
float safeQ(float inQ) {
    return inQ >= 0.0f ? std::min(inQ, 100.0f) : 0.0f;
}
// A position in the point range 0..count - 1 (NaN as 0).
float clampPosition(float inPosition, int inCount) {
    const float last = static_cast<float>(std::max(inCount - 1, 0));
    return inPosition >= 0.0f ? std::min(inPosition, last) : 0.0f;
}
// Its point index, truncated as the curves always were.
int safePosition(float inPosition, int inCount) {
    return static_cast<int>(clampPosition(inPosition, inCount));
}
float safeAmount(float inAmount) {
    return std::isfinite(inAmount) ? inAmount : 0.0f;
}
// The half-S of the bells and shelves: 0 at t = 0, 1 at t = 1 for the phase pi*t^2 (peaks) or
// pi*(t + 2)*t/3 (shelves).
float rise(float inPhase) {
    return (1.0f + sineSeries(inPhase - kHalfPi)) / 2.0f;
}

// The lowpass around point c; mirrored, point k is drawn at count - 1 - k.
void lowpassAt(float *ioY, int inCount, int inCentre, float inAmount, float inQ, bool inMirrored) {
    const int qSteps = static_cast<int>(0.26f * inQ);
    const int e0 = std::clamp(inCentre - 30 + qSteps, 0, inCount);
    const int g0 = std::clamp(inCentre + 30 - qSteps, 0, inCount);
    const int c = std::clamp(inCentre, 0, inCount);
    auto y = [&](int inK) -> float & { return ioY[inMirrored ? inCount - 1 - inK : inK]; };
    const float qq = 0.01f * inQ;
    const float L = -(inAmount + 48.0f);
    const float M = L + 6.0f - 24.0f * (qq * qq);
    const float H = (inAmount + 48.0f) / 2.0f;
    for (int k = 0; k < e0; ++k)
        y(k) += L;
    if (c - e0 > 1) {
        const float U = H + 2.0f * (L - M);
        const float W = (L - M) + U;
        const float step = 1.0f / static_cast<float>(c - e0);
        float s = 0.0f;
        for (int k = e0; k < c; ++k, s += step)
            y(k) += U * s * s * s - W * s * s + L;
    }
    if (g0 - c > 1) {
        const float step = 1.0f / static_cast<float>(g0 - c);
        float s = 0.0f;
        for (int k = c; k < g0; ++k, s += step)
            y(k) += (M + H) * s * s * s - 2.0f * (M + H) * s * s + H * s + M;
    }
}

// The shelves' width factor of their Q: 1 at Q 0, narrower as Q grows.
float shelfWidth(float inQ) {
    const float d = 0.01f * safeQ(inQ);
    return 1.0f / (5.0f * d * d + 1.0f);
}

// A shelf: the full amount over its first inFull points, then the half-S down over the ramp's
// points; mirrored, point k is drawn at count - 1 - k.
void shelfAt(float *ioY, int inCount, int inFull, float inAmount, float inWidth, bool inMirrored) {
    auto y = [&](int inK) -> float & { return ioY[inMirrored ? inCount - 1 - inK : inK]; };
    const int w = static_cast<int>(80.0f * inWidth + 5.0f);
    for (int k = 0; k < inFull; ++k)
        y(k) -= inAmount;
    const float step = 1.0f / static_cast<float>(w);
    float t = 1.0f;
    for (int k = inFull; k < std::min(inCount, inFull + w); ++k, t -= step)
        y(k) -= inAmount * rise(kPi * (t + 2.0f) * t / 3.0f);
}

} // namespace

float sineSeries(float inU) {
    const float u2 = inU * inU;
    return inU * (1.0f - 0.16666667f * u2 + 0.008333334f * (u2 * u2) - 0.0001984127f * (u2 * u2 * u2) +
                  2.7557319e-6f * (u2 * u2 * u2 * u2));
}

void addPeak(float *ioY, int inCount, float inPosition, float inAmount, float inQ) {
    if (!ioY || inCount <= 0)
        return;
    const float a = safeAmount(inAmount);
    const int c = safePosition(inPosition, inCount);
    const float e = 1.0f + 0.06f * safeQ(inQ);
    const int f = static_cast<int>(50.0f / e);
    const float s = 0.02f * e;
    float t = 1.0f;
    for (int k = c; k < std::min(inCount, c + f); ++k, t -= s)
        ioY[k] -= a * rise(kPi * t * t);
    t = c - f < 0 ? static_cast<float>(f - c) * s : 0.0f;
    for (int k = std::max(0, c - f); k < c; ++k, t += s)
        ioY[k] -= a * rise(kPi * t * t);
}

void addLowShelf(float *ioY, int inCount, float inPosition, float inAmount, float inQ) {
    if (!ioY || inCount <= 0)
        return;
    const float p = clampPosition(inPosition, inCount);
    const float e = shelfWidth(inQ);
    const int full = std::clamp(static_cast<int>(p - 5.0f - 15.0f * e), 0, inCount);
    shelfAt(ioY, inCount, full, safeAmount(inAmount), e, false);
}

void addHighShelf(float *ioY, int inCount, float inPosition, float inAmount, float inQ) {
    if (!ioY || inCount <= 0)
        return;
    const float p = clampPosition(inPosition, inCount);
    const float e = shelfWidth(inQ);
    // The full run is limited to the points there are, as the low shelf's is.
    const int full = std::clamp(inCount - 1 - static_cast<int>(15.0f * e + p + 5.0f), 0, inCount);
    shelfAt(ioY, inCount, full, safeAmount(inAmount), e, true);
}

void addLowpass(float *ioY, int inCount, float inPosition, float inAmount, float inQ) {
    if (!ioY || inCount <= 0)
        return;
    lowpassAt(ioY, inCount, safePosition(inPosition, inCount), safeAmount(inAmount), safeQ(inQ), false);
}

void addHighpass(float *ioY, int inCount, float inPosition, float inAmount, float inQ) {
    if (!ioY || inCount <= 0)
        return;
    lowpassAt(ioY, inCount, inCount - 1 - safePosition(inPosition, inCount), safeAmount(inAmount), safeQ(inQ),
              true);
}

void addBandpass(float *ioY, int inCount, float inPosition, float inAmount, float inQ) {
    if (!ioY || inCount <= 0)
        return;
    const float a = safeAmount(inAmount);
    const float q = safeQ(inQ);
    const int centre = safePosition(inPosition, inCount);
    const int qSteps = static_cast<int>(0.24f * q);
    const int left = std::clamp(centre - 30 + qSteps, 0, inCount);
    const int right = std::clamp(centre + 30 - qSteps, 0, inCount);
    const int c = std::clamp(centre, 0, inCount);
    const float qq = 0.01f * q;
    const float G = -(a + 48.0f) - 24.0f * (qq * qq);
    if (c - left > 1) {
        const float step = 1.0f / static_cast<float>(c - left);
        float s = 0.0f;
        for (int k = left; k < c; ++k, s += step)
            ioY[k] += G * (3.0f * s * s - 2.0f * s * s * s);
    }
    if (right - c > 1) {
        const float step = 1.0f / static_cast<float>(right - c);
        float s = 0.0f;
        for (int k = c; k < right; ++k, s += step)
            ioY[k] += G * (1.0f - 3.0f * s * s + 2.0f * s * s * s);
    }
}

ShapeFunction fourBandShape(int inMode, int inBand) {
    static const ShapeFunction kTable[4][4] = {
        {addLowShelf, addPeak, addPeak, addHighShelf},
        {addPeak, addPeak, addPeak, addPeak},
        {addLowpass, addBandpass, addBandpass, addHighpass},
        {addBandpass, addBandpass, addBandpass, addBandpass},
    };
    const int row = inMode == 1 ? 1 : inMode == 2 ? 2 : (inMode == 3 || inMode == 4) ? 3 : 0;
    return inBand >= 0 && inBand < 4 ? kTable[row][inBand] : nullptr;
}

} // namespace AM_EQBandShapes
