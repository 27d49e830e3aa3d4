// The audio manager under traffic from other threads while an audio thread processes blocks: events
// from several threads, parameter changes by every road (index, published slot, event type 7,
// binary values), state loads, resets and bypass. Run under ThreadSanitizer by `make tsan`; the
// checks are on what arrived, never on timing.
#include "AudioModulesFrame/audioman/AM_AudioMan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// The host's audio thread: host blocks of a length that is not a multiple of 16 (so the carry is
// always in play) until stopped, then a few more so every queued change and event has landed.
class AudioThread {
  public:
    explicit AudioThread(AM_AudioMan &ioMan, int inLength = 100)
        : myMan(ioMan), myLeft(size_t(inLength)), myRight(size_t(inLength)), myLength(inLength) {
        myThread = std::thread([this] { run(); });
    }
    ~AudioThread() { stop(); }

    void stop() {
        myStop.store(true, std::memory_order_release);
        if (myThread.joinable())
            myThread.join();
    }
    // Blocks rendered so far; other threads wait on it instead of on the clock.
    int64_t blocks() const { return myBlocks.load(std::memory_order_acquire); }
    void waitForBlocks(int64_t inCount) const {
        const int64_t until = blocks() + inCount;
        while (blocks() < until)
            std::this_thread::yield();
    }
    bool allOutputFinite() const { return myFinite.load(std::memory_order_acquire); }

  private:
    void block() {
        AM_RenderContext &context = *myMan.getRenderContext();
        context.blockLength = myLength;
        context.outputs[0] = myLeft.data();
        context.outputs[1] = myRight.data();
        context.inputs[0] = context.inputs[1] = nullptr;
        myMan.processBlock();
        for (int i = 0; i < myLength; ++i)
            if (!std::isfinite(myLeft[size_t(i)]) || !std::isfinite(myRight[size_t(i)]))
                myFinite.store(false, std::memory_order_release);
        myBlocks.fetch_add(1, std::memory_order_acq_rel);
    }
    void run() {
        while (!myStop.load(std::memory_order_acquire))
            block();
        // Events may sit up to three blocks ahead; parameter changes land at the next block.
        for (int i = 0; i < 4; ++i)
            block();
    }

    AM_AudioMan &myMan;
    std::vector<float> myLeft, myRight;
    int myLength;
    std::atomic<bool> myStop{false};
    std::atomic<int64_t> myBlocks{0};
    std::atomic<bool> myFinite{true};
    std::thread myThread;
};

void prepare(TestProductAudioMan &ioMan) {
    ioMan.init();
    ioMan.setSampleRate(44100.0);
    ioMan.reset();
}

} // namespace

// Three threads send controller events with distinct numbers and offsets up to three blocks ahead
// while blocks of 100 samples run: each arrives at the receiving module exactly once.
TEST(AM_AudioManConcurrency, EventsFromSeveralThreadsEachArriveOnce) {
    TestProductAudioMan man;
    prepare(man);
    testproduct::Tone &tone = *man.tone;
    constexpr int kThreads = 3, kPerThread = 1500, kInFlight = 600;
    std::atomic<int> sent{0};
    {
        AudioThread audio(man);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    // Keep well below one block's queue capacity, so nothing is dropped for room.
                    while (sent.load(std::memory_order_acquire) -
                               tone.seenCount.load(std::memory_order_acquire) >
                           kInFlight)
                        std::this_thread::yield();
                    const int id = t * kPerThread + i;
                    sent.fetch_add(1, std::memory_order_acq_rel);
                    man.receiveEvent(AM_EventType::kController, 1, 0.5f, float(id), (id * 37) % 300);
                }
            });
        for (auto &writer : writers)
            writer.join();
        audio.stop();
    }
    const int count = tone.seenCount.load(std::memory_order_acquire);
    ASSERT_EQ(count, kThreads * kPerThread);
    std::vector<int> arrivals(size_t(kThreads * kPerThread), 0);
    for (int i = 0; i < count; ++i) {
        const AM_MidiEvent &event = tone.seen[i].event;
        ASSERT_EQ(event.type, AM_EventType::kController);
        const int id = int(event.value2);
        ASSERT_GE(id, 0);
        ASSERT_LT(id, kThreads * kPerThread);
        ++arrivals[size_t(id)];
    }
    for (int id = 0; id < kThreads * kPerThread; ++id)
        EXPECT_EQ(arrivals[size_t(id)], 1) << "event " << id;
}

