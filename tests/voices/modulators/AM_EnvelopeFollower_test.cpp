// The envelope follower: stored table, "Follow" and "AR Env" timing, the decibel curve, the filter
// design against its analytic response, low sample rates, calls of any span and the input meter's
// floor.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"
#include "support/FilterProbe.h"
#include "support/ModuleBench.h"
#include "voices/VoiceTestSupport.h"
#include "voices/modulators/AM_EnvelopeFollower.h"

namespace {

// Feeds made-up signals to the envelope follower and compares its control row with values worked
// out from its timing, curve and filter formulas. FollowerRig turns a function of the running
// sample index into blocks, and run() joins their outputs: 16 values for 64 samples, so one value
// stands for four samples. The index runs on between calls, so a second run() can switch the
// signal while the follower keeps its level. Other tests call the curve, frequency and filter
// helpers directly, without a module.
struct FollowerRig {
    explicit FollowerRig(float inRate = 48000.0f) : rig(4) {
        follower = new AM_EnvelopeFollower(nullptr, "EF1: EnvFol1", 1);
        rig.add(follower);
        rig.prepare(inRate, 0, 4);
    }
    EnvelopeFollowerData &data() { return *static_cast<EnvelopeFollowerData *>(follower->getData()); }
    const float *output() { return rig.controlRow(data().outputRow); }
    // Runs one block with the input pair from inSignal(sample index), whole or as one call per
    // chunk; returns the 16 output values.
    template <class Signal> std::vector<float> block(Signal inSignal, bool inChunked = false) {
        for (int s = 0; s < kBlockSamples; ++s) {
            // The signal is called once per channel with the same index. A function of the index
            // gives two equal channels, but one that draws random numbers gives two different
            // ones.
            rig.channel(0)[s] = inSignal(sample);
            rig.channel(1)[s] = inSignal(sample);
            ++sample;
        }
        if (inChunked)
            for (int chunk = 0; chunk < kChunksPerBlock; ++chunk)
                rig.runBlock(chunk, 1);
        else
            rig.runBlock();
        // Returns a copy, because the next block overwrites the control row.
        return {output(), output() + kControlValuesPerBlock};
    }
    // Runs inSeconds of input and gives every output value.
    template <class Signal> std::vector<float> run(double inSeconds, Signal inSignal) {
        std::vector<float> values;
        // Rounds up to whole blocks: 0.25 s at 44.1 kHz is 172.3 blocks and runs 173.
        const int blocks = int(std::ceil(inSeconds * rig.context().sampleRate / kBlockSamples));
        for (int b = 0; b < blocks; ++b) {
            const auto v = block(inSignal);
            values.insert(values.end(), v.begin(), v.end());
        }
        return values;
    }
    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AM_EnvelopeFollower *follower;
    long sample = 0;
};

TEST(EnvelopeFollower, StoredTable) {
    AM_EnvelopeFollower follower(nullptr, "EF1: EnvFol1", 1);
    // Rows 4 and 7, the two of type 3, are meters that the module writes; the timing test below
    // reads them back as results.
    voicetest::expectTable(follower, {
                                         {"Mode", "Mode", 0, 0, 1, 0, 0x24},
                                         {"Attn", "Attenuation", 1, -36, 36, 0, 0xf},
                                         {"Atk", "Attack", 1, 0, 100, 10, 0xf},
                                         {"Rel", "Release", 1, 0, 100, 50, 0xf},
                                         {"Inpt", "InputMeter", 3, -96, 0, 0, 0x0},
                                         {"Thrs", "Threshold", 1, -96, 0, -96, 0xf},
                                         {"Smth", "Smooth", 1, 0, 100, 50, 0xf},
                                         {"Levl", "Level", 3, 0, 1, 0, 0x0},
                                         {"FTyp", "FilterType", 0, 0, 3, 0, 0x24},
                                         {"FCut", "FilterCutoff", 1, 0, 100, 50, 0xf},
                                         {"Chan", "Channels", 0, 0, 1, 0, 0x24},
                                         {"Exp", "Curve", 0, 0, 1, 0, 0x24},
                                     });
    EXPECT_EQ(voicetest::valueNames(follower, 0), "Follow|AR Env");
    EXPECT_EQ(voicetest::valueNames(follower, 8), "signal|bandpass|lowpass|highpass");
    EXPECT_EQ(voicetest::valueNames(follower, 10), "summed|stereo");
    EXPECT_EQ(voicetest::valueNames(follower, 11), "linear|exponential");
    EXPECT_EQ(voicetest::valueNames(follower, 1), "");
    EXPECT_EQ(follower.getNumChannels(), 1);
    EXPECT_EQ(follower.getNumModOutputs(), 1);
}

TEST(EnvelopeFollower, FollowsAFullScaleSineAndFallsWithTheRelease) {
    FollowerRig f;
    const double fs = 48000.0;
    // A 1 kHz tone, 48 samples per period at this rate.
    auto sine = [&](long n) { return float(std::sin(2.0 * M_PI * 1000.0 * double(n) / fs)); };
    const auto loud = f.run(0.5, sine);
    // The smoothed rectified sine is its mean 2/pi; the follower's level sits there.
    EXPECT_NEAR(loud.back(), 2.0 / M_PI, 0.03);
    // Row 7 is the level meter and must show the last control value of the block.
    EXPECT_FLOAT_EQ(*static_cast<float *>(f.follower->getParamValueAddress(7)), loud.back());
    // Silence: 1 % of the level after the release time r' x 6.5 ms (Rel 50: 325 ms), monotonic.
    const auto quiet = f.run(0.6, [](long) { return 0.0f; });
    // Turns the release time into a position among the output values: 50.01 x 0.0065 s x 48000 / 4
    // gives 3900, well inside the roughly 7200 values of the quiet run.
    const size_t atRelease = size_t(50.01 * 0.0065 * fs / 4.0);
    for (size_t j = 1; j < quiet.size(); ++j)
        ASSERT_LE(quiet[j], quiet[j - 1]) << j;
    EXPECT_NEAR(quiet[atRelease] / loud.back(), 0.01, 0.006);
    // The meter's floor is 20 log10(0.000016).
    EXPECT_NEAR(f.data().inputMeter, -95.917, 0.01);
    EXPECT_GE(f.data().inputMeter, -95.92f);
}

// Here the output must run the full way between 0 and 1 in a time set by the knob alone. Attack 10
// at 48 kHz expects 10.01 x 0.0035 x 48000 + 1, about 1683 samples, and release 20 expects 20.01 x
// 0.0065 x 48000 + 1, about 6244.
TEST(EnvelopeFollower, AttackReleaseEnvelopeTiming) {
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const float atk : {0.0f, 10.0f, 40.0f}) {
            FollowerRig f(rate);
            f.rig.set(f.follower, "Mode", 1);
            f.rig.set(f.follower, "Atk", atk);
            f.rig.set(f.follower, "Rel", 20);
            f.rig.set(f.follower, "Thrs", -6);
            // Smoothing would stretch both edges and so has to be off for the timing to be
            // measured.
            f.rig.set(f.follower, "Smth", 0);
            // A constant 1.0 is 0 dB and so above the -6 dB threshold. The quarter second, about
            // 12000 samples at 48 kHz, outlasts the longest rise tested, about 6723.
            const auto on = f.run(0.25, [](long) { return 1.0f; });
            const auto off = f.run(0.25, [](long) { return 0.0f; });
            // Gives the index of the first value that meets the condition, or -1 if none does.
            auto firstWhere = [](const std::vector<float> &v, auto pred) {
                for (size_t j = 0; j < v.size(); ++j)
                    if (pred(v[j]))
                        return double(j);
                return -1.0;
            };
            const double samplesPerValue = 4.0;
            // Counts from the first value above 0 to the first at 1. Output positions are four
            // samples apart, so the tolerance of 8 allows two of them.
            const double rise = (firstWhere(on, [](float v) { return v >= 1.0f; }) -
                                 firstWhere(on, [](float v) { return v > 0.0f; })) *
                                samplesPerValue;
            const double fall = (firstWhere(off, [](float v) { return v <= 0.0f; }) -
                                 firstWhere(off, [](float v) { return v < 1.0f; })) *
                                samplesPerValue;
            EXPECT_NEAR(rise, (atk + 0.01) * 0.0035 * rate + 1.0, 8.0) << atk << " at " << rate;
            EXPECT_NEAR(fall, 20.01 * 0.0065 * rate + 1.0, 8.0) << rate;
        }
    }
}

