// The comb filter module: its stored table, the choice of structure, the key-source latch, its
// buffers across set-up and resets, and the loop frame with the "Comb" structure measured from
// outside: pitch by autocorrelation, decay per second, bursts, the silent path.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "KestrelCombRig.h"
#include "platform/FloatingPointMode.h"

namespace amkestrelcombtest {

using combtest::KestrelCombRig;
using filterprobe::Signal;

namespace {

// --- the stored table ----------------------------------------------------------------------------

struct RowCase {
    // Compared by content with shortName and longName, so a change of case or spacing in either
    // fails the row.
    const char *key, *name;
    uint32_t type;
    // Compared without tolerance: limits and defaults must come back as exactly these floats.
    float min, max, def;
    uint32_t flags;
};

// A row's place is its parameter number, and later tests use the numbers directly: 0 is Mode, 9 is
// FB, 35 is Fill. A row inserted in the middle shifts all that follow, so those tests must move
// with it.
TEST(KestrelCombTable, ThirtySixRowsInTheirStoredOrder) {
    // The modulation-source rows (KeySrc, TMSrc, VtoS and the like) are integers with both limits
    // 0, so their limits say nothing about the values in use: the latch test below works with a
    // KeySrc of 9.
    const RowCase rows[] = {
        {"Mode", "Mode", k_int, 0, 6, 0, 0x20},
        {"Tune", "Tune", k_float, -24, 24, 0, 0xf},
        {"KeySrc", "key source", k_int, 0, 0, 0, 0x20110},
        {"KeyScl", "key scale", k_float, -200, 200, 100, 0xf},
        {"TMSrc", "TuneModSrc", k_int, 0, 0, 0, 0x10},
        {"TMDpt", "TuneModDepth", k_float, -24, 24, 0, 0xf},
        {"Detn", "Detune", k_float, -100, 100, 0, 0xf},
        {"VtoS", "Vibrato Src", k_int, 0, 0, 0, 0x800110},
        {"VtoD", "Vibrato", k_float, 0, 100, 0, 0xf},
        {"FB", "Feedback", k_float, -100, 100, 0, 0xf},
        {"FBSrc", "FBModSrc", k_int, 0, 0, 0, 0x10},
        {"FBDpt", "FBModDepth", k_float, -100, 100, 0, 0xf},
        {"Damp", "Damp", k_float, 0, 100, 0, 0xf},
        {"DmpSrc", "DampModSrc", k_int, 0, 0, 0, 0x10},
        {"DmpDpt", "DampModDepth", k_float, -100, 100, 0, 0xf},
        {"Exc", "PreFill", k_float, 0, 100, 0, 0xf},
        {"Inj", "Input", k_float, -100, 100, 0, 0xf},
        {"InjSrc", "InModSrc", k_int, 0, 0, 0, 0x10},
        {"InjDpt", "InputMod", k_float, -100, 100, 0, 0xf},
        {"Tne", "Tone", k_float, 0, 100, 50, 0xf},
        {"TneSrc", "ToneModSrc", k_int, 0, 0, 0, 0x10},
        {"TneDpt", "ToneMod", k_float, -100, 100, 0, 0xf},
        {"Sec", "Flavour", k_float, -100, 100, 0, 0xf},
        {"SecSrc", "SecModSrc", k_int, 0, 0, 0, 0x10},
        {"SecDpt", "FlavourMod", k_float, -100, 100, 0, 0xf},
        {"Dist", "Distortion", k_float, 0, 100, 0, 0xf},
        {"Dry", "Dry", k_float, 0, 100, 0, 0xf},
        {"Vol", "Volume", k_float, 0, 200, 100, 0xf},
        {"VolSc", "VolumeModSrc", k_int, 0, 0, 0, 0x14},
        {"VolDt", "VolumeModDepth", k_float, -100, 100, 0, 0xf},
        {"Pan", "Pan", k_float, -100, 100, 0, 0xf},
        {"PanSc", "PanModSrc", k_int, 0, 0, 0, 0x14},
        {"PanDt", "PanModDepth", k_float, -100, 100, 0, 0xf},
        {"Poly", "Poly", k_int, 0, 1, 0, 0x20},
        {"PolW", "Width", k_float, 0, 100, 50, 0xf},
        {"Fill", "Fill", k_int, 0, 2, 0, 0x0},
    };
    // Built without a context and never put on a bench, so the table has to answer before any
    // set-up.
    AM_KestrelComb comb(nullptr, "Comb1: Comb1", 0);
    EXPECT_EQ(comb.getTypeFlags(), 0x40010 | AM_Type_AudioObject);
    EXPECT_EQ(comb.getNumParams(), 36);
    EXPECT_EQ(comb.getNumChannels(), 1);
    for (int i = 0; i < 36; ++i) {
        const ParamInfo *info = comb.getParamInfo(i);
        ASSERT_NE(info, nullptr) << i;
        EXPECT_STREQ(info->shortName, rows[i].key) << i;
        EXPECT_STREQ(info->longName, rows[i].name) << i;
        EXPECT_EQ(info->type, rows[i].type) << i;
        EXPECT_EQ(info->minValue, rows[i].min) << i;
        EXPECT_EQ(info->maxValue, rows[i].max) << i;
        EXPECT_EQ(info->defaultValue, rows[i].def) << i;
        EXPECT_EQ(info->flags, rows[i].flags) << i;
    }
    // One past the end and a negative index both give null, so a caller can walk the rows until
    // null without knowing their count.
    EXPECT_EQ(comb.getParamInfo(36), nullptr);
    EXPECT_EQ(comb.getParamInfo(-1), nullptr);
}

// getValueNames returns the number of names and points its second argument at the first of them. A
// name's place in the list is the value it stands for: Mode 4 is "Dissonant", the same 4 that
// chooses processDissonant below.
TEST(KestrelCombTable, ValueListsOnlyOnModeAndFill) {
    AM_KestrelComb comb(nullptr, "Comb1: Comb1", 0);
    const char *modes[] = {"Comb", "Split Comb", "Split Dual", "Diff Comb", "Dissonant", "Cluster", "Blown"};
    const char *fills[] = {"Noise", "Saw", "Square"};
    const ValueNameList *first = nullptr;
    ASSERT_EQ(comb.getValueNames(0, &first), 7);
    for (int k = 0; k < 7; ++k)
        EXPECT_STREQ(first[k].name, modes[k]);
    ASSERT_EQ(comb.getValueNames(35, &first), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_STREQ(first[k].name, fills[k]);
    // A plain float, a source row, the Poly switch, Width and an index past the end. Poly is an
    // integer from 0 to 1 and still has no names.
    for (int i : {1, 2, 33, 34, 36})
        EXPECT_EQ(comb.getValueNames(i, &first), 0) << i;
}

// Checks addresses, not just values: the first, a middle and the last row must point at their own
// fields, so the order of the table and the fields of KestrelCombData have to change together.
TEST(KestrelCombTable, ValuesLieInTheDataBlockInRowOrder) {
    KestrelCombRig rig;
    KestrelCombData &d = rig.data();
    EXPECT_EQ(rig.comb->getParamValueAddress(0), &d.Mode);
    EXPECT_EQ(rig.comb->getParamValueAddress(9), &d.FB);
    EXPECT_EQ(rig.comb->getParamValueAddress(35), &d.Fill);
    EXPECT_EQ(rig.comb->getParamValueAddress(36), nullptr);
    // Three of the defaults that are not zero, so a data block that was only cleared would fail
    // here.
    EXPECT_EQ(d.Tne, 50.0f);
    EXPECT_EQ(d.KeyScl, 100.0f);
    EXPECT_EQ(d.Vol, 100.0f);
}

// --- choice of structure -------------------------------------------------------------------------

TEST(KestrelCombChooser, ModesAndRenderModes) {
    using C = AM_KestrelComb;
    // Only modes 2, 3 and 4 have a scalar function of their own; the others expect the same
    // function in both columns. The values 7 and -1 lie just outside the seven modes and fall back
    // to processComb.
    const struct {
        int mode;
        ModuleProcessFn vector, scalar;
    } cases[] = {
        {0, C::processComb, C::processComb},
        {1, C::processSplitComb, C::processSplitComb},
        {2, C::processSplitDual, C::processSplitDualScalar},
        {3, C::processDiffComb, C::processDiffCombScalar},
        {4, C::processDissonant, C::processDissonantScalar},
        {5, C::processCluster, C::processCluster},
        {6, C::processBlown, C::processBlown},
        {7, C::processComb, C::processComb},
        {-1, C::processComb, C::processComb},
    };
    for (const auto &c : cases) {
        // The second argument is the processing mode: 3 and 4 pick the first column, 2 the scalar
        // one.
        EXPECT_EQ(C::chooseProcess(c.mode, 3), c.vector) << c.mode;
        EXPECT_EQ(C::chooseProcess(c.mode, 4), c.vector) << c.mode;
        EXPECT_EQ(C::chooseProcess(c.mode, 2), c.scalar) << c.mode;
    }
    // The same choice made through the module, with the mode taken from its data and the
    // processing mode from the context, to show that both reach chooseProcess.
    KestrelCombRig rig;
    rig.set("Mode", 4);
    rig.bench.context().processingMode = 2;
    EXPECT_EQ(rig.comb->getProcessFunction(&rig.bench.context()), C::processDissonantScalar);
}

TEST(KestrelCombChooser, AModeChangeKeepsTheVoicesGoing) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig;
    rig.set("Exc", 50);
    rig.set("FB", 90);
    // Set-up leaves resetRequest at 1 and the first call brings it to 0. Without this call the
    // check below would see the request from set-up, not one raised by the change of mode.
    rig.call();
    rig.set("Mode", 3);
    rig.refresh();
    EXPECT_EQ(rig.voice().resetRequest, 0);
}

// --- key-source latch ----------------------------------------------------------------------------

TEST(KestrelCombLatch, ResolvesOnTheFirstVoiceEventAndHolds) {
    // Lane 1 moves the key source on by one at the first voice start, 9 to 10, and lane 0 leaves
    // it. The last field is the value after a second start, which must equal the first result: 10
    // again, not 11.
    const struct {
        int lane, keySource, first, later;
    } cases[] = {
        {1, 9, 10, 10},
        {0, 9, 9, 9},
        {1, 0, 1, 1}, // a resolved 0 or 1 is not moved on again
        {0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        KestrelCombRig rig(48000.0f, 0, false, c.lane);
        // The lane is already in the latch after set-up, before any voice has started; the first
        // start then uses it up.
        EXPECT_EQ(rig.data().keySourceLatch, c.lane);
        rig.data().KeySrc = c.keySource;
        rig.startVoice();
        EXPECT_EQ(rig.data().KeySrc, c.first) << c.lane << " " << c.keySource;
        // The release lets the second start be a new note, which is where a latch that had not
        // been used up would add the lane again.
        rig.comb->voiceEvent(0, VoiceEvent::kRelease, 0.0f, 60.0f, &rig.bench.context());
        rig.startVoice();
        EXPECT_EQ(rig.data().KeySrc, c.later) << c.lane << " " << c.keySource;
    }
}

TEST(KestrelCombLatch, AKeySourcePastTheRowsReadsTheLastRow) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig;
    // An index past the control rows must be held to the last row; used as it stands it would read
    // beyond them. Only that last row is filled with 0.25, so the result shows which row was read.
    rig.data().KeySrc = combtest::kRows + 5;
    std::fill_n(rig.controlRow(combtest::kRows - 1), kControlValuesPerBlock, 0.25f);
    const CombValues v = rig.values(0.16f);
    // 0.64 x 100 x 0.25 = 16, so the note is 76 + 16 = 92. A read that found zeros would leave it
    // at 76.
    EXPECT_FLOAT_EQ(v.n, 76.0f + 0.64f * 100.0f * 0.25f);
}

// --- buffers ---------------------------------------------------------------------------------------

TEST(KestrelCombBuffers, EveryVoiceHasItsOwnQuartersAfterSetUp) {
    // Three voices, so that the distance between neighbouring buffers can be checked twice. The
    // comb joins the circuit before prepare, because prepare lays out the voice records read
    // below.
    auto *circuit = new bench::VoiceCircuit(3);
    bench::ModuleBench bench(4, circuit);
    auto *comb = new AM_KestrelComb(nullptr, "Comb1: Comb1", 0);
    ASSERT_TRUE(circuit->addAudioChild(comb));
    bench.prepare(44100.0f, 0, combtest::kRows);
    std::vector<float *> buffers;
    for (int v = 0; v < 3; ++v) {
        auto &record = *static_cast<KestrelCombVoice *>(comb->voiceStateOf(v));
        ASSERT_NE(record.lineBuffer, nullptr) << v;
        EXPECT_EQ(record.quarterLength, 2048);
        EXPECT_EQ(record.resetRequest, 1);
        // Each voice has one block cut into four quarters, starting at 0, 2048, 4096 and 6144. The
        // index wraps by masking with length - 1, which needs a power of two, and the longest
        // delay stays three samples short of the quarter: 2048 - 3 = 2045.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(record.line[k].buffer, record.lineBuffer + 2048 * k);
            EXPECT_EQ(record.line[k].mask, 2047u);
            EXPECT_EQ(record.line[k].maxDelay, 2045.0f);
            EXPECT_EQ(record.line[k].minDelay, 2.0f);
            // The grain stores lie on the same memory as the delay lines, quarter for quarter, so
            // what a structure writes through one is visible through the other.
            EXPECT_EQ(record.grain[k].store, record.lineBuffer + 2048 * k);
            EXPECT_EQ(record.grain[k].capacity, 2047);
        }
        buffers.push_back(record.lineBuffer);
    }
    // Neighbouring voices are at least 8196 floats apart, the four quarters and 4 more. The
    // difference is signed, so the check also expects the voices in rising order.
    EXPECT_GE(buffers[1] - buffers[0], 4 * 2048 + 4);
    EXPECT_GE(buffers[2] - buffers[1], 4 * 2048 + 4);
}

TEST(KestrelCombBuffers, ASecondResetKeepsBuffersAndContents) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig;
    rig.set("Exc", 50);
    rig.set("FB", 80);
    // Four calls with a burst and feedback put sound into the lines; otherwise the comparison
    // below would only compare silence with silence.
    for (int b = 0; b < 4; ++b)
        rig.call();
    float *buffer = rig.voice().lineBuffer;
    const std::vector<float> before(buffer, buffer + 4 * 2048);
    rig.comb->reset(&rig.bench.context());
    EXPECT_EQ(rig.voice().lineBuffer, buffer);
    EXPECT_EQ(std::vector<float>(buffer, buffer + 4 * 2048), before);
    // The reset leaves the old samples where they are and only raises the request.
    EXPECT_EQ(rig.voice().resetRequest, 1);
}

