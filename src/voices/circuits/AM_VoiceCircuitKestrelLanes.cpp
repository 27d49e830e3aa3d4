// The full edition's voice circuit renders up to four voices side by side where a child in its grid
// offers a voice-lane form (the heavy filters): the voices of a group go through the children
// module by module, each voice in its own copy of the render context (its own channels, scratch,
// control rows and row marks), and a grid child with a lane form takes the group's voices in one
// call. Each module still sees its voices in the order the voice pass gives them, and the last
// child (the voice copy into the buses) adds the voices into the shared buses in that order
// (through its lane form, each voice's channels read where it rendered them; otherwise in the
// shared pool with the voice's channels copied in), every sum as when the voices render one after
// another.
//
// A group is formed only from voices that render the whole span without an event, one after
// another in the pass; a voice with an event inside the span renders alone, as before. Groups are
// used only while nothing rendered is shared in a way the order across modules could change: no
// matrix slot applies inside the circuit or its grid, no child crossfades, the only child circuit
// is the grid and its cells hold no circuits.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "AudioModulesFrame/modules/AM_DataGeneration.h"
#include "AudioModulesFrame/modules/AM_GridCircuit.h"
#include "AudioModulesFrame/records/AM_GridStructure.h"
#include "foundation/AM_Simd.h"
#include "foundation/KernelWidths.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"
#include "voices/circuits/LaneAreaCopy.h"
#include "voices/circuits/VoiceCircuitFrame.h"
#include "voices/circuits/VoiceCircuitSpan.h"

using AM_simd::Int4;

namespace {

using VoiceCircuitFrame::matrixAppliesIn;

// Where a voice's state slices lie: its number and the offset of its slice in bytes and in words.
struct VoiceSlice {
    int voice;
    ptrdiff_t bytes;
    int32_t words;
};

VoiceSlice sliceOf(int inVoice, int inStride) {
    return {inVoice, static_cast<ptrdiff_t>(inVoice) * inStride, inVoice * inStride / 4};
}

// What turns a child's entry into a voice's: the voice's state offset in bytes added to the state
// pointer (for the circuit's children and, in whole words, for the grid's cells) and the voice's
// number and offset in words over the entry's. A group's every child and cell takes an entry per
// voice, so they are written 16 bytes at a time from these, worked out once a group.
struct VoicePatch {
    Int4 childState, cellState, fields;
};
static_assert(offsetof(ModuleProcessContext, voiceState) == 0 && offsetof(ModuleProcessContext, voice) == 34 &&
              offsetof(ModuleProcessContext, voiceStateOffset) == 36 && sizeof(ModuleProcessContext) == 48);

VoicePatch patchOf(const VoiceSlice &inSlice) {
    const int32_t words = inSlice.words;
    VoicePatch patch;
    patch.childState = Int4::fromWords(inSlice.bytes, 0);
    patch.cellState = Int4::fromWords(int64_t(words) * 4, 0);
    patch.fields = Int4(int32_t(uint32_t(uint8_t(inSlice.voice)) << 16), words, 0, 0);
    return patch;
}

// The entry for each of inCount voices into outCopies: as the entry, with the voice's state slice,
// offset and number (inCell: the grid's way, the offset in whole words).
void entriesForVoices(const ModuleProcessContext &inEntry, const VoicePatch *inPatches, int inCount, bool inCell,
                      ModuleProcessContext *outCopies) {
    const auto *from = reinterpret_cast<const unsigned char *>(&inEntry);
    const Int4 head = Int4::loadUnaligned(from), middle = Int4::loadUnaligned(from + 16);
    // The tail without the voice byte (34) and the offset (36..39).
    const Int4 keep(int32_t(0xff00ffffu), 0, -1, -1);
    const Int4 tail = Int4::loadUnaligned(from + 32) & keep;
    for (int k = 0; k < inCount; ++k) {
        auto *to = reinterpret_cast<unsigned char *>(&outCopies[k]);
        const VoicePatch &patch = inPatches[k];
        addWords(head, inCell ? patch.cellState : patch.childState).storeUnaligned(to);
        middle.storeUnaligned(to + 16);
        (tail | patch.fields).storeUnaligned(to + 32);
    }
}

// inSamples floats (a multiple of four) from one channel to another, inline: a span is often one
// chunk, where a library call per channel costs more than the copy.
void copySamples(float *outTo, const float *inFrom, int inSamples) {
    for (int s = 0; s < inSamples; s += 4)
        AM_simd::Float4::loadUnaligned(inFrom + s).storeUnaligned(outTo + s);
}

// Whether the entry's module said it left channels inFirst..inLast-1 at +0 over its span.
bool saidPlusZero(const ModuleProcessContext &inEntry, int inFirst, int inLast) {
    const int said = (inEntry.flags & ModuleEntryFlag::kPlusZeroMask) >> ModuleEntryFlag::kPlusZeroShift;
    return inEntry.inputChannel <= inFirst && inLast <= inEntry.inputChannel + said;
}

// Whether channels inFirst..inLast-1 of the pool hold +0 (all bits clear) over the span: the state
// the voice copy leaves the circuit's channels in, where a copy from one such pool into another
// changes nothing.
bool spanIsPlusZero(const float *inPool, int inFirst, int inLast, int inFirstSample, int inSamples) {
    if (AM_VoiceCircuitKestrel::theScanWidths.wide())
        return LaneAreaCopy::spanIsPlusZeroWide(inPool, inFirst, inLast, inFirstSample, inSamples);
    Int4 bits = Int4::zero(), more = Int4::zero();
    auto at = [](const float *inFrom) { return Int4::loadUnaligned(inFrom); };
    const float *row = inPool + inFirst * kBlockSamples + inFirstSample;
    if (inSamples == kChunkSamples) { // one chunk, the span of small host blocks: one pass down the channels
        for (int ch = inFirst; ch < inLast; ++ch, row += kBlockSamples) {
            bits = bits | (at(row) | at(row + 4));
            more = more | (at(row + 8) | at(row + 12));
        }
    } else {
        for (int ch = inFirst; ch < inLast; ++ch, row += kBlockSamples)
            for (int s = 0; s < inSamples; s += kChunkSamples) { // a chunk at a time
                bits = bits | (at(row + s) | at(row + s + 4));
                more = more | (at(row + s + 8) | at(row + s + 12));
            }
    }
    return allBytesSet((bits | more) == Int4::zero());
}

} // namespace

