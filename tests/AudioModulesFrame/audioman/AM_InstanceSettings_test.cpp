#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/midi/AM_MidiControllerMap.h"
#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/params/CustomParamTable.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestProductAudioMan.h"

using testproduct::TestProductAudioMan;

namespace {

// Every native folder of the file system below one temporary folder.
class TempFactory : public AM_FilesystemFactory {
  public:
    explicit TempFactory(const TempFolder &inFolder) : myFolder(inFolder) {}
    AM_String getPatchesFolder(const char *) override {
        return AM_String(myFolder.makeFolder("patches").c_str());
    }
    AM_String getSupportFolder(const char *) override {
        return AM_String(myFolder.makeFolder("support").c_str());
    }
    AM_String getDataFolder(const char *) override { return AM_String(myFolder.makeFolder("data").c_str()); }

  private:
    const TempFolder &myFolder;
};

class SettingsInstance : public TestProductAudioMan {
  public:
    explicit SettingsInstance(TempFactory &inFactory) { createFilesystem(inFactory); }
    // Runs inWork while holding the instance's state lock, as a save or load on this thread does.
    template <class Work> void runUnderStateLock(Work inWork) {
        std::lock_guard<AM_StateLock> lock(myStateMutex);
        inWork();
    }
};

class AudioManSettingsTest : public ::testing::Test {
  protected:
    AudioManSettingsTest() { AM_SharedPluginData::clearTable(); }
    ~AudioManSettingsTest() override { AM_SharedPluginData::clearTable(); }

    // A preset text of the test product with the tone's level at inLevel.
    std::string presetWithLevel(float inLevel) {
        std::string preset;
        {
            SettingsInstance maker(myFactory);
            maker.init();
            maker.setParameter(maker.indexOf("Tone", "Level"), inLevel, false);
            maker.stopProcessing();
            int size = 0;
            const char *text = maker.getState(&size, nullptr);
            preset.assign(text, size_t(size));
        }
        AM_SharedPluginData::clearTable(); // the next instance is a first one again
        return preset;
    }

    float level(TestProductAudioMan &inMan) {
        return inMan.getParameter(inMan.indexOf("Tone", "Level"), false);
    }

    TempFolder myFolder;
    TempFactory myFactory{myFolder};
};

TEST_F(AudioManSettingsTest, FirstInstanceScansProgramsAndChangesProgramsPerBank) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/Bank/b.kpr", presetWithLevel(90.0f));
    SettingsInstance man(myFactory);
    man.init();
    EXPECT_FLOAT_EQ(level(man), 50.0f); // the scan put the sound back

    char name[64] = {};
    ASSERT_TRUE(man.programChange(0, name, sizeof name));
    EXPECT_STREQ(name, "0:0 a.kpr");
    EXPECT_FLOAT_EQ(level(man), 10.0f);
    EXPECT_FLOAT_EQ(*man.getMidiActivityAddress(), 1.0f);

    man.getInstanceSettings().setMidiBank(1); // what bank select does
    ASSERT_TRUE(man.programChange(0, name, sizeof name));
    EXPECT_STREQ(name, "1:0 b.kpr");
    EXPECT_FLOAT_EQ(level(man), 90.0f);
    EXPECT_FALSE(man.programChange(1, name, sizeof name));
}

TEST_F(AudioManSettingsTest, RescanLeavesTheStateTextUnchanged) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    SettingsInstance man(myFactory);
    man.init();
    man.setParameter(man.indexOf("Tone", "Level"), 77.0f, false);
    man.stopProcessing();
    int size = 0;
    const char *text = man.getState(&size, nullptr);
    const std::string before(text, size_t(size));
    man.scanMidiPrograms();
    text = man.getState(&size, nullptr);
    EXPECT_EQ(std::string(text, size_t(size)), before);
}

