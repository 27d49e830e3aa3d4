// The cut-down circuit's own arpeggiator, reached through the circuit's full configuration: step
// timing from the free-running phase (tempo 0 plays as 120 BPM), step durations, loop orders,
// ties, the held-key list, voice thinning and keys transposed past the top of the keyboard.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "voices/VoiceCircuitRig.h"
#include "platform/FloatingPointMode.h"
#include "voices/circuits/AM_VoiceCircuitMin.h"

namespace amvoicecircuitminarptest {

using namespace voicetest;

namespace {

struct ArpRig {
    ScopedFlushDenormals flush;
    bench::ModuleBench bench{4};
    AM_VoiceCircuitMin *circuit;
    VoiceRecorder *recorder;

    explicit ArpRig(float inRate = 44100.0f) {
        circuit = new AM_VoiceCircuitMin(nullptr, "VCC: VoiceCircuit", 16, 1, 2, 2);
        bench.add(circuit);
        recorder = new VoiceRecorder();
        circuit->addAudioChild(recorder);
        bench.prepare(inRate);
        bench.useAllSources();
        set("Mode", MinVoiceMode::kArpeggiator);
        set("Drft", 0);
        bench.runBlock();
        recorder->events.clear();
    }
    void set(const char *inKey, float inValue) { bench.set(circuit, inKey, inValue); }
    void setSteps(const char *inKey, float inValue) {
        for (int s = 1; s <= kMinArpSteps; ++s)
            set((inKey + std::to_string(s)).c_str(), inValue);
    }
    void note(float inKey, float inVelocity) { bench.sendEvent(0, 0, inKey, inVelocity); }
    MinArpState &arp() { return circuit->circuitState()->arp; }
    int32_t running() { return circuit->params()->arpRunning; }
    // Runs blocks until inSteps step starts have happened; the first sample of each step's block.
    std::vector<double> stepStarts(int inSteps) {
        std::vector<double> starts;
        int32_t lastStep = arp().step;
        int blocks = 0;
        // A step start always moves the step on while the loop is longer than one step.
        while (int(starts.size()) < inSteps && blocks++ < 1000000) {
            const int32_t before = bench.context().chunkCounter;
            const double phaseBefore = arp().phase;
            bench.runBlock();
            if (arp().step != lastStep || arp().phase < phaseBefore)
                starts.push_back(before * 16.0);
            lastStep = arp().step;
        }
        return starts;
    }
};

struct TimingCase {
    const char *label;
    int sync;
    double tempo;
    double samplesPerStep;
};

class MinArpTiming : public ::testing::TestWithParam<TimingCase> {};

// A step starts in the first block whose phase reaches 1: over 200 steps the k-th start lies
// within one block after k step lengths.
TEST_P(MinArpTiming, StepsStartOnTheTempoGrid) {
    const TimingCase &c = GetParam();
    ArpRig rig;
    rig.bench.context().tempo = c.tempo;
    rig.set("ArSc", float(c.sync));
    rig.note(60, 100);
    const std::vector<double> starts = rig.stepStarts(201);
    ASSERT_EQ(starts.size(), 201u);
    for (size_t k = 1; k < starts.size(); ++k) {
        const double exact = starts[0] + double(k) * c.samplesPerStep;
        EXPECT_GE(starts[k], exact - 1e-6) << c.label << " step " << k;
        EXPECT_LE(starts[k], exact + 64.0) << c.label << " step " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Sync, MinArpTiming,
                         ::testing::Values(TimingCase{"1/16 at 120", 2, 120.0, 5512.5},
                                           TimingCase{"1/16 at tempo 0 plays as 120", 2, 0.0, 5512.5},
                                           TimingCase{"1/8 trip at 90", 13, 90.0,
                                                      44100.0 * 60.0 / 90.0 / 3.0}),
                         [](const auto &inInfo) { return std::to_string(inInfo.index); });

TEST(MinArp, DurationTwoLastsTwoStepUnits) {
    ArpRig rig;
    rig.set("ArSc", 2);
    rig.set("Amul2", 2); // the second step
    rig.note(60, 100);
    const std::vector<double> starts = rig.stepStarts(5);
    ASSERT_EQ(starts.size(), 5u);
    const double gaps[4] = {5512.5, 11025.0, 5512.5, 5512.5};
    // Block starts, and the phase left over at a step start carries into the next step at that
    // step's speed: two blocks of slack.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(starts[size_t(k + 1)] - starts[size_t(k)], gaps[k], 128.0) << k;
}

// The keys each step starts, in order (the first start is the key that joins the running step).
std::vector<int> startedKeys(const VoiceRecorder &inRecorder) {
    std::vector<int> keys;
    for (const auto &e : inRecorder.events)
        if (e.event == VoiceEvent::kStart)
            keys.push_back(int(std::lround(e.pitch)));
    return keys;
}

TEST(MinArp, LoopOrders) {
    struct Case {
        int loop;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {0, {64, 67, 60, 64, 67, 60}}, // F -->
        {1, {64, 60, 67, 64, 60, 67}}, // B <--
        {2, {64, 67, 64, 60, 64, 67}}, // FB <->
    };
    for (const Case &c : cases) {
        ArpRig rig;
        rig.set("ArSc", 2);
        rig.set("ArOct", 0);
        rig.set("ArLp", float(c.loop));
        rig.note(60, 100);
        rig.note(64, 100);
        rig.note(67, 100);
        rig.stepStarts(6);
        std::vector<int> keys = startedKeys(*rig.recorder);
        ASSERT_GE(keys.size(), 7u) << c.loop;
        keys.erase(keys.begin()); // the key that joined the running step
        keys.resize(6);
        EXPECT_EQ(keys, c.keys) << "loop " << c.loop;
    }
}

TEST(MinArp, TiedStepsLandOnTheSameVoicesWithoutAStart) {
    ArpRig rig;
    rig.set("ArSc", 2);
    rig.set("ArOct", 0);
    rig.setSteps("Agte", 5);
    rig.note(60, 100);
    rig.note(64, 100);
    rig.stepStarts(1);
    const int starts = rig.recorder->countEvents(VoiceEvent::kStart);
    const int voice = rig.bench.context().lastVoice;
    std::set<int> keys;
    for (int k = 0; k < 6; ++k) {
        rig.stepStarts(1);
        EXPECT_EQ(rig.bench.context().lastVoice, voice) << k;
        EXPECT_EQ(rig.circuit->voice(voice).playing, 1) << k;
        keys.insert(rig.circuit->voice(voice).nextNoteKey1);
    }
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kStart), starts);
    EXPECT_EQ(rig.recorder->countEvents(VoiceEvent::kSteal), 0);
    EXPECT_EQ(keys, (std::set<int>{60, 64})) << "the tied voice moves between the held keys";
}

TEST(MinArp, SeventeenthKeyByNoteDropsTheSixteenth) {
    ArpRig rig;
    for (int key = 1; key <= 17; ++key)
        rig.note(float(key), 100);
    rig.bench.runBlock();
    ASSERT_EQ(rig.arp().heldCount, 16);
    for (int k = 0; k < 15; ++k)
        EXPECT_EQ(rig.arp().notes[k][0], k + 1);
    EXPECT_EQ(rig.arp().notes[15][0], 17);
    // As played, the 17th key is ignored.
    ArpRig played;
    played.set("ArOrd", 1);
    for (int key = 17; key >= 1; --key)
        played.note(float(key), 100);
    played.bench.runBlock();
    ASSERT_EQ(played.arp().heldCount, 16);
    EXPECT_EQ(played.arp().notes[0][0], 17);
    EXPECT_EQ(played.arp().notes[15][0], 2);
}

// Released voices sound on (the recorder never reports a voice finished), so every voice after the
// newest notes is a candidate for thinning.
TEST(MinArp, ThinningByVoices) {
    const struct {
        int voices;
        bool thinned;
    } cases[] = {{0, true}, {1, true}, {2, false}};
    for (const auto &c : cases) {
        ArpRig rig;
        rig.set("ArSc", 0);
        rig.set("Voices", float(c.voices));
        rig.note(60, 100);
        rig.note(64, 100);
        rig.stepStarts(40);
        int thinning = 0;
        for (const auto &e : rig.recorder->events)
            thinning += e.event == VoiceEvent::kSteal && e.velocity == 0.0f && e.pitch == 0.0f;
        EXPECT_EQ(thinning > 0, c.thinned) << "Voices " << c.voices;
    }
}

// Octave and transpose carry a key past 127: the pitch follows, the table indices stay in range
// and no transposed note is released as hanging.
TEST(MinArp, KeysAboveTheKeyboard) {
    ArpRig rig;
    rig.set("ArSc", 2);
    rig.set("ArOct", 2);
    rig.setSteps("Atrp", 12);
    rig.setSteps("Agte", 4);
    rig.note(120, 100);
    int highest = 0;
    for (int k = 0; k < 12; ++k) {
        rig.stepStarts(1);
        const MinVoiceData &r = rig.circuit->voice(rig.bench.context().lastVoice);
        EXPECT_GT(r.noteVelocity, 0) << k;
        EXPECT_EQ(r.playing, 1) << k;
        EXPECT_LE(r.keyIndex, 127);
        highest = std::max(highest, int(std::lround(r.pitch)));
    }
    EXPECT_EQ(highest, 120 + 12 + 24);
    for (const auto &call : rig.recorder->calls)
        EXPECT_LE(call.key, 139);
}

TEST(MinArp, StepModulationAndRunningMeter) {
    ArpRig rig;
    rig.set("ArSc", 2);
    rig.set("AMDpt1", 50);
    rig.set("AMDpt2", -25);
    rig.note(60, 100);
    rig.bench.runBlock();
    const int row = rig.circuit->params()->firstOutput + 8;
    EXPECT_FLOAT_EQ(rig.bench.controlRow(row)[kControlValuesPerBlock - 1], 0.5f);
    EXPECT_EQ(rig.running(), 0);
    rig.stepStarts(1);
    EXPECT_FLOAT_EQ(rig.bench.controlRow(row)[kControlValuesPerBlock - 1], -0.25f);
    EXPECT_EQ(rig.running(), 1);
}

} // namespace

} // namespace amvoicecircuitminarptest