// --- private areas (set-up thread) ----------------------------------------------------------------

KernelWidths
    AM_VoiceCircuitKestrel::theScanWidths("Voice circuit: the +0 scans and area fills of voice groups",
                                          SimdWidth::kAvx2);

void AM_VoiceCircuitKestrel::sizeLaneArea(AM_RenderContext *inContext) {
    const int channels = std::max(inContext ? inContext->audioChannelCount : 0, 0);
    const int rows = std::max(inContext ? inContext->controlRowCount : 0, 0);
    myLaneChannels = channels;
    myLaneRows = rows;
    const size_t perVoice = size_t(2 * channels * kBlockSamples + rows * kControlValuesPerBlock);
    myLaneArea.assign(perVoice * kLaneAreas, 0.0f);
    myLaneMarks.assign(size_t(rows) * kLaneAreas, 0);
    std::fill(std::begin(myLaneZeroChunks), std::end(myLaneZeroChunks), kAllChunks);
    std::fill(std::begin(myPairZeroChunks), std::end(myPairZeroChunks), kAllChunks);
    ++myLanePass;
    allBroken();
    myLaneNewest = -1;
    myPlansKey = {};
    myLaneGridGeneration = 0;
    myLiveGeneration = 0;
    // Room for every child and every cell a grid can hold, so that a walk is never drawn into
    // memory taken on the audio thread.
    const size_t steps =
        size_t(std::max(myEntryCount, 0)) + GridStructure::kMaxRows * GridStructure::kMaxColumns + 1;
    myGroupPlans.resize(kGroupPlans);
    for (GroupPlan &plan : myGroupPlans) {
        plan = {};
        plan.steps.assign(steps, {});
        plan.probes.assign(2 * steps, {}); // a step's flags, and a grid's bypass
        plan.runs.assign(steps, nullptr);
        plan.pairs.assign(steps, nullptr);
    }
}

// The render contexts over areas inAreas (inCount of them) as copies of the shared one with their
// own pools and rows, and all the shared rows and row marks in them: the first time a group of the
// pass takes them, as when the voices render one after another.
void AM_VoiceCircuitKestrel::fillLaneAreas(const AM_RenderContext &inShared, const int *inAreas,
                                           int inCount) {
    for (int from = 0; from < inCount; from += LaneAreaCopy::kMaxPlaces) {
        const int count = std::min(inCount - from, LaneAreaCopy::kMaxPlaces);
        fillLaneAreaBatch(inShared, inAreas + from, count);
    }
}

