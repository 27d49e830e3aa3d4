#pragma once
// The engine of one plug-in instance. It owns the root circuit "main: Main Loop Circuit" with every
// module of the edition below it, the parameter manager "PCore: Core", the one memory area of the
// render context and the modules, the plug-in info record the host wrappers read, the event queue
// and the processing road. Four parts of its own do the rest, each in its own header:
// AM_HostParameters (indexes, published ids, values from hosts, the plain <-> normalised pair),
// AM_MidiLearn (learning, the controller map and pages), AM_InstanceSettings (settings files,
// programs, banks) and AM_EngineServices (what modules see: parameters, random, FFT, tempo). Its
// operations of those kinds only hand over to the part. The product audio manager derives from it
// and builds the edition's circuit in buildCircuit.
//
// Threads (docs/ARCHITECTURE.md, "Threads and locks"): processBlock runs
// on the audio thread and never blocks. State loads, resets and binary parameter writes hold the
// instance's state lock; a block that finds it held renders silence and keeps its events for the
// next block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AudioModulesFrame/audioman/AM_EngineServices.h"
#include "AudioModulesFrame/audioman/AM_EventQueue.h"
#include "AudioModulesFrame/audioman/AM_HostParameters.h"
#include "AudioModulesFrame/audioman/AM_InstanceSettings.h"
#include "AudioModulesFrame/audioman/AM_ProcessingRoad.h"
#include "AudioModulesFrame/audioman/AM_QuietWatch.h"
#include "AudioModulesFrame/midi/AM_MidiLearn.h"
#include "AudioModulesFrame/modules/AM_MidiEventList.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/params/AM_ParaManServices.h"
#include "AudioModulesFrame/params/AM_StateLock.h"
#include "AudioModulesFrame/records/AM_Editions.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "AudioModulesFrame/records/AM_PluginInfo.h"
#include "foundation/AM_GeneratorSet.h"
#include "foundation/AM_Object.h"

class AM_AudioObject;
class AM_AudioManMidiHost;
class AM_CircuitObject;
class AM_FilePath;
class AM_Filesystem;
class AM_FilesystemFactory;
class AM_ParaMan;
class AM_ParameterInterface;
class AM_PresetAdapter;
class AM_VirtualFile;
class CustomParamTable;
struct AM_SharedPluginData;
struct MidiPage;
struct ParamInfo;
struct ValueNameList;

