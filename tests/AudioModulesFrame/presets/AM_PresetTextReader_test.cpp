/*
 * Loads preset texts into a small test instrument and compares its values, texts, messages and log
 * with what the text asks for. A load announces itself, reads line by line, maps old names and
 * source numbers onto the present ones, and resets parameters the text leaves out if it has a
 * module section or asks for defaults. Binary values come from raw chunks behind the text or from
 * an encoded section after "$$$$". The table of malformed texts holds the reader to keeping what
 * loaded and staying inside the given length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioModulesFrame/presets/AM_BinaryChunks.h"
#include "AudioModulesFrame/presets/AM_BinarySection.h"
#include "foundation/AM_Object.h"
#include "support/LogCapture.h"
#include "support/PresetTestInstrument.h"

namespace presettextreadertest {

namespace {

TEST(PresetTextReader, TextWithoutSectionsChangesOnlyWhatItNames) {
    PresetTestInstrument a;
    a.set("VCF1", "Cut", 10);
    a.set("LFOG", "Rate", 90);
    // There is no "#cm" line, so nothing is reset, and a key written as module:key outside a
    // section is not taken as an assignment.
    a.load("#nm=6\n#ms=none\n#ms=LfoG1\n#ms=Key Follow\n#ms=Velocity\n#ms=Env1\n#ms=Env2\nLFOG:Rate=5\n");
    EXPECT_EQ(a.get("VCF1", "Cut"), 10);
    EXPECT_EQ(a.get("LFOG", "Rate"), 90);
}

TEST(PresetTextReader, ModuleSectionResetsWhatTheTextDoesNotName) {
    PresetTestInstrument a;
    a.set("VCF1", "Type", 4);
    a.set("LFOG", "Rate", 90);
    a.set("PCore", "ChLay", 5);  // host setting
    a.set("PCore", "SelMod", 0); // hidden
    a.model.setText(a.at("VCF1", "Name"), "Lead");
    a.load("#cm=VCF1\nCut=50.00\n");
    EXPECT_EQ(a.get("VCF1", "Cut"), 50);
    EXPECT_EQ(a.get("VCF1", "Type"), 1);
    EXPECT_EQ(a.get("LFOG", "Rate"), 20);
    // Host settings are left out of the reset, since they belong to the session and not to the
    // sound.
    EXPECT_EQ(a.get("PCore", "ChLay"), 5);
    EXPECT_EQ(a.model.text(a.at("VCF1", "Name")), "...");
}

TEST(PresetTextReader, DefaultsLineDecidesOnItsOwn) {
    PresetTestInstrument a;
    a.set("LFOG", "Rate", 90);
    a.load("#defaults=no\n#cm=VCF1\nCut=50\n");
    EXPECT_EQ(a.get("LFOG", "Rate"), 90);
    // The module is unknown, yet the reset takes place: the "#defaults" line needs no valid
    // section to work.
    a.load("#defaults=yes\n#cm=NOPE\n");
    EXPECT_EQ(a.get("LFOG", "Rate"), 20);
}

TEST(PresetTextReader, OldSourceNamesMapOntoPresentOnes) {
    PresetTestInstrument a;
    // In this file source 3 is the old "KeyFol"; here it is "Key Follow" (2).
    a.load("#nm=4\n#ms=none\n#ms=LfoG1\n#ms=Velocity\n#ms=KeyFol\n#cm=VCF1\nModSrc=3\n");
    EXPECT_EQ(a.get("VCF1", "ModSrc"), 2);
    // The other direction: 2 is "Velocity" in this file and 3 in the present list. Together with
    // the case above this rules out a mapping that passes numbers through.
    a.load("#nm=4\n#ms=none\n#ms=LfoG1\n#ms=Velocity\n#ms=KeyFol\n#cm=VCF1\nModSrc=2\n");
    EXPECT_EQ(a.get("VCF1", "ModSrc"), 3);
}

TEST(PresetTextReader, LineFormsAreRead) {
    PresetTestInstrument a;
    a.load("#nm=1\n#ms=none\n"
           "#cm = LFOG\n"
           "Wave = 'Saw Up'   // a list value by name, with its inner space\n"
           "  Rate\t=  33.25 /* a comment */ // and another\n"
           "#cm=PCore\nMT11=Delay2:Fb\n");
    EXPECT_EQ(a.get("LFOG", "Wave"), 1);
    EXPECT_FLOAT_EQ(a.get("LFOG", "Rate"), 33.25f);
    // A target written as module:key is stored as the index of that parameter, and "none:assigned"
    // below as -1.
    EXPECT_EQ(a.get("PCore", "MT11"), a.at("Delay2", "Fb"));
    a.load("#cm=PCore\nMT11=none:assigned\n");
    EXPECT_EQ(a.get("PCore", "MT11"), -1);
}

