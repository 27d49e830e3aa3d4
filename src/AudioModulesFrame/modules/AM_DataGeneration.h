#pragma once
// A count of writes to module data blocks from outside the modules' process code, which a voice
// circuit compares to tell its lane forms that what they worked out from their data still holds
// (ModuleEntryFlag::kGroupKept). Moved by: the parameter store's writes and ramps, XY offsets, the
// parameter manager's changes, blob writes, script field writes, state loads, set-up, resets and a
// new sample rate.
// Each instance keeps its own (its audio manager's, reached through the render context), so one
// instance's writes leave another's groups kept. A writer without an instance's context moves the
// process-wide count, which every reading adds in: never missed, only coarser.
// Writes that leave the count rest on another break of the bit: the matrix's apply and restore
// (AM_CircuitObject::applyMatrixSlots says why), a module's own voiceEvent or receive writing its
// data (voice events break that voice's group; the rest write fields no lane form reads, or run
// only with fewer than two voices), process-function set-up writing voice state (only after the
// routing generation moved) and a script's own calls into a module (scripts run only inside preset
// loads, whose state-load broadcast breaks every group).
// Relaxed: other threads write data blocks only while no process function runs, and the audio
// thread reads the count between its own writes.

#include <atomic>
#include <cstdint>

#include "AudioModulesFrame/modules/AM_RenderContext.h"

namespace AM_DataGeneration {

inline std::atomic<uint64_t> theCount{1};

inline uint64_t now(const AM_RenderContext *inContext) {
    const uint64_t own = inContext && inContext->dataGeneration
                             ? inContext->dataGeneration->load(std::memory_order_relaxed)
                             : 0;
    return theCount.load(std::memory_order_relaxed) + own;
}
inline void written(const AM_RenderContext *inContext) {
    std::atomic<uint64_t> &count =
        inContext && inContext->dataGeneration ? *inContext->dataGeneration : theCount;
    count.fetch_add(1, std::memory_order_relaxed);
}

} // namespace AM_DataGeneration
