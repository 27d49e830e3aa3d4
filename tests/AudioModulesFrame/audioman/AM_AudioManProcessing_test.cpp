// The block entry through a whole audio manager: host blocks of any length against the 16-sample
// grid, events at their samples, gain, bypass, the no-latency path and the state lock.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/modules/AM_CircuitObject.h"
#include "support/LogCapture.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// A sound circuit whose tone is silent, so the root passes its input through; the tone still
// records the events.
class Host {
  public:
    explicit Host(PluginId inId = makePluginId("QXT3")) : man(inId) {
        man.init();
        man.setSampleRate(44100.0);
        man.setParameter(man.indexOf("Tone", "Level"), 0.0f, false);
        man.reset();
    }

    // Renders inLength samples of the host's input stream; returns the output of the block.
    void block(int inLength, std::vector<float> *outLeft = nullptr) {
        std::vector<float> inLeft(static_cast<size_t>(inLength)), inRight(static_cast<size_t>(inLength));
        for (int k = 0; k < inLength; ++k) {
            inLeft[size_t(k)] = input(time + k);
            inRight[size_t(k)] = -input(time + k);
        }
        std::vector<float> left(size_t(inLength), -7.0f), right(size_t(inLength), -7.0f);
        AM_RenderContext &context = *man.getRenderContext();
        context.blockLength = inLength;
        context.inputs[0] = inLeft.data();
        context.inputs[1] = inRight.data();
        context.outputs[0] = left.data();
        context.outputs[1] = right.data();
        man.processBlock();
        output.insert(output.end(), left.begin(), left.end());
        outputRight.insert(outputRight.end(), right.begin(), right.end());
        if (outLeft)
            *outLeft = left;
        time += inLength;
    }
    // A distinct value per host sample.
    static float input(int64_t inTime) { return float(inTime % 1000 + 1) * 0.001f; }

    TestProductAudioMan man;
    int64_t time = 0;
    std::vector<float> output, outputRight;
};

struct BlockPattern {
    const char *name;
    std::vector<int> lengths; // repeated until 3000 samples are rendered
};

class BlockCutting : public ::testing::TestWithParam<BlockPattern> {};

} // namespace

// Whatever the host's block lengths, the input comes out exactly 16 samples later.
TEST_P(BlockCutting, InputReachesTheOutputSixteenSamplesLate) {
    Host host;
    const std::vector<int> &lengths = GetParam().lengths;
    for (size_t i = 0; host.time < 3000; ++i)
        host.block(lengths[i % lengths.size()]);
    for (size_t t = 0; t < host.output.size(); ++t) {
        const float expected = t < 16 ? 0.0f : Host::input(int64_t(t) - 16);
        ASSERT_EQ(host.output[t], expected) << "sample " << t;
        ASSERT_EQ(host.outputRight[t], -expected) << "sample " << t;
    }
}

// Every event below its block's length is dispatched exactly once, never before the sub-block
// that renders its sample and at most 16 samples after it (its sample already waited in the
// output carry); events beyond the block arrive in a later block.
TEST_P(BlockCutting, EveryEventArrivesOnceAtItsSubBlock) {
    Host host;
    const std::vector<int> &lengths = GetParam().lengths;
    std::vector<int64_t> sent;
    for (size_t i = 0; host.time < 3000; ++i) {
        const int n = lengths[i % lengths.size()];
        for (int offset : {0, n / 2, n - 1, n + 5}) {
            if (offset < 0 || sent.size() >= 4000)
                continue;
            host.man.receiveEvent(AM_EventType::kNote, int(sent.size() % 128), 0.0f, 0.0f, offset);
            sent.push_back(host.time + offset);
        }
        host.block(n);
    }
    for (int k = 0; k < 8; ++k)
        host.block(64); // the late ones come in
    const testproduct::Tone &tone = *host.man.tone;
    ASSERT_EQ(tone.seenCount.load(), int(sent.size()));
    std::vector<int64_t> expected = sent;
    std::stable_sort(expected.begin(), expected.end());
    std::vector<int64_t> seenTimes;
    for (int k = 0; k < tone.seenCount.load(); ++k) {
        const int64_t start = int64_t(tone.seen[k].chunkCounter) * kChunkSamples;
        EXPECT_EQ(tone.seen[k].event.offset, 0);
        seenTimes.push_back(start);
    }
    // Match the sorted event times to the sub-block starts they were dispatched at.
    std::multiset<int64_t> starts(seenTimes.begin(), seenTimes.end());
    for (int64_t t : expected) {
        auto it = starts.lower_bound(t - kBlockSamples + 1);
        ASSERT_TRUE(it != starts.end()) << "event at " << t << " never arrived";
        EXPECT_LE(*it, t + kChunkSamples) << "event at " << t;
        EXPECT_GT(*it + kBlockSamples, t) << "event at " << t;
        starts.erase(it);
    }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, BlockCutting,
                         ::testing::Values(BlockPattern{"b1", {1}}, BlockPattern{"b15", {15}},
                                           BlockPattern{"b16", {16}}, BlockPattern{"b17", {17}},
                                           BlockPattern{"b64", {64}}, BlockPattern{"b100", {100}},
                                           BlockPattern{"b1024", {1024}},
                                           BlockPattern{"mixed", {1, 100, 15, 64, 17, 1024, 16, 3, 0, 50}}),
                         [](const auto &inInfo) { return std::string(inInfo.param.name); });

