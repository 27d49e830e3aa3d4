#pragma once
// The shared random generator: two 32-bit words, both 0 at the start, advanced by script rand(), the
// voice circuits' random source, the modulation mapper and the product LFO. Each plug-in instance
// draws its own sequence (the generator lives in its AM_GeneratorSet); code run outside any
// instance draws the process-wide one. A draw is one lock-free atomic step, so concurrent callers
// each get a distinct step of their sequence.

#include <bit>
#include <cstdint>

namespace AM_SharedRandom {

struct State {
    uint32_t s1; // the word whose low 23 bits become the mantissa
    uint32_t s2; // the counter word
};

// One step: s2 += 859219139, s1 = (s1 XOR 0x8C52F) + s2 (modulo 2^32). Returns the new s1.
uint32_t nextBits();
// 1.0 + (low 23 bits of the new s1) / 2^23, a value from 1.0 to just below 2.0.
float nextOneToTwo();
// Uniform in [0, 1).
float nextUnit();
// inLow + (inHigh - inLow) * u: from inLow (included) towards inHigh (excluded), as script rand().
float next(float inLow, float inHigh);

// The pure step, for callers that keep a sequence of their own and for tests. Inline: the
// editor's grain filters take one step per pixel.
inline State step(State inState) {
    // Unsigned arithmetic wraps modulo 2^32, which is what the sequence is defined by.
    State next;
    next.s2 = inState.s2 + 859219139u;
    next.s1 = (inState.s1 ^ 0x8C52Fu) + next.s2;
    return next;
}
// Float from 1.0 to just below 2.0 whose mantissa is the low 23 bits of inBits.
inline float oneToTwoFromBits(uint32_t inBits) {
    return std::bit_cast<float>(0x3F800000u | (inBits & 0x7FFFFFu));
}

// Test hooks on the process-wide sequence: a freshly loaded library starts with reset({0, 0}).
State state();
void reset(State inState = {0, 0});

} // namespace AM_SharedRandom
