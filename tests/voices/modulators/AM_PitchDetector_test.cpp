// The pitch detector: stored table, pitch of sines and saws against the MIDI scale within the error
// of whole-sample periods, silence, the note range, the "clear" mode's demands, transients as
// essness and a sample counter far into a long session.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_PitchDetector.h"
#include "voices/VoiceTestSupport.h"

namespace {

// Drives one pitch detector block by block with synthetic signals and checks what it stores,
// meters and writes to its control rows. block() puts each sample on both channels and runs the
// bench; a test then reads the meters through data(), the running voice state through tracker()
// and the modulation outputs through row(). The sample index runs on across calls, so a tone fed
// block after block keeps its phase, and a new signal enters at the current index, not at 0. The
// detector remembers earlier input, so cases use a new rig or put silence between tones. The flush
// member is declared before the bench, so it is constructed first and destroyed last.
struct DetectorRig {
    explicit DetectorRig(float inRate = 48000.0f) : rig(4) {
        detector = new AM_PitchDetector(nullptr, "Pitch: PitchDetector");
        rig.add(detector);
        rig.prepare(inRate, 0, 8);
    }
    PitchDetectorData &data() { return *static_cast<PitchDetectorData *>(detector->getData()); }
    PitchTracker &tracker() { return *static_cast<PitchTracker *>(detector->getVoiceState()); }
    // The module's outputs sit in consecutive rows from outputRow, in the order the stored-table
    // test names them: 0 pitch, 1 pitchness, 2 essness, 3 transient.
    const float *row(int inOutput) { return rig.controlRow(data().outputRow + inOutput); }
    void block(const std::function<float(long)> &inSignal) {
        for (int s = 0; s < kBlockSamples; ++s) {
            const float x = inSignal(sample++);
            rig.channel(0)[s] = x;
            rig.channel(1)[s] = x;
        }
        rig.runBlock();
    }
    float rate() { return rig.context().sampleRate; }
    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AM_PitchDetector *detector;
    long sample = 0;
};

// Equal-tempered scale with 440 Hz at note 69: 220 Hz gives 69 + 12 * (-1) = 57, the note several
// tests expect.
double midiNote(double inHz) {
    return 69.0 + 12.0 * std::log2(inHz / 440.0);
}
// The inverse of midiNote: note 45 gives 110 Hz and note 72 about 523.25 Hz.
double hzOf(double inNote) {
    return 440.0 * std::pow(2.0, (inNote - 69.0) / 12.0);
}

std::function<float(long)> sine(double inHz, double inRate, float inAmplitude = 0.5f) {
    // Captures by value, since the lambda outlives this call's arguments. The phase comes from the
    // absolute index in double, so no rounding error builds up from sample to sample.
    return [=](long n) { return float(inAmplitude * std::sin(2.0 * M_PI * inHz * double(n) / inRate)); };
}
// A band-limited saw (harmonics up to 8 kHz): a naive saw's aliases move its zero crossings.
std::function<float(long)> saw(double inHz, double inRate, float inAmplitude = 0.5f) {
    // Note 40 (82.41 Hz) gets 97 harmonics and note 81 (880 Hz) gets 9. A fundamental above 8 kHz
    // would get none, which is silence.
    const int harmonics = int(8000.0 / inHz);
    return [=](long n) {
        double sum = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            sum += std::sin(2.0 * M_PI * k * inHz * double(n) / inRate) / k;
        // The sum of sin(kx)/k tends to a ramp that peaks at pi/2, so 2/pi scales it to
        // inAmplitude. Cutting the series off leaves the usual overshoot of up to about 18 %
        // beside the jump.
        return float(inAmplitude * 2.0 / M_PI * sum);
    };
}

TEST(PitchDetector, StoredTable) {
    AM_PitchDetector detector(nullptr, "Pitch: PitchDetector");
    voicetest::expectTable(detector, {
                                         {"Mode", "Mode", 0, 0, 2, 0, 0},
                                         {"LowN", "LowNote", 1, 0, 60, 23, 0},
                                         {"HiN", "HiNote", 1, 61, 100, 96, 0},
                                         {"Sens1", "Sense1", 1, 0, 100, 33.33f, 0},
                                         {"Sens2", "Sense2", 1, 0, 100, 15, 0},
                                         {"Sens3", "Sense3", 1, 0, 100, 30, 0},
                                         {"Sens4", "Sense4", 1, 0, 100, 30, 0},
                                         {"VMet", "volMeter", 3, 0, 1, 0, 0},
                                         {"pnes", "pitchness", 3, 0, 1, 0, 0},
                                         {"PMet", "pitchMeter", 3, 0, 127, 0, 0},
                                         {"Sense", "Sense", 1, 0, 100, 30, 0},
                                         {"PSens", "PitchnessSense", 1, 0, 100, 50, 0},
                                         {"SSens", "EssSense", 1, 0, 100, 50, 0},
                                         {"SMet", "essMeter", 3, 0, 1, 0, 0},
                                         {"TSens", "TransientSense", 1, 0, 100, 50, 0},
                                         {"TDecay", "TransDecay", 1, 0, 100, 50, 0},
                                         {"TMet", "TransMeter", 3, 0, 1, 0, 0},
                                         {"TEss", "TransEss", 0, 0, 1, 0, 0},
                                         {"InSrc", "InputSource", 0, 0, 2, 0, 0},
                                     });
    // A name's place in the list is the stored value, so the tests that set Mode to 0, 1 or 2
    // depend on this order. Index 18 below is the last row of the table, InSrc.
    EXPECT_EQ(voicetest::valueNames(detector, 0), "percussive|voiced|clear");
    EXPECT_EQ(voicetest::valueNames(detector, 18), "left|right|monosum");
    EXPECT_EQ(detector.getNumModOutputs(), 4);
    const struct {
        const char *name;
        int32_t flags;
    } outputs[] = {
        {"PitchTrk", 0xb0001}, {"Pitchness", 0xa0000}, {"Essness", 0xa0000}, {"Transient", 0xd0000}};
    for (int k = 0; k < 4; ++k) {
        // Zeroed for each output, so a name or flag left from the one before cannot satisfy the
        // checks.
        ModSourceInfo info{};
        detector.getModOutputName(k, &info);
        EXPECT_STREQ(info.name, outputs[k].name);
        EXPECT_EQ(info.flags, outputs[k].flags);
    }
}

TEST(PitchDetector, SinesAndSawsSettleOnTheirNote) {
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const int note : {40, 57, 69, 81}) {
            for (const bool isSaw : {false, true}) {
                DetectorRig d(rate);
                d.rig.set(d.detector, "Mode", 1); // voiced
                const double hz = hzOf(note);
                const auto signal = isSaw ? saw(hz, rate) : sine(hz, rate);
                // Whole-sample periods: the note of a period one sample longer. The note conversion
                // is the engine's (a quadratic log2, within 0.2 semitones of the MIDI scale).
                const double period = rate / hz;
                // A lower note has a longer period and so a tighter bound. At 48 kHz note 69 has a
                // period of 109.09 samples, which allows about 0.16 + 0.01 semitones; note 81 at
                // 44.1 kHz has 50.11 samples and allows about 0.36.
                const double tolerance = 12.0 * std::log2(period / (period - 1.0)) + 0.01;
                const double expected = AM_math::FrequencyToNote(float(hz));
                ASSERT_NEAR(expected, midiNote(hz), 0.2);
                // Start of the current unbroken run of good blocks. One miss sets it back to -1,
                // so a value left after the loop means the pitch held from that block to the last
                // one, not that it was touched once in passing.
                int lockedAt = -1;
                for (int b = 0; b < 400; ++b) {
                    d.block(signal);
                    // Undoes the output's scaling, (note - 64) / 64: note 69 is written as
                    // 0.078125.
                    const double detected = d.row(0)[15] * 64.0 + 64.0;
                    // A bright saw's upper harmonics can count as sibilance, which lowers pitchness.
                    const bool confident = isSaw || d.data().pitchnessMeter > 0.9f;
                    if (std::fabs(detected - expected) <= tolerance && confident) {
                        if (lockedAt < 0)
                            lockedAt = b;
                    } else {
                        lockedAt = -1;
                    }
                }
                EXPECT_GE(lockedAt, 0) << (isSaw ? "saw " : "sine ") << note << " at " << rate << ": pitch "
                                       << d.data().pitchMeter << " pitchness " << d.data().pitchnessMeter;
                // A lock before block 200 also means that at least the last 200 of the 400 blocks
                // stayed within tolerance.
                EXPECT_LT(lockedAt, 200) << note;
                EXPECT_NEAR(d.data().pitchMeter, expected, tolerance) << note << " at " << rate;
                // The two errors add up: the detector's against the engine's scale, and that
                // scale's own 0.2 against MIDI.
                EXPECT_NEAR(d.data().pitchMeter, midiNote(hz), tolerance + 0.2) << note << " at " << rate;
                EXPECT_EQ(d.data().volumeMeter, 1.0f);
                std::printf("[ lock     ] %s note %d at %.0f Hz: %d blocks\n", isSaw ? "saw " : "sine", note,
                            double(rate), lockedAt + 1);
            }
        }
    }
}

