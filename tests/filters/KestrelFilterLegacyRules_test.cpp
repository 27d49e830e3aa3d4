// The older family's shared rules against their closed forms.

#include <gtest/gtest.h>

#include <cmath>

#include "filters/multimode/KestrelFilterFrame.h"
#include "filters/multimode/KestrelFilterLegacyRules.h"

namespace {

// The allowed error grows with a high power of t, as the first dropped term of a series does: for
// the sine about 2.4e-6 at t = 1.5 but 5e-3 at t = 3. The small constant added covers rounding and
// is wider for the float version than for the double one.
TEST(FilterPolynomials, SineAndCosineFollowTheLibraryOverTheCutoffRange) {
    for (double t = 0.0; t <= 3.01; t += 0.01) {
        EXPECT_NEAR(AM_simd::sinPoly(float(t)), std::sin(t), 5e-3 * std::pow(t / 3.0, 11) + 2e-7) << t;
        EXPECT_NEAR(AM_simd::sinPoly(t), std::sin(t), 5e-3 * std::pow(t / 3.0, 11) + 1e-9) << t;
        EXPECT_NEAR(AM_simd::cosPoly(t), std::cos(t), 1e-3 * std::pow(t / 3.0, 6) + 1e-7) << t;
    }
    // Inside the capped range both stay where the designs are stable.
    EXPECT_GT(AM_simd::sinPoly(3.01), 0.0);
    // cos(3.01) is about -0.991, so the polynomial has less than 0.009 of room before it reaches
    // -1.
    EXPECT_GT(AM_simd::cosPoly(3.01), -1.0);
}

TEST(FilterCutoffNote, ClampAndFrequencyFollowTheNoteScale) {
    EXPECT_EQ(FilterNote::clamp(162.0f, 24.0f, 160.0f), 160.0f);
    EXPECT_EQ(FilterNote::clamp(-5.0f, 24.0f, 160.0f), 24.0f);
    EXPECT_EQ(FilterNote::clamp(93.0f, 24.0f, 160.0f), 93.0f);
    // The drive note stops at 140, lower than the 160 used above.
    EXPECT_EQ(FilterLegacy::clampDriveNote(150.0f), 140.0f);
    // Note 69 is 110 Hz and 93 lies two octaves higher, so 110 * 4 = 440.
    EXPECT_EQ(FilterNote::frequency(93.0f), 440.0f);
    EXPECT_NEAR(FilterNote::frequency(24.0f), 8.176, 0.002);
    EXPECT_NEAR(FilterNote::frequency(160.0f), 21096.0, 4.0);
    float lanes[4];
    // The NaN lane has to land on the upper bound. That can hinge on the operand order of the
    // minimum and maximum, so a reordered clamp4 may fail here while the numeric lanes still pass.
    FilterNote::clamp4(AM_simd::Float4(10.0f, 100.0f, 170.0f, std::nanf("")), 24.0f, 160.0f)
        .storeUnaligned(lanes);
    EXPECT_EQ(lanes[0], 24.0f);
    EXPECT_EQ(lanes[1], 100.0f);
    EXPECT_EQ(lanes[2], 160.0f);
    EXPECT_EQ(lanes[3], 160.0f); // NaN-safe
    FilterNote::frequency4(AM_simd::Float4(69.0f, 81.0f, 93.0f, 105.0f)).storeUnaligned(lanes);
    EXPECT_EQ(lanes[0], 110.0f);
    EXPECT_FLOAT_EQ(lanes[3], 880.0f);
}

TEST(FilterLegacyRules, FoldedCosineIsTheCosineBelowAQuarterTurnAndMirrorsAbove) {
    for (float w = 0.0f; w <= 1.5f; w += 0.05f)
        EXPECT_NEAR(FilterLegacy::c(w), std::cos(w), 5e-6) << w;
    // Above pi/2 the fold keeps 1 - |1 - s| <= 1: the design still sees a cosine below 1.
    for (float w = 1.6f; w <= 3.0f; w += 0.1f)
        EXPECT_NEAR(FilterLegacy::c(w), std::cos(w), 5e-3) << w;
    // 30 kHz at a 22.05 kHz rate is 2 pi * 30000 / 22050, about 8.55 radians per sample, so the
    // cap must take over.
    EXPECT_EQ(FilterLegacy::omega(30000.0f, 1.0f / 22050.0f), FilterLegacy::kMaxOmega);
}

TEST(FilterLegacyRules, SoftStoresBendOnlyLargeValues) {
    // Positive and negative inputs are bent by the same amount towards zero: 2 becomes 1.998 and
    // -2 becomes -1.998.
    EXPECT_EQ(FilterLegacy::softStore5e4(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(FilterLegacy::softStore5e4(2.0f), 2.0f - 4.0f * 0.0005f);
    EXPECT_FLOAT_EQ(FilterLegacy::softStore5e4(-2.0f), -2.0f + 4.0f * 0.0005f);
    EXPECT_FLOAT_EQ(FilterLegacy::softStore4e1(10.0f), 10.0f - 0.0001f * 16.0f);
    EXPECT_FLOAT_EQ(FilterLegacy::softStore4e1(-10.0f), -10.0f + 0.0001f * 16.0f);
}

TEST(FilterLegacyRules, DampingFollowsTheResonanceRoot) {
    // E from Res 0 and 100, and q0.
    EXPECT_NEAR(FilterLegacy::resonanceRoot(0.0f), 0.1, 1e-6);
    // At Res 0 the root is 0.1, the fourth root of 0.0001, so it does not reach zero; at Res 100
    // it is about 0.9975, just short of 1.
    EXPECT_NEAR(FilterLegacy::resonanceRoot(100.0f), std::pow(0.9901, 0.25), 1e-6);
    EXPECT_NEAR(FilterLegacy::baseDamping(FilterLegacy::resonanceRoot(0.0f)), 0.9, 1e-6);
}

TEST(FilterLegacyRules, PeakingBandwidthGrowsWithTheSquareOfRes) {
    // The 0.707 offset keeps the divisor above zero at Res 0; the rise of 100 at full Res is 0.01
    // * 100 * 100.
    EXPECT_NEAR(FilterLegacy::peakingDivisor(0), 0.707, 1e-9);
    EXPECT_NEAR(FilterLegacy::peakingDivisor(100), 100.707, 1e-9);
}

TEST(FilterLegacyRules, PerCallScheduleEndsAtTheTargetAndStartsThereAfterAClear) {
    alignas(16) float pool[4 * 64] = {};
    float control[16 * 2] = {};
    AM_RenderContext context{};
    context.audioPool = pool;
    context.controlValues = control;
    context.controlRowCount = 2;
    KestrelFilterData data{};
    // Static storage starts the voice zeroed without an initialiser.
    alignas(16) static KestrelFilterVoice voice;
    ModuleProcessContext entry{};
    entry.data = &data;
    entry.voiceState = &voice;
    entry.outputChannel = 2;
    int start = 0, count = 4;
    FilterCall call(&start, &count, &entry, &context);

    FilterLegacy::CallRamp ramp{1.0f};
    // Going from 1 to 2 over the call's 16 control steps gives 1/16 each. The last argument says
    // whether a clear came before.
    float step = ramp.groupStep(2.0f, call, false);
    EXPECT_FLOAT_EQ(step, 1.0f / 16.0f);
    for (int j = 0; j < call.controls; ++j)
        ramp.current += step;
    EXPECT_FLOAT_EQ(ramp.current, 2.0f);
    // Adding steps can leave a rounding error, so finish() stores the target itself and the check
    // below can ask for equality.
    ramp.finish(2.0f);
    EXPECT_EQ(ramp.current, 2.0f);
    EXPECT_FLOAT_EQ(ramp.sampleStep(3.0f, call, false), 1.0f / 64.0f);
    // After a clear the step is 0 and the current value jumps to the target.
    EXPECT_EQ(ramp.sampleStep(5.0f, call, true), 0.0f);
    EXPECT_EQ(ramp.current, 5.0f);
    // Four controls per block: block 2 covers 8 to 11 and ends on 11, and the fourth block ends on
    // 15.
    EXPECT_EQ(FilterLegacy::blockControl(2), 11);
    EXPECT_EQ(FilterLegacy::lastControl(call), 15);
}

TEST(FilterLegacyRules, SecondStagesGiveTheOutputs) {
    // Distinct values show which lane is read: the second stages sit in lane 2 for left and lane 3
    // for right.
    const AM_simd::Float4 previous(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(FilterLegacy::laneLeftOutput(previous), 3.0f);
    EXPECT_EQ(FilterLegacy::laneRightOutput(previous), 4.0f);
}

TEST(FilterLegacyRules, DirectFormSectionsAgreeWithTheSymmetricFeedForward) {
    // The first and third coefficients must be equal, since the symmetric form relies on it.
    const float k[5] = {0.2f, 0.4f, 0.2f, -0.5f, 0.25f};
    FilterLegacy::History a{}, b{};
    for (int n = 0; n < 50; ++n) {
        const float x = std::sin(0.3f * float(n));
        const float ya = FilterLegacy::directForm(k, a, x), yb = FilterLegacy::directFormSymmetric(k, b, x);
        EXPECT_NEAR(ya, yb, 1e-6f);
        // Each form feeds back its own output, and only after it is computed, so a difference
        // between them could build up over the 50 samples.
        FilterLegacy::shift(a, x, ya);
        FilterLegacy::shift(b, x, yb);
    }
    // Two silent filters would agree as well; a nonzero history shows that signal went through.
    EXPECT_GT(FilterLegacy::historyMagnitude(a), 0.0f);
}

} // namespace