// The quarter doubles with the rate and stays a power of two: 2048 up to 48 kHz, 4096 at 88.2 and
// 96 kHz, 8192 at 192 kHz. The longest delay follows as quarter - 3, 8189 at the top, while the
// grain capacity stays at 2047 at all of these rates.
TEST(KestrelCombBuffers, QuartersGrowWithTheRate) {
    const struct {
        float rate;
        int quarter;
    } cases[] = {{22050, 2048}, {44100, 2048}, {48000, 2048}, {88200, 4096}, {96000, 4096}, {192000, 8192}};
    for (const auto &c : cases) {
        KestrelCombRig rig(c.rate);
        EXPECT_EQ(rig.voice().quarterLength, c.quarter) << c.rate;
        EXPECT_EQ(rig.voice().line[3].maxDelay, float(c.quarter - 3)) << c.rate;
        EXPECT_EQ(rig.voice().grain[3].capacity, 2047) << c.rate;
    }
    // A reset at a higher rate keeps the block and its longest quarters; the set-up at that rate
    // lays out longer ones. Back at 48 kHz the lines are as long as at 48 kHz.
    KestrelCombRig rig(48000.0f);
    float *small = rig.voice().lineBuffer;
    // The rate is changed in the context alone, without a set-up, so reset meets a block laid out
    // for 48 kHz.
    rig.bench.context().sampleRate = 192000.0f;
    rig.comb->reset(&rig.bench.context());
    EXPECT_EQ(rig.voice().quarterLength, 2048);
    EXPECT_EQ(rig.voice().lineBuffer, small);
    // Unlike reset, initData may allocate, so this is the step that takes up the 8192-sample
    // quarters.
    rig.comb->initData(&rig.bench.context());
    EXPECT_EQ(rig.voice().quarterLength, 8192);
    float *large = rig.voice().lineBuffer;
    rig.bench.context().sampleRate = 48000.0f;
    rig.comb->reset(&rig.bench.context());
    EXPECT_EQ(rig.voice().quarterLength, 2048);
    EXPECT_EQ(rig.voice().lineBuffer, large); // no new allocation for shorter quarters
    // Quarters are packed by their present length: the second starts at 2048 in the large block,
    // not at the 8192 it had before.
    EXPECT_EQ(rig.voice().line[1].buffer, large + 2048);
}

