// The wavetable oscillator's single-wave forms: pitch against the note formula, aliasing of the
// band-limited saw, the equal-power gains and their ramps, the voice start, PWM against a
// pulse's series, hard sync with its four-sample blend, spans, and a voice without a table.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/AM_AudioThreadLog.h"
#include "sources/CurveOscPlayRig.h"
#include "sources/CurveOscPlayer.h"
#include "support/LogCapture.h"

using namespace playtest;

namespace {

const ModuleProcessFn kSingleForms[] = {&CurveOsc::processSingleFree, &CurveOsc::processSingle};

// The sync/PWM form set up to sound like a plain wave: PWM at half a cycle gives the fundamental.
void soundSynced(PlayRig &ioRig) {
    ioRig.data().PwmOn = 1;
    ioRig.data().Phse = 50.0f;
}

// The reader increment the forms use for a pitch (shared cubic, 23 fraction bits).
uint32_t incrementFor(PlayRig &ioRig, float inPitch) {
    return CurveOscPlayer::readerIncrement(CurveOscPlayer::cubicFrequency(inPitch),
                                           ioRig.bench.context().inverseSampleRate);
}
double actualFrequency(PlayRig &ioRig, float inPitch) {
    return static_cast<double>(incrementFor(ioRig, inPitch)) / 134217728.0 * ioRig.rate();
}

// The 23-bit phase offset of a Phase value: q = Phase / 200 kept within [0.001, 0.999] by
// (|q - 0.001| + 1 - |q - 0.999|) / 2, as fraction bits of 1 + q.
uint32_t offsetFor(float inPhase) {
    const float q = inPhase * 0.005f;
    return CurveOscPlayer::fractionBits(((std::fabs(q - 0.001f) + 1.0f) - std::fabs(q - 0.999f)) * 0.5f);
}

// The reader as the voice rendering describes it, for checks of single samples.
float readAt(const float *inTable, uint32_t inPhase) {
    const uint32_t i = (inPhase >> 16) & 2047u;
    const float r = static_cast<float>((inPhase >> 10) & 63u) / 64.0f;
    return inTable[2 * i] + r * (inTable[2 * i + 2] - inTable[2 * i]);
}

struct PitchCase {
    float key, tune, detune;
};
const PitchCase kPitchCases[] = {{0.0f, 0.0f, 0.0f},  {0.25f, 0.0f, 0.0f},   {0.5f, 0.0f, 0.0f},
                                 {0.0f, 12.0f, 0.0f}, {0.25f, -12.0f, 0.0f}, {0.0f, 0.0f, 50.0f}};

} // namespace

TEST(CurveOscSingle, PitchFollowsTheNoteFormula) {
    for (ModuleProcessFn form : kSingleForms)
        for (const PitchCase &c : kPitchCases) {
            PlayRig rig;
            rig.useSine();
            if (form == &CurveOsc::processSingle)
                soundSynced(rig);
            rig.setKey(c.key);
            rig.data().Tune = c.tune;
            rig.data().Dtun = c.detune;
            const Output out = rig.play(form, rig.blocksFor(10.0));
            const double pitch = 76.0 + c.tune + 64.0 * c.key + c.detune * 0.01;
            const double measured = crossingFrequency(out.left, rig.rate(), 4800);
            EXPECT_LT(std::fabs(cents(measured, noteFrequency(pitch))), 0.4)
                << "form " << (form == &CurveOsc::processSingle) << " pitch " << pitch << " measured "
                << measured;
        }
    EXPECT_NEAR(noteFrequency(76.0), 164.81, 0.005); // the worked value
}

