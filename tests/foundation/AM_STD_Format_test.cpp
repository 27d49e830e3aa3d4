/*
 * Pins down what the AM_STD formatter writes and returns, from single format letters to the
 * handling of the argument list. The tables send a format and its arguments through sprintv and
 * compare both the text and the returned length; FtoA and the integer conversions are called
 * directly. Later tests fill an AM_VarArgs, through collectArgs, collectArgsV or the push methods,
 * and hand it to the formatting core, which throws AM_FormatError when a conversion finds no
 * argument left. Tests that expect log entries create a LogCapture before the call they observe.
 */
#include <climits>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "AM_Files/AM_String.h"
#include "foundation/AM_STD.h"
#include "support/LogCapture.h"

namespace {

// ---- The format letters, through the variadic front end ---------------------------------
struct FormatCase {
    const char *name;
    // A plain function pointer, so that one table can hold calls whose arguments differ in number
    // and type.
    std::string (*run)(int &outLength);
    const char *want;
};

template <class... Args> std::string formatted(int &outLength, const char *inFormat, const Args &...inArgs) {
    char target[256];
    // The filler has no zero byte, so the terminator that ends the returned string has to come
    // from sprintv.
    std::memset(target, 'Z', sizeof target);
    outLength = AM_STD::sprintv(target, inFormat, inArgs...);
    return std::string(target);
}

// The variable part is the format followed by its arguments. The lambda captures nothing, which is
// what lets it convert to the run pointer, so a row cannot use local variables.
#define CASE(name, want, ...)                                                                                \
    FormatCase {                                                                                             \
        name, [](int &n) { return formatted(n, __VA_ARGS__); }, want                                         \
    }

class FormatLetters : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatLetters, WriteTheExpectedTextAndReturnItsLength) {
    const FormatCase &c = GetParam();
    int length = -1;
    const std::string text = c.run(length);
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.want)));
}

// Some rows rest on arithmetic: 361 is 256 + 105, so %c keeps the low byte 105, 'i', and
// 0x100000005 keeps its low 32 bits, 5. Without digits after the point "%.f" falls back to two
// decimals, while "%.-f" means none. Precision 0 cuts instead of rounding, so 3.99 gives "3", and
// a precision of 40 is held to 15 decimals.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatLetters,
    ::testing::Values(
        CASE("decimal", "1234", "%d", 1234), CASE("hexLower", "4d2", "%x", 1234),
        CASE("hexUpper", "4D2", "%X", 1234), CASE("floatPromoted", "7.10", "%f", 7.1f),
        CASE("double", "7.10", "%f", 7.1), CASE("unsigned", "1234", "%u", 1234),
        CASE("unsignedTop", "4294967295", "%u", 0xFFFFFFFFu), CASE("charLowByte", "i", "%c", 361),
        CASE("text", "lalofo", "%s", "lalofo"), CASE("empty", "", ""), CASE("plain", "nothing", "nothing"),
        CASE("mixed", "-7 equals -7.00", "%d %s %f", -7, "equals", -7.0),
        CASE("embeddedTerminator", "this is", "this is\0the end"),
        CASE("percentBeforeTerminator", "this is", "this is%\0the end"),
        CASE("precision", "lalalu=7.00\n", "%s=%.2f\n", "lalalu", 7.0),
        CASE("nullText", "aNULLb", "a%sb", static_cast<const char *>(nullptr)),
        CASE("percentPercent", "100%d", "100%%d"), CASE("unknownLetter", "aqb", "a%qb"),
        CASE("trailingPercent", "this is", "this is%"), CASE("precisionNoDigits", "3.14", "%.f", 3.14159),
        CASE("precisionZero", "3", "%.0f", 3.99), CASE("precisionMinusOnly", "3", "%.-f", 3.99),
        CASE("precisionFive", "0.33333", "%.5f", 1.0 / 3.0),
        CASE("mostNegative", "-2147483648", "%d", INT_MIN), CASE("hexOfNegative", "ffffffff", "%x", -1),
        CASE("int64LowHalf", "5", "%d", 0x100000005LL),
        CASE("precisionCapped", "0.333333333333333", "%.40f", 1.0 / 3.0)),
    [](const auto &info) { return std::string(info.param.name); });