// Above the threshold the curve is 1 - dB / threshold: -6 dB with a threshold of -12 gives 1 - 6 /
// 12 = 0.5. A threshold of 0 leaves only full scale: 0.9 is about -0.9 dB, already below it, and
// gives 0.
TEST(EnvelopeFollower, DecibelCurve) {
    const struct {
        float value, threshold, expected, tolerance;
    } cases[] = {
        {std::pow(10.0f, -6.0f / 20.0f), -12, 0.5f, 0.005f}, // halfway between threshold and 0 dB
        {1.0f, -12, 1.0f, 1e-6f},
        {std::pow(10.0f, -12.0f / 20.0f), -12, 0.0f, 0.005f},
        {0.2f, -12, 0.0f, 0.0f}, // below the threshold
        {1.0f, 0, 1.0f, 1e-6f},  // a threshold of 0 divides by 1
        {0.9f, 0, 0.0f, 0.0f},
        {std::pow(10.0f, -48.0f / 20.0f), -96, 0.5f, 0.005f},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(followerDecibelCurve(c.value, c.threshold), c.expected, c.tolerance)
            << c.value << " at " << c.threshold;

    // Through the module: the curve of the linear output.
    FollowerRig linear, curved;
    // The two modules differ in this setting alone, so applying the curve to the linear one's last
    // value must give the curved one's.
    curved.rig.set(curved.follower, "Exp", 1);
    for (auto *f : {&linear, &curved})
        f->rig.set(f->follower, "Thrs", -40);
    auto dc = [](long) { return 0.5f; };
    const auto a = linear.run(0.3, dc), b = curved.run(0.3, dc);
    // Makes sure the level is well above the threshold of -40 dB, or 0.01; below it both sides of
    // the next check would be 0 and prove nothing.
    EXPECT_GT(a.back(), 0.3f);
    EXPECT_FLOAT_EQ(b.back(), followerDecibelCurve(a.back(), -40));
}

// The note is 57 plus the cutoff, held between 24 and 160: 200 would give 257 and stops at 160,
// and -100 would give -43 and stops at 24.
TEST(EnvelopeFollower, FilterNoteAndLimit) {
    EXPECT_NEAR(followerFilterFrequency(0, 48000), 55.0f, 0.05f); // note 57
    // The top of the knob is note 157; only a cutoff beyond the range would reach the clamp at 160.
    EXPECT_FLOAT_EQ(followerFilterFrequency(100, 96000), AM_math::NoteToFrequency(157));
    EXPECT_FLOAT_EQ(followerFilterFrequency(100, 44100), AM_math::NoteToFrequency(157));
    EXPECT_FLOAT_EQ(followerFilterFrequency(200, 96000), AM_math::NoteToFrequency(160));
    EXPECT_FLOAT_EQ(followerFilterFrequency(-100, 96000), AM_math::NoteToFrequency(24));
    // Note 157 is about 17.7 kHz, beyond half of this sample rate, so the limit of 0.49 x 22050 =
    // 10804.5 Hz takes over.
    EXPECT_FLOAT_EQ(followerFilterFrequency(100, 22050), 0.49f * 22050.0f);
    EXPECT_NEAR(followerSine(1.0f), std::sin(1.0f), 1e-6);
    EXPECT_NEAR(followerSine(0.5f), std::sin(0.5f), 1e-7);
}

// Separates two sources of error: the running section is measured against the response of its own
// float coefficients, and those coefficients against the same design in double precision.
TEST(EnvelopeFollower, FilterMagnitudesMatchTheirAnalyticResponse) {
    const double fs = 48000.0;
    for (const int type : {1, 2, 3}) {
        for (const float cut : {10.0f, 43.0f, 75.0f}) {
            // Holds the three feed-forward coefficients and then the two feedback ones, already
            // divided by the leading feedback term, which is why 1.0 is put in their midst below.
            float c[5];
            followerFilterCoefficients(type, cut, float(fs), false, c);
            // The same design in double with the exact sine and cosine.
            const double f0 = followerFilterFrequency(cut, float(fs)), w = 2.0 * M_PI * f0 / fs;
            const double s = std::sin(w), co = std::cos(w), alpha = s * 0.35460994;
            filterprobe::Biquad ref{};
            if (type == 1)
                ref = {s / 2, 0, -s / 2, 1 + alpha, -2 * co, 1 - alpha};
            else if (type == 2)
                ref = {(1 - co) / 2, 1 - co, (1 - co) / 2, 1 + alpha, -2 * co, 1 - alpha};
            else
                ref = {(1 + co) / 2, -(1 + co), (1 + co) / 2, 1 + alpha, -2 * co, 1 - alpha};
            auto section = [&](const filterprobe::Signal &inL, const filterprobe::Signal &,
                               filterprobe::Signal &outL, filterprobe::Signal &outR) {
                // Starts at zero for each probe, so no ringing from the previous frequency enters
                // the measurement.
                float state[2] = {0, 0};
                outL.resize(inL.size());
                for (size_t n = 0; n < inL.size(); ++n)
                    outL[n] = followerBiquad(c, state, inL[n]);
                // The probe expects a stereo section, so the single filter's result is given on
                // both sides.
                outR = outL;
            };
            for (const double ratio : {0.25, 0.7, 1.0, 1.5, 4.0}) {
                const double f = f0 * ratio;
                // Leaves out points close to half the sample rate. The highest cutoff used, about
                // 4186 Hz at 75, reaches 16.7 kHz at ratio 4, so the limit only matters once
                // higher cutoffs are added.
                if (f > 0.45 * fs)
                    continue;
                const double measured = filterprobe::probeSine(section, fs, f, 0.1, 0.5, 0.25).gainDb();
                // The response of the float coefficients the section runs with, and of the exact design.
                const filterprobe::Biquad used{c[0], c[1], c[2], 1.0, c[3], c[4]};
                const double expected = filterprobe::toDb(std::abs(used.response(f, fs)));
                EXPECT_NEAR(measured, expected, 0.05) << "type " << type << " cut " << cut << " at " << f;
                // Single precision moves the lowest cutoffs' poles a little (cos w is within an ulp of 1).
                EXPECT_NEAR(expected, filterprobe::toDb(std::abs(ref.response(f, fs))), cut < 20 ? 0.6 : 0.05)
                    << "type " << type << " cut " << cut << " at " << f;
            }
        }
    }
}

// Full cutoff at 22.05 kHz pushes the filter to its frequency limit just below half the sample
// rate, and noise excites it over the whole band in both modes.
TEST(EnvelopeFollower, LowSampleRateStaysFinite) {
    for (const int type : {1, 2, 3}) {
        for (const int mode : {0, 1}) {
            FollowerRig f(22050.0f);
            f.rig.set(f.follower, "FTyp", float(type));
            f.rig.set(f.follower, "FCut", 100);
            f.rig.set(f.follower, "Mode", float(mode));
            std::mt19937 random(7);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            const auto out = f.run(1.0, [&](long) { return noise(random); });
            for (const float v : out)
                ASSERT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f) << type << " " << mode;
            EXPECT_TRUE(std::isfinite(f.data().inputMeter));
        }
    }
}

