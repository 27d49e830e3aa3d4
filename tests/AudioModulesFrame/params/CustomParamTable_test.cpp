/*
 * Checks how automation slots are assigned to parameters, with and without a text file that
 * reorders them. Parameters named in the file take their requested slots first, and the remaining
 * automatable ones fill the free slots in their original order. The tests share one fixture:
 * build() writes the file, then runs setup() and load() on the fake host, and slots() reads the
 * whole result back as parameter indexes. Lines that cannot be used are dropped, after which their
 * parameters fall back to the default filling.
 */
#include "AudioModulesFrame/params/CustomParamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/FakeSettingsHost.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// Path inside the temp folder. It must match the one the table looks for, otherwise the tests that
// write a file would see the default order.
const char *kFileName = "support/com.t-ka.Kestrel2.publicparams.txt";

// Parameters: index 0 is not automatable; "VCO1" Tune, Fine, Shape, "VCF" Cut, Res, Drive are
// published 0..5 with indexes 1..6; "VCF" Mode (index 7) is not automatable.
class CustomParamTableTest : public ::testing::Test {
  protected:
    // The order of these calls fixes the parameter indexes that the tests expect. With a
    // non-automatable entry at index 0, slot and index differ by one, so a mix-up of the two
    // cannot pass unnoticed.
    CustomParamTableTest() {
        myHost.addParameter("PCore", "Swing", "Swing", false);
        myHost.addParameter("VCO1", "Tune", "Oscillator 1 Tune", true);
        myHost.addParameter("VCO1", "Fine", "Oscillator 1 Fine Tune", true);
        myHost.addParameter("VCO1", "Shape", "Oscillator 1 Shape", true);
        myHost.addParameter("VCF", "Cut", "Filter Cutoff", true);
        myHost.addParameter("VCF", "Res", "Filter Resonance", true);
        myHost.addParameter("VCF", "Drive", "Filter Drive", true);
        myHost.addParameter("VCF", "Mode", "Filter Mode", false);
    }

    // Builds the table from a file with this text (no file for null).
    void build(const char *inFileText) {
        // Null and "" are different cases: null leaves the file missing, "" creates one of zero
        // bytes, which is logged.
        if (inFileText)
            myFolder.write(kFileName, inFileText);
        myTable.setup(myHost);
        myTable.load(myHost);
    }

    std::vector<int> slots() const {
        std::vector<int> parameters;
        for (int slot = 0; slot < myTable.getNumSlots(); ++slot)
            parameters.push_back(myTable.getInternalIDFromPublished(slot));
        return parameters;
    }

    // Every published parameter exactly once.
    void expectEveryParameterOnce() const {
        std::vector<int> sorted = slots();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    }

    // Declared before myHost, which keeps a pointer to it, so the folder is created first and
    // destroyed last.
    TempFolder myFolder;
    FakeSettingsHost myHost{&myFolder};
    CustomParamTable myTable;
    LogCapture myLog;
};