// ---- FtoA: fixed point with the even-digit tie rule ---------------------------------------
struct FixedCase {
    double value;
    int decimals;
    const char *want;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// case type; otherwise a failing row is shown as raw bytes.
void PrintTo(const FixedCase &c, std::ostream *os) {
    *os << c.value << " with " << c.decimals << " decimals";
}
void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << c.name;
}
class FixedPoint : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedPoint, MatchesWorkedValues) {
    const FixedCase &c = GetParam();
    char out[64] = {};
    const int n = AM_STD::FtoA(out, c.value, c.decimals);
    // The string is cut at n, so a wrong return value fails even where the characters are right.
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), c.want) << c.value << " / " << c.decimals;
}

// Ties go to the even last digit: 0.125 at two decimals is 12.5 hundredths and gives 12, 0.375 is
// 37.5 and gives 38. A carry can lengthen the whole part, as 9.96 to "10.0". With no decimals the
// fraction is dropped, so 2.7 gives "2", and -0.4 keeps its sign as "-0". 1e300 is held at
// 18446744073709551615, the largest 64-bit unsigned value.
INSTANTIATE_TEST_SUITE_P(
    Table, FixedPoint,
    ::testing::Values(FixedCase{7.0999999, 2, "7.10"}, FixedCase{-7, 2, "-7.00"}, FixedCase{0, 0, "0"},
                      FixedCase{2.7, 0, "2"}, FixedCase{-0.4, 0, "-0"}, FixedCase{0.125, 2, "0.12"},
                      FixedCase{0.375, 2, "0.38"}, FixedCase{9.96, 1, "10.0"}, FixedCase{0.5, 0, "0"},
                      FixedCase{99.995, 2, "100.00"}, FixedCase{1.5, 3, "1.500"},
                      FixedCase{0.0625, 3, "0.062"}, FixedCase{0.1875, 3, "0.188"},
                      FixedCase{123456.789, 9, "123456.789000000"},
                      FixedCase{2147483647.0, 1, "2147483647.0"}, FixedCase{4294967296.0, 2, "4294967296.00"},
                      FixedCase{-1e10, 0, "-10000000000"}, FixedCase{1e300, 0, "18446744073709551615"},
                      FixedCase{INFINITY, 2, "inf"}, FixedCase{-INFINITY, 2, "-inf"},
                      FixedCase{NAN, 2, "nan"}, FixedCase{0.3, 99, "0.300000000000000"}));

// A naive reference for the tie rule: exact binary value, rounded half to even at N decimals.
TEST(FixedPoint, AgreesWithRoundHalfEvenOnExactBinaryFractions) {
    for (int k = 0; k < 4096; ++k) {
        const double value = k / 256.0; // exact in binary, many exact ties at 2 decimals
        char out[64];
        const int n = AM_STD::FtoA(out, value, 2);
        // k * 100 / 256 is exact in a double, so comparing rest with 0.5 below is a true tie test.
        // A tie occurs where k leaves 32 on division by 64, which makes 64 of them in this range.
        const double scaled = value * 100.0;
        const double down = std::floor(scaled);
        const double rest = scaled - down;
        double cents = down;
        // For k = 32, scaled is 12.5 and down is the even 12, so cents stays 12; for k = 96, 37.5
        // with the odd 37 goes up to 38.
        if (rest > 0.5 || (rest == 0.5 && std::fmod(down, 2.0) != 0.0))
            cents += 1.0;
        char want[64];
        // Splitting after the rounding lets a carry reach the whole part: k = 255 gives 99.609375,
        // cents becomes 100 and the text is "1.00".
        std::snprintf(want, sizeof want, "%.0f.%02.0f", std::floor(cents / 100.0), std::fmod(cents, 100.0));
        ASSERT_EQ(std::string(out, static_cast<std::size_t>(n)), want) << value;
    }
}