void AM_VoiceCircuitKestrel::fillLaneAreaBatch(const AM_RenderContext &inShared, const int *inAreas,
                                               int inCount) {
    const size_t perVoice = size_t(2 * myLaneChannels * kBlockSamples + myLaneRows * kControlValuesPerBlock);
    AM_RenderContext *contexts[LaneAreaCopy::kMaxPlaces];
    float *rows[LaneAreaCopy::kMaxPlaces];
    int32_t *marks[LaneAreaCopy::kMaxPlaces];
    for (int i = 0; i < inCount; ++i) {
        const int k = inAreas[i];
        float *area = myLaneArea.data() + perVoice * size_t(k);
        contexts[i] = &laneContext(k);
        rows[i] = area + 2 * myLaneChannels * kBlockSamples;
        marks[i] = myLaneMarks.data() + size_t(myLaneRows) * size_t(k);
    }
    const bool wide = theScanWidths.wide();
    LaneAreaCopy::contextToAll(contexts, inCount, inShared, wide);
    for (int i = 0; i < inCount; ++i) {
        AM_RenderContext &c = *contexts[i];
        c.audioPool = rows[i] - 2 * myLaneChannels * kBlockSamples;
        c.scratch = rows[i] - myLaneChannels * kBlockSamples;
        c.controlValues = rows[i];
        c.rowMarks = marks[i];
    }
    const int count = std::max(inShared.controlRowCount, 0);
    LaneAreaCopy::rowsToAll(rows, inCount, inShared.controlValues, count * kControlValuesPerBlock, wide);
    LaneAreaCopy::wordsToAll(marks, inCount, inShared.rowMarks, count);
}

// The rows and row marks of the last rendered voice into the shared ones, when that voice rendered
// in a private area: before a voice renders alone and at the end of a pass, as when voices render
// one after another.
void AM_VoiceCircuitKestrel::takeNewestRows(AM_RenderContext *ioShared) {
    if (myLaneNewest < 0)
        return;
    const size_t perVoice = size_t(2 * myLaneChannels * kBlockSamples + myLaneRows * kControlValuesPerBlock);
    const float *rows = myLaneArea.data() + perVoice * size_t(myLaneNewest) + 2 * myLaneChannels * kBlockSamples;
    const size_t count = size_t(std::max(ioShared->controlRowCount, 0));
    std::memcpy(ioShared->controlValues, rows, sizeof(float) * count * kControlValuesPerBlock);
    std::memcpy(ioShared->rowMarks, myLaneMarks.data() + size_t(myLaneRows) * size_t(myLaneNewest),
                sizeof(int32_t) * count);
    myLaneNewest = -1;
}

// --- when groups may form --------------------------------------------------------------------------

// The child as a grid, or null; the cast is remembered for the child last asked about (a circuit
// has one grid, asked about at every call).
AM_GridCircuit *AM_VoiceCircuitKestrel::gridOf(AM_AudioObject *inChild) {
    if (inChild != myGridChild) {
        myGridChild = inChild;
        myGridOfChild = dynamic_cast<AM_GridCircuit *>(inChild);
    }
    return myGridOfChild;
}

// The grid whose cells take voice groups, or null when this block renders voice by voice. What the
// routing says is walked again only when the routing changed; the context and the matrix are
// looked at every call.
AM_GridCircuit *AM_VoiceCircuitKestrel::laneGrid(AM_RenderContext *inContext, bool inMatrixIdle) {
    if (!inMatrixIdle || !inContext->audioPool || !inContext->controlValues || !inContext->rowMarks ||
        !inContext->scratch || myLaneArea.empty() || inContext->audioChannelCount > myLaneChannels ||
        inContext->controlRowCount > myLaneRows)
        return nullptr;
    const uint64_t generation = routingGeneration();
    if (generation != myLaneGridGeneration) {
        myLaneGridOfRouting = laneGridOfRouting(inContext);
        myLaneGridGeneration = generation;
    }
    AM_GridCircuit *grid = myLaneGridOfRouting;
    if (!grid)
        return nullptr;
    const auto *gridData = static_cast<const CircuitData *>(grid->getData());
    return gridData && !matrixAppliesIn(*inContext, gridData->secondIndex) ? grid : nullptr;
}

// laneGrid's answer from the routing alone: the circuit's only child circuit is a grid, nothing
// crossfades, and an on cell offers a lane form.
AM_GridCircuit *AM_VoiceCircuitKestrel::laneGridOfRouting(AM_RenderContext *inContext) {
    myLaneGridPairs = false;
    const CircuitData *data = circuitData();
    if (!data || data->entryCount <= 0)
        return nullptr;
    AM_GridCircuit *grid = nullptr;
    for (int i = 0; i < data->runCount; ++i) {
        const ModuleProcessContext &child = data->entries[data->runOrder[i]];
        if (child.fadeCounter() != 0)
            return nullptr;
        if (!child.object || !(child.object->getTypeFlags() & AM_Type_SecondIndex))
            continue;
        AM_GridCircuit *asGrid = gridOf(child.object);
        if (grid || !asGrid || child.process != asGrid->getProcessFunction(inContext))
            return nullptr;
        grid = asGrid;
    }
    if (!grid)
        return nullptr;
    const auto *gridData = static_cast<const CircuitData *>(grid->getData());
    if (!gridData)
        return nullptr;
    bool offered = false;
    for (int i = 0; i < gridData->runCount; ++i) {
        const ModuleProcessContext &cell = gridData->entries[gridData->runOrder[i]];
        if (cell.fadeCounter() != 0)
            return nullptr;
        if (!cell.object || !cell.isOn())
            continue;
        if (cell.object->getTypeFlags() & AM_Type_SecondIndex)
            return nullptr;
        offered = offered || cell.object->getLaneProcessFunction(cell.process) != nullptr;
        myLaneGridPairs = myLaneGridPairs || cell.object->getPairLaneProcessFunction(cell.process) != nullptr;
    }
    return offered ? grid : nullptr;
}

