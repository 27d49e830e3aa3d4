// The wave shaper: its stored table, the crossover against its closed-form band edges and the
// all-pass sum, the level gains, the saturation curve, "Crush" levels, the idle states and a type
// change.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "ModuleRig.h"
#include "sources/AM_KShaper.h"

namespace kshapertest {

namespace {

using ShaperRig = rig::ModuleRig<AM_KShaper>;

struct Rig : ShaperRig {
    Rig() : ShaperRig(48000.0f, "Shape1: Shape1") {}
    ShaperData &data() { return *module->shaperData(); }
    ShaperVoice &voice() { return *module->shaperVoice(0); }
    // The complex response at f of a small sine on both channels (left output).
    std::complex<double> response(double inFrequency) {
        std::vector<float> out;
        const double amplitude = 1e-3;
        play(
            16384,
            [&](int n, float &l, float &r, float &, float &) {
                l = r = float(amplitude * std::sin(2.0 * std::numbers::pi * inFrequency * n / rate()));
            },
            &out);
        return rig::toneAt(out, 8192, 8192, inFrequency, rate()) / amplitude;
    }
};

// Low and high band apart: two runs with HiOut 0 dB and -24 dB (gain g) give L + H and L + g H.
struct Bands {
    std::complex<double> low, high;
};
Bands bandsAt(float inEdge, double inFrequency) {
    Rig a, b;
    a.data().Edge = b.data().Edge = inEdge;
    b.data().HiOut = -24.0f;
    const double g = std::pow(10.0, 0.025 * -24.0);
    const auto full = a.response(inFrequency), reduced = b.response(inFrequency);
    const auto high = (full - reduced) / (1.0 - g);
    return {full - high, high};
}

// One section as the module runs it: y = b0 x + 0.99999 s1, in double.
std::complex<double> leakySection(const AM_Biquad &inFilter, std::complex<double> z) {
    const double k = AM_Biquad::kStateLeak;
    const float *c = inFilter.coefficient;
    const auto w = 1.0 / z;
    return (double(c[0]) + k * double(c[1]) * w + k * double(c[2]) * w * w) /
           (1.0 + k * double(c[3]) * w + k * double(c[4]) * w * w);
}

double noteFrequency(double inNote) {
    return 110.0 * std::exp2((inNote - 69.0) / 12.0);
}

} // namespace

TEST(KShaperTable, RowsAreTheStoredContract) {
    struct Row {
        const char *key, *name;
        uint32_t kind;
        float min, max, def;
        uint32_t flags;
    };
    const Row golden[] = {{"Type", "Type", 0, 0, 3, 0, 0x20},
                          {"Depth", "Depth", 1, 0, 100, 0, 0xf},
                          {"DMSrc", "D_ModSrc", 0, 0, 0, 0, 0x14},
                          {"DMDpt", "D_ModDepth", 1, -100, 100, 0, 0xf},
                          {"Edge", "Edge", 1, 0, 100, 75, 0xf},
                          {"EMSrc", "Edge ModSrc", 0, 0, 0, 0, 0x14},
                          {"EMDpt", "Edge ModDepth", 1, -100, 100, 0, 0xf},
                          {"Input", "Input", 1, -24, 24, 0, 0xf},
                          {"Output", "Output", 1, -24, 24, 0, 0xf},
                          {"HiOut", "HiOut", 1, -24, 24, 0, 0xf}};
    AM_KShaper shaper(nullptr, "Shape1: Shape1");
    EXPECT_EQ(shaper.getNumParams(), 10);
    EXPECT_EQ(shaper.getNumChannels(), 2);
    EXPECT_EQ(shaper.typeFlags & 0x1040010, 0x1040010);
    EXPECT_EQ(shaper.currentType(), -1);
    for (int i = 0; i < 10; ++i) {
        const ParamInfo *info = shaper.getParamInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, golden[i].key);
        EXPECT_STREQ(info->longName, golden[i].name);
        EXPECT_EQ(info->type, golden[i].kind);
        EXPECT_EQ(info->minValue, golden[i].min);
        EXPECT_EQ(info->maxValue, golden[i].max);
        EXPECT_EQ(info->defaultValue, golden[i].def);
        EXPECT_EQ(info->flags, golden[i].flags) << golden[i].key;
    }
    EXPECT_EQ(shaper.getParamInfo(10), nullptr);
    EXPECT_EQ(shaper.getParamInfo(-1), nullptr);
    const ValueNameList *names = nullptr;
    ASSERT_EQ(shaper.getValueNames(0, &names), 4);
    EXPECT_STREQ(names[0].name, "Shape");
    EXPECT_STREQ(names[1].name, "T-Drive");
    EXPECT_STREQ(names[2].name, "Crush");
    EXPECT_STREQ(names[3].name, "Wedge");
    EXPECT_EQ(shaper.getValueNames(1, &names), 0);
    AM_KShaper effect(nullptr, "Shape3: Shape3", false);
    EXPECT_EQ(effect.typeFlags & AM_Type_PerVoice, 0);

