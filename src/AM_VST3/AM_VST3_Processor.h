#pragma once
// The audio half of a VST 3 instance: owns the product audio manager, declares the buses, turns
// the host's parameter changes and note events into engine calls, renders each block, reports
// engine-side parameter changes back to the host and keeps the sound as a length-prefixed text.
// It shares its audio manager with the other halves of the instance through the instance registry:
// on activation it sends the peer the registry token in the message "audioPtr".
//
// Every host call passes the host-call guard (flush-to-zero on, the caller's control word back,
// no exception into the host). Host numbers are outside input: ids, channels, pitches, offsets,
// bus and channel counts and stream lengths are checked before use.

#include <memory>
#include <string>

#include "AM_VST3/AM_VST3_ChangeList.h"
#include "AM_VST3/AM_VST3_InstanceRegistry.h"
#include "AM_VST3/abi/Vst3Object.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "AudioModulesFrame/params/AM_MeterListener.h"

class AM_VST3_Processor
    : public vst3::RefCounted<vst3::IComponent, vst3::IAudioProcessor, vst3::IConnectionPoint>,
      public AM_MeterListener {
  public:
    // Host parameter ids.
    static constexpr uint32_t kInternalIdBase = 100000; // engine index + this, for unpublished rows
    static constexpr uint32_t kMidiIdBase = 200000;     // channel * 130 + controller (128 pressure, 129 bend)
    static constexpr uint32_t kMidiIdsPerChannel = 130;
    static constexpr uint32_t kProgramChangeId = 300000;
    static constexpr uint32_t kBypassId = 400000;
    static constexpr int32_t kChangeListSize = 1024;
    // A state text longer than this is refused.
    static constexpr int32_t kMaxStateBytes = 64 << 20;

    // How instances make their audio manager: the product's by default; tests put a stand-in in.
    using AudioManFactory = std::unique_ptr<AM_AudioMan> (*)(PluginId inId);
    static void setAudioManFactory(AudioManFactory inFactory);

    explicit AM_VST3_Processor(PluginId inEdition);

    AM_AudioMan *getAudioMan() const { return myAudioMan.get(); }
    // The audio manager's registry token (kNoToken before initialize and after terminate).
    AM_VST3_InstanceRegistry::Token getInstanceToken() const { return myToken; }
    PluginId getPluginId() const { return myEdition; }

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown *inContext) override;
    vst3::tresult terminate() override;
    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID outClassId) override;
    vst3::tresult setIoMode(int32_t inMode) override;
    int32_t getBusCount(vst3::MediaType inType, vst3::BusDirection inDir) override;
    vst3::tresult getBusInfo(vst3::MediaType inType, vst3::BusDirection inDir, int32_t inIndex,
                             vst3::BusInfo &outBus) override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo &inInfo, vst3::RoutingInfo &outInfo) override;
    vst3::tresult activateBus(vst3::MediaType inType, vst3::BusDirection inDir, int32_t inIndex,
                              uint8_t inState) override;
    vst3::tresult setActive(uint8_t inState) override;
    vst3::tresult setState(vst3::IBStream *inState) override;
    vst3::tresult getState(vst3::IBStream *outState) override;
    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement *inInputs, int32_t inNumIns,
                                     vst3::SpeakerArrangement *inOutputs, int32_t inNumOuts) override;
    vst3::tresult getBusArrangement(vst3::BusDirection inDir, int32_t inIndex,
                                    vst3::SpeakerArrangement &outArr) override;
    vst3::tresult canProcessSampleSize(int32_t inSymbolicSampleSize) override;
    uint32_t getLatencySamples() override;
    vst3::tresult setupProcessing(vst3::ProcessSetup &inSetup) override;
    vst3::tresult setProcessing(uint8_t inState) override;
    vst3::tresult process(vst3::ProcessData &ioData) override;
    uint32_t getTailSamples() override;
    // IConnectionPoint
    vst3::tresult connect(vst3::IConnectionPoint *inOther) override;
    vst3::tresult disconnect(vst3::IConnectionPoint *inOther) override;
    vst3::tresult notify(vst3::IMessage *inMessage) override;

    // Writes "[AM_VST3_Processor] received: " and the text of a "TextMessage" to standard output.
    vst3::tresult receiveText(const char *inText);

    // Engine-side parameter changes (host callback opcode 1) and changed meters join the change
    // list, from any thread, without a lock or allocation; the next process reports them. A full
    // list drops the change.
    static int32_t hostCallback(int32_t inOpcode, int32_t inValue, void *inUser);
    void parameterChanged(int inIndex, float inPlain) override;

  protected:
    ~AM_VST3_Processor() override;

  private:
    using Change = AM_VST3_ChangeList<kChangeListSize>::Change;

    void createAudioMan();
    void releaseAudioMan();
    void sendAudioManToken();
    void applyParameterChanges(vst3::IParameterChanges &inChanges, int32_t inSamples);
    void applyParameter(uint32_t inId, double inValue, int32_t inOffset);
    void applyEvents(vst3::IEventList &inEvents, int32_t inSamples);
    void readTransport(AM_RenderContext &ioContext, const vst3::ProcessContext *inContext, int32_t inSamples);
    void mapBuffers(AM_RenderContext &ioContext, const vst3::ProcessData &inData);
    void reportChanges(vst3::IParameterChanges *outChanges);
    vst3::tresult processGuarded(vst3::ProcessData &ioData);

    PluginId myEdition;
    std::shared_ptr<AM_AudioMan> myAudioMan;
    AM_VST3_InstanceRegistry::Token myToken = AM_VST3_InstanceRegistry::kNoToken;
    int32_t myProcessMode = vst3::ProcessMode::kRealtime;
    uint64_t myMadeMs = 0;
    vst3::FUnknown *myHostContext = nullptr;  // counted from initialize to terminate
    vst3::IConnectionPoint *myPeer = nullptr; // counted from connect to disconnect
    // Any thread adds, process takes.
    AM_VST3_ChangeList<kChangeListSize> myChanges;
};
