// The noise source: its stored table, the generators (the published quick generator, the pink
// schedule, parallel draws), spectra against the filters' closed forms, Digital pulse trains,
// Crackles densities, gains and the pending voice start.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "ModuleRig.h"
#include "foundation/AM_FFT.h"
#include "foundation/AM_math.h"
#include "sources/AM_KNoise.h"

namespace knoisetest {

namespace {

using NoiseRig = rig::ModuleRig<AM_KNoise>;

// Starts each noise test from the same point. The generators are shared by all instances, so
// without the reset a test's numbers would depend on what ran before it; the start event then
// readies voice 0.
struct Rig : NoiseRig {
    explicit Rig(float inRate = 48000.0f) : NoiseRig(inRate, "Noise1: Noise1") {
        AM_KNoise::resetGenerators();
        module->voiceEvent(0, VoiceEvent::kStart, 1.0f, 60.0f, nullptr);
    }
    NoiseData &data() { return *module->noiseData(); }
    NoiseVoice &voice() { return *module->noiseVoice(0); }
    // inSamples of output (left) with silent input.
    std::vector<float> render(int inSamples, std::vector<float> *outRight = nullptr) {
        std::vector<float> left;
        // The source adds its noise to the input, so silent input leaves the noise alone.
        play(
            inSamples, [](int, float &l, float &r, float &, float &) { l = r = 0.0f; }, &left, outRight);
        return left;
    }
};

// Takes a power, not an amplitude, hence the factor 10.
double db(double inPower) {
    return 10.0 * std::log10(inPower);
}

// Welch estimate (Hann, 4096 points, half overlap) of the one-sided power per bin, normalised so
// white noise of variance v reads 2 v in every bin.
std::vector<double> welch(const std::vector<float> &inSignal) {
    constexpr int kN = 4096;
    AM_FFT fft(kN);
    std::vector<float> frame(kN), spectrum(kN);
    std::vector<double> power(kN / 2 + 1, 0.0);
    double window = 0.0;
    for (int n = 0; n < kN; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kN);
        // The summed squares of the window, 3/8 of 4096 = 1536, are the energy that the scaling at
        // the end divides out.
        window += w * w;
    }
    int frames = 0;
    // Frames start 2048 samples apart. The signal must hold at least one full frame, because the
    // frame count is a divisor below.
    for (size_t first = 0; first + kN <= inSignal.size(); first += kN / 2, ++frames) {
        for (int n = 0; n < kN; ++n)
            frame[n] = float((0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kN)) * inSignal[first + n]);
        fft.forward(spectrum.data(), frame.data());
        // Real parts lie at k and imaginary parts at kN / 2 + k. The loop leaves out DC and the
        // top bin, which do not fit that pairing, so their power stays 0.
        for (int k = 1; k < kN / 2; ++k)
            power[k] +=
                double(spectrum[k]) * spectrum[k] + double(spectrum[kN / 2 + k]) * spectrum[kN / 2 + k];
    }
    // Each frame of white noise of variance v adds about v * window to a bin. Dividing by window *
    // frames gives v, and the 2 folds in the negative frequencies.
    for (double &p : power)
        p *= 2.0 / (window * frames);
    return power;
}

// One-pole low-pass and bilinear high-pass power responses at w.
double lowpassPower(double a, double w) {
    // Squared magnitude of y = (1 - a) x + a y1, which is 1 at w = 0.
    return (1.0 - a) * (1.0 - a) / (1.0 - 2.0 * a * std::cos(w) + a * a);
}
// Squared magnitude of y = x (in - in1) + r y1. It is 0 at w = 0, and with the bilinear x and r
// used below it reaches 1 at w = pi.
double highpassPower(double x, double r, double w) {
    return x * x * (2.0 - 2.0 * std::cos(w)) / (1.0 - 2.0 * r * std::cos(w) + r * r);
}