    Rig r;
    const ShaperData &d = r.data();
    const void *expected[] = {&d.Type,  &d.Depth, &d.DMSrc, &d.DMDpt,  &d.Edge,
                              &d.EMSrc, &d.EMDpt, &d.Input, &d.Output, &d.HiOut};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(r.module->getParamValueAddress(i), expected[i]);
    EXPECT_EQ(r.module->getParamValueAddress(10), nullptr);
    EXPECT_EQ(r.module->getParamValueAddress(-1), nullptr);
    EXPECT_EQ(d.Edge, 75.0f);
}

TEST(KShaperCrossover, EachBandIsSixDecibelsDownAtTheEdge) {
    const struct {
        float edge;
        double hz;
    } cases[] = {{0.0f, 207.7}, {75.0f, 2793.8}, {100.0f, 6644.9}};
    const float q = 0.71f;
    for (const auto &c : cases) {
        const float note = 80.0f + 0.6f * c.edge;
        EXPECT_NEAR(noteFrequency(note), c.hz, 0.05);
        const Bands bands = bandsAt(c.edge, c.hz);
        // Each band is two equal sections with the leak on the first state; the low band also
        // passes the DC blocker near 20 Hz.
        AM_Biquad low{}, high{};
        AM_Biquad::setLowpass(&note, &q, nullptr, &low, 1.0f / 48000.0f, 1, 1.0f);
        AM_Biquad::setHighpass(&note, &q, nullptr, &high, 1.0f / 48000.0f, 1, 1.0f);
        const auto z = std::polar(1.0, 2.0 * std::numbers::pi * c.hz / 48000.0);
        const double r = 1.0 - 126.0 / 48000.0;
        const auto dc = (1.0 - 1.0 / z) / (1.0 - r / z);
        EXPECT_NEAR(rig::decibels(std::abs(bands.low)),
                    rig::decibels(std::norm(leakySection(low, z)) * std::abs(dc)), 0.02)
            << c.edge;
        EXPECT_NEAR(rig::decibels(std::abs(bands.high)), rig::decibels(std::norm(leakySection(high, z))),
                    0.02)
            << c.edge;
        // Without the leak a section is Q = 0.7057 at the edge: -6.0 dB for the pair. The leak moves
        // the high-pass zeros off z = 1, which shows only at the lowest edge (-6.2 dB at 207.7 Hz).
        if (c.edge > 0.0f) {
            EXPECT_NEAR(rig::decibels(std::abs(bands.low)), -6.0, 0.05) << c.edge;
            EXPECT_NEAR(rig::decibels(std::abs(bands.high)), -6.0, 0.05) << c.edge;
        }
    }
}

TEST(KShaperCrossover, BandsSumToAnAllPass) {
    for (double f : {300.0, 1000.0, 2000.0, 2793.8, 4000.0, 8000.0, 15000.0}) {
        Rig r;
        EXPECT_NEAR(rig::decibels(std::abs(r.response(f))), 0.0, 0.05) << f;
    }
}

TEST(KShaper, LevelGainsAndSaturation) {
    // Low band well under the edge: output / input = Output gain x Input gain at small signals.
    const auto gainWith = [](float inInput, float inOutput) {
        Rig r;
        r.data().Edge = 100.0f;
        r.data().Input = inInput;
        r.data().Output = inOutput;
        return std::abs(r.response(300.0));
    };
    const double plain = gainWith(0, 0);
    EXPECT_NEAR(gainWith(-24, 0) / plain, 0.251, 0.001);
    EXPECT_NEAR(gainWith(0, 24) / plain, 3.98, 0.01);

    EXPECT_EQ(AM_KShaper::saturate(0.0f), 0.0f);
    EXPECT_NEAR(AM_KShaper::saturate(1.2471f), 0.83595f, 1e-5f);
    for (float v : {1.3f, 2.0f, 100.0f}) {
        EXPECT_EQ(AM_KShaper::saturate(v), AM_KShaper::saturate(1.2471f));
        EXPECT_EQ(AM_KShaper::saturate(-v), -AM_KShaper::saturate(v));
    }
    // The slope falls to zero at 1.2471.
    EXPECT_NEAR((AM_KShaper::saturate(1.2471f) - AM_KShaper::saturate(1.2461f)) / 0.001f, 0.0f, 2e-3f);
}

