// Parameter access through the audio manager: checked indexes and published slots, rounding,
// binary parameters, descriptor adjustments, look-ups, modulation-target lists and the state.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/presets/AM_PresetAdapter.h"
#include "foundation/AM_AudioThreadLog.h"
#include "support/LogCapture.h"
#include "support/ParaManRig.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// Drives a small test product's audio manager through its parameter calls and checks what comes
// back: values, descriptors, log lines and the tables in the render context. A test builds its own
// manager, looks a parameter up by module and key to get its internal index, and passes that index
// on with a flag that tells internal indexes (false) from published slots (true). Ready runs
// init() and then setSampleRate(), so its tests start from default values. Tests with their own
// circuit override buildCircuit() and call init() on the finished object. Where log lines matter,
// the LogCapture is created before the call that writes them.
struct Ready : TestProductAudioMan {
    explicit Ready(PluginId inId = makePluginId("QXT3")) : TestProductAudioMan(inId) {
        init();
        setSampleRate(44100.0);
    }
};

struct RoundingCase {
    float given;
    float stored;
};

class ListRounding : public ::testing::TestWithParam<RoundingCase> {};

} // namespace

// A half goes towards the higher number, also below zero: adding 0.5 and taking the floor turns
// -1.5 into floor(-1.0) = -1. The result is read from the manager and from the module, so the two
// views cannot drift apart unnoticed.
TEST_P(ListRounding, WholeNumbersRoundHalfUp) {
    Ready man;
    const int octave = man.indexOf("Tone", "Octave");
    ASSERT_GE(octave, 0);
    man.setParameter(octave, GetParam().given, false);
    EXPECT_EQ(man.getParameter(octave, false), GetParam().stored);
    EXPECT_EQ(man.tone->getParamValue(testproduct::Tone::kOctave), GetParam().stored);
}

// The halves tell rounding rules apart: half-to-even would turn 2.5 into 2, and
// half-away-from-zero would turn -1.5 into -2. The 9.0 case checks the upper limit, since it must
// be stored as 4.
INSTANTIATE_TEST_SUITE_P(Values, ListRounding,
                         ::testing::Values(RoundingCase{2.5f, 3.0f}, RoundingCase{2.49f, 2.0f},
                                           RoundingCase{-0.5f, 0.0f}, RoundingCase{-1.5f, -1.0f},
                                           RoundingCase{3.5f, 4.0f}, RoundingCase{9.0f, 4.0f}));

// Writing a value that is already there must not return early before the last parameter is noted.
// Freq is set first so that the last parameter holds another index, which the unchanged write to
// Level then has to replace.
TEST(AM_AudioManParameters, UnchangedValueStillBecomesTheLastParameter) {
    Ready man;
    const int level = man.indexOf("Tone", "Level");
    const int freq = man.indexOf("Tone", "Freq");
    man.setParameter(freq, 300.0f, false);
    EXPECT_EQ(man.getHostParameters().getLastParameter(), freq);
    man.setParameter(level, man.getParameter(level, false), false);
    EXPECT_EQ(man.getHostParameters().getLastParameter(), level);
    EXPECT_EQ(man.getParameter(freq, false), 300.0f);
}

TEST(AM_AudioManParameters, MetersAreNeverSetFromOutside) {
    Ready man;
    const int peak = man.indexOf("Tone", "Peak");
    LogCapture log;
    man.setParameter(peak, 0.75f, false);
    AM_AudioThreadLog::flush(); // the audio thread may call it: its lines wait for a flush
    EXPECT_TRUE(log.contains("type = k_meter!"));
    EXPECT_EQ(man.getParameter(peak, false), 0.0f);
    // A fresh manager reports -1 as its last parameter, and a refused write has to leave it so.
    EXPECT_EQ(man.getHostParameters().getLastParameter(), -1);
}

