/*
 * Gives plug-in and host one memory layout, so that either side can call through the other's
 * virtual tables and read its records in place. A host starts at the factory, creates a component,
 * and finds the matching controller through getControllerClassId(). ProcessData then carries a
 * block's audio, parameter changes and events to the processor, while user edits travel from the
 * controller to the host through IComponentHandler. Other interfaces of an object are reached with
 * queryInterface() and a Uid's bytes. Method order, field order and field sizes are all part of
 * the contract; the static_asserts notice a changed record, but nothing here notices a changed
 * method order.
 */
#pragma once
// Our own declarations of the VST 3 binary interface on 64-bit Linux: result codes, identifiers,
// the interfaces (abstract classes whose virtual tables follow the declared method order, no
// virtual destructors) and the records, written from the published numbers and layouts. Linux is
// not COM-compatible: default calling convention, identifiers as four big-endian words.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3 {

using tresult = int32_t;
using TUID = char[16];
using char16 = char16_t;
using String128 = char16[128];
using ParamID = uint32_t;
using ParamValue = double;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;

namespace Result {
// Success is zero, so a result must be compared and not used as a bool: kTrue is 0 and kFalse is
// 1. A yes-or-no method such as canResize() answers with these two.
constexpr tresult kNoInterface = -1, kOk = 0, kTrue = 0, kFalse = 1, kInvalidArgument = 2,
                  kNotImplemented = 3, kInternalError = 4, kNotInitialized = 5, kOutOfMemory = 6;
} // namespace Result

// A 16-byte identifier: its four 32-bit words, each big-endian, in order.
struct Uid {
    // Unsigned bytes keep word() from sign-extending a byte such as 0xC0 when it is or-ed in.
    std::array<uint8_t, 16> bytes{};

    static constexpr Uid fromWords(uint32_t inW0, uint32_t inW1, uint32_t inW2, uint32_t inW3) {
        Uid id;
        const uint32_t words[4] = {inW0, inW1, inW2, inW3};
        // The shift runs 24, 16, 8, 0, so the highest byte comes first whatever the machine's byte
        // order. For the word 0xC0000000 at w = 2, bytes[8] becomes 0xC0 and bytes 9 to 11 become
        // 0.
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                id.bytes[size_t(w * 4 + b)] = uint8_t(words[w] >> (24 - 8 * b));
        return id;
    }
    // The inverse of fromWords() for one word; inIndex must be 0 to 3, as the array access is not
    // checked at run time.
    constexpr uint32_t word(int inIndex) const {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b)
            w = (w << 8) | bytes[size_t(inIndex * 4 + b)];
        return w;
    }
    // An identifier may contain zero bytes, so it is compared as 16 raw bytes and not as a string.
    // A null pointer matches nothing; any other must have 16 readable bytes.
    bool matches(const char *inId) const { return inId && std::memcmp(inId, bytes.data(), 16) == 0; }
    // Unlike matches(), this does not test for null: outId must have room for 16 bytes.
    void copyTo(char *outId) const { std::memcpy(outId, bytes.data(), 16); }
    // Points into this Uid and has no terminator, so it lasts as long as the Uid does. The static
    // kIid members can be passed this way at any time.
    const char *data() const { return reinterpret_cast<const char *>(bytes.data()); }
    constexpr bool operator==(const Uid &) const = default;
};

// Fills a fixed text buffer, cut to fit and always terminated.
template <typename Char, size_t N> void copyText(Char (&outText)[N], const char *inText) {
    // The test i + 1 < N keeps one place for the terminator: a 64-character buffer takes at most
    // 63 characters. A null text gives an empty string.
    size_t i = 0;
    // Going through unsigned char makes the byte 0xE9 the char16 0x00E9 and not 0xFFE9. Bytes are
    // widened one by one and UTF-8 is not decoded, so use this for ASCII text when Char is char16.
    for (; inText && inText[i] && i + 1 < N; ++i)
        outText[i] = Char(static_cast<unsigned char>(inText[i]));
    // Places after the terminator keep their old content; zero the record first if the whole
    // buffer matters.
    outText[i] = 0;
}

// ---- Interfaces ---------------------------------------------------------------------------------

