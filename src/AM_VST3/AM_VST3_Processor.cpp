/*
 * Adapts a host's audio-processor calls to one shared audio manager. initialize makes the manager
 * and registers it for a token, and setActive sends that token to the connected peer. A process
 * call hands in parameter changes and events, fills the render context with transport and buffers,
 * renders the block and then reports what the engine changed itself. Those engine-side changes
 * wait in myChanges, filled through the host callback and drained in process. getState and
 * setState carry the engine's state text behind a four-byte length. terminate takes the hooks off
 * the manager and gives up the token and the references.
 */
#include "AM_VST3/AM_VST3_Processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "AM_VST3/AM_VST3_ClassIds.h"
#include "AM_VST3/TkaParameter.h"
#include "AM_VST3/abi/Vst3Message.h"
#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_AudioThreadLog.h"
#include "foundation/AM_Console.h"
#include "foundation/AM_STD.h"
#include "product/AM_HostCallGuard.h"
#include "product/AM_HostTransport.h"
#include "product/AM_RestoreClock.h"
#include "product/AM_StateChunk.h"
#include "product/Kestrel_AudioMan.h"

namespace BusType = vst3::BusType;
namespace Direction = vst3::Direction;
namespace Media = vst3::Media;
namespace Result = vst3::Result;
namespace SampleSize = vst3::SampleSize;
namespace Speaker = vst3::Speaker;
using vst3::AudioBusBuffers;
using vst3::BusDirection;
using vst3::BusInfo;
using vst3::char16;
using vst3::copyText;
using vst3::Event;
using vst3::IBStream;
using vst3::IEventList;
using vst3::IMessage;
using vst3::IParameterChanges;
using vst3::IParamValueQueue;
using vst3::kInfiniteTail;
using vst3::MediaType;
using vst3::NoteOffEvent;
using vst3::NoteOnEvent;
using vst3::ParamID;
using vst3::PolyPressureEvent;
using vst3::ProcessContext;
using vst3::ProcessData;
using vst3::ProcessSetup;
using vst3::Ref;
using vst3::RoutingInfo;
using vst3::SpeakerArrangement;
using vst3::tresult;
using vst3::TUID;

namespace {

// Null stands for the product's own manager. The release store in setAudioManFactory pairs with
// the acquire load in createAudioMan.
std::atomic<AM_VST3_Processor::AudioManFactory> theFactory{nullptr};

// The descriptor a host parameter id below the controller range addresses, or null.
ParamInfo *descriptorForId(AM_AudioMan &inAudioMan, uint32_t inId) {
    ParamInfo *info = TkaParameter::descriptorForHostId(inAudioMan.getHostParameters(), inId);
    // Data blocks have no single value, meters are the engine's to write.
    if (!info || paramValueType(*info) == k_complex || paramValueType(*info) == k_meter)
        return nullptr;
    return info;
}

// The name of the current program: the text value of "PCore" "PFile".
std::string currentProgramName(AM_AudioMan &inAudioMan) {
    const ParamInfo *info = inAudioMan.findParameter("PCore", "PFile");
    // A copy under the state lock: an editor or a state load may write the text meanwhile.
    std::string text(info ? size_t(std::max(info->maxValue, 0.0f)) : 0, '\0');
    // A missing parameter or a failed copy falls back to "initialize", the same name
    // createAudioMan gives a new manager.
    if (!info || !inAudioMan.copyParameterValueComplex(info->id, text.data(), int(text.size())))
        return "initialize";
    // The buffer has the parameter's full size; going through c_str() cuts it at the first zero. A
    // 32-byte text holding "Pad" comes back as 3 characters.
    return std::string(text.c_str());
}

// Writes the program name into "PCore" "PFile" (a zero-filled text of the parameter's size).
void setProgramName(AM_AudioMan &ioAudioMan, const char *inName) {
    const ParamInfo *info = ioAudioMan.findParameter("PCore", "PFile");
    // For a text parameter maxValue is its size in bytes, so it must leave room for at least the
    // closing zero; otherwise the engine is not touched.
    if (!info || paramValueType(*info) != k_complex || info->maxValue < 1.0f)
        return;
    std::string text(size_t(info->maxValue), '\0');
    // The last byte stays zero, so a name that is too long is cut but still terminated: a size of
    // 32 takes at most 31 bytes of it.
    std::strncpy(text.data(), inName, text.size() - 1);
    ioAudioMan.setParameterValueComplex(info->id, text.data(), 0);
}

template <size_t N> void setBusName(char16 (&outName)[N], const char *inText) {
    copyText(outName, inText);
}

} // namespace