// Parameters set from other threads by every road the host and editor use: the last value each
// thread set is the value the module holds once the audio thread has taken the changes.
TEST(AM_AudioManConcurrency, ParameterChangesFromOtherThreadsLandInTheModules) {
    TestProductAudioMan man;
    prepare(man);
    const int toneLevel = man.indexOf("Tone", "Level");
    const int noiseLevel = man.indexOf("Noise", "Level");
    const int freq = man.indexOf("Tone", "Freq");
    const int wave = man.indexOf("Tone", "Wave");
    const int table = man.indexOf("Tone", "Table");
    ASSERT_GE(toneLevel, 0);
    ASSERT_GE(noiseLevel, 0);
    ASSERT_GE(freq, 0);
    ASSERT_GE(wave, 0);
    ASSERT_GE(table, 0);
    const int freqPublished = man.getPublishedID(freq);
    ASSERT_GE(freqPublished, 0);
    constexpr int kSteps = 400;
    std::atomic<bool> readerStop{false};
    {
        AudioThread audio(man);
        std::thread host([&] { // the host's parameter calls, by published slot
            for (int i = 1; i <= kSteps; ++i)
                man.setParameter(freqPublished, 100.0f + float(i), true);
        });
        std::thread editor([&] { // the editor, by index, and its binary table writes
            uint8_t bytes[16];
            for (int i = 1; i <= kSteps; ++i) {
                man.setParameter(toneLevel, float(i % 100) + 0.5f, false);
                man.setParameter(wave, float(i % 2), false);
                std::memset(bytes, i & 0xFF, sizeof bytes);
                man.setParameterValueComplex(table, bytes, sizeof bytes);
            }
        });
        std::thread midi([&] { // parameter events from the MIDI side
            for (int i = 1; i <= kSteps; ++i)
                man.receiveEvent(AM_EventType::kParameter, noiseLevel, float(i % 50), 0.0f, 0);
        });
        std::thread reader([&] { // an editor repainting reads while all this goes on
            float sum = 0.0f;
            while (!readerStop.load(std::memory_order_acquire))
                sum += man.getParameter(toneLevel, false) + man.getParameter(freqPublished, true);
            EXPECT_TRUE(std::isfinite(sum));
        });
        host.join();
        editor.join();
        midi.join();
        readerStop.store(true, std::memory_order_release);
        reader.join();
        audio.stop();
        EXPECT_TRUE(audio.allOutputFinite());
    }
    EXPECT_FLOAT_EQ(man.getParameter(freq, false), 100.0f + kSteps);
    EXPECT_FLOAT_EQ(man.getParameter(toneLevel, false), float(kSteps % 100) + 0.5f);
    EXPECT_FLOAT_EQ(man.getParameter(wave, false), float(kSteps % 2));
    EXPECT_FLOAT_EQ(man.getParameter(noiseLevel, false), float(kSteps % 50));
    // What the process functions read: the modules' own data.
    const auto *data = static_cast<const testproduct::Tone::Data *>(man.tone->getData());
    EXPECT_FLOAT_EQ(data->freq, 100.0f + kSteps);
    EXPECT_FLOAT_EQ(data->level, float(kSteps % 100) + 0.5f);
    EXPECT_EQ(data->wave, kSteps % 2);
    for (uint8_t byte : data->table)
        EXPECT_EQ(byte, kSteps & 0xFF);
    EXPECT_FLOAT_EQ(*static_cast<const float *>(man.noise->getData()), float(kSteps % 50));
}