TEST(PresetTextReader, LongLineIsSplitAfter251Characters) {
    PresetTestInstrument a;
    a.set("VCF1", "Steps", 3);
    // 251 stored characters, one consumed as the line end, then "Cut=42" as a line of its own.
    const std::string text = "#cm=VCF1\nSteps=" + std::string(251 - 6, '0') + "xCut=42\n";
    a.load(text);
    EXPECT_EQ(a.get("VCF1", "Cut"), 42);
    EXPECT_EQ(a.get("VCF1", "Steps"), 0);
}

TEST(PresetTextReader, ModulePresetLoadsIntoAnyModuleOfItsFamily) {
    PresetTestInstrument a;
    a.set("LFOG", "Rate", 90);
    a.set("Delay2", "Fb", 70);
    a.model.selectedModule = 3;
    // With 2 as second argument just the selected module is loaded. "Delay" and "Delay2" both lead
    // to it, while "Delay23" merely begins alike and must be refused, or Fb would end at 99. The
    // reset is confined in the same way, so the Rate of LFOG stays 90.
    a.load("#cm=VCF1\nCut=1\n#cm=Delay\nTime=12\n#cm=Delay2\nFb=13\n#cm=Delay23\nFb=99\n", 2);
    EXPECT_EQ(a.get("Delay2", "Time"), 12);
    EXPECT_EQ(a.get("Delay2", "Fb"), 13);
    EXPECT_EQ(a.get("VCF1", "Cut"), 75);
    EXPECT_EQ(a.get("LFOG", "Rate"), 90);
}

TEST(PresetTextReader, ModuleSwitchIsReadBack) {
    PresetTestInstrument a;
    // The key of the switch starts with "#" like a directive, so inside its section it has to be
    // recognised as a parameter.
    a.load("#cm=LFOG\n#LFOG=0\n");
    EXPECT_EQ(a.get("LFOG", "#LFOG"), 0);
    a.load("#AM=Kestrel2\n#cm=LFOG\n#LFOG=1\n");
    EXPECT_EQ(a.get("LFOG", "#LFOG"), 1);
}

TEST(PresetTextReader, ProgramNameCannotHijackTheState) {
    for (const char *name :
         {"a$$bc", "/* open", "<? script", "it's", "@meta Author:'x'", "#AM=Other x", "$$$$12"}) {
        PresetTestInstrument a;
        a.model.adapters.clear();
        // Each name holds a mark that means something elsewhere in a preset. Up to the end of its
        // line it must count as plain text, or the two sections behind it would be lost or read
        // differently.
        a.load(std::string("#pgm=") + name + "\n#cm=VCF1\nCut=33\n#cm=Delay2\nTime=44\n");
        EXPECT_EQ(a.get("VCF1", "Cut"), 33) << name;
        EXPECT_EQ(a.get("Delay2", "Time"), 44) << name;
        EXPECT_EQ(a.model.meta(0), "") << name;
    }
}

TEST(PresetTextReader, QuoteStateEndsWithTheLine) {
    PresetTestInstrument a;
    // The quote is not closed; if it reached into the next line, Cut would be swallowed.
    a.load("#cm=VCF1\nSteps=2'\nCut = 20\n");
    EXPECT_EQ(a.get("VCF1", "Cut"), 20);
}

TEST(PresetTextReader, ListNamesCountFromTheMinimum) {
    PresetTestInstrument a;
    // Type starts at 1, so the name at list position 1, counted from 0, gives the value 2.
    a.load("#cm=VCF1\nType='LP 24'\n");
    EXPECT_EQ(a.get("VCF1", "Type"), 2);
    LogCapture log;
    a.load("#cm=VCF1\nType='Comb'\n");
    EXPECT_EQ(a.get("VCF1", "Type"), 1); // unknown name: 0, clamped to the minimum
    EXPECT_TRUE(log.contains("Comb"));
}

