// The ring modulator: its record, the half-band response against the all-pass pair in double, the
// product's level and folding, steady values, sleep and wake, and the side-chain choice.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "ModuleRig.h"
#include "sources/AM_KRingMod.h"

namespace {

using RingRig = rig::ModuleRig<AM_KRingMod>;

// A ring modulator with its side chain on channels 4/5.
struct SideRig : RingRig {
    SideRig() : RingRig(44100.0f, "Ring1: RingModulator1") { module->setSideChain(4); }
};

// The half-band low-pass H(z) = 0.5 (A0(z^2) + z^-1 A1(z^2)), each path two all-passes
// (a + z^-1) / (1 + a z^-1), in double.
std::complex<double> halfBand(std::complex<double> z) {
    const double *c = nullptr;
    static const double kC[4] = {AM_KRingMod::kCoefficients[0], AM_KRingMod::kCoefficients[1],
                                 AM_KRingMod::kCoefficients[2], AM_KRingMod::kCoefficients[3]};
    c = kC;
    const auto allpass = [](double a, std::complex<double> w) { return (a + 1.0 / w) / (1.0 + a / w); };
    const std::complex<double> z2 = z * z;
    return 0.5 * (allpass(c[0], z2) * allpass(c[2], z2) + allpass(c[1], z2) * allpass(c[3], z2) / z);
}

// Gain from input to output at f with a steady side chain of 1: the doubled-rate product
// filtered twice by H and taken back, with the folded image at fs - f included.
double expectedGain(double inFrequency, double inRate) {
    const std::complex<double> w = std::polar(1.0, std::numbers::pi * inFrequency / inRate);
    const auto h = halfBand(w), image = halfBand(-w);
    return std::abs(0.5 * (h * h + image * image));
}

} // namespace

TEST(KRingMod, RecordHasNoParametersAndTwoChannels) {
    AM_KRingMod ring(nullptr, "Ring1: RingModulator1", 2);
    EXPECT_EQ(ring.getNumParams(), 0);
    EXPECT_EQ(ring.getNumChannels(), 2);
    EXPECT_EQ(ring.typeFlags & 0x40050, 0x40050);
    EXPECT_EQ(ring.getParamInfo(0), nullptr);
    AM_KRingMod shared(nullptr, "Ring3: RingModulator3", 2, false);
    EXPECT_EQ(shared.typeFlags & AM_Type_PerVoice, 0);
}

TEST(KRingMod, HalfBandStepMatchesItsTransferFunction) {
    // Impulse response of the scalar step against the inverse transform of H in double.
    HalfBandState state{};
    std::vector<double> impulse;
    for (int n = 0; n < 256; ++n)
        impulse.push_back(AM_KRingMod::halfBandStep(state, n == 0 ? 1.0f : 0.0f));
    for (double f : {0.0, 0.1, 0.2, 0.25, 0.3, 0.45}) {
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < impulse.size(); ++n)
            sum += impulse[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * double(n));
        EXPECT_NEAR(std::abs(sum), std::abs(halfBand(std::polar(1.0, 2.0 * std::numbers::pi * f))), 1e-5)
            << f;
    }
    EXPECT_NEAR(std::abs(halfBand(std::polar(1.0, std::numbers::pi / 2))), std::sqrt(0.5), 1e-6);
    EXPECT_LT(rig::decibels(std::abs(halfBand(std::polar(1.0, 2.0 * std::numbers::pi * 0.28)))), -53.0);
}

TEST(KRingMod, PassBandFollowsTheHalfBandPair) {
    // Published band: -6.02 dB up to 20 kHz at 44.1 kHz; near the top the folded image counts too.
    for (double f : {1000.0, 10000.0, 20000.0, 21000.0, 22000.0}) {
        SideRig r;
        std::vector<float> out;
        const double rate = r.rate();
        r.play(
            16384,
            [&](int n, float &l, float &rr, float &sl, float &sr) {
                l = rr = 0.5f * float(std::sin(2.0 * std::numbers::pi * f * n / rate));
                sl = sr = 1.0f;
            },
            &out);
        const double measured = std::abs(rig::toneAt(out, 4096, 12288, f, rate)) / 0.5;
        EXPECT_NEAR(rig::decibels(measured), rig::decibels(expectedGain(f, rate)), 0.05) << f;
        if (f <= 20000.0) {
            EXPECT_NEAR(rig::decibels(measured), -6.02, 0.01) << f;
        }
    }
}

