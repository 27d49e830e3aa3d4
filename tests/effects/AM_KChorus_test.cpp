#include "effects/AM_KChorus.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "EffectRig.h"
#include "foundation/KernelWidths.h"
#include "support/ImpulseResponse.h"

namespace {

using impulse::Complex;

struct ChorusRig : EffectRig {
    AM_KChorus *chorus = nullptr;
    explicit ChorusRig(float inRate = 44100.0f) { chorus = make<AM_KChorus>("ModFX1: ModFX1", inRate); }
    AM_KChorus::Lane &laneState() { return lane<AM_KChorus::Lane>(); }
};

// The output DC blocker out = o - o_previous + k out_previous, k = 1 - 126 / rate.
Complex dcBlocker(double inW, double inRate) {
    const double k = 1.0 - 126.0 / inRate;
    const Complex z1 = std::polar(1.0, -inW);
    return (1.0 - z1) / (1.0 - k * z1);
}

// One first-order all-pass (g + z^-1) / (1 + g z^-1) and its continuous phase.
Complex allpass(double inG, double inW) {
    const Complex z1 = std::polar(1.0, -inW);
    return (inG + z1) / (1.0 + inG * z1);
}
double allpassPhase(double inG, double inW) {
    return -inW + 2.0 * std::atan2(inG * std::sin(inW), 1.0 + inG * std::cos(inW));
}

// g of the phaser's stages for a sweep note (note 69 = 110 Hz).
double stageCoefficient(double inNote, double inRate) {
    const double w = 2.0 * M_PI * 110.0 * std::pow(2.0, (inNote - 69.0) / 12.0) / inRate;
    return std::tan(std::min(w, 0.999)) - 1.0;
}

} // namespace

TEST(KChorus, TableKeysNamesAndAddresses) {
    ChorusRig rig;
    AM_KChorus &c = *rig.chorus;
    const char *keys[] = {"Mode", "Cent", "Sped", "PhOff", "Dpth", "FeeB", "Mix", "LCut", "HCut",
                          "Quad", "Qphs", "Leq",  "Heq",   "Plot", "Q1",   "Q2",  "EQon"};
    for (int i = 0; i < AM_KChorus::kParams; ++i) {
        ASSERT_NE(c.getParamInfo(i), nullptr);
        EXPECT_STREQ(c.getParamInfo(i)->shortName, keys[i]);
        EXPECT_EQ(c.getParamValueAddress(i) == nullptr, i == 13) << keys[i];
    }
    EXPECT_EQ(c.getParamInfo(17), nullptr);
    const ValueNameList *names = nullptr;
    ASSERT_EQ(c.getValueNames(0, &names), 3);
    EXPECT_STREQ(names[2].name, "Phaser");
    EXPECT_EQ(c.getValueNames(1, &names), 0);
    EXPECT_EQ(c.plotData().curves, 2);
    EXPECT_NEAR(c.plotFrequencies()[0], 20.0f, 1e-3f);
    EXPECT_NEAR(c.plotFrequencies()[63], 20000.0f, 2.0f);
    EXPECT_EQ(rig.data<AM_KChorus::Data>().silenceHold, 300);
}

TEST(KChorus, AnImpulseArrivesAfterTheCentreDelay) {
    // Depth 0 holds the lines at c = Center x 0.08 + 2 ms; the kit's millisecond form reads one
    // sample early, so the peak lies within a sample of c x rate - 1.
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (float center : {0.0f, 50.0f, 100.0f}) {
            ChorusRig rig(rate);
            rig.set("Dpth", 0);
            rig.set("FeeB", 0);
            rig.set("Quad", 0);
            rig.set("Mix", 100);
            rig.set("EQon", 0);
            rig.set("Cent", center);
            const Signal out = rig.runLeft(impulseSignal(2048));
            const double expected = (center * 0.08 + 2.0) * 0.001 * rate;
            EXPECT_NEAR(refinedPeak(out, 1), expected - 1.0, 1.0) << "rate " << rate << " centre " << center;
        }
}

