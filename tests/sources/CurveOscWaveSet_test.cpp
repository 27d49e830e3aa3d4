// The wave set's stored records, the default ramps, and the read side the renderers use: waves
// mixed point by point, and whatever a loaded blob holds brought into the renderers' ranges.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "sources/CurveOscWaveSet.h"

namespace {
// Inputs for the reads below that must turn non-finite numbers into usable ones. NaN compares
// unequal to itself, so the tests look at the cleaned result or at raw bytes, not at the stored
// NaN.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::unique_ptr<CurveOscCurveSet> defaultSet() {
    auto set = std::make_unique<CurveOscCurveSet>();
    writeDefaultCurveSet(*set);
    return set;
}
} // namespace

// Each of the four point arrays holds 16 waves of 32 floats, 16 * 32 * 4 = 2048 bytes, and the
// 4-byte count closes the record at 4 * 2048 + 4 = 8196. Samples are 16 waves of 128 floats, 8192
// bytes. Reordering or padding a field would misread stored sets.
TEST(CurveOscWaveSet, RecordsHaveTheStoredLayout) {
    EXPECT_EQ(sizeof(CurveOscCurveSet), 8196u);
    EXPECT_EQ(offsetof(CurveOscCurveSet, pointY), 2048u);
    EXPECT_EQ(offsetof(CurveOscCurveSet, curveIn), 4096u);
    EXPECT_EQ(offsetof(CurveOscCurveSet, curveOut), 6144u);
    EXPECT_EQ(offsetof(CurveOscCurveSet, pointCount), 8192u);
    EXPECT_EQ(sizeof(CurveOscSampleSet), 8192u);
    // Wave w's rows start at 128 w bytes (curves) and 512 w bytes (samples).
    CurveOscCurveSet curves{};
    EXPECT_EQ(reinterpret_cast<char *>(&curves.pointX[3][0]) - reinterpret_cast<char *>(&curves), 384);
    CurveOscSampleSet samples{};
    EXPECT_EQ(reinterpret_cast<char *>(&samples.Wavevalues[3][0]) - reinterpret_cast<char *>(&samples), 1536);
}

TEST(CurveOscWaveSet, DefaultIsARisingRampInEveryWave) {
    auto set = defaultSet();
    EXPECT_EQ(set->pointCount, 4);
    for (int w = 0; w < kWaveSetWaves; ++w) {
        // Points 0 and 1 share x = 0, so the wave jumps from 0 to -1 at its start and then climbs
        // through 0 at mid-cycle to 1 at the end.
        const float x[4] = {0, 0, 0.5f, 1}, y[4] = {0, -1, 0, 1};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(set->pointX[w][k], x[k]);
            EXPECT_EQ(set->pointY[w][k], y[k]);
        }
        for (int k = 0; k < kCurvePoints; ++k) {
            EXPECT_EQ(set->curveIn[w][k], 0.0f);
            EXPECT_EQ(set->curveOut[w][k], 0.0f);
            if (k >= 4) {
                EXPECT_EQ(set->pointX[w][k], 0.0f);
            }
        }
    }
}

TEST(CurveOscWaveSet, WaveMixSplitsThePosition) {
    struct Case {
        float x;
        int a, b;
        float q;
    };
    // The integer part picks wave a, the fraction is the share of wave b. From 15 upwards both are
    // 15, since there is no wave 16 to blend with. Negative positions and NaN fall back to the
    // first pair, infinity to the last wave.
    const Case cases[] = {{0.0f, 0, 1, 0.0f}, {2.25f, 2, 3, 0.25f}, {14.9999f, 14, 15, 0.9999f},
                          {15.0f, 15, 15, 0}, {40.0f, 15, 15, 0},   {-3.0f, 0, 1, 0.0f},
                          {kNaN, 0, 1, 0.0f}, {kInf, 15, 15, 0.0f}};
    for (const Case &c : cases) {
        const WaveMix mix = waveMixAt(c.x);
        EXPECT_EQ(mix.a, c.a) << c.x;
        EXPECT_EQ(mix.b, c.b) << c.x;
        EXPECT_NEAR(mix.q, c.q, 1e-3f) << c.x;
    }
}

