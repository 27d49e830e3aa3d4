#pragma once
// Our own declarations of the VST 2.4 binary interface on 64-bit Linux: the effect record, the
// event, time-info, pin and speaker records, and the opcode numbers. Written from the published
// numbers and layouts; the asserts below pin every size and the offsets hosts read.

#include <cstddef>
#include <cstdint>

namespace vst2 {

struct AEffect;

// The type of both the host's callback and the plug-in's dispatcher.
using HostCallback = intptr_t (*)(AEffect *inEffect, int32_t inOpcode, int32_t inIndex, intptr_t inValue,
                                  void *inPtr, float inOpt);
using DispatcherFn = HostCallback;
using ProcessFn = void (*)(AEffect *inEffect, float **inInputs, float **outOutputs, int32_t inFrames);
using ProcessDoubleFn = void (*)(AEffect *inEffect, double **inInputs, double **outOutputs, int32_t inFrames);
using SetParameterFn = void (*)(AEffect *inEffect, int32_t inIndex, float inValue);
using GetParameterFn = float (*)(AEffect *inEffect, int32_t inIndex);

// Four characters packed with the first in the top byte ('VstP', 'stCA').
constexpr int32_t fourCC(const char (&inCode)[5]) {
    return int32_t((uint32_t(uint8_t(inCode[0])) << 24) | (uint32_t(uint8_t(inCode[1])) << 16) |
                   (uint32_t(uint8_t(inCode[2])) << 8) | uint32_t(uint8_t(inCode[3])));
}
constexpr int32_t kMagic = fourCC("VstP");
constexpr int32_t kVstVersion = 2400;

struct AEffect {
    int32_t magic;
    DispatcherFn dispatcher;
    ProcessFn process; // the old accumulating form
    SetParameterFn setParameter;
    GetParameterFn getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t reserved1; // the host's
    intptr_t reserved2;
    int32_t initialDelay;
    int32_t realQualities; // unused old fields
    int32_t offQualities;
    float ioRatio;
    void *object; // the plug-in's
    void *user;   // the host's
    int32_t uniqueID;
    int32_t version;
    ProcessFn processReplacing;
    ProcessDoubleFn processDoubleReplacing;
    char future[56];
};
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, setParameter) == 24);
static_assert(offsetof(AEffect, numPrograms) == 40 && offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, reserved1) == 64 && offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, ioRatio) == 92 && offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, version) == 116);
static_assert(offsetof(AEffect, processReplacing) == 120 && offsetof(AEffect, future) == 136);

namespace EffectFlag {
constexpr int32_t kHasEditor = 1;
constexpr int32_t kCanReplacing = 1 << 4;
constexpr int32_t kProgramChunks = 1 << 5;
constexpr int32_t kIsSynth = 1 << 8;
constexpr int32_t kNoSoundInStop = 1 << 9;
constexpr int32_t kCanDoubleReplacing = 1 << 12;
} // namespace EffectFlag

// Opcodes the host sends to the plug-in's dispatcher.
namespace Op {
constexpr int32_t kOpen = 0, kClose = 1, kSetProgram = 2, kGetProgram = 3, kSetProgramName = 4,
                  kGetProgramName = 5, kGetParamLabel = 6, kGetParamDisplay = 7, kGetParamName = 8,
                  kSetSampleRate = 10, kSetBlockSize = 11, kMainsChanged = 12, kEditGetRect = 13,
                  kEditOpen = 14, kEditClose = 15, kEditIdle = 19, kGetChunk = 23, kSetChunk = 24,
                  kProcessEvents = 25, kCanBeAutomated = 26, kString2Parameter = 27,
                  kGetProgramNameIndexed = 29, kGetInputProperties = 33, kGetOutputProperties = 34,
                  kGetPlugCategory = 35, kSetSpeakerArrangement = 42, kSetBypass = 44, kGetEffectName = 45,
                  kGetVendorString = 47, kGetProductString = 48, kGetVendorVersion = 49, kVendorSpecific = 50,
                  kCanDo = 51, kGetTailSize = 52, kGetParameterProperties = 56, kGetVstVersion = 58,
                  kGetSpeakerArrangement = 69, kStartProcess = 71, kStopProcess = 72,
                  kSetProcessPrecision = 77;
// The editor's keys (index: the character, value: the virtual key, opt: the modifiers) and knob mode.
constexpr int32_t kEditKeyDown = 59, kEditKeyUp = 60, kSetEditKnobMode = 61;
static_assert(kEditGetRect == 13 && kEditOpen == 14 && kEditClose == 15 && kEditIdle == 19);
static_assert(kEditKeyDown == 59 && kEditKeyUp == 60 && kSetEditKnobMode == 61);
} // namespace Op

