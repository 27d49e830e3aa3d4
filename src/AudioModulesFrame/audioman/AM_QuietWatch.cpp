/*
 * Decides when a stretch of silent input and almost silent output is long enough to stop
 * rendering. The two static tests turn a block into yes or no, rendered adds up the quiet blocks
 * in a row, and wake starts the sum again.
 */
#include "AudioModulesFrame/audioman/AM_QuietWatch.h"

#include <cmath>

namespace {

// One test per channel, no early exit: the loops vectorise and a block costs a few dozen steps.
bool allZero(const float *inSamples, int32_t inLength) {
    if (!inSamples)
        return true;
    bool zero = true;
    // A NaN differs from zero and so counts as sound, while -0 counts as silence.
    for (int32_t k = 0; k < inLength; ++k)
        zero &= inSamples[k] == 0.0f;
    return zero;
}

bool allBelow(const float *inSamples, int32_t inLength, float inLevel) {
    if (!inSamples)
        return true;
    bool below = true;
    for (int32_t k = 0; k < inLength; ++k)
        below &= std::fabs(inSamples[k]) < inLevel;
    return below;
}

} // namespace

bool AM_QuietWatch::isSilent(const float *inLeft, const float *inRight, int32_t inLength) {
    return allZero(inLeft, inLength) && allZero(inRight, inLength);
}

bool AM_QuietWatch::isQuiet(const float *inLeft, const float *inRight, int32_t inLength) {
    return allBelow(inLeft, inLength, kQuietLevel) && allBelow(inRight, inLength, kQuietLevel);
}

bool AM_QuietWatch::rendered(bool inInputSilent, bool inOutputQuiet, int32_t inLength) {
    if (!inInputSilent || !inOutputQuiet) {
        myQuietSamples = 0;
        return false;
    }
    // Reaching the limit is enough: with blocks of 512 samples the 320th quiet one in a row
    // returns true.
    myQuietSamples += inLength;
    if (myQuietSamples < kQuietSamples)
        return false;
    myAsleep = true;
    return true;
}
