/*
 * Tests how the parameter manager turns stored parameter values into modulation. A rig builds
 * modules and a manager, the tests set rows by key, and runBlock() applies the offsets to the
 * value each test module reads. The first fixture covers XY axes, whose slots add offsets on top
 * of a parameter without changing it, and the targets of matrix slots. The second covers the
 * source table, the ranges and defaults of selectors, and the use counts with their bit masks. A
 * last test follows the reporting of meter changes.
 */
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "support/ParaManRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>

namespace paramanmodulationtest {

namespace {

// Two XY axes with two slots each, two matrix slots, a module with targets of several kinds, a
// module outside any group, and a module with three modulation outputs.
enum Row { kWide, kNarrow, kSmall, kInt, kNoAddress };

class ParaManXY : public ::testing::Test {
  protected:
    void SetUp() override {
        // The rows stand in the order of the Row enum, because at() finds a row by adding its enum
        // value to the index of "Wide". The last list names the row that gets no value address.
        target =
            rig.add(new RigModule("TGT: Target",
                                  {rigRow("Wide", k_float, 0, 300, 100),
                                   rigRow("Narrow", k_float, 0, 150, 20), rigRow("Small", k_float, -1, 1, 0),
                                   rigRow("Int", k_int, 0, 10, 1), rigRow("Free", k_float, 0, 1, 0)},
                                  0, 0x10, {kNoAddress}));
        // The -1 puts this module in no group, which rules it out as a matrix target.
        loose = rig.add(new RigModule("LSE: Loose", {rigRow("Amt", k_float, 0, 1, 0)}), -1);
        rig.build();
        pm = rig.paraMan;
    }
    int at(Row inRow) const { return rig.indexOf("TGT", "Wide") + inRow; }
    int row(const char *inKey) const { return rig.indexOf("PCore", inKey); }
    // Immediate by default, so a value stands at once and no ramp blurs the sums the tests
    // compare.
    void set(int inIndex, float inValue, bool inImmediate = true) {
        pm->setParam(inIndex, inValue, 44100, inImmediate);
    }

