/*
 * Feeds a processor one block at a time as a host would and keeps what arrives at the product
 * behind it. A test fills Changes and Events, passes them to Processor::run, and then reads the
 * output buffers or the logs of the RecordingAudioMan reached through man(). Processor's
 * constructor takes the component through initialise, connect, set-up and activation in that
 * order, and its destructor deactivates, terminates and releases it. MessageMaker and
 * RecordingPeer can be given to that constructor to follow the messages it sends.
 */
#pragma once
// Host-side pieces for driving the VST 3 processor in process: parameter queues, change lists and
// event lists as a host fills them, and a processor made over a stand-in product that records the
// events, controller moves and blocks it is handed.

#include <memory>
#include <string>
#include <vector>

#include "AM_VST3/AM_VST3_Editions.h"
#include "AM_VST3/abi/Vst3Message.h"
#include "support/TestProductAudioMan.h"

namespace vst3test {

using namespace vst3;

// Host objects live on the test's stack: their counts never reach zero.
template <class I> class HostObject : public I {
  public:
    tresult queryInterface(const TUID, void **outObject) override {
        *outObject = nullptr;
        return Result::kNoInterface;
    }
    // Taking and dropping references changes nothing, so the object must outlive any component
    // that keeps a pointer to it.
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
};

class Queue : public HostObject<IParamValueQueue> {
  public:
    explicit Queue(ParamID inId) : myId(inId) {}
    ParamID getParameterId() override { return myId; }
    int32_t getPointCount() override { return int32_t(points.size()); }
    tresult getPoint(int32_t inIndex, int32_t &outOffset, ParamValue &outValue) override {
        // A bad index leaves both out arguments untouched.
        if (inIndex < 0 || size_t(inIndex) >= points.size())
            return Result::kInvalidArgument;
        outOffset = points[size_t(inIndex)].first;
        outValue = points[size_t(inIndex)].second;
        return Result::kOk;
    }
    // Points are appended as they come, neither sorted by offset nor merged, so the test decides
    // their order. outIndex is the size before the append: 0 for the first point, 1 for the
    // second.
    tresult addPoint(int32_t inOffset, ParamValue inValue, int32_t &outIndex) override {
        outIndex = int32_t(points.size());
        points.emplace_back(inOffset, inValue);
        return Result::kOk;
    }
    std::vector<std::pair<int32_t, double>> points;