TEST(PitchDetector, SilenceDecaysPitchnessByJSquaredPerBlock) {
    DetectorRig d;
    d.rig.set(d.detector, "Mode", 1);
    for (int b = 0; b < 300; ++b)
        d.block(sine(220.0, 48000.0));
    // Starts from full pitchness, so the value read after the silence comes from decay alone.
    ASSERT_EQ(d.tracker().pitchness, 1.0f);
    // The mean square falls below the level threshold within a few milliseconds of silence.
    for (int b = 0; b < 20; ++b)
        d.block([](long) { return 0.0f; });
    const float pitch = d.data().pitchMeter;
    // 0.79 + 0.1 = 0.89. The decay applies it twice a block, a factor of 0.7921. Even 20 blocks of
    // it leave about 0.009, so the comparison below is not one of zeros.
    const float j = 0.79f + 0.002f * 50.0f;
    const float before = d.tracker().pitchness;
    d.block([](long) { return 0.0f; });
    EXPECT_FLOAT_EQ(d.tracker().pitchness, before * j * j);
    // Silence also restarts the tracker: its counter and state are back at 0, while the pitch
    // meter holds.
    EXPECT_EQ(d.tracker().sampleCounter, 0);
    EXPECT_EQ(d.tracker().state, 0);
    EXPECT_EQ(d.data().volumeMeter, 0.0f);
    EXPECT_EQ(d.data().pitchMeter, pitch); // the pitch keeps its last value
}