// Runs the same input as one call per block and as one call per chunk. State that was lost or
// stepped differently at a chunk border would show up in the output bits.
TEST(EnvelopeFollower, ChunkedCallsGiveTheBitsOfWholeBlocks) {
    // Levels that keep their value through the 0..1 envelope (low threshold), lose it now and then
    // (a quiet input near the threshold) and sit below the threshold's floor.
    const struct {
        int mode, type;
        float threshold, amplitude;
    } kCases[] = {{0, 0, -96, 0.5f}, {0, 0, -40, 0.1f}, {0, 0, -20, 0.5f}, {0, 0, -6, 0.5f},
                  {0, 2, -40, 0.1f}, {1, 0, -20, 0.5f}, {1, 3, -40, 0.1f}};
    for (const auto &c : kCases) {
        FollowerRig whole, chunked;
        for (FollowerRig *f : {&whole, &chunked}) {
            f->rig.set(f->follower, "Mode", float(c.mode));
            f->rig.set(f->follower, "FTyp", float(c.type));
            f->rig.set(f->follower, "Thrs", c.threshold);
            // With smoothing off and a short release the level keeps moving, so the chunk borders
            // fall on changing values.
            f->rig.set(f->follower, "Smth", 0);
            f->rig.set(f->follower, "Rel", 5);
        }
        std::mt19937 random(11);
        std::uniform_real_distribution<float> noise(-c.amplitude, c.amplitude);
        std::vector<float> input(kBlockSamples);
        // The noise is drawn once per block into a buffer that both rigs read. Their sample
        // indices start each block at a multiple of its length, so the remainder is the position
        // in the buffer.
        auto fromInput = [&](long n) { return input[size_t(n % kBlockSamples)]; };
        for (int b = 0; b < 400; ++b) {
            for (float &x : input)
                x = noise(random);
            const auto expected = whole.block(fromInput);
            const auto got = chunked.block(fromInput, true);
            // Comparing bits is stricter than comparing values: 0.0 and -0.0 are equal as floats
            // but differ here.
            for (int j = 0; j < kControlValuesPerBlock; ++j)
                ASSERT_EQ(std::bit_cast<uint32_t>(got[size_t(j)]),
                          std::bit_cast<uint32_t>(expected[size_t(j)]))
                    << "threshold " << c.threshold << " mode " << c.mode << " filter " << c.type << " block "
                    << b << " value " << j;
        }
    }
}

