// The channel mixer: stored table, the five pan laws against their gain table, power of the pan
// laws, the dry path, gain ramps that end on their target, and in-place processing.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/mixers/AM_KChannelMixer.h"
#include "voices/VoiceTestSupport.h"

namespace {

constexpr int kSide = 2; // the side-chain pair at channels 2 and 3; input and output at 0 and 1

class ChannelRig {
  public:
    explicit ChannelRig(int inChannels = 2) : rig(4) {
        mixer = new AM_KChannelMixer(nullptr, "Mix1: ChannelMix1", inChannels);
        mixer->setSideChain(kSide);
        rig.add(mixer);
        rig.prepare(48000.0f);
    }
    void set(const char *inKey, float inValue) { rig.set(mixer, inKey, inValue); }
    void fill(float inL, float inR, float inSideL, float inSideR) {
        std::fill_n(rig.channel(0), kBlockSamples, inL);
        std::fill_n(rig.channel(1), kBlockSamples, inR);
        std::fill_n(rig.channel(kSide), kBlockSamples, inSideL);
        std::fill_n(rig.channel(kSide + 1), kBlockSamples, inSideR);
    }
    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AM_KChannelMixer *mixer;
};

TEST(ChannelMixer, StoredTable) {
    AM_KChannelMixer mixer(nullptr, "Mix1: ChannelMix1", 2);
    voicetest::expectTable(mixer, {
                                      {"Pan", "Pan", 1, -100, 100, 0, 0xf},
                                      {"Mix", "Mix", 1, 0, 100, 50, 0xf},
                                      {"PnMd", "Pan Mode", 0, 0, 4, 0, 0x4},
                                      {"PnMD", "PanMod Depth", 1, -100, 100, 0, 0xf},
                                      {"PnMS", "PanMod Source", 0, 0, 0, 0, 0x14},
                                  });
    EXPECT_EQ(voicetest::valueNames(mixer, 2), "Bal L-R|Pan L-R|Bal R-L|Pan R-L|Pan Mono");
    EXPECT_EQ(voicetest::valueNames(mixer, 0), "");
    EXPECT_EQ(mixer.getTypeFlags() & 0x40050, 0x40050);
}

// The gain table of the five laws, with L = clamp(1 - p), R = clamp(1 + p).
struct LawGains {
    double lToLeft, lToRight, rToLeft, rToRight;
};
LawGains lawTable(int inMode, double inPan) {
    const double l = std::clamp(1.0 - inPan, 0.0, 1.0), r = std::clamp(1.0 + inPan, 0.0, 1.0);
    switch (inMode) {
    case 0:
        return {std::sqrt(l), 0, 0, std::sqrt(r)};
    case 1:
        return {std::sqrt(l), std::sqrt(1 - l), std::sqrt(1 - r), std::sqrt(r)};
    case 2:
        return {0, std::sqrt(r), std::sqrt(l), 0};
    case 3:
        return {std::sqrt(1 - r), std::sqrt(r), std::sqrt(l), std::sqrt(1 - l)};
    default:
        return {std::sqrt(l), std::sqrt(r), std::sqrt(l), std::sqrt(r)};
    }
}

TEST(ChannelMixer, PanLawsFollowTheGainTable) {
    for (int mode = 0; mode < 5; ++mode)
        for (float pan : {-100.0f, -70.0f, -25.0f, 0.0f, 40.0f, 100.0f}) {
            // Each side channel alone, full mix: the outputs are that channel's two gains.
            double measured[2][2];
            for (int side = 0; side < 2; ++side) {
                ChannelRig c;
                c.set("Mix", 100);
                c.set("PnMd", float(mode));
                c.set("Pan", pan);
                c.fill(0.0f, 0.0f, side == 0 ? 1.0f : 0.0f, side == 1 ? 1.0f : 0.0f);
                c.rig.runBlock();
                measured[side][0] = c.rig.channel(0)[63];
                measured[side][1] = c.rig.channel(1)[63];
            }
            const LawGains g = lawTable(mode, pan / 100.0);
            EXPECT_NEAR(measured[0][0], g.lToLeft, 1e-6) << mode << " " << pan;
            EXPECT_NEAR(measured[0][1], g.lToRight, 1e-6) << mode << " " << pan;
            EXPECT_NEAR(measured[1][0], g.rToLeft, 1e-6) << mode << " " << pan;
            EXPECT_NEAR(measured[1][1], g.rToRight, 1e-6) << mode << " " << pan;
            if (mode == 1 || mode == 3) { // the pan laws keep each side channel's power
                EXPECT_NEAR(measured[0][0] * measured[0][0] + measured[0][1] * measured[0][1], 1.0, 1e-5);
                EXPECT_NEAR(measured[1][0] * measured[1][0] + measured[1][1] * measured[1][1], 1.0, 1e-5);
            }
        }
}

TEST(ChannelMixer, NamedEdgeCases) {
    { // Mix 0: the input pair passes whatever the law
        ChannelRig c;
        c.set("Mix", 0);
        c.set("PnMd", 4);
        c.fill(0.3f, -0.6f, 1.0f, 1.0f);
        c.rig.runBlock();
        c.fill(0.3f, -0.6f, 1.0f, 1.0f);
        c.rig.runBlock();
        EXPECT_FLOAT_EQ(c.rig.channel(0)[10], 0.3f);
        EXPECT_FLOAT_EQ(c.rig.channel(1)[10], -0.6f);
    }
    { // Mix 100, "Bal L-R", Pan -100: only the side's left reaches the left output
        ChannelRig c;
        c.set("Mix", 100);
        c.set("Pan", -100);
        c.fill(0.5f, 0.5f, 0.7f, 0.9f);
        c.rig.runBlock();
        EXPECT_FLOAT_EQ(c.rig.channel(0)[63], 0.7f);
        EXPECT_FLOAT_EQ(c.rig.channel(1)[63], 0.0f);
    }
    { // "Pan L-R" at +100: both side channels to the right at full gain
        ChannelRig c;
        c.set("Mix", 100);
        c.set("PnMd", 1);
        c.set("Pan", 100);
        c.fill(0.0f, 0.0f, 0.25f, 0.5f);
        c.rig.runBlock();
        EXPECT_FLOAT_EQ(c.rig.channel(0)[63], 0.0f);
        EXPECT_FLOAT_EQ(c.rig.channel(1)[63], 0.75f);
    }
    { // a channel count other than 2 leaves the channels untouched
        ChannelRig c(1);
        c.fill(0.25f, 0.5f, 1.0f, 1.0f);
        c.rig.runBlock();
        EXPECT_EQ(c.rig.channel(0)[5], 0.25f);
        EXPECT_EQ(c.rig.channel(1)[5], 0.5f);
    }
}

TEST(ChannelMixer, PanStepRampsLinearlyAcrossOneSpan) {
    ChannelRig c;
    c.set("Mix", 100);
    c.set("Pan", -100);
    c.fill(0.0f, 0.0f, 1.0f, 0.0f);
    c.rig.runBlock();
    c.set("Pan", 100);
    for (int count : {4, 2, 1}) {
        c.set("Pan", c.rig.getParameter(c.rig.paramIndex(c.mixer, "Pan")) > 0 ? -100.0f : 100.0f);
        c.fill(0.0f, 0.0f, 1.0f, 0.0f);
        const float before = c.mixer->getVoiceState()
                                 ? static_cast<ChannelMixerVoice *>(c.mixer->getVoiceState())->sideLToLeft
                                 : 0;
        c.rig.runBlock(0, count);
        const float after = static_cast<ChannelMixerVoice *>(c.mixer->getVoiceState())->sideLToLeft;
        const int n = 16 * count;
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(c.rig.channel(0)[i], before + float(i + 1) * (after - before) / float(n), 1e-6) << i;
        EXPECT_EQ(c.rig.channel(0)[n - 1], after); // ends on the target itself
    }
}

// One plain modulation source; the test writes its row.
class PanSource : public AM_AudioObject {
  public:
    PanSource() : AM_AudioObject(nullptr, "PSrc: PanSource") { setup(AM_Type_ModSource, 0, 0, 1, 1); }
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 0; }
};

