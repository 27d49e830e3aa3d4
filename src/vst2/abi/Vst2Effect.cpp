/*
 * Connects the plain C record that a VST 2.4 host holds to a C++ effect object. The constructor
 * fills the record with static thunks and a pointer to the object; a thunk finds the object again
 * through fromRecord and hands the call to a virtual entry hook, and the dispatcher's hook leads
 * by default to the opcode switch in dispatch. Calls from the effect to the host go the other way,
 * through callHost. The close opcode deletes the object and the record inside it, so neither may
 * be used afterwards.
 */
#include "vst2/abi/Vst2Effect.h"

#include <algorithm>
#include <cstring>

namespace vst2 {

// The block is sized by hand because the record type declares 8 speakers while a layout may have
// more: 2 channels still get room for 8, 12 channels get room for 12. A negative count becomes 0.
// The former block is freed, so pointers taken from get() before this call are stale.
void SpeakerArrangementBuffer::allocate(int32_t inType, int32_t inChannels) {
    const int32_t channels = std::max(inChannels, 0);
    const size_t bytes = offsetof(VstSpeakerArrangement, speakers) +
                         sizeof(VstSpeakerProperties) * size_t(std::max(channels, 8));
    myBytes = std::make_unique<unsigned char[]>(bytes);
    std::memset(myBytes.get(), 0, bytes);
    myRecord = reinterpret_cast<VstSpeakerArrangement *>(myBytes.get());
    myRecord->type = inType;
    myRecord->numChannels = channels;
}

// inOther must hold as many speakers as its count says and must not be this buffer's own record,
// because allocate replaces the block before the speakers are read.
void SpeakerArrangementBuffer::copyFrom(const VstSpeakerArrangement &inOther) {
    allocate(inOther.type, inOther.numChannels);
    std::memcpy(myRecord->speakers, inOther.speakers,
                sizeof(VstSpeakerProperties) * size_t(std::max(inOther.numChannels, 0)));
}

// The defaults are stereo in and out; a derived effect changes them through the setters. Fields
// not assigned here keep the value from the record's initialiser.
Vst2Effect::Vst2Effect(HostCallback inHost, int32_t inNumPrograms, int32_t inNumParams) : myHost(inHost) {
    myEffect.magic = kMagic;
    myEffect.dispatcher = &dispatcherThunk;
    myEffect.process = &processAccumulatingThunk;
    myEffect.setParameter = &setParameterThunk;
    myEffect.getParameter = &getParameterThunk;
    myEffect.processReplacing = &processThunk;
    myEffect.numPrograms = inNumPrograms;
    myEffect.numParams = inNumParams;
    myEffect.numInputs = 2;
    myEffect.numOutputs = 2;
    myEffect.ioRatio = 1.0f;
    // Stored as a Vst2Effect pointer, which is exactly the type fromRecord casts back to; a
    // derived pointer put here could have a different address.
    myEffect.object = this;
    myEffect.version = 1;
}

Vst2Effect::~Vst2Effect() {
    // The editor goes while the record still points at this object, so a host call made during its
    // destruction can still be resolved by fromRecord.
    myEditor.reset();
    myEffect.object = nullptr;
}

// Runs before the derived editor is built, so setEditor may store the pointer but not call the
// editor's virtual methods. The effect will delete the editor, which therefore has to come from
// new. With a null effect nobody takes ownership.
Vst2Editor::Vst2Editor(Vst2Effect *inEffect) : myEffect(inEffect) {
    if (inEffect)
        inEffect->setEditor(this);
}

void Vst2Effect::setEditor(Vst2Editor *inEditor) {
    // Resetting a unique_ptr to the pointer it already holds would delete the editor and keep a
    // dangling pointer. A different editor replaces and deletes the old one; null removes it and
    // clears the flag.
    if (myEditor.get() != inEditor)
        myEditor.reset(inEditor);
    setFlag(EffectFlag::kHasEditor, inEditor != nullptr);
}

Vst2Effect *Vst2Effect::fromRecord(AEffect *inEffect) {
    // The magic number is compared before the object pointer is used, so a null or foreign record
    // gives null and the thunks fall back to a neutral answer.
    return inEffect && inEffect->magic == kMagic ? static_cast<Vst2Effect *>(inEffect->object) : nullptr;
}

void Vst2Effect::setFlag(int32_t inFlag, bool inOn) {
    myEffect.flags = inOn ? (myEffect.flags | inFlag) : (myEffect.flags & ~inFlag);
}

intptr_t Vst2Effect::callHost(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) {
    // The record's address tells the host which effect is calling. Without a callback the 0
    // becomes version 0, a null time info or false in the wrappers below.
    return myHost ? myHost(&myEffect, inOpcode, inIndex, inValue, inPtr, inOpt) : 0;
}

int32_t Vst2Effect::getHostVersion() {
    return int32_t(callHost(HostOp::kVersion));
}

VstTimeInfo *Vst2Effect::getTimeInfo(int32_t inRequest) {
    return reinterpret_cast<VstTimeInfo *>(callHost(HostOp::kGetTime, 0, inRequest));
}

int32_t Vst2Effect::getCurrentProcessLevel() {
    return int32_t(callHost(HostOp::kGetCurrentProcessLevel));
}

bool Vst2Effect::getHostProductString(char *outText) {
    // Emptied first, so a host that answers yes but writes nothing counts as naming none. The last
    // byte is closed after the call in case the host filled the whole buffer.
    outText[0] = 0;
    const bool answered = callHost(HostOp::kGetProductString, 0, 0, outText) != 0;
    outText[kVendorTextSize - 1] = 0;
    return answered && outText[0] != 0;
}

bool Vst2Effect::updateDisplay() {
    return callHost(HostOp::kUpdateDisplay) != 0;
}

void Vst2Effect::wantEvents() {
    callHost(HostOp::kWantMidi, 0, 1);
}

bool Vst2Effect::canHostDo(const char *inText) {
    return callHost(HostOp::kCanDo, 0, 0, const_cast<char *>(inText)) == 1;
}

bool Vst2Effect::sizeWindow(int32_t inWidth, int32_t inHeight) {
    // The width travels in the index argument and the height in the value argument.
    return callHost(HostOp::kSizeWindow, inWidth, inHeight) != 0;
}

void Vst2Effect::setParameterAutomated(int32_t inIndex, float inValue) {
    callHost(HostOp::kAutomate, inIndex, 0, nullptr, inValue);
}

bool Vst2Effect::beginEdit(int32_t inIndex) {
    return callHost(HostOp::kBeginEdit, inIndex) != 0;
}

bool Vst2Effect::endEdit(int32_t inIndex) {
    return callHost(HostOp::kEndEdit, inIndex) != 0;
}

int32_t Vst2Effect::getPlugCategory() {
    // Follows the synth flag, so a derived effect has to set that flag before the host asks.
    return isSynthFlagSet() ? PlugCategory::kSynth : PlugCategory::kEffect;
}

// Arguments are unpacked per opcode, and yes-or-no answers become 1 or 0. Text opcodes check the
// pointer first, because even the default methods write a terminator through it.
intptr_t Vst2Effect::dispatch(int32_t inOpcode, int32_t inIndex, intptr_t inValue, void *inPtr, float inOpt) {
    auto *text = static_cast<char *>(inPtr);
    switch (inOpcode) {
    case Op::kOpen:
        open();
        return 0;
    case Op::kClose:
        close();
        // close() runs first, while the derived object is whole. After the delete no member may be
        // touched, which also binds an override of dispatchEntry once this call returns.
        delete this;
        return 1;
    case Op::kSetProgram:
        setProgram(int32_t(inValue));
        return 0;
    case Op::kGetProgram:
        return getProgram();
    case Op::kSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case Op::kGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case Op::kGetParamLabel:
        if (text)
            getParameterLabel(inIndex, text);
        return 0;
    case Op::kGetParamDisplay:
        if (text)
            getParameterDisplay(inIndex, text);
        return 0;
    case Op::kGetParamName:
        if (text)
            getParameterName(inIndex, text);
        return 0;
    case Op::kSetSampleRate:
        setSampleRate(inOpt);
        return 0;
    case Op::kSetBlockSize:
        setBlockSize(int32_t(inValue));
        return 0;
    case Op::kMainsChanged:
        if (inValue)
            resume();
        else
            suspend();
        return 0;
    case Op::kGetChunk:
        return inPtr ? getChunk(static_cast<void **>(inPtr), inIndex != 0) : 0;
    case Op::kSetChunk:
        return setChunk(inPtr, inValue, inIndex != 0);
    case Op::kProcessEvents:
        return inPtr ? processEvents(static_cast<VstEvents *>(inPtr)) : 0;
    case Op::kCanBeAutomated:
        return canParameterBeAutomated(inIndex) ? 1 : 0;
    case Op::kGetProgramNameIndexed:
        // The category comes in the value and the program in the index, the reverse of the order
        // one might expect.
        return text && getProgramNameIndexed(int32_t(inValue), inIndex, text) ? 1 : 0;
    case Op::kGetInputProperties:
        return inPtr && getInputProperties(inIndex, static_cast<VstPinProperties *>(inPtr)) ? 1 : 0;
    case Op::kGetOutputProperties:
        return inPtr && getOutputProperties(inIndex, static_cast<VstPinProperties *>(inPtr)) ? 1 : 0;
    case Op::kGetPlugCategory:
        return getPlugCategory();
    case Op::kSetSpeakerArrangement:
        // The input layout arrives as an integer in the value argument and the output layout in
        // the pointer. Either may be null when the override sees it.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement *>(inValue),
                                     static_cast<VstSpeakerArrangement *>(inPtr))
                   ? 1
                   : 0;
    case Op::kGetSpeakerArrangement:
        if (!inValue || !inPtr)
            return 0;
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement **>(inValue),
                                     static_cast<VstSpeakerArrangement **>(inPtr))
                   ? 1
                   : 0;
    case Op::kGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case Op::kGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case Op::kGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case Op::kGetVendorVersion:
        return getVendorVersion();
    case Op::kVendorSpecific:
        return vendorSpecific(inIndex, inValue, inPtr, inOpt);
    case Op::kCanDo:
        return text ? canDo(text) : 0;
    case Op::kGetTailSize:
        return getTailSize();
    case Op::kGetVstVersion:
        return kVstVersion;
    case Op::kEditGetRect:
        return myEditor && inPtr && myEditor->getRect(static_cast<ERect **>(inPtr)) ? 1 : 0;
    case Op::kEditOpen:
        return myEditor && myEditor->open(inPtr) ? 1 : 0;
    case Op::kEditClose:
        if (myEditor)
            myEditor->close();
        // Closing has no result of its own, so the answer says whether there is an editor; idle
        // does the same.
        return myEditor ? 1 : 0;
    case Op::kEditIdle:
        if (myEditor)
            myEditor->idle();
        return myEditor ? 1 : 0;
    case Op::kEditKeyDown:
    case Op::kEditKeyUp: {
        if (!myEditor)
            return 0;
        // Converting a float outside the target's range is undefined, so the range is tested
        // first: 3.0 gives 3, while 256.0, a negative number or NaN gives 0.
        const uint8_t modifiers = inOpt >= 0.0f && inOpt < 256.0f ? uint8_t(inOpt) : 0;
        // Just the low byte of the value is kept, so 0x141 becomes 0x41. The key is a local copy:
        // changes the editor makes to it do not reach the host.
        VstKeyCode key{inIndex, uint8_t(inValue & 0xFF), modifiers};
        return (inOpcode == Op::kEditKeyDown ? myEditor->onKeyDown(key) : myEditor->onKeyUp(key)) ? 1 : 0;
    }
    case Op::kSetEditKnobMode:
        return myEditor && myEditor->setKnobMode(int32_t(inValue)) ? 1 : 0;
    case Op::kStartProcess:
        return startProcess();
    case Op::kStopProcess:
        return stopProcess();
    default:
        return 0;
    }
}

