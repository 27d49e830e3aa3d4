// Which compiled copy of a voice-lane loop runs: the baseline SSE2 one, or the AVX2 one where the
// processor has it. Chosen and logged once on the set-up thread (the first module's constructor);
// tests may set it to compare the copies.

#pragma once

#include <atomic>
#include <mutex>

#include "foundation/LaneCopy.h"

class LaneCopyChoice {
  public:
    constexpr LaneCopyChoice(const char *inAvx2Line, const char *inSse2Line)
        : myAvx2Line(inAvx2Line), mySse2Line(inSse2Line) {}

    static bool avx2Available();
    // The first call picks AVX2 where available and logs the choice; later calls do nothing.
    void chooseOnce();
    // Ignored for AVX2 where not available.
    void use(LaneCopy inCopy);
    LaneCopy chosen() const { return myCopy.load(std::memory_order_relaxed); }

  private:
    const char *myAvx2Line;
    const char *mySse2Line;
    std::atomic<LaneCopy> myCopy{LaneCopy::kSse2};
    std::once_flag myOnce;
};