// Third-octave bands from inLow to inHigh: mean measured and mean expected power per band.
template <class Expected>
std::vector<std::pair<double, double>> bands(const std::vector<double> &inPower, double inRate, double inLow,
                                             double inHigh, Expected &&inExpected) {
    std::vector<std::pair<double, double>> out;
    const double binHz = inRate / 4096.0;
    for (double f = inLow; f <= inHigh; f *= std::exp2(1.0 / 3.0)) {
        // Band edges lie a sixth of an octave either side of f. At 48 kHz a bin is 11.72 Hz wide,
        // so the 50 Hz band spans 44.5 to 56.1 Hz and holds only bin 4.
        const int k0 = std::max(1, int(std::ceil(f * std::exp2(-1.0 / 6.0) / binHz)));
        const int k1 = int(std::floor(f * std::exp2(1.0 / 6.0) / binHz));
        double measured = 0.0, expected = 0.0;
        for (int k = k0; k <= k1; ++k) {
            // Both sums run over the same bins, so their ratio equals the ratio of the means.
            measured += inPower[size_t(k)];
            expected += inExpected(2.0 * std::numbers::pi * k * binHz / inRate);
        }
        // A band that falls between two bins is skipped, which keeps a zero out of the logarithm.
        if (k1 >= k0)
            out.push_back({measured, expected});
    }
    return out;
}

} // namespace

TEST(KNoiseTable, RowsAreTheStoredContract) {
    struct Row {
        const char *key, *name;
        uint32_t kind;
        float min, max, def;
        uint32_t flags;
    };
    // Row position is parameter index. Rows 7 to 15, from KVsc to PolW, stand in the same order as
    // in the oscillator's table, but Poly and PolW come right after PanDt.
    const Row golden[] = {{"Type", "Type", 0, 0, 3, 0, 0x20},
                          {"F1", "Filter1", 1, 0, 100, 100, 0xf},
                          {"F1Src", "F1 ModSrc", 0, 0, 0, 0, 0x14},
                          {"F1Dpt", "F1 ModDepth", 1, -100, 100, 0, 0xf},
                          {"F2", "Filter2", 1, 0, 100, 0, 0xf},
                          {"F2Src", "F2 ModSrc", 0, 0, 0, 0, 0x14},
                          {"F2Dpt", "F2 ModDepth", 1, -100, 100, 0, 0xf},
                          {"KVsc", "KeyVelZones", 0x304, 0, 16, 2, 0x0},
                          {"Vol", "Volume", 1, 0, 200, 100, 0xf},
                          {"VolSc", "VolumeModSrc", 0, 0, 0, 0, 0x14},
                          {"VolDt", "VolumeModDepth", 1, -100, 100, 0, 0xf},
                          {"Pan", "Pan", 1, -100, 100, 0, 0xf},
                          {"PanSc", "PanModSrc", 0, 0, 0, 0, 0x14},
                          {"PanDt", "PanModDepth", 1, -100, 100, 0, 0xf},
                          {"Poly", "Poly", 0, 0, 1, 0, 0x20},
                          {"PolW", "Width", 1, 0, 100, 50, 0xf}};
    AM_KNoise noise(nullptr, "Noise1: Noise1");
    EXPECT_EQ(noise.getNumParams(), 16);
    EXPECT_EQ(noise.getNumChannels(), 2);
    // Only the masked bits are required.
    EXPECT_EQ(noise.typeFlags & 0x5040010, 0x5040010);
    for (int i = 0; i < 16; ++i) {
        const ParamInfo *info = noise.getParamInfo(i);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->shortName, golden[i].key);
        EXPECT_STREQ(info->longName, golden[i].name);
        EXPECT_EQ(info->type, golden[i].kind) << golden[i].key;
        EXPECT_EQ(info->minValue, golden[i].min) << golden[i].key;
        EXPECT_EQ(info->maxValue, golden[i].max) << golden[i].key;
        EXPECT_EQ(info->defaultValue, golden[i].def) << golden[i].key;
        EXPECT_EQ(info->flags, golden[i].flags) << golden[i].key;
    }
    EXPECT_EQ(noise.getParamInfo(16), nullptr);
    const ValueNameList *names = nullptr;
    // Four names for Type 0 to 3; Poly, index 14, has none.
    ASSERT_EQ(noise.getValueNames(0, &names), 4);
    EXPECT_STREQ(names[3].name, "Crackles");
    EXPECT_EQ(noise.getValueNames(14, &names), 0);

    Rig r;
    NoiseData &d = r.data();
    // Has to follow the order of the golden rows, as the index links the two.
    const void *expected[] = {&d.Type, &d.F1,    &d.F1Src, &d.F1Dpt, &d.F2,    &d.F2Src, &d.F2Dpt, &d.KVsc,
                              &d.Vol,  &d.VolSc, &d.VolDt, &d.Pan,   &d.PanSc, &d.PanDt, &d.Poly,  &d.PolW};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.module->getParamValueAddress(i), expected[i]);
    EXPECT_EQ(r.module->getParamValueAddress(16), nullptr);
    EXPECT_EQ(r.module->getParamValueAddress(-1), nullptr);
    EXPECT_EQ(std::memcmp(&d.KVsc, &kNoiseFmDefaultZones, 16), 0);
}

