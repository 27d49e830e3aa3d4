// The older formant low-pass measured from outside: at Res 0 the plain cookbook low-pass, at Res 100
// the z-domain transfer function of the three resonators and the low-pass, the vowel scale set by
// Drv and the second modulation slot, and its ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterLegacyFormant.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

namespace kestrelfilterlegacyformanttest {

using filterprobe::Cookbook;
using filterprobe::toDb;
using filtertest::KestrelFilterRig;
using Complex = std::complex<double>;

namespace {

constexpr double kRate = 48000.0;
constexpr int kLPFormant = 4;

double frequencyOf(double inNote) {
    return 110.0 * double(AM_math::fastExp2(float((inNote - 69.0) * 0.0833333358)));
}
double designFrequency(double inNote) {
    const float w = 6.28318548f * float(frequencyOf(inNote)) * float(1.0 / kRate);
    return std::acos(double(FilterLegacy::c(w))) * kRate / (2.0 * M_PI);
}

// The first three formants of a, e, i, o, u.
constexpr double kF[5][3] = {
    {600, 1040, 2250}, {400, 1620, 2400}, {250, 1750, 2600}, {400, 750, 2400}, {350, 600, 2400}};
constexpr double kG[5][3] = {
    {0.43, 0.3, 0.3}, {0.6, 0.3, 0.38}, {0.6, 0.1, 0.28}, {0.44, 0.3, 0.17}, {0.43, 0.07, 0.08}};

// The three difference equations in the z domain, mixed at J = Res / 100 with the dry signal:
//   R1 = (1 - 0.99 z^-2) / D1, R2 = -0.49 z^-2 R1 / D2, R3 = -0.48 z^-2 R2 / D3,
//   Dk = 1 - 2 rk cos(2 pi Fk / sr) z^-1 + rk^2 z^-2 with rk = 0.99, 0.98, 0.96.
// A vowel position p in [0, 3.99] interpolates formants and gains between settings.
struct Vowel {
    double frequency[3], gain[3];
};
Vowel vowelAt(double p) {
    const int i = std::min(int(p), 3);
    const double w = p - i;
    Vowel v;
    for (int k = 0; k < 3; ++k) {
        v.frequency[k] = (1.0 - w) * kF[i][k] + w * kF[i + 1][k];
        v.gain[k] = (1.0 - w) * kG[i][k] + w * kG[i + 1][k];
    }
    return v;
}

Complex formantNetwork(double f, double p, double J) {
    const Vowel v = vowelAt(p);
    const Complex z1 = std::polar(1.0, -2.0 * M_PI * f / kRate), z2 = z1 * z1;
    const double radius[3] = {0.99, 0.98, 0.96};
    Complex d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = 1.0 - 2.0 * radius[k] * std::cos(2.0 * M_PI * v.frequency[k] / kRate) * z1 +
               radius[k] * radius[k] * z2;
    const Complex r1 = (1.0 - 0.99 * z2) / d[0];
    const Complex r2 = -0.49 * z2 * r1 / d[1];
    const Complex r3 = -0.48 * z2 * r2 / d[2];
    return (v.gain[0] * r1 + v.gain[1] * r2 + v.gain[2] * r3) * 0.0024 * J + (1.0 - J);
}

void setUp(KestrelFilterRig &ioRig, double inCut, double inRes, double inDrive = 0.0) {
    ioRig.set("Cut", float(inCut));
    ioRig.set("Res", float(inRes));
    ioRig.set("Drv", float(inDrive));
}

// Res 0: the mix is the dry signal alone, through the plain low-pass (Q 0.5, -6.02 dB at its cutoff).
TEST(LegacyFormant, WithoutResonanceThePlainLowpass) {
    ScopedFlushDenormals flush;
    for (double cut : {69.0, 81.0, 100.0})
        for (double drive : {0.0, 60.0}) {
            const double f0 = designFrequency(cut + 12.0);
            const filterprobe::Biquad lp = filterprobe::cookbook(Cookbook::kLowpass, f0, kRate, 0.5);
            for (double f : {f0 * 0.5, f0, f0 * 2.0}) {
                KestrelFilterRig rig(float(kRate), kLPFormant);
                rig.set("Cut", float(cut));
                rig.set("Drv", float(drive));
                const filterprobe::ToneResult t = filterprobe::probeSine(rig.processor(), kRate, f, 0.1);
                const Complex expected = lp.response(f, kRate);
                EXPECT_NEAR(t.gainDb(), toDb(std::abs(expected)), 0.1) << cut << " at " << f;
                EXPECT_NEAR(std::arg(t.left / expected), 0.0, 0.01) << cut << " at " << f;
            }
            KestrelFilterRig rig(float(kRate), kLPFormant);
            rig.set("Cut", float(cut));
            EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, f0, 0.1).gainDb(), -6.02, 0.1);
        }
}

