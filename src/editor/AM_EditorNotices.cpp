/*
 * Passes engine changes to the editor without locks. A writer stores the value, then the slot's
 * flag, then the shared flag; the drain clears the shared flag first, then a raised slot flag, and
 * reads the value last. A write landing behind the scan raises the shared flag again for the next
 * drain.
 */
#include "editor/AM_EditorNotices.h"

#include <algorithm>

#include "gui/AM_View_Interface.h"

AM_EditorNotices::AM_EditorNotices(int inCount)
    : myCount(std::max(inCount, 0)), mySlots(std::make_unique<Slot[]>(static_cast<size_t>(myCount))) {}

void AM_EditorNotices::noticeParameter(int32_t inIndex, float inValue) {
    if (inIndex < 0 || inIndex >= myCount)
        return;
    Slot &slot = mySlots[static_cast<size_t>(inIndex)];
    slot.value.store(inValue, std::memory_order_relaxed);
    slot.changed.store(true, std::memory_order_release);
    myAnyParameter.store(true, std::memory_order_release);
}

void AM_EditorNotices::notice(uint32_t inBits) {
    myNotices.fetch_or(inBits, std::memory_order_acq_rel);
}

int AM_EditorNotices::drainParameters(AM_View_Interface &ioView) {
    if (!myAnyParameter.exchange(false, std::memory_order_acquire))
        return 0;
    int count = 0;
    for (int i = 0; i < myCount; ++i) {
        Slot &slot = mySlots[static_cast<size_t>(i)];
        // The plain load spares unchanged slots the costlier exchange.
        if (!slot.changed.load(std::memory_order_relaxed) ||
            !slot.changed.exchange(false, std::memory_order_acquire))
            continue;
        // A newer value stored since the exchange goes out now and again next time.
        const float value = slot.value.load(std::memory_order_relaxed);
        ioView.parameterChanged(i, &value);
        ++count;
    }
    return count;
}

uint32_t AM_EditorNotices::takeNotices() {
    return myNotices.exchange(0, std::memory_order_acq_rel);
}
