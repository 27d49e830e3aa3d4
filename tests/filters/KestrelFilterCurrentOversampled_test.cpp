// The current family's oversampled types measured from outside: small-signal sine probes against the
// exact transfer functions of their linearised recursions, the worked values of drive, hold and
// resonance, the state bounds, the tails, and robustness over rates, settings and hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KestrelFilterRig.h"
#include "filters/multimode/KestrelFilterCurrentLadders.h"
#include "filters/multimode/KestrelFilterCurrentOversampled.h"
#include "filters/multimode/KestrelFilterCurves.h"
#include "foundation/AM_AudioThreadLog.h"
#include "platform/FloatingPointMode.h"
#include "support/LogCapture.h"

namespace kestrelfiltercurrentoversampledtest {

using filterprobe::toDb;
using filtertest::cutoffHz;
using filtertest::KestrelFilterRig;
using Complex = std::complex<double>;

namespace {

constexpr double kRate = 48000.0;
constexpr double kToleranceDb = 0.1;
constexpr double kSmall = 0.01; // -40 dBFS: every curve is linear to well below 0.1 dB

namespace Type {
constexpr int kLPAllround = 1, kLPVintage = 5, kLP12dB = 6, kBPRezBand = 8, kHP12dB = 11, kLPVintage2 = 18,
              kSRDecimate = 19, kLPTN6SVF = 20, kLPMS2035 = 21, kLPMS20SK = 22;
}

// z^-1 at frequency f for a rate.
Complex delay(double f, double inRate) {
    return std::polar(1.0, -2.0 * M_PI * f / inRate);
}

// Probe frequencies around a cutoff, kept below 0.2 fs where the oversamplers are flat.
std::vector<double> probeFrequencies(double inCutoff, double fs) {
    std::vector<double> out;
    for (double ratio : {0.125, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0})
        if (inCutoff * ratio < 0.2 * fs)
            out.push_back(inCutoff * ratio);
    out.push_back(0.18 * fs);
    return out;
}

using Response = std::function<Complex(double f)>;

void expectResponse(KestrelFilterRig &ioRig, const Response &inWant, double inCutoff,
                    const std::string &inLabel, double inLevel = kSmall, double fs = kRate) {
    for (double f : probeFrequencies(inCutoff, fs)) {
        ioRig.startVoice();
        const filterprobe::ToneResult result = filterprobe::probeSine(ioRig.processor(), fs, f, inLevel);
        EXPECT_NEAR(result.gainDb(), toDb(std::abs(inWant(f))), kToleranceDb)
            << inLabel << " at " << f << " Hz";
        EXPECT_NEAR(std::abs(result.right), result.gain(), 1e-4 * result.gain()) << "both channels alike";
    }
}

// --- the chooser -----------------------------------------------------------------------------------------

// Patches of 2.5 and later play these types through their current functions; the last four play
// them in every version.
TEST(CurrentOversampledChooser, EveryTypeReachesItsFunction) {
    struct Case {
        int type;
        ModuleProcessFn process;
        bool everyVersion;
    } cases[] = {
        {Type::kLPAllround, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPAllround), false},
        {Type::kLPVintage, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPVintage), false},
        {Type::kLP12dB, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLP12dB), false},
        {Type::kBPRezBand, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kBPRezBand), false},
        {Type::kHP12dB, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kHP12dB), false},
        {Type::kLPVintage2, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPVintage2), false},
        {Type::kSRDecimate, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kSRDecimate), true},
        {Type::kLPTN6SVF, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPTN6SVF), true},
        {Type::kLPMS2035, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPMS2035), true},
        {Type::kLPMS20SK, AM_KestrelFilter::processFunctionOf(FilterAlgorithm::kLPMS20SK), true},
    };
    for (const Case &c : cases) {
        KestrelFilterRig rig(float(kRate), c.type);
        EXPECT_EQ(rig.entry.process, c.process) << c.type;
        rig.bench.context().processingMode = 2;
        EXPECT_EQ(rig.filter->getProcessFunction(&rig.bench.context()), c.process) << c.type;
        rig.filter->receive(&rig.bench, AM_Message_PatchVersion, 0x20400, nullptr);
        EXPECT_EQ(rig.filter->getProcessFunction(&rig.bench.context()) == c.process, c.everyVersion)
            << c.type;
    }
}

// --- state-variable filters ----------------------------------------------------------------------------