class FUnknown {
  public:
    static constexpr Uid kIid = Uid::fromWords(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    // These three methods take the first three table slots of every interface below. A virtual
    // destructor would add slots and shift all later methods, so an object is given up with
    // release() and not deleted through an interface pointer. By the COM rule, a successful query
    // hands the caller a reference that it must release.
    virtual tresult queryInterface(const TUID inIid, void **outObject) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
};

// Base names the direct parent interface, so template code can walk from a derived interface up to
// FUnknown, which has no Base and ends the walk.
class IBStream : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    enum SeekMode : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };
    // The number of bytes moved comes back apart from the result code, so compare it with inBytes
    // to notice a short read. Sizes are 32-bit while positions are 64-bit.
    virtual tresult read(void *outBuffer, int32_t inBytes, int32_t *outRead) = 0;
    // inBuffer is input although it is not const; constant data needs a cast to be passed.
    virtual tresult write(void *inBuffer, int32_t inBytes, int32_t *outWritten) = 0;
    virtual tresult seek(int64_t inPos, int32_t inMode, int64_t *outResult) = 0;
    virtual tresult tell(int64_t *outPos) = 0;
};

class IPluginBase : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    // Comes before any other use of the object, and terminate() pairs with it before the last
    // release. inContext is the host's object, which can be queried for IHostApplication.
    virtual tresult initialize(FUnknown *inContext) = 0;
    virtual tresult terminate() = 0;
};

// ---- Factory records and interfaces -------------------------------------------------------------

struct PFactoryInfo {
    static constexpr int32_t kUnicode = 0x10;
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};
// 64 + 256 + 128 puts flags at 448 with no padding.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);

constexpr int32_t kManyInstances = 0x7FFFFFFF;
// Hosts compare category strings exactly, so the spelling and the spaces are part of the
// interface.
constexpr const char *kAudioModuleClass = "Audio Module Class";
constexpr const char *kComponentControllerClass = "Component Controller Class";

struct PClassInfo {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
};
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, category) == 20);

// Starts with the same four fields as PClassInfo, so classFlags sits at 116, just where the
// shorter record ends.
struct PClassInfo2 {
    static constexpr uint32_t kSimpleModeSupported = 2;
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116);
static_assert(offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, sdkVersion) == 376);

// Not a longer PClassInfo2: the 16-bit name takes 128 bytes instead of 64, which moves classFlags
// from 116 to 180. category and subCategories stay narrow, so each field has to be copied by its
// own type.
struct PClassInfoW {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char16 name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdkVersion[64];
};
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180);
static_assert(offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult getFactoryInfo(PFactoryInfo *outInfo) = 0;
    virtual int32_t countClasses() = 0;
    // inIndex runs from 0 to countClasses() - 1.
    virtual tresult getClassInfo(int32_t inIndex, PClassInfo *outInfo) = 0;
    // Both identifiers are 16 raw bytes in spite of the const char * type, so they must not be
    // printed or measured as strings.
    virtual tresult createInstance(const char *inCid, const char *inIid, void **outObject) = 0;
};