TEST(KChorus, TheDelaySwingsAtTheLfoRate) {
    for (float speed : {20.0f, 50.0f, 100.0f}) {
        ChorusRig rig;
        rig.set("Sped", speed);
        rig.set("Dpth", 50);
        const double period = 1.0 / (speed * 0.01 + 0.1);
        const int calls = int(3.6 * period * 44100.0 / 64.0);
        const Signal noise = noiseSignal(64);
        std::vector<float> delay;
        Signal outL, outR;
        for (int c = 0; c < calls; ++c) {
            rig.run(noise, noise, outL, outR);
            delay.push_back(rig.laneState().lines[0].delaySamples);
        }
        std::vector<size_t> minima;
        for (size_t i = 1; i + 1 < delay.size(); ++i)
            if (delay[i] < delay[i - 1] && delay[i] <= delay[i + 1])
                minima.push_back(i);
        ASSERT_GE(minima.size(), 3u) << speed;
        const double measured =
            double(minima.back() - minima.front()) / double(minima.size() - 1) * 64.0 / 44100.0;
        EXPECT_NEAR(measured, period, 0.02 * period) << "speed " << speed;
    }
}

TEST(KChorus, MixZeroWithoutEqIsTheDcBlockedInput) {
    ChorusRig rig;
    rig.set("Mix", 0);
    rig.set("EQon", 0);
    rig.set("FeeB", 60);
    const Signal left = noiseSignal(4096, 3), right = noiseSignal(4096, 4);
    Signal outL, outR;
    rig.run(left, right, outL, outR);
    const float k = 1.0f - 126.0f / 44100.0f;
    float lastL = 0, yL = 0, lastR = 0, yR = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        yL = left[i] - lastL + k * yL;
        lastL = left[i];
        yR = right[i] - lastR + k * yR;
        lastR = right[i];
        ASSERT_NEAR(outL[i], yL, 1e-6f) << i;
        ASSERT_NEAR(outR[i], yR, 1e-6f) << i;
    }
}

struct PhaserRig : ChorusRig {
    explicit PhaserRig(float inMix) {
        set("Mode", AM_KChorus::kPhaser);
        set("Dpth", 0);
        set("Mix", inMix);
        set("EQon", 0);
        set("Quad", 0);
        set("FeeB", 0);
        set("Cent", 50);
    }
    static constexpr double kNote = 50 * 0.8 + 60; // the sweep centre at Depth 0
};

TEST(KChorus, PhaserAtFullMixIsFourAllPassesBehindTheDcBlocker) {
    PhaserRig rig(100);
    const Signal h = rig.runLeft(impulseSignal(16384));
    const double g = stageCoefficient(PhaserRig::kNote, 44100.0);
    const std::vector<Complex> bins = impulse::spectrum(h);
    const double binWidth = 2.0 * M_PI / double(2 * (bins.size() - 1));
    double worstMagnitude = 0.0, worstPhase = 0.0;
    for (size_t k = 8; k < bins.size(); ++k) { // from about 20 Hz up
        const double w = binWidth * double(k);
        const Complex measured = bins[k] / dcBlocker(w, 44100.0);
        const Complex model = std::pow(allpass(g, w), 4);
        worstMagnitude = std::max(worstMagnitude, std::fabs(impulse::magnitudeDb(measured)));
        worstPhase =
            std::max(worstPhase, std::fabs(impulse::wrapPhase(std::arg(measured) - std::arg(model))));
    }
    EXPECT_LT(worstMagnitude, 0.05);
    EXPECT_LT(worstPhase, 0.01);
}

// The chain's feedback loop is four lossless all-passes: at full feedback either way an impulse
// must still die away (with a loop gain of exactly 1 it rings at its first level for ever).
TEST(KChorus, PhaserAtFullFeedbackStillDecays) {
    for (const float feedback : {100.0f, -100.0f}) {
        PhaserRig rig(100);
        rig.set("FeeB", feedback);
        const Signal h = rig.runLeft(impulseSignal(size_t(0.3 * 44100.0)));
        double early = 0.0, late = 0.0;
        for (size_t i = 0; i < 2205; ++i)
            early += double(h[i]) * h[i];
        for (size_t i = h.size() - 2205; i < h.size(); ++i)
            late += double(h[i]) * h[i];
        EXPECT_LT(10.0 * std::log10(late / early), -60.0) << "feedback " << feedback;
    }
}