// With D = (1 - z^-1)^2 + F Q z^-1 (1 - z^-1) + F^2 z^-1 at 4x: low F^2 z^-1 / D, band F (1 - z^-1) / D,
// high (1 - z^-1)^2 / D; LP Allround the low response squared, one frame late.
// The soft limit of the states acts on every frame, so its loss grows with the ringing: the resonant
// cases probe at -80 dBFS, where it stays below 0.01 dB.
struct SvfCase {
    const char *name;
    int type;
    double cut, res, level;
};

class SvfOracle : public ::testing::TestWithParam<SvfCase> {};

TEST_P(SvfOracle, MatchesTheLinearisedRecursionWithinATenthOfADecibel) {
    ScopedFlushDenormals flush;
    const SvfCase c = GetParam();
    const double f0 = cutoffHz(c.cut);
    const double F = std::min(2.0 * std::sin(M_PI * f0 / (4.0 * kRate)), 0.499);
    const double Q = std::min(1.0 - std::pow(c.res / 100.0, 0.25), 2.0 / F - F / 2.0);
    const Response want = [&](double f) {
        const Complex z1 = delay(f, 4.0 * kRate), d1 = 1.0 - z1;
        const Complex D = d1 * d1 + F * Q * z1 * d1 + F * F * z1;
        switch (c.type) {
        case Type::kHP12dB:
            return d1 * d1 / D;
        case Type::kBPRezBand:
            return F * d1 / D;
        case Type::kLPAllround:
            return (F * F * z1 / D) * (F * F * z1 / D) * z1;
        default:
            return F * F * z1 / D;
        }
    };
    KestrelFilterRig rig(float(kRate), c.type);
    rig.set("Cut", float(c.cut));
    rig.set("Res", float(c.res));
    expectResponse(rig, want, f0, c.name, c.level);
}

