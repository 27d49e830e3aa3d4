// What the instrument editions play, against outside oracles: MIDI note 69 is 440 Hz.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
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

// The offline renderer's demo phrase: fifteen eighth notes at 120 beats per minute, each held for
// nine tenths of its step, then half a second of the release and the reverb.
constexpr int kPhrase[] = {60, 64, 67, 72, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79, 84};

// The RMS level in dB of the whole phrase played at one velocity, both channels.
double phraseLevel(const char *inEdition, float inVelocity) {
    auto man = productrig::makeEdition(productrig::code(inEdition), kRate);
    productrig::render(*man, 1024, 256);
    const int step = kRate / 4, held = step * 9 / 10;
    double sum = 0.0;
    size_t count = 0;
    auto add = [&](const productrig::Stereo &inOut) {
        for (const std::vector<float> *channel : {&inOut.left, &inOut.right})
            for (float s : *channel)
                sum += double(s) * s;
        count += 2 * inOut.left.size();
    };
    for (int key : kPhrase) {
        man->receiveEvent(AM_EventType::kNote, 0, float(key), inVelocity, 0);
        add(productrig::render(*man, held, 256));
        man->receiveEvent(AM_EventType::kNote, 0, float(key), 0.0f, 0);
        add(productrig::render(*man, step - held, 256));
    }
    add(productrig::render(*man, kRate / 2, 256));
    return 10.0 * std::log10(sum / double(count));
}

class DefaultPatchPlaying : public ::testing::TestWithParam<const char *> {};

// A player's first touch: a soft phrase plays clearly softer than a hard one. The amplitude
// envelope scales by 0.98 v / 127 + 0.02, so velocity 30 sits 12.0 dB below 127; every later stage
// of both default patches (oscillator level, open filter, voice mixer, chorus, reverb) is linear,
// so the phrase keeps that ratio to within a fraction of a decibel: 1 dB either way allows for
// that and would still catch a curve that is missing or applied twice.
TEST_P(DefaultPatchPlaying, AnswersVelocityWithTwelveDecibelsFrom30To127) {
    const double hard = phraseLevel(GetParam(), 127.0f), soft = phraseLevel(GetParam(), 30.0f);
    EXPECT_NEAR(hard - soft, 12.0, 1.0) << "velocity 127: " << hard << " dB, velocity 30: " << soft << " dB";
}

INSTANTIATE_TEST_SUITE_P(Instruments, DefaultPatchPlaying, ::testing::Values("QXT2", "QXT3"));

// Switching between the instruments does not jump in level: the phrase at velocity 100 sounds
// within 3 dB in both default patches.
TEST(DefaultPatchPlaying, InstrumentsPlayThePhraseWithinThreeDecibelsOfEachOther) {
    const double full = phraseLevel("QXT2", 100.0f), cutDown = phraseLevel("QXT3", 100.0f);
    EXPECT_NEAR(full, cutDown, 3.0) << "QXT2 " << full << " dB, QXT3 " << cutDown << " dB";
}

} // namespace editionsound