TEST_F(CustomParamTableTest, WithoutAFileEverySlotHoldsItsOwnParameter) {
    build(nullptr);
    EXPECT_STREQ(myTable.getName(), "CustomParamTable");
    EXPECT_EQ(slots(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_STREQ(myTable.getNameFromPublished(1), "Oscillator 1 Fine Tune");
    // A null file name tells a slot filled by default from one named in the file, whereas
    // getNameFromPublished falls back to the parameter's long name.
    EXPECT_EQ(myTable.getFileNameFromPublished(1), nullptr);
    EXPECT_FALSE(myLog.contains("LOADING CUSTOM PARAMS"));
}

TEST_F(CustomParamTableTest, EmptyFileGivesTheDefaultOrder) {
    build("");
    EXPECT_TRUE(myLog.contains("published file Size < 1"));
    EXPECT_EQ(slots(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CustomParamTableTest, OneLineMovesTheThirdParameterToTheFront) {
    build("0:VCO1:Shape:\"Shape\"\n");
    EXPECT_TRUE(myLog.contains("LOADING CUSTOM PARAMS"));
    EXPECT_EQ(slots(), (std::vector<int>{3, 1, 2, 4, 5, 6}));
    EXPECT_STREQ(myTable.getNameFromPublished(0), "Shape");
    EXPECT_STREQ(myTable.getFileNameFromPublished(0), "Shape");
    EXPECT_STREQ(myTable.getNameFromPublished(1), "Oscillator 1 Tune");
}

// The space after the slot number, the text behind the closing quote and the carriage returns must
// all be tolerated for a printed list to load again.
TEST_F(CustomParamTableTest, ReadsBackTheListThatOptionTwoPrints) {
    // "%d: %s:%s:\"%s\"\t\t//%s->%s" lines, with carriage returns and a comment line.
    build("// published parameters\r\n"
          "0: VCF:Cut:\"Cutoff\"\t\t//VCF->Filter Cutoff\r\n"
          "1: VCF:Res:\"Resonance\"\t\t//VCF->Filter Resonance\r\n");
    EXPECT_EQ(slots(), (std::vector<int>{4, 5, 1, 2, 3, 6}));
    EXPECT_STREQ(myTable.getNameFromPublished(1), "Resonance");
}

// The check expects the previous slot plus one, starting from -1, so 5 after 2 is reported
// although it ascends. Slots 2 and 5 get indexes 6 and 1, and the remaining 2, 3, 4, 5 fill slots
// 0, 1, 3 and 4.
TEST_F(CustomParamTableTest, OutOfOrderLinesAreLoggedAndStillUsed) {
    build("2:VCF:Drive:\"Drive\"\n5:VCO1:Tune:\"Tune\"\n");
    EXPECT_TRUE(myLog.contains("Out Of order: Param 2 after -1"));
    EXPECT_TRUE(myLog.contains("Out Of order: Param 5 after 2"));
    EXPECT_EQ(slots(), (std::vector<int>{2, 3, 6, 4, 5, 1}));
}

// Resonance loses its request and returns to the default filling, landing in slot 4 behind indexes
// 1, 2 and 3.
TEST_F(CustomParamTableTest, SecondLineForTheSameSlotIsIgnored) {
    build("0:VCF:Cut:\"Cutoff\"\n0:VCF:Res:\"Resonance\"\n");
    EXPECT_TRUE(myLog.contains("double assignemnt to Param 0 - ignored"));
    EXPECT_EQ(slots(), (std::vector<int>{4, 1, 2, 3, 5, 6}));
}

// Slot 3 becomes free again when its line is refused and is filled in order, here with index 3.
TEST_F(CustomParamTableTest, ParameterNamedTwiceKeepsItsFirstSlot) {
    build("0:VCF:Cut:\"Cutoff\"\n3:VCF:Cut:\"Again\"\n");
    EXPECT_EQ(slots(), (std::vector<int>{4, 1, 2, 3, 5, 6}));
    EXPECT_STREQ(myTable.getNameFromPublished(0), "Cutoff");
    expectEveryParameterOnce();
}

TEST_F(CustomParamTableTest, NonAutomatableParameterIsDropped) {
    build("0:VCF:Mode:\"Mode\"\n");
    EXPECT_TRUE(myLog.contains("non-automatable parameter VCF Mode can not be assigned automation slot"));
    EXPECT_EQ(slots(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Only the last line is usable and puts index 2 in slot 4. Tune, named in several bad lines, must
// still get its default slot 0.
TEST_F(CustomParamTableTest, BadLinesAreDroppedWithoutStoppingTheRead) {
    build("0:VCO1:Nothing:\"unknown parameter\"\n"
          "1:NoModule:Tune:\"unknown module\"\n"
          "2:LongModule:Tune:\"module name beyond 8 characters\"\n"
          "3:VCO1:Tune:no quotes\n"
          "9:VCO1:Tune:\"slot beyond the table\"\n"
          "-1:VCO1:Tune:\"negative slot\"\n"
          "just text\n"
          "4:VCO1:Fine:\"Fine\"\n");
    EXPECT_EQ(slots(), (std::vector<int>{1, 3, 4, 5, 2, 6}));
    expectEveryParameterOnce();
}

TEST_F(CustomParamTableTest, LongLinesAndNamesAreCut) {
    // The name is cut to 23 characters; a line beyond 63 characters is cut before it is read,
    // and its rest is not taken for a line of its own.
    const std::string longName(40, 'n');
    // The second line has 14 characters before the name, so a cut at 63 leaves 49 of the 80
    // letters and no closing quote. It is still accepted, with the name cut to 23.
    const std::string text = "0:VCF:Cut:\"" + longName + "\"\n" + "1:VCO1:Shape:\"" + std::string(80, 's') +
                             "\" 0:VCF:Res:\"ghost\"\n";
    build(text.c_str());
    EXPECT_STREQ(myTable.getNameFromPublished(0), std::string(23, 'n').c_str());
    EXPECT_EQ(myTable.getInternalIDFromPublished(1), 3);
    EXPECT_EQ(std::string(myTable.getNameFromPublished(1)), std::string(23, 's'));
    expectEveryParameterOnce();
}

TEST_F(CustomParamTableTest, SlotsOutsideTheTableAreRefused) {
    build(nullptr);
    // Drops the messages from loading, so the one checked below must come from the lookup.
    myLog.clear();
    EXPECT_EQ(myTable.getInternalIDFromPublished(-1), -1);
    EXPECT_TRUE(myLog.contains("CustomParamTable::getInternalIDFromPublished out of bounds!"));
    EXPECT_EQ(myTable.getInternalIDFromPublished(6), -1);
    EXPECT_EQ(myTable.getNameFromPublished(6), nullptr);
}

TEST(CustomParamTableEmpty, ConstructedTableHasNoSlots) {
    CustomParamTable table;
    EXPECT_EQ(table.getNumSlots(), 0);
    EXPECT_EQ(table.getInternalIDFromPublished(0), -1);
}

} // namespace

// Slot numbers at the ends of the integer range are read as out of range, not overflowed.
TEST_F(CustomParamTableTest, SlotNumbersAtTheIntegerLimitsAreRefused) {
    // The good line after the two refused ones is still used; Tune and Fine keep their default
    // order behind Shape.
    build("2147483647:VCO1:Tune:\"Tune\"\n-2147483648:VCO1:Fine:\"Fine\"\n0:VCO1:Shape:\"Shape\"\n");
    EXPECT_EQ(slots(), (std::vector<int>{3, 1, 2, 4, 5, 6}));
}
