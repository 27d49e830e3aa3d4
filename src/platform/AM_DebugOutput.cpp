#include "platform/AM_DebugOutput.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace AM_Platform {
namespace {
// Decided once: the log may run on the audio thread, which must not read files per entry.
bool outputWanted() {
    static const bool wanted = [] {
        const char *value = std::getenv("KESTREL_DEBUG_OUTPUT");
        return (value && *value && std::strcmp(value, "0") != 0) || isDebuggerAttached();
    }();
    return wanted;
}
} // namespace

void writeDebuggerOutput(const char *inText) {
    if (inText && outputWanted())
        std::fputs(inText, stderr);
}

bool isDebuggerAttached() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0;
}

void breakIntoDebugger() {
    std::raise(SIGTRAP);
}
} // namespace AM_Platform