// Later versions derive from earlier ones, so new methods land behind the old slots and a host
// that knows just IPluginFactory can use the same pointer.
class IPluginFactory2 : public IPluginFactory {
  public:
    using Base = IPluginFactory;
    static constexpr Uid kIid = Uid::fromWords(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult getClassInfo2(int32_t inIndex, PClassInfo2 *outInfo) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
  public:
    using Base = IPluginFactory2;
    static constexpr Uid kIid = Uid::fromWords(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult getClassInfoUnicode(int32_t inIndex, PClassInfoW *outInfo) = 0;
    virtual tresult setHostContext(FUnknown *inContext) = 0;
};

// ---- Component and processing records -----------------------------------------------------------

namespace Media {
constexpr MediaType kAudio = 0, kEvent = 1;
} // namespace Media
namespace Direction {
// Buses are numbered separately for each pair of media type and direction, so input 0 and output 0
// are different buses.
constexpr BusDirection kInput = 0, kOutput = 1;
} // namespace Direction
namespace BusType {
constexpr int32_t kMain = 0, kAux = 1;
} // namespace BusType
namespace SampleSize {
constexpr int32_t k32 = 0, k64 = 1;
} // namespace SampleSize
namespace ProcessMode {
constexpr int32_t kRealtime = 0, kPrefetch = 1, kOffline = 2;
} // namespace ProcessMode
namespace Speaker {
// One bit stands for one speaker: 0x3 is left and right, and the channel count is the number of
// bits set.
constexpr SpeakerArrangement kEmpty = 0, kStereo = 0x3;
} // namespace Speaker
// The infinite value is the largest uint32_t, so test for it before adding to a tail length, or
// the sum wraps.
constexpr uint32_t kNoTail = 0, kInfiniteTail = 0xFFFFFFFF;

struct BusInfo {
    static constexpr uint32_t kDefaultActive = 1;
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    int32_t busType;
    uint32_t flags;
};
// Three 4-byte fields put name at 12; its 128 char16 take 256 bytes, which gives 268 for busType.
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    MediaType mediaType;
    int32_t busIndex;
    int32_t channel;
};
static_assert(sizeof(RoutingInfo) == 12);

struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    double sampleRate;
};
// The three integers end at 12, and the compiler pads to 16 so that the double is aligned.
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
    int32_t numChannels;
    // Bit n set marks channel n as silent.
    uint64_t silenceFlags;
    // Both pointers share one place. symbolicSampleSize decides which is meant: k32 for the float
    // buffers, k64 for the double ones.
    union {
        float **channelBuffers32;
        double **channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct ProcessContext {
    // The Valid bits say which fields the host has filled: test kTempoValid before reading tempo,
    // for example. kPlaying, kCycleActive and kRecording are transport states instead. sampleRate
    // and projectTimeSamples have no bit here.
    enum StateBits : uint32_t {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };
    uint32_t state;
    double sampleRate;
    int64_t projectTimeSamples;
    int64_t systemTime;
    int64_t continuousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    uint8_t chord[4];
    int32_t smpteOffsetSubframes;
    uint32_t frameRate[2];
    int32_t samplesToNextClock;
};
// state is followed by 4 bytes of padding, and the last field ends at 108, which 8-byte alignment
// rounds up to 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, frameRate) == 96 &&
              offsetof(ProcessContext, samplesToNextClock) == 104);

// The field order differs from NoteOffEvent: here tuning comes before velocity, there it is last.
// One record cannot be read as the other.
struct NoteOnEvent {
    int16_t channel;
    int16_t pitch;
    float tuning; // cents
    float velocity;
    int32_t length;
    int32_t noteId;
};
static_assert(sizeof(NoteOnEvent) == 20);

struct NoteOffEvent {
    int16_t channel;
    int16_t pitch;
    float velocity;
    int32_t noteId;
    float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16);

struct PolyPressureEvent {
    int16_t channel;
    int16_t pitch;
    float pressure;
    int32_t noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12);

// type selects the union member to read. kData and the types from kNoteExpressionValue on have no
// member of their own here and are reachable just as payload bytes.
struct Event {
    enum Type : uint16_t {
        kNoteOn = 0,
        kNoteOff = 1,
        kData = 2,
        kPolyPressure = 3,
        kNoteExpressionValue = 4,
        kText = 5,
        kChord = 6,
        kScale = 7,
    };
    int32_t busIndex;
    // Counted in samples from the start of the current block.
    int32_t sampleOffset;
    double ppqPosition;
    uint16_t flags;
    uint16_t type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        PolyPressureEvent polyPressure;
        // The alignment matters: type ends at 20, and without alignas(8) the union would start
        // there and not at 24, so every note field would be read 4 bytes too early.
        alignas(8) uint8_t payload[24];
    };
};
static_assert(sizeof(Event) == 48 && offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);

class IParamValueQueue : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID getParameterId() = 0;
    virtual int32_t getPointCount() = 0;
    // inIndex runs from 0 to getPointCount() - 1, and offsets are samples within the block. The
    // output values are references, so check the result before using them.
    virtual tresult getPoint(int32_t inIndex, int32_t &outOffset, ParamValue &outValue) = 0;
    virtual tresult addPoint(int32_t inOffset, ParamValue inValue, int32_t &outIndex) = 0;
};

