/*
 * Checks a delay line that changes its delay by crossfading between two readers. The line keeps
 * the reader in use, and a tap holds the one for the new delay. For each block a caller sets the
 * delay, which prepares the tap, then runs the samples while fading from the line's reader to the
 * tap's, and finally stores the tap, which makes it the line's reader. The tests check the steps
 * one by one, then run the whole sequence on signals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/AM_DelayLine.h"

namespace {

// A line set up the way the owning modules do it.
struct Line {
    // The size has to be a power of two, because size - 1 serves as the index mask. The line
    // points into storage, so a copy of this struct would still point into the original's buffer.
    explicit Line(int size) : storage(size, 0.0f) {
        std::memset(&line, 0, sizeof line);
        line.buffer = storage.data();
        line.mask = std::uint32_t(size - 1);
        line.maxDelay = float(size - 3);
        line.minDelay = 2.0f;
    }
    std::vector<float> storage;
    AM_DelayLine line;
};

// Compares the four fields that make up a reader; the values are copied, so they must match
// exactly.
bool sameReader(const AM_DelayTap &tap, const AM_DelayLine &line) {
    return tap.readIndex == line.readIndex && tap.lastInput == line.lastInput &&
           tap.lastOutput == line.lastOutput && tap.allpassCoef == line.allpassCoef;
}

TEST(DelayLine, ZeroMillisecondsGivesTheShortestDelay) {
    for (float ms : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Line l(8192);
        AM_DelayTap tap{};
        AM_DelayLine::setDelayMs(&l.line, &tap, &ms, 1.0f, 44100.0f, 1);
        // Zero, negative and NaN times all end at the shortest period, 1e-4 s. At 44100 Hz that is
        // 4.41 samples, and the stored delay is 0.3 less, 4.11.
        EXPECT_EQ(l.line.period, 1e-4f);
        EXPECT_NEAR(l.line.delaySamples, 4.11, 1e-5);
        EXPECT_EQ(l.line.writeIndex, 3u) << "k = t - 1 with t = 4";
        EXPECT_NEAR(tap.allpassCoef, 0.59 / 1.41, 1e-5); // p = 0.41
        EXPECT_NEAR(tap.allpassCoef, 0.4184, 1e-4);
    }
}

TEST(DelayLine, NoteFormWithFactorZeroGivesTheMinimum) {
    Line l(2048);
    AM_DelayTap tap{};
    const float note = 69.0f;
    AM_DelayLine::setDelayFromNote(&l.line, &tap, &note, 0.0f, 44100.0f, 1);
    // The lower limit of 2 samples less 0.3 gives 1.7, so t = 1 and p = 2 - 1 = 1.
    EXPECT_NEAR(l.line.delaySamples, 1.7, 1e-6);
    EXPECT_EQ(l.line.writeIndex, 1u) << "k = t with t = 1";
    EXPECT_NEAR(tap.allpassCoef, 0.0, 1e-7); // p = 1
}

TEST(DelayLine, FractionalDelaysSetTheAllpassCoefficient) {
    // At 1000 Hz one millisecond is one sample: a whole number D gives p = 1 (coefficient 0),
    // D + 0.5 gives p = 0.5 (1/3), D + 0.25 gives p = 1.25, D + 0.8 gives p = 0.8.
    const struct {
        float ms;
        double coefficient;
    } rows[] = {{10.0f, 0.0},        {37.0f, 0.0},         {10.5f, 1.0 / 3.0},
                {100.5f, 1.0 / 3.0}, {20.25f, -1.0 / 9.0}, {20.8f, 1.0 / 9.0}};
    for (const auto &r : rows) {
        Line l(1024);
        AM_DelayTap tap{};
        AM_DelayLine::setDelayMs(&l.line, &tap, &r.ms, 1.0f, 1000.0f, 1);
        // The coefficient is (1 - p) / (1 + p) with p = D - t, where t is the whole part of D -
        // 0.3. That keeps p between 0.3 and 1.3. For D = 20.25, t is 19 and p is 1.25, giving
        // -0.25 / 2.25 = -1/9.
        EXPECT_NEAR(tap.allpassCoef, r.coefficient, 1e-5) << r.ms;
    }
}

TEST(DelayLine, DelaysAreClampedToTheOwnersRange) {
    Line l(2048);
    AM_DelayTap tap{};
    const float longMs = 1e6f;
    AM_DelayLine::setDelayMs(&l.line, &tap, &longMs, 1.0f, 44100.0f, 1);
    // The upper limit is the buffer size less 3, here 2045, and the 0.3 comes off after clamping.
    EXPECT_NEAR(l.line.delaySamples, 2045.0 - 0.3, 1e-3);
    const float highNote = 200.0f;
    AM_DelayLine::setDelayFromNote(&l.line, &tap, &highNote, 1.0f, 44100.0f, 1);
    // Note 200 has a period of about 0.2 samples at this rate, so the lower limit applies.
    EXPECT_NEAR(l.line.delaySamples, 1.7, 1e-6);
}

TEST(DelayLine, ResetClearsThreeHalvesOfTheOffsetAndRestartsTheReaders) {
    Line l(1024);
    std::fill(l.storage.begin(), l.storage.end(), 1.0f);
    l.line.readIndex = 77;
    l.line.lastInput = l.line.lastOutput = l.line.dcLastInput = l.line.dcOutput = 0.5f;
    l.line.level = 3.0f;
    l.line.gain = 0.2f;
    AM_DelayTap tap{};
    const float ms = 101.5f; // d = 101.2 at 1000 Hz: t = 101, k = 100
    AM_DelayLine::setDelayMs(&l.line, &tap, &ms, 1.0f, 1000.0f, 1);
    EXPECT_EQ(l.line.writeIndex, 100u);
    EXPECT_EQ(l.line.readIndex, 0u);
    EXPECT_EQ(tap.readIndex, 0u);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(l.storage[i], 0.0f) << i;
    // With k = 100 the reset clears samples 0 to 149; the rest of the buffer keeps its old
    // content.
    EXPECT_EQ(l.storage[150], 1.0f);
    EXPECT_EQ(l.line.lastInput, 0.0f);
    EXPECT_EQ(l.line.dcOutput, 0.0f);
    EXPECT_EQ(l.line.allpassCoef, tap.allpassCoef);
    EXPECT_EQ(l.line.level, 1.0f);
    EXPECT_EQ(l.line.gain, 1.0f);
    EXPECT_EQ(tap.gainTarget, 1.0f);
}

TEST(DelayLine, ResetNeverClearsBeyondTheBuffer) {
    Line l(16);
    std::fill(l.storage.begin(), l.storage.end(), 1.0f);
    AM_DelayTap tap{};
    const float ms = 12.5f; // k = 11, 3k/2 = 16 > mask - 1 = 14
    AM_DelayLine::setDelayMs(&l.line, &tap, &ms, 1.0f, 1000.0f, 1);
    // Clearing is cut to 14 samples, so index 13 is the last one zeroed.
    EXPECT_EQ(l.storage[13], 0.0f);
    EXPECT_EQ(l.storage[14], 1.0f);
    EXPECT_EQ(l.storage[15], 1.0f);
}

TEST(DelayLine, SameTimeWithoutResetKeepsTheLinesReaderEvenAfterARateChange) {
    Line l(8192);
    AM_DelayTap tap{};
    const float ms = 12.34f;
    AM_DelayLine::setDelayMs(&l.line, &tap, &ms, 0.5f, 44100.0f, 1);
    const float scale = 1.0f / 64;
    // These values mark the line's reader, so the test can tell a copied reader from a restarted
    // one.
    tap.readIndex = 321;
    tap.lastInput = 0.25f;
    tap.lastOutput = -0.125f;
    AM_DelayLine::storeTap(&l.line, &tap, &scale);
    AM_DelayTap again{};
    again.fade = 0.7f;
    again.energy = 5.0f;
    AM_DelayLine::setDelayMs(&l.line, &again, &ms, 0.5f, 96000.0f, 0);
    // The line compares the time, not the number of samples. An unchanged time therefore keeps the
    // reader and its old coefficient even at 96000 Hz, while fade and energy start again from zero
    // for the new block.
    EXPECT_TRUE(sameReader(again, l.line));
    EXPECT_EQ(again.fade, 0.0f);
    EXPECT_EQ(again.energy, 0.0f);
}

TEST(DelayLine, TheLevelSetsTheTapsWriteGain) {
    const struct {
        float level;
        float gain;
    } rows[] = {{4.0f, 0.25f}, {1.0f, 1.0f}, {0.5f, 1.0f}};
    for (const auto &r : rows) {
        Line l(1024);
        AM_DelayTap tap{};
        const float ms = 5.0f;
        AM_DelayLine::setDelayMs(&l.line, &tap, &ms, 1.0f, 1000.0f, 1);
        l.line.level = r.level;
        const float other = 7.0f;
        // The time differs from the first call's, so the tap is set up anew. Its gain is 1 / level
        // above a level of 1, and 1 otherwise: 4 gives 0.25, and 0.5 is not boosted.
        AM_DelayLine::setDelayMs(&l.line, &tap, &other, 1.0f, 1000.0f, 0);
        EXPECT_EQ(tap.gainTarget, r.gain) << r.level;
    }
}

TEST(DelayLine, StoreTapTakesTheTapAndSmoothsTheLevel) {
    for (float energy : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Line l(1024);
        l.line.level = 1.0f;
        AM_DelayTap tap{0.1f, 0.2f, 0.3f, 1.0f, energy, 9.0f, 0.5f, 42u};
        const float scale = 1.0f / 64;
        AM_DelayLine::storeTap(&l.line, &tap, &scale);
        EXPECT_EQ(tap.rms, 0.0f);
        EXPECT_TRUE(sameReader(tap, l.line));
        EXPECT_EQ(l.line.gain, 0.5f);
        // An energy that is negative or NaN counts as silence. The level 1 moves a hundredth of
        // the way to an RMS of 0, giving 0.99, and is then scaled by 0.999.
        EXPECT_FLOAT_EQ(l.line.level, 0.99f * 0.999f);
    }
    Line l(1024);
    l.line.level = 1.0f;
    AM_DelayTap tap{};
    tap.energy = 64.0f * 4.0f; // RMS 2 over 64 samples
    const float scale = 1.0f / 64;
    AM_DelayLine::storeTap(&l.line, &tap, &scale);
    // The energy 256 times the scale 1/64 is a mean square of 4, whose root is 2.
    EXPECT_EQ(tap.rms, 2.0f);
    EXPECT_FLOAT_EQ(l.line.level, 1.01f * 0.999f);
}

TEST(DelayLine, OverflowedStateIsCleanedAtTheNextCall) {
    Line l(1024);
    AM_DelayTap tap{};
    const float ms = 5.0f;
    AM_DelayLine::setDelayMs(&l.line, &tap, &ms, 1.0f, 1000.0f, 1);
    l.line.lastOutput = std::numeric_limits<float>::infinity();
    l.line.dcOutput = std::numeric_limits<float>::quiet_NaN();
    l.line.level = std::numeric_limits<float>::quiet_NaN();
    // Time and reset flag ask for no change, so the zeros come from the cleaning alone; a reset
    // would have set the level to 1. The cleaning has to come before the tap copies the line's
    // reader, or the infinity would pass into the tap.
    AM_DelayLine::setDelayMs(&l.line, &tap, &ms, 1.0f, 1000.0f, 0);
    EXPECT_EQ(l.line.lastOutput, 0.0f);
    EXPECT_EQ(l.line.dcOutput, 0.0f);
    EXPECT_EQ(l.line.level, 0.0f);
    EXPECT_EQ(tap.lastOutput, 0.0f);
}

// The module's side of the protocol, as the effects run it, for calls of 64 samples.
struct Runner {
    Line l{4096};
    std::vector<float> out;

    void call(const float *in, bool noteForm, float value, float factor, float rate, int reset) {
        AM_DelayTap tap{};
        if (noteForm)
            AM_DelayLine::setDelayFromNote(&l.line, &tap, &value, factor, rate, reset);
        else
            AM_DelayLine::setDelayMs(&l.line, &tap, &value, factor, rate, reset);
        AM_DelayLine &line = l.line;
        for (int n = 0; n < 64; ++n) {
            // Both readers run before the sample is written. The line's reader comes first: an
            // allpass interpolation, y = (x - last output) * coefficient + last input, supplies
            // the fractional part of the delay.
            std::uint32_t i = line.readIndex & line.mask;
            float x = line.buffer[i];
            const float y = (x - line.lastOutput) * line.allpassCoef + line.lastInput;
            line.lastInput = x;
            line.lastOutput = y;
            line.readIndex = i + 1;
            i = tap.readIndex & line.mask;
            x = line.buffer[i];
            const float y2 = (x - tap.lastOutput) * tap.allpassCoef + tap.lastInput;
            tap.lastInput = x;
            tap.lastOutput = y2;
            tap.readIndex = i + 1;
            // The fade runs from 0 to 63/64 within the block, so the output starts on the old
            // reader and ends almost wholly on the new one. The write gain moves along with it.
            out.push_back(y + (y2 - y) * tap.fade);
            const float gain = line.gain + (tap.gainTarget - line.gain) * tap.fade;
            tap.fade += 1.0f / 64;
            line.buffer[line.writeIndex & line.mask] = in[n] * gain;
            line.writeIndex += 1;
            tap.energy += in[n] * in[n];
        }
        const float scale = 1.0f / 64;
        // From here the tap's reader is the line's, so the next block continues where this one
        // faded to.
        AM_DelayLine::storeTap(&line, &tap, &scale);
    }
};

TEST(DelayLine, AnImpulseComesOutOneSampleEarlierThroughTheMillisecondForm) {
    // A whole number of samples D: s * rate - 1 samples late (ms), s * rate (note).
    const int d = 100;
    for (bool noteForm : {false, true}) {
        Runner r;
        float impulse[64] = {1.0f}, silence[64] = {};
        // Note form: one period of 10 Hz at 1000 Hz; note 69 is 110 Hz.
        const float note = 69.0f + 12.0f * std::log2(10.0f / 110.0f);
        const float value = noteForm ? note : float(d);
        const float factor = noteForm ? float(d) / 1000.0f * 10.0f : 1.0f;
        // A silent block with reset sets up the line, so the impulse meets a settled delay and
        // start marks its first sample.
        r.call(silence, noteForm, value, factor, 1000.0f, 1);
        const std::size_t start = r.out.size();
        r.call(impulse, noteForm, value, factor, 1000.0f, 0);
        for (int c = 0; c < 3; ++c)
            r.call(silence, noteForm, value, factor, 1000.0f, 0);
        std::size_t peak = start;
        for (std::size_t i = start; i < r.out.size(); ++i)
            if (std::fabs(r.out[i]) > std::fabs(r.out[peak]))
                peak = i;
        // For D = 100, t is 99 and the write index leads by 98 in the millisecond form and by 99
        // in the note form. With p = 1 the interpolation adds one sample more, which makes 99 and
        // 100.
        const int want = noteForm ? d : d - 1;
        EXPECT_EQ(int(peak - start), want) << (noteForm ? "note form" : "ms form");
        EXPECT_NEAR(r.out[peak], 1.0f, 2e-3);
    }
}

TEST(DelayLine, ChangingTheDelayCrossfadesWithoutAJump) {
    Runner r;
    float ramp[64];
    for (int c = 0; c < 40; ++c) {
        for (int n = 0; n < 64; ++n)
            ramp[n] = float(std::sin(2.0 * M_PI * (c * 64 + n) / 400.0));
        // The delay rests at 30 samples for 20 blocks, then grows by 0.37 in each block, so every
        // later block fades between two different readers.
        const float ms = c < 20 ? 30.0f : 30.0f + float(c - 19) * 0.37f;
        r.call(ramp, false, ms, 1.0f, 1000.0f, c == 0 ? 1 : 0);
    }
    double biggestStep = 0.0;
    // The first two blocks are left out because they hold the onset, where the sine first emerges
    // from the cleared buffer.
    for (std::size_t i = 64 * 2; i + 1 < r.out.size(); ++i)
        biggestStep = std::max(biggestStep, double(std::fabs(r.out[i + 1] - r.out[i])));
    // A sine of period 400 moves at most 2 pi / 400 per sample.
    EXPECT_LT(biggestStep, 2.0 * M_PI / 400.0 * 1.2);
}

} // namespace
