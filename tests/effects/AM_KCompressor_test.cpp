/*
 * Drives the compressor through a rig with signals of constant magnitude and compares the settled
 * output, follower and meters with values computed from closed formulas. The helpers at the top
 * restate the gain law (soft knee, slope, make-up), so a test can divide the make-up out of an
 * output sample and turn the remaining gain back into decibels of reduction. State persists in the
 * lane from one run to the next: several tests first settle or excite the rig and then measure the
 * following run, so the order of the runs matters. Other tests write lane or data fields directly
 * to reach a state or a type at once.
 */
#include "effects/AM_KCompressor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "EffectRig.h"
#include "support/AudioThreadGuard.h"

namespace {

// Sets the type right after construction, so a test starts from the parameter defaults of that
// type. With inSeparate false the effect works in place on its buffers.
struct CompressorRig : EffectRig {
    AM_KCompressor *comp = nullptr;
    explicit CompressorRig(int inType, bool inSeparate = true) {
        comp = make<AM_KCompressor>("Comp1: Compressor1", 44100.0f, inSeparate);
        set("Type", float(inType));
    }
    AM_KCompressor::Lane &laneState() { return lane<AM_KCompressor::Lane>(); }
    float outMeter() { return data<AM_KCompressor::Data>().outMeter; }
    float inMeter() { return data<AM_KCompressor::Data>().inMeter; }
};

// A signal of constant magnitude: +a, -a, +a, ... on both channels.
Signal alternating(size_t inLength, double inAmplitude) {
    // The sign flips at each sample while the magnitude stays put, so a level follower sees no
    // ripple and settles on one value. The last sample of an even length is negative, which is why
    // the tests take its fabs.
    Signal x(inLength);
    for (size_t i = 0; i < inLength; ++i)
        x[i] = float(i % 2 ? -inAmplitude : inAmplitude);
    return x;
}

// The 12 dB soft knee: r = slope (L - T + 6)^2 / 24 inside |L - T| <= 6, slope (L - T) above.
double kneeReduction(double inLevel, double inKnee, double inSlope) {
    // The two branches meet at the upper edge: 6 above the knee the square gives 144 / 24 = 6
    // times the slope, the same as the straight line. At the knee itself the reduction is already
    // 36 / 24 = 1.5 times the slope.
    if (inLevel > inKnee + 6.0)
        return (inLevel - inKnee) * inSlope;
    if (inLevel > inKnee - 6.0)
        return inSlope * (inLevel - inKnee + 6.0) * (inLevel - inKnee + 6.0) / 24.0;
    return 0.0;
}

double slopeOf(double inCompression) {
    // Each 10 units of compression halve the remaining output slope: 10 gives 0.5 and 50 gives
    // 0.96875. The formula would stop at about 0.999 for 100, so the top value is set to a full 1
    // as a special case.
    return inCompression == 100.0 ? 1.0 : 1.0 - std::pow(2.0, -inCompression / 10.0);
}

// Decibels as the engine's gain law reads them: gain = 2^(-r x 0.16562499).
double reductionOfGain(double inGain) {
    // The constant is the inverse of 6.0377364, so these decibels count about 6.038 per doubling
    // instead of 6.0206. Test levels must be built with the same figure to agree.
    return -std::log2(inGain) / 0.16562499;
}

// Make-up gain of smooth and strong, with the presets' 10^(x / 40) scaling.
double makeUpGain(double inOutput, double inKnee, double inSlope) {
    // Dividing by 40 instead of 20 makes up half the decibels: a knee of -26 with slope 1 and no
    // output offset gives 10^0.65, about 4.47 or 13 dB.
    return std::pow(10.0, (inOutput - inKnee * inSlope) * 0.025);
}

// Samples until the follower, sampled every 16 samples, is within 1 % of a step's change; the
// step is to a constant magnitude inTo, the end value is where the follower settles.
double settlingSamples(CompressorRig &ioRig, double inTo, double inExpectedMs) {
    // Read before the first call, so the caller must have settled the rig at the starting level
    // beforehand.
    const double from = ioRig.laneState().envelope;
    const Signal to = alternating(16, inTo);
    Signal outL, outR;
    std::vector<double> envelope;
    // Six times the expected 99 % time lets an exponential come within about 1e-12 of its goal, so
    // the last value can serve as the end. An expected 7.001 ms gives 115 + 64 = 179 calls.
    const int calls = int(inExpectedMs * 44.1 * 6.0 / 16.0) + 64;
    for (int call = 0; call < calls; ++call) {
        ioRig.run(to, to, outL, outR, 16);
        envelope.push_back(ioRig.laneState().envelope);
    }
    const double end = envelope.back();
    double previousRemaining = 1.0;
    for (size_t i = 0; i < envelope.size(); ++i) {
        const double remaining = std::fabs(envelope[i] - end) / std::fabs(from - end);
        if (remaining <= 0.01) {
            // The follower is exponential: interpolate the crossing in the logarithm.
            const double a = std::log(previousRemaining), b = std::log(remaining);
            // Entry i is taken after 16 (i + 1) samples and the one before it after 16 i, so the
            // crossing is counted from 16 i. The initial previousRemaining of 1 stands for time
            // zero.
            return 16.0 * double(i) + 16.0 * (std::log(0.01) - a) / (b - a);
        }
        previousRemaining = remaining;
    }
    // Reached when no entry passes the comparison, for example when start and end are equal and
    // the division gives no usable number.
    return -1.0;
}

} // namespace