class IParameterChanges : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32_t getParameterCount() = 0;
    // inIndex counts the parameters changed in this block and is not a parameter id; ask the queue
    // for that with getParameterId(). The queue belongs to the list, so the caller does not
    // release it.
    virtual IParamValueQueue *getParameterData(int32_t inIndex) = 0;
    // The reference is passed as an address. Taking inId by value would look the same at the call
    // but break the binary interface.
    virtual IParamValueQueue *addParameterData(const ParamID &inId, int32_t &outIndex) = 0;
};

class IEventList : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32_t getEventCount() = 0;
    virtual tresult getEvent(int32_t inIndex, Event &outEvent) = 0;
    virtual tresult addEvent(Event &inEvent) = 0;
};

// inputs and outputs point to numInputs and numOutputs buses, not channels. A host may pass 0
// samples just to deliver parameter changes, and the change lists, event lists and context can be
// null.
struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers *inputs;
    AudioBusBuffers *outputs;
    IParameterChanges *inputParameterChanges;
    IParameterChanges *outputParameterChanges;
    IEventList *inputEvents;
    IEventList *outputEvents;
    ProcessContext *processContext;
};
// Five 4-byte integers end at 20, so 4 bytes of padding come before the first pointer at 24; seven
// pointers then end at 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, processContext) == 72);

class IComponent : public IPluginBase {
  public:
    using Base = IPluginBase;
    static constexpr Uid kIid = Uid::fromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    // An array parameter is really a char pointer, so its size is not checked: the callee must
    // write all 16 bytes, as Uid::copyTo() does.
    virtual tresult getControllerClassId(TUID outClassId) = 0;
    virtual tresult setIoMode(int32_t inMode) = 0;
    virtual int32_t getBusCount(MediaType inType, BusDirection inDir) = 0;
    virtual tresult getBusInfo(MediaType inType, BusDirection inDir, int32_t inIndex, BusInfo &outBus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo &inInfo, RoutingInfo &outInfo) = 0;
    virtual tresult activateBus(MediaType inType, BusDirection inDir, int32_t inIndex, uint8_t inState) = 0;
    virtual tresult setActive(uint8_t inState) = 0;
    // The host also gives this state to the controller's setComponentState(), so a change of
    // format concerns both readers.
    virtual tresult setState(IBStream *inState) = 0;
    virtual tresult getState(IBStream *outState) = 0;
};

class IAudioProcessor : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // The arrays hold one arrangement per bus, so inNumIns counts buses and not channels.
    virtual tresult setBusArrangements(SpeakerArrangement *inInputs, int32_t inNumIns,
                                       SpeakerArrangement *inOutputs, int32_t inNumOuts) = 0;
    virtual tresult getBusArrangement(BusDirection inDir, int32_t inIndex, SpeakerArrangement &outArr) = 0;
    virtual tresult canProcessSampleSize(int32_t inSymbolicSampleSize) = 0;
    virtual uint32_t getLatencySamples() = 0;
    // Called while the component is inactive, before setActive(1), so buffers sized by
    // maxSamplesPerBlock can be allocated here and not in process().
    virtual tresult setupProcessing(ProcessSetup &inSetup) = 0;
    virtual tresult setProcessing(uint8_t inState) = 0;
    virtual tresult process(ProcessData &ioData) = 0;
    virtual uint32_t getTailSamples() = 0;
};

// ---- Controller side ----------------------------------------------------------------------------

struct ParameterInfo {
    enum Flags : int32_t {
        kCanAutomate = 1,
        kIsReadOnly = 2,
        kIsWrapAround = 4,
        kIsList = 8,
        kIsHidden = 16,
        kIsProgramChange = 0x8000,
        kIsBypass = 0x10000,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps, one less than the number of values; 0 means continuous. A parameter
    // from 0 to 4 has 4 steps and five values, and its value 3 is normalised to 3 / 4 = 0.75.
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    int32_t unitId;
    int32_t flags;
};
// id and three texts of 256 bytes end at 4 + 768 = 772; stepCount fills the 4 bytes up to 776, so
// the double is aligned without padding.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

class IComponentHandler : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    // Separate bits that may be or-ed together in one restartComponent() call.
    enum RestartFlags : int32_t {
        kReloadComponent = 1,
        kIoChanged = 2,
        kParamValuesChanged = 4,
        kLatencyChanged = 8,
        kParamTitlesChanged = 16,
        kMidiCCAssignmentChanged = 32,
    };
    // An edit is beginEdit(), any number of performEdit() calls and endEdit(), all with the same
    // id; the host uses the bracket to record one gesture. Values are normalised, 0 to 1.
    virtual tresult beginEdit(ParamID inId) = 0;
    virtual tresult performEdit(ParamID inId, ParamValue inNormalized) = 0;
    virtual tresult endEdit(ParamID inId) = 0;
    virtual tresult restartComponent(int32_t inFlags) = 0;
};