// Res 100 with Cut 150: the resonator network alone, low-passed near the top of the band; within
// 0.2 dB of its transfer function, the lowest peak within 6 % of the vowel's first formant.
TEST(LegacyFormant, FullResonanceIsTheResonatorNetwork) {
    ScopedFlushDenormals flush;
    const double top = designFrequency(160.0); // Cut 150 + 12, clamped to 160
    const filterprobe::Biquad lp = filterprobe::cookbook(Cookbook::kLowpass, top, kRate, 0.5);
    // Drv sets the vowel position p = Drv 0.0399: a, i, and 3.99 (99 % of u, 1 % of o).
    for (double drive : {0.0, 2.0 / 0.0399, 100.0}) {
        const double p = std::min(drive * 0.0399, 3.99);
        std::vector<double> freqs;
        for (double f = 150.0; f < 4000.0; f *= 1.15)
            freqs.push_back(f);
        for (double f : vowelAt(p).frequency)
            freqs.push_back(f);
        for (double f : freqs) {
            KestrelFilterRig rig(float(kRate), kLPFormant);
            setUp(rig, 150.0, 100.0, drive);
            const filterprobe::ToneResult t = filterprobe::probeSine(rig.processor(), kRate, f, 0.1);
            const double expected = toDb(std::abs(formantNetwork(f, p, 1.0) * lp.response(f, kRate)));
            EXPECT_NEAR(t.gainDb(), expected, 0.2) << "vowel " << p << " at " << f;
        }
    }
    // The lowest peak of "a", measured: 613 Hz in the network, within 6 % of 600 Hz.
    double best = 0.0, bestGain = -1e9;
    for (double f = 500.0; f <= 720.0; f += 10.0) {
        KestrelFilterRig rig(float(kRate), kLPFormant);
        setUp(rig, 150.0, 100.0);
        const double gain = filterprobe::probeSine(rig.processor(), kRate, f, 0.1).gainDb();
        if (gain > bestGain) {
            bestGain = gain;
            best = f;
        }
    }
    EXPECT_NEAR(best, 600.0, 36.0);
    EXPECT_GT(bestGain, toDb(std::abs(formantNetwork(450.0, 0, 1.0)))) << "a peak, not a slope";
}

// --- the vowel scale ------------------------------------------------------------------------------------

struct Targets {
    float cosine[3], gain[3];
};
Targets targetsAt(double p) {
    const Vowel v = vowelAt(p);
    Targets t;
    for (int k = 0; k < 3; ++k) {
        t.cosine[k] = float(std::cos(2.0 * M_PI * v.frequency[k] / kRate));
        t.gain[k] = float(v.gain[k]);
    }
    return t;
}
void expectVowel(const LegacyFormantState &inState, double p, const std::string &inLabel) {
    const Targets t = targetsAt(p);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(inState.cosine[k].current, t.cosine[k], 2e-6) << inLabel << " formant " << k;
        EXPECT_NEAR(inState.gain[k].current, t.gain[k], 1e-6) << inLabel << " gain " << k;
    }
}

