/*
 * Checks how a parameter manager lays out and describes its own parameters, and how it answers
 * queries once a rig has put modules around it. The layout tests build a bare AM_ParaMan from
 * three counts and compare descriptors at fixed local indexes, which pins the order of the row
 * groups and the index arithmetic. The later tests work through ParaManRig: modules are added
 * first, build() follows, and lookups by name or index come last. Local indexes go to getParamInfo
 * and getParameterData, while rig.indexOf yields the global ones that the other lookups use, so
 * the two kinds must not be mixed.
 */
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "support/ParaManRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace amparamantest {

namespace {

// Own parameters: (3T + 1)A axis and XY rows, 2 meters, 5M matrix rows, 27 core rows.
struct CountCase {
    // sbase is the expected local index of the first core row. The core rows close the layout, so
    // it equals own - 27: 289 - 27 = 262, 42 - 27 = 15 and 29 - 27 = 2.
    int axes, targets, slots, own, sbase;
};
// Checks the total and both ends of the core block, so a single row added to or dropped from a
// group shows up even when the descriptors themselves are right.
class ParaManOwnCount : public ::testing::TestWithParam<CountCase> {};
TEST_P(ParaManOwnCount, FollowsTheFormula) {
    const auto c = GetParam();
    // Both pointers are null, so the count and these descriptors have to come from the three
    // numbers alone.
    AM_ParaMan paraMan(nullptr, nullptr, c.axes, c.targets, c.slots);
    EXPECT_EQ(paraMan.getOwnParamCount(), c.own);
    EXPECT_STREQ(paraMan.getParamInfo(c.sbase)->shortName, "SBase");
    EXPECT_STREQ(paraMan.getParamInfo(c.own - 1)->shortName, "PagesOn");
    // Valid local indexes run from 0 to own - 1; the first one past the end must give null.
    EXPECT_EQ(paraMan.getParamInfo(c.own), nullptr);
}
// By hand, 8 axes, 8 targets and 12 slots give (3 * 8 + 1) * 8 = 200, then 2 meters, 5 * 12 = 60
// matrix rows and 27 core rows: 289. The case 2, 1, 1 gives 8 + 2 + 5 + 27 = 42. With all counts
// at 0, the meters and core rows remain: 29.
INSTANTIATE_TEST_SUITE_P(Table, ParaManOwnCount,
                         ::testing::Values(CountCase{8, 8, 12, 289, 262}, // the full product
                                           CountCase{2, 1, 1, 42, 15}, CountCase{0, 0, 0, 29, 2}));

struct RowCase {
    // Index in the 8, 8, 12 layout. It doubles as the expected id, so want need not carry one.
    int local;
    ParamInfo want;
};
// Samples rows from each group, mainly the first and last of a repeating block, where a wrong
// stride or an off-by-one would show.
class ParaManOwnRows : public ::testing::TestWithParam<RowCase> {};
TEST_P(ParaManOwnRows, KeysNamesAndRanges) {
    // The expected indexes hold for these three counts only; changing one of them shifts the rows
    // behind the group it sizes.
    AM_ParaMan paraMan(nullptr, nullptr, 8, 8, 12);
    const auto c = GetParam();
    const ParamInfo *info = paraMan.getParamInfo(c.local);
    // Has to be fatal, since the lines below dereference the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->shortName, c.want.shortName);
    EXPECT_STREQ(info->longName, c.want.longName);
    EXPECT_EQ(info->type, c.want.type);
    EXPECT_EQ(info->minValue, c.want.minValue);
    EXPECT_EQ(info->maxValue, c.want.maxValue);
    EXPECT_EQ(info->defaultValue, c.want.defaultValue);
    EXPECT_EQ(info->flags, c.want.flags);
    EXPECT_EQ(info->id, c.local);
}
using namespace ParamFlag;
// Each set is shared by rows that must agree in their flags. kDepthFlags is kAxisFlags plus
// kModTarget, while the XY amounts are continuous but neither ramped nor automatable.
constexpr uint32_t kAxisFlags = kContinuous | kRamped | kAutomatable;
constexpr uint32_t kTargetFlags = kNotify | sourceKind(1);
constexpr uint32_t kAmountFlags = kContinuous | kNotify;
constexpr uint32_t kDepthFlags = kContinuous | kRamped | kAutomatable | kModTarget;
// Axis rows fill 0 to 7. XY rows start at 8, with 24 per axis and 3 per target in the order
// target, right or up, left or down, so MT88 sits at 8 + 7 * 24 + 7 * 3 = 197. The first digit of
// those keys counts axes, X and Y in turn: 2 is the Y axis of XY1 and 8 that of XY4. Meters take
// 200 and 201. Matrix slot m, counted from 0, starts at 202 + 5 * m with Via as its fifth row, so
// MMVD12 is at 202 + 55 + 4 = 261. Core rows follow from 262.
INSTANTIATE_TEST_SUITE_P(
    Table, ParaManOwnRows,
    ::testing::Values(
        RowCase{
            0, paramRow(
                   {.key = "X_1", .name = "X1", .type = k_xy, .min = -100, .max = 100, .flags = kAxisFlags})},
        RowCase{
            7, paramRow(
                   {.key = "Y_4", .name = "Y4", .type = k_xy, .min = -100, .max = 100, .flags = kAxisFlags})},
        RowCase{8, paramRow({.key = "MT11",
                             .name = "XY1 TargetX1",
                             .type = k_target,
                             .min = -1,
                             .max = 0,
                             .def = -1,
                             .flags = kTargetFlags})},
        RowCase{9, paramRow({.key = "ML11",
                             .name = "XY1 Right1",
                             .type = k_float,
                             .min = -100,
                             .max = 100,
                             .def = 50,
                             .flags = kAmountFlags})},
        RowCase{10, paramRow({.key = "MR11",
                              .name = "XY1 Left1",
                              .type = k_float,
                              .min = -100,
                              .max = 100,
                              .def = -50,
                              .flags = kAmountFlags})},
        RowCase{8 + 24, paramRow({.key = "MT21",
                                  .name = "XY1 TargetY1",
                                  .type = k_target,
                                  .min = -1,
                                  .max = 0,
                                  .def = -1,
                                  .flags = kTargetFlags})},
        RowCase{8 + 25, paramRow({.key = "ML21",
                                  .name = "XY1 Up1",
                                  .type = k_float,
                                  .min = -100,
                                  .max = 100,
                                  .def = 50,
                                  .flags = kAmountFlags})},
        RowCase{8 + 26, paramRow({.key = "MR21",
                                  .name = "XY1 Down1",
                                  .type = k_float,
                                  .min = -100,
                                  .max = 100,
                                  .def = -50,
                                  .flags = kAmountFlags})},
        RowCase{8 + 7 * 24 + 21, paramRow({.key = "MT88",
                                           .name = "XY4 TargetY8",
                                           .type = k_target,
                                           .min = -1,
                                           .max = 0,
                                           .def = -1,
                                           .flags = kTargetFlags})},
        RowCase{
            200,
            paramRow({.key = "ModU1", .name = "Mod usage1", .type = k_meter, .min = 1, .max = 2, .def = 1})},
        RowCase{202, paramRow({.key = "MMT1",
                               .name = "Matrix1 Target",
                               .type = k_target,
                               .min = -1,
                               .max = 0,
                               .def = -1,
                               .flags = kTargetFlags})},
        RowCase{203, paramRow({.key = "MMS1",
                               .name = "Matrix1 Source",
                               .type = k_int,
                               .flags = kAutomatable | kSourceSelector})},
        RowCase{206, paramRow({.key = "MMVD1",
                               .name = "Matrix1 Via",
                               .type = k_float,
                               .min = -100,
                               .max = 100,
                               .flags = kDepthFlags})},
        RowCase{261, paramRow({.key = "MMVD12",
                               .name = "Matrix12 Via",
                               .type = k_float,
                               .min = -100,
                               .max = 100,
                               .flags = kDepthFlags})},
        RowCase{263, paramRow({.key = "Swing",
                               .name = "Swing",
                               .type = k_float,
                               .max = 100,
                               .flags = kContinuous | kRamped | kModTarget})},
        RowCase{270, paramRow({.key = "PFold",
                               .name = "PatchFolder",
                               .type = paramType(k_complex, k_layoutText),
                               .max = 256,
                               .flags = kTextData})},
        RowCase{
            277,
            paramRow(
                {.key = "ChLay", .name = "Channel Layout", .type = k_int, .max = 8, .flags = kHostSetting})},
        RowCase{279, paramRow({.key = "Levels",
                               .name = "Levels",
                               .type = paramType(k_complex, k_layoutArray),
                               .max = 16,
                               .flags = kDisplayOnly})},
        RowCase{
            282,
            paramRow(
                {.key = "Rev", .name = "Revision", .type = k_int, .min = 1559, .max = 1559, .def = 1559})},
        RowCase{287, paramRow({.key = "MidiC",
                               .name = "MIDI Learn Cmd",
                               .type = k_complex,
                               .max = 8,
                               .flags = kNotify | kHidden})}));

// The parameterized suite registers as Table/ParaManOwnRows, so this plain test can share the
// name. The default follows the host's info text: 2 for "Live" and 0 for the other text tried
// here.
TEST(ParaManOwnRows, ChannelLayoutDefaultsToStereoForLive) {
    ParaManRig rig(0, 0, 0);
    rig.infoText = "Live";
    EXPECT_EQ(
        rig.paraMan->getParamInfo(rig.paraMan->coreLocalIndex(AM_ParaMan::kChannelLayout))->defaultValue,
        2.0f);
    // Nothing is rebuilt between the two queries, so the default must be worked out when the
    // descriptor is asked for. A value cached at the first query would still read 2 here.
    rig.infoText = "Other";
    EXPECT_EQ(
        rig.paraMan->getParamInfo(rig.paraMan->coreLocalIndex(AM_ParaMan::kChannelLayout))->defaultValue,
        0.0f);
}

// Looks each list up by its key in the built rig and checks its length and first entry, which
// catches a list attached to the wrong parameter as well as one that lost a name.
TEST(ParaManValueNames, CoreListsHaveTheirCounts) {
    ParaManRig rig(1, 1, 1);
    rig.build();
    struct {
        const char *key;
        int count;
        const char *first;
    } lists[] = {{"SBase", 24, "1/64"},         {"PForm", 3, "native"},       {"PComp", 2, "all modules"},
                 {"ChLay", 8, "auto/surround"}, {"SurrO", 3, "all channels"}, {"MidiL", 14, "none"},
                 {"MidiT", 4, "Encoder127"},    {"STrig", 0, nullptr}};
    // STrig has a count of 0 and a null first name, so the entry check is skipped for it and
    // names[0] is not touched.
    for (const auto &list : lists) {
        const ValueNameList *names = nullptr;
        EXPECT_EQ(rig.paraMan->getValueNames(rig.indexOf("PCore", list.key), &names), list.count) << list.key;
        if (list.first) {
            EXPECT_STREQ(names[0].name, list.first) << list.key;
        }
    }
    // Swing is a plain float row, so asking for its names gives a count of 0 rather than an error
    // value.
    const ValueNameList *names = nullptr;
    EXPECT_EQ(rig.paraMan->getValueNames(rig.indexOf("PCore", "Swing"), &names), 0);
}

// One byte holds a channel: input code in the high four bits, output code in the low four. Codes
// stop at 15, so each fits its half.
TEST(ParaManLevels, PacksInputAndOutputCodesPerChannel) {
    ParaManRig rig(0, 0, 0);
    rig.build();
    const float levels[] = {-0.5f, 0.0005f, 0.5f, 2.0f};
    // The outputs run through the same levels backwards, so the two halves differ in each of the
    // four channels and swapped nibbles would be noticed.
    for (int ch = 0; ch < 4; ++ch) {
        rig.inputLevels[ch] = levels[ch];
        rig.outputLevels[ch] = levels[3 - ch];
    }
    const auto *data = static_cast<const uint8_t *>(
        rig.paraMan->getParameterData(rig.paraMan->coreLocalIndex(AM_ParaMan::kLevels)));
    ASSERT_NE(data, nullptr);
    // Codes: 0 below 0, 1 below 0.001, 15 above 1, else (int)(level * 13) + 2.
    EXPECT_EQ(data[0], (0 << 4) | 15);
    // Input 0.0005 is below 0.001 and gives 1; output 0.5 gives (int)(0.5 * 13) + 2 = 6 + 2 = 8.
    EXPECT_EQ(data[1], (1 << 4) | 8);
    EXPECT_EQ(data[2], (8 << 4) | 1);
    EXPECT_EQ(data[3], (15 << 4) | 0);
    // The test sets no level for this channel. Code 1 in both halves is what a level of 0 gives,
    // being not below 0 but below 0.001.
    EXPECT_EQ(data[4], (1 << 4) | 1);
    // With no axes, local index 0 is the first meter, which has no data block to hand out.
    EXPECT_EQ(rig.paraMan->getParameterData(0), nullptr);
}

// The text before the colon becomes the module's short name and the text after it the long name,
// and getModuleIdByName is asked for the long one. Both modules own a "Cutoff", so a search that
// ignored the module would return the first one for both.
TEST(ParaManLookups, ModulesByLongNameAndParametersByName) {
    ParaManRig rig(0, 0, 0);
    rig.add(new RigModule("VCF1: Filter1", {rigRow("Cut", k_float, 0, 1, 0, 0, "Cutoff"),
                                            rigRow("Res", k_float, 0, 1, 0, 0, "Resonance")}));
    rig.add(new RigModule("VCF2: Filter2", {rigRow("Cut", k_float, 0, 1, 0, 0, "Cutoff")}));
    rig.build();
    const int second = rig.paraMan->getModuleIdByName("Filter2");
    // Fatal because second indexes rig.infos on the next line.
    ASSERT_GE(second, 0);
    EXPECT_STREQ(rig.infos[second].shortName, "VCF2");
    EXPECT_EQ(rig.paraMan->getModuleIdByName("Filter1") + 1, second);
    EXPECT_EQ(rig.paraMan->getModuleIdByName("Filter3"), -1);
    // "Current" and "Selected" are not module names here; both resolve to whatever
    // setCurrentModule last set.
    rig.paraMan->setCurrentModule(second);
    EXPECT_EQ(rig.paraMan->getModuleIdByName("Current"), second);
    EXPECT_EQ(rig.paraMan->getModuleIdByName("Selected"), second);

    const int first = rig.paraMan->getModuleIdByName("Filter1");
    // The result is a global parameter index, not a position within the module, and the match is
    // on the long name: "Resonance" finds the row keyed "Res".
    EXPECT_EQ(rig.paraMan->findParameterInModule(first, "Resonance"), rig.indexOf("VCF1", "Res"));
    EXPECT_EQ(rig.paraMan->findParameterInModule(first, "Cutoff"), rig.indexOf("VCF1", "Cut"));
    EXPECT_EQ(rig.paraMan->findParameterInModule(second, "Cutoff"), rig.indexOf("VCF2", "Cut"));
    // The search must stay inside the module: "Resonance" exists in the first one, yet the second
    // gives -1. An unknown module id gives -1 too.
    EXPECT_EQ(rig.paraMan->findParameterInModule(second, "Resonance"), -1);
    EXPECT_EQ(rig.paraMan->findParameterInModule(99, "Cutoff"), -1);
}

// For a text parameter maxValue is the buffer size in bytes, so it has to grow along with the
// text.
TEST(ParaManMeta, TextsGrowTheirBufferAndTheDescriptorFollows) {
    ParaManRig rig(0, 0, 0);
    rig.build();
    const int author = rig.indexOf("PCore", "MetaA");
    EXPECT_EQ(rig.paraMan->getGlobalParamInfo(author)->maxValue, 128.0f);
    const std::string longText(300, 'a');
    rig.paraMan->setMetaText(0, longText.c_str());
    EXPECT_EQ(std::string(rig.paraMan->getMetaText(0)), longText);
    // Read again after the text was set: 300 characters plus the terminator need at least 301
    // bytes, more than the initial 128.
    const float size = rig.paraMan->getGlobalParamInfo(author)->maxValue;
    EXPECT_GE(size, 301.0f);
    // Whoever copies the descriptor's size from the value address gets the terminated text.
    const char *address = static_cast<const char *>(rig.paraMan->getGlobalValueAddress(author));
    EXPECT_EQ(address, rig.paraMan->getMetaText(0));
    EXPECT_EQ(std::strlen(address), 300u);
    EXPECT_LT(std::strlen(address), static_cast<size_t>(size));

    rig.paraMan->setMetaText(0, "short");
    EXPECT_STREQ(rig.paraMan->getMetaText(0), "short");
    // Sizes act as lower limits. The second buffer grows to 2048, the third stays at 512 although
    // 10 is asked for, and the text already stored in the first survives the call.
    rig.paraMan->setMetaBufferSizes(64, 2048, 10);
    EXPECT_STREQ(rig.paraMan->getMetaText(0), "short");
    EXPECT_EQ(rig.paraMan->getGlobalParamInfo(author + 1)->maxValue, 2048.0f);
    EXPECT_EQ(rig.paraMan->getGlobalParamInfo(author + 2)->maxValue, 512.0f); // never shrinks
}

// The first call changes the version and sends one message, the second repeats the value and sends
// none, and the third changes it quietly: stored but not sent.
TEST(ParaManPatchVersion, BroadcastsOnlyAChangeThatIsNotQuiet) {
    ParaManRig rig(0, 0, 0);
    rig.build();
    // Attached after build(), so that only messages from the calls below are counted.
    RigListener listener(&rig.host);
    rig.paraMan->setPatchVersion(0x20500, false);
    rig.paraMan->setPatchVersion(0x20500, false);
    rig.paraMan->setPatchVersion(0x20400, true);
    ASSERT_EQ(listener.messages.size(), 1u);
    EXPECT_EQ(listener.messages[0].first, AM_Message_PatchVersion);
    EXPECT_EQ(listener.messages[0].second, 0x20500);
    EXPECT_EQ(rig.paraMan->getPatchVersion(), 0x20400u);
}

} // namespace

} // namespace amparamantest
