#pragma once
// The interface every audio module implements: a name, a place in the object tree, parameters
// described by ParamInfo rows, a per-voice state block and a data block carved from the audio
// manager's one memory area, modulation outputs, and a plain process function for its present
// mode that its circuit calls once per span. docs/ARCHITECTURE.md lists the contract.

#include <cstdint>

#include "AudioModulesFrame/modules/AM_MidiEventList.h"
#include "AudioModulesFrame/modules/AM_RenderContext.h"
#include "AudioModulesFrame/records/AM_ModuleInfo.h"
#include "foundation/AM_Tree.h"

class AM_AudioMan;
class AM_AudioObject;
class AM_ModuleServices;
class AMM_ObjectMethod;
struct ModuleTable;
struct ParamInfo;
struct RowField;
struct ValueNameList;

// A dotted script name as consecutive 32-byte segments.
using AM_PathSegment = char[32];

// Voice events (voiceEvent's second argument).
namespace VoiceEvent {
constexpr int kRelease = 0;
constexpr int kStart = 1;
constexpr int kSteal = 2;
constexpr int kContinue = 3; // a start on a voice still sounding (envelopes go on)
} // namespace VoiceEvent

// A block of memory that several objects share; freed only by its owner.
struct SharedMemoryRecord {
    void *block;
    int32_t size;
    AM_AudioObject *owner;
};

class AM_AudioObject : public AM_Tree, public AM_MidiEventList {
  public:
    // The name is "short: long" ("VCF1: Filter1"); null gives "untitled". Cut to 31 characters.
    AM_AudioObject(AM_AudioMan *inAudioMan, const char *inName);
    // Frees the shared memory it owns and deletes its children and later siblings.
    ~AM_AudioObject() override;

    // ORs the flags into the type flags and stores the counts; every module constructor calls it.
    void setup(int32_t inFlags, int inParams, int inChannels, int inModOutputs, int inModSlots);

    // --- object tree --------------------------------------------------------------------------
    // Handles the set-up messages (2-7, 16-18), then AM_Object's. Overrides end by calling it.
    void receive(AM_Object *inSender, int32_t inMessage, int32_t inValue, void *inData) override;
    const char *getName() const override { return myName; }
    // A child refused by a circuit is returned as false: the caller still owns (and deletes) it.
    virtual bool addAudioChild(AM_AudioObject *inChild);

    // --- memory -------------------------------------------------------------------------------
    virtual int getVoiceStateSize() = 0; // bytes of one voice's state
    virtual int getDataSize() = 0;       // bytes of the data block
    // Takes its blocks from the two cursors (which advance), then covers its children and later
    // siblings, and calls initData post-order.
    virtual void assignMemory(char *&ioVoicePool, char *&ioDataPool, AM_RenderContext *inContext);
    virtual void initData(AM_RenderContext *inContext) {}
    virtual void voicesChanged() {}
    // The sample rate changed (the audio manager's setSampleRate, on the set-up thread, under the
    // state lock, before the reset that follows): memory a rate needs is made here, since reset
    // may run on the audio thread and never allocates.
    virtual void prepareSampleRate(AM_RenderContext *inContext) {}
    virtual void setVoices(int inCount, int inStride);
    virtual void *getSharedMemory(int inSize);
    virtual void setSharedMemory(SharedMemoryRecord *inRecord);
    SharedMemoryRecord *getSharedMemoryRecord() const { return mySharedMemory; }
    int computeDataSizes();
    int computeVoiceStateSizes();
    virtual void *getVoiceState() { return myVoiceState; }
    virtual void *getData() { return myData; }

