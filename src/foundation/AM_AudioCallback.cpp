#include "foundation/AM_AudioCallback.h"

#include <array>
#include <atomic>

namespace AM_AudioCallback {
namespace {
constexpr int kCallbackSlots = 64; // threads inside callbacks of this library at once
std::array<AM_ThreadMark, kCallbackSlots> theInside;
// Slots below this count have been taken at some time. A thread looks for its own mark only
// there: it raised the count itself when it took its slot, so hosts with one or two audio threads
// pay for one or two slots a call instead of all of them.
std::atomic<int> theSlotsUsed{0};
} // namespace

bool inside() {
    const std::thread::id self = std::this_thread::get_id();
    const int used = theSlotsUsed.load(std::memory_order_relaxed);
    for (int i = 0; i < used; ++i)
        if (theInside[size_t(i)].heldBy(self))
            return true;
    return false;
}

Scope::Scope() {
    if (inside())
        return;
    for (int i = 0; i < kCallbackSlots; ++i)
        if (theInside[size_t(i)].takeIfFree()) {
            mySlot = &theInside[size_t(i)];
            int used = theSlotsUsed.load(std::memory_order_relaxed);
            while (used <= i && !theSlotsUsed.compare_exchange_weak(used, i + 1, std::memory_order_relaxed)) {
            }
            return;
        }
}

Scope::~Scope() {
    if (mySlot)
        mySlot->give();
}

} // namespace AM_AudioCallback