// A value set while audio runs reads back as set, and the last of many sets is the one that stays:
// while the audio thread takes a queued change, a reader must never see the value from before it
// (a writer that compared against that stale value dropped its own change).
TEST(AM_AudioManConcurrency, ASetValueReadsBackWhileTheAudioThreadTakesIt) {
    TestProductAudioMan man;
    prepare(man);
    const int wave = man.indexOf("Tone", "Wave");
    ASSERT_GE(wave, 0);
    constexpr int kSets = 20000;
    int staleReads = 0;
    {
        AudioThread audio(man, 16);
        for (int i = 1; i <= kSets; ++i) {
            const float value = float(i % 2);
            man.setParameter(wave, value, false);
            for (int read = 0; read < 4; ++read)
                staleReads += man.getParameter(wave, false) != value;
        }
        audio.stop();
    }
    EXPECT_EQ(staleReads, 0);
    EXPECT_FLOAT_EQ(man.getParameter(wave, false), float(kSets % 2));
    EXPECT_EQ(static_cast<const testproduct::Tone::Data *>(man.tone->getData())->wave, kSets % 2);
}

namespace {

struct ToneSettings {
    float level, freq;
    int32_t wave;
    uint8_t tableByte;
};

void applySettings(TestProductAudioMan &ioMan, const ToneSettings &inSettings) {
    ioMan.setParameter(ioMan.indexOf("Tone", "Level"), inSettings.level, false);
    ioMan.setParameter(ioMan.indexOf("Tone", "Freq"), inSettings.freq, false);
    ioMan.setParameter(ioMan.indexOf("Tone", "Wave"), float(inSettings.wave), false);
    uint8_t bytes[16];
    std::memset(bytes, inSettings.tableByte, sizeof bytes);
    ioMan.setParameterValueComplex(ioMan.indexOf("Tone", "Table"), bytes, sizeof bytes);
}

std::string stateOf(TestProductAudioMan &ioMan) {
    int size = 0;
    const char *text = ioMan.getState(&size, nullptr);
    return text && size > 0 ? std::string(text, size_t(size)) : std::string();
}

void expectToneHolds(TestProductAudioMan &ioMan, const ToneSettings &inSettings) {
    EXPECT_FLOAT_EQ(ioMan.getParameter(ioMan.indexOf("Tone", "Level"), false), inSettings.level);
    EXPECT_FLOAT_EQ(ioMan.getParameter(ioMan.indexOf("Tone", "Freq"), false), inSettings.freq);
    const auto *data = static_cast<const testproduct::Tone::Data *>(ioMan.tone->getData());
    EXPECT_FLOAT_EQ(data->level, inSettings.level);
    EXPECT_FLOAT_EQ(data->freq, inSettings.freq);
    EXPECT_EQ(data->wave, inSettings.wave);
    for (uint8_t byte : data->table)
        EXPECT_EQ(byte, inSettings.tableByte);
}

} // namespace

// A preset loaded on another thread while blocks process: loads alternate between two saved states
// and the last one holds in full afterwards; events sent during the loads are all delivered once
// (a block that cannot take the state lock is silent but keeps its events).
TEST(AM_AudioManConcurrency, StateLoadsWhileBlocksProcess) {
    TestProductAudioMan man;
    prepare(man);
    const ToneSettings first{10.0f, 300.0f, 1, 7}, second{80.0f, 500.0f, 0, 9};
    applySettings(man, first);
    const std::string firstState = stateOf(man);
    applySettings(man, second);
    const std::string secondState = stateOf(man);
    ASSERT_FALSE(firstState.empty());
    ASSERT_NE(firstState, secondState);

    constexpr int kLoads = 24, kEvents = 800;
    testproduct::Tone &tone = *man.tone;
    const int seenBefore = tone.seenCount.load(std::memory_order_acquire);
    {
        AudioThread audio(man);
        std::thread loader([&] {
            for (int i = kLoads - 1; i >= 0; --i) {
                const std::string &state = i % 2 == 0 ? firstState : secondState;
                man.setState(state.data(), int(state.size()), 0);
                audio.waitForBlocks(1);
            }
        });
        std::thread events([&] {
            for (int id = 0; id < kEvents; ++id) {
                man.receiveEvent(AM_EventType::kController, 2, 0.25f, float(id), id % 200);
                if (id % 50 == 0)
                    audio.waitForBlocks(1);
            }
        });
        loader.join();
        events.join();
        audio.stop();
        EXPECT_TRUE(audio.allOutputFinite());
    }
    expectToneHolds(man, first);
    EXPECT_EQ(stateOf(man), firstState);

    std::vector<int> arrivals(size_t(kEvents), 0);
    const int count = tone.seenCount.load(std::memory_order_acquire);
    for (int i = seenBefore; i < count; ++i)
        if (tone.seen[i].event.type == AM_EventType::kController && tone.seen[i].event.data == 2)
            ++arrivals[size_t(tone.seen[i].event.value2)];
    for (int id = 0; id < kEvents; ++id)
        EXPECT_EQ(arrivals[size_t(id)], 1) << "event " << id;
}

