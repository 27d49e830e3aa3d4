// The arithmetic the voice loops share.

#include "voices/circuits/AM_VoiceArithmetic.h"

#include <algorithm>
#include <cmath>

namespace VoiceArithmetic {

namespace {

// Semitones by voice number; voices beyond the sixteenth play in tune.
constexpr float kDrift[kDriftVoices] = {0.0f,    0.01f,    -0.01f,  0.03f,   -0.032f, 0.024f,
                                        -0.022f, 0.008f,   -0.006f, 0.02f,   0.012f,  -0.012f,
                                        0.032f,  -0.0322f, 0.0242f, -0.0222f};

} // namespace

float drift(int inVoice) {
    return inVoice >= 0 && inVoice < kDriftVoices ? kDrift[inVoice] : 0.0f;
}

float pitchOfTransposedKey(int32_t inKey, const Tuning &inTuning) {
    float p = static_cast<float>(inKey);
    if (inTuning.tableTuning && inTuning.table)
        p = inTuning.table[clampKey(inKey)];
    // With the default transpose of -12 the added 12 cancels it: key 69 arrives as 57 and returns
    // 69 before fine tune.
    return p + inTuning.fineTune * kFineTuneScale + 12.0f;
}

KeyPitch pitchOfKey(int32_t inKey, const Tuning &inTuning, int inVoice) {
    int32_t k = inKey + inTuning.transpose;
    float p = static_cast<float>(k);
    if (inTuning.tableTuning && inTuning.table) {
        // Clamping k itself also keeps keyIndex within 0..127 here; -12..-1 occurs only without a
        // table.
        k = clampKey(k);
        p = inTuning.table[k];
    }
    if (inTuning.drift)
        p += drift(inVoice);
    KeyPitch result;
    result.pitch = p + inTuning.fineTune * kFineTuneScale + 12.0f;
    result.keyIndex = std::clamp<int32_t>(k, -12, 127);
    result.tableIndex = clampKey(k);
    return result;
}

bool noteOfEvent(float inKey, float inVelocity, int32_t &outKey, int32_t &outVelocity) {
    // Tested before the casts, since converting NaN or an out-of-range float to an integer is
    // undefined; -0.5 is refused, not truncated to key 0.
    if (!std::isfinite(inKey) || !std::isfinite(inVelocity) || inKey < 0.0f || inKey >= 128.0f)
        return false;
    outKey = static_cast<int32_t>(inKey);
    outVelocity = static_cast<int32_t>(std::clamp(inVelocity, 0.0f, 127.0f));
    // A velocity of 0.4 truncates to 0, which the voice loops take as a release.
    if (outVelocity == 0 && inVelocity > 0.0f)
        outVelocity = 1;
    return true;
}

void storePressure(float *ioTable, int32_t inKey, float inValue, int32_t inTranspose) {
    // A stored NaN would pass through pressureStep into a sounding voice's pressure and stay
    // there.
    if (!std::isfinite(inValue))
        return;
    // Single keys can share an entry: at transpose -12, keys 0..12 all write entry 0 and the last
    // event wins.
    if (inKey == -1)
        std::fill(ioTable, ioTable + 128, inValue);
    else if (inKey >= 0 && inKey <= 127)
        ioTable[clampKey(inKey + inTranspose)] = inValue;
}

} // namespace VoiceArithmetic