INSTANTIATE_TEST_SUITE_P(Table, SvfOracle,
                         ::testing::Values(SvfCase{"LP12dB_Res0", Type::kLP12dB, 81, 0, kSmall},
                                           SvfCase{"LP12dB_Res60", Type::kLP12dB, 69, 60, 1e-4},
                                           SvfCase{"HP12dB_Res0", Type::kHP12dB, 81, 0, kSmall},
                                           SvfCase{"HP12dB_Res60", Type::kHP12dB, 93, 60, 1e-4},
                                           SvfCase{"BPRezBand_Res0", Type::kBPRezBand, 81, 0, kSmall},
                                           SvfCase{"BPRezBand_Res80", Type::kBPRezBand, 81, 80, 1e-4},
                                           SvfCase{"LPAllround_Res0", Type::kLPAllround, 81, 0, kSmall},
                                           SvfCase{"LPAllround_Res50", Type::kLPAllround, 100, 50, 1e-4}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// The drive mixes 0.2 T(D band) into the output: with Drv 0 it is silent, with drive it raises the
// small-signal gain where the band is strong by 0.2 D (D = 0.6 Drv, or 50 (Drv / 100)^2 in LP Allround).
TEST(OversampledSvf, DriveAddsTheSaturatedBandTerm) {
    ScopedFlushDenormals flush;
    const double f0 = cutoffHz(81);
    auto gainAt = [&](float inDrive) {
        KestrelFilterRig rig(float(kRate), Type::kBPRezBand);
        rig.set("Cut", 81);
        rig.set("Drv", inDrive);
        return filterprobe::probeSine(rig.processor(), kRate, f0, 0.001).gain();
    };
    const double plain = gainAt(0);
    for (const auto &[drive, d] : {std::pair{10.0f, 6.0}, {5.0f, 3.0}, {50.0f, 30.0}})
        EXPECT_NEAR(toDb(gainAt(drive) / plain), toDb(1.0 + 0.2 * d), 0.05) << drive;
}

// Full-scale noise at Res 100 (no damping): only the soft limits bound the states, at +-10.
TEST(OversampledSvf, StatesNeverLeaveTen) {
    ScopedFlushDenormals flush;
    for (int type : {Type::kLP12dB, Type::kHP12dB, Type::kBPRezBand, Type::kLPAllround}) {
        double peak = 0.0;
        for (float cut : {20.0f, 81.0f, 150.0f}) {
            KestrelFilterRig rig(float(kRate), type);
            rig.set("Cut", cut);
            rig.set("Res", 100);
            rig.set("Drv", 100);
            const filterprobe::Signal noise =
                filterprobe::stressSignal(filterprobe::Stress::kNoise, 4096, kRate);
            for (size_t first = 0; first < noise.size(); first += kBlockSamples) {
                for (int s = 0; s < kBlockSamples; ++s)
                    rig.in(0)[s] = rig.in(1)[s] = 8.0f * noise[first + size_t(s)];
                rig.call();
                const FilterSvfState &state = filterState<FilterSvfState>(rig.voice());
                alignas(16) float lanes[8];
                state.low.store(lanes);
                state.band.store(lanes + 4);
                for (float v : lanes)
                    peak = std::max(peak, double(std::fabs(v)));
            }
            EXPECT_LE(peak, 10.0) << type << " cut " << cut;
        }
        EXPECT_GT(peak, 1.0) << "the filter was driven hard";
    }
}

// --- two-pole feedback low-passes
// ---------------------------------------------------------------------------

// Two bilinear one-poles S = G (1 + z^-1) / (1 + H z^-1) at 4x, closed through the one-frame feedback:
// S^2 / (1 - k' z^-1 S (1 - S)), k' = k (MS2035) or 4k (MS20SK). The loop gain at the corner is
// k' / 2, so the cases stay below k' = 2, where the filters start to sing.
struct TwoPoleCase {
    const char *name;
    int type;
    double cut, res;
};

class TwoPoleOracle : public ::testing::TestWithParam<TwoPoleCase> {};

TEST_P(TwoPoleOracle, MatchesTheLinearisedRecursionWithinATenthOfADecibel) {
    ScopedFlushDenormals flush;
    const TwoPoleCase c = GetParam();
    const double f0 = cutoffHz(c.cut);
    const double K = std::tan(M_PI * f0 / (4.0 * kRate)), G = K / (K + 1.0), H = (K - 1.0) / (K + 1.0);
    const double r = 1.0 - c.res / 100.0;
    const double k = c.type == Type::kLPMS2035 ? 2.25 * (1.0 - r * r) : 4.0 * 0.625 * (1.0 - r * r);
    const Response want = [&](double f) {
        const Complex z1 = delay(f, 4.0 * kRate);
        const Complex S = G * (1.0 + z1) / (1.0 + H * z1);
        return S * S / (1.0 - k * z1 * S * (1.0 - S));
    };
    KestrelFilterRig rig(float(kRate), c.type);
    rig.set("Cut", float(c.cut));
    rig.set("Res", float(c.res));
    expectResponse(rig, want, f0, c.name);
}

INSTANTIATE_TEST_SUITE_P(Table, TwoPoleOracle,
                         ::testing::Values(TwoPoleCase{"MS2035_Res0", Type::kLPMS2035, 81, 0},
                                           TwoPoleCase{"MS2035_Res40", Type::kLPMS2035, 93, 40},
                                           TwoPoleCase{"MS20SK_Res0", Type::kLPMS20SK, 81, 0},
                                           TwoPoleCase{"MS20SK_Res30", Type::kLPMS20SK, 69, 30}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

// At Res 0: two prewarped one-poles, -6.02 dB at the cutoff and unity at DC (a low probe).
TEST(TwoPoleLowpass, WithoutResonanceSixDecibelsDownAtTheCutoffAndUnityBelow) {
    ScopedFlushDenormals flush;
    for (int type : {Type::kLPMS2035, Type::kLPMS20SK}) {
        KestrelFilterRig rig(float(kRate), type);
        rig.set("Cut", 81);
        EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, 440.0, kSmall).gainDb(), -6.02,
                    kToleranceDb);
        rig.startVoice();
        EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, 20.0, kSmall).gainDb(), 0.0, 0.02);
    }
}

