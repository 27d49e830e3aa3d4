/*
 * Writes an instrument's sound out as preset text or as a binary snapshot, loads the result into a
 * second instrument and compares the two. shapeSound() gives many of the tests their starting
 * values; state() and load() are the two directions of the text path. The text has header lines,
 * then module sections opened by #cm= with key=value lines. A binary parameter's line holds a
 * chunk number, and the bytes come after a $$$$ line that states their total size. Searches
 * include the newlines around a line, so changes of spacing or order show up.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "AudioModulesFrame/presets/AM_BinaryChunks.h"
#include "support/LogCapture.h"
#include "support/PresetTestInstrument.h"

namespace {

// Every value form away from its default, and meta texts that the reader would once have cut.
void shapeSound(PresetTestInstrument &ioInstrument) {
    PresetTestInstrument &a = ioInstrument;
    a.set("PCore", "ChLay", 2);
    a.set("PCore", "X_1", -37.5f);
    // A modulation target is stored as the index of the parameter it points to, held in a float;
    // the text spells the same link as MT11=VCF1:Cut.
    a.set("PCore", "MT11", float(a.at("VCF1", "Cut")));
    a.set("LFOG", "Rate", 3.14159f);
    a.set("LFOG", "Wave", 2); // "Saw Down": a name with a space
    a.set("VCF1", "Cut", 12.345f);
    a.set("VCF1", "Type", 3); // "HP": entry 2 of a list starting at 1
    a.set("VCF1", "ModSrc", 2);
    a.set("VCF1", "AmpSrc", 1);
    a.set("VCF1", "Steps", -3);
    a.set("Delay2", "#Delay2", 0);
    // The bytes run 1, 38, 75 and wrap past 255: entry 7 is 260, stored as 4. A shifted or
    // shortened chunk therefore can't compare equal by chance.
    auto &curve = a.model.data(a.at("VCF1", "Curve"));
    for (std::size_t i = 0; i < curve.size(); ++i)
        curve[i] = std::uint8_t(i * 37 + 1);
    a.model.setText(a.at("VCF1", "Name"), "Fat 'Bass'");
    // Four zeros and four nines: the zeros have to come back although the written state keeps zero
    // bytes for its end.
    a.model.data(a.at("Delay2", "Taps")) = {0, 0, 0, 0, 9, 9, 9, 9};
    a.model.setMeta(0, "Bob's \\ studio");
    a.model.setMeta(1, "Line one\nIt's \"warm\" */ and C:\\path\\");
    a.model.setMeta(2, "Mod wheel 'opens' it; tabs\tstay");
}

// A header line full of marks the format itself uses, such as dollar signs and a comment opener,
// which must not be taken for the real ones.
constexpr const char *kHeader = "#pgm=It's $$ab /* <? \"odd\"";

TEST(PresetText, RoundTripIsByteIdentical) {
    PresetTestInstrument a;
    shapeSound(a);
    const std::string first = a.state(kHeader);

    PresetTestInstrument b;
    b.load(first, 1);
    // Text is compared with text, since the values differ: a still holds 12.345 while b received
    // 12.35. Both print as 12.35, so the bytes must match.
    EXPECT_EQ(b.state(kHeader), first);

    EXPECT_FLOAT_EQ(b.get("VCF1", "Cut"), 12.35f); // two decimals are stored
    EXPECT_EQ(b.get("LFOG", "Wave"), 2);
    EXPECT_EQ(b.get("VCF1", "Type"), 3);
    EXPECT_EQ(b.get("VCF1", "ModSrc"), 2);
    EXPECT_EQ(b.get("VCF1", "AmpSrc"), 1);
    EXPECT_EQ(b.get("VCF1", "Steps"), -3);
    EXPECT_EQ(b.get("PCore", "MT11"), a.at("VCF1", "Cut"));
    EXPECT_EQ(b.get("PCore", "ChLay"), 2);
    EXPECT_EQ(b.get("Delay2", "#Delay2"), 0); // a switched-off module stays off
    EXPECT_EQ(b.model.data(b.at("VCF1", "Curve")), a.model.data(a.at("VCF1", "Curve")));
    EXPECT_EQ(b.model.text(b.at("VCF1", "Name")), "Fat 'Bass'");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(b.model.meta(k), a.model.meta(k)) << "meta text " << k;
}