// Counts for managers made from now on; a processor that already has one keeps it.
void AM_VST3_Processor::setAudioManFactory(AudioManFactory inFactory) {
    theFactory.store(inFactory, std::memory_order_release);
}

AM_VST3_Processor::AM_VST3_Processor(PluginId inEdition) : myEdition(inEdition) {}

// Covers a host that drops the processor without calling terminate. After a terminate all three
// fields are null, so nothing is released twice.
AM_VST3_Processor::~AM_VST3_Processor() {
    releaseAudioMan();
    if (myPeer)
        myPeer->release();
    if (myHostContext)
        myHostContext->release();
}

// --- life cycle ------------------------------------------------------------------------------------

tresult AM_VST3_Processor::initialize(FUnknown *inContext) {
    return guardHostCall(Result::kInternalError, [&] {
        if (myHostContext)
            return Result::kFalse; // initialised already
        if (inContext) {
            inContext->addRef();
            myHostContext = inContext;
        }
        // A second initialize after one with a null context gets past the check above. The manager
        // already made is kept, and with it the token the peer may know.
        if (!myAudioMan)
            createAudioMan();
        return Result::kOk;
    });
}

void AM_VST3_Processor::createAudioMan() {
    AM_STD::debugLog("INIT AudioProcessor %d", int(myEdition));
    AudioManFactory factory = theFactory.load(std::memory_order_acquire);
    std::shared_ptr<AM_AudioMan> audioMan =
        factory ? factory(myEdition) : std::shared_ptr<AM_AudioMan>(createProductAudioMan(myEdition));
    audioMan->init();
    // Both are the processor's until terminate: whatever changes inside the engine reaches the
    // host through the next process call.
    audioMan->setHostCallback(&hostCallback, this);
    audioMan->getHostParameters().setMeterListener(this);
    setProgramName(*audioMan, "initialize");
    // The moment of creation, which setState later passes to AM_RestoreClock to tell whether a
    // state arrives as part of a project restore.
    myMadeMs = AM_RestoreClock::nowMs();
    myToken = AM_VST3_InstanceRegistry::add(audioMan);
    // Set last: until here hostCallback finds no manager and ignores what the steps above change,
    // so the first process call does not report the initial program name as an edit.
    myAudioMan = std::move(audioMan);
    AM_STD::debugLog("Created AudioMan at %d", int(myToken));
}

// Lets go of this processor's share; the controller or a view may keep the manager alive.
void AM_VST3_Processor::releaseAudioMan() {
    if (!myAudioMan)
        return;
    // The hooks come off before the share is dropped. Another holder can keep the manager alive,
    // and it would then call back into a processor that is gone.
    myAudioMan->setHostCallback(nullptr, nullptr);
    // The listener is cleared only if it is still this processor; one that someone else has set
    // meanwhile stays.
    if (AM_HostParameters &parameters = myAudioMan->getHostParameters(); parameters.getMeterListener() == this)
        parameters.setMeterListener(nullptr);
    // From here the token resolves to nothing, even while another holder still keeps the manager.
    AM_VST3_InstanceRegistry::remove(myToken);
    myToken = AM_VST3_InstanceRegistry::kNoToken;
    myAudioMan.reset();
    // Changes still waiting refer to the manager just released. Left in the list, they would be
    // reported as changes of the manager a later initialize makes.
    Change dropped{};
    while (myChanges.pop(dropped)) {
    }
}