TEST(KRingMod, SteadyProductsSettleToHalf) {
    for (float side : {1.0f, -1.0f}) {
        SideRig r;
        std::vector<float> left, right;
        r.play(
            2048, [&](int, float &l, float &rr, float &sl, float &sr) { l = rr = 1.0f, sl = sr = side; },
            &left, &right);
        EXPECT_NEAR(left.back(), 0.5f * side, 1e-6f);
        EXPECT_NEAR(right.back(), 0.5f * side, 1e-6f);
    }
}

TEST(KRingMod, DifferenceToneWithTheSumFarBelow) {
    SideRig r;
    std::vector<float> out;
    const double rate = r.rate();
    r.play(
        32768,
        [&](int n, float &l, float &rr, float &sl, float &sr) {
            l = rr = 0.5f * float(std::sin(2.0 * std::numbers::pi * 15000.0 * n / rate));
            sl = sr = 0.5f * float(std::sin(2.0 * std::numbers::pi * 14000.0 * n / rate));
        },
        &out);
    const double difference = std::abs(rig::toneAt(out, 8192, 24576, 1000.0, rate));
    const double folded = std::abs(rig::toneAt(out, 8192, 24576, rate - 29000.0, rate));
    EXPECT_NEAR(difference, 0.0625, 0.0625 * 0.003);
    EXPECT_LT(rig::decibels(folded / difference), -50.0);
}

TEST(KRingMod, SleepsOnSilenceAndWakesOnSignal) {
    SideRig r;
    std::vector<float> out;
    // Silent side chain: asleep after the first call, zeros however loud the input.
    r.play(
        1024,
        [](int n, float &l, float &rr, float &sl, float &sr) {
            l = rr = (n % 7) * 0.1f;
            sl = sr = 0.0f;
        },
        &out);
    EXPECT_EQ(r.module->ringVoice(0)->asleep, 1);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
    // Anti-phase stereo with a mono side chain wakes it and keeps it sounding.
    out.clear();
    r.play(
        4096,
        [](int n, float &l, float &rr, float &sl, float &sr) {
            l = 0.5f * std::sin(0.05f * n);
            rr = -l;
            sl = sr = 1.0f;
        },
        &out);
    EXPECT_EQ(r.module->ringVoice(0)->asleep, 0);
    float peak = 0.0f;
    for (size_t n = 2048; n < out.size(); ++n)
        peak = std::max(peak, std::fabs(out[n]));
    EXPECT_GT(peak, 0.2f);
}

TEST(KRingMod, SideChainIsChannelZeroUntilChosen) {
    RingRig r(44100.0f, "Ring1: RingModulator1");
    EXPECT_EQ(r.module->ringData()->sideChainChannel, 0);
    // In place on channels 2/3 with the side chain on 0/1 (the default).
    r.entry.inputChannel = r.entry.outputChannel = 2;
    for (int b = 0; b < 32; ++b) {
        for (int j = 0; j < 64; ++j) {
            r.channel(0)[j] = r.channel(1)[j] = -1.0f;
            r.channel(2)[j] = r.channel(3)[j] = 1.0f;
        }
        r.runBlock();
    }
    EXPECT_NEAR(r.channel(2)[63], -0.5f, 1e-3f);
    r.module->setSideChain(4);
    EXPECT_EQ(r.module->ringData()->sideChainChannel, 4);
    r.module->initData(&r.bench.context());
    EXPECT_EQ(r.module->ringData()->sideChainChannel, 0);
    EXPECT_EQ(r.module->ringVoice(0)->clearRequest, 1);
}

TEST(KRingMod, OtherChannelCountsNeverCompute) {
    RingRig r(44100.0f, "Ring1: RingModulator1", 3);
    r.module->setSideChain(4);
    std::vector<float> out;
    for (int j = 0; j < 64; ++j)
        r.channel(2)[j] = r.channel(3)[j] = 7.0f;
    r.play(
        64, [](int, float &l, float &rr, float &sl, float &sr) { l = rr = sl = sr = 1.0f; }, &out);
    EXPECT_EQ(out.back(), 7.0f); // untouched, then asleep
    EXPECT_EQ(r.module->ringVoice(0)->asleep, 1);
    out.clear();
    r.play(
        64, [](int, float &l, float &rr, float &sl, float &sr) { l = rr = sl = sr = 0.0f; }, &out);
    EXPECT_EQ(out.back(), 0.0f);
}