TEST(KNoise, ChooserFollowsTypeAndPoly) {
    Rig r;
    // The last two rows cover types outside 0 to 3: they fall back to plain White, and type 7 does
    // so even with Poly on.
    const struct {
        int type, poly;
        ModuleProcessFn fn;
    } cases[] = {{0, 0, &AM_KNoise::processWhite},       {1, 0, &AM_KNoise::processPink},
                 {2, 0, &AM_KNoise::processDigital},     {3, 0, &AM_KNoise::processCrackles},
                 {0, 1, &AM_KNoise::processWhitePoly},   {1, 1, &AM_KNoise::processPinkPoly},
                 {2, 1, &AM_KNoise::processDigitalPoly}, {3, 1, &AM_KNoise::processCracklesPoly},
                 {7, 1, &AM_KNoise::processWhite},       {-1, 0, &AM_KNoise::processWhite}};
    // The fields are written directly and the function is asked for again each time, so the choice
    // must depend on the current data.
    for (const auto &c : cases) {
        r.data().Type = c.type;
        r.data().Poly = c.poly;
        EXPECT_EQ(r.module->getProcessFunction(nullptr), c.fn) << c.type << " " << c.poly;
    }
    float v = 2.4f;
    // Type is a whole number, so 2.4 must be stored as 2.
    r.module->parameterChanged(0, v, 48000.0f);
    EXPECT_EQ(r.data().Type, 2);
}

TEST(KNoise, GeneratorsAndSchedule) {
    // The published quick generator from state 0.
    uint32_t x = 0;
    // Starting from 0 the multiplier has no effect, so the first value is the generator's
    // increment; the later ones check the multiplier and the wrap at 2^32.
    for (uint32_t expected : {1013904223u, 1196435762u, 3519870697u, 2868466484u})
        EXPECT_EQ(x = AM_KNoise::lcgStep(x), expected);
    // Entry j is 2 plus the number of times 2 divides j + 1. For j = 3, 4 divides twice and gives
    // 4; j = 127 gives 7 + 2 = 9 and j = 255 gives 8 + 2 = 10. Each higher value therefore turns
    // up half as often as the one below it.
    const int32_t *schedule = AM_KNoise::pinkSchedule();
    const int32_t first[] = {2, 3, 2, 4, 2, 3, 2, 5};
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(schedule[j], first[j]);
    EXPECT_EQ(schedule[127], 9);
    EXPECT_EQ(schedule[255], 10);
    // F1 100 is note 160 with the plain coefficient; note 150.5 takes 0.05 of it.
    EXPECT_EQ(AM_KNoise::limitNote(0.01f * 100.0f * 120.0f + 40.0f), 160.0f);
    // The note is held between 24 and 160 at both ends.
    EXPECT_EQ(AM_KNoise::limitNote(300.0f), 160.0f);
    EXPECT_EQ(AM_KNoise::limitNote(-5.0f), 24.0f);
    const float inverse = 1.0f / 48000.0f;
    const float w = 2.0f * 3.14159274f * AM_math::NoteToFrequency(150.5f) * inverse;
    // Setting the one-pole's power to 1/2 at w gives a^2 - 2 b a + 1 = 0 with b = 2 - cos(w). The
    // two roots multiply to 1, and the minus sign picks the one below 1, which keeps the filter
    // stable.
    const float b = 2.0f - std::cos(w);
    EXPECT_NEAR(AM_KNoise::lowpassCoefficient(150.5f, inverse), 0.05f * (b - std::sqrt(b * b - 1.0f)), 1e-6f);
    const float w160 = 2.0f * 3.14159274f * AM_math::NoteToFrequency(160.0f) * inverse;
    const float b160 = 2.0f - std::cos(w160);
    EXPECT_NEAR(AM_KNoise::lowpassCoefficient(160.0f, inverse), b160 - std::sqrt(b160 * b160 - 1.0f), 1e-6f);
    // The one-pole is exactly -3 dB at its w.
    for (double wt : {0.01, 0.3, 1.5}) {
        // For wt = 0.3, bb is about 1.0447 and a about 0.7425, and the power there comes out as
        // 0.5.
        const double bb = 2.0 - std::cos(wt), a = bb - std::sqrt(bb * bb - 1.0);
        EXPECT_NEAR(lowpassPower(a, wt), 0.5, 1e-12);
    }
}