// ---- Editor views -------------------------------------------------------------------------------

// A view's rectangle in the host's window pixels.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    // right and bottom lie just outside the rectangle: 0, 0, 824, 590 is 824 wide. An inside-out
    // rectangle gives a negative result. These methods are not virtual, so they add nothing to the
    // record.
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, right) == 8 && offsetof(ViewRect, bottom) == 12);

// The one platform type a Linux view embeds in: an X11 window id as the parent pointer.
constexpr const char *kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

// The modifier bits of the host's key calls.
enum KeyModifier : int16_t {
    // Not the GUI manager's modifier word, where alternate is 8: here alternate is 2 and 8 is
    // control. Passing the bits on unchanged would turn control into alternate.
    kShiftKey = 1,
    kAlternateKey = 2,
    kCommandKey = 4,
    kControlKey = 8,
};

// IPlugView and IPlugFrame name each other in their methods, so one has to be declared ahead.
class IPlugFrame;

class IPlugView : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult isPlatformTypeSupported(const char *inType) = 0;
    virtual tresult attached(void *inParent, const char *inType) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float inDistance) = 0;
    virtual tresult onKeyDown(char16 inKey, int16_t inKeyCode, int16_t inModifiers) = 0;
    virtual tresult onKeyUp(char16 inKey, int16_t inKeyCode, int16_t inModifiers) = 0;
    virtual tresult getSize(ViewRect *outSize) = 0;
    virtual tresult onSize(ViewRect *inNewSize) = 0;
    virtual tresult onFocus(uint8_t inState) = 0;
    virtual tresult setFrame(IPlugFrame *inFrame) = 0;
    virtual tresult canResize() = 0;
    // ioRect is both the proposal and the answer: the view may change it to a size it accepts.
    virtual tresult checkSizeConstraint(ViewRect *ioRect) = 0;
};

// The host's side of a view: where it asks for another size. On Linux the same object answers
// IRunLoop.
class IPlugFrame : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    // The host may call the view's onSize() before this returns, so the caller's own state must be
    // in order first.
    virtual tresult resizeView(IPlugView *inView, ViewRect *inNewSize) = 0;
};

class IEventHandler : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void onFDIsSet(int inDescriptor) = 0;
};

class ITimerHandler : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void onTimer() = 0;
};

// The host's run loop on Linux: it watches descriptors and runs timers on its GUI thread.
class IRunLoop : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult registerEventHandler(IEventHandler *inHandler, int inDescriptor) = 0;
    // The registration is found by the handler's address, so pass the same pointer that was
    // registered and keep the object alive until then.
    virtual tresult unregisterEventHandler(IEventHandler *inHandler) = 0;
    virtual tresult registerTimer(ITimerHandler *inHandler, uint64_t inIntervalMs) = 0;
    virtual tresult unregisterTimer(ITimerHandler *inHandler) = 0;
};

class IEditController : public IPluginBase {
  public:
    using Base = IPluginBase;
    static constexpr Uid kIid = Uid::fromWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the processor's state, so the controller can show its values; setState() and
    // getState() carry the controller's own data.
    virtual tresult setComponentState(IBStream *inState) = 0;
    virtual tresult setState(IBStream *inState) = 0;
    virtual tresult getState(IBStream *outState) = 0;
    virtual int32_t getParameterCount() = 0;
    // inIndex is a position in the list, while the methods below take the ParamID found in
    // outInfo.id. The two need not be equal.
    virtual tresult getParameterInfo(int32_t inIndex, ParameterInfo &outInfo) = 0;
    virtual tresult getParamStringByValue(ParamID inId, ParamValue inNormalized, String128 outText) = 0;
    virtual tresult getParamValueByString(ParamID inId, char16 *inText, ParamValue &outNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID inId, ParamValue inNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID inId, ParamValue inPlain) = 0;
    virtual ParamValue getParamNormalized(ParamID inId) = 0;
    virtual tresult setParamNormalized(ParamID inId, ParamValue inNormalized) = 0;
    virtual tresult setComponentHandler(IComponentHandler *inHandler) = 0;
    // The caller receives a reference and must release the view; null means there is no view of
    // that name.
    virtual IPlugView *createView(const char *inName) = 0;
};

