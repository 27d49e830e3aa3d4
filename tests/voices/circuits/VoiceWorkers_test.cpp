// The minimal voice circuit's worker threads: output bit for bit equal with "MuCore" on and off,
// the blocks that must render on the audio thread (a matrix slot inside the circuit, a child that
// shares state between voices), which voices are posted, instances created and destroyed with
// their workers, and an engine instance driven from several threads (run by `make tsan`).

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "platform/FloatingPointMode.h"
#include "voices/VoiceWorkersRig.h"
#include "voices/circuits/VoiceAsyncWorker.h"
#include "voices/modulators/AM_Lfo.h"
#include "voices/modulators/AM_MultiStage.h"

using namespace voicetest;

namespace {

// A deterministic phrase over 1,000 blocks: chords up to every voice, notes at offsets inside the
// block (which render those blocks on the audio thread), releases, steals.
void playPhrase(WorkerRig &ioA, WorkerRig &ioB, int inBlocks, int *outDifferentBlock) {
    *outDifferentBlock = -1;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<int> held;
    for (int b = 0; b < inBlocks; ++b) {
        if (b % 5 == 0) {
            const int key = 36 + int(next() % 48), velocity = 20 + int(next() % 100);
            const int offset = b % 3 == 0 ? int(next() % 64) : 0;
            for (WorkerRig *rig : {&ioA, &ioB})
                rig->note(key, velocity, offset);
            held.push_back(key);
        }
        if (b % 7 == 3 && held.size() > 6) {
            const size_t which = next() % held.size();
            for (WorkerRig *rig : {&ioA, &ioB})
                rig->note(held[which], 0);
            held.erase(held.begin() + long(which));
        }
        ioA.bench.runBlock();
        ioB.bench.runBlock();
        if (*outDifferentBlock < 0 &&
            (std::memcmp(ioA.output(0), ioB.output(0), sizeof(float) * kBlockSamples) != 0 ||
             std::memcmp(ioA.output(1), ioB.output(1), sizeof(float) * kBlockSamples) != 0))
            *outDifferentBlock = b;
    }
}

float peakOf(WorkerRig &inRig) {
    float peak = 0.0f;
    for (int i = 0; i < kBlockSamples; ++i)
        peak = std::max(peak, std::abs(inRig.output(0)[i]));
    return peak;
}

TEST(VoiceWorkers, OutputIsBitIdenticalWithWorkersOnAndOff) {
    ScopedFlushDenormals flush;
    WorkerRig off(false), on(true);
    on.circuit->setAudioThreadHelps(false); // every posted span renders on its worker
    int different = -1;
    playPhrase(off, on, 1000, &different);
    EXPECT_EQ(different, -1) << "first block that differs";
    EXPECT_GT(peakOf(on), 0.0f) << "the phrase still sounds";
    EXPECT_EQ(off.circuit->postCount(), 0u) << "with MuCore off nothing is posted";
    EXPECT_GT(on.circuit->postCount(), 1000u) << "the workers rendered";
}

// A matrix slot applied inside the circuit, or a child sharing state between voices, keeps every
// block on the audio thread, and the output stays identical.
TEST(VoiceWorkers, SharedStateRendersInline) {
    ScopedFlushDenormals flush;
    {
        WorkerRig off(false, 1), on(true, 1);
        for (WorkerRig *rig : {&off, &on}) {
            AM_RenderContext &context = rig->bench.context();
            const int index = rig->circuit->getSecondIndex();
            ASSERT_GE(index, 0);
            ASSERT_LT(index, context.circuitCount);
            AM_MatrixRecord &slot = context.matrix[0];
            slot.sourceRow = rig->circuit->params()->firstOutput + 1; // Velocity
            slot.amount = 1.0f;
            slot.scale = 1.0f;
            slot.minimum = 0.0f;
            slot.maximum = 2.0f;
            slot.target = &rig->partial->data().gain;
            context.applyCounts[index] = context.restoreCounts[index] = 1;
            context.applyLists[index] = context.restoreLists[index] = 0;
        }
        int different = -1;
        playPhrase(off, on, 300, &different);
        EXPECT_EQ(different, -1) << "matrix slot";
        EXPECT_EQ(on.circuit->postCount(), 0u);
    }
    {
        auto *lfoOff = new AM_Lfo(nullptr, "LFO1: Lfo1", true, false);
        auto *lfoOn = new AM_Lfo(nullptr, "LFO1: Lfo1", true, false);
        WorkerRig off(false, 0, lfoOff), on(true, 0, lfoOn);
        for (auto [rig, lfo] : {std::pair{&off, lfoOff}, std::pair{&on, lfoOn}}) {
            rig->bench.set(lfo, "Trig", float(LfoRestart::kSingle));
            EXPECT_TRUE(lfo->sharesVoiceState());
        }
        int different = -1;
        playPhrase(off, on, 300, &different);
        EXPECT_EQ(different, -1) << "LFO single";
        EXPECT_EQ(on.circuit->postCount(), 0u);
        // Per voice and a smooth wave, the LFO shares nothing: the workers render again.
        on.bench.set(lfoOn, "Trig", float(LfoRestart::kGate));
        EXPECT_FALSE(lfoOn->sharesVoiceState());
        on.note(60, 100);
        on.bench.runBlocks(4);
        EXPECT_GT(on.circuit->postCount(), 0u);
    }
}

// Only voices with something to render are posted; the others' state words stay idle.
TEST(VoiceWorkers, OnlySoundingVoicesArePosted) {
    ScopedFlushDenormals flush;
    WorkerRig rig(true);
    for (int v = 0; v < 16; ++v)
        EXPECT_EQ(rig.circuit->workerState(v), VoiceAsyncState::kIdle);
    rig.note(60, 100);
    rig.note(64, 100);
    rig.bench.runBlock();
    const uint64_t before = rig.circuit->postCount();
    rig.bench.runBlocks(10);
    EXPECT_EQ(rig.circuit->postCount() - before, 20u) << "two voices, ten blocks";
    for (int v = 0; v < 16; ++v)
        EXPECT_EQ(rig.circuit->workerState(v), VoiceAsyncState::kIdle) << v;
}

// Instances come and go quickly while a host scans; their workers end every time, whether they
// had never run or had just rendered. A hang shows as the test program's time-out.
TEST(VoiceWorkers, CreateAndDestroyCyclesEnd) {
    ScopedFlushDenormals flush;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        WorkerRig rig(cycle % 2 == 1);
        ASSERT_TRUE(rig.circuit->workersStarted());
        if (cycle % 2 == 1) {
            rig.note(60 + cycle % 12, 100);
            rig.bench.runBlock(); // posted and collected; destroyed right after
        }
    }
}

