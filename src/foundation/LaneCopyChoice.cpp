#include "foundation/LaneCopyChoice.h"

#include "foundation/AM_STD.h"
#include "platform/ProcessorFeatures.h"

bool LaneCopyChoice::avx2Available() {
    static const bool available = processorRunsAvx2();
    return available;
}

void LaneCopyChoice::chooseOnce() {
    std::call_once(myOnce, [this] {
        use(LaneCopy::kAvx2);
        AM_STD::debugLog("%s", chosen() == LaneCopy::kAvx2 ? myWideLine : myBaseLine);
    });
}

void LaneCopyChoice::use(LaneCopy inCopy) {
    myCopy.store(inCopy == LaneCopy::kAvx2 && !myWideAvailable() ? LaneCopy::kSse2 : inCopy,
                 std::memory_order_relaxed);
}
