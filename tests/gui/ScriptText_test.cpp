// The GUI script's tokenizer, its attribute look-up and number lists, the texts the format can
// hold, the banner and the names INCLUDE and ALTERNATIVE may give.

#include "gui/AM_ScriptText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Tokenizes the first line of the text only, starting at offset 0 and outside a comment. The
// tokens are copied into strings, so the result outlives the local line object. outNext, if given,
// receives the offset at which the next call would go on.
std::vector<std::string> tokens(const std::string &inText, size_t *outNext = nullptr) {
    AM_ScriptLine line;
    size_t position = 0;
    bool comment = false;
    tokenizeScriptLine(inText.data(), inText.size(), position, comment, line);
    if (outNext)
        *outNext = position;
    return std::vector<std::string>(line.tokens, line.tokens + line.count);
}

// Every line of a text, tokenized in turn.
std::vector<std::vector<std::string>> lines(const std::string &inText) {
    // The offset and the comment flag live outside the loop because the tokenizer takes both by
    // reference and continues from them. The line object is reused, so its tokens are copied out
    // before the next call fills it again. An empty line adds an empty list, while an empty text
    // adds nothing.
    std::vector<std::vector<std::string>> all;
    AM_ScriptLine line;
    size_t position = 0;
    bool comment = false;
    while (position < inText.size()) {
        tokenizeScriptLine(inText.data(), inText.size(), position, comment, line);
        all.emplace_back(line.tokens, line.tokens + line.count);
    }
    return all;
}

using Tokens = std::vector<std::string>;

// One row of the table below; what is printed when the row fails.
struct TokenCase {
    const char *what;
    std::string line;
    Tokens expected;
};

} // namespace

TEST(ScriptTokenizer, LinesBecomeTokens) {
    const TokenCase cases[] = {
        {"plain attributes", "CONTROL type='Knob' name='K1'", {"CONTROL", "type", "Knob", "name", "K1"}},
        {"quotes keep blanks",
         "CONTROL bounds='0.00 0.00 600.00 400.00'",
         {"CONTROL", "bounds", "0.00 0.00 600.00 400.00"}},
        {"quotes are optional", "PROPERTY control=K1 id=2", {"PROPERTY", "control", "K1", "id", "2"}},
        {"= and tab inside quotes become blanks",
         "V_PROPERTY value='a=b\tc'",
         {"V_PROPERTY", "value", "a b c"}},
        {"a run of separators ends one token", "A \t = B", {"A", "B"}},
        {"leading separators are skipped", " \t =CONTROL type=Knob", {"CONTROL", "type", "Knob"}},
        {"a line comment ends the line", "CONTROL type='Knob' // name='x'", {"CONTROL", "type", "Knob"}},
        {"comments are seen inside quotes", "LABEL value='http://site.example'", {"LABEL", "value", "http:"}},
        {"a block comment inside a line", "A /* hidden */ B", {"A", "B"}},
        {"a block comment inside quotes", "A 'x/*y*/z'", {"A", "xz"}},
        {"'' is an empty token", "PROPERTY value='' id='0'", {"PROPERTY", "value", "", "id", "0"}},
        {"a quote inside a token joins", "ab'c d'e", {"abc de"}},
        {"an empty line", "", {}},
        {"a comment alone", "// nothing", {}},
        {"a dot line", ".cmd one two", {".cmd", "one", "two"}},
    };
    for (const TokenCase &c : cases)
        EXPECT_EQ(tokens(c.line), c.expected) << c.what;
}

// Uses the offset to show where a line ends, then whole texts to show how the ends combine with
// block comments.
TEST(ScriptTokenizer, LinesEndAtLfCrOrTheEndAndBlockCommentsSpanThem) {
    size_t next = 0;
    EXPECT_EQ(tokens("A B\nC", &next), (Tokens{"A", "B"}));
    // A, blank, B and LF take offsets 0 to 3, so 4 is the C: the line end is consumed with its
    // line.
    EXPECT_EQ(next, 4u);
    // CR and LF each end a line on their own, so the pair after B yields one extra, empty line.
    EXPECT_EQ(lines("A\rB\r\nC"), (std::vector<Tokens>{{"A"}, {"B"}, {}, {"C"}}));
    // The comment runs over the line ends, the rest of its last line belongs to the first.
    EXPECT_EQ(lines("A /* one\ntwo\n*/ B\nC"), (std::vector<Tokens>{{"A", "B"}, {"C"}}));
    // The banner the editor writes reads as one comment.
    const std::string banner = scriptBanner(AM_ScriptBanner::kColours) + "\n\nCOLOUR name='x'";
    // The line ends before and after the banner give empty lists. They are filtered out, so what
    // remains shows whether some of the banner's stars or its title leaked out as tokens.
    std::vector<Tokens> read;
    for (const Tokens &line : lines(banner))
        if (!line.empty())
            read.push_back(line);
    EXPECT_EQ(read, (std::vector<Tokens>{{"COLOUR", "name", "x"}}));
}

