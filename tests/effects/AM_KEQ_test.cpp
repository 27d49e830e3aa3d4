#include "effects/AM_KEQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "EffectRig.h"
#include "support/ImpulseResponse.h"

namespace {

constexpr double kRate = 48000.0;

struct EqRig : EffectRig {
    AM_KEQ *eq = nullptr;
    EqRig() { eq = make<AM_KEQ>("EQ1: Equalizer1", float(kRate)); }
    AM_KEQ::Lane &laneState() { return lane<AM_KEQ::Lane>(); }
};

// Audio EQ Cookbook sections in double with exact sine and cosine. The engine's biquads leak
// their first state by 0.99999, which scales every delayed term of the normalised section by it:
// up to 0.15 dB below 60 Hz for a large low shelf, so the model carries it.
struct Section {
    double b0, b1, b2, a0, a1, a2;
    std::complex<double> at(double w) const {
        constexpr double kLeak = 0.99999;
        const std::complex<double> z1 = kLeak * std::polar(1.0, -w), z2 = z1 * std::polar(1.0, -w);
        return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
    }
};
enum class Kind { kLowShelf, kPeak, kHighShelf };

// A band as the equaliser's parameters describe it: frequency f -> note f + 57 (note 69 = 110 Hz);
// shelves take S = slope + 0.41 with slope (res / 100)^2, peaks 2Q = resonance + 0.707 with
// resonance 12 (res / 100)^2; A = 10^(gain / 40).
Section cookbookBand(Kind inKind, double inFreq, double inRes, double inGain) {
    const double w = 2.0 * M_PI * 110.0 * std::pow(2.0, (inFreq + 57.0 - 69.0) / 12.0) / kRate;
    const double s = std::sin(w), c = std::cos(w), a = std::pow(10.0, inGain / 40.0);
    const double r = inRes * 0.01;
    if (inKind == Kind::kPeak) {
        const double alpha = s / (12.0 * r * r + 0.707);
        return {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
    }
    const double shelf = r * r + 0.41;
    const double alpha = s / 2.0 * std::sqrt((a + 1.0 / a) * (1.0 / shelf - 1.0) + 2.0);
    const double root = 2.0 * std::sqrt(a) * alpha;
    if (inKind == Kind::kLowShelf)
        return {a * ((a + 1) - (a - 1) * c + root), 2 * a * ((a - 1) - (a + 1) * c),
                a * ((a + 1) - (a - 1) * c - root), (a + 1) + (a - 1) * c + root,
                -2 * ((a - 1) + (a + 1) * c),       (a + 1) + (a - 1) * c - root};
    return {a * ((a + 1) + (a - 1) * c + root), -2 * a * ((a - 1) + (a + 1) * c),
            a * ((a + 1) + (a - 1) * c - root), (a + 1) - (a - 1) * c + root,
            2 * ((a - 1) - (a + 1) * c),        (a + 1) - (a - 1) * c - root};
}

// Gain of the running equaliser at f: a sine through it, one DFT bin under a Hann window over
// whole cycles after a warm-up (an impulse would let the idle test cut the long shelf tails).
double measuredGainDb(EqRig &ioRig, double inFrequency) {
    const size_t warmup = 4800;
    const double cycles = std::max(12.0, std::round(0.1 * inFrequency));
    const size_t measure = size_t(std::round(cycles * kRate / inFrequency));
    Signal x(warmup + measure);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = float(0.25 * std::sin(2.0 * M_PI * inFrequency * double(n) / kRate));
    const Signal y = ioRig.runLeft(x);
    std::complex<double> in = 0.0, out = 0.0;
    for (size_t n = 0; n < measure; ++n) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(measure));
        const std::complex<double> turn = std::polar(window, -2.0 * M_PI * inFrequency * double(n) / kRate);
        in += double(x[warmup + n]) * turn;
        out += double(y[warmup + n]) * turn;
    }
    return 20.0 * std::log10(std::abs(out / in));
}

const char *const kBandKeys[4][3] = {
    {"fc1", "res1", "gain1"}, {"fc2", "res2", "gain2"}, {"fc3", "res3", "gain3"}, {"fc4", "res4", "gain4"}};

} // namespace

