#pragma once
// The edit-controller half of a VST 3 instance: publishes the engine's parameters as TkaParameter
// objects (by internal index, one unit per module), then the program-change parameter, the
// 16 x 130 MIDI-controller parameters and the placeholder program list; maps MIDI controllers to
// their ids, makes the editor view and follows the component's state.
//
// Audio manager: until the processor's token arrives in the message "audioPtr" the controller
// works on a temporary manager of its own (the published set comes from it: same edition, same
// parameters). A token the instance registry knows makes the controller a holder of the
// processor's manager; an open view is moved over first, then the temporary one goes. Any other
// token is refused and the temporary manager stays.
//
// Threads: every call comes on the host's main thread. The processor owns the engine's host
// callback; the controller registers one only on its temporary manager (nothing renders there),
// and engine-side changes of the shared manager come back from the host through
// setParamNormalized. Every interface call passes the host-call guard.

#include <memory>

#include "AM_VST3/AM_VST3_EditorView.h"
#include "AM_VST3/TkaParameter.h"
#include "AM_VST3/abi/Vst3EditController.h"
#include "AudioModulesFrame/audioman/AM_AudioMan.h"

class AM_VST3_Controller : public vst3::EditController {
  public:
    static constexpr int32_t kUnitNameLength = 24;
    static constexpr int32_t kProgramListUnitId = 999;
    static constexpr int32_t kMidiUnitId = 1000;
    static constexpr int32_t kProgramListId = 0;
    static constexpr uint32_t kMidiIdBase = 200000;
    static constexpr int32_t kMidiChannels = 16;
    static constexpr int32_t kMidiIdsPerChannel = 130; // 0-127, 128 channel pressure, 129 pitch bend
    static constexpr uint32_t kProgramChangeId = 300000;
    static constexpr uint32_t kBypassId = 400000;
    static constexpr int32_t kMaxStateBytes = 64 << 20;

    // How the temporary audio manager is made: the product's by default; tests put a stand-in in.
    using AudioManFactory = std::unique_ptr<AM_AudioMan> (*)(PluginId inId);
    static void setAudioManFactory(AudioManFactory inFactory);
    // The editor's view maker (none until the editor exists).
    static void setViewFactory(AM_VST3_ViewFactory inFactory);

    explicit AM_VST3_Controller(PluginId inEdition);

    PluginId getPluginId() const { return myEdition; }
    AM_AudioMan *getAudioMan() const { return myAudioMan.get(); }
    bool usesTemporaryAudioMan() const { return myTemporary; }

    // Publishes units, parameters and the program list from the audio manager in use (again:
    // what was published before is dropped).
    void publish();

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown *inContext) override;
    vst3::tresult terminate() override;
    // IEditController
    vst3::tresult setComponentState(vst3::IBStream *inState) override;
    vst3::tresult setState(vst3::IBStream *inState) override;
    vst3::tresult getState(vst3::IBStream *outState) override;
    int32_t getParameterCount() override;
    vst3::tresult getParameterInfo(int32_t inIndex, vst3::ParameterInfo &outInfo) override;
    vst3::tresult getParamStringByValue(vst3::ParamID inId, vst3::ParamValue inNormalized,
                                        vst3::String128 outText) override;
    vst3::tresult getParamValueByString(vst3::ParamID inId, vst3::char16 *inText,
                                        vst3::ParamValue &outNormalized) override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID inId, vst3::ParamValue inNormalized) override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID inId, vst3::ParamValue inPlain) override;
    vst3::ParamValue getParamNormalized(vst3::ParamID inId) override;
    vst3::tresult setParamNormalized(vst3::ParamID inId, vst3::ParamValue inNormalized) override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler *inHandler) override;
    vst3::IPlugView *createView(const char *inName) override;
    // IConnectionPoint
    vst3::tresult connect(vst3::IConnectionPoint *inOther) override;
    vst3::tresult disconnect(vst3::IConnectionPoint *inOther) override;
    vst3::tresult notify(vst3::IMessage *inMessage) override;
    // IUnitInfo
    int32_t getUnitCount() override;
    vst3::tresult getUnitInfo(int32_t inIndex, vst3::UnitInfo &outInfo) override;
    int32_t getProgramListCount() override;
    vst3::tresult getProgramListInfo(int32_t inIndex, vst3::ProgramListInfo &outInfo) override;
    vst3::tresult getProgramName(int32_t inListId, int32_t inIndex, vst3::String128 outName) override;
    vst3::tresult getProgramInfo(int32_t inListId, int32_t inIndex, const char *inAttribute,
                                 vst3::String128 outValue) override;
    vst3::tresult hasProgramPitchNames(int32_t inListId, int32_t inIndex) override;
    vst3::tresult getProgramPitchName(int32_t inListId, int32_t inIndex, int16_t inPitch,
                                      vst3::String128 outName) override;
    int32_t getSelectedUnit() override;
    vst3::tresult selectUnit(int32_t inUnitId) override;
    vst3::tresult getUnitByBus(vst3::MediaType inType, vst3::BusDirection inDir, int32_t inBusIndex,
                               int32_t inChannel, int32_t &outUnitId) override;
    vst3::tresult setUnitProgramData(int32_t inListOrUnitId, int32_t inIndex,
                                     vst3::IBStream *inData) override;
    // IMidiMapping: channel 0-15, controller 0-129 (128 channel pressure, 129 pitch bend).
    vst3::tresult getMidiControllerAssignment(int32_t inBusIndex, int16_t inChannel, int16_t inController,
                                              vst3::ParamID &outId) override;

    // The editor's notices (logged only).
    void editorAttached();
    void editorRemoved();
    // The editor loaded a state into the engine (a preset): the published values are read from
    // the engine, then the host is told to read them again (restartComponent with
    // kParamValuesChanged). Main thread only, never the audio thread.
    void engineStateLoaded();

    // The temporary manager's host callback: opcode 1 (the engine changed a parameter) updates the
    // parameter's normalised value.
    static int32_t parameterChangedCallback(int32_t inOpcode, int32_t inValue, void *inUser);
    void onAudioManParameterChanged(int32_t inOpcode, int32_t inIndex);

  protected:
    ~AM_VST3_Controller() override;

  private:
    void createTemporaryAudioMan();
    bool adoptAudioMan(int64_t inToken);
    void releaseAudioMan();
    void releaseView();
    vst3::tresult loadChunk(vst3::IBStream &inState);
    void refreshFromEngine();
    TkaParameter *engineParameter(vst3::ParamID inId);

    PluginId myEdition;
    std::shared_ptr<AM_AudioMan> myAudioMan;
    bool myTemporary = false;
    uint64_t myMadeMs = 0;
    AM_VST3_EditorView *myView = nullptr;           // one reference held
    std::vector<TkaParameter *> myEngineParameters; // in internal order, owned by the container
};