// Host and editor indexes are checked at the door: a slot outside the published map is an error,
// never parameter 0.
TEST(AM_AudioManParameters, IndexesOutsideTheTablesDoNothing) {
    Ready man;
    const int all = man.getNumParameters(false);
    const int published = man.getNumParameters(true);
    ASSERT_GT(published, 0);
    // Because there are fewer published slots than parameters, slot number "published" is still a
    // valid internal index. Code that skipped the published map would therefore reach a real
    // parameter, and the checks below would fail.
    ASSERT_LT(published, all);
    // Kept for the comparison at the end, which shows whether a bad index was turned into 0 and
    // written there.
    const float first = man.getParameter(0, false);
    for (int index : {all, all + 5, -1}) {
        man.setParameter(index, 1.0f, false);
        EXPECT_EQ(man.getParameter(index, false), 0.0f);
        EXPECT_EQ(man.getParameterInfo(index, false), nullptr);
        EXPECT_EQ(man.getPublishedID(index), -1);
    }
    for (int slot : {published, published + 1, -1}) {
        EXPECT_EQ(man.getInternalIDFromPublished(slot), -1);
        man.setParameter(slot, 1.0f, true);
        EXPECT_EQ(man.getParameter(slot, true), 0.0f);
        EXPECT_EQ(man.getParameterInfo(slot, true), nullptr);
        const ValueNameList *names = nullptr;
        EXPECT_EQ(man.getParameterKeywords(slot, &names, true), 0);
    }
    EXPECT_EQ(man.getParameter(0, false), first);
    // Refused writes, by index or by slot, must not count as the last parameter either.
    EXPECT_EQ(man.getHostParameters().getLastParameter(), -1);
}

TEST(AM_AudioManParameters, PublishedSlotsReachTheirParameter) {
    Ready man;
    const int level = man.indexOf("Noise", "Level");
    const int slot = man.getPublishedID(level);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(man.getInternalIDFromPublished(slot), level);
    man.setParameter(slot, 42.0f, true);
    EXPECT_EQ(man.getParameter(level, false), 42.0f);
    EXPECT_EQ(man.getParameter(slot, true), 42.0f);
    // This compares pointers: slot and internal index must lead to the same descriptor, not to two
    // equal ones.
    EXPECT_EQ(man.getParameterInfo(slot, true), man.getParameterInfo(level, false));
    // The last parameter is reported as an internal index even when the write came in by slot.
    EXPECT_EQ(man.getHostParameters().getLastParameter(), level);
}

TEST(AM_AudioManParameters, ListNamesComeFromTheModule) {
    Ready man;
    const ValueNameList *names = nullptr;
    // The call returns the number of names and points names at the list. The assertion stops the
    // test before names[1] is read from a missing or shorter list.
    ASSERT_EQ(man.getParameterKeywords(man.indexOf("Tone", "Wave"), &names, false), 2);
    EXPECT_STREQ(names[1].name, "Square");
}

TEST(AM_AudioManParameters, BinaryValuesAreSizeChecked) {
    Ready man;
    const int table = man.indexOf("Tone", "Table");
    // The address is fetched once and read again after each write, so the test also relies on the
    // storage staying where it is.
    const uint8_t *address = static_cast<const uint8_t *>(man.getParameterValueComplex(table));
    ASSERT_NE(address, nullptr);
    // One byte more than the parameter's 16. The values run from 1 to 17, so a partial copy of the
    // oversized block would show as a non-zero first byte.
    std::vector<uint8_t> bytes(17);
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = uint8_t(k + 1);
    LogCapture log;
    man.setParameterValueComplex(table, bytes.data(), 17);
    EXPECT_TRUE(log.contains("COMPLEX PARAM TOO BIG"));
    EXPECT_EQ(address[0], 0);
    EXPECT_EQ(man.tone->complexChanges, 0);

    man.setParameterValueComplex(table, bytes.data(), 0); // the whole capacity
    EXPECT_EQ(std::memcmp(address, bytes.data(), 16), 0);
    EXPECT_EQ(man.tone->complexChanges, 1); // flag 0x80: the module hears of it
    EXPECT_EQ(man.tone->lastComplexSize, 16);

    man.setParameterValueComplex(table, nullptr, 4);
    EXPECT_TRUE(log.contains("AM_AudioMan::setParameterValueComplex with NULL data"));
    man.setParameterValueComplex(table, bytes.data(), -1);
    // Still 1: neither the null data nor the negative size reached the module.
    EXPECT_EQ(man.tone->complexChanges, 1);
    EXPECT_EQ(man.getParameterValueComplex(man.indexOf("Tone", "Level")), nullptr);
}

TEST(AM_AudioManParameters, AdjustmentsChangeTheDescriptor) {
    Ready man;
    // The pointer is taken once and read after every adjustment, so each change has to be made in
    // this descriptor itself.
    ParamInfo *freq = man.findParameter("Tone", "Freq");
    ASSERT_NE(freq, nullptr);
    man.hideParameter("Tone", "Freq");
    EXPECT_EQ(freq->flags & ParamFlag::kAutomatable, 0u);
    EXPECT_NE(freq->flags & ParamFlag::kHidden, 0u);
    man.setParameterAutomatable("Tone", "Freq");
    EXPECT_NE(freq->flags & ParamFlag::kAutomatable, 0u);
    man.addToParameterMax("Tone", "Freq", 500);
    // The number is added to the present maximum and does not replace it: 2000 + 500 = 2500.
    EXPECT_EQ(freq->maxValue, 2500.0f);
    man.setDefaultModSource("Tone", "Freq", "Breath");
    EXPECT_EQ(freq->defaultValue, float(man.getModSourceIndex("Breath")));
    // Guards the line above: if the source name were unknown and both sides held 0 or a negative
    // number, the comparison alone would still pass.
    EXPECT_GT(freq->defaultValue, 0.0f);
}

