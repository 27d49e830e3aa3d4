#pragma once
// What one process call of the voice circuit shares between its voice loop and span renderers
// (private to the circuit's source files).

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
