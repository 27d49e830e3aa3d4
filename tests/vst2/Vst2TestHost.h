#pragma once
// A host for the VST 2.4 effect in process: its callback answers version 2400, the process level,
// a product name and the time info a test sets, and counts what the effect asked. Effects are made
// through the library entry over a stand-in product whose audio manager records the events it is
// handed; the library's path is whatever the test names.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioModulesFrame/params/AM_ParaMan.h"
#include "AudioModulesFrame/records/AM_ParamRow.h"
#include "platform/ModulePath.h"
#include "support/TestProductAudioMan.h"
#include "vst2/AM_VST_Edit.h"
#include "vst2/abi/Vst2Abi.h"

namespace vst2test {

// A module with one wide parameter, for the display texts.
class Wide : public AM_AudioObject {
  public:
    Wide() : AM_AudioObject(nullptr, "Wide: Wide") { setup(AM_Type_AudioModule, 1, 2, 0, 0); }
    int getVoiceStateSize() override { return 16; }
    int getDataSize() override { return 16; }
    const ParamInfo *getParamInfo(int inIndex) override {
        static constexpr ParamInfo kRow =
            paramRow(0, {.key = "Big",
                         .name = "Big Value",
                         .type = k_float,
                         .min = -1000000,
                         .max = 1000000,
                         .flags = ParamFlag::kContinuous | ParamFlag::kAutomatable});
        return inIndex == 0 ? &kRow : nullptr;
    }
    void *getParamValueAddress(int inIndex) override { return inIndex == 0 ? myData : nullptr; }
    ModuleProcessFn getProcessFunction(AM_RenderContext *) override { return &process; }
    static void process(int *, int *, ModuleProcessContext *, AM_RenderContext *) {}
};

// The stand-in product, recording every event the effect hands it; optionally failing its blocks.
class RecordingAudioMan : public testproduct::TestProductAudioMan {
  public:
    explicit RecordingAudioMan(PluginId inId) : TestProductAudioMan(inId) {}
    void buildCircuit() override {
        TestProductAudioMan::buildCircuit();
        addModule(new Wide());
    }
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override {
        received.push_back({inType, inData, inValue, inValue2, inOffset});
        TestProductAudioMan::receiveEvent(inType, inData, inValue, inValue2, inOffset);
    }
    void processBlock() override {
        if (throwInBlocks)
            throw std::runtime_error("a module failed");
        TestProductAudioMan::processBlock();
    }
    std::vector<AM_MidiEvent> received;
    static inline bool throwInBlocks = false;
};

struct HostState {
    int32_t version = 2400;
    int32_t processLevel = vst2::ProcessLevel::kRealtime;
    bool giveTime = false;
    vst2::VstTimeInfo time{};
    int timeRequests = 0;
    int32_t lastTimeRequest = 0;
    int wantMidi = 0;
    int updateDisplay = 0;
};

inline HostState *&currentHost() {
    static HostState *theHost = nullptr;
    return theHost;
}

inline intptr_t hostCallback(vst2::AEffect *, int32_t inOpcode, int32_t, intptr_t inValue, void *inPtr,
                             float) {
    HostState *host = currentHost();
    if (!host)
        return 0;
    switch (inOpcode) {
    case vst2::HostOp::kVersion:
        return host->version;
    case vst2::HostOp::kGetCurrentProcessLevel:
        return host->processLevel;
    case vst2::HostOp::kGetTime:
        ++host->timeRequests;
        host->lastTimeRequest = int32_t(inValue);
        return host->giveTime ? reinterpret_cast<intptr_t>(&host->time) : 0;
    case vst2::HostOp::kGetProductString:
        std::snprintf(static_cast<char *>(inPtr), 64, "%s", "Test Host");
        return 1;
    case vst2::HostOp::kWantMidi:
        ++host->wantMidi;
        return 1;
    case vst2::HostOp::kUpdateDisplay:
        ++host->updateDisplay;
        return 1;
    default:
        return 0;
    }
}

inline std::unique_ptr<AM_AudioMan> makeRecording(PluginId inId) {
    return std::make_unique<RecordingAudioMan>(inId);
}

// One effect made through the entry at a library path; closed through the host's close call.
class Instance {
  public:
    explicit Instance(HostState &ioHost, const std::string &inPath = "/usr/lib/vst/Kestrel2.so") {
        currentHost() = &ioHost;
        AM_Platform::overrideModulePath(inPath);
        AM_VST_base::setAudioManFactory(&makeRecording);
        effect = vst2PluginMain(&hostCallback);
        AM_VST_base::setAudioManFactory(nullptr);
        AM_Platform::overrideModulePath("");
    }
    ~Instance() {
        if (effect)
            dispatch(vst2::Op::kClose);
    }
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    intptr_t dispatch(int32_t inOpcode, int32_t inIndex = 0, intptr_t inValue = 0, void *inPtr = nullptr,
                      float inOpt = 0.0f) {
        return effect->dispatcher(effect, inOpcode, inIndex, inValue, inPtr, inOpt);
    }
    AM_VST_base &object() { return *static_cast<AM_VST_base *>(vst2::Vst2Effect::fromRecord(effect)); }
    RecordingAudioMan &man() { return *static_cast<RecordingAudioMan *>(object().getAudioMan()); }

    // Rate, block size and resume, as hosts start an instance.
    void start(float inRate = 48000.0f, int32_t inBlock = 64) {
        dispatch(vst2::Op::kSetSampleRate, 0, 0, nullptr, inRate);
        dispatch(vst2::Op::kSetBlockSize, 0, inBlock);
        dispatch(vst2::Op::kMainsChanged, 0, 1);
    }
    // One block through processReplacing; the output channels are kept.
    void process(int32_t inFrames, float inFill = 0.0f) {
        in[0].assign(size_t(inFrames), 0.0f);
        in[1].assign(size_t(inFrames), 0.0f);
        out[0].assign(size_t(inFrames), inFill);
        out[1].assign(size_t(inFrames), inFill);
        float *ins[2] = {in[0].data(), in[1].data()};
        float *outs[2] = {out[0].data(), out[1].data()};
        effect->processReplacing(effect, ins, outs, inFrames);
    }
    // MIDI bytes as one host event list.
    intptr_t sendMidi(std::initializer_list<uint8_t> inBytes, int32_t inDelta = 0) {
        vst2::VstMidiEvent event{};
        event.type = vst2::EventType::kMidi;
        event.byteSize = sizeof event;
        event.deltaFrames = inDelta;
        int k = 0;
        for (uint8_t b : inBytes)
            event.midiData[k++] = char(b);
        vst2::VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<vst2::VstEvent *>(&event);
        return dispatch(vst2::Op::kProcessEvents, 0, 0, &list);
    }
    // The host index of an engine parameter, by its internal index.
    int32_t hostIndexOf(const char *inModule, const char *inKey) {
        return man().indexOf(inModule, inKey) + AM_VST_base::kInternalIndexBase;
    }

    vst2::AEffect *effect = nullptr;
    std::vector<float> in[2], out[2];
};

} // namespace vst2test
