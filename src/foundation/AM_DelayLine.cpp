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

// Four neighbouring float fields from inFirst on, flushed in one vector. They are read one by one:
// the fields were mostly just stored one by one, and a 16-byte load over such stores cannot take
// their values from the store queue, so it would wait until they reach the cache.
void flushFour(float *ioFirst) {
    const AM_simd::Float4 fields(ioFirst[0], ioFirst[1], ioFirst[2], ioFirst[3]);
    AM_simd::Float4(AM_math::flushedDenormals4(fields)).storeUnaligned(ioFirst);
}

// The line's eleven float fields lead the record, the tap's six lead its own.
static_assert(offsetof(AM_DelayLine, lastInput) == 0 && offsetof(AM_DelayLine, allpassCoef) == 16 &&
              offsetof(AM_DelayLine, delaySamples) == 28 && offsetof(AM_DelayLine, period) == 32 &&
              offsetof(AM_DelayLine, minDelay) == 40);
static_assert(offsetof(AM_DelayTap, lastInput) == 0 && offsetof(AM_DelayTap, fade) == 12 &&
              offsetof(AM_DelayTap, rms) == 20);

void flushLine(AM_DelayLine *l) {
    flushFour(&l->lastInput);
    flushFour(&l->allpassCoef);
    for (float *f : {&l->period, &l->maxDelay, &l->minDelay})
        flush(*f);
}

void flushTap(AM_DelayTap *t) {
    flushFour(&t->lastInput);
    for (float *f : {&t->energy, &t->rms})
        flush(*f);
}

// Runs the tap's interpolator over the eight samples before its read position so that a change of
// delay starts from a settled all-pass instead of a click.
void warmUp(const AM_DelayLine &inLine, AM_DelayTap *ioTap) {
    const std::uint32_t mask = inLine.mask;
    const std::uint32_t j = (ioTap->readIndex - 9) & mask;
    float in = inLine.buffer[j];
    float out = inLine.buffer[(ioTap->readIndex - 10) & mask];
    for (std::uint32_t step = 1; step <= 8; ++step) {
        const float x = inLine.buffer[(j + step) & mask];
        const float y = (x - out) * ioTap->allpassCoef + in;
        in = x;
        out = y;
    }
    ioTap->lastInput = in;
    ioTap->lastOutput = out;
}

void resetLine(AM_DelayLine *ioLine, AM_DelayTap *ioTap, std::int64_t inOffset) {
    ioLine->writeIndex = std::uint32_t(inOffset);
    ioTap->readIndex = 0;
    ioLine->readIndex = 0;
    ioLine->lastInput = ioLine->lastOutput = 0.0f;
    ioLine->dcLastInput = ioLine->dcOutput = 0.0f;
    ioLine->allpassCoef = ioTap->allpassCoef;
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
    if (unchanged && inReset == 0) {
        ioTap->lastInput = ioLine->lastInput;
        ioTap->lastOutput = ioLine->lastOutput;
        ioTap->allpassCoef = ioLine->allpassCoef;
        ioTap->readIndex = ioLine->readIndex;
        ioTap->fade = 0.0f;
        ioTap->energy = 0.0f;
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
        ioTap->readIndex = (ioLine->writeIndex - std::uint32_t(k)) & ioLine->mask;
        ioTap->lastInput = ioTap->lastOutput = 0.0f;
        // p lies in [0.3, 1.3): the all-pass delays low frequencies by about p samples.
        const float p = d - float(t - 1) - 0.7f;
        ioTap->allpassCoef = (1.0f - p) / (1.0f + p);
        if (inReset == 0)
            warmUp(*ioLine, ioTap);
        ioTap->fade = 0.0f;
        ioTap->energy = 0.0f;
        if (inReset != 0)
            resetLine(ioLine, ioTap, k);
    }
    ioTap->gainTarget = ioLine->level > 1.0f ? 1.0f / ioLine->level : 1.0f;
    flushLine(ioLine);
    flushTap(ioTap);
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
    // Of the line's fields only the level is read before the flush at the end, which takes the rest.
    flush(ioLine->level);
    ioLine->gain = ioTap->gainTarget;
    ioLine->readIndex = ioTap->readIndex;
    ioLine->lastInput = ioTap->lastInput;
    ioLine->lastOutput = ioTap->lastOutput;
    ioLine->allpassCoef = ioTap->allpassCoef;
    float meanSquare = ioTap->energy * *inScale;
    if (!(meanSquare >= 0.0f))
        meanSquare = 0.0f;
    ioTap->rms = sqrtf(meanSquare);
    ioLine->level = (ioLine->level + (ioTap->rms - ioLine->level) * 0.01f) * 0.999f;
    flushLine(ioLine);
}
