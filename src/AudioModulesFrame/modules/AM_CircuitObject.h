#pragma once
// A module that holds other modules and runs them: one routing entry per child, children run in
// order per span, switched on and off by their "Active" parameters with a 511-chunk crossfade;
// the modulation matrix is applied around the children, and four controller signals are smoothed
// into control rows.

#include <atomic>
#include <cstdint>
#include <vector>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/records/AM_ParamInfo.h"

// {value of the "Active" parameter, routing-entry number}
struct CircuitActivePair {
    int32_t value;
    int32_t entry;
};

// The head of a circuit's data block; the "Active" pairs, routing entries and run order follow.
struct CircuitData {
    int32_t entryCount;
    int32_t runCount; // entries the process function runs
    ModuleProcessContext *entries;
    int32_t *runOrder;
    int32_t secondIndex;
    float output;      // "Output", percent
    float random;      // "Random"
    int32_t randomize; // "Randomize"
    int32_t firstControlRow;
    int32_t reserved;
    CircuitActivePair *activePairs;
    void *tail; // the space after the run order (the grid keeps its bypass value there)
};
static_assert(sizeof(CircuitData) <= 96, "the circuit's data head fits its 96 bytes");

// Controller smoothing per voice: modulation wheel, pitch wheel, breath, expression.
struct CircuitVoiceState {
    float target[4];
    float current[4];
    float slope[4];
    int32_t reserved[2];
};
static_assert(sizeof(CircuitVoiceState) == 56);

class AM_CircuitObject : public AM_AudioObject {
  public:
    static constexpr int kBaseParams = 3;
    static constexpr int kHeadBytes = 96;

    AM_CircuitObject(AM_AudioMan *inAudioMan, const char *inName, int inChannels, int inChannelOffset);
    ~AM_CircuitObject() override;

    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    int getVoiceStateSize() override { return static_cast<int>(sizeof(CircuitVoiceState)); }
    int getDataSize() override;
    void initData(AM_RenderContext *inContext) override;
    // The base and "Active" rows are the circuit's; a derived circuit's table rows follow them
    // (row k of its moduleTable at index activeCount() + k).
    const ParamInfo *getParamInfo(int inIndex) override;
    int getValueNames(int inIndex, const ValueNameList **outFirst) override;
    void *getParamValueAddress(int inIndex) override;
    void parameterChanged(int inIndex, float &ioValue, float inRate) override;
    ModuleProcessFn getProcessFunction(AM_RenderContext *inContext) override;
    void getModOutputName(int inOutput, ModSourceInfo *outInfo) override;
    void randomize(float inAmount) override;
    // Refuses (false, with a console line) a child that needs more channels than the circuit has.
    bool addAudioChild(AM_AudioObject *inChild) override;
    bool isActive(int inModuleIndex) override;
    void receiveEvent(int32_t inType, int32_t inData, float inValue, float inValue2,
                      int32_t inOffset) override;

    // 1: plain runner; 0: the runner that traces "in" and "out".
    virtual void setProcessVariant(int inVariant) { myProcessVariant = inVariant; }
    // Drops the three base parameters (grids and voice circuits have their own).
    virtual void removeOwnParams();

    int getActiveCount() const { return myActiveParamCount; }
    int getEntryCount() const { return myEntryCount; }
    CircuitData *circuitData() const { return static_cast<CircuitData *>(myData); }
    ModuleProcessContext *entryOf(AM_AudioObject *inChild) const;