TEST(ChannelMixer, PanModulationReadsTheSpansLastValue) {
    for (int count : {4, 1}) {
        ScopedFlushDenormals flush;
        bench::ModuleBench rig(4);
        auto *source = new PanSource;
        auto *mixer = new AM_KChannelMixer(nullptr, "Mix1: ChannelMix1", 2);
        mixer->setSideChain(kSide);
        rig.add(source);
        rig.add(mixer);
        rig.prepare(48000.0f);
        const int row = source->getFirstModSlot();
        rig.set(mixer, "Mix", 100);
        rig.set(mixer, "PnMD", 100);
        rig.set(mixer, "PnMS", float(row));
        // -1 everywhere but the span's last control position, where +1 pans hard right.
        std::fill_n(rig.controlRow(row), kControlValuesPerBlock, -1.0f);
        rig.controlRow(row)[4 * count - 1] = 1.0f;
        std::fill_n(rig.channel(kSide), kBlockSamples, 1.0f);
        rig.runBlock(0, count);
        EXPECT_EQ(rig.channel(0)[16 * count - 1], 0.0f) << count; // "Bal L-R" at +1: side L silent
    }
}

TEST(ChannelMixer, InPlaceWithTheSideChainOnTheInput) {
    ChannelRig c;
    c.mixer->setSideChain(0); // side chain and input are the same pair
    c.set("Mix", 50);
    c.set("PnMd", 1);
    c.fill(0.4f, 0.8f, 0.0f, 0.0f);
    c.rig.runBlock();
    c.fill(0.4f, 0.8f, 0.0f, 0.0f);
    c.rig.runBlock();
    // Centre "Pan L-R": straight through at half mix plus half dry.
    EXPECT_NEAR(c.rig.channel(0)[20], 0.4f, 1e-6);
    EXPECT_NEAR(c.rig.channel(1)[20], 0.8f, 1e-6);
}

} // namespace