TEST(KEQ, EachBandFollowsItsCookbookResponse) {
    struct Case {
        int band;
        Kind kind;
        double freq, res, gain;
    };
    // The design's cosine comes from a Taylor polynomial whose error of a few 1e-6 moves a narrow
    // band in the lowest octaves by about 0.1 %: narrow bands sit higher up here.
    const Case cases[] = {
        {0, Kind::kLowShelf, 20, 25, 12},   {0, Kind::kLowShelf, 35, 70, -10}, {1, Kind::kPeak, 40, 25, 9},
        {1, Kind::kPeak, 50, 60, -15},      {2, Kind::kPeak, 60, 50, 6},       {2, Kind::kPeak, 75, 10, -20},
        {3, Kind::kHighShelf, 80, 100, -9}, {3, Kind::kHighShelf, 70, 40, 14},
    };
    for (const Case &c : cases) {
        EqRig rig;
        rig.set(kBandKeys[c.band][0], float(c.freq));
        rig.set(kBandKeys[c.band][1], float(c.res));
        rig.set(kBandKeys[c.band][2], float(c.gain));
        const Section model = cookbookBand(c.kind, c.freq, c.res, c.gain);
        for (int i = 0; i < 20; ++i) {
            const double f = 40.0 * std::pow(16000.0 / 40.0, i / 19.0), w = 2.0 * M_PI * f / kRate;
            EXPECT_NEAR(measuredGainDb(rig, f), impulse::magnitudeDb(model.at(w)), 0.05)
                << "band " << c.band + 1 << " gain " << c.gain << " at " << f << " Hz";
        }
    }
}

TEST(KEQ, APeakGivesItsGainAtItsCentre) {
    for (double gain : {-18.0, -6.0, 3.0, 12.0, 24.0}) {
        EqRig rig;
        rig.set("fc2", 45);
        rig.set("res2", 30);
        rig.set("gain2", float(gain));
        const Signal h = rig.runLeft(impulseSignal(16384));
        const double w = 2.0 * M_PI * 110.0 * std::pow(2.0, (45.0 + 57.0 - 69.0) / 12.0) / kRate;
        EXPECT_NEAR(impulse::magnitudeDb(impulse::responseAt(h, w)), gain, 0.02) << gain;
    }
}

TEST(KEQ, AllGainsZeroPassTheInputBitForBit) {
    EqRig rig;
    rig.set("res1", 100);
    rig.set("res3", 0);
    rig.set("fc4", 100);
    const Signal left = noiseSignal(4096, 21), right = noiseSignal(4096, 22);
    Signal outL, outR;
    rig.run(left, right, outL, outR, 48);
    EXPECT_EQ(outL, left);
    EXPECT_EQ(outR, right);
    rig.set("fc2", 90); // a move ramps between two pass-through designs
    rig.run(left, right, outL, outR, 64);
    EXPECT_EQ(outL, left);
}

TEST(KEQ, AJumpRampsOverOneCallAndAResetSteps) {
    EqRig rig;
    const Signal noise = noiseSignal(64, 31);
    Signal outL, outR;
    rig.run(noise, noise, outL, outR);
    AM_Biquad before = rig.laneState().bands[1];
    rig.set("gain2", 12);
    rig.run(noise, noise, outL, outR);
    const AM_Biquad &after = rig.laneState().bands[1];
    AM_Biquad target{};
    const float note = 40 + 57, resonance = 0.25f * 0.25f * 12.0f, gain = 12;
    AM_KEQ::setPeakBand(&note, &resonance, &gain, &target, float(1.0 / kRate), 1, 0.0f);
    bool moved = false;
    for (int k = 0; k < AM_Biquad::kCoefficients; ++k) {
        // The call walked the whole way in 64 equal steps.
        EXPECT_NEAR(after.coefficient[k], target.coefficient[k], 1e-5f) << k;
        EXPECT_NEAR(after.increment[k] * 64.0f, before.coefficient[k] - target.coefficient[k], 1e-5f) << k;
        moved = moved || after.increment[k] != 0.0f;
    }
    EXPECT_TRUE(moved);
    rig.set("gain2", -12);
    rig.eq->reset(&rig.context());
    rig.run(noise, noise, outL, outR);
    for (float increment : rig.laneState().bands[1].increment)
        EXPECT_EQ(increment, 0.0f) << "after a reset the new design applies at once";
}

TEST(KEQ, IdleStatesAndTheInPlacePair) {
    EqRig rig;
    rig.set("gain1", 12);
    Signal outL, outR;
    const Signal noise = noiseSignal(64, 41);
    rig.run(noise, noise, outL, outR);
    EXPECT_EQ(rig.laneState().idleState, AM_KEQ::kActive);
    rig.runSilence(64);
    EXPECT_EQ(rig.laneState().idleState, AM_KEQ::kInputSilent);
    for (int i = 0; i < 200 && rig.laneState().idleState != AM_KEQ::kIdle; ++i)
        rig.runSilence(64);
    EXPECT_EQ(rig.laneState().idleState, AM_KEQ::kIdle);
    rig.setSeparate(false);
    const Signal tiny(64, 1e-8f);
    rig.run(tiny, tiny, outL, outR);
    EXPECT_EQ(outL, tiny) << "an idle equaliser leaves an in-place pair untouched";
}