TEST(CurveOscWaveSet, MixedPointsMoveBetweenWaves) {
    auto set = defaultSet();
    set->pointX[5][2] = 0.25f;
    set->pointY[6][2] = 1.0f;
    set->curveOut[6][1] = 0.5f;
    MixedCurveWave wave{};
    // Position 5.25 takes 0.75 of wave 5 and 0.25 of wave 6, so x of point 2 becomes 0.1875 +
    // 0.125 = 0.3125.
    readMixedCurve(*set, waveMixAt(5.25f), wave);
    EXPECT_EQ(wave.pointCount, 4);
    EXPECT_FALSE(wave.silent);
    EXPECT_FLOAT_EQ(wave.pointX[2], 0.75f * 0.25f + 0.25f * 0.5f);
    EXPECT_FLOAT_EQ(wave.pointY[2], 0.25f);
    EXPECT_FLOAT_EQ(wave.curveOut[1], 0.125f);
    // Segment i ends at the x of point i + 1 on a scale of 2048: segment 0 is empty because point
    // 1 sits at 0, and segment 1 ends at 0.3125 * 2048 = 640. Segment 3 has no following point and
    // ends at 2048.
    EXPECT_EQ(curveSegmentEnd(wave, 0), 0);
    EXPECT_EQ(curveSegmentEnd(wave, 1), static_cast<int>(wave.pointX[2] * 2048.0f));
    EXPECT_EQ(curveSegmentEnd(wave, 2), 2048);
    EXPECT_EQ(curveSegmentEnd(wave, 3), 2048);
}

// A loaded blob can hold anything; the renderers must still get counts, positions and segment
// ends they can index with. The stored bytes stay as they were read.
TEST(CurveOscWaveSet, HostileCurveBlobsReadWithinRange) {
    struct Case {
        const char *what;
        int32_t count;
        float x, y, shape;
    };
    // Counts below 1 come with y = 0.5, so the zero heights expected from a silent wave can't
    // simply be the stored ones.
    const Case cases[] = {{"count 1000", 1000, 0.5f, 0.0f, 0.0f}, {"count 0", 0, 0.5f, 0.5f, 0.0f},
                          {"count -5", -5, 0.5f, 0.5f, 0.0f},     {"position 5", 32, 5.0f, 0.0f, 0.0f},
                          {"position -3", 32, -3.0f, 0.0f, 0.0f}, {"position NaN", 32, kNaN, kNaN, kNaN},
                          {"infinities", 32, kInf, -kInf, kInf},  {"huge values", 32, 3e38f, 3e38f, -3e38f}};
    for (const Case &c : cases) {
        auto set = defaultSet();
        set->pointCount = c.count;
        for (int w = 0; w < kWaveSetWaves; ++w)
            for (int k = 0; k < kCurvePoints; ++k) {
                set->pointX[w][k] = c.x;
                set->pointY[w][k] = c.y;
                set->curveIn[w][k] = c.shape;
                set->curveOut[w][k] = c.shape;
            }
        // The copy is compared byte by byte at the end, which also works for the NaN rows.
        auto stored = std::make_unique<CurveOscCurveSet>(*set);
        for (float position : {0.0f, 3.5f, 14.9999f, 15.0f}) {
            MixedCurveWave wave{};
            readMixedCurve(*set, waveMixAt(position), wave);
            ASSERT_GE(wave.pointCount, 1) << c.what;
            ASSERT_LE(wave.pointCount, kCurvePoints) << c.what;
            EXPECT_EQ(wave.silent, c.count < 1) << c.what;
            for (int k = 0; k < kCurvePoints; ++k) {
                // Both comparisons are false for NaN, so this rejects NaN as well as values
                // outside 0 to 1.
                EXPECT_TRUE(wave.pointX[k] >= 0.0f && wave.pointX[k] <= 1.0f) << c.what;
                EXPECT_TRUE(std::isfinite(wave.pointY[k]) && std::isfinite(wave.curveIn[k]) &&
                            std::isfinite(wave.curveOut[k]))
                    << c.what;
                if (wave.silent) {
                    EXPECT_EQ(wave.pointY[k], 0.0f) << c.what;
                }
            }
            // The index runs one past either end of the point array; even there the segment end
            // has to stay within 0 to 2048.
            for (int i = -1; i <= kCurvePoints; ++i) {
                const int end = curveSegmentEnd(wave, i);
                EXPECT_TRUE(end >= 0 && end <= 2048) << c.what << " segment " << i;
            }
        }
        EXPECT_EQ(std::memcmp(stored.get(), set.get(), sizeof(CurveOscCurveSet)), 0) << c.what;
    }
}

TEST(CurveOscWaveSet, SampleValuesMixAndReadNonFiniteAsZero) {
    auto set = std::make_unique<CurveOscSampleSet>();
    set->Wavevalues[2][7] = 0.5f;
    set->Wavevalues[3][7] = -0.5f;
    set->Wavevalues[0][1] = kNaN;
    set->Wavevalues[1][1] = kInf;
    // 0.75 * 0.5 + 0.25 * -0.5 = 0.25.
    EXPECT_FLOAT_EQ(readMixedValue(*set, waveMixAt(2.25f), 7), 0.25f);
    EXPECT_EQ(readMixedValue(*set, waveMixAt(0.5f), 1), 0.0f);
    EXPECT_FLOAT_EQ(readMixedValue(*set, waveMixAt(2.0f), 7 + kWaveValues), 0.5f); // indexes wrap
    EXPECT_FLOAT_EQ(readMixedValue(*set, {-4, 99, 0.0f}, 7), 0.0f);                // waves clamp
}
