#pragma once
// When a plug-in state counts as a project restore: a state that arrives within 1000 ms of the
// instance's making restores the instance settings (GUI scale, theme) with the sound; later states
// load as presets and keep them. The clock is monotonic (a change of the wall clock never turns a
// preset into a restore) and tests replace it.
//
// The process-wide flag: once any instance of the process had a project restore, every later
// state of every instance restores the settings too (the VST 2.4 entry keeps this; callers that
// want the plain window pass inUseProcessFlag = false).

#include <cstdint>

namespace AM_RestoreClock {

constexpr uint32_t kRestoreWindowMs = 1000;

using ClockFn = uint64_t (*)();
// Milliseconds on the monotonic clock (or the injected one).
uint64_t nowMs();
// Tests: a clock of their own; null restores the monotonic clock.
void injectClock(ClockFn inClock);

// Whether a state arriving now is a project restore for an instance made at inMadeMs; a restore
// sets the process-wide flag.
bool isProjectRestore(uint64_t inMadeMs, bool inUseProcessFlag);
// Tests: the process-wide flag back to its state at load.
void clearProcessFlag();
bool processFlag();

} // namespace AM_RestoreClock
