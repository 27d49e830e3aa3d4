/*
 * Steps, reads and sets the shared random sequence: each draw unpacks the 64-bit word, steps it
 * and packs it back, and the float draws rescale the resulting bits.
 */
#include "foundation/AM_SharedRandom.h"

#include "foundation/AM_GeneratorSet.h"

#include <atomic>

namespace AM_SharedRandom {
namespace {

// Both words in one atomic of the generator set, so a step is a single compare-and-swap; the
// sequence starts at {0, 0}.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t pack(State inState) {
    return (static_cast<uint64_t>(inState.s2) << 32) | inState.s1;
}
State unpack(uint64_t inWord) {
    return {static_cast<uint32_t>(inWord), static_cast<uint32_t>(inWord >> 32)};
}

} // namespace

uint32_t nextBits() {
    uint64_t updated = 0;
    drawFromGenerator(AM_GeneratorSet::kShared, uint64_t{0}, [&updated](uint64_t &ioWord) {
        ioWord = updated = pack(step(unpack(ioWord)));
    });
    // The cast keeps the low half, the new s1: the first draw from {0, 0} gives 574767 + 859219139
    // = 859793906.
    return static_cast<uint32_t>(updated);
}

float nextOneToTwo() {
    return oneToTwoFromBits(nextBits());
}

float nextUnit() {
    return nextOneToTwo() - 1.0f;
}

float next(float inLow, float inHigh) {
    // A draw of 1.25 with bounds 2 and 6 gives 2 + 4 * 0.25 = 3.
    return inLow + (inHigh - inLow) * (nextOneToTwo() - 1.0f);
}

State state() {
    return unpack(AM_GeneratorSet::processWide().word(AM_GeneratorSet::kShared).load(std::memory_order_relaxed));
}

void reset(State inState) {
    // One store replaces both words together, so a concurrent draw can't mix an old s1 with a new
    // s2.
    AM_GeneratorSet::processWide().word(AM_GeneratorSet::kShared).store(pack(inState), std::memory_order_relaxed);
}

} // namespace AM_SharedRandom