struct UnitInfo {
    int32_t id;
    int32_t parentUnitId;
    String128 name;
    int32_t programListId;
};
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, programListId) == 264);

struct ProgramListInfo {
    int32_t id;
    String128 name;
    int32_t programCount;
};
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);

// Because 0 is a real unit, the root, absence is written as -1.
constexpr int32_t kRootUnitId = 0, kNoParentUnitId = -1, kNoProgramListId = -1;

class IUnitInfo : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32_t getUnitCount() = 0;
    virtual tresult getUnitInfo(int32_t inIndex, UnitInfo &outInfo) = 0;
    virtual int32_t getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32_t inIndex, ProgramListInfo &outInfo) = 0;
    virtual tresult getProgramName(int32_t inListId, int32_t inIndex, String128 outName) = 0;
    virtual tresult getProgramInfo(int32_t inListId, int32_t inIndex, const char *inAttribute,
                                   String128 outValue) = 0;
    virtual tresult hasProgramPitchNames(int32_t inListId, int32_t inIndex) = 0;
    virtual tresult getProgramPitchName(int32_t inListId, int32_t inIndex, int16_t inPitch,
                                        String128 outName) = 0;
    virtual int32_t getSelectedUnit() = 0;
    virtual tresult selectUnit(int32_t inUnitId) = 0;
    virtual tresult getUnitByBus(MediaType inType, BusDirection inDir, int32_t inBusIndex, int32_t inChannel,
                                 int32_t &outUnitId) = 0;
    virtual tresult setUnitProgramData(int32_t inListOrUnitId, int32_t inIndex, IBStream *inData) = 0;
};

class IMidiMapping : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
    // Success means that outId was filled. Besides the 128 MIDI controllers, inController also
    // numbers aftertouch and pitch bend, so a table of 128 entries is too short.
    virtual tresult getMidiControllerAssignment(int32_t inBusIndex, int16_t inChannel, int16_t inController,
                                                ParamID &outId) = 0;
};

// ---- Messages between the two sides -------------------------------------------------------------

class IAttributeList : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    virtual tresult setInt(const char *inKey, int64_t inValue) = 0;
    virtual tresult getInt(const char *inKey, int64_t &outValue) = 0;
    virtual tresult setFloat(const char *inKey, double inValue) = 0;
    virtual tresult getFloat(const char *inKey, double &outValue) = 0;
    virtual tresult setString(const char *inKey, const char16 *inText) = 0;
    // The size is in bytes, not characters: a String128 is passed as 256.
    virtual tresult getString(const char *inKey, char16 *outText, uint32_t inBytes) = 0;
    virtual tresult setBinary(const char *inKey, const void *inData, uint32_t inBytes) = 0;
    // Hands out a pointer into the list and copies nothing, so copy the data if it has to outlive
    // the message.
    virtual tresult getBinary(const char *inKey, const void *&outData, uint32_t &outBytes) = 0;
};

class IMessage : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual const char *getMessageID() = 0;
    virtual void setMessageID(const char *inId) = 0;
    // The list belongs to the message and is not released by the caller.
    virtual IAttributeList *getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    // Joins one direction; for messages both ways each side is connected to the other.
    virtual tresult connect(IConnectionPoint *inOther) = 0;
    virtual tresult disconnect(IConnectionPoint *inOther) = 0;
    virtual tresult notify(IMessage *inMessage) = 0;
};

class IHostApplication : public FUnknown {
  public:
    using Base = FUnknown;
    static constexpr Uid kIid = Uid::fromWords(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult getName(String128 outName) = 0;
    // Used to obtain an IMessage from the host. The identifiers are not const, so copy a constexpr
    // Uid into a local TUID with copyTo() first.
    virtual tresult createInstance(TUID inCid, TUID inIid, void **outObject) = 0;
};

} // namespace vst3