// Leaves the manager, the peer and the host context null, so a second terminate finds nothing to
// do and a new initialize is accepted.
tresult AM_VST3_Processor::terminate() {
    return guardHostCall(Result::kInternalError, [&] {
        releaseAudioMan();
        // std::exchange clears the field before the release, so a call that comes back in during
        // the release finds no stale pointer.
        if (myPeer)
            std::exchange(myPeer, nullptr)->release();
        if (myHostContext)
            std::exchange(myHostContext, nullptr)->release();
        return Result::kOk;
    });
}

tresult AM_VST3_Processor::setActive(uint8_t inState) {
    return guardHostCall(Result::kInternalError, [&] {
        if (inState) {
            sendTextMessage(myPeer, myHostContext, "AM_VST3_Processor::setActive (true)");
            // connect merely stores the peer, so the token travels with the activation. A peer
            // connected while the processor is active learns it at the next one.
            sendAudioManToken();
        } else {
            sendTextMessage(myPeer, myHostContext, "AM_VST3_Processor::setActive (false)");
            if (myAudioMan)
                myAudioMan->stopProcessing();
        }
        return Result::kOk;
    });
}

// The peer (the controller, through the host) learns the audio manager by its registry token.
void AM_VST3_Processor::sendAudioManToken() {
    AM_STD::debugLog("Sending pointer to GUI message via VST3... %d", int(myToken));
    Ref<IMessage> message(allocateMessage(myHostContext));
    if (!message || !message->getAttributes()) {
        AM_STD::debugLog("allocateMessage() doesn't deliver!");
        return;
    }
    // Without a peer there is no receiver, and without a registered manager there is no token
    // worth sending.
    if (!myPeer || myToken == AM_VST3_InstanceRegistry::kNoToken)
        return;
    message->setMessageID(AM_VST3_InstanceRegistry::kMessageId);
    message->getAttributes()->setInt(AM_VST3_InstanceRegistry::kTokenKey, myToken);
    myPeer->notify(message.get());
}

tresult AM_VST3_Processor::setupProcessing(ProcessSetup &inSetup) {
    return guardHostCall(Result::kInternalError, [&] {
        // Written as a negated comparison so that NaN fails too; isfinite then turns away
        // infinity. 44100 passes; 0, -1 and NaN do not.
        if (!(inSetup.sampleRate > 0.0) || !std::isfinite(inSetup.sampleRate) ||
            inSetup.maxSamplesPerBlock < 0)
            return Result::kInvalidArgument;
        // Declined before the manager is touched: process takes nothing but 32-bit blocks, and the
        // previous rate stays in force.
        if (inSetup.symbolicSampleSize != SampleSize::k32)
            return Result::kFalse;
        myProcessMode = inSetup.processMode;
        if (myAudioMan) {
            // The rate goes in before the reset, so the reset already runs at the new rate.
            myAudioMan->setSampleRate(inSetup.sampleRate);
            myAudioMan->reset();
        }
        return Result::kOk;
    });
}

// Nothing to switch here: the engine is stopped in setActive, and process renders on each valid
// call whatever was announced.
tresult AM_VST3_Processor::setProcessing(uint8_t /*inState*/) {
    return Result::kOk;
}

// --- buses -----------------------------------------------------------------------------------------

tresult AM_VST3_Processor::getControllerClassId(TUID outClassId) {
    if (!outClassId)
        return Result::kInvalidArgument;
    // The id comes from the same function as the factory's class table, so the host pairs the
    // processor with the controller of its own edition.
    am_vst3::controllerClassId(myEdition).copyTo(outClassId);
    return Result::kOk;
}

// Every mode is accepted and none is kept; rendering does not depend on it.
tresult AM_VST3_Processor::setIoMode(int32_t /*inMode*/) {
    return Result::kOk;
}

// One audio bus each way and one event input, the same for all editions. getBusInfo and
// activateBus take their index limits from here, so a change of the bus layout starts with this
// method.
int32_t AM_VST3_Processor::getBusCount(MediaType inType, BusDirection inDir) {
    if (inType == Media::kAudio && (inDir == Direction::kInput || inDir == Direction::kOutput))
        return 1;
    if (inType == Media::kEvent && inDir == Direction::kInput)
        return 1;
    return 0;
}