// The default GeoMorph saw: every component besides the harmonics lies 90 dB below the
// fundamental (4-term Blackman-Harris over 2^16 samples, +-16 bins around each harmonic left out).
namespace {
double worstSpur(const std::vector<float> &inSignal, double inFrequency, double inRate) {
    constexpr int kBits = 16;
    const auto power = powerSpectrum(inSignal, inSignal.size() - (size_t(1) << kBits), kBits);
    const double binHz = inRate / double(1 << kBits);
    const double f1 = inFrequency / binHz;
    double fundamental = 0.0;
    for (long k = long(f1) - 4; k <= long(f1) + 5; ++k)
        fundamental = std::max(fundamental, power[size_t(k)]);
    double worst = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        const double h = std::round(double(k) / f1);
        if (std::fabs(double(k) - h * f1) <= 16.0)
            continue;
        worst = std::max(worst, power[k]);
    }
    return 10.0 * std::log10(worst / fundamental);
}
// Linear interpolation between 2048 table points leaves an image of harmonic h at (2048 - h) f,
// which folds to a non-harmonic frequency unless f divides the rate; its level against the
// fundamental is (1/h) (sin(pi h / 2048) / (pi (2048 - h) / 2048))^2, with the soft renderer's taper.
// The loudest image of the band-limited saw, in dB.
double interpolationImage(double inFrequency, double inRate, int inRenderer) {
    const double increment = inFrequency / inRate;
    const int g = std::clamp(static_cast<int>(0.5 / increment), 1, 1023);
    const int j = (g + 1) / 2 + 1;
    double worst = 0.0, k = 1.0;
    for (int h = 1; h <= g; ++h) {
        double level = 1.0 / h;
        if (inRenderer == 0 && h >= j) {
            k -= 1.0 / j;
            level *= k * k;
        }
        const double x = std::numbers::pi * h / 2048.0;
        const double image = std::sin(x) / (std::numbers::pi - x);
        worst = std::max(worst, level * image * image);
    }
    return 20.0 * std::log10(worst);
}
} // namespace

// Every other component lies at least 90 dB below the fundamental, except where the reader's own
// interpolation images (above) are louder: at 100 Hz they reach about -83 dB.
TEST(CurveOscSingle, BandLimitedSawHasNoSpursAbove90dB) {
    for (float rate : {48000.0f, 44100.0f})
        for (double hz : {100.0, 1000.0, 5000.0, 10000.0})
            for (int renderer : {0, 1}) {
                PlayRig rig(rate);
                rig.data().Rend = renderer;
                rig.setPitch(69.0 + 12.0 * std::log2(hz / 110.0));
                const float pitch = 76.0f + rig.data().Tune + 64.0f * rig.bench.controlRow(kKeyRow)[0];
                const Output out = rig.play(&CurveOsc::processSingleFree, (1 << 16) / kBlockSamples + 40);
                const double f = actualFrequency(rig, pitch);
                const double bound = std::max(-90.0, interpolationImage(f, rate, renderer) + 1.0);
                EXPECT_LT(worstSpur(out.left, f, rate), bound)
                    << rate << " Hz rate, " << hz << " Hz, renderer " << renderer;
                if (hz >= 1000.0) {
                    EXPECT_EQ(bound, -90.0);
                }
            }
}

TEST(CurveOscSingle, NaiveSawFailsTheSpurTest) {
    PlayRig rig;
    rig.setPitch(69.0 + 12.0 * std::log2(5000.0 / 110.0));
    const float pitch = 76.0f + rig.data().Tune + 64.0f * rig.bench.controlRow(kKeyRow)[0];
    rig.play(&CurveOsc::processSingleFree, 1);
    rig.writeTable([](int i) { return static_cast<float>(i) / 1024.0f - 1.0f; });
    const Output out = rig.play(&CurveOsc::processSingleFree, (1 << 16) / kBlockSamples + 40);
    EXPECT_GT(worstSpur(out.left, actualFrequency(rig, pitch), rig.rate()), -60.0);
}

// --- gains -------------------------------------------------------------------------------------

namespace {
// A voice started with the table then held at 1 (output = input + gain, or - gain in the
// sync/PWM form, which outputs the negated second reader).
PlayRig &dcVoice(PlayRig &ioRig, ModuleProcessFn inForm) {
    ioRig.play(inForm, 1);
    ioRig.writeTable([](int) { return 1.0f; });
    ioRig.play(inForm, 1);
    return ioRig;
}
} // namespace

TEST(CurveOscSingle, EqualPowerPan) {
    for (ModuleProcessFn form : kSingleForms)
        for (float volume : {100.0f, 150.0f})
            for (float pan : {-100.0f, -50.0f, 0.0f, 70.0f}) {
                PlayRig rig;
                rig.data().Vol = volume;
                rig.data().Pan = pan;
                dcVoice(rig, form);
                const Output out = rig.play(form, 1);
                const double v = volume / 100.0;
                for (size_t n = 0; n < out.left.size(); ++n)
                    ASSERT_NEAR(double(out.left[n]) * out.left[n] + double(out.right[n]) * out.right[n],
                                v * v, 2e-6)
                        << pan;
                const bool free = form == &CurveOsc::processSingleFree;
                if (pan == -100.0f) {
                    if (free)
                        EXPECT_EQ(out.right.back(), 0.0f);
                    else
                        EXPECT_NEAR(std::fabs(out.right.back()), std::sqrt(0.001) * v, 1e-6);
                }
                if (pan == 70.0f) { // p = 0.85
                    EXPECT_NEAR(std::fabs(out.right.back()), std::sqrt(0.85) * v, 1e-6);
                }
            }
}

