/*
 * Checks conversion between UTF-8, UTF-16 and wchar_t text, through both the string functions and
 * the buffer functions. Tables cover chosen sequences, broken input and tight buffers; sweeps then
 * compare every scalar value but zero with the standard library's converter and push pseudo-random
 * bytes through a round trip. Two rules run through it: bytes that aren't valid UTF-8 are read as
 * Windows-1252, and surrogates without a partner become U+FFFD. After one decode the text is
 * therefore valid and stays the same through further round trips.
 */
#include <gtest/gtest.h>

#include <codecvt>
#include <cstring>
#include <locale>
#include <ostream>
#include <random>
#include <string>

#include "platform/TextConversion.h"

namespace {

using namespace AM_Platform;

// --- decoding narrow text -------------------------------------------------------------

struct DecodeCase {
    // Also becomes the test's name, so it has to be unique in the table and hold only letters,
    // digits and underscores.
    const char *label;
    std::string bytes;
    std::u16string units;
};

// Makes GoogleTest print the label for a failed case instead of a dump of the struct.
std::ostream &operator<<(std::ostream &out, const DecodeCase &c) {
    return out << c.label;
}

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

// A broken sequence falls back one byte at a time. E2 82 lacks its third byte, so E2 becomes
// U+00E2 and 82 becomes U+201A; in C3 "A" the letter survives, because decoding resumes right
// after the lead byte.
TEST_P(Utf8Decoding, DecodesValidTextAndOddBytesAsWindows1252) {
    const DecodeCase c = GetParam();
    EXPECT_EQ(utf8ToUtf16(c.bytes), c.units);
    // The buffer form gives the same units and the terminator.
    std::u16string buffer(c.units.size() + 1, u'?');
    // A length of -1 reads up to the terminator and counts it in the result, so four units of text
    // return 5. The buffer has exactly that size, which also shows that an exact fit succeeds.
    ASSERT_EQ(narrowToWide(c.bytes.c_str(), -1, buffer.data(), int(buffer.size())), int(buffer.size()));
    EXPECT_EQ(buffer, c.units + u'\0');
}

// Expected values: the Unicode encoding forms and the published Windows-1252 table.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    ::testing::Values(DecodeCase{"ascii", "Kestrel 2", u"Kestrel 2"}, DecodeCase{"empty", "", u""},
                      DecodeCase{"twoByte", "caf\xC3\xA9", u"caf\u00E9"},
                      DecodeCase{"threeByte", "\xE2\x82\xAC", u"\u20AC"},
                      DecodeCase{"fourByte", "\xF0\x9F\x8E\xB9", u"\xD83C\xDFB9"},
                      DecodeCase{"highestScalar", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
                      DecodeCase{"latin1Byte", "caf\xE9", u"caf\u00E9"},
                      DecodeCase{"latin1Word", "\xE9t\xE9", u"\u00E9t\u00E9"},
                      DecodeCase{"cp1252Euro", "\x80", u"\u20AC"},
                      DecodeCase{"cp1252Quotes", "\x93x\x94", u"\u201Cx\u201D"},
                      DecodeCase{"cp1252Last", "\x9F", u"\u0178"},
                      DecodeCase{"cp1252Undefined", "\x81\x8D\x8F\x90\x9D",
                                 u"\u0081\u008D\u008F\u0090\u009D"},
                      DecodeCase{"truncatedThree", "\xE2\x82", u"\u00E2\u201A"},
                      DecodeCase{"truncatedFourThenAscii",
                                 "\xF0\x9F\x8E"
                                 "A",
                                 u"\u00F0\u0178\u017D"
                                 "A"},
                      DecodeCase{"leadThenAscii",
                                 "\xC3"
                                 "A",
                                 u"\u00C3"
                                 "A"},
                      DecodeCase{"overlongSlash", "\xC0\xAF", u"\u00C0\u00AF"},
                      DecodeCase{"overlongThree", "\xE0\x80\xAF", u"\u00E0\u20AC\u00AF"},
                      DecodeCase{"encodedSurrogate", "\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},
                      DecodeCase{"aboveUnicode", "\xF4\x90\x80\x80", u"\u00F4\u0090\u20AC\u20AC"},
                      DecodeCase{"neverLeadBytes", "\xF5\xFE\xFF", u"\u00F5\u00FE\u00FF"},
                      DecodeCase{"loneContinuation", "a\xBFz", u"a\u00BFz"}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return std::string(info.param.label); });

TEST(Utf8Decoding, StopsAtTheGivenByteCount) {
    char16_t out[8] = {};
    // Three bytes cover C3 A9 and "x", which makes two units. With an explicit count no terminator
    // is added.
    EXPECT_EQ(narrowToWide("\xC3\xA9xyz", 3, out, 8), 2);
    EXPECT_EQ(out[0], 0x00E9);
    EXPECT_EQ(out[1], u'x');
    // A count that ends inside a sequence decodes the lead byte on its own.
    EXPECT_EQ(narrowToWide("\xC3\xA9", 1, out, 8), 1);
    EXPECT_EQ(out[0], 0x00C3);
}

// --- encoding UTF-16 --------------------------------------------------------------------

struct EncodeCase {
    const char *label;
    std::u16string units;
    std::string bytes;
};

std::ostream &operator<<(std::ostream &out, const EncodeCase &c) {
    return out << c.label;
}

class Utf16Encoding : public ::testing::TestWithParam<EncodeCase> {};

// A lone surrogate costs only itself: in D800 "a" the first unit becomes EF BF BD and the "a" is
// kept. A pair in the wrong order counts as two lone units and gives two replacements.
TEST_P(Utf16Encoding, EncodesPairsAndReplacesLoneSurrogates) {
    const EncodeCase c = GetParam();
    EXPECT_EQ(utf16ToUtf8(c.units), c.bytes);
}

// Some literals are split before an "a" because a hex escape takes in every hex digit that
// follows, so an unsplit "\xBDa" would be read as one oversized value.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf16Encoding,
    ::testing::Values(EncodeCase{"ascii", u"abc", "abc"}, EncodeCase{"latin", u"\u00E9", "\xC3\xA9"},
                      EncodeCase{"bmp", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
                      EncodeCase{"pair", u"\xD834\xDD1E", "\xF0\x9D\x84\x9E"},
                      EncodeCase{"loneHigh", std::u16string{0xD800, u'a'},
                                 "\xEF\xBF\xBD"
                                 "a"},
                      EncodeCase{"loneHighAtEnd", std::u16string{u'a', 0xDBFF}, "a\xEF\xBF\xBD"},
                      EncodeCase{"loneLow", std::u16string{0xDC00}, "\xEF\xBF\xBD"},
                      EncodeCase{"reversedPair", std::u16string{0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const ::testing::TestParamInfo<EncodeCase> &info) { return std::string(info.param.label); });

// --- buffer sizes -------------------------------------------------------------------------

TEST(TextConversionBuffers, ReportTheSizeNeededWithoutWriting) {
    // A null buffer with capacity 0 asks for the size: 2 + 3 bytes and a terminator make 6. With
    // an explicit length of 2 units the terminator drops out, leaving 5.
    EXPECT_EQ(wideToNarrow(u"\u00E9\u20AC", -1, nullptr, 0), 6);
    EXPECT_EQ(wideToNarrow(u"\u00E9\u20AC", 2, nullptr, 0), 5);
    // The one character needs a surrogate pair, so two units and the terminator.
    EXPECT_EQ(narrowToWide("\xF0\x9F\x8E\xB9", -1, nullptr, 0), 3);
}

struct FitCase {
    int capacity;
    // Zero means the text didn't fit, even though whole characters may already have been written.
    int result;
    // The bytes expected at the start of the buffer. The row for capacity 7 gives an explicit
    // length so that the terminator is compared too.
    std::string written;
};

std::ostream &operator<<(std::ostream &out, const FitCase &c) {
    return out << "capacity " << c.capacity;
}

class NarrowOutputFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(NarrowOutputFit, NeverCutsACharacterInHalf) {
    const FitCase c = GetParam();
    char out[16];
    // The filler marks untouched bytes: the one right after the expected output must still be
    // 0x7F.
    std::memset(out, 0x7F, sizeof out);
    // With capacity 5, "a" and "é" take 3 bytes and the 2 left can't hold the 3 of "€", so writing
    // stops there. Capacity 6 holds all the characters but not the terminator, which still counts
    // as a failure.
    EXPECT_EQ(wideToNarrow(u"a\u00E9\u20AC", -1, out, c.capacity), c.result);
    EXPECT_EQ(std::string(out, c.written.size()), c.written);
    EXPECT_EQ(out[c.written.size()], 0x7F) << "wrote a partial character";
}

// "a" (1) + "é" (2) + "€" (3) + terminator (1) = 7 bytes.
INSTANTIATE_TEST_SUITE_P(Table, NarrowOutputFit,
                         ::testing::Values(FitCase{1, 0, "a"}, FitCase{2, 0, "a"}, FitCase{3, 0, "a\xC3\xA9"},
                                           FitCase{5, 0, "a\xC3\xA9"}, FitCase{6, 0, "a\xC3\xA9\xE2\x82\xAC"},
                                           FitCase{7, 7, std::string("a\xC3\xA9\xE2\x82\xAC", 7)}));

TEST(TextConversionBuffers, WideOutputKeepsSurrogatePairsTogether) {
    char16_t out[4] = {0x7777, 0x7777, 0x7777, 0x7777};
    // After "a" one unit is left, but the pair needs two, so neither half may be written.
    EXPECT_EQ(narrowToWide("a\xF0\x9F\x8E\xB9", -1, out, 2), 0);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], 0x7777);
}

TEST(TextConversionBuffers, NullTextConvertsToNothing) {
    char16_t wide[4];
    char narrow[4];
    EXPECT_EQ(narrowToWide(nullptr, -1, wide, 4), 0);
    EXPECT_EQ(wideToNarrow(nullptr, -1, narrow, 4), 0);
    EXPECT_EQ(utf16Length(nullptr), 0);
}

// --- wchar_t (UTF-32) --------------------------------------------------------------------

TEST(WideText, ConvertsToAndFromUtf16) {
    // On Linux wchar_t has 32 bits, so the last character is one wide unit but two UTF-16 units.
    EXPECT_EQ(wideToUtf16(L"a\u00E9\U0001F3B9"), u"a\u00E9\U0001F3B9");
    EXPECT_EQ(utf16ToWide(u"a\u00E9\U0001F3B9"), L"a\u00E9\U0001F3B9");
    // A surrogate, a value just past U+10FFFF and a negative value: each must turn into a single
    // U+FFFD.
    const std::wstring invalid{wchar_t(0xD800), wchar_t(0x110000), wchar_t(-1)};
    EXPECT_EQ(wideToUtf16(invalid), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(utf16ToWide(std::u16string{0xDC00}), L"\uFFFD");
}

// --- sweeps against the standard library's converter ------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(TextConversionSweep, EveryScalarMatchesTheStandardConverter) {
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> reference;
    std::u16string all;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        // Surrogates are no scalar values and have no valid UTF-8 form, so the reference can't
        // encode them.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (c < 0x10000) {
            all.push_back(char16_t(c));
        } else {
            // Splits the value into a pair: for U+1F3B9 the remainder is 0xF3B9, its upper bits
            // 0x3C give D83C and its lower ten bits 0x3B9 give DFB9.
            all.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    const std::string bytes = reference.to_bytes(all);
    EXPECT_EQ(utf16ToUtf8(all), bytes);
    EXPECT_EQ(utf8ToUtf16(bytes), all);
}
#pragma GCC diagnostic pop

// Well-formed UTF-8 after the Unicode standard's table 3-7.
bool isWellFormedUtf8(const std::string &inBytes) {
    // Plain char may be signed, and then the comparisons with values from 0x80 up would go wrong.
    auto *b = reinterpret_cast<const unsigned char *>(inBytes.data());
    const size_t n = inBytes.size();
    for (size_t i = 0; i < n;) {
        const unsigned char lead = b[i];
        int len = 0;
        // The narrower ranges below shut out overlong forms after E0 and F0, surrogates after ED
        // and values above U+10FFFF after F4.
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (lead < 0x80)
            len = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            len = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            len = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        else if (lead >= 0xF0 && lead <= 0xF4)
            len = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        // A length of 0 marks bytes that can't start a sequence, 80 to C1 and F5 to FF. The size
        // test must come before the following bytes are read.
        if (len == 0 || i + size_t(len) > n)
            return false;
        if (len > 1 && (b[i + 1] < low || b[i + 1] > high))
            return false;
        for (int k = 2; k < len; ++k)
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
        i += size_t(len);
    }
    return true;
}

TEST(TextConversionSweep, ArbitraryBytesDecodeToTextThatRoundTrips) {
    // The fixed seed repeats the same bytes on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> byte(0, 255);
    // Mostly high bytes, so that sequences of every kind (and broken ones) turn up often.
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 39, so empty text is covered as well.
        std::string bytes(size_t(round % 40), '\0');
        for (char &c : bytes)
            c = char(round % 2 ? high(random) : byte(random));
        const std::u16string decoded = utf8ToUtf16(bytes);
        const std::string encoded = utf16ToUtf8(decoded);
        ASSERT_TRUE(isWellFormedUtf8(encoded));
        // The first decode may change the meaning of broken bytes, but from then on nothing may
        // change: a lone E9 becomes U+00E9, encodes as C3 A9 and decodes to U+00E9 again.
        ASSERT_EQ(utf8ToUtf16(encoded), decoded);
        // Valid UTF-8 input comes back byte for byte.
        if (isWellFormedUtf8(bytes)) {
            ASSERT_EQ(encoded, bytes);
        }
    }
}

} // namespace