// Drv 0 is vowel setting 0 exactly, Drv 100 is 99 % of setting 4; the second slot adds
// FM2 0.025 source, pinned to [0, 3.99].
TEST(LegacyFormant, DriveAndTheSecondSlotMoveAlongTheVowels) {
    ScopedFlushDenormals flush;
    struct Case {
        double drive, depth2, source2, p;
    };
    const Case cases[] = {
        {0, 0, 0, 0.0},       {100, 0, 0, 3.99},      {50, 0, 0, 1.995},
        {0, 40, 1.0, 1.0},    {0, 150, 1.0, 3.75},    {100, 150, 1.0, 3.99}, // pinned at the top
        {50, -150, 1.0, 0.0}, {25, 20, -0.5, 0.7475},                        // pinned at 0
    };
    for (const Case &c : cases) {
        KestrelFilterRig rig(float(kRate), kLPFormant);
        setUp(rig, 100.0, 100.0, c.drive);
        rig.set("FS2", 2);
        rig.set("FM2", float(c.depth2));
        std::fill(rig.controlRow(2), rig.controlRow(2) + 16, float(c.source2));
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.1f);
        rig.call();
        const LegacyFormantState &state = filterState<LegacyFormantState>(rig.voice());
        expectVowel(state, c.p, "drive " + std::to_string(c.drive) + " depth " + std::to_string(c.depth2));
        EXPECT_FLOAT_EQ(state.mix.current, 1.0f);
    }
    EXPECT_EQ(FilterLegacyFormant::vowelPosition(0.0f, 1.0f, std::nanf("")), 0.0f);
    EXPECT_EQ(FilterLegacyFormant::vowelPosition(100.0f, 150.0f, 1e30f), 3.99f);
    EXPECT_EQ(FilterLegacyFormant::vowelPosition(0.0f, -150.0f, 1e30f), 0.0f);
}

// The second slot moves the vowel, never the cutoff: at Res 0 the output is the same whatever it
// does, at Res 100 it changes.
TEST(LegacyFormant, TheSecondSlotMovesTheVowelNotTheCutoff) {
    ScopedFlushDenormals flush;
    for (double res : {0.0, 100.0}) {
        filterprobe::Signal outputs[2];
        for (int k = 0; k < 2; ++k) {
            KestrelFilterRig rig(float(kRate), kLPFormant);
            setUp(rig, 70.0, res);
            rig.set("FS2", 2);
            rig.set("FM2", k == 0 ? 0.0f : 100.0f);
            std::fill(rig.controlRow(2), rig.controlRow(2) + 16, 0.8f);
            filterprobe::Signal in(4096), right(4096, 0.0f), outRight;
            for (size_t n = 0; n < in.size(); ++n)
                in[n] = float(0.3 * std::sin(0.07 * double(n)));
            rig.process(in, right, outputs[k], outRight);
        }
        if (res == 0.0)
            EXPECT_EQ(outputs[0], outputs[1]);
        else
            EXPECT_NE(outputs[0], outputs[1]);
    }
}

// The seven values follow the call's last control value in equal steps per 4 samples, and start at
// their targets after a clear.
TEST(LegacyFormant, VowelAndMixMoveAcrossTheCall) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kLPFormant);
    setUp(rig, 100.0, 40.0);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.1f);
    rig.call();
    const LegacyFormantState &state = filterState<LegacyFormantState>(rig.voice());
    EXPECT_FLOAT_EQ(state.mix.current, 0.4f);
    expectVowel(state, 0.0, "after the clear");
    rig.set("Res", 80);
    rig.set("Drv", 100);
    rig.call();
    EXPECT_FLOAT_EQ(state.mix.current, 0.8f);
    expectVowel(state, 3.99, "after a call");
}

TEST(LegacyFormant, ATailRingsOutToSilenceAndTheChooserHandsItOut) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), kLPFormant);
    setUp(rig, 100.0, 100.0, 30.0);
    EXPECT_EQ(rig.entry.process, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPFormant));
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
    rig.call();
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.call();
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kTail);
    for (int k = 0; k < 2000 && rig.voice().idleState != FilterIdle::kSilent; ++k)
        rig.call();
    EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent);
}

} // namespace

} // namespace kestrelfilterlegacyformanttest