TEST(PitchDetector, NoteOutsideTheRangeIsNotTaken) {
    DetectorRig d;
    d.rig.set(d.detector, "Mode", 0);
    for (int b = 0; b < 300; ++b)
        d.block(sine(220.0, 48000.0));
    // The period is 218.18 samples, so an error of one whole sample moves the note by only about
    // 0.08.
    EXPECT_NEAR(d.data().pitchMeter, 57.0f, 0.1f);
    // Silence between the tones clears the tracker, so no candidate of the old tone is left.
    auto silence = [&] {
        for (int b = 0; b < 20; ++b)
            d.block([](long) { return 0.0f; });
    };
    silence();
    // The old note 57 still lies within the range; only the new tone is outside it.
    d.rig.set(d.detector, "HiN", 61);
    for (int b = 0; b < 300; ++b)
        d.block(sine(hzOf(72), 48000.0)); // note 72 is above HiN
    EXPECT_NEAR(d.data().pitchMeter, 57.0f, 0.1f);
    silence();
    d.rig.set(d.detector, "LowN", 60);
    // HiN goes back up so that LowN alone can refuse note 45. Note 57 is now below the range too,
    // yet the meter keeps it.
    d.rig.set(d.detector, "HiN", 100);
    for (int b = 0; b < 300; ++b)
        d.block(sine(hzOf(45), 48000.0)); // and 45 below LowN
    EXPECT_NEAR(d.data().pitchMeter, 57.0f, 0.1f);
}