TEST(KChorus, PhaserAtHalfMixNotchesWhereThePhaseTurnsByOddHalfCycles) {
    PhaserRig rig(50);
    const Signal h = rig.runLeft(impulseSignal(16384));
    const double g = stageCoefficient(PhaserRig::kNote, 44100.0);
    for (double target : {-M_PI, -3.0 * M_PI}) {
        double lo = 1e-6, hi = M_PI - 1e-6; // four stages fall from 0 to -4 pi
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (4.0 * allpassPhase(g, mid) > target ? lo : hi) = mid;
        }
        const double w = 0.5 * (lo + hi);
        const Complex measured = impulse::responseAt(h, w) / dcBlocker(w, 44100.0);
        EXPECT_LT(impulse::magnitudeDb(measured), -30.0) << "notch at " << w * 44100.0 / (2 * M_PI) << " Hz";
    }
}

TEST(KChorus, ModesOtherThanPhorusAndPhaserChorus) {
    ChorusRig rig;
    auto *data = &rig.data<AM_KChorus::Data>();
    for (int32_t mode : {-1, 0, 3, 77}) {
        data->mode = mode;
        EXPECT_EQ(rig.chorus->getProcessFunction(&rig.context()), &AM_KChorus::processChorus) << mode;
    }
    data->mode = 1;
    EXPECT_EQ(rig.chorus->getProcessFunction(&rig.context()), &AM_KChorus::processPhorus);
}

TEST(KChorus, EveryModeStaysFiniteUnderFullFeedbackAndFullScaleNoise) {
    for (int mode : {0, 1, 2})
        for (float feedback : {-100.0f, 100.0f}) {
            ChorusRig rig;
            rig.set("Mode", float(mode));
            rig.set("FeeB", feedback);
            rig.set("Quad", 100);
            rig.set("Dpth", 100);
            rig.set("Leq", 12);
            rig.set("Heq", 12);
            const Signal noise = noiseSignal(44100, 11, 1.0f);
            Signal outL, outR;
            rig.run(noise, noise, outL, outR, 48);
            for (size_t i = 0; i < outL.size(); ++i)
                ASSERT_TRUE(std::isfinite(outL[i]) && std::fabs(outL[i]) < 1e3f)
                    << "mode " << mode << " feedback " << feedback << " at " << i;
        }
}

// The silence hold counts chunks of 16 samples: 300 of them (4800 samples) shut the gate at calls of
// 16 and of 64 samples alike, once the output has gone quiet.
TEST(KChorus, TheSilenceHoldLastsAsManySamplesAtEveryCallSize) {
    for (int span : {16, 64}) {
        ChorusRig rig;
        Signal outL, outR;
        rig.run(noiseSignal(4096), noiseSignal(4096, 9), outL, outR, span);
        rig.runSilence(16384, span); // the output rings out within about 4000 samples, then 4800 more
        const int32_t shut = rig.laneState().silenceCount;
        EXPECT_GT(shut, 300) << span;
        rig.runSilence(1024, span);
        EXPECT_EQ(rig.laneState().silenceCount, shut) << "the gate is shut at calls of " << span;
    }
}

namespace kchorusrunaway {

// The phaser's bound on a runaway is the identity, bit for bit, up to its knee (0 dBFS) and soft
// above it, levelling off half a unit higher.
TEST(KChorus, RunawayLimitIsTheIdentityUpToItsKneeAndLevelsOffAbove) {
    const float knee = AM_KChorus::kRunawayKnee, top = knee + AM_KChorus::kRunawayRange;
    for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(knee); bits += 9973)
        for (const float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)})
            ASSERT_EQ(std::bit_cast<uint32_t>(AM_KChorus::limitRunaway(x)), std::bit_cast<uint32_t>(x)) << x;
    for (const float x : {0.0f, -0.0f, 1e-40f, knee, -knee})
        EXPECT_EQ(std::bit_cast<uint32_t>(AM_KChorus::limitRunaway(x)), std::bit_cast<uint32_t>(x)) << x;
    // Above: rising, with slope 1 at the knee, never past the top, flat from knee + 2 range.
    float previous = knee;
    for (float x = knee; x < 4.0f; x += 0.001f) {
        const float y = AM_KChorus::limitRunaway(x);
        EXPECT_GE(y, previous - 1e-6f) << x;
        EXPECT_LE(y, top) << x;
        EXPECT_EQ(AM_KChorus::limitRunaway(-x), -y) << x;
        previous = y;
    }
    EXPECT_NEAR(AM_KChorus::limitRunaway(knee + 0.01f), knee + 0.01f, 1e-4f);
    EXPECT_EQ(AM_KChorus::limitRunaway(knee + 2.0f * AM_KChorus::kRunawayRange), top);
    EXPECT_EQ(AM_KChorus::limitRunaway(1e30f), top);
}

