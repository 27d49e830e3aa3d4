#pragma once
// The parameter manager "PCore: Core": the single owner of every parameter value of an instance.
// It builds the global descriptor table, clamps, rounds and ramps values, tells modules of changes,
// owns the XY pads, the matrix parameters, the modulation-source tables and use counts, the core
// parameters of the instance, and reports meter changes to a listener.
//
// Threads (docs/ARCHITECTURE.md, "The parameter road"): a change made on the audio
// thread inside a block, or while no audio runs, applies at once; a change from any other thread
// while audio runs is queued without blocking the audio thread and applied at the start of the
// next block.

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_ModSourceTable.h"
#include "AudioModulesFrame/modules/AM_ParamValueStore.h"
#include "AudioModulesFrame/params/AM_MeterListener.h"
#include "AudioModulesFrame/params/AM_ParaManServices.h"
#include "AudioModulesFrame/params/AM_StateLock.h"
#include "AudioModulesFrame/presets/AM_PresetText.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"
#include "foundation/AM_ThreadMark.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct ModuleInfo;
class CustomParamTable;
struct ModSourceInfo;
class AM_PresetAdapter;
class AM_ParaManPresetModel;

// The operations the audio manager uses through its parameter interface.
class AM_ParameterInterface : public AM_AudioObject {
  public:
    using AM_AudioObject::AM_AudioObject;
    virtual void setParam(int inIndex, float inValue, float inRateValue, bool inImmediate) = 0;
    // The whole state as preset text behind an optional header line. The text stays owned by the
    // interface until the next getState or getParamSnapshot; outSize is the byte count to store.
    virtual const char *getState(int *outSize, const char *inHeader) = 0;
    // Reads inSize bytes of preset text (need not be terminated). inFlag is the load mode: 0 preset
    // or template, 1 host state, 2 the selected module only.
    virtual void setState(const char *inText, int inSize, int inFlag) = 0;
    // A compact binary image of every sound value (valid until the next state call); outSize 0
    // when there is none.
    virtual const uint8_t *getParamSnapshot(int *outSize) = 0;
    virtual void setParamSnapshot(const uint8_t *inSnapshot, int inSize) = 0;
    // The bytes getState would hand out, in a string of the caller's own; false when there is no
    // state. No other state call can change them afterwards.
    virtual bool copyState(std::string &outText, const char *inHeader) {
        int size = 0;
        const char *text = getState(&size, inHeader);
        outText.assign(text && size > 0 ? text : "", text && size > 0 ? size_t(size) : 0);
        return text && size >= 0;
    }
};

class AM_ParaMan : public AM_ParameterInterface {
  public:
    static constexpr int kRevision = 1559;
    static constexpr int kCoreParams = 27;
    static constexpr int kMaxXYAxes = 8;
    static constexpr int kMaxModSources = 64;
    static constexpr int kMetaTexts = 3;

    // Local positions of the core parameters (after the XY, meter and matrix rows).
    enum Core {
        kSwingBase,
        kSwing,
        kSwingLight,
        kSwingTrigger,
        kSelectModule,
        kPatchFormat,
        kPatchCompression,
        kPatchNamed,
        kPatchFolder,
        kPatchFileName,
        kGuiFileName,
        kGuiScale,
        kMetaAuthor,
        kMetaDescription,
        kMetaUsage,
        kChannelLayout,
        kSurroundOptions,
        kLevels,
        kMidiActivity,
        kChannelMeter,
        kRevisionRow,
        kLedColour,
        kPage,
        kMidiLearn,
        kMidiType,
        kMidiCommand,
        kPagesOn,
    };

    // One slot of an XY axis: the target parameter and the offsets at the two ends of the axis.
    struct XYRecord {
        int32_t target = -1;
        float down = 0.0f;
        float up = 0.0f;
        float lastOffset = 0.0f;
    };

    // inAxes XY axes (at most 8) with inTargets slots each, inMatrixSlots matrix slots.
    AM_ParaMan(AM_AudioMan *inAudioMan, AM_ParaManServices *inServices, int inAxes, int inTargets,
               int inMatrixSlots);
    ~AM_ParaMan() override;

