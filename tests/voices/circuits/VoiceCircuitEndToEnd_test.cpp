// The voice circuit with real voice modules: an envelope shapes a test tone through the voice mixer
// and copy into the main bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace voicecircuitendtoendtest {

namespace {

// A steady 1.0 on both channels of its pair, per voice.
class TestTone : public AM_AudioObject {
  public:
    TestTone() : AM_AudioObject(nullptr, "Osc1: Tone") {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 2, 0, 0);
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    // Start and count are in chunks of 16 samples. Just that span is written: start 1 and count 2
    // fill samples 16 to 47 of each channel.
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        for (int c = 0; c < 2; ++c)
            std::fill_n(inContext->audioPool + (inEntry->outputChannel + c) * kBlockSamples + 16 * *inStart,
                        16 * *inCount, 1.0f);
    }
};

// The complete chain on a bench. The voice count of 16 given to the circuit is repeated as the
// loop bound in voicesIn(), so change both together.
struct SynthRig {
    // Declared first, so it is in force before the bench is built and until after the bench is
    // destroyed.
    ScopedFlushDenormals flush;
    bench::ModuleBench bench{14};
    AM_VoiceCircuitKestrel *circuit;
    AM_EnvelopeKestrel *envelope;

    SynthRig() {
        circuit = new AM_VoiceCircuitKestrel(nullptr, "VCC: VoiceCircuit", 16, 1, 8, 6);
        bench.add(circuit);
        envelope = new AM_EnvelopeKestrel(nullptr, "ENV1: Env1");
        auto *mixer = new AM_KestrelVoiceMixer(nullptr, "VCA1: VoiceMix", 1, 0);
        circuit->addAudioChild(envelope);
        circuit->addAudioChild(new TestTone);
        circuit->addAudioChild(mixer);
        // The copy is given the mixer itself, so the mixer has to be created before it.
        circuit->addAudioChild(new AM_KestrelVoiceCopy(nullptr, "postA1: Voice post Amp", mixer));
        bench.prepare(44100.0f);
        bench.useAllSources();
        bench.runBlock();
    }
    // The main bus's left channel of one block.
    float blockPeak() {
        // Clearing the bus first makes the peak come from this block alone, not from samples an
        // earlier block left there.
        std::fill_n(bench.channel(0), kBlockSamples, 0.0f);
        bench.runBlock();
        float peak = 0.0f;
        for (int s = 0; s < kBlockSamples; ++s)
            peak = std::max(peak, std::fabs(bench.channel(0)[s]));
        return peak;
    }
    // The tests tell three states apart: 0 for an ended voice, 1 for a playing one, 2 for one that
    // is being stolen.
    int voicesIn(int inState) {
        int n = 0;
        for (int v = 0; v < 16; ++v)
            n += circuit->voice(v).state == inState;
        return n;
    }
};

// The constant tone makes the bus level follow the envelope directly, so rising block peaks are
// the attack itself.
TEST(VoiceCircuitEndToEnd, ANoteFollowsTheEnvelopeAndTheVoiceEndsAfterItsRelease) {
    SynthRig rig;
    rig.bench.set(rig.envelope, "Atk", 20);
    EXPECT_EQ(rig.blockPeak(), 0.0f);
    rig.bench.sendEvent(0, 0, 60.0f, 127.0f);
    std::vector<float> attack;
    for (int b = 0; b < 40; ++b)
        attack.push_back(rig.blockPeak());
    EXPECT_GT(attack[1], 0.0f);
    EXPECT_LT(attack[1], attack[20]);
    // Covers blocks 0 to 19. Equal neighbours pass, so the strict comparison of blocks 1 and 20
    // above is what proves a real rise.
    EXPECT_TRUE(std::is_sorted(attack.begin(), attack.begin() + 20));
    EXPECT_EQ(rig.voicesIn(1), 1);

    rig.bench.sendEvent(0, 0, 60.0f, 0.0f);
    int blocks = 0;
    // Gives up after 44100 * 20 / 64 = 13781 blocks, about 20 seconds of sound, so a voice that
    // never ends fails the next check instead of hanging the test.
    while (rig.voicesIn(0) < 16 && blocks < 44100 * 20 / 64) {
        rig.blockPeak();
        ++blocks;
    }
    EXPECT_EQ(rig.voicesIn(0), 16) << "the voice ends after its release";
    EXPECT_EQ(rig.blockPeak(), 0.0f);
    EXPECT_EQ(rig.bench.countMessages(AM_Message_FirstVoiceStarted) >= 1, true);
    EXPECT_EQ(rig.bench.countMessages(AM_Message_LastVoiceStopped), 1);
}

TEST(VoiceCircuitEndToEnd, WithManyVoicesTheSeventeenthNoteSteals) {
    SynthRig rig;
    rig.bench.set(rig.circuit, "Voices", 2);
    // Lets the new voice setting take effect before the notes arrive.
    rig.bench.runBlock();
    for (int k = 0; k < 16; ++k)
        rig.bench.sendEvent(0, 0, float(48 + k), 100.0f);
    rig.bench.runBlocks(4);
    EXPECT_EQ(rig.voicesIn(1), 16);
    rig.bench.sendEvent(0, 0, 72.0f, 100.0f);
    rig.bench.runBlock();
    // One block after the extra note exactly one voice is in the stolen state. The new key is
    // looked for ten blocks later, when the handover is done.
    EXPECT_EQ(rig.voicesIn(2), 1);
    rig.bench.runBlocks(10);
    int found = 0;
    // Key 72 lies outside the chord's keys 48 to 63, so a match can only be the new note.
    for (int v = 0; v < 16; ++v)
        found += rig.circuit->voice(v).key == 72 && rig.circuit->voice(v).state == 1;
    EXPECT_EQ(found, 1);
}

} // namespace

} // namespace voicecircuitendtoendtest
