// The cut-down synthesizer's voice amplifier: its stored table, equal-power pan gains, the steal
// fade and its report, the silence report, the amplifier's modulation and the two input forms.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/mixers/AM_SimpleVoiceMixer.h"
#include "voices/VoiceTestSupport.h"

namespace amsimplevoicemixertest {

namespace {

using voicetest::Row;

// Drives a single voice of the amplifier by hand: MixerRig places the mixer in a voice circuit,
// fills the control rows it reads and calls its process function with an entry of its own. A test
// sets parameters and rows, sends the voice a start event where it needs one, runs blocks and
// reads channels 0 and 1, while the voice's input arrives on channels 2 and 3. The entry lives as
// long as the rig, so the silence flag raised during a call can be read afterwards through
// finished().
constexpr int kVcaRow = 5, kModRow = 6, kPanRow = 7;

class MixerRig {
  public:
    explicit MixerRig(int inChannels = 2) : voices(new bench::VoiceCircuit(2, 4)), rig(4, voices) {
        mixer = new AM_SimpleVoiceMixer(nullptr, "VMix: VoiceMix", inChannels, 0);
        voices->addAudioChild(mixer);
        rig.prepare(48000.0f, 0, 12);
        // The context refers to an array inside this object, so a MixerRig must stay where it was
        // built and not be copied.
        rig.context().restrictedSources = restricted;
        rig.context().restrictedSourceCount = 2;
        mixer->data()->vca = 1; // selectors hold what the source table gives them
        rig.fillRow(kVcaRow, 1.0f);
        entry.data = mixer->getData();
        entry.object = mixer;
        entry.inputChannel = 2;
        entry.flags = ModuleEntryFlag::kOn;
    }
    void set(const char *inKey, float inValue) { rig.set(mixer, inKey, inValue); }
    SimpleVoiceMixerVoice &voice(int inVoice = 0) {
        return *static_cast<SimpleVoiceMixerVoice *>(mixer->voiceStateOf(inVoice));
    }
    // One block of voice 0 with constant inputs; returns the last output samples.
    std::pair<float, float> runBlock(float inLeft = 1.0f, float inRight = 1.0f,
                                     int inCount = kChunksPerBlock) {
        // One fill of double length clears channels 0 and 1, which relies on the channels lying
        // one after the other in memory.
        std::fill_n(rig.channel(0), 2 * kBlockSamples, 0.0f);
        std::fill_n(rig.channel(2), kBlockSamples, inLeft);
        std::fill_n(rig.channel(3), kBlockSamples, inRight);
        entry.voiceState = mixer->voiceStateOf(0);
        int start = 0, count = inCount;
        // Start and count are passed by address and so need variables of their own. A count below
        // a whole block processes the first chunks only, and the sample returned is the last one
        // of those.
        mixer->getProcessFunction (&rig.context())(&start, &count, &entry, &rig.context());
        const int last = inCount * kChunkSamples - 1;
        return {rig.channel(0)[last], rig.channel(1)[last]};
    }
    bool finished() const { return (entry.flags & ModuleEntryFlag::kVoiceSilent) != 0; }

