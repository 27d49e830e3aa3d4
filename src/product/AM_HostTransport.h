#pragma once
// The host's transport as both plug-in entries read it, written into the render context before
// each block. Every field has its own validity: a host that gives no position, an unusable tempo
// (usableTempo) or a broken time signature leaves the engine on its own defaults, 120 quarter
// notes a minute in 4/4, with its position advancing block by block.

#include <cstdint>

struct AM_RenderContext;

struct AM_HostTransport {
    bool hasPosition = false;
    double position = 0.0; // quarter notes
    bool hasTempo = false;
    double tempo = 120.0;
    bool hasBarStart = false;
    double barStart = 0.0; // quarter notes
    bool hasTimeSignature = false;
    int32_t numerator = 4;
    int32_t denominator = 4;
};

// Writes tempo, bar length, bar start, song position, last host position, the jump flag and the
// block length. A host position that differs from the last one is taken as the song position and
// sets the jump flag (with the host's bar start); an unmoved or absent one keeps the engine's own
// position and clears the flag, the bar start then being that position floored to whole bars.
void applyHostTransport(AM_RenderContext &ioContext, const AM_HostTransport *inTransport, int32_t inFrames);
