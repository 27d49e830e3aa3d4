// What the instrument editions play, against outside oracles: MIDI note 69 is 440 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioModulesFrame/AM_MidiEvent.h"
#include "ProductRig.h"

namespace {

constexpr int kRate = 48000;

// Magnitude of the Hann-windowed signal at one frequency (a single DFT bin at any frequency).
double magnitudeAt(const std::vector<float> &inSignal, double inFrequency) {
    const size_t n = inSignal.size();
    double re = 0.0, im = 0.0;
    const double step = 2.0 * M_PI * inFrequency / kRate;
    for (size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
        re += window * inSignal[i] * std::cos(step * double(i));
        im -= window * inSignal[i] * std::sin(step * double(i));
    }
    return std::hypot(re, im);
}

// The strongest frequency between 50 Hz and 4 kHz: a coarse scan, then a fine one around its peak.
double strongestFrequency(const std::vector<float> &inSignal) {
    double best = 0.0, bestMagnitude = -1.0;
    for (double f = 50.0; f <= 4000.0; f += 5.0) {
        const double m = magnitudeAt(inSignal, f);
        if (m > bestMagnitude)
            bestMagnitude = m, best = f;
    }
    const double centre = best;
    for (double f = centre - 5.0; f <= centre + 5.0; f += 0.05) {
        const double m = magnitudeAt(inSignal, f);
        if (m > bestMagnitude)
            bestMagnitude = m, best = f;
    }
    return best;
}

class InstrumentPitch : public ::testing::TestWithParam<const char *> {};

} // namespace

// A note-scale slip of two octaves would show as 110 Hz or 1760 Hz.
TEST_P(InstrumentPitch, Note69PlaysAt440Hz) {
    auto man = productrig::makeEdition(productrig::code(GetParam()), kRate);
    ASSERT_GT(man->getNumModules(), 2);
    productrig::render(*man, 1024, 256);
    man->receiveEvent(AM_EventType::kNote, 0, 69.0f, 100.0f, 0);
    const productrig::Stereo out = productrig::render(*man, kRate * 3 / 2, 256);
    ASSERT_TRUE(productrig::allFinite(out.left));
    // One second of the held note, after its attack.
    const std::vector<float> held(out.left.begin() + kRate / 2, out.left.end());
    ASSERT_GT(productrig::rms(held), 1e-4);
    EXPECT_NEAR(strongestFrequency(held), 440.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Editions, InstrumentPitch, ::testing::Values("QXT2", "QXT3"));

namespace editionsound {

// The RMS level in dB of the held part of notes played at one velocity.
double heldLevel(const char *inEdition, float inVelocity, std::initializer_list<float> inKeys) {
    auto man = productrig::makeEdition(productrig::code(inEdition), kRate);
    productrig::render(*man, 1024, 256);
    for (float key : inKeys)
        man->receiveEvent(AM_EventType::kNote, 0, key, inVelocity, 0);
    const productrig::Stereo out = productrig::render(*man, kRate, 256);
    const double left = productrig::rms(out.left, kRate / 4), right = productrig::rms(out.right, kRate / 4);
    return 10.0 * std::log10(0.5 * (left * left + right * right));
}

class DefaultPatchPlaying : public ::testing::TestWithParam<const char *> {};

// A player's first touch: a soft key plays clearly softer than a hard one.
TEST_P(DefaultPatchPlaying, AnswersVelocityWithAboutTwelveDecibels) {
    const double hard = heldLevel(GetParam(), 127.0f, {60.0f}), soft = heldLevel(GetParam(), 30.0f, {60.0f});
    EXPECT_NEAR(hard - soft, 12.0, 3.0) << "velocity 127: " << hard << " dB, velocity 30: " << soft << " dB";
}

INSTANTIATE_TEST_SUITE_P(Instruments, DefaultPatchPlaying, ::testing::Values("QXT2", "QXT3"));

// Switching between the instruments does not jump in level: a chord at one velocity sounds
// within 3 dB in both default patches.
TEST(DefaultPatchPlaying, InstrumentsPlayWithinThreeDecibelsOfEachOther) {
    const double full = heldLevel("QXT2", 100.0f, {48.0f, 60.0f, 64.0f, 67.0f});
    const double cutDown = heldLevel("QXT3", 100.0f, {48.0f, 60.0f, 64.0f, 67.0f});
    EXPECT_NEAR(full, cutDown, 3.0) << "QXT2 " << full << " dB, QXT3 " << cutDown << " dB";
}

} // namespace editionsound
