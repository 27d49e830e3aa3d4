// Every edition's built plug-in file, loaded as a host loads it and played the way hosts play it,
// with the audio thread under the guard. Through the VST 2.4 entry: automation by setParameter,
// notes and chords, sustain, pitch bend, a controller, bank selects and MIDI program changes over a
// bank of programs, tempo changes, a sample-rate change followed by a resume. Through the VST 3
// processor: the same as parameter changes and events inside process, the program-change
// parameter among them. Meanwhile another thread loads and saves states (setChunk, getChunk and
// effSetProgram; setState and getState). On the audio thread nothing may allocate or release
// memory, wait for a lock, open or write a file, or log.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AM_VST3/abi/Vst3Object.h"
#include "host/Vst3Module.h"
#include "host/VstHost.h"
#include "platform/KnownFolders.h"
#include "support/AudioThreadGuard.h"
#include "support/TempFolder.h"
#include "support/Vst3BundleProcessor.h"

namespace entryaudiothreadrules {

namespace {

constexpr int32_t kBlock = 128;
constexpr int kBlocks = 360;
constexpr int kAutomationSteps = 1000; // about three per block

std::string builtFile(const std::string &inRelative) {
    return std::string(KESTREL_PLUGIN_DIR) + "/" + inRelative;
}

// A copy of a built plug-in file in a folder of its own, with the product's program-files and
// desktop folders beside it for the copy's life. The loader hands back a file it has loaded
// already, so only a copy starts fresh in this process: the MIDI program bank it scans comes from
// this folder, and its log (the guard's sink sits in this program's log, not the library's) goes
// into the desktop log file it finds at its first entry, where the guard sees it write.
class FreshLibrary {
  public:
    explicit FreshLibrary(const std::string &inRelative) : myRelative(inRelative) {
        myFolder.write("Desktop/Kestrel2.log", "");
        const std::filesystem::path target = myFolder.path() / inRelative;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(builtFile(inRelative), target);
    }
    std::string path() const { return myFolder.file(myRelative); }
    std::string file(const std::string &inRelative) const { return myFolder.file(inRelative); }
    // Where an instance without a data folder beside its library keeps its MIDI programs.
    std::string writeProgram(const std::string &inProduct, const std::string &inFile,
                             const std::string &inText) {
        return myFolder.write("ProgramFiles/t-ka/Presets/" + inProduct + "/MIDI Programs/" + inFile, inText);
    }

