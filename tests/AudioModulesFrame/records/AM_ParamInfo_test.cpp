/*
 * Pins down the parameter record and the functions that read it: field offsets, how keys and names
 * are cut to fit, how values are rounded and named, and what follows from type and flags.
 * makeInfo() builds the rows for the later checks, while the key and name tests start from zeroed
 * records. The parameterised suites run over tables of cases that pair an input with the wanted
 * result. Rounding is checked twice, by a short table and by a sweep against the written-out
 * formula.
 */
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A row with the fields these checks read; the default sits at the minimum.
ParamInfo makeInfo(uint32_t inType, float inMin, float inMax, uint32_t inFlags) {
    // The row builder asserts that the default lies within the range, so the minimum is used: it
    // fits whatever valid range a test passes.
    return paramRow(
        {.key = "Test", .type = inType, .min = inMin, .max = inMax, .def = inMin, .flags = inFlags});
}

TEST(ParamInfoLayout, FieldOffsetsFollowTheStoredRecord) {
    // The offsets also fix the field sizes: shortName has 12 - 4 = 8 bytes and longName 72 - 12 =
    // 60. Moving or resizing a field breaks records that are compared byte for byte.
    EXPECT_EQ(offsetof(ParamInfo, id), 0u);
    EXPECT_EQ(offsetof(ParamInfo, shortName), 4u);
    EXPECT_EQ(offsetof(ParamInfo, longName), 12u);
    EXPECT_EQ(offsetof(ParamInfo, type), 72u);
    EXPECT_EQ(offsetof(ParamInfo, minValue), 76u);
    EXPECT_EQ(offsetof(ParamInfo, maxValue), 80u);
    EXPECT_EQ(offsetof(ParamInfo, defaultValue), 84u);
    EXPECT_EQ(offsetof(ParamInfo, flags), 88u);
    EXPECT_EQ(offsetof(ParamInfo, moduleIndex), 92u);
    EXPECT_EQ(offsetof(ParamInfo, indexInModule), 96u);
    EXPECT_EQ(offsetof(ParamInfo, publishedId), 100u);
}

TEST(ParamInfoKey, SevenCharacterKeyFitsAndCleanCopiesCompareEqual) {
    ParamInfo a{}, b{};
    // The two keys start with different leftovers, and b even has bytes behind its terminator. A
    // plain string compare would miss them; comparing all 8 bytes shows that setParamKey clears
    // the tail.
    std::memset(a.shortName, 'x', sizeof(a.shortName));
    std::memcpy(b.shortName, "Cut\0junk", 8);
    setParamKey(a, "Cut");
    setParamKey(b, "Cut");
    EXPECT_EQ(std::memcmp(a.shortName, b.shortName, 8), 0);

    setParamKey(a, "Abcdefg");
    EXPECT_STREQ(a.shortName, "Abcdefg");
    // Seven characters and the terminator fill the 8 bytes, so the eighth character is dropped and
    // the key stays terminated.
    setParamKey(a, "Abcdefgh");
    EXPECT_STREQ(a.shortName, "Abcdefg");
}

TEST(ParamInfoName, LongNameIsCutToTheField) {
    ParamInfo info{};
    const std::string longText(100, 'n');
    // The 60-byte field keeps 59 of the 100 characters and the closing zero.
    setParamLongName(info, longText.c_str());
    EXPECT_EQ(std::strlen(info.longName), 59u);
}

struct RoundCase {
    float value;
    int32_t want;
};
class RoundParamInt : public ::testing::TestWithParam<RoundCase> {};
TEST_P(RoundParamInt, IsFloorOfValuePlusHalf) {
    EXPECT_EQ(roundParamInt(GetParam().value), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, RoundParamInt,
                         ::testing::Values(RoundCase{2.5f, 3}, RoundCase{-1.5f, -1}, RoundCase{-0.4f, 0},
                                           RoundCase{2.49f, 2}, RoundCase{-0.5f, 0}, RoundCase{2.6f, 3},
                                           RoundCase{1e20f, std::numeric_limits<int32_t>::max()},
                                           RoundCase{-1e20f, std::numeric_limits<int32_t>::min()}));

// Against the formula itself over every float class: halves, neighbours of the int32 limits,
// infinities, NaN and a sweep of bit patterns.
TEST(RoundParamIntSweep, EqualsFloorOfValuePlusHalfSaturated) {
    auto expected = [](float inValue) {
        // The sum is done in double because float would round it: 0.49999997f + 0.5f becomes 1.0f
        // and would give 1, while the double sum stays below 1 and gives 0.
        const double rounded = std::floor(double(inValue) + 0.5);
        // The comparison is negated on purpose of NaN: every comparison with NaN is false, so NaN
        // ends up at the minimum here and never reaches the cast, which would be undefined for it.
        if (!(rounded > std::numeric_limits<int32_t>::min()))
            return std::numeric_limits<int32_t>::min();
        if (!(rounded < std::numeric_limits<int32_t>::max()))
            return std::numeric_limits<int32_t>::max();
        return int32_t(rounded);
    };
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 0.5f,
                                 -0.5f,
                                 1.5f,
                                 -1.5f,
                                 -2.5f,
                                 0.49999997f,
                                 -0.49999997f,
                                 2147483520.0f,
                                 2147483648.0f,
                                 -2147483648.0f,
                                 -2147483904.0f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min()};
    // The counter has 64 bits, since a 32-bit one could never exceed the limit and the loop would
    // not end. The odd step changes the low bits as well as the high ones, giving about 65,500
    // patterns of both signs.
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521)
        values.push_back(std::bit_cast<float>(uint32_t(bits)));
    for (int k = -1000; k <= 1000; ++k)
        values.push_back(float(k) * 0.25f);
    // ASSERT stops at the first mismatch, so a broken formula doesn't print thousands of failures.
    for (float v : values)
        ASSERT_EQ(roundParamInt(v), expected(v)) << v;
}