// reset may run on the audio thread: at a rate that wants longer lines it allocates nothing, and
// the records stay inside the block (mask and longest delay of the block's quarter).
TEST(KestrelCombBuffers, AResetAtAHigherRateDoesNotAllocate) {
    KestrelCombRig rig(44100.0f);
    float *block = rig.voice().lineBuffer;
    // The switch is static and so applies to all combs until it is turned off again; left on, rigs
    // built by later tests would have no lines.
    AM_KestrelComb::failAllocationsForTest(true); // an allocation would leave the voice without lines
    rig.bench.context().sampleRate = 96000.0f;
    rig.comb->reset(&rig.bench.context());
    AM_KestrelComb::failAllocationsForTest(false);
    EXPECT_EQ(rig.voice().lineBuffer, block);
    EXPECT_EQ(rig.voice().quarterLength, 2048);
    EXPECT_EQ(rig.voice().line[3].buffer, block + 3 * 2048);
    // At 96 kHz a fresh set-up would give a mask of 4095, which would let the index run out of
    // this 2048-sample quarter.
    EXPECT_EQ(rig.voice().line[3].mask, 2047u);
    EXPECT_EQ(rig.voice().line[3].maxDelay, 2045.0f);
    EXPECT_EQ(rig.voice().resetRequest, 1);
}