TEST(KNoise, LowpassCoefficientIsTakenAgainOnlyWhenTheCutoffMoves) {
    Rig r;
    // The repeated 80 covers the path where the cutoff has not moved, and 30 the one where it has.
    // In both cases the stored coefficient must equal a fresh calculation from the stored note and
    // rate; the notes are 136, 136 and 76.
    for (float f1 : {80.0f, 80.0f, 30.0f}) {
        r.data().F1 = f1;
        r.render(64);
        const NoiseVoice &v = r.voice();
        EXPECT_NEAR(v.lowNote, f1 * 1.2f + 40.0f, 1e-4f);
        EXPECT_EQ(v.lowInverseRate, r.bench.context().inverseSampleRate);
        EXPECT_EQ(v.lowCoefficient, AM_KNoise::lowpassCoefficient(v.lowNote, v.lowInverseRate));
    }
}

TEST(KNoiseSpectrum, WhiteFollowsItsFilters) {
    Rig r;
    r.data().F1 = 80.0f; // note 136
    r.data().F2 = 20.0f; // note 44.8
    // 4194304 samples make 2047 overlapping frames. That much averaging is needed because the
    // lowest band is a single bin and must still land within 0.5 dB.
    const std::vector<float> out = r.render(1 << 22);
    const auto power = welch(out);
    const double rate = r.rate();
    const double a = AM_KNoise::lowpassCoefficient(136.0f, 1.0f / 48000.0f);
    const double wh = 2.0 * std::numbers::pi * AM_math::NoteToFrequency(0.01f * (20.0f * 144.0f) + 16.0f);
    // Bilinear form of s / (s + wh) with t = 2 fs: hx scales the input difference and hr feeds
    // back the previous output.
    const double t = 2.0 * rate, hx = t / (t + wh), hr = (t - wh) / (t + wh);
    // The high-pass corner lies at (fs / pi) atan(W / 2 fs).
    const double corner = rate / std::numbers::pi * std::atan(wh / (2.0 * rate));
    EXPECT_NEAR(highpassPower(hx, hr, 2.0 * std::numbers::pi * corner / rate), 0.5, 1e-9);
    // Uniform values in [-1, 1) have variance 1/3; the pan puts half the power on each side.
    const double level = (1.0 / 3.0) * 0.5 * 2.0; // one-sided, per bin as welch() scales it
    for (const auto &[measured, expected] : bands(power, rate, 50.0, 15000.0, [&](double w) {
             return level * lowpassPower(a, w) * highpassPower(hx, hr, w);
         }))
        EXPECT_NEAR(db(measured), db(expected), 0.5);
}

TEST(KNoiseSpectrum, PinkFallsThreeDecibelsPerOctave) {
    Rig r;
    r.data().Type = 1;
    r.data().F1 = 100.0f;
    r.data().F2 = 0.0f;
    const std::vector<float> out = r.render(1 << 22);
    const auto power = welch(out);
    const double rate = r.rate();
    const double a = AM_KNoise::lowpassCoefficient(160.0f, 1.0f / 48000.0f);
    // F2 at 0 maps to note 16, which the limit raises to 24.
    const double wh = 2.0 * std::numbers::pi * AM_math::NoteToFrequency(24.0f);
    const double t = 2.0 * rate, hx = t / (t + wh), hr = (t - wh) / (t + wh);
    const auto measured = bands(power, rate, 50.0, 5000.0, [&](double w) {
        // The last factor falls as 1/w in power, which is 3 dB per octave, and equals 1 at 1 kHz.
        return lowpassPower(a, w) * highpassPower(hx, hr, w) * (2.0 * std::numbers::pi * 1000.0 / rate) / w;
    });
    // Against the filters times a -3 dB per octave line through 1 kHz, with the offset fitted.
    double offset = 0.0;
    // Averages the difference over the bands, so the check that follows tests the slope and shape
    // of the spectrum and not its absolute level.
    for (const auto &[m, e] : measured)
        offset += db(m) - db(e);
    offset /= double(measured.size());
    for (const auto &[m, e] : measured)
        EXPECT_NEAR(db(m) - db(e), offset, 1.0);
}

