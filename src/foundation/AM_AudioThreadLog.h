#pragma once
// Log lines from the audio thread. The debug log writes files, so the audio thread must not call
// it; instead it posts a static format and one number into a fixed lock-free ring, and a thread
// that may block (the audio manager's state calls, stopping audio, tests) writes them into
// AM_STD::debugLog later, in the order they were posted. A full ring drops the line and counts it.

#include <cstdint>

namespace AM_AudioThreadLog {

constexpr int kCapacity = 256; // lines waiting; a power of two

// Any thread, never blocks or allocates. inFormat must outlive the flush (a string literal); it
// takes at most one conversion (%f), given inValue. False when the ring was full and the line dropped.
bool post(const char *inFormat, double inValue = 0.0) noexcept;

// Writes every waiting line into the debug log; returns how many. Not for the audio thread.
int flush() noexcept;

// Lines dropped because the ring was full, since the program started.
uint64_t droppedCount() noexcept;

} // namespace AM_AudioThreadLog
