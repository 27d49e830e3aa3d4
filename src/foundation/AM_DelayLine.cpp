#include "foundation/AM_DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "foundation/AM_Simd.h"
#include "foundation/AM_math.h"

namespace {

enum class ReadOffset { MsForm, NoteForm };

// Zero, subnormal, infinite and NaN values become +0, as AM_math::flushDenormals does.
void flush(float &ioValue) {
    const std::uint32_t exponent = AM_math::floatBits(ioValue) & 0x7F800000u;
    if (exponent == 0 || exponent == 0x7F800000u)
        ioValue = 0.0f;
}

// Four neighbouring float fields from outFirst on, flushed in one vector, from values the caller
// holds: a 16-byte load over fields just stored one by one cannot take them from the store queue
// and would wait until they reach the cache.
void storeFlushed(float *outFirst, AM_simd::Float4 inFields) {
    AM_simd::Float4(AM_math::flushedDenormals4(inFields)).storeUnaligned(outFirst);
}

// The line's eleven float fields lead the record, the tap's six lead its own.
static_assert(offsetof(AM_DelayLine, lastInput) == 0 && offsetof(AM_DelayLine, allpassCoef) == 16 &&
              offsetof(AM_DelayLine, delaySamples) == 28 && offsetof(AM_DelayLine, period) == 32 &&
              offsetof(AM_DelayLine, minDelay) == 40);
static_assert(offsetof(AM_DelayTap, lastInput) == 0 && offsetof(AM_DelayTap, fade) == 12 &&
              offsetof(AM_DelayTap, rms) == 20);

// The line's fields flushed, with the reader's fields, the gain and the level as given.
void flushLine(AM_DelayLine *l, float inLastInput, float inLastOutput, float inAllpassCoef, float inGain,
               float inLevel) {
    storeFlushed(&l->lastInput, AM_simd::Float4(inLastInput, inLastOutput, l->dcLastInput, l->dcOutput));
    storeFlushed(&l->allpassCoef, AM_simd::Float4(inAllpassCoef, inGain, inLevel, l->delaySamples));
    for (float *f : {&l->period, &l->maxDelay, &l->minDelay})
        flush(*f);
}

// Runs the tap's interpolator over the eight samples before its read position so that a change of
// delay starts from a settled all-pass instead of a click.
void warmUp(const AM_DelayLine &inLine, std::uint32_t inReadIndex, float inAllpassCoef, float &outInput,
            float &outOutput) {
    const std::uint32_t mask = inLine.mask;
    const std::uint32_t j = (inReadIndex - 9) & mask;
    float in = inLine.buffer[j];
    float out = inLine.buffer[(inReadIndex - 10) & mask];
    for (std::uint32_t step = 1; step <= 8; ++step) {
        const float x = inLine.buffer[(j + step) & mask];
        const float y = (x - out) * inAllpassCoef + in;
        in = x;
        out = y;
    }
    outInput = in;
    outOutput = out;
}

void resetLine(AM_DelayLine *ioLine, float inAllpassCoef, std::int64_t inOffset) {
    ioLine->writeIndex = std::uint32_t(inOffset);
    ioLine->readIndex = 0;
    ioLine->lastInput = ioLine->lastOutput = 0.0f;
    ioLine->dcLastInput = ioLine->dcOutput = 0.0f;
    ioLine->allpassCoef = inAllpassCoef;
    ioLine->level = 1.0f;
    ioLine->gain = 1.0f;
    const std::int64_t wanted = (3 * inOffset) / 2;
    const std::int64_t limit = std::int64_t(ioLine->mask) - 1;
    const std::int64_t count = std::clamp<std::int64_t>(wanted, 0, std::max<std::int64_t>(limit, 0));
    if (count > 0)
        std::memset(ioLine->buffer, 0, size_t(count) * sizeof(float));
}

void setDelaySeconds(AM_DelayLine *ioLine, AM_DelayTap *ioTap, float inSeconds, float inSampleRate,
                     int inReset, ReadOffset inForm) {
    const bool unchanged = !(inSeconds < ioLine->period || inSeconds > ioLine->period); // NaN counts as equal
    // The tap's reader: last input, last output, all-pass coefficient, read index.
    float in, out, coef;
    std::uint32_t read;
    if (unchanged && inReset == 0) {
        in = ioLine->lastInput;
        out = ioLine->lastOutput;
        coef = ioLine->allpassCoef;
        read = ioLine->readIndex;
    } else {
        ioLine->period = inSeconds;
        float d = inSeconds * inSampleRate;
        if (!(d >= ioLine->minDelay))
            d = ioLine->minDelay;
        if (!(ioLine->maxDelay >= d))
            d = ioLine->maxDelay;
        d = d - 0.3f;
        ioLine->delaySamples = d;
        const std::int64_t t = std::int32_t(std::int64_t(d));
        const std::int64_t k = inForm == ReadOffset::MsForm ? t - 1 : t;
        read = (ioLine->writeIndex - std::uint32_t(k)) & ioLine->mask;
        in = out = 0.0f;
        // p lies in [0.3, 1.3): the all-pass delays low frequencies by about p samples.
        const float p = d - float(t - 1) - 0.7f;
        coef = (1.0f - p) / (1.0f + p);
        if (inReset == 0) {
            warmUp(*ioLine, read, coef, in, out);
        } else {
            resetLine(ioLine, coef, k);
            read = 0;
        }
    }
    ioTap->readIndex = read;
    ioTap->gainTarget = ioLine->level > 1.0f ? 1.0f / ioLine->level : 1.0f;
    flushLine(ioLine, ioLine->lastInput, ioLine->lastOutput, ioLine->allpassCoef, ioLine->gain,
              ioLine->level);
    // The tap starts all line reader (fade 0) and has written nothing (energy +0).
    storeFlushed(&ioTap->lastInput, AM_simd::Float4(in, out, coef, 0.0f));
    ioTap->energy = 0.0f;
    flush(ioTap->rms);
}

} // namespace

void AM_DelayLine::setDelayMs(AM_DelayLine *ioLine, AM_DelayTap *outTap, const float *inMilliseconds,
                              float inFactor, float inSampleRate, int inReset) {
    float seconds = *inMilliseconds * 0.001f * inFactor;
    if (!(seconds > 1e-4f))
        seconds = 1e-4f;
    setDelaySeconds(ioLine, outTap, seconds, inSampleRate, inReset, ReadOffset::MsForm);
}

void AM_DelayLine::setDelayFromNote(AM_DelayLine *ioLine, AM_DelayTap *outTap, const float *inNote,
                                    float inFactor, float inSampleRate, int inReset) {
    const float seconds = inFactor / (110.0f * AM_math::fastExp2((*inNote - 69.0f) * 0.0833333358f));
    setDelaySeconds(ioLine, outTap, seconds, inSampleRate, inReset, ReadOffset::NoteForm);
}

void AM_DelayLine::storeTap(AM_DelayLine *ioLine, AM_DelayTap *ioTap, const float *inScale) {
    float level = ioLine->level;
    flush(level);
    float meanSquare = ioTap->energy * *inScale;
    if (!(meanSquare >= 0.0f))
        meanSquare = 0.0f;
    const float rms = sqrtf(meanSquare);
    ioTap->rms = rms;
    level = (level + (rms - level) * 0.01f) * 0.999f;
    // The tap becomes the line's reader; its gain target the line's gain.
    ioLine->readIndex = ioTap->readIndex;
    flushLine(ioLine, ioTap->lastInput, ioTap->lastOutput, ioTap->allpassCoef, ioTap->gainTarget, level);
}