TEST(CurveOscSingle, GainRampsEndOnTheTargetsForSpansOfOneToFourChunks) {
    for (ModuleProcessFn form : kSingleForms)
        for (int span = 1; span <= 4; ++span) {
            PlayRig rig;
            dcVoice(rig, form);
            const float before = std::sqrt(0.5f);
            rig.data().Vol = 50.0f;
            Output ramp;
            rig.call(form, 0, span, &ramp);
            const float target = std::sqrt(0.5f) * 0.5f;
            const bool free = form == &CurveOsc::processSingleFree;
            // The free form outputs before each step, the sync/PWM form after it (and 3 samples late).
            if (!free)
                EXPECT_NEAR(std::fabs(ramp.left.back()), target, 1e-6) << span;
            else
                EXPECT_NEAR(ramp.left.front(), before, 1e-6) << span;
            Output after;
            rig.call(form, 0, span, &after);
            for (float x : after.left)
                ASSERT_NEAR(std::fabs(x), target, 1e-6) << span;
        }
}

TEST(CurveOscSingle, SilentStartPassesTheInputAndStaysPending) {
    for (ModuleProcessFn form : kSingleForms)
        for (bool zoneSilent : {false, true}) {
            PlayRig rig;
            rig.setInput(0.25f, -0.5f);
            if (zoneSilent)
                rig.data().KVsc.keyLevels = 0; // every key level 0
            else
                rig.data().Vol = 0.0f;
            const CurveOscVoice before = rig.voice();
            const Output out = rig.play(form, 3);
            for (size_t n = 0; n < out.left.size(); ++n) {
                ASSERT_EQ(out.left[n], 0.25f);
                ASSERT_EQ(out.right[n], -0.5f);
            }
            EXPECT_EQ(rig.voice().renderRequest, 1);
            EXPECT_EQ(rig.voice().tablePhase[0], before.tablePhase[0]);
            rig.data().Vol = 100.0f;
            rig.data().KVsc = kCurveOscDefaultZones;
            rig.play(form, 1);
            EXPECT_EQ(rig.voice().renderRequest, 0);
        }
}

// --- voice start -------------------------------------------------------------------------------

TEST(CurveOscSingle, FreeVoiceStartHoldsTheFirstSample) {
    PlayRig rig;
    rig.data().RePhs = 1;
    rig.setInput(0.25f, 0.25f);
    const Output out = rig.play(&CurveOsc::processSingleFree, 1);
    const uint32_t offset = offsetFor(0.0f); // Phase 0 is clamped to 0.001
    const uint32_t start = (CurveOscPlayer::kQuarterCycle + 16u * offset) & CurveOscPlayer::kReaderMask;
    const uint32_t m = ((rig.voice().tablePhase[0] - start) & CurveOscPlayer::kReaderMask) / 64u;
    EXPECT_EQ(m, incrementFor(rig, 76.0f));
    EXPECT_EQ(out.left[0], 0.25f);
    EXPECT_EQ(out.right[0], 0.25f);
    const float gain = std::sqrt(0.5f);
    EXPECT_FLOAT_EQ(out.left[1], 0.25f + gain * readAt(rig.voice().WaveTables, start + m));
    EXPECT_FLOAT_EQ(out.left[2], 0.25f + gain * readAt(rig.voice().WaveTables, start + 2 * m));
}

TEST(CurveOscSingle, ResetPhasePutsTheReadersAroundAQuarterCycle) {
    PlayRig rig;
    rig.data().RePhs = 1;
    rig.data().Phse = 30.0f; // offset 0.15 cycle
    soundSynced(rig);
    rig.data().Phse = 30.0f;
    rig.voice().masterPhase[0] = 12345;
    rig.play(&CurveOsc::processSingle, 1);
    const uint32_t offset = offsetFor(30.0f);
    const uint32_t moved = 64u * incrementFor(rig, 76.0f);
    const CurveOscVoice &v = rig.voice();
    EXPECT_EQ(v.tablePhase[0],
              (CurveOscPlayer::kQuarterCycle + 16u * offset + moved) & CurveOscPlayer::kReaderMask);
    EXPECT_EQ(v.tablePhase[4],
              (CurveOscPlayer::kQuarterCycle - 16u * offset + moved) & CurveOscPlayer::kReaderMask);
    EXPECT_EQ(v.masterPhase[0], 0u); // sync is off: the master stays where the start put it
}