// ---- Integer conversions ------------------------------------------------------------------
TEST(IntegerToText, MinimumDigitsAndSign) {
    char out[32];
    // The conversion fills the buffer before the string is constructed, because its result is the
    // length argument. The minimum counts digits only, so -42 with five digits gives six
    // characters.
    EXPECT_EQ(std::string(out, AM_STD::ItoA(out, 42, 5)), "00042");
    EXPECT_EQ(std::string(out, AM_STD::ItoA(out, -42, 5)), "-00042");
    EXPECT_EQ(std::string(out, AM_STD::ItoA(out, 0, 0)), "0");
    // The magnitude 2147483648 does not fit an int, so negating this value as an int would
    // overflow.
    EXPECT_EQ(std::string(out, AM_STD::ItoA(out, INT_MIN, 0)), "-2147483648");
    EXPECT_EQ(std::string(out, AM_STD::UtoA(out, 7u, 3)), "007");
    EXPECT_EQ(std::string(out, AM_STD::ItoX(out, 0u)), "0");
    EXPECT_EQ(std::string(out, AM_STD::ItoX(out, 0xDEADBEEFu)), "DEADBEEF");
    EXPECT_EQ(std::string(out, AM_STD::ItoXLower(out, 0xDEADBEEFu)), "deadbeef");
}

// ---- The bounded core ---------------------------------------------------------------------
TEST(BoundedFormatting, TruncatesTerminatesAndLogsOnce) {
    LogCapture log;
    char target[8];
    bool truncated = false;
    AM_VarArgs args;
    AM_STD::collectArgs(args, "a long text");
    // The full text would be 12 characters; 7 fit beside the terminator in 8 bytes. Unlike C's
    // snprintf, the result is the number written, not the number needed.
    const int n = AM_STD::snprintf_va(target, sizeof target, "%s!", args, &truncated);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(target, "a long ");
    EXPECT_TRUE(truncated);
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST(BoundedFormatting, ArrayTargetsAreBoundedByTheirSize) {
    LogCapture log;
    // The guard lies right behind name, so even a terminator written one byte too far would change
    // it.
    struct {
        char name[4];
        char guard[4] = {'G', 'G', 'G', 0};
    } record;
    EXPECT_EQ(AM_STD::sprintv(record.name, "%s", "overflowing"), 3);
    EXPECT_STREQ(record.name, "ove");
    EXPECT_STREQ(record.guard, "GGG");
}

TEST(BoundedFormatting, NullTargetOrFormatLogsAndWritesNothing) {
    LogCapture log;
    EXPECT_EQ(AM_STD::snprintv(nullptr, 10, "%d", 1), 0);
    char target[4] = "abc";
    // A null format leaves the target as it was; not even an empty string is written.
    EXPECT_EQ(AM_STD::snprintv(target, sizeof target, nullptr), 0);
    EXPECT_STREQ(target, "abc");
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{"AM_STD::sprintv target NULL", "AM_STD::sprintv format NULL"}));
}

TEST(BoundedFormatting, ZeroCapacityWritesNothing) {
    LogCapture log;
    // With capacity 0 there is no room for a terminator either, so this byte has to survive.
    char target[1] = {'x'};
    EXPECT_EQ(AM_STD::snprintv(target, 0, "abc"), 0);
    EXPECT_EQ(target[0], 'x');
}

TEST(BoundedFormatting, MismatchedPrecisionPrintsAndTakesNoArgument) {
    char target[32];
    testing::internal::CaptureStdout();
    // On the mismatch only the letter d is written and the 5 stays in the list, so the plain %d
    // after the bar prints it.
    const int n = AM_STD::sprintv(target, "%.2d|%d", 5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "format mismatch error\n");
    EXPECT_STREQ(target, "d|5");
    EXPECT_EQ(n, 3);
    testing::internal::CaptureStdout();
    // The digit after the minus makes this a mismatch, whereas "%.-f" in the table above is
    // accepted as no decimals.
    AM_STD::sprintv(target, "%.-3f", 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "format mismatch error\n");
    EXPECT_STREQ(target, "f");
}