    ParaManRig rig{2, 2, 2};
    AM_ParaMan *pm = nullptr;
    RigModule *target = nullptr, *loose = nullptr;
};

TEST_F(ParaManXY, AxisAtTheEndsMovesItsTargetByTheAmounts) {
    set(row("MT11"), static_cast<float>(at(kWide)));
    set(row("ML11"), 50);
    set(row("MR11"), -50);
    set(row("X_1"), 100);
    // At +100 the ML amount applies in full: 100 + 50 = 150. At -100 the MR amount of -50 applies
    // with its own sign, giving 50.
    rig.runBlock();
    EXPECT_FLOAT_EQ(target->floatAt(kWide), 150.0f);
    EXPECT_FLOAT_EQ(pm->getXYTarget(0, 0)->lastOffset, 50.0f);
    EXPECT_EQ(pm->getParam(at(kWide)), 100.0f); // the parameter itself keeps its value
    pm->setParam(row("X_1"), -100, 44100, true);
    rig.runBlock();
    EXPECT_FLOAT_EQ(target->floatAt(kWide), 50.0f);
}

TEST_F(ParaManXY, OffsetIsClampedToTheTargetsRange) {
    set(row("MT11"), static_cast<float>(at(kNarrow)));
    set(row("ML11"), 150);
    set(row("X_1"), 100);
    rig.runBlock();
    // 20 + 150 would be 170, which the row's maximum cuts to 150.
    EXPECT_EQ(target->floatAt(kNarrow), 150.0f);
}

TEST_F(ParaManXY, TwoAxesOnOneTargetAddUpAndAreClampedOnce) {
    set(row("MT11"), static_cast<float>(at(kWide)));
    set(row("MT21"), static_cast<float>(at(kWide)));
    set(row("ML11"), 150);
    set(row("ML21"), 150);
    set(row("MR21"), -100);
    set(row("X_1"), 100);
    set(row("Y_1"), 50);
    rig.runBlock();
    EXPECT_FLOAT_EQ(target->floatAt(kWide), 300.0f); // 100 + 150 + 75, clamped once
    set(row("Y_1"), -50);
    rig.runBlock();
    // A negative axis uses the MR amount: half of -100 is -50, so the sum is 200. The clamp comes
    // after the whole sum, so an earlier excess does not distort later offsets.
    EXPECT_FLOAT_EQ(target->floatAt(kWide), 100.0f + 150.0f - 50.0f);
}

TEST_F(ParaManXY, AmountRangesFollowTheTargetsSpan) {
    set(row("MT11"), static_cast<float>(at(kWide)));
    EXPECT_EQ(pm->getGlobalParamInfo(row("ML11"))->maxValue, 300.0f);
    EXPECT_EQ(pm->getGlobalParamInfo(row("MR11"))->minValue, -300.0f);
    set(row("ML11"), 200);
    // 200 fits the span of 300 but not the span of 150 that follows. Changing the target cuts both
    // the slot's record and the amount parameter to 150.
    EXPECT_EQ(pm->getXYTarget(0, 0)->up, 200.0f);
    set(row("MT11"), static_cast<float>(at(kNarrow)));
    EXPECT_EQ(pm->getGlobalParamInfo(row("ML11"))->minValue, -150.0f);
    EXPECT_EQ(pm->getGlobalParamInfo(row("ML11"))->maxValue, 150.0f);
    EXPECT_EQ(pm->getXYTarget(0, 0)->up, 150.0f);
    EXPECT_EQ(pm->getParam(row("ML11")), 150.0f);
}

struct RefusedCase {
    const char *what;
    // Otherwise a Row value, turned into a global index by at().
    int row; // -1: one of the manager's own XY rows
};
class ParaManXYRefused : public ParaManXY, public ::testing::WithParamInterface<RefusedCase> {};
TEST_P(ParaManXYRefused, InvalidTargetIsStoredAsNone) {
    const int t = GetParam().row >= 0 ? at(static_cast<Row>(GetParam().row)) : row("ML12");
    set(row("MT11"), static_cast<float>(t));
    EXPECT_EQ(pm->getParam(row("MT11")), -1.0f) << GetParam().what;
    // The refusal has to reach both the parameter and the slot's record, since the block
    // processing works from the record.
    EXPECT_EQ(pm->getXYTarget(0, 0)->target, -1) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(Table, ParaManXYRefused,
                         ::testing::Values(RefusedCase{"integer", kInt},
                                           RefusedCase{"no value address", kNoAddress},
                                           RefusedCase{"own XY amount", -1}));

TEST_F(ParaManXY, ReplacingATargetRestoresTheOldOnesValue) {
    set(row("MT11"), static_cast<float>(at(kWide)));
    set(row("X_1"), 100);
    rig.runBlock();
    // No amount is set in this test, so the 150 rests on the slot's initial up amount of 50.
    ASSERT_FLOAT_EQ(target->floatAt(kWide), 150.0f);
    pm->setParam(row("MT11"), static_cast<float>(at(kNarrow)), 44100, true);
    rig.runBlock(); // set between blocks while audio runs: applied at the start of this one
    // The old target has to be written back explicitly: its module variable still held 150, and no
    // slot would touch it any more.
    EXPECT_EQ(target->floatAt(kWide), 100.0f);
    EXPECT_FLOAT_EQ(target->floatAt(kNarrow), 20.0f + 50.0f);
    pm->setParam(row("MT11"), -1, 44100, true);
    rig.runBlock();
    EXPECT_EQ(target->floatAt(kNarrow), 20.0f);
}

// The offsets of a block as the plain walk over every axis and slot takes them: each target's own
// value plus the offsets of its slots in axis and slot order, clamped once to its range.
float plainXYValue(AM_ParaMan &inPm, int inTarget, const int *inAxisRows) {
    float value = inPm.getCurrentValue(inTarget);
    for (int axis = 0; axis < 2; ++axis) {
        // Above 0 the up amount applies, otherwise the down amount with the sign turned. An axis
        // at -50 with down -100 gives -50 * -100 * -0.01 = -50, and an axis at 0 adds nothing.
        const float g = inPm.getCurrentValue(inAxisRows[axis]);
        for (int slot = 0; slot < 2; ++slot) {
            const AM_ParaMan::XYRecord &record = *inPm.getXYTarget(axis, slot);
            if (record.target == inTarget)
                value += g > 0.0f ? g * record.up * 0.01f : g * record.down * -0.01f;
        }
    }
    // Clamping inside the loops would change sums that leave the range and come back.
    const ParamInfo &info = *inPm.getGlobalParamInfo(inTarget);
    return std::clamp(value, info.minValue, info.maxValue);
}

// Targets of the four slots (axis 0 slot 0, axis 0 slot 1, axis 1 slot 0, axis 1 slot 1; -1 none)
// and the two axes for one block.
struct XYBlock {
    int slot[4];
    float x, y;
};

TEST_F(ParaManXY, EveryBlockMatchesThePlainWalkAsSlotsAreAssignedAndCleared) {
    const XYBlock blocks[] = {
        {{kWide, -1, -1, kWide}, 37.7f, -61.3f},        // two slots on one target
        {{kWide, kNarrow, -1, kWide}, -12.9f, 88.1f},   // a third slot on another target
        {{-1, kNarrow, -1, kWide}, 100.0f, 3.3f},       // one cleared
        {{kNarrow, kSmall, kSmall, -1}, 71.1f, -99.9f}, // reassigned, one cleared, one added
        {{kNarrow, kSmall, kSmall, -1}, -0.7f, 45.5f},  // the same slots, the axes moved
        {{-1, -1, -1, -1}, 50.0f, 50.0f},               // none: every target its own value
        {{-1, -1, kWide, -1}, 19.1f, 77.7f},            // one again
    };
    const char *targetRows[4] = {"MT11", "MT12", "MT21", "MT22"};
    const char *upRows[4] = {"ML11", "ML12", "ML21", "ML22"};
    const char *downRows[4] = {"MR11", "MR12", "MR21", "MR22"};
    // These need not fit a target's range. The expected value reads the amounts back from the slot
    // records, so it uses whatever the manager kept.
    const float ups[4] = {33.3f, 71.9f, 12.7f, 91.1f}, downs[4] = {-47.1f, 13.3f, -88.8f, 29.9f};
    const int axisRows[2] = {row("X_1"), row("Y_1")};
    set(at(kWide), 123.4f);
    set(at(kNarrow), 77.7f);
    set(at(kSmall), -0.3f);
    for (size_t b = 0; b < std::size(blocks); ++b) {
        // A slot's target is set before its amounts, because the range allowed for the amounts
        // follows from the target. The factor (b + 1) * 0.5 gives different amounts in successive
        // blocks.
        for (int s = 0; s < 4; ++s) {
            const int slotTarget = blocks[b].slot[s];
            set(row(targetRows[s]),
                slotTarget < 0 ? -1.0f : static_cast<float>(at(static_cast<Row>(slotTarget))));
            set(row(upRows[s]), ups[s] * static_cast<float>(b + 1) * 0.5f);
            set(row(downRows[s]), downs[s] * static_cast<float>(b + 1) * 0.5f);
        }
        set(axisRows[0], blocks[b].x);
        set(axisRows[1], blocks[b].y);
        rig.runBlock();
        // All three rows are checked, including those without a slot in this block, which must be
        // back at their own value. Comparing bit patterns demands the same order of additions as
        // the plain walk, not just a close result.
        for (Row r : {kWide, kNarrow, kSmall})
            EXPECT_EQ(std::bit_cast<uint32_t>(target->floatAt(r)),
                      std::bit_cast<uint32_t>(plainXYValue(*pm, at(r), axisRows)))
                << "block " << b << " row " << r;
    }
}

TEST_F(ParaManXY, MatrixTargetsAreCheckedAndTheModulationUpdateRequested) {
    const int before = rig.modulationUpdates;
    set(row("MMT1"), static_cast<float>(at(kSmall)));
    EXPECT_EQ(pm->getMatrixTarget(0), at(kSmall));
    // Only an increase is required, as the number of update requests for one change is not fixed
    // here.
    EXPECT_GT(rig.modulationUpdates, before);
    set(row("MMT1"), static_cast<float>(at(kInt)));
    // An integer row is refused, and the valid target set before it is dropped, not kept.
    EXPECT_EQ(pm->getMatrixTarget(0), -1);
    set(row("MMT2"), static_cast<float>(rig.indexOf("LSE", "Amt"))); // module in no group
    EXPECT_EQ(pm->getMatrixTarget(1), -1);
    set(row("MMT2"), static_cast<float>(row("MMD1"))); // a row before the slot's own
    EXPECT_EQ(pm->getMatrixTarget(1), -1);
    // The depth is the value the circuits read from the slot's record.
    set(row("MMD1"), 40);
    // The amount is written straight into the matrix record, with no block run in between.
    EXPECT_EQ(rig.matrix[0].amount, 40.0f);
}

TEST_F(ParaManXY, MidiLearnCommandReachesTheAudioManager) {
    const int command = row("MidiC");
    auto *block = static_cast<int32_t *>(pm->getGlobalValueAddress(command));
    ASSERT_NE(block, nullptr);
    // The command's value is a pair of integers: the number to learn, then 1 to start or 0 to
    // stop. They are written directly into the value memory, so parameterChanged() has to be
    // called to make the manager read them. It takes the index within the module, not the global
    // one.
    block[0] = 17;
    block[1] = 1;
    float value = 0;
    pm->parameterChanged(pm->getGlobalParamInfo(command)->indexInModule, value, 44100);
    block[1] = 0;
    pm->parameterChanged(pm->getGlobalParamInfo(command)->indexInModule, value, 44100);
    ASSERT_EQ(rig.midiLearn.size(), 2u);
    // The rig records the on/off state first and the number second, the reverse of the order in
    // the block.
    EXPECT_EQ(rig.midiLearn[0], std::make_pair(1, 17));
    EXPECT_EQ(rig.midiLearn[1], std::make_pair(0, 17));
}

// --- sources -------------------------------------------------------------------------------------

class ParaManSources : public ::testing::Test {
  protected:
    void SetUp() override {
        // Outputs 1..3 of an always-active source module; outputs 4..5 of a second one.
        lfo = rig.add(new RigModule("LFO1: Lfo1", {}, 3, 0x10));
        lfo->sourceFlags = {ModSourceKind::kGeneric | 0x400000, 0x20001 | 0x800000, ModSourceKind::kGeneric};
        env = rig.add(new RigModule("ENV1: Env1", {}, 2, 0x10));
        // Together with the first LFO output, this gives two restricted sources: position 0 is
        // source 1 and position 1 is source 4, the latter marked as restricted default by
        // 0x100000.
        env->sourceFlags = {0x20000 | 0x400000 | 0x100000, ModSourceKind::kGeneric};
        // Flag 0x10 makes a row a source selector. Key asks for kind 2, Amp uses the restricted
        // list and VtoS takes the source marked 0x800000.
        user = rig.add(new RigModule("OSC1: Osc1", {rigRow("SrcA", k_int, 0, 0, 0, 0x10),
                                                    rigRow("SrcB", k_int, 0, 0, 0, 0x10),
                                                    rigRow("Key", k_int, 0, 0, 0, 0x10 | 0x20000),
                                                    rigRow("Amp", k_int, 0, 0, 0, 0x10 | 0x400000 | 0x100000),
                                                    rigRow("VtoS", k_int, 0, 0, 0, 0x10 | 0x800000)}));
        rig.build();
        pm = rig.paraMan;
        // The five selectors follow one another, so src + 2 is Key, src + 3 is Amp and src + 4 is
        // VtoS.
        src = rig.indexOf("OSC1", "SrcA");
    }
    uint32_t mask(int inWord) const { return rig.context.sourcesInUse[inWord]; }

    ParaManRig rig{0, 0, 0};
    AM_ParaMan *pm = nullptr;
    RigModule *lfo = nullptr, *env = nullptr, *user = nullptr;
    int src = -1;
};

TEST_F(ParaManSources, TableListsEveryOutputAfterNone) {
    // "none" plus three outputs of the first module and two of the second.
    ASSERT_EQ(pm->getNumModSources(), 6);
    EXPECT_STREQ(pm->getModSources()[0].name, "none");
    EXPECT_STREQ(pm->getModSources()[1].name, "Lfo1 0");
    EXPECT_STREQ(pm->getModSources()[4].name, "Env1 0");
    const ValueNameList *names = nullptr;
    // Returns the number of names and points the list at them.
    EXPECT_EQ(pm->getValueNames(src, &names), 6);
    EXPECT_STREQ(names[2].name, "Lfo1 1");
    EXPECT_EQ(pm->getValueNames(src + 3, &names), 2); // the restricted list
    EXPECT_STREQ(names[1].name, "Env1 0");
}

TEST_F(ParaManSources, SelectorRangesAndDefaultsComeFromTheSourceTable) {
    const ParamInfo *plain = pm->getGlobalParamInfo(src);
    EXPECT_EQ(plain->minValue, 0.0f);
    EXPECT_EQ(plain->maxValue, 5.0f);
    // Sources 2 and 4 are both of kind 2, and the lower index wins.
    EXPECT_EQ(pm->getGlobalParamInfo(src + 2)->defaultValue, 2.0f); // first source of kind 2
    EXPECT_EQ(pm->getGlobalParamInfo(src + 3)->maxValue, 1.0f);     // two restricted sources
    EXPECT_EQ(pm->getGlobalParamInfo(src + 3)->defaultValue, 1.0f); // position of the marked one
    EXPECT_EQ(pm->getGlobalParamInfo(src + 4)->defaultValue, 2.0f); // first source marked 0x800000
    EXPECT_EQ(pm->restrictedToSource(1), 4);
}

TEST_F(ParaManSources, UseCountsAndMasks) {
    // The mask words start from the bits of 1.0f and use only the 23 fraction bits as flags.
    // Whatever is set, the word read as a float stays from 1 to just below 2, so it can be shown
    // as a meter.
    const uint32_t empty = std::bit_cast<uint32_t>(1.0f);
    // These three selectors have defaults other than 0 and would count as users. With 0 in them no
    // source is in use, the restricted selector included.
    pm->setParam(src + 2, 0, 44100, true);
    pm->setParam(src + 3, 0, 44100, true);
    pm->setParam(src + 4, 0, 44100, true);
    EXPECT_EQ(mask(0), empty);
    pm->setParam(src, 3, 44100, true);
    pm->setParam(src + 1, 3, 44100, true);
    EXPECT_EQ(pm->getModSourceUseCount(3), 2);
    // Source n sets bit n - 1, so source 3 is 0x4 and source 5 below is 0x10. Two selectors on one
    // source share the bit, which stays until the count reaches 0.
    EXPECT_EQ(mask(0), empty | 0x4u);
    pm->setParam(src + 1, 5, 44100, true);
    EXPECT_EQ(pm->getModSourceUseCount(3), 1);
    EXPECT_EQ(mask(0), empty | 0x4u | 0x10u);
    pm->setParam(src + 3, 1, 44100, true); // restricted position 1 is full-list source 4
    EXPECT_EQ(pm->getModSourceUseCount(4), 1);
    EXPECT_EQ(mask(1), empty);
    // The meters show the words as floats from 1 to 2.
    EXPECT_GE(pm->getParam(rig.indexOf("PCore", "ModU1")), 1.0f);
    EXPECT_LT(pm->getParam(rig.indexOf("PCore", "ModU1")), 2.0f);
}

TEST_F(ParaManSources, SetModSourceUsedCountsUpAndDown) {
    pm->recountModSourceUse(false);
    // Taken as the starting point because selectors at their defaults may already use sources.
    const uint32_t before = mask(1);
    pm->setModSourceUsed(30, true);
    pm->setModSourceUsed(30, true);
    // With 23 flags to a word, source 30 is bit 29 overall and so bit 6 of the second word. The
    // bit is set once although the count is 2.
    EXPECT_EQ(mask(1), before | (1u << 6));
    pm->setModSourceUsed(30, false);
    EXPECT_EQ(mask(1), before | (1u << 6));
    pm->setModSourceUsed(30, false);
    // One release more than there were uses; the count stops at 0 and does not go negative.
    pm->setModSourceUsed(30, false);
    EXPECT_EQ(pm->getModSourceUseCount(30), 0);
    EXPECT_EQ(mask(1), before & ~(1u << 6));
    pm->setModSourceUsed(65, true); // outside 1 .. 64: nothing
    pm->setModSourceUsed(0, true);
    EXPECT_EQ(pm->getModSourceUseCount(0), 0);
}

class CountingListener : public AM_MeterListener {
  public:
    void parameterChanged(int inIndex, float inValue) override { reports.push_back({inIndex, inValue}); }
    std::vector<std::pair<int, float>> reports;
};

TEST(ParaManMeters, ComparedOncePerIntervalAndOnlyChangesReported) {
    ParaManRig rig(0, 0, 0);
    RigModule *meterModule = rig.add(new RigModule("MET: Meter", {rigRow("Lvl", k_meter, 0, 1, 0)}));
    rig.build();
    CountingListener listener;
    rig.paraMan->myMeterListener = &listener;
    // Returns the interval between comparisons in samples: 2048 is four blocks of 512.
    EXPECT_EQ(rig.paraMan->initMeterWatch(), 2048);
    meterModule->setFloatAt(0, 0.5f);
    int comparisons = 0;
    for (int block = 1; block <= 8; ++block) {
        const size_t before = listener.reports.size();
        // A result of 0 means that this call completed an interval and compared the meters, which
        // happens at blocks 4 and 8.
        if (rig.paraMan->updateMeterWatch(512) == 0)
            ++comparisons;
        if (block == 4) {
            // The change is reported within the call that completes the interval, not one block
            // later.
            EXPECT_EQ(listener.reports.size(), before + 1);
        }
    }
    EXPECT_EQ(comparisons, 2);
    ASSERT_EQ(listener.reports.size(), 1u); // the second comparison saw no change
    EXPECT_EQ(listener.reports[0].first, rig.indexOf("MET", "Lvl"));
    EXPECT_EQ(listener.reports[0].second, 0.5f);
}

} // namespace

} // namespace paramanmodulationtest