TEST(KCompressor, StrongSettlesOnTheSoftKnee) {
    const double threshold = -20.0, knee = threshold - 6.0;
    for (double compression : {1.0, 50.0, 100.0})
        for (double offset : {-10.0, -5.0, -2.0, 0.0, 3.0, 5.5, 8.0, 20.0}) {
            CompressorRig rig(AM_KCompressor::kStrong);
            rig.set("Rat", float(compression));
            rig.set("Thres", float(threshold));
            // The offsets cover all three parts of the curve: -10 lies below the soft region, -5
            // to 5.5 inside it, 8 and 20 above.
            const double level = knee + offset, amplitude = std::pow(2.0, level / 6.0377364);
            const Signal x = alternating(44160, amplitude); // whole calls: the last one ends on the signal
            Signal outL, outR;
            rig.run(x, x, outL, outR);
            const double slope = slopeOf(compression);
            const double gain = std::fabs(outL.back()) / amplitude / makeUpGain(0.0, knee, slope);
            EXPECT_NEAR(reductionOfGain(gain), kneeReduction(level, knee, slope), 0.1)
                << "compression " << compression << " level " << level;
            EXPECT_NEAR(rig.outMeter(), std::min(kneeReduction(level, knee, slope), 36.0), 0.1);
        }
}

TEST(KCompressor, SmoothSettlesOnTheFixedPointOfItsOwnOutput) {
    // The detector hears the compressed signal: envelope E = 0.7 sqrt(2) a g(E) for a pair of
    // constant magnitude a; solved here by bisection on the level.
    const double threshold = -30.0, knee = threshold - 6.0;
    for (double compression : {20.0, 60.0, 100.0})
        for (double inputDb : {-40.0, -30.0, -20.0, -6.0}) {
            CompressorRig rig(AM_KCompressor::kSmooth);
            rig.set("Rat", float(compression));
            rig.set("Thres", float(threshold));
            const double slope = slopeOf(compression), amplitude = std::pow(2.0, inputDb / 6.0377364);
            auto gainAt = [&](double inEnvelope) {
                return std::pow(2.0,
                                -kneeReduction(6.0377364 * std::log2(inEnvelope), knee, slope) * 0.16562499);
            };
            // The root lies below the amplitude, because 0.7 sqrt(2) is about 0.99 and the gain is
            // at most 1. The gain falls as the envelope rises, so there is a single crossing, and
            // the geometric mean halves the interval in decibels.
            double lo = 1e-9, hi = amplitude;
            for (int i = 0; i < 200; ++i) {
                const double mid = std::sqrt(lo * hi);
                (mid < 0.7 * std::sqrt(2.0) * amplitude * gainAt(mid) ? lo : hi) = mid;
            }
            const double expectedGain = gainAt(lo);
            const Signal x = alternating(88192, amplitude);
            Signal outL, outR;
            rig.run(x, x, outL, outR);
            const double gain = std::fabs(outL.back()) / amplitude / makeUpGain(0.0, knee, slope);
            EXPECT_NEAR(20.0 * std::log10(gain / expectedGain), 0.0, 0.1)
                << "compression " << compression << " input " << inputDb;
        }
}