tresult AM_VST3_Processor::getBusInfo(MediaType inType, BusDirection inDir, int32_t inIndex,
                                      BusInfo &outBus) {
    // The second test catches combinations without a bus: for an event output the count is 0, and
    // index 0 fails as 0 >= 0.
    if (inIndex != 0 || inIndex >= getBusCount(inType, inDir))
        return Result::kInvalidArgument;
    std::memset(&outBus, 0, sizeof outBus);
    outBus.mediaType = inType;
    outBus.direction = inDir;
    outBus.busType = BusType::kMain;
    outBus.flags = BusInfo::kDefaultActive;
    if (inType == Media::kEvent) {
        outBus.channelCount = 1;
        setBusName(outBus.name, "Midi In");
    } else {
        outBus.channelCount = 2;
        setBusName(outBus.name, inDir == Direction::kInput ? "Stereo In" : "Stereo Out");
    }
    return Result::kOk;
}

tresult AM_VST3_Processor::getRoutingInfo(RoutingInfo & /*inInfo*/, RoutingInfo & /*outInfo*/) {
    return Result::kNotImplemented;
}

// Only checks that the bus exists. No activation state is kept; mapBuffers goes by the buffers
// that come with each block.
tresult AM_VST3_Processor::activateBus(MediaType inType, BusDirection inDir, int32_t inIndex, uint8_t) {
    return inIndex >= 0 && inIndex < getBusCount(inType, inDir) ? Result::kOk : Result::kInvalidArgument;
}

// Hosts keep the declared stereo buses.
tresult AM_VST3_Processor::setBusArrangements(SpeakerArrangement *, int32_t, SpeakerArrangement *, int32_t) {
    if (!myAudioMan)
        AM_STD::debugLog("AudioMan == NULL in AM_VST3_Processor::setBusArrangements");
    // kFalse tells the host its request was not taken over, so it asks getBusArrangement for what
    // holds instead.
    return Result::kFalse;
}

tresult AM_VST3_Processor::getBusArrangement(BusDirection inDir, int32_t inIndex,
                                             SpeakerArrangement &outArr) {
    if (inIndex != 0 || (inDir != Direction::kInput && inDir != Direction::kOutput))
        return Result::kInvalidArgument;
    outArr = Speaker::kStereo;
    return Result::kOk;
}

// Has to agree with setupProcessing and processGuarded, which both turn away other sample sizes.
tresult AM_VST3_Processor::canProcessSampleSize(int32_t inSymbolicSampleSize) {
    return inSymbolicSampleSize == SampleSize::k32 ? Result::kTrue : Result::kFalse;
}

uint32_t AM_VST3_Processor::getLatencySamples() {
    // A negative latency counts as 0: cast straight to unsigned, -1 would become 4294967295
    // samples.
    return myAudioMan ? uint32_t(std::max(myAudioMan->getPluginInfo()->latency, 0)) : 0;
}

// Every edition's chain holds delays and reverbs.
uint32_t AM_VST3_Processor::getTailSamples() {
    // An infinite tail asks the host to keep calling process after the input has gone silent, so
    // that echoes can ring out.
    return kInfiniteTail;
}

// --- connection ------------------------------------------------------------------------------------

tresult AM_VST3_Processor::connect(IConnectionPoint *inOther) {
    if (!inOther)
        return Result::kInvalidArgument;
    if (myPeer)
        return Result::kFalse; // one peer at a time
    // The reference is held until disconnect, terminate or the destructor gives it back.
    inOther->addRef();
    myPeer = inOther;
    return Result::kOk;
}

tresult AM_VST3_Processor::disconnect(IConnectionPoint *inOther) {
    // The null test matters when no peer is stored: a null argument would equal myPeer, and the
    // release below would go through a null pointer.
    if (!inOther || inOther != myPeer)
        return Result::kInvalidArgument;
    std::exchange(myPeer, nullptr)->release();
    return Result::kOk;
}

// Text messages are printed; everything else, the processor's own "audioPtr" coming back through
// a host that forwards each message to both sides included, is not for the processor.
tresult AM_VST3_Processor::notify(IMessage *inMessage) {
    return guardHostCall(Result::kInternalError, [&] {
        if (!inMessage)
            return Result::kInvalidArgument;
        std::string text;
        if (readTextMessage(inMessage, text))
            return receiveText(text.c_str());
        return Result::kFalse;
    });
}