// --- one group, or a pair of them ------------------------------------------------------------------

// A group of a walk: its kept walk and its voices. The first group of a walk (g 0) renders voice 0
// in the shared context and the others in areas 0-2; the second group of a pair (g 1) renders every
// voice in an area of its own, 3-6, as both groups are under way at once.
struct AM_VoiceCircuitKestrel::GroupRun {
    GroupPlan *plan = nullptr;
    const int *voices = nullptr;
    int count = 0;

    // Group g's first voice in an area, voice k's area, and where its contexts come from (-1: voice 0
    // in the shared one, else voice 0's area).
    static constexpr int firstOwn(int g) { return g == 0 ? 1 : 0; }
    static constexpr int areaOf(int g, int inVoice) { return g == 0 ? inVoice - 1 : kLaneVoices - 1 + inVoice; }
    static constexpr int contextsFrom(int g) { return g == 0 ? -1 : kLaneVoices - 1; }
};

template <int kRuns>
[[gnu::always_inline]] inline void AM_VoiceCircuitKestrel::renderGroupRuns(Span &ioSpan, GroupRun *ioRuns) {
    AM_RenderContext *shared = ioSpan.context;
    // The lane steps that ran for this walk in the previous call are told when nothing came
    // between (the bit is never set for a step skipped there, bypassed or off).
    const uint64_t dataGeneration = AM_DataGeneration::now(shared);
    // What the walk reads of each group, in locals of its own (the contexts and the flags the calls
    // see lie apart from the rest, so nothing else is read again after every call).
    GroupPlan *plans[kRuns];
    int counts[kRuns];
    int32_t kept[kRuns];
    bool sharedZero[kRuns] = {};
    AM_RenderContext *contexts[kRuns][kLaneVoices] = {};
    float *rows[kRuns][kLaneVoices];
    float *const *rowsOk[kRuns];
    bool silent[kRuns][kLaneVoices] = {};
    for (int g = 0; g < kRuns; ++g) {
        plans[g] = ioRuns[g].plan;
        counts[g] = std::min(ioRuns[g].count, kLaneVoices);
        ++myGroupsRendered;
        // Kept only in the contexts of the last call, whose places the lane forms' records may hold.
        const bool keeps = plans[g]->firstArea == GroupRun::contextsFrom(g) &&
                           groupKept(*plans[g], shared, ioRuns[g].voices, counts[g], dataGeneration);
        kept[g] = keeps ? ModuleEntryFlag::kGroupKept : 0;
        myGroupsKept += keeps;
    }
    const uint64_t call = myCalls;
    const int start = ioSpan.start, chunks = ioSpan.count;
    const int first = start * kChunkSamples, samples = chunks * kChunkSamples;
    const int ownFirst = std::clamp(myChannelOffset, 0, shared->audioChannelCount);
    const int ownLast = std::clamp(myChannelOffset + myChannels, ownFirst, shared->audioChannelCount);

    // A voice's area takes the circuit's channels from the shared pool, unless both hold +0 there
    // (the area's side is known from the copy that last left it).
    const uint8_t spanChunks = uint8_t(((1u << chunks) - 1u) << start);
    const bool sharedSilent = (mySharedZeroChunks & spanChunks) == spanChunks ||
                              spanIsPlusZero(shared->audioPool, ownFirst, ownLast, first, samples);
    mySharedZeroChunks = 0;
    // The areas the walk is the first of the pass to take get the shared context, rows and marks
    // together, each load of the shared ones stored into all of them.
    int fresh[kPairVoices - 1], freshCount = 0;
    for (int g = 0; g < kRuns; ++g)
        for (int k = GroupRun::firstOwn(g); k < counts[g]; ++k) {
            const int area = GroupRun::areaOf(g, k);
            if (laneAreaPass(area) != myLanePass) {
                laneAreaPass(area) = myLanePass;
                fresh[freshCount++] = area;
            }
        }
    if (freshCount > 0)
        fillLaneAreas(*shared, fresh, freshCount);
    // Voice k of group g's area records (GroupRun::areaOf), with g known where the walk is drawn.
    auto areaContext = [this](int g, int k) -> AM_RenderContext & {
        return g == 0 ? myLaneContexts[k - 1] : myPairLaneContexts[k];
    };
    auto areaZeroChunks = [this](int g, int k) -> uint8_t & {
        return g == 0 ? myLaneZeroChunks[k - 1] : myPairZeroChunks[k];
    };
    for (int g = 0; g < kRuns; ++g) {
        contexts[g][0] = shared;
        for (int k = GroupRun::firstOwn(g); k < counts[g]; ++k) {
            AM_RenderContext &c = areaContext(g, k);
            contexts[g][k] = &c;
            // Taken and written before the copy, whose stores could reach the byte.
            uint8_t &zeroChunks = areaZeroChunks(g, k);
            const uint8_t zero = zeroChunks;
            zeroChunks = uint8_t(zero & ~spanChunks); // the voice renders there
            if (!sharedSilent || (zero & spanChunks) != spanChunks)
                for (int ch = ownFirst; ch < ownLast; ++ch)
                    copySamples(c.audioPool + ch * kBlockSamples + first,
                                shared->audioPool + ch * kBlockSamples + first, samples);
        }
        // The other voices' contexts are this pass's copies of the shared one over areas with rows:
        // the same rows fit.
        laneRows(contexts[g], counts[g], rows[g]);
        rowsOk[g] = sourceRowsFit(*shared, ioSpan.params->firstOutput) ? rows[g] : nullptr;
        beginVoiceSpans(ioSpan, ioRuns[g].voices, counts[g], contexts[g], rowsOk[g], plans[g]->held, kept[g] != 0);
    }

    // The copy into the buses in its lane form, which adds into the buses of the first voice's
    // context: that voice's channels go into the shared pool first where it rendered in an area, as
    // when it renders there. Then the areas it left at +0 (as it said, else looked at while its
    // stores are at hand); the shared channels end as the group's last voice's, as when it was
    // copied in and added there.
    auto runLastLanes = [&](int g, GroupPlan::Step &inStep) __attribute__((always_inline)) {
        const int count = counts[g];
        AM_RenderContext *voices[kLaneVoices];
        std::copy_n(contexts[g], kLaneVoices, voices);
        if (g > 0) {
            const float *pool = voices[0]->audioPool;
            for (int ch = ownFirst; ch < ownLast; ++ch)
                copySamples(shared->audioPool + ch * kBlockSamples + first, pool + ch * kBlockSamples + first,
                            samples);
            voices[0] = shared;
        }
        int s = start, n = chunks;
        inStep.lanes(&s, &n, inStep.entries, voices, count);
        ModuleProcessContext *const copies = inStep.copies;
        for (int k = 0; k < count; ++k)
            silent[g][k] = (copies[k].flags & ModuleEntryFlag::kVoiceSilent) != 0;
        auto leftPlusZero = [&](int inVoice) {
            return saidPlusZero(copies[inVoice], ownFirst, ownLast) ||
                   spanIsPlusZero(voices[inVoice]->audioPool, ownFirst, ownLast, first, samples);
        };
        bool lastSilent = true;
        for (int k = 1; k < count; ++k) {
            lastSilent = leftPlusZero(k);
            if (lastSilent)
                areaZeroChunks(g, k) |= spanChunks;
        }
        const float *lastPool = voices[count - 1]->audioPool;
        sharedZero[g] = lastSilent && leftPlusZero(0);
        if (count > 1 && !sharedZero[g])
            for (int ch = ownFirst; ch < ownLast; ++ch)
                copySamples(shared->audioPool + ch * kBlockSamples + first, lastPool + ch * kBlockSamples + first,
                            samples);
    };
    // One step that is on (not a grid's own step) for one group.
    auto runStep = [&](int g, GroupPlan::Step &step) __attribute__((always_inline)) {
        if (step.lanes) {
            if (step.last) {
                runLastLanes(g, step);
                return;
            }
            int s = start, n = chunks;
            step.lanes(&s, &n, step.entries, contexts[g], counts[g]);
            return;
        }
        for (int k = 0; k < counts[g]; ++k) {
            ModuleProcessContext &e = step.copies[k];
            int s = start, n = chunks;
            if (step.last && (k > 0 || g > 0)) {
                // Into the buses from the shared pool, this voice's channels copied in first.
                AM_RenderContext &c = *contexts[g][k];
                float *const pool = c.audioPool, *const scratch = c.scratch;
                for (int ch = ownFirst; ch < ownLast; ++ch)
                    copySamples(shared->audioPool + ch * kBlockSamples + first, pool + ch * kBlockSamples + first,
                                samples);
                c.audioPool = shared->audioPool;
                c.scratch = shared->scratch;
                e.process(&s, &n, &e, &c);
                c.audioPool = pool;
                c.scratch = scratch;
            } else {
                e.process(&s, &n, &e, contexts[g][k]);
            }
            if (step.last && (e.flags & ModuleEntryFlag::kVoiceSilent))
                silent[g][k] = true;
        }
    };
    // Step i of every group's walk; inFlags the routing entry's, with each group's kept bit on a
    // lane step (inReplay: the walk of the previous call again, where every step ran; else the bit
    // only for a step that ran in the previous call, never for one skipped there, bypassed or off).
    auto runSteps = [&](GroupPlan::Step &head, int32_t inFlags, bool inReplay) __attribute__((always_inline)) {
        // The other group's step in the same place of its walk.
        GroupPlan::Step *steps[kRuns] = {&head};
        if constexpr (kRuns == 2)
            steps[1] = &plans[1]->steps[size_t(&head - plans[0]->steps.data())];
        // The entries as the routing entry's, with the voices' own fields: only the flags move (all
        // four: those past the group's voices are not read).
        static_assert(kLaneVoices == 4);
        for (int g = 0; g < kRuns; ++g) {
            GroupPlan::Step &step = *steps[g];
            const bool keeps = inReplay || step.ranCall + 1 == call;
            const int32_t flags = inFlags | (step.lanes && keeps ? kept[g] : 0);
            step.ranCall = call;
            step.copies[0].flags = step.copies[1].flags = step.copies[2].flags = step.copies[3].flags = flags;
        }
        if constexpr (kRuns == 2) {
            const ModuleLaneProcessFn pair = plans[0]->pairs[size_t(&head - plans[0]->steps.data())];
            if (pair && !head.last) {
                ModuleProcessContext *entries[kPairVoices];
                AM_RenderContext *voices[kPairVoices];
                for (int k = 0; k < kLaneVoices; ++k) {
                    entries[k] = head.entries[k];
                    entries[kLaneVoices + k] = steps[1]->entries[k];
                    voices[k] = contexts[0][k];
                    voices[kLaneVoices + k] = contexts[1][k];
                }
                int s = start, n = chunks;
                pair(&s, &n, entries, voices, kPairVoices);
                return;
            }
        }
        for (int g = 0; g < kRuns; ++g)
            runStep(g, *steps[g]);
    };
    // Whether every word the walk's last run decided by still holds the value it read there.
    auto sameWords = [](const GroupPlan &inPlan) {
        int32_t moved = 0, more = 0;
        const GroupPlan::Probe *probe = inPlan.probes.data(), *const end = probe + inPlan.probeCount;
        for (; end - probe >= 2; probe += 2) {
            moved |= *probe[0].at ^ probe[0].value;
            more |= *probe[1].at ^ probe[1].value;
        }
        if (probe != end)
            moved |= *probe->at ^ probe->value;
        return (moved | more) == 0;
    };
    // Every group's walk is drawn from the same routing, so the steps take the same decisions: the
    // first group's record of its last run decides for all.
    bool replay = true;
    for (int g = 0; g < kRuns; ++g) {
        const GroupPlan &plan = *plans[g];
        replay = replay && plan.call + 1 == call && plan.probeCount >= 0;
    }
    replay = replay && sameWords(*plans[0]);
    GroupPlan &lead = *plans[0];
    if (replay) {
        // The walk of the previous call again: it read the same words, so it takes the same steps,
        // and each of them ran there. The steps write only their own entries' copies, so no word
        // changes under the walk.
        GroupPlan::Step *const *runs = lead.runs.data();
        for (int r = 0, n = lead.runCount; r < n; ++r)
            runSteps(*runs[r], runs[r]->entry->flags, true);
        for (int g = 0; g < kRuns; ++g)
            sharedZero[g] = sharedZero[g] && plans[g]->zeroByLast;
    } else {
        int probeCount = 0, runCount = 0;
        bool zeroByLast = false;
        GroupPlan::Step *const steps = lead.steps.data();
        GroupPlan::Probe *const probes = lead.probes.data();
        GroupPlan::Step **const runs = lead.runs.data();
        for (int i = 0; i < lead.stepCount; ++i) {
            GroupPlan::Step &step = steps[i];
            const int32_t flags = step.entry->flags;
            probes[probeCount++] = {&step.entry->flags, flags};
            if (!(flags & ModuleEntryFlag::kOn)) {
                i += step.cells;
                continue;
            }
            if (step.bypass) {
                for (int g = 0; g < kRuns; ++g)
                    sharedZero[g] = false; // known again only when the copy into the buses ran last
                zeroByLast = false;
                probes[probeCount++] = {step.bypass, *step.bypass};
                if (*step.bypass != 0)
                    i += step.cells;
                continue;
            }
            if (!step.cell) {
                for (int g = 0; g < kRuns; ++g)
                    sharedZero[g] = false;
                zeroByLast = false;
            }
            runs[runCount++] = &step;
            runSteps(step, flags, false);
            zeroByLast = zeroByLast || (step.last && step.lanes);
        }
        // The other groups' walks keep the same record, over their own steps.
        for (int g = 0; g < kRuns; ++g) {
            GroupPlan &plan = *plans[g];
            if (&plan != &lead) {
                for (int p = 0; p < probeCount; ++p)
                    plan.probes[size_t(p)] = probes[p];
                for (int r = 0; r < runCount; ++r)
                    plan.runs[size_t(r)] = &plan.steps[size_t(runs[r] - steps)];
            }
            plan.probeCount = probeCount;
            plan.runCount = runCount;
            plan.zeroByLast = zeroByLast;
        }
    }
    mySharedZeroChunks = sharedZero[kRuns - 1] ? spanChunks : 0;
    for (int g = 0; g < kRuns; ++g) {
        GroupPlan &plan = *plans[g];
        endVoiceSpans(ioSpan, ioRuns[g].voices, counts[g], contexts[g], rowsOk[g], plan.held, silent[g]);
        plan.call = call;
        plan.tick = myBreakTick;
        plan.dataGeneration = dataGeneration;
        plan.shared = shared;
        plan.firstArea = GroupRun::contextsFrom(g);
    }

    // The last voice leaves its voice fields, as when the voices render one after another; its rows
    // and marks wait in its area (takeNewestRows).
    const int lastCount = counts[kRuns - 1];
    if (lastCount > 1 || kRuns > 1) {
        const AM_RenderContext &voice = *contexts[kRuns - 1][lastCount - 1];
        myLaneNewest = GroupRun::areaOf(kRuns - 1, lastCount - 1);
        shared->voiceKey = voice.voiceKey;
        shared->voiceVelocity = voice.voiceVelocity;
    }
}