    // Runs one routing entry whose crossfade is under way (also used by the grid).
    static void runCircuitChild(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                AM_RenderContext *inContext);
    // The matrix apply and restore of one circuit (by second index) around its children. Most
    // circuits have no slot to apply or restore: that is answered here, without the call.
    static void applyMatrix(int inSecondIndex, int inStart, int inCount, AM_RenderContext *inContext) {
        if (listed(inContext->applyCounts, inSecondIndex, *inContext))
            applyMatrixSlots(inSecondIndex, inStart, inCount, inContext);
    }
    static void restoreMatrix(int inSecondIndex, AM_RenderContext *inContext) {
        if (listed(inContext->restoreCounts, inSecondIndex, *inContext))
            restoreMatrixSlots(inSecondIndex, inContext);
    }
    // Runs every child of the run order once over the span (crossfading ones through
    // runCircuitChild); circuits that write their own sources first call it between the matrix
    // apply and restore.
    static void runChildren(int *inStart, int *inCount, CircuitData *inData, AM_RenderContext *inContext);
    // The run order without the entries that rest unread this call (restsUnread), into outOrder
    // (room for the run count); returns how many. Walks that run many voices take it once a call.
    static int liveOrder(const CircuitData &inData, const AM_RenderContext &inContext, int32_t *outOrder);
    // Whether inCounts (the matrix's apply or restore counts) lists a slot for circuit inSecondIndex.
    static bool listed(const int32_t *inCounts, int inSecondIndex, const AM_RenderContext &inContext) {
        return inContext.matrixSlotCount > 0 && inCounts && inSecondIndex >= 0 &&
               inSecondIndex < inContext.circuitCount && inCounts[inSecondIndex] > 0;
    }
    static void applyMatrixSlots(int inSecondIndex, int inStart, int inCount, AM_RenderContext *inContext);
    static void restoreMatrixSlots(int inSecondIndex, AM_RenderContext *inContext);
    // Fills the entry's sourceWord and sourceBits from the child's outputs (set-up thread).
    static void markUnreadRest(ModuleProcessContext &ioEntry, AM_AudioObject &inChild);
    // A count that moves whenever any circuit's routing changes (entries, run order, on/off,
    // crossfades, process functions): an answer drawn from the routing alone stands while it stays.
    static uint64_t routingGeneration() { return theRoutingGeneration.load(std::memory_order_relaxed); }
    static void routingChanged() { theRoutingGeneration.fetch_add(1, std::memory_order_relaxed); }

  protected:
    int activeParamsStart() const { return myOwnParamCount; }
    // Index of the first row a derived circuit adds after its base and "Active" rows.
    int activeCount() const { return myOwnParamCount + myActiveParamCount; }
    // A derived circuit's own parameter block: behind the routing data, 16-byte aligned; nullptr
    // before the data block exists. dataSizeWith gives the data size with such a block of inBytes.
    void *ownBlock() const;
    int dataSizeWith(int inBytes);
    // Output inOutput's name and flags from the tables of inCount outputs; any other output is
    // named after the circuit.
    void describeOutput(int inOutput, ModSourceInfo *outInfo, const char *const *inNames,
                        const int32_t *inFlags, int inCount);
    // Sends a voice event to the voice modules of inContext (or of the circuit's own context).
    void sendVoiceEventTo(AM_RenderContext *inContext, int inVoice, int inEvent, float inVelocity,
                          float inPitch);
    // Whether the circuit has the child's channels; a console line names a child it has not.
    bool hasChannelsFor(AM_AudioObject *inChild) const;

    std::vector<ParamInfo> myParamRows; // built by initData
    int32_t myEntryCount = 0;
    int32_t myChannels = 0;
    int32_t myActiveParamCount = 0;
    int32_t myOwnParamCount = kBaseParams;
    AM_RenderContext *myRenderContext = nullptr;
    int32_t myProcessVariant = 1;

  private:
    static void circuitProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext);
    static void circuitProcessTraced(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                                     AM_RenderContext *inContext);

  private:
    inline static std::atomic<uint64_t> theRoutingGeneration{1};
};

// Switches a routing entry on or off; a reversal mid-fade continues from the mirrored point.
// Returns true when the entry changed.
bool switchRoutingEntry(ModuleProcessContext &ioEntry, bool inOn);