TEST(PitchDetector, TrimmedMeanOfTheCandidates) {
    // Zeros are empty places. The count of the others must exceed moreThan, or the result is 0. In
    // the third case 100 and 200 are dropped and (102 + 101) / 2 = 101.5 remains; in the fourth,
    // dropping 50 and 200 leaves 100.
    const struct {
        int64_t candidates[6];
        int moreThan;
        double period;
    } cases[] = {
        {{100, 0, 102, 0, 101, 0}, 2, 101.0},   // three are enough for "percussive" and "voiced"
        {{100, 0, 102, 0, 101, 0}, 3, 0.0},     // "clear" needs four
        {{100, 0, 102, 0, 101, 200}, 3, 101.5}, // one largest and one smallest dropped
        {{50, 100, 100, 100, 100, 200}, 2, 100.0}, {{0, 0, 0, 0, 0, 0}, 2, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(pitchDetectorPeriod(c.candidates, c.moreThan), c.period);
}

TEST(PitchDetector, ClearModeWaitsForThreeAgreeingPitches) {
    // "clear" takes a pitch only when three earlier detections agree, so it locks later than
    // "percussive", which takes the first in range.
    auto blocksToTake = [](int inMode) {
        DetectorRig d;
        d.rig.set(d.detector, "Mode", float(inMode));
        // Before a pitch is taken the meter rests midway between the default LowN and HiN, at
        // 59.5. The tone's note is 57, so the first change marks the first pitch taken.
        const float middle = (23.0f + 96.0f) / 2.0f;
        for (int b = 0; b < 300; ++b) {
            d.block(sine(220.0, 48000.0));
            if (d.data().pitchMeter != middle)
                return b;
        }
        // Never taken. The callers assert against it first, since -1 would otherwise pass as an
        // early lock.
        return -1;
    };
    const int percussive = blocksToTake(0), clear = blocksToTake(2);
    ASSERT_GE(percussive, 0);
    ASSERT_GE(clear, 0);
    EXPECT_GT(clear, percussive);
}

TEST(PitchDetector, TransientsCountAsEssnessWithTransEss) {
    for (const int transEss : {0, 1}) {
        DetectorRig d;
        d.rig.set(d.detector, "TEss", float(transEss));
        d.rig.set(d.detector, "SSens", 0); // no sibilance from the band energy
        // A steady low level gives the detector something to settle on before the jump.
        for (int b = 0; b < 100; ++b)
            d.block([](long) { return 0.001f; });
        // A step of 40 dB: a transient.
        d.block([](long) { return 0.5f; });
        EXPECT_GT(d.data().transientMeter, 0.5f);
        EXPECT_GT(d.row(3)[15], 0.5f);
        // Checks both ways: with TEss at 1 the transient must raise essness, and with it at 0
        // essness must not be above zero, though the transient output above reacts in both cases.
        EXPECT_EQ(d.row(2)[15] > 0.0f, transEss == 1) << transEss;
    }
}

TEST(PitchDetector, LongSessionCounterStillGivesThePitch) {
    DetectorRig d;
    d.rig.set(d.detector, "Mode", 1);
    // One block first, so the tracker holds a count and times from real input to move.
    d.block(sine(220.0, 48000.0));
    // Past the 32-bit range a narrower counter would have wrapped.
    auto &t = d.tracker();
    // Puts the counter 1000 samples short of 2^31, so the crossing happens while the tone plays.
    // The 64-bit one keeps the shift from overflowing an int.
    const int64_t shift = (int64_t{1} << 31) - 1000 - t.sampleCounter;
    t.sampleCounter += shift;
    // Every stored time moves by the same amount as the counter. Their differences, which give the
    // periods, stay as they were; leaving one behind would look like a gap of some two thousand
    // million samples.
    for (auto &time : t.eventTimes)
        time += shift;
    t.minimumTime += shift;
    t.maximumTime += shift;
    t.extremeTime += shift;
    for (int b = 0; b < 300; ++b)
        d.block(sine(220.0, 48000.0));
    // Confirms that the run did cross the boundary, without which the pitch check would prove
    // nothing.
    EXPECT_GT(t.sampleCounter, int64_t{1} << 31);
    EXPECT_NEAR(d.data().pitchMeter, 57.0f, 0.1f);
    EXPECT_TRUE(std::isfinite(d.row(0)[15]));
}

} // namespace