// The curves take their magnitudes and squares from the unclamped argument (one operation less on
// the recursions' path); each must equal the plain form, clamp first, to the bit: every 4099th
// float of both signs, the bounds, zeros, infinities and NaNs, with and without flushed denormals.
TEST(SaturationCurves, ShortChainFormsEqualThePlainClampFirstFormsToTheBit) {
    using AM_simd::Float4;
    using FilterCurve::absolute;
    auto plainTanh = [](Float4 c) { // c already clamped
        const Float4 x2 = c * c;
        const Float4 d = x2 * 9.0f + 27.0f;
        const Float4 q = (x2 + 27.0f) * c;
        const Float4 r = reciprocalEstimate(d);
        return q * r * (2.0f - r * d);
    };
    auto plainLimit = [&](Float4 x, float inBound, float inScale) {
        const Float4 d = min(max(x, -inBound), inBound);
        return d - absolute(d) * inScale * d;
    };
    auto same = [](Float4 a, Float4 b) {
        alignas(16) float la[4], lb[4];
        a.store(la), b.store(lb);
        for (int i = 0; i < 4; ++i)
            if (std::bit_cast<uint32_t>(la[i]) != std::bit_cast<uint32_t>(lb[i]))
                return false;
        return true;
    };
    auto expectAll = [&](float x) {
        const Float4 v = x, magnitude = absolute(v);
        ASSERT_TRUE(same(FilterCurve::rationalTanh(v), plainTanh(max(min(v, 3.2825f), -3.2825f)))) << x;
        ASSERT_TRUE(same(FilterCurve::tanhOfPositive(magnitude), plainTanh(min(magnitude, 3.2825f)))) << x;
        ASSERT_TRUE(same(FilterCurve::parabolic(v), plainLimit(v, 2.0f, 0.25f))) << x;
        ASSERT_TRUE(same(FilterCurve::limit10(v), plainLimit(v, 20.0f, 0.025f))) << x;
    };
    for (const bool flushed : {false, true}) {
        SCOPED_TRACE(flushed);
        std::optional<ScopedFlushDenormals> flush;
        if (flushed)
            flush.emplace();
        for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099)
            expectAll(std::bit_cast<float>(uint32_t(bits)));
        for (const float x : {0.0f, -0.0f, 1e-40f, -1e-40f, 2.0f, -2.0f, 20.0f, -20.0f, 3.2825f, -3.2825f,
                              1e20f, -1e20f, INFINITY, -INFINITY, NAN, -NAN})
            expectAll(x);
    }
}

// The second pole's bound on a runaway: the identity, bit for bit, up to its knee, soft above it,
// levelling off at knee + range; each lane on its own.
TEST(TwoPoleLowpass, RunawayLimitIsTheIdentityUpToItsKneeAndLevelsOffAbove) {
    const float knee = FilterTwoPoleState::kRunawayKnee, range = FilterTwoPoleState::kRunawayRange;
    auto limit = [&](float inX, float inOther) {
        alignas(16) float lanes[4];
        FilterCurve::runawayLimit(AM_simd::Float4(inOther, inX, -inOther, 0.0f), knee, range).store(lanes);
        EXPECT_EQ(std::bit_cast<uint32_t>(lanes[0]), std::bit_cast<uint32_t>(inOther));
        return lanes[1];
    };
    for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(knee); bits += 9973)
        for (const float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)})
            ASSERT_EQ(std::bit_cast<uint32_t>(limit(x, 0.25f)), std::bit_cast<uint32_t>(x)) << x;
    for (const float x : {0.0f, -0.0f, 1e-40f, knee, -knee})
        EXPECT_EQ(std::bit_cast<uint32_t>(limit(x, 0.1f)), std::bit_cast<uint32_t>(x)) << x;
    float previous = knee;
    for (float x = knee; x < 3.0f; x += 0.0005f) {
        const float y = limit(x, -0.3f);
        EXPECT_GE(y, previous - 1e-6f) << x;
        EXPECT_LE(y, knee + range) << x;
        EXPECT_EQ(limit(-x, 0.3f), -y) << x;
        previous = y;
    }
    EXPECT_NEAR(limit(knee + 0.002f, 0.0f), knee + 0.002f, 1e-4f);
    EXPECT_EQ(limit(knee + 2.0f * range, 0.0f), knee + range);
    EXPECT_EQ(limit(1e30f, 0.0f), knee + range);
}

// FNV-1a over the bits of both channels.
uint64_t fingerprint(const filterprobe::Signal &inL, const filterprobe::Signal &inR) {
    uint64_t h = 1469598103934665603ull;
    for (const filterprobe::Signal *channel : {&inL, &inR})
        for (float s : *channel) {
            h ^= std::bit_cast<uint32_t>(s);
            h *= 1099511628211ull;
        }
    return h;
}

