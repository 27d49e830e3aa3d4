#pragma once
// The product's VST 2.4 effect: it chooses the edition from the library's own file name, owns the
// product audio manager, describes the plug-in to the host (ids, flags, channels, latency, names,
// parameters, pins, speaker arrangements), keeps the whole sound as a text chunk, and carries host
// audio, transport and MIDI to the engine (AM_VST_Process.cpp).
//
// Every host call passes the host-call guard: flush-to-zero on, the caller's control word restored,
// no exception into the host (neutral answers; a failed block is silence). Host numbers are
// outside input: unknown parameter indexes answer neutrally, texts fit the host's buffers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "AudioModulesFrame/audioman/AM_AudioMan.h"
#include "foundation/AM_VersionedText.h"
#include "vst2/abi/Vst2Effect.h"

// The edition a library file name selects.
struct AM_VST_EditionChoice {
    PluginId id;
    bool instrument;
    bool forceStereo;
};
// The tests run on the file name (after the last '/') without its first character, in order, each
// later match overriding: "_2io" forces stereo; "ipit" Pipit; "Rev" or "rev" KRev; "estrelize"
// Kestrelize; "VX" KestrelVX; otherwise Kestrel2. A path without '/' is all file name.
AM_VST_EditionChoice chooseEditionFromPath(std::string_view inPath);

class AM_VST_base : public vst2::Vst2Effect {
  public:
    // Host parameter indexes from this one on address the engine's parameter index + 10000;
    // below it they are published ids.
    static constexpr int32_t kInternalIndexBase = 10000;
    static constexpr size_t kProgramNameCapacity = 64;

    // How instances make their audio manager: the product's by default; tests put a stand-in in.
    using AudioManFactory = std::unique_ptr<AM_AudioMan> (*)(PluginId inId);
    static void setAudioManFactory(AudioManFactory inFactory);

    explicit AM_VST_base(vst2::HostCallback inHost);
    ~AM_VST_base() override;

    AM_AudioMan *getAudioMan() const { return myAudioMan.get(); }
    PluginId getPluginId() const { return myEdition.id; }
    bool isInstrument() const { return myEdition.instrument; }
    // A copy: the audio thread (a MIDI program change), the host and the editor write the name.
    std::string getStoredProgramName() const { return myProgramName.read(); }
    const std::string &getPluginFolder() const { return myPluginFolder; }
    bool isArrangementNegotiated() const { return myArrangementNegotiated; }

    // Engine-side parameter changes (MIDI learn, controllers, programs) arrive here.
    static int32_t parameterChangedCallback(int32_t inOpcode, int32_t inValue, void *inUser);
    virtual void parameterChanged(int32_t inOpcode, int32_t inIndex);
    // The editor shows the engine's own plain value of a parameter the engine changed (any thread;
    // the editor's tick shows it). Nothing without an editor.
    virtual void refreshEditorParameter(int32_t inHostIndex, float inPlain) {}
    virtual void setProgramNameAndUpdate(const char *inName);
    // The library's path; keeps its folder and returns its file name.
    virtual std::string findPluginPath();

    // --- the host's calls ----------------------------------------------------------------------
    void suspend() override;
    void resume() override;
    void setSampleRate(float inRate) override;
    void setBlockSize(int32_t inSize) override;
    void processReplacing(float **inInputs, float **outOutputs, int32_t inFrames) override;
    void setParameter(int32_t inIndex, float inValue) override;
    float getParameter(int32_t inIndex) override;
    bool canParameterBeAutomated(int32_t inIndex) override;
    void setProgram(int32_t inProgram) override;
    void setProgramName(const char *inName) override;
    void getProgramName(char *outName) override;
    void getParameterLabel(int32_t inIndex, char *outText) override;
    void getParameterDisplay(int32_t inIndex, char *outText) override;
    void getParameterName(int32_t inIndex, char *outText) override;
    intptr_t getChunk(void **outData, bool inIsPreset) override;
    intptr_t setChunk(void *inData, intptr_t inSize, bool inIsPreset) override;
    bool getProgramNameIndexed(int32_t inCategory, int32_t inIndex, char *outText) override;
    bool getInputProperties(int32_t inIndex, vst2::VstPinProperties *outProperties) override;
    bool getOutputProperties(int32_t inIndex, vst2::VstPinProperties *outProperties) override;
    bool setSpeakerArrangement(vst2::VstSpeakerArrangement *inInput,
                               vst2::VstSpeakerArrangement *inOutput) override;
    bool getSpeakerArrangement(vst2::VstSpeakerArrangement **outInput,
                               vst2::VstSpeakerArrangement **outOutput) override;
    int32_t processEvents(vst2::VstEvents *inEvents) override;
    int32_t startProcess() override;
    int32_t stopProcess() override;
    bool getEffectName(char *outName) override;
    bool getVendorString(char *outText) override;
    bool getProductString(char *outText) override;
    int32_t getVendorVersion() override;
    int32_t canDo(const char *inText) override;

    // The speaker-arrangement type of a channel count.
    static int32_t arrangementTypeFor(int32_t inChannels);

  protected:
    intptr_t dispatchEntry(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr,
                           float inOpt) override;
    void processEntry(float **inInputs, float **outOutputs, int32_t inFrames) override;
    void setParameterEntry(int32_t inIndex, float inValue) override;
    float getParameterEntry(int32_t inIndex) override;

    // The descriptor a host index addresses, or null (unknown, or a data-block parameter).
    ParamInfo *descriptor(int32_t inHostIndex) const;
    void handleMidi(const vst2::VstMidiEvent &inEvent);
    void mapBuffers(AM_RenderContext &ioContext, float **inInputs, float **outOutputs);
    void readTransport(AM_RenderContext &ioContext, int32_t inFrames);
    void setUpChannels();
    void takeHostName();
    // The host's answer to "which process level is this thread": a user-level answer shows that
    // the host tells its threads apart.
    void noteProcessLevel(int32_t inLevel);
    void takeAudioThreadFromHost();
    // Engine-side changes for the editor, from any thread (the audio thread included): a parameter
    // the host or the engine set, a renamed program, a changed program. The editor's tick shows
    // them; without an editor nothing happens.
    virtual void noticeParameter(int32_t inIndex) {}
    virtual void noticeProgramName() {}
    virtual void noticePresetChanged() {}

    std::unique_ptr<AM_AudioMan> myAudioMan;
    AM_VST_EditionChoice myEdition{};
    std::string myPluginFolder;
    std::string myChunk; // the last state handed to the host by getChunk
    AM_VersionedText<kProgramNameCapacity> myProgramName{"initialize"};
    vst2::SpeakerArrangementBuffer myInputArrangement;
    vst2::SpeakerArrangementBuffer myOutputArrangement;
    bool myArrangementNegotiated = false;
    std::atomic<int32_t> myProcessLevelFlag{1};
    std::atomic<bool> myHostNamesThreads{false};
    uint64_t myMadeMs = 0;
};
