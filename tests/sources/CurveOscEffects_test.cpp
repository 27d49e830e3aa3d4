// The spectral effects one by one on small fixtures, each against the property it promises, the
// effect table, the buffer index helper and the shared "Turbulence" generator.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CurveOscRenderRig.h"
#include "foundation/AM_DspTables.h"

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
