/*
 * Formats console text into a stack buffer and passes it to the installed sink, or to standard
 * output when there is none. The sink and its user pointer travel together behind one atomic
 * pointer, so print picks up both with a single load.
 */
#include "foundation/AM_Console.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace AM_Console {
namespace {

struct Installed {
    Sink sink;
    void *user;
};

void writeStdout(std::string_view inText, void *) {
    std::fwrite(inText.data(), 1, inText.size(), stdout);
    std::fflush(stdout);
}

std::atomic<Installed *> gInstalled{nullptr};
Installed gSlots[2];
std::atomic<int> gNextSlot{0};

} // namespace

Sink setSink(Sink inSink, void *inUser) {
    Installed *old = gInstalled.load();
    Sink previous = old ? old->sink : nullptr;
    if (!inSink) {
        gInstalled.store(nullptr);
        return previous;
    }
    // Two slots alternate, so a print running on another thread keeps a whole record.
    int slot = gNextSlot.fetch_xor(1);
    // The record is filled before its pointer is published, so a print that loads the new pointer
    // sees both fields set.
    gSlots[slot] = {inSink, inUser};
    gInstalled.store(&gSlots[slot]);
    return previous;
}

void print(const char *inFormat, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, inFormat);
    int n = std::vsnprintf(buffer, sizeof buffer, inFormat, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the untruncated length: 1500 characters wanted means 1023 are passed on.
    size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    Installed *installed = gInstalled.load();
    if (installed)
        installed->sink(std::string_view(buffer, length), installed->user);
    else
        writeStdout(std::string_view(buffer, length), nullptr);
}

} // namespace AM_Console