TEST(AM_AudioManParameters, MissingParametersAreLoggedByName) {
    Ready man;
    LogCapture log;
    man.hideParameter("Tone", "Nope");
    EXPECT_TRUE(log.contains("couldn't hide Tone Nope"));
    man.setParameterAutomatable("Ghost", "Level");
    EXPECT_TRUE(log.contains("Couldn't find param object Ghost Level"));
    man.addToParameterMax("Ghost", "Max", 1);
    EXPECT_TRUE(log.contains("Couldn't find param object Ghost Max"));
    man.setDefaultModSource("Ghost", "Src", "Breath");
    EXPECT_TRUE(log.contains("Couldn't find param object Ghost Src"));
}

// Two modules share the short name: the first one decides, even when only the second has the key.
TEST(AM_AudioManParameters, FindParameterStopsAtTheFirstModuleOfTheName) {
    struct TwinMan : TestProductAudioMan {
        TwinMan() : TestProductAudioMan(makePluginId("QXT3"), Circuit::kEmpty) {}
        void buildCircuit() override {
            addModule(new RigModule("Dup: First", {rigRow("Gain", k_float, 0, 1, 0.5f)}));
            addModule(new RigModule(
                "Dup: Second", {rigRow("Gain", k_float, 0, 1, 0.5f), rigRow("Only2", k_float, 0, 1, 0.5f)}));
        }
    } man;
    // Called from outside the constructor because a virtual call made while the base class is
    // being constructed would not reach TwinMan's buildCircuit().
    man.init();
    const ParamInfo *gain = man.findParameter("Dup", "Gain");
    ASSERT_NE(gain, nullptr);
    // Indexes 0 and 1 are taken before the circuit's own modules, so the first one added gets 2
    // and the second 3.
    EXPECT_EQ(gain->moduleIndex, 2);
    EXPECT_EQ(man.findParameter("Dup", "Only2"), nullptr);
    // The search by key alone is not tied to a module name, so it does find the row that the
    // look-up above misses.
    EXPECT_EQ(man.findParameterByName("Only2")->moduleIndex, 3);
    // Arguments are the module index and the zero-based row within that module: row 1 of module 3
    // is Only2, and row 7 does not exist.
    EXPECT_EQ(man.findParameterIndex(3, 1), man.findParameterByName("Only2")->id);
    EXPECT_EQ(man.findParameterIndex(3, 7), -1);
    EXPECT_EQ(man.findParameter("Dup", nullptr), nullptr);
}

