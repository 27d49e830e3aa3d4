/*
 * Checks how AM_STD turns text back into numbers, first with the parse functions and then with the
 * SScanf scanner. A parse function returns the characters it consumed and leaves its target alone
 * when that is 0. SScanf walks format and text together and returns a count of conversions, by
 * rules that differ from C's sscanf in several places. The last float test joins it to the
 * formatter by writing values and reading them back.
 */
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "foundation/AM_STD.h"
#include "support/LogCapture.h"

namespace {

// ---- Text to number: characters consumed and value stored ---------------------------------
struct IntCase {
    const char *text;
    int consumed;
    int value; // stored only when consumed > 0; otherwise the target keeps 99
};
void PrintTo(const IntCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

class ParseInt : public ::testing::TestWithParam<IntCase> {};
TEST_P(ParseInt, ConsumesAndStores) {
    int value = 99;
    EXPECT_EQ(AM_STD::parseInt(GetParam().text, &value), GetParam().consumed);
    EXPECT_EQ(value, GetParam().value);
}
// A lone minus counts as one consumed character and stores 0. 4294967297 is 2^32 + 1 and wraps to
// 1 with its ten digits consumed. Leading blanks are not skipped here, so " 5" consumes nothing.
INSTANTIATE_TEST_SUITE_P(Table, ParseInt,
                         ::testing::Values(IntCase{"1234", 4, 1234}, IntCase{"-56x", 3, -56},
                                           IntCase{"-", 1, 0}, IntCase{"x12", 0, 99}, IntCase{"", 0, 99},
                                           IntCase{"007", 3, 7}, IntCase{"2147483647", 10, INT_MAX},
                                           IntCase{"-2147483648", 11, INT_MIN}, IntCase{"4294967297", 10, 1},
                                           IntCase{" 5", 0, 99}));

class ParseHex : public ::testing::TestWithParam<IntCase> {};
TEST_P(ParseHex, ConsumesAndStores) {
    int value = 99;
    EXPECT_EQ(AM_STD::parseHex(GetParam().text, &value), GetParam().consumed);
    EXPECT_EQ(value, GetParam().value);
}
// Nine digits are consumed from "1ffffffff" but only the low 32 bits remain, which read as -1. A
// "0x" prefix is not understood: the 0 is read and the x ends the number. A minus is refused,
// unlike in parseInt.
INSTANTIATE_TEST_SUITE_P(Table, ParseHex,
                         ::testing::Values(IntCase{"4d2", 3, 1234}, IntCase{"4D2", 3, 1234},
                                           IntCase{"ffffffff", 8, -1}, IntCase{"1ffffffff", 9, -1},
                                           IntCase{"0x10", 1, 0}, IntCase{"-1", 0, 99}, IntCase{"g", 0, 99}));

struct FloatCase {
    const char *text;
    int consumed;
    float value;
};
void PrintTo(const FloatCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

class ParseFloat : public ::testing::TestWithParam<FloatCase> {};
TEST_P(ParseFloat, ConsumesAndStores) {
    float value = 99;
    EXPECT_EQ(AM_STD::parseFloat(GetParam().text, &value), GetParam().consumed);
    EXPECT_FLOAT_EQ(value, GetParam().value);
}
// A comma works as the decimal sign, and digits may be absent on one side of it. Exponents are not
// read, so "1e5" ends after the 1; the scanner's "%f" below does read them. The last row has 30
// decimals, whose scale of 10^30 is beyond a 64-bit integer.
INSTANTIATE_TEST_SUITE_P(Table, ParseFloat,
                         ::testing::Values(FloatCase{"3,25", 4, 3.25f}, FloatCase{"1.000x", 5, 1.0f},
                                           FloatCase{".5", 2, 0.5f}, FloatCase{"5.", 2, 5.0f},
                                           FloatCase{"-", 1, 0.0f}, FloatCase{"-8400.009000", 12, -8400.009f},
                                           FloatCase{"0.0001", 6, 0.0001f}, FloatCase{"12abc", 2, 12.0f},
                                           FloatCase{"abc", 0, 99.0f}, FloatCase{"1e5", 1, 1.0f},
                                           FloatCase{"0.000000000000000000000000000001", 32, 1e-30f}));

// ---- The scanner --------------------------------------------------------------------------
TEST(SScanf, BlankSeparatedNumbers) {
    int a = 0, b = 0;
    EXPECT_EQ(AM_STD::SScanf("  12 34", "%d %d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 34);
}

TEST(SScanf, ConversionWithoutDigitsCountsButStoresNothing) {
    int a = 5;
    // The returned count does not prove that a value was stored, so a caller that must tell the
    // difference has to preset the target.
    EXPECT_EQ(AM_STD::SScanf("abc", "%d", &a), 1);
    EXPECT_EQ(a, 5);
}

TEST(SScanf, OrdinaryFormatCharactersAreNotCompared) {
    int a = 0;
    // The five characters of "note " pass over five characters of text, whatever those are, and
    // leave the scan at 42.
    EXPECT_EQ(AM_STD::SScanf("xxxxx 42", "note %d", &a), 1);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(AM_STD::SScanf("knob_rot7", "knob_rot%d", &a), 1);
    EXPECT_EQ(a, 7);
}

TEST(SScanf, AllNumberLetters) {
    int d = 0, x = 0;
    unsigned u = 0;
    float f = 0;
    char c = 0;
    // The comma after 2.5 is left for the format's own comma, although "%f" also takes a comma as
    // decimal sign, as in "3,5e1" further down. 4000000000 is above INT_MAX and needs the unsigned
    // letter.
    EXPECT_EQ(AM_STD::SScanf("-3,4000000000,ff,2.5,Q", "%d,%u,%x,%f,%c", &d, &u, &x, &f, &c), 5);
    EXPECT_EQ(d, -3);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(x, 255);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(c, 'Q');
}

TEST(SScanf, CharacterIsStoredWithoutBeingConsumed) {
    char c = 0;
    int d = 0;
    // "%c" leaves the scan where it was, so "%d" reads the same 7 again.
    EXPECT_EQ(AM_STD::SScanf("7", "%c%d", &c, &d), 2);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(d, 7);
}

TEST(SScanf, NullTargetSkipsTheConversionWithoutMoving) {
    int b = 0;
    // The skipped conversion is left out of the count, and the second "%d" still finds the whole
    // 12.
    EXPECT_EQ(AM_STD::SScanf("12", "%d%d", nullptr, &b), 1);
    EXPECT_EQ(b, 12);
}

TEST(SScanf, StopsAtTheEndOfTheText) {
    int a = 0, b = 77;
    // Once the text has ended, the remaining conversion is neither counted nor stored, unlike one
    // that meets text without digits.
    EXPECT_EQ(AM_STD::SScanf("5", "%d %d", &a, &b), 1);
    EXPECT_EQ(b, 77);
    EXPECT_EQ(AM_STD::SScanf("", "%d", &a), 0);
}

TEST(SScanf, SizedTextStopsAtTheTerminatorAndAtItsSize) {
    char name[8] = {};
    int value = 0;
    // The width counts characters without the terminator, so 7 is the most an 8-byte array can
    // take. The field ends at the character that follows the conversion in the format, here '='.
    EXPECT_EQ(AM_STD::SScanf("Cutoff=64", "%7s=%d", name, &value), 2);
    EXPECT_STREQ(name, "Cutoff");
    EXPECT_EQ(value, 64);

    struct {
        char name[8];
        char guard[4] = "GGG";
    } record;
    EXPECT_EQ(AM_STD::SScanf("AVeryLongParameterName=12", "%7s=%d", record.name, &value), 2);
    EXPECT_STREQ(record.name, "AVeryLo");
    EXPECT_STREQ(record.guard, "GGG");
    EXPECT_EQ(value, 12); // the rest of the long field was passed over
}

TEST(SScanf, UnsizedTextIsRefused) {
    LogCapture log;
    char name[4] = "abc";
    int value = 0;
    // Only "%d" is counted. The refused field is still passed over up to the '=', and its target
    // is used up, so the 5 lands in value.
    EXPECT_EQ(AM_STD::SScanf("overflowing=5", "%s=%d", name, &value), 1);
    EXPECT_STREQ(name, "abc");
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(log.contains("percent-s without a size not supported in SScanf!"));
}

TEST(SScanf, StringObjectsAreRefused) {
    LogCapture log;
    int value = 0;
    // Both targets are the same variable, so this checks the count, the log text and the passing
    // over of the field, not which target "%S" takes.
    EXPECT_EQ(AM_STD::SScanf("name=5", "%S=%d", &value, &value), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(log.entries(), std::vector<std::string>{"percent-S not supported in SScanf!"});
}

TEST(SScanf, RunningOutOfTargetsThrows) {
    int a = 0;
    AM_VarArgs targets{};
    targets.pushPtr(&a);
    // The text still holds a number for the second conversion, so it is the missing target that
    // causes the throw.
    EXPECT_THROW(AM_STD::SScanf_va("1 2", "%d %d", targets), AM_FormatError);
}

// "%f" reads the forms numbers are written in: the formatter's "inf", "-inf" and "nan", and C's
// exponents. The "%c" after it shows where the reading stopped.
struct ScanFloatCase {
    const char *text;
    float value;
    char stop;
};
void PrintTo(const ScanFloatCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

class ScanFloat : public ::testing::TestWithParam<ScanFloatCase> {};
TEST_P(ScanFloat, ReadsTheNumberAndStopsAfterIt) {
    float value = 99.0f;
    char stop = 0;
    // The count is 2 even for "in;", where no number is read, because such a conversion counts
    // without storing.
    EXPECT_EQ(AM_STD::SScanf(GetParam().text, "%f%c", &value, &stop), 2);
    // NaN is unequal to itself, so EXPECT_EQ could not pass for it.
    if (std::isnan(GetParam().value)) {
        EXPECT_TRUE(std::isnan(value)) << value;
    } else {
        EXPECT_EQ(value, GetParam().value);
    }
    EXPECT_EQ(stop, GetParam().stop);
}
// 1e39 is above the largest float, about 3.4e38, and becomes infinity; 1e-50 is below the smallest
// and becomes 0. A zero mantissa has to stay 0 under a huge exponent. For "1e+;" the scan goes
// back over the sign as well and stops at the 'e'. "-e5;" stores 0 for its lone minus, while "in;"
// leaves the 99.
INSTANTIATE_TEST_SUITE_P(
    Table, ScanFloat,
    ::testing::Values(ScanFloatCase{"1e9;", 1e9f, ';'}, ScanFloatCase{"1E9;", 1e9f, ';'},
                      ScanFloatCase{"2.5e-3;", 0.0025f, ';'}, ScanFloatCase{"-4e+2;", -400.0f, ';'},
                      ScanFloatCase{"3,5e1;", 35.0f, ';'}, ScanFloatCase{"1.5E+38;", 1.5e38f, ';'},
                      ScanFloatCase{"1e39;", INFINITY, ';'}, ScanFloatCase{"-1e39;", -INFINITY, ';'},
                      ScanFloatCase{"1e-50;", 0.0f, ';'}, ScanFloatCase{"0e99999999;", 0.0f, ';'},
                      ScanFloatCase{"inf;", INFINITY, ';'}, ScanFloatCase{"-inf;", -INFINITY, ';'},
                      ScanFloatCase{"INF;", INFINITY, ';'}, ScanFloatCase{"nan;", NAN, ';'},
                      ScanFloatCase{"-nan;", NAN, ';'}, ScanFloatCase{"NaN;", NAN, ';'},
                      // No digits after the 'e': the number ends before it, as parseFloat reads it.
                      ScanFloatCase{"1e;", 1.0f, 'e'}, ScanFloatCase{"1e+;", 1.0f, 'e'},
                      ScanFloatCase{"2.5x;", 2.5f, 'x'}, ScanFloatCase{"-e5;", 0.0f, 'e'},
                      ScanFloatCase{"in;", 99.0f, 'i'}));

// What the formatter writes, "%f" reads back to the same float.
TEST(ScanFloatRoundTrip, FormattedValuesReadBackUnchanged) {
    // The finite values here need at most five decimals, which the exact comparison for "%.5f"
    // below relies on. A value with more would fail there.
    const float values[] = {0.0f, -7.25f, 0.5f, 1e9f, -3e9f, 0.00001f, INFINITY, -INFINITY, NAN};
    for (const char *format : {"%f", "%.5f", "%.0f"}) {
        for (const float value : values) {
            char text[64];
            AM_STD::snprintv(text, sizeof text, format, value);
            SCOPED_TRACE(std::string(format) + " wrote " + text);
            float read = 99.0f;
            EXPECT_EQ(AM_STD::SScanf(text, "%f", &read), 1);
            if (std::isnan(value)) {
                EXPECT_TRUE(std::isnan(read));
            } else {
                // "%f" and "%.0f" may lose digits, as 0.00001 is written "0.00", so the value read
                // is compared with what the text says and not with the original.
                const float rounded = std::strtof(text, nullptr); // what the text says, by the C library
                EXPECT_EQ(read, rounded);
                if (std::isinf(value) || std::string(format) == "%.5f") {
                    EXPECT_EQ(read, value);
                }
            }
        }
    }
}

TEST(SScanf, NullTextOrFormatReadsNothing) {
    int a = 0;
    EXPECT_EQ(AM_STD::SScanf(nullptr, "%d", &a), 0);
    EXPECT_EQ(AM_STD::SScanf("1", nullptr, &a), 0);
}

} // namespace