TEST(AM_AudioManProcessing, HundredAfterSixtyFourLeavesTwelveInTheOutputCarry) {
    Host host;
    host.block(64);
    const int before = host.man.getRenderContext()->chunkCounter;
    host.block(100);
    EXPECT_EQ(host.man.getRenderContext()->chunkCounter - before, 7); // 64 + 48 samples
    EXPECT_EQ(host.man.getProcessingRoad().outputCarry(), 12);
    EXPECT_EQ(host.man.getProcessingRoad().inputCarry(), 4);
}

TEST(AM_AudioManProcessing, ShortBlockIsServedFromTheCarry) {
    Host host;
    host.block(1); // renders 16, keeps 15
    ASSERT_EQ(host.man.getProcessingRoad().outputCarry(), 15);
    const int before = host.man.getRenderContext()->chunkCounter;
    host.block(10);
    EXPECT_EQ(host.man.getRenderContext()->chunkCounter, before);
    EXPECT_EQ(host.man.getProcessingRoad().outputCarry(), 5);
    EXPECT_EQ(host.man.getProcessingRoad().inputCarry(), 11);
}

TEST(AM_AudioManProcessing, EventBeyondTheBlockComesInTheNext) {
    Host host;
    host.man.receiveEvent(AM_EventType::kNote, 0, 60.0f, 127.0f, 70);
    host.block(64);
    EXPECT_EQ(host.man.tone->seenCount.load(), 0);
    host.block(64);
    ASSERT_EQ(host.man.tone->seenCount.load(), 1);
    EXPECT_EQ(host.man.tone->seen[0].chunkCounter, 4); // the sub-block that starts at 64 (+ 6 = 70)
}

TEST(AM_AudioManProcessing, ParameterEventsApplyAtOnceAndOthersAreDropped) {
    Host host;
    const int level = host.man.indexOf("Noise", "Level");
    host.man.receiveEvent(AM_EventType::kParameter, level, 25.0f, 0.0f, 0);
    EXPECT_EQ(host.man.getParameter(level, false), 25.0f);
    for (int type : {-1, AM_EventType::kNone, 9, 100})
        host.man.receiveEvent(type, 1, 1.0f, 0.0f, 0);
    host.block(64);
    EXPECT_EQ(host.man.tone->seenCount.load(), 0);
    host.man.receiveEvent(AM_EventType::kParameter, 1 << 20, 1.0f, 0.0f, 0); // no such parameter
    for (int type : {AM_EventType::kController, AM_EventType::kPitchBend, AM_EventType::kModWheel,
                     AM_EventType::kPressure, AM_EventType::kAllNotesOff, AM_EventType::kSchedulerUpdate})
        host.man.receiveEvent(type, 1, 1.0f, 0.0f, 0);
    EXPECT_EQ(*host.man.getMidiActivityAddress(), 1.0f);
    host.block(64);
    EXPECT_EQ(host.man.tone->seenCount.load(), 6);
    EXPECT_FLOAT_EQ(*host.man.getMidiActivityAddress(), 0.97f);
}

// The root's "Output" glides to its new value over 50 blocks; within each host block the gain
// ramps from the last block's gain to the present value and ends there.
TEST(AM_AudioManProcessing, GainRampsToTheOutputLevelAndStops) {
    Host host;
    host.block(64);
    host.man.setParameter(host.man.indexOf("main", "CcOp"), 50.0f, false);
    std::vector<float> out;
    float previous = 1.0f;
    for (int b = 0; b < 60; ++b) {
        host.block(64, &out);
        for (int k = 0; k < 64; ++k) {
            const float gain = out[size_t(k)] / Host::input(host.time - 64 + k - 16);
            ASSERT_LE(gain, previous + 1e-6f) << "block " << b << " sample " << k;
            ASSERT_GE(gain, 0.5f - 1e-6f);
            previous = gain;
        }
        EXPECT_FLOAT_EQ(previous, host.man.getProcessingRoad().lastGain());
    }
    for (int k = 0; k < 64; ++k)
        EXPECT_FLOAT_EQ(out[size_t(k)], Host::input(host.time - 64 + k - 16) * 0.5f);
}

