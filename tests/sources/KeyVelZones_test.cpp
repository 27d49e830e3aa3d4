// The key/velocity zone record: its packing, the defaults every source writes, and the gain a
// note takes from the two piecewise-linear curves.

#include <gtest/gtest.h>

#include <cstring>

#include "sources/KeyVelZones.h"

namespace {

// Key and velocity arrive by value, so the pointers handed to zoneGain refer to this call's own
// copies.
float gainAt(const KeyVelZones &inZones, int32_t inKey, int32_t inVelocity) {
    return zoneGain(&inZones, &inKey, &inVelocity);
}

// A record whose velocity curve is flat at 1, so the gain is the key curve alone.
KeyVelZones keyCurve(uint32_t inPoints, uint32_t inLevels) {
    // Each 0x7F byte is level index 127, which the table maps to exactly 1. The tests pair this
    // record with velocity 127, above the last velocity point of 3.
    return {inPoints, inLevels, packZoneWord(0, 1, 2, 3), 0x7F7F7F7Fu};
}

} // namespace

TEST(KeyVelZones, PackingPutsValueZeroInTheTopByte) {
    // In hex 36, 60, 76 and 88 are 24, 3C, 4C and 58, so the word reads left to right in argument
    // order.
    EXPECT_EQ(packZoneWord(36, 60, 76, 88), 0x243C4C58u);
    EXPECT_EQ(zoneValue(0x243C4C58u, 0), 36u);
    EXPECT_EQ(zoneValue(0x243C4C58u, 3), 88u);
    EXPECT_EQ(zoneValue(0xFFFFFFFFu, 1), 127u); // only seven bits are read
    // Stored bytes are little-endian words: value 3 is the first byte of the word.
    const KeyVelZones zones = kCurveOscDefaultZones;
    // The copy shows memory order, so these checks hold only on a little-endian host. The key
    // points must also be the record's first word.
    uint8_t bytes[16];
    std::memcpy(bytes, &zones, 16);
    EXPECT_EQ(bytes[0], 88);
    EXPECT_EQ(bytes[3], 36);
}

TEST(KeyVelZones, LevelTableIsIndexOver127) {
    EXPECT_EQ(zoneLevelTable[0], 0.0f);
    EXPECT_EQ(zoneLevelTable[127], 1.0f);
    EXPECT_FLOAT_EQ(zoneLevelTable[64], 64.0f / 127.0f);
    EXPECT_FLOAT_EQ(zoneLevelTable[129], 129.0f / 127.0f);
}

TEST(KeyVelZones, DefaultsGiveUnityEverywhere) {
    struct Named {
        KeyVelZones zones;
        uint32_t keyPoints[4];
        uint32_t velPoints[4];
    };
    const Named defaults[] = {{kCurveOscDefaultZones, {36, 60, 76, 88}, {24, 48, 72, 96}},
                              {kNoiseFmDefaultZones, {0, 69, 81, 82}, {63, 64, 126, 127}}};
    for (const Named &d : defaults) {
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(zoneValue(d.zones.keyPoints, p), d.keyPoints[p]);
            EXPECT_EQ(zoneValue(d.zones.velPoints, p), d.velPoints[p]);
        }
        // Keys run past 127 to 139 to cover the range above the last point. The comparison is
        // exact, so interpolating between points may not introduce even a rounding error.
        for (int key = 0; key <= 139; ++key)
            for (int velocity = 0; velocity <= 127; velocity += 9)
                ASSERT_EQ(gainAt(d.zones, key, velocity), 1.0f) << key << " " << velocity;
    }
}

struct CurveCase {
    const char *what;
    uint32_t points, levels;
    int32_t key;
    float expected;
};

class ZoneCurve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(ZoneCurve, FollowsTheBreakPoints) {
    // Velocity stays at 127, where keyCurve's velocity factor is 1, so the expected value is the
    // key level divided by 127.
    const CurveCase c = GetParam();
    EXPECT_NEAR(gainAt(keyCurve(c.points, c.levels), c.key, 127), c.expected, 1e-6f) << c.what;
}

// Levels 10, 40, 90, 120 at points 20, 50, 80, 110 unless a case says otherwise.
constexpr uint32_t kPts = packZoneWord(20, 50, 80, 110);
constexpr uint32_t kLvl = packZoneWord(10, 40, 90, 120);

// The cases fix the search order: the first point not below the key ends the segment, even when
// points are unsorted. With points 80, 40, 100, 120, key 90 passes 80 and 40 and stops at 100,
// giving 40 + 50/60 * 50, about 81.67, over 127. With points 0, 0, 0, 127, key 64 passes all three
// zeros, so no zero-width segment is ever divided by.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoneCurve,
    ::testing::Values(
        CurveCase{"below the first point", kPts, kLvl, 0, 10.0f / 127},
        CurveCase{"on the first point", kPts, kLvl, 20, 10.0f / 127},
        CurveCase{"on the second point", kPts, kLvl, 50, 40.0f / 127},
        CurveCase{"on the third point", kPts, kLvl, 80, 90.0f / 127},
        CurveCase{"on the last point", kPts, kLvl, 110, 120.0f / 127},
        CurveCase{"between the first two", kPts, kLvl, 35, (10.0f + 15.0f / 30 * 30) / 127},
        CurveCase{"highest key", kPts, kLvl, 139, 120.0f / 127},
        CurveCase{"a negative key compares as a huge one", kPts, kLvl, -1, 120.0f / 127},
        CurveCase{"points 0 0 0 127 at key 64", packZoneWord(0, 0, 0, 127), packZoneWord(0, 0, 0, 127), 64,
                  64.0f / 127},
        CurveCase{"out of order: up to 80 takes Y0", packZoneWord(80, 40, 100, 120), kLvl, 80, 10.0f / 127},
        CurveCase{"out of order: 90 between 40 and 100", packZoneWord(80, 40, 100, 120), kLvl, 90,
                  (40.0f + 50.0f / 60 * 50) / 127},
        CurveCase{"out of order: 110 between 100 and 120", packZoneWord(80, 40, 100, 120), kLvl, 110,
                  (90.0f + 10.0f / 20 * 30) / 127},
        CurveCase{"out of order: above the last", packZoneWord(80, 40, 100, 120), kLvl, 121, 120.0f / 127}));

TEST(KeyVelZones, GainIsKeyCurveTimesVelocityCurve) {
    // Both curves are the straight line value / 127, so 64 gives about 0.504 on each and their
    // product is about 0.254.
    const KeyVelZones zones = {packZoneWord(0, 0, 0, 127), packZoneWord(0, 0, 0, 127),
                               packZoneWord(0, 0, 0, 127), packZoneWord(0, 0, 0, 127)};
    EXPECT_NEAR(gainAt(zones, 64, 64), (64.0 / 127) * (64.0 / 127), 1e-6);
    EXPECT_NEAR(gainAt(zones, 64, 127), 0.50394, 1e-5);
    // Velocity 0 lies on the first point and takes level 0, which makes the product exactly zero
    // whatever the key curve gives.
    EXPECT_EQ(gainAt(zones, 64, 0), 0.0f);
}
