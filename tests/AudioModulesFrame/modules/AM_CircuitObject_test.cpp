/*
 * Runs circuits on a bench whose blocks hold 64 samples, split into four chunks of 16, and checks
 * audio passing between children, crossfades on switching, controller smoothing, the modulation
 * matrix, randomizing and the resting of unread sources. The usual order is to add the modules,
 * call prepare, set parameters and then run blocks. Children work one after another on the same
 * channels, and a sink at the end collects what arrives. The fade and rest benches do this set-up
 * in their constructors, so their tests start from a settled circuit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "support/ConsoleCapture.h"
#include "support/ModuleBench.h"

using bench::Gain;
using bench::ModuleBench;
using bench::RampSource;
using bench::Sink;

namespace {

// A full fade lasts 511 chunks, or 8176 samples, and the weight moves by 1/8176 per sample.
constexpr float kFadeSamples = 511.0f * 16.0f;
// 508 chunks are 127 whole blocks of four; the remaining 3 of the 511 fall into block 128, where
// the slope differs.
constexpr size_t kLinearSamples = 508 * 16;

TEST(ModuleBench, RampThroughGainArrivesScaled) {
    ModuleBench bench(2);
    auto *ramp = new RampSource();
    auto *gain = new Gain();
    auto *sink = new Sink();
    ASSERT_TRUE(bench.add(ramp));
    ASSERT_TRUE(bench.add(gain));
    ASSERT_TRUE(bench.add(sink));
    bench.prepare();
    bench.set(gain, "Gain", 50);
    bench.set(ramp, "Start", 10);
    for (int block = 0; block < 3; ++block)
        bench.runBlock();
    ASSERT_EQ(sink->samples.size(), 192u);
    for (size_t i = 0; i < sink->samples.size(); ++i)
        ASSERT_FLOAT_EQ(sink->samples[i], 0.5f * (10.0f + static_cast<float>(i))) << i;
}

// The arguments are the first chunk and the number of chunks, so 1 and 2 cover samples 16 to 47.
// The ramp starts at 0 there and reaches 31 at sample 47, while the samples on either side stay
// untouched.
TEST(ModuleBench, SpansRunOnlyTheirChunks) {
    ModuleBench bench(1);
    auto *ramp = new RampSource();
    bench.add(ramp);
    bench.prepare();
    bench.runBlock(1, 2);
    EXPECT_EQ(bench.channel(0)[15], 0.0f);
    EXPECT_EQ(bench.channel(0)[16], 0.0f);
    EXPECT_EQ(bench.channel(0)[47], 31.0f);
    EXPECT_EQ(bench.channel(0)[48], 0.0f);
}

// A constant 1 through a switchable gain of 0: the output is 1 - (weight of the processed path).
struct FadeBench {
    // A step of 0 and a start of 1 turn the ramp into a constant source.
    FadeBench() : bench(1) {
        auto *ramp = new RampSource("Src: Source");
        mute = new Gain("Mute: Mute", AM_Type_Switchable);
        sink = new Sink();
        bench.add(ramp);
        bench.add(mute);
        bench.add(sink);
        bench.prepare();
        bench.set(ramp, "Step", 0);
        bench.set(ramp, "Start", 1);
        bench.set(mute, "Gain", 0);
        bench.set(&bench.root(), "#Mute", 1);
        // One block runs with the mute already switched on, and its samples are dropped, so index
        // 0 in a test is the first sample after the test's own switching.
        bench.runBlock();
        sink->samples.clear();
    }
    // The switch is a parameter of the circuit, not of the child; its key is "#" followed by the
    // child's short name.
    void setActive(float inOn) { bench.set(&bench.root(), "#Mute", inOn); }
    void run(int inBlocks) {
        for (int b = 0; b < inBlocks; ++b)
            bench.runBlock();
    }
    float processedWeight(size_t inSample) const { return 1.0f - sink->samples[inSample]; }
    ModuleBench bench;
    // Both pointers are borrowed: the modules were handed to the bench, and nothing here deletes
    // them.
    Gain *mute;
    Sink *sink;
};

TEST(CircuitCrossfade, ActiveRowIsNamedAfterTheChild) {
    FadeBench fade;
    // Switch rows follow the circuit's own rows, so the first has index 3. Only the mute is
    // switchable, so there is one such row although the circuit has three children, and its
    // indexInModule must lead to the right entry.
    const ParamInfo *row = fade.bench.root().getParamInfo(3);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->shortName, "#Mute");
    EXPECT_STREQ(row->longName, "Active #Mute");
    EXPECT_EQ(row->flags, 0x884u);
    EXPECT_EQ(row->indexInModule, 1); // the routing entry of the second child
    EXPECT_EQ(fade.bench.root().getActiveCount(), 1);
}

// 129 blocks are 516 chunks, enough for the whole fade and one block beyond. The step of 97 is one
// more than a multiple of 16, so the checks visit every position within a chunk.
TEST(CircuitCrossfade, SwitchingOffFadesLinearlyToDryOver511Chunks) {
    FadeBench fade;
    fade.setActive(0);
    fade.run(129);
    // Linear while whole spans remain; the last span spreads the last 3 counts over its 4 chunks.
    for (size_t s = 0; s < kLinearSamples; s += 97)
        ASSERT_NEAR(fade.processedWeight(s), 1.0f - static_cast<float>(s) / kFadeSamples, 2e-4f) << s;
    EXPECT_NEAR(fade.processedWeight(8191), 0.0f, 1e-4f);
    // From block 129 on the comparison is exact: the dry signal has to arrive itself, not a mix
    // with a tiny processed share.
    for (size_t s = 8192; s < fade.sink->samples.size(); ++s)
        ASSERT_EQ(fade.sink->samples[s], 1.0f) << s; // the input passes unchanged
}

TEST(CircuitCrossfade, SwitchingOnFadesInAndResetsTheChild) {
    FadeBench fade;
    fade.setActive(0);
    // 128 blocks are 512 chunks, just enough to finish the fade-out, so the next switch starts
    // from fully dry.
    fade.run(128);
    fade.sink->samples.clear();
    const int resetsBefore = fade.mute->resets;
    fade.setActive(1);
    // The reset happens as the parameter is set, before another block runs, so the child does not
    // resume with old state.
    EXPECT_EQ(fade.mute->resets, resetsBefore + 1);
    fade.run(129);
    for (size_t s = 0; s < kLinearSamples; s += 101)
        ASSERT_NEAR(fade.processedWeight(s), static_cast<float>(s) / kFadeSamples, 2e-4f) << s;
    EXPECT_EQ(fade.sink->samples.back(), 0.0f);
}

TEST(CircuitCrossfade, ReversalMidFadeContinuesFromTheSamePoint) {
    FadeBench fade;
    fade.setActive(0);
    fade.run(128);
    fade.sink->samples.clear();
    fade.setActive(1);
    fade.run(50); // 200 chunks of the fade-in
    // Sample 3199 is the last of the 200 chunks, where the weight is about 3200 / 8176 = 0.39.
    const float reached = fade.processedWeight(3199);
    fade.setActive(0);
    // 60 blocks are 240 chunks, 40 more than the way back needs. The dry signal must be exact from
    // sample 6400, which is 3200 up plus 3200 down.
    fade.run(60);
    // No jump at the reversal; the way back takes the 200 chunks already travelled.
    EXPECT_NEAR(fade.processedWeight(3200), reached, 2e-4f);
    for (size_t s = 0; s < 3200; s += 53)
        ASSERT_NEAR(fade.processedWeight(3200 + s), (3200.0f - static_cast<float>(s)) / kFadeSamples, 2e-4f)
            << s;
    EXPECT_EQ(fade.sink->samples[6400], 1.0f);
    EXPECT_EQ(fade.sink->samples.back(), 1.0f);
}

// Setting the switch to the value it already has must not start a fade; if it did, the dry 1 would
// show up in these samples.
TEST(CircuitCrossfade, SettingTheSameStateChangesNothing) {
    FadeBench fade;
    fade.setActive(1);
    fade.run(1);
    for (float v : fade.sink->samples)
        ASSERT_EQ(v, 0.0f);
}

TEST(CircuitCrossfade, ActiveIndexBeyondTheTableIsReported) {
    FadeBench fade;
    ConsoleCapture console;
    float value = 1.0f;
    // Row 3 is the one switch row here, so row 4 points just past the table. The call goes
    // straight to the circuit because no named parameter leads there.
    fade.bench.root().parameterChanged(4, value, 44100.0f);
    EXPECT_EQ(console.text(), "FATAL ERROR: AM_CircuitObject got bypass info for non-existing Module\n");
}

// --- controller smoothing ----------------------------------------------------------------------

struct SmoothCase {
    // For type 1 the data field selects the controller, while the wheels use 0. signal is the
    // offset of the expected output from the circuit's first modulation slot.
    int type, data, signal;
    float target;
};
class ControllerSmoothing : public ::testing::TestWithParam<SmoothCase> {};

TEST_P(ControllerSmoothing, GlidesWithTheSlopeOfTheDistance) {
    const SmoothCase c = GetParam();
    ModuleBench bench(1);
    // The rate is given explicitly because the expected slope depends on it.
    bench.prepare(48000.0f);
    const int row = bench.root().getFirstModSlot() + c.signal;
    bench.root().receiveEvent(c.type, c.data, c.target, 0, 0);
    bench.runBlock();
    // slope = 12 * seconds per sample * jump / ((1.05 - |jump|) / 2)^2, one step per control value
    const double d = (1.05 - std::fabs(c.target)) * 0.5;
    // For a target of 0.5, d is 0.275 and the slope about 0.00165, so the 16 values of this block
    // climb only to about 0.026.
    const double slope = 12.0 / 48000.0 * c.target / (d * d);
    // When 16 steps would cover the whole jump, the row holds the target from its first value
    // instead of a short ramp. A target of 1 gives d = 0.025 and a slope of 0.4, so 16 steps would
    // make 6.4.
    if (std::fabs(16 * slope) >= std::fabs(c.target)) {
        for (int i = 0; i < 16; ++i)
            EXPECT_FLOAT_EQ(bench.controlRow(row)[i], c.target);
    } else {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(bench.controlRow(row)[i], slope * (i + 1), 1e-6) << i;
    }
    // An event may move its own signal only; the other three outputs must stay at 0.
    for (int other = 0; other < 4; ++other) {
        if (other != c.signal) {
            EXPECT_EQ(bench.controlRow(bench.root().getFirstModSlot() + other)[15], 0.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerSmoothing,
                         ::testing::Values(SmoothCase{3, 0, 0, 0.5f},   // modulation wheel
                                           SmoothCase{2, 0, 1, -0.25f}, // pitch wheel
                                           SmoothCase{1, 2, 2, 0.1f},   // breath
                                           SmoothCase{1, 11, 3, 0.8f},  // expression
                                           SmoothCase{3, 0, 0, 1.0f})); // full range: at once

TEST(ControllerSmoothingLong, ReachesTheTargetAndStays) {
    ModuleBench bench(1);
    bench.prepare();
    const int row = bench.root().getFirstModSlot();
    bench.root().receiveEvent(3, 0, 0.5f, 0, 0);
    // At 48000 samples per second this glide would need about 303 steps, or 19 blocks of 16
    // values, so 40 blocks also show that the value stays put without overshooting.
    for (int block = 0; block < 40; ++block)
        bench.runBlock();
    EXPECT_EQ(bench.controlRow(row)[15], 0.5f);
    bench.root().receiveEvent(1, 7, 0.9f, 0, 0); // another controller: ignored
    bench.runBlock();
    EXPECT_EQ(bench.controlRow(row + 2)[0], 0.0f);
}

TEST(AM_CircuitObject, ControllerOutputsAreNamed) {
    ModuleBench bench(1);
    ModSourceInfo info;
    // The order matches the signal offsets used in the smoothing table above.
    const char *names[4] = {"ModWhl", "PitchW", "Breath", "Xpress"};
    const int32_t flags[4] = {0x60000, 0x50001, 0x70000, 0x70000};
    for (int i = 0; i < 4; ++i) {
        bench.root().getModOutputName(i, &info);
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_EQ(info.flags, flags[i]);
    }
}

// --- children, randomize, routing ---------------------------------------------------------------

TEST(AM_CircuitObject, RefusedChildIsReportedAndLeftToTheCaller) {
    ConsoleCapture console;
    ModuleBench bench(2);
    // This gain asks for 4 channels while the bench offers 2.
    auto *wide = new Gain("Wide: Wide", 0, 4);
    EXPECT_FALSE(bench.add(wide));
    EXPECT_EQ(console.text(), "CIRCUIT ERROR: AudioObject Wide: Wide needs more Channels than available!\n");
    EXPECT_EQ(bench.root().getEntryCount(), 0);
    EXPECT_EQ(bench.root().countChildren(), 0);
    // The circuit takes over a child only when adding succeeds, so a refused one must be freed
    // here.
    delete wide;
}

// The four settings yield two runs in all. The gain is read beforehand to show that a child's row
// really received a new value.
TEST(AM_CircuitObject, RandomizeRunsOncePerChangeToNonZero) {
    ModuleBench bench(1);
    auto *gain = new Gain();
    bench.add(gain);
    bench.prepare();
    ConsoleCapture console;
    const float before = bench.getParameter(bench.paramIndex(gain, "Gain"));
    bench.set(&bench.root(), "RnDm", 100);
    bench.set(&bench.root(), "RnDmB", 1);
    bench.set(&bench.root(), "RnDmB", 1);
    bench.set(&bench.root(), "RnDmB", 0);
    EXPECT_EQ(console.text(), "randomizing...\nrandomizing...\n");
    EXPECT_NE(bench.getParameter(bench.paramIndex(gain, "Gain")), before);
    EXPECT_EQ(bench.getParameter(bench.paramIndex(&bench.root(), "CcOp")), 100.0f); // own rows untouched
}

TEST(AM_CircuitObject, MatrixIsAppliedAroundChildrenAndRestored) {
    ModuleBench bench(1);
    auto *ramp = new RampSource();
    auto *gain = new Gain();
    auto *sink = new Sink();
    bench.add(ramp);
    bench.add(gain);
    bench.add(sink);
    bench.prepare(44100.0f, 1);
    bench.set(ramp, "Start", 1);
    bench.set(ramp, "Step", 0);
    AM_RenderContext &context = bench.context();
    const int source = 1, via = 2;
    // Only the last of the row's 16 values is filled, and it is the one the matrix reads in this
    // test.
    bench.controlRow(source)[15] = 0.5f;
    bench.controlRow(via)[15] = 0.5f;
    // This is the address of the live value in the module's data, so the matrix changes what the
    // gain reads while it runs.
    auto *target = static_cast<float *>(gain->getParamValueAddress(0));
    context.matrix[0] = {source, 40.0f, via, 50.0f, target, 0, 0, 0, 2.0f, 0.0f, 400.0f, {}};
    // The record is counted for applying and for restoring alike, since the change has to be taken
    // back after the child has run.
    context.applyCounts[0] = context.restoreCounts[0] = 1;
    bench.runBlock();
    // 100 + 2 * 40 * (1 - 0.5 + 0.5 * 0.5) * 0.5 = 130
    EXPECT_FLOAT_EQ(sink->samples[0], 1.3f);
    // The base value is back after the block; otherwise the next block would add its 30 on top of
    // 130.
    EXPECT_EQ(*target, 100.0f);
    EXPECT_EQ(context.matrix[0].applied, 0);
    // clamped to the record's maximum
    context.matrix[0].maximum = 110.0f;
    bench.runBlock();
    // Sample 64 opens the second block. The sum would again be 130, but the limit of 110 holds it
    // at a factor of 1.1.
    EXPECT_FLOAT_EQ(sink->samples[64], 1.1f);
}

// Hands out one of two process functions; a refresh message makes the circuit ask again.
class Switcher : public Gain {
  public:
    Switcher() : Gain("Sw: Switch") {}
    // The answer depends on the flag at the moment of asking, so flipping it later has no effect
    // until the circuit asks again.
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override {
        return doubled ? &twice : &Gain::process;
    }
    // The gain works in place, so two passes square the factor: 0.5 becomes 0.25.
    static void twice(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                      AM_RenderContext *inContext) {
        Gain::process(inStart, inCount, inEntry, inContext);
        Gain::process(inStart, inCount, inEntry, inContext);
    }
    bool doubled = false;
};

TEST(AM_CircuitObject, RefreshRoutingFetchesTheProcessFunctionAgain) {
    ModuleBench bench(1);
    auto *ramp = new RampSource();
    auto *sw = new Switcher();
    bench.add(ramp);
    bench.add(sw);
    bench.prepare();
    bench.set(ramp, "Start", 1);
    bench.set(ramp, "Step", 0);
    bench.set(sw, "Gain", 50);
    sw->doubled = true;
    bench.runBlock();
    // The flag is already set, yet the block still uses the function fetched during prepare.
    EXPECT_EQ(bench.channel(0)[0], 0.5f);
    sw->notify(0, AM_Message_RefreshRouting, 0, sw->getData());
    bench.runBlock();
    EXPECT_EQ(bench.channel(0)[0], 0.25f);
}

// The answer follows the switch at once, with no block run in between, although the fade-out has
// not been played yet. Other module indices are unaffected.
TEST(AM_CircuitObject, SwitchedOffChildIsNotActive) {
    FadeBench fade;
    const int index = fade.mute->getModuleIndex();
    EXPECT_TRUE(fade.bench.root().isActive(index));
    fade.setActive(0);
    EXPECT_FALSE(fade.bench.root().isActive(index));
    EXPECT_TRUE(fade.bench.root().isActive(0));
}

} // namespace

namespace {

// A two-output source that counts its calls and may rest while unread.
class CountingSource : public AM_AudioObject {
  public:
    CountingSource(const char *inName, bool inRests) : AM_AudioObject(nullptr, inName), myRests(inRests) {
        setup(AM_Type_ModSource | AM_Type_Switchable, 0, 0, 2, 2);
    }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
    bool restsWhenUnread() const override { return myRests; }
    // A placedAt of 0 means no override, and the number given during set-up is used.
    int getFirstModOutput() override { return placedAt ? placedAt : AM_AudioObject::getFirstModOutput(); }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    // Process functions are plain function pointers without a this, so the object is recovered
    // from the routing entry.
    static void process(int *, int *, ModuleProcessContext *inEntry, AM_RenderContext *) {
        ++static_cast<CountingSource *>(inEntry->object)->calls;
    }
    int calls = 0;
    int placedAt = 0; // a first output number of the test's choice

  private:
    bool myRests;
};

struct RestBench {
    RestBench() : bench(1) {
        resting = new CountingSource("Rst: Resting", true);
        always = new CountingSource("Alw: Always", false);
        bench.add(resting);
        bench.add(always);
        bench.prepare();
        // Clears the marks after prepare, so both sources start unread.
        bench.useNoSources();
    }
    // Asks which entries would run without running them; the array has room for more than the two
    // children.
    int liveCount() {
        int32_t order[4];
        return AM_CircuitObject::liveOrder(*bench.root().circuitData(), bench.context(), order);
    }
    ModuleBench bench;
    CountingSource *resting;
    CountingSource *always;
};

TEST(CircuitUnreadRest, UnreadSourceIsLeftOutUntilEitherOutputIsRead) {
    RestBench r;
    const int first = r.resting->getFirstModOutput();
    r.bench.runBlock();
    EXPECT_EQ(r.resting->calls, 0);
    EXPECT_EQ(r.always->calls, 1); // a source that does not rest runs unread
    EXPECT_EQ(r.liveCount(), 1);
    // Either of the two outputs is enough to wake the source, and it then runs once per block.
    for (int output : {first, first + 1}) {
        r.bench.useNoSources();
        r.bench.useSource(output);
        const int before = r.resting->calls;
        r.bench.runBlock();
        EXPECT_EQ(r.resting->calls, before + 1) << output;
        EXPECT_EQ(r.liveCount(), 2) << output;
    }
    r.bench.useNoSources();
    r.bench.useSource(r.always->getFirstModOutput()); // another source's bit
    const int before = r.resting->calls;
    r.bench.runBlock();
    EXPECT_EQ(r.resting->calls, before);
}

// Switching off starts a fade, and the source stays in the running order for it although nobody
// reads its outputs.
TEST(CircuitUnreadRest, ACrossfadingSourceRunsUnread) {
    RestBench r;
    r.bench.set(&r.bench.root(), "#Rst", 0);
    EXPECT_EQ(r.liveCount(), 2);
    r.bench.runBlock();
    EXPECT_EQ(r.resting->calls, 1);
}

// A sourceWord of 0 means the entry does not rest; otherwise it is the 1-based number of the mask
// word. Each word covers 23 outputs, 1 to 23 and 24 to 46, and both outputs must lie in the same
// word. Output 24 is bit 0 of word 2, so outputs 24 and 25 give the bits 3.
TEST(CircuitUnreadRest, OutputsPastTheMasksNeverRest) {
    ModuleProcessContext entry{};
    CountingSource straddling("Rst: Resting", true);
    straddling.placedAt = 23; // outputs 23 and 24 lie in both words
    AM_CircuitObject::markUnreadRest(entry, straddling);
    EXPECT_EQ(entry.sourceWord, 0);
    straddling.placedAt = 24;
    AM_CircuitObject::markUnreadRest(entry, straddling);
    EXPECT_EQ(entry.sourceWord, 2);
    EXPECT_EQ(entry.sourceBits, 3u);
    straddling.placedAt = 46; // output 47 is past the second word's 23 bits
    AM_CircuitObject::markUnreadRest(entry, straddling);
    // The entry is reused, so this also shows that the earlier word 2 is cleared.
    EXPECT_EQ(entry.sourceWord, 0);
}

} // namespace