TEST(PresetTextReader, RestrictedSelectorsUseOnlyTheRestrictedList) {
    PresetTestInstrument a;
    // A file whose full list differs from ours: the restricted position must not go through it.
    a.load("#nm=3\n#ms=none\n#ms=Env2\n#ms=Env1\n#nv=3\n#mv=Gone\n#mv=Env2\n#mv=Env1\n#cm=VCF1\nAmpSrc="
           "2\nModSrc=1\n");
    EXPECT_EQ(a.get("VCF1", "AmpSrc"), 0); // file position 2 is "Env1", restricted position 0
    // Position 1 is "Env2", which is 1 in our restricted list as well. If "Gone" were dropped
    // while reading, position 1 would be "Env1" and the result 0.
    a.load("#nm=3\n#ms=none\n#ms=Env2\n#ms=Env1\n#nv=3\n#mv=Gone\n#mv=Env2\n#mv=Env1\n#cm=VCF1\nAmpSrc=1\n");
    EXPECT_EQ(a.get("VCF1", "AmpSrc"), 1); // the unknown first entry still took its position
}

TEST(PresetTextReader, ScriptSectionsArePassedOver) {
    PresetTestInstrument a;
    // No hook is set here. The ">" in the condition must not end the section, just "?>" does, and
    // the rest of that line is read as usual.
    a.load("#cm=VCF1\n<? float x = 1;\nif (x > 0) { x = 2; } ?>Cut=21\nSteps=4\n");
    EXPECT_EQ(a.get("VCF1", "Cut"), 21);
    EXPECT_EQ(a.get("VCF1", "Steps"), 4);
}

// Records what the reader hands over and uses a fixed count of characters.
class RecordingSession : public AM_ScriptSession {
  public:
    RecordingSession(std::vector<std::string> &outSeen, std::vector<int> &outLines)
        : mySeen(outSeen), myLines(outLines) {}
    // The return value tells the reader how many characters the section used, including "?>", and
    // ioLine must be moved on by the line breaks among them.
    int runSection(const char *inText, int inLength, int &ioLine) override {
        myLines.push_back(ioLine);
        // Copies at most six characters, and fewer if less text is left.
        mySeen.emplace_back(inText, static_cast<size_t>(std::min(inLength, 6)));
        ioLine += 1;
        return 10; // " x = 1;\n?>"
    }

  private:
    // The records live outside the session, because the reader owns the session and may destroy it
    // before the test looks at them.
    std::vector<std::string> &mySeen;
    std::vector<int> &myLines;
};

TEST(PresetTextReader, ScriptHookGetsTheSectionAndTheLine) {
    PresetTestInstrument a;
    std::vector<int> lines;
    std::vector<std::string> seen;
    int sessions = 0;
    // The hook is a factory: it is asked for a session, and the count shows how often.
    a.text.setScriptSectionHook([&]() {
        ++sessions;
        return std::make_unique<RecordingSession>(seen, lines);
    });
    a.load("#cm=VCF1\n\n<? x = 1;\n?>Cut=22\n<? y = 2;\n?>Steps=2\n");
    EXPECT_EQ(lines, (std::vector<int>{3, 5}));
    EXPECT_EQ(seen, (std::vector<std::string>{" x = 1", " y = 2"}));
    EXPECT_EQ(sessions, 1); // one session serves every section of a read
    EXPECT_EQ(a.get("VCF1", "Cut"), 22);
    EXPECT_EQ(a.get("VCF1", "Steps"), 2);
}

TEST(PresetTextReader, OptionsAreObeyedOnlyWhenAccepted) {
    PresetTestInstrument a;
    a.load("!BLOCK_LATENCY_OFF=YES\n!EDITOR=YES\n");
    EXPECT_EQ(a.model.options[1], 0);
    a.model.acceptOptions = true;
    // Blanks around "=" are allowed, and NO leaves the option at 0.
    a.load("!BLOCK_LATENCY_OFF=YES\n!EDITOR=NO\n!PRINT_PUBLIC_PARAMS = YES\n");
    EXPECT_EQ(a.model.options[0], 0);
    EXPECT_EQ(a.model.options[1], 1);
    EXPECT_EQ(a.model.options[2], 1);
}