// Opcodes the plug-in sends to the host's callback.
namespace HostOp {
constexpr int32_t kAutomate = 0, kVersion = 1, kCurrentId = 2, kIdle = 3, kWantMidi = 6, kGetTime = 7,
                  kProcessEvents = 8, kIOChanged = 13, kSizeWindow = 15, kGetSampleRate = 16,
                  kGetBlockSize = 17, kGetCurrentProcessLevel = 23, kGetVendorString = 32,
                  kGetProductString = 33, kGetVendorVersion = 34, kCanDo = 37, kUpdateDisplay = 42,
                  kBeginEdit = 43, kEndEdit = 44;
} // namespace HostOp

static_assert(HostOp::kAutomate == 0 && HostOp::kSizeWindow == 15 && HostOp::kCanDo == 37);
static_assert(HostOp::kUpdateDisplay == 42 && HostOp::kBeginEdit == 43 && HostOp::kEndEdit == 44);

// The editor's rectangle the host reads after effEditGetRect: four signed 16-bit values.
struct ERect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(ERect) == 8 && offsetof(ERect, bottom) == 4);

// A key of effEditKeyDown and effEditKeyUp.
struct VstKeyCode {
    int32_t character; // a plain character, or 0
    uint8_t virt;      // a VirtualKey, or 0
    uint8_t modifier;  // ModifierKey bits
};
static_assert(sizeof(VstKeyCode) == 8 && offsetof(VstKeyCode, virt) == 4);

namespace VirtualKey {
constexpr uint8_t kBack = 1, kTab = 2, kReturn = 4, kEscape = 6, kSpace = 7, kLeft = 11, kUp = 12,
                  kRight = 13, kDown = 14, kDelete = 22, kF1 = 40, kF2 = 41, kF3 = 42, kF4 = 43, kF5 = 44;
} // namespace VirtualKey

namespace ModifierKey {
constexpr uint8_t kShift = 1, kAlternate = 2, kCommand = 4, kControl = 8;
} // namespace ModifierKey

// Answers to the process-level question.
namespace ProcessLevel {
constexpr int32_t kUnknown = 0, kUser = 1, kRealtime = 2, kPrefetch = 3, kOffline = 4;
} // namespace ProcessLevel

namespace PlugCategory {
constexpr int32_t kEffect = 1, kSynth = 2;
} // namespace PlugCategory

// Sizes of the text buffers hosts hand in.
constexpr size_t kParamTextSize = 8;
constexpr size_t kProgramNameSize = 24;
constexpr size_t kEffectNameSize = 32;
constexpr size_t kVendorTextSize = 64;
constexpr size_t kPinLabelSize = 64;
constexpr size_t kPinShortLabelSize = 8;

namespace EventType {
constexpr int32_t kMidi = 1, kSysEx = 6;
} // namespace EventType

struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};
static_assert(sizeof(VstEvent) == 32);

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, deltaFrames) == 8 && offsetof(VstMidiEvent, detune) == 28);

// A host's event list: the array runs on past its declared two entries to numEvents.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent *events[2];
};
static_assert(offsetof(VstEvents, reserved) == 8 && offsetof(VstEvents, events) == 16);

struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24 && offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40 && offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);

namespace TimeFlag {
constexpr int32_t kTransportChanged = 1, kPlaying = 1 << 1, kCycleActive = 1 << 2, kRecording = 1 << 3,
                  kNanosValid = 1 << 8, kPpqPosValid = 1 << 9, kTempoValid = 1 << 10, kBarsValid = 1 << 11,
                  kCyclePosValid = 1 << 12, kTimeSigValid = 1 << 13;
// Position, tempo, bars and time signature.
constexpr int32_t kMusicalRequest = kPpqPosValid | kTempoValid | kBarsValid | kTimeSigValid;
static_assert(kMusicalRequest == 0x2E00);
} // namespace TimeFlag

struct VstPinProperties {
    char label[kPinLabelSize];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[kPinShortLabelSize];
    char future[48];
};
static_assert(sizeof(VstPinProperties) == 128 && offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);

namespace PinFlag {
constexpr int32_t kIsActive = 1, kIsStereo = 2, kUseSpeaker = 4;
} // namespace PinFlag

struct VstSpeakerProperties {
    float azimuth;
    float elevation;
    float radius;
    float reserved;
    char name[64];
    int32_t type;
    char future[28];
};
static_assert(sizeof(VstSpeakerProperties) == 112 && offsetof(VstSpeakerProperties, type) == 80);

// An arrangement: the speaker array runs on to numChannels (8 declared, more allocated).
struct VstSpeakerArrangement {
    int32_t type;
    int32_t numChannels;
    VstSpeakerProperties speakers[8];
};
static_assert(sizeof(VstSpeakerArrangement) == 904 && offsetof(VstSpeakerArrangement, speakers) == 8);

namespace Speaker {
constexpr int32_t kUserDefined = -2, kEmpty = -1, kMono = 0, kStereo = 1, kMusic30 = 7, kMusic40 = 11,
                  k50 = 14, k51 = 15, kMusic70 = 21, kMusic71 = 23, kMusic81 = 27, k102 = 28;
} // namespace Speaker

} // namespace vst2
