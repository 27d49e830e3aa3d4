/*
 * Checks how tuning texts become one target per note and how wrong input is met. Most parsing
 * cases are table rows: TuningTexts parses a row's text in the constructor, compares notes 0 to 2
 * with the row and expects the other notes to keep their own number. Single tests then cover the
 * upper limit, a second parse on the same object, the log trace and overlong lines. A second table
 * covers file extensions, and assertionText turns a failed assertion into its text so that it can
 * be compared. The last test parses a tuning file from the test data and compares it with targets
 * computed from frequency ratios.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AM_Files/AM_TuneFile.h"
#include "foundation/AM_Assert.h"
#include "support/LogCapture.h"

namespace amtunefiletest {

namespace {

// ---- Texts and the targets they give for notes 0, 1 and 2 --------------------------------
struct TuningCase {
    // Also the suffix of the generated test name, so it must be unique in the table and hold just
    // letters and digits.
    const char *name;
    const char *text;
    // In notes, while the texts give cents: note 0=-8400 is wanted as -84.
    float want[3];
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TuningCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TuningCase &c, std::ostream *os) {
    *os << c.name;
}

class TuningTexts : public ::testing::TestWithParam<TuningCase> {};

TEST_P(TuningTexts, GiveTheExpectedTargets) {
    const TuningCase &c = GetParam();
    const AM_TuneFile tuning("tun", c.text);
    // Compared with a float tolerance, since targets such as -81.6 have no exact binary form.
    for (int note = 0; note < 3; ++note)
        EXPECT_FLOAT_EQ(tuning.getTargetNote(note), c.want[note]) << "note " << note;
    // Notes the table does not describe must still map to themselves. Small whole numbers are
    // exact in float, so plain equality works, and the assertion stops at the first wrong note
    // instead of reporting up to 125 of them.
    for (int note = 3; note < AM_TuneFile::kNoteCount; ++note)
        ASSERT_EQ(tuning.getTargetNote(note), static_cast<float>(note)) << "note " << note;
}

// A row may set valid targets just for notes 0 to 2, because the test expects the identity from
// note 3 up. An exact value wins over a plain one note by note: with 100 and 200 under [Tuning]
// and 150 for note 0 under [Exact Tuning], the targets are 1.5 and 2. A comma counts as the
// decimal sign, so 250,5 cents give 2.505.
INSTANTIATE_TEST_SUITE_P(
    Table, TuningTexts,
    ::testing::Values(
        TuningCase{"bothSectionsExactWins",
                   "; Created by Scala\n; 5 Tone Equal Temperament\n[Tuning]\nnote 0=-8400\nnote 1=-8160\n"
                   "; AnaMark section\n[Exact Tuning]\nnote 0=-8400.009000\nnote 1=-8160.005000\n",
                   {-84.00009f, -81.60005f, 2}},
        TuningCase{"blankAfterEquals",
                   "; Created by Scala\n[Tuning]\nnote 0= -8400\n; AnaMark section\n[Exact Tuning]\nnote 0= "
                   "-8400.000000\n",
                   {-84, 1, 2}},
        TuningCase{"blankBeforeEquals",
                   "[Tuning]\nnote 0 =-8500\n[Exact Tuning]\nnote 0 =-8500.000000\n",
                   {-85, 1, 2}},
        TuningCase{"blankBeforeNote",
                   "[Tuning]\n note 0 =-8500\n[Exact Tuning]\n note 0 =-8500.000000\n",
                   {-85, 1, 2}},
        TuningCase{"manyBlanksAndTabs",
                   "[Tuning]\n  note 0   =    -8600\n[Exact Tuning]\n \t note 0\t = -8600.000000\n",
                   {-86, 1, 2}},
        TuningCase{
            "onlyTuning", "[Tuning]\nnote 0=-8400\nnote 1=-8160\n; AnaMark section\n", {-84, -81.6f, 2}},
        TuningCase{
            "onlyExact", "[Exact Tuning]\nnote 0=-8400.000000\nnote 1=-8160.000000\n", {-84, -81.6f, 2}},
        TuningCase{"exactKeepsTuningOfOtherNotes",
                   "[Tuning]\nnote 0=100\nnote 1=200\n[Exact Tuning]\nnote 0=150\n",
                   {1.5f, 2, 2}},
        TuningCase{
            "otherKeysAndComments",
            "[Exact Tuning]\nfactory thing=99\nnote 0=-8400.000000\nstring between=\"lalaolo\"\n"
            "function_between=(parameters)\n;comment inbetween\nnote 1=-8160.000000\n;note 1=999.00000\n",
            {-84, -81.6f, 2}},
        TuningCase{
            "notesInComments",
            "[Exact Tuning]\nnote 0=-8400.000000\nnote 1=-8160.000000\n;note 1=999.00000\n;note 2=12.00000\n",
            {-84, -81.6f, 2}},
        TuningCase{"crLfLineEnds",
                   "; Created by \r\nScala\r\n; AnaMark section\r\n[Exact Tuning]\r\nnote 0=-8400.000000\r\n"
                   "note 1=-8160.000000\r\n\r\n",
                   {-84, -81.6f, 2}},
        TuningCase{
            "crLineEnds", "[Exact Tuning]\rnote 0=-8400.000000\rnote 1=-8160.000000\r", {-84, -81.6f, 2}},
        TuningCase{
            "linesBeforeFirstSectionIgnored", "note 0=500\nnote 1=500\n[Tuning]\nnote 2=700\n", {0, 1, 7}},
        TuningCase{"headerEndsSection", "[Tuning]\nnote 0=100\n[Info]\nnote 1=500\n", {1, 1, 2}},
        TuningCase{"noSections", "note 0=100\nnote 1=200\n", {0, 1, 2}},
        TuningCase{"commaSeparator", "[Tuning]\nnote 1=250,5\n", {0, 2.505f, 2}},
        TuningCase{"noteOutOfRange", "[Tuning]\nnote 128=100\nnote -1=100\nnote 2=1200\n", {0, 1, 12}},
        // A line counts as a note line by the number after its first five characters.
        TuningCase{"firstFiveCharactersNotCompared", "[Tuning]\nNOTE:1=300\n", {0, 3, 2}},
        // Lines whose number or value holds no digit change nothing.
        TuningCase{"valueWithoutDigits", "[Tuning]\nnote 1=abc\nnote 2=\nnote 0=-\nnote 0\n", {0, 1, 2}},
        TuningCase{"numberWithoutDigits", "[Tuning]\nnote -=300\nnote x=400\n", {0, 1, 2}},
        TuningCase{
            "hugeValueIgnored",
            "[Tuning]\nnote 1="
            "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
            "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
            "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999\n",
            {0, 1, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

// The identity is also what a parse starts from, which is why notes a text leaves out read back as
// their own number.
TEST(AM_TuneFile, DefaultTableIsTheIdentity) {
    const AM_TuneFile tuning;
    for (int note = 0; note < AM_TuneFile::kNoteCount; ++note)
        EXPECT_EQ(tuning.getTargetNote(note), static_cast<float>(note));
}

TEST(AM_TuneFile, TargetsAboveOneHundredFiftyReadBackAsOneHundredFifty) {
    // The values lie above, on and below the limit: 20000 cents would be 200 and read back as 150,
    // 15000 is exactly 150, and -20000 stays -200, so the limit does not apply to the negative
    // side.
    const AM_TuneFile tuning("tun", "[Tuning]\nnote 10=20000\nnote 11=15000\nnote 12=-20000\n");
    EXPECT_EQ(tuning.getTargetNote(10), 150.0f);
    EXPECT_EQ(tuning.getTargetNote(11), 150.0f);
    EXPECT_EQ(tuning.getTargetNote(12), -200.0f);
}

TEST(AM_TuneFile, ReadingAgainOverwritesOnlyTheNotesTheTextSets) {
    AM_TuneFile tuning("tun", "[Tuning]\nnote 0=-8400\nnote 1=-8160\n");
    // A second parse does not reset the table. Note 0 keeps -84 from the first text while note 1
    // goes from -81.6 to 5, so a caller who wants a fresh table needs a new object.
    tuning.parse("tun", "[Exact Tuning]\nnote 1=500\n");
    EXPECT_FLOAT_EQ(tuning.getTargetNote(0), -84.0f);
    EXPECT_FLOAT_EQ(tuning.getTargetNote(1), 5.0f);
}

TEST(AM_TuneFile, StaleValueIsNeverStored) {
    LogCapture log;
    // The bad line follows a good one on purpose. If the parser reused the last scanned value,
    // note 5 would become 7 instead of keeping 5.
    AM_TuneFile tuning("tun", "[Tuning]\nnote 4=700\nnote 5=abc\n");
    EXPECT_FLOAT_EQ(tuning.getTargetNote(4), 7.0f);
    EXPECT_FLOAT_EQ(tuning.getTargetNote(5), 5.0f);
    EXPECT_TRUE(log.contains("bad line! found vars: 0"));
}

TEST(AM_TuneFile, TracesSectionsAndLines) {
    // Has to exist before the tuning, because the constructor already parses and logs.
    LogCapture log;
    AM_TuneFile tuning("tun", "[Tuning]\n  note 0=100\n");
    const std::vector<std::string> entries = log.entries();
    // Must stop the test when it fails, since front() and back() are undefined on an empty vector.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries.front(), "tuning...");
    // The text has two blanks before the note, and the traced line has none: leading blanks are
    // dropped before the line is handled.
    EXPECT_TRUE(log.contains("LINE note 0=100"));
    // The text has no [Exact Tuning] section, yet this entry comes last: the exact pass is
    // announced after the plain one in any case.
    EXPECT_EQ(entries.back(), "exact tuning...");
}

TEST(AM_TuneFile, OverlongLinesAreCutNotOverrun) {
    // The final 5 stands 2000 blanks behind 1234. It must not reach the value, so note 7 is 12.34,
    // and the rest of the long line must not swallow the next one, so note 8 is still set.
    std::string text = "[Tuning]\nnote 7=1234" + std::string(2000, ' ') + "5\nnote 8=900\n";
    const AM_TuneFile tuning("tun", text.c_str());
    EXPECT_FLOAT_EQ(tuning.getTargetNote(7), 12.34f);
    EXPECT_FLOAT_EQ(tuning.getTargetNote(8), 9.0f);
}

// ---- Extensions ---------------------------------------------------------------------------
struct ExtensionCase {
    const char *extension;
    bool supported;
};
class TuningExtensions : public ::testing::TestWithParam<ExtensionCase> {};
// The quotes keep the empty extension visible in a failure message.
void PrintTo(const ExtensionCase &c, std::ostream *os) {
    *os << '"' << c.extension << '"';
}

// Case is ignored and one leading dot is accepted, but the rest must match as a whole: "tuning"
// and "..tun" are refused.
TEST_P(TuningExtensions, OnlyTunInAnyCase) {
    EXPECT_EQ(AM_TuneFile::isExtensionSupported(GetParam().extension), GetParam().supported);
}

// The last row has 15 characters, the longest extension that gets an answer; one of 16 asserts, as
// the caller error test shows. No name generator is given, so the cases are numbered by their
// place in the list.
INSTANTIATE_TEST_SUITE_P(Table, TuningExtensions,
                         ::testing::Values(ExtensionCase{"tun", true}, ExtensionCase{"TuN", true},
                                           ExtensionCase{".TuN", true}, ExtensionCase{"msf", false},
                                           ExtensionCase{"MsF", false}, ExtensionCase{"foo", false},
                                           ExtensionCase{"", false}, ExtensionCase{"tuning", false},
                                           ExtensionCase{"..tun", false},
                                           ExtensionCase{"123456789012345", false}));

// ---- Caller errors assert -----------------------------------------------------------------
std::string assertionText(const std::function<void()> &inCall) {
    LogCapture log;
    try {
        // Other exception types are not caught here and fail the calling test.
        inCall();
    } catch (const AM_AssertionError &error) {
        EXPECT_TRUE(log.contains(error.what())) << "the assertion is logged first";
        return error.what();
    }
    // Contains none of the fragments the callers search for, so a call that fails to assert shows
    // up as a failed comparison.
    return "no assertion";
}

TEST(AM_TuneFile, CallerErrorsAssertWithTheirCheck) {
    AM_TuneFile tuning;
    // The extension is valid here, so the content check is the one that can fail. The calls below
    // likewise break one rule at a time.
    const std::string nullContent = assertionText([&] { tuning.parse("tun", nullptr); });
    // rfind with position 0 tests for a prefix. The source line number that follows is left out,
    // so moving code in the checked file does not break the test.
    EXPECT_EQ(nullContent.rfind("Assert failed at AM_Files/AM_TuneFile.cpp line ", 0), 0u) << nullContent;
    EXPECT_NE(nullContent.find(": \"content != NULL\""), std::string::npos) << nullContent;
    EXPECT_NE(assertionText([&] { tuning.parse(nullptr, ""); }).find("\"extension != NULL\""),
              std::string::npos);
    EXPECT_NE(assertionText([&] { tuning.parse("msf", ""); }).find("\"isExtensionSupported(extension)\""),
              std::string::npos);
    EXPECT_NE(assertionText([&] {
                  AM_TuneFile::isExtensionSupported("0123456789abcdef");
              }).find("\"AM_STD::Strlen(EXT) < 16\""),
              std::string::npos);
    // 128 and -1 are the nearest values outside the valid range of 0 to 127.
    EXPECT_NE(assertionText([&] { tuning.getTargetNote(128); }).find("\"note >= 0 && note < 128\""),
              std::string::npos);
    EXPECT_NE(assertionText([&] { tuning.getTargetNote(-1); }).find("\"note >= 0 && note < 128\""),
              std::string::npos);
}

// ---- The shipped tuning: 5-limit just intonation on C ---------------------------------------
TEST(AM_TuneFile, ShippedJustIntonationMatchesItsRatios) {
    // Binary mode hands the parser the line ends as they are stored, whatever the platform.
    std::ifstream file(KESTREL_TEST_DATA_DIR "/tunings/just-intonation-c.tun", std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    // The temporary string lives until the end of this statement, which is long enough because the
    // constructor does the parsing.
    const AM_TuneFile tuning("tun", text.str().c_str());
    const double ratios[12] = {1.0,       16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                               45.0 / 32, 3.0 / 2,   8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};
    for (int note = 0; note < AM_TuneFile::kNoteCount; ++note) {
        // The integer division gives whole octaves of 12 notes, and the logarithm turns the ratio
        // into notes. For note 67 that is 12 * 5 plus 12 * log2(3/2), about 60 + 7.01955 =
        // 67.01955.
        const double want = 12.0 * (note / 12) + 12.0 * std::log2(ratios[note % 12]);
        // The tolerance is a hundredth of a cent, well above the float spacing of about 0.000008
        // near note 127.
        EXPECT_NEAR(tuning.getTargetNote(note), want, 1e-4) << "note " << note;
    }
}

} // namespace

} // namespace amtunefiletest
