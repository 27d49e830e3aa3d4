// Processor and controller of each edition from the built bundle, joined as Ardour joins them: the
// controller takes the component's state before activation, learns the processor's audio manager
// on activation and then follows the engine; the instance plays, and the output level parameter at
// its minimum silences it.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/Vst3HostContext.h"
#include "host/Vst3Module.h"

namespace vst3hostcontrollertest {

namespace {

using namespace vst3;

// Runs component, processor and controller of each audio class through a whole host life cycle.
// The small classes are the host's side: the handler records restart requests, while the event
// list and parameter changes carry input into process. Their base refuses interface queries. play
// feeds an already active processor and returns a settled peak, and the test calls it twice on one
// instance, first at the initial level and then with a queued zero. Between the stages the
// controller is given a full stream before activation and an empty one after the second run, which
// shows where its values come from.
template <class I> class Stacked : public I {
  public:
    tresult queryInterface(const TUID, void **outObject) override {
        *outObject = nullptr;
        return Result::kNoInterface;
    }
    // The count is constant because these objects live on the stack or inside Instance, so a
    // release from the plug-in must not delete them. In return, each must outlive the plug-in's
    // use of it.
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
};

class Handler : public Stacked<IComponentHandler> {
  public:
    tresult beginEdit(ParamID) override { return Result::kOk; }
    tresult performEdit(ParamID, ParamValue) override { return Result::kOk; }
    tresult endEdit(ParamID) override { return Result::kOk; }
    tresult restartComponent(int32_t inFlags) override {
        restarts.push_back(inFlags);
        return Result::kOk;
    }
    // Flags in order of arrival; the test counts them to see that taking the state led to a single
    // restart request.
    std::vector<int32_t> restarts;
};

class NoteList : public Stacked<IEventList> {
  public:
    int32_t getEventCount() override { return int32_t(events.size()); }
    tresult getEvent(int32_t inIndex, Event &outEvent) override {
        // An index outside the list leaves outEvent untouched.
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

// One queue with one point.
class OnePoint : public Stacked<IParamValueQueue> {
  public:
    ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return 1; }
    tresult getPoint(int32_t, int32_t &outOffset, ParamValue &outValue) override {
        // The index is ignored since there is a single point, and offset 0 places the value at the
        // first sample of the block.
        outOffset = 0;
        outValue = value;
        return Result::kOk;
    }
    tresult addPoint(int32_t, ParamValue, int32_t &) override { return Result::kFalse; }
    ParamID id = 0;
    double value = 0.0;
};

class Changes : public Stacked<IParameterChanges> {
  public:
    int32_t getParameterCount() override { return queues.size(); }
    IParamValueQueue *getParameterData(int32_t inIndex) override {
        // Hands out a pointer into the vector, so queues must not be resized while a process call
        // may still use it.
        return inIndex >= 0 && size_t(inIndex) < queues.size() ? &queues[size_t(inIndex)] : nullptr;
    }
    IParamValueQueue *addParameterData(const ParamID &, int32_t &) override { return nullptr; }
    std::vector<OnePoint> queues;
};

// A successful query returns a reference that the caller owns. The result is a raw pointer, so it
// has to be put into a Ref through adopt(), as the test does; null means the interface was
// refused.
template <class I> I *queried(FUnknown *inObject) {
    void *found = nullptr;
    return inObject->queryInterface(I::kIid.data(), &found) == Result::kOk ? static_cast<I *>(found)
                                                                           : nullptr;
}

// Members are destroyed in reverse order, so the connection goes before the two points it joins,
// and the component goes last.
struct Instance {
    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    Ref<IConnectionPoint> componentPoint, controllerPoint;
    Ref<vsthost::Vst3Connection> point;
    Handler handler;
};

// Plays a second in blocks of 256 with a note held (an effect gets a noise burst instead); the
// peak of the last three quarters. inChanges go with the first block.
float play(Instance &ioInstance, bool inInstrument, Changes *inChanges) {
    // 48000 / 256 is 187 in integers, so a run is 47872 frames, slightly under a second. Size and
    // rate must agree with the ProcessSetup in the test.
    constexpr int32_t kBlock = 256;
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out = in;
    float *ins[2] = {in[0].data(), in[1].data()};
    float *outs[2] = {out[0].data(), out[1].data()};
    AudioBusBuffers inBus{2, 0, {ins}};
    AudioBusBuffers outBus{2, 0, {outs}};
    NoteList notes;
    // Value-initialised, so whatever isn't set below is null or zero for the plug-in.
    ProcessData data{};
    data.symbolicSampleSize = SampleSize::k32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputEvents = &notes;
    uint32_t noise = 1;
    float peak = 0.0f;
    for (int32_t block = 0; block < 48000 / kBlock; ++block) {
        // The list object is reused for each block; without clearing it the note-on would be sent
        // again every time.
        notes.events.clear();
        // Later blocks carry no changes, so the plug-in itself has to hold the new value for the
        // rest of the run.
        data.inputParameterChanges = block == 0 ? inChanges : nullptr;
        if (block == 0 && inInstrument) {
            Event event{};
            event.type = Event::kNoteOn;
            // Key 60 at velocity 0.8, with -1 for no note id. No note-off follows, so the note is
            // held to the end of the run.
            event.noteOn = {0, 60, 0.0f, 0.8f, 0, -1};
            notes.events.push_back(event);
        }
        for (auto &channel : in)
            for (float &s : channel) {
                noise = noise * 1664525u + 1013904223u;
                // Read as signed, the noise spans about -2.1e9 to 2.1e9, which scales to roughly
                // -0.43 to 0.43.
                s = inInstrument ? 0.0f : float(int32_t(noise)) * 2.0e-10f;
            }
        EXPECT_EQ(ioInstance.processor->process(data), Result::kOk);
        // 187 / 4 is 46, so the first 46 blocks, about 245 ms, don't count. That gives a level
        // change time to settle; otherwise sound left from before it would raise the peak of the
        // silent run.
        if (block < 48000 / kBlock / 4)
            continue;
        for (const auto &channel : out)
            for (float s : channel)
                peak = std::max(peak, std::fabs(s));
    }
    return peak;
}

TEST(Vst3HostController, EachEditionPlaysThroughProcessorAndControllerAndTheOutputLevelSilencesIt) {
    std::string error;
    auto module = vsthost::Vst3Module::load(std::string(KESTREL_PLUGIN_DIR) + "/Kestrel2.vst3", &error);
    ASSERT_NE(module, nullptr) << error;
    IPluginFactory *factory = module->factory();
    Ref<vsthost::Vst3HostContext> host(new vsthost::Vst3HostContext);
    int editions = 0;
    for (int32_t i = 0; i < factory->countClasses(); ++i) {
        PClassInfo2 info;
        // The plain class info has no subcategories, which are needed below to tell instruments
        // from effects. The cast relies on the factory implementing the second interface.
        auto *factory2 = static_cast<IPluginFactory2 *>(factory);
        ASSERT_EQ(factory2->getClassInfo2(i, &info), Result::kOk);
        if (std::string(info.category) != kAudioModuleClass)
            continue;
        SCOPED_TRACE(info.name);
        ++editions;
        const bool instrument = std::string(info.subCategories) == "Instrument|t-ka";
        Instance x;
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::kIid.data(),
                                          reinterpret_cast<void **>(x.component.adopt())),
                  Result::kOk);
        ASSERT_EQ(x.component->initialize(host.get()), Result::kOk);
        *x.processor.adopt() = queried<IAudioProcessor>(x.component.get());
        // The component names its own controller class, so the pair is matched without relying on
        // class names or order.
        TUID controllerId;
        ASSERT_EQ(x.component->getControllerClassId(controllerId), Result::kOk);
        ASSERT_EQ(factory->createInstance(controllerId, IEditController::kIid.data(),
                                          reinterpret_cast<void **>(x.controller.adopt())),
                  Result::kOk);
        ASSERT_EQ(x.controller->initialize(host.get()), Result::kOk);
        // Set before the state is handed over, so that the restart request it causes is recorded.
        ASSERT_EQ(x.controller->setComponentHandler(&x.handler), Result::kOk);
        *x.componentPoint.adopt() = queried<IConnectionPoint>(x.component.get());
        *x.controllerPoint.adopt() = queried<IConnectionPoint>(x.controller.get());
        *x.point.adopt() = new vsthost::Vst3Connection;
        // Has to come before activation, because the processor sends its messages to the
        // controller while being activated.
        ASSERT_TRUE(x.point->join(x.componentPoint.get(), x.controllerPoint.get()));
        ASSERT_GT(x.controller->getParameterCount(), 16 * 130);

