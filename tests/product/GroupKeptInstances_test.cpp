// Two instances of the full edition side by side: writes to one instance's module data (a host
// automating a parameter every block, its ramps) leave the other's voice groups kept, while the
// writing instance's own groups lose the bit. The kept instance sounds as it does voice after
// voice, to the bit. So does one whose matrix moves an effect's parameter every call.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace groupkeptinstancestest {

namespace {

struct Counts {
    int64_t groups = 0, kept = 0;
};

AM_VoiceCircuitKestrel *circuitOf(AM_AudioMan &inMan) {
    return dynamic_cast<AM_VoiceCircuitKestrel *>(inMan.getModuleByName("VCC"));
}

void set(AM_AudioMan &ioMan, const char *inModule, const char *inKey, float inValue) {
    const ParamInfo *info = ioMan.findParameter(inModule, inKey);
    ASSERT_NE(info, nullptr) << inModule << " " << inKey;
    ioMan.setParameter(info->id, inValue, false);
}

void chord(AM_AudioMan &ioMan, int inFirstKey) {
    for (int v = 0; v < 8; ++v)
        ioMan.receiveEvent(AM_EventType::kNote, 0, float(inFirstKey + 3 * v), 100.0f, 0);
}

struct Case {
    const char *name;
    int frames; // host block
    const char *module, *key;
    float low, high; // the other instance's host writes these in turn, one a block
};

struct Played {
    productrig::Stereo out; // the quiet instance's output
    Counts quiet, written;  // groups and kept groups after the warm-up
};

// The quiet instance holds a chord; the other holds one too and its host writes a parameter
// before every block. The instances render in turn, as one host would run them.
Played play(const Case &inCase, bool inQuietGroups) {
    auto quiet = productrig::fullEditionFromFreshGenerators();
    auto written = productrig::makeEdition(productrig::code("QXT2"));
    if (const ParamInfo *voices = written->findParameter("VCC", "Voices"))
        written->setParameter(voices->id, voices->maxValue, false);
    circuitOf(*quiet)->setVoiceGroups(inQuietGroups);
    chord(*quiet, 45);
    chord(*written, 50);
    Played played;
    constexpr int kBlocks = 60, kWarmUp = 8;
    for (int b = 0; b < kBlocks; ++b) {
        if (b == kWarmUp) {
            played.quiet = {circuitOf(*quiet)->voiceGroupsRendered(), circuitOf(*quiet)->voiceGroupsKept()};
            played.written = {circuitOf(*written)->voiceGroupsRendered(),
                              circuitOf(*written)->voiceGroupsKept()};
        }
        set(*written, inCase.module, inCase.key, (b & 1) ? inCase.high : inCase.low);
        productrig::render(*written, inCase.frames, inCase.frames);
        const productrig::Stereo part = productrig::render(*quiet, inCase.frames, inCase.frames);
        played.out.left.insert(played.out.left.end(), part.left.begin(), part.left.end());
        played.out.right.insert(played.out.right.end(), part.right.begin(), part.right.end());
    }
    played.quiet = {circuitOf(*quiet)->voiceGroupsRendered() - played.quiet.groups,
                    circuitOf(*quiet)->voiceGroupsKept() - played.quiet.kept};
    played.written = {circuitOf(*written)->voiceGroupsRendered() - played.written.groups,
                      circuitOf(*written)->voiceGroupsKept() - played.written.kept};
    return played;
}

const Case kCases[] = {
    {"CutoffAt16", 16, "VCF1", "Cut", 55.0f, 61.0f},
    {"CutoffAt64", 64, "VCF1", "Cut", 55.0f, 61.0f},
    {"VolumeAt256", 256, "VCA1", "Vol1", 40.0f, 60.0f},
};

} // namespace

class GroupKeptInstances : public ::testing::TestWithParam<Case> {};

TEST_P(GroupKeptInstances, OtherInstancesWritesLeaveGroupsKept) {
    const Played grouped = play(GetParam(), true);
    ASSERT_GT(grouped.quiet.groups, 0);
    EXPECT_EQ(grouped.quiet.kept, grouped.quiet.groups);
    // The writing instance's own groups: no call after a write is kept, so at most the later calls
    // of a host block (four at 256 frames) may be.
    ASSERT_GT(grouped.written.groups, 0);
    const int callsPerBlock = std::max(1, GetParam().frames / kBlockSamples);
    EXPECT_LE(grouped.written.kept, grouped.written.groups * (callsPerBlock - 1) / callsPerBlock);
    const Played alone = play(GetParam(), false);
    EXPECT_EQ(alone.quiet.kept, 0);
    ASSERT_EQ(grouped.out.left.size(), alone.out.left.size());
    EXPECT_EQ(0, std::memcmp(grouped.out.left.data(), alone.out.left.data(),
                             grouped.out.left.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(grouped.out.right.data(), alone.out.right.data(),
                             grouped.out.right.size() * sizeof(float)));
}

// A matrix slot onto an effect outside the voice circuit, applied and restored every call by the
// effect's circuit, leaves the voice groups kept; they sound as voice after voice.
productrig::Stereo playWithEffectSlot(bool inGroups, int inFrames, Counts &outCounts) {
    auto man = productrig::fullEditionFromFreshGenerators();
    AM_VoiceCircuitKestrel *circuit = circuitOf(*man);
    circuit->setVoiceGroups(inGroups);
    const ParamInfo *target = man->findParameter("Delay1", "FB");
    EXPECT_NE(target, nullptr);
    if (!target)
        return {};
    set(*man, "PCore", "MMS1", float(man->getModSourceIndex("LfoG1")));
    set(*man, "PCore", "MMD1", 10.0f);
    set(*man, "PCore", "MMT1", float(target->id));
    chord(*man, 45);
    productrig::Stereo out;
    for (int b = 0; b < 40; ++b) {
        if (b == 8)
            outCounts = {circuit->voiceGroupsRendered(), circuit->voiceGroupsKept()};
        const productrig::Stereo part = productrig::render(*man, inFrames, inFrames);
        out.left.insert(out.left.end(), part.left.begin(), part.left.end());
        out.right.insert(out.right.end(), part.right.begin(), part.right.end());
    }
    outCounts = {circuit->voiceGroupsRendered() - outCounts.groups,
                 circuit->voiceGroupsKept() - outCounts.kept};
    // The slot is listed: some circuit applies it every call.
    const AM_RenderContext &context = *man->getRenderContext();
    int applying = 0;
    for (int k = 0; k < context.circuitCount; ++k)
        applying += context.applyCounts[k];
    EXPECT_EQ(applying, 1);
    return out;
}

TEST(GroupKeptMatrix, SlotOntoAnEffectLeavesGroupsKept) {
    for (int frames : {16, 64, 256}) {
        SCOPED_TRACE(frames);
        Counts grouped, alone;
        const productrig::Stereo withGroups = playWithEffectSlot(true, frames, grouped);
        const productrig::Stereo voiceByVoice = playWithEffectSlot(false, frames, alone);
        ASSERT_GT(grouped.groups, 0);
        EXPECT_EQ(grouped.kept, grouped.groups);
        EXPECT_EQ(alone.kept, 0);
        ASSERT_EQ(withGroups.left.size(), voiceByVoice.left.size());
        EXPECT_EQ(0, std::memcmp(withGroups.left.data(), voiceByVoice.left.data(),
                                 withGroups.left.size() * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(withGroups.right.data(), voiceByVoice.right.data(),
                                 withGroups.right.size() * sizeof(float)));
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, GroupKeptInstances, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &inInfo) { return inInfo.param.name; });

} // namespace groupkeptinstancestest
