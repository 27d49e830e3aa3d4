#pragma once
// The records of the processing road: the render context every process function receives, the
// routing entry a circuit keeps per child, the process-function type, and the matrix record.
//
// Audio: 64-sample blocks split into 16-sample chunks; channel-major pools of 64 floats per
// channel. Control signals: 16 values per row and block, one per 4 samples.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

class AM_AudioObject;
class AM_MidiEventList;
struct AM_RenderContext;
struct AM_ChannelMap; // the multi-channel path's record, owned by the audio manager

constexpr int kBlockSamples = 64;
constexpr int kChunkSamples = 16;
constexpr int kChunksPerBlock = 4;
constexpr int kControlValuesPerBlock = 16;
constexpr int kMaxHostChannels = 16;

// Bits of ModuleProcessContext::flags.
namespace ModuleEntryFlag {
constexpr int32_t kOn = 0x1;
constexpr int32_t kSetUp = 0x2;
constexpr int32_t kVoiceSilent = 0x20; // a per-voice module reports its voice finished
// Set by a voice circuit in a voice group's lane entries when the group is the one this step
// handed the module in the circuit's previous call, with nothing in between: the same voices in
// the same lanes and contexts, no voice event, reset, state load, one-voice call or other
// grouping of those voices, no parameter, matrix or state write to any module's data. A lane
// form may then run on from what it kept of that call without checking it again; it still takes
// the span, the rows, the marks and the audio from this call. Never set for a lone voice.
constexpr int32_t kGroupKept = 0x40;
// A module may report how many channels from its input channel it left at +0 (all bits clear) over
// the span in the voice's pool, so its circuit need not look (0: nothing said).
constexpr int kPlusZeroShift = 8;
constexpr int32_t kPlusZeroMask = 0xFF00;
constexpr int kFadeShift = 16;
constexpr int32_t kFadeMask = 0xFFF0000; // crossfade counter, 0 .. 511
constexpr int32_t kFadeSteps = 511;
} // namespace ModuleEntryFlag

// One entry of a circuit's routing table, handed to the module's process function.
struct ModuleProcessContext {
    void *voiceState;       // the module's ModuleVoiceState (first voice)
    void *data;             // the module's ModuleData
    AM_AudioObject *object; // the module
    void (*process)(int *, int *, ModuleProcessContext *, AM_RenderContext *);
    uint8_t inputChannel;  // first audio-pool channel read (the next one is the right channel)
    uint8_t outputChannel; // first audio-pool channel written; may equal the input
    uint8_t voice;         // the voice being rendered, written by the voice circuits
    // For a module that does nothing while no row reads its outputs (restsWhenUnread): 1 + the
    // word of sourcesInUse holding its outputs' bits; 0 for a module that always runs.
    uint8_t sourceWord;
    int32_t voiceStateOffset; // in 4-byte words; grids pass theirs on to their cells
    int32_t flags;            // ModuleEntryFlag bits
    uint32_t sourceBits;      // its outputs' bits in that word

    int32_t fadeCounter() const {
        return (flags & ModuleEntryFlag::kFadeMask) >> ModuleEntryFlag::kFadeShift;
    }
    bool isOn() const { return (flags & ModuleEntryFlag::kOn) != 0; }
};
static_assert(sizeof(ModuleProcessContext) == 48, "the routing entry is a 48-byte record");

// The plain process function a module hands out for its present mode. start and count are in
// 16-sample chunks: the call covers samples 16*start .. 16*(start+count)-1 of each 64-sample
// channel and control values 4*start .. 4*(start+count)-1. Runs on the audio thread.
using ModuleProcessForm = void(int *inStart, int *inCount, ModuleProcessContext *inEntry,
                               AM_RenderContext *inContext);
using ModuleProcessFn = ModuleProcessForm *;

// The voice-lane form a module may offer beside its process function: up to four voices of the
// module in one call, each SSE lane one voice. Entry k and context k belong to voice k of the
// group (its own voice state and its own audio pool and control rows); inVoices is 1 to 4. Every
// voice's output is the one the process function gives it alone.
constexpr int kLaneVoices = 4;
using ModuleLaneProcessForm = void(int *inStart, int *inCount, ModuleProcessContext *const *inEntries,
                                   AM_RenderContext *const *inContexts, int inVoices);
using ModuleLaneProcessFn = ModuleLaneProcessForm *;
// A module's pair form takes two full groups in one call, through the same signature: entries and
// contexts 0-3 are the first group's, 4-7 the second's (each group's entries flagged as the circuit
// would flag it alone), and inVoices is 8. Every voice's output and state are the ones two calls of
// the lane form, first group first, would give it.
constexpr int kPairVoices = 2 * kLaneVoices;

// One modulation-matrix slot, filled by the parameter manager and applied by circuits.
struct AM_MatrixRecord {
    int32_t sourceRow;
    float amount;
    int32_t viaRow; // 0: none
    float viaDepth; // percent
    float *target;  // a float parameter value in a module's data block
    float savedValue;
    float writtenValue;
    int32_t applied;
    float scale;
    float minimum;
    float maximum;
    int32_t reserved[4];
};
static_assert(sizeof(AM_MatrixRecord) == 64, "matrix records are 64 bytes");

// The audio manager's processing context, 16-byte aligned at the start of its memory area. Voice
// circuits hand each voice a copy with the voice fields filled in.
struct alignas(16) AM_RenderContext {
    float sampleRate;
    float inverseSampleRate; // seconds per sample
    double sampleRateD;
    double inverseSampleRateD;
    int64_t sampleRateInt;

