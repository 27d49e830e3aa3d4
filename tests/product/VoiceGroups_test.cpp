// The full edition's voices rendered in groups through the voice-lane forms (the filters', the
// oscillator's) against the same notes rendered voice after voice: the outputs are the same to the
// bit, whatever the number of voices (one to sixteen, so groups of one to four), notes that start
// and stop inside a block, host blocks that cut the sub-blocks short and host blocks of one chunk;
// so are the shared control rows and row marks the voices leave after every block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/records/AM_GridStructure.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "foundation/KernelWidths.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/mixers/AM_KestrelVoiceMixer.h"

namespace voicegroupstest {

namespace {

using productrig::Stereo;

struct Setting {
    const char *module, *key;
    float value;
};

struct GroupCase {
    const char *name;
    std::vector<Setting> settings;
    std::vector<Setting> laterSettings = {}; // set before block kLaterBlock, while the notes hold
    void (*arrange)(AM_AudioMan &) = nullptr; // moves modules in the voice grid, before the settings
};
constexpr int kLaterBlock = 20;

// The cross-modulation filter in the multimode filter's cell of the voice grid, fed from the same
// column (the filter is switched off).
void crossModulationInPlaceOfFilter(AM_AudioMan &ioMan) {
    auto *grid = dynamic_cast<AM_GridCircuit *>(ioMan.getModuleByName("Grid"));
    AM_AudioObject *xmf = ioMan.getModuleByName("XMF1");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(xmf, nullptr);
    const GridStructure &structure = grid->structure();
    for (int row = 0; row < structure.GridRows; ++row)
        for (int column = 0; column < structure.GridChannels; ++column) {
            const GridCell &cell = structure.cells[row][column];
            if (std::strncmp(cell.shortName, "VCF1", sizeof cell.shortName) != 0)
                continue;
            int input = 0;
            while (input < 3 && !(cell.flags & (GridCellFlag::kInput0 << input)))
                ++input;
            grid->setCell(column, row, xmf->getModuleIndex(), input, 0);
            return;
        }
    FAIL() << "no cell holds VCF1";
}

const std::vector<GroupCase> &cases() {
    static const std::vector<GroupCase> all = {
        {"LPAllroundUnison",
         {{"OSC1", "Poly", 3}, {"OSC1", "Dtun", 20}, {"VCF1", "Typ", 1}, {"VCF1", "Cut", 80}, {"VCF1", "Res", 40},
          {"VCF1", "Drv", 30}}},
        {"LPVintage", {{"VCF1", "Typ", 5}, {"VCF1", "Cut", 70}, {"VCF1", "Res", 70}}},
        {"LPTN6SVF", {{"VCF1", "Typ", 20}, {"VCF1", "Cut", 75}, {"VCF1", "Res", 90}, {"VCF1", "Drv", 40}}},
        {"LPMS20SK", {{"VCF1", "Typ", 22}, {"VCF1", "Cut", 60}, {"VCF1", "Res", 50}}},
        {"DefaultPatch", {}},
        // The copy into the buses with both sends on: its lane form feeds them from the send scratch.
        {"Sends", {{"VCA1", "Send1", 40}, {"VCA1", "Send2", 25}, {"VCA1", "Bus2", 1}}},
        // A filter type without a lane form: the free-running oscillator alone makes the groups.
        {"OscillatorLanesOnly",
         {{"VCF1", "Typ", 2}, {"VCF1", "Cut", 70}, {"OSC1", "Poly", 1}, {"OSC1", "Dtun", 30}}},
        // "Turbulence" draws from one generator for every voice: the oscillator plays its group
        // voice after voice.
        {"OscillatorTurbulence",
         {{"VCF1", "Typ", 2},
          {"OSC1", "Poly", 3},
          {"OSC1", "FX1Tp", 8},
          {"OSC1", "SFX1", 60},
          {"OSC1", "Prec", 9}}},
        // The voices' channels part (the pan glides away from the middle) while their LP Xcite
        // groups run still on one channel.
        {"PanMovedWhileHeld", {}, {{"OSC1", "Pan", -50}}},
        // The cross-modulation filter offers a pair form: the circuit walks pairs of its own accord.
        // The two filters apart (an offset), and the gains ramping while the notes hold.
        {"CrossModulationFilter",
         {{"XMF1", "Cut", 70},
          {"XMF1", "Res", 60},
          {"XMF1", "OLoad", 30},
          {"XMF1", "Rout", 2},
          {"XMF1", "Typ2", 3},
          {"XMF1", "FOff", 12}},
         {{"XMF1", "Drv", 2}, {"XMF1", "Res", 20}},
         &crossModulationInPlaceOfFilter},
    };
    return all;
}

// Notes inVoices keys, started at staggered offsets inside the blocks and released in turn;
// outRows: the shared rows and marks after every block.
void applySettings(AM_AudioMan &ioMan, const std::vector<Setting> &inSettings) {
    for (const Setting &s : inSettings) {
        const ParamInfo *info = ioMan.findParameter(s.module, s.key);
        EXPECT_NE(info, nullptr) << s.module << " " << s.key;
        if (info)
            ioMan.setParameter(info->id, s.value, false);
    }
}

Stereo play(const GroupCase &inCase, int inVoices, int inBlock, bool inGroups, int64_t *outGroups = nullptr,
            std::vector<std::vector<uint32_t>> *outRows = nullptr, bool inPairWalks = false) {
    auto man = productrig::fullEditionFromFreshGenerators();
    if (inCase.arrange)
        inCase.arrange(*man);
    applySettings(*man, inCase.settings);
    auto *circuit = dynamic_cast<AM_VoiceCircuitKestrel *>(man->getModuleByName("VCC"));
    EXPECT_NE(circuit, nullptr);
    if (circuit) {
        circuit->setVoiceGroups(inGroups);
        circuit->setPairWalks(inPairWalks);
    }

    Stereo out;
    const int blocks = 48;
    for (int b = 0; b < blocks; ++b) {
        for (int v = 0; v < inVoices; ++v) {
            if (b == 1 + v % 3)
                man->receiveEvent(AM_EventType::kNote, 0, float(40 + 5 * v), 100.0f, (7 * v) % inBlock);
            if (b == 30 + v % 5)
                man->receiveEvent(AM_EventType::kNote, 0, float(40 + 5 * v), 0.0f, (11 * v + 3) % inBlock);
        }
        if (b == kLaterBlock)
            applySettings(*man, inCase.laterSettings);
        if (b == 36 && inVoices > 2)
            man->receiveEvent(AM_EventType::kNote, 0, 90.0f, 80.0f, inBlock / 2);
        const Stereo block = productrig::render(*man, inBlock, inBlock);
        if (outRows)
            outRows->push_back(productrig::rowsAndMarks(*man->getRenderContext()));
        out.left.insert(out.left.end(), block.left.begin(), block.left.end());
        out.right.insert(out.right.end(), block.right.begin(), block.right.end());
    }
    if (outGroups && circuit)
        *outGroups = circuit->voiceGroupsRendered();
    return out;
}

class VoiceGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(VoiceGroups, RenderEveryVoiceAsVoiceAfterVoiceToTheBit) {
    for (int voices : {1, 2, 3, 4, 5, 7, 16})
        for (int block : {256, 100, 16}) {
            const Stereo alone = play(GetParam(), voices, block, false);
            int64_t groups = 0;
            const Stereo grouped = play(GetParam(), voices, block, true, &groups);
            // Groups form where a filter type or the free-running oscillator has a lane form (every
            // case here, the default patch's LP Xcite too) and two voices render a span together.
            EXPECT_EQ(groups > 0, voices > 1) << voices << " voices, block " << block;
            ASSERT_EQ(alone.left.size(), grouped.left.size());
            double level = 0.0;
            for (size_t i = 0; i < alone.left.size(); ++i) {
                ASSERT_EQ(alone.left[i], grouped.left[i])
                    << voices << " voices, block " << block << ", sample " << i;
                ASSERT_EQ(alone.right[i], grouped.right[i])
                    << voices << " voices, block " << block << ", sample " << i;
                level = std::max(level, double(std::fabs(alone.left[i])));
            }
            EXPECT_GT(level, 1e-3) << "the notes sound";
        }
}

// Voices in a group keep their rows and marks in areas of their own; after every block the shared
// rows and marks hold what the voices leave there one after another (the last voice's values where
// voices write, the rest as the block's other modules left them), value for value.
TEST_P(VoiceGroups, LeaveTheSharedRowsAndMarksAsVoiceAfterVoice) {
    for (int voices : {3, 5, 16})
        for (int block : {256, 100, 16}) {
            std::vector<std::vector<uint32_t>> alone, grouped;
            play(GetParam(), voices, block, false, nullptr, &alone);
            int64_t groups = 0;
            play(GetParam(), voices, block, true, &groups, &grouped);
            EXPECT_GT(groups, 0);
            ASSERT_EQ(alone.size(), grouped.size());
            for (size_t b = 0; b < alone.size(); ++b) {
                ASSERT_EQ(alone[b].size(), grouped[b].size());
                const size_t marks = alone[b].size() / (kControlValuesPerBlock + 1);
                for (size_t i = 0; i < alone[b].size(); ++i)
                    ASSERT_EQ(alone[b][i], grouped[b][i])
                        << voices << " voices, block " << block << ", after block " << b << ", "
                        << (i < marks * kControlValuesPerBlock ? "row " : "mark of row ")
                        << (i < marks * kControlValuesPerBlock ? i / kControlValuesPerBlock
                                                               : i - marks * kControlValuesPerBlock);
            }
        }
}

// The voice amplifier and the copy into the buses have an AVX2 copy beside the baseline one: both
// render every case to the same bits, grouped or voice after voice.
TEST_P(VoiceGroups, BothCompiledCopiesOfTheVoiceMixerRenderTheSame) {
    const bool chosen = AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
    if (!chosen)
        GTEST_SKIP() << "no AVX2 here";
    for (bool groups : {true, false})
        for (int block : {256, 16}) {
            const Stereo wide = play(GetParam(), 5, block, groups);
            AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kSse2);
            const Stereo plain = play(GetParam(), 5, block, groups);
            AM_KestrelVoiceMixer::theWidths.use(SimdWidth::kAvx2);
            ASSERT_EQ(wide.left.size(), plain.left.size());
            for (size_t i = 0; i < wide.left.size(); ++i) {
                ASSERT_EQ(wide.left[i], plain.left[i]) << "block " << block << ", sample " << i;
                ASSERT_EQ(wide.right[i], plain.right[i]) << "block " << block << ", sample " << i;
            }
        }
}

// A group's first voices of a pass take the shared rows, marks and context into one, two or three
// private areas at once, in a baseline and an AVX2 copy; each copy leaves the output and the shared
// rows and marks as voice after voice (voice counts whose first group is two, three and four voices,
// and passes where a smaller group comes before a larger one).
TEST_P(VoiceGroups, BothCompiledCopiesOfTheGroupWalkRenderAsVoiceAfterVoice) {
    const bool wideThere = AM_VoiceCircuitKestrel::theScanWidths.use(SimdWidth::kAvx2);
    for (bool wide : {false, true}) {
        if (wide && !wideThere)
            continue;
        AM_VoiceCircuitKestrel::theScanWidths.use(wide ? SimdWidth::kAvx2 : SimdWidth::kSse2);
        for (int voices : {2, 3, 7, 16})
            for (int block : {100, 16}) {
                std::vector<std::vector<uint32_t>> aloneRows, groupedRows;
                const Stereo alone = play(GetParam(), voices, block, false, nullptr, &aloneRows);
                int64_t groups = 0;
                const Stereo grouped = play(GetParam(), voices, block, true, &groups, &groupedRows);
                const std::string where = std::string(wide ? "AVX2" : "baseline") + " copy, " +
                                          std::to_string(voices) + " voices, block " + std::to_string(block);
                EXPECT_GT(groups, 0) << where;
                ASSERT_EQ(alone.left.size(), grouped.left.size()) << where;
                for (size_t i = 0; i < alone.left.size(); ++i) {
                    ASSERT_EQ(alone.left[i], grouped.left[i]) << where << ", sample " << i;
                    ASSERT_EQ(alone.right[i], grouped.right[i]) << where << ", sample " << i;
                }
                ASSERT_EQ(aloneRows, groupedRows) << where;
            }
    }
    AM_VoiceCircuitKestrel::theScanWidths.use(SimdWidth::kAvx2);
}

// Two full groups whose walks go step by step side by side (where a cell has a pair form; here
// forced for every patch): the second group renders every voice in an area of its own, yet the
// output and the shared rows and marks are voice after voice's (eight voices make one pair, eleven
// a pair and a group of three, sixteen two pairs).
TEST_P(VoiceGroups, PairWalksRenderAsVoiceAfterVoice) {
    for (int voices : {8, 11, 16})
        for (int block : {256, 100, 16}) {
            std::vector<std::vector<uint32_t>> aloneRows, pairedRows;
            const Stereo alone = play(GetParam(), voices, block, false, nullptr, &aloneRows);
            int64_t groups = 0;
            const Stereo paired = play(GetParam(), voices, block, true, &groups, &pairedRows, true);
            const std::string where = std::to_string(voices) + " voices, block " + std::to_string(block);
            EXPECT_GT(groups, 0) << where;
            ASSERT_EQ(alone.left.size(), paired.left.size()) << where;
            for (size_t i = 0; i < alone.left.size(); ++i) {
                ASSERT_EQ(alone.left[i], paired.left[i]) << where << ", sample " << i;
                ASSERT_EQ(alone.right[i], paired.right[i]) << where << ", sample " << i;
            }
            ASSERT_EQ(aloneRows, pairedRows) << where;
        }
}

INSTANTIATE_TEST_SUITE_P(Patches, VoiceGroups, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<GroupCase> &inInfo) {
                             return std::string(inInfo.param.name);
                         });

} // namespace

} // namespace voicegroupstest
