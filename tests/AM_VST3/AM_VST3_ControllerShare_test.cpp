// The controller beside its own processor: the token the processor sends on activation makes the
// controller a holder of the processor's audio manager, whichever side terminates first; learned
// MIDI controllers run on an audio thread while the main thread sets and reads host values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "AM_Files/AM_Filesystem.h"
#include "AM_VST3/Vst3ControllerRig.h"
#include "AudioModulesFrame/audioman/AM_SharedPluginData.h"
#include "support/TempFolder.h"

namespace {

using namespace vst3;
using namespace vst3test;

// A processor over inFactory's manager, joined to inController (directly, as a host's point
// would forward) and activated at 48 kHz.
AM_VST3_Processor *activeProcessor(AM_VST3_Processor::AudioManFactory inFactory, FUnknown *inHost,
                                   AM_VST3_Controller *inController) {
    // The factory is static state shared by all processors. It is set just around creation and
    // initialization, as it would otherwise also serve processors made later.
    AM_VST3_Processor::setAudioManFactory(inFactory);
    auto *processor =
        static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(AM_VST3_Processor_QXT2::create()));
    processor->initialize(inHost);
    AM_VST3_Processor::setAudioManFactory(nullptr);
    // Both directions are joined before setActive, because activation is what sends the token; a
    // controller connected later would miss it.
    processor->connect(inController);
    inController->connect(processor);
    // 512 is the largest block the processor has to expect, and the audio thread test uses it in
    // full.
    ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, 512, 48000.0};
    processor->setupProcessing(setup);
    processor->setActive(1);
    return processor;
}

// Undoes activeProcessor in reverse order. The pointer must not be used afterwards, but the audio
// manager lives on while the controller holds its share.
void finish(AM_VST3_Processor *inProcessor, AM_VST3_Controller *inController) {
    inProcessor->setActive(0);
    inProcessor->disconnect(inController);
    inController->disconnect(inProcessor);
    inProcessor->terminate();
    // Gives up the reference held since create, through the same interface that create's result
    // was cast to.
    static_cast<IAudioProcessor *>(inProcessor)->release();
}

TEST(Vst3ControllerShare, TheOwnProcessorsTokenReplacesTheTemporaryManager) {
    Ref<MessageMaker> host(new MessageMaker);
    // Both orders of ending must destroy the manager once, and not before its last holder is gone.
    for (bool controllerFirst : {true, false}) {
        SCOPED_TRACE(controllerFirst);
        // The counter is static, so it starts from zero in each round.
        CountedAudioMan::destroyed = 0;
        auto fx = std::make_unique<Controller>();
        ASSERT_TRUE((*fx)->usesTemporaryAudioMan());
        AM_VST3_Processor *processor = activeProcessor(&makeCounted, host.get(), fx->controller);
        EXPECT_FALSE((*fx)->usesTemporaryAudioMan());
        EXPECT_EQ((*fx)->getAudioMan(), processor->getAudioMan());
        EXPECT_EQ(CountedAudioMan::destroyed, 1); // the temporary manager went at once
        // A second activation sends the same token: nothing changes.
        processor->setActive(0);
        processor->setActive(1);
        EXPECT_EQ((*fx)->getAudioMan(), processor->getAudioMan());
        EXPECT_EQ(CountedAudioMan::destroyed, 1);
        if (controllerFirst) {
            fx->controller->disconnect(processor);
            processor->disconnect(fx->controller);
            // The processor still holds the manager here, so the count stays at 1 until the
            // processor is released.
            fx.reset();
            EXPECT_EQ(CountedAudioMan::destroyed, 1);
            processor->setActive(0);
            processor->terminate();
            static_cast<IAudioProcessor *>(processor)->release();
        } else {
            finish(processor, fx->controller);
            EXPECT_EQ(CountedAudioMan::destroyed, 1); // the controller still holds it
            fx.reset();
        }
        // Two managers per round: the controller's temporary one and the one it shared with the
        // processor.
        EXPECT_EQ(CountedAudioMan::destroyed, 2);
    }
}

