// The master: stored table, the text block, the returns and the master level, and the version
// switch in both directions.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "platform/FloatingPointMode.h"
#include "support/ModuleBench.h"
#include "support/TestProductAudioMan.h"
#include "voices/mixers/AM_KestrelMaster.h"
#include "voices/VoiceTestSupport.h"

namespace amkestrelmastertest {

namespace {

// Type word shared by the table's text rows. Their maximum column is a size in bytes:
// TextBlockBehindItsRows measures 256 for row 7.
constexpr uint32_t kText = 0x604;

// Channels 0 and 1 carry the main pair, 2 and 3 the first return, 4 and 5 the second. The master
// is added before prepare, and tests set rows only after that.
class MasterRig {
  public:
    // Without an audio manager only the master's own version word can be checked; the tests that
    // look at the plugin info pass one in.
    explicit MasterRig(AM_AudioMan *inAudioMan = nullptr) : rig(8) {
        master = new AM_KestrelMaster(inAudioMan, "KMas: Master", 0);
        rig.add(master);
        rig.prepare(48000.0f);
    }
    void set(const char *inKey, float inValue) { rig.set(master, inKey, inValue); }
    // A run scales the main pair in place and clears the returns, so call this again before each
    // block that needs fresh input.
    void fill(float inMain, float inReturn1, float inReturn2) {
        for (int c = 0; c < 2; ++c) {
            std::fill_n(rig.channel(c), kBlockSamples, inMain);
            std::fill_n(rig.channel(2 + c), kBlockSamples, inReturn1);
            std::fill_n(rig.channel(4 + c), kBlockSamples, inReturn2);
        }
    }
    // Declared ahead of the bench, so it is constructed before it and destroyed after it.
    ScopedFlushDenormals flush;
    bench::ModuleBench rig;
    AM_KestrelMaster *master;
};

TEST(Master, StoredTable) {
    AM_KestrelMaster master(nullptr, "KMas: Master", 0);
    // A row's position here is the index the other calls use: "Mast" is row 2, the labels start at
    // 3, the pane numbers at 20, and "Vers" is row 34, the last.
    std::vector<voicetest::Row> rows = {
        {"Ret1", "Return1", 1, 0, 100, 0, 0xb},
        {"Ret2", "Return2", 1, 0, 100, 0, 0xb},
        {"Mast", "Master", 1, 0, 100, 100, 0xb},
        {"XY1L", "XY1 Label", kText, 0, 32, 0, 0x8000080},
        {"XY2L", "XY2 Label", kText, 0, 32, 0, 0x8000080},
        {"XY3L", "XY3 Label", kText, 0, 32, 0, 0x8000080},
        {"XY4L", "XY4 Label", kText, 0, 32, 0, 0x8000080},
        {"XY1T", "XY1 Text", kText, 0, 256, 0, 0x8000080},
        {"XY2T", "XY2 Text", kText, 0, 256, 0, 0x8000080},
        {"XY3T", "XY3 Text", kText, 0, 256, 0, 0x8000080},
        {"XY4T", "XY4 Text", kText, 0, 256, 0, 0x8000080},
        {"OSC1", "Oscillator1", kText, 0, 32, 0, 0x8000000},
        {"OSC2", "Oscillator2", kText, 0, 32, 0, 0x8000000},
        {"OSC3", "Oscillator3", kText, 0, 32, 0, 0x8000000},
        {"OSC4", "Oscillator4", kText, 0, 32, 0, 0x8000000},
        {"MSEG1", "MSEG1", kText, 0, 32, 0, 0x8000000},
        {"MSEG2", "MSEG2", kText, 0, 32, 0, 0x8000000},
        {"MSEG3", "MSEG3", kText, 0, 32, 0, 0x8000000},
        {"MSEG4", "MSEG4", kText, 0, 32, 0, 0x8000000},
        {"Rev1", "Rev1", kText, 0, 32, 0, 0x8000000},
        {"Pn0", "TopPaneMem", 0, 0, 31, 0, 0x100},
        {"Pn1", "BottomPaneMem", 0, 0, 31, 0, 0x100},
        {"Pn2", "MSEGPaneMem", 0, 0, 31, 0, 0x100},
        {"Pn3", "FXPaneMem", 0, 0, 31, 0, 0x0},
        {"Pn4", "OSC1PaneMem", 0, 0, 31, 0, 0x0},
        {"Pn5", "OSC2PaneMem", 0, 0, 31, 0, 0x0},
        {"Pn6", "OSC3PaneMem", 0, 0, 31, 0, 0x0},
        {"Pn7", "OSC4PaneMem", 0, 0, 31, 0, 0x0},
        {"Pn8", "VCF1PaneMem", 0, 0, 31, 0, 0x0},
        {"Pn9", "VCF2PaneMem", 0, 0, 31, 0, 0x0},
        {"Pn10", "VCF3PaneMem", 0, 0, 31, 0, 0x0},
        {"Pn11", "VCF4PaneMem", 0, 0, 31, 0, 0x0},
        {"Rack0", "MainRackMem", kText, 0, 256, 32, 0x8000000},
        {"Rack1", "ModRackMem", kText, 0, 256, 32, 0x8000000},
        {"Vers", "Version", 0, 0, 1, 0, 0x180},
    };
    voicetest::expectTable(master, rows);
    // The names are joined by a bar in value order, so 0 reads "2.3" and 1 reads "2.5".
    EXPECT_EQ(voicetest::valueNames(master, 34), "2.3|2.5");
    EXPECT_EQ(voicetest::valueNames(master, 2), "");
    EXPECT_EQ(master.getNumChannels(), 6);
}

TEST(Master, TextBlockBehindItsRows) {
    AM_KestrelMaster master(nullptr, "KMas: Master", 0);
    // Before any switch the word is neither 0 nor 1, the two values a switch leaves in it.
    EXPECT_EQ(master.getVersionWord(), 0x20501);
    EXPECT_STREQ(static_cast<const char *>(master.getParamValueAddress(3)), "XY1");
    EXPECT_STREQ(static_cast<const char *>(master.getParamValueAddress(6)), "XY4");
    EXPECT_STREQ(static_cast<const char *>(master.getParamValueAddress(8)), "XY2 not assigned");
    // Nine name rows: four oscillators, four MSEGs and Rev1.
    for (int row = 11; row <= 19; ++row)
        EXPECT_STREQ(static_cast<const char *>(master.getParamValueAddress(row)), "default") << row;
    // The twelve pane rows are stored as 32-bit integers, not as text or floats.
    for (int row = 20; row <= 31; ++row)
        EXPECT_EQ(*static_cast<const int32_t *>(master.getParamValueAddress(row)), 0) << row;
    EXPECT_EQ(static_cast<const char *>(master.getParamValueAddress(32))[0], 0);
    // Offset 255 is the last byte of the row's 256.
    EXPECT_EQ(static_cast<const char *>(master.getParamValueAddress(33))[255], 0);
    // The row and the text block share one version field, so a write through either address is
    // seen through the other.
    EXPECT_EQ(master.getParamValueAddress(34), &master.texts().version);
    // 35 is one past the last row.
    EXPECT_EQ(master.getParamValueAddress(35), nullptr);
    // Each text has its declared size: row 7's 256 bytes end where row 8 starts.
    EXPECT_EQ(static_cast<char *>(master.getParamValueAddress(8)) -
                  static_cast<char *>(master.getParamValueAddress(7)),
              256);
}

TEST(Master, ReturnsAreAddedAndCleared) {
    for (const auto &c : {std::array<float, 3>{0, 0, 100}, std::array<float, 3>{50, 25, 80}}) {
        MasterRig m;
        m.set("Ret1", c[0]);
        m.set("Ret2", c[1]);
        m.set("Mast", c[2]);
        m.fill(1.0f, 2.0f, 4.0f);
        m.rig.runBlock();
        // Percentages become gains by 0.01. The second case gives 0.8 * 1 + 0.5 * 2 + 0.25 * 4 =
        // 2.8; swapped returns would give 3.3, so the unequal inputs expose a mix-up.
        const float expected = c[2] * 0.01f * 1.0f + c[0] * 0.01f * 2.0f + c[1] * 0.01f * 4.0f;
        for (int ch = 0; ch < 2; ++ch) {
            // Sample 0 already has the full sum: the first span starts at its levels instead of
            // rising to them.
            EXPECT_NEAR(m.rig.channel(ch)[0], expected, 1e-6);
            EXPECT_NEAR(m.rig.channel(ch)[63], expected, 1e-6);
        }
        for (int ch = 2; ch < 6; ++ch)
            for (int s = 0; s < 64; ++s)
                ASSERT_EQ(m.rig.channel(ch)[s], 0.0f) << ch;
    }
}

TEST(Master, MasterLevelFadesOverOneSpan) {
    MasterRig m;
    m.fill(1.0f, 0.0f, 0.0f);
    m.rig.runBlock();
    EXPECT_EQ(m.rig.channel(0)[0], 1.0f);
    m.set("Mast", 0);
    m.fill(1.0f, 0.0f, 0.0f);
    m.rig.runBlock();
    // The gain steps by 1/64 per sample and reaches the target on the last one: 0.984375 at sample
    // 0, 0.5 at 31, 0 at 63.
    for (int s = 0; s < 64; ++s)
        EXPECT_NEAR(m.rig.channel(0)[s], 1.0f - float(s + 1) / 64.0f, 1e-6) << s;
    m.fill(1.0f, 0.0f, 0.0f);
    m.rig.runBlock();
    // The next block stays at the target; a ramp started again from 1 would show at its first
    // sample.
    EXPECT_NEAR(m.rig.channel(1)[0], 0.0f, 1e-6);
}

TEST(Master, PatchVersionMessageSwitchesTheVersion) {
    testproduct::TestProductAudioMan audioMan(makePluginId("QXT2"),
                                              testproduct::TestProductAudioMan::Circuit::kEmpty);
    MasterRig m(&audioMan);
    const struct {
        int32_t version, word;
    } cases[] = {{0x204FF, 0}, {0x20500, 1}, {0x20000, 0}, {0x30000, 1}};
    // The switch lies at 0x20500: one below it gives 0, and 0x30000 gives 1 although its lower
    // digits are zero. Results alternate between cases, so a word left over from the previous case
    // cannot pass.
    for (const auto &c : cases) {
        m.master->receive(nullptr, AM_Message_PatchVersion, c.version, nullptr);
        EXPECT_EQ(m.master->getVersionWord(), c.word) << std::hex << c.version;
        EXPECT_EQ(audioMan.getPluginInfo()->newPatchVersion, c.word) << std::hex << c.version;
        // In "2.3|2.5" the second name starts at offset 4, so word 1 picks "2.5" and word 0 picks
        // "2.3".
        EXPECT_STREQ(voicetest::valueNames(*m.master, 34).substr(c.word ? 4 : 0, 3).c_str(),
                     c.word ? "2.5" : "2.3");
    }
}

TEST(Master, VersionRowBroadcastsTheVersion) {
    testproduct::TestProductAudioMan audioMan(makePluginId("QXT2"),
                                              testproduct::TestProductAudioMan::Circuit::kEmpty);
    MasterRig m(&audioMan);
    // Drops whatever the setup recorded, so that the count of one below belongs to the row write
    // alone.
    m.rig.clearMessages();
    m.set("Vers", 1);
    ASSERT_EQ(m.rig.countMessages(AM_Message_PatchVersion), 1);
    // Row value 1 is sent as 0x20500 and 0 as 0x20000. Received back, these give 1 and 0 again, so
    // the two directions agree.
    EXPECT_EQ(m.rig.messages().back().value, 0x20500);
    EXPECT_EQ(m.rig.messages().back().sender, m.master);
    EXPECT_EQ(m.master->getVersionWord(), 1);
    EXPECT_EQ(audioMan.getPluginInfo()->newPatchVersion, 1);

    m.set("Vers", 0);
    // The list still holds the first message, so the newest one is read from its end.
    EXPECT_EQ(m.rig.messages().back().value, 0x20000);
    EXPECT_EQ(m.master->getVersionWord(), 0);
    EXPECT_EQ(audioMan.getPluginInfo()->newPatchVersion, 0);
}

// With a null audio manager there is no plugin info to update, yet the message must still be
// handled: 0x20500 sets the word to 1.
TEST(Master, WithoutAnAudioManagerOnlyTheWordIsKept) {
    MasterRig m;
    m.master->receive(nullptr, AM_Message_PatchVersion, 0x20500, nullptr);
    EXPECT_EQ(m.master->getVersionWord(), 1);
}

} // namespace

} // namespace amkestrelmastertest