        // Before activation the controller takes the component's state into its own manager.
        Ref<MemoryStream> state(new MemoryStream);
        ASSERT_EQ(x.component->getState(state.get()), Result::kOk);
        // Writing left the stream at its end; without the rewind the controller would find nothing
        // to read.
        state->seek(0, IBStream::kSeekSet, nullptr);
        ASSERT_EQ(x.controller->setComponentState(state.get()), Result::kOk);
        ASSERT_EQ(x.handler.restarts.size(), 1u);
        ParameterInfo output{};
        ASSERT_EQ(x.controller->getParameterInfo(0, output), Result::kOk);
        // getParameterInfo takes an index while getParamNormalized takes an id. This check ties
        // the two together, so the literal 0 used below means the same parameter.
        ASSERT_EQ(output.id, 0u); // the main circuit's output level, the first published parameter
        EXPECT_EQ(x.controller->getParamNormalized(0), 0.5);

        // Setup comes before activation and activation before processing; the end of the loop
        // undoes these steps in reverse.
        ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, 256, 48000.0};
        ASSERT_EQ(x.processor->setupProcessing(setup), Result::kOk);
        ASSERT_EQ(x.component->setActive(1), Result::kOk);
        x.processor->setProcessing(1);
        const float loud = play(x, instrument, nullptr);
        EXPECT_GT(loud, 0.01f); // above -40 dBFS

        // The output level at its minimum; the controller, now on the processor's manager, reads it
        // back from the engine without reading the stream.
        Changes quiet;
        quiet.queues.resize(1);
        quiet.queues[0].id = output.id;
        quiet.queues[0].value = 0.0;
        // The same instance stays active between the two runs, so the queued value is the intended
        // difference between loud and silent.
        const float silent = play(x, instrument, &quiet);
        EXPECT_LT(silent, 0.001f); // under -60 dBFS
        Ref<MemoryStream> empty(new MemoryStream);
        ASSERT_EQ(x.controller->setComponentState(empty.get()), Result::kOk);
        // The earlier stream gave 0.5 and this one is empty, so 0.0 shows that the value followed
        // the queued change.
        EXPECT_EQ(x.controller->getParamNormalized(0), 0.0);

        x.processor->setProcessing(0);
        x.component->setActive(0);
        // The two sides are parted before either is terminated, so neither can be sent a message
        // after its end.
        x.point->leave();
        EXPECT_EQ(x.controller->terminate(), Result::kOk);
        EXPECT_EQ(x.component->terminate(), Result::kOk);
    }
    // Keeps the test from passing when the category filter skips classes it should have run.
    EXPECT_EQ(editions, 4);
}

} // namespace

} // namespace vst3hostcontrollertest