// A child whose voices share state in every configuration keeps every voice inline, so the
// circuit starts no worker threads at all; the voices still sound.
class AlwaysSharingPartial : public VoicePartial {
  public:
    bool sharesVoiceState() override { return true; }
    bool alwaysSharesVoiceState() override { return true; }
};

TEST(VoiceWorkers, ChildThatAlwaysSharesStartsNoWorkers) {
    ScopedFlushDenormals flush;
    WorkerRig rig(true, 0, new AlwaysSharingPartial());
    EXPECT_FALSE(rig.circuit->workersStarted());
    rig.note(60, 100);
    rig.bench.runBlocks(4);
    EXPECT_EQ(rig.circuit->postCount(), 0u);
    EXPECT_GT(peakOf(rig), 0.0f);
}

// --- an engine instance under traffic from other threads -------------------------------------

class WorkerAudioMan : public AM_AudioMan {
  public:
    WorkerAudioMan() : AM_AudioMan(nullptr, 14, 0) {}
    void buildCircuit() override {
        circuit = new AM_VoiceCircuitMin(this, "VCC: VoiceCircuit", 16, 1, 2, 0);
        partial = new VoicePartial();
        circuit->addAudioChild(partial);
        addModule(circuit);
    }
    int indexOf(const char *inModule, const char *inParameter) {
        const ParamInfo *info = findParameter(inModule, inParameter);
        return info ? info->id : -1;
    }
    std::string state() {
        int size = 0;
        const char *text = getState(&size, nullptr);
        return text && size > 0 ? std::string(text, size_t(size)) : std::string();
    }
    AM_VoiceCircuitMin *circuit = nullptr;
    VoicePartial *partial = nullptr;
};

