// Which compiled copy of a voice-lane loop runs: the baseline one, or the wider one where the
// processor has it (AVX2, unless the choice is given another test of the processor). Chosen and
// logged once on the set-up thread (the first module's constructor); tests may set it to compare
// the copies.

#pragma once

#include <atomic>
#include <mutex>

#include "foundation/LaneCopy.h"

class LaneCopyChoice {
  public:
    // LaneCopy::kAvx2 stands for the wider copy, kSse2 for the baseline one; inWideAvailable tells
    // whether the processor runs the wider one.
    constexpr LaneCopyChoice(const char *inWideLine, const char *inBaseLine,
                             bool (*inWideAvailable)() = &avx2Available)
        : myWideLine(inWideLine), myBaseLine(inBaseLine), myWideAvailable(inWideAvailable) {}

    static bool avx2Available();
    // The first call picks the wider copy where available and logs the choice; later calls do nothing.
    void chooseOnce();
    // Ignored for the wider copy where not available.
    void use(LaneCopy inCopy);
    LaneCopy chosen() const { return myCopy.load(std::memory_order_relaxed); }

  private:
    const char *myWideLine;
    const char *myBaseLine;
    bool (*myWideAvailable)();
    std::atomic<LaneCopy> myCopy{LaneCopy::kSse2};
    std::once_flag myOnce;
};
