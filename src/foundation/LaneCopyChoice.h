// Which compiled copy of a voice-lane loop runs: the baseline one, or the wider one where the
// process's vector width (AM_SimdWidth.h: the processor's, capped by KESTREL_SIMD) reaches the width
// that copy needs (AVX2, or AVX-512 for the pair forms). Every kernel's choice reads that one width.
// Chosen and logged once on the set-up thread (the first module's constructor); tests may set it to
// compare the copies.

#pragma once

#include <atomic>
#include <mutex>

#include "foundation/AM_SimdWidth.h"
#include "foundation/LaneCopy.h"

class LaneCopyChoice {
  public:
    // LaneCopy::kAvx2 stands for the wider copy, kSse2 for the baseline one; inWideNeeds is the
    // width the wider copy is built for.
    constexpr LaneCopyChoice(const char *inWideLine, const char *inBaseLine,
                             SimdWidth inWideNeeds = SimdWidth::kAvx2)
        : myWideLine(inWideLine), myBaseLine(inBaseLine), myWideNeeds(inWideNeeds) {}

    // Whether the process's width takes copies built for AVX2, or for AVX-512.
    static bool avx2Available();
    static bool avx512Available();
    // The first call picks the wider copy where available and logs the choice; later calls do nothing.
    void chooseOnce();
    // Ignored for the wider copy where not available.
    void use(LaneCopy inCopy);
    LaneCopy chosen() const { return myCopy.load(std::memory_order_relaxed); }

  private:
    const char *myWideLine;
    const char *myBaseLine;
    SimdWidth myWideNeeds;
    std::atomic<LaneCopy> myCopy{LaneCopy::kSse2};
    std::once_flag myOnce;
};