TEST(ScriptTokenizer, CharactersAndTokensPastTheLimitsAreDropped) {
    std::string many;
    // Makes t0 to t39. With a limit of 32 tokens the last one kept is t31, and the eight after it
    // are dropped without an error.
    for (int i = 0; i < 40; ++i)
        many += "t" + std::to_string(i) + " ";
    const Tokens first32 = tokens(many);
    ASSERT_EQ(first32.size(), 32u);
    EXPECT_EQ(first32.back(), "t31");

    // 1023 characters of token text: the rest of the line is lost, the next line is whole.
    const std::string longToken(1020, 'a');
    AM_ScriptLine line;
    const std::string text = longToken + " bcdef ghi\nNEXT";
    size_t position = 0;
    bool comment = false;
    tokenizeScriptLine(text.data(), text.size(), position, comment, line);
    ASSERT_EQ(line.count, 2);
    EXPECT_EQ(std::string(line.tokens[1]), "bcd");
    EXPECT_EQ(line.characters, 1023);
    // Goes on from the same offset. It finds NEXT only if the first call ran on to the line end
    // after it had stopped storing characters.
    tokenizeScriptLine(text.data(), text.size(), position, comment, line);
    ASSERT_EQ(line.count, 1);
    EXPECT_EQ(std::string(line.tokens[0]), "NEXT");
}

TEST(ScriptTokenizer, LinesBelowAOrAbove127AreNotInterpreted) {
    // The first character of the first token decides. '@' is the character right before 'A' and
    // marks the lower edge, and the \xC3 byte lies above 127. A line with no token, or with an
    // empty first token, is ignored too. A dot line is both ignored and a command, so a caller
    // that wants commands has to ask for them separately.
    const struct {
        std::string line;
        bool ignored, command;
    } cases[] = {
        {"CONTROL type='Knob'", false, false},
        {"#CONTROL type='Knob'", true, false},
        {"1CONTROL", true, false},
        {"@x", true, false},
        {"*x", true, false},
        {"\xC3\xA9x", true, false},
        {"", true, false},
        {"''", true, false},
        {".cmd", true, true},
        {"\t  CONTROL type='Knob'", false, false},
    };
    for (const auto &c : cases) {
        AM_ScriptLine line;
        size_t position = 0;
        bool comment = false;
        // The line is tokenized first because both questions look at tokens, not at raw text: the
        // row with a leading tab and blanks is judged by its C.
        tokenizeScriptLine(c.line.data(), c.line.size(), position, comment, line);
        EXPECT_EQ(isIgnoredScriptLine(line), c.ignored) << c.line;
        EXPECT_EQ(isScriptCommand(line), c.command) << c.line;
    }
}

TEST(ScriptAttributes, TheSchemaHas46RowsOfFiveKinds) {
    // One counter for each kind, indexed by the row's kind itself, so the kinds must stay within 0
    // to 4. The expected counts add up to the 46 rows: 5 + 0 + 4 + 3 + 34.
    int kinds[5] = {};
    for (const AM_ScriptAttribute &row : kScriptAttributeTable)
        ++kinds[row.kind];
    EXPECT_EQ(kinds[kScriptSigned], 5);
    EXPECT_EQ(kinds[kScriptUnsigned], 0);
    EXPECT_EQ(kinds[kScriptFloat], 4);
    EXPECT_EQ(kinds[kScriptHex], 3);
    EXPECT_EQ(kinds[kScriptText], 34);
    // The row constants are indexes into the table. Inserting or moving a row without its constant
    // shifts the later ones, and these three samples would then name the wrong attribute.
    EXPECT_STREQ(kScriptAttributeTable[AM_ScriptRow::kControlLayerMask].name, "layerMask");
    EXPECT_STREQ(kScriptAttributeTable[AM_ScriptRow::kParameterValueString].name, "valuestring");
    EXPECT_STREQ(kScriptAttributeTable[AM_ScriptRow::kDefaultValue].name, "value");
}

