// The full edition's held chord renders its voice groups with ModuleEntryFlag::kGroupKept from their
// second call on (the default patch writes no module's data between calls), and loses it for the
// first call that renders groups after a write to a module's data from outside: a host parameter
// change, a state load, a new sample rate, a matrix slot turning active and then idle again.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "ProductRig.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

namespace groupkeptbreakstest {

namespace {

struct Counts {
    int64_t groups, kept;
};

Counts countsOf(const AM_VoiceCircuitKestrel &inCircuit) {
    return {inCircuit.voiceGroupsRendered(), inCircuit.voiceGroupsKept()};
}

// One host block; the groups rendered in it and how many of them were told they are kept.
Counts block(AM_AudioMan &ioMan, const AM_VoiceCircuitKestrel &inCircuit, int inFrames) {
    const Counts before = countsOf(inCircuit);
    productrig::render(ioMan, inFrames, inFrames);
    const Counts after = countsOf(inCircuit);
    return {after.groups - before.groups, after.kept - before.kept};
}

void set(AM_AudioMan &ioMan, const char *inModule, const char *inKey, float inValue) {
    const ParamInfo *info = ioMan.findParameter(inModule, inKey);
    ASSERT_NE(info, nullptr) << inModule << " " << inKey;
    ioMan.setParameter(info->id, inValue, false);
}

struct BreakCase {
    const char *name;
    std::function<void(AM_AudioMan &)> action;
};

const std::vector<BreakCase> &cases() {
    static const std::vector<BreakCase> all = {
        {"HostParameterChange", [](AM_AudioMan &m) { set(m, "VCF1", "Cut", 61.0f); }},
        {"StateLoad",
         [](AM_AudioMan &m) {
             const std::string state = productrig::stateOf(m);
             m.setState(state.data(), int(state.size()), 1);
         }},
        {"SampleRateChange", [](AM_AudioMan &m) { m.setSampleRate(44100.0); }},
        // A slot onto the amplifier's volume: no groups while it applies; the first call with groups
        // after it is idle again is not told they are kept.
        {"MatrixSlotActiveThenIdle",
         [](AM_AudioMan &m) {
             set(m, "PCore", "MMS1", float(m.getModSourceIndex("Lfo2")));
             set(m, "PCore", "MMD1", 40.0f);
             const ParamInfo *target = m.findParameter("VCA1", "Vol1");
             ASSERT_NE(target, nullptr);
             set(m, "PCore", "MMT1", float(target->id));
         }},
    };
    return all;
}

} // namespace

class GroupKeptBreaks : public ::testing::TestWithParam<BreakCase> {};

TEST_P(GroupKeptBreaks, AbsentInTheFirstGroupCallAfterTheWrite) {
    for (int frames : {16, 64, 256}) {
        auto man = productrig::fullEditionFromFreshGenerators();
        auto *circuit = dynamic_cast<AM_VoiceCircuitKestrel *>(man->getModuleByName("VCC"));
        ASSERT_NE(circuit, nullptr);
        for (int v = 0; v < 8; ++v)
            man->receiveEvent(AM_EventType::kNote, 0, float(45 + 3 * v), 100.0f, 0);
        for (int b = 0; b < 6; ++b)
            block(*man, *circuit, frames);
        // Steady: every group of every call is kept.
        for (int b = 0; b < 3; ++b) {
            const Counts steady = block(*man, *circuit, frames);
            ASSERT_GT(steady.groups, 0);
            EXPECT_EQ(steady.kept, steady.groups) << "frames " << frames;
        }
        GetParam().action(*man);
        const bool matrix = std::string(GetParam().name).find("Matrix") != std::string::npos;
        // The first host block that renders groups: its first call's two groups are not kept (a
        // block of 256 frames holds four calls).
        int b = 0;
        for (; b < 40; ++b) {
            const Counts after = block(*man, *circuit, frames);
            if (after.groups > 0) {
                EXPECT_LE(after.kept, after.groups - 2) << "frames " << frames << ", block " << b;
                break;
            }
            EXPECT_EQ(after.kept, 0);
            if (matrix && b == 4)
                set(*man, "PCore", "MMT1", -1.0f);
        }
        ASSERT_LT(b, 40) << "groups render again";
        // Once the values stop moving (a parameter's ramp ends) every group is kept again.
        bool back = false;
        for (int k = 0; k < 400 && !back; ++k) {
            const Counts settled = block(*man, *circuit, frames);
            back = settled.groups > 0 && settled.kept == settled.groups;
        }
        EXPECT_TRUE(back) << "frames " << frames;
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, GroupKeptBreaks, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BreakCase> &inInfo) { return inInfo.param.name; });

} // namespace groupkeptbreakstest
