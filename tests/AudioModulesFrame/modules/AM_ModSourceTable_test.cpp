// The modulation-source walk shared by the parameter manager and the module bench, the render
// context's look-ups, the tempo guard, and what the bench adds for source and per-voice modules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "support/ModuleBench.h"

namespace ammodsourcetabletest {

namespace {

// The zeroed record and the shortened copy keep the name terminated. Sources get a width of 1
// through the field "one"; the "none" entry is set to 0 afterwards.
ModSourceInfo source(const char *inName, int32_t inFlags) {
    ModSourceInfo info{};
    std::strncpy(info.name, inName, sizeof info.name - 1);
    info.flags = inFlags;
    info.one = 1;
    return info;
}

TEST(ModSourceTable, WalkFindsBipolarRestrictedAndKindDefaults) {
    // Bits 16 to 19 hold the kind, so 0x590000 is kind 9 with 0x400000 for restricted and 0x100000
    // for the restricted default. Bit 0x1 marks a bipolar source and 0x800000 the marked default.
    std::vector<ModSourceInfo> table = {
        source("none", 0),          source("PitchW", 0x50001),    // kind 5, bipolar
        source("Lfo", 0xa0001),                                   // generic, bipolar
        source("Env1", 0x590000),                                 // restricted, restricted default, kind 9
        source("Env2", 0x590000),   source("Velocity", 0x400000), // restricted
        source("Marked", 0x800000),
    };
    table[0].one = 0;
    for (int i = 0; i < 20; ++i)
        table.push_back(source("Filler", 0));
    // Seven named entries and twenty fillers take indices 0 to 26. The second bipolar word starts
    // at source 23, so source 27 is its bit 4.
    table.push_back(source("Late", 0x1)); // source 27: bipolar in the second word
    std::vector<int32_t> restricted(table.size()), offsets(table.size()), widths(table.size());
    const AM_ModSourceScan scan =
        scanModSources(table.data(), int(table.size()), restricted.data(), offsets.data(), widths.data());
    EXPECT_EQ(scan.bipolar[0], (1u << 1) | (1u << 2));
    EXPECT_EQ(scan.bipolar[1], 1u << (27 - 23));
    ASSERT_EQ(scan.restrictedCount, 3);
    EXPECT_EQ(restricted[0], 3);
    EXPECT_EQ(restricted[1], 4);
    EXPECT_EQ(restricted[2], 5);
    // A position in the restricted list, where 0 stands for source 3. The marked default below is
    // an index into the full table instead.
    EXPECT_EQ(scan.restrictedDefault, 0);
    EXPECT_EQ(scan.markedDefault, 6);
    EXPECT_EQ(scan.firstOfKind[5], 1);
    // Env1 and Env2 are both of kind 9, and the first one found is kept.
    EXPECT_EQ(scan.firstOfKind[9], 3);
    EXPECT_EQ(offsets[0], 0);
    // Offsets add up the widths of the entries before: "none" adds 0 and the next two add 1, so
    // source 3 starts at 2.
    EXPECT_EQ(offsets[3], 2);
    EXPECT_EQ(widths[3], 1);

    AM_RenderContext context{};
    publishModSources(context, scan, restricted.data());
    // Turns a restricted position into a full-table index. With three restricted sources,
    // positions 0 to 2 are valid and anything outside gives -1.
    EXPECT_EQ(restrictedSourceRow(context, 1), 4);
    EXPECT_EQ(restrictedSourceRow(context, 3), -1);
    EXPECT_EQ(restrictedSourceRow(context, -1), -1);
    EXPECT_TRUE(isBipolarSource(context, 1));
    EXPECT_FALSE(isBipolarSource(context, 3));
    EXPECT_TRUE(isBipolarSource(context, 27));
    // An index past the end of the table counts as not bipolar.
    EXPECT_FALSE(isBipolarSource(context, 99));

    ParamInfo vca = paramRow(
        {.key = "VCA1",
         .type = k_int,
         .flags = ParamFlag::kSourceSelector | ParamFlag::kRestrictedDefault | ParamFlag::kRestricted});
    // A restricted selector counts positions in the short list, so three sources give the range 0
    // to 2 and the default is a position too.
    fillModSourceSelector(vca, scan, int(table.size()), nullptr);
    EXPECT_EQ(vca.minValue, 0);
    EXPECT_EQ(vca.maxValue, 2);
    EXPECT_EQ(vca.defaultValue, 0);
    ParamInfo pan = paramRow(
        {.key = "PanMS1", .type = k_int, .flags = ParamFlag::kSourceSelector | ParamFlag::sourceKind(5)});
    // An unrestricted selector covers the full table of 28 entries, 0 to 27, and its default is
    // the first source of the requested kind, here source 1.
    fillModSourceSelector(pan, scan, int(table.size()), nullptr);
    EXPECT_EQ(pan.maxValue, float(table.size() - 1));
    EXPECT_EQ(pan.defaultValue, 1);
}

// Finite tempos from 1 upwards pass unchanged in these cases, and the rest become 120. The NaN row
// can be compared with == because its expected value is an ordinary number.
TEST(ModSourceTable, UsableTempoReplacesTemposThatCannotTimeAnything) {
    const struct {
        double tempo, expected;
    } cases[] = {
        {120.0, 120.0},
        {1.0, 1.0},
        {999.0, 999.0},
        {0.0, 120.0},
        {0.5, 120.0},
        {-60.0, 120.0},
        {std::numeric_limits<double>::infinity(), 120.0},
        {std::numeric_limits<double>::quiet_NaN(), 120.0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(usableTempo(c.tempo), c.expected) << c.tempo;
}

// A per-voice source with one restricted output; records what reaches it.
class Probe : public AM_AudioObject {
  public:
    Probe() : AM_AudioObject(nullptr, "Prb: Probe") { setup(0x40020 | AM_Type_EventReceiver, 1, 0, 1, 1); }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    // The row is static, so the returned pointer stays valid after the call. Any index but 0 gives
    // null.
    const ParamInfo *getParamInfo(int inIndex) override {
        static constexpr ParamInfo kRows[] = {paramRow(
            0,
            {.key = "Src",
             .type = k_int,
             .flags = ParamFlag::kSourceSelector | ParamFlag::kRestrictedDefault | ParamFlag::kRestricted})};
        return inIndex == 0 ? &kRows[0] : nullptr;
    }
    // The selector's value lies at the start of the module's data block, for which getDataSize()
    // asks 16 bytes.
    void *getParamValueAddress(int inIndex) override { return inIndex == 0 ? myData : nullptr; }
    // The base class fills in the name first. The flags are set after it, so they stand:
    // restricted, restricted default and kind 9.
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override {
        AM_AudioObject::getModOutputName(inOutput, outInfo);
        outInfo->flags = 0x590000;
    }
    // Packs voice and event into one number: voice 0 gives 1 for a start and 0 for a release,
    // while voice 2 starting would give 21.
    void voiceEvent(int inVoice, int inEvent, float, float, AM_RenderContext *) override {
        events.push_back(inVoice * 10 + inEvent);
    }
    void receiveEvent(int32_t inType, int32_t, float, float, int32_t) override { received.push_back(inType); }
    void announce(int32_t inMessage, int32_t inValue) { notify(0, inMessage, inValue, nullptr); }
    std::vector<int> events, received;
};

TEST(ModuleBench, CarriesSourcesChainsTransportAndMessages) {
    bench::ModuleBench rig;
    auto *probe = new Probe;
    ASSERT_TRUE(rig.add(probe));
    rig.prepare(48000.0f);
    AM_RenderContext &context = rig.context();

    ASSERT_GT(rig.sources().size(), size_t(probe->getFirstModOutput()));
    EXPECT_STREQ(rig.sources()[size_t(probe->getFirstModOutput())].name, "Probe");
    EXPECT_EQ(context.restrictedSourceCount, 1);
    EXPECT_EQ(restrictedSourceRow(context, 0), probe->getFirstModOutput());
    EXPECT_EQ(rig.restrictedPosition(probe->getFirstModOutput()), 0);
    const ParamInfo *selector = rig.getParameterInfo(rig.paramIndex(probe, "Src"));
    ASSERT_NE(selector, nullptr);
    // Only one restricted source exists, so position 0 is the selector's only value.
    EXPECT_EQ(selector->maxValue, 0);

    EXPECT_FALSE(isSourceInUse(context, 1));
    rig.useSource(1);
    EXPECT_TRUE(isSourceInUse(context, 1));
    rig.useSource(1, false);
    EXPECT_FALSE(isSourceInUse(context, 1));
    rig.useAllSources();
    // Source 30 lies beyond the first 23-bit word, so this also covers the second mask word.
    EXPECT_TRUE(isSourceInUse(context, 30));

    rig.fillRow(1, 0.5f);
    EXPECT_EQ(rig.rowMark(1), 1);
    EXPECT_EQ(rig.controlRow(1)[15], 0.5f);

    rig.voiceEvent(0, VoiceEvent::kStart);
    rig.voiceEvent(0, VoiceEvent::kRelease);
    EXPECT_EQ(probe->events, (std::vector<int>{1, 0}));
    rig.sendEvent(3, 0, 1.0f);
    EXPECT_EQ(probe->received, (std::vector<int>{3}));

    // 120 BPM at 48 kHz: a 4/4 bar is 96000 samples, 1500 blocks.
    for (int b = 0; b < 1499; ++b) {
        // The flag has to stay clear through block 1499, or the bar would begin early.
        rig.runBlock();
        ASSERT_EQ(context.barStartFlag, 0) << b;
    }
    rig.runBlock();
    EXPECT_EQ(context.barStartFlag, 1);
    // A block of 64 samples is 4 chunks of 16, so 1500 blocks make 6000 chunks. The position
    // counts beats and is compared with a tolerance because it is a floating-point sum.
    EXPECT_EQ(context.chunkCounter, 1500 * 4);
    EXPECT_NEAR(context.position, 4.0, 1e-9);
    // Runs a single chunk instead of a full block, so the counter moves from 6000 to 6001.
    rig.runBlock(0, 1);
    EXPECT_EQ(context.chunkCounter, 1500 * 4 + 1);

    probe->announce(AM_Message_PatchVersion, 0x20500);
    probe->announce(999, 0); // not recorded
    ASSERT_EQ(rig.messages().size(), 1u);
    EXPECT_EQ(rig.messages()[0].message, AM_Message_PatchVersion);
    EXPECT_EQ(rig.messages()[0].value, 0x20500);
    EXPECT_EQ(rig.messages()[0].sender, probe);
}

} // namespace

} // namespace ammodsourcetabletest