// Ordinary playing never meets the bound: a loud sweep through either type, up to high resonance
// and full drive, comes out as the unbounded filter's to the bit (fingerprints taken before the
// bound was there).
TEST(TwoPoleLowpass, BelowTheKneeTheOutputIsTheUnboundedFiltersToTheBit) {
    ScopedFlushDenormals flush;
    struct Case {
        int type;
        float res, drv, level;
        uint64_t expected;
    };
    const Case cases[] = {
        {Type::kLPMS2035, 0, 100, 1.0f, 0x659fc51ac687e485ull},
        {Type::kLPMS2035, 40, 0, 1.0f, 0x0e6c003cb4e933b1ull},
        {Type::kLPMS2035, 50, 100, 0.5f, 0xe6c3095e24a9a666ull},
        {Type::kLPMS20SK, 0, 100, 1.0f, 0x9b1bf8bcc0304a94ull},
        {Type::kLPMS20SK, 45, 50, 1.0f, 0xbce88aa875853749ull},
        {Type::kLPMS20SK, 50, 100, 0.5f, 0x2b2b22de38b218c1ull},
    };
    for (const Case &c : cases) {
        KestrelFilterRig rig(float(kRate), c.type);
        rig.set("Cut", 70);
        rig.set("Res", c.res);
        rig.set("Drv", c.drv);
        filterprobe::Signal left(24000), right(24000), outL, outR;
        uint32_t seed = 3;
        double phase = 0.0;
        for (size_t i = 0; i < left.size(); ++i) {
            phase += 2.0 * M_PI * (40.0 + 4000.0 * double(i) / double(left.size())) / kRate;
            seed = seed * 1664525u + 1013904223u;
            left[i] = c.level * float(std::sin(phase));
            right[i] = c.level * (float(seed >> 8) / float(1 << 24) - 0.5f);
        }
        rig.process(left, right, outL, outR);
        EXPECT_EQ(fingerprint(outL, outR), c.expected)
            << "type " << c.type << " res " << c.res << " drv " << c.drv << std::hex << " got 0x"
            << fingerprint(outL, outR);
    }
}

// At full resonance both types sing on their own, at every rate; the bound holds the second pole
// (and so the output) within knee + range, where the MS2035 would otherwise swing to 1.
TEST(TwoPoleLowpass, SelfOscillationSettlesWithinTheBound) {
    ScopedFlushDenormals flush;
    for (int type : {Type::kLPMS2035, Type::kLPMS20SK})
        for (float rate : {8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
            KestrelFilterRig rig(rate, type);
            rig.set("Cut", 60);
            rig.set("Res", 100);
            rig.set("Drv", 100);
            filterprobe::Signal kick(size_t(rate * 0.3f), 0.0f), outL, outR;
            kick[0] = 0.5f;
            rig.process(kick, kick, outL, outR);
            float pole = 0.0f, late = 0.0f;
            alignas(16) float lanes[4];
            filterState<FilterTwoPoleState>(rig.voice()).pole2Out.store(lanes);
            pole = std::max(std::fabs(lanes[0]), std::fabs(lanes[1]));
            for (size_t i = outL.size() / 2; i < outL.size(); ++i)
                late = std::max(late, std::fabs(outL[i]));
            const std::string label = "type " + std::to_string(type) + " rate " + std::to_string(rate);
            EXPECT_LE(pole, FilterTwoPoleState::kRunawayKnee + FilterTwoPoleState::kRunawayRange) << label;
            EXPECT_GT(late, 1.0f) << label << ": still singing";
            EXPECT_LT(late, 11.0f * (FilterTwoPoleState::kRunawayKnee + FilterTwoPoleState::kRunawayRange))
                << label;
        }
}

// LP MS20SK posts its feedback once per clear, at the first call that computes.
TEST(TwoPoleLowpass, SallenKeyPostsOneResonanceLinePerClear) {
    ScopedFlushDenormals flush;
    AM_AudioThreadLog::flush();
    LogCapture log;
    KestrelFilterRig rig(float(kRate), Type::kLPMS20SK);
    rig.set("Res", 100);
    auto countLines = [&] {
        AM_AudioThreadLog::flush();
        return log.count("Resonance 0.6250000");
    };
    rig.startVoice();
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
    rig.call(); // silent: nothing computed, the clear stays pending
    EXPECT_EQ(countLines(), 0);
    std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.5f);
    for (int call = 0; call < 3; ++call)
        rig.call();
    EXPECT_EQ(countLines(), 1);
    rig.startVoice();
    rig.call();
    rig.call();
    EXPECT_EQ(countLines(), 2);
}

// --- LP TN6SVF
// --------------------------------------------------------------------------------------------------

// While every inner value stays below 0.2: low s^2 / D with D = (1 - z^-1)^2 + s c z^-1 (1 - z^-1) + s^2
// z^-1, s = sin(pi 220 2^((n - 69) / 12) / (2 fs)), c = 2 - d.
struct Tn6Case {
    double cut, res;
};

