#pragma once
// Read-only tables shared by the sources and filters.

#include <algorithm>

// One cycle of sqrt(2) * sin(2 pi i / 2048) for i = 0..2047, then entries 0..3 again so that
// interpolating reads may go up to index 2051 without wrapping. Filled when the library loads.
constexpr int kSineTable2048Size = 2048 + 4;
extern const float (&sineTable2048)[kSineTable2048Size];
// sin(2 pi inCycle) for inCycle in [0, 1), read from the table with linear interpolation.
inline float sineOfCycle(double inCycle) {
    const float position = float(inCycle) * 2048.0f;
    const int index = std::clamp(int(position), 0, 2047);
    const float a = sineTable2048[index], b = sineTable2048[index + 1];
    return (a + (b - a) * (position - float(index))) * 0.70710677f; // the table holds sqrt(2) sin
}

// Entry 0 is 1, entry k (1..17) is 1 / (16 k): the reciprocal of the sample count of a call of k
// 16-sample chunks, to spread a change linearly over the call.
constexpr int kRampStepSize = 18;
extern const float rampStep[kRampStepSize];