// --- a group's kept walk --------------------------------------------------------------------------

// What every kept walk of a pass was drawn from besides its voices (the live order, the grid, the
// voices' stride) is the same for all the pass's groups: looked at once a pass, and every walk is
// dropped when it moved.
void AM_VoiceCircuitKestrel::beginGroupPlans(const Span &inSpan, AM_GridCircuit *inGrid) {
    const CircuitData *data = circuitData();
    const PlansKey key{myLiveVersion, inSpan.live ? inSpan.live : data->runOrder,
                       inSpan.live ? inSpan.liveCount : data->runCount, inGrid, inSpan.params->voiceStride};
    if (key == myPlansKey)
        return;
    myPlansKey = key;
    for (GroupPlan &plan : myGroupPlans)
        plan.count = 0;
}

inline AM_VoiceCircuitKestrel::GroupPlan *AM_VoiceCircuitKestrel::groupPlan(const Span &inSpan,
                                                                     AM_GridCircuit *inGrid,
                                                                     const int *inVoices, int inCount) {
    GroupPlan *const plans = myGroupPlans.data();
    if (!plans)
        return nullptr;
    GroupPlan &plan = plans[std::min(myGroupOrdinal++, kGroupPlans - 1)];
    // The voices four at a time (inVoices has room for four; those past inCount do not count).
    const Int4 same = Int4::loadUnaligned(inVoices) == Int4::loadUnaligned(plan.voices);
    const int counted = (1 << inCount) - 1;
    // The live order, the grid and the stride were looked at once for the pass (beginGroupPlans).
    const bool kept = (signBits(same) & counted) == counted && plan.count == inCount &&
                      plan.generation == routingGeneration();
    if (kept || planGroup(plan, inSpan, inGrid, inVoices, inCount))
        return &plan;
    return nullptr;
}