// The host's order of a project load: the processor takes the state, then the controller is told.
TEST(Vst3ControllerShare, AfterTheProcessorLoadsAStateEveryValueEqualsTheEngines) {
    Ref<MessageMaker> host(new MessageMaker);
    Controller fx;
    AM_VST3_Processor *processor = activeProcessor(&makeCounted, host.get(), fx.controller);
    // A separate manager plays the saved project, so its values differ from those the processor
    // starts with.
    auto source = makeCounted(AM_Edition::kKestrel2);
    source->init();
    // Its parameter indexes are used further down on the processor's manager as well, which works
    // because both have the same parameter order.
    auto &stand = static_cast<testproduct::TestProductAudioMan &>(*source);
    source->setParameter(stand.indexOf("Tone", "Level"), 33.0f, false);
    source->setParameter(stand.indexOf("Tone", "Freq"), 880.0f, false);
    source->setParameter(stand.indexOf("Tone", "Octave"), -1.0f, false);
    source->setParameter(stand.indexOf("Noise", "Level"), 7.0f, false);
    int size = 0;
    const char *text = source->getState(&size, nullptr);
    // The state begins with the text length in four bytes, lowest first. A length of 300 becomes
    // 44, 1, 0, 0.
    std::vector<char> bytes = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
    bytes.insert(bytes.end(), text, text + size);
    Ref<MemoryStream> state(new MemoryStream(bytes));
    ASSERT_EQ(processor->setState(state.get()), Result::kOk);
    // The processor has read the stream, so it must be rewound before the controller gets the same
    // bytes.
    state->seek(0, IBStream::kSeekSet, nullptr);
    ASSERT_EQ(fx->setComponentState(state.get()), Result::kOk);

    AM_AudioMan &man = *processor->getAudioMan();
    // Shows that the state really reached the engine. Without this check, two sets of default
    // values could agree and the loop would prove nothing.
    EXPECT_EQ(man.getParameter(stand.indexOf("Tone", "Freq"), false), 880.0f);
    int compared = 0;
    for (int i = 0; i < man.getNumParameters(false); ++i) {
        const ParamInfo &d = *man.getParameterInfo(i, false);
        if (paramValueType(d) == k_complex || paramValueType(d) == k_meter)
            continue;
        const TkaParameter p(d);
        // The engine value is clamped because host values stay between 0 and 1, even if the
        // conversion goes slightly beyond.
        EXPECT_EQ(fx->getParamNormalized(p.id()),
                  std::clamp(p.toNormalized(man.getParameter(i, false)), 0.0, 1.0))
            << d.shortName;
        ++compared;
    }
    // Guards against a loop that skips nearly everything and passes without comparing.
    EXPECT_GT(compared, 10);
    // One notification covers the whole load; the host is told once to read the values again, not
    // once per parameter.
    ASSERT_EQ(fx.handler.restarts.size(), 1u);
    EXPECT_EQ(fx.handler.restarts[0], IComponentHandler::kParamValuesChanged);
    finish(processor, fx.controller);
}

// The per-user folders of the stand-in in a temporary folder, so learned controllers can be kept.
class FolderFactory : public AM_FilesystemFactory {
  public:
    explicit FolderFactory(const TempFolder &inFolder) : myRoot(inFolder.path().string()) {}
    // The argument is ignored in all three methods. The folders are fixed names below the root,
    // and the test creates them before a manager is made.
    AM_String getPatchesFolder(const char *) override { return AM_String((myRoot + "/patches").c_str()); }
    AM_String getSupportFolder(const char *) override { return AM_String((myRoot + "/support").c_str()); }
    AM_String getDataFolder(const char *) override { return AM_String((myRoot + "/data").c_str()); }

  private:
    std::string myRoot;
};

// makeWithFolders receives just an id, so the folder reaches it through this pointer.
TempFolder *theFolder = nullptr;

// theFolder must be set before this runs, as it is dereferenced without a check. The factory is a
// local, so createFilesystem has to take what it needs from it during the call.
std::unique_ptr<AM_AudioMan> makeWithFolders(PluginId inId) {
    auto man = std::make_unique<testproduct::TestProductAudioMan>(inId);
    FolderFactory folders(*theFolder);
    man->createFilesystem(folders);
    return man;
}

