#pragma once
// What the stereo effects of the effects grids share around their per-sample work: the call's
// stereo pair of channels, the silence test, pass-through and silence for a separate output pair,
// a missing-memory line logged once per lane, state sanitising, and the delay memory itself, which
// is only ever allocated off the audio thread.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_math.h"

namespace EffectFrame {

// Below this summed magnitude a call counts as quiet.
constexpr float kQuietSum = 1e-5f;

// The call's samples of the input pair (channel and the next) and the output pair. The pairs may
// coincide; then the effect works in place.
struct StereoSpan {
    const float *inL;
    const float *inR;
    float *outL;
    float *outR;
    int samples;
    bool inPlace;
};

inline StereoSpan stereoSpan(const int *inStart, const int *inCount, const ModuleProcessContext *inEntry,
                             const AM_RenderContext *inContext, int inChannelOffset = 0) {
    const int first = kChunkSamples * *inStart;
    const int in = inEntry->inputChannel + inChannelOffset;
    const int out = inEntry->outputChannel + inChannelOffset;
    float *pool = inContext->audioPool;
    return {pool + in * kBlockSamples + first,  pool + (in + 1) * kBlockSamples + first,
            pool + out * kBlockSamples + first, pool + (out + 1) * kBlockSamples + first,
            kChunkSamples * *inCount,           in == out};
}

// Sum of |L| + |R| over every sample of the call: anti-phase pairs, alternating signs and a lone
// click between sampled positions all count.
inline float inputMagnitude(const StereoSpan &inSpan) {
    float sum = 0.0f;
    for (int i = 0; i < inSpan.samples; ++i)
        sum += std::fabs(inSpan.inL[i]) + std::fabs(inSpan.inR[i]);
    return sum;
}

inline bool isQuiet(const StereoSpan &inSpan) {
    return !(inputMagnitude(inSpan) >= kQuietSum);
}

// A separate output pair gets zeros; an in-place pair keeps what it holds.
inline void writeSilence(const StereoSpan &inSpan) {
    if (inSpan.inPlace)
        return;
    std::memset(inSpan.outL, 0, sizeof(float) * size_t(inSpan.samples));
    std::memset(inSpan.outR, 0, sizeof(float) * size_t(inSpan.samples));
}

// A lane's idle state: playing, its input quiet while its tail rings out, or idle.
enum Idle : int32_t { kActive = 0, kInputSilent = 1, kIdle = 2 };

// The silence test a lane takes first: false when the call is over (an idle lane on quiet input,
// silence written).
inline bool lanePlays(int32_t &ioIdle, const StereoSpan &inSpan) {
    if (!isQuiet(inSpan)) {
        ioIdle = kActive;
        return true;
    }
    if (ioIdle == kIdle) {
        writeSilence(inSpan);
        return false;
    }
    ioIdle = kInputSilent;
    return true;
}

// A separate output pair gets the input; an in-place pair already holds it.
inline void passThrough(const StereoSpan &inSpan) {
    if (inSpan.inPlace)
        return;
    for (int i = 0; i < inSpan.samples; ++i) {
        const float l = inSpan.inL[i], r = inSpan.inR[i]; // the pairs may overlap by one channel
        inSpan.outL[i] = l;
        inSpan.outR[i] = r;
    }
}

// Posts a line to the audio-thread log the first time a lane meets the condition.
inline void logOnce(int32_t &ioLogged, const char *inFormat) {
    if (ioLogged != 0)
        return;
    ioLogged = 1;
    AM_AudioThreadLog::post(inFormat);
}

// Zero, subnormal, infinite and NaN values become +0 (state that must not carry them on).
inline float clean(float inValue) {
    const std::uint32_t exponent = AM_math::floatBits(inValue) & 0x7F800000u;
    return exponent == 0 || exponent == 0x7F800000u ? 0.0f : inValue;
}
inline void clean(float *ioValues, int inCount) {
    for (int i = 0; i < inCount; ++i)
        ioValues[i] = clean(ioValues[i]);
}

// Delay memory of a lane: zero-filled, or null when the allocation failed. Call only off the audio
// thread (set-up and rate changes); free with freeLines.
float *allocateLines(std::size_t inBytes);
void freeLines(float *inMemory);

// Tests make allocations fail through this hook; null restores the normal allocator.
using LineAllocator = void *(*)(std::size_t inBytes);
void setLineAllocator(LineAllocator inAllocator);

} // namespace EffectFrame
