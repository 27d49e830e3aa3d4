/*
 * Blends two neighbouring stored waves into the finite, range-limited values that the renderers
 * read. waveMixAt turns a wave position into two wave numbers and a weight, which readMixedCurve
 * or readMixedValue then applies. Both readers hold the mix in range again first, so a WaveMix
 * built elsewhere can't index past the set.
 */
#include "sources/CurveOscWaveSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {
float finiteOrZero(float inValue) {
    return std::isfinite(inValue) ? inValue : 0.0f;
}
// Each input is cleaned before it is weighted, because 0 times infinity is not a number: at q = 0
// a bad b would otherwise spoil a good a.
float mixed(float inA, float inB, float inQ) {
    return finiteOrZero((1.0f - inQ) * finiteOrZero(inA) + inQ * finiteOrZero(inB));
}
// The mix with its waves and weight held in range.
WaveMix heldMix(const WaveMix &inMix) {
    return {std::clamp(inMix.a, 0, kWaveSetWaves - 1), std::clamp(inMix.b, 0, kWaveSetWaves - 1),
            std::isfinite(inMix.q) ? std::clamp(inMix.q, 0.0f, 1.0f) : 0.0f};
}
} // namespace

void writeDefaultCurveSet(CurveOscCurveSet &outSet) {
    std::memset(&outSet, 0, sizeof outSet);
    for (int w = 0; w < kWaveSetWaves; ++w) {
        outSet.pointX[w][1] = 0.0f;
        outSet.pointY[w][1] = -1.0f;
        outSet.pointX[w][2] = 0.5f;
        outSet.pointY[w][2] = 0.0f;
        outSet.pointX[w][3] = 1.0f;
        outSet.pointY[w][3] = 1.0f;
    }
    // Point 0 keeps (0, 0) from the memset and shares its position with point 1, so segment 0 is
    // empty; the ramp lies in segments 1 (up to sample 1024) and 2 (up to 2048).
    outSet.pointCount = 4;
}

WaveMix waveMixAt(float inX) {
    if (!(inX > 0.0f))
        return {0, 1, 0.0f};
    if (inX >= static_cast<float>(kWaveSetWaves - 1))
        return {kWaveSetWaves - 1, kWaveSetWaves - 1, 0.0f};
    // For example 3.25 gives a = 3, b = 4 and q = 0.25.
    const int a = static_cast<int>(inX);
    return {a, a + 1, inX - static_cast<float>(a)};
}

void readMixedCurve(const CurveOscCurveSet &inSet, const WaveMix &inMix, MixedCurveWave &outWave) {
    const auto [a, b, q] = heldMix(inMix);
    const int32_t count = inSet.pointCount;
    outWave.silent = count < 1;
    outWave.pointCount = std::clamp(count, 1, kCurvePoints);
    for (int k = 0; k < kCurvePoints; ++k) {
        outWave.pointX[k] = std::clamp(mixed(inSet.pointX[a][k], inSet.pointX[b][k], q), 0.0f, 1.0f);
        outWave.pointY[k] = mixed(inSet.pointY[a][k], inSet.pointY[b][k], q);
        outWave.curveIn[k] = mixed(inSet.curveIn[a][k], inSet.curveIn[b][k], q);
        outWave.curveOut[k] = mixed(inSet.curveOut[a][k], inSet.curveOut[b][k], q);
    }
    if (outWave.silent)
        std::fill(std::begin(outWave.pointY), std::end(outWave.pointY), 0.0f);
}

int curveSegmentEnd(const MixedCurveWave &inWave, int inSegment) {
    if (inSegment + 1 >= inWave.pointCount || inSegment + 1 >= kCurvePoints || inSegment < 0)
        return 2048;
    const float position = inWave.pointX[inSegment + 1];
    // Mixed positions are finite and within [0, 1]; the clamp keeps a stray caller safe too.
    if (!(position > 0.0f))
        return 0;
    return std::min(static_cast<int>(position * 2048.0f), 2048);
}

float readMixedValue(const CurveOscSampleSet &inSet, const WaveMix &inMix, int inIndex) {
    const auto [a, b, q] = heldMix(inMix);
    const int k = inIndex & (kWaveValues - 1);
    return mixed(inSet.Wavevalues[a][k], inSet.Wavevalues[b][k], q);
}
