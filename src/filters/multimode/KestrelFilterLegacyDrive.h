#pragma once
// The older family's drive low-passes LP MidDrive, LP OldDrive and LP Xcite (four-wide and scalar):
// a resonant low-pass section A, a drive path of two damping-1 state-variable filters around a
// saturating curve, and a plain low-pass section B on A's output plus what the drive path adds. The
// states sit in the voice record's algorithm area.

#include <cmath>

#include "filters/multimode/KestrelFilterLegacyRules.h"

namespace FilterLegacyDrive {

// The largest drive-filter coefficient: a damping-1 state-variable filter diverges above sqrt(5) - 1,
// which the note clamps would reach at rates below about 31 kHz.
constexpr float kMaxDriveCoefficient = 1.2f;

inline float capDrive(float inP) {
    return inP < kMaxDriveCoefficient ? inP : kMaxDriveCoefficient;
}
// 2 sinf(pi f (1/sr)), capped.
inline float driveCoefficient(float inFrequency, float inInverseRate) {
    return capDrive(2.0f * sinf(3.14159274f * inFrequency * inInverseRate));
}

} // namespace FilterLegacyDrive

// LP MidDrive and LP OldDrive, per channel.
struct LegacyDriveChannel {
    FilterLegacy::History stageA, stageB;
    FilterLegacy::Svf drive1, drive2; // damping 1
};

struct LegacyMidDriveState {
    FilterLegacy::CallRamp drive; // P of both drive filters
    LegacyDriveChannel channel[2];
};

struct LegacyOldDriveState {
    FilterLegacy::CallRamp drive; // P of the first drive filter
    float bias;                   // N, shared by both channels
    LegacyDriveChannel channel[2];
};

// LP Xcite, one stage after the other: stage B runs on the corrected signal of the previous sample.
struct LegacyXciteScalarChannel {
    FilterLegacy::History stageA;
    float z1, z2, z3;                 // the last three stage-B inputs
    float y1, y2;                     // stage B's outputs
    FilterLegacy::Svf drive1, drive2; // damping 1
};

struct LegacyXciteScalarState {
    FilterLegacy::CallRamp drive;    // P
    FilterLegacy::CallRamp stage[8]; // b0 b1 a1 a2 of section A, then of section B
    LegacyXciteScalarChannel channel[2];
};

// LP Xcite four-wide: lanes as FilterLegacy's layout (left A, right A, left B, right B) for the
// sections; the drive filters run first filters in lanes 0 and 1 and second filters in lanes 2, 3.
struct alignas(16) LegacyXciteVectorState {
    AM_simd::Float4 k[4];      // section coefficients b0, b1, a1, a2, ramped per block
    AM_simd::Float4 s1, s2;    // transposed-form states
    AM_simd::Float4 low, band; // drive filters
    AM_simd::Float4 drive;     // P, four times
    AM_simd::Float4 lane;      // the lane inputs C prepared for the next sample
    AM_simd::Float4 previous;  // section A's outputs and the first drive filters' saturated values
                               // of the previous sample (left, right, left, right)
};