class Tn6Oracle : public ::testing::TestWithParam<Tn6Case> {};

TEST_P(Tn6Oracle, MatchesTheLinearRecursionWithinATenthOfADecibel) {
    ScopedFlushDenormals flush;
    const Tn6Case c = GetParam();
    const double n = std::min(c.cut + 12.0, 160.0);
    const double f = 220.0 * std::pow(2.0, (n - 69.0) / 12.0);
    const double s = std::sin(M_PI * f / (2.0 * kRate));
    const double lc = std::min(2.5 * c.res / 100.0, 2.0);
    const double N = n > 80.0 ? (n - 80.0) * 0.5 * 0.0125 : 0.0;
    const double damp = 2.0 - ((1.0 - N) * lc + 2.0 * N);
    const Response want = [&](double probe) {
        const Complex z1 = delay(probe, 4.0 * kRate), d1 = 1.0 - z1;
        return s * s / (d1 * d1 + s * damp * z1 * d1 + s * s * z1);
    };
    KestrelFilterRig rig(float(kRate), Type::kLPTN6SVF);
    rig.set("Cut", float(c.cut));
    rig.set("Res", float(c.res));
    expectResponse(rig, want, f, "TN6SVF cut " + std::to_string(c.cut) + " res " + std::to_string(c.res));
}

INSTANTIATE_TEST_SUITE_P(Table, Tn6Oracle,
                         ::testing::Values(Tn6Case{57, 0}, Tn6Case{81, 0}, Tn6Case{81, 40},
                                           Tn6Case{100, 20}));

// Below 44.1 kHz the top notes would push the angle past pi / 2, where the sine folds back and the
// filter would close again; capped there, s = 1 and at note 160 (c = 1) the low-pass passes
// everything: D = 1.
TEST(Tn6Svf, AtLowRatesTheTopNoteOpensTheFilterInsteadOfFoldingBack) {
    ScopedFlushDenormals flush;
    constexpr double fs = 22050.0;
    KestrelFilterRig rig(float(fs), Type::kLPTN6SVF);
    rig.set("Cut", 150);
    expectResponse(
        rig, [](double) { return Complex(1.0); }, 0.1 * fs, "TN6SVF at 22.05 kHz", kSmall, fs);
}

// No state exceeds about 1.2002 m (W approaches 0.2 + T's 1.00018 at its clamp; m <= 1.0004).
TEST(Tn6Svf, StatesStayWithinTheSaturationBound) {
    ScopedFlushDenormals flush;
    for (float res : {0.0f, 80.0f, 100.0f})
        for (float cut : {30.0f, 90.0f, 150.0f}) {
            KestrelFilterRig rig(float(kRate), Type::kLPTN6SVF);
            rig.set("Cut", cut);
            rig.set("Res", res);
            rig.set("Drv", 100);
            const filterprobe::Signal noise =
                filterprobe::stressSignal(filterprobe::Stress::kSquare, 8192, kRate);
            double peak = 0.0;
            for (size_t first = 0; first < noise.size(); first += kBlockSamples) {
                for (int s = 0; s < kBlockSamples; ++s)
                    rig.in(0)[s] = rig.in(1)[s] = 20.0f * noise[first + size_t(s)];
                rig.call();
                const FilterTn6State &state = filterState<FilterTn6State>(rig.voice());
                alignas(16) float lanes[8];
                state.band.store(lanes);
                state.low.store(lanes + 4);
                for (float v : lanes)
                    peak = std::max(peak, double(std::fabs(v)));
            }
            EXPECT_LE(peak, 1.2002 * 1.0004) << "res " << res << " cut " << cut;
            EXPECT_GT(peak, 0.2) << "the saturation was reached";
        }
}

