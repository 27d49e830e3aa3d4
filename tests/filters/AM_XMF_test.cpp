// The cross-modulation filter: its table, lists and records, the chooser and the version switch,
// the small-signal responses of the fifteen types against the linear tap mix, the routings, the
// side chain's reach, the drivers' gains and curves, the click charge and robustness.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "XMFRig.h"
#include "foundation/AM_math.h"
#include "platform/FloatingPointMode.h"

namespace amxmftest {

using filterprobe::toDb;
using xmftest::XMFRig;

namespace {

// The rigs under test and the reference response must be given the same rate, or the expected
// gains would belong to a different corner than the measured ones.
constexpr double kRate = 48000.0;

// Lane 0 is the lowest element, the first argument of _mm_setr_ps. The array is aligned because
// _mm_store_ps demands a 16-byte boundary; i must lie in 0 to 3, as nothing checks it.
float lane(__m128 v, int i) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[i];
}

// --- table, lists and records ----------------------------------------------------------------------

TEST(XMFModule, TableListsAndRecordsKeepTheirStoredOrder) {
    XMFRig rig;
    // The position of a key is its parameter index, which the checks below use as bare numbers: 7
    // is KeySrc, 15 Bias, 18 Drv, 20 Typ2. Inserting a key shifts them all.
    const char *keys[AM_XMF::kNumParams] = {"Typ",    "Cut",    "Res",   "FM1",   "FS1",   "FM2",  "FS2",
                                            "KeySrc", "KeyScl", "FOff",  "FOMod", "FOSrc", "XFM",  "XFMD",
                                            "XFMS",   "Bias",   "OLoad", "Click", "Drv",   "Rout", "Typ2"};
    for (int i = 0; i < AM_XMF::kNumParams; ++i)
        EXPECT_STREQ(rig.xmf->getParamInfo(i)->shortName, keys[i]) << i;
    // One past the last index has to give null rather than a stale record.
    EXPECT_EQ(rig.xmf->getParamInfo(21), nullptr);
    EXPECT_EQ(rig.xmf->getParamInfo(7)->flags, 0x20110u);
    EXPECT_EQ(rig.xmf->getParamInfo(15)->flags, 0xbu);
    // Typ2 starts at -1 because its list has one entry more than the 15 of Typ: "same" comes
    // first, and a negative value takes over the type of the first filter.
    EXPECT_EQ(rig.xmf->getParamInfo(20)->minValue, -1.0f);
    EXPECT_EQ(rig.xmf->getParamInfo(18)->defaultValue, 1.0f);

    struct Names {
        int index, count;
        const char *first, *last;
    } lists[] = {{0, 15, "LP4", "AP3LP"},
                 {18, 5, "XMF", "folded"},
                 {19, 4, "single", "diff'ed"},
                 {20, 16, "same", "AP3LP"}};
    for (const Names &n : lists) {
        const ValueNameList *first = nullptr;
        // The count is asserted, not just expected, because first[n.count - 1] below would
        // otherwise read outside the list.
        ASSERT_EQ(rig.xmf->getValueNames(n.index, &first), n.count) << n.index;
        EXPECT_STREQ(first[0].name, n.first);
        EXPECT_STREQ(first[n.count - 1].name, n.last);
    }
    // Parameters without a list, and the index past the end, must return 0 without writing through
    // the pointer, which is null here.
    for (int i : {1, 7, 17, 21})
        EXPECT_EQ(rig.xmf->getValueNames(i, nullptr), 0) << i;

    // The tap weights lead the data block; the key-follow amount is stored before its source.
    XMFData &d = rig.data();
    EXPECT_EQ(rig.xmf->getParamValueAddress(0), &d.Typ);
    EXPECT_EQ(rig.xmf->getParamValueAddress(7), &d.KeySrc);
    EXPECT_EQ(rig.xmf->getParamValueAddress(8), &d.KeyScl);
    // Address order and index order differ for this pair, so an address can't be found by stepping
    // from parameter 0.
    EXPECT_LT(static_cast<void *>(&d.KeyScl), static_cast<void *>(&d.KeySrc));
    EXPECT_EQ(rig.xmf->getParamValueAddress(20), &d.Typ2);
    EXPECT_EQ(rig.xmf->getParamValueAddress(21), nullptr);
    // Each tap holds one weight per lane, and 16 bytes is the boundary that aligned SSE loads of
    // four floats need.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.poleMix) % 16, 0u);
    EXPECT_EQ(d.sideChainChannel, xmftest::kSideChannel);
    // Before any version message arrives the module stands at 0x20500, the first version on the
    // current side of the switch.
    EXPECT_EQ(rig.xmf->getPatchVersion(), 0x20500);
    EXPECT_EQ(rig.xmf->getNumParams(), 21);
}

TEST(XMFModule, TypeFlagsLaneAndSideChain) {
    AM_XMF xmf(nullptr, "XMF2: XMF2", 1);
    EXPECT_EQ(xmf.typeFlags & 0x40050, 0x40050);
    EXPECT_EQ(xmf.getLane(), 1);
    EXPECT_EQ(xmf.legacyTable().rate, 44100.0f); // built by the constructor
    // The rig takes rate, type, driver, routing and lane in this order; the lane has to reach the
    // data block as well as the module.
    XMFRig rig(48000.0f, 0, 1, 0, 1);
    EXPECT_EQ(rig.data().lane, 1);
}

// --- the chooser and the version switch ----------------------------------------------------------------

TEST(XMFChooser, VersionTypeDriverAndModeChooseTheFunction) {
    XMFRig rig;
    AM_RenderContext &context = rig.bench.context();
    // 0x204FF is the last value below 0x20500, so it tests the edge of the older range.
    rig.xmf->receive(&rig.bench, AM_Message_PatchVersion, 0x204FF, nullptr);
    // For an older version, types 0 to 4 pick their own legacy function whatever the driver: type
    // 1 gives legacyProcess(1) even with driver 4. Types 7 and 14 go by the driver as in the
    // current version.
    struct Case {
        int type, driver;
        ModuleProcessFn expected;
    } cases[] = {
        {7, 1, AM_XMF::currentProcess(1)},  {3, 1, AM_XMF::legacyProcess(3)},
        {0, 0, AM_XMF::legacyProcess(0)},   {1, 4, AM_XMF::legacyProcess(1)},
        {2, 1, AM_XMF::legacyProcess(2)},   {4, 1, AM_XMF::legacyProcess(4)},
        {14, 0, AM_XMF::currentProcess(0)},
    };
    for (const Case &c : cases) {
        rig.data().Typ = c.type;
        rig.data().Drv = c.driver;
        EXPECT_EQ(rig.xmf->getProcessFunction(&context), c.expected) << c.type;
    }
    // At exactly 0x20500 the current side applies: type 3, which chose legacyProcess(3) a moment
    // ago, now goes by its driver.
    rig.xmf->receive(&rig.bench, AM_Message_PatchVersion, 0x20500, nullptr);
    rig.data().Typ = 3;
    // The last two entries are drivers outside 0 to 4: 5 stays as it is and index 6 is turned into
    // -1 in the loop. Both fall back to driver 1, the default in the table.
    const int byDriver[] = {0, 1, 2, 3, 4, 1, 1};
    for (int driver = 0; driver < 7; ++driver) {
        rig.data().Drv = driver == 6 ? -1 : driver;
        EXPECT_EQ(rig.xmf->getProcessFunction(&context), AM_XMF::currentProcess(byDriver[driver])) << driver;
    }
    // Every driver and older type has its own function.
    std::set<ModuleProcessFn> functions;
    // A set drops duplicates, so ten entries are left only if no two of the ten pointers are
    // equal.
    for (int n = 0; n < 5; ++n)
        functions.insert({AM_XMF::currentProcess(n), AM_XMF::legacyProcess(n)});
    EXPECT_EQ(functions.size(), 10u);
    // Mode 0 overrides version, type and driver.
    context.processingMode = 0;
    EXPECT_EQ(rig.xmf->getProcessFunction(&context), &nullProcess);
}

TEST(XMFChooser, ModeZeroLeavesTheOutputUntouched) {
    ScopedFlushDenormals flush;
    XMFRig rig;
    rig.bench.context().processingMode = 0;
    rig.refresh();
    // Both channels are filled through the pointer to the first, which relies on the two blocks
    // lying next to each other.
    std::fill_n(rig.in(0), 2 * kBlockSamples, 0.5f);
    // The output starts at a value that neither a copy of the 0.5 input nor a cleared buffer would
    // give, so finding it again means that nothing was written.
    std::fill_n(rig.out(0), 2 * kBlockSamples, 0.25f);
    rig.call();
    for (int i = 0; i < 2 * kBlockSamples; ++i)
        ASSERT_EQ(rig.out(0)[i], 0.25f);
}

TEST(XMFChooser, PoleMixLanesFollowTypesAndRouting) {
    XMFRig rig;
    AM_RenderContext &context = rig.bench.context();
    // Single routing (0) alternates the two types over the lanes, even lanes left and odd lanes
    // right. Serial (1) gives lanes 0 and 1 to the first filter and 2 and 3 to the second. Types
    // are clamped to 0 to 14, so 99 becomes 14 and -3 becomes 0; a negative Typ2 repeats the
    // clamped first type, which is why 99 with -7 fills all lanes with 14.
    struct Case {
        int type, type2, routing;
        int lanes[4];
    } cases[] = {
        {0, 3, 0, {0, 3, 0, 3}},  {0, 3, 1, {0, 0, 3, 3}},       {5, -1, 2, {5, 5, 5, 5}},
        {8, -1, 0, {8, 8, 8, 8}}, {99, -7, 3, {14, 14, 14, 14}}, {-3, 20, 0, {0, 14, 0, 14}},
    };
    for (const Case &c : cases) {
        rig.data().Typ = c.type;
        rig.data().Typ2 = c.type2;
        rig.data().Rout = c.routing;
        // The returned function is ignored: the call is made for its side effect of filling
        // poleMix from the three fields above.
        rig.xmf->getProcessFunction(&context);
        for (int tap = 0; tap < 5; ++tap)
            for (int l = 0; l < 4; ++l)
                EXPECT_EQ(rig.data().poleMix[tap][l], AM_XMF::kPoleMix[c.lanes[l]][tap])
                    << c.type << "/" << c.type2 << " routing " << c.routing << " tap " << tap << " lane "
                    << l;
    }
}

TEST(XMFVersion, OnlyACrossingOfVersionTwoPointFiveRefreshesTheRouting) {
    XMFRig rig;
    // The steps start from the module's 0x20500. Going to 0x20600 and back stays on one side;
    // 0x204FF crosses downwards, 0x20400 stays below, and the jump to 0x20600 crosses upwards. The
    // order matters, since each step is judged against the version left by the one before.
    struct Step {
        int32_t version;
        bool refresh;
    } steps[] = {{0x20600, false}, {0x20500, false}, {0x204FF, true}, {0x20400, false}, {0x20600, true}};
    for (const Step &step : steps) {
        // Cleared at each step, or the flag set by an earlier crossing would pass for a new one.
        rig.voice().resetFlag = 0;
        rig.bench.notify(0, AM_Message_PatchVersion, step.version, nullptr);
        EXPECT_EQ(rig.xmf->getPatchVersion(), step.version);
        // The root circuit asked for a process function again, which arms every voice.
        EXPECT_EQ(rig.voice().resetFlag, step.refresh ? 1 : 0) << std::hex << step.version;
    }
}

TEST(XMFVersion, FirstVoiceOfAPhraseArmsTheClickOnlyWhenThereIsOne) {
    XMFRig rig;
    for (float click : {0.0f, 30.0f}) {
        // With the flag cleared first, a 1 afterwards can only come from this message; Click 0 has
        // to leave it at 0.
        rig.voice().resetFlag = 0;
        rig.data().Click = click;
        rig.xmf->receive(&rig.bench, AM_Message_FirstVoiceStarted, 0, nullptr);
        EXPECT_EQ(rig.voice().resetFlag, click > 0 ? 1 : 0);
    }
}

// --- small-signal responses ------------------------------------------------------------------------------

// Driver "analogue", Res 0, OLoad 0 at -40 dBFS: every type against the linear tap mix.
class XMFSmallSignal : public ::testing::TestWithParam<int> {};

TEST_P(XMFSmallSignal, EveryTypeMatchesTheLinearTapMix) {
    ScopedFlushDenormals flush;
    const int type = GetParam();
    const double note = 75.0, fc = xmftest::cornerHz(note);
    XMFRig rig(float(kRate), type);
    rig.set("Cut", float(note));
    for (double f : {fc / 8, fc / 2, fc, fc * std::sqrt(3.0), fc * 2, fc * 4}) {
        const double expected = std::abs(xmftest::smallSignal(type, note, f, kRate));
        // The reference is linear, so the tone must be small enough for the driver's curve to be
        // nearly straight; a louder one would also measure its compression. Of the two tolerances
        // below, the absolute one takes over where the expected gain is under 0.004 / 0.0116,
        // about 0.34.
        const filterprobe::ToneResult r = filterprobe::probeSine(rig.processor(), kRate, f, 0.01, 0.2, 0.15);
        // 0.1 dB, or 0.004 where the taps cancel (the all-pass-like types weigh them up to 6).
        EXPECT_NEAR(r.gain(), expected, std::max(0.0116 * expected, 0.004))
            << "type " << type << " at " << f << " Hz";
        // Both channels run the same type here. The floor of 0.01 keeps the tolerance at 1e-5 or
        // more when a notch brings the gain close to zero.
        EXPECT_NEAR(std::abs(r.right), r.gain(), 1e-3 * std::max(r.gain(), 0.01));
    }
}

// The end of Range is exclusive, so this makes the tests Type0 to Type14, and a failure names its
// type.
INSTANTIATE_TEST_SUITE_P(Types, XMFSmallSignal, ::testing::Range(0, AM_XMF::kNumTypes),
                         [](const auto &inInfo) { return "Type" + std::to_string(inInfo.param); });

// The named points of the design: LP1 -3 dB, LP4 -12 dB and HP2 -6 dB at the corner, BR2 notching
// there, for notes across the range.
TEST(XMFSmallSignal, CornersOfTheNamedTypes) {
    ScopedFlushDenormals flush;
    // One pole at its corner passes 1/sqrt(2), or -3.01 dB. Four in a row give 4 * -3.01 = -12.04
    // dB, and two high-pass poles -6.02 dB.
    struct Corner {
        int type;
        double db;
    } corners[] = {{7, -3.01}, {0, -12.04}, {3, -6.02}};
    for (double note : {50.0, 70.0, 85.0}) {
        const double fc = xmftest::cornerHz(note);
        for (const Corner &c : corners) {
            XMFRig rig(float(kRate), c.type);
            rig.set("Cut", float(note));
            EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, fc, 0.01, 0.2, 0.15).gainDb(), c.db,
                        0.25)
                << c.type << " note " << note;
        }
        // The depth of a notch depends strongly on tiny errors of the corner, so it is held to an
        // upper limit instead of a fixed value.
        XMFRig notch(float(kRate), 4);
        notch.set("Cut", float(note));
        EXPECT_LT(filterprobe::probeSine(notch.processor(), kRate, fc, 0.01, 0.2, 0.15).gainDb(), -25.0)
            << note;
    }
}