TEST(KestrelCombBuffers, AVoiceWithoutBufferPassesTheDrySignal) {
    ScopedFlushDenormals flush;
    for (bool inPlace : {false, true}) {
        // Set-up happens while the rig is being built, so the switch has to be on around the
        // constructor. It goes off right after, and the voice stays without a buffer for the rest
        // of the loop.
        AM_KestrelComb::failAllocationsForTest(true);
        KestrelCombRig rig(48000.0f, 0, inPlace);
        AM_KestrelComb::failAllocationsForTest(false);
        ASSERT_EQ(rig.voice().lineBuffer, nullptr);
        rig.set("Dry", 40);
        // A full pre-fill asks for a burst that has no line to go into; neither a write through
        // the null pointer nor any trace of it in the output may follow.
        rig.set("Exc", 100);
        for (int mode : {0, 4, 5, 6}) {
            rig.set("Mode", float(mode));
            rig.refresh();
            // The two input channels lie one after the other, so one loop fills both. It runs
            // again for each mode because an in-place call has overwritten the input with its
            // output.
            for (int s = 0; s < 2 * kBlockSamples; ++s)
                rig.in(0)[s] = float(s % 7) - 3.0f;
            // Marks output channels 2 and 3, so a call that returns without writing them fails
            // instead of passing on old values.
            std::fill_n(rig.bench.channel(2), 2 * kBlockSamples, 99.0f);
            rig.call();
            for (int s = 0; s < kBlockSamples; ++s) {
                // The second channel starts at sample 64 of the pattern. For s = 0, x is -3 and y
                // is 64 % 7 - 3 = -2, so with Dry at 40 the outputs are -1.2 and -0.8.
                const float x = float(s % 7) - 3.0f, y = float((s + 64) % 7) - 3.0f;
                ASSERT_FLOAT_EQ(rig.out(0)[s], 0.4f * x) << inPlace << " " << mode << " " << s;
                ASSERT_FLOAT_EQ(rig.out(1)[s], 0.4f * y) << inPlace << " " << mode << " " << s;
            }
        }
    }
}

