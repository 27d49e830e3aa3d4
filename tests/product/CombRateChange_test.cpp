// The comb filter's delay lines follow the host's rate: a rate set after init sizes them on the
// set-up thread (the audio manager's rate step), and a reset on the audio thread only reuses them.

#include <gtest/gtest.h>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "ProductRig.h"
#include "filters/comb/AM_KestrelCombFrame.h"
#include "support/AudioThreadGuard.h"

namespace combratechange {

const KestrelCombVoice &firstVoice(AM_AudioObject &inComb) {
    return *static_cast<const KestrelCombVoice *>(inComb.getVoiceState());
}

TEST(CombRateChange, ARateSetAfterInitGivesTheLinesOfThatRateWithoutAllocatingOnTheAudioThread) {
    struct Case {
        double rate;
        int32_t quarter;
    };
    for (const Case c : {Case{192000.0, 8192}, Case{96000.0, 4096}, Case{44100.0, 2048}}) {
        // As hosts start: init, then the rate (here after a first one of 48 kHz), then resume.
        auto man = productrig::makeEdition(AM_Edition::kKestrel2, 48000.0);
        AM_AudioObject *comb = man->getModuleByName("Comb1");
        ASSERT_NE(comb, nullptr);
        ASSERT_NE(comb->getVoiceState(), nullptr);
        man->setSampleRate(c.rate);
        man->reset();
        const KestrelCombVoice &voice = firstVoice(*comb);
        EXPECT_EQ(voice.quarterLength, c.quarter) << c.rate;
        EXPECT_EQ(voice.line[3].buffer, voice.lineBuffer + 3 * c.quarter) << c.rate;
        EXPECT_EQ(voice.line[3].mask, uint32_t(c.quarter - 1)) << c.rate;
        EXPECT_EQ(voice.line[3].maxDelay, float(c.quarter - 3)) << c.rate;
        // The comb switched back on inside a block: a reset on the audio thread.
        rtguard::Session session;
        {
            rtguard::AudioThreadScope audioThread;
            comb->reset(man->getRenderContext());
        }
        const rtguard::Counts counts = session.take();
        EXPECT_TRUE(counts.clean()) << c.rate << ": " << counts.describe();
        EXPECT_EQ(firstVoice(*comb).quarterLength, c.quarter) << c.rate;
    }
}

} // namespace combratechange
