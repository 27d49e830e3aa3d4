// Every edition played the way hosts play it, with the audio thread under the guard: notes and
// chords, sustain, pitch bend, a thousand automation steps, a learned controller, bank selects and
// program changes over a bank of programs in the patches folder, tempo changes, a sample-rate
// change followed by a resume, and states loaded and saved on another thread meanwhile. On the
// audio thread nothing may allocate or release memory, wait for a lock, open a file or log.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_STD.h"
#include "product/Kestrel_AudioMan.h"
#include "support/AudioThreadGuard.h"
#include "support/TempFolder.h"

namespace audiothreadrules {

// Every folder of the file system below one temporary folder.
class Folders : public AM_FilesystemFactory {
  public:
    explicit Folders(const TempFolder &inFolder) : myFolder(inFolder) {}
    AM_String getPatchesFolder(const char *) override { return AM_String(myFolder.makeFolder("patches").c_str()); }
    AM_String getSupportFolder(const char *) override { return AM_String(myFolder.makeFolder("support").c_str()); }
    AM_String getDataFolder(const char *) override { return AM_String(myFolder.makeFolder("data").c_str()); }

  private:
    const TempFolder &myFolder;
};

class Edition : public Kestrel_AudioMan {
  public:
    Edition(PluginId inId, Folders &inFolders) : Kestrel_AudioMan(inId) { createFilesystem(inFolders); }
};

// The automatable values of an edition (plain floats and integers).
std::vector<int> automatable(AM_AudioMan &inMan) {
    std::vector<int> rows;
    for (int i = 0; i < inMan.getNumParameters(false); ++i) {
        const ParamInfo *info = inMan.getParameterInfo(i, false);
        const uint32_t type = info ? paramValueType(*info) : k_complex;
        if (info && (info->flags & ParamFlag::kAutomatable) && (type == k_float || type == k_int))
            rows.push_back(i);
    }
    return rows;
}

struct Step {
    int index;
    float value;
};

// inCount steps over the automatable rows, each a value inside the row's range.
std::vector<Step> automation(AM_AudioMan &inMan, int inCount, uint32_t inSeed) {
    const std::vector<int> rows = automatable(inMan);
    std::vector<Step> steps;
    std::mt19937 random(inSeed);
    for (int k = 0; k < inCount && !rows.empty(); ++k) {
        const int index = rows[random() % rows.size()];
        const ParamInfo &info = *inMan.getParameterInfo(index, false);
        const float t = float(random() % 1001) / 1000.0f;
        steps.push_back({index, info.minValue + (info.maxValue - info.minValue) * t});
    }
    return steps;
}

// The state of a fresh instance after inSteps of automation: a program of the bank.
std::string programText(PluginId inId, Folders &inFolders, uint32_t inSeed) {
    Edition maker(inId, inFolders);
    maker.init();
    for (const Step &step : automation(maker, 40, inSeed))
        maker.setParameter(step.index, step.value, false);
    maker.stopProcessing();
    int size = 0;
    const char *text = maker.getState(&size, nullptr);
    return std::string(text, size_t(size));
}

class AudioThreadRules : public ::testing::TestWithParam<PluginId> {
  protected:
    AudioThreadRules() { AM_SharedPluginData::clearTable(); }
    ~AudioThreadRules() override { AM_SharedPluginData::clearTable(); }