class AM_AudioMan : public AM_Object,
                    public AM_MidiEventList,
                    public AM_ParaManServices,
                    public AM_RoadRenderer {
  public:
    static constexpr int kNumOptions = 4;
    static constexpr int kNumPresetAdapters = 16;
    static constexpr int kInfoTextSize = 256;

    // Options (setOption): 0 editor flag, 1 no block latency, 2 print the published list,
    // 3 dump every state text.
    enum Option { kOptionEditor = 0, kOptionNoLatency = 1, kOptionPrintPublished = 2, kOptionDumpState = 3 };

    // inHost null: the audio manager makes its own host "AudioHost" (capacity 100).
    AM_AudioMan(AM_ObjectHost *inHost, int inNumChannels, int inNumMatrixSlots);
    ~AM_AudioMan() override;

    // --- object protocol ----------------------------------------------------------------------
    const char *getName() const override { return "AudioMan"; }
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;

    // --- set-up (the product layer, in this order) ---------------------------------------------
    virtual void setPluginId(PluginId inId);
    virtual PluginId getPluginId() const { return myPluginId; }
    // Builds the virtual file system ("/patches", "/support", "/data", "/module-patches") from the
    // plug-in info's names; the second form takes the folders from the given factory.
    virtual void createFilesystem();
    void createFilesystem(AM_FilesystemFactory &inFactory);
    const std::shared_ptr<AM_Filesystem> &getFilesystem() const { return myFilesystem; }
    // The file system, or a failed assertion when the product never built it.
    AM_Filesystem &requireFilesystem();
    virtual void setXYLayout(int inAxes, int inTargetsPerAxis);
    // Adds a module to the root circuit (made by the first call). False when the circuit refuses
    // it: the caller still owns the module.
    virtual bool addModule(AM_AudioObject *inModule);
    // Builds the parameter manager, the circuit and the render context, numbers the modules and
    // loads the settings. Once.
    virtual void init();
    // The product adds the edition's modules here (with addModule) and its preset adapters.
    virtual void buildCircuit() {}
    // The product's descriptor adjustments; the parameter manager calls it once.
    void adjustParameters() override {}
    virtual void dataDiagnostics(void *inData) {}
    // --- settings, MIDI programs and preset files (AM_InstanceSettings) ---------------------------
    virtual void loadSettings() { mySettings.loadSettings(); }
    virtual void saveSettings() { mySettings.saveSettings(); }
    virtual void scanMidiPrograms() { mySettings.scanMidiPrograms(); }
    virtual void loadMidiBank(const std::vector<AM_FilePath> &inPaths, int inBank,
                              MidiProgramList &ioPrograms) {
        mySettings.loadMidiBank(inPaths, inBank, ioPrograms);
    }
    virtual bool loadPresetFile(const AM_FilePath &inPath) { return mySettings.loadPresetFile(inPath); }
    virtual bool programChange(int inProgram, char *outName, int inNameSize = 64) {
        return mySettings.programChange(inProgram, outName, inNameSize);
    }
    AM_InstanceSettings &getInstanceSettings() { return mySettings; }
    bool isInitialised() const { return myRenderContext != nullptr; }

    // --- module registry ---------------------------------------------------------------------------
    int getNumModules() const { return myNumModules; }
    const ModuleInfo *getModuleInfo(int inIndex) override;
    const char *getModuleName(int inIndex);
    AM_AudioObject *getModuleByName(const char *inName);
    int getNumModSources() const { return myNumModOutputs; }
    int getModSourceIndex(const char *inName);
    AM_CircuitObject *getRootCircuit() const { return myRootCircuit; }
    AM_RenderContext *getRenderContext() const { return myRenderContext; }
    AM_PluginInfo *getPluginInfo() { return &myPluginInfo; }
    // The names the file service builds per-user folders and file names from: three texts of 32
    // bytes (component name, product name, maker), made from the plug-in info by init.
    const char *getNamesBlock() const { return myNamesBlock; }
    AM_ParaMan *getParaMan() const { return myParaMan; }
    AM_SharedPluginData *getSharedData() const { return mySharedData; }
    int getInstanceCount() const;

    // --- services -------------------------------------------------------------------------------
    void setHostCallback(AM_HostCallback inCallback, void *inUser) {
        myParameters.setHostCallback(inCallback, inUser);
    }
    void callHost(int32_t inOpcode, int32_t inValue) override { myParameters.callHost(inOpcode, inValue); }
    void setInfoText(const char *inText);
    const char *getInfoText() override { return myInfoText; }
    const char *getProductName() { return myPluginInfo.productName; }
    virtual void setOption(int inIndex, int inValue);
    // Whether option inIndex is set; getOptionValue gives its value (0 outside 0..3).
    virtual bool getOption(int inIndex);
    int32_t getOptionValue(int inIndex) const;
    // Resume and sample-rate changes: clears the carries, resets every module, once per pending
    // reset at one sample rate (a reset at another rate is done again).
    virtual void reset();
    // Fills the render context's rate fields (the wrappers do this before reset).
    void setSampleRate(double inRate);
    // The engine services modules see (AM_EngineServices).
    float random(float inLow, float inHigh) { return myServices.random(inLow, inHigh); }
    void getFFTBuffers(float **outTime, float **outSpectrum, float **outImaginary) {
        myServices.getFFTBuffers(outTime, outSpectrum, outImaginary);
    }
    void runFFT(bool inInverse) { myServices.runFFT(inInverse); }
    AM_EngineServices &getEngineServices() { return myServices; }
    void setBypass(bool inOn);
    bool hasBypassParameter() const { return false; }
    bool isBypassed() const { return myBypassed.load(std::memory_order_relaxed); }

    // --- processing (the audio thread) ----------------------------------------------------------
    // The host block the render context describes (block length, inputs, outputs).
    virtual void processBlock();
    virtual void processMultiChannel();
    virtual void processWithoutLatency();
    // The host suspended processing (or the instance goes): queued parameter changes apply now.
    void stopProcessing();
    // The plug-in entries call it first in each audio callback of the host (events, parameter
    // points, the block): from the first callback on, this thread is the instance's audio thread.
    void markAudioThread() { myAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    // Whether this thread runs the instance's blocks.
    bool onAudioThread() const {
        return myAudioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // Whether audio runs: from a block's start until processing stops.
    bool isAudioRunning() const;
    virtual void setRenderMode(int inLevel);
    virtual int getRenderMode() const { return myProcessLevel; }
    float getInputLevel(int inChannel) override { return myMeters.inputLevel(inChannel); }
    float getOutputLevel(int inChannel) override { return myMeters.outputLevel(inChannel); }
    float *getMidiActivityAddress() override { return &myMidiActivity; }
    // Events from any thread: types 0-4, 6 and 8 are queued for the next block, 7 sets a
    // parameter at once, others are dropped.
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override;
    const AM_ProcessingRoad &getProcessingRoad() const { return myRoad; }
    // Whether an effect edition has stopped running its effects while its input is silent.
    bool isAsleep() const { return myQuiet.asleep(); }
    AM_MidiEventList *getEventReceivers() const { return myNextEventList; }
    AM_AudioObject *getVoiceModules() const { return myVoiceModules; }

    // --- MIDI controllers, learning and pages (AM_MidiLearn) --------------------------------------
    // A control change from the host (audio thread; channel 0..15).
    virtual void processMidiController(uint8_t inChannel, uint8_t inController, uint8_t inValue,
                                       int32_t inOffset) {
        myMidiLearn.processMidiController(inChannel, inController, inValue, inOffset);
    }
    // The editor's thread: a good moment to save what learning asked for first.
    void startMIDILearn(int inParameter) override {
        mySettings.saveSettingsIfRequested();
        myMidiLearn.startMIDILearn(inParameter);
    }
    void MIDIUnLearn(int inParameter) override { myMidiLearn.MIDIUnLearn(inParameter); }
    virtual int getCurrentPage() { return myMidiLearn.getCurrentPage(); }
    virtual void selectPage(int inPage) { myMidiLearn.selectPage(inPage); }
    virtual const MidiPage *findPage(int inPage) { return myMidiLearn.findPage(inPage); }
    AM_MidiLearn &getMidiLearn() { return myMidiLearn; }

    // --- parameters (AM_HostParameters) -----------------------------------------------------------
    // Indexes from outside are checked: an index outside the table (or a published slot outside
    // the published map) sets nothing, reads 0 and has no descriptor.
    // On the audio thread between its blocks while audio is stopped (a VST 2.4 host's automation,
    // a mapped controller after a resume) the change is held for the next block, as host input
    // is, and never waits.
    virtual void setParameter(int inIndex, float inValue, bool inByPublished);
    virtual float getParameter(int inIndex, bool inByPublished) {
        return myParameters.getParameter(inIndex, inByPublished);
    }
    virtual ParamInfo *getParameterInfo(int inIndex, bool inByPublished) {
        return myParameters.getParameterInfo(inIndex, inByPublished);
    }
    virtual int getNumParameters(bool inPublished) { return myParameters.getNumParameters(inPublished); }
    virtual int getPublishedID(int inIndex) { return myParameters.getPublishedID(inIndex); }
    virtual int getInternalIDFromPublished(int inPublished) {
        return myParameters.getInternalIDFromPublished(inPublished);
    }
    virtual int getParameterKeywords(int inIndex, const ValueNameList **outNames, bool inByPublished) {
        return myParameters.getParameterKeywords(inIndex, outNames, inByPublished);
    }
    AM_HostParameters &getHostParameters() { return myParameters; }
    // The data of a binary parameter (the module's value address, else its parameter data), or null.
    void *getParameterValueComplex(int inIndex) override;
    // The data of a binary parameter copied under the state lock that writes it: inCapacity bytes
    // at most, the rest of outData zero-filled. False (nothing copied) without such a parameter.
    // Threads other than the audio thread read binary values this way, never through the pointer.
    bool copyParameterValueComplex(int inIndex, void *outData, int inCapacity);
    void setParameterValueComplex(int inIndex, const void *inData, int inSize) override;
    virtual ParamInfo *findParameter(const char *inModule, const char *inParameter) {
        return myParameters.findParameter(inModule, inParameter);
    }
    virtual ParamInfo *findParameterByName(const char *inParameter) {
        return myParameters.findParameterByName(inParameter);
    }
    virtual int findParameterIndex(int inModuleIndex, int inIndexInModule) {
        return myParameters.findParameterIndex(inModuleIndex, inIndexInModule);
    }
    // Descriptor adjustments for set-up code; a missing parameter is logged and nothing changes.
    virtual void hideParameter(const char *inModule, const char *inParameter);
    virtual void setParameterAutomatable(const char *inModule, const char *inParameter);
    virtual void setDefaultModSource(const char *inModule, const char *inParameter, const char *inSource);
    virtual void addToParameterMax(const char *inModule, const char *inParameter, int inAmount);

    // --- state -------------------------------------------------------------------------------------
    // The whole state as preset text (owned by the parameter interface until the next call).
    virtual const char *getState(int *outSize, const char *inHeader);
    // The whole state in a string of the caller's own, for a host that keeps the text while another
    // thread may ask for the state again (the values are copied under the state lock, the text is
    // formatted after it); false (and empty) when there is none.
    bool copyState(std::string &outText, const char *inHeader);
    // Loads a preset text (mode 0 preset, 1 host state, 2 one module) and clears the root circuit's
    // channels. Holds the state lock: blocks rendered meanwhile are silent.
    virtual void setState(const char *inText, int inSize, int inFlag);
    // Re-applies the present state; the product loads its built-in default patch instead.
    virtual void loadDefaultPatch();
    virtual void setParameterInterface(AM_ParameterInterface *inInterface) {
        myParameters.setParameterInterface(inInterface);
    }
    AM_ParameterInterface *getParameterInterface() const { return myParameters.getParameterInterface(); }
    virtual void importStateInfo(void *inAny);
    // Stores the adapter (then owned) in the first free slot; -1 (and the adapter deleted) when full.
    virtual int addPresetAdapter(AM_PresetAdapter *inAdapter);
    virtual AM_PresetAdapter *findPresetAdapter(const char *inProductName);
    void requestModulationUpdate() override {
        myModulationUpdateRequested.store(true, std::memory_order_release);
    }
    bool isModulationUpdateRequested() const {
        return myModulationUpdateRequested.load(std::memory_order_acquire);
    }
    // Rebuilds which matrix slots each circuit applies and restores (audio thread, block start).
    virtual void updateModulationTargets();

  protected:
    // Renders chunks of the root circuit for the processing road.
    void renderChunks(AM_RenderContext &ioContext, int32_t inChunkCount) override;
    // The host's block silenced (the state lock was held); the events wait for the next block.
    void silenceBlock();
    void finishBlock(int32_t inLength);
    float targetGain() const;
    // Carries, scratch and every module's state as a reset leaves them (the caller holds the lock).
    void clearEngine();
    // An effect edition stops running its effects: every one starts again as in a new instance.
    void fallAsleep();
    // The stereo road's block, or for a sleeping effect edition zeros while nothing wakes it.
    void processStereo(const AM_StereoBlock &inBlock, bool inEffect);
    void buildRenderBlock();
    // On the audio thread: whether a parameter change now is held for the next block.
    bool holdsBetweenBlocks() const;
    void printPublishedList();
    ParamInfo *adjustable(const char *inModule, const char *inParameter, const char *inFailure);

    AM_CircuitObject *myRootCircuit = nullptr;
    std::unique_ptr<ModuleInfo[]> myModuleTable;
    AM_ParaMan *myParaMan = nullptr;
    AM_AudioObject *myVoiceModules = nullptr;
    AM_RenderContext *myRenderContext = nullptr;
    char *myRenderBlock = nullptr;
    std::unique_ptr<AM_AudioObject *[]> myModulePointers;
    int32_t myNumModules = 0;
    int32_t myNumChannels = 0;
    int32_t myNumMatrixSlots = 0;
    int32_t myNumSecondIndexed = 0;
    int32_t myNumXYAxes = 0;
    int32_t myNumXYTargets = 0;
    int32_t myNumModSlots = 1;
    int32_t myNumModOutputs = 1;
    int32_t myRenderBlockSize = 0;
    std::atomic<uint64_t> myDataGeneration{0}; // this instance's data writes, AM_DataGeneration.h
    float *myCarryArea = nullptr;
    int32_t myProcessLevel = 0;
    std::atomic<int32_t> myResetPending{0};
    float myPendingResetRate = 0.0f;
    std::atomic<bool> myModulationUpdateRequested{false};
    std::unique_ptr<AM_ObjectHost> myOwnHost;
    AM_PresetAdapter *myPresetAdapters[kNumPresetAdapters] = {};
    AM_PluginInfo myPluginInfo{};
    PluginId myPluginId = 0;
    AM_SharedPluginData *mySharedData = nullptr;
    char myInfoText[kInfoTextSize] = {};
    char myNamesBlock[3 * 32] = {};
    int32_t myOptions[kNumOptions] = {};
    std::shared_ptr<AM_Filesystem> myFilesystem;
    bool myBypassState = false;
    std::atomic<bool> myBypassed{false};

    AM_EventQueue myEventQueue;
    AM_ProcessingRoad myRoad;
    AM_LevelMeters myMeters;
    AM_QuietWatch myQuiet;
    int32_t myMultiOutputCarry = 0; // the multi-channel path's carries (in myCarryArea)
    int32_t myMultiInputCarry = 0;
    ModuleProcessContext myRootEntry{};
    // The one state lock of the instance, at the top of its lock order: held by state loads and
    // saves, program changes, resets and binary writes; the parameter manager's and the preset
    // text's locks are only ever taken under it. The audio thread only tries it.
    AM_StateLock myStateMutex;
    std::atomic<std::thread::id> myAudioThread{}; // the thread that runs processBlock

  private:
    float myMidiActivity = 0.0f; // 1.0 when an event arrived, decaying (written through atomic_ref)

    // The random generators the modules draw from, the thread's own while an entry of the
    // instance runs (so no other instance's renders move them).
    AM_GeneratorSet myGenerators;
    // The parts, in the order they need each other.
    AM_HostParameters myParameters;
    AM_EngineServices myServices{myParameters, myPluginInfo};
    std::unique_ptr<AM_AudioManMidiHost> myMidiHost; // what the controller map asks of the instance
    AM_MidiLearn myMidiLearn;
    AM_InstanceSettings mySettings{
        *this,
        {myPluginInfo, myParaMan, myFilesystem, mySharedData, myAudioThread, myMidiActivity},
        myMidiLearn,
        myStateMutex};
};
