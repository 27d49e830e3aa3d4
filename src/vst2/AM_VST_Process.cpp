// The processing side of the VST 2.4 effect: host buffers, transport and MIDI into the engine, and
// the rate, resume, suspend and process start/stop calls. processReplacing and processEvents run on
// the host's audio thread and only copy pointers and fill records.

#include <algorithm>
#include <cmath>

#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "AudioModulesFrame/records/AM_MidiEvent.h"
#include "product/AM_HostTransport.h"
#include "vst2/AM_VST_base.h"

namespace {
constexpr float kInverse127 = 0.007874016f;
constexpr float kInverse8192 = 0.00012207031f;
} // namespace

void AM_VST_base::processReplacing(float **inInputs, float **outOutputs, int32_t inFrames) {
    if (!myAudioMan || inFrames <= 0 || !outOutputs)
        return;
    AM_RenderContext *context = myAudioMan->getRenderContext();
    if (!context)
        return;
    if (myProcessLevelFlag.load(std::memory_order_relaxed) || myAudioMan->getRenderMode() == 1) {
        const int32_t level = getCurrentProcessLevel();
        const int mode = level == vst2::ProcessLevel::kOffline                                          ? 1
                         : level >= vst2::ProcessLevel::kUser && level <= vst2::ProcessLevel::kPrefetch ? 0
                                                                                                        : -1;
        myAudioMan->setRenderMode(mode);
        myProcessLevelFlag.store(0, std::memory_order_relaxed);
    }
    mapBuffers(*context, inInputs, outOutputs);
    readTransport(*context, inFrames);
    myAudioMan->processBlock();
}

void AM_VST_base::mapBuffers(AM_RenderContext &ioContext, float **inInputs, float **outOutputs) {
    const AM_PluginInfo &info = *myAudioMan->getPluginInfo();
    const bool hasInputs = info.numInputBuses >= 1 && inInputs;
    std::fill_n(ioContext.inputs, kMaxHostChannels, nullptr);
    std::fill_n(ioContext.outputs, kMaxHostChannels, nullptr);
    if (!myArrangementNegotiated) {
        if (hasInputs && myEffect.numInputs >= 2) {
            ioContext.inputs[0] = inInputs[0];
            ioContext.inputs[1] = inInputs[1];
        }
        ioContext.outputs[0] = outOutputs[0];
        ioContext.outputs[1] = myEffect.numOutputs >= 2 ? outOutputs[1] : outOutputs[0];
        return;
    }
    // The negotiated counts never exceed what the effect declared (setSpeakerArrangement cuts them).
    auto take = [](float **outSlots, float **inHost, int32_t inCount, int32_t inDeclared) {
        const int32_t n = std::min({inCount, inDeclared, int32_t(kMaxHostChannels)});
        for (int32_t c = 0; c < n; ++c)
            outSlots[c] = inHost[c];
        if (n == 1)
            outSlots[1] = outSlots[0];
    };
    if (hasInputs)
        take(ioContext.inputs, inInputs, myInputArrangement.channels(), myEffect.numInputs);
    take(ioContext.outputs, outOutputs, myOutputArrangement.channels(), myEffect.numOutputs);
}

void AM_VST_base::readTransport(AM_RenderContext &ioContext, int32_t inFrames) {
    const vst2::VstTimeInfo *time = getTimeInfo(vst2::TimeFlag::kMusicalRequest);
    if (!time) {
        applyHostTransport(ioContext, nullptr, inFrames);
        return;
    }
    AM_HostTransport transport;
    transport.hasPosition = (time->flags & vst2::TimeFlag::kPpqPosValid) != 0;
    transport.position = time->ppqPos;
    transport.hasTempo = (time->flags & vst2::TimeFlag::kTempoValid) != 0;
    transport.tempo = time->tempo;
    transport.hasBarStart = (time->flags & vst2::TimeFlag::kBarsValid) != 0;
    transport.barStart = time->barStartPos;
    transport.hasTimeSignature = (time->flags & vst2::TimeFlag::kTimeSigValid) != 0;
    transport.numerator = time->timeSigNumerator;
    transport.denominator = time->timeSigDenominator;
    applyHostTransport(ioContext, &transport, inFrames);
}