TEST(KCompressor, AttackAndReleaseCoverNinetyNinePercentInTheirTimes) {
    struct Case {
        int type;
        float attack, release;
    };
    for (const Case c : {Case{AM_KCompressor::kStrong, 30, 50}, Case{AM_KCompressor::kStrong, 60, 20},
                         Case{AM_KCompressor::kEco, 30, 50}, Case{AM_KCompressor::kEco, 5, 80}}) {
        CompressorRig rig(c.type);
        rig.set("Att", c.attack);
        rig.set("Rel", c.release);
        rig.set("Rat", 100);
        rig.set("Thres", -96);
        auto ms = [&](float inValue) {
            // Eco's times are linear, the other law is exponential: 30 means 31 ms in eco but 8 -
            // 0.999 = 7.001 ms in strong.
            return c.type == AM_KCompressor::kEco ? inValue + 1.0 : std::pow(2.0, inValue / 10.0) - 0.999;
        };
        const double low = 0.05, high = 0.8;
        const Signal settle = alternating(44100, low);
        Signal outL, outR;
        rig.run(settle, settle, outL, outR);
        // The release is measured from the state the attack run leaves behind, so these two must
        // stay in this order. The fixed 0.4 ms of tolerance is slightly more than one 16-sample
        // step (0.36 ms).
        const double up = settlingSamples(rig, high, ms(c.attack));
        EXPECT_NEAR(up / 44.1, ms(c.attack), 0.02 * ms(c.attack) + 0.4) << "attack " << c.attack;
        const double down = settlingSamples(rig, low, ms(c.release));
        EXPECT_NEAR(down / 44.1, ms(c.release), 0.02 * ms(c.release) + 0.4) << "release " << c.release;
    }
}

TEST(KCompressor, IdleStatesGoQuietThenIdleAndWakeOnInput) {
    CompressorRig rig(AM_KCompressor::kStrong);
    const Signal loud = alternating(64, 0.5), quiet(64, 0.0f);
    Signal outL, outR;
    rig.run(loud, loud, outL, outR);
    EXPECT_EQ(rig.laneState().idleState, AM_KCompressor::kActive);
    rig.run(quiet, quiet, outL, outR);
    EXPECT_EQ(rig.laneState().idleState, AM_KCompressor::kInputSilent);
    int calls = 0;
    // The cap on calls turns a follower that does not decay into a failed expectation below
    // instead of an endless loop.
    while (rig.laneState().idleState != AM_KCompressor::kIdle && calls < 10000) {
        rig.run(quiet, quiet, outL, outR);
        ++calls;
    }
    EXPECT_EQ(rig.laneState().idleState, AM_KCompressor::kIdle);
    EXPECT_LE(rig.laneState().envelope, 2e-10f);
    rig.run(loud, loud, outL, outR);
    EXPECT_EQ(rig.laneState().idleState, AM_KCompressor::kActive);
    // Waking must take effect within the very call that brings the input, not in the next one.
    EXPECT_NE(outL[10], 0.0f);
}

TEST(KCompressor, AnIdleInPlaceCompressorLeavesTheBuffersAlone) {
    CompressorRig rig(AM_KCompressor::kSmooth, false);
    rig.laneState().idleState = AM_KCompressor::kIdle;
    rig.laneState().resetFlag = 0;
    const Signal tiny(64, 1e-8f); // quiet, yet not zero
    Signal outL, outR;
    rig.run(tiny, tiny, outL, outR);
    // The comparison is exact, and the input is not zero, so a cleared buffer would fail here.
    EXPECT_EQ(outL, tiny);
    EXPECT_EQ(outR, tiny);
}

TEST(KCompressor, MoreThan120DbOfReductionMutesAndShows36) {
    CompressorRig rig(AM_KCompressor::kStrong);
    rig.set("Rat", 100);
    rig.set("Thres", -96);
    rig.set("Input", 24);
    // The input gain is 10^0.6, about 3.98, so the peak is about 31.8 or 30 dB. The knee sits at
    // -96 - 6 = -102, which with slope 1 asks for about 132 dB of reduction, past the 120 dB
    // limit.
    const Signal x = alternating(4410, 8.0); // 24 x 0.025 decades of gain: level about 30 dB
    Signal outL, outR;
    rig.run(x, x, outL, outR);
    EXPECT_EQ(outL.back(), 0.0f);
    EXPECT_EQ(rig.outMeter(), 36.0f);
    EXPECT_EQ(rig.inMeter(), 12.0f) << "the input meter stops at its top";
}

