#include "foundation/AM_GeneratorSet.h"

#include "foundation/AM_ThreadMark.h"

#include <array>
#include <atomic>

namespace {
AM_GeneratorSet theProcessWideSet;

// The threads with an instance set current hold a slot each of a fixed table, not a thread-local
// pointer: in the plug-in library that pointer would be allocated at the audio thread's first
// block. More threads with a set at once than slots: the others draw from the process-wide set.
struct CurrentSlot {
    AM_ThreadMark thread;
    std::atomic<AM_GeneratorSet *> set{nullptr};
};
constexpr int kThreadSlots = 64;
std::array<CurrentSlot, kThreadSlots> theCurrent;
// Slots below this count have been taken at some time. A thread looks for its own mark only
// there: it raised the count itself when it took its slot (a look-up per scope and per draw).
std::atomic<int> theSlotsUsed{0};

CurrentSlot *slotOfThisThread() {
    const std::thread::id self = std::this_thread::get_id();
    const int used = theSlotsUsed.load(std::memory_order_relaxed);
    for (int i = 0; i < used; ++i)
        if (theCurrent[size_t(i)].thread.heldBy(self))
            return &theCurrent[size_t(i)];
    return nullptr;
}

void noteSlotTaken(int inIndex) {
    int used = theSlotsUsed.load(std::memory_order_relaxed);
    while (used <= inIndex &&
           !theSlotsUsed.compare_exchange_weak(used, inIndex + 1, std::memory_order_relaxed)) {
    }
}
} // namespace

AM_GeneratorSet &AM_GeneratorSet::current() {
    AM_GeneratorSet *set = currentInstanceSet();
    return set ? *set : theProcessWideSet;
}

AM_GeneratorSet &AM_GeneratorSet::processWide() {
    return theProcessWideSet;
}

AM_GeneratorSet *AM_GeneratorSet::currentInstanceSet() {
    const CurrentSlot *slot = slotOfThisThread();
    return slot ? slot->set.load(std::memory_order_relaxed) : nullptr;
}

AM_GeneratorSet::Scope::Scope(AM_GeneratorSet *inSet) {
    CurrentSlot *slot = slotOfThisThread();
    if (slot) {
        myPrevious = slot->set.exchange(inSet, std::memory_order_relaxed);
        return;
    }
    if (!inSet)
        return;
    for (int i = 0; i < kThreadSlots; ++i)
        if (CurrentSlot &free = theCurrent[size_t(i)]; free.thread.takeIfFree()) {
            noteSlotTaken(i);
            free.set.store(inSet, std::memory_order_relaxed);
            myTaken = true;
            return;
        }
}

AM_GeneratorSet::Scope::~Scope() {
    CurrentSlot *slot = slotOfThisThread();
    if (!slot)
        return;
    if (myTaken) {
        slot->set.store(nullptr, std::memory_order_relaxed);
        slot->thread.give();
    } else {
        slot->set.store(myPrevious, std::memory_order_relaxed);
    }
}