tresult AM_VST3_Processor::receiveText(const char *inText) {
    AM_Console::print("[AM_VST3_Processor] received: %s\n", inText ? inText : "");
    return Result::kOk;
}

// --- engine-side changes ---------------------------------------------------------------------------

int32_t AM_VST3_Processor::hostCallback(int32_t inOpcode, int32_t inValue, void *inUser) {
    // inUser is the processor createAudioMan registered. Opcode 1 reports a changed parameter, and
    // inValue is then its index; other opcodes are answered with 0 and ignored.
    if (inOpcode != 1 || !inUser)
        return 0;
    auto *self = static_cast<AM_VST3_Processor *>(inUser);
    // The callback carries no value, so the current plain one is read back from the manager. The
    // test for null covers calls made while the manager is still being set up.
    if (self->myAudioMan)
        self->parameterChanged(inValue, self->myAudioMan->getParameter(inValue, false));
    return 0;
}

// Stores just the index and the plain value. The host's output list exists only during process, so
// looking up the descriptor and normalising wait for reportChanges.
void AM_VST3_Processor::parameterChanged(int inIndex, float inPlain) {
    myChanges.push({inIndex, inPlain}); // a full list loses the change
}

// Takes at most one list's worth, so producers on other threads cannot keep the call going.
void AM_VST3_Processor::reportChanges(IParameterChanges *outChanges) {
    Change change{};
    for (int32_t i = 0; i < kChangeListSize && myChanges.pop(change); ++i) {
        // The change has already been taken off the list. Draining goes on without an output list,
        // as old changes would otherwise fill it and push out new ones.
        if (!outChanges)
            continue;
        const ParamInfo *info = myAudioMan->getParameterInfo(change.index, false);
        if (!info || paramValueType(*info) == k_complex)
            continue;
        const auto id = ParamID(AM_HostParameters::hostIdOf(*info, kInternalIdBase));
        int32_t queueIndex = 0;
        IParamValueQueue *queue = outChanges->addParameterData(id, queueIndex);
        int32_t pointIndex = 0;
        // The change carries no sample position, so it is placed at offset 0 of the block. A host
        // that gives no queue for the id does not get this change.
        if (queue)
            queue->addPoint(0, AM_HostParameters::toNormalised(*info, change.plain), pointIndex);
    }
}

// --- processing ------------------------------------------------------------------------------------

tresult AM_VST3_Processor::process(ProcessData &ioData) {
    return guardHostCall(Result::kInternalError, [&] { return processGuarded(ioData); });
}

tresult AM_VST3_Processor::processGuarded(ProcessData &ioData) {
    // A block of 0 samples is valid: hosts send one to deliver parameter changes without audio,
    // and mapBuffers then leaves the slots null.
    if (ioData.symbolicSampleSize != SampleSize::k32 || ioData.numSamples < 0)
        return Result::kInvalidArgument;
    if (!myAudioMan)
        return Result::kNotInitialized;
    AM_RenderContext *context = myAudioMan->getRenderContext();
    if (!context)
        return Result::kNotInitialized;
    const int32_t samples = ioData.numSamples;
    // Marked anew for each block, since a host may process on a different thread from one block to
    // the next.
    myAudioMan->markAudioThread();
    {
        // Parameter changes wait for the block, where this thread owns the values without a lock.
        AM_HostParameters::HostInputScope hostInput(myAudioMan->getHostParameters());
        // Parameter changes are handed in ahead of the events, and both before processBlock
        // renders.
        if (ioData.inputParameterChanges)
            applyParameterChanges(*ioData.inputParameterChanges, samples);
        if (ioData.inputEvents)
            applyEvents(*ioData.inputEvents, samples);
    }
    // Transport and buffers go into the render context of the manager, so both must be filled
    // before processBlock runs.
    readTransport(*context, ioData.processContext, samples);
    mapBuffers(*context, ioData);
    myAudioMan->processBlock();
    // Comes after rendering, so changes the engine makes during this block can still leave with
    // the same call.
    reportChanges(ioData.outputParameterChanges);
    return Result::kOk;
}

