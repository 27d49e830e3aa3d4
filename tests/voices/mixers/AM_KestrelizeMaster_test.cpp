// The effect-mode master and mixer: stored tables, the lane copy by level and channel mode, the
// version broadcast, and the mixer's pan, additive volume and modulation, mutes and sum.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "voices/mixers/AM_KestrelizeMaster.h"
#include "voices/mixers/AM_KestrelizeMixer.h"
#include "voices/VoiceTestSupport.h"

namespace amkestrelizemastertest {

namespace {

// Runs constant or sine input through the effect-mode master and mixer on an eight-channel bench
// and reads the result back from the same channel buffers. FrameRig holds one of the two modules,
// chosen by its flag; the sound tests set parameters by short key, fill the inputs, run a few
// blocks until the gains have settled and compare samples. Because the modules work in place, the
// inputs have to be written again before each block. The last test puts master and mixer in one
// rig, in that order, so the mixer sums the lanes the master has just written.
constexpr uint32_t kText = 0x604;

// Just one of the two module pointers is set, by the constructor's flag; the other stays null, so
// a test must use the one it asked for.
struct FrameRig {
    explicit FrameRig(bool inMixer) : rig(8) {
        if (inMixer) {
            mixer = new AM_KestrelizeMixer(nullptr, "Mixer: Mixer", 8, 0);
            rig.add(mixer);
        } else {
            master = new AM_KestrelizeMaster(nullptr, "KMas: Master", 0);
            rig.add(master);
        }
        rig.prepare(48000.0f, 0, 4);
    }
    void fill(int inChannel, float inValue) { std::fill_n(rig.channel(inChannel), kBlockSamples, inValue); }
    // Declared ahead of the rig, so it is constructed first and destroyed last and covers the
    // modules' whole life.
    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AM_KestrelizeMaster *master = nullptr;
    AM_KestrelizeMixer *mixer = nullptr;
};

// The 43 rows are 34 shared ones, then the levels In1 to In4 (34 to 37), the channel modes Ch1 to
// Ch4 (38 to 41) and the version (42). The row numbers used further down follow from this order.
TEST(KestrelizeMaster, StoredTable) {
    AM_KestrelizeMaster master(nullptr, "KMas: Master", 0);
    ASSERT_EQ(master.getNumParams(), 43);
    std::vector<voicetest::Row> rows;
    for (int i = 0; i < 34; ++i) {
        const ParamInfo &info = *kestrelMasterRow(i);
        // The first three rows must report flags of 0 whatever the shared row holds; the others
        // keep the shared flags.
        rows.push_back({info.shortName, info.longName, info.type, info.minValue, info.maxValue,
                        info.defaultValue, i < 3 ? 0u : info.flags});
    }
    const std::vector<voicetest::Row> own = {
        {"In1", "Input1", 1, 0, 100, 100, 0},   {"In2", "Input2", 1, 0, 100, 0, 0},
        {"In3", "Input3", 1, 0, 100, 0, 0},     {"In4", "Input4", 1, 0, 100, 0, 0},
        {"Ch1", "Channel1", 0, 0, 3, 0, 0},     {"Ch2", "Channel2", 0, 0, 3, 0, 0},
        {"Ch3", "Channel3", 0, 0, 3, 0, 0},     {"Ch4", "Channel4", 0, 0, 3, 0, 0},
        {"Vers", "Version", 0, 0, 1, 0, 0x180},
    };
    rows.insert(rows.end(), own.begin(), own.end());
    voicetest::expectTable(master, rows);
    // The shared rows are the full master's texts and memories.
    EXPECT_STREQ(rows[3].key, "XY1L");
    EXPECT_EQ(rows[7].type, kText);
    EXPECT_STREQ(rows[33].key, "Rack1");
    // The stored mode is the index into these names, so 0 is stereo and 3 is mono.
    for (int row = 38; row < 42; ++row)
        EXPECT_EQ(voicetest::valueNames(master, row), "stereo|left|right|mono");
    EXPECT_EQ(voicetest::valueNames(master, 42), "2.3|2.5");
    EXPECT_EQ(voicetest::valueNames(master, 34), "");
    EXPECT_EQ(master.getNumChannels(), 8);
    EXPECT_EQ(master.getVersionWord(), 0x20501);
    EXPECT_STREQ(static_cast<const char *>(master.getParamValueAddress(4)), "XY2");
    EXPECT_STREQ(static_cast<const char *>(master.getParamValueAddress(19)), "default");
    // The version row must point at the field inside the texts themselves, not at a copy.
    EXPECT_EQ(master.getParamValueAddress(42), &master.texts().version);
}

// In1 defaults to 100, a gain of 100 x 0.02 = 2, so 0.25 becomes 0.5 and -0.5 becomes -1. In2 to
// In4 default to 0, and their channels must keep the 7.0 written into them.
TEST(KestrelizeMaster, DefaultsDoubleTheInputOnLaneOneAndLeaveTheOthers) {
    FrameRig m(false);
    // Without the refill, the second block would double the first block's output instead of the
    // input.
    for (int block = 0; block < 3; ++block) {
        m.fill(0, 0.25f);
        m.fill(1, -0.5f);
        for (int c = 2; c < 8; ++c)
            m.fill(c, 7.0f);
        m.rig.runBlock();
    }
    // The gain glides from 0 over the first span and then stays at 2.
    for (int s = 0; s < kBlockSamples; ++s) {
        ASSERT_FLOAT_EQ(m.rig.channel(0)[s], 0.5f) << s;
        ASSERT_FLOAT_EQ(m.rig.channel(1)[s], -1.0f) << s;
        for (int c = 2; c < 8; ++c)
            ASSERT_EQ(m.rig.channel(c)[s], 7.0f) << c;
    }
}

// Lane k lies on channels 2(k - 1) and 2(k - 1) + 1. Stereo, left and right use a gain of level x
// 0.02, while mono sums both inputs at level x 0.01: (0.25 + 0.5) x 100 x 0.01 = 0.75.
TEST(KestrelizeMaster, ChannelModesAndLevels) {
    const struct {
        int lane, mode;
        float level, left, right;
    } cases[] = {
        {1, 3, 100, 0.75f, 0.75f}, // mono: (left + right) x In x 0.01
        {2, 1, 50, 0.25f, 0.25f},  // left on both sides at unity
        {3, 2, 50, 0.5f, 0.5f},    // right on both sides
        {4, 0, 25, 0.125f, 0.25f}, // stereo at half level, channels 6 and 7
    };
    for (const auto &c : cases) {
        FrameRig m(false);
        // In1 defaults to 100, so it must be turned off before the host pair can be expected to
        // fall silent.
        if (c.lane != 1)
            m.rig.set(m.master, "In1", 0);
        m.rig.set(m.master, (std::string("In") + std::to_string(c.lane)).c_str(), c.level);
        m.rig.set(m.master, (std::string("Ch") + std::to_string(c.lane)).c_str(), c.mode);
        // The first block carries the glide from 0; the last sample of the second one is read at
        // the settled gain.
        for (int block = 0; block < 2; ++block) {
            m.fill(0, 0.25f);
            m.fill(1, 0.5f);
            m.rig.runBlock();
        }
        const int left = 2 * (c.lane - 1);
        EXPECT_FLOAT_EQ(m.rig.channel(left)[63], c.left) << c.lane;
        EXPECT_FLOAT_EQ(m.rig.channel(left + 1)[63], c.right) << c.lane;
        if (c.lane != 1) { // input 1 at 0 leaves silence on the host pair
            EXPECT_EQ(m.rig.channel(0)[63], 0.0f);
        }
    }
}

// Setting the row sends one message, with 0x20500 for index 1 and 0x20000 for index 0. In the
// other direction the received word is reduced to an index, and 0x20500 is the first value that
// gives 1.
TEST(KestrelizeMaster, VersionRowBroadcastsWithoutTheManagersSwitch) {
    FrameRig m(false);
    m.rig.clearMessages();
    m.rig.set(m.master, "Vers", 1);
    ASSERT_EQ(m.rig.countMessages(AM_Message_PatchVersion), 1);
    EXPECT_EQ(m.rig.messages().back().value, 0x20500);
    m.rig.set(m.master, "Vers", 0);
    EXPECT_EQ(m.rig.messages().back().value, 0x20000);
    m.master->receive(nullptr, AM_Message_PatchVersion, 0x204FF, nullptr);
    EXPECT_EQ(m.master->getVersionWord(), 0);
    m.master->receive(nullptr, AM_Message_PatchVersion, 0x20500, nullptr);
    EXPECT_EQ(m.master->getVersionWord(), 1);
}

TEST(KestrelizeMixer, StoredTable) {
    AM_KestrelizeMixer mixer(nullptr, "Mixer: Mixer", 8, 0);
    std::vector<voicetest::Row> rows;
    static std::vector<std::string> texts; // keeps the keys and names alive for the rows
    texts.clear();
    // The rows keep raw pointers from c_str(), and a short string may hold its characters inside
    // the object, so the vector must not reallocate. The test stores 4 x 12 + 4 x 2 = 56 strings,
    // which fits in 64; raise this when rows are added.
    texts.reserve(64);
    auto text = [&](const std::string &inText) { return texts.emplace_back(inText).c_str(); };
    for (int k = 1; k <= 4; ++k) {
        const std::string n = std::to_string(k);
        rows.push_back({text("Pan" + n), text("Pan" + n), 1, -100, 100, 0, 0xb});
        rows.push_back({text("PanMS" + n), text("Pan Mod Src" + n), 0, 0, 0, 0, 0x10});
        rows.push_back({text("PanMD" + n), text("Pan Mod Dpt" + n), 1, -100, 100, 0, 0xb});
        rows.push_back({text("Vol" + n), text("Volume" + n), 1, 0, 100, 50, 0xb});
        rows.push_back({text("ModSrc" + n), text("Modulation" + n), 0, 0, 0, 0, 0x10});
        rows.push_back({text("ModDpt" + n), text("Mod Depth" + n), 1, -100, 100, 0, 0xb});
    }
    for (int k = 1; k <= 4; ++k)
        rows.push_back({text("MT" + std::to_string(k)), text("Mute" + std::to_string(k)), 0, 0, 1, 0, 0});
    voicetest::expectTable(mixer, rows);
    EXPECT_EQ(mixer.getNumChannels(), 8);
}

// Runs blocks with lane inputs held constant; returns the output pair's last sample.
std::pair<float, float> mixLanes(FrameRig &inM, const float (&inLanes)[8], int inBlocks = 3) {
    for (int b = 0; b < inBlocks; ++b) {
        for (int c = 0; c < 8; ++c)
            inM.fill(c, inLanes[c]);
        inM.rig.runBlock();
    }
    return {inM.rig.channel(0)[63], inM.rig.channel(1)[63]};
}

// At full right the left input moves over to the right output, while the right input stays where
// it is. The position stops at 0.999999, so a trace of about 0.001 of the left input remains on
// the left.
TEST(KestrelizeMixer, PanLimitsAndSums) {
    FrameRig m(true);
    for (int k = 2; k <= 4; ++k)
        m.rig.set(m.mixer, ("MT" + std::to_string(k)).c_str(), 1);
    m.rig.set(m.mixer, "Vol1", 100);
    m.rig.set(m.mixer, "Pan1", 100);
    const auto [l, r] = mixLanes(m, {1, 0, 0, 0, 0, 0, 0, 0});
    // 0.001 up to the float spacing of 0.999999 (1 - 0.999999f is 1.0133e-6).
    EXPECT_NEAR(l, 0.001f, 1e-5);
    // In float the difference is 1.0133e-6 and its root 0.0010066, which is why the check against
    // 0.001 needs the wider tolerance.
    EXPECT_FLOAT_EQ(l, std::sqrt(1.0f - 0.999999f));
    EXPECT_NEAR(r, std::sqrt(0.999999f), 1e-6);
    const auto [l2, r2] = mixLanes(m, {0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_NEAR(l2, 0.0f, 1e-6);
    EXPECT_NEAR(r2, 1.0f, 1e-6);

    m.rig.set(m.mixer, "Pan1", -100);
    const auto [l3, r3] = mixLanes(m, {0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_NEAR(l3, std::sqrt(0.999999f), 1e-6);
    EXPECT_NEAR(r3, std::sqrt(1.0f - 0.999999f), 1e-8); // after a glide from the other side
}

TEST(KestrelizeMixer, VolumeAddsToItsModulation) {
    FrameRig m(true);
    auto *data = static_cast<KestrelizeMixerData *>(m.mixer->getData());
    m.rig.set(m.mixer, "Vol1", 0);
    m.rig.set(m.mixer, "ModDpt1", 100);
    // The source is a control row number written straight into the mixer's data. With volume 0 and
    // depth 100, the 0.3 in row 2 becomes lane 1's whole amplitude.
    data->modSource[0] = 2;
    m.rig.fillRow(2, 0.3f);
    // Lanes 2-4 at the default volume 0.5 each.
    auto [l, r] = mixLanes(m, {1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_NEAR(l, 0.3f + 1.5f, 1e-5);
    EXPECT_NEAR(r, 0.3f + 1.5f, 1e-5);
    // Within a span the amplitude moves to each control value in four steps.
    m.rig.set(m.mixer, "MT2", 1);
    m.rig.set(m.mixer, "MT3", 1);
    m.rig.set(m.mixer, "MT4", 1);
    // Settles lane 1 at 0.3 with the other lanes muted, so the single block below starts from a
    // known amplitude.
    mixLanes(m, {1, 1, 0, 0, 0, 0, 0, 0});
    float *row = m.rig.controlRow(2);
    for (int j = 0; j < kControlValuesPerBlock; ++j)
        row[j] = j % 2 ? 1.0f : 0.0f;
    mixLanes(m, {1, 1, 0, 0, 0, 0, 0, 0}, 1);
    const float *out = m.rig.channel(0);
    // Each control value covers four samples. The first moves 0.3 to 0, giving 0.225 after one
    // step and 0 at sample 3; the second moves 0 to 1, giving 0.5 at sample 5 and 1 at sample 7.
    EXPECT_NEAR(out[0], 0.3f - 0.3f * 0.25f, 1e-5);
    EXPECT_NEAR(out[3], 0.0f, 1e-5);
    EXPECT_NEAR(out[7], 1.0f, 1e-5);
    EXPECT_NEAR(out[5], 0.5f, 1e-5);
}

// Lane 3 sits on channels 4 and 5 and is the only one with input. Channels 2 to 7 must read zero
// after the mix, whether their lane is muted or not.
TEST(KestrelizeMixer, MutedLaneIsClearedAndSilent) {
    FrameRig m(true);
    m.rig.set(m.mixer, "MT3", 1);
    const auto [l, r] = mixLanes(m, {0, 0, 0, 0, 1, 1, 0, 0});
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 0.0f);
    for (int c = 2; c < 8; ++c)
        for (int s = 0; s < kBlockSamples; ++s)
            ASSERT_EQ(m.rig.channel(c)[s], 0.0f) << c;
}

// In1 at 50 is a gain of 1 and Vol1 at 100 is another 1, so the input must come out unchanged and
// on the same sample.
TEST(KestrelizeFrame, MasterThenMixerPassesTheInputAtUnity) {
    bench::ModuleBench rig(8);
    auto *master = new AM_KestrelizeMaster(nullptr, "KMas: Master", 0);
    auto *mixer = new AM_KestrelizeMixer(nullptr, "Mixer: Mixer", 8, 0);
    rig.add(master);
    rig.add(mixer);
    rig.prepare(44100.0f);
    ScopedFlushDenormals flush;
    rig.set(master, "In1", 50);
    rig.set(mixer, "Vol1", 100);
    for (int b = 0; b < 4; ++b) {
        for (int s = 0; s < kBlockSamples; ++s) {
            rig.channel(0)[s] = std::sin(0.1f * float(b * 64 + s));
            rig.channel(1)[s] = 0.5f * std::sin(0.1f * float(b * 64 + s));
        }
        rig.runBlock();
    }
    // Sample 10 of the fourth block is sample 202 of the sine; the three blocks before it let the
    // gains settle.
    const float expected = std::sin(0.1f * float(3 * 64 + 10));
    EXPECT_NEAR(rig.channel(0)[10], expected, 1e-5);
    EXPECT_NEAR(rig.channel(1)[10], 0.5f * expected, 1e-5);
}

} // namespace

} // namespace amkestrelizemastertest