TEST(ScriptAttributes, ValuesAreReadPairWiseFirstAndNumbersFillTheirList) {
    const auto line = [](const std::string &inText) {
        AM_ScriptLine made;
        size_t position = 0;
        bool comment = false;
        tokenizeScriptLine(inText.data(), inText.size(), position, comment, made);
        return made;
    };
    AM_ScriptNumbers numbers;
    // Starts at a value that isn't expected from a look-up, so a call that leaves the count alone
    // is noticed.
    int count = -1;

    // A control named "name" does not shift the look-up of later attributes.
    AM_ScriptLine named = line("CONTROL type='Knob' name='name' parent='P'");
    EXPECT_STREQ(findScriptAttribute(named, AM_ScriptRow::kControlName, numbers, &count), "name");
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(findScriptAttribute(named, AM_ScriptRow::kControlParent, numbers, &count), "P");
    // Off the pair shape the first match after the keyword wins.
    AM_ScriptLine odd = line("CONTROL stray type='Knob' type='Pane'");
    EXPECT_STREQ(findScriptAttribute(odd, AM_ScriptRow::kControlType, numbers, &count), "Knob");
    // An attribute that is absent gives a null pointer and also sets the count to 0, so a count
    // from an earlier look-up doesn't linger.
    EXPECT_EQ(findScriptAttribute(odd, AM_ScriptRow::kControlName, numbers, &count), nullptr);
    EXPECT_EQ(count, 0);

    // Extra blanks before, between or after the numbers add no entries. A word that is no number
    // still takes a place and reads as 0, so "1.5 x 3" keeps the 3 in third position. A comma is
    // accepted as the decimal sign: "4,5 6" is 4.5 and 6, two numbers and not three.
    const struct {
        std::string value;
        int count;
        float numbers[4];
    } bounds[] = {
        {"0 0 10 5", 4, {0, 0, 10, 5}}, {"0  0", 2, {0, 0, 0, 0}},     {" 1 2 ", 2, {1, 2, 0, 0}},
        {"1.5 x 3", 3, {1.5f, 0, 3}},   {"4,5 6", 2, {4.5f, 6, 0, 0}},
    };
    for (const auto &c : bounds) {
        // The loop below compares four floats even when fewer were read. Without clearing, the
        // values of a longer list from an earlier row would still stand behind the count.
        numbers.clear();
        const AM_ScriptLine made = line("CONTROL bounds='" + c.value + "'");
        ASSERT_NE(findScriptAttribute(made, AM_ScriptRow::kControlBounds, numbers, &count), nullptr);
        EXPECT_EQ(count, c.count) << c.value;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(numbers.floats[i], c.numbers[i]) << c.value << " number " << i;
    }
    numbers.clear();
    // The row's kind picks the list that is filled: hex digits go to words, signed numbers to
    // ints. The id is found with the row of another keyword, so the look-up goes by attribute name
    // and doesn't check that the line is a PROPERTY.
    const AM_ScriptLine colour = line("COLOUR rgba='ff8800ff' id='-3'");
    findScriptAttribute(colour, AM_ScriptRow::kColourRgba, numbers, &count);
    EXPECT_EQ(numbers.words[0], 0xff8800ffu);
    findScriptAttribute(colour, AM_ScriptRow::kPropertyId, numbers, &count);
    EXPECT_EQ(numbers.ints[0], -3);

    // At most 16 numbers.
    std::string many;
    // Writes 1 to 20. The first 16 are kept in order, so index 15 holds 16, and the count tells
    // how many were stored, not how many stood in the text.
    for (int i = 1; i <= 20; ++i)
        many += std::to_string(i) + " ";
    numbers.clear();
    findScriptAttribute(line("CONTROL bounds='" + many + "'"), AM_ScriptRow::kControlBounds, numbers, &count);
    EXPECT_EQ(count, 16);
    EXPECT_FLOAT_EQ(numbers.floats[15], 16.0f);
}