TEST_F(AudioManSettingsTest, PublishedFileReordersTheHostSlotsOncePerId) {
    int firstPublished = -1;
    {
        TestProductAudioMan plain; // without files: the default published order
        plain.init();
        firstPublished = plain.getInternalIDFromPublished(0);
    }
    AM_SharedPluginData::clearTable();
    myFolder.write("support/com.t-ka.Kestrel2.publicparams.txt", "0:Tone:Freq:\"Pitch\"\n");
    SettingsInstance first(myFactory);
    first.init();
    const int freq = first.indexOf("Tone", "Freq");
    const int level = first.indexOf("Tone", "Level");
    EXPECT_EQ(first.getInternalIDFromPublished(0), freq);
    EXPECT_EQ(first.getInternalIDFromPublished(1), firstPublished);
    EXPECT_STREQ(first.getParameterInfo(0, true)->longName, "Pitch");
    // Parameters the file does not name keep their whole long names.
    EXPECT_STREQ(first.getParameterInfo(level, false)->longName, "Level");

    // A later instance of the id reuses the table; the file is not read again.
    myFolder.write("support/com.t-ka.Kestrel2.publicparams.txt", "0:Tone:Level:\"Other\"\n");
    SettingsInstance second(myFactory);
    second.init();
    EXPECT_EQ(second.getInstanceSettings().getPublishedTable(),
              first.getInstanceSettings().getPublishedTable());
    EXPECT_EQ(second.getInternalIDFromPublished(0), freq);
}

TEST_F(AudioManSettingsTest, UserDefaultPresetOverridesTheBuiltInOne) {
    myFolder.write("patches/default.kpr", presetWithLevel(33.0f));
    SettingsInstance man(myFactory);
    man.init();
    EXPECT_FLOAT_EQ(level(man), 33.0f);
    EXPECT_FALSE(man.getParaMan()->getAcceptOptions());
}

TEST_F(AudioManSettingsTest, SaveSettingsWritesTheBankCacheWhole) {
    myFolder.write("patches/MIDI Programs/Pads/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/Midi.Bank.Cache.txt", "previous");
    SettingsInstance man(myFactory);
    man.init();
    LogCapture log;
    man.saveSettings();
    EXPECT_TRUE(log.contains("WRITING midiBankCache"));
    EXPECT_EQ(
        myFolder.read("patches/MIDI Programs/Midi.Bank.Cache.txt"),
        "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\nBank 0: Pads (1)\n");
    EXPECT_FALSE(std::filesystem::exists(myFolder.path() / "patches/MIDI Programs/Midi.Bank.Cache.txt.tmp"));
}

TEST_F(AudioManSettingsTest, ProgramFileAppliesItsChunk) {
    const std::string chunk = presetWithLevel(64.0f);
    std::string bytes = "CcnK";
    auto put = [&](uint32_t inValue) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += char((inValue >> shift) & 0xFF);
    };
    put(uint32_t(52 + chunk.size()));
    bytes += "FPCh";
    put(1);
    put(0x51585432);
    put(1);
    put(0);
    bytes += std::string(28, '\0');
    put(uint32_t(chunk.size()));
    myFolder.write("patches/level.fxp", bytes + chunk);

    SettingsInstance man(myFactory);
    man.init();
    EXPECT_TRUE(man.loadPresetFile(AM_FilePath("/patches/level.fxp")));
    EXPECT_FLOAT_EQ(level(man), 64.0f);
}

TEST_F(AudioManSettingsTest, WithoutAFileSystemTheInstanceStartsWithDefaults) {
    TestProductAudioMan man;
    LogCapture log;
    man.init();
    EXPECT_TRUE(log.contains("no file system"));
    char name[64] = {};
    EXPECT_FALSE(man.programChange(0, name, sizeof name));
    EXPECT_THROW(man.scanMidiPrograms(), std::exception);
}

TEST_F(AudioManSettingsTest, BankSelectThenProgramChangeAppliesThatBanksProgram) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/One/a.kpr", presetWithLevel(20.0f));
    myFolder.write("patches/MIDI Programs/Two/a.kpr", presetWithLevel(30.0f));
    SettingsInstance man(myFactory);
    man.init();
    man.processMidiController(0, 0, 2, 0); // bank select 2
    char name[64] = {};
    ASSERT_TRUE(man.programChange(0, name, sizeof name));
    EXPECT_STREQ(name, "2:0 a.kpr");
    EXPECT_FLOAT_EQ(level(man), 30.0f);
}