// W returns x itself while every lane lies within the knee, and the full curve's bits otherwise:
// the shortcut never changes a value. Checked lane by lane against the curve over a sweep of bit
// patterns of both signs, alone and beside a lane above the knee, a NaN and an infinity.
TEST(Tn6Svf, KneeShortcutGivesTheCurvesBits) {
    auto bitsOf = [](float inX) { return std::bit_cast<uint32_t>(inX); };
    auto curveLane = [](float inX) { return FilterCurve::softKneeCurve(AM_simd::Float4(inX)).first(); };
    auto check = [&](float inX, float inOther) {
        alignas(16) float lanes[4];
        FilterCurve::softKnee(AM_simd::Float4(inX, inOther, inX, -inX)).store(lanes);
        EXPECT_EQ(bitsOf(lanes[0]), bitsOf(curveLane(inX))) << inX << " beside " << inOther;
        EXPECT_EQ(bitsOf(lanes[1]), bitsOf(curveLane(inOther))) << inOther << " beside " << inX;
        EXPECT_EQ(bitsOf(lanes[3]), bitsOf(curveLane(-inX))) << -inX << " beside " << inOther;
        return lanes[0];
    };
    const float knee = 0.2f;
    for (uint32_t bits = 0; bits <= bitsOf(knee); bits += 9973)
        for (const float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)}) {
            ASSERT_EQ(bitsOf(curveLane(x)), bitsOf(x)) << "the curve is the identity up to the knee: " << x;
            ASSERT_EQ(bitsOf(check(x, 0.1f)), bitsOf(x)) << x;
            check(x, 0.7f);
        }
    const float past = std::nextafter(knee, 1.0f);
    for (const float x : {0.0f, -0.0f, 1e-40f, knee, -knee, past, -past, 0.5f, 3.0f, 40.0f, 1e30f})
        for (const float other : {0.0f, knee, past, std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::quiet_NaN()})
            check(x, other);
    EXPECT_GT(curveLane(past), knee);
    EXPECT_LT(curveLane(0.5f), 0.5f);
}

// --- SR Decimate
// -------------------------------------------------------------------------------------------------

TEST(SRDecimate, HoldRefreshesCarryTheFractionOfThePeriod) {
    AM_simd::Float4 phase = AM_simd::Float4::zero(), held = AM_simd::Float4::zero();
    std::vector<int> refreshes;
    for (int frame = 1; frame <= 12; ++frame) {
        if (FilterHold::step(phase, held, float(frame), 2.5f).first() == float(frame))
            refreshes.push_back(frame);
    }
    EXPECT_EQ(refreshes, (std::vector<int>{3, 5, 8, 10}));
}

TEST(SRDecimate, PeriodFollowsTheClampedNote) {
    // Cut 150 is note 162, clamped to 160: about 21,096 Hz, 8.36 frames at 4 x 44.1 kHz.
    EXPECT_NEAR(FilterHold::period(150.0f + 12.0f, 44100.0f), 8.36, 0.01);
    EXPECT_NEAR(FilterHold::period(0.0f, 44100.0f), 86303.0, 0.0002 * 86303.0);
    EXPECT_EQ(FilterHold::period(-20.0f, 44100.0f), FilterHold::period(0.0f, 44100.0f));
    EXPECT_NEAR(FilterHold::period(69.0f, 48000.0f), 4.0 * 48000.0 / 110.0, 1e-3);
}

// Resonance and drive are not read: the output stays bit for bit the same.
TEST(SRDecimate, ResonanceAndDriveLeaveTheOutputBitForBit) {
    ScopedFlushDenormals flush;
    const filterprobe::Signal in = filterprobe::stressSignal(filterprobe::Stress::kNoise, 2048, kRate);
    auto render = [&](float inRes, float inDrv) {
        KestrelFilterRig rig(float(kRate), Type::kSRDecimate);
        rig.set("Cut", 60);
        rig.set("Res", inRes);
        rig.set("Drv", inDrv);
        filterprobe::Signal left, right;
        rig.process(in, in, left, right);
        return left;
    };
    const filterprobe::Signal plain = render(0, 0);
    EXPECT_EQ(render(100, 0), plain);
    EXPECT_EQ(render(0, 100), plain);
    EXPECT_GT(filterprobe::measureBounds(plain).peak, 0.1);
}

// At a low hold rate the output is a staircase: between refreshes (about 0.49 s apart at note 0)
// the held value does not change, apart from the downsampler's settling.
TEST(SRDecimate, AHeldValueStaysWhileThePeriodRuns) {
    ScopedFlushDenormals flush;
    KestrelFilterRig rig(float(kRate), Type::kSRDecimate);
    rig.set("Cut", 0); // note 12, about 4 Hz: a refresh every 12,000 samples
    filterprobe::Signal in(8192), left, right;
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = float(0.5 * std::sin(0.01 * double(n)));
    rig.process(in, in, left, right);
    // the first frame is held after the clear: the output settles to it (0) and stays
    EXPECT_LT(filterprobe::measureBounds(left, 2048).peak, 1e-3);
}