TEST(PresetText, GetStateTwiceGivesTheSameBytes) {
    PresetTestInstrument a;
    shapeSound(a);
    EXPECT_EQ(a.state(), a.state());
}

TEST(PresetText, WritesTheHeaderLinesAndValueForms) {
    PresetTestInstrument a;
    shapeSound(a);
    a.model.setMeta(0, "");
    a.model.setMeta(1, "");
    a.model.setMeta(2, "");
    const std::string text = a.state();
    // rfind with position 0 can match only at the very start, so this is a prefix test: the five
    // header lines must come first and in this order.
    EXPECT_EQ(text.rfind("#AM=Kestrel2\n#Vers=20600\n#Endian=little\n#nm=6\n#ms=none\n", 0), 0u);
    // Lists are written by name in quotes and targets as module:key, while Curve, Name and Taps
    // show only their chunk numbers 0, 1 and 2, counted across modules.
    for (const char *line : {"#nv=2\n#mv=Env1\n#mv=Env2\n#cm=PCore\n", "\nMT11=VCF1:Cut\n", "\nX_1=-37.50\n",
                             "\nWave='Saw Down'\n", "\nType='HP'\n", "\nSteps=-3\n", "\nCurve=0\nName=1\n",
                             "\nTaps=2\n", "\n#Delay2=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("SelMod"), std::string::npos); // hidden
    EXPECT_EQ(text.find("ModU1"), std::string::npos);  // meter
    EXPECT_EQ(text.find("Levels"), std::string::npos); // display only
}

TEST(PresetText, BinaryCountIsTheSumOfChunkSizes) {
    PresetTestInstrument a;
    // The sum is 28 + 32 + 24 = 84, so the line reads $$$$84. The last check looks for the first
    // zero byte: at size - 2, it proves that the binary part before it holds none either.
    const std::string text = a.state();
    // Curve 12, Name 16, Taps 8 bytes, each with a 16-byte header.
    EXPECT_NE(text.find("$$$$" + std::to_string(12 + 16 + 16 + 16 + 8 + 16) + "\n?"), std::string::npos);
    // Zero bytes only terminate the whole state.
    EXPECT_EQ(text.find('\0'), text.size() - 2);
}

TEST(PresetText, NoMetaBlockWithoutMetaTexts) {
    PresetTestInstrument a;
    EXPECT_EQ(a.state().rfind("#AM=", 0), 0u);
    EXPECT_EQ(a.state("#pgm=Init").rfind("#pgm=Init\n#AM=", 0), 0u);
}

TEST(PresetText, PatchFormatsNativeAndKprAreIdenticalAndVerboseAddsComments) {
    PresetTestInstrument a;
    shapeSound(a);
    a.model.patchFormat = 0;
    const std::string native = a.state();
    a.model.patchFormat = 1;
    EXPECT_EQ(a.state(), native);
    a.model.patchFormat = 2;
    const std::string verbose = a.state();
    // The tab counts are part of the expected bytes and differ by kind: three after the float Cut,
    // four after Type, Steps and Curve, one after the target MT11. The block heading shows
    // Filter1, while the #cm line keeps the key VCF1.
    EXPECT_NE(verbose.find("#Endian=little\n\n/*\n\n\tModulator Reference Table\n\n*/\n\n#nm=6"),
              std::string::npos);
    EXPECT_NE(verbose.find("\n/*\n\n\tFilter1\n\n*/\n\n#cm=VCF1\n"), std::string::npos);
    EXPECT_NE(verbose.find("\nCut=12.35\t\t\t// Cut\n"), std::string::npos);
    EXPECT_NE(verbose.find("\nType='HP'\t\t\t\t// Type=HP\n"), std::string::npos);
    EXPECT_NE(verbose.find("\nSteps=-3\t\t\t\t// Steps\n"), std::string::npos);
    EXPECT_NE(verbose.find("\nCurve=0\t\t\t\t// binary data for Curve\n"), std::string::npos);
    EXPECT_NE(verbose.find("\nMT11=VCF1:Cut\t// MT11\n"), std::string::npos);

    // The comments are only comments: the verbose text loads to the same sound.
    PresetTestInstrument b;
    b.load(verbose, 1);
    // The native text was written in format 0, so b has to write in format 0 too before the bytes
    // can be compared.
    b.model.patchFormat = 0;
    a.model.patchFormat = 0;
    EXPECT_EQ(b.state(), native);
}

TEST(PresetText, ModulePresetHoldsOneModuleUnderItsFamilyName) {
    PresetTestInstrument a;
    a.model.selectedModule = 3; // "Delay2"
    const std::string text = a.state();
    // Chunk numbers start again within a module preset: Taps is chunk 2 in the full sound and
    // chunk 0 here. The size is its 8 bytes plus the 16-byte header, 24.
    EXPECT_NE(text.find("#cm=Delay\n#Delay2=1\nTime=50.00\nFb=30.00\nTaps=0\n"), std::string::npos);
    EXPECT_EQ(text.find("#cm=VCF1"), std::string::npos);
    EXPECT_EQ(text.find("#cm=PCore"), std::string::npos);
    EXPECT_NE(text.find("$$$$24\n"), std::string::npos);
}

TEST(PresetText, CompressionLeavesInactiveModulesOutAndKeepsChunksDense) {
    PresetTestInstrument a;
    a.model.patchCompression = 1;
    a.model.module(2).active = false; // VCF1 with two binary parameters
    const std::string text = a.state();
    EXPECT_EQ(text.find("#cm=VCF1"), std::string::npos);
    EXPECT_EQ(text.find("Cut="), std::string::npos);
    // With VCF1 gone its two chunks go too, so Taps moves from 2 to 0; a kept 2 would point past
    // the single chunk written.
    EXPECT_NE(text.find("\nTaps=0\n"), std::string::npos);
    EXPECT_NE(text.find("$$$$24\n"), std::string::npos);
}

TEST(PresetText, NumbersIgnoreTheHostsLocale) {
    const char *previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string the query returned, so the name is copied
    // before the locale changes.
    const std::string saved = previous ? previous : "C";
    // A host without this locale returns null and keeps its current one; the test still runs then,
    // but without the comma locale.
    const bool commaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    PresetTestInstrument a;
    a.set("VCF1", "Cut", 12.5f);
    const std::string text = a.state();
    PresetTestInstrument b;
    // The reader must take both a comma and a point as decimal mark, whichever locale is set. The
    // Time=1 under VCF1 must not reach Delay2, whose own section says 33.5.
    b.load("#cm=VCF1\nCut=12,75\nTime=1\n#cm=Delay2\nTime=33.5\n");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_NE(text.find("\nCut=12.50\n"), std::string::npos) << (commaLocale ? "with a comma locale" : "");
    EXPECT_FLOAT_EQ(b.get("VCF1", "Cut"), 12.75f);
    EXPECT_FLOAT_EQ(b.get("Delay2", "Time"), 33.5f);
}

TEST(PresetText, ReportProceduresSeeTheSamePieces) {
    PresetTestInstrument a;
    shapeSound(a);
    std::int32_t counted = 0;
    std::string appended;
    // The same settings are sent through two callbacks, one adding up lengths and one collecting
    // text; the totals agree only if both passes deliver the same pieces.
    a.text.createSetting(countSettingText, &counted);
    a.text.createSetting(appendSettingText, &appended);
    EXPECT_EQ(counted, std::int32_t(appended.size()));
    LogCapture log;
    a.text.createSetting(nullptr, &appended);
    EXPECT_TRUE(log.contains("AM_ParaMan::createSetting: inParamReportProc is NULL!"));
}

TEST(PresetText, PrintBinaryStateDumpsTheBytes) {
    PresetTestInstrument a;
    a.model.options[3] = 1;
    LogCapture log;
    const std::string text = a.state();
    // The dump states the size of the very text that state() returned, then lists its bytes as
    // decimal numbers; 35, 65, 77 are the characters #AM that open it.
    EXPECT_EQ(a.model.dump.rfind("int initStateSize = " + std::to_string(text.size()) +
                                     ";\n\nchar init_state[] = {\n\n35,65,77,",
                                 0),
              0u);
    EXPECT_TRUE(log.contains("BINARY STATE"));
}

TEST(ParamSnapshot, RoundTripRestoresEverySoundValueAndSkipsInactiveModules) {
    PresetTestInstrument a;
    shapeSound(a);
    a.model.module(1).active = false; // LFOG
    int size = 0;
    const std::uint8_t *data = a.text.getParamSnapshot(&size);
    // The bytes are copied out at once, so the test doesn't depend on how long the returned
    // pointer stays valid.
    const std::vector<std::uint8_t> snapshot(data, data + size);

    PresetTestInstrument b;
    // 77 differs from the 3.14159 in a, so if it is still there after the load, the snapshot
    // really left LFOG alone.
    b.set("LFOG", "Rate", 77.0f);
    b.model.patchVersion = 1;
    b.text.setParamSnapshot(snapshot.data(), int(snapshot.size()));
    EXPECT_FLOAT_EQ(b.get("VCF1", "Cut"), 12.345f); // full precision, no text in between
    EXPECT_EQ(b.get("VCF1", "Type"), 3);
    EXPECT_EQ(b.get("PCore", "MT11"), a.at("VCF1", "Cut"));
    EXPECT_EQ(b.model.data(b.at("VCF1", "Curve")), a.model.data(a.at("VCF1", "Curve")));
    EXPECT_EQ(b.get("LFOG", "Rate"), 77.0f); // inactive module: not in the snapshot
    EXPECT_EQ(b.get("PCore", "ChLay"), 0);   // host settings are not sound values
    EXPECT_EQ(b.model.patchVersion, 0x20600u);
}

} // namespace

// Values that round to zero at two decimals, of either sign, are written "0.00": the text a load of
// the writer's own output gives back is the text that was loaded.
TEST(PresetText, ValuesRoundingToZeroAreWrittenWithoutSign) {
    // The float nearest -0.005 lies slightly above it, at about -0.00499999989, so it too rounds
    // to zero at two decimals.
    const float kValues[] = {-0.005f, -0.004f, -0.0f, -1e-30f, 0.004f, 0.0f};
    for (float value : kValues) {
        PresetTestInstrument a;
        a.set("PCore", "X_1", value);
        const std::string first = a.state();
        EXPECT_NE(first.find("X_1=0.00\n"), std::string::npos) << value;
        EXPECT_EQ(first.find("=-0.00"), std::string::npos) << value;
        PresetTestInstrument b;
        b.load(first, 1);
        EXPECT_EQ(b.state(), first) << value;
    }
    // A hand-written minus zero loads and saves as the writer writes it, and stays so.
    PresetTestInstrument c;
    c.load(c.state(), 1);
    std::string text = c.state();
    const std::size_t at = text.find("X_1=");
    ASSERT_NE(at, std::string::npos);
    // The length runs up to the newline but leaves it in place, so only this line's value changes.
    // The new value also lacks a digit before the point.
    text.replace(at, text.find('\n', at) - at, "X_1=-.005");
    c.load(text, 1);
    const std::string once = c.state();
    EXPECT_NE(once.find("X_1=0.00\n"), std::string::npos);
    PresetTestInstrument d;
    d.load(once, 1);
    EXPECT_EQ(d.state(), once);
}
