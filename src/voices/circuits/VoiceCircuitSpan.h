#pragma once
// What one process call of the voice circuit shares between its voice loop and span renderers
// (private to the circuit's source files).

#include <vector>

#include "voices/circuits/AM_VoiceArithmetic.h"
#include "voices/circuits/AM_VoiceCircuitKestrel.h"

struct AM_VoiceCircuitKestrel::Span {
    AM_RenderContext *context;
    VoiceCircuitParams *params;
    VoiceCircuitState *state;
    int start;       // the call's first chunk
    int count;       // the call's chunks
    int last;        // the most recent voice
    float lastPitch; // its current (glided) pitch
    float bend;      // key-follow units
    VoiceArithmetic::Tuning tuning;
    // The children this call runs: the run order without those that rest unread (null: all).
    const int32_t *live = nullptr;
    int liveCount = 0;
    // The children's output rows whose last values a voice keeps (savedMod indices): those of the
    // children that rest unread this call are left out, since no voice writes or reads them.
    int8_t savedRows[kSavedModOutputs];
    int savedCount = 0;
    // Where those rows' values at the span's last position lie in a context's rows, worked out by
    // the call's first group for every group; keptPlacesAt: that position (-1: not yet).
    int keptPlacesAt = -1;
    int32_t keptPlaces[kSavedModOutputs];
    // No matrix slot applies or restores in the circuit this call: the spans skip both walks.
    bool matrixIdle = false;
    bool renderedAny = false;
    // Retrigger and legato.
    int legatoVoice = -1;
    bool glideOn = true;
    bool noteOffTaken = false;
    // Arpeggiator.
    bool tied = false;
};

constexpr int kVoiceCircuitSources = 5; // gate, the two key-follow pitches, velocity, pressure

// Whether a context holds the circuit's five source rows from row inFirst on (row 0 is nobody's).
inline bool sourceRowsFit(const AM_RenderContext &inContext, int inFirst) {
    return inContext.controlValues && inFirst > 0 && inFirst + 4 < inContext.controlRowCount;
}

// A group's contexts' rows four lanes wide: the lanes past the group's voices repeat its first.
inline void laneRows(AM_RenderContext *const *inContexts, int inCount, float **outRows) {
    for (int k = 0; k < kLaneVoices; ++k)
        outRows[k] = inContexts[k < inCount ? k : 0]->controlValues;
}

// What a group's voices wrote of their sources in a call where every one of them held (past both
// glides, the pressure reached, the gate open and not counting down), lane k voice k (the lanes
// past the group's voices repeat its first). The next call of the same group with nothing in
// between (ModuleEntryFlag::kGroupKept) writes them again from here, reading anew only the span,
// the bend, the keys' pressures and the contexts' rows.
struct GroupHeldSources {
    bool valid = false;
    // Per lane, the five sources' values (the two pitches without the bend) four to a chunk, as
    // the rows take them.
    float lanes[kLaneVoices][kVoiceCircuitSources][4];
    float pressures[kLaneVoices];
    const float *targets[kLaneVoices]; // the keys' pressure entries
    VoiceRecord *records[kLaneVoices];
    int32_t voiceKeys[kLaneVoices], voiceVelocities[kLaneVoices]; // the contexts' voice fields
};

// A group's walk through the children and the grid's cells, with every step's entries for the
// group's voices written out, kept while what it was drawn from stays: a steady group (the same
// voices, call after call, with no event) then only takes each entry's flags again.
struct AM_VoiceCircuitKestrel::GroupPlan {
    struct Step {
        ModuleProcessContext *entry = nullptr; // the routing entry; its flags are taken every call
        ModuleLaneProcessFn lanes = nullptr;   // null: voice after voice through the entry's process
        const int32_t *bypass = nullptr;       // a grid: its bypass value, and its cells' steps follow
        int32_t cells = 0;
        bool last = false; // the circuit's last entry (the copy into the buses)
        bool cell = false;
        uint64_t ranCall = 0; // the circuit's call in which the step last ran for this walk
        ModuleProcessContext copies[kLaneVoices] = {};
        ModuleProcessContext *entries[kLaneVoices] = {};
    };
    // What the walk was drawn from (count 0: nothing yet); the rest of it, the same for every
    // group of a pass, is the circuit's myPlansKey.
    uint64_t generation = 0;
    int count = 0;
    int voices[kLaneVoices] = {};
    std::vector<Step> steps; // sized on the set-up thread
    // Each step's pair form, where its module has one (apart from the steps, which every walk reads).
    std::vector<ModuleLaneProcessFn> pairs;
    int stepCount = 0;
    // The walk's last render: the circuit's call, its break tick (0: not rendered since drawn),
    // the data generation and the shared context (ModuleEntryFlag::kGroupKept).
    uint64_t call = 0;
    uint64_t tick = 0;
    uint64_t dataGeneration = 0;
    const AM_RenderContext *shared = nullptr;
    int firstArea = -1; // and the contexts its voices rendered in (GroupRun::contextsFrom)
    GroupHeldSources held; // beginVoiceSpans' record of the walk's voices
    // The walk's last run as it went: every word it decided by (an entry's flags, the grid's
    // bypass) with the value it read, and the steps it ran, in order. While every word still holds
    // that value the next call runs the same steps (renderVoiceGroup). Sized with the steps.
    struct Probe {
        const int32_t *at;
        int32_t value;
    };
    std::vector<Probe> probes;
    std::vector<Step *> runs;
    int probeCount = -1; // -1: no run recorded for the present walk
    int runCount = 0;
    bool zeroByLast = false; // the run ended with the copy into the buses' +0 finding standing
};