// The walk renderVoiceGroup takes: the children in the call's order, a grid's cells after its own
// step, each step with its entries for the group's voices and its lane form.
bool AM_VoiceCircuitKestrel::planGroup(GroupPlan &outPlan, const Span &inSpan, AM_GridCircuit *inGrid,
                                       const int *inVoices, int inCount) {
    outPlan.generation = 0;
    outPlan.count = 0;
    outPlan.tick = 0; // a new walk: nothing of it is kept yet
    outPlan.probeCount = -1;
    CircuitData *data = circuitData();
    VoicePatch patches[kLaneVoices];
    for (int k = 0; k < inCount; ++k)
        patches[k] = patchOf(sliceOf(inVoices[k], inSpan.params->voiceStride));
    const int capacity = int(outPlan.steps.size());
    int count = 0;
    auto add = [&](ModuleProcessContext &ioEntry, bool inCell) -> GroupPlan::Step * {
        if (count >= capacity)
            return nullptr;
        GroupPlan::Step &step = outPlan.steps[size_t(count++)];
        step.entry = &ioEntry;
        step.lanes = ioEntry.object ? ioEntry.object->getLaneProcessFunction(ioEntry.process) : nullptr;
        outPlan.pairs[size_t(count - 1)] =
            step.lanes ? ioEntry.object->getPairLaneProcessFunction(ioEntry.process) : nullptr;
        step.bypass = nullptr;
        step.cells = 0;
        step.last = false;
        step.cell = inCell;
        step.ranCall = 0;
        entriesForVoices(ioEntry, patches, inCount, inCell, step.copies);
        for (int k = 0; k < kLaneVoices; ++k)
            step.entries[k] = &step.copies[k];
        return &step;
    };
    const int32_t *order = inSpan.live ? inSpan.live : data->runOrder;
    const int children = inSpan.live ? inSpan.liveCount : data->runCount;
    for (int i = 0; i < children; ++i) {
        ModuleProcessContext &entry = data->entries[order[i]];
        GroupPlan::Step *step = add(entry, false);
        if (!step)
            return false;
        step->last = order[i] == data->entryCount - 1;
        if (entry.object != inGrid)
            continue;
        // The grid's step holds its bypass; its cells' steps follow.
        const int at = count;
        auto *gridData = static_cast<CircuitData *>(entry.data);
        step->last = false;
        step->lanes = nullptr;
        outPlan.pairs[size_t(at - 1)] = nullptr;
        step->bypass = static_cast<const int32_t *>(gridData->tail);
        for (int c = 0; c < gridData->runCount; ++c)
            if (!add(gridData->entries[gridData->runOrder[c]], true))
                return false;
        step->cells = count - at;
    }
    outPlan.stepCount = count;
    outPlan.count = inCount;
    std::copy_n(inVoices, inCount, outPlan.voices);
    outPlan.generation = routingGeneration();
    return true;
}