void AM_VST3_Processor::applyParameterChanges(IParameterChanges &inChanges, int32_t inSamples) {
    const int32_t queues = inChanges.getParameterCount();
    // The last valid offset: 63 for 64 samples. A block of 0 samples gives 0 instead of -1, which
    // would hand std::clamp an upper limit below its lower one.
    const int32_t lastOffset = std::max(inSamples - 1, 0);
    for (int32_t q = 0; q < queues; ++q) {
        IParamValueQueue *queue = inChanges.getParameterData(q);
        if (!queue)
            continue;
        const int32_t points = queue->getPointCount();
        int32_t offset = 0;
        double value = 0.0;
        // Only the last point of a queue counts.
        if (points <= 0 || queue->getPoint(points - 1, offset, value) != Result::kOk || !std::isfinite(value))
            continue;
        // Finite values outside the range are pulled to 0 or 1. NaN had to be turned away before
        // this, as std::clamp does not catch it.
        applyParameter(queue->getParameterId(), std::clamp(value, 0.0, 1.0),
                       std::clamp(offset, 0, lastOffset));
    }
}

void AM_VST3_Processor::applyParameter(uint32_t inId, double inValue, int32_t inOffset) {
    // The ranges are tested in ascending order, so each test needs just its upper limit;
    // reordering them would send ids to the wrong branch.
    if (inId < kMidiIdBase) {
        // An id without a descriptor, or one that names a data block or a meter, is ignored. The
        // normalised value is turned into the parameter's plain range first.
        if (const ParamInfo *info = descriptorForId(*myAudioMan, inId))
            myAudioMan->setParameter(info->id, AM_HostParameters::toPlain(*info, inValue), false);
        return;
    }
    if (inId < kProgramChangeId) {
        // Ids run channel by channel. With 130 ids per channel, k = 267 gives channel 2 and
        // controller 7, as 2 * 130 + 7 = 267.
        const uint32_t k = inId - kMidiIdBase;
        const uint32_t channel = k / kMidiIdsPerChannel;
        const uint32_t controller = k % kMidiIdsPerChannel;
        // The id range is wider than 16 channels need; with 130 ids each, k from 2080 up belongs
        // to no channel and is ignored.
        if (channel >= 16)
            return;
        if (controller < 128) {
            // Rounds to the nearest MIDI step: 0.5 gives 63.5 and becomes 64, while 1.0 gives
            // 127.5 after the added half and is floored to 127.
            const auto midiValue = uint8_t(std::floor(inValue * 127.0 + 0.5));
            myAudioMan->processMidiController(uint8_t(channel), uint8_t(controller), midiValue, inOffset);
        } else if (controller == 128) {
            // -1 stands where applyEvents passes the key of a polyphonic pressure, so this
            // pressure names no single key.
            myAudioMan->receiveEvent(AM_EventType::kPressure, -1, float(inValue), 0.0f, inOffset);
        } else {
            // Moves the range 0 to 1 onto -1 to 1: 0.0 is fully down, 0.5 the centre at 0 and 1.0
            // fully up.
            myAudioMan->receiveEvent(AM_EventType::kPitchBend, 0, float(inValue * 2.0 - 1.0), 0.0f, inOffset);
        }
        return;
    }
    if (inId == kBypassId) {
        // Exactly 0.5 still counts as off.
        myAudioMan->setBypass(inValue > 0.5);
        return;
    }
    // The program change belongs to the controller; other ids are not ours.
    AM_AudioThreadLog::post("VST3 got bad parameter %.0f", double(inId));
}