// --- PWM ---------------------------------------------------------------------------------------

TEST(CurveOscSingle, PwmFollowsThePulseSeries) {
    for (float phase : {50.0f, 25.0f, 10.0f, 80.0f}) {
        PlayRig rig;
        soundSynced(rig);
        rig.data().Phse = phase;
        rig.setPitch(57.0); // 55 Hz: every harmonic below 8 stays untapered
        const Output out = rig.play(&CurveOsc::processSingle, rig.blocksFor(1.2));
        const double f = actualFrequency(rig, 57.0f);
        const size_t first = 4800, count = 48000;
        const double a1 = amplitudeAt(out.left, first, count, f, rig.rate());
        const double s1 = std::fabs(std::sin(std::numbers::pi * phase / 100.0));
        for (int h = 2; h <= 8; ++h) {
            const double expected = std::fabs(std::sin(std::numbers::pi * h * phase / 100.0)) / h / s1;
            EXPECT_NEAR(amplitudeAt(out.left, first, count, h * f, rig.rate()) / a1, expected, 0.01)
                << "Phase " << phase << " harmonic " << h;
        }
    }
}

TEST(CurveOscSingle, PwmAtTheEndsOfThePhaseRange) {
    double fundamental[3], peak[3];
    const float phases[3] = {50.0f, 0.0f, 100.0f};
    for (int i = 0; i < 3; ++i) {
        PlayRig rig;
        soundSynced(rig);
        rig.data().Phse = phases[i];
        rig.setPitch(57.0);
        const Output out = rig.play(&CurveOsc::processSingle, rig.blocksFor(1.2));
        fundamental[i] = amplitudeAt(out.left, 4800, 48000, actualFrequency(rig, 57.0f), rig.rate());
        peak[i] = 0.0;
        for (size_t n = 64; n < out.left.size(); ++n)
            peak[i] = std::max(peak[i], std::fabs(double(out.left[n])));
    }
    // Phase 0: readers 0.002 cycles apart, the fundamental at sin(0.002 pi) of the square's.
    EXPECT_NEAR(fundamental[1] / fundamental[0], std::sin(0.002 * std::numbers::pi), 3e-4);
    EXPECT_LT(peak[2], 1e-3); // a whole cycle apart: nothing
}

// --- sync ----------------------------------------------------------------------------------------

// A ramp table (value = phase) makes every stretch between restarts a straight line, so each
// restart shows as a jump that the four samples around it cross in steps of 0.2, 0.4, 0.6, 0.8.
TEST(CurveOscSingle, SyncRestartsOncePerMasterCycleWithAFourSampleBlend) {
    PlayRig rig;
    rig.data().RePhs = 1;
    rig.data().SncOn = 1;
    rig.data().Phse = 60.0f;    // the second reader runs 0.4 .. 0.9 of a cycle
    rig.data().SncSc = kModRow; // sync shift -12: the reader at half the master's frequency
    rig.data().SncDt = -12.0f;
    rig.bench.fillRow(kModRow, 1.0f);
    rig.play(&CurveOsc::processSingle, 1);
    rig.writeTable([](int i) { return static_cast<float>(i) / 2048.0f; });
    const CurveOscVoice startState = rig.voice();
    const Output out = rig.play(&CurveOsc::processSingle, 200);

    // Where the master wraps, sample by sample from its state after the first block.
    const uint32_t masterStep = CurveOscPlayer::masterIncrement(CurveOscPlayer::cubicFrequency(76.0f),
                                                                rig.bench.context().inverseSampleRate);
    std::vector<size_t> restarts;
    uint32_t master = startState.masterPhase[0];
    for (size_t n = 0; n < out.left.size(); ++n) {
        master += masterStep;
        if (master > CurveOscPlayer::kMasterWrap) {
            master -= CurveOscPlayer::kMasterWrap;
            restarts.push_back(n);
        }
    }
    ASSERT_GT(restarts.size(), 40u);
    const double gain = std::sqrt(0.5);
    const double slope = -gain * static_cast<double>(incrementFor(rig, 64.0f)) / 134217728.0;
    size_t checked = 0;
    for (size_t r = 1; r + 1 < restarts.size(); ++r) {
        const size_t n = restarts[r];
        // Lines through the samples before the blend and after it.
        auto before = [&](size_t m) { return out.left[n - 1] + slope * (double(m) - double(n - 1)); };
        auto after = [&](size_t m) { return out.left[n + 4] + slope * (double(m) - double(n + 4)); };
        // Between restarts: the negated table at the second reader, one reader step per sample.
        for (size_t m = restarts[r - 1] + 5; m + 1 < n; ++m)
            ASSERT_NEAR(double(out.left[m + 1]) - out.left[m], slope, 2e-5) << m;
        for (int i = 0; i < 4; ++i) {
            const size_t m = n + size_t(i);
            const double w = (out.left[m] - before(m)) / (after(m) - before(m));
            EXPECT_NEAR(w, 0.2 * (i + 1), 2e-3) << "restart at " << n << " sample " << i;
        }
        ++checked;
    }
    EXPECT_GT(checked, 40u);
}