  private:
    ParamID myId;
};

class Changes : public HostObject<IParameterChanges> {
  public:
    int32_t getParameterCount() override { return int32_t(queues.size()); }
    IParamValueQueue *getParameterData(int32_t inIndex) override {
        return inIndex >= 0 && size_t(inIndex) < queues.size() ? queues[size_t(inIndex)].get() : nullptr;
    }
    // Makes a new queue even when inId already has one, so adding an id twice yields two queues
    // for it.
    IParamValueQueue *addParameterData(const ParamID &inId, int32_t &outIndex) override {
        outIndex = int32_t(queues.size());
        queues.push_back(std::make_unique<Queue>(inId));
        return queues.back().get();
    }
    // Adds a queue with all its points at once, for example add(5, {{0, 0.0}, {64, 1.0}}) for a
    // change at the start and another 64 samples in. The downcast holds because addParameterData
    // creates nothing but Queue objects.
    Queue &add(ParamID inId, std::vector<std::pair<int32_t, double>> inPoints) {
        int32_t index = 0;
        auto *queue = static_cast<Queue *>(addParameterData(inId, index));
        queue->points = std::move(inPoints);
        return *queue;
    }
    // Held by pointer so that a Queue reference returned by add stays valid when later additions
    // make the vector grow.
    std::vector<std::unique_ptr<Queue>> queues;
};

class Events : public HostObject<IEventList> {
  public:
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

// A host context that makes messages, counted like the host's own objects.
class MessageMaker : public RefCounted<IHostApplication> {
  public:
    tresult getName(String128 outName) override {
        outName[0] = 0;
        return Result::kOk;
    }
    tresult createInstance(TUID inCid, TUID inIid, void **outObject) override {
        *outObject = nullptr;
        // Both the class and the interface asked for must be IMessage. The result leaves as a void
        // pointer, so it is converted to IMessage first; the receiver will cast it back to exactly
        // that type.
        if (!IMessage::kIid.matches(inCid) || !IMessage::kIid.matches(inIid))
            return Result::kNoInterface;
        *outObject = static_cast<IMessage *>(new Message);
        return Result::kOk;
    }
};

// A peer that keeps the id, the "ptr" integer and the text of each message it is sent.
class RecordingPeer : public HostObject<IConnectionPoint> {
  public:
    struct Received {
        std::string id;
        bool hasPtr;
        int64_t ptr;
        std::string text;
    };
    tresult connect(IConnectionPoint *) override { return Result::kOk; }
    tresult disconnect(IConnectionPoint *) override { return Result::kOk; }
    tresult notify(IMessage *inMessage) override {
        Received got{inMessage->getMessageID(), false, 0, {}};
        // hasPtr tells a message that carries 0 from one without the attribute, since ptr is 0 in
        // both cases.
        got.hasPtr = inMessage->getAttributes()->getInt("ptr", got.ptr) == Result::kOk;
        // The answer is not kept: a message of another kind leaves text empty, and the recorded id
        // tells the two apart.
        readTextMessage(inMessage, got.text);
        received.push_back(got);
        return Result::kOk;
    }
    std::vector<Received> received;
};

struct ControllerMove {
    int channel, controller, value, offset;
};

// Logs each call and then lets the base class do its work, except for controller moves, which end
// here.
class RecordingAudioMan : public testproduct::TestProductAudioMan {
  public:
    explicit RecordingAudioMan(PluginId inId) : TestProductAudioMan(inId) {}
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override {
        received.push_back({inType, inData, inValue, inValue2, inOffset});
        TestProductAudioMan::receiveEvent(inType, inData, inValue, inValue2, inOffset);
    }
    void processMidiController(uint8_t inChannel, uint8_t inController, uint8_t inValue,
                               int32_t inOffset) override {
        moves.push_back({inChannel, inController, inValue, inOffset});
    }
    void processBlock() override {
        ++blocks;
        AM_RenderContext *context = getRenderContext();
        // These are addresses, not samples. They can be compared with the buffers of the run just
        // made, but a later run may reallocate those and leave them stale. The context must offer
        // two channels each way.
        lastInputs[0] = context->inputs[0];
        lastInputs[1] = context->inputs[1];
        lastOutputs[0] = context->outputs[0];
        lastOutputs[1] = context->outputs[1];
        TestProductAudioMan::processBlock();
    }
    void setState(const char *inText, int inSize, int inFlag) override {
        lastStateFlag = inFlag;
        TestProductAudioMan::setState(inText, inSize, inFlag);
    }
    std::vector<AM_MidiEvent> received;
    std::vector<ControllerMove> moves;
    // Stays -1 until the first setState.
    int lastStateFlag = -1;
    int blocks = 0;
    float *lastInputs[2] = {};
    float *lastOutputs[2] = {};
};

inline std::unique_ptr<AM_AudioMan> makeRecording(PluginId inId) {
    return std::make_unique<RecordingAudioMan>(inId);
}

// One initialised processor over the recording stand-in, set up for 48 kHz.
class Processor {
  public:
    explicit Processor(PluginId inEdition = AM_Edition::kKestrel2, FUnknown *inContext = nullptr,
                       IConnectionPoint *inPeer = nullptr) {
        // The factory is static and has to be set before initialize, which is where it is needed;
        // it is cleared afterwards so that it does not reach other processors.
        AM_VST3_Processor::setAudioManFactory(&makeRecording);
        FUnknown *made = nullptr;
        switch (inEdition) {
        case AM_Edition::kPipit:
            made = AM_VST3_Processor_QXT3::create();
            break;
        case AM_Edition::kKRev:
            made = AM_VST3_Processor_vrQ0::create();
            break;
        case AM_Edition::kKestrelize:
            made = AM_VST3_Processor_QXF2::create();
            break;
        default:
            made = AM_VST3_Processor_QXT2::create();
            break;
        }
        processor = static_cast<AM_VST3_Processor *>(static_cast<IAudioProcessor *>(made));
        processor->initialize(inContext);
        AM_VST3_Processor::setAudioManFactory(nullptr);
        if (inPeer)
            processor->connect(inPeer);
        // 4096 is the largest block announced, so run should not be given more samples than that.
        // VST 3 expects this set-up while the processor is still inactive.
        ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, 4096, 48000.0};
        processor->setupProcessing(setup);
        processor->setActive(1);
    }
    ~Processor() {
        processor->setActive(0);
        processor->terminate();
        static_cast<IAudioProcessor *>(processor)->release();
    }
    // The unchecked cast relies on makeRecording having been the factory during initialize.
    RecordingAudioMan &man() { return *static_cast<RecordingAudioMan *>(processor->getAudioMan()); }

    // One block of inSamples over stereo buses.
    tresult run(int32_t inSamples, IParameterChanges *inChanges = nullptr, IEventList *inEvents = nullptr,
                IParameterChanges *outChanges = nullptr) {
        // Keeps at least one sample so that data() points at real storage: run(0) still passes
        // numSamples 0, but over buffers of length 1.
        left.assign(size_t(std::max(inSamples, 1)), 0.0f);
        // Copies give four separate silent buffers of equal length, so inputs and outputs do not
        // share memory.
        right = outLeft = outRight = left;
        float *ins[2] = {left.data(), right.data()};
        float *outs[2] = {outLeft.data(), outRight.data()};
        // Two channels with no silence flag set, although the samples are zeros.
        AudioBusBuffers in{2, 0, {ins}};
        AudioBusBuffers out{2, 0, {outs}};
        // Value-initialised, so fields not assigned below are null or zero.
        ProcessData data{};
        data.symbolicSampleSize = SampleSize::k32;
        data.numSamples = inSamples;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = inChanges;
        data.outputParameterChanges = outChanges;
        data.inputEvents = inEvents;
        data.processContext = context;
        // The bus structures and channel arrays are locals, so the pointers in data are good only
        // until process returns.
        return processor->process(data);
    }

    AM_VST3_Processor *processor = nullptr;
    ProcessContext *context = nullptr; // the host's transport for run, if any
    std::vector<float> left, right, outLeft, outRight;
};

} // namespace vst3test