TEST_F(AudioManSettingsTest, LearnedAssignmentIsSavedWholeOffTheAudioThread) {
    SettingsInstance man(myFactory);
    man.init();
    man.setParameter(man.findParameter("PCore", "MidiL")->id, float(AM_MidiMode::kNormal), false);
    man.setParameter(man.findParameter("PCore", "MidiT")->id, float(AM_MidiType::kContinuous7bit), false);
    man.startMIDILearn(man.indexOf("Tone", "Level"));
    man.processMidiController(0, 7, 64, 0); // learning completes on the audio thread: no file yet
    EXPECT_FALSE(std::filesystem::exists(myFolder.path() / "support/com.t-ka.Kestrel2.midiassign.txt"));

    LogCapture log;
    EXPECT_TRUE(man.getInstanceSettings().saveSettingsIfRequested());
    EXPECT_TRUE(log.contains("WRITING midiAssignFile"));
    EXPECT_TRUE(log.contains("WRITING midiBankCache"));
    const std::string map = myFolder.read("support/com.t-ka.Kestrel2.midiassign.txt");
    EXPECT_EQ(map.rfind("// Global MidiCC Map\n\n\n", 0), 0u);
    EXPECT_GT(map.size(), std::strlen("// Global MidiCC Map\n\n\n"));
    EXPECT_FALSE(std::filesystem::exists(myFolder.path() / "support/com.t-ka.Kestrel2.midiassign.txt.tmp"));
}

// A scan loads every preset of the bank (getState, setState and binary values included) under
// the settings and state locks while learning has asked for a settings save: nothing is saved
// beneath them, so the scan never waits for the settings lock it holds, and the next call that
// holds neither writes the file.
TEST_F(AudioManSettingsTest, AScanWhileASaveIsAskedForSavesNothingUnderItsLocks) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/Bank/b.kpr", presetWithLevel(90.0f));
    SettingsInstance man(myFactory);
    man.init();
    man.setParameter(man.findParameter("PCore", "MidiL")->id, float(AM_MidiMode::kNormal), false);
    man.setParameter(man.findParameter("PCore", "MidiT")->id, float(AM_MidiType::kContinuous7bit), false);
    man.startMIDILearn(man.indexOf("Tone", "Level"));
    man.processMidiController(0, 7, 64, 0);
    ASSERT_TRUE(man.getMidiLearn().isSaveRequested());
    auto scan = std::async(std::launch::async, [&] { man.scanMidiPrograms(); });
    // A hang guard, not a measure: the scan used to wait for its own settings lock for good.
    ASSERT_EQ(scan.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    scan.get();
    const std::filesystem::path map = myFolder.path() / "support/com.t-ka.Kestrel2.midiassign.txt";
    EXPECT_TRUE(man.getMidiLearn().isSaveRequested());
    EXPECT_FALSE(std::filesystem::exists(map));
    EXPECT_TRUE(man.getInstanceSettings().saveSettingsIfRequested());
    EXPECT_TRUE(std::filesystem::exists(map));
    char name[64] = {};
    EXPECT_TRUE(man.programChange(0, name, sizeof name));
    EXPECT_FLOAT_EQ(level(man), 10.0f);
}

} // namespace

namespace {

// Fails the test program when the counters stop moving for several seconds: a guard against a
// hang, not a measure of speed.
class Watchdog {
  public:
    explicit Watchdog(std::vector<std::atomic<int64_t> *> inCounters) : myCounters(std::move(inCounters)) {
        myThread = std::thread([this] { run(); });
    }
    ~Watchdog() {
        myStop.store(true);
        myThread.join();
    }

  private:
    int64_t total() const {
        int64_t sum = 0;
        for (auto *counter : myCounters)
            sum += counter->load();
        return sum;
    }
    void run() {
        int64_t last = -1;
        int idle = 0;
        while (!myStop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int64_t now = total();
            idle = now == last ? idle + 1 : 0;
            last = now;
            if (idle >= 80) { // eight seconds without a finished call
                std::fprintf(stderr, "no progress for eight seconds: threads are stuck\n");
                std::abort();
            }
        }
    }
    std::vector<std::atomic<int64_t> *> myCounters;
    std::atomic<bool> myStop{false};
    std::thread myThread;
};

} // namespace