TEST(CurveOscSingle, SyncKeepsTheMastersFundamental) {
    PlayRig rig;
    rig.data().SncOn = 1;
    rig.data().Sync = 7.0f;
    rig.setPitch(60.0);
    const Output out = rig.play(&CurveOsc::processSingle, rig.blocksFor(1.2));
    const double master = actualFrequency(rig, 60.0f) * 8388608.0 / 8388607.0;
    const size_t first = 4800, count = 48000;
    const double atMaster = amplitudeAt(out.left, first, count, master, rig.rate());
    const double atReader = amplitudeAt(out.left, first, count, noteFrequency(67.0), rig.rate());
    EXPECT_GT(atMaster, 0.05);
    EXPECT_LT(atReader, 0.01 * atMaster);
    // Every component sits on the master's harmonics.
    const double peak = peakFrequency(out.left, first, count, master, 2.0, rig.rate());
    EXPECT_LT(std::fabs(cents(peak, master)), 1.0);
}

// --- spans and a missing table -----------------------------------------------------------------

TEST(CurveOscSingle, SpansOfOneTwoAndFourChunksAreBitIdentical) {
    for (ModuleProcessFn form : kSingleForms) {
        Output outputs[3];
        int i = 0;
        for (int span : {1, 2, 4}) {
            PlayRig rig;
            rig.data().SncOn = form == &CurveOsc::processSingle;
            rig.data().Sync = 5.0f;
            rig.data().Phse = 20.0f;
            rig.data().Prec = 9.0f;
            rig.data().FX1Tp = 4; // re-renders every interval
            rig.data().SFX1 = 30.0f;
            rig.setPitch(70.0);
            outputs[i++] = rig.play(form, 200, span);
        }
        EXPECT_EQ(outputs[0].left, outputs[1].left);
        EXPECT_EQ(outputs[0].left, outputs[2].left);
        EXPECT_EQ(outputs[0].right, outputs[2].right);
    }
}

TEST(CurveOscSingle, MissingTablePassesTheInputAndSaysSoOnce) {
    for (ModuleProcessFn form : kSingleForms) {
        AM_AudioThreadLog::flush();
        LogCapture log;
        PlayRig rig;
        rig.voice().WaveTables = nullptr;
        rig.setInput(0.5f, -0.25f);
        const CurveOscVoice before = rig.voice();
        const Output out = rig.play(form, 250, 1); // 1,000 calls
        for (size_t n = 0; n < out.left.size(); ++n) {
            ASSERT_EQ(out.left[n], 0.5f);
            ASSERT_EQ(out.right[n], -0.25f);
        }
        EXPECT_EQ(rig.voice().renderRequest, before.renderRequest);
        EXPECT_EQ(rig.voice().tablePhase[0], before.tablePhase[0]);
        EXPECT_EQ(rig.voice().gainLeft[0], before.gainLeft[0]);
        EXPECT_EQ(rig.voice().zoneGainValue, before.zoneGainValue);
        AM_AudioThreadLog::flush();
        int lines = 0;
        for (const std::string &entry : log.entries())
            lines += entry.find("myData->WaveTables is NULL") != std::string::npos;
        EXPECT_EQ(lines, 1);
    }
}
