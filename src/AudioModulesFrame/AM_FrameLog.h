#pragma once
// The framework's debug-log lines ("Duplicate Shared Memory Pointer ERROR in %s", grid refusals).
// They go to the installed sink; without one they are dropped until the project's debug log
// takes them over.

#include "AudioModulesFrame/AM_Console.h"

namespace AM_FrameLog {

AM_Console::Sink setSink(AM_Console::Sink inSink, void *inUser);
void log(const char *inFormat, ...) __attribute__((format(printf, 1, 2)));

} // namespace AM_FrameLog
