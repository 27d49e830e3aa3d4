// The comb's multi-line structures and "Blown", measured from outside: the period their loops
// keep, the line lengths of "Dissonant" and the energy its orthogonal mix keeps, where the
// four-wide and scalar forms differ, the "Blown" band-pass peak and bounds, and a robustness run
// of every structure and form across rates, feedback, distortion, input level and signals.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "KestrelCombRig.h"
#include "filters/comb/AM_KestrelCombBlown.h"
#include "foundation/AM_SharedRandom.h"
#include "platform/FloatingPointMode.h"

using combtest::KestrelCombRig;
using filterprobe::Signal;

namespace {

// "Split Comb" (tone 50: two half periods in series) and "Diff Comb" (flavour 0: the all-pass
// stage becomes a plain delay) both keep the period of one note.
TEST(KestrelCombModes, SeriesLinesKeepOnePeriod) {
    ScopedFlushDenormals flush;
    const struct {
        int mode;
        float tone, rate;
    } cases[] = {{1, 50, 48000}, {1, 20, 44100}, {3, 50, 48000}, {3, 80, 96000}, {2, 50, 48000}};
    for (const auto &c : cases) {
        // Processing mode 3 is the four-wide form and 2 the scalar one. VectorAndScalarForms below
        // shows which is which: "Split Dual" ignores Dist under 3 and follows it under 2.
        for (int renderMode : {3, 2}) {
            KestrelCombRig rig(c.rate, c.mode);
            rig.bench.context().processingMode = renderMode;
            // The rig's constructor has already refreshed once, before this context value was set,
            // so a change of processing mode needs another refresh before the first call.
            rig.refresh();
            rig.set("FB", 100);
            rig.set("Inj", 30);
            rig.set("Tne", c.tone);
            const size_t n = size_t(c.rate);
            const Signal noise = filterprobe::stressSignal(filterprobe::Stress::kNoise, n, c.rate);
            Signal left, right;
            rig.process(noise, noise, left, right);
            const double damp = c.mode == 3 ? 0.0 : 0.0; // Damp 0: no damping term
            const double f = combtest::noteHz(76.0 + damp);
            // Skips the first quarter second, so the loop has built up before it is measured. Note
            // 76 is 164.81 Hz, or 291.2 samples at 48 kHz, and periodOf then searches lags 232 to
            // 365. The half period (146) and the double (582) both lie outside, so a wrong loop
            // length shows up as a missed tolerance, not as a neighbouring multiple.
            const double measured = c.rate / combtest::periodOf(left, n / 4, c.rate / f);
            // 0.2 % is about 0.6 of a sample at 48 kHz, finer than whole lags can resolve; the
            // parabola in periodOf makes it measurable.
            EXPECT_NEAR(measured / f, 1.0, 0.002)
                << c.mode << " " << c.tone << " " << c.rate << " " << renderMode;
        }
    }
}

TEST(KestrelCombModes, SplitCombTakesTheInputIntoLineAOnlyWithoutFlavour) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig(48000.0f, 1);
    rig.set("Inj", 100);
    rig.set("Tne", 50);
    for (int s = 0; s < 2 * kBlockSamples; ++s)
        rig.in(0)[s] = s == 0 ? 1.0f : 0.0f;
    rig.call();
    const KestrelCombVoice &v = rig.voice();
    double lineA = 0.0, lineB = 0.0;
    // Summing magnitudes over the whole buffer finds the impulse wherever the line wrote it, so
    // the test does not depend on the write index.
    for (int i = 0; i < 2048; ++i)
        lineA += std::fabs(v.line[0].buffer[i]), lineB += std::fabs(v.line[2].buffer[i]);
    EXPECT_GT(lineA, 0.4);
    EXPECT_LT(lineB, 1e-6);
}

TEST(KestrelCombModes, DissonantLineLengths) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig(48000.0f, 4);
    rig.set("Tne", 50);
    rig.set("Sec", 0);
    rig.set("Damp", 0);
    rig.set("Exc", 10);
    rig.call();
    const double period = 48000.0 / combtest::noteHz(76.0);
    // The four factors add up to 1, so the lines together hold one period. At 291.2 samples they
    // are about 18.2, 109.2, 72.8 and 91.0 samples long.
    const double factors[] = {0.0625, 0.375, 0.25, 0.3125};
    // The 0.3 added to delaySamples matters most on the shortest line, where the tolerance is only
    // about 1 sample; on the longest it is about 5.6.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(rig.voice().line[k].delaySamples + 0.3, factors[k] * period,
                    0.05 * factors[k] * period + 0.1)
            << k;
}

