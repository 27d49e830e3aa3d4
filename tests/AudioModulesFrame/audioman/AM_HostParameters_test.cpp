// The host parameters: input read on the audio thread before its block (parameter points, mapped
// controllers) is held and applied inside the block, so the audio thread never takes the parameter
// manager's lock, even while another thread holds it; and the one plain <-> normalised pair.
#include "AudioModulesFrame/audioman/AM_HostParameters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <vector>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "support/TestProductAudioMan.h"

namespace amhostparameterstest {

namespace {

class Rig : public testproduct::TestProductAudioMan {
  public:
    Rig() {
        init();
        setSampleRate(44100.0);
        reset();
    }
    AM_StateLock &stateMutex() { return myStateMutex; }
    void block() {
        AM_RenderContext &context = *getRenderContext();
        context.blockLength = 64;
        context.outputs[0] = myLeft.data();
        context.outputs[1] = myRight.data();
        context.inputs[0] = context.inputs[1] = nullptr;
        processBlock();
    }

  private:
    std::vector<float> myLeft = std::vector<float>(64), myRight = std::vector<float>(64);
};

// Runs inWork on a thread of its own while this thread holds inLock; false when the work did not
// finish while the lock was held (it waited on it). The wait is a hang guard, not a measure.
template <class Lock, class Work> bool finishesWhileHeld(Lock &inLock, Work inWork) {
    std::unique_lock<Lock> held(inLock);
    auto done = std::async(std::launch::async, inWork);
    const bool finished = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    held.unlock();
    done.get();
    return finished;
}

class AudioManHostInput : public ::testing::Test {
  protected:
    void SetUp() override { AM_SharedPluginData::clearTable(); }
    void TearDown() override { AM_SharedPluginData::clearTable(); }
};

TEST_F(AudioManHostInput, PointsAndMappedControllersApplyInTheBlockWithoutTheLock) {
    Rig man;
    const int level = man.indexOf("Tone", "Level");
    const int freq = man.indexOf("Tone", "Freq");
    ASSERT_GE(level, 0);
    ASSERT_GE(freq, 0);
    // Controller 7 learned for the frequency, off the audio thread.
    man.setParameter(man.findParameter("PCore", "MidiL")->id, float(AM_MidiMode::kNormal), false);
    man.setParameter(man.findParameter("PCore", "MidiT")->id, float(AM_MidiType::kContinuous7bit), false);
    man.startMIDILearn(freq);
    man.processMidiController(0, 7, 0, 0);
    ASSERT_EQ(man.getSharedData()->midiMap->numControllers.load(), 1);
    man.block();
    const float freqBefore = man.getParameter(freq, false);

    float seenLevel = 0.0f, seenFreq = 0.0f, managerLevel = 0.0f;
    int held = 0;
    ASSERT_TRUE(finishesWhileHeld(man.getParaMan()->applyMutexForTesting(), [&] {
        {
            AM_HostParameters::HostInputScope hostInput(man.getHostParameters());
            man.setParameter(level, 25.0f, false);
            man.setParameter(level, 30.0f, false); // a later point of the same parameter wins
            man.processMidiController(0, 7, 127, 0);
            seenLevel = man.getParameter(level, false);
            seenFreq = man.getParameter(freq, false);
            managerLevel = man.getParaMan()->getParam(level);
            held = man.getHostParameters().getHeldHostPoints();
        }
        man.block();
    }));
    EXPECT_FLOAT_EQ(seenLevel, 30.0f); // reads on the audio thread see what it holds
    EXPECT_NE(seenFreq, freqBefore);
    EXPECT_NE(managerLevel, 30.0f); // not applied before the block
    EXPECT_EQ(held, 3);
    EXPECT_EQ(man.getHostParameters().getHeldHostPoints(), 0);
    EXPECT_FLOAT_EQ(man.getParameter(level, false), 30.0f);
    EXPECT_FLOAT_EQ(man.getParameter(freq, false), seenFreq);
    // Outside a scope the change applies at once, as before.
    man.setParameter(level, 40.0f, false);
    EXPECT_FLOAT_EQ(man.getParaMan()->getParam(level), 40.0f);
}

TEST_F(AudioManHostInput, ASilentBlockKeepsWhatIsHeldForTheNext) {
    Rig man;
    const int level = man.indexOf("Tone", "Level");
    ASSERT_GE(level, 0);
    man.block();
    float during = 0.0f;
    int held = 0;
    // A state load elsewhere holds the state lock: the block is silent.
    ASSERT_TRUE(finishesWhileHeld(man.stateMutex(), [&] {
        {
            AM_HostParameters::HostInputScope hostInput(man.getHostParameters());
            man.setParameter(level, 12.0f, false);
        }
        man.block();
        during = man.getParaMan()->getParam(level);
        held = man.getHostParameters().getHeldHostPoints();
    }));
    EXPECT_NE(during, 12.0f);
    EXPECT_EQ(held, 1);
    man.block();
    EXPECT_FLOAT_EQ(man.getParaMan()->getParam(level), 12.0f);
    EXPECT_EQ(man.getHostParameters().getHeldHostPoints(), 0);
}

} // namespace

namespace {

// A load takes one lock: the parameter manager's state lock is the one the audio thread tries.
TEST_F(AudioManHostInput, TheParameterManagerSharesTheStateLock) {
    Rig man;
    EXPECT_EQ(&man.getParaMan()->getStateLock(), &man.stateMutex());
}

} // namespace

// ---- the plain <-> normalised pair both plug-in formats use ---------------------------------------

namespace {

ParamInfo rangeOf(float inMin, float inMax) {
    ParamInfo info{};
    info.type = k_float;
    info.minValue = inMin;
    info.maxValue = inMax;
    return info;
}

// Values a parameter holds come back from their normalised value bit for bit, over small, wide,
// offset and negative ranges.
TEST(HostParametersPair, PlainValuesComeBackExactly) {
    struct Case {
        float min, max;
        std::vector<float> values;
    };
    const Case cases[] = {
        {-1e6f, 1e6f, {123456.781f, -11.928f, 0.3f, -999999.9f, 0.5f, 1e6f, -1e6f, 0.0f}},
        {0.0f, 1.0f, {0.3f, 1.0f / 3.0f, 0.001f, 0.999f, 0.5f, 0.0f, 1.0f}},
        {-1.0f, 1.0f, {-0.3f, 0.7071068f, -1.0f, 1.0f, 0.0f}},
        {20.0f, 20000.0f, {440.0f, 20.5f, 19999.9f, 1234.5677f}},
        {-96.0f, 12.0f, {-11.928f, 0.0f, 6.02f, -95.99f}},
        {0.0f, 127.0f, {0.0f, 1.0f, 64.0f, 126.0f, 127.0f}},
        {-24.0f, 24.0f, {-11.928f, 0.3f, 23.99f}},
        {0.01f, 30.0f, {0.01f, 0.011f, 29.999f, 3.0f}},
    };
    for (const Case &c : cases) {
        const ParamInfo info = rangeOf(c.min, c.max);
        for (float value : c.values) {
            const double normalised = AM_HostParameters::toNormalised(info, value);
            EXPECT_GE(normalised, 0.0);
            EXPECT_LE(normalised, 1.0);
            EXPECT_EQ(AM_HostParameters::toPlain(info, normalised), value)
                << "range " << c.min << " .. " << c.max << ", value " << value;
        }
    }
}

// The linear map against worked values, its ends, a range of zero and what lies outside.
TEST(HostParametersPair, MapsLinearlyAndHoldsTheEnds) {
    const ParamInfo audio = rangeOf(20.0f, 20000.0f);
    EXPECT_EQ(AM_HostParameters::toNormalised(audio, 10010.0f), 0.5);
    EXPECT_EQ(AM_HostParameters::toPlain(audio, 0.5), 10010.0f);
    EXPECT_EQ(AM_HostParameters::toPlain(audio, 0.25), 5015.0f);
    EXPECT_EQ(AM_HostParameters::toNormalised(rangeOf(-1.0f, 1.0f), 0.0f), 0.5);
    EXPECT_EQ(AM_HostParameters::toNormalised(rangeOf(0.0f, 3.0f), 1.0f), 1.0 / 3.0);
    EXPECT_EQ(AM_HostParameters::toPlain(audio, 0.0), 20.0f);
    EXPECT_EQ(AM_HostParameters::toPlain(audio, 1.0), 20000.0f);
    EXPECT_EQ(AM_HostParameters::toNormalised(audio, 20.0f), 0.0);
    EXPECT_EQ(AM_HostParameters::toNormalised(audio, 20000.0f), 1.0);
    // Outside the range: the host only ever sees 0 to 1, and the engine the range.
    EXPECT_EQ(AM_HostParameters::toNormalised(audio, 30000.0f), 1.0);
    EXPECT_EQ(AM_HostParameters::toNormalised(audio, -5.0f), 0.0);
    EXPECT_EQ(AM_HostParameters::toPlain(audio, 1.5), 20000.0f);
    EXPECT_EQ(AM_HostParameters::toPlain(audio, -0.5), 20.0f);
    // A range of zero: normalised 0, plain its one value.
    const ParamInfo fixed = rangeOf(3.0f, 3.0f);
    EXPECT_EQ(AM_HostParameters::toNormalised(fixed, 3.0f), 0.0);
    EXPECT_EQ(AM_HostParameters::toPlain(fixed, 0.7), 3.0f);
    // Not a number stays one on the way in: the parameter manager keeps the old value for it. On
    // the way out a host is never told one (a VST 3 host reading it as a point fails).
    EXPECT_TRUE(std::isnan(AM_HostParameters::toPlain(audio, std::nan(""))));
    EXPECT_EQ(AM_HostParameters::toNormalised(audio, std::nanf("")), 0.0);
    EXPECT_EQ(AM_HostParameters::toNormalised(audio, -std::nanf("")), 0.0);
}

// The host's number of a parameter: its published id when automatable and published.
TEST(HostParametersPair, HostIdsArePublishedIdsOrIndexesAboveTheBase) {
    ParamInfo info = rangeOf(0.0f, 1.0f);
    info.id = 12;
    info.publishedId = 5;
    EXPECT_EQ(AM_HostParameters::hostIdOf(info, 100000), 100012);
    info.flags = ParamFlag::kAutomatable;
    EXPECT_EQ(AM_HostParameters::hostIdOf(info, 100000), 5);
    info.publishedId = -1;
    EXPECT_EQ(AM_HostParameters::hostIdOf(info, 10000), 10012);
}

// The two doors a value comes in by, the host's (setParameter) and the presets', scripts' and
// adapters' (the parameter manager's setParam), refuse and accept the same values, the same way.
struct DoorCase {
    const char *row;
    float value;
};
class AudioManBothDoors : public ::testing::TestWithParam<DoorCase> {
  protected:
    void SetUp() override { AM_SharedPluginData::clearTable(); }
    void TearDown() override { AM_SharedPluginData::clearTable(); }
};
TEST_P(AudioManBothDoors, AdmitTheSameValues) {
    const DoorCase c = GetParam();
    Rig host, preset;
    const int index = host.indexOf("Tone", c.row);
    ASSERT_GE(index, 0);
    const float before = host.getParameter(index, false);
    host.setParameter(index, c.value, false);
    preset.getParaMan()->setParam(index, c.value, 44100.0f, false);
    ParamInfo info = *host.getParaMan()->getGlobalParamInfo(index);
    float admitted = c.value;
    const bool taken = AM_ParaMan::admitValue(info, admitted);
    EXPECT_EQ(host.getParameter(index, false), taken ? admitted : before);
    EXPECT_EQ(preset.getParameter(index, false), host.getParameter(index, false));
}
constexpr float kDoorInfinity = std::numeric_limits<float>::infinity();
INSTANTIATE_TEST_SUITE_P(Table, AudioManBothDoors,
                         ::testing::Values(DoorCase{"Level", 25.5f}, DoorCase{"Level", 150},
                                           DoorCase{"Level", -kDoorInfinity},
                                           DoorCase{"Level", std::numeric_limits<float>::quiet_NaN()},
                                           DoorCase{"Octave", 2.5f}, DoorCase{"Octave", -9},
                                           DoorCase{"Octave", kDoorInfinity},
                                           DoorCase{"Octave", std::numeric_limits<float>::quiet_NaN()},
                                           DoorCase{"Table", 3}, DoorCase{"Peak", 0.5f}));

} // namespace

} // namespace amhostparameterstest
