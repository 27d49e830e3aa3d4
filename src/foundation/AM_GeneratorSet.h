#pragma once
// The random generators that rendering draws from, as one set per plug-in instance, so that an
// instance renders the same bits whether or not another instance renders beside it: the shared
// sequence (script rand(), the voice circuits' random values, the modulation mapper, the LFO, the
// comb's bursts and grains), the noise source's Poly generators, the curve oscillator's voice start
// values and its "Turbulence". The audio manager makes its set the thread's current one while its
// modules run (and hands it to its voice workers); code run outside any instance, such as a module
// tested alone, draws from the process-wide set.
//
// Each word holds its generator's state XOR that generator's start, so a zeroed set has every
// generator at its start, as a freshly loaded library has. Words are atomics: voices rendered on
// worker threads draw from their instance's set at once.

#include <atomic>
#include <cstdint>

class AM_GeneratorSet {
  public:
    enum Slot { kShared, kNoiseWhiteA, kNoiseWhiteB, kNoisePink, kNoiseCrackle, kCurveVoiceSeed, kTurbulence, kSlots };

    AM_GeneratorSet() = default;
    AM_GeneratorSet(const AM_GeneratorSet &) = delete;
    AM_GeneratorSet &operator=(const AM_GeneratorSet &) = delete;

    std::atomic<uint64_t> &word(Slot inSlot) { return myWords[inSlot]; }

    // The set of the instance running on this thread, else the process-wide one.
    static AM_GeneratorSet &current();
    static AM_GeneratorSet &processWide();
    // The instance set running on this thread, or null (for handing it to a worker thread).
    static AM_GeneratorSet *currentInstanceSet();

    // Makes a set the thread's current one while it lives; null means none (the process-wide
    // set). Scopes nest: the one before comes back.
    class Scope {
      public:
        explicit Scope(AM_GeneratorSet *inSet);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

      private:
        AM_GeneratorSet *myPrevious = nullptr;
        bool myTaken = false; // this scope took the thread's slot and gives it back
    };

  private:
    std::atomic<uint64_t> myWords[kSlots] = {};
};

// A run of draws from one generator of the current set: inRun(state) advances a copy of the loaded
// state; one compare-exchange publishes the end, retried when another thread drew meanwhile, so a
// run is one unbroken stretch of the sequence. Returns the state the run started from.
template <class State, class Run>
State drawFromGenerator(AM_GeneratorSet::Slot inSlot, State inStart, Run &&inRun) {
    std::atomic<uint64_t> &word = AM_GeneratorSet::current().word(inSlot);
    const uint64_t start = static_cast<uint64_t>(inStart);
    uint64_t stored = word.load(std::memory_order_relaxed);
    for (;;) {
        State state = static_cast<State>(stored ^ start);
        const State begin = state;
        inRun(state);
        if (word.compare_exchange_weak(stored, static_cast<uint64_t>(state) ^ start, std::memory_order_relaxed))
            return begin;
    }
}
