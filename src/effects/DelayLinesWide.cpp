// The AVX2 copy of the delay's samples (DelayLines.h): the baseline copy's operations lane by lane
// in the same order (no fused multiply-add: the build keeps contraction off and AVX2 does not bring
// it), so both give the same bits.

#include "effects/DelayLines.h"

AM_KDelay::LinesRun AM_KDelay::linesAvx2(Mode inMode) {
    return delayRunOf(inMode);
}