  private:
    TempFolder myFolder;
    std::string myRelative;
    ScopedEnv myProgramFiles{AM_Platform::specialFolderVariable(AM_Platform::kFolderProgramFiles),
                             myFolder.makeFolder("ProgramFiles")};
    ScopedEnv myDesktop{AM_Platform::specialFolderVariable(AM_Platform::kFolderDesktop),
                        myFolder.makeFolder("Desktop")};
};

// Programs of an edition as an instance of its built file saves them after rounds of automation,
// and how many parameters the edition publishes.
struct Bank {
    std::vector<std::string> programs;
    int32_t published = 0;
};

Bank makeBank(const char *inFile, int inCount) {
    Bank bank;
    std::string error;
    auto maker = vsthost::Plugin::load(builtFile(std::string(inFile) + ".so"), &error);
    EXPECT_NE(maker, nullptr) << error;
    if (!maker)
        return bank;
    bank.published = maker->numParams();
    std::mt19937 random{uint32_t(inCount)};
    for (int p = 0; p < inCount && bank.published > 0; ++p) {
        for (int k = 0; k < 40; ++k)
            maker->setParameter(int32_t(random() % uint32_t(bank.published)),
                                float(random() % 1001) / 1000.0f);
        const std::vector<char> chunk = maker->getChunk(true);
        bank.programs.emplace_back(chunk.begin(), chunk.end());
    }
    return bank;
}

struct Step {
    int32_t index;
    float value; // normalised
};

std::vector<Step> automation(int32_t inPublished, int inCount, uint32_t inSeed) {
    std::vector<Step> steps;
    std::mt19937 random(inSeed);
    for (int k = 0; k < inCount && inPublished > 0; ++k)
        steps.push_back({int32_t(random() % uint32_t(inPublished)), float(random() % 1001) / 1000.0f});
    return steps;
}

// Stereo buffers that live as long as the run: the audio thread only hands out their pointers.
struct StereoBlock {
    std::vector<float> channels[4] = {std::vector<float>(kBlock, 0.0f), std::vector<float>(kBlock, 0.0f),
                                      std::vector<float>(kBlock), std::vector<float>(kBlock)};
    float *inputs[2] = {channels[0].data(), channels[1].data()};
    float *outputs[2] = {channels[2].data(), channels[3].data()};
    uint32_t noise = 1;
    // A test signal for the effects, quiet in every third stretch of 16 blocks.
    void fillInput(int inBlock) {
        for (int c = 0; c < 2; ++c)
            for (float &s : channels[c]) {
                noise = noise * 1664525u + 1013904223u;
                s = (inBlock / 16) % 3 == 2 ? 0.0f : float(int32_t(noise)) * 1.0e-10f;
            }
    }
};

// What the host sends in each block, the same through both entries.
struct BlockPlan {
    int32_t offset; // of the block's notes and controllers
    bool chordOn;   // a chord on chordRoot
    bool chordOff;
    int32_t chordRoot;
    bool sustainOn;
    bool sustainOff;
    float bend;         // -1 to 1
    uint8_t wheel;      // controller 20
    bool programChange; // bank select, then program change
    int32_t bank;
    int32_t program;
    double tempo;
};

BlockPlan planBlock(int inBlock) {
    const int b = inBlock;
    return {.offset = (b * 37) % kBlock,
            .chordOn = b % 24 == 0,
            .chordOff = b % 24 == 12,
            .chordRoot = 60 + b % 5,
            .sustainOn = b % 48 == 6,
            .sustainOff = b % 48 == 30,
            .bend = float((b % 17) - 8) / 8.0f,
            .wheel = uint8_t(b % 128),
            .programChange = b % 40 == 20,
            .bank = (b / 40) % 2,
            .program = (b / 40) % 3,
            .tempo = 90.0 + double((b / 30) % 4) * 25.0};
}

// --- VST 2.4 ------------------------------------------------------------------------------------

// One block's MIDI in storage of its own, as a host's audio thread hands it over.
class MidiBlock {
  public:
    void clear() { myCount = 0; }
    void add(int32_t inDelta, uint8_t inStatus, uint8_t inData1, uint8_t inData2) {
        if (myCount == kCapacity)
            return;
        vst2::VstMidiEvent &event = myEvents[size_t(myCount)];
        event = {};
        event.type = vst2::EventType::kMidi;
        event.byteSize = sizeof event;
        event.deltaFrames = inDelta;
        event.midiData[0] = char(inStatus);
        event.midiData[1] = char(inData1);
        event.midiData[2] = char(inData2);
        ++myCount;
    }
    int32_t count() const { return myCount; }
    // The list: a count, a reserved word, then as many pointers as events.
    vst2::VstEvents *list() {
        auto *list = reinterpret_cast<vst2::VstEvents *>(myList.data());
        list->numEvents = myCount;
        auto **pointers =
            reinterpret_cast<vst2::VstEvent **>(myList.data() + offsetof(vst2::VstEvents, events));
        for (int32_t k = 0; k < myCount; ++k)
            pointers[k] = reinterpret_cast<vst2::VstEvent *>(&myEvents[size_t(k)]);
        return list;
    }

