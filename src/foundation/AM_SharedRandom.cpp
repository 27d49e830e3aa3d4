#include "foundation/AM_SharedRandom.h"

#include <atomic>

namespace AM_SharedRandom {
namespace {

// Both words in one atomic so a step is a single compare-and-swap.
std::atomic<uint64_t> gState{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t pack(State inState) {
    return (static_cast<uint64_t>(inState.s2) << 32) | inState.s1;
}
State unpack(uint64_t inWord) {
    return {static_cast<uint32_t>(inWord), static_cast<uint32_t>(inWord >> 32)};
}

} // namespace

uint32_t nextBits() {
    uint64_t old = gState.load(std::memory_order_relaxed);
    uint64_t updated;
    do {
        updated = pack(step(unpack(old)));
    } while (!gState.compare_exchange_weak(old, updated, std::memory_order_relaxed));
    return static_cast<uint32_t>(updated);
}

float nextOneToTwo() {
    return oneToTwoFromBits(nextBits());
}

float nextUnit() {
    return nextOneToTwo() - 1.0f;
}

float next(float inLow, float inHigh) {
    return inLow + (inHigh - inLow) * (nextOneToTwo() - 1.0f);
}

State state() {
    return unpack(gState.load(std::memory_order_relaxed));
}

void reset(State inState) {
    gState.store(pack(inState), std::memory_order_relaxed);
}

} // namespace AM_SharedRandom
