// The cross-modulation filter's older family: the table's build regimes and its reuse, the LP4
// corner against 220 * 2^((n - 69) / 12) Hz at three rates, unity pass-band, the quiet bias stage,
// the highest notes and robustness.

#include <gtest/gtest.h>

#include <cmath>

#include "XMFRig.h"
#include "platform/FloatingPointMode.h"

using xmftest::XMFRig;

namespace {

// A rig whose patch is older than 2.5, so types 0..4 run the older family.
struct LegacyRig : XMFRig {
    // The base builds the rig first, then the version message marks the patch as 2.4, and
    // refresh() follows so that what a test sets afterwards acts on the older family.
    explicit LegacyRig(float inRate, int inType) : XMFRig(inRate, inType) {
        xmf->receive(&bench, AM_Message_PatchVersion, 0x20400, nullptr);
        refresh();
    }
};

TEST(XMFLegacyTable, BuildRegimesFoldTheRateAndPickTheCalibration) {
    // In these rows a rate above 48000 is halved until it fits, and fold is 2 less the number of
    // halvings: 192000 is halved twice to 48000, which leaves fold 0. 22050 is raised to 32000
    // rather than doubled and keeps fold 2. The high calibration goes with a folded rate of 48000.
    struct Regime {
        float rate, folded;
        int fold;
        bool high;
    } regimes[] = {{44100, 44100, 2, false}, {48000, 48000, 2, true},  {96000, 48000, 1, true},
                   {192000, 48000, 0, true}, {22050, 32000, 2, false}, {88200, 44100, 1, false}};
    for (const Regime &r : regimes) {
        XMFLegacyTable table;
        table.build(r.rate);
        EXPECT_EQ(table.rate, r.rate);
        EXPECT_EQ(table.foldedRate, r.folded) << r.rate;
        EXPECT_EQ(table.fold, r.fold) << r.rate;
        EXPECT_EQ(table.highCalibration, r.high) << r.rate;
        // Coefficients rise with the note (up to the corrected notes' top, 160) and stay below 1.
        for (int n = 1; n < 160; ++n) {
            // Up to note 142 each step must rise strictly; from 143 on neighbouring notes may
            // share a value, but none may fall.
            if (n < 143)
                ASSERT_GT(table.lookup(float(n)), table.lookup(float(n - 1))) << r.rate << " " << n;
            else
                ASSERT_GE(table.lookup(float(n)), table.lookup(float(n - 1))) << r.rate << " " << n;
            ASSERT_LT(table.lookup(float(n)), 1.0f);
        }
    }
}

TEST(XMFLegacyTable, ASecondBuildForTheSameRateDoesNothing) {
    XMFLegacyTable table;
    table.build(44100.0f);
    // A planted marker that a rebuild would overwrite, so its survival shows that build() returned
    // early.
    table.segments[10][3] = 12345.0f;
    table.build(44100.0f);
    table.build(0.0f);
    // NaN compares unequal to everything, itself included, so a plain comparison with the stored
    // rate would not stop this build.
    table.build(std::nanf(""));
    EXPECT_EQ(table.segments[10][3], 12345.0f);
    // The control: a new rate must replace the marker, which proves that the checks above could
    // have failed.
    table.build(48000.0f);
    EXPECT_NE(table.segments[10][3], 12345.0f);
}

// The top segments are built from coefficients only: notes up to 255 stay inside (0, 1).
TEST(XMFLegacyTable, EveryCorrectedNoteIsConverted) {
    XMFLegacyTable table;
    table.build(44100.0f);
    // Steps of 0.25 are exact in float, so the last note tried is 255.75 and 256 is never looked
    // up.
    for (float n = 140.0f; n < 255.99f; n += 0.25f) {
        ASSERT_GT(table.lookup(n), 0.0f) << n;
        ASSERT_LT(table.lookup(n), 1.0f) << n;
    }
}

TEST(XMFLegacyTable, EachInstanceFollowsItsOwnRate) {
    // Both rigs are alive before either rate is read; a table shared between instances would show
    // 96000 for the first one too.
    XMFRig a(48000.0f), b(96000.0f);
    EXPECT_EQ(a.xmf->legacyTable().rate, 48000.0f);
    EXPECT_EQ(b.xmf->legacyTable().rate, 96000.0f);
}

// LP4 at Res 0, small signal: the -12 dB point lies within 8 % of 220 * 2^((n - 69) / 12) Hz.
TEST(XMFLegacy, LP4CornerFollowsTheNoteAtThreeRates) {
    ScopedFlushDenormals flush;
    for (float rate : {44100.0f, 96000.0f, 192000.0f})
        for (double note = 50; note <= 100; note += 10) {
            // The formula gives about 73 Hz for note 50 and 1318 Hz for note 100. Four equal poles
            // at 1/sqrt(2) each make a gain of 1/4 there, which is -12.04 dB, so the probes 8 % to
            // either side must bracket that level.
            const double fc = xmftest::cornerHz(note);
            LegacyRig rig(rate, 0);
            rig.set("Cut", float(note));
            const double below =
                filterprobe::probeSine(rig.processor(), rate, fc / 1.08, 0.01, 0.2, 0.15).gainDb();
            const double above =
                filterprobe::probeSine(rig.processor(), rate, fc * 1.08, 0.01, 0.2, 0.15).gainDb();
            EXPECT_GT(below, -12.04) << rate << " note " << note;
            EXPECT_LT(above, -12.04) << rate << " note " << note;
        }
}

// At Res 0 the input gain of 0.25 and the decimator's four cancel.
TEST(XMFLegacy, PassBandGainIsOne) {
    ScopedFlushDenormals flush;
    for (float rate : {44100.0f, 96000.0f}) {
        LegacyRig rig(rate, 0);
        // Note 150 puts the corner near 23.7 kHz, far enough above the 500 Hz probe that the
        // filter's slope does not colour the gain.
        rig.set("Cut", 150);
        EXPECT_NEAR(filterprobe::probeSine(rig.processor(), rate, 500.0, 0.01, 0.2, 0.15).gainDb(), 0.0, 0.1)
            << rate;
    }
}

TEST(XMFLegacy, BiasZeroKeepsSilenceSilentAndTheBlockerTakesTheOffset) {
    ScopedFlushDenormals flush;
    for (int type = 0; type < 5; ++type)
        for (float bias : {0.0f, 100.0f}) {
            LegacyRig rig(44100.0f, type);
            rig.set("Bias", bias);
            rig.set("Cut", 100);
            filterprobe::Signal silence(44100, 0.0f), l, r;
            rig.process(silence, silence, l, r);
            // With bias on, the whole second may hold a start transient below 1, but the tail from
            // sample 40000 must have decayed below 1e-3. With bias off both limits are 1e-8.
            EXPECT_LT(filterprobe::measureBounds(l, 0).peak, bias > 0 ? 1.0 : 1e-8) << type;
            EXPECT_LT(filterprobe::measureBounds(l, 40000).peak, bias > 0 ? 1e-3 : 1e-8)
                << type << " " << bias;
        }
}

// The cutoff stops at the highest note: 142 for BP2 and BP4, 154 - 0.42 Res (not below 142)
// for the others.
TEST(XMFLegacy, HighestNotePerVariant) {
    ScopedFlushDenormals flush;
    struct Case {
        int type;
        float res, highest;
    } cases[] = {{1, 0, 142}, {2, 0, 142}, {1, 90, 142}, {0, 0, 154}, {3, 10, 149.8f}, {4, 100, 142}};
    // For the last two rows, Res 10 gives 154 - 4.2 = 149.8, while Res 100 gives 112, which the
    // floor lifts to 142. Type 1 stands at 142 for Res 0 and Res 90 alike.
    for (const Case &c : cases) {
        LegacyRig rig(44100.0f, c.type);
        rig.set("Cut", 150);
        // Cut alone stops at 150, short of the 154 expected at Res 0, so key scaling has to carry
        // the note past the limit.
        rig.set("KeyScl", 100);
        rig.set("Res", c.res);
        rig.call();
        rig.call();
        EXPECT_FLOAT_EQ(rig.voice().coefficientPairs[63][0], rig.xmf->legacyTable().lookup(c.highest))
            << c.type;
        EXPECT_FLOAT_EQ(rig.voice().coefficientPairs[63][1], rig.xmf->legacyTable().lookup(c.highest))
            << c.type;
    }
}

TEST(XMFLegacy, ClickSoundsWithoutInput) {
    ScopedFlushDenormals flush;
    LegacyRig rig(44100.0f, 0);
    // Click is set before the voice starts, and the input is all zeros, so the peaks measured
    // below can come only from the filter itself.
    rig.set("Click", 100);
    rig.set("Cut", 90);
    rig.startVoice();
    filterprobe::Signal silence(1024, 0.0f), l, r;
    rig.process(silence, silence, l, r);
    EXPECT_GT(filterprobe::measureBounds(l).peak, 0.05);
    EXPECT_GT(filterprobe::measureBounds(r).peak, 0.05);
}

TEST(XMFLegacy, VariantsStayFiniteAndRecoverFromNaN) {
    ScopedFlushDenormals flush;
    for (float rate : {22050.0f, 44100.0f, 96000.0f, 192000.0f}) {
        const filterprobe::Signal x = filterprobe::stressSignal(filterprobe::Stress::kSquare, 2048, rate);
        for (int type = 0; type < 5; ++type) {
            LegacyRig rig(rate, type);
            for (const char *key : {"Res", "OLoad", "XFM", "Bias", "Click"})
                rig.set(key, 100);
            rig.set("Cut", 100);
            // The fill runs over two blocks, so it covers both side-chain channels, which lie next
            // to each other.
            std::fill_n(rig.bench.channel(xmftest::kSideChannel), 2 * kBlockSamples, 1.0f);
            filterprobe::Signal l, r;
            rig.process(x, x, l, r);
            const filterprobe::Bounds b = filterprobe::measureBounds(l);
            EXPECT_TRUE(b.finite) << rate << " " << type;
            EXPECT_LT(b.peak, 20.0) << rate << " " << type;
            // One call takes NaN on the left input, the next gets finite input again, and only the
            // output of the call after that is checked. The filter therefore has one call in which
            // to shed the NaN from its state.
            std::fill_n(rig.in(0), kBlockSamples, std::nanf(""));
            rig.call();
            std::fill_n(rig.in(0), kBlockSamples, 0.1f);
            rig.call();
            rig.call();
            // Two blocks from out(0) take in the right channel as well, so a NaN that crossed over
            // from the left would be caught.
            for (int i = 0; i < 2 * kBlockSamples; ++i)
                ASSERT_TRUE(std::isfinite(rig.out(0)[i])) << rate << " " << type;
        }
    }
}

} // namespace