// --- the frame and the "Comb" structure -------------------------------------------------------------

TEST(KestrelCombFrame, WorkedValues) {
    KestrelCombRig rig;
    // Feedback 5 (a = 0.05) takes the linear branch, which meets the power branch at a = 0.1.
    CombValues v{};
    v.feedbackSign = 1.0f;
    for (float T : {0.001f, 0.0061f, 0.02f}) {
        v.feedback = 0.05f;
        // Below a = 0.1 the gain is 10 a x 0.001^T, so 0.05 gives half of 0.001^T: about 0.4355 at
        // T = 0.02. At 0.1 the power branch gives (a^3)^T, which is 0.001^T as well, so the two
        // meet without a step.
        EXPECT_NEAR(combLineGain(v, T, true), 0.5 * std::pow(0.001, T), 1e-6);
        v.feedback = 0.1f;
        EXPECT_NEAR(combLineGain(v, T, false), std::pow(0.001, T), 1e-6);
        v.feedback = 1.0f;
        v.feedbackSign = -1.0f;
        // The last argument says whether the sign is applied. Full feedback has size 1 for any T,
        // so the signed gain is -1 and the unsigned one 1.
        EXPECT_FLOAT_EQ(combLineGain(v, T, true), -1.0f);
        EXPECT_FLOAT_EQ(combLineGain(v, T, false), 1.0f);
        v.feedbackSign = 1.0f;
    }
    // Damp 10 scales the one-pole coefficient of delta 0.1 by 0.4; Damp 0 gives none.
    rig.set("Damp", 10);
    const CombValues damped = rig.values(0.16f);
    const double n = 76.0 + 0.16 * 0.01;
    const double fc = combtest::noteHz(n) * 10.0 * (1.35 - 0.1);
    // The usual one-pole coefficient with its half-power point at fc. Here fc is about 2060 Hz, b
    // about 1.036 and the root expression about 0.765, so the expected p is near 0.306.
    const double b = 2.0 - std::cos(2.0 * M_PI * fc / 48000.0);
    EXPECT_NEAR(damped.p, 0.4 * (b - std::sqrt(b * b - 1.0)), 2e-4);
    rig.set("Damp", 0);
    // Exactly 0, not merely small: without damping the one-pole must drop out of the loop.
    EXPECT_EQ(rig.values(0.16f).p, 0.0f);
    // Pan positions and level.
    rig.set("PolW", 100);
    rig.set("Vol", 150);
    const CombValues wide = rig.values(0.16f);
    // The pan law keeps the power, 0.999 + 0.001 = 1, and leaves a small share on the far side
    // even at full width. Volume 150 scales both: about 1.4993 on the near side and 0.0474 on the
    // far one.
    EXPECT_NEAR(wide.target[0], std::sqrt(0.999) * 1.5, 1e-5);
    EXPECT_NEAR(wide.target[1], std::sqrt(0.001) * 1.5, 1e-5);
    EXPECT_NEAR(wide.target[3], std::sqrt(0.999) * 1.5, 1e-5);
}

