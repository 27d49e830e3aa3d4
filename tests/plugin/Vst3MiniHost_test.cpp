// Each VST 3 processor of the built bundle through our own host side, as a Linux host drives it:
// made by the factory, initialised, set up for a rate and block size, activated and run with notes
// (instruments) or a noise burst (effects); every sample stays finite.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/Vst3Module.h"

namespace vst3minihosttest {

namespace {

using namespace vst3;

// Creates each audio class from the factory without a host context and plays it at several block
// sizes and rates. The event list is the one host object passed to process, and it lives on the
// stack of play. play does a complete cycle from setup to deactivation, so the test can call it
// repeatedly on one component with new settings. Its peak isn't used here; the result lies in the
// failures it records.
class NoteList : public IEventList {
  public:
    tresult queryInterface(const TUID, void **outObject) override {
        *outObject = nullptr;
        return Result::kNoInterface;
    }
    // A constant count, since the list belongs to the stack frame of play and a release must not
    // delete it.
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    int32_t getEventCount() override { return int32_t(events.size()); }
    tresult getEvent(int32_t inIndex, Event &outEvent) override {
        if (inIndex < 0 || size_t(inIndex) >= events.size())
            return Result::kInvalidArgument;
        outEvent = events[size_t(inIndex)];
        return Result::kOk;
    }
    tresult addEvent(Event &inEvent) override {
        events.push_back(inEvent);
        return Result::kOk;
    }
    std::vector<Event> events;
};

// Plays inSeconds in blocks of inBlock; returns the peak, failing on a sample that is not finite.
float play(IComponent &ioComponent, IAudioProcessor &ioProcessor, double inRate, int32_t inBlock,
           double inSeconds) {
    // Rate and block size may only change while the component is inactive, so setup comes first
    // and play deactivates the component when it finishes.
    ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, inBlock, inRate};
    EXPECT_EQ(ioProcessor.setupProcessing(setup), Result::kOk);
    EXPECT_EQ(ioComponent.setActive(1), Result::kOk);
    ioProcessor.setProcessing(1);
    std::vector<std::vector<float>> in(2, std::vector<float>(size_t(inBlock))), out = in;
    float *ins[2] = {in[0].data(), in[1].data()};
    float *outs[2] = {out[0].data(), out[1].data()};
    AudioBusBuffers inBus{2, 0, {ins}};
    AudioBusBuffers outBus{2, 0, {outs}};
    NoteList notes;
    ProcessData data{};
    data.symbolicSampleSize = SampleSize::k32;
    data.numSamples = inBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputEvents = &notes;
    const int32_t total = int32_t(inRate * inSeconds);
    uint32_t noise = 1;
    float peak = 0.0f;
    int32_t block = 0;
    for (int32_t done = 0; done < total; done += inBlock, ++block) {
        notes.events.clear();
        // Every eighth block carries one event, alternately on and off. Block 0 starts key 48,
        // block 16 starts key 64 and block 24 ends key 48, as 24 % 24 is 0 again; a key is thus
        // ended 24 blocks after its start. Block 8 sends an off for key 56 before that key was
        // ever started.
        if (block % 8 == 0) {
            Event event{};
            event.type = (block / 8) % 2 ? Event::kNoteOff : Event::kNoteOn;
            event.noteOn = {0, int16_t(48 + block % 24), 0.0f, 0.8f, 0, -1};
            notes.events.push_back(event);
        }
        for (auto &channel : in)
            for (float &s : channel) {
                noise = noise * 1664525u + 1013904223u;
                // Instruments and effects get the same notes and noise, as nothing here tells them
                // apart. The noise stays within about 0.43 either way and stops after the first
                // quarter, leaving tails to be checked.
                s = done < total / 4 ? float(int32_t(noise)) * 2.0e-10f : 0.0f;
            }
        EXPECT_EQ(ioProcessor.process(data), Result::kOk);
        for (const auto &channel : out)
            for (float s : channel) {
                // std::max would keep the old peak when compared with a NaN, so the sample has to
                // be tested by itself.
                if (!std::isfinite(s)) {
                    ADD_FAILURE() << "sample not finite at block " << block;
                    return peak;
                }
                peak = std::max(peak, std::fabs(s));
            }
    }
    ioProcessor.setProcessing(0);
    ioComponent.setActive(0);
    return peak;
}

TEST(Vst3MiniHost, EveryProcessorStaysFiniteAtAnyBlockSizeAndRate) {
    std::string error;
    auto module = vsthost::Vst3Module::load(std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.vst3", &error);
    ASSERT_NE(module, nullptr) << error;
    IPluginFactory *factory = module->factory();
    for (int32_t i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info;
        ASSERT_EQ(factory->getClassInfo(i, &info), Result::kOk);
        // Other classes, such as controllers, are skipped because they can't be created as an
        // IComponent.
        if (std::string(info.category) != kAudioModuleClass)
            continue;
        SCOPED_TRACE(info.name);
        void *made = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::kIid.data(), &made), Result::kOk);
        auto *component = static_cast<IComponent *>(made);
        // A null context means the processors must come up without any service from the host.
        ASSERT_EQ(component->initialize(nullptr), Result::kOk);
        void *asProcessor = nullptr;
        ASSERT_EQ(component->queryInterface(IAudioProcessor::kIid.data(), &asProcessor), Result::kOk);
        auto *processor = static_cast<IAudioProcessor *>(asProcessor);
        // play passes 32-bit buffers only, so support for them is checked first.
        EXPECT_EQ(processor->canProcessSampleSize(SampleSize::k32), Result::kTrue);
        // Single-frame blocks run for 0.02 s, which is 960 process calls; the full 0.1 s would
        // take 4800.
        for (int32_t block : {1, 16, 17, 512, 4096})
            play(*component, *processor, 48000.0, block, block == 1 ? 0.02 : 0.1);
        for (double rate : {22050.0, 44100.0, 96000.0, 192000.0})
            play(*component, *processor, rate, 512, 0.1);
        // Creation and query each gave a reference, so each pointer is released once. The
        // component is terminated while its own reference still keeps it alive.
        processor->release();
        component->terminate();
        component->release();
    }
}

} // namespace

} // namespace vst3minihosttest