    double tempo;    // beats per minute, 120 until the host says otherwise
    double position; // song position in quarter notes
    double lastHostPosition;

    int32_t swingRateIndex; // core parameter "SwingBase"
    float swingAmount;      // percent, "Swing"
    double effectiveTempo;
    double swingCycleCounter;
    float swingSecondHalf;    // 0 or 1, the "Swing Light" meter: relaxed atomic stores only
    int32_t swingAnchorValid; // "SwingTrigger"
    double swingAnchor;
    double swingPhase;
    double warpedSwingPhase;

    float barLength; // quarter notes per bar
    double barStart;
    int32_t barStartFlag; // 1 when a bar line falls into the present sub-block
    int32_t positionJumpFlag;
    int32_t chunkCounter; // 16-sample chunks rendered since start
    int32_t chunksLeft;   // chunks of the host block after the present sub-block

    float *outputs[kMaxHostChannels]; // host block; a mono bus has both pointers of a pair equal
    float *inputs[kMaxHostChannels];  // no input when inputs[0] is null

    float *controlValues; // row r at 16 * r; rows numbered from 1
    float *audioPool;     // channel c at 64 * c
    float *scratch;       // free for a module within one process call, 64 floats per channel

    AM_AudioObject **moduleTable;     // by module index
    AM_MidiEventList *eventReceivers; // head of the event-receiver chain
    AM_AudioObject *voiceModules;     // head of the voice-module chain

    int32_t controlRowCount; // last row number + 1
    int32_t audioChannelCount;
    int32_t moduleCount;
    int32_t modOutputCount; // last output number + 1
    int32_t *rowMarks;      // one per control row, 1 while a module writes that row

    // Modulation sources in use: sources 1..23 at bit n-1 of [0], from 24 at bit n-24 of [1].
    uint32_t sourcesInUse[2];

    // Voice fields, filled by the voice circuits in their per-voice copies.
    int32_t lastVoice;     // the most recent voice, kept between blocks
    int32_t voiceKey;      // the rendered voice's key index + 12
    int32_t voiceVelocity; // the rendered voice's velocity * 127, truncated

    int32_t blockLength;     // samples in the host block
    int32_t channelLayout;   // core parameter "Channel Layout", 0..8
    int32_t surroundOptions; // "Surround Options", 0..2
    AM_ChannelMap *channelMap;

    int32_t processingMode; // 3: modules choose their four-wide process functions

    int32_t matrixSlotCount;
    int32_t circuitCount; // objects with type flag 0x4
    AM_MatrixRecord *matrix;
    int32_t *secondIndexTable; // per circuit: its module index (message 17)
    int32_t *applyCounts;      // per circuit
    int32_t *applyLists;       // matrixSlotCount entries per circuit
    int32_t *restoreCounts;
    int32_t *restoreLists;

    // Filled by the parameter manager's source-table build. A restricted selector (flag 0x400000)
    // holds a position in restrictedSources, which gives the source's full-list number (its
    // control row).
    int32_t *restrictedSources;
    int32_t restrictedSourceCount;
    // Bipolar sources (flag bit 0): sources 0..22 at bit n of [0], 23 and up at bit n - 23 of [1].
    uint32_t bipolarSources[2];

    std::atomic<uint64_t> *dataGeneration; // the instance's count of data writes, AM_DataGeneration.h
};

// Whether the entry's module may be left out of this call: it rests while no row reads its
// outputs, none does, and it is not crossfading.
inline bool restsUnread(const ModuleProcessContext &inEntry, const AM_RenderContext &inContext) {
    return inEntry.sourceWord != 0 && inEntry.fadeCounter() == 0 &&
           (inContext.sourcesInUse[inEntry.sourceWord - 1] & inEntry.sourceBits) == 0;
}

// Whether modulation source n (1-based) is in use.
inline bool isSourceInUse(const AM_RenderContext &inContext, int inSource) {
    if (inSource >= 1 && inSource <= 23)
        return (inContext.sourcesInUse[0] >> (inSource - 1)) & 1u;
    if (inSource >= 24 && inSource < 24 + 32)
        return (inContext.sourcesInUse[1] >> (inSource - 24)) & 1u;
    return false;
}

// The control row of restricted position inPosition, or -1 when the position lies outside the
// list (callers treat that as a row nobody writes, holding 0).
inline int restrictedSourceRow(const AM_RenderContext &inContext, int inPosition) {
    if (!inContext.restrictedSources || inPosition < 0 || inPosition >= inContext.restrictedSourceCount)
        return -1;
    return inContext.restrictedSources[inPosition];
}

// Whether modulation source n (0-based full-list number) is bipolar.
inline bool isBipolarSource(const AM_RenderContext &inContext, int inSource) {
    if (inSource >= 0 && inSource <= 22)
        return (inContext.bipolarSources[0] >> inSource) & 1u;
    if (inSource >= 23 && inSource < 23 + 32)
        return (inContext.bipolarSources[1] >> (inSource - 23)) & 1u;
    return false;
}

// The tempo tempo-locked times are computed from: a tempo that is not finite or below 1 BPM counts
// as 120, the engine's own default, so no locked length becomes infinite or negative.
inline double usableTempo(double inTempo) {
    return (std::isfinite(inTempo) && inTempo >= 1.0) ? inTempo : 120.0;
}