TEST(PresetTextReader, LoadIsBracketedByStateMessages) {
    PresetTestInstrument a;
    // Drops whatever was sent while the instrument was set up, so the count below covers this load
    // alone.
    a.model.messages.clear();
    a.load("#cm=VCF1\nCut=1\n", 0);
    ASSERT_EQ(a.model.messages.size(), 2u);
    // The value 0 opens the load and 1 closes it.
    EXPECT_EQ(a.model.messages[0], std::make_pair(int(AM_Message_StateLoad), 0));
    EXPECT_EQ(a.model.messages[1], std::make_pair(int(AM_Message_StateLoad), 1));
    EXPECT_EQ(a.model.stateLevel, 0);
    EXPECT_EQ(a.model.getCurrentModule(), -1);
}

TEST(PresetTextReader, RawChunksBehindTheTextAreReadInsideTheGivenLength) {
    PresetTestInstrument a;
    // For a binary parameter the number is the position of its chunk in the block: Name is
    // appended first and is 0, Curve is 1. The text lists them the other way round, so chunks
    // taken in reading order would be mixed up.
    std::string text = "#cm=VCF1\nCurve=1\nName=0\n";
    text.push_back(0);
    // The block begins at the next multiple of 4 behind the terminator: 24 characters and the zero
    // make 25, rounded up to 28.
    text.resize((text.size() + 3) & ~std::size_t(3), 0);
    std::vector<std::uint8_t> block;
    ParamInfo nameInfo = a.model.getParamInfo(a.at("VCF1", "Name"));
    const char name[16] = "Pad";
    appendBinaryChunk(block, nameInfo, name);
    ParamInfo curveInfo = a.model.getParamInfo(a.at("VCF1", "Curve"));
    const std::uint8_t curve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    appendBinaryChunk(block, curveInfo, curve);
    text.append(block.begin(), block.end());
    const std::string before = text;
    a.load(text);
    EXPECT_EQ(a.model.text(a.at("VCF1", "Name")), "Pad");
    EXPECT_EQ(a.model.data(a.at("VCF1", "Curve")), std::vector<std::uint8_t>(curve, curve + 12));
    EXPECT_EQ(text, before); // the caller's memory is never changed
}

struct MalformedCase {
    const char *name;
    std::string text;
    const char *message; // "" when the case needs no log line
};
void PrintTo(const MalformedCase &inCase, std::ostream *outStream) {
    *outStream << inCase.name;
}

// Every case starts with a line that loads, then goes wrong.
std::string goodStart() {
    return "#cm=VCF1\nCut=33\n";
}

std::string withSection(const std::string &inSection) {
    // "Curve=0" asks for chunk 0, which has to come from the section behind "$$$$"; a section that
    // cannot be read leaves the parameter without data.
    return goodStart() + "Curve=0\n" + std::string(60, ' ') + "\n$$$$" + inSection + std::string(60, ' ');
}

std::string validSection() {
    std::vector<std::uint8_t> block;
    ParamInfo info{};
    info.type = k_complex;
    info.maxValue = 12;
    appendBinaryChunk(block, info, nullptr);
    std::string encoded(binarySectionCapacity(block.size()), 0);
    encoded.resize(encodeBinarySection(encoded.data(), block.data(), int(block.size())));
    // The number in front is the size of the block before encoding, and the reader uses it as the
    // maximum for the decoder.
    return std::to_string(block.size()) + "\n" + encoded + "\n";
}

std::string badChecksum() {
    std::string section = validSection();
    // The result is still a digit, so the section parses to its end and fails at the comparison.
    section[section.find('=') + 1] ^= 1;
    return section;
}

class PresetTextMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(PresetTextMalformed, LogsAndKeepsWhatLoaded) {
    const MalformedCase &c = GetParam();
    PresetTestInstrument a;
    LogCapture log;
    // No terminator: the reader gets exactly the bytes, in a buffer of that size.
    std::vector<char> exact(c.text.begin(), c.text.end());
    a.text.setState(exact.data(), int(exact.size()), 0);
    // Holds for every case: damage behind the good lines must not undo them, and damage in front
    // must not stop them from being read.
    EXPECT_EQ(a.get("VCF1", "Cut"), 33);
    EXPECT_EQ(a.model.stateLevel, 0);
    if (*c.message) {
        EXPECT_TRUE(log.contains(c.message));
    }
}

