// The spectral effects one by one on small fixtures, each against the property it promises, the
// effect table, the buffer index helper and the shared "Turbulence" generator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CurveOscRenderRig.h"
#include "foundation/AM_DspTables.h"

namespace curveosceffectstest {

namespace {

constexpr int kPoints = 2048;

// A spectrum (re = bins, im = bins + 1024), a wave and a slot state.
struct Fixture {
    std::vector<float> spectrum = std::vector<float>(kPoints);
    std::vector<float> wave = std::vector<float>(kPoints);
    CurveOscFxState state{};
    float *re() { return spectrum.data(); }
    float *im() { return spectrum.data() + 1024; }

    Fixture() {
        for (int h = 0; h < 1024; ++h) {
            re()[h] = 0.5f * std::cos(0.37f * static_cast<float>(h)) / static_cast<float>(h + 1);
            im()[h] = -3.0f / static_cast<float>(h + 1);
        }
        for (int n = 0; n < kPoints; ++n)
            wave[static_cast<size_t>(n)] = 0.8f * std::sin(0.0123f * static_cast<float>(n)) - 0.1f;
    }
    void run(int inType, int inG, float inA, float inD = 1.0f) {
        spectralEffect(inType).function(im(), re(), inG, inA, wave.data(), inD, &state);
    }
};

float absSum(const float *inBins, int inG) {
    float s = 0.0f;
    for (int h = 1; h <= inG; ++h)
        s += std::fabs(inBins[h]);
    return s;
}

TEST(CurveOscEffects, TableRowsInListOrder) {
    const struct {
        EffectDomain domain;
        float threshold;
    } kRows[kSpectralEffectCount] = {
        {EffectDomain::kNone, 10},        {EffectDomain::kSpectrum, 0.05f}, {EffectDomain::kSpectrum, 0.05f},
        {EffectDomain::kSpectrum, 0.05f}, {EffectDomain::kSpectrum, -1},    {EffectDomain::kSpectrum, 0.03f},
        {EffectDomain::kSpectrum, 0.05f}, {EffectDomain::kWave, 0},         {EffectDomain::kSpectrum, -1},
        {EffectDomain::kSpectrum, 0.02f}, {EffectDomain::kWave, 0.01f},     {EffectDomain::kWave, 0.01f},
        {EffectDomain::kWave, 0.01f},     {EffectDomain::kWave, 0.01f},     {EffectDomain::kWave, 0.03f},
        {EffectDomain::kSpectrum, 0.05f}, {EffectDomain::kWave, 0.03f},     {EffectDomain::kWave, 0.03f},
        {EffectDomain::kWave, 0},         {EffectDomain::kSpectrum, 0},     {EffectDomain::kWave, 0},
        {EffectDomain::kSpectrum, 0},     {EffectDomain::kWave, -1},        {EffectDomain::kWave, -1},
        {EffectDomain::kWave, -1}};
    for (int t = 0; t < kSpectralEffectCount; ++t) {
        EXPECT_EQ(spectralEffectTable[t].domain, kRows[t].domain) << t;
        EXPECT_EQ(spectralEffectTable[t].threshold, kRows[t].threshold) << t;
        EXPECT_EQ(spectralEffectTable[t].function == nullptr, t == 0) << t;
        EXPECT_EQ(spectralEffectTable[t].function == &CurveOsc::fxTurbulence, t == kTurbulenceType) << t;
    }
    EXPECT_EQ(&spectralEffect(25), &spectralEffectTable[0]);
    EXPECT_EQ(&spectralEffect(-1), &spectralEffectTable[0]);
}

TEST(CurveOscEffects, WrappedIndexSaturatesAndKeepsLowBits) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    const struct {
        float position;
        int32_t offset;
        int index;
    } kRows[] = {{5.9f, 0, 5},           {-5.9f, 0, 2043},
                 {2048.0f, 0, 0},        {-1.0f, 2047, 2046},
                 {kNaN, 7, 7},           {kInf, 0, 2047},
                 {-kInf, 0, 0},          {3.0e9f, 0, 2047},
                 {-3.0e9f, 5, 5},        {1.0e6f, 2000, (1000000 + 2000) & 2047},
                 {0.5f, INT32_MAX, 2047}};
    for (const auto &row : kRows)
        EXPECT_EQ(wrappedIndex(row.position, row.offset), row.index) << row.position << " + " << row.offset;
}

// Spectrum effects: one row each, the property the effect promises.
TEST(CurveOscEffects, SpectrumEffectProperties) {
    {
        Fixture f;
        f.run(1, 100, 0.25f); // Fundamental
        EXPECT_EQ(f.re()[1], 0.0f);
        EXPECT_EQ(f.im()[1], -500.0f);
        EXPECT_EQ(f.im()[2], -1.0f);
    }
    {
        Fixture f, g;
        f.run(4, 300, 0.0f); // Filter at 0: unchanged
        EXPECT_EQ(f.spectrum, g.spectrum);
        f.run(4, 300, -1.0f); // at -1: nothing up to g
        for (int h = 1; h <= 300; ++h)
            ASSERT_TRUE(f.re()[h] == 0.0f && f.im()[h] == 0.0f) << h;
        EXPECT_EQ(f.im()[301], g.im()[301]);
    }
    {
        Fixture f, g;
        f.run(9, 1023, 0.5f); // Expander at 0.5: unchanged but the last bin
        for (int h = 0; h < 1023; ++h)
            ASSERT_TRUE(f.re()[h] == g.re()[h] && f.im()[h] == g.im()[h]) << h;
        EXPECT_EQ(f.re()[1023], 0.0f);
        EXPECT_EQ(f.im()[1023], 0.0f);
    }
    for (float a : {-0.7f, 0.6f}) {
        Fixture f, g;
        f.re()[17] = 0.0f;
        g.re()[17] = 0.0f;
        f.run(19, 1023, a); // Scale: zeros stay, the largest bin keeps its value
        EXPECT_EQ(f.re()[17], 0.0f);
        EXPECT_FLOAT_EQ(f.im()[1], g.im()[1]) << a;
        EXPECT_NE(f.im()[40], g.im()[40]) << a;
    }
    {
        Fixture f;
        std::fill(f.spectrum.begin(), f.spectrum.end(), 0.0f);
        f.run(19, 1023, 0.8f); // Scale on silence
        for (float v : f.spectrum)
            ASSERT_EQ(v, 0.0f);
    }
    for (int g : {1, 2, 3}) {
        for (float a : {-1.0f, 1.0f}) {
            Fixture f;
            f.run(3, g, a); // Brilliance at the smallest limits
            for (float v : f.spectrum)
                ASSERT_TRUE(std::isfinite(v)) << g;
        }
    }
}

TEST(CurveOscEffects, TurbulenceKeepsEachHalfsLevelAndMovesBetweenVoices) {
    turbulence::resetGenerator();
    EXPECT_EQ(turbulence::generatorState(),
              uint64_t{turbulence::kStartP} | (uint64_t{turbulence::kStartQ} << 32));
    for (float a : {0.8f, -0.6f}) {
        Fixture first, second, original;
        first.run(8, 200, a);
        second.run(8, 200, a); // the next voice draws on from the same generator
        EXPECT_NEAR(absSum(first.re(), 200), absSum(original.re(), 200), 1e-4f * absSum(original.re(), 200));
        EXPECT_NEAR(absSum(first.im(), 200), absSum(original.im(), 200), 1e-4f * absSum(original.im(), 200));
        EXPECT_NE(first.spectrum, second.spectrum) << a;
        EXPECT_EQ(first.im()[201], original.im()[201]);
    }
    // One call with a >= 0 takes eleven steps of P += 435395, Q = (Q ^ 0x8C52F) + P; the last
    // draw lands in the ring entry the position moved to.
    turbulence::resetGenerator();
    Fixture f;
    f.state.counters[0] = 9; // the ring position wraps to 0
    f.run(8, 10, 1.0f);
    uint32_t p = turbulence::kStartP, q = turbulence::kStartQ;
    for (int i = 0; i < 11; ++i) {
        p += 435395u;
        q = (q ^ 0x8C52Fu) + p;
    }
    EXPECT_EQ(f.state.counters[0], 0);
    EXPECT_EQ(turbulence::generatorState(), uint64_t{p} | (uint64_t{q} << 32));
    EXPECT_EQ(f.state.values[0], static_cast<float>(q & 0x7FFFFFu) / 8388608.0f);
}

// Wave effects: one row each.
TEST(CurveOscEffects, WaveEffectProperties) {
    {
        Fixture f, g;
        f.run(24, 100, 0.0f, 0.5f); // Wrap at 0: only the factor D
        for (int n = 0; n < kPoints; ++n)
            ASSERT_EQ(f.wave[static_cast<size_t>(n)], 0.5f * g.wave[static_cast<size_t>(n)]) << n;
    }
    {
        Fixture f;
        f.run(11, 100, 0.0f); // Phase XFer at 0: the table sine
        for (int n = 0; n < kPoints; ++n)
            ASSERT_EQ(f.wave[static_cast<size_t>(n)], sineTable2048[n]) << n;
    }
    {
        Fixture f, g;
        f.run(10, 100, 0.6f,
              0.5f); // Symmetry: the warp keeps the start and (within a sample or two) the end in place
        EXPECT_EQ(f.wave[0], 0.5f * g.wave[0]);
        EXPECT_NEAR(f.wave[kPoints - 1], 0.5f * g.wave[kPoints - 2], 1e-2); // within two samples
        EXPECT_GT(std::fabs(f.wave[1024] - 0.5f * g.wave[1024]), 1e-3);
    }
    {
        Fixture f;
        f.run(12, 100, 0.3f); // Phase Root: both ends at 0
        EXPECT_NEAR(f.wave[0], 0.0f, 1e-6);
        EXPECT_NEAR(f.wave[kPoints - 1], 0.0f, 1e-4);
    }
}

// Offsets near the top of int32 play as the same offsets modulo 2048, and stay within it.
TEST(CurveOscEffects, HyperCombOffsetsStayModulo2048) {
    Fixture high, low;
    const int32_t starts[4] = {INT32_MAX - 3, INT32_MAX - 1, INT32_MIN + 1, INT32_MIN + 5};
    for (int t = 0; t < 4; ++t) {
        high.state.counters[1 + t] = starts[t];
        low.state.counters[1 + t] = static_cast<int32_t>(static_cast<uint32_t>(starts[t]) & 2047u);
    }
    for (int call = 0; call < 3; ++call) {
        high.run(22, 100, 0.7f);
        low.run(22, 100, 0.7f);
        EXPECT_EQ(high.wave, low.wave) << call;
        for (int t = 0; t < 4; ++t) {
            EXPECT_GE(high.state.counters[1 + t], 0);
            EXPECT_LT(high.state.counters[1 + t], 2048);
            EXPECT_EQ(high.state.counters[1 + t], low.state.counters[1 + t]);
        }
    }
}

// "Exophase" as written: the all-pass chain with its feedback run one sample after the other in
// the arithmetic type T, pass 1 into s, pass 2 crossfaded against it, scaled to the input peak.
template <class T> std::vector<T> exophaseOneByOne(const std::vector<float> &inWave, float inD, float inK) {
    const T k = inK, feedback = T(0.9f);
    T lastIn[7] = {}, lastOut[7] = {}, chainOut = 0;
    auto chain = [&](T inSample) {
        T signal = inSample + feedback * chainOut;
        for (int stage = 0; stage < 7; ++stage) {
            const T out = k * (signal - lastOut[stage]) + lastIn[stage];
            lastIn[stage] = signal;
            lastOut[stage] = out;
            signal = out;
        }
        return chainOut = signal;
    };
    std::vector<T> s(kPoints), x(kPoints);
    for (int n = 0; n < kPoints; ++n)
        s[size_t(n)] = chain(T(inD * inWave[size_t(n)]));
    T peakIn = 0, peakOut = 0;
    for (int n = 0; n < kPoints; ++n) {
        const T in = T(inD * inWave[size_t(n)]), o = chain(in), v = T(static_cast<float>(n) * 0.0004885198f);
        x[size_t(n)] = o + (s[size_t(n)] - o) * v;
        peakIn = std::max(peakIn, std::fabs(in));
        peakOut = std::max(peakOut, std::fabs(x[size_t(n)]));
    }
    for (T &value : x)
        value *= peakIn / peakOut;
    return x;
}

// The coefficient of the amount a: f = 110 x 2^(((a + 0.2) 30 + 9) / 12) by the cubic on the
// fraction, w = min(f pi / 10000, 0.999), k = tan w - 1.
float exophaseK(float inA) {
    const float y = ((inA + 0.2f) * 30.0f + 9.0f) / 12.0f;
    const float whole = std::floor(y), r = y - whole;
    const float f = 110.0f * std::ldexp(((0.079440236f * r + 0.22449434f) * r + 0.69606566f) * r + 1.0f,
                                        static_cast<int>(whole));
    return std::tan(std::min(f * 0.00031415926f, 0.999f)) - 1.0f;
}

// The chain runs in lanes over segments of the wave; it must give what the one-by-one form gives:
// against the form in double within 1e-5 of the peak, no further from it than the float form is
// (give or take), and within 1e-5 of the peak from the float form itself.
TEST(CurveOscEffects, ExophaseMatchesTheOneByOneChain) {
    std::vector<std::vector<float>> waves;
    Fixture plain;
    waves.push_back(plain.wave);
    std::vector<float> ramp(kPoints), noise(kPoints), click(kPoints, 0.0f);
    uint32_t seed = 12345u;
    for (int n = 0; n < kPoints; ++n) {
        ramp[size_t(n)] = 1.0f - 2.0f * static_cast<float>(n) / kPoints;
        seed = seed * 1664525u + 1013904223u;
        noise[size_t(n)] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    click[700] = 1.0f;
    waves.push_back(ramp);
    waves.push_back(noise);
    waves.push_back(click);
    double worstExact = 0.0, worstFloat = 0.0, worstSerial = 0.0;
    for (size_t w = 0; w < waves.size(); ++w) {
        for (float a : {-1.0f, -0.6f, -0.2f, 0.0f, 0.35f, 0.7f, 1.0f}) {
            for (float d : {1.0f, 1.0f / 4096.0f}) {
                Fixture f;
                f.wave = waves[w];
                f.run(18, 100, a, d);
                const float k = exophaseK(a);
                const std::vector<double> exact = exophaseOneByOne<double>(waves[w], d, k);
                const std::vector<float> serial = exophaseOneByOne<float>(waves[w], d, k);
                double peak = 0.0, fromExact = 0.0, serialFromExact = 0.0, fromSerial = 0.0;
                for (int n = 0; n < kPoints; ++n) {
                    const double e = exact[size_t(n)];
                    peak = std::max(peak, std::fabs(e));
                    fromExact = std::max(fromExact, std::fabs(double(f.wave[size_t(n)]) - e));
                    serialFromExact = std::max(serialFromExact, std::fabs(double(serial[size_t(n)]) - e));
                    fromSerial =
                        std::max(fromSerial, double(std::fabs(f.wave[size_t(n)] - serial[size_t(n)])));
                }
                const std::string where =
                    "wave " + std::to_string(w) + " a " + std::to_string(a) + " D " + std::to_string(d);
                ASSERT_GT(peak, 0.0) << where;
                EXPECT_LE(fromExact / peak, 1e-5) << where;
                EXPECT_LE(fromExact, 2.0 * serialFromExact + 2e-6 * peak) << where;
                EXPECT_LE(fromSerial / peak, 1e-5) << where;
                worstExact = std::max(worstExact, fromExact / peak);
                worstSerial = std::max(worstSerial, fromSerial / peak);
                worstFloat = std::max(worstFloat, serialFromExact / peak);
            }
        }
    }
    std::printf("exophase: lanes %.3g, one-by-one float %.3g of the peak from the double form; lanes %.3g "
                "from the float form\n",
                worstExact, worstFloat, worstSerial);
}

// Every effect at both ends of its amount on a plain fixture stays finite.
TEST(CurveOscEffects, EveryEffectFiniteAtBothEnds) {
    for (int type = 1; type < kSpectralEffectCount; ++type) {
        for (float a : {-1.0f, 1.0f}) {
            for (int g : {1, 1023}) {
                Fixture f;
                f.run(type, g, a, 1.0f / 4096.0f);
                for (float v : f.spectrum)
                    ASSERT_TRUE(std::isfinite(v)) << type << " a " << a << " g " << g;
                for (float v : f.wave)
                    ASSERT_TRUE(std::isfinite(v)) << type << " a " << a << " g " << g;
            }
        }
    }
}

} // namespace

} // namespace curveosceffectstest
