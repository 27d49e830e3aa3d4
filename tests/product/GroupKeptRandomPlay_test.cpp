// The full edition played at random (notes at random offsets, pressure, bend, parameter moves, mode
// switches, a state load, a new rate, all-notes-off, a reset) with voice groups on sounds as it does
// voice after voice, to the bit, while many of its groups are marked kept.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace groupkeptrandomplaytest {

namespace {

using productrig::Stereo;

// A key that isn't found is skipped without failing, and alike in both plays of a case.
void set(AM_AudioMan &ioMan, const char *inModule, const char *inKey, float inValue) {
    if (const ParamInfo *info = ioMan.findParameter(inModule, inKey))
        ioMan.setParameter(info->id, inValue, false);
}

struct Case {
    // Becomes the test's name suffix, so gtest needs it unique and made of letters, digits or
    // underscores.
    const char *name;
    int mode; // 0 poly, 1 retrigger, 2 legato, 3 arpeggiator
    unsigned seed;
    int block; // host block
    // False only drops the check that some groups were kept; it doesn't demand zero.
    bool kept; // the play holds chords long enough for kept groups
};

// Queues at most one event or parameter move for the coming block. Its draws depend only on the
// generator and the held keys, never on the audio, so two plays from one seed get the same input.
// With nothing held, a release draw falls through to pressure: r = 12 then sends pressure instead.
void playOneBlock(AM_AudioMan &ioMan, std::mt19937 &ioRng, std::vector<int> &ioHeld, int inBlock) {
    const int r = int(ioRng() % 100);
    const int at = int(ioRng() % unsigned(inBlock));
    if (r < 10) {
        const int key = 40 + int(ioRng() % 40);
        ioMan.receiveEvent(AM_EventType::kNote, 0, float(key), 100.0f, at);
        ioHeld.push_back(key);
    } else if (r < 17 && !ioHeld.empty()) {
        const size_t i = ioRng() % ioHeld.size();
        ioMan.receiveEvent(AM_EventType::kNote, 0, float(ioHeld[i]), 0.0f, at);
        // A key drawn twice is listed twice, and a release removes one entry.
        ioHeld.erase(ioHeld.begin() + long(i));
    } else if (r < 19) {
        ioMan.receiveEvent(AM_EventType::kPressure, -1, float(ioRng() % 128), 0.0f, at);
    } else if (r < 21) {
        // The draw becomes an int before the subtraction, as an unsigned 0 - 8192 would wrap.
        // Draws of 0 to 16383 give -1 to just under 1.
        ioMan.receiveEvent(AM_EventType::kPitchBend, 0, float(int(ioRng() % 16384) - 8192) / 8192.0f, 0.0f,
                           at);
    } else if (r == 21) {
        static const char *const kKeys[][2] = {
            {"VCF1", "Cut"}, {"VCF1", "Res"}, {"OSC1", "Vol"}, {"LFO1", "Rate"}};
        // The modulus must match the number of rows in the table.
        const auto &which = kKeys[ioRng() % 4];
        set(ioMan, which[0], which[1], float(40 + ioRng() % 50));
    } else if (r == 22 && ioRng() % 4 == 0) {
        set(ioMan, "OSC1", "Pan", float(int(ioRng() % 100) - 50));
    }
}

// Plays one case from its seed on a fresh instance; inGroups is the only difference between a
// case's two plays.
Stereo play(const Case &inCase, bool inGroups, int64_t &outKept) {
    auto man = productrig::fullEditionFromFreshGenerators();
    auto *circuit = dynamic_cast<AM_VoiceCircuitKestrel *>(man->getModuleByName("VCC"));
    circuit->setVoiceGroups(inGroups);
    set(*man, "VCC", "Mode", float(inCase.mode));
    set(*man, "ENV1", "Rel", 40.0f);
    std::mt19937 rng(inCase.seed);
    // Not cleared by the all-notes-off or the reset below, so later releases may name keys that
    // were already ended.
    std::vector<int> held;
    Stereo out;
    for (int b = 0; b < 240; ++b) {
        playOneBlock(*man, rng, held, inCase.block);
        if (b == 80) {
            const std::string state = productrig::stateOf(*man);
            man->setState(state.data(), int(state.size()), 1);
        }
        if (b == 130)
            man->setSampleRate(44100.0);
        // Offset 5 lies inside even the shortest host block, 16 frames.
        if (b == 170)
            man->receiveEvent(AM_EventType::kAllNotesOff, 0, 0.0f, 0.0f, 5);
        if (b == 200)
            man->reset();
        const Stereo part = productrig::render(*man, inCase.block, inCase.block);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    outKept = circuit->voiceGroupsKept();
    return out;
}

// Returns the length when nothing differs. Comparing bytes tells 0.0 from -0.0 and lets identical
// NaNs match. Both plays must be equally long.
size_t firstDifference(const Stereo &inA, const Stereo &inB) {
    for (size_t i = 0; i < inA.left.size(); ++i)
        if (std::memcmp(&inA.left[i], &inB.left[i], sizeof(float)) != 0 ||
            std::memcmp(&inA.right[i], &inB.right[i], sizeof(float)) != 0)
            return i;
    return inA.left.size();
}

const Case kCases[] = {
    {"PolyAt64", 0, 1, 64, true},        {"PolyAt16", 0, 2, 16, true},
    {"PolyAt100", 0, 3, 100, true},      {"RetriggerAt64", 1, 1, 64, true},
    {"RetriggerAt16", 1, 2, 16, true},   {"LegatoAt64", 2, 1, 64, false},
    {"LegatoAt100", 2, 3, 100, false},   {"ArpeggiatorAt64", 3, 1, 64, true},
    {"ArpeggiatorAt16", 3, 2, 16, true},
};

} // namespace

class GroupKeptRandomPlay : public ::testing::TestWithParam<Case> {};

TEST_P(GroupKeptRandomPlay, GroupedSoundsAsVoiceAfterVoice) {
    int64_t keptAlone = 0, keptGrouped = 0;
    const Stereo alone = play(GetParam(), false, keptAlone);
    const Stereo grouped = play(GetParam(), true, keptGrouped);
    EXPECT_EQ(keptAlone, 0);
    if (GetParam().kept) {
        EXPECT_GT(keptGrouped, 0);
    }
    // Stops the test on unequal lengths, since firstDifference indexes both plays by the first
    // one's size.
    ASSERT_EQ(alone.left.size(), grouped.left.size());
    EXPECT_EQ(firstDifference(alone, grouped), alone.left.size()) << "first different sample";
}

INSTANTIATE_TEST_SUITE_P(Modes, GroupKeptRandomPlay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &inInfo) { return inInfo.param.name; });

} // namespace groupkeptrandomplaytest
