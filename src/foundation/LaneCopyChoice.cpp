/*
 * Picks a loop's copy by comparing the process's vector width with the width its wider copy needs.
 */
#include "foundation/LaneCopyChoice.h"

#include "foundation/AM_STD.h"

bool LaneCopyChoice::avx2Available() {
    return processSimdWidth() >= SimdWidth::kAvx2;
}

bool LaneCopyChoice::avx512Available() {
    return processSimdWidth() >= SimdWidth::kAvx512;
}

void LaneCopyChoice::chooseOnce() {
    std::call_once(myOnce, [this] {
        // use() falls back to the baseline by itself, so the log asks chosen() for the result.
        use(LaneCopy::kAvx2);
        AM_STD::debugLog("%s", chosen() == LaneCopy::kAvx2 ? myWideLine : myBaseLine);
    });
}

void LaneCopyChoice::use(LaneCopy inCopy) {
    myCopy.store(inCopy == LaneCopy::kAvx2 && processSimdWidth() < myWideNeeds ? LaneCopy::kSse2 : inCopy,
                 std::memory_order_relaxed);
}
