/*
 * Checks the text helpers of AM_STD, from searching, comparing and file names to escaping, note
 * names, object paths and cut copies, together with the AM_LineReader class. Most groups are
 * tables of input and expected result, and the helpers that write are also checked for the length
 * or count they return. Where a helper must respect a size, the target is filled beforehand or
 * followed by a guard, so that a write too far becomes visible. Several expected results differ
 * from the C library functions of similar name.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/AM_LineReader.h"
#include "foundation/AM_STD.h"
#include "support/LogCapture.h"

namespace {

// ---- Searching ----------------------------------------------------------------------------
struct FindCase {
    const char *haystack;
    const char *needle;
    int index; // -1: not found
};
void PrintTo(const FindCase &c, std::ostream *os) {
    *os << '"' << c.needle << "\" in \"" << c.haystack << '"';
}

class Searching : public ::testing::TestWithParam<FindCase> {};
// find takes the needle first and returns an index, while Find and FindCallable take the haystack
// first and return a pointer. Swapping the two texts compiles without complaint, since both are
// const char pointers.
TEST_P(Searching, BothFormsAgree) {
    const FindCase &c = GetParam();
    EXPECT_EQ(AM_STD::find(c.needle, c.haystack), c.index);
    const char *found = AM_STD::Find(c.haystack, c.needle, false);
    // With true the pointer is just behind the match: for "findme" in "|findme|" the match starts
    // at index 1 and this points at index 7.
    const char *after = AM_STD::Find(c.haystack, c.needle, true);
    if (c.index < 0) {
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(after, nullptr);
    } else {
        EXPECT_EQ(found, c.haystack + c.index);
        EXPECT_EQ(after, c.haystack + c.index + std::strlen(c.needle));
    }
    EXPECT_EQ(AM_STD::FindCallable(c.haystack, c.needle, false), found);
}
// The first haystack begins with a terminator and therefore counts as empty. An empty needle is
// not found, unlike with strstr. "ab" in "aab" needs a fresh start at index 1 after the partial
// match at index 0 fails.
INSTANTIATE_TEST_SUITE_P(Table, Searching,
                         ::testing::Values(FindCase{"\0|findmenot|", "findmenot", -1},
                                           FindCase{"|findme|", "findme", 1},
                                           FindCase{"|findme|", "findme|", 1}, FindCase{"|findme|", "|", 0},
                                           FindCase{"", "findmenot", -1}, FindCase{"abc", "", -1},
                                           FindCase{"aab", "ab", 1}, FindCase{"abcab", "abd", -1},
                                           FindCase{"ab", "abc", -1}));

TEST(Searching, NullTextsAreNeverFound) {
    EXPECT_EQ(AM_STD::find(nullptr, "abc"), -1);
    EXPECT_EQ(AM_STD::find("a", nullptr), -1);
    EXPECT_EQ(AM_STD::Find(nullptr, "a", false), nullptr);
}

TEST(Comparing, LengthAndEquality) {
    EXPECT_EQ(AM_STD::Strlen("abc"), 3);
    EXPECT_EQ(AM_STD::Strlen(nullptr), 0);
    EXPECT_EQ(AM_STD::Strcmp("abc", "abc"), 0);
    // The result is only 0 for equal or 1 for different, so it cannot serve as a sort order.
    EXPECT_EQ(AM_STD::Strcmp("abc", "abd"), 1);
    EXPECT_EQ(AM_STD::Strcmp("abd", "abc"), 1); // no ordering
    // A null text differs from a real one, but two nulls count as equal.
    EXPECT_EQ(AM_STD::Strcmp(nullptr, "abc"), 1);
    EXPECT_EQ(AM_STD::Strcmp(nullptr, nullptr), 0);
}

TEST(Lowering, OnlyAsciiCapitals) {
    char target[32];
    EXPECT_EQ(AM_STD::toLower(target, "aaAAlzZ"), 7);
    EXPECT_STREQ(target, "aaaalzz");
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', and '`' and '{' those of 'a' and 'z',
    // so a range that is off by one shows up here.
    EXPECT_EQ(AM_STD::toLower(target, "1239<>?-_@[`{"), 13);
    EXPECT_STREQ(target, "1239<>?-_@[`{");
    EXPECT_EQ(AM_STD::toLower(target, "\xC3\x84"), 2); // UTF-8 bytes pass unchanged
    EXPECT_STREQ(target, "\xC3\x84");
}

// ---- File names ---------------------------------------------------------------------------
struct NameCase {
    const char *path;
    const char *name;
};
void PrintTo(const NameCase &c, std::ostream *os) {
    *os << '"' << c.path << '"';
}
class FileNames : public ::testing::TestWithParam<NameCase> {};
// A separator counts only if it is neither the first nor the last character. So "/name" comes back
// whole, and "a/b/" gives "b/" with its trailing slash. Both slash and backslash separate.
TEST_P(FileNames, PartAfterTheLastInnerSeparator) {
    EXPECT_STREQ(AM_STD::getFileName(GetParam().path), GetParam().name);
}
INSTANTIATE_TEST_SUITE_P(Table, FileNames,
                         ::testing::Values(NameCase{"a/b/c.kpr", "c.kpr"}, NameCase{"C:\\x\\y.txt", "y.txt"},
                                           NameCase{"name", "name"}, NameCase{"/name", "/name"},
                                           NameCase{"a/b/", "b/"}, NameCase{"dir\\sub\\", "sub\\"},
                                           NameCase{"", ""}, NameCase{"/", "/"}, NameCase{"a/", "a/"}));

// ---- Menu matching ------------------------------------------------------------------------
struct MatchCase {
    const char *text;
    const char *pattern;
    int result;
};
void PrintTo(const MatchCase &c, std::ostream *os) {
    *os << '"' << c.pattern << "\" in \"" << c.text << '"';
}
class Subsequence : public ::testing::TestWithParam<MatchCase> {};
// Case is ignored and the pattern's characters may lie apart: "lp" in "Lowpass" matches at 0 and 3
// and gives 3. Since 0 means no match, a match completed at index 0, such as "l", is reported as
// 1; the empty pattern also gives 1.
TEST_P(Subsequence, IndexOfTheCompletingCharacter) {
    EXPECT_EQ(AM_STD::matchSubsequence(GetParam().text, GetParam().pattern), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Table, Subsequence,
                         ::testing::Values(MatchCase{"Lowpass", "lp", 3}, MatchCase{"lowpass", "LPS", 5},
                                           MatchCase{"Lowpass", "l", 1}, MatchCase{"Lowpass", "x", 0},
                                           MatchCase{"Lowpass", "lz", 0}, MatchCase{"Highpass", "lp", 0},
                                           MatchCase{"Band", "bnd", 3}, MatchCase{"", "", 1}));

// ---- Replacing and abbreviating -------------------------------------------------------------
TEST(Replacing, EveryCharacterOfTheSet) {
    char text[] = "a/b\\c:d";
    // The text is changed in place, so it has to be a writable array. The result is the number of
    // characters replaced.
    EXPECT_EQ(AM_STD::replaceChars(text, "/\\:", '_'), 3);
    EXPECT_STREQ(text, "a_b_c_d");
    EXPECT_EQ(AM_STD::replaceChars(text, "", '_'), 0);
}

struct AbbreviateCase {
    const char *text;
    int maxLen;
    const char *want;
};
void PrintTo(const AbbreviateCase &c, std::ostream *os) {
    *os << '"' << c.text << "\" to " << c.maxLen;
}
class Abbreviating : public ::testing::TestWithParam<AbbreviateCase> {};
TEST_P(Abbreviating, KeepsHeadDotsAndTail) {
    const AbbreviateCase &c = GetParam();
    // Room for exactly maxLen characters and the terminator; a zero or negative maxLen still
    // leaves one byte, so data() points at real storage.
    std::vector<char> out(static_cast<std::size_t>(c.maxLen > 0 ? c.maxLen : 0) + 1, 'Z');
    EXPECT_EQ(AM_STD::abbreviate(out.data(), c.text, c.maxLen), static_cast<int>(std::strlen(c.want)));
    // Without room for a character only the returned 0 is checked, not what the target holds.
    if (c.maxLen >= 1) {
        EXPECT_STREQ(out.data(), c.want);
    }
}
// The head takes four characters and the dots three, so the tail gets what is left: two at a
// length of 9, one at 8. At 7 no tail would remain, and the text is simply cut. A text that fits
// exactly gets no dots.
INSTANTIATE_TEST_SUITE_P(Table, Abbreviating,
                         ::testing::Values(AbbreviateCase{"abcdefghijklmnopqrst", 9, "abcd...st"},
                                           AbbreviateCase{"abcdefghijklmnopqrst", 7, "abcdefg"},
                                           AbbreviateCase{"abcdefghijklmnopqrst", 8, "abcd...t"},
                                           AbbreviateCase{"short", 9, "short"},
                                           AbbreviateCase{"exact", 5, "exact"}, AbbreviateCase{"abc", 0, ""},
                                           AbbreviateCase{"abc", -3, ""}));

// ---- Escaping -----------------------------------------------------------------------------
struct EscapeCase {
    const char *text;
    int size;
    const char *want;
};
void PrintTo(const EscapeCase &c, std::ostream *os) {
    *os << "size " << c.size << " want " << c.want;
}
class Escaping : public ::testing::TestWithParam<EscapeCase> {};
TEST_P(Escaping, InPlaceWithinTheSize) {
    const EscapeCase &c = GetParam();
    // Eight spare bytes behind the stated size give the filler a place to reveal a write too far.
    std::vector<char> buffer(static_cast<std::size_t>(c.size) + 8, 'Z');
    std::memcpy(buffer.data(), c.text, std::strlen(c.text) + 1);
    EXPECT_EQ(AM_STD::escape(buffer.data(), c.size), static_cast<int>(std::strlen(c.want)));
    EXPECT_STREQ(buffer.data(), c.want);
    // A text as long as the size or longer has already overwritten the filler at that position
    // through the memcpy, so the check would mean nothing there.
    if (std::strlen(c.text) < static_cast<std::size_t>(c.size)) {
        EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], 'Z') << "nothing written past the size";
    }
}
// The size includes the terminator, and an escape pair is written whole or not at all. The escaped
// form of a"b has four characters and needs 5 bytes; with 4 the b is dropped, and with 3 the pair
// no longer fits, which leaves "a". Two line feeds in 4 bytes give one pair for the same reason.
INSTANTIATE_TEST_SUITE_P(Table, Escaping,
                         ::testing::Values(EscapeCase{"a\tb\nc\rd\"e'f\\g", 32,
                                                      "a\\tb\\nc\\rd\\\"e\\'f\\\\g"},
                                           EscapeCase{"plain", 6, "plain"}, EscapeCase{"a\"b", 5, "a\\\"b"},
                                           EscapeCase{"a\"b", 4, "a\\\""}, EscapeCase{"a\"b", 3, "a"},
                                           EscapeCase{"abc", 2, "a"}, EscapeCase{"\n\n", 4, "\\n"}));

TEST(Escaping, UnterminatedBufferIsReadOnlyUpToItsSize) {
    char buffer[5] = {'a', 'b', 'c', 'd', 'e'};
    // Without a zero byte in the buffer the size is the only limit to the reading, and the last
    // character gives way to the terminator.
    EXPECT_EQ(AM_STD::escape(buffer, 5), 4);
    EXPECT_STREQ(buffer, "abcd");
}

struct UnescapeCase {
    const char *text;
    const char *want;
};
void PrintTo(const UnescapeCase &c, std::ostream *os) {
    *os << c.text;
}
class Unescaping : public ::testing::TestWithParam<UnescapeCase> {};
TEST_P(Unescaping, DecodesInPlace) {
    std::string buffer = GetParam().text;
    // Decoding in place works because a two-character escape turns into at most two characters, so
    // writing does not overtake reading.
    AM_STD::unescape(buffer.data());
    // The std::string keeps its old size when the text gets shorter, so the comparison goes
    // through c_str() and ends at the new terminator.
    EXPECT_STREQ(buffer.c_str(), GetParam().want);
}
// A line feed and a carriage return next to each other, in either order, become one CR LF, and
// either of them alone becomes a full CR LF too. Two escaped line feeds therefore give two line
// ends. An unknown escape keeps its backslash and loses its letter, so "a\\qb" becomes "a\\b". A
// backslash at the very end stays.
INSTANTIATE_TEST_SUITE_P(
    Table, Unescaping,
    ::testing::Values(UnescapeCase{"\\r\\n", "\r\n"}, UnescapeCase{"\\n\\r", "\r\n"},
                      UnescapeCase{"\\n\\n", "\r\n\r\n"}, UnescapeCase{"\\r\\n\\r\\n", "\r\n\r\n"},
                      UnescapeCase{"a\\nb", "a\r\nb"}, UnescapeCase{"\\n x\\r", "\r\n x\r\n"},
                      UnescapeCase{"\\t\\\"\\'\\\\", "\t\"'\\"}, UnescapeCase{"a\\qb", "a\\b"},
                      UnescapeCase{"end\\", "end\\"}, UnescapeCase{"", ""}));

TEST(Escaping, EscapedTextUnescapesToTheOriginalExceptBareLineFeeds) {
    // The text holds no line feed because unescape would bring it back as CR LF. The buffer has
    // room for the six added backslashes; a cut in escape would spoil the round trip.
    char buffer[64] = "tab\there \"quoted\" 'single' back\\slash";
    const std::string original = buffer;
    AM_STD::escape(buffer, sizeof buffer);
    AM_STD::unescape(buffer);
    EXPECT_EQ(original, buffer);
}

// ---- Note names ---------------------------------------------------------------------------
struct NoteCase {
    const char *name;
    float note;
};
void PrintTo(const NoteCase &c, std::ostream *os) {
    *os << '"' << c.name << '"';
}
class NoteNames : public ::testing::TestWithParam<NoteCase> {};
TEST_P(NoteNames, NoteNumber) {
    EXPECT_EQ(AM_STD::getNote(GetParam().name), GetParam().note);
}
// The number is 24 plus 12 per octave plus the semitone: "a4" is 24 + 48 + 9 = 81, and "A-4" is 24
// - 48 + 9 = -15. H is read as B, semitone 11. "C5" gives the same 24 as "C0", and "C#14" uses
// only the first digit, 24 + 12 + 1 = 37. An empty name gives 24.
INSTANTIATE_TEST_SUITE_P(Table, NoteNames,
                         ::testing::Values(NoteCase{"C0", 24}, NoteCase{"C2", 48}, NoteCase{"h1", 47},
                                           NoteCase{"B-1", 23}, NoteCase{"h#1", 48}, NoteCase{"Db0", 25},
                                           NoteCase{"a4", 81}, NoteCase{"A-4", -15}, NoteCase{"C5", 24},
                                           NoteCase{"C#14", 37}, NoteCase{"", 24}, NoteCase{"e", 28}));

// ---- Object paths -------------------------------------------------------------------------
TEST(ObjectPaths, SplitsAtDots) {
    char segments[8][32];
    EXPECT_EQ(AM_STD::splitObjectPath(segments, "VCF1.Cutoff.value"), 3);
    EXPECT_STREQ(segments[0], "VCF1");
    EXPECT_STREQ(segments[1], "Cutoff");
    EXPECT_STREQ(segments[2], "value");
    EXPECT_EQ(AM_STD::splitObjectPath(segments, "single"), 1);
    EXPECT_STREQ(segments[0], "single");
    // Two dots in a row produce an empty segment, which is counted like the others.
    EXPECT_EQ(AM_STD::splitObjectPath(segments, "a..b"), 3);
    EXPECT_STREQ(segments[1], "");
}

TEST(ObjectPaths, LongSegmentsAreCutAtThirtyOneCharacters) {
    LogCapture log;
    // The guard follows the eighth segment directly, so an overlong last segment written without a
    // limit would run into it.
    struct {
        char segments[8][32];
        char guard[4] = "GGG";
    } table;
    const std::string longName(100, 'x');
    const std::string path = "a." + longName + ".b";
    // The excess of the long segment is passed over up to its dot, so "b" still arrives in the
    // third place.
    EXPECT_EQ(AM_STD::splitObjectPath(table.segments, path.c_str()), 3);
    EXPECT_EQ(std::string(table.segments[1]), std::string(31, 'x'));
    EXPECT_STREQ(table.segments[2], "b");
    const std::string last = "a.b.c.d.e.f.g." + longName;
    EXPECT_EQ(AM_STD::splitObjectPath(table.segments, last.c_str()), 8);
    EXPECT_EQ(std::string(table.segments[7]), std::string(31, 'x'));
    EXPECT_STREQ(table.guard, "GGG");
    // One entry for each call, since each path holds one segment that had to be cut.
    EXPECT_EQ(log.entries().size(), 2u);
}

TEST(ObjectPaths, MoreThanSevenDotsReuseTheEighthSegment) {
    char segments[8][32];
    testing::internal::CaptureStdout();
    // Eight dots make nine parts for eight places: "h" is stored in the last one and then replaced
    // by "i", and the count stays at 8.
    EXPECT_EQ(AM_STD::splitObjectPath(segments, "a.b.c.d.e.f.g.h.i"), 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Eeeek, more than 7 dots in an Object. That doesn't work here/n");
    EXPECT_STREQ(segments[6], "g");
    EXPECT_STREQ(segments[7], "i");
}

// ---- Line reader --------------------------------------------------------------------------
std::vector<std::string> readAll(const char *inText, int inMaxLen, std::vector<int> *outResults = nullptr) {
    AM_LineReader reader(inText);
    std::vector<std::string> lines;
    // One byte more than inMaxLen, because that limit counts characters without the terminator.
    std::vector<char> line(static_cast<std::size_t>(inMaxLen) + 1);
    for (int result; (result = reader.readLine(line.data(), inMaxLen)) > 0;) {
        lines.emplace_back(line.data());
        if (outResults)
            outResults->push_back(result);
    }
    EXPECT_EQ(reader.getLineCount(), static_cast<int>(lines.size()));
    return lines;
}

TEST(LineReader, CrLfGivesTheLineThenAnEmptyLine) {
    std::vector<int> results;
    EXPECT_EQ(readAll("a\r\nb", 16, &results), (std::vector<std::string>{"a", "", "b"}));
    // The result is the line's length plus one, so an empty line gives 1 and stays distinct from
    // the 0 at the end of the text.
    EXPECT_EQ(results, (std::vector<int>{2, 1, 2}));
}

TEST(LineReader, LineEndsAndEmptyText) {
    // A line end at the very end of the text does not start another, empty line.
    EXPECT_EQ(readAll("one\ntwo\rthree\n", 16), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(readAll("", 16).empty());
    EXPECT_EQ(readAll("\n\n", 16), (std::vector<std::string>{"", ""}));
}

TEST(LineReader, LongLinesAreCutAndTheRestPassedOver) {
    // The limit of 3 cuts the first line, and the next call starts after the line feed, not at the
    // 'd'.
    EXPECT_EQ(readAll("abcdefgh\nij", 3), (std::vector<std::string>{"abc", "ij"}));
}

} // namespace

// Names cut to a record's field must stay valid UTF-8: the cut moves back to a character start.
TEST(CuttingCopies, KeepWholeCharactersAndTerminate) {
    struct Case {
        const char *text;
        // The whole capacity including the terminator, so 4 leaves three bytes for text. For the
        // two three-byte characters below, size 6 leaves five bytes, and the second character is
        // dropped entirely.
        int size;
        const char *expected;
    };
    const Case cases[] = {
        {"Cutoff", 32, "Cutoff"},
        {"Cutoff", 4, "Cut"},
        {"ab\xC3\xA9", 4, "ab"},          // é would end one byte short
        {"ab\xC3\xA9", 5, "ab\xC3\xA9"},  // exactly fits
        {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},
        {nullptr, 8, ""},
        {"x", 1, ""},
    };
    for (const Case &c : cases) {
        char out[32];
        // Filled without a zero byte, so that the end of the string has to come from copyCut, also
        // for the null text and for size 1.
        std::memset(out, '#', sizeof out);
        const int n = AM_STD::copyCut(out, c.size, c.text);
        EXPECT_STREQ(out, c.expected) << c.size;
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    }
    // A null target gives 0 as its length, whatever size is stated.
    EXPECT_EQ(AM_STD::copyCut(nullptr, 8, "x"), 0);
}
