#pragma once
// The multi-stage envelope's curve as presets store it and the envelope editor edits it: a 560-byte
// little-endian record of up to 33 points joined by bent segments, a loop (or sustain) range and the
// editor's own settings. It includes nothing of the engine, so the editor can use it alone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "foundation/AM_SegmentCurve.h"

struct MultiStageEnv {
    static constexpr int kPoints = 33;
    static constexpr int kLastPoint = kPoints - 1;

    int32_t reserved0;   // 0
    int32_t endPoint;    // index of the last point, 0..32
    int32_t loopStart;   // index of the loop start point
    int32_t loopEnd;     // index of the loop end point; the sustain point when equal to loopStart
    int32_t editorFlags; // the editor's: bits 0..2 a mode, bits 8..14 and 16..22 two snap values
    int32_t reserved[3];
    StagePoint points[kPoints];
};
static_assert(sizeof(MultiStageEnv) == 560, "the envelope blob is 560 bytes");
static_assert(offsetof(MultiStageEnv, endPoint) == 4);
static_assert(offsetof(MultiStageEnv, editorFlags) == 16);
static_assert(offsetof(MultiStageEnv, points) == 32);

// The curve a new envelope starts with: rises to 1 at time 2, falls to 0.75 at time 7 and holds
// there (sustain point 2), released to 0 at time 12.
inline void setDefaultMultiStageEnv(MultiStageEnv &outEnv) {
    outEnv = MultiStageEnv{};
    for (int k = 0; k < MultiStageEnv::kLastPoint; ++k)
        outEnv.points[k] = StagePoint{4.0f * float(k), 0.0f, 0.0f, -0.3f};
    outEnv.points[1].time = 2.0f;
    outEnv.points[1].value = 1.0f;
    outEnv.points[2].time = 7.0f;
    outEnv.points[2].value = 0.75f;
    outEnv.endPoint = 3;
    outEnv.loopStart = 2;
    outEnv.loopEnd = 2;
    outEnv.editorFlags = 1025;
}

// Makes a record from outside safe to play: 0 <= loopStart <= loopEnd <= endPoint <= 32, and times,
// values and bends that are not finite count as 0. True when something changed.
inline bool sanitizeMultiStageEnv(MultiStageEnv &ioEnv) {
    bool changed = false;
    auto clampIndex = [&changed](int32_t &ioIndex, int32_t inLow, int32_t inHigh) {
        const int32_t clamped = std::clamp(ioIndex, inLow, inHigh);
        changed |= clamped != ioIndex;
        ioIndex = clamped;
    };
    clampIndex(ioEnv.endPoint, 0, MultiStageEnv::kLastPoint);
    clampIndex(ioEnv.loopEnd, 0, ioEnv.endPoint);
    clampIndex(ioEnv.loopStart, 0, ioEnv.loopEnd);
    for (StagePoint &point : ioEnv.points)
        for (float *field : {&point.time, &point.value, &point.sCurve, &point.curve})
            if (!std::isfinite(*field)) {
                *field = 0.0f;
                changed = true;
            }
    return changed;
}