    // --- parameters ---------------------------------------------------------------------------
    // The module's table (AM_ModuleRow.h): the three look-ups below answer from it. None by default.
    virtual ModuleTable moduleTable();
    // The row's descriptor, or nullptr outside the table.
    virtual const ParamInfo *getParamInfo(int inIndex);
    // Number of value names of a list parameter and its first entry (*outFirst, when asked); 0
    // without names, leaving *outFirst as it is.
    virtual int getValueNames(int inIndex, const ValueNameList **outFirst);
    // Where the row's value lies (the data block, voice 0's state or the table's own block), or
    // nullptr without a field or before the block exists.
    virtual void *getParamValueAddress(int inIndex);
    // The value as a float (kind 0 values are int32); 0 without an address.
    virtual float getParamValue(int inIndex);
    virtual void *getParameterData(int inIndex) { return nullptr; }
    // After a change of a parameter without a value address or with flag 0x80. The module may
    // change ioValue (k_target rows); inRate is the sample rate the caller works at.
    virtual void parameterChanged(int inIndex, float &ioValue, float inRate) {}
    virtual void complexParameterChanged(int inIndex, const void *inData, int inSize) {}
    // Sets own parameter inIndex through the audio manager and tells the host.
    virtual void setParameter(int inIndex, float inValue);
    virtual int countParams(bool inRecursive);
    // Parameters of the subtree and later siblings in pre-order (own rows first).
    virtual const ParamInfo *getParamInfoInTree(int inIndex);
    // Copies the descriptor and fills module index and index in module; false when none.
    virtual bool getParamDescriptor(int inIndex, ParamInfo *outInfo);
    virtual void *getParamValueAddressInTree(int inIndex);
    virtual void setParamBase(int inIndex) { myParamBase = inIndex; }
    virtual int getParamBase() { return myParamBase; }
    virtual void randomize(float inAmount);
    virtual void randomizeAll(float inAmount);

    // --- scripts ------------------------------------------------------------------------------
    // A new method object for the segments (the caller owns it), or null.
    virtual AMM_ObjectMethod *getMethod(const AM_PathSegment *inSegments, int inCount) { return nullptr; }
    virtual bool writeBinaryParamField(int inIndex, const AM_PathSegment *inSegments, int inCount,
                                       float inValue) {
        return false;
    }
    virtual bool readBinaryParamField(int inIndex, const AM_PathSegment *inSegments, int inCount,
                                      float *outValue) {
        return false;
    }
    virtual bool callBinaryParamMethod(int inIndex, const AM_PathSegment *inSegments, int inCount, float inC,
                                       float inA, float inB) {
        return false;
    }