bool AM_VoiceCircuitKestrel::groupKept(const GroupPlan &inPlan, const AM_RenderContext *inShared,
                                       const int *inVoices, int inCount, uint64_t inDataGeneration) const {
    if (inPlan.call + 1 != myCalls || inPlan.shared != inShared || inPlan.dataGeneration != inDataGeneration)
        return false;
    if (myBreakTick <= inPlan.tick)
        return true; // nothing broke since the walk's render (a held chord)
    if (myAllBroken > inPlan.tick)
        return false;
    for (int k = 0; k < inCount; ++k)
        if (myVoiceBroken[size_t(inVoices[k])] > inPlan.tick)
            return false;
    return true;
}

// --- the groups of a pass ----------------------------------------------------------------------------

void AM_VoiceCircuitKestrel::renderVoiceGroup(Span &ioSpan, AM_GridCircuit *inGrid, const int *inVoices,
                                              int inCount) {
    GroupRun run;
    run.plan = groupPlan(ioSpan, inGrid, inVoices, inCount);
    if (!run.plan) {
        for (int k = 0; k < inCount; ++k)
            renderVoiceSpan(ioSpan, inVoices[k], ioSpan.start, ioSpan.count, false);
        return;
    }
    run.voices = inVoices;
    run.count = inCount;
    renderGroupRuns<1>(ioSpan, &run);
}

