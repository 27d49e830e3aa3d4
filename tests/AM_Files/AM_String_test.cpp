/*
 * Checks a string class that holds UTF-16 code units, takes narrow text as UTF-8 and is read back
 * through narrow(). Two states are kept apart throughout: an empty text, which still has a buffer,
 * and a cleared string, which has none. Some calls throw AM_AssertionError on a cleared string,
 * while others treat it like empty text. Tables of cases cover construction, copying out,
 * suffixes, extensions and substrings, and single tests cover the rest. Where a call fails, the
 * tests also look at what the string holds afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "AM_Files/AM_String.h"
#include "foundation/AM_Assert.h"
#include "support/LogCapture.h"

namespace amstringtest {

namespace {

// Holds at most 511 bytes and the terminator. A longer text would be cut, so the texts compared
// through it have to stay shorter.
std::string narrow(const AM_String &inString) {
    char buffer[512];
    inString.copyToBuffer(buffer, 511, 0);
    return buffer;
}

// --- construction and the four constructors -------------------------------------------

struct ContentCase {
    // Becomes part of the test's name, so it must be unique and consist of letters, digits and
    // underscores.
    const char *label;
    // A function and not a finished string, so that construction runs inside the test body. The
    // lambdas in the table capture nothing and therefore convert to this pointer type.
    AM_String (*make)();
    int length;
    const char *text;
};

class StringContents : public ::testing::TestWithParam<ContentCase> {};

TEST_P(StringContents, HoldsTheTextItWasBuiltFrom) {
    const ContentCase c = GetParam();
    AM_String s = c.make();
    EXPECT_EQ(s.length(), c.length);
    // An empty text has no first character, and indexing it would count as an illegal position.
    if (c.length > 0) {
        EXPECT_EQ(char(s[0]), c.text[0]);
    }
    EXPECT_EQ(narrow(s), c.text);
    EXPECT_NE(s.chars(), nullptr);
    EXPECT_TRUE(s == AM_String(c.text));
    EXPECT_TRUE(s != AM_String("njk=!?t not the same"));
    EXPECT_EQ(s.isEmpty(), c.length == 0);
    // Two bytes for each code unit and two for the terminator: "normal char" has 11 units and
    // gives 24.
    EXPECT_EQ(s.byteSize(), 2 * c.length + 2);
    {
        // Changing the copy must not show in the original, whose text is compared again after the
        // append.
        AM_String copy(s);
        copy.appendChar(u'Q');
        EXPECT_EQ(narrow(s), c.text);
        EXPECT_EQ(narrow(copy), std::string(c.text) + "Q");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringContents,
    ::testing::Values(
        ContentCase{"empty", [] { return AM_String(); }, 0, ""},
        ContentCase{"narrow", [] { return AM_String("normal char"); }, 11, "normal char"},
        ContentCase{"wide", [] { return AM_String(L"normal WChar"); }, 12, "normal WChar"},
        ContentCase{"utf16", [] { return AM_String(u"normal WChar"); }, 12, "normal WChar"},
        ContentCase{"copy", [] { return AM_String(AM_String("normal char")); }, 11, "normal char"},
        ContentCase{"nullNarrow", [] { return AM_String(static_cast<const char *>(nullptr)); }, 0, ""}),
    [](const ::testing::TestParamInfo<ContentCase> &info) { return std::string(info.param.label); });

TEST(String, WideLiteralsOutsideTheBasicPlaneBecomeSurrogatePairs) {
    AM_String s(L"a\U0001D11Eb");
    // U+1D11E lies above 0xFFFF and takes two units. Less 0x10000 it is 0xD11E, whose upper ten
    // bits give 0xD834 and lower ten 0xDD1E. With 'a' and 'b' that makes four.
    ASSERT_EQ(s.length(), 4);
    EXPECT_EQ(s[1], 0xD834);
    EXPECT_EQ(s[2], 0xDD1E);
    // The literal is split because a hex escape takes every hex digit that follows, and 'b' would
    // become part of it.
    EXPECT_EQ(narrow(s), "a\xF0\x9D\x84\x9E"
                         "b");
    EXPECT_EQ(s, AM_String("a\xF0\x9D\x84\x9E"
                           "b"));
}

// Null narrow text makes an empty string, but null wide text throws. The casts pick the overload,
// since a bare nullptr would fit several.
TEST(String, NullWideTextIsAParameterError) {
    EXPECT_THROW(AM_String(static_cast<const wchar_t *>(nullptr)), AM_AssertionError);
    EXPECT_THROW(AM_String(static_cast<const char16_t *>(nullptr)), AM_AssertionError);
}

// --- strings without a buffer ---------------------------------------------------------

TEST(String, ClearedStringHasNoBuffer) {
    // clear() removes the buffer as well as the text. The byte size is then 0, where an empty text
    // has 2 for its terminator.
    AM_String s("text");
    s.clear();
    EXPECT_EQ(s.chars(), nullptr);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.byteSize(), 0);
    EXPECT_THROW(s.length(), AM_AssertionError);
    EXPECT_THROW(s.findLast(u'x'), AM_AssertionError);
}

TEST(String, CopyingAStringWithoutBufferGivesNoBuffer) {
    AM_String none("x");
    none.clear();
    AM_String copy(none);
    EXPECT_EQ(copy.chars(), nullptr);
    AM_String assigned("y");
    assigned = none;
    EXPECT_EQ(assigned.chars(), nullptr);
    EXPECT_TRUE(copy == assigned);
    // Two strings without a buffer are equal, but a default-constructed string has a buffer and
    // differs from them, although isEmpty() is true for both kinds.
    EXPECT_FALSE(copy == AM_String());
}

TEST(String, AppendingToAStringWithoutBufferStartsFromEmpty) {
    AM_String s;
    s.clear();
    s.appendChar(u'a');
    EXPECT_EQ(narrow(s), "a");
    s.clear();
    // The count limits the copy: two units of "bcd" are taken.
    s.appendChars(u"bcd", 2);
    EXPECT_EQ(narrow(s), "bc");
}

TEST(String, AppendingAStringWithoutBufferIsAParameterError) {
    AM_String none;
    none.clear();
    AM_String s("abc");
    EXPECT_THROW(s.append(none), AM_AssertionError);
    EXPECT_THROW(s.appendWide(static_cast<const wchar_t *>(nullptr)), AM_AssertionError);
    EXPECT_THROW(s.appendChars(static_cast<const char16_t *>(nullptr), 1), AM_AssertionError);
    // The arguments are refused before the text is touched, so three failed appends leave it
    // whole.
    EXPECT_EQ(narrow(s), "abc");
}

TEST(String, AssignWideDropsTheOldTextEvenWhenTheNewOneIsMissing) {
    AM_String s("old");
    s.assignWide(L"new");
    EXPECT_EQ(narrow(s), "new");
    // Unlike a failed append, this loses the old text: the buffer is already gone when the null is
    // noticed, and the string ends up cleared.
    EXPECT_THROW(s.assignWide(static_cast<const wchar_t *>(nullptr)), AM_AssertionError);
    EXPECT_EQ(s.chars(), nullptr);
}

// --- indexing -------------------------------------------------------------------------

TEST(String, IndexingOutsideTheTextYieldsZeroAndTouchesNothing) {
    LogCapture log;
    AM_String s("abc");
    // Covers both sides of the valid range 0 to 2. Position 3 is the terminator's place and is
    // refused as well.
    for (int position : {-1, 3, 4, 1000}) {
        // Must read zero again on each round although the previous round wrote 'X' to the scratch
        // place, so that place is reset on every such access.
        EXPECT_EQ(s[position], 0) << position;
        s[position] = u'X'; // lands in scratch, not in the text
    }
    EXPECT_EQ(narrow(s), "abc");
    // Goes through the const overload of the index operator, which has to follow the same range
    // rule.
    const AM_String &constant = s;
    EXPECT_EQ(constant[3], 0);
    EXPECT_EQ(constant[2], u'c');
    s[1] = u'B';
    EXPECT_EQ(narrow(s), "aBc");
    AM_String none;
    none.clear();
    EXPECT_EQ(none[0], 0);
    const std::vector<std::string> entries = log.entries();
    ASSERT_FALSE(entries.empty());
    // The first entry comes from position -1 in the loop, the last from indexing the cleared
    // string, so the two carry different messages.
    EXPECT_NE(entries.front().find("Assert failed at AM_Files/AM_String.cpp line "), std::string::npos);
    EXPECT_NE(entries.front().find("\"illegal Position\""), std::string::npos);
    EXPECT_NE(entries.back().find("\"string not valid\""), std::string::npos);
}

TEST(String, AssertionsCarryTheSystemsMessage) {
    LogCapture log;
    AM_String s;
    s.clear();
    try {
        s.length();
        // Reached only if length() did not throw. Without it the test would get past a missing
        // exception.
        FAIL() << "no assertion";
    } catch (const AM_AssertionError &error) {
        const std::string message = error.what();
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // line number that follows is left open.
        EXPECT_EQ(message.rfind("Assert failed at AM_Files/AM_String.cpp line ", 0), 0u) << message;
        EXPECT_NE(message.find(": \"string not valid\""), std::string::npos) << message;
    }
    // One failed check writes one log entry, besides throwing.
    ASSERT_EQ(log.entries().size(), 1u);
}

// --- copyToBuffer --------------------------------------------------------------------

struct CopyCase {
    const char *text;
    // size counts the bytes of text allowed, and the terminator may come on top, so the buffer
    // needs size + 1 bytes.
    int size, start;
    const char *expected;
    // The bytes written with the terminator if all of that fits in size, otherwise 0. Ten digits
    // with size 10 are copied whole but give 0, and with size 11 they give 11.
    int result;
};

std::ostream &operator<<(std::ostream &out, const CopyCase &c) {
    return out << '"' << c.text << "\" size " << c.size << " start " << c.start;
}

class StringCopyToBuffer : public ::testing::TestWithParam<CopyCase> {};

TEST_P(StringCopyToBuffer, WritesWholeCharactersAndTerminates) {
    const CopyCase c = GetParam();
    char buffer[64];
    // The filler makes stray writes visible and keeps an accidental zero from passing as the
    // terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(AM_String(c.text).copyToBuffer(buffer, c.size, c.start), c.result);
    EXPECT_STREQ(buffer, c.expected);
    // This byte is zero even when the text ends earlier, so a caller's buffer must really have
    // size + 1 bytes.
    EXPECT_EQ(buffer[c.size], 0);
    EXPECT_EQ(buffer[c.size + 1], 'x') << "wrote beyond size + 1";
}

// With size 20, start 7 copies "789" and returns 4. Start 10 is the end of the text and returns 1
// for the terminator alone, while 11 and -1 lie outside and return 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StringCopyToBuffer,
    ::testing::Values(CopyCase{"0123456789", 1, 0, "0", 0}, CopyCase{"0123456789", 5, 0, "01234", 0},
                      CopyCase{"0123456789", 10, 0, "0123456789", 0},
                      CopyCase{"0123456789", 11, 0, "0123456789", 11},
                      CopyCase{"0123456789", 20, 0, "0123456789", 11},
                      CopyCase{"0123456789", 20, 7, "789", 4}, CopyCase{"0123456789", 20, 10, "", 1},
                      CopyCase{"0123456789", 20, 11, "", 0}, CopyCase{"0123456789", 20, -1, "", 0},
                      CopyCase{"0123456789", 0, 0, "", 0},
                      // a two-byte character that no longer fits is left out whole
                      CopyCase{"ab\xC3\xA9", 3, 0, "ab", 0}, CopyCase{"ab\xC3\xA9", 4, 0, "ab\xC3\xA9", 0},
                      CopyCase{"ab\xC3\xA9", 5, 0, "ab\xC3\xA9", 5},
                      CopyCase{"\xE2\x82\xAC\xE2\x82\xAC", 5, 0, "\xE2\x82\xAC", 0},
                      CopyCase{"\xF0\x9D\x84\x9E", 3, 0, "", 0}));

TEST(String, ShorterCopyAfterALongerOneEndsRightAfterIt) {
    AM_String s("0123456789");
    char tmp[32];
    s.copyToBuffer(tmp, 1, 0);
    EXPECT_STREQ(tmp, "0");
    s.copyToBuffer(tmp, 5, 0);
    EXPECT_STREQ(tmp, "01234");
    // The buffer still holds "01234" here, so the terminator has to go right behind the single
    // character.
    s.copyToBuffer(tmp, 1, 0);
    EXPECT_STREQ(tmp, "0");
}

// --- describe -------------------------------------------------------------------------

TEST(String, DescribeShowsTheFirst32Characters) {
    // Ten digits, 26 small letters and four capitals make 40 characters, so the cut after 32 falls
    // behind 'v'.
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    EXPECT_STREQ(AM_String(forty.c_str()).describe(), ("AM_String:" + forty.substr(0, 32)).c_str());
    EXPECT_STREQ(AM_String("short").describe(), "AM_String:short");
    AM_String none;
    none.clear();
    // A string without a buffer is described by the prefix alone and does not throw.
    EXPECT_STREQ(none.describe(), "AM_String:");
}

// --- comparison and searching ------------------------------------------------------------

struct SuffixCase {
    const char *text, *suffix;
    bool expected;
};

std::ostream &operator<<(std::ostream &out, const SuffixCase &c) {
    return out << '"' << c.text << "\" \"" << c.suffix << '"';
}

class StringEndsWithNoCase : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(StringEndsWithNoCase, ComparesTheTailIgnoringCase) {
    const SuffixCase c = GetParam();
    EXPECT_EQ(AM_String(c.text).endsWithNoCase(AM_String(c.suffix)), c.expected);
}

// An empty suffix matches any text, even an empty one, and a suffix longer than the text never
// matches.
INSTANTIATE_TEST_SUITE_P(
    Table, StringEndsWithNoCase,
    ::testing::Values(SuffixCase{"Preset.KPR", ".kpr", true}, SuffixCase{"preset.kpr", ".KPR", true},
                      SuffixCase{"preset.kpr", "", true}, SuffixCase{"kpr", "x.kpr", false},
                      SuffixCase{"preset.fxp", ".kpr", false}, SuffixCase{"", "", true}));

TEST(String, EqualityIsExactPerCodeUnit) {
    EXPECT_TRUE(AM_String("abc") == AM_String(L"abc"));
    EXPECT_FALSE(AM_String("abc") == AM_String("ABC"));
    // Tried in both directions, so that a mere prefix is not taken as equal from either side.
    EXPECT_FALSE(AM_String("abc") == AM_String("abcd"));
    EXPECT_FALSE(AM_String("abcd") == AM_String("abc"));
}

TEST(String, FindsTheLastCharacter) {
    AM_String s("a.b.c");
    EXPECT_EQ(s.findLast(u'.'), 3);
    EXPECT_EQ(s.findLast(u'x'), -1);
    // The dots stand at 1 and 3. The search begins at position 2 and runs backwards, so it finds
    // the one at 1.
    EXPECT_EQ(s.findLastFrom(u'.', 2), 1);
    EXPECT_EQ(s.findLastFrom(u'.', 0), -1);
    EXPECT_EQ(s.findLastFrom(u'.', 100), 3); // positions past the end search from the last character
    EXPECT_EQ(s.findLastFrom(u'.', -5), -1);
    AM_String none;
    none.clear();
    // Here a missing buffer means not found, whereas findLast() throws on such a string.
    EXPECT_EQ(none.findLastFrom(u'.', 1), -1);
}

struct ExtensionCase {
    const char *text;
    bool hasExtension;
    const char *extension;
    // Kept apart from hasExtension because the two can differ: ".hidden" has the extension
    // "hidden", but removing it would leave no name, so it is refused.
    bool removed;
    const char *withoutExtension;
};

std::ostream &operator<<(std::ostream &out, const ExtensionCase &c) {
    return out << '"' << c.text << '"';
}

class StringExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(StringExtension, SplitsAtTheLastDot) {
    const ExtensionCase c = GetParam();
    // The start value shows whether the call wrote to its output: without an extension it has to
    // survive.
    AM_String extension("unchanged");
    EXPECT_EQ(AM_String(c.text).getExtension(extension), c.hasExtension);
    EXPECT_EQ(narrow(extension), c.extension);
    AM_String s(c.text);
    EXPECT_EQ(s.removeExtension(), c.removed);
    EXPECT_EQ(narrow(s), c.withoutExtension);
}

// "name." has an extension that is merely empty, so the output is overwritten with "" and the dot
// goes away. A lone "." has none.
INSTANTIATE_TEST_SUITE_P(Table, StringExtension,
                         ::testing::Values(ExtensionCase{"preset.kpr", true, "kpr", true, "preset"},
                                           ExtensionCase{"a.b.tun", true, "tun", true, "a.b"},
                                           ExtensionCase{".hidden", true, "hidden", false, ".hidden"},
                                           ExtensionCase{"name.", true, "", true, "name"},
                                           ExtensionCase{"plain", false, "unchanged", false, "plain"},
                                           ExtensionCase{".", false, "unchanged", false, "."},
                                           ExtensionCase{"", false, "unchanged", false, ""}));

// --- appending ---------------------------------------------------------------------

TEST(String, AppendsEveryKindOfText) {
    AM_String s("a");
    s.appendChar(u'b');
    s.appendChars(u"cdXX", 2);
    s.appendChars(L"ef\0gh", 5); // a terminator ends the copy early
    s.appendWide(u"g");
    s.appendWide(L"h");
    s.append(AM_String("i"));
    // Start 1 and count 2 take "jk" out of "xjkx".
    s.appendSubstring(AM_String("xjkx"), 1, 2);
    s.appendNarrow("l\xC3\xA9");
    s.appendNarrowCount("mnop", 2);
    EXPECT_EQ(narrow(s), "abcdefghijkl\xC3\xA9mn");
    // Counts code units and not bytes: the accented letter is two bytes in the narrow text but one
    // unit here.
    EXPECT_EQ(s.length(), 15);
}

TEST(String, AppendingItselfDoublesTheText) {
    AM_String s("ab");
    // Source and target share one buffer, so growing it must not lose the text that is still being
    // read.
    s.append(s);
    EXPECT_EQ(narrow(s), "abab");
    // Two units from position 1 of "abab" are "ba", which gives "ababba".
    s.appendSubstring(s, 1, 2);
    EXPECT_EQ(narrow(s), "ababba");
}

struct SubstringCase {
    int start, count;
    const char *expected;
};

std::ostream &operator<<(std::ostream &out, const SubstringCase &c) {
    return out << c.start << ',' << c.count;
}

class StringAppendSubstring : public ::testing::TestWithParam<SubstringCase> {};

TEST_P(StringAppendSubstring, StaysInsideTheSource) {
    const SubstringCase c = GetParam();
    AM_String s(">");
    s.appendSubstring(AM_String("012345"), c.start, c.count);
    EXPECT_EQ(narrow(s), std::string(">") + c.expected);
}

// A start below zero moves to 0 and the count stays whole, so -2 and 3 give "012" and not "0". A
// count past the end is cut, and a negative one takes nothing.
INSTANTIATE_TEST_SUITE_P(Table, StringAppendSubstring,
                         ::testing::Values(SubstringCase{0, 6, "012345"}, SubstringCase{2, 2, "23"},
                                           SubstringCase{4, 10, "45"}, SubstringCase{6, 1, ""},
                                           SubstringCase{9, 3, ""}, SubstringCase{-2, 3, "012"},
                                           SubstringCase{1, -1, ""}));

TEST(String, NarrowCountNeverSplitsASurrogatePair) {
    AM_String s;
    // The count is in UTF-16 units and the first character needs two. With room for one it is left
    // out whole, and the 'x' behind it does not move up.
    s.appendNarrowCount("\xF0\x9D\x84\x9E"
                        "x",
                        1);
    EXPECT_EQ(s.length(), 0);
    s.appendNarrowCount("\xF0\x9D\x84\x9E"
                        "x",
                        2);
    EXPECT_EQ(s.length(), 2);
}

TEST(String, SharedStringsComeFromNarrowText) {
    AM_SharedString shared = makeSharedString("Kestrel2.data");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(*shared, AM_String(L"Kestrel2.data"));
    // Null text still gives a valid pointer, to an empty string, so the result can be dereferenced
    // at once.
    EXPECT_TRUE(makeSharedString(nullptr)->isEmpty());
}

} // namespace

} // namespace amstringtest
