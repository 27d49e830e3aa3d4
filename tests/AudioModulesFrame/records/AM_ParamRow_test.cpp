// The row builder against the positional records the engine's tables were written as before: the
// same 104 bytes, row for row. The reference rows below are those records, kept as they were.
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/modules/AM_OutputLimiter.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "foundation/AM_Assert.h"
#include "support/ModuleBench.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

::testing::AssertionResult sameBytes(const ParamInfo *inActual, const ParamInfo &inReference) {
    // A missing row is reported as a failure by its key; without this check memcmp would read
    // through a null pointer.
    if (!inActual)
        return ::testing::AssertionFailure() << "no row for " << inReference.shortName;
    // All bytes count, including those behind the end of the key and the name. The reference rows
    // have zeros there, because initialising a char array from a shorter literal clears the rest,
    // so the builder must clear them as well.
    if (std::memcmp(inActual, &inReference, sizeof(ParamInfo)) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << inReference.shortName << " differs from its record";
}

// --- the engine's static tables ----------------------------------------------------------------

TEST(ParamRowRecords, OutputLimiter) {
    // The values follow the record's field order: id, key, name, type, minimum, maximum, default,
    // flags, module index, index in module, published id. A module index of -1 is part of the
    // expected bytes.
    const ParamInfo reference[] = {
        {0, "Limit", "Limit", k_float, 1, 100, 100, 0x100, -1, 0, 0},
        {1, "Clip", "Clip", k_meter, 0, 100, 0, 0, -1, 1, 0},
    };
    AM_OutputLimiter limiter(nullptr, "Out: Limiter", 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(sameBytes(limiter.getParamInfo(i), reference[i]));
}

TEST(ParamRowRecords, CircuitAndItsActiveRow) {
    const ParamInfo reference[] = {
        {0, "CcOp", "Output", k_float, 0, 200, 100, 0x7, -1, 0, 0},
        {1, "RnDm", "Random", k_float, 0, 100, 10, 0x403, -1, 1, 0},
        {2, "RnDmB", "Randomize", k_int, 0, 1, 0, 0x1480, -1, 2, 0},
        // The template {0, "#short", "Active %s", k_int, 0, 1, 1, 0x884, -1, 0, 0} filled for the
        // second child: key and name from "VCFilter1" cut to six characters, id and index 1.
        {1, "#VCFilt", "Active #VCFilt", k_int, 0, 1, 1, 0x884, -1, 1, 0},
    };
    bench::ModuleBench bench(2);
    // Row 0 is read here and again in the loop below, so the circuit's own row has to be the same
    // on both sides of prepare().
    EXPECT_TRUE(sameBytes(bench.root().getParamInfo(0), reference[0])); // before set-up
    bench.add(new bench::RampSource());
    // Only the part of the name before the colon feeds the key. With the leading # the six
    // characters make seven, which is as much as the 8-byte key field can hold beside its
    // terminator.
    bench.add(new bench::Gain("VCFilter1: Filter", AM_Type_Switchable));
    bench.prepare();
    // Rows 0 to 2 are the circuit's own, with id equal to position. Row 3 is the child's Active
    // row, whose id is the child's position, 1, and not 3.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(sameBytes(bench.root().getParamInfo(i), reference[i]));
}

TEST(ParamRowRecords, GridCircuit) {
    // The type word of the first row packs two things: the base type in the low byte and the
    // layout shifted up by 8 bits.
    const ParamInfo reference[] = {
        {0, "Grid", "Grid Structure", k_complex | (k_layoutRecord << 8), 0, 780, 1, 0x80000c0, -1, 0, 0},
        {1, "GByp", "Bypass", k_int, 0, 1, 0, 0x8000, -1, 1, 0},
    };
    AM_GridCircuit grid(nullptr, "Grid: Grid", 1, 0, 4, 4);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(sameBytes(grid.getParamInfo(i), reference[i]));
}

// --- the parameter manager's own rows -----------------------------------------------------------

// How the manager laid out its rows before: a zeroed record, clean key and name, id = position.
ParamInfo recordRow(const char *inKey, const char *inName, uint32_t inType, float inMin, float inMax,
                    float inDefault, uint32_t inFlags) {
    // The record must start zeroed, as the fields not set below are compared too: the index in
    // module and the published id stay 0, and recordRows() fills in the id later.
    ParamInfo info{};
    setParamKey(info, inKey);
    setParamLongName(info, inName);
    info.type = inType;
    info.minValue = inMin;
    info.maxValue = inMax;
    info.defaultValue = inDefault;
    info.flags = inFlags;
    info.moduleIndex = -1;
    return info;
}

std::vector<ParamInfo> recordRows(int inAxes, int inTargets, int inSlots) {
    // The tables hold eight axes, so inAxes must not go above 8; the largest size used below is
    // exactly that.
    static const char *const kAxisKeys[] = {"X_1", "Y_1", "X_2", "Y_2", "X_3", "Y_3", "X_4", "Y_4"};
    static const char *const kAxisNames[] = {"X1", "Y1", "X2", "Y2", "X3", "Y3", "X4", "Y4"};
    std::vector<ParamInfo> rows;
    // The order of the pushes is the order of the ids: first the axes, then three rows for each
    // axis and target, two usage meters, five rows for each matrix slot, and the fixed core rows
    // last.
    for (int e = 0; e < inAxes; ++e)
        rows.push_back(recordRow(kAxisKeys[e], kAxisNames[e], k_xy, -100, 100, 0, 0x7));
    char key[32], name[64];
    for (int e = 0; e < inAxes; ++e) {
        // Even positions are X axes and odd ones Y, and two neighbours share a pad. For e = 5 the
        // pad is 5 / 2 + 1 = 3 and the axis is Y, matching the key Y_3 in the table.
        const bool xAxis = (e % 2) == 0;
        for (int g = 0; g < inTargets; ++g) {
            const int pad = e / 2 + 1;
            // Keys count the axis from 1 while names count the pad: with e = 1 and g = 0 the key
            // is MT21 and the name "XY1 TargetY1".
            std::snprintf(key, sizeof key, "MT%d%d", e + 1, g + 1);
            std::snprintf(name, sizeof name, xAxis ? "XY%d TargetX%d" : "XY%d TargetY%d", pad, g + 1);
            rows.push_back(recordRow(key, name, k_target, -1, 0, -1, 0x10080));
            std::snprintf(key, sizeof key, "ML%d%d", e + 1, g + 1);
            std::snprintf(name, sizeof name, xAxis ? "XY%d Right%d" : "XY%d Up%d", pad, g + 1);
            rows.push_back(recordRow(key, name, k_float, -100, 100, 50, 0x81));
            std::snprintf(key, sizeof key, "MR%d%d", e + 1, g + 1);
            std::snprintf(name, sizeof name, xAxis ? "XY%d Left%d" : "XY%d Down%d", pad, g + 1);
            rows.push_back(recordRow(key, name, k_float, -100, 100, -50, 0x81));
        }
    }
    rows.push_back(recordRow("ModU1", "Mod usage1", k_meter, 1, 2, 1, 0));
    rows.push_back(recordRow("ModU2", "Mod usage2", k_meter, 1, 2, 1, 0));
    // Slots count from 1. The longest keys have four letters, so a three-digit slot such as
    // MMVS120 just fits into seven characters; a fourth digit would be cut off and keys could
    // collide.
    for (int s = 1; s <= inSlots; ++s) {
        std::snprintf(key, sizeof key, "MMT%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Target", s);
        rows.push_back(recordRow(key, name, k_target, -1, 0, -1, 0x10080));
        std::snprintf(key, sizeof key, "MMS%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Source", s);
        rows.push_back(recordRow(key, name, k_int, 0, 0, 0, 0x14));
        std::snprintf(key, sizeof key, "MMD%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Depth", s);
        rows.push_back(recordRow(key, name, k_float, -100, 100, 0, 0xf));
        std::snprintf(key, sizeof key, "MMVS%d", s);
        std::snprintf(name, sizeof name, "Matrix%d ViaSrc", s);
        rows.push_back(recordRow(key, name, k_int, 0, 0, 0, 0x14));
        std::snprintf(key, sizeof key, "MMVD%d", s);
        std::snprintf(name, sizeof name, "Matrix%d Via", s);
        rows.push_back(recordRow(key, name, k_float, -100, 100, 0, 0xf));
    }
    // Shared by the folder, file name and meta text rows, which differ only in length limit and
    // flags.
    const uint32_t text = k_complex | (k_layoutText << 8);
    const ParamInfo core[] = {
        recordRow("SBase", "SwingBase", k_int, 0, 23, 4, 0),
        recordRow("Swing", "Swing", k_float, 0, 100, 0, 0xb),
        recordRow("SLite", "Swing Light", k_meter, 0, 1, 0, 0),
        recordRow("STrig", "SwingTrigger", k_int, 0, 1, 1, 0),
        recordRow("SelMod", "SelectModule", k_int, 0, 1000, 0, 0x100),
        recordRow("PForm", "PatchFormat", k_int, 0, 2, 1, 0x100),
        recordRow("PComp", "PatchCompression", k_int, 0, 1, 0, 0x100),
        recordRow("PName", "PatchNamed", k_int, 0, 1, 1, 0x100),
        recordRow("PFold", "PatchFolder", text, 0, 256, 0, 0x8000000),
        recordRow("PFile", "PatchFileName", text, 0, 64, 0, 0x8000000),
        recordRow("GFile", "GUI FileName", text, 0, 64, 0, 0x8008000),
        recordRow("GScale", "GUI Scale", k_int, -3, 3, 0, 0x20008000),
        recordRow("MetaA", "MetaA", text, 0, 128, 0, 0x100),
        recordRow("MetaD", "MetaD", text, 0, 512, 0, 0x100),
        recordRow("MetaH", "MetaH", text, 0, 512, 0, 0x100),
        recordRow("ChLay", "Channel Layout", k_int, 0, 8, 0, 0x8000),
        recordRow("SurrO", "Surround Options", k_int, 0, 2, 1, 0x8000),
        recordRow("Levels", "Levels", k_complex | (k_layoutArray << 8), 0, 16, 0, 0x400),
        recordRow("MidiLed", "Midi Activity", k_meter, 0, 1, 0, 0),
        recordRow("ChanMet", "ChanMet", k_meter, 0, 9, 0, 0),
        recordRow("Rev", "Revision", k_int, 1559, 1559, 1559, 0),
        recordRow("LED", "LED Colour", k_float, 0, 1, 0, 0x1),
        recordRow("PAGE", "PAGE", k_int, 0, 128, 0, 0x8080),
        recordRow("MidiL", "MIDI Learn", k_int, 0, 13, 1, 0x100),
        recordRow("MidiT", "MIDI Type", k_int, 0, 3, 2, 0x100),
        recordRow("MidiC", "MIDI Learn Cmd", k_complex, 0, 8, 0, 0x180),
        recordRow("PagesOn", "Display PAGES", k_int, 0, 1, 0, 0x8000),
    };
    rows.insert(rows.end(), std::begin(core), std::end(core));
    // Ids are given out once the list is complete, because a row's position depends on the axis,
    // target and slot counts. With none of these the core rows start at 2, right behind the two
    // meters.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].id = static_cast<int32_t>(i);
    return rows;
}

struct SizeCase {
    int axes, targets, slots;
};
class ParamRowParaMan : public ::testing::TestWithParam<SizeCase> {};
TEST_P(ParamRowParaMan, OwnRowsMatchTheirRecords) {
    const auto c = GetParam();
    AM_ParaMan paraMan(nullptr, nullptr, c.axes, c.targets, c.slots);
    const std::vector<ParamInfo> reference = recordRows(c.axes, c.targets, c.slots);
    // The count is asserted first, so that a wrong total stops the test before the rows are
    // compared. For 8 axes, 8 targets and 12 slots it is 8 + 192 + 2 + 60 + 27 = 289.
    ASSERT_EQ(paraMan.getOwnParamCount(), static_cast<int>(reference.size()));
    for (size_t i = 0; i < reference.size(); ++i)
        EXPECT_TRUE(sameBytes(paraMan.getParamInfo(static_cast<int>(i)), reference[i])) << i;
}
// The full product, a small core, none, and slot numbers whose keys fill the field.
INSTANTIATE_TEST_SUITE_P(Sizes, ParamRowParaMan,
                         ::testing::Values(SizeCase{8, 8, 12}, SizeCase{2, 1, 1}, SizeCase{0, 0, 0},
                                           SizeCase{1, 12, 120}));

// --- the checks -----------------------------------------------------------------------------------

// A table of good rows compiles; these hold while it does.
constexpr ParamInfo kChecked[] = {
    paramRow(0, {.key = "Seven77",
                 .name = "Seven",
                 .type = k_float,
                 .min = -1,
                 .max = 1,
                 .flags = ParamFlag::kContinuous | ParamFlag::sourceKind(15)}),
    paramRow(1, {.key = "Out", .type = k_int, .min = 0, .max = 4, .def = 7, .rangeUnchecked = true}),
};
// The flags are or-ed together: source kind 15 shifted up by 16 bits gives 0xF0000, and the
// remaining 1 comes from the other flag. The character at position 6 shows that a seven-character
// key is kept whole.
static_assert(kChecked[0].flags == 0xF0001 && kChecked[0].shortName[6] == '7' &&
              kChecked[0].indexInModule == 0);
// The default 7 lies above the maximum 4 and is kept because rangeUnchecked is set; without it the
// same row would fail like the "default above" case below. A row without a name gets an empty one.
static_assert(kChecked[1].id == 1 && kChecked[1].defaultValue == 7 && kChecked[1].longName[0] == 0);

// The text in what describes the fault and also supplies the test's name, so it must stay distinct
// from the others once spaces and punctuation are removed.
struct FaultCase {
    const char *what;
    ParamRowFields fields;
};
class ParamRowFaults : public ::testing::TestWithParam<FaultCase> {};
TEST_P(ParamRowFaults, AssertAtRunTime) {
    // The fields come from the test parameter and are known only at run time, so the checks in
    // paramRow() have to throw here instead of stopping the build.
    const ParamRowFields fields = GetParam().fields;
    EXPECT_THROW(paramRow(3, fields), AM_AssertionError);
}
// The cases sit just past the limits where there is one: eight characters leave no room for the
// key's terminator, and sixty none for the name's. The NaN default needs its own case, since
// comparing it with the minimum or maximum is false either way.
INSTANTIATE_TEST_SUITE_P(
    Table, ParamRowFaults,
    ::testing::Values(
        FaultCase{"no key", {.type = k_float, .max = 1}}, FaultCase{"empty key", {.key = "", .max = 1}},
        FaultCase{"eight-character key", {.key = "Eight888", .max = 1}},
        FaultCase{"long name",
                  {.key = "K", .name = "A name of sixty characters, one more than the field holds..."}},
        FaultCase{"unknown type", {.key = "K", .type = 6}},
        FaultCase{"unknown layout", {.key = "K", .type = paramType(k_complex, ComplexLayout(7))}},
        FaultCase{"unknown flag", {.key = "K", .flags = 0x2000}},
        FaultCase{"default below", {.key = "K", .min = 0, .max = 1, .def = -1}},
        FaultCase{"default above", {.key = "K", .min = 0, .max = 1, .def = 2}},
        FaultCase{"min above max", {.key = "K", .min = 2, .max = 1, .def = 1.5f}},
        FaultCase{"NaN default", {.key = "K", .max = 1, .def = __builtin_nanf("")}}),
    [](const ::testing::TestParamInfo<FaultCase> &inInfo) {
        // Test names may not contain spaces or hyphens, so only letters and digits are kept:
        // "eight-character key" becomes "eightcharacterkey". The cast is needed because isalnum is
        // undefined for negative char values.
        std::string name;
        for (const char *c = inInfo.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