TEST(VoiceWorkers, EngineWithWorkersUnderTrafficFromOtherThreads) {
    WorkerAudioMan man;
    man.init();
    man.setSampleRate(48000.0);
    man.reset();
    const int multiCore = man.indexOf("VCC", "MuCore"), voices = man.indexOf("VCC", "Voices");
    const int gain = man.indexOf("Part", "Gain"), glide = man.indexOf("VCC", "Porta");
    ASSERT_GE(multiCore, 0);
    ASSERT_GE(voices, 0);
    ASSERT_GE(gain, 0);
    ASSERT_GE(glide, 0);
    man.setParameter(voices, 2.0f, false);
    man.setParameter(multiCore, 1.0f, false);
    man.circuit->setAudioThreadHelps(false);
    const std::string saved = man.state();
    ASSERT_FALSE(saved.empty());

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        std::vector<float> left(100), right(100);
        auto block = [&] {
            AM_RenderContext &context = *man.getRenderContext();
            context.blockLength = 100;
            context.outputs[0] = left.data();
            context.outputs[1] = right.data();
            context.inputs[0] = context.inputs[1] = nullptr;
            man.processBlock();
            for (float x : left)
                if (!std::isfinite(x))
                    finite.store(false, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_acq_rel);
        };
        while (!stop.load(std::memory_order_acquire))
            block();
        for (int i = 0; i < 4; ++i)
            block();
    });
    auto waitBlocks = [&](int64_t inCount) {
        const int64_t until = blocks.load(std::memory_order_acquire) + inCount;
        while (blocks.load(std::memory_order_acquire) < until)
            std::this_thread::yield();
    };
    std::thread notes([&] {
        for (int i = 0; i < 300; ++i) {
            const int key = 40 + (i * 7) % 40;
            man.receiveEvent(AM_EventType::kNote, 0, float(key), 100.0f, (i * 13) % 100);
            if (i % 3 == 2)
                man.receiveEvent(AM_EventType::kNote, 0, float(40 + ((i - 2) * 7) % 40), 0.0f, 0);
            if (i % 10 == 0)
                waitBlocks(1);
        }
    });
    std::thread parameters([&] {
        for (int i = 0; i < 300; ++i) {
            man.setParameter(gain, float(i % 20) * 0.1f, false);
            man.setParameter(glide, float(i % 10), false);
            if (i % 10 == 0)
                waitBlocks(1);
        }
    });
    std::thread loader([&] {
        for (int i = 0; i < 6; ++i) {
            man.setState(saved.data(), int(saved.size()), 0);
            waitBlocks(3);
        }
    });
    notes.join();
    parameters.join();
    loader.join();
    waitBlocks(8);
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_TRUE(finite.load());
    EXPECT_GT(man.circuit->postCount(), 0u) << "the workers rendered";
}

} // namespace

namespace {

// Which settings make a module's voices share state, so that its circuit renders inline.
TEST(VoiceWorkers, ModulesThatShareVoiceState) {
    struct Case {
        const char *key;
        float value;
        bool lfoShares;
    };
    const Case lfoCases[] = {
        {"Trig", float(LfoRestart::kSync), false},   {"Trig", float(LfoRestart::kGate), false},
        {"Trig", float(LfoRestart::kSingle), true},  {"Trig", float(LfoRestart::kRandom), false},
        {"Wave", float(LfoWave::kSine), false},      {"Wave", float(LfoWave::kSquareLoHi), false},
        {"Wave", float(LfoWave::kRandomHold), true}, {"Wave", float(LfoWave::kRandomGlide), true},
    };
    for (const Case &c : lfoCases) {
        bench::ModuleBench rig{4};
        auto *lfo = new AM_Lfo(nullptr, "LFO1: Lfo1", true, false);
        rig.add(lfo);
        rig.prepare(48000.0f);
        rig.set(lfo, "Trig", float(LfoRestart::kGate));
        rig.set(lfo, "Wave", float(LfoWave::kSine));
        rig.set(lfo, c.key, c.value);
        EXPECT_EQ(lfo->sharesVoiceState(), c.lfoShares) << c.key << " " << c.value;
    }
    const bool msegShares[] = {false, true, true}; // poly, single, mono
    for (int trigger = 0; trigger < 3; ++trigger) {
        bench::ModuleBench rig{4};
        auto *mseg = new AM_MultiStage(nullptr, "MSEG1: MSEG1");
        rig.add(mseg);
        rig.prepare(48000.0f);
        rig.set(mseg, "Trig", float(trigger));
        EXPECT_EQ(mseg->sharesVoiceState(), msegShares[trigger]) << trigger;
    }
    VoicePartial partial;
    EXPECT_FALSE(partial.sharesVoiceState()) << "the base answers no";
}

} // namespace