TEST(KShaper, CrushLevelsAndTruncation) {
    EXPECT_NEAR(AM_KShaper::crushLevels(1.0f), 1.62, 0.005);
    EXPECT_NEAR(AM_KShaper::crushLevels(0.0f), 4705.0, 1.0);
    EXPECT_EQ(AM_KShaper::crushLevels(std::nanf("")), AM_KShaper::crushLevels(1.0f));
    const float levels = AM_KShaper::crushLevels(1.0f), step = 1.0f / levels;
    EXPECT_EQ(AM_KShaper::crushValue(-0.5f, levels, step), 0.0f);
    EXPECT_EQ(AM_KShaper::crushValue(0.5f, levels, step), step);
    // Values far beyond the int32 range stay defined and keep their size.
    EXPECT_NEAR(AM_KShaper::crushValue(1e7f, 4705.0f, 1.0f / 4705.0f), 1e7f, 1.0f);
    EXPECT_TRUE(std::isinf(AM_KShaper::crushValue(INFINITY, 4705.0f, 1.0f / 4705.0f)));
}

TEST(KShaperIdle, ActiveTailSilentAndTheClear) {
    Rig r;
    const auto fill = [&](float inValue) {
        for (int c : {0, 1})
            std::fill_n(r.channel(c), 64, inValue);
    };
    fill(0.5f);
    r.runBlock();
    EXPECT_EQ(r.voice().idleState, ShaperIdle::kActive);
    fill(0.0f);
    int blocks = 0;
    while (r.voice().idleState != ShaperIdle::kSilent && blocks < 2000) {
        r.runBlock(1);
        ++blocks;
    }
    // A silent input makes a call a tail call; one whose output still sounds ends active again,
    // until the output falls below the threshold.
    ASSERT_EQ(r.voice().idleState, ShaperIdle::kSilent);
    EXPECT_GT(blocks, 1); // the tail decays first
    // Silent, separate channels: zeros out, the clear armed.
    std::fill_n(r.channel(2), 64, 9.0f);
    r.voice().clearRequest = 0;
    r.runBlock();
    EXPECT_EQ(r.channel(2)[17], 0.0f);
    EXPECT_EQ(r.voice().clearRequest, 1);
    // Silent, in place: buffer and voice untouched.
    r.entry.outputChannel = 0;
    r.voice().clearRequest = 0;
    r.channel(0)[3] = 1e-7f;
    const ShaperVoice before = r.voice();
    r.runBlock();
    EXPECT_EQ(r.channel(0)[3], 1e-7f);
    EXPECT_EQ(std::memcmp(&before, &r.voice(), sizeof before), 0);
    // Input again: active.
    fill(0.5f);
    r.runBlock();
    EXPECT_EQ(r.voice().idleState, ShaperIdle::kActive);
}

TEST(KShaper, TypeChangeClearsAndFadesTheBiasIn) {
    Rig r;
    r.data().Depth = 50.0f;
    for (int c : {0, 1})
        std::fill_n(r.channel(c), 64, 0.3f);
    r.runBlocks(8);
    EXPECT_EQ(r.voice().biasFade, 1.0f);
    r.data().Type = 1;
    r.runBlock(); // the chooser sees the new type and arms every voice
    EXPECT_EQ(r.module->currentType(), 1);
    EXPECT_EQ(r.voice().biasFade, 0.0f);
    EXPECT_EQ(r.voice().clearRequest, 0);
    r.data().Type = 0;
    r.runBlock();
    EXPECT_EQ(r.voice().biasFade, 16.0f / 64.0f); // 16 control steps of the 64
    r.runBlocks(3);
    EXPECT_EQ(r.voice().biasFade, 1.0f);
}

TEST(KShaper, CoefficientsReachTheirTargetAtTheSpansEnd) {
    Rig r;
    for (int c : {0, 1})
        std::fill_n(r.channel(c), 64, 0.3f);
    r.runBlock();
    r.data().Edge = 10.0f;
    r.runBlock(2);
    AM_Biquad fresh{};
    const float note = 80.0f + 0.6f * 10.0f, q = 0.71f;
    AM_Biquad::setLowpass(&note, &q, nullptr, &fresh, r.bench.context().inverseSampleRate, 1, 1.0f);
    for (int k = 0; k < AM_Biquad::kCoefficients; ++k) {
        EXPECT_NEAR(r.voice().lowpassA.coefficient[k], fresh.coefficient[k], 1e-5f) << k;
        EXPECT_EQ(r.voice().lowpassB.coefficient[k], r.voice().lowpassA.coefficient[k]);
    }
    // Modulation past the limits stays at the limits.
    EXPECT_EQ(AM_KShaper::crossoverNote(200.0f), 140.0f);
    EXPECT_EQ(AM_KShaper::crossoverNote(-5.0f), 80.0f);
    EXPECT_EQ(AM_KShaper::crossoverNote(std::nanf("")), 80.0f);
}

} // namespace kshapertest