// With gains 1 and no damping the Householder mix I - 1/2 11^T is orthogonal: the energy held in
// the four lines stays put.
TEST(KestrelCombModes, DissonantKeepsTheEnergyOfItsLines) {
    ScopedFlushDenormals flush;
    for (int renderMode : {3, 2}) {
        const float rate = 48000.0f;
        KestrelCombRig rig(rate, 4);
        rig.bench.context().processingMode = renderMode;
        rig.refresh();
        rig.set("FB", 100);
        rig.set("Exc", 30);
        rig.set("Tne", 30);
        rig.set("Sec", 20);
        // Counts only the live part of each line, the last whole delay's worth of samples behind
        // the write index; older values still in the buffer have already been read. The index may
        // wrap below zero, since the subtraction is unsigned and the mask folds it back: write
        // index 2 less 5, with a mask of 2047, gives slot 2045.
        auto lineEnergy = [&] {
            const KestrelCombVoice &v = rig.voice();
            double e = 0.0;
            for (int k = 0; k < 4; ++k) {
                const int delay = int(v.line[k].delaySamples);
                for (int i = 1; i <= delay; ++i) {
                    const float x = v.line[k].buffer[(v.line[k].writeIndex - uint32_t(i)) & v.line[k].mask];
                    e += double(x) * double(x);
                }
            }
            return e;
        };
        Signal left, right;
        // The input is silent, so whatever the lines hold comes from the burst that Exc adds.
        // These 2400 samples let it enter before the first reading; energy still arriving after
        // that would count as a gain.
        rig.run(size_t(rate * 0.05), left, right);
        const double start = lineEnergy();
        // Without energy in the lines the ratio below would divide by zero and prove nothing.
        ASSERT_GT(start, 1e-3);
        rig.run(size_t(rate * 0.5), left, right);
        const double end = lineEnergy();
        // Half a decibel either way allows an energy ratio from about 0.89 to 1.12 after 24000
        // samples.
        EXPECT_NEAR(10.0 * std::log10(end / start), 0.0, 0.5) << renderMode;
    }
}

TEST(KestrelCombModes, DissonantWithoutBurstOrInputStaysSilent) {
    ScopedFlushDenormals flush;
    KestrelCombRig rig(48000.0f, 4);
    // Full feedback makes the check stricter: a stray value in the lines would go round again
    // instead of leaving after one pass.
    rig.set("FB", 100);
    rig.set("Damp", 40);
    Signal left, right;
    rig.run(4800, left, right);
    EXPECT_LT(filterprobe::measureBounds(left).peak, 1e-9);
    EXPECT_LT(filterprobe::measureBounds(right).peak, 1e-9);
}

// Where the four-wide and scalar forms differ: "Split Dual" saturates its second lines only in
// the scalar form; "Diff Comb" computes the same in both.
TEST(KestrelCombModes, VectorAndScalarForms) {
    ScopedFlushDenormals flush;
    auto render = [](int inMode, int inRenderMode, float inDist) {
        // Restarts the shared random sequence before the rig is built, so that two renders draw
        // the same numbers. The results are compared for exact equality, and a different burst
        // alone would break it.
        AM_SharedRandom::reset();
        KestrelCombRig rig(48000.0f, inMode);
        rig.bench.context().processingMode = inRenderMode;
        rig.refresh();
        rig.set("FB", 95);
        rig.set("Exc", 100);
        rig.set("Inj", 100);
        rig.set("Dist", inDist);
        rig.set("Sec", 40);
        const Signal noise = filterprobe::stressSignal(filterprobe::Stress::kNoise, 9600, 48000.0);
        Signal left, right;
        rig.process(noise, noise, left, right);
        return left;
    };
    EXPECT_EQ(render(2, 3, 100), render(2, 3, 0));
    // The counterpart to the line above: it shows that Dist does reach this structure, so the
    // equality there is not just a setting that has no effect anywhere.
    EXPECT_NE(render(2, 2, 100), render(2, 2, 0));
    EXPECT_EQ(render(3, 3, 60), render(3, 2, 60));
}

// --- "Blown" ----------------------------------------------------------------------------------------

