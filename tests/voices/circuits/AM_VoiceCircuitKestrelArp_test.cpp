// The arpeggiator mode: steps locked to tempo and song position, durations, loop orders, ties,
// song jumps, unusable tempos and voice thinning.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "voices/VoiceCircuitRig.h"
#include "platform/FloatingPointMode.h"

namespace amvoicecircuitkestrelarptest {

using namespace voicetest;

namespace {

struct ArpRig : CircuitRig {
    ArpRig() {
        set("Mode", 3);
        set("Drft", 0);
        set("ArSc", 2); // "1/16": four steps per beat
        bench.runBlock();
    }
    void step(int inStep, const char *inField, float inValue) {
        char key[16];
        std::snprintf(key, sizeof key, "%s%d", inField, inStep);
        set(key, inValue);
    }
    ArpState &arp() { return circuit->circuitState()->arp; }
    // Runs blocks until inSteps step starts have happened (the restart counts); returns the block
    // numbers (from the first run block, 0) at which they happened.
    std::vector<int> runSteps(int inSteps, int inMaxBlocks = 100000) {
        std::vector<int> starts;
        int before = arp().stepCounter;
        for (int b = 0; b < inMaxBlocks && int(starts.size()) < inSteps; ++b) {
            const bool restart = arp().heldCount == 0;
            bench.runBlock();
            if (arp().stepCounter != before || (restart && arp().heldCount > 0))
                starts.push_back(b);
            before = arp().stepCounter;
        }
        return starts;
    }
    std::vector<int> startedKeys() const {
        std::vector<int> keys;
        for (const auto &e : recorder->events)
            if (e.event == VoiceEvent::kStart)
                keys.push_back(int(std::lround(e.pitch)));
        return keys;
    }
};

TEST(VoiceCircuitArpeggiator, SixteenthsAt120BpmStartEvery5512AndAHalfSamplesWithoutDrift) {
    ScopedFlushDenormals ftz;
    ArpRig rig;
    rig.note(60, 100);
    const std::vector<int> starts = rig.runSteps(201);
    ASSERT_EQ(starts.size(), 201u);
    // A step starts in the first block whose start lies at or after its time.
    for (int k = 0; k <= 200; ++k) {
        const double exact = k * 5512.5 / 64.0;
        EXPECT_LE(std::fabs(starts[size_t(k)] - starts[0] - std::ceil(exact)), 1.0) << "step " << k;
    }
    EXPECT_EQ(rig.bench.context().sampleRate, 44100.0f);
}

TEST(VoiceCircuitArpeggiator, StepDurationsMakeALoopOfEightUnits) {
    ArpRig rig;
    rig.set("ArLL", 4);
    const int durations[4] = {1, 2, 1, 4};
    for (int s = 0; s < 4; ++s)
        rig.step(s + 1, "Amul", float(durations[s]));
    rig.note(60, 100);
    const std::vector<int> starts = rig.runSteps(9);
    ASSERT_EQ(starts.size(), 9u);
    const int units[9] = {0, 1, 3, 4, 8, 9, 11, 12, 16};
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR((starts[size_t(k)] - starts[0]) * 64.0 / 5512.5, units[k], 64.0 / 5512.5) << k;
}

TEST(VoiceCircuitArpeggiator, UpAndDownLoopOrder) {
    ArpRig rig;
    rig.set("ArLp", 2); // "FB <->"
    rig.set("ArOct", 0);
    for (int key : {60, 64, 67})
        rig.note(float(key), 100);
    rig.runSteps(7);
    // The first key joins the running step at once; then the loop runs up and down.
    const std::vector<int> expected = {60, 64, 67, 64, 60, 64, 67};
    std::vector<int> keys = rig.startedKeys();
    keys.resize(std::min(keys.size(), expected.size()));
    EXPECT_EQ(keys, expected);
}

TEST(VoiceCircuitArpeggiator, TiedStepsContinueWithoutAVoiceStart) {
    ArpRig rig;
    rig.set("ArOct", 0);
    for (int s = 1; s <= 16; ++s)
        rig.step(s, "Agte", 5);
    rig.note(60, 100);
    rig.note(64, 100);
    rig.runSteps(10);
    // The restart starts the joining key and the first step's key; every later step ties.
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), 2);
    std::set<int> keysOnLastVoice;
    const int last = rig.bench.context().lastVoice;
    for (const auto &call : rig.recorder->calls)
        if (call.voice == last)
            keysOnLastVoice.insert(call.key);
    EXPECT_EQ(keysOnLastVoice, (std::set<int>{60, 64}));
}