TEST(ValueNames, EntryZeroNamesTheMinimum) {
    const ValueNameList names[] = {{"one"}, {"two"}, {"three"}};
    const ParamInfo info = makeInfo(k_int, 1, 3, 0);
    // The entry is the value less the minimum: 3 - 1 = 2 picks "three". Values 0 and 4 give
    // entries -1 and 3, both outside the list, and must return null rather than read beyond it.
    EXPECT_STREQ(valueNameOf(info, names, 3, 1.0f), "one");
    EXPECT_STREQ(valueNameOf(info, names, 3, 3.0f), "three");
    EXPECT_EQ(valueNameOf(info, names, 3, 0.0f), nullptr);
    EXPECT_EQ(valueNameOf(info, names, 3, 4.0f), nullptr);
    EXPECT_EQ(valueNameAt(names, 3, -1), nullptr);
}

struct AttributeCase {
    const char *word;
    int code;
};
class ParseAttribute : public ::testing::TestWithParam<AttributeCase> {};
// Three kinds of result: a missing or empty word gives 0, a known word its code from 1 to 6, and
// other text -1. Case and trailing spaces count, so "Type" and "min " are unknown.
TEST_P(ParseAttribute, MatchesTheWordExactly) {
    EXPECT_EQ(parseParamAttribute(GetParam().word), GetParam().code)
        << (GetParam().word ? GetParam().word : "null");
}
INSTANTIATE_TEST_SUITE_P(Table, ParseAttribute,
                         ::testing::Values(AttributeCase{nullptr, 0}, AttributeCase{"", 0},
                                           AttributeCase{"type", 1}, AttributeCase{"id", 2},
                                           AttributeCase{"min", 3}, AttributeCase{"max", 4},
                                           AttributeCase{"moduleID", 5}, AttributeCase{"modSource", 6},
                                           AttributeCase{"Type", -1}, AttributeCase{"moduleId", -1},
                                           AttributeCase{"min ", -1}, AttributeCase{"value", -1}));

TEST(ReadAttribute, ReadsTheDescriptorFields) {
    ParamInfo info = makeInfo(k_complex | (k_layoutText << 8), -2, 64, 0);
    // The builder takes no module position here, so id and module index are filled in afterwards,
    // with different numbers to tell them apart.
    info.id = 17;
    info.moduleIndex = 4;
    // The type word carries the layout from bit 8 upwards. The wanted 4 is below 256, so the
    // attribute gives the base type without the layout.
    EXPECT_EQ(readParamAttribute(info, k_attrType), 4.0f);
    EXPECT_EQ(readParamAttribute(info, k_attrId), 17.0f);
    EXPECT_EQ(readParamAttribute(info, k_attrMin), -2.0f);
    EXPECT_EQ(readParamAttribute(info, k_attrMax), 64.0f);
    EXPECT_EQ(readParamAttribute(info, k_attrModuleId), 4.0f);
}

struct ModSourceCase {
    uint32_t type;
    uint32_t flags;
    float want;
};
class ModSourceAttribute : public ::testing::TestWithParam<ModSourceCase> {};
TEST_P(ModSourceAttribute, IsOneOnlyForPlainIntegerSelectors) {
    EXPECT_EQ(readParamAttribute(makeInfo(GetParam().type, 0, 10, GetParam().flags), k_attrModSource),
              GetParam().want);
}
// Bit 0x10 is required, as 0x4 alone gives 0, and so is the integer type. Further bits can still
// rule a row out: 0x400010 counts as a selector, but 0x500010, which adds 0x100000, does not.
INSTANTIATE_TEST_SUITE_P(Table, ModSourceAttribute,
                         ::testing::Values(ModSourceCase{k_int, 0x14, 1}, ModSourceCase{k_int, 0x400010, 1},
                                           ModSourceCase{k_int, 0x20010, 1},
                                           ModSourceCase{k_int, 0x500010, 0},
                                           ModSourceCase{k_int, 0x800010, 0}, ModSourceCase{k_float, 0x10, 0},
                                           ModSourceCase{k_int, 0x4, 0}));

struct WritableCase {
    uint32_t type;
    uint32_t flags;
    bool want;
};
class ScriptWritable : public ::testing::TestWithParam<WritableCase> {};
TEST_P(ScriptWritable, RefusesMetersBlobsHiddenAndDisplayRows) {
    EXPECT_EQ(isParamScriptWritable(makeInfo(GetParam().type, 0, 1, GetParam().flags)), GetParam().want);
}
// Flags 0x100 and 0x400 each refuse a row whose type is otherwise writable, while a meter is
// refused with no flag set. Targets and pad axes stay writable.
INSTANTIATE_TEST_SUITE_P(Table, ScriptWritable,
                         ::testing::Values(WritableCase{k_int, 0, true}, WritableCase{k_float, 0x8f, true},
                                           WritableCase{k_target, 0x10080, true},
                                           WritableCase{k_xy, 0x7, true}, WritableCase{k_int, 0x100, false},
                                           WritableCase{k_float, 0x400, false},
                                           WritableCase{k_meter, 0, false},
                                           WritableCase{k_complex | 0x600, 0x8000000, false}));

} // namespace