// A one-sample block during a level change carries 15 samples: they use the block's target, not a
// ramp running on past it.
TEST(AM_AudioManProcessing, CarriedSamplesUseTheTargetGain) {
    Host host;
    host.block(64);
    host.man.setParameter(host.man.indexOf("main", "CcOp"), 200.0f, false);
    host.block(64); // the level is on its way
    host.block(1);
    const float target = host.man.getProcessingRoad().lastGain();
    EXPECT_GT(target, 1.0f);
    EXPECT_LT(target, 2.0f);
    std::vector<float> out;
    host.block(15, &out);
    for (int k = 0; k < 15; ++k)
        EXPECT_FLOAT_EQ(out[size_t(k)], Host::input(host.time - 15 + k - 16) * target) << k;
}

TEST(AM_AudioManProcessing, ZeroLengthBlockKeepsRampAndEvents) {
    Host host;
    host.block(64);
    const float gain = host.man.getProcessingRoad().lastGain();
    host.man.receiveEvent(AM_EventType::kNote, 0, 60.0f, 127.0f, 3);
    host.block(0);
    EXPECT_EQ(host.man.getProcessingRoad().lastGain(), gain);
    EXPECT_EQ(host.man.tone->seenCount.load(), 0);
    host.block(64);
    EXPECT_EQ(host.man.tone->seenCount.load(), 1);
}

TEST(AM_AudioManProcessing, MonoOutputIsTheHalvedSum) {
    Host host;
    host.man.setParameter(host.man.indexOf("Tone", "Level"), 100.0f, false);
    host.man.setParameter(host.man.indexOf("Tone", "Drone"), 1.0f, false);
    AM_RenderContext &context = *host.man.getRenderContext();
    std::vector<float> stereoL(256), stereoR(256), mono(256);
    TestProductAudioMan twin(makePluginId("QXT3"));
    twin.init();
    twin.setSampleRate(44100.0);
    twin.setParameter(twin.indexOf("Tone", "Level"), 100.0f, false);
    twin.setParameter(twin.indexOf("Tone", "Drone"), 1.0f, false);
    twin.reset();
    host.man.reset();
    AM_RenderContext &twinContext = *twin.getRenderContext();
    context.blockLength = twinContext.blockLength = 256;
    context.inputs[0] = context.inputs[1] = twinContext.inputs[0] = twinContext.inputs[1] = nullptr;
    context.outputs[0] = stereoL.data();
    context.outputs[1] = stereoR.data();
    twinContext.outputs[0] = twinContext.outputs[1] = mono.data();
    for (int b = 0; b < 2; ++b) { // the first mono block still ramps down from the stereo gain
        host.man.processBlock();
        twin.processBlock();
    }
    double energy = 0.0;
    for (int k = 0; k < 256; ++k) {
        EXPECT_FLOAT_EQ(mono[size_t(k)], (stereoL[size_t(k)] + stereoR[size_t(k)]) * 0.5f) << k;
        energy += double(mono[size_t(k)]) * mono[size_t(k)];
    }
    EXPECT_GT(energy, 0.0);
}

TEST(AM_AudioManProcessing, BypassedInstrumentIsSilentAndKeepsItsEvents) {
    Host host(makePluginId("QXT3"));
    host.man.setBypass(true);
    host.man.receiveEvent(AM_EventType::kNote, 0, 60.0f, 0.0f, 10);
    std::vector<float> out;
    host.block(64, &out);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    EXPECT_EQ(host.man.tone->seenCount.load(), 1); // the note-off still reaches the engine
}

TEST(AM_AudioManProcessing, BypassedEffectPassesItsInput) {
    Host host(makePluginId("QXF2"));
    host.man.setBypass(true);
    std::vector<float> out;
    host.block(64, &out);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(out[size_t(k)], Host::input(k));
}

TEST(AM_AudioManProcessing, NoLatencyPathPassesInputAtOnce) {
    Host host;
    host.man.setOption(AM_AudioMan::kOptionNoLatency, 1);
    for (int n : {64, 100, 16, 17, 1, 300})
        host.block(n);
    for (size_t t = 0; t < host.output.size(); ++t)
        ASSERT_EQ(host.output[t], Host::input(int64_t(t))) << t;
    EXPECT_EQ(host.man.getPluginInfo()->latency, 0);
}