    // --- processing ---------------------------------------------------------------------------
    // Never null: the base hands out a function that does nothing.
    virtual ModuleProcessFn getProcessFunction(AM_RenderContext *inContext);
    virtual void trace(const char *inLabel, AM_RenderContext *inContext) {}
    virtual bool isFreeRunning() { return false; }
    // True when rendering one voice touches state that another voice's render touches too (a state
    // all voices share, an instance random generator): such a module's voices never render on
    // separate threads at once.
    virtual bool sharesVoiceState() { return false; }
    // True when the module shares voice state in every configuration (a voice circuit holding it
    // never hands its voices to worker threads, so it starts none).
    virtual bool alwaysSharesVoiceState() { return false; }
    // The voice-lane form of inProcess (a function this module handed out), or null when it has
    // none; a circuit that renders several voices side by side then calls the process function
    // once per voice.
    virtual ModuleLaneProcessFn getLaneProcessFunction(ModuleProcessFn inProcess) { return nullptr; }
    // The pair form of inProcess (two full groups in one call, kPairVoices), or null when the module
    // has none: a circuit then calls the lane form once per group.
    virtual ModuleLaneProcessFn getPairLaneProcessFunction(ModuleProcessFn inProcess) { return nullptr; }
    // True for a modulation source whose process function changes nothing (no state, no row, no
    // meter) while no row reads its outputs: circuits then leave it out of their walks.
    virtual bool restsWhenUnread() const { return false; }
    // Clears the state for a new start (modules set the reset flag of every voice). inContext is
    // the audio manager's render context (its rate may still be 0 during initialisation).
    virtual void reset(AM_RenderContext *inContext) {}
    // Active children first, then the later siblings, then this object's reset.
    virtual void resetAll(AM_RenderContext *inContext);
    // After a reset: whatever sound the module still holds goes, as a new instance holds none (a
    // module whose reset keeps its lines at an unchanged rate clears them here). Audio thread.
    virtual void forgetSound(AM_RenderContext *inContext) {}
    // The parent's routing switched this module on or off (a grid cell, an "Active" switch): on at
    // once, off once the module's last call ran (after a crossfade out, at its end). It runs where
    // the switch runs: on a set-up thread or on the audio thread inside a block (AM_AudioCallback
    // tells which), never while the module's process function runs.
    virtual void liveChanged(bool inLive) {}
    // A voice starts, stops or is stolen (VoiceEvent); velocity 0..1, pitch in semitones.
    virtual void voiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                            AM_RenderContext *inContext) {}
    // voiceEvent on this module, then on the rest of the voice-module chain.
    virtual void sendVoiceEvent(int inVoice, int inEvent, float inVelocity, float inPitch,
                                AM_RenderContext *inContext);
    virtual void setSideChain(int inChannel);
    virtual bool isActive(int inModuleIndex);
    virtual void setAlwaysActive(bool inOn);

    // --- modulation outputs -------------------------------------------------------------------
    virtual int getNumModOutputs() { return myNumModOutputs; }
    virtual int getFirstModOutput() { return myFirstModOutput; }
    virtual void getModOutputName(int inOutput, ModSourceInfo *outInfo);

    // --- chains -------------------------------------------------------------------------------
    // Pre-order walks that link the event receivers (0x20000) and per-voice modules (0x40000);
    // the slot is where the next found object is written.
    virtual void collectEventReceivers(AM_MidiEventList **ioSlot);
    virtual void collectVoiceModules(AM_AudioObject **ioSlot);

    // --- small accessors ----------------------------------------------------------------------
    virtual void setGroup(int inGroup) { myGroup = inGroup; }
    virtual int getGroup() { return myGroup; }
    virtual int getNumChannels() { return myNumChannels; }
    virtual int getChannelOffset() { return myChannelOffset; }
    virtual void setChannelOffset(int inOffset) { myChannelOffset = inOffset; }
    virtual int getModuleIndex() { return myModuleIndex; }
    virtual void dataDiagnostics();
    virtual void setTestPointer(float *inValue) { myTestValue = inValue; }
    virtual void printTestValue(const char *inLabel);
    void setReservedFlag(int32_t inValue) { myReservedFlag = inValue; }
    int32_t getReservedFlag() const { return myReservedFlag; }

    const char *getShortName() const { return myShortName; }
    int getNumParams() const { return myNumParams; }
    int getFirstModSlot() const { return myFirstModSlot; }
    int getNumModSlots() const { return myNumModSlots; }
    int getSecondIndex() const { return mySecondIndex; }
    int getVoiceCount() const { return myVoiceCount; }
    int getVoiceStride() const { return myVoiceStride; }
    int getVoices() const { return myVoices; }
    AM_AudioMan *getAudioMan() const { return myAudioMan; }
    AM_AudioObject *getNextVoiceModule() const { return myNextVoiceModule; }
    AM_RenderContext *getRenderContext() const { return myContext; }
    AM_ModuleServices *getServices() const { return myServices; }
    void setServices(AM_ModuleServices *inServices) { myServices = inServices; }
    AM_AudioObject *parentObject() const;
    AM_AudioObject *firstChildObject() const;
    AM_AudioObject *nextSiblingObject() const;

    // Depth-first (this, children, later siblings) by full name or module index.
    AM_AudioObject *findByName(const char *inName);
    AM_AudioObject *findByModuleIndex(int inIndex);

    // Voice v's state block.
    void *voiceStateOf(int inVoice) const {
        return static_cast<char *>(myVoiceState) + static_cast<intptr_t>(inVoice) * myVoiceStride;
    }

  protected:
    float *myTestValue = nullptr;
    AM_AudioMan *myAudioMan = nullptr;
    char myName[32] = {};
    char myShortName[8] = {};
    int32_t myVoiceStateWords = 0;
    int32_t myDataWords = 0;
    int32_t myVoices = 1;
    int32_t myVoiceStride = 0;
    int32_t myVoiceCount = 1;
    int32_t myNumParams = 0;
    int32_t myNumChannels = 1;
    int32_t myNumModOutputs = 0;
    int32_t myFirstModOutput = 0;
    int32_t myNumModSlots = 0;
    int32_t myFirstModSlot = 0;
    int32_t myParamBase = 0;
    int32_t myChannelOffset = 0;
    int32_t myModuleIndex = 0;
    int32_t myGroup = -1;
    int32_t mySecondIndex = -1;
    void *myVoiceState = nullptr;
    void *myData = nullptr;
    AM_AudioObject *myNextVoiceModule = nullptr;
    SharedMemoryRecord *mySharedMemory = nullptr;
    int32_t myReservedFlag = 0;
    AM_RenderContext *myContext = nullptr;   // the context given to assignMemory
    AM_ModuleServices *myServices = nullptr; // the audio manager's services

    // The long name: the text after ": ", or the whole name without a colon in its first 7.
    const char *longName() const;
    // The address of a table field, with inOwnBlock as the block of kOwn fields.
    void *fieldAddress(const RowField &inField, void *inOwnBlock) const;
};

// Copies text into a fixed field, cut to the field and terminated.
void copyToField(char *outField, int inFieldSize, const char *inText);

// A process function that does nothing.
void nullProcess(int *inStart, int *inCount, ModuleProcessContext *inEntry, AM_RenderContext *inContext);
