// Host input read on the audio thread before its block (parameter points, mapped controllers) is
// held and applied inside the block: the audio thread never takes the parameter manager's lock,
// even while another thread holds it.
#include "AudioModulesFrame/AM_AudioMan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "AudioModulesFrame/AM_MidiControllerMap.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_SharedPluginData.h"
#include "support/TestProductAudioMan.h"

namespace amaudiomanhostinputtest {

namespace {

class Rig : public testproduct::TestProductAudioMan {
  public:
    Rig() {
        init();
        setSampleRate(44100.0);
        reset();
    }
    std::recursive_mutex &stateMutex() { return myStateMutex; }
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
            AM_AudioMan::HostInputScope hostInput(man);
            man.setParameter(level, 25.0f, false);
            man.setParameter(level, 30.0f, false); // a later point of the same parameter wins
            man.processMidiController(0, 7, 127, 0);
            seenLevel = man.getParameter(level, false);
            seenFreq = man.getParameter(freq, false);
            managerLevel = man.getParaMan()->getParam(level);
            held = man.getHeldHostPoints();
        }
        man.block();
    }));
    EXPECT_FLOAT_EQ(seenLevel, 30.0f); // reads on the audio thread see what it holds
    EXPECT_NE(seenFreq, freqBefore);
    EXPECT_NE(managerLevel, 30.0f); // not applied before the block
    EXPECT_EQ(held, 3);
    EXPECT_EQ(man.getHeldHostPoints(), 0);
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
            AM_AudioMan::HostInputScope hostInput(man);
            man.setParameter(level, 12.0f, false);
        }
        man.block();
        during = man.getParaMan()->getParam(level);
        held = man.getHeldHostPoints();
    }));
    EXPECT_NE(during, 12.0f);
    EXPECT_EQ(held, 1);
    man.block();
    EXPECT_FLOAT_EQ(man.getParaMan()->getParam(level), 12.0f);
    EXPECT_EQ(man.getHeldHostPoints(), 0);
}

} // namespace

namespace {

// A load takes one lock: the parameter manager's state lock is the one the audio thread tries.
TEST_F(AudioManHostInput, TheParameterManagerSharesTheStateLock) {
    Rig man;
    EXPECT_EQ(&man.getParaMan()->getStateLock(), &man.stateMutex());
}

} // namespace

} // namespace amaudiomanhostinputtest