    // --- module interface ---------------------------------------------------------------------
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return 0; }
    int getDataSize() override { return 16; }
    const ParamInfo *getParamInfo(int inIndex) override;
    // By global index (the manager answers for every parameter of the instance).
    int getValueNames(int inIndex, const ValueNameList **outFirst) override;
    void *getParamValueAddress(int inIndex) override;
    void *getParameterData(int inIndex) override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;

    // --- state (the preset text of this instance) --------------------------------------------------
    const char *getState(int *outSize, const char *inHeader) override;
    // Holds the state lock only while it copies the values; the text is formatted after.
    bool copyState(std::string &outText, const char *inHeader) override;
    void setState(const char *inText, int inSize, int inFlag) override;
    const uint8_t *getParamSnapshot(int *outSize) override;
    void setParamSnapshot(const uint8_t *inSnapshot, int inSize) override;
    // The plug-in's names block (product, second name part, maker; 32 bytes each), kept for the
    // state dump file. The block must outlive the manager.
    void setPluginNames(const char *inNames) { myPluginNames = inNames; }
    const char *getPluginNames() const { return myPluginNames; }
    // The lines of the preset text, piece by piece (see AM_PresetText::createSetting).
    void createSetting(AM_SettingReportProc inParamReportProc, void *inUser);
    void writeBinaryChunks(std::vector<uint8_t> &outBlock);
    // Loads inText (zero-terminated) into module inModule only, as message 70 asks.
    void loadModulePreset(int inModule, const char *inText);
    AM_PresetText &getPresetText() { return *myPresetText; }
    AM_ParaManServices *getServices() const { return myServices; }
    AM_RenderContext *getRenderContext() const { return myRenderContext; }

    // --- the table ----------------------------------------------------------------------------
    // Builds the global table from the tree and sets every default. Once, after every module
    // exists, is numbered and has its memory.
    void buildParameterTable(AM_RenderContext *inContext);
    int getNumParams() const { return myNumParams; }
    ParamInfo *getParamInfoTable() { return params_Info.get(); }
    const ParamInfo *getGlobalParamInfo(int inIndex) const;
    int getOwnParamCount() const { return myOwnCount; }
    int getXYRowCount() const { return myAxes + 3 * myAxes * myTargets; }
    int coreLocalIndex(int inCore) const { return myCoreStart + inCore; }

    // --- values -------------------------------------------------------------------------------
    // Clamps (NaN is ignored), rounds k_int and k_target, ramps ramped parameters, tells the
    // module. Refuses k_complex and k_meter and indexes outside the table.
    void setParam(int inIndex, float inValue, float inRateValue, bool inImmediate) override;
    // A value on its way in, checked once: clamped to the row's range and rounded for whole-number
    // rows. False for binary and meter rows and for not a number (the old value stays). Writes no
    // log: host automation and MIDI mapping come here on the audio thread.
    static bool admitValue(const ParamInfo &inInfo, float &ioValue);
    // Sets a value that admitValue passed for row inIndex. From a thread other than the audio
    // thread while audio runs, it only queues the change and takes no lock.
    void setAdmittedParam(int inIndex, float inValue, float inRateValue, bool inImmediate);
    // The ramp's target for ramped parameters, a queued value not yet applied, meters and integers
    // from their value address; 0 before the table exists.
    float getParam(int inIndex, bool inByPublished = false) const;
    float getCurrentValue(int inIndex) const;
    void *getGlobalValueAddress(int inIndex) const;
    void setGlobalValueAddress(int inIndex, void *inAddress);

    // --- threads ------------------------------------------------------------------------------
    // The audio manager brackets every host block with these on the audio thread. beginBlock
    // applies the queued changes; it returns false (render silence, call endBlock) only in the
    // one block in which audio starts while another thread is applying a change.
    bool beginBlock();
    void endBlock();
    // Processing stopped (suspend, destruction): queued changes apply now, later ones at once.
    void stopAudio();
    bool isAudioRunning() const;
    // Whether the calling thread owns the values now (the audio thread inside its block, or a
    // thread applying directly).
    bool ownsValuesOnThisThread() const;
    // Lets a test hold the lock the other threads take, to show the audio thread never waits on it.
    std::mutex &applyMutexForTesting() { return myApplyMutex; }
    // State calls (loads, saves, snapshots) take this lock, one at a time per instance. The audio
    // manager hands in its own state lock, which its audio thread tries at every block, so a load
    // takes one lock; a manager on its own keeps one of its own.
    void shareStateLock(AM_StateLock &inLock) { myStateLock = &inLock; }
    AM_StateLock &getStateLock() { return *myStateLock; }

    // Loads raise the level; every change during a load is immediate, and so is every change
    // until the block after the outermost load ended.
    void beginStateLoad();
    void endStateLoad();
    int getStateLevel() const { return myStateLevel.load(std::memory_order_relaxed); }
    bool setForceImmediate(bool inOn) { return myForceImmediate.exchange(inOn); }
    // Stops every ramp where it stands (the start of a load). On the owning thread at once,
    // otherwise at the start of the next block, before the queued changes.
    void clearRamps();
    // Every change is immediate until the next block.
    void markAfterLoad() { myAfterLoad.store(true, std::memory_order_release); }

    // --- published map, look-ups ----------------------------------------------------------------
    const int32_t *getPublishedMap() const { return myPublishedMap.get(); }
    int getNumPublished() const { return myNumPublished; }
    // inTable[i] is the parameter at published position i; inNames[i] its host name or null.
    void setPublishedParams(const int32_t *inTable, const char *const *inNames, int inCount);
    // The published order of a published-parameter table; only the names its file gave replace
    // long names, so parameters it does not name keep their whole names.
    void setPublishedParams(const CustomParamTable &inTable);
    int getModuleIdByName(const char *inName);
    int findParameterInModule(int inModuleIndex, const char *inName);
    int getReadPosition() const { return myReadPosition; }
    void setReadPosition(int inPosition) { myReadPosition = inPosition; }
    void setAcceptOptions(bool inOn) { myAcceptOptions = inOn; }
    bool getAcceptOptions() const { return myAcceptOptions; }
    void setPatchVersion(uint32_t inVersion, bool inQuiet);
    uint32_t getPatchVersion() const { return myPatchVersion; }
    // Core "SelMod": above 0 limits the preset text to that module.
    int getSelectedModule() const;
    int getCurrentModule() const { return myCurrentModule; }
    void setCurrentModule(int inModule) { myCurrentModule = inModule; }

    // --- meta texts (0 author, 1 description, 2 usage) -------------------------------------------
    // Grows a buffer only when it must (size + 16, zero-filled, text kept); the descriptor's size
    // and value address follow the buffer.
    void setMetaBufferSizes(int inAuthor, int inDescription, int inUsage);
    const char *getMetaText(int inWhich) const;
    // Stores a text whole, growing its buffer; null clears it.
    void setMetaText(int inWhich, const char *inText);

    // --- XY pads, matrix, sources, meters ----------------------------------------------------------
    void clearXYTargets();
    // inTarget: a parameter, -1 none, -2 keep the present one.
    void setXYTarget(int inAxis, int inSlot, int inTarget);
    XYRecord *getXYTarget(int inAxis, int inSlot);
    int getNumAxes() const { return myAxes; }
    int getNumTargetsPerAxis() const { return myTargets; }
    int getNumMatrixSlots() const { return myMatrixSlots; }
    int getMatrixTarget(int inSlot) const;
    void setModSourceUsed(int inSource, bool inUsed);
    void recountModSourceUse(bool inResetInactive);
    int getModSourceUseCount(int inSource) const;
    int getNumModSources() const { return myNumModSources; }
    const ModSourceInfo *getModSources() const { return myModSources.get(); }
    int getNumRestrictedSources() const { return myNumRestricted; }
    const ModSourceInfo *getRestrictedSources() const { return myRestrictedSources.get(); }
    // The full-list source number of restricted position inPosition, or 0.
    int restrictedToSource(int inPosition) const;

    int initMeterWatch();
    int updateMeterWatch(int inSamples);
    void setMeterInterval(int inSamples) { myMeterInterval = inSamples; }
    AM_MeterListener *myMeterListener = nullptr;

    // One block: queued changes, ramps, XY offsets. The process function runs it.
    void processBlock();

  private:
    struct PendingChange;
    struct OwnFields;

    // setParam's work once it is this thread's turn.
    void applyChange(int inIndex, float inValue, float inRateValue, bool inImmediate);
    static float clampAndRound(const ParamInfo &inInfo, float inValue);
    bool isXYAmount(int inIndex) const {
        const int row = inIndex - myXYRowsStart;
        return row >= 0 && row < 3 * myAxes * myTargets && row % 3 != 0;
    }
    bool tryEnterDirect();
    void leaveDirect();
    void enqueue(int inIndex, float inValue, float inRateValue, bool inImmediate);
    void applyQueued();
    bool applyPending(int inIndex);
    void takeRampClear();
    bool immediateForced() const;

    void buildSourceTables(AM_RenderContext *inContext);
    void fillDescriptors(AM_AudioObject *inRoot);
    void fillSelectorRange(ParamInfo &ioInfo, AM_AudioObject *inModule);
    void assignPublishedIds();
    void setDefaults();

    void applyXYOffsets();
    void listXYSlotsWithTargets();
    void xyTargetChanged(int inLocal, float &ioValue);
    void matrixTargetChanged(int inLocal, float &ioValue);
    bool isValidXYTarget(int inTarget) const;
    void writeUseMasks(const uint32_t inMasks[2]);
    AM_AudioObject *moduleOf(int inIndex) const;
    float loadMin(int inIndex) const;
    float loadMax(int inIndex) const;

    void initOwnRows();
    char *metaBuffer(int inWhich) const;
    void growMeta(int inWhich, int inSize);

    AM_ParaManServices *myServices;
    AM_RenderContext *myRenderContext = nullptr;
    int myAxes, myTargets, myMatrixSlots;
    int myOwnCount;
    int myCoreStart;   // local index of the first core row
    int myMatrixStart; // local index of the first matrix row

    std::unique_ptr<ParamInfo[]> params_Info;
    int myNumParams = 0;
    AM_ParamValueStore myValues;
    ParamInfo myScratchInfo{};
    std::vector<ParamInfo> myOwnRows; // the static rows of this instance's own parameters

    std::unique_ptr<ModSourceInfo[]> myModSources;
    int myNumModSources = 0;
    std::unique_ptr<ModSourceInfo[]> myRestrictedSources;
    std::unique_ptr<int32_t[]> myRestrictedList; // full-list number of each restricted position
    int myNumRestricted = 0;
    int myRestrictedDefault = 0;
    int myMarkedDefault = 0;
    int myFirstOfKind[16] = {};
    std::unique_ptr<int32_t[]> mySourceOffsets;
    std::unique_ptr<int32_t[]> mySourceWidths;
    uint32_t myBipolarMasks[2] = {};
    AM_ModSourceScan mySourceScan;
    int myModSourceUse[kMaxModSources + 1] = {};

    std::unique_ptr<int32_t[]> myPublishedMap;
    int myNumPublished = 0;
    std::vector<int32_t> myModTargets; // k_float parameters flagged 0x8
    std::vector<int32_t> myAxisList;   // global indexes of the axes
    std::vector<int32_t> myMeterList;
    std::vector<float> myMeterLast;
    std::vector<int32_t> myXYMarks; // per parameter: -1 untouched, -3 offset in this block
    std::vector<int32_t> myXYTouched;
    // The XY slots (axis * targets + slot) that have a target, in that order; the block's offsets
    // walk only these. Sized once, so listing them again never allocates.
    std::vector<int32_t> myXYSlotsWithTargets;
    int myXYSlotsWithTargetsCount = 0;
    int myXYRowsStart = 0; // global index of the first XY target row
    std::unique_ptr<OwnFields> myOwn;

    int myMeterInterval = 0;
    int myMeterCount = 0;
    int myCurrentModule = -1;
    int myLastModuleFound = 0;
    int myLastParamFound = -1;
    int myReadPosition = 0;
    bool myAcceptOptions = false;
    uint32_t myPatchVersion = 0;

    // Threads.
    std::atomic<uint32_t> myAudioState{0}; // running bit and count of direct appliers
    AM_ThreadMark myOwner;                 // the thread that may change the values now
    std::mutex myApplyMutex;               // serialises the threads that apply directly
    std::unique_ptr<PendingChange[]> myPending;
    std::unique_ptr<std::atomic<int32_t>[]> myPendingRing;
    std::atomic<uint32_t> myRingHead{0}, myRingTail{0};
    uint32_t myRingSize = 0;
    std::atomic<int> myStateLevel{0};
    std::atomic<bool> myForceImmediate{false};
    std::atomic<bool> myAfterLoad{false};

    const char *myPluginNames = nullptr;
    AM_StateLock myOwnStateLock;                 // the state lock until the audio manager shares its own
    AM_StateLock *myStateLock = &myOwnStateLock; // one state call at a time; nested loads on the same thread
    int myStateDepth = 0;
    std::atomic<bool> myClearRamps{false};
    std::unique_ptr<AM_ParaManPresetModel> myPresetModel;
    std::unique_ptr<AM_PresetText> myPresetText;
};