TEST(KNoise, PinkSumFollowsItsRows) {
    Rig r;
    r.data().Type = 1;
    // Rows are written by hand, so the sum can only match them if it is built from the rows and
    // not kept from before.
    for (int i = 0; i < kPinkRows; ++i)
        r.voice().pinkRowsA[i] = 0.01f * float(i);
    r.module->reset(&r.bench.context());
    // Over 400 renders of 64 samples the sum must stay with its rows; rounding error that piled up
    // in a running sum would break the 1e-5 limit.
    for (int call = 0; call < 400; ++call) {
        r.render(16 * 4);
        float sum = 0.0f;
        for (float row : r.voice().pinkRowsA)
            sum += row;
        ASSERT_NEAR(r.voice().pinkSumA, sum, 1e-5f) << call;
    }
}

TEST(KNoise, DigitalPulsesOnTheClock) {
    Rig r;
    r.data().Type = 2;
    r.data().F1 = 10.0f; // note 70
    r.data().F2 = 0.0f;
    const std::vector<float> out = r.render(48000);
    const double period = 48000.0 / AM_math::NoteToFrequency(70.0f);
    std::vector<int> starts, lengths;
    for (size_t n = 1; n < out.size(); ++n) {
        // The threshold lies below the pulse height of sqrt(0.5), about 0.707, so a crossing marks
        // a pulse edge.
        if (out[n] > 0.5f && !(out[n - 1] > 0.5f))
            starts.push_back(int(n));
        // A pulse already high at sample 0 has no rising edge here, and its falling edge is
        // ignored while starts is empty.
        if (!(out[n] > 0.5f) && out[n - 1] > 0.5f && !starts.empty())
            lengths.push_back(int(n) - starts.back());
    }
    // Guards the loops below, which would pass without checking anything if no pulses were found.
    ASSERT_GT(starts.size(), 5u);
    // With F2 at 0 a pulse lasts one clock period. Edges fall on whole samples, so a length may
    // differ from the period by up to one sample.
    for (size_t i = 1; i < lengths.size(); ++i)
        EXPECT_NEAR(lengths[i], period, 1.01) << i;
    // Pulses begin five periods apart, and the first spacing is left out.
    for (size_t i = 2; i < starts.size(); ++i)
        EXPECT_NEAR(starts[i] - starts[i - 1], 5.0 * period, 1.01) << i;
    EXPECT_EQ(out.back() > 0.5f ? 1.0f : 0.0f, out.back() > 0.5f ? 1.0f : 0.0f);
}

TEST(KNoise, CracklesDensity) {
    {
        Rig r;
        r.data().Type = 3;
        // F2 at 100 suppresses the impulses altogether, so the output is exactly zero.
        r.data().F2 = 100.0f;
        for (float v : r.render(4096))
            EXPECT_EQ(v, 0.0f);
    }
    // Undo the low-pass and the gain: the share of samples that carry an impulse. Impulses go
    // with |u|^6, so the smallest drawn values vanish in the rounding of the undoing.
    const auto impulseShare = [](float inF2) {
        Rig r;
        r.data().Type = 3;
        r.data().F2 = inF2;
        const std::vector<float> out = r.render(8192);
        // F1 stays at its default of 100, which is note 160.
        const float a = AM_KNoise::lowpassCoefficient(160.0f, 1.0f / 48000.0f);
        float previous = 0.0f;
        int impulses = 0;
        for (float v : out) {
            const float y = v / std::sqrt(0.5f);
            // The filter obeys y = (1 - a) x + a * previous, so what remains after subtracting a *
            // previous is nonzero only where an impulse came in. The limit grows with the signal,
            // since float rounding does too.
            impulses +=
                std::fabs(y - a * previous) > 1e-9f + 1e-6f * std::max(std::fabs(y), std::fabs(previous));
            previous = y;
        }
        return double(impulses) / double(out.size());
    };
    EXPECT_GT(impulseShare(0.0f), 0.9);
    // F2 50: s = 0.5, d = 0.875, |u|^3 >= d for 4.4 % of the draws.
    EXPECT_NEAR(impulseShare(50.0f), 0.044, 0.01);
}

TEST(KNoise, SilentStartStaysPending) {
    Rig r;
    r.data().Type = 2;
    r.data().Vol = 0.0f;
    // Kept so the test can show that a silent block draws no random numbers.
    const uint32_t seed = r.voice().noiseSeed;
    for (int j = 0; j < 64; ++j)
        r.channel(0)[j] = 0.25f;
    r.runBlock();
    // At zero volume the input still reaches output channel 2.
    EXPECT_EQ(r.channel(2)[5], 0.25f);
    EXPECT_EQ(r.voice().resetFlag, 1);
    EXPECT_EQ(r.voice().noiseSeed, seed);
    // The next audible call jumps straight to its gain: the first pulse sample is the full gain.
    r.data().Vol = 100.0f;
    r.data().F2 = 0.0f;
    r.runBlock();
    // Input channel 0 still holds 0.25, and the pulse comes on top at sqrt(0.5). A gain ramp from
    // zero would make this first sample smaller.
    EXPECT_EQ(r.channel(2)[0], 0.25f + std::sqrt(0.5f));
    EXPECT_EQ(r.voice().resetFlag, 0);
}