void AM_VST3_Processor::applyEvents(IEventList &inEvents, int32_t inSamples) {
    const int32_t count = inEvents.getEventCount();
    const int32_t lastOffset = std::max(inSamples - 1, 0);
    for (int32_t i = 0; i < count; ++i) {
        Event event{};
        if (inEvents.getEvent(i, event) != Result::kOk)
            continue;
        // Keeps the event inside the block: offset 70 in a block of 64 samples becomes 63.
        const int32_t offset = std::clamp(event.sampleOffset, 0, lastOffset);
        switch (event.type) {
        case Event::kNoteOn: {
            const NoteOnEvent &note = event.noteOn;
            if (note.pitch < 0 || note.pitch > 127)
                break;
            // A note id of -1 means the host gave none, and the channel takes its place. The
            // note-off below must choose by the same rule, or it would not carry the number its
            // note started with.
            const int32_t data = note.noteId == -1 ? note.channel : note.noteId;
            // Tuning is in cents and velocity runs from 0 to 1: pitch 60 with tuning 50 becomes
            // 60.5, and velocity 0.5 becomes 63.5.
            myAudioMan->receiveEvent(AM_EventType::kNote, data, float(note.pitch + note.tuning * 0.01f),
                                     note.velocity * 127.0f, offset);
            break;
        }
        case Event::kNoteOff: {
            const NoteOffEvent &note = event.noteOff;
            if (note.pitch < 0 || note.pitch > 127)
                break;
            const int32_t data = note.noteId == -1 ? note.channel : note.noteId;
            // A note-off is the same event with velocity 0; the host's release velocity is not
            // passed on.
            myAudioMan->receiveEvent(AM_EventType::kNote, data, float(note.pitch + note.tuning * 0.01f), 0.0f,
                                     offset);
            break;
        }
        case Event::kPolyPressure: {
            const PolyPressureEvent &pressure = event.polyPressure;
            if (pressure.pitch < 0 || pressure.pitch > 127)
                break;
            // The key goes where notes carry their id, and the pressure stays on its 0 to 1 scale,
            // unlike the velocity above.
            myAudioMan->receiveEvent(AM_EventType::kPressure, pressure.pitch, pressure.pressure, 0.0f,
                                     offset);
            break;
        }
        default: // expression values and other events are not used
            break;
        }
    }
}

void AM_VST3_Processor::readTransport(AM_RenderContext &ioContext, const ProcessContext *inContext,
                                      int32_t inSamples) {
    // Without a context, null is passed on instead of an empty transport; the sample count still
    // goes along.
    if (!inContext) {
        applyHostTransport(ioContext, nullptr, inSamples);
        return;
    }
    AM_HostTransport transport;
    // Each value travels with its own flag, because the host vouches only for fields whose state
    // bit is set; the others may hold leftovers.
    transport.hasPosition = (inContext->state & ProcessContext::kProjectTimeMusicValid) != 0;
    transport.position = inContext->projectTimeMusic;
    transport.hasTempo = (inContext->state & ProcessContext::kTempoValid) != 0;
    transport.tempo = inContext->tempo;
    transport.hasBarStart = (inContext->state & ProcessContext::kBarPositionValid) != 0;
    transport.barStart = inContext->barPositionMusic;
    transport.hasTimeSignature = (inContext->state & ProcessContext::kTimeSigValid) != 0;
    transport.numerator = inContext->timeSigNumerator;
    transport.denominator = inContext->timeSigDenominator;
    applyHostTransport(ioContext, &transport, inSamples);
}

// Slots 0 and 1 from the first bus of each direction; a mono input fills both, a missing bus or a
// block without samples leaves the slots null.
void AM_VST3_Processor::mapBuffers(AM_RenderContext &ioContext, const ProcessData &inData) {
    // Cleared first in each block: the host's buffer pointers hold only for the call they came
    // with, so none may survive from the last block.
    std::fill_n(ioContext.inputs, kMaxHostChannels, nullptr);
    std::fill_n(ioContext.outputs, kMaxHostChannels, nullptr);
    if (inData.numSamples <= 0)
        return;
    auto take = [](float **outSlots, const AudioBusBuffers *inBuses, int32_t inBusCount) {
        if (!inBuses || inBusCount < 1 || inBuses[0].numChannels < 1 || !inBuses[0].channelBuffers32)
            return;
        float **channels = inBuses[0].channelBuffers32;
        outSlots[0] = channels[0];
        outSlots[1] = inBuses[0].numChannels >= 2 ? channels[1] : channels[0];
        // If either channel pointer is missing both are dropped, so the engine gets a complete
        // pair or none.
        if (!outSlots[0] || !outSlots[1])
            outSlots[0] = outSlots[1] = nullptr;
    };
    // getBusCount declares an audio input for all editions; the host's input reaches the engine
    // only where its plugin info has an input bus.
    if (myAudioMan->getPluginInfo()->numInputBuses >= 1)
        take(ioContext.inputs, inData.inputs, inData.numInputs);
    take(ioContext.outputs, inData.outputs, inData.numOutputs);
}