int32_t AM_VST_base::processEvents(vst2::VstEvents *inEvents) {
    if (!myAudioMan)
        return 1;
    myAudioMan->markAudioThread(); // events come on the audio thread, before its block
    // A mapped controller's parameter change waits for the block, where this thread owns the
    // values without a lock.
    AM_HostParameters::HostInputScope hostInput(myAudioMan->getHostParameters());
    // The record declares two entries; hosts append as many as numEvents says, so index from the
    // array's start rather than through its declared bound.
    vst2::VstEvent *const *events = inEvents->events;
    for (int32_t i = 0; i < inEvents->numEvents; ++i) {
        const vst2::VstEvent *event = events[i];
        if (event && event->type == vst2::EventType::kMidi)
            handleMidi(*reinterpret_cast<const vst2::VstMidiEvent *>(event));
    }
    return 1;
}

void AM_VST_base::handleMidi(const vst2::VstMidiEvent &inEvent) {
    const int status = uint8_t(inEvent.midiData[0]);
    const int data1 = inEvent.midiData[1] & 0x7F;
    const int data2 = inEvent.midiData[2] & 0x7F;
    // An offset outside the coming block lands on its first or last sample.
    const int32_t offset = std::clamp(inEvent.deltaFrames, 0, std::max(myBlockSize - 1, 0));
    if (!myAudioMan)
        return;
    switch (status & 0xF0) {
    case 0x80:
        myAudioMan->receiveEvent(AM_EventType::kNote, 0, float(data1), 0.0f, offset);
        break;
    case 0x90: // velocity 0 is a note off, and travels as one
        myAudioMan->receiveEvent(AM_EventType::kNote, 0, float(data1), float(data2), offset);
        break;
    case 0xA0:
        myAudioMan->receiveEvent(AM_EventType::kPressure, data1, float(data2) * kInverse127, 0.0f, offset);
        break;
    case 0xD0:
        myAudioMan->receiveEvent(AM_EventType::kPressure, -1, float(data1) * kInverse127, 0.0f, offset);
        break;
    case 0xE0:
        myAudioMan->receiveEvent(AM_EventType::kPitchBend, 0,
                                 float((data2 << 7 | data1) - 8192) * kInverse8192, 0.0f, offset);
        break;
    case 0xB0:
        myAudioMan->processMidiController(uint8_t(status & 0x0F), uint8_t(data1), uint8_t(data2), 0);
        break;
    case 0xC0: {
        char name[kProgramNameCapacity] = {};
        if (myAudioMan->programChange(data1, name, int(sizeof name))) {
            setProgramNameAndUpdate(name);
            noticePresetChanged();
        }
        break;
    }
    default: // system messages
        break;
    }
}

void AM_VST_base::setSampleRate(float inRate) {
    if (!(inRate > 0.0f) || !std::isfinite(inRate))
        return;
    vst2::Vst2Effect::setSampleRate(inRate);
    if (!myAudioMan)
        return;
    myAudioMan->setSampleRate(double(inRate));
    myAudioMan->reset();
}

void AM_VST_base::setBlockSize(int32_t inSize) {
    if (inSize > 0)
        vst2::Vst2Effect::setBlockSize(inSize);
}

void AM_VST_base::resume() {
    noteProcessLevel(getCurrentProcessLevel()); // hosts resume from a user thread
    wantEvents();
    if (myAudioMan)
        myAudioMan->reset();
    myProcessLevelFlag.store(1, std::memory_order_relaxed);
}

void AM_VST_base::suspend() {
    myProcessLevelFlag.store(1, std::memory_order_relaxed);
    if (myAudioMan)
        myAudioMan->stopProcessing();
}

int32_t AM_VST_base::startProcess() {
    myProcessLevelFlag.store(1, std::memory_order_relaxed);
    return 1;
}

int32_t AM_VST_base::stopProcess() {
    myProcessLevelFlag.store(1, std::memory_order_relaxed);
    return 1;
}
