#pragma once
// A small VST 2.4 effect base in place of a plug-in kit: it owns the effect record the host holds,
// turns the host's dispatcher opcodes into virtual calls with neutral answers, and wraps the host
// callback's questions (version, time info, process level, product string, display update, MIDI).
//
// Every way in from the host passes one of the four entry hooks (dispatchEntry, processEntry,
// setParameterEntry, getParameterEntry); a derived class overrides them to put its own guard
// around each call. Close deletes the effect.

#include <cstdint>
#include <memory>

#include "vst2/abi/Vst2Abi.h"
#include "vst2/abi/Vst2Editor.h"

namespace vst2 {

// A speaker arrangement of any channel count, allocated whole (the record declares 8 speakers).
class SpeakerArrangementBuffer {
  public:
    // Room for inChannels speakers (at least 8), zeroed; type and count set.
    void allocate(int32_t inType, int32_t inChannels);
    // Copies a host's arrangement (type, count and the speakers it has).
    void copyFrom(const VstSpeakerArrangement &inOther);
    VstSpeakerArrangement *get() { return myRecord; }
    const VstSpeakerArrangement *get() const { return myRecord; }
    int32_t channels() const { return myRecord ? myRecord->numChannels : 0; }

  private:
    std::unique_ptr<unsigned char[]> myBytes;
    VstSpeakerArrangement *myRecord = nullptr;
};

class Vst2Effect {
  public:
    Vst2Effect(HostCallback inHost, int32_t inNumPrograms, int32_t inNumParams);
    virtual ~Vst2Effect();
    Vst2Effect(const Vst2Effect &) = delete;
    Vst2Effect &operator=(const Vst2Effect &) = delete;

    AEffect *getAeffect() { return &myEffect; }
    // The effect behind a record this base made, or null.
    static Vst2Effect *fromRecord(AEffect *inEffect);

    // --- the record's settings ------------------------------------------------------------------
    void setUniqueID(int32_t inId) { myEffect.uniqueID = inId; }
    void setNumInputs(int32_t inCount) { myEffect.numInputs = inCount; }
    void setNumOutputs(int32_t inCount) { myEffect.numOutputs = inCount; }
    void setNumParams(int32_t inCount) { myEffect.numParams = inCount; }
    void setInitialDelay(int32_t inDelay) { myEffect.initialDelay = inDelay; }
    void setVersion(int32_t inVersion) { myEffect.version = inVersion; }
    void setFlag(int32_t inFlag, bool inOn);
    bool isSynthFlagSet() const { return (myEffect.flags & EffectFlag::kIsSynth) != 0; }
    float getSampleRate() const { return mySampleRate; }

    // --- the editor -------------------------------------------------------------------------------
    // Takes the editor (made by the Vst2Editor constructor) and sets the has-editor flag.
    void setEditor(Vst2Editor *inEditor);
    Vst2Editor *getEditor() const { return myEditor.get(); }
    // Deletes the editor first, while the effect is whole (a derived effect calls it in its
    // destructor, before its own members go).
    void deleteEditor() { myEditor.reset(); }
    int32_t getBlockSize() const { return myBlockSize; }

    // --- questions to the host (neutral answers without a callback) ----------------------------
    HostCallback getHostCallback() const { return myHost; }
    intptr_t callHost(int32_t inOpcode, int32_t inIndex = 0, intptr_t inValue = 0, void *inPtr = nullptr,
                      float inOpt = 0.0f);
    int32_t getHostVersion();
    // The host's time info for the request flags, or null.
    VstTimeInfo *getTimeInfo(int32_t inRequest);
    int32_t getCurrentProcessLevel();
    // The host's product name into outText (64 bytes); false when the host names none.
    bool getHostProductString(char *outText);
    bool updateDisplay();
    void wantEvents();
    // Whether the host can do it: only the answer 1 counts as yes (0 unknown, -1 no).
    bool canHostDo(const char *inText);
    // Asks the host to give the editor's window this size; true when it did.
    bool sizeWindow(int32_t inWidth, int32_t inHeight);
    // The user changed a parameter (published id, normalised value): the host records it.
    void setParameterAutomated(int32_t inIndex, float inValue);
    bool beginEdit(int32_t inIndex);
    bool endEdit(int32_t inIndex);

