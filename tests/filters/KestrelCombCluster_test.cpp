// The Cluster grain players: the kernel driven alone with its own call context (grain lengths
// and passes from the period and rate, periods far outside the usual range), and the mode in the
// module (silence, the dry signal, finite output at low rates and extreme notes).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/AM_SharedRandom.h"
#include "KestrelCombRig.h"
#include "platform/FloatingPointMode.h"

using combtest::KestrelCombRig;
using filterprobe::Signal;

namespace {

// One grain over its own store, fed 16-sample calls of an input the test chooses.
struct GrainRig {
    std::vector<float> store = std::vector<float>(2048, 0.0f);
    CombGrain grain{};
    std::vector<float> left = std::vector<float>(64, 0.0f), right = std::vector<float>(64, 0.0f);
    std::vector<float> accLeft = std::vector<float>(64, 0.0f), accRight = std::vector<float>(64, 0.0f);
    float period, rate;

    GrainRig(float inPeriod, float inRate) : period(inPeriod), rate(inRate) {
        grain.store = store.data();
        grain.capacity = kCombGrainCapacity;
        for (size_t i = 0; i < left.size(); ++i) {
            left[i] = std::sin(0.3f * float(i)) * 0.5f;
            right[i] = std::cos(0.17f * float(i)) * 0.25f;
        }
    }
    void call(int inSamples = 16) {
        std::fill(accLeft.begin(), accLeft.end(), 0.0f);
        std::fill(accRight.begin(), accRight.end(), 0.0f);
        const CombGrainCall c{left.data(), right.data(), accLeft.data(), accRight.data(), inSamples,
                              period,      rate};
        AM_KestrelComb::runGrain(grain, c);
    }
};

// The length the first call chooses: the period times 0.9 .. 1.15, doubled up to 16 or halved
// down to the capacity.
TEST(KestrelCombGrain, LengthsFromThePeriod) {
    const struct {
        float period;
        int low, high;
        std::vector<int> allowed;
    } cases[] = {
        {5.0f, 16, 20, {16, 20}},
        {3000.0f, 1350, 1725, {}},
        {300.0f, 270, 345, {}},
    };
    for (const auto &c : cases) {
        for (int trial = 0; trial < 200; ++trial) {
            GrainRig rig(c.period, 44100.0f);
            rig.call();
            ASSERT_NE(rig.grain.state, CombGrainState::kWaiting);
            EXPECT_GE(rig.grain.length, c.low) << c.period;
            EXPECT_LE(rig.grain.length, c.high) << c.period;
            if (!c.allowed.empty()) {
                EXPECT_TRUE(rig.grain.length == c.allowed[0] || rig.grain.length == c.allowed[1])
                    << rig.grain.length;
            }
        }
    }
}

// (0.1 .. 0.4 s) / length passes, plus the current one: at 44.1 kHz, about 1000 samples give
// 5 to 18 passes.
TEST(KestrelCombGrain, PassesFromTheRate) {
    int fewest = 1000, most = 0;
    for (int trial = 0; trial < 400; ++trial) {
        GrainRig rig(1000.0f / 1.025f, 44100.0f);
        rig.call();
        const int length = rig.grain.length;
        const int passes = rig.grain.repeats;
        EXPECT_GE(passes, 4410 / length + 1) << length;
        EXPECT_LE(passes, 17640 / length + 1) << length;
        EXPECT_FLOAT_EQ(rig.grain.envelopeStep, 2.0f / float((passes - 1) * length));
        if (length >= 980 && length <= 1020)
            fewest = std::min(fewest, passes), most = std::max(most, passes);
    }
    EXPECT_GE(fewest, 5);
    EXPECT_LE(most, 18);
}

// A grain records, plays under its triangle and waits again; from any period, even not a number,
// at low rates with long grains (no pass count of 0), it finishes with finite output.
TEST(KestrelCombGrain, EveryPeriodFinishes) {
    const struct {
        float period, rate;
    } cases[] = {{0.5f, 44100},  {1e9f, 44100},    {NAN, 44100},    {INFINITY, 48000},
                 {-3.0f, 48000}, {2000.0f, 22050}, {2000.0f, 8000}, {4000.0f, 11025}};
    for (const auto &c : cases) {
        GrainRig rig(c.period, c.rate);
        bool played = false, waitedAgain = false;
        double peak = 0.0;
        for (int call = 0; call < 40000 && !waitedAgain; ++call) {
            rig.call();
            if (rig.grain.state >= CombGrainState::kAttack)
                played = true;
            if (played && rig.grain.state == CombGrainState::kWaiting)
                waitedAgain = true;
            ASSERT_GE(rig.grain.length, 16) << c.period << " " << c.rate;
            ASSERT_LE(rig.grain.length, 2047) << c.period << " " << c.rate;
            for (int i = 0; i < 16; ++i) {
                ASSERT_TRUE(std::isfinite(rig.accLeft[i]) && std::isfinite(rig.accRight[i]))
                    << c.period << " " << c.rate;
                peak = std::max(peak, double(std::fabs(rig.accLeft[i])));
            }
        }
        EXPECT_TRUE(played) << c.period << " " << c.rate;
        EXPECT_TRUE(waitedAgain) << c.period << " " << c.rate;
        EXPECT_LT(peak, 50.0);
    }
}

// A recorded period is scaled to a mean square of about 1 and replayed at its own pitch.
TEST(KestrelCombGrain, RecordingIsNormalised) {
    GrainRig rig(200.0f, 48000.0f);
    for (int call = 0; call < 40 && rig.grain.state != CombGrainState::kAttack; ++call)
        rig.call();
    ASSERT_EQ(rig.grain.state, CombGrainState::kAttack);
    const int length = rig.grain.length;
    double square = 0.0, sum = 0.0;
    for (int i = 0; i < length; ++i)
        square += double(rig.store[size_t(i)]) * rig.store[size_t(i)], sum += rig.store[size_t(i)];
    const double mean = sum / length;
    // (x + mean) / rms: the spread around the mean is the input's, over its rms.
    EXPECT_NEAR((square / length - mean * mean) * double(length) / double(length - 1), 1.0, 0.15);
    EXPECT_NEAR(rig.grain.gainLeft * rig.grain.gainLeft + rig.grain.gainRight * rig.grain.gainRight, 1.0,
                1e-5);
}

TEST(KestrelCombGrain, SilenceIsNotPlayed) {
    GrainRig rig(100.0f, 48000.0f);
    std::fill(rig.left.begin(), rig.left.end(), 0.0f);
    std::fill(rig.right.begin(), rig.right.end(), 0.0f);
    for (int call = 0; call < 2000; ++call) {
        rig.call();
        ASSERT_LT(rig.grain.state, CombGrainState::kAttack);
        if (rig.grain.state == CombGrainState::kWaiting) {
            EXPECT_GE(rig.grain.position, 20 - 16 * 7);
            EXPECT_LE(rig.grain.position, 99);
        }
    }
}

// --- the mode in the module ---------------------------------------------------------------------

TEST(KestrelCombCluster, SilentInputGivesTheDrySignalAlone) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig(48000.0f, 5);
    rig.set("Dry", 70);
    Signal left, right;
    rig.run(48000, left, right);
    EXPECT_EQ(filterprobe::measureBounds(left).peak, 0.0);
    EXPECT_EQ(filterprobe::measureBounds(right).peak, 0.0);
    // Input that falls silent: once the grains have played out, only the dry part remains.
    const Signal noise = filterprobe::stressSignal(filterprobe::Stress::kNoise, 9600, 48000.0);
    Signal in(48000 * 2, 0.0f);
    std::copy(noise.begin(), noise.end(), in.begin());
    rig.process(in, in, left, right);
    EXPECT_GT(filterprobe::measureBounds(left, 0, 9600).peak, 0.5);
    EXPECT_EQ(filterprobe::measureBounds(left, 48000 + 9600).peak, 0.0);
}