// --- routings ----------------------------------------------------------------------------------------

filterprobe::Signal noise(size_t inSamples) {
    filterprobe::Signal x = filterprobe::stressSignal(filterprobe::Stress::kNoise, inSamples, kRate, 7);
    for (float &v : x)
        v *= 0.3f;
    return x;
}

TEST(XMFRouting, ParallelIsTwiceOneFilterAndDiffedIsSilent) {
    ScopedFlushDenormals flush;
    const filterprobe::Signal x = noise(4096);
    for (int driver = 0; driver < 5; ++driver) {
        filterprobe::Signal single[2], parallel[2], diffed[2];
        // Same type and driver, with the routings single, parallel and diff'ed. Each has its own
        // rig because the filters carry state from block to block.
        XMFRig a(float(kRate), 2, driver, 0), b(float(kRate), 2, driver, 2), c(float(kRate), 2, driver, 3);
        for (XMFRig *rig : {&a, &b, &c}) {
            rig->set("Cut", 90);
            // Resonance and overload are turned up so that the routing rules are tested with
            // feedback and the nonlinear curves at work, not just in the linear range.
            rig->set("Res", 40);
            rig->set("OLoad", 30);
        }
        a.process(x, x, single[0], single[1]);
        b.process(x, x, parallel[0], parallel[1]);
        c.process(x, x, diffed[0], diffed[1]);
        for (size_t n = 0; n < x.size(); ++n) {
            ASSERT_NEAR(parallel[0][n], 2.0f * single[0][n], 1e-6f) << driver << " " << n;
            // Exact zero is required: two filters with the same input and settings must agree to
            // the last bit. A NaN would fail here too, as it equals nothing.
            ASSERT_EQ(diffed[0][n], 0.0f) << driver << " " << n;
            ASSERT_EQ(diffed[1][n], 0.0f) << driver << " " << n;
        }
    }
}

