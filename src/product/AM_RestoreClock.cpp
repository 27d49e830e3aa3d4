/*
 * Decides by age whether a state is a project restore, with an atomic clock pointer and a sticky
 * flag shared by all callers.
 */
#include "product/AM_RestoreClock.h"

#include <atomic>
#include <chrono>

namespace AM_RestoreClock {

namespace {
std::atomic<ClockFn> theClock{nullptr};
std::atomic<bool> theProjectRestored{false};
} // namespace

uint64_t nowMs() {
    // One load serves both test and call, so a concurrent change to null cannot slip in between.
    if (ClockFn clock = theClock.load(std::memory_order_acquire))
        return clock();
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void injectClock(ClockFn inClock) {
    theClock.store(inClock, std::memory_order_release);
}

bool isProjectRestore(uint64_t inMadeMs, bool inUseProcessFlag) {
    const uint64_t now = nowMs();
    // For an instance made at 5000, 5999 is inside and 6000 is not; a reading before inMadeMs is
    // outside.
    const bool inWindow = now >= inMadeMs && now - inMadeMs < kRestoreWindowMs;
    if (inWindow) {
        // Set even when inUseProcessFlag is false, which only governs the reading below.
        theProjectRestored.store(true, std::memory_order_relaxed);
        return true;
    }
    return inUseProcessFlag && theProjectRestored.load(std::memory_order_relaxed);
}

void clearProcessFlag() {
    theProjectRestored.store(false, std::memory_order_relaxed);
}

bool processFlag() {
    return theProjectRestored.load(std::memory_order_relaxed);
}

} // namespace AM_RestoreClock