// The loop saturation: slope 1.2471 x 1.1963 at 0, +-1.00004 from |u| = 1 on, odd.
TEST(KestrelCombFrame, SaturationCurve) {
    using CombMath::saturate;
    // At 1e-4 the curve is still practically straight, so output over input is the slope at 0,
    // about 1.492.
    EXPECT_NEAR(saturate(1e-4f) / 1e-4f, 1.2471 * 1.1963, 1e-3);
    EXPECT_NEAR(saturate(1.0f), 1.00004, 2e-5);
    for (float u : {1.0f, 1.5f, 40.0f}) {
        // Compared for equality: from 1 on the curve must be flat, so that 40 gives the very same
        // float as 1. A curve that only approached its limit would fail.
        EXPECT_EQ(saturate(u), saturate(1.0f)) << u;
        EXPECT_EQ(saturate(-u), -saturate(1.0f)) << u;
    }
    for (float u : {0.1f, 0.37f, 0.8f})
        EXPECT_EQ(saturate(-u), -saturate(u)) << u;
    EXPECT_EQ(saturate(0.0f), 0.0f);
}

TEST(KestrelCombFrame, SquareBurstOnALineOfLength101) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig;
    rig.set("Fill", 2);
    rig.set("Exc", 50);
    rig.set("Tune", combtest::tuneFor(48000.0 / 101.8));
    rig.call();
    const KestrelCombVoice &v = rig.voice();
    // The line's delay is the period less 0.3, here 101.8 - 0.3 = 101.5. The burst fills its whole
    // part, 101 samples, and the call then writes one block after it, which is taken off the write
    // index.
    ASSERT_EQ(v.line[0].writeIndex - kBlockSamples, 101u);
    const float *line = v.line[0].buffer;
    // Pre-fill 50 gives a height of 0.5. The odd length splits into 50 high samples, one 0 in the
    // middle and 50 low ones, so the burst has no DC.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(line[i], 0.5f) << i;
    EXPECT_EQ(line[50], 0.0f);
    for (int i = 51; i < 101; ++i)
        EXPECT_EQ(line[i], -0.5f) << i;
    EXPECT_LT(std::fabs(line[101]), 1e-9f); // written by the call: the guard value only
}

TEST(KestrelCombFrame, SawAndNoiseBurstsSpanOnePeriod) {
    ScopedFlushDenormals flush;
    for (int fill : {0, 1}) {
        KestrelCombRig rig;
        rig.set("Fill", float(fill));
        rig.set("Exc", 40);
        rig.set("Tune", combtest::tuneFor(48000.0 / 101.8));
        rig.call();
        const float *line = rig.voice().line[0].buffer;
        double sum = 0.0, magnitude = 0.0;
        for (int i = 0; i <= 101; ++i)
            sum += line[i], magnitude += std::fabs(line[i]);
        if (fill == 1) {
            EXPECT_FLOAT_EQ(line[0], 0.4f);
            // The saw falls by 0.8 / 101 a sample, so its last one, number 100, is about -0.392,
            // one step short of -0.4.
            EXPECT_NEAR(line[100], 0.4f - 100.0f * 0.8f / 101.0f,
                        1e-6f); // sample 101 is the loop's first write
        } else {
            EXPECT_NEAR(sum, 0.0, 0.02 * magnitude); // mean removed (over the delay, not L + 1)
            // For noise, pre-fill 40 sets the mean magnitude, not the peak: the magnitudes add up
            // to about 0.4 x 101.5 = 40.6, the divisor being the delay of 101.5 samples.
            EXPECT_NEAR(magnitude / 101.5, 0.4, 0.02);
        }
    }
}

// The pitch of the "Comb" loop at feedback 100 is the note's: 164.81 Hz at the defaults.
TEST(KestrelCombFrame, PitchOfTheLoopFollowsTheNote) {
    ScopedFlushDenormals flush;
    const struct {
        float rate, tune, detune;
    } cases[] = {
        {48000, 0, 0},
        {44100, 0, 0},
        {96000, 0, 0},
        {48000, 7, 0},
        {48000, -12, 30},
        {44100, 3, -50},
        {192000, combtest::tuneFor(50.0), 0}, // below the old lowest pitch at this rate
    };
    for (const auto &c : cases) {
        KestrelCombRig rig(c.rate);
        // Full feedback loses nothing per pass, so the loop holds a clear period for the
        // measurement.
        rig.set("FB", 100);
        rig.set("Inj", 30);
        rig.set("PolW", 100); // first signal left, second right
        rig.set("Tune", c.tune);
        rig.set("Detn", c.detune);
        const size_t n = size_t(c.rate * 1.0);
        const Signal noise = filterprobe::stressSignal(filterprobe::Stress::kNoise, n, c.rate);
        Signal left, right;
        rig.process(noise, noise, left, right);
        const double up = combtest::noteHz(76.0 + c.tune + 0.01 * c.detune);
        // Detune moves the two signals in opposite directions. With tune -12 and detune 30 they
        // sit at notes 64.3 and 63.7, and full width lets each be measured on its own side.
        const double down = combtest::noteHz(76.0 + c.tune - 0.01 * c.detune);
        // The first quarter of the second is skipped so the loop can build up; the last argument
        // gives the expected period in samples as the place to look.
        const double measuredUp = c.rate / combtest::periodOf(left, n / 4, c.rate / up);
        const double measuredDown = c.rate / combtest::periodOf(right, n / 4, c.rate / down);
        // 0.2 percent is about 3.5 cents, far finer than the detunes of 30 and 50 cents, so
        // swapped sides would fail.
        EXPECT_NEAR(measuredUp / up, 1.0, 0.002) << c.rate << " " << c.tune << " " << c.detune;
        EXPECT_NEAR(measuredDown / down, 1.0, 0.002) << c.rate << " " << c.tune << " " << c.detune;
    }
}