// --- state -----------------------------------------------------------------------------------------

tresult AM_VST3_Processor::getState(IBStream *outState) {
    return guardHostCall(Result::kInternalError, [&] {
        if (!outState)
            return Result::kInvalidArgument;
        if (!myAudioMan)
            return Result::kNotInitialized;
        AM_STD::debugLog("getState called on processor");
        // Puts the current program's name into the line handed to copyState; setState looks for
        // such a name with readProgramName.
        const std::string line = AM_StateChunk::programLine(currentProgramName(*myAudioMan).c_str());
        AM_STD::debugLog("Save preset with chunk-header %s", line.c_str());
        // A copy of its own: another thread asking for the state meanwhile cannot rewrite what
        // goes into the stream.
        std::string copy;
        if (!myAudioMan->copyState(copy, line.c_str()))
            return Result::kInternalError;
        const int size = int(copy.size());
        char *text = copy.data();
        // The length goes out lowest byte first, independent of the machine's byte order: 300 is
        // written as 44, 1, 0, 0.
        uint8_t prefix[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
        int32_t written = 0;
        // A stream can answer kOk and still take fewer bytes, so the count is checked as well.
        // After a failure the stream may already hold part of the state.
        if (outState->write(prefix, 4, &written) != Result::kOk || written != 4)
            return Result::kFalse;
        if (outState->write(text, size, &written) != Result::kOk || written != size)
            return Result::kFalse;
        AM_STD::debugLog("done with getState on processor");
        return Result::kOk;
    });
}

tresult AM_VST3_Processor::setState(IBStream *inState) {
    return guardHostCall(Result::kInternalError, [&] {
        if (!inState)
            return Result::kInvalidArgument;
        if (!myAudioMan)
            return Result::kNotInitialized;
        AM_STD::debugLog("setState called on processor");
        uint8_t prefix[4] = {};
        int32_t read = 0;
        if (inState->read(prefix, 4, &read) != Result::kOk || read != 4)
            return Result::kFalse;
        // Reverses the prefix of getState: 44, 1, 0, 0 gives 300. The bytes are widened to
        // unsigned first, so a high top byte does not shift into a sign bit.
        const uint32_t length = uint32_t(prefix[0]) | uint32_t(prefix[1]) << 8 | uint32_t(prefix[2]) << 16 |
                                uint32_t(prefix[3]) << 24;
        // Checked before the text is allocated, as a damaged prefix could ask for up to 4 GB.
        if (length > uint32_t(kMaxStateBytes))
            return Result::kFalse;
        std::string text(length, '\0');
        if (length > 0 &&
            (inState->read(text.data(), int32_t(length), &read) != Result::kOk || read != int32_t(length)))
            return Result::kFalse;
        if (length > 8) { // shorter texts hold no sound: read and ignored
            const bool project = AM_RestoreClock::isProjectRestore(myMadeMs, false);
            if (project)
                AM_STD::debugLog("IN SONG!");
            // One byte more than the longest name, for the closing zero. The name serves the log
            // alone; the engine gets the whole text.
            char name[AM_StateChunk::kMaxProgramLineName + 1] = {};
            if (AM_StateChunk::readProgramName(text.data(), text.size(), name, sizeof name))
                AM_STD::debugLog("hasProgramName %s", name);
            else
                AM_STD::debugLog("hasProgramName false");
            // The last argument is 1 for a project restore and 0 for other loads. The manager's
            // own result is not passed on: the host gets kOk once the stream was read in full.
            myAudioMan->setState(text.data(), int(length), project ? 1 : 0);
        }
        AM_STD::debugLog("done with setState on processor");
        return Result::kOk;
    });
}