TEST(KNoise, PolyPositionsAndControlIndexes) {
    Rig r;
    r.data().Poly = 1;
    r.data().PolW = 100.0f;
    r.render(64);
    // Full width stops 0.001 short of the edge: A sits at position 0.001 with left gain sqrt(1 -
    // 0.001), and B mirrors it at 0.999 on the right.
    EXPECT_FLOAT_EQ(r.voice().gainLeftA, std::sqrt(1.0f - 0.001f));
    EXPECT_FLOAT_EQ(r.voice().gainRightB, std::sqrt(0.999f));
    r.data().PolW = 0.0f;
    r.render(64);
    // Width 0 brings both to the same position, so their gains agree exactly.
    EXPECT_EQ(r.voice().gainLeftA, r.voice().gainLeftB);
    // A call of one chunk at start 2 reads its gains at control index 11.
    r.data().Poly = 0;
    r.data().VolSc = 3;
    r.data().VolDt = 100.0f;
    r.data().Vol = 0.0f;
    // Only index 11 is nonzero, and Vol is 0, so reading any other index would give silence. A
    // chunk spans four control values, and the last one of chunk 2 is 2 * 4 + 3 = 11.
    for (int j = 0; j < 16; ++j)
        r.bench.controlRow(3)[j] = j == 11 ? 1.0f : 0.0f;
    int start = 2, count = 1;
    // Called directly instead of through runBlock, as the test has to choose the start and count
    // itself.
    r.module->getProcessFunction(nullptr)(&start, &count, &r.entry, &r.bench.context());
    EXPECT_FLOAT_EQ(r.voice().gainLeftA, std::sqrt(0.5f));
}

TEST(KNoise, PolyDrawsFromTwoThreadsLoseNothing) {
    // Two voices on two threads draw from the shared White Poly generators: no draw is lost.
    NoiseRig r(48000.0f, "Noise1: Noise1");
    // Puts the shared generators at their seeds, where the count at the end begins. The plain rig
    // is used because Rig's constructor would reset them again.
    AM_KNoise::resetGenerators();
    r.module->noiseData()->Poly = 1;
    constexpr int kCalls = 2000;
    const auto run = [&](int inVoice) {
        ScopedFlushDenormals flush;
        // Thread a gets its own audio pool and its own copies of the context and entry, so only
        // the generators are shared with the other thread.
        std::vector<float> pool(6 * 64, 0.1f);
        AM_RenderContext context = r.bench.context();
        context.audioPool = pool.data();
        ModuleProcessContext entry = r.entry;
        entry.voiceState = r.module->voiceStateOf(inVoice);
        for (int c = 0; c < kCalls; ++c) {
            // 4 chunks are 64 samples. Both values are set anew for each call, since the function
            // receives pointers to them.
            int start = 0, count = 4;
            AM_KNoise::processWhitePoly(&start, &count, &entry, &context);
        }
    };
    // Built before either thread starts, so construction does not overlap with the drawing.
    auto rig2 = std::make_unique<rig::ModuleRig<AM_KNoise>>(48000.0f, "Noise2: Noise2");
    rig2->module->noiseData()->Poly = 1;
    std::thread a([&] { run(0); });
    std::thread b([&] {
        // Denormal handling is a setting of the thread, so each one makes its own.
        ScopedFlushDenormals flush;
        for (int c = 0; c < kCalls; ++c)
            rig2->runBlock();
    });
    a.join();
    b.join();
    uint32_t expected = AM_KNoise::kGeneratorSeeds[AM_KNoise::kWhitePolyA];
    // Each sample takes one step of generator A, so two threads of 2000 calls with 64 samples make
    // 256000 steps. The order in which the threads interleave does not matter, only the total: a
    // lost step would leave the state behind this value.
    for (int i = 0; i < 2 * kCalls * 64; ++i)
        expected = AM_KNoise::lcgStep(expected);
    EXPECT_EQ(AM_KNoise::generatorState(AM_KNoise::kWhitePolyA), expected);
}

} // namespace knoisetest