TEST(XMFRouting, SingleRoutingGivesTheRightChannelTheSecondType) {
    ScopedFlushDenormals flush;
    XMFRig rig(float(kRate), 0);
    rig.set("Typ2", 3); // HP2
    rig.set("Cut", 81);
    // The tap weights are filled when the process function is chosen, so a new Typ2 needs that
    // choice made again.
    rig.refresh();
    const double fc = xmftest::cornerHz(81);
    // Three octaves below the corner an ideal LP4 loses 0.27 dB and an HP2 36 dB; three octaves
    // above, the LP4 loses 72 dB and the HP2 0.13 dB. The limits below leave some room around
    // these figures.
    const filterprobe::ToneResult low =
        filterprobe::probeSine(rig.processor(), kRate, fc / 8, 0.01, 0.2, 0.15);
    const filterprobe::ToneResult high =
        filterprobe::probeSine(rig.processor(), kRate, fc * 8, 0.01, 0.2, 0.15);
    EXPECT_GT(toDb(std::abs(low.left)), -0.5);
    EXPECT_LT(toDb(std::abs(low.right)), -30.0);
    EXPECT_LT(toDb(std::abs(high.left)), -60.0);
    EXPECT_GT(toDb(std::abs(high.right)), -0.5);
}

// Serial: the second filter takes the first one's output, so two LP2 in series are an LP4 with two
// more frames of delay (same magnitude).
TEST(XMFRouting, SerialChainsTheTwoFilters) {
    ScopedFlushDenormals flush;
    XMFRig rig(float(kRate), 6, 1, 1);
    rig.set("Cut", 81);
    const double fc = xmftest::cornerHz(81);
    for (double f : {fc / 2, fc, fc * 2}) {
        // In series the magnitudes multiply, so the decibels double: about -6 dB for one LP2 at
        // the corner becomes -12 dB. The extra delay changes the phase alone, which gainDb()
        // doesn't see.
        const double l2 = std::abs(xmftest::smallSignal(6, 81, f, kRate));
        EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, f, 0.01, 0.2, 0.15).gainDb(),
                    toDb(l2 * l2), 0.1)
            << f;
    }
}

