/*
 * Fills the sine table during static initialization, so another source file's static initializer
 * may still read zeros from it, while the ramp table is a compile-time constant.
 */
#include "foundation/AM_DspTables.h"

#include <cmath>

namespace {

float theSineTable[kSineTable2048Size];

struct SineTableFiller {
    SineTableFiller() {
        const double pi = 4.0 * std::atan(1.0);
        for (int i = 0; i < 2048; ++i)
            theSineTable[i] = float(std::sqrt(2.0) * std::sin(2.0 * pi * i / 2048.0));
        // sineOfCycle at index 2047 also reads entry 2048, which must equal entry 0.
        for (int i = 0; i < 4; ++i)
            theSineTable[2048 + i] = theSineTable[i];
    }
} const theSineTableFiller;

// k = 0 is split off to avoid dividing by zero; k = 2 gives 1/32.
constexpr float rampEntry(int k) {
    return k == 0 ? 1.0f : 1.0f / float(16 * k);
}

} // namespace

const float (&sineTable2048)[kSineTable2048Size] = theSineTable;

const float rampStep[kRampStepSize] = {
    rampEntry(0),  rampEntry(1),  rampEntry(2),  rampEntry(3),  rampEntry(4),  rampEntry(5),
    rampEntry(6),  rampEntry(7),  rampEntry(8),  rampEntry(9),  rampEntry(10), rampEntry(11),
    rampEntry(12), rampEntry(13), rampEntry(14), rampEntry(15), rampEntry(16), rampEntry(17),
};