// --- tails
// ---------------------------------------------------------------------------------------------------------

// A voice goes Silent only once what it outputs has decayed: after the input stops, the last
// non-zero output before the Silent state is already below the silence threshold.
TEST(OversampledTails, SilentOnlyAfterTheOutputHasDecayed) {
    ScopedFlushDenormals flush;
    for (int type : {Type::kLP12dB, Type::kLPAllround, Type::kLPMS2035, Type::kLPMS20SK, Type::kLPTN6SVF}) {
        KestrelFilterRig rig(float(kRate), type);
        rig.set("Cut", 20); // a low, ringing cutoff
        rig.set("Res", 40);
        rig.startVoice();
        for (int b = 0; b < 40; ++b) {
            for (int s = 0; s < kBlockSamples; ++s)
                rig.in(0)[s] = rig.in(1)[s] = float(0.5 * std::sin(0.003 * double(b * kBlockSamples + s)));
            rig.call();
        }
        std::fill(rig.in(0), rig.in(0) + 2 * kBlockSamples, 0.0f);
        float lastPeak = 1.0f;
        int blocks = 0;
        while (rig.voice().idleState != FilterIdle::kSilent && blocks < 100000) {
            rig.call();
            ++blocks;
            if (rig.voice().idleState != FilterIdle::kSilent) {
                lastPeak = 0.0f;
                for (int s = 0; s < kBlockSamples; ++s)
                    lastPeak = std::max(lastPeak, std::fabs(rig.out(0)[s]));
            }
        }
        EXPECT_EQ(rig.voice().idleState, FilterIdle::kSilent) << type;
        EXPECT_LT(lastPeak, 1e-3f) << type << ": the output was cut while it rang";
    }
}

// --- robustness
// ---------------------------------------------------------------------------------------------------

struct RobustCase {
    int type;
    float rate;
};

class CurrentOversampledRobustness : public ::testing::TestWithParam<RobustCase> {};

TEST_P(CurrentOversampledRobustness, StaysFiniteAndBoundedAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    const RobustCase c = GetParam();
    const size_t samples = size_t(c.rate * 0.2);
    for (float setting : {0.0f, 100.0f})
        for (auto stress : {filterprobe::Stress::kNoise, filterprobe::Stress::kDC,
                            filterprobe::Stress::kSquare, filterprobe::Stress::kSweep}) {
            KestrelFilterRig rig(c.rate, c.type);
            rig.set("Res", setting);
            rig.set("Drv", setting);
            rig.set("Cut", 150);
            if (stress == filterprobe::Stress::kSweep) {
                rig.set("FS1", 1);
                rig.set("FM1", -150);
            }
            const filterprobe::Signal in = filterprobe::stressSignal(stress, samples, c.rate);
            const filterprobe::Signal out = rig.processSwept(in, c.rate);
            const std::string label = "type " + std::to_string(c.type) + " rate " + std::to_string(c.rate) +
                                      " res/drv " + std::to_string(setting) + " " +
                                      filterprobe::stressName(stress);
            const filterprobe::Bounds b = filterprobe::measureBounds(out);
            EXPECT_TRUE(b.finite) << label;
            EXPECT_LT(b.peak, 200.0) << label;

            // A NaN block poisons at most the call it arrives in and the next.
            EXPECT_TRUE(rig.recoversFromNaN(in)) << label << " after NaN";
            // and leaves nothing behind: every value of the voice's state is finite again
            const float *area = reinterpret_cast<const float *>(rig.voice().algorithm);
            EXPECT_TRUE(std::all_of(area, area + kFilterAlgorithmBytes / sizeof(float),
                                    [](float v) { return std::isfinite(v); }))
                << label << " state after NaN";
        }
}

INSTANTIATE_TEST_SUITE_P(Rates, CurrentOversampledRobustness, ::testing::ValuesIn([] {
                             std::vector<RobustCase> cases;
                             for (int type :
                                  {Type::kLPAllround, Type::kLPVintage, Type::kLP12dB, Type::kBPRezBand,
                                   Type::kHP12dB, Type::kLPVintage2, Type::kSRDecimate, Type::kLPTN6SVF,
                                   Type::kLPMS2035, Type::kLPMS20SK})
                                 for (float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f})
                                     cases.push_back({type, rate});
                             return cases;
                         }()));

} // namespace

} // namespace kestrelfiltercurrentoversampledtest
