// The default patch's tail at a low sample rate dies away as it does at 48 kHz: a delay line whose
// shortest delay rounds onto its write position replays the whole line seconds later instead.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"

namespace ratetails {

constexpr int kPhrase[] = {60, 64, 67, 72, 76, 72, 67, 64, 60, 64, 67, 72, 76, 79, 84};

// The demo phrase (eighth notes at 120 beats per minute, each held for 90 % of its step), then the
// level in dBFS of the left channel from one second to 1.2 s after the last step.
double tailLevel(const char *inEdition, double inRate) {
    auto man = productrig::makeEdition(productrig::code(inEdition), inRate);
    productrig::render(*man, 512, 256);
    const int step = int(0.25 * inRate), held = int(0.9 * 0.25 * inRate), block = 441;
    for (int key : kPhrase) {
        man->receiveEvent(AM_EventType::kNote, 0, float(key), 100.0f, 0);
        productrig::render(*man, held, block);
        man->receiveEvent(AM_EventType::kNote, 0, float(key), 0.0f, 0);
        productrig::render(*man, step - held, block);
    }
    const productrig::Stereo tail = productrig::render(*man, int(1.2 * inRate), block);
    const double level = productrig::rms(tail.left, size_t(inRate), tail.left.size());
    return 20.0 * std::log10(level + 1e-12);
}

TEST(RateTails, DefaultPatchTailAtLowRatesFollowsFortyEightKilohertz) {
    const double reference = tailLevel("QXT2", 48000.0);
    // The reverb tail a second on sits some 20 dB under the phrase; a replay sat 25 dB above it.
    EXPECT_LT(reference, -55.0);
    for (double rate : {11025.0, 16000.0, 22050.0}) {
        const double level = tailLevel("QXT2", rate);
        EXPECT_LT(level, reference + 6.0) << rate << " Hz: " << level << " dBFS against " << reference;
    }
}

} // namespace ratetails