TEST(Vst3ControllerShare, LearnedControllersOnTheAudioThreadWhileTheMainThreadSetsAndReads) {
    // The table outlives a single test, so it is emptied here and again at the end to keep records
    // from leaking between tests.
    AM_SharedPluginData::clearTable();
    TempFolder folder;
    for (const char *name : {"support", "patches", "data"})
        folder.makeFolder(name);
    theFolder = &folder;
    {
        Ref<MessageMaker> host(new MessageMaker);
        Controller fx;
        AM_VST3_Processor *processor = activeProcessor(&makeWithFolders, host.get(), fx.controller);
        auto &man = static_cast<testproduct::TestProductAudioMan &>(*processor->getAudioMan());
        // The rest is pointless unless both threads work on the same manager, so the test stops
        // here if they do not.
        ASSERT_EQ(fx->getAudioMan(), &man);
        const int level = man.indexOf("Tone", "Level");
        const int freq = man.indexOf("Tone", "Freq");
        // While learning is on, the next controller is tied to the parameter: 7 to Level and 74 to
        // Freq. The audio thread then moves them through the ids 200007 and 200074.
        man.startMIDILearn(level);
        man.processMidiController(0, 7, 64, 0);
        man.startMIDILearn(freq);
        man.processMidiController(0, 74, 64, 0);

        // Written by the audio thread and polled by the main loop. With a plain bool that would be
        // a data race, and the loop might not end.
        std::atomic<bool> audioDone{false};
        std::atomic<int> reportedChanges{0};
        std::thread audio([&] {
            // One allocation holds four runs of 512 samples: two inputs at 0 and 512, two outputs
            // at 1024 and 1536.
            std::vector<float> buffer(512 * 4, 0.0f);
            float *ins[2] = {buffer.data(), buffer.data() + 512};
            float *outs[2] = {buffer.data() + 1024, buffer.data() + 1536};
            AudioBusBuffers in{2, 0, {ins}}, out{2, 0, {outs}};
            for (int block = 0; block < 400; ++block) {
                Changes changes, reported;
                // The remainder keeps the sample offset inside the block, and the value climbs
                // from 0 to 1 over 128 blocks. Block 200 gives offset 200 and 72 / 127, about
                // 0.567.
                changes.add(200007, {{block % 512, double(block % 128) / 127.0}});
                // Steps of 7 share no factor with 128, so the values still pass through all 128
                // positions but in a different order from the first controller. Block 20 gives 140
                // % 128 = 12.
                changes.add(200074, {{0, double((block * 7) % 128) / 127.0}});
                ProcessData data{};
                data.symbolicSampleSize = SampleSize::k32;
                data.numSamples = 512;
                data.numInputs = data.numOutputs = 1;
                data.inputs = &in;
                data.outputs = &out;
                data.inputParameterChanges = &changes;
                data.outputParameterChanges = &reported;
                processor->process(data);
                reportedChanges += reported.getParameterCount();
            }
            audioDone = true;
        });
        const ParamID levelId = TkaParameter::hostIdOf(*man.getParameterInfo(level, false));
        // The controller accepts an empty state and still reads its values from the shared engine,
        // so no saved text is needed here.
        Ref<MemoryStream> empty(new MemoryStream);
        double sum = 0.0;
        // Runs as long as the audio thread does, so the number of rounds varies from run to run.
        for (int round = 0; !audioDone; ++round) {
            fx->setParamNormalized(levelId, double(round % 100) / 100.0);
            sum += fx->getParamNormalized(levelId) + fx->getParamNormalized(200007);
            // Walks the controller ids from 200000 to 202079, whether or not a parameter has been
            // learned for them.
            fx->setParamNormalized(200000 + uint32_t(round % 2080), 0.5);
            if (round % 64 == 0)
                fx->setComponentState(empty.get()); // reads every engine value
        }
        // From here on nothing changes the engine, so the comparison below is stable. The thread
        // must be joined on every path, since destroying a joinable std::thread ends the program;
        // that is why no assertion that returns early stands between its start and this line.
        audio.join();
        // Normalized values are not negative, so neither is their sum; the check also puts the
        // values read in the loop to use.
        EXPECT_GE(sum, 0.0);
        EXPECT_GT(reportedChanges.load(), 100); // the learned controllers moved engine parameters
        // Afterwards the controller follows the engine's last learned values.
        ASSERT_EQ(fx->setComponentState(empty.get()), Result::kOk);
        EXPECT_FLOAT_EQ(float(fx->getParamNormalized(levelId)),
                        float(fx->plainParamToNormalized(levelId, man.getParameter(level, false))));
        // The controller still holds its share after this and gives it up at the end of the block.
        finish(processor, fx.controller);
    } // every holder of the manager is gone before the shared records are
    theFolder = nullptr;
    AM_SharedPluginData::clearTable();
}

} // namespace