// Two full groups of the pass whose walks go step by step side by side, so that a step with a pair
// form takes both in one call. Each module still sees the first group before the second; where a
// walk does not fit its room, the groups render as they would one after the other.
void AM_VoiceCircuitKestrel::renderVoiceGroupPair(Span &ioSpan, AM_GridCircuit *inGrid, const int *inVoices) {
    // The pass's groups each have a kept walk of their own (the last walk takes every group after
    // it), as a pair's two groups must.
    static_assert(note_scheduler::kMaxVoices <= kGroupPlans * kLaneVoices);
    GroupRun runs[2];
    runs[0].plan = groupPlan(ioSpan, inGrid, inVoices, kLaneVoices);
    if (!runs[0].plan) {
        for (int k = 0; k < kLaneVoices; ++k)
            renderVoiceSpan(ioSpan, inVoices[k], ioSpan.start, ioSpan.count, false);
        renderVoiceGroup(ioSpan, inGrid, inVoices + kLaneVoices, kLaneVoices);
        return;
    }
    runs[0].voices = inVoices;
    runs[0].count = kLaneVoices;
    runs[1].plan = groupPlan(ioSpan, inGrid, inVoices + kLaneVoices, kLaneVoices);
    if (!runs[1].plan) {
        renderGroupRuns<1>(ioSpan, runs);
        for (int k = kLaneVoices; k < kPairVoices; ++k)
            renderVoiceSpan(ioSpan, inVoices[k], ioSpan.start, ioSpan.count, false);
        return;
    }
    runs[1].voices = inVoices + kLaneVoices;
    runs[1].count = kLaneVoices;
    renderGroupRuns<2>(ioSpan, runs);
}