// --- side chain and offset -----------------------------------------------------------------------------

TEST(XMFSideChain, FullDepthAndHalfAUnitMoveTheCornerTwentySemitones) {
    ScopedFlushDenormals flush;
    const double note = 70.0;
    for (int routing : {0, 2}) {
        XMFRig rig(float(kRate), 0, 1, routing);
        rig.set("Cut", float(note));
        rig.set("XFM", 100);
        rig.side(0.5f, 0.5f);
        // Both points lie where an LP4 is falling, so a wrong corner shows up clearly in the gain.
        // Parallel routing adds the two equal filters, hence the factor 2 in the expected value.
        for (double f : {xmftest::cornerHz(note + 20), 2 * xmftest::cornerHz(note + 20)}) {
            const double expected =
                std::abs(xmftest::smallSignal(0, note + 20, f, kRate)) * (routing ? 2 : 1);
            EXPECT_NEAR(filterprobe::probeSine(rig.processor(), kRate, f, 0.01, 0.2, 0.15).gainDb(),
                        toDb(expected), 0.1)
                << routing << " " << f;
        }
    }
    // Without depth the side chain does nothing.
    XMFRig deaf(float(kRate), 0);
    // XFM is left alone here. If the side chain still moved the corner up by 20 semitones, the
    // gain at the old corner would be near -1.6 dB instead of -12 dB.
    deaf.set("Cut", float(note));
    deaf.side(0.5f, 0.5f);
    const double f = xmftest::cornerHz(note);
    EXPECT_NEAR(filterprobe::probeSine(deaf.processor(), kRate, f, 0.01, 0.2, 0.15).gainDb(),
                toDb(std::abs(xmftest::smallSignal(0, note, f, kRate))), 0.1);
}