TEST(KestrelCombBlown, DesignWorkedValues) {
    using CombBlown::design;
    const float inv = 1.0f / 44100.0f;
    // Tone 50 (t = 1 after the 0.1 scale) is the top, as tone 10 is; tone 0 gives q = 1.
    const float t50 = std::min(0.1f * 50.0f, 1.0f), t10 = 0.1f * 10.0f;
    // Both tones arrive as exactly 1 (0.1 x 50 = 5 is cut to 1), so the results can be compared
    // without a tolerance.
    EXPECT_EQ(design(76, t50, 0, inv).q, design(76, t10, 0, inv).q);
    // 1 - 0.8^0.25 is about 0.054, against 1 at tone 0.
    EXPECT_NEAR(design(76, 1.0f, 0, inv).q, 1.0 - std::pow(0.8, 0.25), 1e-5);
    EXPECT_NEAR(design(76, 0.0f, 0, inv).q, 1.0, 1e-6);
    // F = 2 sin(pi f / (2 fs)); flavour +-1 moves the filter 50 notes, within notes 20 .. 157.
    const double f76 = combtest::noteHz(76.0);
    EXPECT_NEAR(design(76, 1, 0, inv).F, 2.0 * std::sin(M_PI * f76 / (2.0 * 44100.0)), 2e-4 * 0.0235);
    EXPECT_NEAR(design(76, 1, -1, inv).F, 2.0 * std::sin(M_PI * combtest::noteHz(26.0) / 88200.0), 1e-5);
    // 120 + 50 = 170 is held at 157, and below, 30 - 50 = -20 is held at 20.
    EXPECT_EQ(design(120, 1, 1, inv).F, design(157, 1, 0, inv).F);
    EXPECT_EQ(design(30, 1, -1, inv).F, design(20, 1, 0, inv).F);
    // Above about 0.16 of the rate the coefficient holds at 0.499999, and q at most 2 / F - F / 2.
    const CombBlown::BlownFilter top = design(150, 0.0f, 0, inv);
    // Note 150 is about 11840 Hz, 0.27 of the rate, where the formula alone would give about 0.82.
    EXPECT_FLOAT_EQ(top.F, 0.499999f);
    EXPECT_LE(top.q, 2.0f / top.F - top.F / 2.0f);
}

// The two-filter step the loop runs equals the single step lane by lane, bit for bit.
TEST(KestrelCombBlown, PairedStepEqualsTheSingleStep) {
    const CombBlown::BlownFilter filter = CombBlown::design(80.0f, 0.9f, 0.2f, 1.0f / 48000.0f);
    float lowA = 0.1f, bandA = -0.2f, lowB = 0.0f, bandB = 0.3f;
    // Filter A runs in lane 0 and filter B in lane 1, from the same start states as the scalar
    // pair; the other two lanes stay unused.
    AM_simd::Float4 low(lowA, lowB, 0, 0), band(bandA, bandB, 0, 0);
    uint32_t seed = 7;
    for (int i = 0; i < 5000; ++i) {
        // The unsigned product wraps, which gives a repeatable sequence. Read as signed, uA spans
        // about -2.15 to 2.15 and uB twice that, so the steps see loud input as well as quiet.
        seed = seed * 1664525u + 1013904223u;
        const float uA = float(int32_t(seed)) * 1e-9f, uB = float(int32_t(seed * 3u)) * 2e-9f;
        const float oA = CombBlown::step(uA, lowA, bandA, filter),
                    oB = CombBlown::step(uB, lowB, bandB, filter);
        alignas(16) float o[4];
        _mm_store_ps(o, CombBlown::step4(_mm_setr_ps(uA, uB, 0, 0), low, band, _mm_set1_ps(filter.F),
                                         _mm_set1_ps(filter.q)));
        ASSERT_EQ(o[0], oA) << i;
        ASSERT_EQ(o[1], oB) << i;
    }
}

// With feedback 0 the loop is the delayed input through the band-pass: it peaks at the filter's note.
TEST(KestrelCombBlown, PeaksAtTheFilterNote) {
    ScopedFlushDenormals flush;
    for (float flavour : {0.0f, 50.0f, -50.0f}) {
        const float rate = 48000.0f;
        KestrelCombRig rig(rate, 6);
        rig.set("FB", 0);
        rig.set("Inj", 100);
        rig.set("PolW", 100);
        rig.set("Sec", flavour);
        // A Sec of 50 is a flavour of 0.5, hence 25 notes: the centres are note 76 (164.8 Hz), 101
        // (698.5 Hz) and 51 (38.9 Hz).
        const double f = combtest::noteHz(76.0 + 0.5 * flavour);
        double bestGain = 0.0, bestF = 0.0;
        // Probes 25 frequencies in steps of 0.4 %, up to 4.8 % either side. If the real peak lies
        // further out, the best probe is the one at the edge, which misses the 2 % tolerance; if
        // there is no output at all, bestF stays 0 and fails too.
        for (int k = -12; k <= 12; ++k) {
            const double probe = f * (1.0 + 0.004 * k);
            // A new voice for each probe, so the ringing of the last frequency is not measured
            // with the next.
            rig.startVoice();
            const auto result = filterprobe::probeSine([&](const Signal &l, const Signal &r, Signal &ol,
                                                           Signal &or_) { rig.process(l, r, ol, or_); },
                                                       rate, probe, 0.01, 0.6, 0.3);
            if (result.gain() > bestGain)
                bestGain = result.gain(), bestF = probe;
        }
        EXPECT_NEAR(bestF / f, 1.0, 0.02) << flavour;
    }
}