TEST(EnvelopeFollower, FilteredFollowerPassesItsBand) {
    // A low-pass at 55 Hz follows a 40 Hz tone and hardly sees one at 2 kHz.
    auto levelOf = [](double inHz) {
        // Each tone gets a new follower, so nothing is left over from the one before.
        FollowerRig f;
        f.rig.set(f.follower, "FTyp", 2);
        f.rig.set(f.follower, "FCut", 0);
        const auto out = f.run(
            1.0, [&](long n) { return float(0.5 * std::sin(2.0 * M_PI * inHz * double(n) / 48000.0)); });
        return out.back();
    };
    // An unfiltered sine of 0.5 would settle near 0.5 x 2 / pi = 0.32, and 40 Hz lies below the
    // cutoff. At 2 kHz a second-order low-pass leaves about (55 / 2000)^2, less than a thousandth.
    EXPECT_GT(levelOf(40.0), 0.2f);
    EXPECT_LT(levelOf(2000.0), 0.01f);
}

TEST(EnvelopeFollower, OneChannelVariantsFollowTheRms) {
    bench::ModuleBench rig(4);
    // The last argument of 0 picks the one-channel form, so only channel 0 is filled.
    auto *follower = new AM_EnvelopeFollower(nullptr, "EF: Mono", 0);
    rig.add(follower);
    rig.prepare(48000.0f, 0, 4);
    ScopedFlushDenormals flush;
    auto &data = *static_cast<EnvelopeFollowerData *>(follower->getData());
    rig.set(follower, "Atk", 0); // one step per control value: 1 % left after 0.35 ms of steps
    for (int b = 0; b < 40; ++b) {
        std::fill_n(rig.channel(0), kBlockSamples, 0.5f);
        rig.runBlock();
    }
    // R = sqrt(4 x 0.25 / 3).
    EXPECT_NEAR(rig.controlRow(data.outputRow)[15], std::sqrt(0.33333f), 1e-3);
}

} // namespace
