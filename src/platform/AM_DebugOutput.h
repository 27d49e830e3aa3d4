#pragma once
// The debugger-output channel and debugger hooks that the debug log and assertions use.
namespace AM_Platform {
// Sends text to the debugger output. Here that is the standard error stream, but only when a
// debugger was attached at the first output or the environment variable KESTREL_DEBUG_OUTPUT is
// set (to anything but "0"); otherwise the text is dropped, as it is when nobody listens.
void writeDebuggerOutput(const char *inText);
bool isDebuggerAttached();
void breakIntoDebugger(); // only call when isDebuggerAttached()
} // namespace AM_Platform
