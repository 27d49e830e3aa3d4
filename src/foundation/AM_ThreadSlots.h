#pragma once
// A fixed table of per-thread slots, for state a thread keeps while it runs something (an audio
// callback, an instance's generators) without a thread-local variable (see AM_ThreadMark.h). A
// search stops at the highest slot ever taken, so the usual one or two threads cost a compare or
// two per host block instead of a walk over the whole table.

#include "foundation/AM_ThreadMark.h"

#include <array>
#include <atomic>
#include <thread>

// Slot is a struct with an AM_ThreadMark named `mark`.
template <class Slot, int N> class AM_ThreadSlots {
  public:
    // The slot the calling thread holds, or null. Only the holder finds its own id, and it raised
    // the count itself before, so a relaxed read of the count answers every thread right.
    Slot *held() {
        const std::thread::id self = std::this_thread::get_id();
        const int used = myUsed.load(std::memory_order_relaxed);
        for (int i = 0; i < used; ++i)
            if (mySlots[i].mark.heldBy(self))
                return &mySlots[i];
        return nullptr;
    }

    // Takes a free slot for the calling thread; null when all are held.
    Slot *takeFree() {
        for (int i = 0; i < N; ++i)
            if (mySlots[i].mark.takeIfFree()) {
                raiseUsed(i + 1);
                return &mySlots[i];
            }
        return nullptr;
    }

  private:
    void raiseUsed(int inCount) {
        int seen = myUsed.load(std::memory_order_relaxed);
        while (seen < inCount && !myUsed.compare_exchange_weak(seen, inCount, std::memory_order_relaxed)) {
        }
    }

    std::array<Slot, N> mySlots{};
    std::atomic<int> myUsed{0};
};