// A host changing programs on one thread (outside the block) while another loads and saves
// states: both keep going, and the last load holds in full.
TEST_F(AudioManSettingsTest, ConcurrentProgramChangesAndStateLoadsBothFinish) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/b.kpr", presetWithLevel(90.0f));
    const std::string loaded = presetWithLevel(33.0f); // before the instance: it clears the table
    SettingsInstance man(myFactory);
    man.init();
    constexpr int kRounds = 300;
    std::atomic<int64_t> changes{0}, loads{0};
    {
        Watchdog watchdog({&changes, &loads});
        std::thread programs([&] {
            char name[64];
            for (int i = 0; i < kRounds; ++i) {
                EXPECT_TRUE(man.programChange(i % 2, name, sizeof name));
                changes.fetch_add(1);
            }
        });
        std::thread states([&] {
            for (int i = 0; i < kRounds; ++i) {
                man.setState(loaded.data(), int(loaded.size()), 0);
                int size = 0;
                EXPECT_NE(man.getState(&size, nullptr), nullptr);
                loads.fetch_add(1);
            }
        });
        programs.join();
        states.join();
    }
    man.setState(loaded.data(), int(loaded.size()), 0);
    EXPECT_FLOAT_EQ(level(man), 33.0f);
}

// Between blocks a host's change waits for the audio thread; a state load that comes after it
// must win, also for a row whose applied value already equals the loaded one.
TEST_F(AudioManSettingsTest, AStateLoadWinsOverAChangeStillQueuedForTheAudioThread) {
    const std::string preset = presetWithLevel(20.0f);
    SettingsInstance man(myFactory);
    man.init();
    man.setSampleRate(44100.0);
    man.setState(preset.data(), int(preset.size()), 0);
    ASSERT_FLOAT_EQ(level(man), 20.0f);
    std::vector<float> left(64), right(64);
    AM_RenderContext &context = *man.getRenderContext();
    context.blockLength = 64;
    context.outputs[0] = left.data();
    context.outputs[1] = right.data();
    context.inputs[0] = context.inputs[1] = nullptr;
    man.processBlock(); // audio runs: from now on changes queue
    man.setParameter(man.indexOf("Tone", "Level"), 70.0f, false);
    ASSERT_FLOAT_EQ(level(man), 70.0f);
    man.setState(preset.data(), int(preset.size()), 0);
    EXPECT_FLOAT_EQ(level(man), 20.0f);
    man.processBlock();
    EXPECT_FLOAT_EQ(level(man), 20.0f);
    int size = 0;
    const char *text = man.getState(&size, nullptr);
    EXPECT_EQ(std::string(text, size_t(size)), preset);
}

// A program change on the audio thread while another thread holds the state lock does not wait:
// the program is handed to the instance's program loader, which applies it once the lock is free.
TEST_F(AudioManSettingsTest, ConcurrentAudioThreadProgramChangeWaitsForNoLock) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    SettingsInstance man(myFactory);
    man.init();
    man.setSampleRate(44100.0);
    std::vector<float> left(64), right(64);
    AM_RenderContext &context = *man.getRenderContext();
    auto block = [&] {
        context.blockLength = 64;
        context.outputs[0] = left.data();
        context.outputs[1] = right.data();
        context.inputs[0] = context.inputs[1] = nullptr;
        man.processBlock();
    };
    std::atomic<int> step{0};
    std::atomic<bool> kept{false};
    std::thread audio([&] { // the instance's audio thread: the one that runs processBlock
        block();
        while (step.load() != 1)
            std::this_thread::yield();
        char name[64] = {};
        kept.store(man.programChange(0, name, sizeof name)); // would hang if it waited for the lock
        step.store(2);
        while (step.load() != 3)
            std::this_thread::yield();
        block();
    });
    std::thread holder([&] { // a save in progress on another thread holds the state lock
        man.runUnderStateLock([&] {
            step.store(1);
            while (step.load() != 2)
                std::this_thread::yield();
        });
        step.store(3);
    });
    holder.join();
    audio.join();
    man.getInstanceSettings().waitForProgramChanges();
    EXPECT_TRUE(kept.load());
    EXPECT_FLOAT_EQ(level(man), 10.0f);
}

