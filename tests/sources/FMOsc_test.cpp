// The FM oscillator: its stored table and data block, the generator tables, Bessel sidebands of
// phase modulation, the modes' depth-0 and silence behaviour, Poly, the key-source latch and the
// shared tables under instances made on two threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "ModuleRig.h"
#include "foundation/AM_DspTables.h"
#include "foundation/AM_math.h"
#include "sources/FM_Osc.h"

namespace fmosctest {

namespace {

using FmRig = rig::ModuleRig<FM_Osc>;

// Bench for the oscillator tests: one 48 kHz instance with the key taken out of the pitch, so a
// test can work out the phase increment from Tune alone. data() and voice() reach straight into
// the module's data block and its voice 0, which lets tests set parameters and read state
// directly.
struct Rig : FmRig {
    Rig() : FmRig(48000.0f, "FMO1: FMO1", 0) {
        data().KeySrc = 0; // no key row: the pitch is 76 + Tune
        data().KeyScl = 0.0f;
    }
    FMData &data() { return *module->fmData(); }
    FMVoice &voice() { return *module->fmVoice(0); }
    // Plays with the input given per sample (both channels), left output (and right).
    template <class In>
    std::vector<float> run(int inSamples, In &&inInput, std::vector<float> *outRight = nullptr) {
        std::vector<float> left;
        // One value feeds both input channels, so a mode that sums them sees it twice. The last
        // two references of the callback are left unwritten.
        play(
            inSamples, [&](int n, float &l, float &r, float &, float &) { l = r = inInput(n); }, &left,
            outRight);
        return left;
    }
};

// The frequency the oscillator really plays at pitch p: its 23-bit increment.
double playedFrequency(float inPitch, float inRate) {
    // f is in cycles per sample and must stay below 1. Then 1 + f lies in [1, 2), where the 23
    // mantissa bits are the fraction itself, so the addition rounds f to a multiple of 2^-23. With
    // f = 0.5 the sum is 1.5, the masked bits are 0x400000 = 4194304, and dividing by 8388608
    // gives 0.5 back. At 48 kHz one step is about 0.0057 Hz.
    const float f = AM_math::NoteToFrequency(inPitch) * (1.0f / inRate);
    uint32_t bits;
    const float one = 1.0f + f;
    std::memcpy(&bits, &one, 4);
    return double(bits & 0x7FFFFFu) / 8388608.0 * inRate;
}

} // namespace

TEST(FMOscTable, RowsAreTheStoredContract) {
    struct Row {
        const char *key, *name;
        uint32_t kind;
        float min, max, def;
        uint32_t flags;
    };
    // The position of a row is the parameter index, so inserting or reordering a row changes the
    // contract and not just this list.
    const Row golden[] = {{"Wave", "Mode", 0, 0, 4, 0, 0x0},
                          {"Tune", "Tune", 1, -48, 48, 0, 0xf},
                          {"KeySrc", "key source", 0, 0, 0, 0, 0x20110},
                          {"KeyScl", "key scale", 1, -200, 200, 100, 0xb},
                          {"TMSrc", "TuneModSrc", 0, 0, 0, 0, 0x14},
                          {"TMDpt", "TuneModDepth", 1, -48, 48, 0, 0xf},
                          {"FM", "FM Depth", 1, 0, 100, 0, 0xf},
                          {"FMSrc", "FM ModSrc", 0, 0, 0, 0, 0x14},
                          {"FMDpt", "FM ModDepth", 1, -100, 100, 0, 0xf},
                          {"VtoS", "Vibrato Src", 0, 0, 0, 0, 0x800110},
                          {"VtoD", "Vibrato", 1, 0, 100, 0, 0xf},
                          {"Dtun", "Detune", 1, -50, 50, 0, 0xf},
                          {"KVsc", "KeyVelZones", 0x304, 0, 16, 2, 0x0},
                          {"Vol", "Volume", 1, 0, 200, 100, 0xf},
                          {"VolSc", "VolumeModSrc", 0, 0, 0, 0, 0x14},
                          {"VolDt", "VolumeModDepth", 1, -100, 100, 0, 0xf},
                          {"Pan", "Pan", 1, -100, 100, 0, 0xf},
                          {"PanSc", "PanModSrc", 0, 0, 0, 0, 0x14},
                          {"PanDt", "PanModDepth", 1, -100, 100, 0, 0xf},
                          {"Poly", "Poly", 0, 0, 1, 0, 0x20},
                          {"PolW", "Width", 1, 0, 100, 50, 0xf},
                          {"Getr", "Generator", 0, 0, 7, 0, 0x0}};
    FM_Osc osc(nullptr, "FMO1: FMO1", 0);
    EXPECT_EQ(osc.getNumParams(), 22);
    EXPECT_EQ(osc.getNumChannels(), 2);
    // Only the bits of the mask must be set; other type flags may change without failing here.
    EXPECT_EQ(osc.typeFlags & 0x5040010, 0x5040010);
    for (int i = 0; i < 22; ++i) {
        const ParamInfo *info = osc.getParamInfo(i);
        // Must be an ASSERT: the lines below read through the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, golden[i].key);
        EXPECT_STREQ(info->longName, golden[i].name);
        EXPECT_EQ(info->type, golden[i].kind) << golden[i].key;
        EXPECT_EQ(info->minValue, golden[i].min) << golden[i].key;
        EXPECT_EQ(info->maxValue, golden[i].max) << golden[i].key;
        EXPECT_EQ(info->defaultValue, golden[i].def) << golden[i].key;
        EXPECT_EQ(info->flags, golden[i].flags) << golden[i].key;
    }
    EXPECT_EQ(osc.getParamInfo(22), nullptr);
    const ValueNameList *names = nullptr;
    // The name counts match the ranges in the table: Wave runs 0 to 4 and has 5 names, Getr runs 0
    // to 7 and has 8. Poly has a range of 0 to 1 but no name list.
    ASSERT_EQ(osc.getValueNames(FM_Osc::kWave, &names), 5);
    EXPECT_STREQ(names[4].name, "FM self2 (+)");
    ASSERT_EQ(osc.getValueNames(FM_Osc::kGetr, &names), 8);
    EXPECT_STREQ(names[7].name, "dual positive");
    EXPECT_EQ(osc.getValueNames(FM_Osc::kPoly, &names), 0);

    Rig r;
    FMData &d = r.data();
    // Same order as the golden rows. Comparing addresses shows that index i writes the field meant
    // for it, which a comparison of values could miss when two fields hold the same number.
    const void *expected[] = {&d.Wave,  &d.Tune,  &d.KeySrc, &d.KeyScl, &d.TMSrc, &d.TMDpt,
                              &d.FM,    &d.FMSrc, &d.FMDpt,  &d.VtoS,   &d.VtoD,  &d.Dtun,
                              &d.KVsc,  &d.Vol,   &d.VolSc,  &d.VolDt,  &d.Pan,   &d.PanSc,
                              &d.PanDt, &d.Poly,  &d.PolW,   &d.Getr};
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(r.module->getParamValueAddress(i), expected[i]) << i;
    EXPECT_EQ(r.module->getParamValueAddress(22), nullptr);
    EXPECT_EQ(r.module->getParamValueAddress(-1), nullptr);
    // Pins the layout: adding or resizing a field ahead of KVsc moves it and fails here.
    EXPECT_EQ(offsetof(FMData, KVsc), 84u);
    EXPECT_EQ(std::memcmp(&d.KVsc, &kNoiseFmDefaultZones, 16), 0);
    // Before the first block the voice still has its start pending.
    EXPECT_EQ(r.voice().resetFlag, 1);
}

TEST(FMOscTables, EveryGeneratorSpansMinusOneToOne) {
    // Index 0 and indexes outside 0 to 7 give the shared sine table, so a bad Getr value still
    // yields a readable table.
    EXPECT_EQ(FM_Osc::generatorTable(0), sineTable2048);
    EXPECT_EQ(FM_Osc::generatorTable(8), sineTable2048);
    EXPECT_EQ(FM_Osc::generatorTable(-3), sineTable2048);
    for (int g = 1; g < 8; ++g) {
        const float *t = FM_Osc::generatorTable(g);
        // Exact comparison on purpose: the extremes must fall on stored entries, not between them.
        EXPECT_EQ(*std::min_element(t, t + 2048), -1.0f) << g;
        EXPECT_EQ(*std::max_element(t, t + 2048), 1.0f) << g;
        // Four entries past the end repeat the beginning, so interpolation at index 2047 can read
        // entry 2048 without wrapping.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(t[2048 + i], t[i]) << g;
        EXPECT_LT(std::fabs(t[0]), 0.05f) << g; // every wave starts at or near 0
    }
    const float *quadric = FM_Osc::generatorTable(1);
    // A quarter and three quarters of the 2048 entries, where a sine would peak too.
    EXPECT_EQ(quadric[512], 1.0f);
    EXPECT_EQ(quadric[1536], -1.0f);
    // These two waves fit a whole cycle into the first 1024 entries, so the peaks move to 256 and
    // 768, and the second half is silent.
    for (int g : {4, 5}) {
        const float *t = FM_Osc::generatorTable(g);
        EXPECT_EQ(t[256], 1.0f) << g;
        EXPECT_EQ(t[768], -1.0f) << g;
        EXPECT_TRUE(std::all_of(t + 1024, t + 2048, [](float v) { return v == 0.0f; })) << g;
    }
    const float *half = FM_Osc::generatorTable(3);
    // The end is exclusive: entries 726 to 1749, 1024 of them, sit at -1. The check on 725 proves
    // that the flat part starts no earlier.
    EXPECT_TRUE(std::all_of(half + 726, half + 1750, [](float v) { return v == -1.0f; }));
    EXPECT_GT(half[725], -1.0f);
}

TEST(FMOsc, PhaseModulationFollowsBessel) {
    // Mode 0 with a sine of amplitude A on both inputs: beta = 2 pi 64 h 2A, h = 0.125 d^2.
    for (double beta : {0.5, 1.5}) {
        Rig r;
        r.data().FM = 100.0f;
        r.data().Tune = 48.0f; // pitch 124
        // FM 100 gives d = 0.75, so h = 0.0703 and beta = 2 pi * 9 * A. For beta 0.5 the input
        // amplitude is therefore about 0.0088, for beta 1.5 about 0.0265.
        const double h = 0.125 * 0.75 * 0.75;
        const double amplitude = beta / (2.0 * std::numbers::pi * 64.0 * h * 2.0);
        const double fm = 300.0, rate = r.rate();
        const std::vector<float> out = r.run(1 << 16, [&](int n) {
            return float(amplitude * std::sin(2.0 * std::numbers::pi * fm * n / rate));
        });
        // The tones are measured around the rounded increment's frequency, since over a record
        // this long an offset in frequency would lower the reading.
        const double fc = playedFrequency(124.0f, float(rate));
        // The product is 0.7. The factor sqrt(2) belongs to full depth: at depth 0 the next test
        // expects 0.7 * sqrt(0.5) without it.
        const double scale = 0.7 * std::sqrt(2.0) * std::sqrt(0.5);
        for (int k = -3; k <= 3; ++k) {
            const double measured = std::abs(rig::toneAt(out, 4096, out.size() - 4096, fc + k * fm, rate));
            // J(-k) differs from J(k) at most in sign and only magnitudes are compared, so |k|
            // serves both sides. For beta 1.5 and k = 1, J is about 0.558 and the expected tone
            // about 0.39.
            const double expected = std::fabs(std::cyl_bessel_j(std::abs(k), beta)) * scale;
            EXPECT_NEAR(rig::decibels(measured / expected), 0.0, 0.1) << beta << " sideband " << k;
        }
    }
}

TEST(FMOsc, DepthZeroAndTheRingMode) {
    for (int mode : {0, 1}) {
        Rig r;
        r.data().Wave = mode;
        r.data().Getr = 1;
        const std::vector<float> out = r.run(64, [](int) { return 0.3f; });
        const float *t = FM_Osc::generatorTable(1);
        // Turns the frequency back into the integer increment. Adding 0.5 before the cast keeps a
        // tiny rounding error in the division from truncating to one step too few.
        const uint32_t inc = uint32_t(playedFrequency(76.0f, 48000.0f) / 48000.0 * 8388608.0 + 0.5);
        for (int n = 0; n < 64; ++n) {
            // The phase advances before the table is read, so sample 0 already sits one increment
            // in.
            const uint32_t pos = (uint32_t(n + 1) * inc) & 0x7FFFFFu;
            // The top 11 of the 23 phase bits select the entry and the next 6 the weight in 64ths;
            // the lowest 6 are dropped. For pos = 6720, i is 1 and the weight is 41/64.
            const uint32_t i = pos >> 12;
            const float w = float((pos >> 6) & 63u) / 64.0f;
            const float y = t[i] + w * (t[i + 1] - t[i]);
            // Mode 1 adds the dry input to the oscillator, while mode 0 leaves it out even though
            // the input is not zero.
            const float expected = 0.7f * y * std::sqrt(0.5f) + (mode == 1 ? 0.3f : 0.0f);
            ASSERT_NEAR(out[size_t(n)], expected, 1e-6f) << mode << " " << n;
        }
    }
    Rig plain;
    plain.data().Wave = 2;
    for (float v : plain.run(256, [](int n) { return 0.01f * float(n % 13); }))
        (void)v;
    // Mode 2 at depth 0 must return the input itself. The 256 samples before are rendered and
    // dropped, so the comparison runs on a voice that has already started.
    const std::vector<float> passed = plain.run(64, [](int n) { return 0.01f * float(n % 13); });
    for (int n = 0; n < 64; ++n)
        EXPECT_FLOAT_EQ(passed[size_t(n)], 0.01f * float(n % 13));
    // Depth 100: 0.4375 in plus the ring term, which a steady input shows through the table.
    Rig ring;
    ring.data().Wave = 2;
    ring.data().FM = 100.0f;
    const std::vector<float> out = ring.run(4096, [](int) { return 0.5f; });
    float lo = 1e9f, hi = -1e9f;
    for (size_t n = 2048; n < out.size(); ++n)
        lo = std::min(lo, out[n]), hi = std::max(hi, out[n]);
    // With d = 0.75 the ring share is d^2 = 0.5625 and the dry share 0.4375. For an input of 0.5
    // the output swings by 0.28125 around 0.21875, from -0.0625 to 0.5, so the midpoint isolates
    // the dry part and half the span the ring part.
    const float ringPeak = 0.5f * 0.5625f * std::sqrt(2.0f) * std::sqrt(0.5f);
    EXPECT_NEAR(0.5f * (lo + hi), 0.4375f * 0.5f, 1e-3f);
    EXPECT_NEAR(0.5f * (hi - lo), ringPeak, 2e-3f);
}

TEST(FMOsc, ZeroVolumeClearsOrPassesByMode) {
    for (int mode = 0; mode <= 4; ++mode) {
        // In place, the output channel is also input channel 0, so clearing has to overwrite the
        // input, and passing must leave it at 0.25 rather than double it.
        for (bool inPlace : {false, true}) {
            Rig r;
            r.data().Wave = mode;
            r.data().Vol = 0.0f;
            if (inPlace)
                r.entry.outputChannel = 0;
            for (int j = 0; j < 64; ++j)
                r.channel(0)[j] = r.channel(1)[j] = 0.25f;
            r.runBlock();
            const bool passes = mode == 1 || mode == 2 || mode == 4;
            EXPECT_EQ(r.channel(r.entry.outputChannel)[9], passes ? 0.25f : 0.0f) << mode << inPlace;
            // A silent block must not use up the voice start.
            EXPECT_EQ(r.voice().resetFlag, 1) << mode;
        }
    }
}

TEST(FMOsc, PolyWithoutDetuneOrWidthIsTwoEqualOscillators) {
    Rig single, poly;
    for (Rig *r : {&single, &poly}) {
        r->data().Wave = 1;
        r->data().FM = 60.0f;
        // Width 0 puts both oscillators at the same position and Dtun stays at its default of 0,
        // so A and B have nothing to tell them apart.
        r->data().PolW = 0.0f;
    }
    poly.data().Poly = 1;
    std::vector<float> polyRight;
    const std::vector<float> one = single.run(512, [](int) { return 0.0f; });
    const std::vector<float> two = poly.run(
        512, [](int) { return 0.0f; }, &polyRight);
    // Equality is exact: after 512 samples any difference in how A and B are computed would have
    // shown up, as feedback carries it forward.
    EXPECT_EQ(poly.voice().phaseA, poly.voice().phaseB);
    EXPECT_EQ(poly.voice().feedbackA, poly.voice().feedbackB);
    for (size_t n = 0; n < two.size(); ++n) {
        EXPECT_EQ(two[n], polyRight[n]);
        // Strong feedback makes the small pitch difference grow: compare the first samples.
        if (n >= 64)
            continue;
        // The Poly pitch comes from the table converter, the single one from the cubic 2^x
        // (7e-5 apart at pitch 76).
        EXPECT_NEAR(two[n], 2.0f * one[n], 0.01f) << n;
    }
}

TEST(FMOsc, KeySourceLatch) {
    // Uses the plain rig, because Rig passes 0 as the last constructor argument and this test
    // needs 1.
    FmRig r(48000.0f, "FMO2: FMO2", 1);
    FMData &d = *r.module->fmData();
    d.keySourceLatch = 1;
    d.KeySrc = 0;
    r.module->reset(nullptr);
    // With the latch set, the first reset turns KeySrc from 0 into 1 and the second gives 2. From
    // then on 2 holds: a 7 written by hand is replaced at the next reset.
    EXPECT_EQ(d.KeySrc, 1);
    r.module->reset(nullptr);
    EXPECT_EQ(d.KeySrc, 2);
    d.KeySrc = 7;
    r.module->reset(nullptr);
    EXPECT_EQ(d.KeySrc, 2);
}

TEST(FMOsc, InstancesOnTwoThreadsShareOneTableSet) {
    // Taken before the threads start and compared after they end, so a table set rebuilt at
    // another address by a later instance would show.
    const float *first = FM_Osc::generatorTable(5);
    const auto churn = [] {
        for (int i = 0; i < 200; ++i) {
            auto osc = std::make_unique<FM_Osc>(nullptr, "FMO1: FMO1", i & 1);
            // ASSERT returns from this lambda only, ending the loop of its own thread while the
            // other goes on.
            ASSERT_EQ(FM_Osc::generatorTable(7)[875], -1.0f);
        }
    };
    std::thread a(churn), b(churn);
    a.join();
    b.join();
    EXPECT_EQ(FM_Osc::generatorTable(5), first);
}

} // namespace fmosctest