TEST(XMFSideChain, OffsetRaisesTheLeftCornerAndLowersTheRight) {
    ScopedFlushDenormals flush;
    XMFRig rig(float(kRate), 0);
    rig.set("Cut", 80);
    // The offset is added on the left and subtracted on the right, so 12 puts the corners at notes
    // 92 and 68, two octaves apart. Seen from note 80, an LP4 loses about 3.9 dB on the left and
    // 28 dB on the right.
    rig.set("FOff", 12);
    const double f = xmftest::cornerHz(80);
    const filterprobe::ToneResult r = filterprobe::probeSine(rig.processor(), kRate, f, 0.01, 0.2, 0.15);
    EXPECT_NEAR(toDb(std::abs(r.left)), toDb(std::abs(xmftest::smallSignal(0, 92, f, kRate))), 0.1);
    EXPECT_NEAR(toDb(std::abs(r.right)), toDb(std::abs(xmftest::smallSignal(0, 68, f, kRate))), 0.1);
}

// The key-follow row is the stored source plus the lane, kept inside the rows.
TEST(XMFSideChain, KeySourcePlusLaneStaysInsideTheRows) {
    ScopedFlushDenormals flush;
    XMFRig rig(float(kRate), 0, 1, 0, 1);
    rig.data().KeySrc = xmftest::kRows - 1; // the last row; the lane would take it one further
    rig.data().KeyScl = 100;
    // The value 0.25 marks the row that must be read. A row holding 0 would give 0.64 * 100 * 1 =
    // 64 semitones instead of 80.
    rig.bench.fillRow(xmftest::kRows - 1, 0.25f);
    rig.startVoice();
    rig.call();
    // 0.64 * 100 * (0.25 + 1) = 80 semitones on top of Cut 150.
    EXPECT_FLOAT_EQ(rig.voice().cutoffNote, 150.0f + 80.0f);
}