// The loop loses a^3 per second: feedback 50 falls by 18.06 dB a second, at any rate and pitch.
TEST(KestrelCombFrame, DecayPerSecond) {
    ScopedFlushDenormals flush;
    for (float rate : {44100.0f, 96000.0f}) {
        for (float tune : {0.0f, 12.0f}) {
            KestrelCombRig rig(rate);
            rig.set("FB", 50);
            rig.set("Exc", 20);
            rig.set("PolW", 100);
            rig.set("Tune", tune);
            Signal left, right;
            // The burst is the only sound source, and 1.3 s is just enough for the later window,
            // which runs from 1.2 to 1.3 s.
            rig.run(size_t(rate * 1.3), left, right);
            const size_t window = size_t(rate * 0.1);
            const double early = combtest::rms(left, size_t(rate * 0.2), window);
            const double late = combtest::rms(left, size_t(rate * 1.2), window);
            const double slope = 20.0 * std::log10(late / early);
            // A pass of T seconds has the gain a^(3T) and there are 1/T passes a second, so T
            // cancels out and a^3 is left: 0.5^3 = 0.125, at both rates and both tunings.
            EXPECT_NEAR(slope, 20.0 * std::log10(0.125), 0.3) << rate << " " << tune;
        }
    }
}

TEST(KestrelCombFrame, NegativeFeedbackInvertsEveryPassWithoutDecay) {
    ScopedFlushDenormals flush;
    const float rate = 48000.0f;
    KestrelCombRig rig(rate);
    // Feedback -100 has size 1 with the sign turned, so the line gain is exactly -1: each pass
    // inverts the signal and keeps its level.
    rig.set("FB", -100);
    rig.set("Exc", 20);
    rig.set("PolW", 100);
    Signal left, right;
    rig.run(size_t(rate * 1.2), left, right);
    const double period = rate / combtest::noteHz(76.0);
    // Inverted every period: the pitch falls an octave, and half a period back is the opposite sign.
    const double measured = combtest::periodOf(left, size_t(rate * 0.5), 2.0 * period);
    EXPECT_NEAR(measured / (2.0 * period), 1.0, 0.003);
    const double early = combtest::rms(left, size_t(rate * 0.1), size_t(rate * 0.1));
    const double late = combtest::rms(left, size_t(rate * 1.0), size_t(rate * 0.1));
    EXPECT_NEAR(20.0 * std::log10(late / early), 0.0, 0.5);
}

TEST(KestrelCombFrame, TheLevelControlHoldsALoudLoop) {
    ScopedFlushDenormals flush;
    const float rate = 48000.0f;
    KestrelCombRig rig(rate);
    // With full feedback and full input, noise is added for three seconds and nothing decays, so
    // only the level control keeps the sum from growing.
    rig.set("FB", 100);
    rig.set("Inj", 100);
    rig.set("PolW", 100);
    const Signal noise = filterprobe::stressSignal(filterprobe::Stress::kNoise, size_t(rate * 3), rate);
    Signal left, right;
    rig.process(noise, noise, left, right);
    const double level = combtest::rms(left, size_t(rate * 2.5), size_t(rate * 0.5));
    // Measured over the last half second, once the level has settled. The lower bound catches a
    // control that chokes the loop, the upper one a control that lets it run away.
    EXPECT_GT(level, 0.5);
    EXPECT_LT(level, 2.0);
}

// Feedback 0: the input comes out once, one period later, and never again.
TEST(KestrelCombFrame, NoFeedbackDelaysTheInputOnce) {
    ScopedFlushDenormals flush;
    const float rate = 48000.0f;
    KestrelCombRig rig(rate);
    rig.set("Inj", 100);
    rig.set("PolW", 100);
    Signal in(4800, 0.0f), left, right;
    in[0] = 1.0f;
    rig.process(in, in, left, right);
    const double period = rate / combtest::noteHz(76.0);
    size_t peak = 0;
    for (size_t n = 0; n < left.size(); ++n)
        if (std::fabs(left[n]) > std::fabs(left[peak]))
            peak = n;
    // The period is 48000 / 164.81, about 291.2 samples, and the peak may fall up to 1.5 samples
    // to either side, as the delay is fractional.
    EXPECT_NEAR(double(peak), period, 1.5);
    EXPECT_GT(std::fabs(left[peak]), 0.3);
    // The search starts at one and a half periods, about sample 436, after the first pass and
    // before sample 582, where a second one would appear.
    EXPECT_LT(filterprobe::measureBounds(left, size_t(1.5 * period)).peak, 1e-3);
}