// FNV-1a over the bits of both channels.
uint64_t fingerprint(const Signal &inL, const Signal &inR) {
    uint64_t h = 1469598103934665603ull;
    for (const Signal *channel : {&inL, &inR})
        for (float s : *channel) {
            h ^= std::bit_cast<uint32_t>(s);
            h *= 1099511628211ull;
        }
    return h;
}

// Ordinary playing never meets the bound: at full feedback either way, with and without the quad
// voices, the output is the unbounded phaser's to the bit (fingerprints taken before the bound).
TEST(KChorus, PhaserBelowTheKneeIsTheUnboundedPhaserToTheBit) {
    struct Case {
        float feedback, quad, mix, level;
        uint64_t expected;
    };
    const Case cases[] = {
        {100.0f, 100.0f, 100.0f, 0.02f, 0x48e564c6d8c03c52ull},
        {-100.0f, 100.0f, 100.0f, 0.02f, 0xc74f06e59bc1563eull},
        {100.0f, 0.0f, 50.0f, 0.05f, 0x42ffb015029b7fccull},
        {60.0f, 100.0f, 100.0f, 0.1f, 0xbd15deeaf48614f1ull},
        {0.0f, 100.0f, 100.0f, 0.45f, 0xccf2f9ab9139374bull},
    };
    for (const Case &c : cases) {
        ChorusRig rig;
        rig.set("Mode", AM_KChorus::kPhaser);
        rig.set("FeeB", c.feedback);
        rig.set("Quad", c.quad);
        rig.set("Mix", c.mix);
        rig.set("Dpth", 60);
        Signal left(22050), right(22050);
        uint32_t seed = 7;
        double phase = 0.0;
        for (size_t i = 0; i < left.size(); ++i) {
            phase += 2.0 * M_PI * (60.0 + 8000.0 * double(i) / double(left.size())) / 44100.0;
            seed = seed * 1664525u + 1013904223u;
            left[i] = c.level * float(std::sin(phase));
            right[i] = c.level * (float(seed >> 8) / float(1 << 24) - 0.5f);
        }
        Signal outL, outR;
        rig.run(left, right, outL, outR, 48);
        EXPECT_EQ(fingerprint(outL, outR), c.expected)
            << "feedback " << c.feedback << " quad " << c.quad << " mix " << c.mix << std::hex << " got 0x"
            << fingerprint(outL, outR);
    }
}

} // namespace kchorusrunaway

// --- the two compiled copies ----------------------------------------------------------------------

// The same bits from both copies (the AVX2 one only where the processor runs it) in chorus and
// phorus: feedback both ways, quad on and off, the network off, loud input, calls of 64, 48 and 16.
TEST(ChorusCopies, BothCopiesGiveTheSameBits) {
    ChorusRig first; // the set-up picks the copy the product runs
    const SimdWidth chosenAtSetUp = ChorusCopies::gWidths.width();
    const struct {
        int mode;
        float feedback, quad, depth, eq, level;
    } cases[] = {{AM_KChorus::kChorus, 60, 0, 50, 1, 0.5f},
                 {AM_KChorus::kChorus, -90, 100, 100, 1, 8.0f},
                 {AM_KChorus::kPhorus, 80, 50, 30, 1, 0.5f},
                 {AM_KChorus::kPhorus, -40, 100, 100, 0, 4.0f}};
    for (const auto &c : cases) {
        Signal out[2][2];
        for (SimdWidth copy : {SimdWidth::kSse2, SimdWidth::kAvx2}) {
            ChorusCopies::gWidths.use(copy);
            ChorusRig rig;
            rig.set("Mode", float(c.mode));
            rig.set("FeeB", c.feedback);
            rig.set("Quad", c.quad);
            rig.set("Dpth", c.depth);
            rig.set("Sped", 100);
            rig.set("EQon", c.eq);
            Signal left = noiseSignal(3072, 5, c.level), right = noiseSignal(3072, 6, c.level);
            Signal *o = out[copy == SimdWidth::kAvx2];
            rig.runSpans(left, right, {64, 48, 16}, o[0], o[1]);
        }
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_TRUE(sameBits(out[0][channel], out[1][channel]))
                << "mode " << c.mode << ", feedback " << c.feedback << ", channel " << channel;
    }
    ChorusCopies::gWidths.use(chosenAtSetUp);
}