// Four threads load and save states, change programs, write binary values, set parameters and
// read meters while a fifth runs blocks, for a bounded number of rounds (and at most forty seconds
// of wall time, so a slow sanitizer run stays short). Nothing hangs, the output stays finite, and
// the last load holds in full afterwards.
TEST_F(AudioManSettingsTest, ConcurrentStressOfEveryStateRoad) {
    myFolder.write("patches/MIDI Programs/a.kpr", presetWithLevel(10.0f));
    myFolder.write("patches/MIDI Programs/b.kpr", presetWithLevel(90.0f));
    const std::string first = presetWithLevel(20.0f), second = presetWithLevel(70.0f);
    SettingsInstance man(myFactory);
    man.init();
    man.setSampleRate(44100.0);
    man.reset();
    const int table = man.indexOf("Tone", "Table"), freq = man.indexOf("Tone", "Freq");
    const int peak = man.indexOf("Tone", "Peak"), light = man.indexOf("PCore", "SLite");
    ASSERT_GE(table, 0);
    ASSERT_GE(freq, 0);
    ASSERT_GE(peak, 0);
    ASSERT_GE(light, 0);
    man.setParameter(man.indexOf("Tone", "Drone"), 1.0f, false);

    constexpr int kRounds = 400;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    auto goOn = [&](int inRound) { return inRound < kRounds && std::chrono::steady_clock::now() < until; };
    std::atomic<int64_t> loads{0}, changes{0}, writes{0}, sets{0}, blocks{0};
    std::atomic<bool> stopAudio{false}, finite{true};
    {
        Watchdog watchdog({&loads, &changes, &writes, &sets, &blocks});
        std::thread audio([&] {
            std::vector<float> left(100), right(100);
            AM_RenderContext &context = *man.getRenderContext();
            while (!stopAudio.load()) {
                context.blockLength = 100;
                context.outputs[0] = left.data();
                context.outputs[1] = right.data();
                context.inputs[0] = context.inputs[1] = nullptr;
                man.processBlock();
                for (float v : left)
                    if (!std::isfinite(v))
                        finite.store(false);
                blocks.fetch_add(1);
            }
        });
        std::vector<std::thread> workers;
        workers.emplace_back([&] {
            for (int i = 0; goOn(i); ++i) {
                const std::string &state = i % 2 ? first : second;
                man.setState(state.data(), int(state.size()), 0);
                int size = 0;
                const char *saved = man.getState(&size, nullptr);
                EXPECT_TRUE(saved && size > 0);
                loads.fetch_add(1);
            }
        });
        workers.emplace_back([&] {
            char name[64];
            for (int i = 0; goOn(i); ++i) {
                man.programChange(i % 2, name, sizeof name);
                changes.fetch_add(1);
            }
        });
        workers.emplace_back([&] {
            uint8_t bytes[16];
            for (int i = 0; goOn(i); ++i) {
                std::memset(bytes, i & 0xFF, sizeof bytes);
                man.setParameterValueComplex(table, bytes, sizeof bytes);
                writes.fetch_add(1);
            }
        });
        workers.emplace_back([&] {
            float sum = 0.0f;
            for (int i = 0; goOn(i); ++i) {
                man.setParameter(freq, 100.0f + float(i % 500), false);
                sum += man.getParameter(peak, false) + man.getParameter(light, false);
                sets.fetch_add(1);
            }
            EXPECT_TRUE(std::isfinite(sum));
        });
        for (auto &worker : workers)
            worker.join();
        stopAudio.store(true);
        audio.join();
    }
    EXPECT_TRUE(finite.load());
    man.setState(first.data(), int(first.size()), 0);
    EXPECT_FLOAT_EQ(level(man), 20.0f);
    int size = 0;
    const char *text = man.getState(&size, nullptr);
    EXPECT_EQ(std::string(text, size_t(size)), first);
}
