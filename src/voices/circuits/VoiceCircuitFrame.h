#pragma once
// What both voice circuits share around their voice loops: the set-up (the lane and voice records
// laid out behind the circuit's fixed state, every voice cleared with no event pending and both
// pitches at note 69, no key pressure, the tuning table at equal temperament, the scheduler handed
// to the voice parameters), the MIDI sink's key and pedal bookkeeping, a child's run on one voice's
// state and the once-a-kind log.

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "AudioModulesFrame/modules/AM_AudioObject.h"
#include "AudioModulesFrame/modules/AM_ModuleRow.h"
#include "foundation/AM_AudioThreadLog.h"
#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/NoteScheduler.h"

namespace VoiceCircuitFrame {

// Value names of the rows both circuits have.
inline const ValueNameList kVoicesNames[] = {{"few"}, {"medium"}, {"many"}};
inline const ValueNameList kPortaModeNames[] = {{"time"}, {"rate"}};
inline const ValueNameList kSyncNames[] = {
    {"1/64"},      {"1/32"},     {"1/16"},     {"1/8"},      {"1/4"},     {"1/2"},
    {"1/1"},       {"1/32 dot"}, {"1/16 dot"}, {"1/8 dot"},  {"1/4 dot"}, {"1/2 dot"},
    {"1/16 trip"}, {"1/8 trip"}, {"1/4 trip"}, {"1/2 trip"}, {"1/1 trip"}};
inline const ValueNameList kOrderNames[] = {{"by note"}, {"as played"}, {"F -->"}, {"B <--"}};
inline const ValueNameList kLoopNames[] = {{"F -->"}, {"B <--"}, {"FB <->"}, {"BF >-<"}};
inline const ValueNameList kStepControlNames[] = {{"next"}, {"same"}, {"first"}, {"last"}};
inline constexpr auto kTransposeNames = numberedNames<25>("#", -12);

// The rows every arpeggiator step starts with, the step's number in key and name.
inline constexpr ParamRowFields kArpStepRows[] = {
    {.key = "Agte#", .name = "Arp Gate#", .type = k_int, .max = 5, .def = 2},
    {.key = "Atrp#", .name = "Arp Transpose#", .type = k_int, .min = -12, .max = 12},
    {.key = "Avoc#", .name = "Arp Voices#", .type = k_int, .max = 6, .def = 1},
    {.key = "Amul#", .name = "Arp Duration#", .type = k_int, .min = 1, .max = 4, .def = 1},
    {.key = "Amod#", .name = "Arp Step Control#", .type = k_int, .max = 3},
};
inline constexpr int kArpStepCommonRows = int(std::size(kArpStepRows));

// inSteps steps' rows from row inFirst, F rows a step on inFields: the common ones, then the step's
// modulations (inModRows).
template <size_t N, size_t F>
constexpr void placeArpStepRows(std::array<ModuleRow, N> &ioRows, int inFirst, int inSteps,
                                const ParamRowFields *inModRows, const RowField (&inFields)[F]) {
    for (int step = 0; step < inSteps; ++step)
        for (int field = 0; field < int(F); ++field) {
            const int row = inFirst + int(F) * step + field;
            const ValueNames names = field == 1   ? ValueNames(kTransposeNames)
                                     : field == 4 ? ValueNames(kStepControlNames)
                                                  : ValueNames();
            const ParamRowFields &fields =
                field < kArpStepCommonRows ? kArpStepRows[field] : inModRows[field - kArpStepCommonRows];
            ioRows[size_t(row)] = numberedRow(row, step + 1, fields, inFields[field].at(step), names);
        }
}

// State: laneRecords, voices (Voice *), keyPressure[128]; inNextEvent: the voice's countdown field.
template <class State, class Voice, class Countdown>
void layOut(State *ioState, int inLanes, int inLaneRecordBytes, int inVoices, Countdown Voice::*inNextEvent) {
    char *fixedEnd = reinterpret_cast<char *>(ioState) + sizeof(State);
    ioState->laneRecords = fixedEnd;
    ioState->voices = reinterpret_cast<Voice *>(fixedEnd + inLanes * inLaneRecordBytes);
    for (int v = 0; v < inVoices; ++v) {
        Voice &r = ioState->voices[v];
        std::memset(&r, 0, sizeof r);
        r.*inNextEvent = INT_MAX;
        r.pitch = r.pitch2 = 69.0f;
    }
    std::fill(std::begin(ioState->keyPressure), std::end(ioState->keyPressure), 0.0f);
}

// Params: tuningTable[128], scheduler, firstOutput, voiceCount, voiceStride.
template <class Params>
void connect(Params *ioParams, note_scheduler *ioScheduler, int inPolyphony, int inFirstOutput, int inVoices,
             AM_AudioObject *inFirstVoiceModule) {
    for (int k = 0; k < 128; ++k)
        ioParams->tuningTable[k] = float(k);
    ioParams->scheduler = ioScheduler;
    ioScheduler->keepStolenKeys = 0;
    ioScheduler->polyphony = inPolyphony;
    ioScheduler->reset();
    ioParams->firstOutput = inFirstOutput;
    ioParams->voiceCount = inVoices;
    ioParams->voiceStride = inFirstVoiceModule ? inFirstVoiceModule->getVoiceStride() : 0;
}

// The tuning the parameters set (Params: transpose, fineTune, tuningMode, tuningTable, drift).
template <class Params> VoiceArithmetic::Tuning tuningOf(const Params &inParams) {
    VoiceArithmetic::Tuning tuning;
    tuning.transpose = inParams.transpose;
    tuning.fineTune = inParams.fineTune;
    tuning.tableTuning = inParams.tuningMode == 1;
    tuning.table = inParams.tuningTable;
    tuning.drift = inParams.drift != 0;
    return tuning;
}

// One audio-thread log line per kind (a bit of ioLogged) until the owner clears the bits. The bit
// is taken atomically: the cut-down circuit's workers log from their threads too.
inline void logOnce(std::uint32_t &ioLogged, int inKind, const char *inFormat, double inValue) {
    const std::uint32_t bit = 1u << (inKind & 31);
    if (std::atomic_ref<std::uint32_t>(ioLogged).fetch_or(bit, std::memory_order_relaxed) & bit)
        return;
    AM_AudioThreadLog::post(inFormat, inValue);
}

// Whether a matrix slot applies or restores this block in the circuit of that second index: the
// voices then share what it writes.
inline bool matrixAppliesIn(const AM_RenderContext &inContext, int inSecondIndex) {
    if (inContext.matrixSlotCount <= 0 || inSecondIndex < 0 || inSecondIndex >= inContext.circuitCount)
        return false;
    return (inContext.applyCounts && inContext.applyCounts[inSecondIndex] > 0) ||
           (inContext.restoreCounts && inContext.restoreCounts[inSecondIndex] > 0);
}

// Runs inRun with the child's entry pointed at voice inVoice's slice of its state (inStride bytes a
// voice), then points the entry back.
template <class Run> void runOnVoice(ModuleProcessContext &ioEntry, int inVoice, int inStride, Run inRun) {
    void *const saved = ioEntry.voiceState;
    const int32_t savedOffset = ioEntry.voiceStateOffset;
    const uint8_t savedVoice = ioEntry.voice;
    ioEntry.voiceState = static_cast<char *>(saved) + std::ptrdiff_t(inVoice) * inStride;
    ioEntry.voiceStateOffset = inVoice * inStride / 4;
    ioEntry.voice = std::uint8_t(inVoice);
    inRun();
    ioEntry.voiceState = saved;
    ioEntry.voice = savedVoice;
    ioEntry.voiceStateOffset = savedOffset;
}

// The span of every channel of the context's pool cleared.
inline void clearSpan(AM_RenderContext *inContext, int inStart, int inCount) {
    if (!inContext->audioPool)
        return;
    for (int c = 0; c < inContext->audioChannelCount; ++c)
        std::fill_n(inContext->audioPool + c * kBlockSamples + inStart * kChunkSamples,
                    inCount * kChunkSamples, 0.0f);
}

// A note event in the count of held instances of its key: at most 255, and a release without a
// press changes nothing.
inline void countKeyDown(std::uint8_t &ioDown, int inVelocity) {
    if (inVelocity > 0)
        ioDown = ioDown < 255 ? std::uint8_t(ioDown + 1) : ioDown;
    else if (ioDown > 0)
        --ioDown;
}

// The sustain pedal: the scheduler's mode and the state's record of it (State: pedal). A value that
// is not finite is ignored.
template <class State> void setPedal(note_scheduler &ioScheduler, State &ioState, float inValue) {
    if (!std::isfinite(inValue))
        return;
    ioScheduler.setMode(int(inValue));
    ioState.pedal = std::int32_t(inValue);
}

// After all notes off: the pedal up and no key down (State: pedal, keyDown[128]).
template <class State> void releaseAllKeys(State &ioState) {
    ioState.pedal = 0;
    std::fill(std::begin(ioState.keyDown), std::end(ioState.keyDown), std::uint8_t{0});
}

} // namespace VoiceCircuitFrame