    // --- the host's calls, neutral by default ----------------------------------------------------
    virtual void open() {}
    virtual void close() {}
    virtual void setProgram(int32_t inProgram) { myProgram = inProgram; }
    virtual int32_t getProgram() { return myProgram; }
    virtual void setProgramName(const char *inName) {}
    virtual void getProgramName(char *outName) { outName[0] = 0; }
    virtual void getParameterLabel(int32_t inIndex, char *outText) { outText[0] = 0; }
    virtual void getParameterDisplay(int32_t inIndex, char *outText) { outText[0] = 0; }
    virtual void getParameterName(int32_t inIndex, char *outText) { outText[0] = 0; }
    virtual void setSampleRate(float inRate) { mySampleRate = inRate; }
    virtual void setBlockSize(int32_t inSize) { myBlockSize = inSize; }
    virtual void suspend() {}
    virtual void resume() {}
    virtual intptr_t getChunk(void **outData, bool inIsPreset) { return 0; }
    virtual intptr_t setChunk(void *inData, intptr_t inSize, bool inIsPreset) { return 0; }
    virtual int32_t processEvents(VstEvents *inEvents) { return 0; }
    virtual bool canParameterBeAutomated(int32_t inIndex) { return true; }
    virtual bool getProgramNameIndexed(int32_t inCategory, int32_t inIndex, char *outText) { return false; }
    virtual bool getInputProperties(int32_t inIndex, VstPinProperties *outProperties) { return false; }
    virtual bool getOutputProperties(int32_t inIndex, VstPinProperties *outProperties) { return false; }
    virtual int32_t getPlugCategory();
    virtual bool setSpeakerArrangement(VstSpeakerArrangement *inInput, VstSpeakerArrangement *inOutput) {
        return false;
    }
    virtual bool getSpeakerArrangement(VstSpeakerArrangement **outInput, VstSpeakerArrangement **outOutput) {
        return false;
    }
    virtual bool getEffectName(char *outName) { return false; }
    virtual bool getVendorString(char *outText) { return false; }
    virtual bool getProductString(char *outText) { return false; }
    virtual int32_t getVendorVersion() { return 0; }
    virtual intptr_t vendorSpecific(int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) { return 0; }
    virtual int32_t canDo(const char *inText) { return 0; }
    virtual int32_t getTailSize() { return 0; }
    virtual int32_t startProcess() { return 0; }
    virtual int32_t stopProcess() { return 0; }
    virtual void setParameter(int32_t inIndex, float inValue) {}
    virtual float getParameter(int32_t inIndex) { return 0.0f; }
    virtual void processReplacing(float **inInputs, float **outOutputs, int32_t inFrames) {}

    // The opcode switch: one host dispatcher call.
    intptr_t dispatch(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt);

  protected:
    // The entry hooks every host call passes; the defaults call straight through.
    virtual intptr_t dispatchEntry(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr,
                                   float inOpt) {
        return dispatch(inOpcode, inIndex, inValue, inPtr, inOpt);
    }
    virtual void processEntry(float **inInputs, float **outOutputs, int32_t inFrames) {
        processReplacing(inInputs, outOutputs, inFrames);
    }
    virtual void setParameterEntry(int32_t inIndex, float inValue) { setParameter(inIndex, inValue); }
    virtual float getParameterEntry(int32_t inIndex) { return getParameter(inIndex); }

    AEffect myEffect{};
    HostCallback myHost;
    float mySampleRate = 44100.0f;
    int32_t myBlockSize = 1024;
    int32_t myProgram = 0;
    std::unique_ptr<Vst2Editor> myEditor;

  private:
    static intptr_t dispatcherThunk(AEffect *inEffect, int32_t inOpcode, int32_t inIndex, intptr_t inValue,
                                    void *inPtr, float inOpt);
    static void processThunk(AEffect *inEffect, float **inInputs, float **outOutputs, int32_t inFrames);
    static void processAccumulatingThunk(AEffect *inEffect, float **inInputs, float **outOutputs,
                                         int32_t inFrames);
    static void setParameterThunk(AEffect *inEffect, int32_t inIndex, float inValue);
    static float getParameterThunk(AEffect *inEffect, int32_t inIndex);
};

} // namespace vst2