TEST(VoiceCircuitArpeggiator, ReleasingAllKeysReleasesEveryVoiceAtOnce) {
    ArpRig rig;
    rig.note(60, 100);
    rig.note(67, 100);
    rig.runSteps(3);
    int playing = 0;
    for (int v = 0; v < 16; ++v)
        playing += rig.voice(v).state != 0 && rig.voice(v).noteVelocity > 0;
    ASSERT_GT(playing, 0);
    const int releases = rig.recorder->countEvents(VoiceEvent::kRelease);
    rig.note(60, 0);
    rig.note(67, 0);
    rig.bench.runBlocks(4);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kRelease), releases + playing);
    EXPECT_EQ(rig.arp().heldCount, 0);
    EXPECT_EQ(rig.bench.countMessages(AM_Message_LastVoiceStopped), playing);
}

TEST(VoiceCircuitArpeggiator, BackwardsSongJumpMovesTheReference) {
    ArpRig rig;
    rig.bench.context().position = 32.0;
    rig.note(60, 100);
    rig.runSteps(3);
    EXPECT_EQ(rig.arp().reference, 32.0);
    rig.bench.context().position = 8.0;
    rig.bench.runBlock();
    EXPECT_EQ(rig.arp().reference, 8.0);
}

TEST(VoiceCircuitArpeggiator, UnusableTempoGivesNoNaNAndNoBurstOfSteps) {
    for (double tempo : {0.0, -50.0, double(NAN), double(INFINITY)}) {
        ArpRig rig;
        rig.note(60, 100);
        rig.note(64, 100);
        rig.bench.runBlock();
        const int counter = rig.arp().stepCounter;
        rig.bench.context().tempo = tempo;
        rig.bench.context().position = 4.0;
        for (int b = 0; b < 200; ++b) {
            rig.bench.runBlock();
            rig.bench.context().position = 4.0; // a host whose transport does not move
            for (int k = 0; k < 7; ++k)
                ASSERT_TRUE(std::isfinite(rig.lastValue(k))) << tempo << " output " << k;
        }
        EXPECT_LE(rig.arp().stepCounter - counter, 1) << tempo;
    }
}

TEST(VoiceCircuitArpeggiator, FewVoicesThinTheSoundingVoicesAfterTheNewest) {
    ArpRig rig;
    rig.set("Voices", 0);
    rig.bench.runBlock();
    rig.note(60, 100);
    rig.runSteps(20); // released voices keep sounding: the recorder never ends them
    // At the next step start the new note goes to the voice after the newest; the ten voices after
    // that one get a steal (velocity 0, pitch 0) when they sound.
    for (int b = 0; b < 1000; ++b) {
        const int counter = rig.arp().stepCounter;
        const int next = (rig.bench.context().lastVoice + 1) % 16;
        int expected = 0;
        for (int k = 1; k <= 10; ++k)
            expected += rig.voice((next + k) % 16).state == 1;
        const size_t events = rig.recorder->events.size();
        rig.bench.runBlock();
        if (rig.arp().stepCounter == counter)
            continue;
        int steals = 0;
        for (size_t i = events; i < rig.recorder->events.size(); ++i) {
            const auto &e = rig.recorder->events[i];
            steals += e.event == VoiceEvent::kSteal && e.velocity == 0.0f && e.pitch == 0.0f;
        }
        EXPECT_GE(expected, 9);
        EXPECT_EQ(steals, expected);
        break;
    }
}

TEST(VoiceCircuitArpeggiator, StepModulationHoldsUntilTheNextStep) {
    ArpRig rig;
    rig.set("ArLL", 2);
    rig.step(1, "AMDpt", 50);
    rig.step(1, "AMDpB", -25);
    rig.step(2, "AMDpt", -100);
    rig.note(60, 100);
    rig.runSteps(2);
    // Step counter 1 plays step 2 (the restart played step 1).
    EXPECT_EQ(rig.lastValue(5), -1.0f);
    EXPECT_EQ(rig.lastValue(6), 0.0f);
    rig.runSteps(1);
    EXPECT_EQ(rig.lastValue(5), 0.5f);
    EXPECT_EQ(rig.lastValue(6), -0.25f);
    EXPECT_EQ(rig.circuit->params()->arpRunning, 0);
}

} // namespace

TEST(VoiceCircuitArpeggiator, RunningMeterReadsTheStepPlaying) {
    ArpRig rig;
    int index = -1;
    for (int i = 0; i < rig.circuit->getNumParams() && index < 0; ++i) {
        const ParamInfo *info = rig.circuit->getParamInfo(i);
        if (info && std::string(info->shortName) == "ArRun")
            index = i;
    }
    ASSERT_GE(index, 0);
    rig.set("ArLL", 4);
    rig.note(60, 100);
    // The meter is read as the float every meter is: it shows the step, 0..3 over the loop.
    std::set<float> seen;
    for (int k = 0; k < 9; ++k) {
        rig.runSteps(1);
        seen.insert(rig.circuit->getParamValue(index));
    }
    EXPECT_EQ(seen, (std::set<float>{0, 1, 2, 3}));
}

} // namespace amvoicecircuitkestrelarptest