  private:
    static constexpr int32_t kCapacity = 16;
    std::array<vst2::VstMidiEvent, kCapacity> myEvents{};
    alignas(vst2::VstEvents)
        std::array<char, offsetof(vst2::VstEvents, events) + sizeof(void *) * kCapacity> myList{};
    int32_t myCount = 0;
};

void planMidi(const BlockPlan &inPlan, MidiBlock &outMidi) {
    outMidi.clear();
    for (int key : {0, 4, 7}) {
        if (inPlan.chordOn)
            outMidi.add(inPlan.offset, 0x90, uint8_t(inPlan.chordRoot + key), 100);
        if (inPlan.chordOff) // a note on without velocity ends the top note, as some hosts send it
            outMidi.add(inPlan.offset, key == 7 ? 0x90 : 0x80, uint8_t(inPlan.chordRoot + key), 0);
    }
    if (inPlan.sustainOn || inPlan.sustainOff)
        outMidi.add(inPlan.offset, 0xB0, 64, inPlan.sustainOn ? 127 : 0);
    const int bend = std::clamp(int(8192.0f + inPlan.bend * 8192.0f), 0, 16383);
    outMidi.add(inPlan.offset, 0xE0, uint8_t(bend & 0x7F), uint8_t(bend >> 7));
    outMidi.add(inPlan.offset, 0xB0, 20, inPlan.wheel);
    if (inPlan.programChange) {
        outMidi.add(0, 0xB0, 0, uint8_t(inPlan.bank));
        outMidi.add(0, 0xC0, uint8_t(inPlan.program), 0);
    }
}

struct Vst2Edition {
    const char *file;
    const char *product; // the folder of its programs
};

void PrintTo(const Vst2Edition &inEdition, std::ostream *outStream) {
    *outStream << inEdition.file;
}

class Vst2EntryAudioThreadRules : public ::testing::TestWithParam<Vst2Edition> {};

TEST_P(Vst2EntryAudioThreadRules, NothingOnTheAudioThreadWaitsAllocatesOrWrites) {
    const Vst2Edition edition = GetParam();
    ASSERT_TRUE(rtguard::seesAllocations());
    const Bank bank = makeBank(edition.file, 5);
    ASSERT_EQ(bank.programs.size(), 5u);
    FreshLibrary library(std::string(edition.file) + ".so");
    // Three programs in bank 0, two in the folder that is bank 1; the first instance scans them.
    for (int p = 0; p < 3; ++p)
        library.writeProgram(edition.product, "p" + std::to_string(p) + ".kpr", bank.programs[size_t(p)]);
    for (int p = 0; p < 2; ++p)
        library.writeProgram(edition.product, "Bank/q" + std::to_string(p) + ".kpr",
                             bank.programs[size_t(3 + p)]);

    std::string error;
    auto plugin = vsthost::Plugin::load(library.path(), &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->recordsCalls = false;
    plugin->giveTime = true;
    plugin->time.flags = vst2::TimeFlag::kPlaying | vst2::TimeFlag::kMusicalRequest;
    plugin->time.timeSigNumerator = 4;
    plugin->time.timeSigDenominator = 4;
    vst2::AEffect *effect = plugin->effect();
    const std::vector<Step> steps = automation(bank.published, kAutomationSteps, 7);
    ASSERT_EQ(int(steps.size()), kAutomationSteps);

    StereoBlock buffers;
    MidiBlock midi;
    std::atomic<bool> audioDone{false};
    std::atomic<bool> loading{false};
    std::atomic<int> loads{0};
    rtguard::Session session;
    std::thread audio([&] {
        // The blocks start once the first load has, so that loads overlap the audio.
        while (!loading.load())
            std::this_thread::yield();
        size_t step = 0;
        for (int b = 0; b < kBlocks; ++b) {
            if (b == kBlocks / 2) {
                // The host suspends, changes the rate and resumes (unguarded, as from its main thread).
                plugin->stop();
                plugin->start(96000.0, kBlock);
            }
            const BlockPlan plan = planBlock(b);
            planMidi(plan, midi);
            buffers.fillInput(b);
            plugin->time.tempo = plan.tempo;
            rtguard::AudioThreadScope audioThread;
            // A host's callback: automation first, then the block's events, then the block.
            for (int k = 0; k < 3 && step < steps.size(); ++k, ++step)
                effect->setParameter(effect, steps[step].index, steps[step].value);
            effect->dispatcher(effect, vst2::Op::kProcessEvents, 0, 0, midi.list(), 0.0f);
            effect->processReplacing(effect, buffers.inputs, buffers.outputs, kBlock);
            plugin->time.samplePos += kBlock;
            plugin->time.ppqPos += double(kBlock) / plugin->sampleRate * plan.tempo / 60.0;
        }
        audioDone.store(true);
    });
    // The host tells its threads apart (realtime on its audio thread, user on the others) and
    // starts processing from its main thread.
    plugin->audioThread = audio.get_id();
    plugin->start(48000.0, kBlock);
    // The host's other thread: states loaded and saved, programs chosen, while the audio runs.
    std::thread loader([&] {
        for (int k = 0; !audioDone.load(); ++k) {
            loading.store(true);
            const std::string &text = bank.programs[size_t(k) % bank.programs.size()];
            plugin->setChunk(std::vector<char>(text.begin(), text.end()), false);
            plugin->getChunk(false);
            plugin->dispatch(vst2::Op::kSetProgram, 0, k % 3);
            loads.fetch_add(1);
            std::this_thread::yield();
        }
    });
    audio.join();
    loader.join();
    const rtguard::Counts counts = session.take();
    EXPECT_TRUE(counts.clean()) << counts.describe();
    EXPECT_GT(loads.load(), 0);
    // The MIDI program changes reached the bank: the last one chose program 2 of bank 0.
    char name[vst2::kProgramNameSize] = {};
    plugin->dispatch(vst2::Op::kGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "0:2 p2.kpr");
    plugin->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Editions, Vst2EntryAudioThreadRules,
    ::testing::Values(Vst2Edition{"Kestrel2", "Kestrel2"}, Vst2Edition{"Pipit", "Kestrel2"},
                      Vst2Edition{"KestrelVX", "KestrelVX"}, Vst2Edition{"Kestrelize", "Kestrel2"},
                      Vst2Edition{"KRev", "Kestrel2"}),
    [](const ::testing::TestParamInfo<Vst2Edition> &inInfo) { return std::string(inInfo.param.file); });

// --- VST 3 --------------------------------------------------------------------------------------

using namespace vst3;

// Host objects with storage of their own, on the test's stack: their counts never reach zero, and
// filling them on the audio thread allocates nothing.
template <class I> class HostSide : public I {
  public:
    tresult queryInterface(const TUID, void **outObject) override {
        *outObject = nullptr;
        return Result::kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
};

class FixedQueue : public HostSide<IParamValueQueue> {
  public:
    void reset(ParamID inId) {
        myId = inId;
        myCount = 0;
    }
    ParamID getParameterId() override { return myId; }
    int32_t getPointCount() override { return myCount; }
    tresult getPoint(int32_t inIndex, int32_t &outOffset, ParamValue &outValue) override {
        if (inIndex < 0 || inIndex >= myCount)
            return Result::kInvalidArgument;
        outOffset = myPoints[size_t(inIndex)].first;
        outValue = myPoints[size_t(inIndex)].second;
        return Result::kOk;
    }
    tresult addPoint(int32_t inOffset, ParamValue inValue, int32_t &outIndex) override {
        if (myCount == kCapacity)
            return Result::kOutOfMemory;
        outIndex = myCount;
        myPoints[size_t(myCount++)] = {inOffset, inValue};
        return Result::kOk;
    }

  private:
    static constexpr int32_t kCapacity = 4;
    ParamID myId = 0;
    int32_t myCount = 0;
    std::array<std::pair<int32_t, double>, kCapacity> myPoints{};
};

class FixedChanges : public HostSide<IParameterChanges> {
  public:
    void clear() { myCount = 0; }
    int32_t getParameterCount() override { return myCount; }
    IParamValueQueue *getParameterData(int32_t inIndex) override {
        return inIndex >= 0 && inIndex < myCount ? &myQueues[size_t(inIndex)] : nullptr;
    }
    IParamValueQueue *addParameterData(const ParamID &inId, int32_t &outIndex) override {
        if (myCount == kCapacity)
            return nullptr;
        outIndex = myCount;
        myQueues[size_t(myCount)].reset(inId);
        return &myQueues[size_t(myCount++)];
    }
    // A queue ramping to inValue: a point halfway, the last at inOffset.
    void add(ParamID inId, int32_t inOffset, double inValue) {
        int32_t index = 0;
        if (IParamValueQueue *queue = addParameterData(inId, index)) {
            queue->addPoint(inOffset / 2, inValue * 0.5, index);
            queue->addPoint(inOffset, inValue, index);
        }
    }

  private:
    static constexpr int32_t kCapacity = 64;
    std::array<FixedQueue, kCapacity> myQueues;
    int32_t myCount = 0;
};

class FixedEvents : public HostSide<IEventList> {
  public:
    void clear() { myCount = 0; }
    int32_t getEventCount() override { return myCount; }
    tresult getEvent(int32_t inIndex, Event &outEvent) override {
        if (inIndex < 0 || inIndex >= myCount)
            return Result::kInvalidArgument;
        outEvent = myEvents[size_t(inIndex)];
        return Result::kOk;
    }
    tresult addEvent(Event &inEvent) override {
        if (myCount == kCapacity)
            return Result::kOutOfMemory;
        myEvents[size_t(myCount++)] = inEvent;
        return Result::kOk;
    }

  private:
    static constexpr int32_t kCapacity = 16;
    std::array<Event, kCapacity> myEvents{};
    int32_t myCount = 0;
};

// Host parameter ids of the processor: MIDI controllers per channel, and the program change.
constexpr ParamID kMidiIds = 200000;
constexpr ParamID kPitchBendId = kMidiIds + 129;
constexpr ParamID kProgramChangeId = 300000;

void planChanges(const BlockPlan &inPlan, FixedChanges &outChanges, FixedEvents &outEvents) {
    outChanges.clear();
    outEvents.clear();
    for (int key : {0, 4, 7}) {
        Event event{};
        event.sampleOffset = inPlan.offset;
        if (inPlan.chordOn) {
            event.type = Event::kNoteOn;
            event.noteOn = {0, int16_t(inPlan.chordRoot + key), 0.0f, 0.8f, 0, -1};
            outEvents.addEvent(event);
        }
        if (inPlan.chordOff) {
            event.type = Event::kNoteOff;
            event.noteOff = {0, int16_t(inPlan.chordRoot + key), 0.0f, -1, 0.0f};
            outEvents.addEvent(event);
        }
    }
    if (inPlan.sustainOn || inPlan.sustainOff)
        outChanges.add(kMidiIds + 64, inPlan.offset, inPlan.sustainOn ? 1.0 : 0.0);
    outChanges.add(kPitchBendId, inPlan.offset, (inPlan.bend + 1.0) / 2.0);
    outChanges.add(kMidiIds + 20, inPlan.offset, inPlan.wheel / 127.0);
    if (inPlan.programChange) {
        outChanges.add(kMidiIds + 0, 0, inPlan.bank / 127.0);
        outChanges.add(kProgramChangeId, 0, inPlan.program / 127.0);
    }
}

constexpr const char *kBundleLibrary = "Kestrel2.vst3/Contents/x86_64-linux/Kestrel2.so";

std::vector<char> lengthPrefixed(const std::string &inText) {
    const auto size = uint32_t(inText.size());
    std::vector<char> bytes = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    bytes.insert(bytes.end(), inText.begin(), inText.end());
    return bytes;
}

// One processor of the module's class named inName, initialised.
struct Vst3Instance : vst3test::BundleProcessor {
    using BundleProcessor::BundleProcessor;
    // Set up, activated and processing, as hosts begin; stopped and deactivated first when running.
    void start(double inRate) {
        if (running) {
            processor->setProcessing(0);
            component->setActive(0);
        }
        ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, kBlock, inRate};
        processor->setupProcessing(setup);
        component->setActive(1);
        processor->setProcessing(1);
        running = true;
    }
    void stop() {
        if (!running)
            return;
        processor->setProcessing(0);
        component->setActive(0);
        running = false;
    }
    bool running = false;
};

class Vst3EntryAudioThreadRules : public ::testing::TestWithParam<const char *> {};

TEST_P(Vst3EntryAudioThreadRules, NothingOnTheAudioThreadWaitsAllocatesOrWrites) {
    const char *name = GetParam();
    ASSERT_TRUE(rtguard::seesAllocations());
    // States as the VST 2.4 entry of the same edition saves them: the same chunk text.
    const Bank bank = makeBank(name, 3);
    ASSERT_EQ(bank.programs.size(), 3u);
    FreshLibrary library(kBundleLibrary);
    std::string error;
    auto module = vsthost::Vst3Module::load(library.file("Kestrel2.vst3"), &error);
    ASSERT_NE(module, nullptr) << error;
    Vst3Instance instance(*module->factory(), name);
    ASSERT_NE(instance.processor, nullptr);
    instance.start(48000.0);
    const std::vector<Step> steps = automation(bank.published, kAutomationSteps, 7);
    ASSERT_EQ(int(steps.size()), kAutomationSteps);

    StereoBlock buffers;
    AudioBusBuffers inBus{2, 0, {buffers.inputs}};
    AudioBusBuffers outBus{2, 0, {buffers.outputs}};
    FixedChanges changes, engineChanges;
    FixedEvents events;
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid |
                    ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    ProcessData data{};
    data.processMode = ProcessMode::kRealtime;
    data.symbolicSampleSize = SampleSize::k32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = &engineChanges;
    data.inputEvents = &events;
    data.processContext = &context;

    std::atomic<bool> audioDone{false};
    std::atomic<bool> loading{false};
    std::atomic<int> loads{0};
    std::atomic<int> refusedBlocks{0};
    rtguard::Session session;
    std::thread loader([&] {
        for (int k = 0; !audioDone.load(); ++k) {
            loading.store(true);
            Ref<MemoryStream> state(
                new MemoryStream(lengthPrefixed(bank.programs[size_t(k) % bank.programs.size()])));
            instance.component->setState(state.get());
            Ref<MemoryStream> saved(new MemoryStream);
            instance.component->getState(saved.get());
            loads.fetch_add(1);
            std::this_thread::yield();
        }
    });
    std::thread audio([&] {
        while (!loading.load())
            std::this_thread::yield();
        size_t step = 0;
        for (int b = 0; b < kBlocks; ++b) {
            if (b == kBlocks / 2)
                instance.start(96000.0); // the host's restart at another rate (unguarded)
            const BlockPlan plan = planBlock(b);
            planChanges(plan, changes, events);
            for (int k = 0; k < 3 && step < steps.size(); ++k, ++step)
                changes.add(ParamID(steps[step].index), plan.offset, steps[step].value);
            engineChanges.clear();
            buffers.fillInput(b);
            context.tempo = plan.tempo;
            rtguard::AudioThreadScope audioThread;
            if (instance.processor->process(data) != Result::kOk)
                refusedBlocks.fetch_add(1);
            context.projectTimeMusic +=
                double(kBlock) / (b < kBlocks / 2 ? 48000.0 : 96000.0) * plan.tempo / 60.0;
        }
        audioDone.store(true);
    });
    audio.join();
    loader.join();
    const rtguard::Counts counts = session.take();
    EXPECT_TRUE(counts.clean()) << counts.describe();
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(refusedBlocks.load(), 0);
    instance.stop();
}

INSTANTIATE_TEST_SUITE_P(Editions, Vst3EntryAudioThreadRules,
                         ::testing::Values("Kestrel2", "Pipit", "Kestrelize", "KRev"),
                         [](const ::testing::TestParamInfo<const char *> &inInfo) {
                             return std::string(inInfo.param);
                         });

// --- the guard sees into a loaded library ---------------------------------------------------------

// A saved state allocates, takes the state lock and logs, inside the library: on a marked thread
// each shows, and the first of each kind names the entry it came through.
TEST(EntryAudioThreadGuard, SeesWhatTheVst2LibraryDoes) {
    ASSERT_TRUE(rtguard::seesAllocations());
    FreshLibrary library("KRev.so");
    std::string error;
    auto plugin = vsthost::Plugin::load(library.path(), &error);
    ASSERT_NE(plugin, nullptr) << error;
    rtguard::Session session;
    {
        rtguard::AudioThreadScope audioThread;
        void *data = nullptr;
        plugin->dispatch(vst2::Op::kGetChunk, 0, 0, &data);
    }
    const rtguard::Counts counts = session.take();
    EXPECT_GT(counts.count[rtguard::kAllocation], 0);
    EXPECT_GT(counts.count[rtguard::kBlockingLock], 0);
    EXPECT_GT(counts.count[rtguard::kStreamWrite], 0);
    if (rtguard::namesSourceLines()) {
        EXPECT_NE(counts.describe().find("AM_VST_base.cpp"), std::string::npos) << counts.describe();
    }
}

TEST(EntryAudioThreadGuard, SeesWhatTheVst3LibraryDoes) {
    ASSERT_TRUE(rtguard::seesAllocations());
    FreshLibrary library(kBundleLibrary);
    std::string error;
    auto module = vsthost::Vst3Module::load(library.file("Kestrel2.vst3"), &error);
    ASSERT_NE(module, nullptr) << error;
    Vst3Instance instance(*module->factory(), "KRev");
    ASSERT_NE(instance.processor, nullptr);
    Ref<MemoryStream> saved(new MemoryStream);
    rtguard::Session session;
    {
        rtguard::AudioThreadScope audioThread;
        instance.component->getState(saved.get());
    }
    const rtguard::Counts counts = session.take();
    EXPECT_GT(counts.count[rtguard::kAllocation], 0);
    EXPECT_GT(counts.count[rtguard::kBlockingLock], 0);
    EXPECT_GT(counts.count[rtguard::kStreamWrite], 0);
    if (rtguard::namesSourceLines()) {
        EXPECT_NE(counts.describe().find("AM_VST3_Processor.cpp"), std::string::npos) << counts.describe();
    }
}

} // namespace

} // namespace entryaudiothreadrules