// ---- %S: an AM_String as narrow text ------------------------------------------------------
TEST(StringArgument, WritesUtf8OfTheStringAndNothingForEmptyOrHugeOnes) {
    char target[64];
    const AM_String name(u"Fl\u00fcgel \U0001D11E");
    // Twelve bytes of name and two brackets: the u-umlaut takes two bytes in UTF-8, and the last
    // character, a surrogate pair in UTF-16, takes four.
    EXPECT_EQ(AM_STD::sprintv(target, "<%S>", &name), 14);
    EXPECT_STREQ(target, "<Fl\xC3\xBCgel \xF0\x9D\x84\x9E>");
    const AM_String empty;
    EXPECT_EQ(AM_STD::sprintv(target, "<%S>", &empty), 2);
    EXPECT_EQ(AM_STD::sprintv(target, "<%S>", static_cast<const AM_String *>(nullptr)), 2);
    // One unit past the longest string that %S writes; the 10000 units below still go through and
    // are cut only by the target.
    const std::u16string longText(10001, u'x');
    const AM_String huge(longText.c_str());
    EXPECT_EQ(AM_STD::sprintv(target, "<%S>", &huge), 2);
    const std::u16string limitText(10000, u'y');
    const AM_String limit(limitText.c_str());
    LogCapture log; // the 64-byte target truncates
    EXPECT_EQ(AM_STD::sprintv(target, "%S", &limit), 63);
}

// ---- The argument list --------------------------------------------------------------------
TEST(VarArgs, RunningOutThrowsTheGetterText) {
    char target[32];
    const AM_VarArgs none{};
    try {
        AM_STD::sprintf_va(target, "%d", none);
        FAIL();
    } catch (const AM_FormatError &error) {
        EXPECT_STREQ(error.what(), "Error in getNextInt");
    }
    EXPECT_THROW(AM_STD::sprintf_va(target, "%f", none), AM_FormatError);
    EXPECT_THROW(AM_STD::sprintf_va(target, "%s", none), AM_FormatError);
}

TEST(VarArgs, ListBuiltByHandFormatsLikeTheVariadicForm) {
    AM_VarArgs args{};
    args.pushInt(-7);
    args.pushPtr("equals");
    args.pushDouble(-7.0);
    char target[32];
    EXPECT_EQ(AM_STD::sprintf_va(target, "%d %s %f", args), 15);
    EXPECT_STREQ(target, "-7 equals -7.00");
    EXPECT_EQ(args.myReadIndex, 0); // the caller's list is left as it was
    // Formatting the same list again starts at its first argument and writes "-7".
    EXPECT_EQ(AM_STD::sprintf_va(target, "%d", args), 2);
}

TEST(VarArgs, CollectingStopsAtOneHundred) {
    AM_VarArgs args{};
    for (int i = 0; i < 150; ++i)
        args.pushInt(i);
    EXPECT_EQ(args.myCount, AM_VarArgs::kMaxArgs);
}

// A va_list carries no types, so collectArgsV needs the same format that later does the
// formatting. The list is read between va_start and va_end; after that only args is used.
int viaCVariadic(char *outTarget, std::size_t inCapacity, const char *inFormat, ...) {
    va_list list;
    va_start(list, inFormat);
    AM_VarArgs args;
    AM_STD::collectArgsV(args, inFormat, list);
    va_end(list);
    return AM_STD::snprintf_va(outTarget, inCapacity, inFormat, args);
}

TEST(VarArgs, CVariadicCollectionFollowsTheFormat) {
    char target[64];
    testing::internal::CaptureStdout();
    // "%%d" and the mismatched "%.1d" must take no argument while collecting, just as while
    // formatting, or 255 would not be left for %x. Standard output is captured only to keep the
    // mismatch message out of the test log.
    viaCVariadic(target, sizeof target, "%d %s %.3f %c %%d %.1d %x", 12, "ab", 1.5, 'Q', 255);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(target, "12 ab 1.500 Q %d d ff");
}

} // namespace