// --- drivers: gains, curves and the click ----------------------------------------------------------------

TEST(XMFDrivers, OverloadGainsAndTheirHoldPoints) {
    // The factor is slightly below the exact 1 / 6.0206, so 20 dB gives 2^3.3125 = 9.94 instead of
    // 10. That gap of 0.6 percent is larger than the tolerance of 3e-4, so the expected values
    // must use this same constant.
    const auto gain = [](double dB) { return std::pow(2.0, 0.16562499 * dB); };
    // The loads sit on both sides of the hold points. The output gain stops falling at load 40 for
    // driver 0 (-0.45 * 40 = -18 dB) and at 50 for the others (-0.24 * 50 = -12 dB), while the
    // input gain goes on rising to 100.
    for (float load : {0.0f, 20.0f, 39.0f, 40.0f, 49.0f, 50.0f, 100.0f}) {
        const XMFGains xmf = xmfDriverGains(0, load), other = xmfDriverGains(1, load);
        EXPECT_NEAR(xmf.in, gain(0.36 * load) / 6, 3e-4 * xmf.in) << load;
        EXPECT_NEAR(xmf.out, 6 * gain(load < 40 ? -0.45 * load : -18.0), 3e-4 * xmf.out) << load;
        EXPECT_NEAR(other.in, gain(0.48 * load) / 6, 3e-4 * other.in) << load;
        EXPECT_NEAR(other.out, 6 * gain(load < 50 ? -0.24 * load : -12.0), 3e-4 * other.out) << load;
        for (int driver = 2; driver < 5; ++driver) {
            EXPECT_EQ(xmfDriverGains(driver, load).in, other.in);
            EXPECT_EQ(xmfDriverGains(driver, load).out, other.out);
        }
    }
    // Each pair checks one hold point from both sides: equal from there to 100, but still
    // different one step before, so the hold starts neither late nor early.
    EXPECT_EQ(xmfDriverGains(0, 40).out, xmfDriverGains(0, 100).out);
    EXPECT_NE(xmfDriverGains(0, 39).out, xmfDriverGains(0, 40).out);
    EXPECT_EQ(xmfDriverGains(1, 50).out, xmfDriverGains(1, 100).out);
    EXPECT_NE(xmfDriverGains(1, 49).out, xmfDriverGains(1, 50).out);
    // Without overload the 1/6 in front and the 6 behind cancel, so the pair has unity gain.
    EXPECT_FLOAT_EQ(xmfDriverGains(0, 0).in * xmfDriverGains(0, 0).out, 1.0f);
}