TEST(ScriptText, NamesAndTextsAreMadeSafeForTheFormat) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"plain name", "plain name"}, {"a'b", "a b"},        {"a=b\tc", "a b c"}, {"one\r\ntwo", "one  two"},
        {"http://x", "http:/ /x"},    {"a/*b*/", "a/ *b*/"}, {"///", "/ / /"},    {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(scriptSafeText(c.in), c.out) << c.in;
        // What is made safe reads back as one token.
        const std::string line = std::string("X v='") + scriptSafeText(c.in) + "' w='1'";
        EXPECT_EQ(tokens(line), (Tokens{"X", "v", c.out, "w", "1"})) << c.in;
    }
    // Seven characters and the terminator fill the array. The blank put between the slashes needs
    // a place of its own, so the text is cut at the end and the d is lost, while the terminator
    // stays inside the buffer.
    char name[8] = "a//b'cd";
    makeScriptSafe(name, sizeof name);
    EXPECT_STREQ(name, "a/ /b c");
}

TEST(ScriptText, APropertyLineHoldsTheSafeControlNameAndValueAndReadsBackAsItsTokens) {
    // Control name and value go through the same replacement as above. A null value is written as
    // an empty one, so the line keeps its pairs.
    const struct {
        const char *control, *name;
        int id;
        const char *value;
        Tokens read;
    } cases[] = {
        {"Knob 1",
         "labeltext",
         0,
         "it's",
         {"PROPERTY", "control", "Knob 1", "name", "labeltext", "id", "0", "value", "it s"}},
        {"a=b",
         "clientpane",
         1,
         "Pane//2",
         {"PROPERTY", "control", "a b", "name", "clientpane", "id", "1", "value", "Pane/ /2"}},
        {"X", "Columns", 1, nullptr, {"PROPERTY", "control", "X", "name", "Columns", "id", "1", "value", ""}},
    };
    for (const auto &c : cases) {
        std::FILE *file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        writeScriptProperty(file, c.control, c.name, c.id, c.value);
        // The stream was only written so far. C demands a repositioning or a flush before it is
        // read, and the reading has to start at the first byte.
        std::rewind(file);
        // Filled with zeros and read one byte short of its size, so the text is terminated
        // whatever its length.
        char text[256] = {};
        const size_t length = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        ASSERT_GT(length, 1u);
        EXPECT_EQ(text[0], '\n') << "each property starts a line";
        // Skips the leading line end. From offset 0 the helper would return the empty line before
        // the property.
        EXPECT_EQ(tokens(text + 1), c.read) << c.control;
    }
    writeScriptProperty(nullptr, "X", "Columns", 1, "2"); // no file: nothing written, no fault
}

TEST(ScriptText, TheBannerIsFiveLinesOfFixedBytes) {
    // Slash and 56 stars are 57 characters, as wide as the blank line with its star on either side
    // and as the closing line of 56 stars and a slash.
    const std::string stars(56, '*');
    const std::string blank = "*" + std::string(55, ' ') + "*";
    EXPECT_EQ(scriptBanner(AM_ScriptBanner::kControls), "\n\n/" + stars + "\n" + blank +
                                                            "\n*\t\t\t\t\t Controls" + std::string(27, ' ') +
                                                            "*\n" + blank + "\n" + stars + "/");
    // Two line ends, 57 characters and a line end, then again 57 and a line end: 2 + 58 + 58 =
    // 118, so the title line follows the first two lines directly.
    EXPECT_EQ(scriptBanner(AM_ScriptBanner::kPreferences).find("*\t\t\t\t\t   Default/Pref Properties   "),
              118u);
}

TEST(ScriptText, IncludedNamesStayInsideTheScriptsFolder) {
    // Two dots refuse a name only when they are a whole path component, so "a..b.txt" passes.
    // Slash and backslash both count as separators on every platform the test runs on. A leading
    // separator and a drive letter are refused as well, even "c:x.txt", which has no separator at
    // all.
    const struct {
        const char *name;
        bool inside;
    } cases[] = {
        {"Custom.txt", true},   {"sub/Custom.txt", true}, {"sub\\Custom.txt", true},
        {"a..b.txt", true},     {"../x", false},          {"..\\x", false},
        {"sub/../../x", false}, {"/etc/passwd", false},   {"\\\\server\\x", false},
        {"C:\\x.txt", false},   {"c:x.txt", false},       {"", false},
        {"..", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isScriptNameInsideFolder(c.name), c.inside) << c.name;
    // A null name is refused like an empty one, so callers need no check of their own.
    EXPECT_FALSE(isScriptNameInsideFolder(nullptr));
}