TEST(KestrelCombCluster, GrainsReplayTheNotePeriod) {
    ScopedFlushDenormals flush;
    const float rate = 48000.0f;
    KestrelCombRig rig(rate, 5);
    rig.set("Tune", 12);
    const double f = combtest::noteHz(88.0);
    Signal in(static_cast<size_t>(rate)), left, right;
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = float(0.3 * std::sin(2.0 * M_PI * 440.0 * double(n) / rate));
    rig.process(in, in, left, right);
    // Every grain is one period of the note, 0.9 to 1.15 of it: the output repeats near it.
    const double period = combtest::periodOf(left, in.size() / 4, rate / f);
    EXPECT_GT(period, 0.85 * rate / f);
    EXPECT_LT(period, 1.2 * rate / f);
    EXPECT_TRUE(filterprobe::measureBounds(left).finite);
}

TEST(KestrelCombCluster, AVoiceStartClearsTheStoresNotTheGrains) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig(48000.0f, 5);
    const Signal noise = filterprobe::stressSignal(filterprobe::Stress::kNoise, 4800, 48000.0);
    Signal left, right;
    rig.process(noise, noise, left, right);
    int states[4];
    for (int k = 0; k < 4; ++k)
        states[k] = rig.voice().grain[k].state;
    rig.startVoice();
    std::fill_n(rig.in(0), 2 * kBlockSamples, 0.0f);
    rig.call(0, 1);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(rig.voice().grain[k].state == states[k] || rig.voice().grain[k].state != 1) << k;
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(rig.out(0)[s], 0.0f) << s; // cleared stores play silence
}

} // namespace