intptr_t Vst2Effect::dispatcherThunk(AEffect *inEffect, int32_t inOpcode, int32_t inIndex, intptr_t inValue,
                                     void *inPtr, float inOpt) {
    Vst2Effect *self = fromRecord(inEffect);
    // Goes through the virtual hook, not straight to dispatch, so a derived guard covers the call.
    // After a close, self is gone and just the returned number is used.
    return self ? self->dispatchEntry(inOpcode, inIndex, inValue, inPtr, inOpt) : 0;
}

void Vst2Effect::processThunk(AEffect *inEffect, float **inInputs, float **outOutputs, int32_t inFrames) {
    // With an unknown record the output buffers are left as they were.
    if (Vst2Effect *self = fromRecord(inEffect))
        self->processEntry(inInputs, outOutputs, inFrames);
}

// The old accumulating form: hosts that still call it get the replacing result.
void Vst2Effect::processAccumulatingThunk(AEffect *inEffect, float **inInputs, float **outOutputs,
                                          int32_t inFrames) {
    processThunk(inEffect, inInputs, outOutputs, inFrames);
}

void Vst2Effect::setParameterThunk(AEffect *inEffect, int32_t inIndex, float inValue) {
    if (Vst2Effect *self = fromRecord(inEffect))
        self->setParameterEntry(inIndex, inValue);
}

float Vst2Effect::getParameterThunk(AEffect *inEffect, int32_t inIndex) {
    Vst2Effect *self = fromRecord(inEffect);
    return self ? self->getParameterEntry(inIndex) : 0.0f;
}

} // namespace vst2