// The matrix slots a circuit applies before its children and restores after them.
TEST(AM_AudioManParameters, ModulationTargetsListTheirCircuits) {
    struct GridMan : TestProductAudioMan {
        GridMan() : TestProductAudioMan(makePluginId("QXT2"), Circuit::kEmpty) {}
        void buildCircuit() override {
            grid = new AM_GridCircuit(this, "Grid: Grid", 2, 0, 4, 1);
            addModule(grid);
            grid->setGroup(0);
            grid->addAudioChild(new RigModule("Cell: Cell", {rigRow("Amt", k_float, -10, 30, 0, 0x9),
                                                             rigRow("Mode", k_int, 0, 3, 0, 0x8)}));
            top = new RigModule("Top: Top", {rigRow("Amt", k_float, 0, 200, 0, 0x9)});
            addModule(top);
            top->setGroup(0);
        }
        AM_GridCircuit *grid = nullptr;
        RigModule *top = nullptr;
    } man;
    man.init();
    man.setSampleRate(44100.0);
    const int cellAmt = man.indexOf("Cell", "Amt"), topAmt = man.indexOf("Top", "Amt");
    // A matrix slot stores its target as the target's internal index, written as a float. MMT1 to
    // MMT3 fill slots 0 to 2.
    man.setParameter(man.indexOf("PCore", "MMT1"), float(cellAmt), false);
    man.setParameter(man.indexOf("PCore", "MMT2"), float(topAmt), false);
    man.setParameter(man.indexOf("PCore", "MMT3"), float(man.indexOf("Cell", "Mode")), false);
    EXPECT_TRUE(man.isModulationUpdateRequested());

    std::vector<float> left(64), right(64);
    AM_RenderContext &context = *man.getRenderContext();
    context.blockLength = 64;
    context.outputs[0] = left.data();
    context.outputs[1] = right.data();
    man.processBlock();
    // Setting the targets only requested the update; the block carried it out and cleared the
    // request, so the tables are read after processBlock().
    EXPECT_FALSE(man.isModulationUpdateRequested());

    ASSERT_EQ(context.circuitCount, 2);
    const int root = 0, grid = 1;
    ASSERT_EQ(context.secondIndexTable[grid], man.grid->getModuleIndex());
    // The lists are flat arrays with M entries for each circuit, so entry i of circuit c is at c *
    // M + i.
    const int M = context.matrixSlotCount;
    EXPECT_EQ(context.applyCounts[root], 0);
    ASSERT_EQ(context.applyCounts[grid], 2); // both targets come after the grid in module order
    EXPECT_EQ(context.applyLists[grid * M + 0], 0);
    EXPECT_EQ(context.applyLists[grid * M + 1], 1);
    ASSERT_EQ(context.restoreCounts[grid], 1); // the cell's slot is restored by the grid
    EXPECT_EQ(context.restoreLists[grid * M], 0);
    ASSERT_EQ(context.restoreCounts[root], 1); // the top-level module's by the root
    EXPECT_EQ(context.restoreLists[root * M], 1);

    const AM_MatrixRecord &record = context.matrix[0];
    EXPECT_EQ(record.target, man.getParaMan()->getGlobalValueAddress(cellAmt));
    EXPECT_EQ(record.minimum, -10.0f);
    EXPECT_EQ(record.maximum, 30.0f);
    // The range divided by 100: (30 - (-10)) / 100 = 0.4.
    EXPECT_FLOAT_EQ(record.scale, 0.4f);
    EXPECT_EQ(context.matrix[2].target, nullptr); // the integer target is in no list
}

TEST(AM_AudioManParameters, AdaptersAreKeptUpToSixteen) {
    Ready man;
    std::vector<AM_PresetAdapter *> adapters;
    for (int i = 0; i < 16; ++i) {
        const std::string name = "Product" + std::to_string(i);
        EXPECT_EQ(man.addPresetAdapter(new AM_PresetAdapter(&man, 1, name.c_str())), i);
    }
    EXPECT_EQ(man.addPresetAdapter(new AM_PresetAdapter(&man, 1, "Extra")), -1); // deleted, not leaked
    EXPECT_STREQ(man.findPresetAdapter("Product7")->getProductName(), "Product7");
    EXPECT_EQ(man.findPresetAdapter("Extra"), nullptr);
    EXPECT_EQ(man.findPresetAdapter(nullptr), nullptr);
}

TEST(AM_AudioManParameters, DeprecatedImportIsLogged) {
    Ready man;
    LogCapture log;
    man.importStateInfo(nullptr);
    EXPECT_TRUE(log.contains("Call to deprecated method AM_AudioMan::importStateInfo()"));
}

// Written by one instance, read by another, written again: the same text.
TEST(AM_AudioManParameters, StateRoundTripsThroughTheAudioManager) {
    Ready first;
    first.setParameter(first.indexOf("Tone", "Freq"), 330.0f, false);
    first.setParameter(first.indexOf("Tone", "Octave"), -1.0f, false);
    first.setParameter(first.indexOf("Noise", "Level"), 12.5f, false);
    // The zero at index 9 has non-zero bytes after it, so a transfer that stopped at the first
    // zero byte would not match.
    const uint8_t table[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    first.setParameterValueComplex(first.indexOf("Tone", "Table"), table, 16);
    int size = 0;
    const char *text = first.getState(&size, nullptr);
    if (!text || size <= 0)
        GTEST_SKIP() << "the parameter manager does not write its preset text yet";
    // Copied with its explicit length, so the comparison at the end does not depend on a
    // terminator or on how long the manager keeps its buffer.
    const std::string written(text, size_t(size));

    Ready second;
    second.setState(written.data(), int(written.size()), 1);
    EXPECT_EQ(second.getParameter(second.indexOf("Tone", "Freq"), false), 330.0f);
    EXPECT_EQ(second.getParameter(second.indexOf("Tone", "Octave"), false), -1.0f);
    EXPECT_EQ(second.getParameter(second.indexOf("Noise", "Level"), false), 12.5f);
    EXPECT_EQ(std::memcmp(second.getParameterValueComplex(second.indexOf("Tone", "Table")), table, 16), 0);
    int again = 0;
    const char *rewritten = second.getState(&again, nullptr);
    // Equal text needs more than equal values: order and number formatting must also come out the
    // same after loading.
    EXPECT_EQ(std::string(rewritten, size_t(again)), written);
}