    TempFolder myFolder;
    Folders myFolders{myFolder};
};

constexpr int kBlock = 128;
constexpr int kBlocks = 360;
constexpr int kAutomationSteps = 1000; // three per block

TEST_P(AudioThreadRules, NothingOnTheAudioThreadWaitsAllocatesOrWrites) {
    const PluginId id = GetParam();
    ASSERT_TRUE(rtguard::seesAllocations());
    // A bank of programs: three in bank 0, two in the folder that is bank 1.
    std::vector<std::string> programs;
    for (uint32_t seed = 1; seed <= 5; ++seed)
        programs.push_back(programText(id, myFolders, seed));
    AM_SharedPluginData::clearTable(); // the guarded instance is the first of its id: it scans
    for (int p = 0; p < 3; ++p)
        myFolder.write("patches/MIDI Programs/p" + std::to_string(p) + ".kpr", programs[size_t(p)]);
    for (int p = 0; p < 2; ++p)
        myFolder.write("patches/MIDI Programs/Bank/q" + std::to_string(p) + ".kpr", programs[size_t(3 + p)]);

    Edition man(id, myFolders);
    man.init();
    man.setSampleRate(48000.0);
    man.reset();
    const std::vector<Step> steps = automation(man, kAutomationSteps, 7);
    ASSERT_EQ(int(steps.size()), kAutomationSteps);
    const int learned = steps[0].index;
    man.startMIDILearn(learned); // the editor arms learning; the first controller 20 takes it

    std::vector<float> in(kBlock, 0.0f), left(kBlock), right(kBlock);
    AM_RenderContext &context = *man.getRenderContext();

    std::atomic<bool> audioDone{false};
    std::atomic<int> loads{0};
    std::atomic<bool> loading{false};
    rtguard::Session session;
    // The host's other thread: state loads and saves while the audio runs.
    std::thread loader([&] {
        for (int k = 0; !audioDone.load(); ++k) {
            loading.store(true);
            const std::string &text = programs[size_t(k) % programs.size()];
            man.setState(text.data(), int(text.size()), 0);
            std::string saved;
            man.copyState(saved, nullptr);
            loads.fetch_add(1);
            std::this_thread::yield();
        }
    });

    std::thread audio([&] {
        // The blocks start once the first load has: on a busy machine the loader could otherwise
        // start only after the last block and no load would overlap the audio.
        while (!loading.load())
            std::this_thread::yield();
        size_t step = 0;
        for (int b = 0; b < kBlocks; ++b) {
            if (b == kBlocks / 2) {
                // The host suspends, changes the rate and resumes (its own thread, unguarded).
                man.stopProcessing();
                man.setSampleRate(96000.0);
                man.reset();
            }
            rtguard::AudioThreadScope audioThread;
            man.markAudioThread(); // as the plug-in entries do first in each audio callback
            const int32_t offset = (b * 37) % kBlock;
            // Notes and chords, sustain and pitch bend.
            if (b % 24 == 0)
                for (int key : {60, 64, 67})
                    man.receiveEvent(AM_EventType::kNote, 0, float(key + b % 5), 100.0f, offset);
            if (b % 24 == 12)
                for (int key : {60, 64, 67})
                    man.receiveEvent(AM_EventType::kNote, 0, float(key + b % 5), 0.0f, offset);
            if (b % 48 == 6)
                man.processMidiController(0, 64, 127, offset);
            if (b % 48 == 30)
                man.processMidiController(0, 64, 0, offset);
            man.receiveEvent(AM_EventType::kPitchBend, 0, float((b % 17) - 8) / 8.0f, 0.0f, offset);
            // A learned controller (the first one arrives while learning is armed).
            man.processMidiController(0, 20, uint8_t(b % 128), offset);
            // Bank select and program changes.
            if (b % 40 == 20) {
                man.processMidiController(0, 0, uint8_t((b / 40) % 2), 0);
                char name[64];
                man.programChange((b / 40) % 3, name, sizeof name);
            }
            // Automation: as a VST 3 host reads it before the block, and as a VST 2.4 host sets it.
            {
                AM_HostParameters::HostInputScope hostInput(man.getHostParameters());
                for (int k = 0; k < 2 && step < steps.size(); ++k, ++step)
                    man.setParameter(steps[step].index, steps[step].value, false);
            }
            if (step < steps.size()) {
                man.setParameter(steps[step].index, steps[step].value, false);
                ++step;
            }
            // Tempo changes.
            context.tempo = 90.0 + double((b / 30) % 4) * 25.0;
            context.blockLength = kBlock;
            context.inputs[0] = context.inputs[1] = in.data();
            context.outputs[0] = left.data();
            context.outputs[1] = right.data();
            man.processBlock();
        }
        audioDone.store(true);
    });
    audio.join();
    loader.join();
    const rtguard::Counts counts = session.take();
    EXPECT_TRUE(counts.clean()) << counts.describe();
    EXPECT_GT(loads.load(), 0);
    man.stopProcessing();
}

INSTANTIATE_TEST_SUITE_P(Editions, AudioThreadRules,
                         ::testing::Values(AM_Edition::kKestrel2, AM_Edition::kPipit, AM_Edition::kKestrelVX,
                                           AM_Edition::kKestrelize, AM_Edition::kKRev),
                         [](const ::testing::TestParamInfo<PluginId> &inInfo) {
                             const PluginId id = inInfo.param;
                             std::string name;
                             for (int shift = 24; shift >= 0; shift -= 8)
                                 name += char((id >> shift) & 0xFF);
                             return name;
                         });

} // namespace audiothreadrules
