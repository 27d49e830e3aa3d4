// The effect-only edition's audio chain without its MIDI section: follower and detector read the
// host input, the master spreads it over the lanes and the mixer sums them, with the follower
// modulating lane 1's volume and the detector's pitch its pan. A saw with noise bursts must give
// finite output and every source within its range.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/AM_EnvelopeFollower.h"
#include "voices/AM_KestrelizeMaster.h"
#include "voices/AM_KestrelizeMixer.h"
#include "voices/AM_PitchDetector.h"

namespace {

TEST(EffectModeChain, SawWithNoiseBurstsStaysFiniteAndInRange) {
    // Both common rates are run with a new rig, so no filter or detector state carries over from
    // one to the other.
    for (const float rate : {44100.0f, 48000.0f}) {
        bench::ModuleBench rig(8);
        auto *follower = new AM_EnvelopeFollower(nullptr, "EF1: EnvFol1", 1);
        auto *detector = new AM_PitchDetector(nullptr, "Pitch: PitchDetector");
        auto *master = new AM_KestrelizeMaster(nullptr, "KMas: Master", 0);
        auto *mixer = new AM_KestrelizeMixer(nullptr, "Mixer: Mixer", 8, 0);
        for (AM_AudioObject *m :
             {static_cast<AM_AudioObject *>(follower), static_cast<AM_AudioObject *>(detector),
              static_cast<AM_AudioObject *>(master), static_cast<AM_AudioObject *>(mixer)})
            rig.add(m);
        rig.prepare(rate, 0, 8);
        // Stays in force until the end of this rate's pass, so decaying tails do not slow the
        // blocks with denormal numbers.
        ScopedFlushDenormals flush;
        // The row numbers are read from the modules after prepare and only then entered as the
        // mixer's sources. Index 0 in the mixer's arrays is lane 1.
        const int followerRow = static_cast<EnvelopeFollowerData *>(follower->getData())->outputRow;
        const int detectorRow = static_cast<PitchDetectorData *>(detector->getData())->outputRow;
        auto &mix = *static_cast<KestrelizeMixerData *>(mixer->getData());
        mix.modSource[0] = followerRow;
        mix.modDepth[0] = 100;
        mix.panSource[0] = detectorRow;
        mix.panDepth[0] = 50;
        rig.set(follower, "FTyp", 1);
        rig.set(master, "In2", 50);
        rig.set(master, "Ch2", 3);

        // A fixed seed makes each run use the same noise, so a failing block number can be
        // reproduced.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        double phase = 0.0;
        const int blocks = int(4.0f * rate / kBlockSamples);
        for (int b = 0; b < blocks; ++b) {
            // Blocks 200 to 299 of every 300 carry noise, which gives the follower and detector
            // both steady tone and sudden onsets.
            const bool burst = (b / 100) % 3 == 2;
            for (int s = 0; s < kBlockSamples; ++s) {
                phase = std::fmod(phase + 196.0 / rate, 1.0);
                // The saw spans -0.4 to 0.4 and a burst adds up to 0.5, so the input stays within
                // 0.9 of zero.
                const float x = 0.4f * float(2.0 * phase - 1.0) + (burst ? 0.5f * noise(random) : 0.0f);
                // Input and output share channels 0 and 1, so both must be refilled before each
                // block or the chain would process its own last result.
                rig.channel(0)[s] = x;
                rig.channel(1)[s] = x;
            }
            rig.runBlock();
            for (int s = 0; s < kBlockSamples; ++s)
                ASSERT_TRUE(std::isfinite(rig.channel(0)[s]) && std::isfinite(rig.channel(1)[s])) << b;
            for (int j = 0; j < kControlValuesPerBlock; ++j) {
                const float level = rig.controlRow(followerRow)[j];
                ASSERT_TRUE(level >= 0.0f && level <= 1.0f) << b;
                // The first detector output may go negative, down to -1; the three rows after it
                // are held to 0 to 1.
                const float pitch = rig.controlRow(detectorRow)[j];
                ASSERT_TRUE(std::isfinite(pitch) && pitch >= -1.0f && pitch <= 1.0f) << b;
                for (int k = 1; k < 4; ++k) {
                    const float v = rig.controlRow(detectorRow + k)[j];
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "output " << k << " block " << b;
                }
            }
        }
    }
}

} // namespace
