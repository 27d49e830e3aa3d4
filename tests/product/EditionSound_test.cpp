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