// Several cases try to overwrite Cut from a place that must not count, such as an unknown module,
// an open comment or behind a zero byte. NulInside gives its length of 16 because a string built
// from the literal alone would end at the leading zero. SectionTooSmall drops three characters to
// replace the size line, which fits as long as the block size has two digits.
INSTANTIATE_TEST_SUITE_P(
    Table, PresetTextMalformed,
    ::testing::Values(
        MalformedCase{"UnknownModule", goodStart() + "#cm=NOPE\nCut=3\n", ""},
        MalformedCase{"LongModuleName", goodStart() + "#cm=VCF1VCF1VCF1\nCut=3\n", ""},
        MalformedCase{"UnknownKey", goodStart() + "Nope=3\nCutoff=4\n=5\nCut=\n", ""},
        MalformedCase{"HugeSourceCount", "#nm=2147483647\n#ms=none\n" + goodStart() + "ModSrc=1\n", ""},
        MalformedCase{"NegativeSourceCount", "#nm=-5\n#ms=none\n#nv=-9\n#mv=x\n" + goodStart() + "ModSrc=1\n",
                      ""},
        MalformedCase{"NegativeSelector", "#nm=3\n" + goodStart() + "ModSrc=-3\nAmpSrc=-2147483648\n", ""},
        MalformedCase{"HugeSelector", "#nm=3\n" + goodStart() + "ModSrc=99999999\n", ""},
        MalformedCase{"NegativeChunk", goodStart() + "Curve=-1\n", "CHUNK IS NULL"},
        MalformedCase{"HugeChunk", goodStart() + "Curve=2147483647\n", "CHUNK IS NULL"},
        MalformedCase{"ChunkWithoutSection", goodStart() + "Curve=0\n", "CHUNK IS NULL"},
        MalformedCase{"NegativeSectionSize", withSection("-5\n?"), "couldn't determine max size"},
        MalformedCase{"ZeroSectionSize", withSection("0\n?"), "couldn't determine max size"},
        MalformedCase{"HugeSectionSize", withSection("2000000\n?"),
                      "Horribly big number for binary chunk: 2000000"},
        MalformedCase{"SectionTooSmall", withSection("3\n" + validSection().substr(3)),
                      "bytesExpanded > maxBytes"},
        MalformedCase{"BadChecksum", withSection(badChecksum()), "Checksum mismatch"},
        MalformedCase{"TruncatedSection", withSection(validSection().substr(0, 120)), ""},
        MalformedCase{"TruncatedLine", goodStart() + "#cm=Delay2\nTi", ""},
        MalformedCase{"OpenComment", goodStart() + "/* never closed\nCut=1\n", ""},
        MalformedCase{"OpenScript", goodStart() + "<? never closed\nCut=1\n", ""},
        MalformedCase{"OpenQuote", goodStart() + "#cm=LFOG\nWave='Saw", ""},
        MalformedCase{"BadTarget", "#cm=PCore\nMT11=:::::::::::\nMT11=NOPE:Cut\nMT11=VCF1:\n" + goodStart(),
                      "Arrrg, no Param found"},
        MalformedCase{"MetaItemWithoutQuote", "/*@meta\nAuthor:\n'x\n*/\n" + goodStart(), ""},
        MalformedCase{"NulInside", goodStart() + std::string("\0#cm=VCF1\nCut=1\n", 16), ""},
        MalformedCase{"OnlyDollars", goodStart() + std::string(100, '$'), ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PresetTextReader, EmptyOrMissingTextIsRefused) {
    PresetTestInstrument a;
    LogCapture log;
    // Null text, zero length and negative length must return before anything is reset or a state
    // level is opened, so Cut keeps its default of 75.
    a.text.setState(nullptr, 10, 0);
    a.text.setState("#cm=VCF1\nCut=1\n", 0, 0);
    a.text.setState("#cm=VCF1\nCut=1\n", -4, 0);
    EXPECT_EQ(a.get("VCF1", "Cut"), 75);
    EXPECT_EQ(a.model.stateLevel, 0);
}

TEST(PresetTextReader, LengthBoundsTheText) {
    PresetTestInstrument a;
    const std::string text = "#cm=VCF1\nCut=12\nSteps=5\n";
    // The memory goes on with "Steps=5" and has no terminator at the cut, so the length alone has
    // to stop the reader.
    a.text.setState(text.data(), int(text.find("Steps")), 0);
    EXPECT_EQ(a.get("VCF1", "Cut"), 12);
    EXPECT_EQ(a.get("VCF1", "Steps"), 0);
}

} // namespace

} // namespace presettextreadertest