TEST(KCompressor, ANotANumberInputDoesNotLeaveTheGainStuck) {
    for (int type : {0, 1, 2}) {
        CompressorRig rig(type);
        Signal bad = alternating(64, 0.5);
        // A recursive follower that took this sample in would stay not-a-number for good, so the
        // second, ordinary signal shows whether it recovers.
        bad[5] = std::nanf("");
        Signal outL, outR;
        rig.run(bad, bad, outL, outR);
        const Signal x = alternating(4410, 0.01);
        rig.run(x, x, outL, outR);
        EXPECT_TRUE(std::isfinite(outL.back()) && outL.back() != 0.0f) << type;
        EXPECT_TRUE(std::isfinite(rig.laneState().envelope));
    }
}

TEST(KCompressor, TypesChooseTheirProcessFunctionsAndAnOptionShiftsThePairs) {
    CompressorRig rig(AM_KCompressor::kSmooth);
    auto &data = rig.data<AM_KCompressor::Data>();
    EXPECT_EQ(rig.comp->getProcessFunction(&rig.context()), &AM_KCompressor::processSmooth);
    data.type = 2;
    EXPECT_EQ(rig.comp->getProcessFunction(&rig.context()), &AM_KCompressor::processStrong);
    // Values outside the known types, negative or too large, fall back to eco like 0 does.
    for (int32_t type : {0, -3, 9}) {
        data.type = type;
        EXPECT_EQ(rig.comp->getProcessFunction(&rig.context()), &AM_KCompressor::processEco);
    }
    rig.comp->setOption(1);
    EXPECT_EQ(data.channelOffset, 0) << "the option reaches the data block at the next reset";
    rig.comp->reset(&rig.context());
    EXPECT_EQ(data.channelOffset, 1);
    const ValueNameList *names = nullptr;
    ASSERT_EQ(rig.comp->getValueNames(0, &names), 3);
    EXPECT_STREQ(names[0].name, "Eco");
    EXPECT_STREQ(names[1].name, "smooth");
}

// The input meter shows the last call's peak after the input gain (10^(Input / 40)) in decibels,
// within its -96..12 range, for every type and also in place (the output over the input).
namespace {
struct InMeterCase {
    double amplitude, input, wantDb;
};
} // namespace

TEST(KCompressor, TheInputMeterShowsThePeakAfterTheInputGain) {
    // The input gain counts half its number in decibels: 0.1 with Input 20 is -20 + 10 = -10. The
    // case of 2.0 with 20 would reach about 16 and stops at 12, while 1e-6 (-120) and zero both
    // rest on the floor of -96.
    const InMeterCase cases[] = {
        {1.0, 0.0, 0.0},   {0.5, 0.0, -6.0206}, {0.1, 20.0, -20.0 + 10.0}, {0.25, -24.0, -12.0412 - 12.0},
        {2.0, 20.0, 12.0}, {1e-6, 0.0, -96.0},  {0.0, 0.0, -96.0},
    };
    // Without a working allocation watch, the check on the session below would pass without
    // proving anything.
    ASSERT_TRUE(rtguard::seesAllocations());
    for (int type : {AM_KCompressor::kEco, AM_KCompressor::kSmooth, AM_KCompressor::kStrong})
        for (bool separate : {true, false})
            for (const InMeterCase &c : cases) {
                CompressorRig rig(type, separate);
                rig.set("Input", float(c.input));
                // Louder first: the meter follows the last call, not the loudest.
                const Signal loud = alternating(64, 0.9), x = alternating(64, c.amplitude);
                Signal outL, outR;
                rig.run(loud, loud, outL, outR);
                rtguard::Session session;
                {
                    // The guarded scope holds just the second run: the rig and signals are built
                    // outside it, and the loud run has already filled outL and outR at the same
                    // length.
                    rtguard::AudioThreadScope audio;
                    rig.run(x, x, outL, outR);
                }
                EXPECT_TRUE(session.take().clean()) << "the meter allocates, frees or waits";
                EXPECT_NEAR(rig.inMeter(), c.wantDb, 0.01)
                    << "type " << type << (separate ? "" : " in place") << " amplitude " << c.amplitude
                    << " input " << c.input;
            }
}
