/*
 * Checks how parameter values travel from the store to the variables a module reads. A test
 * registers value addresses, assigns ramps, stores a target and calls processRamps() once per
 * block, then looks at the variable itself. Ramped floats glide over 50 blocks, cyclic ones may
 * cross the end of their range, and integers are rounded and written at once.
 */
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ParamInfo row(uint32_t inType, float inMin, float inMax, uint32_t inFlags) {
    ParamInfo info{};
    info.type = inType;
    info.minValue = inMin;
    info.maxValue = inMax;
    info.flags = inFlags;
    return info;
}

// Three parameters with value addresses as a module would have them: a ramped float, a ramped cyclic
// float (0 .. 360) and an integer.
class ParamValueStore : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first two rows share the ramp flags 0x3; the added 0x200 makes the second one
        // cyclic.
        infos = {row(k_float, 0, 100, 0x3), row(k_float, 0, 360, 0x203), row(k_int, 0, 10, 0)};
        store.init(infos.data(), static_cast<int>(infos.size()));
        store.setValueAddress(0, &rampedValue);
        store.setValueAddress(1, &cyclicValue);
        store.setValueAddress(2, &intValue);
        // Called after the rows and their addresses are known, and before any value is stored.
        store.assignRamps();
    }
    std::vector<ParamInfo> infos;
    AM_ParamValueStore store;
    float rampedValue = 0, cyclicValue = 0;
    int32_t intValue = 0;
};

TEST_F(ParamValueStore, RampReachesTargetAfterFiftyBlocksInEqualSteps) {
    store.store(0, 100.0f, false);
    EXPECT_EQ(store.target(0), 100.0f);
    for (int block = 1; block <= 50; ++block) {
        store.processRamps();
        // 100 spread over 50 blocks is 2 per block.
        EXPECT_NEAR(rampedValue, 2.0f * block, 1e-3f) << "block " << block;
    }
    EXPECT_EQ(rampedValue, 100.0f);
    EXPECT_FALSE(store.isRamping(0));
}

TEST_F(ParamValueStore, SettingTheSameTargetWhileGlidingChangesNothing) {
    store.store(0, 100.0f, false);
    for (int block = 0; block < 10; ++block)
        store.processRamps();
    // Had this restarted the ramp, the remaining 80 would take 50 new blocks and the value would
    // not be at 100 after block 50.
    store.store(0, 100.0f, false);
    for (int block = 11; block <= 50; ++block)
        store.processRamps();
    EXPECT_EQ(rampedValue, 100.0f);
}

TEST_F(ParamValueStore, NewTargetGlidesFromWhereTheRampStands) {
    store.store(0, 100.0f, false);
    for (int block = 0; block < 25; ++block)
        store.processRamps();
    ASSERT_NEAR(rampedValue, 50.0f, 1e-3f);
    // From 50 to 20 is -30, so a step is -0.6. After 49 steps the value is 50 - 29.4 = 20.6, and
    // the last one lands exactly on the target.
    store.store(0, 20.0f, false);
    store.processRamps();
    EXPECT_NEAR(rampedValue, 50.0f - 0.6f, 1e-3f);
    for (int block = 2; block <= 49; ++block)
        store.processRamps();
    EXPECT_NEAR(rampedValue, 20.6f, 1e-3f);
    store.processRamps();
    EXPECT_EQ(rampedValue, 20.0f);
}

TEST_F(ParamValueStore, ImmediateChangeJumps) {
    store.store(0, 70.0f, true);
    EXPECT_EQ(rampedValue, 70.0f);
    EXPECT_EQ(store.current(0), 70.0f);
    EXPECT_FALSE(store.isRamping(0));
}

TEST_F(ParamValueStore, CyclicRampTakesTheShorterWayAndWraps) {
    store.store(1, 350.0f, true);
    // Going down would cover 340, going up through 360 only 20, so a step is 0.4. Step 25 reaches
    // 360 and step 26 continues from 0 at 0.4.
    store.store(1, 10.0f, false);
    std::vector<float> seen;
    for (int block = 0; block < 50; ++block) {
        store.processRamps();
        seen.push_back(cyclicValue);
    }
    EXPECT_NEAR(seen[0], 350.4f, 1e-3f);
    EXPECT_NEAR(seen[24], 360.0f, 1e-2f);
    EXPECT_NEAR(seen[25], 0.4f, 1e-2f); // wrapped past the end of the range
    EXPECT_EQ(seen[49], 10.0f);
}

// The shorter way uses the range, not the maximum: with -180 .. 180, from 170 to -170 is +20.
TEST(ParamValueStoreCyclic, ShorterWayUsesTheRangeWhenMinimumIsNotZero) {
    const ParamInfo info = row(k_float, -180, 180, 0x203);
    AM_ParamValueStore store;
    float value = 0;
    store.init(&info, 1);
    store.setValueAddress(0, &value);
    store.assignRamps();
    store.store(0, 170.0f, true);
    // The plain difference is -340; adding the range of 360 gives +20. The value climbs by 0.4 per
    // block, wraps at 180 and ends on -170.
    store.store(0, -170.0f, false);
    store.processRamps();
    EXPECT_NEAR(value, 170.4f, 1e-3f);
    for (int block = 1; block < 50; ++block)
        store.processRamps();
    EXPECT_EQ(value, -170.0f);
}

struct IntCase {
    float value;
    int32_t stored;
};
class ParamValueStoreInt : public ParamValueStore, public ::testing::WithParamInterface<IntCase> {};
// Halves go up, not away from zero: 2.5 becomes 3 but -1.5 becomes -1. That case also lies below
// the row's minimum of 0, so the store rounds without clamping. current() reports the rounded
// value.
TEST_P(ParamValueStoreInt, IntegerValuesAreRoundedIntoTheModulesInteger) {
    store.store(2, GetParam().value, false);
    EXPECT_EQ(intValue, GetParam().stored);
    EXPECT_EQ(store.current(2), static_cast<float>(GetParam().stored));
}
INSTANTIATE_TEST_SUITE_P(Table, ParamValueStoreInt,
                         ::testing::Values(IntCase{2.6f, 3}, IntCase{2.5f, 3}, IntCase{2.49f, 2},
                                           IntCase{-1.5f, -1}, IntCase{-0.4f, 0}));

} // namespace