TEST(AM_AudioManProcessing, NoLatencyPathDispatchesEveryEvent) {
    Host host;
    host.man.setOption(AM_AudioMan::kOptionNoLatency, 1);
    for (int offset : {0, 63, 64, 99, 120})
        host.man.receiveEvent(AM_EventType::kNote, 0, 60.0f, 0.0f, offset);
    host.block(100);
    EXPECT_EQ(host.man.tone->seenCount.load(), 4);
    host.block(100);
    EXPECT_EQ(host.man.tone->seenCount.load(), 5);
}

TEST(AM_AudioManProcessing, MetersMeasureOnTheNoLatencyPath) {
    Host host;
    host.man.setOption(AM_AudioMan::kOptionNoLatency, 1);
    host.man.getInputLevel(0); // one read keeps metering on
    for (int k = 0; k < 400; ++k)
        host.block(64);
    // Both paths see the same stream, so the levels agree; a channel without buffer reads -1.
    EXPECT_GT(host.man.getInputLevel(0), 0.0f);
    EXPECT_NEAR(host.man.getInputLevel(0), host.man.getOutputLevel(0), 0.05f);
    EXPECT_EQ(host.man.getInputLevel(5), -1.0f);
}

// While another thread holds the state lock, blocks come out silent and their events wait.
TEST(AM_AudioManProcessing, BlocksDuringAStateChangeAreSilent) {
    struct LockableMan : TestProductAudioMan {
        using TestProductAudioMan::TestProductAudioMan;
        AM_StateLock &stateMutex() { return myStateMutex; }
    };
    LockableMan man(makePluginId("QXT3"));
    man.init();
    man.setSampleRate(44100.0);
    man.setParameter(man.indexOf("Tone", "Drone"), 1.0f, false);
    man.reset();
    std::vector<float> left(64), right(64);
    AM_RenderContext &context = *man.getRenderContext();
    context.blockLength = 64;
    context.outputs[0] = left.data();
    context.outputs[1] = right.data();
    man.processBlock();
    ASSERT_NE(left, std::vector<float>(64, 0.0f));

    std::atomic<int> phase{0};
    std::thread loader([&] {
        std::lock_guard<AM_StateLock> lock(man.stateMutex());
        phase = 1;
        while (phase.load() != 2)
            std::this_thread::yield();
    });
    while (phase.load() != 1)
        std::this_thread::yield();
    man.receiveEvent(AM_EventType::kNote, 0, 60.0f, 127.0f, 5);
    man.processBlock();
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(man.tone->seenCount.load(), 0);
    phase = 2;
    loader.join();
    man.processBlock();
    EXPECT_NE(left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(man.tone->seenCount.load(), 1);
}

// Four channels per bus: every channel gets the 16-sample carry of the stereo road, also where the
// host hands each channel's input buffer as its output (in place).
TEST(AM_AudioManProcessing, MultiChannelPathDelaysEveryChannelBySixteen) {
    for (bool inPlace : {false, true}) {
        TestProductAudioMan man(makePluginId("QXT3"), TestProductAudioMan::Circuit::kEmpty);
        man.getPluginInfo()->channelsPerBus = 4;
        man.init();
        man.setSampleRate(44100.0);
        man.reset();
        AM_RenderContext &context = *man.getRenderContext();
        std::vector<std::vector<float>> output(4);
        int64_t time = 0;
        auto value = [](int c, int64_t t) { return float(c + 1) * Host::input(t); };
        for (int n : {1, 100, 15, 64, 17, 1024, 16, 3, 0, 50, 300, 16, 16, 32}) {
            std::vector<std::vector<float>> in(4, std::vector<float>(size_t(n))),
                out(4, std::vector<float>(size_t(n)));
            for (int c = 0; c < 4; ++c) {
                for (int k = 0; k < n; ++k)
                    in[size_t(c)][size_t(k)] = value(c, time + k);
                context.inputs[c] = in[size_t(c)].data();
                context.outputs[c] = inPlace ? in[size_t(c)].data() : out[size_t(c)].data();
            }
            context.blockLength = n;
            man.processBlock();
            for (int c = 0; c < 4; ++c) {
                const std::vector<float> &written = inPlace ? in[size_t(c)] : out[size_t(c)];
                output[size_t(c)].insert(output[size_t(c)].end(), written.begin(), written.end());
            }
            time += n;
        }
        for (int c = 0; c < 4; ++c)
            for (size_t t = 0; t < output[size_t(c)].size(); ++t)
                ASSERT_EQ(output[size_t(c)][t], t < 16 ? 0.0f : value(c, int64_t(t) - 16))
                    << "channel " << c << " at " << t << (inPlace ? ", in place" : "");
    }
}
