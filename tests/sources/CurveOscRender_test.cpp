// The wavetable oscillator's table renderer: band-limited sawtooth spectra against their Fourier
// series under both spectrum conventions, the curve drawing against the Catmull-Rom spline and the
// polygon, SpectroMorph's band table against its closed form, when a voice renders and with what
// crossfade, wave mixing, normalising, and hostile wave sets through every effect.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "CurveOscRenderRig.h"

namespace curveoscrendertest {

namespace {

using rendertest::harmonicOf;
using rendertest::incrementFor;
using rendertest::kPoints;
using rendertest::RenderRig;

// The taper weight of harmonic h under "soft" at limit I.
double taperWeight(int inH, int inLimit) {
    // Handled apart because a limit of 0 would give J = 1 and so weight 0 at harmonic 1.
    if (inLimit <= 1)
        return 1.0;
    // Integer division puts the first tapered harmonic just past the middle of the band. Limit 100
    // gives 50 + 1 = 51, and limit 4 gives 2 + 1 = 3.
    const int J = (inLimit + 1) / 2 + 1;
    if (inH < J)
        return 1.0;
    // The base falls by 1/J per harmonic from J on, and the square bends the slope. For limit 4 (J
    // = 3), harmonic 3 gets (2/3)^2 and harmonic 4 gets (1/3)^2, so the last harmonic inside the
    // limit is still above zero.
    const double k = 1.0 - static_cast<double>(inH - J + 1) / J;
    return k * k;
}

// The default ramp as drawn: -1 + n / 1024.
std::vector<float> drawnRamp() {
    std::vector<float> ramp(kPoints);
    for (int n = 0; n < kPoints; ++n)
        ramp[static_cast<size_t>(n)] = -1.0f + static_cast<float>(n) / 1024.0f;
    return ramp;
}

// One sawtooth source under one spectrum convention. The text in what labels failures and also
// becomes the test's name, so it has to differ between cases.
struct SawCase {
    const char *what;
    int wave; // 0 GeoMorph (default ramp), 3 SpectroBlend (128 ones)
    bool newConvention;
};

class SawtoothSpectrum : public ::testing::TestWithParam<SawCase> {};

// Harmonic h carries the sawtooth's 1/h (times the taper) up to the limit and nothing above it.
TEST_P(SawtoothSpectrum, HarmonicsFollowTheSeriesUpToTheLimit) {
    const SawCase c = GetParam();
    const std::vector<float> ramp = drawnRamp();
    // Limit 1 has no taper, 4 tapers only harmonics 3 and 4, 100 is an ordinary band and 1023 is
    // the whole table. Each limit gets a fresh rig, so no table or fade carries over.
    for (int g : {1, 4, 100, 1023}) {
        RenderRig rig;
        rig.bench.newFFTConvention = c.newConvention;
        rig.data().Wave = c.wave;
        rig.fillSamples(1.0f);
        rig.start(0, incrementFor(g));
        const std::vector<float> table = rig.table();
        // Wave 3 has just 128 values to draw on, so its band ends there even when the increment
        // allows more. The taper is then placed from 128 (J = 65), not from g.
        const int taper = c.wave == 3 ? std::min(g, 128) : g;
        double fundamental = 0.0;
        for (int h = 1; h < 1024; ++h) {
            const rendertest::Harmonic got = harmonicOf(table, h);
            double wantSine = 0.0, wantCosine = 0.0;
            if (h <= taper) {
                const double w = taperWeight(h, taper);
                if (c.wave == 3) {
                    wantSine = (c.newConvention ? -1.0 : 1.0) * w / h;
                } else {
                    // Inverted at half the drawn amplitude, or full amplitude in the new convention.
                    const rendertest::Harmonic drawn = harmonicOf(ramp, h);
                    const double level = c.newConvention ? -1.0 : -0.5;
                    wantSine = level * w * drawn.sine;
                    wantCosine = level * w * drawn.cosine;
                }
            }
            // Taken at the first harmonic, which is inside the band for every g here, so it is
            // already set when the branch above the limit scales its bound by it.
            if (h == 1)
                fundamental = std::hypot(wantSine, wantCosine);
            if (h <= taper) {
                // The fixed part of the tolerance covers harmonics whose expected value is tiny or
                // zero. The relative part covers the strong low ones.
                ASSERT_NEAR(got.sine, wantSine, 2e-5 + 1e-4 * std::fabs(wantSine))
                    << c.what << " g " << g << " h " << h;
                ASSERT_NEAR(got.cosine, wantCosine, 2e-5 + 1e-4 * std::fabs(wantCosine))
                    << c.what << " g " << g << " h " << h;
            } else {
                // Nothing above the limit: below -140 dB of the fundamental.
                ASSERT_LT(std::hypot(got.sine, got.cosine), 1e-7 * fundamental)
                    << c.what << " g " << g << " h " << h;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothConventions, SawtoothSpectrum,
                         ::testing::Values(SawCase{"GeoMorph ramp", 0, false},
                                           SawCase{"GeoMorph ramp new", 0, true},
                                           SawCase{"SpectroBlend ones", 3, false},
                                           SawCase{"SpectroBlend ones new", 3, true}),
                         [](const auto &inInfo) {
                             std::string name = inInfo.param.what;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "GeoMorph ramp new" becomes GeoMorph_ramp_new.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(CurveOscRender, SoftTaperAtLimit100) {
    RenderRig rig;
    rig.data().Wave = 3;
    rig.fillSamples(1.0f);
    rig.start(0, incrementFor(100));
    const std::vector<float> table = rig.table();
    // With limit 100, J is 51, so 50 is the last harmonic at full weight. 51 is the first one
    // reduced, 100 the last one present and 101 the first one gone.
    EXPECT_NEAR(harmonicOf(table, 50).sine, 1.0 / 50, 1e-6);
    EXPECT_NEAR(harmonicOf(table, 51).sine, (50.0 / 51) * (50.0 / 51) / 51, 1e-6);
    EXPECT_NEAR(harmonicOf(table, 100).sine, (1.0 / 51) * (1.0 / 51) / 100, 1e-6);
    EXPECT_NEAR(harmonicOf(table, 101).sine, 0.0, 1e-7);
}

TEST(CurveOscRender, BandLimitOfTheIncrement) {
    // The finite positive rows agree with 0.5 / increment cut to a whole number and held within 1
    // to 1023: 0.5 / 0.05 is 10, 0.5 / 0.9 is raised to 1, and 0.5 / 1e-4 = 5000 is lowered to
    // 1023.
    EXPECT_EQ(CurveOsc::bandLimitFor(0.5f), 1);
    EXPECT_EQ(CurveOsc::bandLimitFor(0.9f), 1);
    EXPECT_EQ(CurveOsc::bandLimitFor(0.05f), 10);
    EXPECT_EQ(CurveOsc::bandLimitFor(1e-4f), 1023);
    // No increment, a negative one or none at all: every harmonic the table holds.
    EXPECT_EQ(CurveOsc::bandLimitFor(0.0f), 1023);
    EXPECT_EQ(CurveOsc::bandLimitFor(-0.25f), 1023);
    // NaN fails every ordered comparison, so a plain clamp need not catch it. The answer has to be
    // a usable limit all the same.
    EXPECT_EQ(CurveOsc::bandLimitFor(std::numeric_limits<float>::quiet_NaN()), 1023);
    EXPECT_EQ(CurveOsc::bandLimitFor(std::numeric_limits<float>::infinity()), 1);
}

// --- curve drawing -----------------------------------------------------------------------------

struct DrawnWave {
    std::vector<float> samples = std::vector<float>(kPoints);
    CurveOscData data{};
};

// Four points at 0, 1/4, 1/2 and 3/4 of the cycle on every wave, all shapes inShape.
void setFourPoints(CurveOscData &outData, float inShape) {
    // The Catmull-Rom test repeats these heights to work out its expected curve, so a change here
    // must be made there too.
    const float ys[4] = {0.3f, -0.8f, 0.9f, -0.1f};
    // Every wave gets the same points, so the curve does not depend on which waves the position
    // mixes.
    for (int w = 0; w < kWaveSetWaves; ++w)
        for (int k = 0; k < 4; ++k) {
            outData.Curve.pointX[w][k] = 0.25f * static_cast<float>(k);
            outData.Curve.pointY[w][k] = ys[k];
            outData.Curve.curveIn[w][k] = inShape;
            outData.Curve.curveOut[w][k] = inShape;
        }
    outData.Curve.pointCount = 4;
}

TEST(CurveOscRender, GeoMorphShapesThirdIsCatmullRomAndZeroIsPolygon) {
    auto *data = new CurveOscData{};
    const float ys[4] = {0.3f, -0.8f, 0.9f, -0.1f};
    std::vector<float> wave(kPoints);
    for (float shape : {1.0f / 3.0f, 0.0f}) {
        setFourPoints(*data, shape);
        CurveOsc::renderGeoMorph(1.0f, *data, wave.data());
        for (int i = 0; i < 3; ++i) { // the closing segment uses m = 0 and is left out
            // Neighbours wrap round the cycle. For i = 0 the point before is ys[3] = -0.1, and for
            // i = 2 the point after the segment is ys[0] = 0.3.
            const double p0 = ys[(i + 3) % 4], p1 = ys[i], p2 = ys[(i + 1) % 4], p3 = ys[(i + 2) % 4];
            for (int k = 0; k < 512; ++k) {
                // Points a quarter cycle apart make each segment 512 samples long. Halfway through
                // segment 0 the polygon expects (0.3 - 0.8) / 2 = -0.25, while the spline expects
                // (0.1 + 2.7 - 7.2 - 0.9) / 16 = -0.33125.
                const double s = k / 512.0;
                const double want =
                    shape == 0.0f ? p1 + (p2 - p1) * s
                                  : 0.5 * (2 * p1 + (p2 - p0) * s + (2 * p0 - 5 * p1 + 4 * p2 - p3) * s * s +
                                           (-p0 + 3 * p1 - 3 * p2 + p3) * s * s * s);
                ASSERT_NEAR(wave[static_cast<size_t>(512 * i + k)], want, 2e-5)
                    << "shape " << shape << " i " << i;
            }
        }
    }
    delete data;
}

// "crisp" at the full band keeps the drawn curve, less its DC and half-length term.
TEST(CurveOscRender, CrispAtFullBandKeepsTheDrawnCurve) {
    RenderRig rig;
    setFourPoints(rig.data(), 0.2f);
    rig.data().Rend = 1;
    std::vector<float> drawn(kPoints);
    CurveOsc::renderGeoMorph(1.0f, rig.data(), drawn.data());
    // An increment of 0 selects the limit 1023, so only DC and harmonic 1024 are missing from the
    // table.
    rig.start(0, 0.0f);
    double mean = 0.0, nyquist = 0.0;
    for (int n = 0; n < kPoints; ++n) {
        mean += drawn[static_cast<size_t>(n)];
        // The alternating sum picks out harmonic 1024, which is +1, -1, +1 and so on along the
        // table. Divided by the length it gives that term's amplitude.
        nyquist += (n % 2 ? -1.0 : 1.0) * drawn[static_cast<size_t>(n)];
    }
    mean /= kPoints;
    nyquist /= kPoints;
    const std::vector<float> table = rig.table();
    for (int n = 0; n < kPoints; ++n) {
        // The alternating term is subtracted on even samples and added back on odd ones. The
        // factor -0.5 is the same inverted half level that the sawtooth test expects without the
        // new convention.
        const double want = -0.5 * (drawn[static_cast<size_t>(n)] - mean - (n % 2 ? -nyquist : nyquist));
        ASSERT_NEAR(table[static_cast<size_t>(n)], want, 2e-5) << n;
    }
}

TEST(CurveOscRender, SpectroMorphBandTableFollowsTheLogAxis) {
    const CurveOsc::SpectroBand *bands = CurveOsc::spectroMorphBands();
    // Harmonic 1023 is left out because the formula gives exactly 2048 there, one past the last
    // curve sample. The table holds 2047 with fraction 1 instead, which the rows below check.
    for (int h = 1; h < 1023; ++h) {
        // Ten octaves spread over 2048 samples make 204.8 samples per octave. For h = 1 the band
        // ends at 204.8, stored as entry 204 and fraction 0.8.
        const double p = 204.8 * std::log2(h + 1.0);
        ASSERT_EQ(bands[h - 1].end, static_cast<int>(p)) << h;
        ASSERT_NEAR(bands[h - 1].fraction, p - std::floor(p), 1e-6) << h;
    }
    const struct {
        int h, end;
        float fraction;
    } kRows[] = {{1, 204, 0.8f}, {2, 324, 0.6003f}, {3, 409, 0.6f}, {4, 475, 0.5309f}, {1023, 2047, 1.0f}};
    for (const auto &row : kRows) {
        EXPECT_EQ(bands[row.h - 1].end, row.end) << row.h;
        EXPECT_NEAR(bands[row.h - 1].fraction, row.fraction, 1e-4) << row.h;
    }
    // Here 204.8 * log2(32) is exactly 1024, so a result rounded slightly low would be cut to
    // 1023.
    EXPECT_EQ(bands[30].end, 1024); // h = 31
}

// A flat SpectroMorph curve (every value 0) is the envelope 1: each band's sum is its width.
TEST(CurveOscRender, SpectroMorphFlatCurveGivesBandWidths) {
    auto *data = new CurveOscData{};
    // A single point at value 0 leaves the curve level across the whole axis.
    data->Curve.pointCount = 1;
    std::vector<float> wave(kPoints), spectrum(kPoints);
    CurveOsc::renderSpectroMorph(1.0f, *data, wave.data(), spectrum.data());
    for (int h = 1; h < 1023; ++h) {
        // A band runs from log2(h) to log2(h + 1) on the axis. For h = 1 that is 204.8 samples, so
        // the spectrum should hold -819.2.
        const double width = 204.8 * (std::log2(h + 1.0) - std::log2(static_cast<double>(h)));
        // Each harmonic sits entirely in the upper half of the buffer, at 1024 + h. Its partner at
        // h must be exactly zero.
        ASSERT_NEAR(spectrum[static_cast<size_t>(1024 + h)], -4.0 * width, 2e-3) << h;
        ASSERT_EQ(spectrum[static_cast<size_t>(h)], 0.0f);
    }
    delete data;
}

// --- when a voice renders ----------------------------------------------------------------------

TEST(CurveOscRender, RenderIntervalAndCrossfadeAt44100) {
    // The rows fit 44100 / 2^(Prec + 3) taken up to a whole number: 172.3 becomes 173 for Prec 5,
    // 2756.3 becomes 2757 for 1, and 10.8 becomes 11 for 9. One more step of Prec thus halves the
    // interval.
    const struct {
        float prec;
        int countdown;
    } kRows[] = {{5, 173}, {1, 2757}, {9, 11}};
    for (const auto &row : kRows) {
        RenderRig rig;
        rig.data().Prec = row.prec;
        rig.start(0, 0.01f, 60.0f);
        EXPECT_EQ(rig.voice().renderCountdown, row.countdown) << row.prec;
        EXPECT_EQ(rig.voice().fadePosition, 0.0f) << "a start replaces the table at once";
        EXPECT_EQ(rig.voice().fadeStep, 0.0f);
        rig.render(0, 0.01f, 61.0f);
        EXPECT_EQ(rig.voice().fadePosition, 1.0f);
        // The step is negative because the fade runs down from 1. Over a full countdown the steps
        // add up to -0.0624, whatever the Prec.
        EXPECT_FLOAT_EQ(rig.voice().fadeStep, -0.0624f / static_cast<float>(row.countdown)) << row.prec;
    }
}

// Whether a render after a start goes ahead: fadePosition 1 marks a crossfading render.
TEST(CurveOscRender, DecisionFollowsPitchAmountsAndThresholds) {
    const struct {
        const char *what;
        int type;    // effect type in slot 1
        int renders; // of three calls: SFX1 + 4, then twice unchanged
    } kRows[] = {{"none", 0, 0}, {"Scrambler", 7, 1}, {"Filter", 4, 3}};
    for (const auto &row : kRows) {
        RenderRig rig;
        rig.data().FX1Tp = row.type;
        rig.start(0, 0.01f);
        int renders = 0;
        // Changed after the start, so the first call sees a new amount and the next two see the
        // same one. With no effect in the slot even the change must not render, while Filter
        // renders on unchanged calls too.
        rig.data().SFX1 = 0.04f;
        for (int call = 0; call < 3; ++call) {
            rig.render(0, 0.01f);
            // The comparison adds 0 or 1. A count of 1 for Scrambler also requires a held call to
            // take fadePosition away from 1, or the one render would be counted again.
            renders += rig.voice().fadePosition == 1.0f;
        }
        EXPECT_EQ(renders, row.renders) << row.what;
    }
    RenderRig rig;
    rig.start(0, 0.01f, 60.0f);
    rig.render(0, 0.01f, 60.49f);
    EXPECT_EQ(rig.voice().fadePosition, 0.0f) << "0.49 semitones hold still";
    // A held call must not move lastPitch, because the threshold is measured from the last
    // rendered pitch. Otherwise a slow glide made of small steps would never render.
    EXPECT_EQ(rig.voice().lastPitch, 60.0f);
    // This is only 0.01 above the previous call but 0.5 above the last rendered pitch, which is
    // what counts.
    rig.render(0, 0.01f, 60.5f);
    EXPECT_EQ(rig.voice().fadePosition, 1.0f) << "half a semitone renders";
    EXPECT_EQ(rig.voice().lastPitch, 60.5f);
}

// A held render leaves the table and refreshes the guard entries.
TEST(CurveOscRender, StillVoiceKeepsItsTable) {
    RenderRig rig;
    rig.start(0, 0.01f);
    // 2048 pairs of floats plus three guard pairs, which repeat the first entries so that
    // interpolation can read past the last one.
    const std::vector<float> before(rig.voice().WaveTables, rig.voice().WaveTables + 2 * 2051);
    // Spoils the first guard value. The exact comparison below passes only if the held call copies
    // entry 0 back over it.
    rig.voice().WaveTables[2 * 2048] = 99.0f;
    rig.render(0, 0.01f);
    const std::vector<float> after(rig.voice().WaveTables, rig.voice().WaveTables + 2 * 2051);
    EXPECT_EQ(before, after);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(after[static_cast<size_t>(2 * (2048 + k))], after[static_cast<size_t>(2 * k)]);
}

TEST(CurveOscRender, TableEntriesHoldNewValueAndDifference) {
    RenderRig rig;
    rig.data().Wave = 3;
    rig.fillSamples(1.0f);
    rig.start(0, 0.01f, 60.0f);
    const std::vector<float> first = rig.table();
    // Halving every value halves the whole table, so the expected new samples follow from the
    // first table without a second reference.
    rig.fillSamples(0.5f);
    rig.data().WNum = 2.0f; // moves the position: renders
    rig.render(0, 0.01f, 60.0f);
    const float *t = rig.voice().WaveTables;
    for (int n = 0; n < kPoints; n += 97) {
        EXPECT_NEAR(t[2 * n], 0.5f * first[static_cast<size_t>(n)], 1e-6) << n;
        // The second float of a pair is old minus new, so the two floats of a pair add up to the
        // sample from before the render.
        EXPECT_NEAR(t[2 * n + 1], first[static_cast<size_t>(n)] - t[2 * n], 1e-6) << n;
    }
}

TEST(CurveOscRender, WarpSixteenMixesTheLastTwoWaves) {
    for (int loud : {14, 15}) {
        RenderRig rig;
        rig.data().Wave = 3;
        rig.data().WNum = 16.0f;
        rig.fillSamples(0.0f);
        // One wave sounds and the rest are silent, so the level of harmonic 1 reads that wave's
        // mixing weight directly.
        std::fill(std::begin(rig.data().WaTb.Wavevalues[loud]), std::end(rig.data().WaTb.Wavevalues[loud]),
                  1.0f);
        rig.start(0, incrementFor(4));
        EXPECT_FLOAT_EQ(rig.voice().lastWarp, 15.999f);
        // Position 15.999 lies 0.999 of the way from the wave at index 14 to the one at 15, hence
        // the weights 0.001 and 0.999. At limit 4 harmonic 1 is untapered and does not disturb
        // them.
        EXPECT_NEAR(harmonicOf(rig.table(), 1).sine, loud == 14 ? 0.001 : 0.999, 2e-5) << loud;
    }
}

TEST(CurveOscRender, NormaliseToUnitRmsAndConstantWaveToZeros) {
    RenderRig rig;
    rig.data().Norm = 100.0f;
    rig.start(0, incrementFor(50));
    double sum = 0.0;
    for (float v : rig.table())
        sum += static_cast<double>(v) * v;
    // The divisor is one less than the 2048 samples summed. Dividing by 2048 would read about
    // 0.99976 and miss the tolerance.
    EXPECT_NEAR(std::sqrt(sum / 2047.0), 1.0, 1e-5);

    RenderRig flat;
    flat.data().Norm = 100.0f;
    flat.data().Wave = 2;
    flat.fillSamples(0.5f);
    flat.start(0, incrementFor(50));
    // A constant has no harmonics, so there is no level to scale up. The result must be exact
    // zeros, not a division by zero or amplified rounding noise.
    for (float v : flat.table())
        ASSERT_EQ(v, 0.0f);
}

TEST(CurveOscRender, NoFFTBuffersKeepsThePreviousTable) {
    RenderRig rig;
    rig.start(0, 0.01f);
    const std::vector<float> before = rig.table();
    rig.osc->setServices(nullptr);
    // The request and the jump of ten semitones both call for a render, so an unchanged table
    // shows that the missing buffers stopped it.
    rig.voice().renderRequest = 1;
    rig.render(0, 0.01f, 70.0f);
    EXPECT_EQ(rig.table(), before);
    EXPECT_EQ(rig.voice().fadePosition, 0.0f);
}

// --- hostile wave sets -------------------------------------------------------------------------

TEST(CurveOscRender, HostileWaveSetsRenderFiniteTablesThroughEveryEffect) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    // One rig serves all the combinations, so a non-finite value left in its state by one pass
    // could also surface in a later one.
    RenderRig rig;
    CurveOscData &d = rig.data();
    for (int w = 0; w < kWaveSetWaves; ++w) {
        for (int k = 0; k < kCurvePoints; ++k) {
            // Positions beyond the cycle, undefined ones and ones that fall as k rises are mixed,
            // so neither their range nor their order can be relied on.
            d.Curve.pointX[w][k] = k % 3 == 0   ? 5.0f
                                   : k % 3 == 1 ? kNaN
                                                : 1.0f - 0.03f * static_cast<float>(k);
            // 3.0e38 is finite but close to the largest float, so adding two of them already
            // overflows to infinity.
            d.Curve.pointY[w][k] = k % 4 == 0 ? 3.0e38f : k % 4 == 1 ? -kInf : k % 4 == 2 ? kNaN : -3.0e38f;
            d.Curve.curveIn[w][k] = k % 2 ? 1.0e30f : kNaN;
            d.Curve.curveOut[w][k] = k % 2 ? -1.0e30f : kInf;
        }
        for (int k = 0; k < kWaveValues; ++k)
            d.WaTb.Wavevalues[w][k] = k % 3 == 0 ? kNaN : k % 3 == 1 ? 3.0e38f : -kInf;
    }
    for (int32_t count : {1000, 0, -5, 32}) {
        d.Curve.pointCount = count;
        for (int mode = 0; mode < 4; ++mode) {
            d.Wave = mode;
            // Starts at 1 because type 0 is no effect. The second slot counts down as this one
            // counts up, so it is never empty either.
            for (int type = 1; type < kSpectralEffectCount; ++type) {
                for (float amount : {-100.0f, 100.0f}) {
                    d.FX1Tp = type;
                    d.SFX1 = amount;
                    d.FX2Tp = kSpectralEffectCount - type;
                    // Opposite signs put the two slots at opposite extremes, and the second amount
                    // swaps them. Normalising is on for only one of the two, so both paths run.
                    d.SFX2 = -amount;
                    d.Norm = amount > 0 ? 100.0f : 0.0f;
                    rig.start(0, incrementFor(type * 40));
                    const float *t = rig.voice().WaveTables;
                    // Covers both floats of every pair and the three guard pairs, so a bad
                    // difference is caught as well as a bad sample.
                    for (int n = 0; n < 2 * 2051; ++n)
                        ASSERT_TRUE(std::isfinite(t[n]))
                            << "count " << count << " mode " << mode << " fx " << type;
                }
            }
        }
    }
}

} // namespace

} // namespace curveoscrendertest
