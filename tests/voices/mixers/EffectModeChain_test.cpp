// The effect-only edition's audio chain: follower and detector read the host input, the master
// spreads it over the lanes and the mixer sums them, with the follower modulating lane 1's volume
// and the detector's pitch its pan; then the same with the MIDI section and its per-voice
// modulators, whose envelope drives lane 1. A saw with noise bursts must give finite output and
// every source within its range.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeFollower.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/modulators/AM_KestrelLFO.h"
#include "voices/mixers/AM_KestrelizeMaster.h"
#include "voices/mixers/AM_KestrelizeMixer.h"
#include "voices/modulators/AM_Midi4FX.h"
#include "voices/modulators/AM_ModMapper.h"
#include "voices/modulators/AM_ModMixer.h"
#include "voices/modulators/AM_MultiStage.h"
#include "voices/modulators/AM_PitchDetector.h"

namespace {

// A saw at 196 Hz at 0.4 with noise bursts at 0.5 every third 100 blocks.
struct SawWithBursts {
    // Kept in the struct and seeded with a constant, so the noise runs on from block to block and
    // repeats on each run of the test.
    std::mt19937 random{3};
    std::uniform_real_distribution<float> noise{-1.0f, 1.0f};
    // Position within the saw's period, from 0 up to 1. It carries over between calls, so the wave
    // has no jump at block borders.
    double phase = 0.0;
    void fill(bench::ModuleBench &ioRig, int inBlock, float inRate) {
        // Blocks 200 to 299, 500 to 599 and so on are bursts.
        const bool burst = (inBlock / 100) % 3 == 2;
        for (int s = 0; s < kBlockSamples; ++s) {
            phase = std::fmod(phase + 196.0 / inRate, 1.0);
            // The saw spans -0.4 to 0.4 and a burst adds up to 0.5 on either side, so the peak
            // stays within 0.9. Random numbers are drawn during bursts only.
            const float x = 0.4f * float(2.0 * phase - 1.0) + (burst ? 0.5f * noise(random) : 0.0f);
            ioRig.channel(0)[s] = x;
            ioRig.channel(1)[s] = x;
        }
    }
};

// Runs four seconds at each sample rate and checks each block as it is made, so a failure names
// the first bad block. Follower and detector are added before the master because the master scales
// channels 0 and 1 in place and would otherwise change what they measure.
TEST(EffectModeChain, SawWithNoiseBurstsStaysFiniteAndInRange) {
    for (const float rate : {44100.0f, 48000.0f}) {
        bench::ModuleBench rig(8);
        auto *follower = new AM_EnvelopeFollower(nullptr, "EF1: EnvFol1", 1);
        auto *detector = new AM_PitchDetector(nullptr, "Pitch: PitchDetector");
        auto *master = new AM_KestrelizeMaster(nullptr, "KMas: Master", 0);
        auto *mixer = new AM_KestrelizeMixer(nullptr, "Mixer: Mixer", 8, 0);
        // The casts give the list one common element type, which the compiler can't deduce from
        // four different pointer types.
        for (AM_AudioObject *m :
             {static_cast<AM_AudioObject *>(follower), static_cast<AM_AudioObject *>(detector),
              static_cast<AM_AudioObject *>(master), static_cast<AM_AudioObject *>(mixer)})
            rig.add(m);
        rig.prepare(rate, 0, 8);
        ScopedFlushDenormals flush;
        // The row numbers are asked from the modules once they are prepared, so the checks don't
        // depend on where the rows happen to lie.
        const int followerRow = static_cast<EnvelopeFollowerData *>(follower->getData())->outputRow;
        const int detectorRow = static_cast<PitchDetectorData *>(detector->getData())->outputRow;
        auto &mix = *static_cast<KestrelizeMixerData *>(mixer->getData());
        // Index 0 is lane 1. Its volume keeps the default and the follower's level is added on top
        // at full depth, while the detector's pitch moves the pan at half depth.
        mix.modSource[0] = followerRow;
        mix.modDepth[0] = 100;
        mix.panSource[0] = detectorRow;
        mix.panDepth[0] = 50;
        rig.set(follower, "FTyp", 1);
        // Lane 2 takes the mono sum at level 50. Both inputs carry the same x, so it receives (x +
        // x) x 50 x 0.01 = x.
        rig.set(master, "In2", 50);
        rig.set(master, "Ch2", 3);

        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        double phase = 0.0;
        // Gives 2756 blocks at 44.1 kHz and 3000 at 48 kHz, enough for several bursts with plain
        // saw in between.
        const int blocks = int(4.0f * rate / kBlockSamples);
        for (int b = 0; b < blocks; ++b) {
            const bool burst = (b / 100) % 3 == 2;
            for (int s = 0; s < kBlockSamples; ++s) {
                phase = std::fmod(phase + 196.0 / rate, 1.0);
                const float x = 0.4f * float(2.0 * phase - 1.0) + (burst ? 0.5f * noise(random) : 0.0f);
                rig.channel(0)[s] = x;
                rig.channel(1)[s] = x;
            }
            rig.runBlock();
            for (int s = 0; s < kBlockSamples; ++s)
                ASSERT_TRUE(std::isfinite(rig.channel(0)[s]) && std::isfinite(rig.channel(1)[s])) << b;
            for (int j = 0; j < kControlValuesPerBlock; ++j) {
                const float level = rig.controlRow(followerRow)[j];
                ASSERT_TRUE(level >= 0.0f && level <= 1.0f) << b;
                const float pitch = rig.controlRow(detectorRow)[j];
                ASSERT_TRUE(std::isfinite(pitch) && pitch >= -1.0f && pitch <= 1.0f) << b;
                // The detector fills four neighbouring rows: the first is the pitch from -1 to 1,
                // the next three run from 0 to 1.
                for (int k = 1; k < 4; ++k) {
                    const float v = rig.controlRow(detectorRow + k)[j];
                    ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "output " << k << " block " << b;
                }
            }
        }
    }
}

// Sends the same notes and audio in two passes that differ only in the key source. With MIDI keys
// the notes must open the envelope; with keys taken from the input the envelope must stay at
// exactly 0, although the notes still arrive.
TEST(EffectModeChain, MidiSectionWithItsModulatorsStaysFiniteAndInRange) {
    ScopedFlushDenormals flush;
    for (const int keySource : {Midi4FXKeySource::kMidi, Midi4FXKeySource::kInputQuantised}) {
        const float rate = 48000.0f;
        bench::ModuleBench rig(8);
        auto *follower = new AM_EnvelopeFollower(nullptr, "EF1: EnvFol1", 1);
        auto *detector = new AM_PitchDetector(nullptr, "Pitch: PitchDetector");
        auto *section = new AM_Midi4FX(nullptr, "Midi: MidiManager", 8, 0);
        auto *master = new AM_KestrelizeMaster(nullptr, "KMas: Master", 0);
        auto *mixer = new AM_KestrelizeMixer(nullptr, "Mixer: Mixer", 8, 0);
        rig.add(follower);
        rig.add(detector);
        rig.add(section);
        // Envelopes, multi-stage and LFO become children of the MIDI section, which runs them per
        // voice; mapper, modulation mixer, master and mixer go into the rig itself, after the
        // section.
        std::vector<AM_AudioObject *> modulators;
        char name[32];
        for (int n = 1; n <= 4; ++n) {
            std::snprintf(name, sizeof name, "ENV%d: Env%d", n, n);
            auto *envelope = new AM_EnvelopeKestrel(nullptr, name);
            envelope->startFromLevel = 1;
            ASSERT_TRUE(section->addAudioChild(envelope));
            modulators.push_back(envelope);
        }
        auto *mseg = new AM_MultiStage(nullptr, "MSEG1: MSEG1");
        auto *lfo = new AM_KestrelLFO(nullptr, "LFO1: Lfo1", 1);
        ASSERT_TRUE(section->addAudioChild(mseg));
        ASSERT_TRUE(section->addAudioChild(lfo));
        auto *mapper = new AM_ModMapper(nullptr, "MMap1: MMap1");
        auto *modMixer = new AM_ModMixer(nullptr, "MMix1: MMix1");
        for (AM_AudioObject *m :
             {static_cast<AM_AudioObject *>(mapper), static_cast<AM_AudioObject *>(modMixer),
              static_cast<AM_AudioObject *>(master), static_cast<AM_AudioObject *>(mixer)})
            ASSERT_TRUE(rig.add(m));
        rig.prepare(rate, 0, 8);
        rig.useAllSources();
        rig.set(section, "KeySrc", float(keySource));

        // The section's outputs lie in neighbouring rows, in the order gate, key follow, velocity
        // and pressure.
        const int sectionRow = section->params()->firstOutput;
        const int envelopeRow = static_cast<EnvelopeData *>(modulators[0]->getData())->outputRow;
        const int msegRow = static_cast<MultiStageData *>(mseg->getData())->outputRow;
        const int lfoRow = static_cast<KestrelLfoData *>(lfo->getData())->outputRow;
        auto &mix = *static_cast<KestrelizeMixerData *>(mixer->getData());
        // With lane 1's own volume at 0, its amplitude comes from the first envelope alone, so the
        // lane is silent until a note opens it.
        mix.modSource[0] = envelopeRow;
        mix.modDepth[0] = 100;
        mix.volume[0] = 0;

        SawWithBursts input;
        const int blocks = int(3.0f * rate / kBlockSamples);
        float envelopePeak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            // Each stretch of 150 blocks starts a note at its block 10 and ends it with velocity 0
            // at block 110. The key rises by one per stretch, so block 160 starts key 49 and block
            // 260 ends that same key.
            if (b % 150 == 10)
                rig.sendEvent(0, 0, float(48 + (b / 150) % 24), 100.0f, 13);
            if (b % 150 == 110)
                rig.sendEvent(0, 0, float(48 + (b / 150) % 24), 0.0f, 40);
            // The value sent here is also the upper bound of the pressure check below; change both
            // together.
            if (b == 700)
                rig.sendEvent(4, -1, 0.8f);
            input.fill(rig, b, rate);
            rig.runBlock();
            for (int s = 0; s < kBlockSamples; ++s)
                ASSERT_TRUE(std::isfinite(rig.channel(0)[s]) && std::isfinite(rig.channel(1)[s])) << b;
            for (int j = 0; j < kControlValuesPerBlock; ++j) {
                const float gate = rig.controlRow(sectionRow)[j];
                const float keyFol = rig.controlRow(sectionRow + 1)[j];
                const float velocity = rig.controlRow(sectionRow + 2)[j];
                const float pressure = rig.controlRow(sectionRow + 3)[j];
                // The gate is a switch, so any value between 0 and 1 is an error, not a ramp.
                ASSERT_TRUE(gate == 0.0f || gate == 1.0f) << b;
                ASSERT_TRUE(std::isfinite(keyFol) && std::fabs(keyFol) <= 1.0f) << b;
                ASSERT_TRUE(velocity >= 0.0f && velocity <= 1.0f) << b;
                ASSERT_TRUE(pressure >= 0.0f && pressure <= 0.8f) << b;
                // The envelope's curves may pass their ends by a little before they settle.
                const float level = rig.controlRow(envelopeRow)[j];
                ASSERT_TRUE(level >= -0.1f && level <= 1.1f) << b << " " << level;
                for (int row : {msegRow, lfoRow}) {
                    const float v = rig.controlRow(row)[j];
                    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << "row " << row << " block " << b;
                }
                // Gathers the highest level over the whole pass, which the closing check compares
                // for the two key sources.
                envelopePeak = std::max(envelopePeak, rig.controlRow(envelopeRow)[j]);
            }
        }
        // MIDI notes open the envelope; with keys from the input nothing starts it.
        if (keySource == Midi4FXKeySource::kMidi)
            EXPECT_GT(envelopePeak, 0.5f);
        else
            EXPECT_EQ(envelopePeak, 0.0f);
    }
}

} // namespace
