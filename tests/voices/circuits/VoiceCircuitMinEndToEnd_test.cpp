// The cut-down synthesizer's voice chain with real modules: envelope, LFO, a test tone and the
// simple voice mixer inside the minimal circuit, sixteen voices that each end after their release.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/modulators/AM_EnvelopeKestrel.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/mixers/AM_SimpleVoiceMixer.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"

namespace voicecircuitminendtoendtest {

namespace {

// A steady 1.0 on both channels of its pair, per voice.
class TestTone : public AM_AudioObject {
  public:
    TestTone() : AM_AudioObject(nullptr, "OSC1: Tone") {
        setup(AM_Type_AudioModule | AM_Type_PerVoice, 0, 2, 0, 0);
    }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    // Start and count are in chunks of 16 samples, so a call for part of a block leaves the rest
    // of the channel untouched.
    static void process(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                        AM_RenderContext *inContext) {
        for (int c = 0; c < 2; ++c)
            std::fill_n(inContext->audioPool + (inEntry->outputChannel + c) * kBlockSamples + 16 * *inStart,
                        16 * *inCount, 1.0f);
    }
};

// Holds the reduced circuit and its modules. The order of setup matters to the tests: the
// edition's limits come first, then the children, then prepare(), and the last block lets the
// voice setting take effect.
struct CutDownRig {
    // Being the first member, it is in force while the bench and the modules are built and
    // outlives the bench.
    ScopedFlushDenormals flush;
    bench::ModuleBench bench{4};
    AM_VoiceCircuitMin *circuit;
    AM_EnvelopeKestrel *envelope;

    CutDownRig() {
        circuit = new AM_VoiceCircuitMin(nullptr, "VCC: VoiceCircuit", 16, 1, 2, 2);
        circuit->disableArpeggiator();
        circuit->disableStackVoices(true);
        circuit->limitModes();
        bench.add(circuit);
        envelope = new AM_EnvelopeKestrel(nullptr, "ENV1: Env1");
        circuit->addAudioChild(envelope);
        circuit->addAudioChild(new AM_Lfo(nullptr, "LFO1: Lfo1", true, false));
        circuit->addAudioChild(new TestTone);
        circuit->addAudioChild(new AM_SimpleVoiceMixer(nullptr, "VMix: VoiceMix", 2, 0));
        bench.prepare(48000.0f);
        bench.useAllSources();
        bench.set(circuit, "Voices", 2); // many: all sixteen voices
        bench.runBlock();
    }
    // Takes the larger peak of the two channels, so silence means that both are silent.
    float blockPeak() {
        bench.runBlock();
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < kBlockSamples; ++s)
                peak = std::max(peak, std::fabs(bench.channel(c)[s]));
        return peak;
    }
    // Counts by the voice's playing field; any value other than 0 counts as one voice.
    int playing() {
        int n = 0;
        for (int v = 0; v < 16; ++v)
            n += circuit->voice(v).playing != 0;
        return n;
    }
};

// The voices are released singly, so a release that ends the wrong number of voices shows up at
// the key where it happens.
TEST(VoiceCircuitMinEndToEnd, SixteenVoicesEachEndAfterTheirRelease) {
    CutDownRig rig;
    EXPECT_EQ(rig.circuit->scheduler().polyphony, 16);
    EXPECT_EQ(rig.blockPeak(), 0.0f);
    for (int k = 0; k < 16; ++k)
        rig.bench.sendEvent(0, 0, float(48 + k), 100.0f);
    float held = 0.0f;
    // 200 blocks of 64 samples are 12800 samples, about 0.27 seconds at 48000. Just the last
    // block's peak is kept, so the attack doesn't count.
    for (int b = 0; b < 200; ++b)
        held = rig.blockPeak();
    EXPECT_EQ(rig.playing(), 16);
    // 16 * 0.212 is about 3.4, while one voice alone stays far below 1.0, so passing needs several
    // voices summed.
    EXPECT_GT(held, 1.0f); // sixteen voices at 0.212 each at the sustain level
    EXPECT_TRUE(std::isfinite(held));

    // Release them one after another: each voice ends after its own release.
    for (int k = 0; k < 16; ++k) {
        rig.bench.sendEvent(0, 0, float(48 + k), 0.0f);
        int blocks = 0;
        // After release k, 15 - k voices should remain: 15 after the first, 0 after the last. The
        // limit of 15000 blocks, 20 seconds, keeps a stuck voice from hanging the test.
        while (rig.playing() > 15 - k && blocks < 48000 * 20 / 64) {
            rig.blockPeak();
            ++blocks;
        }
        EXPECT_EQ(rig.playing(), 15 - k) << k;
        EXPECT_GT(blocks, 2) << "the release takes its time";
    }
    EXPECT_EQ(rig.blockPeak(), 0.0f);
    // The sixteen notes overlap, so the circuit goes from silent to sounding once and back once,
    // however many voices start and stop in between.
    EXPECT_EQ(rig.bench.countMessages(AM_Message_FirstVoiceStarted), 1);
    EXPECT_EQ(rig.bench.countMessages(AM_Message_LastVoiceStopped), 1);
}

} // namespace

} // namespace voicecircuitminendtoendtest
