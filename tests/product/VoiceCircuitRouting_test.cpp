// The voice circuit keeps what it draws from the routing alone (whether groups may form, the
// children that run) while the routing stays. Changes in the middle of playing (a crossfade that
// starts and ends, a matrix slot that applies and a source coming into use, a filter type without a
// lane form, the voices' grid bypassed and back, host blocks of changing length) must render exactly what an
// instance renders that walks the routing again before every block, and what the voices render one after
// another. The same holds for what the circuit keeps per group of a pass while the group's voices stay:
// voices restarted, stolen, released, joining, one group becoming two.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace voicecircuitroutingtest {

namespace {

using productrig::Stereo;

// A parameter set at a block; its value may be a mod source's index or a parameter's id.
struct Change {
    int block;
    const char *module, *key;
    float value;
    const char *source = nullptr;       // the value is this mod source's index
    const char *targetModule = nullptr; // the value is this parameter's id
    const char *targetKey = nullptr;
};

// A note played at a block, beside the nine every case plays; or another event (type, data) with
// its value in key and velocity.
struct Note {
    int block;
    float key, velocity;
    int32_t type = AM_EventType::kNote;
    int32_t data = 0;
};

struct RoutingCase {
    const char *name;
    std::vector<Change> changes;
    std::vector<int> blockSizes; // taken in turn
    std::vector<Note> notes = {};
};

const std::vector<RoutingCase> &cases() {
    static const std::vector<RoutingCase> all = {
        // A modulator of the circuit switched off and on: a crossfade each time (no groups form
        // while one runs), the second one ending while the notes play.
        {"CrossfadeStartsAndEnds", {{6, "VCC", "#LFO1", 0.0f}, {14, "VCC", "#LFO1", 1.0f}}, {256}},
        // A slot from a resting modulator onto the amplifier's volume: the modulator comes into use
        // and the circuit's matrix applies; then the slot's target goes again.
        {"MatrixSlotComesAndGoes",
         {{8, "PCore", "MMS1", 0.0f, "Lfo2"},
          {8, "PCore", "MMD1", 40.0f},
          {8, "PCore", "MMT1", 0.0f, nullptr, "VCA1", "Vol1"},
          {28, "PCore", "MMT1", -1.0f}},
         {64, 100}},
        // A filter type without a lane form and back.
        {"FilterTypeWithoutLanes", {{12, "VCF1", "Typ", 2.0f}, {26, "VCF1", "Typ", 1.0f}}, {16, 256, 48}},
        // The voices' grid bypassed while the notes play, then back, in calls of one chunk and of four.
        {"GridBypassedAndBack", {{10, "Grid", "GByp", 1.0f}, {20, "Grid", "GByp", 0.0f}}, {16, 64}},
        {"BlockSizesOnly", {}, {16, 256, 64, 100, 32}},
        // Portamento while voices start over held ones: each new voice glides from the last one's
        // pitch, its second pitch more slowly, so a group holds voices whose glides start, run and
        // end in different calls (one pitch there, the other still gliding) beside held voices.
        {"GlidesInsideGroups",
         {{0, "VCC", "Porta", 8.0f}, {0, "VCC", "Porta2", 7.0f}},
         {16, 48, 16, 100},
         {{8, 81.0f, 100.0f}, {10, 62.0f, 100.0f}, {13, 86.0f, 100.0f}, {20, 50.0f, 100.0f}}},
        // Glides in rate mode (the time per distance), the pitch wheel moving.
        {"RateGlides",
         {{0, "VCC", "PortaM", 1.0f}, {0, "VCC", "Porta", 8.0f}, {0, "VCC", "Porta2", 7.0f}},
         {16, 64},
         {{8, 81.0f, 100.0f},
          {12, 62.0f, 100.0f},
          {14, 0.5f, 0.0f, AM_EventType::kPitchBend},
          {25, -0.7f, 0.0f, AM_EventType::kPitchBend}}},
        // The pressure and the pitch wheel moving under held voices: the voices' pressures slew
        // towards the new values while the others hold. Twelve voices, so the pass's last voice
        // renders in a group.
        {"PressureAndBendUnderHeldVoices",
         {},
         {16, 64, 16},
         {{5, 81.0f, 100.0f},
          {5, 83.0f, 100.0f},
          {5, 85.0f, 100.0f},
          {10, 0.6f, 0.0f, AM_EventType::kPressure, -1},
          {12, 0.5f, 0.0f, AM_EventType::kPitchBend},
          {14, 0.2f, 0.0f, AM_EventType::kPressure, 57},
          {18, -0.7f, 0.0f, AM_EventType::kPitchBend},
          {22, 0.0f, 0.0f, AM_EventType::kPressure, -1}}},
        // Every key released: the voices sound on after their gates' countdowns ran out (a long
        // release), their gate rows closed and their marks saying so, while they render in groups.
        // Twelve voices, so the pass's last voice renders in a group.
        {"GatesClosedWhileSounding",
         {{0, "ENV1", "Rel", 90.0f}},
         {256, 16},
         {{5, 81.0f, 100.0f},
          {5, 83.0f, 100.0f},
          {5, 85.0f, 100.0f},
          {7, 81.0f, 0.0f},
          {7, 83.0f, 0.0f},
          {7, 85.0f, 0.0f},
          {6, 45.0f, 0.0f},
          {6, 49.0f, 0.0f},
          {6, 53.0f, 0.0f},
          {6, 57.0f, 0.0f},
          {6, 61.0f, 0.0f},
          {6, 65.0f, 0.0f},
          {6, 69.0f, 0.0f},
          {6, 73.0f, 0.0f},
          {6, 77.0f, 0.0f}}},
        // The amplifier onto a global modulator that rests until then: its row and mark, written
        // outside the voices, come into use while the voices render in groups.
        {"GlobalSourceComesIntoUse", {{10, "VCA1", "Gate1", 0.0f, "LfoG1"}}, {16, 100}},
        // The amplifier onto a voice modulator that rests until then, then onto another: the children
        // that run change, the second time without changing in number. Twelve voices, so the last
        // voice of a pass renders in a group and leaves its rows (the modulators' too) in the shared ones.
        {"SourceInUseTradedForAnother",
         {{10, "VCA1", "Gate1", 0.0f, "Env2"}, {18, "VCA1", "Gate1", 0.0f, "Lfo2"}},
         {16, 64},
         {{5, 81.0f, 100.0f}, {5, 83.0f, 100.0f}, {5, 85.0f, 100.0f}}},
        // The amplifier turned down to nothing while the notes are held, then up again: the copy
        // into the buses reports the voices' channels left at +0, then no longer.
        {"AmplifierSilentAndBack", {{8, "VCA1", "Vol1", 0.0f}, {16, "VCA1", "Vol1", 60.0f}}, {16, 64}},
        // The groups' voices move while they render in groups: a held key struck again (its voice
        // fades and starts again), voices released and going quiet, a new voice joining, so the same
        // places in the pass hold other voices from call to call.
        {"GroupVoicesMove",
         {},
         {16, 48},
         {{12, 45.0f, 90.0f},
          {14, 49.0f, 0.0f},
          {18, 80.0f, 100.0f},
          {20, 53.0f, 0.0f},
          {20, 57.0f, 0.0f},
          {24, 84.0f, 70.0f}}},
        // Fewer voices than keys: new notes steal sounding voices.
        {"VoicesStolen", {{0, "VCC", "Voices", 0.0f}}, {16, 32}, {{10, 82.0f, 100.0f}, {11, 86.0f, 100.0f}}},
        // Nine voices become thirteen, one group more, then one of them leaves.
        {"OneGroupBecomesTwo",
         {},
         {16, 64, 16},
         {{10, 81.0f, 100.0f},
          {11, 83.0f, 100.0f},
          {12, 85.0f, 100.0f},
          {13, 87.0f, 100.0f},
          {22, 83.0f, 0.0f}}},
        // The amplifier onto the mod wheel, and the wheels and the pressure moved between calls while
        // the voices hold in groups: rows written outside the voices and the voices' source rows
        // change under the groups.
        {"WheelsAndPressureMove",
         {{6, "VCA1", "Gate1", 0.0f, "ModWhl"}},
         {16, 64, 16, 16},
         {{9, 0.6f, 0.0f, AM_EventType::kModWheel},
          {11, 0.25f, 0.0f, AM_EventType::kPitchBend},
          {13, 0.7f, 0.0f, AM_EventType::kPressure, -1},
          {17, 0.0f, 0.0f, AM_EventType::kPitchBend},
          {19, 0.4f, 0.0f, AM_EventType::kPressure, 57},
          {21, 0.1f, 0.0f, AM_EventType::kModWheel}}},
        // Every voice's filter onto a fast global modulator: a row written outside the voices, moving
        // from call to call, read in every voice's own rows while the voices render in groups.
        {"GlobalRowReadByEveryVoice",
         {{2, "VCF1", "FS1", 0.0f, "LfoG1"},
          {2, "VCF1", "FM1", 90.0f},
          {2, "VCF1", "Cut", 40.0f},
          {2, "LFOG", "Rate", 95.0f}},
         {16, 16, 64, 100}},
        // A modulator the amplifier reads (restarted by each note, so every voice's row is its own)
        // switched off while the notes play: once its fade ends the voices render in groups again
        // and read its row as the last voice before them left it.
        {"ReadModulatorSwitchedOff",
         {{0, "LFO2", "Trig", 1.0f},
          {0, "LFO2", "Rate", 90.0f},
          {0, "VCA1", "Gate1", 0.0f, "Lfo2"},
          {1, "VCC", "#LFO2", 0.0f}},
         {256},
         {{35, 84.0f, 100.0f}, {36, 86.0f, 100.0f}}},
    };
    return all;
}

void apply(Kestrel_AudioMan &ioMan, const Change &inChange) {
    const ParamInfo *info = ioMan.findParameter(inChange.module, inChange.key);
    ASSERT_NE(info, nullptr) << inChange.module << " " << inChange.key;
    float value = inChange.value;
    if (inChange.source)
        value = float(ioMan.getModSourceIndex(inChange.source));
    if (inChange.targetModule) {
        const ParamInfo *target = ioMan.findParameter(inChange.targetModule, inChange.targetKey);
        ASSERT_NE(target, nullptr) << inChange.targetModule << " " << inChange.targetKey;
        value = float(target->id);
    }
    ioMan.setParameter(info->id, value, false);
}

enum class Mode { kKept, kWalkedEveryBlock, kAlone };

// outRows: the shared rows and marks after every block.
Stereo play(const RoutingCase &inCase, Mode inMode, int64_t *outGroups = nullptr,
            std::vector<std::vector<uint32_t>> *outRows = nullptr) {
    auto man = productrig::fullEditionFromFreshGenerators();
    auto *circuit = dynamic_cast<AM_VoiceCircuitKestrel *>(man->getModuleByName("VCC"));
    EXPECT_NE(circuit, nullptr);
    if (circuit)
        circuit->setVoiceGroups(inMode != Mode::kAlone);

    Stereo out;
    constexpr int kBlocks = 40, kVoices = 9;
    for (int b = 0; b < kBlocks; ++b) {
        const int block = inCase.blockSizes[size_t(b) % inCase.blockSizes.size()];
        for (const Change &change : inCase.changes)
            if (change.block == b)
                apply(*man, change);
        for (int v = 0; v < kVoices; ++v) {
            if (b == 1 + v % 4)
                man->receiveEvent(AM_EventType::kNote, 0, float(45 + 4 * v), 100.0f, (5 * v) % block);
            if (b == 32 + v % 3)
                man->receiveEvent(AM_EventType::kNote, 0, float(45 + 4 * v), 0.0f, (3 * v + 1) % block);
        }
        for (const Note &note : inCase.notes)
            if (note.block == b)
                man->receiveEvent(note.type, note.data, note.key, note.velocity, block / 3);
        if (inMode == Mode::kWalkedEveryBlock)
            AM_CircuitObject::routingChanged();
        const Stereo part = productrig::render(*man, block, block);
        if (outRows)
            outRows->push_back(productrig::rowsAndMarks(*man->getRenderContext()));
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    if (outGroups && circuit)
        *outGroups = circuit->voiceGroupsRendered();
    return out;
}

void expectSameBits(const Stereo &inExpected, const Stereo &inActual, const char *inWhat) {
    ASSERT_EQ(inExpected.left.size(), inActual.left.size()) << inWhat;
    for (size_t i = 0; i < inExpected.left.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(inExpected.left[i]), std::bit_cast<uint32_t>(inActual.left[i]))
            << inWhat << ", sample " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(inExpected.right[i]), std::bit_cast<uint32_t>(inActual.right[i]))
            << inWhat << ", sample " << i;
    }
}

class VoiceCircuitRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(VoiceCircuitRouting, RendersAsWhenTheRoutingIsWalkedEveryBlock) {
    int64_t keptGroups = 0, walkedGroups = 0;
    const Stereo kept = play(GetParam(), Mode::kKept, &keptGroups);
    expectSameBits(play(GetParam(), Mode::kWalkedEveryBlock, &walkedGroups), kept, "walked every block");
    // The same calls render in groups: the kept answer is the walked one.
    EXPECT_EQ(keptGroups, walkedGroups);
    EXPECT_GT(keptGroups, 0);
    expectSameBits(play(GetParam(), Mode::kAlone), kept, "voice after voice");
    EXPECT_GT(productrig::rms(kept.left), 1e-4) << "the notes sound";
}

// Voices in groups keep rows and marks in areas of their own, which take the shared ones once a
// call: after every block the shared rows and marks are those the voices leave one after another,
// rows and marks written outside the voices included.
TEST_P(VoiceCircuitRouting, LeavesTheSharedRowsAndMarksAsVoiceAfterVoice) {
    std::vector<std::vector<uint32_t>> grouped, alone;
    int64_t groups = 0;
    play(GetParam(), Mode::kKept, &groups, &grouped);
    play(GetParam(), Mode::kAlone, nullptr, &alone);
    EXPECT_GT(groups, 0);
    ASSERT_EQ(alone.size(), grouped.size());
    for (size_t b = 0; b < alone.size(); ++b) {
        ASSERT_EQ(alone[b].size(), grouped[b].size());
        const size_t values = alone[b].size() / (kControlValuesPerBlock + 1) * kControlValuesPerBlock;
        for (size_t i = 0; i < alone[b].size(); ++i)
            ASSERT_EQ(alone[b][i], grouped[b][i])
                << "after block " << b << ", " << (i < values ? "row " : "mark of row ")
                << (i < values ? i / kControlValuesPerBlock : i - values);
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, VoiceCircuitRouting, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<RoutingCase> &inInfo) {
                             return std::string(inInfo.param.name);
                         });

} // namespace

} // namespace voicecircuitroutingtest