// The host's resume (reset) and bypass calls come from its own threads while blocks process; the
// instance keeps rendering finite output and plays again once bypass is off.
TEST(AM_AudioManConcurrency, ResetAndBypassFromTheHostThread) {
    TestProductAudioMan man;
    prepare(man);
    man.setParameter(man.indexOf("Tone", "Drone"), 1.0f, false);
    {
        AudioThread audio(man);
        std::thread host([&] {
            for (int i = 0; i < 30; ++i) {
                man.setBypass(i % 2 == 0);
                audio.waitForBlocks(1);
                man.reset();
                audio.waitForBlocks(1);
            }
            man.setBypass(false);
        });
        host.join();
        audio.waitForBlocks(8);
        audio.stop();
        EXPECT_TRUE(audio.allOutputFinite());
    }
    EXPECT_FALSE(man.isBypassed());
    // The drone sounds again: one more block on this thread hears it.
    std::vector<float> left(1024), right(1024);
    AM_RenderContext &context = *man.getRenderContext();
    context.blockLength = 1024;
    context.outputs[0] = left.data();
    context.outputs[1] = right.data();
    man.processBlock();
    float peak = 0.0f;
    for (float v : left)
        peak = std::fmax(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

// Meters the audio thread writes (the core's "Swing Light", a module's level meter) are read by
// another thread while blocks process; under ThreadSanitizer a plain write would be reported.
TEST(AM_AudioManConcurrency, MetersAreReadWhileBlocksWriteThem) {
    TestProductAudioMan man;
    prepare(man);
    man.setParameter(man.indexOf("Tone", "Drone"), 1.0f, false);
    const int swingLight = man.indexOf("PCore", "SLite");
    const int peak = man.indexOf("Tone", "Peak");
    ASSERT_GE(swingLight, 0);
    ASSERT_GE(peak, 0);
    {
        AudioThread audio(man);
        float seen = 0.0f;
        for (int i = 0; i < 2000; ++i) {
            const float light = man.getParameter(swingLight, false);
            EXPECT_TRUE(light == 0.0f || light == 1.0f);
            seen = std::fmax(seen, man.getParameter(peak, false));
            if (i % 200 == 0)
                audio.waitForBlocks(1);
        }
        audio.stop();
        EXPECT_GT(seen, 0.0f);
    }
}

// Binary values written on one thread while another saves: every saved state holds one whole
// version of the table, never half of two.
TEST(AM_AudioManConcurrency, SavesWhileABinaryValueIsWrittenHoldWholeVersions) {
    TestProductAudioMan writer;
    prepare(writer);
    const int table = writer.indexOf("Tone", "Table");
    ASSERT_GE(table, 0);
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        uint8_t bytes[16];
        for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
            std::memset(bytes, i & 0xFF, sizeof bytes);
            writer.setParameterValueComplex(table, bytes, sizeof bytes);
        }
    });
    std::vector<std::string> states;
    for (int i = 0; i < 200; ++i)
        states.push_back(stateOf(writer));
    stop.store(true, std::memory_order_release);
    editor.join();

    TestProductAudioMan reader;
    prepare(reader);
    for (const std::string &state : states) {
        reader.setState(state.data(), int(state.size()), 0);
        const auto *data = static_cast<const testproduct::Tone::Data *>(reader.tone->getData());
        for (uint8_t byte : data->table)
            ASSERT_EQ(byte, data->table[0]);
    }
}