    ScopedFlushDenormals flush;
    int32_t restricted[2] = {0, kVcaRow};
    // Must stay declared before the rig: members are initialised in this order, and the rig's
    // constructor takes this pointer.
    bench::VoiceCircuit *voices;
    bench::ModuleBench rig;
    AM_SimpleVoiceMixer *mixer;
    ModuleProcessContext entry{};
};

TEST(SimpleVoiceMixer, StoredTable) {
    const std::vector<Row> rows = {
        {"Pan", "Pan", 1, -100, 100, 0, 0xf},          {"Vol", "Volume", 1, 0, 100, 30, 0xf},
        {"Gate", "Gate", 0, 0, 0, 0, 0x10110},         {"VCA", "VCA", 0, 0, 0, 0, 0x500010},
        {"ModSrc", "Modulation", 0, 0, 0, 0, 0x10},    {"ModDpt", "ModDepth", 1, -100, 100, 0, 0xf},
        {"PanSrc", "PanModulation", 0, 0, 0, 0, 0x10}, {"PanDpt", "PanModDepth", 1, -100, 100, 0, 0xf},
        {"AttS", "AttackSmooth", 0, 0, 1, 1, 0x0},
    };
    AM_SimpleVoiceMixer mixer(nullptr, "VMix: VoiceMix", 2, 0);
    voicetest::expectTable(mixer, rows);
    EXPECT_EQ(mixer.getTypeFlags() & 0x40010, 0x40010);
    // The channel count given at construction picks the process function, two for the stereo form
    // and one for the mono form.
    EXPECT_EQ(mixer.getProcessFunction(nullptr), &AM_SimpleVoiceMixer::processStereo);
    AM_SimpleVoiceMixer mono(nullptr, "VMix: VoiceMix", 1, 0);
    EXPECT_EQ(mono.getProcessFunction(nullptr), &AM_SimpleVoiceMixer::process);
}

// With p = pan / 100 the gains are sqrt((1 - p) / 2) on the left and sqrt((1 + p) / 2) on the
// right, times volume / 100. Pan 50 gives sqrt(0.25) and sqrt(0.75), whose squares add up to 1.
TEST(SimpleVoiceMixer, EqualPowerPanAndVolume) {
    struct Case {
        float pan, volume, left, right;
    };
    const Case cases[] = {
        {0, 30, std::sqrt(0.5f) * 0.3f, std::sqrt(0.5f) * 0.3f},
        {-100, 100, 1.0f, 0.0f},
        {100, 50, 0.0f, 0.5f},
        {50, 100, std::sqrt(0.25f), std::sqrt(0.75f)},
    };
    for (const Case &c : cases) {
        MixerRig mix;
        mix.set("Pan", c.pan);
        mix.set("Vol", c.volume);
        mix.rig.voiceEvent(0, VoiceEvent::kStart);
        const auto first = mix.runBlock();
        const auto [left, right] = mix.runBlock();
        EXPECT_NEAR(left, c.left, 1e-6f) << c.pan;
        EXPECT_NEAR(right, c.right, 1e-6f) << c.pan;
        EXPECT_NEAR(first.first, c.left, 1e-6f) << "gains reach their targets within the first span";
        EXPECT_FALSE(mix.finished());
        EXPECT_EQ(mix.rig.channel(2)[10], 0.0f); // the input is cleared
    }
    EXPECT_NEAR(std::sqrt(0.5f) * 0.3f, 0.212f, 0.0005f);
}

// The fade is counted in chunks, not in calls, so 32 calls of one chunk and 8 calls of four must
// end alike. With four at a time the level is seen above zero at 28 and at zero by 32.
TEST(SimpleVoiceMixer, StealFadesOverThirtyOneUnits) {
    for (int chunks : {1, 4}) {
        MixerRig mix;
        mix.rig.voiceEvent(0, VoiceEvent::kStart);
        mix.runBlock();
        mix.rig.voiceEvent(0, VoiceEvent::kSteal);
        int units = 0;
        float last = 1.0f;
        // The limit of 100 ends the loop if the voice never reports silence; the count check after
        // it then fails.
        while (!mix.finished() && units < 100) {
            mix.rig.fillRow(kVcaRow, 1.0f);
            last = mix.runBlock(1.0f, 1.0f, chunks).first;
            units += chunks;
            if (units >= 31)
                EXPECT_NEAR(last, 0.0f, 1e-6f) << units;
            else
                EXPECT_GT(last, 0.0f) << units;
        }
        EXPECT_EQ(units, 32) << chunks;
    }
}

TEST(SimpleVoiceMixer, RowWithoutLiveSourceFinishesTheVoice) {
    MixerRig mix;
    mix.rig.voiceEvent(0, VoiceEvent::kStart);
    // The row still holds 1.0, but a mark of 0 means that no source is live behind it, and that
    // alone must finish the voice.
    mix.rig.setRowMark(kVcaRow, 0);
    mix.runBlock();
    EXPECT_TRUE(mix.finished());

    MixerRig none; // no VCA source at all
    none.mixer->data()->vca = 0;
    none.runBlock();
    EXPECT_TRUE(none.finished());
    EXPECT_EQ(none.rig.channel(0)[63], 0.0f);
}

// The modulation scales the VCA value: 0.8 x (1 - 0.5 x 1) = 0.4.
TEST(SimpleVoiceMixer, AmplifierFollowsVcaAndModulation) {
    MixerRig mix;
    mix.mixer->data()->modSource = kModRow;
    mix.set("ModDpt", -50);
    mix.rig.fillRow(kModRow, 1.0f);
    mix.rig.fillRow(kVcaRow, 0.8f);
    mix.rig.voiceEvent(0, VoiceEvent::kStart);
    mix.runBlock();
    // The amplifier reaches each control value's target in four samples.
    EXPECT_NEAR(mix.voice().amplifier, 0.4f, 1e-6f);
    const float gain = std::sqrt(0.5f) * 0.3f;
    // At sample 3 the amplifier is already at 0.4, while the pan gains have made only 4 of their
    // 64 steps.
    EXPECT_NEAR(mix.rig.channel(0)[3], 0.4f * 1.0f * gain * 4 / 64, 1e-6f);
}

// Both rigs get the same settings, so each difference comes from the channel count. At sample 0
// the amplifier has made one of its four steps, hence the 0.25 in both checks; only the stereo
// form multiplies it by a gain that is still at 1/64 of its ramp.
TEST(SimpleVoiceMixer, StereoIgnoresPanModulationAndAttackSmoothing) {
    MixerRig stereo(2), mono(1);
    for (MixerRig *mix : {&stereo, &mono}) {
        mix->mixer->data()->panSource = kPanRow;
        mix->set("PanDpt", 100);
        mix->set("AttS", 0);
        mix->rig.fillRow(kPanRow, -1.0f);
        mix->rig.voiceEvent(0, VoiceEvent::kStart);
    }
    const auto s = stereo.runBlock(1.0f, 0.5f);
    EXPECT_NEAR(stereo.rig.channel(0)[0], 0.25f * std::sqrt(0.5f) * 0.3f / 64, 1e-7f); // gains ramp from 0
    EXPECT_NEAR(s.first, std::sqrt(0.5f) * 0.3f, 1e-6f);
    EXPECT_NEAR(s.second, 0.5f * std::sqrt(0.5f) * 0.3f, 1e-6f);
    EXPECT_EQ(stereo.rig.channel(3)[5], 0.0f);

    // The mono form pans hard left from its pan source and jumps to its gains.
    const auto m = mono.runBlock(1.0f, 0.0f);
    EXPECT_NEAR(mono.rig.channel(0)[0], 0.25f * 0.3f, 1e-6f);
    EXPECT_NEAR(m.first, 0.3f, 1e-6f);
    EXPECT_NEAR(m.second, 0.0f, 1e-6f);
}

} // namespace

} // namespace amsimplevoicemixertest
