#pragma once
// The engine's console: the lines the framework prints for its developers ("CIRCUIT ERROR: ...",
// "randomizing...", the object host's growth note). They go to standard output unless a sink is
// installed, so tests can capture them and a host is never flooded.

#include <string_view>

namespace AM_Console {

// Receives one formatted line (or fragment) at a time.
using Sink = void (*)(std::string_view inText, void *inUser);

// Installs a sink (null restores standard output); returns the previous one.
Sink setSink(Sink inSink, void *inUser);

// printf-style; output longer than 1 KB is cut.
void print(const char *inFormat, ...) __attribute__((format(printf, 1, 2)));

} // namespace AM_Console
