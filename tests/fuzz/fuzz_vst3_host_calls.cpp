// Arbitrary bytes as the calls a VST 3 host makes into the real plug-in through its factory: the
// first byte picks the edition's processor class, whose controller is made and connected to it
// directly (the SDK's own way; messages the host context makes); every following group of bytes is one call with well-formed arguments: rate
// and block size between deactivation and activation, blocks with note events and parameter
// changes (ids the controller lists and others, offsets inside and outside the block), the
// controller's values, texts and conversions, programs and units, the component state taken and
// handed back, a state of the input's own bytes, and buses. Nothing crashes, every output sample is
// finite, a normalised value stays within 0..1, and a state handed back gives the same state again.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/TempFolder.h"

#include "AM_VST3/AM_VST3_Factory.h"
#include "AM_VST3/abi/Vst3Message.h"
#include "AM_VST3/abi/Vst3Object.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_LogSink.h"
#include "platform/ModulePath.h"

namespace {

using namespace vst3;

class SilentSink : public AM_LogSink {
  public:
    void writePiece(const char *, int, bool) override {}
    void endEntry(bool) override {}
};
void silentConsole(std::string_view, void *) {}

void fail(const char *inWhat) {
    std::fprintf(stderr, "%s\n", inWhat);
    std::abort();
}

// Host objects live on the stack of one run: their counts never reach zero.
template <class I> class Stacked : public I {
  public:
    // Refuses every query and clears the result first, so a caller that ignores the return code
    // finds null and not a stale pointer.
    tresult queryInterface(const TUID, void **outObject) override {
        *outObject = nullptr;
        return Result::kNoInterface;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
};

// The host context: messages and attribute lists on request.
class HostContext : public RefCounted<IHostApplication> {
  public:
    // Gives an empty but terminated name, so the plug-in has to manage without knowing its host.
    tresult getName(String128 outName) override {
        outName[0] = 0;
        return Result::kOk;
    }
    tresult createInstance(TUID inCid, TUID inIid, void **outObject) override {
        *outObject = nullptr;
        // Class id and interface id must both match. The cast to the interface comes before the
        // pointer turns into void, so that the address stored is the one the caller will cast back
        // from.
        if (IMessage::kIid.matches(inCid) && IMessage::kIid.matches(inIid)) {
            *outObject = static_cast<IMessage *>(new Message);
            return Result::kOk;
        }
        if (IAttributeList::kIid.matches(inCid) && IAttributeList::kIid.matches(inIid)) {
            *outObject = static_cast<IAttributeList *>(new AttributeList);
            return Result::kOk;
        }
        return Result::kNoInterface;
    }
};

// Accepts every edit and restart request without acting on it; its one check is on the values the
// controller reports.
class Handler : public Stacked<IComponentHandler> {
  public:
    tresult beginEdit(ParamID) override { return Result::kOk; }
    tresult performEdit(ParamID, ParamValue inValue) override {
        // The negated form also catches NaN, which compares false with both bounds.
        if (!(inValue >= 0.0 && inValue <= 1.0))
            fail("the controller performs an edit outside 0..1");
        return Result::kOk;
    }
    tresult endEdit(ParamID) override { return Result::kOk; }
    tresult restartComponent(int32_t) override { return Result::kOk; }
};

// The run fills the vector directly and the plug-in reads it through getEvent, which hands out
// copies and refuses an index outside the list. Events stay in the order added, not sorted by
// offset.
class EventList : public Stacked<IEventList> {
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

// Serves both directions: the run fills queues with input changes, and the processor adds its
// output changes through the same addPoint.
class Queue : public Stacked<IParamValueQueue> {
  public:
    ParamID getParameterId() override { return id; }
    int32_t getPointCount() override { return int32_t(points.size()); }
    tresult getPoint(int32_t inIndex, int32_t &outOffset, ParamValue &outValue) override {
        if (inIndex < 0 || size_t(inIndex) >= points.size())
            return Result::kInvalidArgument;
        outOffset = points[size_t(inIndex)].first;
        outValue = points[size_t(inIndex)].second;
        return Result::kOk;
    }
    tresult addPoint(int32_t inOffset, ParamValue inValue, int32_t &outIndex) override {
        // Only the processor can trip this, as the run's own points are bytes divided by 255 and
        // so lie within 0..1.
        if (!(inValue >= 0.0 && inValue <= 1.0))
            fail("the processor reports a value outside 0..1");
        // The index handed back is the size before appending, which is where the new point lands.
        // Points are neither sorted nor merged when their offsets are equal.
        outIndex = int32_t(points.size());
        points.emplace_back(inOffset, inValue);
        return Result::kOk;
    }
    ParamID id = 0;
    std::vector<std::pair<int32_t, double>> points;
};

// A pool of queues of which the first used are live. The vector is never resized, so a queue
// pointer handed out stays valid while others are added.
class Changes : public Stacked<IParameterChanges> {
  public:
    int32_t getParameterCount() override { return int32_t(used); }
    IParamValueQueue *getParameterData(int32_t inIndex) override {
        // Checks against used and not the pool size, because slots beyond it may still hold queues
        // from an earlier block.
        return inIndex >= 0 && size_t(inIndex) < used ? &queues[size_t(inIndex)] : nullptr;
    }
    IParamValueQueue *addParameterData(const ParamID &inId, int32_t &outIndex) override {
        // A parameter has one queue per block: asking again for the same id returns the queue it
        // already has, and new points join the old ones.
        for (size_t i = 0; i < used; ++i)
            if (queues[i].id == inId) {
                outIndex = int32_t(i);
                return &queues[i];
            }
        // A full pool yields null, so callers must test the pointer before adding points.
        if (used == queues.size())
            return nullptr;
        outIndex = int32_t(used);
        // clear() only sets the count to 0, so a reused slot must be emptied here or it would
        // bring back the points of an earlier block.
        queues[used] = Queue{};
        queues[used].id = inId;
        return &queues[used++];
    }
    void clear() { used = 0; }
    std::vector<Queue> queues = std::vector<Queue>(1100);
    size_t used = 0;
};

// By the COM convention a successful query adds a reference, which the caller now owns; the
// callers store the result through adopt() for that reason. A null object or a refused interface
// gives null.
template <class I> I *queried(FUnknown *inObject) {
    void *found = nullptr;
    return inObject && inObject->queryInterface(I::kIid.data(), &found) == Result::kOk ? static_cast<I *>(found)
                                                                                      : nullptr;
}

// Reads the input a byte at a time; past its end every byte is 0.
struct Reader {
    const uint8_t *data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    // Advances only while bytes are left, so reading on after the end is harmless and gives zeros.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t word() { return uint16_t(byte() | byte() << 8); }
};

constexpr double kRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
constexpr int32_t kMaxBlock = 4096;

// Returns a copy that outlives the stream. A failed save gives an empty vector, which the
// round-trip case takes as nothing to compare.
std::vector<char> stateOf(IComponent &inComponent) {
    Ref<MemoryStream> stream(new MemoryStream);
    if (inComponent.getState(stream.get()) != Result::kOk)
        return {};
    return stream->bytes();
}

// Everything one run holds of the plug-in. Members are destroyed in reverse order, so the
// connection points, units and processor go before the component they were queried from.
struct Instance {
    Ref<IComponent> component;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
    Ref<IUnitInfo> units;
    Ref<IConnectionPoint> componentPoint, controllerPoint;
    bool connected = false;
    std::vector<ParamID> ids; // what the controller lists
    bool active = false;
};

// Brings the processor to the given rate and block size from either state. VST 3 allows
// setupProcessing only while the component is inactive, so a running one is stopped first,
// processing before activity, and restarted in the opposite order.
void activate(Instance &ioX, double inRate, int32_t inBlock) {
    if (ioX.active) {
        ioX.processor->setProcessing(0);
        ioX.component->setActive(0);
    }
    // The block size given here is a promise: later process calls must not exceed it, which is why
    // the run keeps the same number in maxBlock.
    ProcessSetup setup{ProcessMode::kRealtime, SampleSize::k32, inBlock, inRate};
    ioX.processor->setupProcessing(setup);
    ioX.component->setActive(1);
    ioX.processor->setProcessing(1);
    ioX.active = true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *inData, std::size_t inSize) {
    static SilentSink sink;
    static TempFolder folders;
    // Done once per process. The module path is in place before moduleEntry runs, and it stays the
    // same for all editions because the class index picks the edition here, not the file name.
    static const bool set = [] {
        AM_STD::setLogSink(&sink);
        AM_Console::setSink(&silentConsole, nullptr);
        for (const char *name : {"KESTREL_PROGRAM_FILES", "KESTREL_DOCUMENTS", "KESTREL_PUBLIC_DOCUMENTS",
                                 "KESTREL_DESKTOP"})
            ::setenv(name, folders.file(name).c_str(), 1);
        folders.makeFolder("lib");
        AM_Platform::overrideModulePath(folders.file("lib/Kestrel2.so"));
        am_vst3::moduleEntry(nullptr);
        return true;
    }();
    (void)set;
    Reader in{inData, inSize};
    Ref<IPluginFactory> factory(am_vst3::getPluginFactory());
    if (!factory)
        fail("no factory");
    // The classes alternate processor and controller, one pair per edition.
    const int32_t editions = factory->countClasses() / 2;
    if (editions <= 0)
        fail("no classes");
    PClassInfo info;
    // Doubling the index lands on a processor class. With four editions, byte 6 gives 6 % 4 = 2
    // and so class 4, whose controller would be class 5.
    if (factory->getClassInfo(2 * (in.byte() % editions), &info) != Result::kOk)
        fail("no class info");
    // The host context and the handler are declared before x, so they are destroyed after it and
    // outlive the component and controller that were given pointers to them.
    Ref<HostContext> host(new HostContext);
    Handler handler;
    Instance x;
    // The short circuit matters: initialize is called only when createInstance has filled the
    // pointer.
    if (factory->createInstance(info.cid, IComponent::kIid.data(), reinterpret_cast<void **>(x.component.adopt())) !=
            Result::kOk ||
        x.component->initialize(host.get()) != Result::kOk)
        fail("no component");
    *x.processor.adopt() = queried<IAudioProcessor>(x.component.get());
    TUID controllerId;
    // The controller's class id is taken from the component itself, as a host does, and not worked
    // out from the class index. Each step runs only if the one before it succeeded.
    if (!x.processor || x.component->getControllerClassId(controllerId) != Result::kOk ||
        factory->createInstance(controllerId, IEditController::kIid.data(),
                                reinterpret_cast<void **>(x.controller.adopt())) != Result::kOk ||
        x.controller->initialize(host.get()) != Result::kOk)
        fail("no controller");
    x.controller->setComponentHandler(&handler);
    *x.units.adopt() = queried<IUnitInfo>(x.controller.get());
    *x.componentPoint.adopt() = queried<IConnectionPoint>(x.component.get());
    *x.controllerPoint.adopt() = queried<IConnectionPoint>(x.controller.get());
    // Both sides have to be told of each other. The flag records that this was done, so that the
    // end of the run disconnects only what was connected.
    if (x.componentPoint && x.controllerPoint) {
        x.componentPoint->connect(x.controllerPoint.get());
        x.controllerPoint->connect(x.componentPoint.get());
        x.connected = true;
    }
    for (int32_t i = 0; i < x.controller->getParameterCount(); ++i) {
        ParameterInfo parameter{};
        if (x.controller->getParameterInfo(i, parameter) == Result::kOk)
            x.ids.push_back(parameter.id);
    }
    // An empty list has to stop the run here, because anyId divides by the number of ids.
    if (x.ids.empty())
        fail("no parameters");
    {
        // Gives the controller the component's initial state before any call, so both halves start
        // from the same values.
        Ref<MemoryStream> state(new MemoryStream(stateOf(*x.component.get())));
        x.controller->setComponentState(state.get());
    }
    // The rate and block size must equal the starting values of rate and maxBlock below, which
    // later reactivations use.
    activate(x, 44100.0, 512);

    std::vector<float> buffers[4];
    for (auto &buffer : buffers)
        buffer.assign(kMaxBlock, 0.0f);
    float *inputs[2] = {buffers[0].data(), buffers[1].data()};
    float *outputs[2] = {buffers[2].data(), buffers[3].data()};
    int32_t maxBlock = 512;
    double rate = 44100.0;
    EventList events;
    Changes changes, outChanges;
    String128 text;
    // A draw that is a multiple of 8 becomes draw * 37, so 16 gives id 592; others index the list,
    // so 9 with five ids gives entry 9 % 5 = 4. Once the input has run out the draw is 0 and the
    // id is 0.
    auto anyId = [&]() -> ParamID {
        const uint16_t pick = in.word();
        // Mostly listed ids; now and then one nobody listed (a stale automation lane).
        return pick % 8 ? x.ids[pick % x.ids.size()] : ParamID(pick) * 37u;
    };
    for (int calls = 0; in.more() && calls < 64; ++calls) {
        const uint8_t op = in.byte();
        // Values 0 to 10 have their own case and 11 falls to the default.
        switch (op % 12) {
        case 0: // a rate or block-size change while inactive
            // Both values are kept outside the loop, since the blocks that follow are limited by
            // maxBlock and the bus case reactivates with the pair.
            rate = kRates[in.byte() % std::size(kRates)];
            maxBlock = 1 + in.word() % kMaxBlock;
            activate(x, rate, maxBlock);
            break;
        case 1:
        case 2: { // a block with notes and parameter changes
            // Stays within the size promised at setup: with maxBlock 512, a word of 1000 gives 1 +
            // 1000 % 512 = 489 frames.
            const int32_t frames = 1 + in.word() % maxBlock;
            // The three lists are reused from block to block and must be emptied, or old notes and
            // changes would be sent a second time.
            events.events.clear();
            changes.clear();
            outChanges.clear();
            for (int e = in.byte() % 4; e > 0; --e) {
                Event event{};
                // Ranges from -4 to frames + 3. For a block of 100 frames the draw is 0 to 107, so
                // offsets run from -4 to 103, a few on either side of the block.
                event.sampleOffset = int32_t(in.word() % (frames + 8)) - 4;
                const uint8_t kind = in.byte();
                event.type = kind % 3 == 0 ? Event::kNoteOff : kind % 3 == 1 ? Event::kNoteOn : Event::kPolyPressure;
                // Channels reach 17 and pitches 131, slightly past MIDI's 15 and 127, so the
                // processor also meets notes its tables may not cover.
                const int16_t channel = int16_t(in.byte() % 18), pitch = int16_t(in.byte() % 132);
                const float velocity = float(in.byte()) / 255.0f;
                // The three layouts order their fields differently: velocity comes fourth in
                // noteOn but third in noteOff. The -1 is the note id and means the host assigned
                // none.
                if (event.type == Event::kNoteOn)
                    event.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
                else if (event.type == Event::kNoteOff)
                    event.noteOff = {channel, pitch, velocity, -1, 0.0f};
                else
                    event.polyPressure = {channel, pitch, velocity, -1};
                events.events.push_back(event);
            }
            for (int c = in.byte() % 4; c > 0; --c) {
                int32_t index = 0;
                // Two draws of the same id return the same queue, so one parameter can end up with
                // more than the three points added per round.
                IParamValueQueue *queue = changes.addParameterData(anyId(), index);
                for (int p = 1 + in.byte() % 3; queue && p > 0; --p) {
                    int32_t point = 0;
                    // Offsets are drawn independently, so points may be out of order, share a
                    // frame or lie outside the block.
                    queue->addPoint(int32_t(in.word() % (frames + 8)) - 4, double(in.byte()) / 255.0, point);
                }
            }
            for (int i = 0; i < frames; ++i)
                inputs[0][i] = inputs[1][i] = float(0.5 * std::sin(0.07 * i));
            AudioBusBuffers inBus{2, 0, {inputs}};
            AudioBusBuffers outBus{2, 0, {outputs}};
            ProcessData data{};
            data.processMode = ProcessMode::kRealtime;
            data.symbolicSampleSize = SampleSize::k32;
            data.numSamples = frames;
            // As 12 is even, op has the parity of its case: case 1 passes the input bus and case 2
            // passes none, with a null pointer to match the count of 0.
            data.numInputs = op % 2 ? 1 : 0; // an instrument host may hand no input bus
            data.numOutputs = 1;
            data.inputs = data.numInputs ? &inBus : nullptr;
            data.outputs = &outBus;
            data.inputParameterChanges = &changes;
            // Values the processor sends out arrive in Queue::addPoint, which checks their range
            // during the process call.
            data.outputParameterChanges = &outChanges;
            data.inputEvents = &events;
            x.processor->process(data);
            // The return code of process is not looked at; what counts is that the frames asked
            // for are finite on both channels.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    if (!std::isfinite(outputs[ch][i]))
                        fail("a sample is not finite");
            break;
        }
        case 3: { // the controller's value of a parameter, set and read, and its texts
            const ParamID id = anyId();
            // The result is ignored, because an id nobody listed may be refused. The value read
            // next must lie within 0..1 even then.
            x.controller->setParamNormalized(id, double(in.byte()) / 255.0);
            const double value = x.controller->getParamNormalized(id);
            if (!(value >= 0.0 && value <= 1.0))
                fail("a normalised value reads outside 0..1");
            std::memset(text, 0, sizeof text);
            if (x.controller->getParamStringByValue(id, value, text) == Result::kOk) {
                // Terminates the last of the 128 units, so that reading the text back cannot run
                // past the array.
                text[127] = 0;
                ParamValue back = 0.0;
                // Refusing the text is acceptable; only a value that is accepted and lies outside
                // 0..1 is an error.
                if (x.controller->getParamValueByString(id, text, back) == Result::kOk && !(back >= 0.0 && back <= 1.0))
                    fail("a text reads back outside 0..1");
            }
            break;
        }
        case 4: { // a number typed by the user
            char typed[32];
            // The whole part runs from -30000 to 35535 and the decimals from 0 to 255: a word of
            // 30012 and a byte of 5 give 12.5.
            std::snprintf(typed, sizeof typed, "%d.%d", int(in.word()) - 30000, int(in.byte()));
            // The bound is inclusive so that the terminator is copied too; without it the parser
            // would read on into an earlier text.
            for (size_t i = 0; i <= std::strlen(typed); ++i)
                text[i] = char16(typed[i]);
            ParamValue value = 0.0;
            if (x.controller->getParamValueByString(anyId(), text, value) == Result::kOk &&
                !(value >= 0.0 && value <= 1.0))
                fail("a typed value reads outside 0..1");
            break;
        }
        case 5: { // conversions both ways
            const ParamID id = anyId();
            const double plain = x.controller->normalizedParamToPlain(id, double(in.byte()) / 255.0);
            const double back = x.controller->plainParamToNormalized(id, plain);
            // The plain value must be finite and the way back must stay within 0..1, but the
            // result is not compared with the value drawn.
            if (!std::isfinite(plain) || !(back >= 0.0 && back <= 1.0))
                fail("a conversion leaves its range");
            break;
        }
        case 6: { // the component's state taken, handed back, and taken again unchanged
            const std::vector<char> state = stateOf(*x.component.get());
            if (state.empty())
                break;
            Ref<MemoryStream> stream(new MemoryStream(state));
            x.component->setState(stream.get());
            // Compares length and content byte for byte, so a single value that shifts in the
            // round trip is enough to fail.
            if (stateOf(*x.component.get()) != state)
                fail("a state handed back does not come back the same");
            // The controller gets a stream of its own, because the component's reading may have
            // moved the position of the first one.
            Ref<MemoryStream> again(new MemoryStream(state));
            x.controller->setComponentState(again.get());
            break;
        }
        case 7: { // a state of the input's own bytes, with a length word that may lie
            std::vector<char> bytes;
            // An even byte leaves told at 0, and the header then carries the true length. An odd
            // one takes a word as the claim: with 500 told and 3 bytes following, the header is F4
            // 01 00 00.
            const uint32_t told = in.byte() % 2 ? uint32_t(in.word()) : 0u;
            const size_t length = in.byte();
            for (int i = 0; i < 4; ++i)
                bytes.push_back(char((told ? told : length) >> (8 * i)));
            for (size_t i = 0; i < length; ++i)
                bytes.push_back(char(in.byte()));
            Ref<MemoryStream> stream(new MemoryStream(bytes));
            // The same kind of bytes goes to either half, so both state readers are tried with
            // lengths that promise more or less than the stream holds.
            if (in.byte() % 2)
                x.component->setState(stream.get());
            else
                x.controller->setComponentState(stream.get());
            break;
        }
        case 8: { // the controller's own state
            Ref<MemoryStream> stream(new MemoryStream);
            if (x.controller->getState(stream.get()) == Result::kOk) {
                // Writing left the position at the end, so without the rewind setState would find
                // nothing to read.
                stream->seek(0, IBStream::kSeekSet, nullptr);
                x.controller->setState(stream.get());
            }
            break;
        }
        case 9: // programs and units
            if (x.units) {
                const int32_t lists = x.units->getProgramListCount();
                ProgramListInfo list{};
                // The list index is kept valid, while the program index runs from -4 to 135 and so
                // can miss the list at both ends.
                if (lists > 0 && x.units->getProgramListInfo(in.byte() % lists, list) == Result::kOk)
                    x.units->getProgramName(list.id, int32_t(in.byte() % 140) - 4, text);
                UnitInfo unit{};
                const int32_t count = x.units->getUnitCount();
                if (count > 0)
                    x.units->getUnitInfo(in.word() % count, unit);
                // Unit ids from -10 to 1189 are tried, whether or not a unit has that id.
                x.units->selectUnit(int32_t(in.word() % 1200) - 10);
            }
            break;
        case 10: { // buses and arrangements
            BusInfo bus{};
            const MediaType media = in.byte() % 2 ? Media::kAudio : Media::kEvent;
            const BusDirection direction = in.byte() % 2 ? Direction::kInput : Direction::kOutput;
            const int32_t count = x.component->getBusCount(media, direction);
            // Gives -1 to 2, so getBusInfo and activateBus also see indices that no bus has. The
            // count decides only whether activation is tried at all.
            const int32_t index = int32_t(in.byte() % 4) - 1;
            x.component->getBusInfo(media, direction, index, bus);
            if (count > 0)
                x.component->activateBus(media, direction, index, in.byte() % 2);
            SpeakerArrangement stereo = Speaker::kStereo, empty = Speaker::kEmpty;
            const bool withInput = in.byte() % 2;
            // VST 3 wants arrangements changed while the component is inactive. Clearing the flag
            // keeps activate from stopping it a second time.
            if (x.active) {
                x.processor->setProcessing(0);
                x.component->setActive(0);
                x.active = false;
            }
            // The processor may refuse the arrangement; the result is ignored and processing
            // resumes with the rate and block size last set.
            x.processor->setBusArrangements(withInput ? &stereo : &empty, withInput ? 1 : 0, &stereo, 1);
            activate(x, rate, maxBlock);
            break;
        }
        default: // what hosts ask in passing
            x.processor->getLatencySamples();
            x.processor->getTailSamples();
            x.processor->canProcessSampleSize(SampleSize::k64);
            // Toggles processing while the component stays active, as a host does when its
            // transport pauses.
            if (in.byte() % 2) {
                x.processor->setProcessing(0);
                x.processor->setProcessing(1);
            }
            break;
        }
    }
    // Takes things down in the reverse of the order they were set up: processing, activity,
    // connection, then terminate. The references in x are let go only on return, after both halves
    // have been terminated.
    if (x.active) {
        x.processor->setProcessing(0);
        x.component->setActive(0);
    }
    if (x.connected) {
        x.componentPoint->disconnect(x.controllerPoint.get());
        x.controllerPoint->disconnect(x.componentPoint.get());
    }
    x.controller->terminate();
    x.component->terminate();
    return 0;
}
