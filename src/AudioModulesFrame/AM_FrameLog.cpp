/*
 * Formats log lines and hands them to one installed sink; the sink and its user pointer are
 * published through a single atomic pointer, so log picks them up as a pair.
 */
#include "AudioModulesFrame/AM_FrameLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace AM_FrameLog {
namespace {
struct Installed {
    AM_Console::Sink sink;
    void *user;
};
std::atomic<Installed *> gInstalled{nullptr};
Installed gSlots[2];
std::atomic<int> gNextSlot{0};
} // namespace

AM_Console::Sink setSink(AM_Console::Sink inSink, void *inUser) {
    Installed *old = gInstalled.load();
    AM_Console::Sink previous = old ? old->sink : nullptr;
    if (!inSink) {
        gInstalled.store(nullptr);
        return previous;
    }
    // The index alternates 0, 1, 0, so a new pair is filled in beside the installed one, not over
    // it.
    int slot = gNextSlot.fetch_xor(1);
    gSlots[slot] = {inSink, inUser};
    gInstalled.store(&gSlots[slot]);
    return previous;
}

void log(const char *inFormat, ...) {
    Installed *installed = gInstalled.load();
    if (!installed)
        return;
    char buffer[512];
    va_list args;
    va_start(args, inFormat);
    int n = std::vsnprintf(buffer, sizeof buffer, inFormat, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the uncut length: for a 600-byte line n is 600, but the buffer holds 511.
    size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    installed->sink(std::string_view(buffer, length), installed->user);
}

} // namespace AM_FrameLog