TEST(XMFDrivers, CurvesAgainstTheirClosedForms) {
    const auto at = [](AM_simd::Float4 (*curve)(AM_simd::Float4), float x) {
        return lane(curve(_mm_set1_ps(x)), 0);
    };
    // These inputs lie inside the clamps, where the bare formulas apply; the checks after the loop
    // cover the clamped range.
    for (float x : {-0.9f, -0.3f, 0.0f, 0.2f, 0.7f, 1.1f}) {
        const double d = x;
        EXPECT_NEAR(at(XMFCurve::series, x),
                    d - d * d * d / 3 + 2 * std::pow(d, 5) / 15 - 17 * std::pow(d, 7) / 315, 1e-6);
        EXPECT_NEAR(at(XMFCurve::rational, x), d * (27 + d * d) / (27 + 9 * d * d), 1e-5);
        EXPECT_NEAR(at(XMFCurve::quadratic, x), d - 0.25 * d * std::fabs(d), 1e-7);
        EXPECT_NEAR(at(XMFCurve::fold, x), 0.1 * d * (d * d - 4) * (d * d - 4), 1e-6);
    }
    // The series is the tanh expansion up to the seventh power and turns down past its maximum of
    // 0.7678 near 1.14. Unclamped, an input of 5 would give about -3836.
    EXPECT_NEAR(at(XMFCurve::series, 5.0f), 0.7678f, 1e-4);
    // The bare fraction would give 972 / 756 = 1.29 at 9, so large inputs must be held before it.
    EXPECT_NEAR(at(XMFCurve::rational, 9.0f), 1.00018f, 1e-4);
    EXPECT_EQ(at(XMFCurve::biased, 0.0f), 0.0f);
    // x - x|x| / 4 peaks at 2 with the value 1. Without the hold there, an input of 3 would fall
    // back to 3 - 2.25 = 0.75.
    EXPECT_FLOAT_EQ(at(XMFCurve::quadratic, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(at(XMFCurve::quadratic, -2.0f), -1.0f);
    // The fold returns to zero at 2 and -2 and has to stay there; the bare polynomial would give
    // 7.5 at 3.
    for (float x : {2.0f, -2.0f, 3.0f, -50.0f})
        EXPECT_NEAR(at(XMFCurve::fold, x), 0.0f, 1e-6f) << x;
    // The polynomial has its maximum where x * x = 0.8, so this is the largest output the fold can
    // give.
    EXPECT_NEAR(at(XMFCurve::fold, 0.894f), 0.9159f, 1e-3);
}

// The clamps in front of the curves are skipped when every lane lies within them: a lane's value
// never depends on its neighbours. Each curve of x alone against x beside lanes far past the clamp
// and a NaN (which always take the clamp), bit for bit, over a sweep of both signs.
TEST(XMFDrivers, ClampShortcutLeavesEveryLanesBits) {
    // Bit patterns are compared because a float comparison would take +0 and -0 as equal.
    const auto bitsAt = [](AM_simd::Float4 (*curve)(AM_simd::Float4), __m128 in) {
        return std::bit_cast<uint32_t>(lane(curve(in), 0));
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The bit patterns of positive floats rise with their values, so counting bits runs from 0
    // through the denormals up to 3, with about 1060 steps in each octave of normal values. That
    // is some 136000 inputs per curve and sign.
    for (AM_simd::Float4 (*curve)(AM_simd::Float4) : {XMFCurve::series, XMFCurve::quadratic, XMFCurve::fold})
        for (uint32_t bits = 0; bits <= std::bit_cast<uint32_t>(3.0f); bits += 7919)
            for (const float x : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)})
                ASSERT_EQ(bitsAt(curve, _mm_set1_ps(x)), bitsAt(curve, _mm_setr_ps(x, 100.0f, nan, -100.0f)))
                    << x;
}

TEST(XMFDrivers, ClickChargesTheFirstStageAndSoundsWithoutInput) {
    ScopedFlushDenormals flush;
    for (float click : {0.0f, 100.0f}) {
        XMFRig rig(float(kRate), 0);
        rig.set("Click", click);
        rig.set("Cut", 100);
        rig.startVoice();
        int start = 0, count = 4;
        // The coefficient step is called on its own so that the charge can be read before the
        // ladder runs and changes it. Click 100 puts 0.02 * 100 = 2 into lanes 0 and 1; lane 2, in
        // the second filter, stays empty.
        AM_XMF::computeCoefficients(&start, &count, &rig.entry, &rig.bench.context());
        EXPECT_EQ(lane(rig.voice().ladder[XMFLadder::kS1], 0), 0.02f * click);
        EXPECT_EQ(lane(rig.voice().ladder[XMFLadder::kS1], 1), 0.02f * click);
        EXPECT_EQ(lane(rig.voice().ladder[XMFLadder::kS1], 2), 0.0f);
        // The voice is started again so that the audible run begins with a fresh charge.
        rig.startVoice();
        filterprobe::Signal silence(2048, 0.0f), l, r;
        rig.process(silence, silence, l, r);
        const double peak = filterprobe::measureBounds(l).peak;
        if (click > 0)
            EXPECT_GT(peak, 0.1);
        else
            EXPECT_EQ(peak, 0.0);
    }
}

// A call of one chunk ramps the block parameters over its 64 frames.
TEST(XMFDrivers, BlockParametersReachTheirTargetAtTheCallsEnd) {
    ScopedFlushDenormals flush;
    XMFRig rig(float(kRate), 0);
    // This call leaves the ramp at the old settings, so the next one has a real distance to cover
    // within its single chunk.
    rig.call(0, 1);
    rig.set("Res", 50);
    rig.set("OLoad", 30);
    rig.call(1, 1);
    const XMFGains gains = xmfDriverGains(1, 30);
    // Lane 0 follows Res, with 50 giving 2; lanes 1 and 2 carry the input and output gains of the
    // overload.
    EXPECT_NEAR(lane(rig.voice().ramp, 0), 2.0f, 1e-5f);
    EXPECT_NEAR(lane(rig.voice().ramp, 1), gains.in, 1e-6f);
    EXPECT_NEAR(lane(rig.voice().ramp, 2), gains.out, 1e-5f);
}

// --- robustness ----------------------------------------------------------------------------------------

// Full-scale noise with a full-scale side chain at full resonance, overload and depth, through
// every driver, routing and type: finite and bounded, and finite again two calls after a NaN block.
TEST(XMFRobustness, EveryDriverRoutingAndTypeStaysFiniteAndRecoversFromNaN) {
    ScopedFlushDenormals flush;
    // The step thins out the types to keep the run short: 44100 Hz takes all 15, 22050 Hz types 0,
    // 4, 8 and 12, the two high rates 0, 7 and 14. With 5 drivers and 4 routings that makes 500
    // rigs.
    struct Rate {
        float rate;
        int typeStep;
    } rates[] = {{22050.0f, 4}, {44100.0f, 1}, {96000.0f, 7}, {192000.0f, 7}};
    for (const Rate &rate : rates) {
        const filterprobe::Signal x =
            filterprobe::stressSignal(filterprobe::Stress::kNoise, 1024, rate.rate, 3);
        for (int driver = 0; driver < 5; ++driver)
            for (int routing = 0; routing < 4; ++routing)
                for (int type = 0; type < AM_XMF::kNumTypes; type += rate.typeStep) {
                    XMFRig rig(rate.rate, type, driver, routing);
                    rig.set("Res", 100);
                    rig.set("OLoad", 100);
                    rig.set("XFM", 100);
                    rig.set("Click", 100);
                    // Five further on, modulo 15, is never the same type, so the two filters
                    // always differ.
                    rig.set("Typ2", float((type + 5) % 15));
                    rig.refresh();
                    // The signal length must be a multiple of kBlockSamples, since a whole block
                    // is copied from each start.
                    for (size_t first = 0; first < x.size(); first += kBlockSamples) {
                        std::copy_n(x.data() + first, kBlockSamples, rig.in(0));
                        std::copy_n(x.data() + first, kBlockSamples, rig.in(1));
                        for (int i = 0; i < kBlockSamples; ++i) {
                            // The strides of 7 and 5 and the changed sign make the side chain
                            // differ from the input and between the channels; the modulo keeps the
                            // index inside the signal.
                            rig.bench.channel(xmftest::kSideChannel)[i] = x[(first + 7 * i) % x.size()];
                            rig.bench.channel(xmftest::kSideChannel + 1)[i] = -x[(first + 5 * i) % x.size()];
                        }
                        rig.call();
                        for (int i = 0; i < 2 * kBlockSamples; ++i)
                            ASSERT_TRUE(std::isfinite(rig.out(0)[i]) && std::fabs(rig.out(0)[i]) < 100.0f)
                                << rate.rate << " driver " << driver << " routing " << routing << " type "
                                << type;
                    }
                    // The NaN goes into the left input alone, but both outputs are checked
                    // afterwards. In a filter with feedback it would stay in the state for good
                    // unless the module clears it.
                    std::fill_n(rig.in(0), kBlockSamples, std::nanf(""));
                    rig.call();
                    std::fill_n(rig.in(0), kBlockSamples, 0.1f);
                    // The output of this first clean call isn't checked; finite samples are
                    // required from the second one on.
                    rig.call();
                    rig.call();
                    for (int i = 0; i < 2 * kBlockSamples; ++i)
                        ASSERT_TRUE(std::isfinite(rig.out(0)[i]))
                            << "after NaN: " << rate.rate << " driver " << driver << " routing " << routing;
                }
    }
}

} // namespace

} // namespace amxmftest