// A note whose period exceeds the longest delay plays at that delay: 2045 samples at 48 kHz,
// 8189 at 192 kHz.
TEST(KestrelCombFrame, NotesBelowTheLongestDelayHoldIt) {
    ScopedFlushDenormals flush;
    for (const auto &[rate, longest] : {std::pair{48000.0f, 2045.0f}, std::pair{192000.0f, 8189.0f}}) {
        KestrelCombRig rig(rate);
        // Control row 1 is held at 1, so the modulation adds its full depth of -24 to the tune of
        // -24: 76 - 48 = 28. That period is about 4660 samples at 48 kHz and 18640 at 192 kHz,
        // both well past the longest delay.
        rig.data().TMSrc = 1;
        std::fill_n(rig.controlRow(1), kControlValuesPerBlock, 1.0f);
        rig.set("TMDpt", -24);
        rig.set("Tune", -24); // note 28, about 10 Hz
        rig.set("Exc", 50);
        rig.call();
        // The period is held at the longest delay and the usual 0.3 is still taken off: 2044.7 and
        // 8188.7 samples.
        EXPECT_FLOAT_EQ(rig.voice().line[0].delaySamples, longest - 0.3f) << rate;
    }
}

// Volume 0: a separate output gets the dry signal, an in-place buffer is scaled to it, and the
// pitch asked for meanwhile is glided to at the next audible call.
TEST(KestrelCombFrame, SilentPath) {
    ScopedFlushDenormals flush;
    for (bool inPlace : {false, true}) {
        KestrelCombRig rig(48000.0f, 0, inPlace);
        rig.set("Exc", 50);
        rig.set("FB", 90);
        rig.set("Dry", 25);
        rig.call();
        // Kept from an audible call, to be compared once the silent call has been asked for
        // another pitch.
        const float period = rig.voice().line[0].period;
        const float delay = rig.voice().line[0].delaySamples;
        rig.set("Vol", 0);
        // This call still sounds while the gain falls, so the silent path is first taken by the
        // call after it. The tune therefore changes only below.
        rig.call(); // ramps to 0
        rig.set("Tune", 5);
        // A ramp across both channels, 1 to 64 on the first and 65 to 128 on the second, so a
        // swapped or shifted channel shows at once.
        for (int s = 0; s < 2 * kBlockSamples; ++s)
            rig.in(0)[s] = 1.0f + float(s);
        rig.call();
        for (int s = 0; s < kBlockSamples; ++s) {
            ASSERT_FLOAT_EQ(rig.out(0)[s], 0.25f * (1.0f + float(s))) << inPlace << " " << s;
            ASSERT_FLOAT_EQ(rig.out(1)[s], 0.25f * (65.0f + float(s))) << inPlace << " " << s;
        }
        // The silent call must not touch the line: taking the new pitch here would leave nothing
        // to glide from later.
        EXPECT_EQ(rig.voice().line[0].period, period);
        EXPECT_EQ(rig.voice().line[0].delaySamples, delay);
        rig.set("Vol", 100);
        rig.call();
        EXPECT_NE(rig.voice().line[0].period, period);
        // Tune 5 gives note 81, 220 Hz, so the period is about 218.18 samples; the 0.3 is added
        // back because delaySamples lies that much below the period.
        EXPECT_NEAR(rig.voice().line[0].delaySamples + 0.3f, 48000.0f / combtest::noteHz(81.0), 0.05);
    }
}

TEST(KestrelCombFrame, AVoiceStartClearsTheLinesAndSkipsTheGainRamp) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig;
    rig.set("FB", 100);
    rig.set("Exc", 60);
    rig.set("Fill", 2);
    // Eight calls at full feedback leave a loud square ringing in the line, which the voice start
    // has to remove.
    for (int b = 0; b < 8; ++b)
        rig.call();
    rig.voice().loopState[1] = 3.0f; // not used by "Comb": passes through
    // With no pre-fill the new voice makes no burst, so any sound after the start could only be
    // left over from the old one.
    rig.set("Exc", 0);
    rig.startVoice();
    rig.call();
    const KestrelCombVoice &v = rig.voice();
    EXPECT_EQ(v.resetRequest, 0);
    EXPECT_EQ(v.loopState[1], 0.0f); // a voice start clears all four
    // The bound is tiny but not 0, because the loop writes its guard value even when silent.
    for (int s = 0; s < kBlockSamples; ++s)
        EXPECT_LT(std::fabs(rig.out(0)[s]), 1e-9f) << s;
    const CombValues values = rig.values(0.16f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(v.outGain[k], values.target[k]);
}

} // namespace

} // namespace amkestrelcombtest