TEST(KestrelCombBlown, FilterStatesStayWithinTheClip) {
    ScopedFlushDenormals flush;
    for (float fb : {100.0f, -100.0f, 0.0f}) {
        const float rate = 44100.0f;
        KestrelCombRig rig(rate, 6);
        rig.set("FB", fb);
        rig.set("Inj", 100);
        rig.set("Exc", 100);
        rig.set("Sec", 30);
        const Signal noise = filterprobe::stressSignal(filterprobe::Stress::kSquare, size_t(rate), rate);
        Signal left, right;
        // The states can only be read between calls, so the second of input is cut into pieces of
        // 4096 samples. That gives 11 readings per feedback value, the last after a shorter piece
        // of 3140. No voice is started in between, so the states carry on from piece to piece.
        for (size_t first = 0; first < noise.size(); first += 4096) {
            const Signal part(noise.begin() + long(first),
                              noise.begin() + long(std::min(first + 4096, noise.size())));
            rig.process(part, part, left, right);
            for (float s : rig.voice().svfState)
                ASSERT_LE(std::fabs(s), 1.5358f) << fb;
        }
    }
}

// --- robustness -----------------------------------------------------------------------------------

class KestrelCombRobustness : public testing::TestWithParam<float> {};

TEST_P(KestrelCombRobustness, EveryStructureStaysFiniteAndBounded) {
    ScopedFlushDenormals flush;
    const float rate = GetParam();
    // Modes 2, 3 and 4 run in both the four-wide and the scalar form, the others under processing
    // mode 3 alone. Ten forms, three signals and eight settings make 240 runs per rate.
    const struct {
        int mode, renderMode;
    } forms[] = {{0, 3}, {1, 3}, {2, 3}, {2, 2}, {3, 3}, {3, 2}, {4, 3}, {4, 2}, {5, 3}, {6, 3}};
    const filterprobe::Stress signals[] = {filterprobe::Stress::kNoise, filterprobe::Stress::kDC,
                                           filterprobe::Stress::kSquare};
    {
        // A tenth of a second at any rate: 2205 samples at 22.05 kHz, 19200 at 192 kHz.
        const size_t n = size_t(rate * 0.1);
        for (const filterprobe::Stress kind : signals) {
            const Signal x = filterprobe::stressSignal(kind, n, rate);
            for (const auto &form : forms) {
                KestrelCombRig rig(rate, form.mode);
                rig.bench.context().processingMode = form.renderMode;
                rig.refresh();
                rig.set("Exc", 100);
                rig.set("Damp", 20);
                rig.set("Tne", 70);
                rig.set("Sec", -60);
                rig.set("Dry", 50);
                for (float fb : {100.0f, -100.0f})
                    for (float dist : {0.0f, 100.0f})
                        for (float inj : {100.0f, -100.0f}) {
                            rig.set("FB", fb);
                            rig.set("Dist", dist);
                            rig.set("Inj", inj);
                            // The pitch follows the sign of the feedback, so the two are not
                            // crossed: positive feedback runs at note 52 (41.2 Hz, long lines),
                            // negative at note 100 (659.3 Hz, short ones).
                            rig.set("Tune", fb > 0 ? -24.0f : 24.0f);
                            // One rig serves all eight settings, so each starts a new voice;
                            // otherwise a failure could come from the setting before the one
                            // printed.
                            rig.startVoice();
                            Signal left, right;
                            rig.process(x, x, left, right);
                            const auto l = filterprobe::measureBounds(left),
                                       r = filterprobe::measureBounds(right);
                            // Checked before the peak, which means little once a value is not
                            // finite. This one ends the test for the rate, while a peak that is
                            // too high is reported and the remaining settings still run.
                            ASSERT_TRUE(l.finite && r.finite)
                                << rate << " " << filterprobe::stressName(kind) << " " << form.mode << "/"
                                << form.renderMode << " " << fb << " " << dist << " " << inj;
                            EXPECT_LT(std::max(l.peak, r.peak), 40.0)
                                << rate << " " << filterprobe::stressName(kind) << " " << form.mode << "/"
                                << form.renderMode << " " << fb << " " << dist << " " << inj;
                        }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, KestrelCombRobustness,
                         testing::Values(22050.0f, 44100.0f, 96000.0f, 192000.0f));

} // namespace
